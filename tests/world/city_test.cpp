// The shipped city: it validates, covers every kind of content, builds templates that record
// their content, and never closes all three lanes at once; and the validator catches the
// faults it is there for.

#include <set>

#include "game/kit/kit.h"
#include "game/world/CityBuilder.h"
#include "platform/physics/physics.h"
#include "world_fixture.h"

namespace {
// Whether an entry (or any substitute in its chain) is an obstacle that no jump or roll passes.
bool Blocks(const Json& entry) {
    // Lets the recursion below be called on whatever "instead" holds; a value that is not an
    // object blocks nothing.
    if (!entry.is_object()) return false;
    const std::string kind = entry.value("obstacle", "");
    // A standing train with a ramp is left out, because the player can run up onto it; without
    // one, or when it moves, it closes its lane.
    if (kind == "barrierBlock" || kind == "trainMoving" || (kind == "train" && !entry.value("ramp", false))) return true;
    // Follows the chain of substitutes, so a key whose "instead" is a barrierBlock counts as
    // blocking, though the key itself does not.
    return entry.contains("instead") && Blocks(entry["instead"]);
}
// The stretch of track an entry takes up, used to work out where its lane is closed.
float LengthOf(const Json& entry) {
    const std::string kind = entry.value("obstacle", "");
    if (kind == "train" || kind == "trainMoving") {
        const int cars = entry.value("cars", 1);
        // Cars are 20 long with gaps of 0.6 between them, and a ramp adds 14: two cars make 40.6,
        // or 54.6 with a ramp, and a single car has no gap.
        return 20.0f * static_cast<float>(cars) + 0.6f * static_cast<float>(cars - 1) + (entry.value("ramp", false) ? 14.0f : 0.0f);
    }
    return kind == "barrierBlock" ? 2.0f : 1.0f;
}
}  // namespace

using City = WorldTest;

TEST_F(City, ShippedDataValidatesAndHasEnoughDistrictsChunksAndRoads) {
    const Json& city = CityData();
    ASSERT_TRUE(city.is_object());
    const std::vector<std::string> errors = ValidateCity(city);
    // One failure per error, without stopping, so a single run lists all the faults in the data.
    for (const std::string& e : errors) ADD_FAILURE() << e;
    EXPECT_GE(city["chunks"].size(), 24u);
    std::set<std::string> normalDistricts;
    int bonus = 0;
    for (const Json& scene : city["scenes"]) {
        if (scene["kind"] == "bonus") {
            ++bonus;
            EXPECT_GE(scene["codes"].size(), 5u) << "a bonus road needs maxShowTerrainBack + 1 codes";
            continue;
        }
        EXPECT_GE(scene["codes"].size(), 4u);
        // A scene does not name its district itself; it is taken from the chunk that the scene's
        // first code refers to.
        for (const Json& chunk : city["chunks"])
            if (chunk["code"] == scene["codes"][0]) normalDistricts.insert(chunk["district"].get<std::string>());
    }
    EXPECT_GE(normalDistricts.size(), 3u) << "each normal scene is a district of its own";
    EXPECT_GE(bonus, 2);
    std::set<std::string> styles;
    for (const std::string& d : normalDistricts) styles.insert(city["districts"][d]["style"].get<std::string>());
    // Two districts with the same style would fall together in the set and make it smaller than
    // the set of districts.
    EXPECT_EQ(normalDistricts.size(), styles.size()) << "every district has its own look";
}

TEST_F(City, TemplatesCarryEveryKindAndRecordTheirContent) {
    CreatePoolTerrains* pool = BuildCityPool(CityData());
    // These sets gather what all templates contain together; the totals are compared after the
    // loop, so one template need not hold everything.
    std::set<TypeItems> items;
    std::set<std::string> obstacles;
    std::set<TypeBarrier> barrierTypes;
    std::set<TypeFalling> fallings;
    const int barrierLayer = Layers::NameToLayer("QZT-Barrier");
    const int terrainLayer = Layers::NameToLayer("QZT-Terrain");
    for (const Ref<GameObject>& t : pool->listTypeTerrain) {
        ASSERT_TRUE(t);
        EXPECT_FALSE(t->activeSelf()) << "templates stay switched off";
        auto* info = t->GetComponent<TerrainInformation>();
        ASSERT_NE(nullptr, info);
        EXPECT_TRUE(info->coinDisplays && info->coinInsteads) << info->codeTerrain;
        EXPECT_EQ(terrainLayer, t->FindPath("Ground")->layer());
        // Called before the lists are read, since the checks below go through the content the
        // template has recorded.
        info->GetStart();
        EXPECT_FALSE(info->listDisplays.empty()) << info->codeTerrain << " has content";
        // Substitutes are held to the same rules as the content shown first, and kinds that appear
        // only as a substitute count as placed.
        for (const auto* list : {&info->listDisplays, &info->listInsteads})
            for (const Ref<GameObject>& o : *list) {
                auto* barrier = o->GetComponent<BarrierController>();
                auto* item = o->GetComponent<ItemInformation>();
                // An assertion and not an expectation, because the code below relies on at least
                // one of the two being there.
                ASSERT_TRUE(barrier || item) << o->Path() << " decides nothing";
                if (item) items.insert(item->typeItem);
                if (!barrier) continue;
                // The object's name is the obstacle kind as written in the data, which is what the
                // set of names at the end compares.
                obstacles.insert(o->name());
                EXPECT_GT(barrier->lengthBarrier, 0) << o->Path();
                EXPECT_EQ(barrierLayer, o->layer());
                std::vector<BarrierInformation*> parts;
                o->GetComponentsInChildren(parts, true);
                EXPECT_FALSE(parts.empty()) << o->Path() << " has no collision part";
                for (BarrierInformation* p : parts) {
                    barrierTypes.insert(p->typeBarrier);
                    fallings.insert(p->typeFalling);
                    // Each collision part must lead back to the obstacle that holds it, and not to
                    // some other copy.
                    EXPECT_EQ(o, p->parentBarrier.Get());
                }
            }
    }
    // The constant is the size of the enum, so a kind added there but placed in no chunk fails
    // here.
    EXPECT_EQ(static_cast<size_t>(kTypeItemsCount), items.size()) << "every pick-up and marker kind is placed";
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments. The set must match exactly, so a new obstacle kind has to be added here as well.
    EXPECT_EQ((std::set<std::string>{"barrierBlock", "barrierHigh", "barrierLow", "cones", "train", "trainMoving"}), obstacles);
    EXPECT_EQ(static_cast<size_t>(kTypeBarrierCount), barrierTypes.size());
    EXPECT_EQ(static_cast<size_t>(kTypeFallingCount), fallings.size());
}

// Every pick-up on the track wears the kit's model of its kind (one look in the whole game),
// keeps its trigger, and turns the kit's "Model" part; the markers get theirs when shown.
TEST_F(City, PickupsWearTheKitModelsAndKeepTheirTriggers) {
    CreatePoolTerrains* pool = BuildCityPool(CityData());
    ASSERT_TRUE(Kit::loaded()) << "the pool loads the kit before it builds the templates";
    // Kinds that were really compared with a kit model; without it the test would also pass if the
    // loop met no such item.
    std::set<TypeItems> checked;
    for (const Ref<GameObject>& t : pool->listTypeTerrain) {
        std::vector<ItemInformation*> items;
        t->GetComponentsInChildren(items, true);
        for (ItemInformation* item : items) {
            GameObject& o = item->gameObject();
            const TypeItems type = item->typeItem;
            EXPECT_TRUE(o.GetComponent<SphereCollider>() || o.GetComponent<BoxCollider>()) << o.Path();
            std::vector<MeshRenderer*> renderers;
            o.GetComponentsInChildren(renderers, true);
            const bool marker = type == TypeItems::missions || type == TypeItems::challenge;
            // A fresh model built only for comparison. It is null for the two markers, and also
            // for a kind the kit returns no model for.
            GameObject* kit = marker ? nullptr : Kit::BuildPickup(TypeItemsName(type));
            if (!kit) {
                EXPECT_TRUE(renderers.empty()) << o.Path() << " has no model until shown";
                EXPECT_FALSE(item->meshShow) << o.Path();
                continue;
            }
            // Must hold before renderers[0] is used, and also shows that no second model was left
            // on the item.
            ASSERT_EQ(1u, renderers.size()) << o.Path();
            // Compares addresses, so the item has to share the kit's mesh; a copy of the same
            // shape would not do.
            EXPECT_EQ(kit->Find("Model")->GetComponent<MeshRenderer>()->mesh.Get(), renderers[0]->mesh.Get())
                << o.Path() << " wears the kit's " << TypeItemsName(type);
            EXPECT_EQ("Model", renderers[0]->gameObject().name());
            // meshShow is the part that turns, and it may be unset, as it is on the gate. Where it
            // is set, it must be the very object that carries the mesh.
            if (item->meshShow) {
                EXPECT_EQ(&renderers[0]->gameObject(), item->meshShow.Get()) << o.Path();
            }
            // One is built for each item, so it is removed at once and does not pile up in the
            // scene.
            Destroy(kit);
            checked.insert(type);
        }
    }
    for (TypeItems type : {TypeItems::coin, TypeItems::magnet, TypeItems::mysteryBox, TypeItems::trampoline,
                           TypeItems::boxBonus, TypeItems::nextGate})
        EXPECT_TRUE(checked.count(type)) << TypeItemsName(type);
    // The coins turn; the gate stands, and its camera point comes with the gate's model.
    for (const Ref<GameObject>& t : pool->listTypeTerrain) {
        std::vector<ItemInformation*> items;
        t->GetComponentsInChildren(items, true);
        for (ItemInformation* item : items) {
            if (item->typeItem == TypeItems::coin) {
                EXPECT_TRUE(item->meshShow) << item->gameObject().Path();
            }
            if (item->typeItem != TypeItems::nextGate) continue;
            EXPECT_FALSE(item->meshShow);
            ASSERT_TRUE(item->pointFllow);
            EXPECT_EQ(item->gameObject().Find("PointFollow"), item->pointFllow.Get());
            // The point is found below the item but is not its direct child, so it sits deeper,
            // inside the model.
            EXPECT_NE(&item->gameObject(), item->pointFllow->parent()) << "the gate model's own point";
        }
    }
}

TEST_F(City, NoChunkClosesAllThreeLanesAtOnce) {
    for (const Json& chunk : CityData()["chunks"]) {
        // One list of closed stretches per lane; lanes run from -1 to 1, so the index is the lane
        // plus 1.
        std::vector<std::pair<float, float>> blocked[3];
        for (const Json& e : chunk["content"]) {
            // An entry counts even if only its substitute blocks, because any outcome of the
            // chances must leave a way through.
            if (!Blocks(e)) continue;
            // The stretch is centred on z: a train of two cars without a ramp at z 10 closes -10.3
            // to 30.3.
            const float z = e.value("z", 0.0f), half = LengthOf(e) / 2;
            blocked[e.value("lane", 0) + 1].push_back({z - half, z + half});
        }
        // Covers chunks up to 80 long. The shortest stretch is 1, twice the step, so no obstacle
        // in this range falls between two samples.
        for (float z = -40; z <= 40; z += 0.5f) {
            int closed = 0;
            for (const auto& lane : blocked)
                for (const auto& [from, to] : lane) closed += (z >= from && z <= to) ? 1 : 0;
            EXPECT_LT(closed, 3) << chunk["code"] << " at z " << z;
        }
    }
}

TEST_F(City, ValidatorReportsBrokenData) {
    struct Case {
        const char* what;
        const char* data;
    };
    // A small city that meets the rules: two normal scenes of four codes and a bonus road of five.
    // It shows that the validator can return no errors, so the failures below mean something.
    const char* kGood = R"({"chunks": [{"code": "A", "length": 40}, {"code": "B"}, {"code": "C"}, {"code": "D"}, {"code": "E"}],
        "scenes": [{"name": "one", "codes": ["A", "B", "C", "D"]}, {"name": "two", "codes": ["B", "C", "D", "A"]},
                   {"name": "road", "kind": "bonus", "codes": ["A", "B", "C", "D", "E"]}]})";
    ASSERT_TRUE(ValidateCity(Json::parse(kGood)).empty());
    // The first element names its type so that the compiler can deduce the list's; the others can
    // then be plain braces. A case passes when at least one error comes back, whichever it is.
    for (Case c : {Case{"a code without a template", R"({"chunks": [{"code": "A"}], "scenes": [{"codes": ["A", "A", "Q", "A"]}, {"codes": ["A","A","A","A"]}, {"kind": "bonus", "codes": ["A","A","A","A","A"]}]})"},
                   {"a normal scene shorter than the window", R"({"chunks": [{"code": "A"}], "scenes": [{"codes": ["A", "A", "A"]}, {"codes": ["A","A","A","A"]}, {"kind": "bonus", "codes": ["A","A","A","A","A"]}]})"},
                   {"a bonus road without a spare code", R"({"chunks": [{"code": "A"}], "scenes": [{"codes": ["A","A","A","A"]}, {"codes": ["A","A","A","A"]}, {"kind": "bonus", "codes": ["A","A","A","A"]}]})"},
                   {"an alternative always inside the window", R"({"chunks": [{"code": "A", "alternatives": ["B"], "percentRan": 50}, {"code": "B"}], "scenes": [{"codes": ["A","B","A","A","A"]}, {"codes": ["A","A","A","A"]}, {"kind": "bonus", "codes": ["A","A","A","A","A"]}]})"},
                   {"an entry that is two things", R"({"chunks": [{"code": "A", "content": [{"coins": 3, "item": "key"}]}], "scenes": [{"codes": ["A","A","A","A"]}, {"codes": ["A","A","A","A"]}, {"kind": "bonus", "codes": ["A","A","A","A","A"]}]})"},
                   {"a chunk defined twice", R"({"chunks": [{"code": "A"}, {"code": "A"}], "scenes": [{"codes": ["A","A","A","A"]}, {"codes": ["A","A","A","A"]}, {"kind": "bonus", "codes": ["A","A","A","A","A"]}]})"},
                   {"one normal scene only", R"({"chunks": [{"code": "A"}], "scenes": [{"codes": ["A","A","A","A"]}, {"kind": "bonus", "codes": ["A","A","A","A","A"]}]})"}})
        EXPECT_FALSE(ValidateCity(Json::parse(c.data)).empty()) << c.what;
    // A default Json is null and not an empty object, so this covers a document that holds
    // nothing.
    EXPECT_FALSE(ValidateCity(Json()).empty()) << "no data at all";
}
