// The settings dialog and its language list through the automation interface, on the program
// itself: every control with its label and saved entry, the slider's thresholds, a language
// picked in the list refreshing the dialog behind it and the menu in that frame, the back key,
// the device language at the first start and after a pick.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "app/app_support.h"
#include "platform/core/core.h"
#include "platform/services/services.h"

namespace {
namespace fs = std::filesystem;

// Runs the program on `dir`/data with `script` (DIR stands for `dir`) on a device of
// `deviceLanguage`; false when it did not end well.
bool RunProgram(const fs::path& dir, std::string script, const std::string& deviceLanguage = "English") {
    // The search starts from the front again after each replacement, so the path of `dir` itself
    // must not contain DIR in capitals.
    for (size_t at; (at = script.find("DIR")) != std::string::npos;) script.replace(at, 3, dir.string());
    // The temporary stream is closed at the end of this statement, so the whole script is on disk
    // before RunApp reads it. A second run in the same folder overwrites it.
    std::ofstream(dir / "script.txt") << script;
    DeviceInfo::SetLanguageForTest(deviceLanguage);
    std::string error;
    bool help = false;
    // The fixed seed and date keep runs comparable. The data folder lies under `dir`, so a second
    // call with the same `dir` continues from what the first one saved; several tests below depend
    // on that.
    auto options = ParseOptions({"--headless", "--quiet", "--seed", "3", "--date", "2025-03-14", "--data-dir",
                                 (dir / "data").string(), "--script", (dir / "script.txt").string()},
                                error, help);
    // Options that do not parse are reported and lead to false without a run. A fatal ASSERT would
    // not compile here, because the function returns a value.
    EXPECT_TRUE(options) << error;
    const bool ok = options && RunApp(*options) == 0;
    DeviceInfo::SetLanguageForTest("");
    return ok;
}

// With exceptions turned off, malformed text gives a discarded value instead of a throw. It is not
// an object, so Label, Control and Store answer it with their fallbacks.
Json Load(const fs::path& file) { return Json::parse(ReadFile(file), nullptr, false); }

// The text of the active label at `path` in the dump's ui part ("<none>" when not shown).
std::string Label(const Json& dump, const std::string& path) {
    if (!dump.is_object() || !dump.contains("ui")) return "<no dump>";
    // The path has to match in full and the first match wins. The script's clicks get by with
    // less: they name ContentLanguages/ItemRU, while the label of that row is found under
    // MessageSetting/MessageListLanguage.
    for (const Json& label : dump["ui"]["labels"])
        if (label["path"] == path) return label["text"];
    return "<none>";
}

// The result refers into `dump`, or to one shared null value when nothing matches. A caller that
// passes a temporary dump has to copy what it needs within the same expression.
const Json& Control(const Json& dump, const std::string& path) {
    static const Json none;
    if (!dump.is_object() || !dump.contains("ui")) return none;
    for (const Json& control : dump["ui"]["controls"])
        if (control["path"] == path) return control;
    return none;
}

std::string Store(const Json& dump, const char* key) {
    if (!dump.is_object() || !dump.contains("store") || !dump["store"].contains(key)) return "<none>";
    const Json& value = dump["store"][key];
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// The start of a script for a new data folder: accept first, then open the settings. Later runs on
// the same folder leave out the accept click.
constexpr const char* kOpen = "at 0.2 click GDmenu/ButtonAccept\nat 3.5 click ButtonSetting\n";
}  // namespace

// One run covers the whole test. The quality button gets a dump after each press, since its steps
// have to be seen one by one, while the four switches are pressed together and share one dump.
TEST(SettingsScenario, EachControlChangesItsValueLabelAndSavedEntry) {
    const fs::path dir = TempDir("settings-controls");
    ASSERT_TRUE(RunProgram(dir, std::string(kOpen) +
                                    "at 4.0 dump DIR/0.json\n"
                                    "at 4.1 click MessageSetting/ButtonReducedEffects\nat 4.15 dump DIR/1.json\n"
                                    "at 4.2 click MessageSetting/ButtonReducedEffects\nat 4.25 dump DIR/2.json\n"
                                    "at 4.3 click MessageSetting/ButtonReducedEffects\nat 4.35 dump DIR/3.json\n"
                                    "at 4.4 click MessageSetting/ButtonVolumeBG\n"
                                    "at 4.4 click MessageSetting/ButtonVolumeAT\n"
                                    "at 4.4 click MessageSetting/ButtonCountryEnemy\n"
                                    "at 4.4 click MessageSetting/ButtonCurvedWorld\n"
                                    "at 4.5 dump DIR/toggled.json\n"
                                    "at 4.6 quit\n"));
    // Taken before the first click on a setting, so these are the values of a new install.
    const Json start = Load(dir / "0.json");
    EXPECT_EQ("SETTINGS", Label(start, "MessageSetting/textTitle"));
    EXPECT_EQ("EN", Label(start, "MessageSetting/ButtonLanguage/valueLanguage"));
    EXPECT_EQ("High", Label(start, "MessageSetting/ButtonReducedEffects/valueReducedEffect"));
    EXPECT_EQ("Off", Label(start, "MessageSetting/valueSkyEffect")) << "shown, with no control";
    EXPECT_NEAR(0.6, Control(start, "MessageSetting/SliderSensitivity")["value"].get<double>(), 1e-6);

    // From High: Low, Medium, High again.
    struct Step { const char* file; const char* label; const char* saved; };
    // The saved number is 0 for High, 1 for Medium and 2 for Low. A press steps it down and wraps
    // at the bottom: 0 to 2, 2 to 1, 1 to 0.
    for (Step s : {Step{"1.json", "Low", "2"}, {"2.json", "Medium", "1"}, {"3.json", "High", "0"}}) {
        const Json dump = Load(dir / s.file);
        EXPECT_EQ(s.label, Label(dump, "MessageSetting/ButtonReducedEffects/valueReducedEffect")) << s.file;
        EXPECT_EQ(s.saved, Store(dump, "SaveReducedEffect")) << s.file;
    }

    const Json toggled = Load(dir / "toggled.json");
    struct Toggle { const char* label; const char* shown; const char* key; const char* saved; };
    // Each switch was pressed once, so a 0 here is the flipped state. The label and the saved
    // entry are checked apart, as either could be left behind by a change to the other.
    for (Toggle t : {Toggle{"ButtonVolumeBG/valueVolumeBG", "Off", "SaveSetVolumeBG", "0"},
                     {"ButtonVolumeAT/valueVolumeAT", "Off", "SaveSetVolumeAT", "0"},
                     {"ButtonCountryEnemy/valueCountryEnemy", "Friend", "SaveCountryEnemy", "0"},
                     {"ButtonCurvedWorld/valueCurvedWorld", "Off", "SaveCurvedWorld", "0"}}) {
        EXPECT_EQ(t.shown, Label(toggled, std::string("MessageSetting/") + t.label)) << t.label;
        EXPECT_EQ(t.saved, Store(toggled, t.key)) << t.key;
    }
    // The running value has to follow too, not only the label and the saved entry.
    EXPECT_EQ(0, toggled["modules"]["curvedWorld"]);
}

// Two runs on one folder: the first finds out where the slider is on screen, the second taps that
// spot.
TEST(SettingsScenario, ATapAtTheSlidersCentreSetsFiftyAndTheThresholdsTheirOrigins) {
    const fs::path dir = TempDir("settings-slider");
    ASSERT_TRUE(RunProgram(dir, std::string(kOpen) + "at 4.0 dump DIR/open.json\nat 4.1 quit\n"));
    // Control returns a reference into the temporary dump; `rect` is a copy made before that dump
    // is destroyed at the end of the statement.
    const Json rect = Control(Load(dir / "open.json"), "MessageSetting/SliderSensitivity")["rect"];
    ASSERT_TRUE(rect.is_array());
    // The rect holds x, y, width and height. A tap takes whole pixels, so the centre is rounded: x
    // 90 with width 301 gives 240.5 and so 241. That rounding is why the check on the value below
    // allows a difference of 1.
    const int x = static_cast<int>(std::lround(rect[0].get<double>() + rect[2].get<double>() / 2));
    const int y = static_cast<int>(std::lround(rect[1].get<double>() + rect[3].get<double>() / 2));
    ASSERT_TRUE(RunProgram(dir, "at 3.5 click ButtonSetting\nat 4.0 tap " + std::to_string(x) + " " + std::to_string(y) +
                                    "\nat 4.2 dump DIR/tapped.json\nat 4.3 quit\n"));
    const Json tapped = Load(dir / "tapped.json");
    const int sensitivity = tapped["modules"]["valueSensitivity"];
    EXPECT_NEAR(50, sensitivity, 1) << "the centre, to a window pixel";
    // Compared with the running value and not with 50, since the tap may land on 49 or 51.
    EXPECT_EQ(std::to_string(sensitivity), Store(tapped, "SaveSensitivity"));
    EXPECT_EQ(tapped["page"]["originSwipeDistX"], tapped["page"]["minSwipeDistX"]);
    EXPECT_EQ(tapped["page"]["originSwipeDistY"], tapped["page"]["minSwipeDistY"]);
    // The first run's dump still has the thresholds of the starting sensitivity, 60. Without this
    // line the two checks above would also pass if the thresholds never moved from their origins.
    EXPECT_NE(tapped["page"]["originSwipeDistX"], Load(dir / "open.json")["page"]["minSwipeDistX"]) << "60 was shorter";
}

TEST(SettingsScenario, APickedLanguageRefreshesTheDialogAndTheMenuInThatFrameAndEndsDetection) {
    const fs::path dir = TempDir("settings-language");
    // The pick and its dump share the time 4.7 and run in the order written, so the dump shows
    // what the click alone has changed. The list is then opened a second time before the back key
    // is pressed.
    ASSERT_TRUE(RunProgram(dir, std::string(kOpen) +
                                    "at 4.0 click MessageSetting/ButtonLanguage\n"
                                    "at 4.6 dump DIR/list.json\n"
                                    "at 4.7 click ContentLanguages/ItemRU\n"
                                    "at 4.7 dump DIR/picked.json\n"
                                    "at 5.5 click MessageSetting/ButtonLanguage\n"
                                    "at 6.0 dump DIR/again.json\n"
                                    "at 6.1 key back\n"
                                    "at 7.0 dump DIR/back.json\n"
                                    "at 7.1 quit\n"));
    const Json list = Load(dir / "list.json");
    int rows = 0;
    // The comparison yields 0 or 1, which is added up. Only name labels inside the list count, one
    // for each of the 11 languages.
    for (const Json& label : list["ui"]["labels"])
        rows += label["path"].get<std::string>().find("ContentLanguages/Item") != std::string::npos &&
                label["path"].get<std::string>().ends_with("/Name");
    EXPECT_EQ(11, rows);
    EXPECT_EQ("Русский", Label(list, "MessageSetting/MessageListLanguage/ContentLanguages/ItemRU/Name"));
    EXPECT_EQ("日本語", Label(list, "MessageSetting/MessageListLanguage/ContentLanguages/ItemJP/Name"));

    const Json picked = Load(dir / "picked.json");  // the dump after the click, same frame
    // The button shows the short code, while the rows of the list show each language's own name.
    EXPECT_EQ("RU", Label(picked, "MessageSetting/ButtonLanguage/valueLanguage"));
    EXPECT_EQ("НАСТРОЙКИ", Label(picked, "MessageSetting/textTitle"));
    EXPECT_EQ("ЗАДАНИЯ", Label(picked, "PageMainGame/ContainMainGame/Menu/ButtonMissions/Text")) << "the menu too";
    EXPECT_EQ("RU", Store(picked, "SaveSetLanguage"));
    EXPECT_EQ("0", Store(picked, "SaveCheckLanguage")) << "a pick ends detection";

    int rowsAgain = 0;
    const Json again = Load(dir / "again.json");
    // Counts name labels anywhere in the dump, so rows left over under another parent would show
    // up as well.
    for (const Json& label : again["ui"]["labels"])
        rowsAgain += label["path"].get<std::string>().ends_with("/Name");
    EXPECT_EQ(11, rowsAgain) << "a second opening adds no rows";
    const Json back = Load(dir / "back.json");
    EXPECT_EQ("<none>", Label(back, "MessageSetting/textTitle")) << "the back key closes the list and the settings";
    // The label could vanish while its dialog stayed registered, so the page's own list is checked
    // too.
    EXPECT_TRUE(back["page"]["dialogs"].empty());

    // A later device language no longer overrides the pick.
    ASSERT_TRUE(RunProgram(dir, "at 3.5 dump DIR/german.json\nat 3.6 quit\n", "German"));
    // Index 1 is Russian. Detection on this German device would have given another index.
    EXPECT_EQ(1, Load(dir / "german.json")["modules"]["indexLanguage"]);
}

TEST(SettingsScenario, TheFirstStartTakesTheDevicesLanguageAndAnEnglishDeviceAsksAgain) {
    // English maps to no language code: nothing is saved and the next start detects again.
    struct Case { const char* device; const char* saved; const char* check; const char* title; };
    for (Case c : {Case{"Russian", "RU", "0", "НАСТРОЙКИ"}, {"English", "<none>", "<none>", "SETTINGS"}}) {
        // A folder for each device, so that the second case does not start with the language saved
        // by the first.
        const fs::path dir = TempDir(std::string("settings-device-") + c.device);
        ASSERT_TRUE(RunProgram(dir, std::string(kOpen) + "at 4.0 dump DIR/first.json\nat 4.1 quit\n", c.device));
        const Json first = Load(dir / "first.json");
        EXPECT_EQ(c.saved, Store(first, "SaveSetLanguage")) << c.device;
        EXPECT_EQ(c.check, Store(first, "SaveCheckLanguage")) << c.device;
        EXPECT_EQ(c.title, Label(first, "MessageSetting/textTitle")) << c.device;
        // The same install, now on a Spanish device.
        ASSERT_TRUE(RunProgram(dir, "at 3.5 dump DIR/next.json\nat 3.6 quit\n", "Spanish"));
        // The Russian install has saved 0 as its check entry and stays at index 1. The English one
        // saved nothing, so it detects Spanish, index 4.
        EXPECT_EQ(std::string(c.device) == "English" ? 4 : 1, Load(dir / "next.json")["modules"]["indexLanguage"]) << c.device;
    }
}
