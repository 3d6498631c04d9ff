// Chunk templates, the pool and the track from the city data.

#include "game/world/CityBuilder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "game/kit/kit.h"
#include "game/state/Modules.h"
#include "game/world/BarrierController.h"
#include "game/world/CreatePoolTerrains.h"
#include "game/world/ItemInformation.h"
#include "game/world/MagnetController.h"
#include "game/world/TerrainController.h"
#include "game/world/TerrainInformation.h"
#include "game/world/WorldKit.h"
#include "game/world/WorldPresentation.h"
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
constexpr float kHeroReach = 10.5f;     // the hero's height (3.2) and its highest jump (sneakers, 7)
constexpr float kWallInner = WorldKit::kSideWall - 0.25f;  // x of the walls' inner faces, as drawn
constexpr float kWallThickness = 2.0f;
constexpr float kGroundDepth = 6.0f;  // the ground's collision box, below the track's surface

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

constexpr const char* kCityFile = "world/city.json";
constexpr float kMaxChunkLength = 500;  // metres
constexpr float kMaxHeight = 60;        // a pick-up above the track, metres

// Height of a pick-up: "ground" (default), "roof" (on a train), "flight", or a number.
float ItemHeight(const JsonView& entry, bool& flight) {
    flight = false;
    if (entry["height"].json().is_number()) return entry.Number("height", kItemHeight, -kMaxHeight, kMaxHeight);
    const std::string h = entry.Text("height", "ground");
    if (h == "roof") return WorldKit::kTrainRoof + kItemHeight;
    if (h == "flight") {
        flight = true;
        return kFlightHeight;
    }
    if (h != "ground") entry.Problem("height", "wants \"ground\", \"roof\", \"flight\" or a number, not " + QuoteJson(Json(h)), "\"ground\"");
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
    ChunkBuilder(const JsonView& city, const JsonView& chunk) : chunk_(chunk) {
        chunk.Require("code");
        code_ = chunk.Text("code", "A00");
        district_ = chunk.Text("district", "oldtown");
        length_ = chunk.Number("length", 60, 5, kMaxChunkLength);
        const JsonView districts = city.Object("districts");
        if (!districts.Has(district_))
            chunk.Problem("district", "names no district of \"districts\": " + QuoteJson(Json(district_)), "the default look");
        palette_ = WorldKit::PaletteFromJson(districts.Object(district_));
        seed_ = HashText(code_);
        ground_ = chunk.Text("ground", "rails");
        if (ground_ != "rails" && ground_ != "tunnel" && ground_ != "platform" && ground_ != "bonus") {
            chunk.Problem("ground", "wants \"rails\", \"tunnel\", \"platform\" or \"bonus\", not " + QuoteJson(Json(ground_)),
                          "\"rails\"");
            ground_ = "rails";
        }
    }

    GameObject* Build(GameObject* parent) {
        root_ = GameObject::Create(code_, parent);
        root_->SetActive(false);
        // Every static collider of the chunk moves with it as one compound (and one for triggers).
        root_->AddComponent<PhysicsGroup>();
        auto& info = root_->AddComponent<TerrainInformation>();
        info.codeTerrain = code_;
        info.lengthTerrain = length_;
        info.percentRan = chunk_.Integer("percentRan", 0, 0, 100);
        info.supportMenu = chunk_.Flag("menu", true);
        for (const JsonView& a : chunk_.Elements("alternatives"))
            if (std::string code = a.AsText(); !code.empty()) info.listTerrainRan.push_back(std::move(code));

        BuildGround();
        BuildScenery();
        if (chunk_.Flag("decor", true)) info.objectTwoSide = BuildDecoration();
        displays_ = GameObject::Create("Displays", root_);
        insteads_ = GameObject::Create("Insteads", root_);
        coins_ = GameObject::Create("Coins", root_);
        coinsInstead_ = GameObject::Create("CoinsInstead", root_);
        info.containDisplays = displays_;
        info.containInsteads = insteads_;
        info.coinDisplays = coins_;
        info.coinInsteads = coinsInstead_;
        for (const JsonView& entry : chunk_.Elements("content")) BuildEntry(entry, false, 0, 0);
        return root_;
    }

private:
    void BuildGround() {
        const std::string kind = GroundKind();
        GameObject* ground = AddVisual(root_, "Ground", WorldKit::Ground(district_, palette_, kind, length_), LitMaterial(), {});
        ground->SetLayer(LayerOf(GameLayers::kTerrain));
        // Deep below its top face: a hero pushed down from a flight at the speed cap falls more
        // than a unit per physics step and would pass through a thin slab.
        if (kind != "bonus") Box(ground, {0, -0.5f * kGroundDepth, 0}, {2 * WorldKit::kSideWall, kGroundDepth, length_});
        if (kind == "tunnel") AddVisual(root_, "TunnelLights", WorldKit::TunnelGlow(length_), GlowMaterial(), {});
        if (kind == "bonus") {
            // The bonus road: pieces that dip under the hero's step and fall away behind it. What
            // sinks is the drawn piece; its collision volume stays, since a tile 10 long passes
            // under the hero in a third of a second and a volume dipping 3.2 units in 0.2 s
            // would drop a landing hero through the road.
            GameObject* road = GameObject::Create("Road", root_);
            for (int lane = -1; lane <= 1; ++lane)
                for (float z = -length_ / 2 + 5; z < length_ / 2; z += 10) {
                    GameObject* tile = GameObject::Create("Tile", road);
                    tile->transform().SetLocalPosition({WorldKit::kLaneSpacing * static_cast<float>(lane), 0, z});
                    tile->SetLayer(LayerOf(GameLayers::kTerrain));
                    Box(tile, {0, -0.25f, 0}, {4.6f, 0.5f, 9.8f});
                    GameObject* piece = AddVisual(tile, "Piece", WorldKit::BonusTile(district_, palette_), LitMaterial(), {});
                    tile->AddComponent<BonusRoadDown>().parentTran = piece;
                }
            return;
        }
        // The side walls: a contact is a side bump; they stay through a revive. Every chunk has
        // them, as high as the hero can reach from its highest surface, so no outward move (from
        // a roof, in a jump, beside a platform) carries the hero off the track. The inner face
        // stands where the drawn wall does; they are thick enough that a long frame cannot step
        // the hero through.
        const float height = HighestSurface() + kHeroReach;
        for (float side : {-1.0f, 1.0f}) {
            GameObject* wall = GameObject::Create(side < 0 ? "WallLeft" : "WallRight", ground);
            wall->SetLayer(LayerOf(GameLayers::kBarrier));
            wall->transform().SetLocalPosition({side * (kWallInner + kWallThickness / 2), 0, 0});
            auto& part = wall->AddComponent<BarrierInformation>();
            part.isWallLeft = side < 0;
            part.isWallRight = side > 0;
            part.neverDestroy = true;
            part.supportSkis = true;
            Box(wall, {0, height / 2, 0}, {kWallThickness, height, length_});
        }
    }

    // The top of the highest thing the hero can stand on in this chunk (0: the ground).
    float HighestSurface() const {
        float top = 0;
        auto visit = [&](const JsonView& entry, auto& self) -> void {
            if (!entry.IsObject()) return;
            const std::string name = entry.Text("obstacle");
            if (!name.empty()) {
                glm::vec3 center;
                const glm::vec3 size = PartBox(name == "train" || name == "trainMoving" ? std::string("car") : name, center);
                top = std::max(top, center.y + size.y / 2);
            }
            if (entry.Has("instead")) self(entry["instead"], self);
        };
        // Quiet: each bad value is reported once, where the entry is built.
        for (const JsonView& entry : chunk_.Quiet().Elements("content")) visit(entry, visit);
        return top;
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
        if (GroundKind() != "tunnel") {
            // A signal post by the track at the chunk's start; its lamp changes colour.
            const float side = Hash01(seed_, 97) < 0.5f ? -1.0f : 1.0f;
            GameObject* post = AddVisual(scenery, "Signal", WorldKit::Piece("signal"), LitMaterial(),
                                         {side * 9.6f, 0.2f, -length_ / 2 + 2});
            GameObject* lamp = AddVisual(post, "SignalLight", WorldKit::GlowPiece("signal"), WorldKit::SignalMaterial(0), {});
            auto& light = lamp->AddComponent<ChangeLightFence>();
            light.lightRed = WorldKit::SignalMaterial(0);
            light.lightGreen = WorldKit::SignalMaterial(1);
            light.lightYellow = WorldKit::SignalMaterial(2);
        }
        if (palette_.style == "harbour" && Hash01(seed_, 99) < 0.6f) {
            const float side = Hash01(seed_, 98) < 0.5f ? -1.0f : 1.0f;
            AddVisual(scenery, "Crane", WorldKit::Piece("crane"), LitMaterial(), {side * 36, 0, 0});
        }
    }

    // Street furniture: shown unless the effects level is at its lowest.
    GameObject* BuildDecoration() {
        GameObject* decor = GameObject::Create("TwoSide", root_);
        const std::string kind = GroundKind();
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
    GameObject* BuildEntry(const JsonView& entry, bool substitute, float laneFallback, float zFallback) {
        if (!entry.IsObject()) {
            entry.Problem("", "a content entry must be an object", "nothing");
            return nullptr;
        }
        const float lane = static_cast<float>(entry.Integer("lane", static_cast<int>(laneFallback), -1, 1));
        const float z = entry.Number("z", zFallback, -length_ / 2, length_ / 2);
        GameObject* made = nullptr;
        if (entry.Has("obstacle")) made = BuildObstacle(entry, substitute, lane, z);
        else if (entry.Has("item")) made = BuildItem(entry, substitute ? insteads_ : displays_, lane, z);
        else if (entry.Has("coins")) made = BuildCoins(entry, substitute, lane, z);  // none: ValidateCity says so
        if (!made) return nullptr;
        if (entry.Has("instead")) {
            GameObject* other = BuildEntry(entry["instead"], true, lane, z);
            if (auto* b = made->GetComponent<BarrierController>()) b->objectOther = other;
            if (auto* i = made->GetComponent<ItemInformation>()) i->objectOther = other;
        }
        return made;
    }

    // The kit's block shadow flat on the ground under an obstacle's part: its footprint `size`
    // across x and z, metres, centred at `z`, fading out 0.8 m beyond. One material and one mesh
    // per footprint, so they draw in a few batches; a part hidden or moved takes its shadow along.
    static void AddShadow(GameObject* part, glm::vec2 size, float z) {
        GameObject* shadow = Kit::BuildBlockShadow(part, size, 0.8f);
        shadow->transform().SetLocalPosition({0, 0.11f, z});  // just over the sleepers (0.1), under the rails
    }

    GameObject* BuildObstacle(const JsonView& entry, bool substitute, float lane, float z) {
        const std::string kindName = entry.Text("obstacle");
        const ObstacleKind* kind = FindObstacleKind(kindName);
        if (!kind) {
            entry.Problem("obstacle", "names no obstacle kind: " + QuoteJson(entry["obstacle"].json()), "no obstacle");
            return nullptr;
        }
        GameObject* o = GameObject::Create(kindName, substitute ? insteads_ : displays_);
        o->transform().SetLocalPosition({WorldKit::kLaneSpacing * lane, 0, z});
        o->SetLayer(LayerOf(GameLayers::kBarrier));
        auto& barrier = o->AddComponent<BarrierController>();
        barrier.percentShow = entry.Integer("chance", 100, 0, 100);
        barrier.lengthBarrier = kind->length;
        barrier.farMoreHide = entry.Number("farMoreHide", 0, 0, kMaxChunkLength);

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
                AddShadow(part, {size.x, size.z}, center.z);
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
        const int cars = entry.Integer("cars", 1, 1, 6);
        const bool ramp = entry.Flag("ramp", false) && !moving;
        const float carsLength = static_cast<float>(cars) * WorldKit::kCarLength + static_cast<float>(cars - 1) * WorldKit::kCarGap;
        barrier.lengthBarrier = carsLength + (ramp ? WorldKit::kRampLength : 0);
        const std::string variant = moving ? "moving" : entry.Text("variant", "blue");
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
            barrier.speedMove = entry.Number("speed", kMovingTrainSpeed, -2, 0);
            barrier.percentPlay = entry.Integer("horn", 100, 0, 100);
            barrier.audioHorn = Assets::Find<AudioClip>("audioHorn");
            GameObject* lights = AddVisual(o, "Lights", WorldKit::GlowPiece("car.moving"), GlowMaterial(),
                                           {0, 0, near + WorldKit::kCarLength / 2});
            lights->SetActive(false);
            barrier.listLights = lights;
        }
        return o;
    }

    GameObject* BuildItem(const JsonView& entry, GameObject* container, float lane, float z) {
        TypeItems type = TypeItems::coin;
        if (!TypeItemsFromName(entry.Text("item"), type)) {
            entry.Problem("item", "names no pick-up kind: " + QuoteJson(entry["item"].json()), "no item");
            return nullptr;
        }
        bool flight = false;
        const float y = ItemHeight(entry, flight);
        return MakeItem(container, type, {WorldKit::kLaneSpacing * lane, y, z}, entry.Integer("chance", 100, 0, 100), flight);
    }

    GameObject* MakeItem(GameObject* container, TypeItems type, glm::vec3 at, int chance, bool flight) {
        GameObject* o = GameObject::Create(TypeItemsName(type), container);
        o->transform().SetLocalPosition(at);
        auto& item = o->AddComponent<ItemInformation>();
        item.typeItem = type;
        item.percentShow = chance;
        item.heightItem = flight;
        ItemVolume(o, type);
        // Ready for the magnet: pulling a coin then adds nothing to it.
        if (type == TypeItems::coin) o->AddComponent<MoveToMagnet>().SetEnabled(false);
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

    GameObject* BuildCoins(const JsonView& entry, bool substitute, float lane, float z) {
        const int count = entry.Integer("coins", 5, 1, 60);
        const float step = entry.Number("step", 3, 0.5f, 20);
        const int chance = entry.Integer("chance", 100, 0, 100);
        bool flight = false;
        const float y = ItemHeight(entry, flight);
        const bool arc = entry.Flag("arc", false);
        GameObject* row = GameObject::Create("Row", substitute ? coinsInstead_ : coins_);
        for (int i = 0; i < count; ++i) {
            // An arc climbs over a low barrier in the middle of the row, as a jump does.
            const float t = count > 1 ? static_cast<float>(i) / static_cast<float>(count - 1) : 0.5f;
            const float lift = arc ? 4 * 3.2f * t * (1 - t) : 0;
            MakeItem(row, TypeItems::coin, {WorldKit::kLaneSpacing * lane, y + lift, z + step * static_cast<float>(i)},
                     chance, flight);
        }
        return row;
    }

    const std::string& GroundKind() const { return ground_; }

    JsonView chunk_;
    std::string code_, district_;
    std::string ground_;  // "rails" (default), "tunnel", "platform" or "bonus"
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

// Each value of an entry is checked where the builder reads it; this checks that the entry
// says what it is.
void CheckContent(const JsonView& entry, std::vector<std::string>& errors) {
    if (!entry.IsObject()) return;
    const int kinds = entry.Has("obstacle") + entry.Has("item") + entry.Has("coins");
    if (kinds != 1) errors.push_back(entry.path() + ": wants exactly one of obstacle, item, coins");
    if (entry.Has("instead")) CheckContent(entry["instead"], errors);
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

std::vector<std::string> ValidateCity(const Json& cityJson) {
    std::vector<std::string> errors;
    // Values of the wrong kind are the builder's to report; here they read as their defaults.
    const JsonView city = JsonView(cityJson, kCityFile).Quiet();
    if (!city["chunks"].IsArray() || !city["scenes"].IsArray()) {
        errors.push_back("city data needs \"chunks\" and \"scenes\" lists");
        return errors;
    }
    std::set<std::string> codes;
    for (const JsonView& chunk : city.Elements("chunks")) {
        const std::string code = chunk.Text("code");
        if (code.empty()) errors.push_back(chunk.path() + ": a chunk without a code");
        if (!codes.insert(code).second) errors.push_back("chunk " + code + " is defined twice");
        for (const JsonView& entry : chunk.Elements("content")) CheckContent(entry, errors);
    }
    const JsonView track = city.Object("track");
    const int front = track.Integer("maxShowTerrainFront", 4);
    const int back = track.Integer("maxShowTerrainBack", 4);
    int normal = 0, bonus = 0;
    for (const JsonView& sceneView : city.Elements("scenes")) {
        const Json& scene = sceneView.json();
        const std::string name = sceneView.Text("name", "?");
        const bool isBonus = sceneView.Text("kind", "normal") == "bonus";
        (isBonus ? bonus : normal) += 1;
        std::set<std::string> inScene;
        const Json& list = scene.contains("codes") && scene["codes"].is_array() ? scene["codes"] : Json::array();
        for (const Json& c : list) {
            if (!c.is_string() || !codes.count(c.get<std::string>()))
                errors.push_back("scene " + name + " names a chunk without a template: " + (c.is_string() ? c.get<std::string>() : QuoteJson(c)));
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
        for (const JsonView& chunkView : city.Elements("chunks")) {
            const std::string code = chunkView.Text("code");
            const Json& chunk = chunkView.json();
            if (!inScene.count(code) || !chunk.contains("alternatives") || !chunk["alternatives"].is_array() || isBonus) continue;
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

GameObject* BuildChunkTemplate(const JsonView& city, const JsonView& chunk, GameObject* parent) {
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
    const JsonView view(city, kCityFile);
    for (const JsonView& chunk : view.Elements("chunks")) pool.listTypeTerrain.emplace_back(BuildChunkTemplate(view, chunk, templates));
    for (const JsonView& scene : view.Elements("scenes")) {
        std::vector<std::string> codes;
        for (const JsonView& c : scene.Elements("codes"))
            if (std::string code = c.AsText(); !code.empty()) codes.push_back(std::move(code));
        pool.listSceneTerrain.emplace_back(std::move(codes));
    }
    Modules::poolTerrains = poolObject;
    return &pool;
}

void ConfigureTrack(TerrainController& track, const Json& cityJson) {
    if (!cityJson.is_object()) return;
    const JsonView city(cityJson, kCityFile);
    const JsonView tuning = city.Object("track");
    // The tuning names the track's own fields.
    const ComponentType* type = ComponentRegistry::Of(track);
    ReadFields(type->fields, &track, tuning.json(), ReadContext{nullptr, &tuning});
    track.listIndexScenesNormal.clear();
    track.listIndexScenesBonus.clear();
    const std::vector<JsonView> scenes = city.Elements("scenes");
    for (size_t i = 0; i < scenes.size(); ++i) {
        const std::string kind = scenes[i].Text("kind", "normal");
        if (kind != "normal" && kind != "bonus") scenes[i].Problem("kind", "wants \"normal\" or \"bonus\", not " + QuoteJson(Json(kind)), "\"normal\"");
        (kind == "bonus" ? track.listIndexScenesBonus : track.listIndexScenesNormal).push_back(static_cast<int>(i));
    }
}

GameObject* BuildFakeCity() {
    GameObject* city = WorldKit::AddVisual(nullptr, "FakeCity", WorldKit::Backdrop(), WorldKit::BackdropMaterial(), {0, 0, 420});
    Modules::panelFakeCity = city;
    // Each scene shows the skyline of its first chunk's district.
    auto& skyline = city->AddComponent<FakeCitySkyline>();
    const Json& data = CityData();
    std::map<std::string, std::string> districtOfCode;
    if (data.contains("chunks") && data["chunks"].is_array())
        for (const Json& chunk : data["chunks"])
            if (chunk.is_object() && chunk.contains("code") && chunk["code"].is_string())
                districtOfCode[chunk["code"].get<std::string>()] = chunk.value("district", std::string("oldtown"));
    if (data.contains("scenes") && data["scenes"].is_array())
        for (const Json& scene : data["scenes"]) {
            std::string district;
            if (scene.is_object() && scene.contains("codes") && scene["codes"].is_array() && !scene["codes"].empty() &&
                scene["codes"][0].is_string()) {
                const auto found = districtOfCode.find(scene["codes"][0].get<std::string>());
                if (found != districtOfCode.end()) district = found->second;
            }
            skyline.sceneSkylines.emplace_back(district.empty() ? nullptr : WorldKit::Backdrop(district));
        }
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
        camera.AddComponent<CurvedController>();
        auto& fog = camera.AddComponent<ChangeHeightFog>();
        fog.matBGFakeCity = WorldKit::BackdropMaterial();
        fog.SetEnabled(false);  // the balloon flight switches it on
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
    if (auto* turn = camera.GetComponent<RotateSkyBox>()) turn->myMatSky = sky;
    else camera.AddComponent<RotateSkyBox>().myMatSky = sky;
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
