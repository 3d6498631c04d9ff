// The kit's loaders on bad content: each bad value logs one line naming the file, the path
// and the field, and takes its default; nothing throws or ends the program.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "game/kit/kit.h"
#include "log_capture.h"
#include "platform/core/core.h"

namespace {
namespace fs = std::filesystem;

// A copy of content/kit in a folder of its own, with one file edited, loaded as the content.
class KitLoader : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        const char* base = std::getenv("TROLVANE_TEST_TMP");
        // One folder per test: ctest runs the tests of this fixture side by side.
        root_ = fs::path(base ? base : "/tmp") /
                ("kit-loader-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        // Taken before LoadEdited points TROLVANE_CONTENT at the copy, so edits start from the
        // shipped files.
        shipped_ = ContentPath("kit");
        fs::copy(shipped_, root_ / "kit", fs::copy_options::recursive);
    }
    void TearDown() override {
        Engine::Reset();
        // Has to come before Reload, which would otherwise read the edited copy again and hand it
        // to later tests.
        unsetenv("TROLVANE_CONTENT");
        Reload();  // the shipped kit again, for the tests that follow
    }
    // Models are cached as assets by name: a fresh load builds them (and logs) again.
    static void Reload() {
        Kit::Unload();
        Assets::Clear();
        Kit::Load();
    }
    // The shipped rosters with kit/FILE rewritten after `edit`, loaded; returns what loading logged.
    std::string LoadEdited(const std::string& file, const std::function<void(Json&)>& edit) {
        // Puts all four rosters back first. A test calls this once per case, and without the copy
        // the edit of one case would still be there in the next, adding warnings of its own. The
        // files exist since SetUp, hence overwrite_existing.
        for (const char* roster : {"characters.json", "boards.json", "bodies.json", "fittings.json"})
            fs::copy_file(shipped_ / roster, root_ / "kit" / roster, fs::copy_options::overwrite_existing);
        // The edit is made in memory on the shipped data and only the copy is written, so the
        // shipped file is never touched.
        Json data = ReadJsonFile((shipped_ / file).string());
        edit(data);
        // The unnamed stream is closed by the end of the statement; Kit::Load must find the whole
        // file.
        std::ofstream(root_ / "kit" / file) << data.dump(1);
        setenv("TROLVANE_CONTENT", root_.c_str(), 1);
        // Unloading and clearing stay outside Logged, so the returned text holds only what loading
        // says.
        Kit::Unload();
        Assets::Clear();
        return Logged([] { EXPECT_TRUE(Kit::Load()) << "bad values are not a broken file"; });
    }
    fs::path root_;
    fs::path shipped_;
};

// Returns a reference into `roster`, so assigning through it changes the file being edited. The
// index counts from 0: index 1 is character "002" and index 8 is "009".
Json& Character(Json& roster, int index) { return roster["characters"][static_cast<size_t>(index)]; }
}  // namespace

TEST_F(KitLoader, BadRosterValuesLogTheirPlaceAndTakeTheDefault) {
    // `line` is matched after the word "warning: ", and `check` looks at the loaded kit, so it
    // must run before the next case loads over it.
    struct Case {
        const char* what;
        const char* file;
        std::function<void(Json&)> edit;
        const char* line;
        std::function<void()> check;  // the default in place
    };
    // Two cases drop an entry instead of using a default value, because a character without a code
    // of its own cannot be looked up. With idHero erased, the ninth entry falls back to "001",
    // which the first already holds. A missing body, by contrast, is only reported and the
    // character stays.
    const Case cases[] = {
        {"a price of the wrong kind", "characters.json", [](Json& r) { Character(r, 1)["template"]["costHero"] = "lots"; },
         "kit/characters.json: characters[1].template.costHero: wants a number, not text \"lots\"; uses 10000",
         [] { EXPECT_EQ(10000.0f, Kit::FindCharacter("002")->costHero); }},
        {"a card index out of range", "characters.json", [](Json& r) { Character(r, 2)["template"]["noteHero"] = 500; },
         "kit/characters.json: characters[2].template.noteHero: 500 is outside 0 .. 99; uses 0",
         [] { EXPECT_EQ(0, Kit::FindCharacter("003")->noteHero); }},
        {"a body that does not exist", "characters.json", [](Json& r) { Character(r, 1)["template"]["codeBody"] = "Z99"; },
         "kit/characters.json: characters[1].template.codeBody: names no body of kit/bodies.json: \"Z99\"",
         [] { EXPECT_NE(nullptr, Kit::FindCharacter("002")); }},
        {"a character code of the wrong kind", "characters.json", [](Json& r) { Character(r, 8)["template"]["idHero"] = 9; },
         "kit/characters.json: characters[8].template.idHero: wants the entry's code (text such as \"001\"), not 9; uses no character",
         [] { EXPECT_EQ(8u, Kit::Characters().size()) << "the others stay"; }},
        {"a character code taken twice", "characters.json", [](Json& r) { Character(r, 8)["template"].erase("idHero"); },
         "kit/characters.json: characters[8].template.idHero: repeats the code \"001\" of an earlier entry; uses no character",
         [] { EXPECT_EQ("001", Kit::Characters()[0].code) << "the first keeps it"; }},
        {"a board width out of range", "boards.json", [](Json& r) { r["boards"][0]["look"]["width"] = -3; },
         "kit/boards.json: boards[0].look.width: -3 is outside 0.1 .. 1; uses 0.24",
         [] { EXPECT_EQ(0.24f, Kit::FindBoard("001")->width); }},
        {"a board card index of the wrong kind", "boards.json", [](Json& r) { r["boards"][1]["noteSkis"] = "x"; },
         "kit/boards.json: boards[1].noteSkis: wants a whole number, not text \"x\"; uses 0",
         [] { EXPECT_EQ(0, Kit::FindBoard("002")->noteSkis); }},
        {"a fitting point with text in it", "fittings.json", [](Json& r) { r["Magnet"][0]["localPoint"] = {1, "a", 2}; },
         "kit/fittings.json: Magnet[0].localPoint: wants [x, y, z], not [1,\"a\",2]; uses [0, 0, 0]",
         [] { EXPECT_EQ(glm::vec3(0), Kit::Fitting("Magnet")[0].localPoint); }},
        {"a fitting list that is not one", "fittings.json", [](Json& r) { r["Rocket"] = 5; },
         "kit/fittings.json: Rocket: wants a list of fittings, not 5; uses none",
         [] { EXPECT_TRUE(Kit::Fitting("Rocket").empty()); }},
    };
    for (const Case& c : cases) {
        const std::string log = LoadEdited(c.file, c.edit);
        EXPECT_NE(std::string::npos, log.find(std::string("warning: ") + c.line)) << c.what << " logged:\n" << log;
        // Guards against follow-up warnings: one bad value must not set off a second complaint
        // further along.
        EXPECT_EQ(1, CountLines(log)) << c.what << ": one line per bad value\n" << log;
        c.check();
    }
}

// Looks are read when a model is built: a bad part used to throw out of the builder.
TEST_F(KitLoader, BadLookValuesLogWhenTheModelIsBuiltAndTheModelStillBuilds) {
    // There is no `check` here; the test itself asks that the model exists and still has its head.
    struct Case {
        const char* what;
        std::function<void(Json&)> edit;
        const char* line;
    };
    // The added parts are reported as parts[6] because character "001" ships with six, numbered 0
    // to 5. Adding or removing a shipped part moves these numbers, and the expected lines must
    // move with them.
    const Case cases[] = {
        {"a segment count of the wrong kind",
         [](Json& r) { Character(r, 0)["look"]["parts"].push_back({{"bone", "Head"}, {"shape", "ellipsoid"}, {"seg", "many"}}); },
         "kit/characters.json: characters[0].look.parts[6].seg: wants a whole number, not text \"many\"; uses 8"},
        {"a colour that is not one", [](Json& r) { Character(r, 0)["look"]["palette"]["top"] = "#12345"; },
         "kit/characters.json: characters[0].look.palette.top: \"#12345\" is not #rrggbb or #rrggbbaa"},
        {"an unknown shape", [](Json& r) { Character(r, 0)["look"]["parts"].push_back({{"bone", "Head"}, {"shape", "cloud"}}); },
         "kit/characters.json: characters[0].look.parts[6].shape: names no shape: \"cloud\"; uses no part"},
        {"a preset that does not exist", [](Json& r) { Character(r, 0)["look"]["parts"][0]["preset"] = "nothing"; },
         "kit/characters.json: characters[0].look.parts[0].preset: names no preset"},
        {"a palette name that does not exist",
         [](Json& r) { Character(r, 0)["look"]["parts"].push_back({{"bone", "Head"}, {"shape", "block"}, {"color", "teal"}}); },
         "kit/characters.json: characters[0].look.parts[6].color: \"teal\" names no colour of the palette"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ("", LoadEdited("characters.json", c.edit)) << c.what << ": nothing is wrong until the model is built";
        GameObject* model = nullptr;
        // Both builds are captured together. The second finds the model's parts cached under their
        // names, so the count of one line below also proves that nothing is reported twice.
        const std::string log = Logged([&] {
            model = Kit::BuildCharacter("001");
            Kit::BuildCharacter("001");  // a second copy says nothing new
        });
        ASSERT_NE(nullptr, model) << c.what;
        EXPECT_NE(nullptr, model->Find("Head")) << c.what;
        EXPECT_NE(std::string::npos, log.find(std::string("warning: ") + c.line)) << c.what << " logged:\n" << log;
        EXPECT_EQ(1, CountLines(log)) << c.what << ": one line per bad value\n" << log;
        Engine::Reset();
    }
}

TEST_F(KitLoader, BodyProportionsOutOfRangeBuildAsTheDefaultBody) {
    // The hips stand on the legs, so their height shows which legUpper the builder used.
    auto hipsHeight = [] {
        GameObject* model = Kit::BuildCharacter("001");
        return model->Find("Hips")->transform().localPosition().y;
    };
    // The reference: with the field gone, the builder takes its default length.
    LoadEdited("bodies.json", [](Json& b) { b["N01"].erase("legUpper"); });
    const float byDefault = hipsHeight();
    // LoadEdited starts from the shipped file again, so legUpper is back before it is set to 40,
    // far above the limit of 2.
    LoadEdited("bodies.json", [](Json& b) { b["N01"]["legUpper"] = 40; });
    float bad = 0;
    // Body proportions are read while building, so the build is captured here and the text
    // returned by LoadEdited is not needed.
    const std::string log = Logged([&] { bad = hipsHeight(); });
    // Exact equality is right: both builds use the same default of 0.36 and so do the same
    // arithmetic.
    EXPECT_EQ(byDefault, bad);
    EXPECT_NE(std::string::npos, log.find("kit/bodies.json: N01.legUpper: 40 is outside 0 .. 2; uses 0.36")) << log;
}
