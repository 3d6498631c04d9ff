// --bot: the consent page, the autopilot in the game scene, the end of each run and the next.

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/app.h"
#include "game/bot/BotPlayer.h"
#include "game/hero/HeroController.h"
#include "game/state/Modules.h"
#include "game/world/TerrainController.h"
#include "platform/core/core.h"

struct BotDriver::State {
    uint64_t seed = 0;
    std::optional<int> runsWanted;
    int runs = 0;
    bool inRun = false;
    bool crashSeen = false;
    double runStart = 0;      // game time at the run's start, seconds
    double overSince = 0;     // unscaled time the run went over
    double lastClick = -10;   // unscaled time of the last consent click
    int revives = 0;
    char crash[96] = "none";
    std::vector<float> frameUs;  // frame costs of the run, microseconds; reserved once

    // Seconds the crash is shown before the bot moves on (a player reads the result).
    static constexpr double kOverPause = 1.5;
};

BotDriver::BotDriver(const AppOptions& options) : state_(std::make_unique<State>()) {
    state_->seed = options.seed;
    state_->runsWanted = options.runs;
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
}  // namespace

void BotDriver::BeforeFrame() {
    State& s = *state_;
    const double now = Time::unscaledTime;
    const std::string& scene = SceneManager::activeSceneName();
    if (scene == "Consent") {
        // The first start asks for consent; the bot accepts as a player would.
        if (now - s.lastClick > 0.3) {
            s.lastClick = now;
            Automation::Click("GDmenu/ButtonAccept");
        }
        return;
    }
    if (scene != "MainGame") return;
    if (!BotPlayer::instance()) GameObject::Create("Bot")->AddComponent<BotPlayer>().seed = s.seed;

    const StatusGame status = Modules::statusGame;
    if (status == StatusGame::play && !s.inRun) {
        s.inRun = true;
        s.crashSeen = false;
        s.runStart = Time::time;
        s.revives = 0;
        s.frameUs.clear();
        std::snprintf(s.crash, sizeof s.crash, "none");
    }
    if (!s.inRun) return;
    if (status == StatusGame::play && s.crashSeen) {
        s.crashSeen = false;  // revived
        ++s.revives;
    }
    if (status != StatusGame::over && status != StatusGame::stop) return;
    if (!s.crashSeen) {
        s.crashSeen = true;
        s.overSince = now;
        const HeroController* hero = Hero();
        BotObstacle o;
        const BotPlayer* bot = BotPlayer::instance();
        const bool hit = bot && bot->ObstacleAtHero(o);
        std::snprintf(s.crash, sizeof s.crash, "%s:%s/%s", hero ? hero_detail::kStatusHeroNames[static_cast<int>(hero->statusHero)] : "?",
                      hit ? o.chunk : "?", hit ? BotKindName(o.kind) : "?");
    }
    if (now - s.overSince < State::kOverPause) return;
    // A revive while the keys allow, through the dialog's button when the game shows one.
    if (status == StatusGame::over && Modules::totalKey >= Modules::RevivePrice() &&
        Automation::Click("MessageSaveMe/Box/ButtonSaveMe"))
        return;

    // The run is over for good.
    EndRun();
    TerrainController* track = TerrainController::instance();
    // No result page or menu button exists yet to press: the bot takes the way a player's
    // home button would, the run's end saved and the menu reset with the track rebuilt.
    Modules::HandleGameOver();
    Modules::ResetGame();
    if (track) track->ResetTerrain();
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
    std::printf("bot run=%d seconds=%.1f distance=%.0f score=%.0f coins=%d revives=%d crash=%s speed=%.3f "
                "frame_us_p50=%.0f p99=%.0f\n",
                s.runs, Time::time - s.runStart, track ? track->distanceMoved() : 0.0, Modules::scorePlayer,
                Modules::coinPlayer, s.revives, s.crash, Modules::speedGame, p50, p99);
    std::fflush(stdout);
    s.inRun = false;
}
