#pragma once
// Scenario scripts count from a run that starts at the first tap. The program shows its menu
// about 3 s after the loading scene starts, and a tap there plays the play animation and the
// intro (0.3 s + 1.3 s, and four frames of timer and frame granularity) before the run: the
// tap waits for the menu, what follows for the run.

#include <cmath>
#include <cstdio>
#include <string>

// `line` ("at T ...") moved to the program's time; `tapped` tracks the first tap.
inline std::string ShiftToRun(const std::string& line, double dt, bool& tapped) {
    if (line.rfind("at ", 0) != 0) return line;
    const double kMenuWait = 3.0, kIntro = 1.6 + 4 * dt;
    const size_t end = line.find(' ', 3);
    const double t = std::stod(line.substr(3, end - 3));
    const bool tap = !tapped && line.find(" tap ") != std::string::npos;
    // A whole number of frames, so a time between two frames stays between them.
    const double shift = std::round((kMenuWait + (tapped ? kIntro : 0)) / dt) * dt;
    tapped = tapped || tap;
    char text[32];
    std::snprintf(text, sizeof text, "%.9f", t + shift);
    return "at " + std::string(text) + line.substr(end);
}
