// trolvane: the game program. See README.md for the options and the script format.

#include <cstdio>

#include "app/app.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    bool help = false;
    auto options = ParseOptions(args, error, help);
    if (help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (!options) {
        std::fprintf(stderr, "trolvane: %s\n", error.c_str());
        return 2;
    }
    return RunApp(*options);
}
