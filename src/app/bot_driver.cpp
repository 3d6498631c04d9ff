// --bot: the consent page, the autopilot in the game scene, the end of each run and the next.

#include <algorithm>
#include <cstdio>
#include <vector>

#include <unistd.h>

#include "app/app.h"
#include "game/bot/BotPlayer.h"
#include "game/hero/HeroController.h"
#include "game/state/Modules.h"
#include "game/state/SaveLoadData.h"
#include "game/world/TerrainController.h"
#include "platform/core/core.h"

struct BotDriver::State {
    uint64_t seed = 0;
    std::optional<int> runsWanted;
    std::optional<int> runSeconds;  // game seconds after which the bot gives a run up
    int runs = 0;
    bool inRun = false;
    bool crashSeen = false;
    double runStart = 0;      // game time at the run's start, seconds
    double overSince = 0;     // unscaled time the run went over
    double lastClick = -10;   // unscaled time of the last button press
    double stuckSince = 0;    // unscaled time since no button has led on after a run
    double lastPlay = 0;      // game time of the last frame in a run
    bool headStartUsed = false;
    int revives = 0;
    char crash[96] = "none";
    std::vector<float> frameUs;  // frame costs of the run, microseconds; reserved once
    struct Figures {
        double distance = 0, score = 0;
        int coins = 0;
        float speed = 0;
    } last;                      // the run's figures at its last frame in play
    bool left = false;           // the run was left from the pause dialog

    // --soak: invariants every second of game time, resident memory every minute.
    bool soak = false;
    long nextCheck = 1, nextSample = 60;  // game seconds of the next check and sample
    long breaks = 0;
    RunStartCheck startCheck;

    // Seconds the crash is shown before the bot moves on (a player reads the result).
    static constexpr double kOverPause = 1.5;
    static constexpr double kClickGap = 0.3;  // seconds between button presses
    static constexpr double kStuck = 10;      // seconds after a run without a button to press
    static constexpr double kNoPlay = 60;     // game seconds between runs that the soak calls stuck
    static constexpr float kBelowTrack = -3;  // hero feet lower than this: under the track
    static constexpr float kBonusTopSpeed = 10.75f;  // the bonus road's speed ramp ends past 10
};

BotDriver::BotDriver(const AppOptions& options) : state_(std::make_unique<State>()) {
    state_->seed = options.seed;
    state_->runsWanted = options.runs;
    state_->runSeconds = options.runSeconds;
    state_->soak = options.soak;
    state_->frameUs.reserve(1 << 18);  // an hour of frames at 60 a second
}

BotDriver::~BotDriver() = default;

bool BotDriver::finished() const { return state_->runsWanted && state_->runs >= *state_->runsWanted; }
int BotDriver::runsDone() const { return state_->runs; }

namespace {
float Percentile(std::vector<float>& values, double q) {
    if (values.empty()) return 0;
    const auto k = static_cast<size_t>(q * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k];
}

HeroController* Hero() {
    GameObject* hero = Modules::mainCharacter.Get();
    return hero ? hero->GetComponent<HeroController>() : nullptr;
}

struct SceneCount {
    long objects = 0, components = 0;
};

void CountTree(const GameObject& o, SceneCount& n) {
    ++n.objects;
    n.components += o.componentCount();
    for (int i = 0; i < o.childCount(); ++i) CountTree(*o.child(i), n);
}

SceneCount CountScene() {
    SceneCount n;
    for (const auto& root : SceneRoots()) CountTree(*root, n);
    return n;
}

// Resident memory in KiB (0 where /proc is missing).
long ResidentKiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}
}  // namespace

void BotDriver::BeforeFrame() {
    State& s = *state_;
    const double now = Time::unscaledTime;
    const std::string& scene = SceneManager::activeSceneName();
    // One button press at a time, as a player's finger: a page or dialog gets time to open.
    auto press = [&](std::string_view path) {
        if (now - s.lastClick < State::kClickGap || !Automation::Click(path)) return false;
        s.lastClick = now;
        return true;
    };
    if (scene == "Consent") {
        // The first start asks for consent; the bot accepts as a player would.
        press("GDmenu/ButtonAccept");
        return;
    }
    if (scene != "MainGame") return;
    if (!BotPlayer::instance()) GameObject::Create("Bot")->AddComponent<BotPlayer>().seed = s.seed;

    const StatusGame status = Modules::statusGame;
    BotPlayer* bot = BotPlayer::instance();
    if (!bot) return;
    if (status == StatusGame::play && !s.inRun) {
        bot->giveUp = false;
        s.inRun = true;
        s.crashSeen = false;
        s.headStartUsed = false;
        s.runStart = Time::time;
        s.revives = 0;
        s.frameUs.clear();
        std::snprintf(s.crash, sizeof s.crash, "none");
        if (s.soak) CheckRunStart();
    }
    // Long enough: the bot stops, pauses and goes home, as a player leaving a run. (A crash
    // meanwhile is not revived.)
    if (s.inRun && s.runSeconds && Time::time - s.runStart >= *s.runSeconds) {
        bot->giveUp = true;
        if (status == StatusGame::play && !press("MessagePauseGame/Box/ButtonHome")) press("ContainMainGame/Hud/ButtonPause");
    }
    if (s.soak) CheckEverySecond();
    if (s.inRun) s.lastPlay = Time::time;
    if (s.soak && Time::time - s.lastPlay > State::kNoPlay) {
        // Between runs the result pages and the menu's tap take seconds: a minute is a stuck game.
        Break("no run under way", Time::time - s.lastPlay);
        s.lastPlay = Time::time;
    }
    if (status == StatusGame::play && s.crashSeen) {
        s.crashSeen = false;  // revived
        ++s.revives;
    }
    if (status == StatusGame::play && !s.headStartUsed && Modules::totalHeadStart >= 1 && Modules::allowUseHoverbike &&
        (Modules::gameGuide != "YES" || Modules::stepGuide == 5)) {
        // The head start when owned, at the run's start (the tutorial asks for it at its last step).
        if (press("ContainButtonBuy/headStart")) s.headStartUsed = true;
    }
    if (s.inRun && (status == StatusGame::over || status == StatusGame::stop) && !s.crashSeen) {
        s.crashSeen = true;
        s.overSince = now;
        const HeroController* hero = Hero();
        BotObstacle o;
        const bool hit = bot && bot->ObstacleAtHero(o);
        // Below the track the hero has fallen through it: no obstacle is the cause.
        const bool below = hero && hero->transform().position().y < State::kBelowTrack;
        std::snprintf(s.crash, sizeof s.crash, "%s:%s/%s",
                      below ? "fellThrough" : hero ? hero_detail::kStatusHeroNames[static_cast<int>(hero->statusHero)] : "?",
                      hit ? o.chunk : "?", below ? "ground" : hit ? BotKindName(o.kind) : "?");
        // Every crash, revived or not, with the run's time and speed (the run's line keeps the last).
        std::printf("bot crash run=%d seconds=%.1f crash=%s speed=%.3f\n", s.runs + 1, Time::time - s.runStart, s.crash,
                    Modules::speedGame);
        std::fflush(stdout);
    }
    if (s.inRun && status == StatusGame::play && !bot->giveUp) {
        const TerrainController* track = TerrainController::instance();
        s.last = {track ? track->distanceMoved() : 0.0, Modules::scorePlayer, Modules::coinPlayer, Modules::speedGame};
    }
    // Home from the pause dialog ends the run without a result page: the figures of its last frame.
    if (s.inRun && status == StatusGame::menu) s.left = true, EndRun();
    if (Modules::gameOverDone) EndRun();
    if (s.inRun) {
        s.stuckSince = now;
        if (status != StatusGame::over || now - s.overSince < State::kOverPause) return;
        // The revive dialog: the keys' button while they pay for it, else the tap beside it.
        if (Modules::totalKey >= Modules::RevivePrice() && !bot->giveUp ? press("MessageSaveMe/Box/ButtonSaveMe")
                                                        : press("MessageSaveMe/PanelOutside"))
            return;
    }
    if (status == StatusGame::menu || status == StatusGame::play) {
        s.stuckSince = now;
        return;
    }
    // After the run: the first bonus's dialog, the mystery boxes (a tap opens each, then the
    // box page hands over to the leaderboard), then the result page's home button.
    for (std::string_view path : {"MessageBonusFirst/Box/ButtonCloseBox", "OpenBoxTap", "ContainHighScore/ButtonHome",
                                  "ContainOpenBox/ButtonHome", "ContainAchievement/ButtonHome"})
        if (press(path)) {
            s.stuckSince = now;
            return;
        }
    if (now - s.stuckSince > State::kStuck) {
        // No button leads on (a page without a home button): the run's end is reported and the
        // bot gives up rather than writing game state.
        std::fprintf(stderr, "bot: no button leads back to the menu (status %d)\n", static_cast<int>(status));
        s.stuckSince = now;
    }
}

void BotDriver::Break(const char* what, double value) {
    ++state_->breaks;
    std::printf("soak break t=%.1f %s (%g)\n", Time::time, what, value);
    std::fflush(stdout);
}

int RunStartCheck::Check(int run, const Counts& now, const char* out[4], double values[4]) {
    int n = 0;
    auto add = [&](const char* what, long value) {
        out[n] = what;
        values[n++] = static_cast<double>(value);
    };
    if (now.routines != 0) add("a routine left from an ended run", now.routines);
    if (run < 2) return n;
    if (base_.objects < 0) {
        base_ = now;
        return n;
    }
    if (now.objects > base_.objects + kSceneSlack) add("objects grow from run to run", now.objects);
    if (now.components > base_.components + kSceneSlack) add("components grow from run to run", now.components);
    if (now.timedCalls > base_.timedCalls + kTimedSlack) add("timed calls left from an ended run", now.timedCalls);
    return n;
}

void BotDriver::CheckRunStart() {
    State& s = *state_;
    const SceneCount scene = CountScene();
    const RunStartCheck::Counts now{scene.objects, scene.components, static_cast<long>(Engine::timedCallCount()),
                                    static_cast<long>(Engine::routineCount())};
    const char* what[4];
    double values[4];
    const int n = s.startCheck.Check(s.runs, now, what, values);
    for (int i = 0; i < n; ++i) Break(what[i], values[i]);
}

void BotDriver::CheckEverySecond() {
    State& s = *state_;
    if (Time::time < static_cast<double>(s.nextCheck)) return;
    s.nextCheck = static_cast<long>(Time::time) + 1;
    struct Count {
        const char* name;
        double value, cap;
    } counts[] = {
        {"coinPlayer", static_cast<double>(Modules::coinPlayer), 2147483647.0},
        {"totalCoin", static_cast<double>(Modules::totalCoin), 2147483647.0},
        {"totalKey", static_cast<double>(Modules::totalKey), 2147483647.0},
        {"totalSkis", static_cast<double>(Modules::totalSkis), 2147483647.0},
        {"totalHeadStart", static_cast<double>(Modules::totalHeadStart), 2147483647.0},
        {"totalScoreBooster", static_cast<double>(Modules::totalScoreBooster), 2147483647.0},
        {"timeSaveMe", static_cast<double>(Modules::timeSaveMe), 30.0},
        {"totalUseGame", static_cast<double>(Modules::totalUseGame), 1000.0},
        {"scorePlayer", static_cast<double>(Modules::scorePlayer), 1e12},
        // The bonus road's start runs the track up to its own top speed for a moment.
        {"speedGame", static_cast<double>(Modules::speedGame),
         (Modules::useBonus ? std::max(Modules::maxSpeedGame, State::kBonusTopSpeed) : Modules::maxSpeedGame) + 1e-3},
    };
    char what[96];
    for (const Count& c : counts)
        if (!(c.value >= 0 && c.value <= c.cap)) {
            std::snprintf(what, sizeof what, "%s out of range", c.name);
            Break(what, c.value);
        }
    // Each enciphered entry has its check copy, and the two agree.
    for (const std::string& key : SettingsStore::Keys()) {
        const std::string check = key + std::string(SaveLoadData::kCheckSuffix);
        // (An empty value has an empty check copy, and loads as the empty default.)
        if (SettingsStore::HasKey(check) && !SettingsStore::GetString(key, "").empty() &&
            SaveLoadData::LoadData(key, true).empty()) {
            std::snprintf(what, sizeof what, "store entry %s disagrees with its check copy", key.c_str());
            Break(what, 0);
        }
    }
    if (Time::time < static_cast<double>(s.nextSample)) return;
    s.nextSample += 60;
    const SceneCount n = CountScene();
    std::printf("soak minute=%ld rss_kib=%ld runs=%d objects=%ld components=%ld timed=%zu routines=%zu breaks=%ld\n",
                s.nextSample / 60 - 1, ResidentKiB(), s.runs, n.objects, n.components, Engine::timedCallCount(),
                Engine::routineCount(), s.breaks);
    std::fflush(stdout);
}

void BotDriver::AfterFrame(double frameSeconds) {
    State& s = *state_;
    if (s.inRun && Modules::statusGame == StatusGame::play && s.frameUs.size() < s.frameUs.capacity())
        s.frameUs.push_back(static_cast<float>(frameSeconds * 1e6));
}

void BotDriver::EndRun() {
    State& s = *state_;
    if (!s.inRun) return;
    const TerrainController* track = TerrainController::instance();
    const float p50 = Percentile(s.frameUs, 0.5), p99 = Percentile(s.frameUs, 0.99);
    ++s.runs;
    const State::Figures now{track ? track->distanceMoved() : 0.0, Modules::scorePlayer, Modules::coinPlayer,
                             Modules::speedGame};
    const State::Figures& f = s.left ? s.last : now;
    std::printf("bot run=%d seconds=%.1f distance=%.0f score=%.0f coins=%d revives=%d crash=%s speed=%.3f "
                "frame_us_p50=%.0f p99=%.0f\n",
                s.runs, Time::time - s.runStart, f.distance, f.score, f.coins, s.revives, s.left ? "left" : s.crash,
                f.speed, p50, p99);
    s.left = false;
    std::fflush(stdout);
    s.inRun = false;
}
