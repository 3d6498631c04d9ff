// The automation script: lines of `at SECONDS COMMAND`, '#' starts a comment.

#include "app/app.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
// Turns the text of an automation script into a list of timed commands, or into one error message.
// ReadScript loads the file within a size limit and hands the text to ParseScript, which reads it
// line by line and uses Number for times and tap positions. The first bad line ends the parse, so
// a caller gets the whole script or nothing. Failures come back as an empty optional with the
// reason in `error`; a script with no commands is a success with an empty list.
bool Number(const std::string& text, double& out) {
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    // Finite only: "inf" would never come, and a huge tap position does not fit a float.
    return !text.empty() && end && *end == '\0' && std::isfinite(out) && std::abs(out) < 1e7;
}
}  // namespace

std::optional<std::vector<ScriptCommand>> ParseScript(const std::string& text, const std::string& name, std::string& error) {
    std::vector<ScriptCommand> commands;
    std::istringstream in(text);
    std::string line;
    int lineNumber = 0;
    // Returns std::nullopt so that each check can report and leave in one statement; the message
    // reads like `run.txt:3: times must not go backwards`.
    auto fail = [&](const std::string& why) {
        error = name + ":" + std::to_string(lineNumber) + ": " + why;
        return std::nullopt;
    };
    while (std::getline(in, line)) {
        ++lineNumber;
        // The cut is made at the first '#' anywhere in the line, so `click Menu#2` becomes `click
        // Menu`: an argument cannot contain that character.
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string at, when, verb;
        if (!(words >> at)) continue;  // blank or comment
        if (at != "at") return fail("a line starts with 'at SECONDS', not " + QuoteInput(at));
        ScriptCommand c;
        c.line = lineNumber;
        // Number has already refused NaN, which would slip past the `< 0` test.
        if (!(words >> when) || !Number(when, c.at) || c.at < 0) return fail("'at' wants seconds >= 0");
        if (!(words >> verb)) return fail("a command is missing after the time");
        std::string arg, extra;
        if (verb == "tap") {
            std::string xs, ys;
            double x = 0, y = 0;
            if (!(words >> xs >> ys) || !Number(xs, x) || !Number(ys, y)) return fail("tap wants X Y in window pixels");
            c.verb = ScriptCommand::Verb::tap;
            c.x = static_cast<float>(x);
            c.y = static_cast<float>(y);
        } else if (verb == "swipe") {
            if (!(words >> arg) || (arg != "left" && arg != "right" && arg != "up" && arg != "down"))
                return fail("swipe wants left, right, up or down");
            c.verb = ScriptCommand::Verb::swipe;
            c.argument = arg;
        } else if (verb == "doubletap") {
            c.verb = ScriptCommand::Verb::doubletap;
        } else if (verb == "key") {
            if (!(words >> arg) || arg != "back") return fail("key wants 'back'");
            c.verb = ScriptCommand::Verb::key;
            c.argument = arg;
        } else if (verb == "click") {
            if (!(words >> arg)) return fail("click wants a PATH/TO/BUTTON");
            c.verb = ScriptCommand::Verb::click;
            c.argument = arg;
        } else if (verb == "dump") {
            if (!(words >> arg)) return fail("dump wants a FILE");
            c.verb = ScriptCommand::Verb::dump;
            c.argument = arg;
        } else if (verb == "quit") {
            c.verb = ScriptCommand::Verb::quit;
        } else {
            return fail("unknown command " + QuoteInput(verb));
        }
        // Arguments are single words, so a button path or file name with a space ends here: `dump
        // my file` fails on "file".
        if (words >> extra) return fail("unexpected " + QuoteInput(extra) + " after the command");
        // Equal times pass and keep their order in the script: 2 then 2 is accepted, 2 then 1.5 is
        // not. The returned list is therefore sorted by time.
        if (!commands.empty() && c.at < commands.back().at) return fail("times must not go backwards");
        commands.push_back(std::move(c));
    }
    return commands;
}

std::optional<std::vector<ScriptCommand>> ReadScript(const std::string& path, std::string& error) {
    // A folder opens as a stream on Linux and reads as nothing: it would pass for an empty script.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        error = "the script " + QuoteInput(path) + " is a folder, not a file";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the script " + QuoteInput(path);
        return std::nullopt;
    }
    // Bounded, so that a device such as /dev/zero ends in an error, not in all the memory.
    constexpr size_t kMaxBytes = 16u << 20;
    std::string text;
    char buffer[1 << 16];
    // The last block is usually short, which makes read() fail although bytes arrived; gcount()
    // keeps those bytes from being lost.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<size_t>(in.gcount()));
        if (text.size() > kMaxBytes) {
            error = "the script " + QuoteInput(path) + " is larger than 16 MiB";
            return std::nullopt;
        }
    }
    // The loop ends alike at the end of the file and on a read error; only bad() tells them apart,
    // and without it a half-read script would be parsed as a whole one.
    if (in.bad()) {
        error = "cannot read the script " + QuoteInput(path);
        return std::nullopt;
    }
    return ParseScript(text, path, error);
}
