// The frame loop, the script runner and the dump of the program's own state.

#include "app/app.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <thread>

#include "platform/core/core.h"
#include "game/ads/Ads.h"
#include "game/state/Modules.h"
#include "game/world/WorldPresentation.h"
#include "platform/anim/anim.h"
#include "platform/audio/audio.h"
#include "platform/physics/physics.h"
#include "platform/render/render.h"
#include "platform/services/services.h"

namespace {
struct ScriptRunner {
    std::vector<ScriptCommand> commands;
    size_t next = 0;
    bool quit = false;
    int failures = 0;
    std::string name;

    // Runs every command whose time has come; called before each frame.
    void RunDue(double now) {
        while (next < commands.size() && commands[next].at <= now + 1e-9) Run(commands[next++]);
    }
    bool finished() const { return next >= commands.size(); }

    void Run(const ScriptCommand& c) {
        using Verb = ScriptCommand::Verb;
        switch (c.verb) {
            case Verb::tap: Input::QueueTap({c.x, c.y}); break;
            case Verb::swipe:
                Input::QueueSwipe(c.argument == "left"    ? SwipeDirection::left
                                  : c.argument == "right" ? SwipeDirection::right
                                  : c.argument == "up"    ? SwipeDirection::up
                                                          : SwipeDirection::down);
                break;
            case Verb::doubletap: Input::QueueDoubleTap(); break;
            case Verb::key: Input::QueueKey(Key::back); break;
            case Verb::click:
                if (!Automation::Click(c.argument)) {
                    LogError("%s:%d: no active button at %s", name.c_str(), c.line, QuoteInput(c.argument).c_str());
                    ++failures;
                }
                break;
            case Verb::dump: {
                std::ofstream out(c.argument);
                // A name from the store or a peer may hold bytes that are not UTF-8: shown as U+FFFD.
                out << Dump::Build().dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
                if (!out) {
                    LogError("%s:%d: cannot write the dump to %s", name.c_str(), c.line, QuoteInput(c.argument).c_str());
                    ++failures;
                }
                break;
            }
            case Verb::quit: quit = true; break;
        }
    }
};

// Sounds and animation data are made once per process; assets outlive scene loads.
void LoadContentOnce() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    GameLayers::Register();      // fixed indices before any content names a layer
    RegisterUiAnimProperties();  // before the clips that name them load
    const int clips = LoadAudioClips();
    const int anims = LoadAnimationContent();
    LogInfo("content: %d sound clips, %d animation files", clips, anims);
}

void AddEngineDump() {
    Dump::AddProvider("engine", [](Json& out) {
        out["scene"] = SceneManager::activeSceneName();
        out["frameCount"] = Time::frameCount;
        out["time"] = Time::time;
        out["unscaledTime"] = Time::unscaledTime;
        out["timeScale"] = Time::timeScale;
        out["behaviours"] = Engine::behaviourCount();
        out["timedCalls"] = Engine::timedCallCount();
        out["routines"] = Engine::routineCount();
        Json roots = Json::array();
        for (auto& root : SceneRoots()) {
            if (root->name().rfind("__", 0) == 0) continue;  // engine-internal holders
            roots.push_back({{"name", root->name()}, {"active", root->activeSelf()}, {"children", root->childCount()}});
        }
        out["roots"] = std::move(roots);
    });
    Dump::AddProvider("world", [](Json& out) { DumpWorldPresentation(out); });
    Dump::AddProvider("render", [](Json& out) {
        const Renderer::Stats& s = Renderer::stats();
        out["backend"] = Renderer::headless() ? "null" : "gl";
        out["drawCalls"] = s.drawCalls;
        out["uiDrawCalls"] = s.uiDrawCalls;
        out["triangles"] = s.triangles;
        if (!Renderer::headless()) {  // wall-clock times would make headless dumps differ run to run
            out["frameMs"] = s.frameMs;
            out["renderMs"] = s.renderMs;
        }
    });
}
}  // namespace

int RunApp(const AppOptions& options) {
    SetLogQuiet(options.quiet);
    if (!options.viewer.empty()) return RunViewer(options);
    ScriptRunner script;
    if (!options.scriptPath.empty()) {
        std::string error;
        auto commands = ReadScript(options.scriptPath, error);
        if (!commands) {
            std::fprintf(stderr, "trolvane: %s\n", error.c_str());
            return 2;
        }
        script.commands = std::move(*commands);
        script.name = options.scriptPath;
    }
    if (const std::string error = CheckOptionsWithContent(options); !error.empty()) {
        std::fprintf(stderr, "trolvane: %s\n", error.c_str());
        return 2;
    }
    // A headless run draws nothing unless a screenshot is wanted; then it renders for real
    // off screen (Mesa's software GL), still at the fixed frame time.
    const bool drawHeadless = options.headless && !options.screenshotPath.empty();
    if (drawHeadless) setenv("SDL_VIDEODRIVER", "offscreen", 0);
    RenderOptions render;
    render.headless = options.headless && !drawHeadless;
    render.multisample = 4;  // smooth edges where the GL offers it
    if (!Renderer::Init(render)) {
        std::fprintf(stderr, "trolvane: cannot open the window: %s\n", Renderer::lastError().c_str());
        return 3;
    }

    // --date pins what a fresh start would take from the system: the clock and a new device
    // identifier (which also keys the check copies of the store).
    DeviceInfo::StartClockAt(options.date);
    DeviceInfo::DeriveIdentifierFrom(options.date ? std::optional<uint64_t>(options.seed) : std::nullopt);
    const std::string dataDir = options.dataDir.empty() ? SettingsStore::DefaultDirectory() : options.dataDir;
    if (!SettingsStore::Open(dataDir))
        LogWarning("the settings store in %s cannot be opened; progress is kept in memory only", dataDir.c_str());
    Engine::AddSystem(ServicesSystem());
    // Reminders reach the desktop session only from a window, never from headless or CI runs.
    LocalNotifications::SetSessionDelivery(!options.headless && !std::getenv("CI"));

    AudioSettings audio;
    audio.silent = options.headless;  // headless runs keep sound timing but open no device
    Audio::Init(audio);
    AnimationSystem::Install();
    Physics::Init();
    LoadContentOnce();

    StateResets::ResetAll();  // a second run in the same process starts from the class defaults
    Random::InitState(options.seed);
    ParticleSystem::ResetSeeds();
    AddEngineDump();
    AddStoreDump();
    AddNotificationsDump();
    InstallSceneOps();
    // The providers: the command line's, else the one the settings store names, else none.
    MonetizationOptions monetization;
    monetization.ads = !options.ads.empty() ? options.ads : SettingsStore::GetString("AdsProvider", "none");
    monetization.purchases =
        !options.purchases.empty() ? options.purchases : SettingsStore::GetString("PurchasesProvider", "none");
    monetization.adsConfig = options.adsConfig;
    monetization.crash = options.sandboxCrash;
    monetization.dataDir = dataDir;
    StartMonetization(monetization);
    AddMonetizationDump();
    RegisterScenes(options);
    SceneManager::LoadScene(options.firstScene);

    // Headless runs stop after --frames, at the script's end, or after ten seconds of play.
    // A window runs until it is closed (or --frames); it paces itself on the display. The bot
    // plays until --frames, --runs or the script's quit.
    std::unique_ptr<BotDriver> bot;
    if (options.bot) bot = std::make_unique<BotDriver>(options);
    const long budget = options.frames ? *options.frames
                        : !options.headless || bot  ? -1
                        : !script.commands.empty()  ? -1
                                                    : static_cast<long>(10.0 / options.dt);
    using Clock = std::chrono::steady_clock;
    double frameSeconds = 0;
    long frame = 0;
    auto last = Clock::now();
    for (; budget < 0 || frame < budget; ++frame) {
        script.RunDue(Time::unscaledTime);
        if (script.quit || Renderer::quitRequested() || QuitRequested()) break;
        if (bot && bot->finished()) break;
        if (!bot && options.headless && budget < 0 && script.finished() && !Input::gesturesPending()) break;
        if (bot) bot->BeforeFrame();
        const auto start = Clock::now();
        const double dt = options.headless ? options.dt : std::chrono::duration<double>(start - last).count();
        last = start;
        Engine::Frame(dt);
        const auto end = Clock::now();
        frameSeconds += std::chrono::duration<double>(end - start).count();
        if (bot) bot->AfterFrame(std::chrono::duration<double>(end - start).count());
        if (options.afterFrame && !options.afterFrame(std::chrono::duration<double>(end - start).count())) break;
        // A window aims at 60 frames a second even where the display does not pace the
        // swap (software GL, virtual displays), instead of spinning a core.
        if (!options.headless) std::this_thread::sleep_until(start + std::chrono::microseconds(16667));
    }
    if (!options.screenshotPath.empty() && !Renderer::SaveScreenshot(options.screenshotPath)) {
        std::fprintf(stderr, "trolvane: cannot write the screenshot: %s\n", Renderer::lastError().c_str());
        ++script.failures;
    }
    if (!options.quiet)
        std::printf("trolvane: frames=%ld game_s=%.2f frame_us_mean=%.1f scene=%s\n", frame, Time::time,
                    frame ? frameSeconds / static_cast<double>(frame) * 1e6 : 0.0, SceneManager::activeSceneName().c_str());
    if (bot) bot->EndRun();
    bot.reset();
    Engine::Reset();
    Physics::Shutdown();
    Audio::Shutdown();
    Renderer::Shutdown();
    SettingsStore::Close();
    DeviceInfo::StartClockAt(std::nullopt);
    DeviceInfo::DeriveIdentifierFrom(std::nullopt);
    ClearQuitRequest();
    return script.failures ? 1 : 0;
}
