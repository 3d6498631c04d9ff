// A frame of bot-played runs through the whole program (logic, physics, animation, UI; headless,
// the null renderer's 3D pass left out and reported apart as draw_p50_us): p50 and p99 at the
// start speed and at the speed cap, beside the track-only frame
// of bench_track_frame (run from the same folder) as ratios; heap allocations per frame of play
// after warm-up (all, and outside flights); then a short drawn run (offscreen GL) for the draw calls and triangles of its
// busiest frame (the head start's flight over the city).
//   bench_play_frame [SEED]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/alloc_counter.h"
#include "app/app.h"
#include "game/state/Modules.h"
#include "platform/render/render.h"

namespace {
namespace fs = std::filesystem;

double Percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
}

// One number of bench_track_frame's line ("frame_us=12.3"), or 0 when it cannot be had.
double TrackFrame(const fs::path& self, const char* field) {
    static std::string line;
    if (line.empty()) {
        const fs::path track = self.parent_path() / "bench_track_frame";
        if (FILE* p = popen((track.string() + " 2>/dev/null").c_str(), "r")) {
            char buffer[2048];
            while (std::fgets(buffer, sizeof buffer, p)) line += buffer;
            pclose(p);
        }
    }
    const std::string key = std::string(" ") + field + "=";
    const size_t at = line.find(key);
    return at == std::string::npos ? 0 : std::atof(line.c_str() + at + key.size());
}

AppOptions Options(const std::vector<std::string>& args) {
    std::string error;
    bool help = false;
    auto options = ParseOptions(args, error, help);
    if (!options) {
        std::fprintf(stderr, "play_frame: %s\n", error.c_str());
        std::exit(2);
    }
    return *options;
}
}  // namespace

int main(int argc, char** argv) {
    const std::string seed = argc > 1 ? argv[1] : "7";
    const fs::path scratch = fs::temp_directory_path() / "trolvane-bench-play";
    fs::remove_all(scratch);

    // Headless: until a run has played a minute at the speed cap.
    constexpr double kWarm = 200;  // seconds of game time before allocations count
    std::vector<double> atStart, atCap, drawing;
    long playFrames = 0, allocations = 0, groundAllocations = 0;  // all play frames / outside flights
    long before = 0;
    int tracesBefore = 0;
    bool counting = false, inFlight = false;
    double capSeconds = 0, startSpeed = 0;
    AppOptions headless = Options({"--headless", "--quiet", "--bot", "--seed", seed, "--date", "2026-03-02", "--frames",
                                   std::to_string(60 * 60 * 45), "--data-dir", (scratch / "headless").string()});
    headless.afterFrame = [&](double seconds) {
        const long now = alloc_counter::count.load();
        const bool play = Modules::statusGame == StatusGame::play && Time::timeScale > 0;
        const bool flight = Modules::useJumper || Modules::useRocket || Modules::useCable;
        if (counting && play) {
            ++playFrames;
            allocations += now - before;
            if (!flight && !inFlight) groundAllocations += now - before;
        } else {
            alloc_counter::tracesKept = tracesBefore;  // a frame that is not counted keeps no stacks
        }
        inFlight = flight;
        if (play) {
            // The renderer's busy time less the UI's (an overlay) is drawing: matrices, culling,
            // sorting, the backend.
            const Renderer::Stats& render = Renderer::stats();
            const double drawUs = (render.renderMs - render.overlayMs) * 1e3;
            const double us = seconds * 1e6 - drawUs;
            drawing.push_back(drawUs);
            if (startSpeed == 0) startSpeed = Modules::speedGame;
            if (Modules::speedGame <= startSpeed + 0.01f) atStart.push_back(us);
            if (Modules::speedGame >= Modules::maxSpeedGame - 1e-3f) {
                atCap.push_back(us);
                capSeconds += Time::deltaTime;
            }
        }
        const bool more = capSeconds < 60;
        counting = more && play && Time::time > kWarm;  // the program's ending is not play
        alloc_counter::counting = counting;
        before = alloc_counter::count.load();
        tracesBefore = alloc_counter::tracesKept.load();
        return more;
    };
    atStart.reserve(1 << 16);
    atCap.reserve(1 << 16);
    drawing.reserve(1 << 18);
    const int headlessStatus = RunApp(headless);
    alloc_counter::counting = false;

    // Drawn: 40 s of a fresh store's first run (the tutorial ends with the head start's flight).
    int drawCalls = 0, triangles = 0, uiDrawCalls = 0;
    AppOptions drawn = Options({"--quiet", "--bot", "--seed", seed, "--date", "2026-03-02", "--frames",
                                std::to_string(60 * 40), "--data-dir", (scratch / "drawn").string()});
    drawn.afterFrame = [&](double) {
        const Renderer::Stats& s = Renderer::stats();
        if (s.drawCalls > drawCalls) drawCalls = s.drawCalls, triangles = s.triangles, uiDrawCalls = s.uiDrawCalls;
        return true;
    };
    const int drawnStatus = RunApp(drawn);
    fs::remove_all(scratch);

    const double trackMean = TrackFrame(argv[0], "plain_frame_us"), trackP99 = TrackFrame(argv[0], "frame_p99_us");
    const double startP50 = Percentile(atStart, 0.5), startP99 = Percentile(atStart, 0.99);
    const double capP50 = Percentile(atCap, 0.5), capP99 = Percentile(atCap, 0.99);
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf(
        "play_frame start_frames=%zu start_p50_us=%.1f start_p99_us=%.1f cap_frames=%zu cap_p50_us=%.1f cap_p99_us=%.1f "
        "track_frame_us=%.1f track_p99_us=%.1f start_p50_over_track=%.2f cap_p50_over_track=%.2f "
        "cap_p99_over_track_p99=%.2f draw_p50_us=%.1f play_frames_counted=%ld allocations=%ld allocations_per_frame=%.4f "
        "allocations_outside_flights=%ld "
        "busiest_draw_calls=%d busiest_triangles=%d busiest_ui_draw_calls=%d\n",
        atStart.size(), startP50, startP99, atCap.size(), capP50, capP99, trackMean, trackP99, ratio(startP50, trackMean),
        ratio(capP50, trackMean), ratio(capP99, trackP99), Percentile(drawing, 0.5), playFrames, allocations,
        playFrames ? static_cast<double>(allocations) / static_cast<double>(playFrames) : 0.0, groundAllocations,
        drawCalls, triangles,
        uiDrawCalls);
    if (atCap.empty()) std::printf("play_frame: the bot's run did not reach the speed cap\n");
    if (allocations > 0) {
        std::fflush(stdout);
        alloc_counter::PrintTraces();
    }
    // Every play frame after warm-up, flights included, allocates nothing.
    return headlessStatus == 0 && drawnStatus == 0 && allocations == 0 && !atCap.empty() ? 0 : 1;
}
