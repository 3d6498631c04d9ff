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
    bool toConsole = false;  // each dump also goes to stdout, after "trolvane: dump FILE"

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
                const Json dump = Dump::Build();
                out << dump.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
                if (toConsole) {
                    std::printf("trolvane: dump %s\n%s\n", QuoteInput(c.argument).c_str(),
                                dump.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
                    std::fflush(stdout);
                }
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

namespace {
// The game's run: what the frame loop kept on its stack, kept across host frames.
class GameSession final : public AppSession {
public:
    GameSession(const AppOptions& options, ScriptRunner script) : options_(options), script_(std::move(script)) {}

    // Opens the renderer, store, audio and content and loads the first scene; false (with
    // `status`) when the window cannot open.
    bool Start(int& status) {
        // A headless run draws nothing unless a screenshot is wanted; then it renders for real
        // off screen (Mesa's software GL), still at the fixed frame time.
        const bool drawHeadless = options_.headless && !options_.screenshotPath.empty();
        if (drawHeadless) setenv("SDL_VIDEODRIVER", "offscreen", 0);
        RenderOptions render;
        render.headless = options_.headless && !drawHeadless;
        render.multisample = 4;  // smooth edges where the GL offers it
        if (!Renderer::Init(render)) {
            std::fprintf(stderr, "trolvane: cannot open the window: %s\n", Renderer::lastError().c_str());
            status = 3;
            stopped_ = true;  // nothing is open for Stop to close
            return false;
        }

        // --date pins what a fresh start would take from the system: the clock and a new device
        // identifier (which also keys the check copies of the store).
        DeviceInfo::StartClockAt(options_.date);
        DeviceInfo::DeriveIdentifierFrom(options_.date ? std::optional<uint64_t>(options_.seed) : std::nullopt);
        const std::string dataDir = options_.dataDir.empty() ? SettingsStore::DefaultDirectory() : options_.dataDir;
        if (!SettingsStore::Open(dataDir))
            LogWarning("the settings store in %s cannot be opened; progress is kept in memory only", dataDir.c_str());
        Engine::AddSystem(ServicesSystem());
        // Reminders reach the desktop session only from a window, never from headless or CI runs.
        LocalNotifications::SetSessionDelivery(!options_.headless && !std::getenv("CI"));

        AudioSettings audio;
        audio.silent = options_.headless;  // headless runs keep sound timing but open no device
        Audio::Init(audio);
        AnimationSystem::Install();
        Physics::Init();
        LoadContentOnce();

        StateResets::ResetAll();  // a second run in the same process starts from the class defaults
        Random::InitState(options_.seed);
        ParticleSystem::ResetSeeds();
        AddEngineDump();
        AddStoreDump();
        AddNotificationsDump();
        InstallSceneOps();
        // The providers: the command line's, else the one the settings store names, else none.
        MonetizationOptions monetization;
        monetization.ads = !options_.ads.empty() ? options_.ads : SettingsStore::GetString("AdsProvider", "none");
        monetization.purchases =
            !options_.purchases.empty() ? options_.purchases : SettingsStore::GetString("PurchasesProvider", "none");
        monetization.adsConfig = options_.adsConfig;
        monetization.crash = options_.sandboxCrash;
        monetization.dataDir = dataDir;
        StartMonetization(monetization);
        AddMonetizationDump();
        RegisterScenes(options_);
        SceneManager::LoadScene(options_.firstScene);

        // Headless runs stop after --frames, at the script's end, or after ten seconds of play.
        // A window runs until it is closed (or --frames); it paces itself on the display. The bot
        // plays until --frames, --runs or the script's quit.
        if (options_.bot) bot_ = std::make_unique<BotDriver>(options_);
        budget_ = options_.frames ? *options_.frames
                  : !options_.headless || bot_  ? -1
                  : !script_.commands.empty()   ? -1
                                                : static_cast<long>(10.0 / options_.dt);
        last_ = Clock::now();
        return true;
    }

    ~GameSession() override {
        if (!stopped_) Stop();
    }

    bool Frame() override {
        if (over_ || (budget_ >= 0 && frame_ >= budget_)) {
            over_ = true;
            return false;
        }
        script_.RunDue(Time::unscaledTime);
        if (script_.quit || Renderer::quitRequested() || QuitRequested() || (bot_ && bot_->finished()) ||
            (!bot_ && options_.headless && budget_ < 0 && script_.finished() && !Input::gesturesPending())) {
            over_ = true;
            return false;
        }
        if (bot_) bot_->BeforeFrame();
        const auto start = Clock::now();
        const double dt = options_.headless || options_.fixedDt ? options_.dt
                                                                : std::chrono::duration<double>(start - last_).count();
        last_ = start;
        Engine::Frame(dt);
        const double cost = std::chrono::duration<double>(Clock::now() - start).count();
        frameSeconds_ += cost;
        if (bot_) bot_->AfterFrame(cost);
        // A hook that ends the run ends it after this frame, which the summary does not count.
        if (options_.afterFrame && !options_.afterFrame(cost)) {
            over_ = true;
            return true;
        }
        ++frame_;
        return true;
    }

    int Stop() override {
        if (stopped_) return status_;
        stopped_ = true;
        if (!options_.screenshotPath.empty() && !Renderer::SaveScreenshot(options_.screenshotPath)) {
            std::fprintf(stderr, "trolvane: cannot write the screenshot: %s\n", Renderer::lastError().c_str());
            ++script_.failures;
        }
        if (!options_.quiet)
            std::printf("trolvane: frames=%ld game_s=%.2f frame_us_mean=%.1f scene=%s\n", frame_, Time::time,
                        frame_ ? frameSeconds_ / static_cast<double>(frame_) * 1e6 : 0.0,
                        SceneManager::activeSceneName().c_str());
        if (bot_) bot_->EndRun();
        bot_.reset();
        Engine::Reset();
        Physics::Shutdown();
        Audio::Shutdown();
        Renderer::Shutdown();
        SettingsStore::Close();
        DeviceInfo::StartClockAt(std::nullopt);
        DeviceInfo::DeriveIdentifierFrom(std::nullopt);
        ClearQuitRequest();
        status_ = script_.failures ? 1 : 0;
        return status_;
    }

    bool paced() const override { return !options_.headless; }

private:
    using Clock = std::chrono::steady_clock;
    AppOptions options_;
    ScriptRunner script_;
    std::unique_ptr<BotDriver> bot_;
    long budget_ = -1;  // frames to run; -1: until the run ends by itself
    long frame_ = 0;
    double frameSeconds_ = 0;  // wall-clock cost of the frames run, for the summary
    Clock::time_point last_;
    bool over_ = false;
    bool stopped_ = false;
    int status_ = 0;
};
}  // namespace

int RunSession(AppSession& session) {
    using Clock = std::chrono::steady_clock;
    for (;;) {
        const auto start = Clock::now();
        if (!session.Frame()) break;
        // A window aims at 60 frames a second even where the display does not pace the
        // swap (software GL, virtual displays), instead of spinning a core.
        if (session.paced()) std::this_thread::sleep_until(start + std::chrono::microseconds(16667));
    }
    return session.Stop();
}

std::unique_ptr<AppSession> StartApp(const AppOptions& options, int& status) {
    SetLogQuiet(options.quiet);
    if (!options.viewer.empty()) return StartViewer(options, status);
    ScriptRunner script;
    if (!options.scriptPath.empty()) {
        std::string error;
        auto commands = ReadScript(options.scriptPath, error);
        if (!commands) {
            std::fprintf(stderr, "trolvane: %s\n", error.c_str());
            status = 2;
            return nullptr;
        }
        script.commands = std::move(*commands);
        script.name = options.scriptPath;
    }
    script.toConsole = options.dumpToConsole;
    if (const std::string error = CheckOptionsWithContent(options); !error.empty()) {
        std::fprintf(stderr, "trolvane: %s\n", error.c_str());
        status = 2;
        return nullptr;
    }
    auto session = std::make_unique<GameSession>(options, std::move(script));
    if (!session->Start(status)) return nullptr;
    return session;
}

int RunApp(const AppOptions& options) {
    int status = 0;
    auto session = StartApp(options, status);
    return session ? RunSession(*session) : status;
}
