// The one policy for content files: a bad value logs one line naming the file, the path and
// the field, and the field takes its default; nothing throws. Prefabs follow it too.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "log_capture.h"
#include "platform/core/core.h"

namespace {
// Takes one field of each kind the prefab tests feed with bad data. Most defaults are non-zero, so
// a field that kept its default can be told from one that was merely zeroed.
class Tuning : public Component {
public:
    float speed = 1.5f;
    int count = 3;
    bool loud = true;
    std::string label = "plain";
    glm::vec3 offset{1, 2, 3};
    Ref<GameObject> other;
    int type = 0;  // a field named as the entry's own key (as Image.type is)
};
// The names listed here are the keys a prefab entry uses, and "Tuning" is the value of its "type".
// A field left out of the list would not be reached by the prefab tests below.
TROLVANE_COMPONENT(Tuning, speed, count, loud, label, offset, other, type);
}  // namespace

TEST(ContentJson, BadValuesLogFilePathAndFieldAndTakeTheDefault) {
    // 1e39 fits a double but not a float, whose largest value is about 3.4e38, so it parses and is
    // refused only when read as a float. 3.0 and 2.5 are both stored as floating point, yet only
    // 3.0 passes as a whole number.
    const Json doc = Json::parse(R"({"chunks": [{"lane": 2, "z": "far", "cars": 2.5, "arc": "yes", "code": 7,
        "at": [1, "x", 3], "big": 1e39, "small": -5, "ok": 4, "fine": 0.25, "name": "A01", "whole": 3.0}]})");
    // The view remembers the steps taken to reach it, which is how each message can begin with
    // chunks[0]. It is built on doc, so doc stays alive for the whole test.
    const JsonView entry = JsonView(doc, "world/city.json")["chunks"][size_t{0}];
    struct Case {
        const char* what;
        // The read is deferred so that it runs inside the log capture of the loop below. Returning
        // text lets one table hold integers, floats, flags and list sizes.
        std::function<std::string()> read;  // the value read, as text
        const char* value;
        const char* line;  // "" = nothing logged
    };
    // A value out of bounds falls back to the caller's default, not to the nearest bound: lane 2
    // with bounds -1 to 1 gives 0, not 1, and small -5 with bounds 0 to 10 gives 1, not 0.
    const Case cases[] = {
        {"out of range", [&] { return std::to_string(entry.Integer("lane", 0, -1, 1)); }, "0",
         "world/city.json: chunks[0].lane: 2 is outside -1 .. 1; uses 0"},
        {"text for a number", [&] { return std::to_string(entry.Number("z", 0.5f)); }, "0.500000",
         "world/city.json: chunks[0].z: wants a number, not text \"far\"; uses 0.5"},
        {"a fraction for a whole number", [&] { return std::to_string(entry.Integer("cars", 1, 1, 6)); }, "1",
         "chunks[0].cars: wants a whole number, not a number 2.5; uses 1"},
        {"text for a flag", [&] { return std::string(entry.Flag("arc", false) ? "true" : "false"); }, "false",
         "chunks[0].arc: wants true or false, not text \"yes\"; uses false"},
        {"a number for text", [&] { return entry.Text("code", "A00"); }, "A00",
         "chunks[0].code: wants text, not an integer 7; uses \"A00\""},
        {"a vector with text in it", [&] { return std::to_string(entry.Vec3("at", glm::vec3(0)).y); }, "0.000000",
         "chunks[0].at: wants [x, y, z], not [1,\"x\",3]; uses [0, 0, 0]"},
        {"past a float", [&] { return std::to_string(entry.Number("big", 2.0f)); }, "2.000000", "chunks[0].big: 1e+39 is outside"},
        {"below the bound", [&] { return std::to_string(entry.Number("small", 1.0f, 0.0f, 10.0f)); }, "1.000000",
         "chunks[0].small: -5 is outside 0 .. 10; uses 1"},
        {"a required field missing", [&] { return std::string(entry.Require("district") ? "present" : "absent"); }, "absent",
         "chunks[0].district: is required but missing"},
        {"an optional field missing", [&] { return std::to_string(entry.Integer("seg", 8, 3, 64)); }, "8", ""},
        {"a good integer", [&] { return std::to_string(entry.Integer("ok", 0, 0, 9)); }, "4", ""},
        {"a whole number written 3.0", [&] { return std::to_string(entry.Integer("whole", 0)); }, "3", ""},
        {"a good number", [&] { return std::to_string(entry.Number("fine", 0)); }, "0.250000", ""},
        {"good text", [&] { return entry.Text("name"); }, "A01", ""},
        {"a list that is not one", [&] { return std::to_string(entry.Elements("name").size()); }, "0",
         "chunks[0].name: wants a list, not text \"A01\"; uses none"},
        {"an object that is not one", [&] { return std::to_string(entry.Object("ok").Members().size()); }, "0",
         "chunks[0].ok: wants an object"},
    };
    for (const Case& c : cases) {
        std::string value;
        const std::string log = Logged([&] { value = c.read(); });
        EXPECT_EQ(c.value, value) << c.what;
        if (*c.line) {
            // The expected line is matched as a part of the log, so a case may give only the start
            // of a message. The count after it catches a second message for the same value.
            EXPECT_NE(std::string::npos, log.find(c.line)) << c.what << " logged: " << log;
            EXPECT_EQ(1, CountLines(log)) << c.what << ": one line per bad value";
        } else {
            EXPECT_EQ("", log) << c.what;
        }
    }
    // Quiet views read the same values and say nothing (checks of values another loader reports).
    EXPECT_EQ("", Logged([&] { EXPECT_EQ(0, entry.Quiet().Integer("lane", 0, -1, 1)); }));
}

TEST(ContentJson, QuotedValuesAreShortAndSurviveBrokenText) {
    const Json longText = std::string(500, 'a');
    EXPECT_LE(QuoteJson(longText).size(), 64u);
    // Bytes that are not UTF-8 would make a plain dump throw.
    const Json broken = std::string("\xff\xfe name");
    // Declared outside the macro because the quoted text is checked after the no-throw test.
    std::string quoted;
    EXPECT_NO_THROW(quoted = QuoteJson(broken));
    EXPECT_NE(std::string::npos, quoted.find("name"));
    // A cut never splits a character: the 60th byte here is the middle of an "é".
    const std::string cut = QuoteJson(Json(std::string(58, 'x') + "\xc3\xa9\xc3\xa9"));
    // The opening quote and 58 x's fill 59 bytes, so \xc3 is byte 60 and its \xa9 is byte 61. A
    // plain cut after 60 bytes would leave a lone \xc3 before the dots; the whole character has to
    // go, leaving an x there.
    EXPECT_EQ(std::string::npos, cut.find("\xc3...")) << cut;
    EXPECT_NE(std::string::npos, cut.find("x...")) << cut;
}

TEST(ContentJson, PrefabFieldsOfTheWrongKindLogWhereTheyAreAndKeepTheirDefaults) {
    // A failed ASSERT leaves the test early and skips the reset at the end, so each prefab test
    // also resets before it loads.
    Engine::Reset();
    // Nine entries here are reported: six Tuning fields, the position, the unknown Gizmo and the
    // child 7. The null for "field.type" is not among them, so null counts as no value and is not
    // an error.
    const Json tree = Json::parse(R"({"name": "Page", "children": [{"name": "Panel", "position": [0, "up", 0],
        "components": [{"type": "Tuning", "speed": "fast", "count": [1], "loud": "very", "label": 12, "field.type": null,
                        "offset": 5, "other": 3},
                       {"type": "Gizmo"}]},
        7]})");
    GameObject* page = nullptr;
    const std::string log = Logged([&] { page = Prefab::Load(tree); });
    // Bad entries do not make the load fail: the page, its panel and the Tuning component still
    // exist.
    ASSERT_NE(nullptr, page);
    const auto* t = page->FindPath("Panel")->GetComponent<Tuning>();
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(1.5f, t->speed);
    EXPECT_EQ(3, t->count);
    EXPECT_TRUE(t->loud);
    EXPECT_EQ("plain", t->label);
    EXPECT_EQ(glm::vec3(1, 2, 3), t->offset);
    EXPECT_EQ(glm::vec3(0), page->FindPath("Panel")->transform().localPosition());
    // Object names are joined by slashes, with the component after a colon and the field after a
    // dot. An entry that yields no component or object is named by its index instead, as in
    // components[1] and children[1].
    for (const char* line : {"(prefab): Page/Panel:Tuning.speed: wants a number, not \"fast\"; uses the default",
                             "Page/Panel:Tuning.count: wants a number", "Page/Panel:Tuning.loud: wants true or false",
                             "Page/Panel:Tuning.label: wants text", "Page/Panel:Tuning.offset: wants a list",
                             "Page/Panel:Tuning.other: wants text", "Page/Panel.position: wants [x, y, z]",
                             "Page/Panel.components[1].type: names no component type: \"Gizmo\"",
                             "Page.children[1]: a child must be an object"})
        EXPECT_NE(std::string::npos, log.find(line)) << line << "\nlogged:\n" << log;
    // The search above would miss extra messages; the total rules them out.
    EXPECT_EQ(9, CountLines(log)) << log;
    Engine::Reset();
}

TEST(ContentJson, ProblemsAreCounted) {
    const Json doc = Json::parse(R"({"a": "x"})");
    // The count is shared by the whole process and earlier tests may have raised it, so only the
    // difference is compared.
    const size_t before = JsonView::problemCount();
    Logged([&] { JsonView(doc, "t.json").Number("a", 0); });
    EXPECT_EQ(before + 1, JsonView::problemCount());
    JsonView(doc, "t.json").Quiet().Number("a", 0);
    EXPECT_EQ(before + 1, JsonView::problemCount()) << "quiet reads count nothing";
}

TEST(ContentJson, AFieldNamedTypeSurvivesSaveAndLoadBesideTheComponentType) {
    Engine::Reset();
    GameObject* page = Prefab::Load(Json::parse(R"({"name": "Page", "components": [{"type": "Tuning", "field.type": 2}]})"));
    ASSERT_NE(nullptr, page);
    ASSERT_NE(nullptr, page->GetComponent<Tuning>());
    EXPECT_EQ(2, page->GetComponent<Tuning>()->type);
    // The component's name and its field called type must be saved under separate keys. If both
    // used "type", the 2 would replace "Tuning" and the second load could not tell which component
    // to create.
    const Json saved = Prefab::Save(*page);
    EXPECT_EQ("Tuning", saved["components"][0]["type"]) << saved.dump();
    EXPECT_EQ(2, saved["components"][0]["field.type"]);
    // The first page still exists here, so the checks go through the returned pointer rather than
    // a search by name.
    GameObject* again = Prefab::Load(saved);
    ASSERT_NE(nullptr, again->GetComponent<Tuning>()) << "the component type is not overwritten by the field";
    EXPECT_EQ(2, again->GetComponent<Tuning>()->type);
    Engine::Reset();
}
