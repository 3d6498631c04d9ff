// Command line of the trolvane program.

#include "app/app.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "game/world/CityBuilder.h"

// Turns the command line into AppOptions and words the help text and error messages. ParseOptions
// reads the arguments once from left to right, stops at the first bad one with a message in error,
// and then checks the rules that span several options. CheckOptionsWithContent is a later step,
// because it needs the city data to judge the track scene index. The scene list here serves both
// the help text and the check of --scene.
const std::vector<std::string>& StartScenes() {
    static const std::vector<std::string> scenes = {"Consent", "LoadData", "MainGame"};
    return scenes;
}

std::string UsageText() {
    std::string scenes;
    for (const std::string& name : StartScenes()) scenes += (scenes.empty() ? "" : ", ") + name;
    // The default scene is only printed here. Without --scene the parser leaves firstScene as
    // AppOptions sets it, so the first name in StartScenes has to agree with that.
    return "usage: trolvane [options]\n"
           "  --headless          no window, null renderer and audio, fixed frame time\n"
           "  --seed N            seed of the game's random numbers (default 0)\n"
           "  --dt SECONDS        frame time when headless (default 0.016667)\n"
           "  --frames N          stop after N frames\n"
           "  --data-dir DIR      folder of the settings store (default: per-user data folder)\n"
           "  --date YYYY-MM-DD[THH:MM:SS]\n"
           "                      the local clock at start (midnight unless given), advancing\n"
           "                      with unscaled time; a new device identifier then comes from\n"
           "                      --seed, so runs repeat exactly\n"
           "  --script FILE       play a script of 'at SECONDS COMMAND' lines (see README)\n"
           "  --screenshot FILE   write a PNG of the last frame (needs a renderer)\n"
           "  --scene NAME        start in this scene: " + scenes + " (default " + StartScenes().front() + ")\n"
           "  --view-track        lay the city's track and run it as in play (--scene N: scene index)\n"
           "  --bot               the game plays itself from the menu, run after run (with\n"
           "                      --script the script's lines run too); one line per run\n"
           "  --runs N            with --bot: stop after N runs (N >= 1)\n"
           "  --run-seconds N     with --bot: after N seconds of game time in a run the bot\n"
           "                      pauses and goes home, so the run ends (N >= 1)\n"
           "  --soak              with --bot: check the game's invariants every second of game\n"
           "                      time and print resident memory every minute (scripts/soak)\n"
           "  --viewer NAME       show kit items turning: character:CODE, board:CODE, chaser,\n"
           "                      item:KIND, or characters, boards, items, icons, clips:CODE\n"
           "                      (the list: content/kit/README.md)\n"
           "  --clip NAME         the clip the viewer plays (e.g. hero/runNormal)\n"
           "  --ads none|sandbox  advertisement provider (default: the store's AdsProvider, else none)\n"
           "  --purchases none|sandbox\n"
           "                      purchase provider (default: the store's PurchasesProvider, else none)\n"
           "  --ads-config FILE   the ad sandbox's fill, times and show failure (JSON, see README)\n"
           "  --sandbox-crash after-payment|after-grant\n"
           "                      the purchase sandbox ends the process there (crash tests)\n"
           "  --quiet             fewer log lines\n"
           "  --fps               show the frame-rate overlay\n"
           "  --help              this text\n";
}

// Makes user input printable inside an error message: quotes and backslashes get a backslash, and
// bytes outside printable ASCII become hex. For example, it's becomes 'it\'s' and a tab becomes
// '\x09'.
std::string QuoteInput(std::string_view text) {
    // The limit counts input bytes, not output characters, since one byte may grow to four. A
    // 75-byte argument shows its first 60 bytes, then "... (75 bytes)".
    constexpr size_t kMaxBytes = 60;
    std::string out = "'";
    for (size_t i = 0; i < text.size() && i < kMaxBytes; ++i) {
        // Where char is signed, a byte such as 0xe9 would be negative and print as ffffffe9; the
        // cast keeps it at two hex digits.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\'' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            // Control bytes and the bytes of other scripts, which a terminal might act on.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    out += '\'';
    if (text.size() > kMaxBytes) out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

namespace {
// The whole text must be used up: "0.5s" stops at the s and fails. Empty text needs its own test,
// because there the end pointer already stands on the terminator. strtod also reads "nan" and
// "inf", so the caller must check the range.
bool ParseNumber(const std::string& text, double& out) {
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0';
}
// Stricter than strtol: leading spaces and a plus sign are refused, and a value too big for long
// fails through ec. With "12x" out has already become 12 when false is returned, so use it only
// after true.
bool ParseInteger(std::string_view text, long& out) {
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && ec == std::errc() && ptr == text.data() + text.size();
}

// A field of exactly `digits` decimal digits within [low, high].
bool DateField(std::string_view text, size_t at, size_t digits, int low, int high, int& out) {
    if (at + digits > text.size()) return false;
    const std::string_view field = text.substr(at, digits);
    // ParseInteger takes a minus sign, so without this test "-0" would pass as hour 0.
    if (!std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    long n = 0;
    if (!ParseInteger(field, n) || n < low || n > high) return false;
    // Written only on success, so a refused field leaves the caller's value alone.
    out = static_cast<int>(n);
    return true;
}

// The month must be 1 to 12, as it indexes the table without a check.
int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Century years are leap only when divisible by 400: 2000 is, 1900 is not, and 2024 is by the
    // plain rule of four.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS, a real calendar day from 1970 on.
std::optional<DateTime> ParseDate(std::string_view text) {
    DateTime t;
    // Only the two full lengths go on, which also makes the fixed positions read below valid.
    if (text.size() != 10 && text.size() != 19) return std::nullopt;
    // The order matters: short-circuiting means DaysInMonth is reached only with a month already
    // known to be 1 to 12. 2023-02-29 passes the field test of 1 to 31 and fails here, as 29 > 28.
    if (!DateField(text, 0, 4, 1970, 9999, t.year) || text[4] != '-' || !DateField(text, 5, 2, 1, 12, t.month) ||
        text[7] != '-' || !DateField(text, 8, 2, 1, 31, t.day) || t.day > DaysInMonth(t.year, t.month))
        return std::nullopt;
    // A bare date skips this block and keeps the time DateTime starts with. Seconds end at 59, so
    // a leap second is refused.
    if (text.size() == 19 &&
        (text[10] != 'T' || !DateField(text, 11, 2, 0, 23, t.hour) || text[13] != ':' ||
         !DateField(text, 14, 2, 0, 59, t.minute) || text[16] != ':' || !DateField(text, 17, 2, 0, 59, t.second)))
        return std::nullopt;
    return t;  // the day of the week is the clock's to work out
}

// The pointer to member lets a single branch of ParseOptions store any of these options; what
// completes the message "<option> needs ...".
struct TextOption {
    std::string AppOptions::*member;
    const char* what;
};
// A new option that takes free text needs a row here and a line in UsageText. The values are
// stored unchecked, and a lone --script at the end reports "--script needs a file".
const std::map<std::string, TextOption> kTextOptions = {
    {"--data-dir", {&AppOptions::dataDir, "a folder"}},
    {"--script", {&AppOptions::scriptPath, "a file"}},
    {"--screenshot", {&AppOptions::screenshotPath, "a file"}},
    {"--viewer", {&AppOptions::viewer, "a kit item name"}},
    {"--clip", {&AppOptions::clip, "a clip name"}},
};
}  // namespace

// Returns nullopt with error filled in on the first problem. --help only sets wantsHelp and
// parsing goes on, so a later bad option can still fail with wantsHelp true; the caller decides
// which comes first. When an option is repeated, the last value wins.
std::optional<AppOptions> ParseOptions(const std::vector<std::string>& args, std::string& error, bool& wantsHelp) {
    AppOptions o;
    // Held back until the loop is over, because --view-track changes what it means and may come
    // after it.
    std::optional<std::string> sceneArgument;
    wantsHelp = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument and moves i past it, so the loop doesn't read the value as an
        // option. It is taken whatever it looks like: in "--script --bot" the file name is
        // "--bot". The pointer refers into args.
        auto value = [&](const char* what) -> const std::string* {
            if (i + 1 >= args.size()) {
                error = a + " needs " + what;
                return nullptr;
            }
            return &args[++i];
        };
        if (a == "--headless") o.headless = true;
        else if (a == "--bot") o.bot = true;
        else if (a == "--soak") o.soak = true;
        else if (a == "--view-track") o.viewTrack = true;
        else if (a == "--quiet") o.quiet = true;
        else if (a == "--fps") o.showFps = true;
        else if (a == "--help" || a == "-h") wantsHelp = true;
        else if (a == "--seed") {
            const std::string* v = value("a number");
            long n = 0;
            if (!v) return std::nullopt;
            // The sign is tested before the cast to unsigned below, where -1 would become a huge
            // seed.
            if (!ParseInteger(*v, n) || n < 0) {
                error = "--seed wants a whole number >= 0, not " + QuoteInput(*v);
                return std::nullopt;
            }
            o.seed = static_cast<uint64_t>(n);
        } else if (a == "--dt") {
            const std::string* v = value("seconds");
            if (!v) return std::nullopt;
            double d = 0;
            // Written as a negated range so that NaN, which fails both comparisons, is refused
            // too.
            if (!ParseNumber(*v, d) || !(d >= 1e-4 && d <= 1)) {
                error = "--dt wants seconds between 0.0001 and 1, not " + QuoteInput(*v);
                return std::nullopt;
            }
            o.dt = d;
        } else if (a == "--frames") {
            const std::string* v = value("a count");
            if (!v) return std::nullopt;
            long n = 0;
            if (!ParseInteger(*v, n) || n < 0) {
                error = "--frames wants a whole number >= 0, not " + QuoteInput(*v);
                return std::nullopt;
            }
            o.frames = n;
        } else if (a == "--runs" || a == "--run-seconds") {
            const std::string* v = value("a count");
            if (!v) return std::nullopt;
            long n = 0;
            // long can be wider than int, so the upper bound keeps the cast below from changing
            // the number. The lower bound leaves 0 free to mean that the option was not given.
            if (!ParseInteger(*v, n) || n < 1 || n > INT_MAX) {
                error = a + " wants a whole number >= 1, not " + QuoteInput(*v);
                return std::nullopt;
            }
            (a == "--runs" ? o.runs : o.runSeconds) = static_cast<int>(n);
        } else if (a == "--scene") {
            const std::string* v = value("a scene name");
            if (!v) return std::nullopt;
            sceneArgument = *v;
        } else if (a == "--date") {
            const std::string* v = value("a date");
            if (!v) return std::nullopt;
            o.date = ParseDate(*v);
            if (!o.date) {
                error = "--date wants YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS (a real day, 1970 or later), not " + QuoteInput(*v);
                return std::nullopt;
            }
        } else if (a == "--ads" || a == "--purchases") {
            const std::string* v = value("none or sandbox");
            if (!v) return std::nullopt;
            if (*v != "none" && *v != "sandbox") {
                error = a + " wants none or sandbox, not " + QuoteInput(*v);
                return std::nullopt;
            }
            (a == "--ads" ? o.ads : o.purchases) = *v;
        } else if (a == "--ads-config") {
            const std::string* v = value("a file");
            if (!v) return std::nullopt;
            if (!ReadAdSandboxConfig(*v, o.adsConfig, error)) {
                // The reader has put its own reason in error; the prefix adds which option it
                // belongs to.
                error = "--ads-config: " + error;
                return std::nullopt;
            }
        } else if (a == "--sandbox-crash") {
            const std::string* v = value("after-payment or after-grant");
            if (!v) return std::nullopt;
            if (*v != "after-payment" && *v != "after-grant") {
                error = "--sandbox-crash wants after-payment or after-grant, not " + QuoteInput(*v);
                return std::nullopt;
            }
            // Only two values get past the test above, so anything but after-payment is
            // after-grant.
            o.sandboxCrash = *v == "after-payment" ? PurchaseCrash::afterPayment : PurchaseCrash::afterGrant;
        } else if (auto text = kTextOptions.find(a); text != kTextOptions.end()) {
            const std::string* v = value(text->second.what);
            if (!v) return std::nullopt;
            o.*(text->second.member) = *v;
        } else {
            error = "unknown option " + QuoteInput(a) + " (try --help)";
            return std::nullopt;
        }
    }
    // These checks wait for the end of the loop so that "--runs 3 --bot" and "--bot --runs 3" are
    // treated alike.
    if (o.runs && !o.bot) {
        error = "--runs counts the bot's runs: it needs --bot";
        return std::nullopt;
    }
    if (o.runSeconds && !o.bot) {
        error = "--run-seconds ends the bot's runs: it needs --bot";
        return std::nullopt;
    }
    if (o.soak && !o.bot) {
        error = "--soak checks the bot's play: it needs --bot";
        return std::nullopt;
    }
    if (o.viewTrack) {
        // With --view-track, --scene names the track scene by its index in the city data;
        // whether the city has that many scenes is CheckOptionsWithContent's to say.
        long index = 0;
        // Without --scene the index stays 0, the first track scene. "--view-track --scene 2" gives
        // index 2, while "--scene MainGame" is refused here, as it is no number.
        if (sceneArgument && (!ParseInteger(*sceneArgument, index) || index < 0 || index > INT_MAX)) {
            error = "--view-track wants --scene N with a scene index of the city (0, 1, 2, ...), not " + QuoteInput(*sceneArgument);
            return std::nullopt;
        }
        o.viewTrackScene = static_cast<int>(index);
        // This name is not in StartScenes, so --scene alone cannot ask for it.
        o.firstScene = "ViewTrack";
    } else if (sceneArgument) {
        const auto& scenes = StartScenes();
        if (std::find(scenes.begin(), scenes.end(), *sceneArgument) == scenes.end()) {
            std::string names;
            for (const std::string& name : scenes) names += (names.empty() ? "" : ", ") + name;
            error = "--scene wants one of " + names + ", not " + QuoteInput(*sceneArgument);
            return std::nullopt;
        }
        o.firstScene = *sceneArgument;
    }
    return o;
}

// An empty string means the options fit the content. City data is asked for only with
// --view-track.
std::string CheckOptionsWithContent(const AppOptions& options) {
    if (!options.viewTrack) return {};
    const Json& city = CityData();
    // City data that is no object, or has no "scenes" array, counts as zero scenes and gets the
    // same message as an empty array.
    const size_t scenes = city.is_object() && city.contains("scenes") && city["scenes"].is_array() ? city["scenes"].size() : 0;
    if (scenes == 0) return "--view-track: the city data has no scenes (content/world/city.json)";
    // Zero scenes has already returned, so scenes - 1 cannot wrap around. With three scenes, index
    // 3 is refused and the message offers 0 to 2.
    if (static_cast<size_t>(options.viewTrackScene) >= scenes)
        return "--view-track wants --scene N with a scene index from 0 to " + std::to_string(scenes - 1) + ", not " +
               std::to_string(options.viewTrackScene);
    return {};
}
