// The chunk loader's bad values: each logs one line naming the file, the path and the field,
// and the chunk is built with the field's default.

#include <algorithm>
#include <functional>
#include <set>

#include "game/kit/kit.h"
#include "game/world/CityBuilder.h"
#include "log_capture.h"
#include "platform/physics/physics.h"
#include "platform/render/render.h"
#include "world_fixture.h"

namespace {
// The first object under the chunk's container of that name.
GameObject* First(GameObject* chunk, const char* container) {
    // A container that is absent and one that is empty both give null, which is what the checks
    // for "no obstacle" and "no item" compare with.
    GameObject* c = chunk->FindPath(container);
    return c && c->childCount() ? c->child(0) : nullptr;
}
// The first coin of the first row.
GameObject* FirstCoin(GameObject* chunk) {
    // Coins sit two levels down, container then row then coin, so the row itself has to be looked
    // up first.
    GameObject* row = First(chunk, "Coins");
    return row && row->childCount() ? row->child(0) : nullptr;
}
}  // namespace

using ChunkLoader = WorldTest;

// Each case puts one chunk into a small city document, builds it while the log is captured, then
// checks the log line, the number of lines and the object that came out.
TEST_F(ChunkLoader, BadValuesLogTheirPlaceAndBuildWithTheDefault) {
    // Loaded before the loop, so that anything the kit logs while loading stays out of the
    // captured text.
    ASSERT_TRUE(Kit::Load());
    struct Case {
        const char* what;
        const char* chunk;  // one chunk's JSON
        const char* line;   // the log line (after "warning: ")
        // Looks at the built chunk for the default that the log line promises.
        std::function<void(GameObject*)> check;
    };
    // The expected text holds the whole path to the field, including the index into content and
    // the step into "instead". Limits may depend on other fields: the z case sets length 40, so
    // half of it, 20, is the furthest z allowed and 30 falls outside.
    const Case cases[] = {
        {"a lane that does not exist", R"({"code": "A", "length": 40, "content": [{"coins": 3, "lane": 2}]})",
         "t.json: chunks[0].content[0].lane: 2 is outside -1 .. 1; uses 0",
         [](GameObject* c) { EXPECT_EQ(0.0f, FirstCoin(c)->transform().localPosition().x); }},
        {"content beyond the chunk", R"({"code": "A", "length": 40, "content": [{"coins": 1, "z": 30}]})",
         "t.json: chunks[0].content[0].z: 30 is outside -20 .. 20; uses 0",
         [](GameObject* c) { EXPECT_EQ(0.0f, FirstCoin(c)->transform().localPosition().z); }},
        {"an unknown obstacle", R"({"code": "A", "content": [{"obstacle": "wall"}]})",
         "t.json: chunks[0].content[0].obstacle: names no obstacle kind: \"wall\"; uses no obstacle",
         [](GameObject* c) { EXPECT_EQ(nullptr, First(c, "Displays")); }},
        {"an unknown item", R"({"code": "A", "content": [{"item": "rocket"}]})",
         "t.json: chunks[0].content[0].item: names no pick-up kind: \"rocket\"; uses no item",
         [](GameObject* c) { EXPECT_EQ(nullptr, First(c, "Displays")); }},
        {"a chance of the wrong kind", R"({"code": "A", "content": [{"item": "key", "chance": "often"}]})",
         "t.json: chunks[0].content[0].chance: wants a whole number, not text \"often\"; uses 100",
         [](GameObject* c) { EXPECT_EQ(100, First(c, "Displays")->GetComponent<ItemInformation>()->percentShow); }},
        {"too many cars", R"({"code": "A", "content": [{"obstacle": "train", "cars": 9}]})",
         "t.json: chunks[0].content[0].cars: 9 is outside 1 .. 6; uses 1",
         [](GameObject* c) { EXPECT_EQ(1, First(c, "Displays")->childCount()) << "one car"; }},
        {"a length of the wrong kind", R"({"code": "A", "length": "long"})",
         "t.json: chunks[0].length: wants a number, not text \"long\"; uses 60",
         [](GameObject* c) { EXPECT_EQ(60.0f, c->GetComponent<TerrainInformation>()->lengthTerrain); }},
        {"a substitute's bad value", R"({"code": "A", "content": [{"item": "key", "instead": {"coins": "many"}}]})",
         "t.json: chunks[0].content[0].instead.coins: wants a whole number, not text \"many\"; uses 5",
         [](GameObject* c) { EXPECT_EQ(5, First(c, "CoinsInstead")->childCount()); }},
        {"a missing code", R"({"length": 40})", "t.json: chunks[0].code: is required but missing",
         [](GameObject* c) { EXPECT_EQ("A00", c->GetComponent<TerrainInformation>()->codeTerrain); }},
        {"an unknown district", R"({"code": "A", "district": "moon"})",
         "t.json: chunks[0].district: names no district of \"districts\": \"moon\"; uses the default look",
         [](GameObject* c) { EXPECT_NE(nullptr, c->FindPath("Ground")); }},
        {"a district colour that is not one", R"({"code": "A", "district": "grey"})",
         "t.json: districts.grey.ground: wants [x, y, z], not [0.5,\"x\",0.5]; uses [0.45, 0.45, 0.42]",
         [](GameObject* c) { EXPECT_NE(nullptr, c->FindPath("Ground")); }},
        {"an unknown ground", R"({"code": "A", "ground": "lava"})",
         "t.json: chunks[0].ground: wants \"rails\", \"tunnel\", \"platform\" or \"bonus\", not \"lava\"; uses \"rails\"",
         [](GameObject* c) { EXPECT_NE(nullptr, c->FindPath("Ground/WallLeft")); }},
    };
    for (const Case& c : cases) {
        // All cases share these districts. The broken colour in "grey" is reported only when a
        // chunk uses that district: the other cases carry it too and still expect a single line.
        const Json city = Json::parse(std::string(R"({"districts": {"oldtown": {}, "grey": {"ground": [0.5, "x", 0.5]}}, "chunks": [)") +
                                      c.chunk + "]}");
        // The name given here is the one that log lines start with.
        const JsonView view(city, "t.json");
        GameObject* chunk = nullptr;
        // The index is written as size_t{0} because a plain 0 can also convert to a null pointer,
        // and so to a text key.
        const std::string log = Logged([&] { chunk = BuildChunkTemplate(view, view["chunks"][size_t{0}], nullptr); });
        // Even with a bad value there must be a chunk; stopping here also keeps the checks from
        // following a null pointer.
        ASSERT_NE(nullptr, chunk) << c.what;
        EXPECT_NE(std::string::npos, log.find(std::string("warning: ") + c.line)) << c.what << " logged:\n" << log;
        // Also shows that optional fields left out, such as length or district, are filled in
        // silently; only the required code is reported when missing.
        EXPECT_EQ(1, CountLines(log)) << c.what << ": one line per bad value\n" << log;
        // Runs before the reset, since it reads the objects that were just built.
        c.check(chunk);
        Engine::Reset();
    }
}

TEST_F(ChunkLoader, TheShippedCityBuildsWithoutAProblem) {
    // The count keeps running across loads, so the test compares it before and after instead of
    // expecting zero.
    const size_t before = JsonView::problemCount();
    ASSERT_NE(nullptr, BuildCityPool(CityData()));
    TerrainController& track = GameObject::Create("Track")->AddComponent<TerrainController>();
    // The pool reads the chunks and this reads the track tuning and scenes, so between them both
    // users of the data are covered by the count.
    ConfigureTrack(track, CityData());
    EXPECT_EQ(before, JsonView::problemCount());
}

TEST_F(ChunkLoader, TrackTuningOfTheWrongKindKeepsTheDefault) {
    TerrainController& track = GameObject::Create("Track")->AddComponent<TerrainController>();
    // Taken from the fresh controller instead of written as a number, so changing the default does
    // not break the test.
    const int front = track.maxShowTerrainFront;
    // Two faults in one document: the log must name both, so the first must not stop the reading
    // of the second.
    const Json city = Json::parse(R"({"track": {"maxShowTerrainFront": "four"}, "scenes": [{"kind": "odd"}]})");
    const std::string log = Logged([&] { ConfigureTrack(track, city); });
    EXPECT_EQ(front, track.maxShowTerrainFront);
    // The path is world/city.json although the data comes from the text above, because
    // ConfigureTrack gets bare Json and names the file itself.
    EXPECT_NE(std::string::npos, log.find("world/city.json: track.maxShowTerrainFront: wants a number, not \"four\"")) << log;
    EXPECT_NE(std::string::npos, log.find("world/city.json: scenes[0].kind: wants \"normal\" or \"bonus\"")) << log;
    // A scene of unknown kind is not dropped but counts as a normal one, so index 0 lands in the
    // normal list.
    EXPECT_EQ(std::vector<int>{0}, track.listIndexScenesNormal);
}

// Every standing part of an obstacle lies on a shadow flat on the ground, solid under its
// collision box and fading out past it, all with one material and one mesh per footprint
// (a few batches).
TEST_F(ChunkLoader, ObstaclePartsStandOnAShadowSolidUnderTheirBoxAndFadingPastIt) {
    ASSERT_TRUE(Kit::Load());
    // One of each obstacle kind, with a train of two cars and a ramp. The chunk is 80 long, so z
    // may run from -40 to 40 and the values used here raise no warning.
    const Json city = Json::parse(R"({"districts": {"oldtown": {}}, "chunks": [{"code": "A", "length": 80, "content": [
        {"obstacle": "barrierLow", "lane": -1}, {"obstacle": "barrierHigh", "lane": 0, "z": -10},
        {"obstacle": "barrierBlock", "lane": 1}, {"obstacle": "cones", "lane": 0, "z": 10},
        {"obstacle": "train", "cars": 2, "ramp": true, "lane": -1, "z": 10},
        {"obstacle": "trainMoving", "lane": 1, "z": 20}]}]})");
    const JsonView view(city, "t.json");
    GameObject* chunk = BuildChunkTemplate(view, view["chunks"][size_t{0}], nullptr);
    ASSERT_TRUE(chunk);
    // Taken from the first shadow found; the later ones are compared with it.
    const Material* material = nullptr;
    std::set<const Mesh*> meshes;
    // Width and depth of the collision boxes. Equal sizes fall together in the set, which gives
    // the number of meshes to expect.
    std::set<std::pair<float, float>> footprints;
    int parts = 0;
    std::vector<BarrierController*> obstacles;
    // The second argument brings in inactive objects as well, so nothing that is switched off in
    // the template is missed.
    chunk->GetComponentsInChildren(obstacles, true);
    for (BarrierController* barrier : obstacles) {
        GameObject* obstacle = &barrier->gameObject();
        // Only direct children are visited; anything nested deeper is not counted as a standing
        // part.
        for (int i = 0; i < obstacle->childCount(); ++i) {
            GameObject* part = obstacle->child(i);
            const auto* box = part->GetComponent<BoxCollider>();
            if (!box) continue;  // the ramp's slope sits on a child; the moving train's lights
            ++parts;
            GameObject* shadow = part->Find("FakeShadow");
            ASSERT_TRUE(shadow) << obstacle->name() << "/" << part->name();
            const auto* renderer = shadow->GetComponent<MeshRenderer>();
            const Mesh& mesh = *renderer->mesh;
            // Solid (alpha 1) corners span the box; the rim (alpha 0) lies beyond it.
            glm::vec2 solid{0.0f}, rim{0.0f};
            // Each corner raises one of the two reaches, chosen by its alpha. Taking the largest
            // absolute value gives half the extent, as the mesh is centred on its origin.
            for (size_t v = 0; v < mesh.positions.size(); ++v) {
                glm::vec2& reach = mesh.colors[v].a > 0.5f ? solid : rim;
                reach = glm::max(reach, glm::abs(glm::vec2(mesh.positions[v].x, mesh.positions[v].z)));
            }
            EXPECT_NEAR(box->size.x / 2, solid.x, 0.01f) << obstacle->name();
            // The second component of the reach holds the mesh's z, so it is compared with the
            // box's depth and not its height.
            EXPECT_NEAR(box->size.z / 2, solid.y, 0.01f) << obstacle->name();
            // The fade must be wider than half a unit: under a box 2 wide the solid part reaches
            // 1, so the rim must reach past 1.5.
            EXPECT_GT(rim.x, solid.x + 0.5f) << obstacle->name();
            EXPECT_GT(rim.y, solid.y + 0.5f) << obstacle->name();
            const float y = shadow->transform().position().y;
            EXPECT_TRUE(y > 0.1f && y < 0.2f) << "over the sleepers, under the rail tops: " << y;
            if (!material) material = renderer->material.Get();
            EXPECT_EQ(material, renderer->material.Get()) << "one shared material";
            // Stored by address, so two meshes of equal shape still count as two.
            meshes.insert(&mesh);
            footprints.insert({box->size.x, box->size.z});
        }
    }
    EXPECT_EQ(7, parts) << "four barriers, two standing cars and the moving one";
    // If each part made its own mesh, there would be more meshes than footprints as soon as two
    // parts had the same size.
    EXPECT_EQ(footprints.size(), meshes.size()) << "one mesh per footprint";
}
