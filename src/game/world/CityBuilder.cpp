// Chunk templates, the pool and the track from the city data.

#include "game/world/CityBuilder.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "game/kit/kit.h"
#include "game/state/Modules.h"
#include "game/world/BarrierController.h"
#include "game/world/CreatePoolTerrains.h"
#include "game/world/ItemInformation.h"
#include "game/world/TerrainController.h"
#include "game/world/TerrainInformation.h"
#include "game/world/WorldKit.h"
#include "platform/audio/audio.h"
#include "platform/physics/physics.h"

namespace {

using WorldKit::AddVisual;
using WorldKit::GlowMaterial;
using WorldKit::LitMaterial;

constexpr float kItemHeight = 1.2f;    // a pick-up on the track, its centre
constexpr float kFlightHeight = 21.0f; // a pick-up in the air, where jetpack and hoverbike fly

// How each obstacle kind meets the hero; trains get their length from their cars.
struct ObstacleKind {
    const char* name;
    float length;
    TypeBarrier type;
    TypeFalling falling;
    bool supportSkis;
};
constexpr ObstacleKind kObstacleKinds[] = {
    {"barrierLow", 1.0f, TypeBarrier::normal, TypeFalling::back, false},        // jump over
    {"barrierHigh", 1.0f, TypeBarrier::normal, TypeFalling::backScene, false},  // roll under
    {"barrierBlock", 2.0f, TypeBarrier::alwaysFall, TypeFalling::front, false}, // change lanes
    {"cones", 3.0f, TypeBarrier::slowSpeed, TypeFalling::policeCatch, false},   // slows the run
    {"train", 0.0f, TypeBarrier::normal, TypeFalling::front, true},             // standing cars
    {"trainMoving", 0.0f, TypeBarrier::normal, TypeFalling::front, true},       // drives at the hero
};
constexpr float kMovingTrainSpeed = -0.25f;  // z per physics step per unit of game speed

// A solid box (or a trigger) on `object`, in its local space.
void Box(GameObject* object, glm::vec3 center, glm::vec3 size, bool trigger = false) {
    auto& box = object->AddComponent<BoxCollider>();
    box.center = center;
    box.size = size;
    box.isTrigger = trigger;
}

// The collision box of each obstacle part, around the part's origin (its lane, on the ground).
glm::vec3 PartBox(const std::string& kind, glm::vec3& center) {
    if (kind == "barrierLow") return center = {0, 0.8f, 0}, glm::vec3(4.2f, 1.6f, 0.4f);
    if (kind == "barrierHigh") return center = {0, 3.65f, 0}, glm::vec3(4.2f, 1.3f, 0.4f);  // open beneath
    if (kind == "barrierBlock") return center = {0, 2.5f, 0.1f}, glm::vec3(4.3f, 5.0f, 2.0f);
    if (kind == "cones") return center = {0, 0.5f, 0.8f}, glm::vec3(4.0f, 1.0f, 3.0f);
    return center = {0, WorldKit::kTrainRoof / 2, 0}, glm::vec3(WorldKit::kTrainWidth, WorldKit::kTrainRoof, WorldKit::kCarLength);
}

// How a kit pick-up model sits in its item: most at kPickupScale; the ground pieces stand on
// the ground below the item's centre at the size of their trigger.
struct PickupFit {
    float scale = kPickupScale;
    float lift = 0;     // y of the model's origin in the item, units
    bool turns = true;  // the model spins while shown
};
PickupFit FitOf(TypeItems type) {
    switch (type) {
        case TypeItems::trampoline: return {1.6f, -kItemHeight, false};
        case TypeItems::boxBonus: return {2.8f, -kItemHeight, false};
        case TypeItems::nextGate: return {1, -kItemHeight, false};  // the arch spans the three lanes
        case TypeItems::roadBonus: return {1, -kItemHeight, false};  // a pad the width of a lane
        default: return {};
    }
}

// The trigger volume of a pick-up or marker, around its centre.
void ItemVolume(GameObject* o, TypeItems type) {
    switch (type) {
        case TypeItems::startTunner:
        case TypeItems::endTunner: Box(o, {0, 2, 0}, {15, 6, 1}, true); break;  // all three lanes
        case TypeItems::nextGate: Box(o, {0, 2, 0}, {4.6f, 6, 1}, true); break;
        case TypeItems::trampoline: Box(o, {0, -0.4f, 0}, {3.4f, 1.2f, 3.4f}, true); break;
        case TypeItems::boxBonus: Box(o, {0, 0.8f, 0}, {3.4f, 2.6f, 2.4f}, true); break;
        case TypeItems::balloon:
        case TypeItems::roadBonus: {
            auto& sphere = o->AddComponent<SphereCollider>();
            sphere.radius = 1.6f;
            sphere.isTrigger = true;
            break;
        }
        default: {
            auto& sphere = o->AddComponent<SphereCollider>();
            sphere.radius = type == TypeItems::coin ? 0.8f : 1.0f;
            sphere.isTrigger = true;
        }
    }
}

const ObstacleKind* FindObstacleKind(const std::string& name) {
    for (const ObstacleKind& k : kObstacleKinds)
        if (name == k.name) return &k;
    return nullptr;
}

int LayerOf(const char* name) { return Layers::Add(name); }

float Number(const Json& j, const char* key, float fallback) {
    return j.is_object() && j.contains(key) && j[key].is_number() ? j[key].get<float>() : fallback;
}
int Integer(const Json& j, const char* key, int fallback) {
    return j.is_object() && j.contains(key) && j[key].is_number_integer() ? j[key].get<int>() : fallback;
}
std::string TextAt(const Json& j, const char* key, const std::string& fallback = "") {
    return j.is_object() && j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : fallback;
}
bool Flag(const Json& j, const char* key, bool fallback = false) {
    return j.is_object() && j.contains(key) && j[key].is_boolean() ? j[key].get<bool>() : fallback;
}

// Height of a pick-up: "ground" (default), "roof" (on a train), "flight", or a number.
float ItemHeight(const Json& entry, bool& flight) {
    flight = false;
    if (entry.contains("height") && entry["height"].is_number()) return entry["height"].get<float>();
    const std::string h = TextAt(entry, "height", "ground");
    if (h == "roof") return WorldKit::kTrainRoof + kItemHeight;
    if (h == "flight") {
        flight = true;
        return kFlightHeight;
    }
    return kItemHeight;
}

uint32_t HashText(const std::string& text) {
    uint32_t h = 2166136261u;
    for (char c : text) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    return h;
}
float Hash01(uint32_t seed, uint32_t salt) {
    uint32_t h = seed ^ (salt * 0x9e3779b9u);
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return static_cast<float>(h & 0xffffff) / static_cast<float>(0x1000000);
}

// Builds one chunk's template from its data.
class ChunkBuilder {
public:
    ChunkBuilder(const Json& city, const Json& chunk) : city_(city), chunk_(chunk) {
        code_ = TextAt(chunk, "code", "A00");
        district_ = TextAt(chunk, "district", "oldtown");
        length_ = std::max(5.0f, Number(chunk, "length", 60));
        const Json& districts = city.contains("districts") ? city["districts"] : Json();
        palette_ = WorldKit::PaletteFromJson(districts.is_object() && districts.contains(district_) ? districts[district_] : Json());
        seed_ = HashText(code_);
    }

    GameObject* Build(GameObject* parent) {
        root_ = GameObject::Create(code_, parent);
        root_->SetActive(false);
        // Every static collider of the chunk moves with it as one compound (and one for triggers).
        root_->AddComponent<PhysicsGroup>();
        auto& info = root_->AddComponent<TerrainInformation>();
        info.codeTerrain = code_;
        info.lengthTerrain = length_;
        info.percentRan = Integer(chunk_, "percentRan", 0);
        info.supportMenu = Flag(chunk_, "menu", true);
        if (chunk_.contains("alternatives") && chunk_["alternatives"].is_array())
            for (const Json& a : chunk_["alternatives"])
                if (a.is_string()) info.listTerrainRan.push_back(a.get<std::string>());

        BuildGround();
        BuildScenery();
        if (Flag(chunk_, "decor", true)) info.objectTwoSide = BuildDecoration();
        displays_ = GameObject::Create("Displays", root_);
        insteads_ = GameObject::Create("Insteads", root_);
        coins_ = GameObject::Create("Coins", root_);
        coinsInstead_ = GameObject::Create("CoinsInstead", root_);
        info.containDisplays = displays_;
        info.containInsteads = insteads_;
        info.coinDisplays = coins_;
        info.coinInsteads = coinsInstead_;
        if (chunk_.contains("content") && chunk_["content"].is_array())
            for (const Json& entry : chunk_["content"]) BuildEntry(entry, false, 0, 0);
        return root_;
    }

private:
    void BuildGround() {
        const std::string kind = TextAt(chunk_, "ground", "rails");
        GameObject* ground = AddVisual(root_, "Ground", WorldKit::Ground(district_, palette_, kind, length_), LitMaterial(), {});
        ground->SetLayer(LayerOf(GameLayers::kTerrain));
        if (kind != "bonus") Box(ground, {0, -0.5f, 0}, {2 * WorldKit::kSideWall, 1, length_});
        if (kind == "tunnel") AddVisual(root_, "TunnelLights", WorldKit::TunnelGlow(length_), GlowMaterial(), {});
        if (kind == "bonus") {
            // The bonus road: pieces that sink and fall away under the hero.
            GameObject* road = GameObject::Create("Road", root_);
            for (int lane = -1; lane <= 1; ++lane)
                for (float z = -length_ / 2 + 5; z < length_ / 2; z += 10) {
                    GameObject* tile = AddVisual(road, "Tile", WorldKit::BonusTile(district_, palette_), LitMaterial(),
                                                 {WorldKit::kLaneSpacing * static_cast<float>(lane), 0, z});
                    tile->SetLayer(LayerOf(GameLayers::kTerrain));
                    Box(tile, {0, -0.25f, 0}, {4.6f, 0.5f, 9.8f});
                    tile->AddComponent<BonusRoadDown>().parentTran = tile;
                }
            return;
        }
        // The side walls: a contact is a side bump; they stay through a revive.
        for (float side : {-1.0f, 1.0f}) {
            if (kind == "platform") break;
            GameObject* wall = GameObject::Create(side < 0 ? "WallLeft" : "WallRight", ground);
            wall->SetLayer(LayerOf(GameLayers::kBarrier));
            wall->transform().SetLocalPosition({side * WorldKit::kSideWall, 0.8f, 0});
            auto& part = wall->AddComponent<BarrierInformation>();
            part.isWallLeft = side < 0;
            part.isWallRight = side > 0;
            part.neverDestroy = true;
            part.supportSkis = true;
            Box(wall, {0, 0, 0}, {0.5f, 1.6f, length_});
        }
    }

    // Buildings on both sides, packed along the chunk, the same each time the template is built.
    void BuildScenery() {
        GameObject* scenery = GameObject::Create("Scenery", root_);
        if (palette_.style == "bonus") {
            for (int i = 0; i < 4; ++i) {
                const float side = i % 2 ? 1.0f : -1.0f;
                AddVisual(scenery, "Cloud", WorldKit::Piece("cloud"), LitMaterial(),
                          {side * (22 + 20 * Hash01(seed_, 40u + static_cast<uint32_t>(i))),
                           -8 + 14 * Hash01(seed_, 50u + static_cast<uint32_t>(i)),
                           -length_ / 2 + length_ * (static_cast<float>(i) + 0.5f) / 4});
            }
            return;
        }
        struct Style {
            std::vector<float> widths, depths, heights;
            float firstRow;
        };
        Style style;
        if (palette_.style == "harbour") style = {{10, 14, 18}, {10, 14}, {7, 9, 11}, 14};
        else if (palette_.style == "downtown") style = {{10, 12, 14}, {12, 14}, {22, 30, 40, 55}, 15};
        else style = {{8, 9, 10}, {9, 11}, {9, 11, 13}, 13};
        uint32_t n = 0;
        for (float side : {-1.0f, 1.0f}) {
            for (float z = -length_ / 2; z < length_ / 2 - 3;) {
                const auto pick = [&](const std::vector<float>& list) {
                    return list[static_cast<size_t>(Hash01(seed_, ++n) * static_cast<float>(list.size())) % list.size()];
                };
                const float width = std::min(pick(style.widths), length_ / 2 - z);
                const float depth = pick(style.depths);
                const float height = pick(style.heights);
                const int variant = static_cast<int>(Hash01(seed_, ++n) * 12);
                const glm::vec3 size{depth, height, width};
                if (width >= 6) {
                    const glm::vec3 at{side * (style.firstRow + depth / 2), 0, z + width / 2};
                    AddVisual(scenery, "Building", WorldKit::Building(district_, palette_, variant, size), LitMaterial(), at);
                    AddVisual(scenery, "Windows", WorldKit::BuildingWindows(district_, palette_, variant, size), GlowMaterial(), at);
                    if (palette_.style == "downtown") {  // a taller second row behind
                        const glm::vec3 back{depth, height * 1.3f, width};
                        const glm::vec3 behind{side * (style.firstRow + depth + 8), 0, z + width / 2};
                        AddVisual(scenery, "Building", WorldKit::Building(district_, palette_, variant + 1, back), LitMaterial(), behind);
                        AddVisual(scenery, "Windows", WorldKit::BuildingWindows(district_, palette_, variant + 1, back), GlowMaterial(), behind);
                    }
                }
                z += width + 1 + 2 * Hash01(seed_, ++n);
            }
        }
        if (palette_.style == "harbour" && Hash01(seed_, 99) < 0.6f) {
            const float side = Hash01(seed_, 98) < 0.5f ? -1.0f : 1.0f;
            AddVisual(scenery, "Crane", WorldKit::Piece("crane"), LitMaterial(), {side * 36, 0, 0});
        }
    }

    // Street furniture: shown unless the effects level is at its lowest.
    GameObject* BuildDecoration() {
        GameObject* decor = GameObject::Create("TwoSide", root_);
        const std::string kind = TextAt(chunk_, "ground", "rails");
        if (palette_.style == "bonus" || kind == "tunnel") return decor;
        const float sideX = kind == "platform" ? 12.5f : 10.8f;
        uint32_t n = 200;
        for (float side : {-1.0f, 1.0f})
            for (float z = -length_ / 2 + 6; z < length_ / 2; z += 15) {
                GameObject* lamp = AddVisual(decor, "Lamp", WorldKit::Piece("lamp"), LitMaterial(), {side * sideX, kind == "platform" ? 1.25f : 0.2f, z},
                                             {0, side < 0 ? 0.0f : 180.0f, 0});
                AddVisual(lamp, "Glow", WorldKit::GlowPiece("lamp"), GlowMaterial(), {});
                const float r = Hash01(seed_, ++n);
                const glm::vec3 beside{side * (sideX + 0.9f), kind == "platform" ? 1.25f : 0.2f, z + 7};
                if (palette_.style == "oldtown") AddVisual(decor, r < 0.6f ? "Tree" : "Bench", WorldKit::Piece(r < 0.6f ? "tree" : "bench"), LitMaterial(), beside);
                else if (palette_.style == "harbour") AddVisual(decor, "Bollard", WorldKit::Piece("bollard"), LitMaterial(), beside);
                else if (r < 0.35f) {
                    GameObject* sign = AddVisual(decor, "Sign", WorldKit::Piece("sign"), LitMaterial(), {side * 12.2f, 0.2f, z + 7});
                    AddVisual(sign, "Glow", WorldKit::GlowPiece("sign"), GlowMaterial(), {});
                }
            }
        return decor;
    }

    // One content entry; returns the object a substitute reference points at (for a coin row,
    // its group).
    GameObject* BuildEntry(const Json& entry, bool substitute, float laneFallback, float zFallback) {
        if (!entry.is_object()) return nullptr;
        const float lane = Number(entry, "lane", laneFallback);
        const float z = Number(entry, "z", zFallback);
        GameObject* made = nullptr;
        if (entry.contains("obstacle")) made = BuildObstacle(entry, substitute, lane, z);
        else if (entry.contains("item")) made = BuildItem(entry, substitute ? insteads_ : displays_, lane, z);
        else if (entry.contains("coins")) made = BuildCoins(entry, substitute, lane, z);
        if (!made) return nullptr;
        if (entry.contains("instead")) {
            GameObject* other = BuildEntry(entry["instead"], true, lane, z);
            if (auto* b = made->GetComponent<BarrierController>()) b->objectOther = other;
            if (auto* i = made->GetComponent<ItemInformation>()) i->objectOther = other;
        }
        return made;
    }

    GameObject* BuildObstacle(const Json& entry, bool substitute, float lane, float z) {
        const std::string kindName = TextAt(entry, "obstacle");
        const ObstacleKind* kind = FindObstacleKind(kindName);
        if (!kind) return nullptr;
        GameObject* o = GameObject::Create(kindName, substitute ? insteads_ : displays_);
        o->transform().SetLocalPosition({WorldKit::kLaneSpacing * lane, 0, z});
        o->SetLayer(LayerOf(GameLayers::kBarrier));
        auto& barrier = o->AddComponent<BarrierController>();
        barrier.percentShow = Integer(entry, "chance", 100);
        barrier.lengthBarrier = kind->length;
        barrier.farMoreHide = Number(entry, "farMoreHide", 0);

        auto addPart = [&](const std::string& name, Mesh* mesh, glm::vec3 at, TypeBarrier type, TypeFalling falling) {
            GameObject* part = AddVisual(o, name, mesh, LitMaterial(), at);
            part->SetLayer(LayerOf(GameLayers::kBarrier));
            GameObject* collision = part;
            if (name == "Ramp") {
                // The slope: a thin box tilted up to the roof, on a child turned to match.
                const float slope = std::atan2(WorldKit::kTrainRoof, WorldKit::kRampLength);
                collision = GameObject::Create("Slope", part);
                collision->SetLayer(part->layer());
                collision->transform().SetLocalPosition({0, WorldKit::kTrainRoof / 2, 0});
                collision->transform().SetLocalEulerAngles({-glm::degrees(slope), 0, 0});
                Box(collision, {0, -0.2f, 0}, {WorldKit::kTrainWidth, 0.4f, std::hypot(WorldKit::kTrainRoof, WorldKit::kRampLength)});
            } else {
                glm::vec3 center;
                const glm::vec3 size = PartBox(name == "Car" ? std::string("car") : kindName, center);
                Box(part, center, size);
            }
            auto& info = collision->AddComponent<BarrierInformation>();
            info.typeBarrier = type;
            info.typeFalling = falling;
            info.supportSkis = kind->supportSkis;
            info.parentBarrier = o;
            return part;
        };
        const bool train = kindName == "train" || kindName == "trainMoving";
        if (!train) {
            addPart("Part", WorldKit::Piece(kindName), {}, kind->type, kind->falling);
            return o;
        }
        const bool moving = kindName == "trainMoving";
        const int cars = std::clamp(Integer(entry, "cars", 1), 1, 6);
        const bool ramp = Flag(entry, "ramp") && !moving;
        const float carsLength = static_cast<float>(cars) * WorldKit::kCarLength + static_cast<float>(cars - 1) * WorldKit::kCarGap;
        barrier.lengthBarrier = carsLength + (ramp ? WorldKit::kRampLength : 0);
        const std::string variant = moving ? "moving" : TextAt(entry, "variant", "blue");
        float near = -barrier.lengthBarrier / 2;
        if (ramp) {
            addPart("Ramp", WorldKit::Piece("ramp"), {0, 0, near + WorldKit::kRampLength / 2}, TypeBarrier::neverFall, TypeFalling::back);
            near += WorldKit::kRampLength;
        }
        for (int c = 0; c < cars; ++c) {
            const float centre = near + WorldKit::kCarLength / 2 + static_cast<float>(c) * (WorldKit::kCarLength + WorldKit::kCarGap);
            addPart("Car", WorldKit::Piece("car." + variant), {0, 0, centre}, kind->type, kind->falling);
        }
        if (moving) {
            barrier.speedMove = Number(entry, "speed", kMovingTrainSpeed);
            barrier.percentPlay = Integer(entry, "horn", 100);
            barrier.audioHorn = Assets::Find<AudioClip>("audioHorn");
            GameObject* lights = AddVisual(o, "Lights", WorldKit::GlowPiece("car.moving"), GlowMaterial(),
                                           {0, 0, near + WorldKit::kCarLength / 2});
            lights->SetActive(false);
            barrier.listLights = lights;
        }
        return o;
    }

    GameObject* BuildItem(const Json& entry, GameObject* container, float lane, float z) {
        TypeItems type = TypeItems::coin;
        if (!TypeItemsFromName(TextAt(entry, "item"), type)) return nullptr;
        bool flight = false;
        const float y = ItemHeight(entry, flight);
        return MakeItem(container, type, {WorldKit::kLaneSpacing * lane, y, z}, Integer(entry, "chance", 100), flight);
    }

    GameObject* MakeItem(GameObject* container, TypeItems type, glm::vec3 at, int chance, bool flight) {
        GameObject* o = GameObject::Create(TypeItemsName(type), container);
        o->transform().SetLocalPosition(at);
        auto& item = o->AddComponent<ItemInformation>();
        item.typeItem = type;
        item.percentShow = chance;
        item.heightItem = flight;
        ItemVolume(o, type);
        // The markers get their model when shown (the mission item or letter of the moment);
        // the tunnel markers have none.
        const bool marker = type == TypeItems::missions || type == TypeItems::challenge;
        GameObject* look = marker ? nullptr : Kit::BuildPickup(TypeItemsName(type), o);
        if (look) {
            const PickupFit fit = FitOf(type);
            look->transform().SetLocalPosition({0, fit.lift, 0});
            look->transform().SetLocalScale(glm::vec3(fit.scale));
            GameObject* model = look->Find("Model");
            if (model && fit.turns) item.meshShow = model;  // turns while shown
        }
        if (type == TypeItems::nextGate) {
            // The camera's point past the gate comes with the gate's model.
            item.pointFllow = look ? look->Find("PointFollow") : nullptr;
            if (!item.pointFllow) {
                item.pointFllow = GameObject::Create("PointFollow", o);
                item.pointFllow->transform().SetLocalPosition({0, 3, 0});
            }
        }
        return o;
    }

    GameObject* BuildCoins(const Json& entry, bool substitute, float lane, float z) {
        const int count = std::clamp(Integer(entry, "coins", 5), 1, 60);
        const float step = Number(entry, "step", 3);
        bool flight = false;
        const float y = ItemHeight(entry, flight);
        const bool arc = Flag(entry, "arc");
        GameObject* row = GameObject::Create("Row", substitute ? coinsInstead_ : coins_);
        for (int i = 0; i < count; ++i) {
            // An arc climbs over a low barrier in the middle of the row, as a jump does.
            const float t = count > 1 ? static_cast<float>(i) / static_cast<float>(count - 1) : 0.5f;
            const float lift = arc ? 4 * 3.2f * t * (1 - t) : 0;
            MakeItem(row, TypeItems::coin, {WorldKit::kLaneSpacing * lane, y + lift, z + step * static_cast<float>(i)},
                     Integer(entry, "chance", 100), flight);
        }
        return row;
    }

    const Json& city_;
    const Json& chunk_;
    std::string code_, district_;
    float length_ = 60;
    WorldKit::Palette palette_;
    uint32_t seed_ = 0;
    GameObject* root_ = nullptr;
    GameObject* displays_ = nullptr;
    GameObject* insteads_ = nullptr;
    GameObject* coins_ = nullptr;
    GameObject* coinsInstead_ = nullptr;
};

// Waits in the loading scene for the pool, then moves on.
class CityLoader : public Component {
public:
    std::string nextScene;
    bool done = false;
    void Start() override {
        CreatePoolTerrains* pool = Modules::poolTerrains ? Modules::poolTerrains->GetComponent<CreatePoolTerrains>() : nullptr;
        if (!pool) pool = BuildCityPool(CityData());
        if (!pool->mesStart) pool->CallStart();
    }
    void Update() override {
        const CreatePoolTerrains* pool = Modules::poolTerrains ? Modules::poolTerrains->GetComponent<CreatePoolTerrains>() : nullptr;
        if (done || !pool || pool->GetPercent() < 1.0f || nextScene.empty()) return;
        done = true;
        SceneManager::LoadSceneAsync(nextScene);
    }
};

// Rebuilds the track where the last run ended once the main scene starts (as the game page's
// reset will once it exists).
class TrackStartup : public Component {
public:
    void Start() override {
        if (auto* track = gameObject().GetComponent<TerrainController>()) track->ResetTerrain();
    }
};

void CheckContent(const Json& entry, const std::string& where, float half, std::vector<std::string>& errors) {
    if (!entry.is_object()) {
        errors.push_back(where + ": content entry is not an object");
        return;
    }
    const int kinds = entry.contains("obstacle") + entry.contains("item") + entry.contains("coins");
    if (kinds != 1) errors.push_back(where + ": wants exactly one of obstacle, item, coins");
    if (entry.contains("obstacle") && !FindObstacleKind(TextAt(entry, "obstacle")))
        errors.push_back(where + ": unknown obstacle \"" + TextAt(entry, "obstacle") + "\"");
    TypeItems type;
    if (entry.contains("item") && !TypeItemsFromName(TextAt(entry, "item"), type))
        errors.push_back(where + ": unknown item \"" + TextAt(entry, "item") + "\"");
    const float lane = Number(entry, "lane", 0);
    if (lane != -1 && lane != 0 && lane != 1) errors.push_back(where + ": lane must be -1, 0 or 1");
    if (entry.contains("z") && std::abs(Number(entry, "z", 0)) > half) errors.push_back(where + ": z lies outside the chunk");
    if (entry.contains("instead")) CheckContent(entry["instead"], where + " instead", half, errors);
}

}  // namespace

TROLVANE_COMPONENT(CityLoader, nextScene, done);
TROLVANE_COMPONENT(TrackStartup);

const Json& CityData() {
    static const Json city = [] {
        Json data = ReadJsonFile(ContentPath("world/city.json"));
        if (!data.is_object()) LogError("city: content/world/city.json cannot be read; the track stays empty");
        return data;
    }();
    return city;
}

std::vector<std::string> ValidateCity(const Json& city) {
    std::vector<std::string> errors;
    if (!city.is_object() || !city.contains("chunks") || !city["chunks"].is_array() || !city.contains("scenes") ||
        !city["scenes"].is_array()) {
        errors.push_back("city data needs \"chunks\" and \"scenes\" lists");
        return errors;
    }
    std::set<std::string> codes;
    for (const Json& chunk : city["chunks"]) {
        const std::string code = TextAt(chunk, "code");
        if (code.empty()) errors.push_back("a chunk without a code");
        if (!codes.insert(code).second) errors.push_back("chunk " + code + " is defined twice");
        const float half = Number(chunk, "length", 60) / 2;
        if (chunk.contains("content") && chunk["content"].is_array())
            for (size_t i = 0; i < chunk["content"].size(); ++i)
                CheckContent(chunk["content"][i], "chunk " + code + " entry " + std::to_string(i), half, errors);
    }
    const Json& track = city.contains("track") ? city["track"] : Json();
    const int front = Integer(track, "maxShowTerrainFront", 4);
    const int back = Integer(track, "maxShowTerrainBack", 4);
    int normal = 0, bonus = 0;
    for (const Json& scene : city["scenes"]) {
        const std::string name = TextAt(scene, "name", "?");
        const bool isBonus = TextAt(scene, "kind", "normal") == "bonus";
        (isBonus ? bonus : normal) += 1;
        std::set<std::string> inScene;
        const Json& list = scene.contains("codes") ? scene["codes"] : Json::array();
        for (const Json& c : list) {
            if (!c.is_string() || !codes.count(c.get<std::string>()))
                errors.push_back("scene " + name + " names a chunk without a template: " + (c.is_string() ? c.get<std::string>() : c.dump()));
            else inScene.insert(c.get<std::string>());
        }
        const size_t needed = static_cast<size_t>(isBonus ? back + 1 : front);
        if (list.size() < needed)
            errors.push_back("scene " + name + " has " + std::to_string(list.size()) + " codes; it needs " + std::to_string(needed));
        // An alternative is laid from a free instance of the same scene outside the window of
        // the chunks shown and about to be shown: one that sits within that window of every
        // position of its chunk is never laid.
        std::vector<std::string> sequence;
        for (const Json& c : list)
            if (c.is_string()) sequence.push_back(c.get<std::string>());
        const int count = static_cast<int>(sequence.size());
        for (const Json& chunk : city["chunks"]) {
            const std::string code = TextAt(chunk, "code");
            if (!inScene.count(code) || !chunk.contains("alternatives") || isBonus) continue;
            for (const Json& a : chunk["alternatives"]) {
                if (!a.is_string()) continue;
                bool layable = false;
                for (int p = 0; p < count; ++p) {
                    if (sequence[static_cast<size_t>(p)] != code) continue;
                    for (int j = 0; j < count; ++j) {
                        const int ahead = ((j - p) % count + count) % count;  // j − p, cyclic
                        const bool window = ahead < front || ahead > count - front;
                        if (sequence[static_cast<size_t>(j)] == a.get<std::string>() && !window) layable = true;
                    }
                }
                if (!layable)
                    errors.push_back("scene " + name + ": alternative " + a.get<std::string>() + " of " + code +
                                     " is never free where " + code + " is laid");
            }
        }
    }
    if (normal < 2) errors.push_back("a new district needs at least two normal scenes to draw from");
    if (bonus < 1) errors.push_back("no bonus scene");
    return errors;
}

GameObject* BuildChunkTemplate(const Json& city, const Json& chunk, GameObject* parent) {
    return ChunkBuilder(city, chunk).Build(parent);
}

CreatePoolTerrains* BuildCityPool(const Json& city) {
    // The pick-ups in the templates are the kit's models.
    if (!Kit::Load()) LogWarning("city: the kit loaded with errors; some models may be missing");
    for (const std::string& e : ValidateCity(city)) LogError("city: %s", e.c_str());
    GameObject* templates = GameObject::Create("CityTemplates");
    templates->DontDestroyOnLoad();
    GameObject* poolObject = GameObject::Create("PoolTerrains");
    poolObject->DontDestroyOnLoad();
    auto& pool = poolObject->AddComponent<CreatePoolTerrains>();
    if (city.is_object() && city.contains("chunks") && city["chunks"].is_array())
        for (const Json& chunk : city["chunks"]) pool.listTypeTerrain.emplace_back(BuildChunkTemplate(city, chunk, templates));
    if (city.is_object() && city.contains("scenes") && city["scenes"].is_array())
        for (const Json& scene : city["scenes"]) {
            std::vector<std::string> codes;
            if (scene.contains("codes") && scene["codes"].is_array())
                for (const Json& c : scene["codes"])
                    if (c.is_string()) codes.push_back(c.get<std::string>());
            pool.listSceneTerrain.emplace_back(std::move(codes));
        }
    Modules::poolTerrains = poolObject;
    return &pool;
}

void ConfigureTrack(TerrainController& track, const Json& city) {
    if (!city.is_object()) return;
    if (city.contains("track") && city["track"].is_object()) {
        // The tuning names the track's own fields.
        const ComponentType* type = ComponentRegistry::Of(track);
        ReadFields(type->fields, &track, city["track"], ReadContext{});
    }
    track.listIndexScenesNormal.clear();
    track.listIndexScenesBonus.clear();
    if (!city.contains("scenes") || !city["scenes"].is_array()) return;
    for (size_t i = 0; i < city["scenes"].size(); ++i) {
        const bool bonus = TextAt(city["scenes"][i], "kind", "normal") == "bonus";
        (bonus ? track.listIndexScenesBonus : track.listIndexScenesNormal).push_back(static_cast<int>(i));
    }
}

GameObject* BuildFakeCity() {
    GameObject* city = WorldKit::AddVisual(nullptr, "FakeCity", WorldKit::Backdrop(), WorldKit::BackdropMaterial(), {0, 0, 420});
    Modules::panelFakeCity = city;
    return city;
}

void SetUpCityView(GameObject& camera) {
    camera.SetTag("MainCamera");
    camera.transform().SetPosition({0, 8.5f, -13.5f});
    camera.transform().SetEulerAngles({13, 0, 0});
    if (!camera.GetComponent<Camera>()) {
        auto& view = camera.AddComponent<Camera>();
        view.fieldOfView = 62;
        view.farClipPlane = 900;
        auto& bend = camera.AddComponent<CurvedWorld>();
        bend.xBend = 0.35f;
        bend.yBend = -1.1f;
        bend.xBias = 12;
        bend.yBias = 12;
    }
    GameObject* sun = GameObject::Create("Sun");
    sun->transform().SetEulerAngles({48, -35, 0});
    sun->AddComponent<Light>().intensity = 1.0f;
    RenderSettings::ambientLight = {0.5f, 0.5f, 0.56f};
    RenderSettings::fog = true;
    RenderSettings::fogColor = {0.78f, 0.84f, 0.92f};
    RenderSettings::fogStartDistance = 70;
    RenderSettings::fogEndDistance = 130;
    Material* sky = Assets::Find<Material>("city.sky");
    if (!sky) {
        auto m = std::make_unique<Material>();
        m->name = "city.sky";
        m->color = {0.3f, 0.52f, 0.86f, 1};
        m->horizonColor = {0.8f, 0.86f, 0.93f, 1};
        sky = Assets::Add(std::move(m));
    }
    RenderSettings::skybox = sky;
}

void BuildCityLoading(const std::string& nextScene) {
    GameObject::Create("CityLoader")->AddComponent<CityLoader>().nextScene = nextScene;
}

TerrainController* BuildCityMain() {
    CreatePoolTerrains* pool = Modules::poolTerrains ? Modules::poolTerrains->GetComponent<CreatePoolTerrains>() : nullptr;
    if (!pool) pool = BuildCityPool(CityData());  // started without the loading scene
    if (!pool->complete()) pool->BuildAll();
    GameObject* camera = GameObject::Create("MainCamera");
    auto& track = camera->AddComponent<TerrainController>();
    ConfigureTrack(track, CityData());
    track.poolTerrains = pool;
    camera->AddComponent<TrackStartup>();
    SetUpCityView(*camera);
    BuildFakeCity();
    return &track;
}
