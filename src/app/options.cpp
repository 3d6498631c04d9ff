// Command line of the trolvane program.

#include "app/app.h"

#include <charconv>
#include <cstdlib>
#include <map>

std::string UsageText() {
    return "usage: trolvane [options]\n"
           "  --headless          no window, null renderer and audio, fixed frame time\n"
           "  --seed N            seed of the game's random numbers (default 0)\n"
           "  --dt SECONDS        frame time when headless (default 0.016667)\n"
           "  --frames N          stop after N frames\n"
           "  --data-dir DIR      folder of the settings store (default: per-user data folder)\n"
           "  --script FILE       play a script of 'at SECONDS COMMAND' lines (see README)\n"
           "  --screenshot FILE   write a PNG of the last frame (needs a renderer)\n"
           "  --scene NAME        start in this scene instead of the consent scene\n"
           "  --view-track        lay the city's track and run it as in play (--scene N: scene index)\n"
           "  --bot               reserved: the self-playing bot comes with the hero\n"
           "  --viewer NAME       show kit items turning: character:CODE, board:CODE, chaser,\n"
           "                      item:KIND, or characters, boards, items, icons, clips:CODE\n"
           "                      (the list: content/kit/README.md)\n"
           "  --clip NAME         the clip the viewer plays (e.g. hero/runNormal)\n"
           "  --quiet             fewer log lines\n"
           "  --help              this text\n";
}

namespace {
bool ParseNumber(const std::string& text, double& out) {
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0';
}
bool ParseInteger(const std::string& text, long& out) {
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && ptr == text.data() + text.size();
}

struct TextOption {
    std::string AppOptions::*member;
    const char* what;
};
const std::map<std::string, TextOption> kTextOptions = {
    {"--data-dir", {&AppOptions::dataDir, "a folder"}},
    {"--script", {&AppOptions::scriptPath, "a file"}},
    {"--screenshot", {&AppOptions::screenshotPath, "a file"}},
    {"--scene", {&AppOptions::firstScene, "a scene name"}},
    {"--viewer", {&AppOptions::viewer, "a kit item name"}},
    {"--clip", {&AppOptions::clip, "a clip name"}},
};
}  // namespace

std::optional<AppOptions> ParseOptions(const std::vector<std::string>& args, std::string& error, bool& wantsHelp) {
    AppOptions o;
    wantsHelp = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* what) -> const std::string* {
            if (i + 1 >= args.size()) {
                error = a + " needs " + what;
                return nullptr;
            }
            return &args[++i];
        };
        if (a == "--headless") o.headless = true;
        else if (a == "--bot") o.bot = true;
        else if (a == "--view-track") o.viewTrack = true;
        else if (a == "--quiet") o.quiet = true;
        else if (a == "--help" || a == "-h") wantsHelp = true;
        else if (a == "--seed") {
            const std::string* v = value("a number");
            long n = 0;
            if (!v) return std::nullopt;
            if (!ParseInteger(*v, n) || n < 0) {
                error = "--seed wants a whole number >= 0, not '" + *v + "'";
                return std::nullopt;
            }
            o.seed = static_cast<uint64_t>(n);
        } else if (a == "--dt") {
            const std::string* v = value("seconds");
            if (!v) return std::nullopt;
            double d = 0;
            if (!ParseNumber(*v, d) || !(d >= 1e-4 && d <= 1)) {
                error = "--dt wants seconds between 0.0001 and 1, not '" + *v + "'";
                return std::nullopt;
            }
            o.dt = d;
        } else if (a == "--frames") {
            const std::string* v = value("a count");
            if (!v) return std::nullopt;
            long n = 0;
            if (!ParseInteger(*v, n) || n < 0) {
                error = "--frames wants a whole number >= 0, not '" + *v + "'";
                return std::nullopt;
            }
            o.frames = n;
        } else if (auto text = kTextOptions.find(a); text != kTextOptions.end()) {
            const std::string* v = value(text->second.what);
            if (!v) return std::nullopt;
            o.*(text->second.member) = *v;
        } else {
            error = "unknown option '" + a + "' (try --help)";
            return std::nullopt;
        }
    }
    if (o.viewTrack) {
        // With --view-track, --scene names the track scene by its index in the city data.
        long index = 0;
        if (o.firstScene != "Consent" && (!ParseInteger(o.firstScene, index) || index < 0)) {
            error = "--view-track wants --scene N with a scene index >= 0, not '" + o.firstScene + "'";
            return std::nullopt;
        }
        o.viewTrackScene = static_cast<int>(index);
        o.firstScene = "ViewTrack";
    }
    return o;
}
