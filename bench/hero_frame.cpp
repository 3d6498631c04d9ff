// A frame of play with the hero: the moving city track of track_frame, plus the game page
// reading swipes and the hero changing lanes, jumping, rolling, landing and bumping the wall,
// with its dynamic body and contacts in the physics world; then the same with the chaser, the
// follow camera and the blob shadow. Reports the frame costs as ratios to the track-only frame
// and to the hero frame measured in the same run, and the heap allocations of those frames
// (there must be none).

#include <chrono>
#include <cstdio>

#include "../tests/alloc_counter.h"
#include "../tests/hero/autopilot.h"
#include "bench_util.h"
#include "game/hero/CameraController.h"
#include "game/hero/EnemyController.h"
#include "game/hero/HeroController.h"
#include "game/hero/HeroModels.h"
#include "game/state/Modules.h"
#include "game/state/PageMainGame.h"
#include "game/world/CityBuilder.h"
#include "game/world/CreatePoolTerrains.h"
#include "game/world/TerrainController.h"
#include "platform/physics/physics.h"

namespace {
constexpr int kFrames = 60 * 60;  // a minute of play

// Mean µs of `kFrames` frames, with `before` run ahead of each frame (untimed).
template <class Before>
double MeanFrame(Before before, long& allocations) {
    using Clock = std::chrono::steady_clock;
    double total = 0;
    alloc_counter::Scope scope;
    for (int i = 0; i < kFrames; ++i) {
        before();
        const auto start = Clock::now();
        Engine::Frame(1.0 / 60);
        total += std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    }
    allocations = scope.allocations();
    return total / kFrames;
}
}  // namespace

int main() {
    SetLogQuiet(true);
    Engine::Reset();
    Physics::Init();
    CreatePoolTerrains* pool = BuildCityPool(CityData());
    pool->BuildAll();
    GameObject::Create("PageMainGame")->AddComponent<PageMainGame>();
    auto& track = GameObject::Create("MainCamera")->AddComponent<TerrainController>();
    ConfigureTrack(track, CityData());
    track.poolTerrains = pool;
    Modules::gameGuide = "NO";
    for (int i = 0; i < 2; ++i) Engine::Frame(1.0 / 60);
    Modules::statusGame = StatusGame::play;
    // Every district once round, so the pool's first showing is not measured.
    for (int scene : track.listIndexScenesNormal) {
        Modules::indexTypeTerrain = scene;
        track.ResetTerrain();
        for (int i = 0; i < 60 * 40; ++i) Engine::Frame(1.0 / 60);
    }
    Modules::indexTypeTerrain = track.listIndexScenesNormal.front();
    track.ResetTerrain();
    long trackAllocations = 0;
    const double trackOnly = MeanFrame([] {}, trackAllocations);

    Autopilot pilot;
    if (!StartAutopilot(pilot)) return 1;
    const int bumpsBefore = pilot.bumps;
    long heroAllocations = 0;
    const double withHero = MeanFrame([&] { pilot.Step(); }, heroAllocations);

    // The chaser behind the hero, the camera following it and the shadow under it.
    LoadAnimationContent();
    Modules::containMainGame = GameObject::Create("ContainMainGame");
    if (GameObject* hero = Modules::mainCharacter.Get()) AddHeroModels(*hero);
    EnemyController* enemy = CreateEnemy();
    if (enemy) enemy->ReStart(false);
    CameraController& camera = SetUpCameraController(track.gameObject());
    if (auto* animator = track.gameObject().GetComponent<Animator>()) animator->Play("CameraMenuRun");
    for (int i = 0; i < 30; ++i) {
        pilot.Step();
        Engine::Frame(1.0 / 60);
    }
    long chaseAllocations = 0;
    const double withChase = MeanFrame([&] { pilot.Step(); }, chaseAllocations);
    std::printf(
        "hero_frame frames=%d track_frame_us=%.2f hero_frame_us=%.2f hero_over_track=%.2f bumps=%d "
        "allocations_track=%ld allocations_hero=%ld physics_bodies=%d\n",
        kFrames, trackOnly, withHero, withHero / trackOnly, pilot.bumps - bumpsBefore, trackAllocations,
        heroAllocations, Physics::Stats().bodies);
    std::printf("hero_frame chase_frame_us=%.2f chase_over_hero=%.3f allocations_chase=%ld chaser=%d following=%d\n",
                withChase, withChase / withHero, chaseAllocations, enemy != nullptr, camera.mesStartFollow);
    return heroAllocations == 0 && chaseAllocations == 0 ? 0 : 1;
}
