// A frame of the moving track: the city's pool, four shown chunks moving towards the hero, one
// recycled every second or two with its content restored over the next frames, each chunk's
// colliders one compound in the physics world. Reports the
// frame cost as a ratio to an empty engine frame measured in the same run, the cost of the
// frames with a recycle against those without, and the heap allocations after the pool is
// built (there must be none).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "../tests/alloc_counter.h"
#include "bench_util.h"
#include "game/state/Modules.h"
#include "game/world/CityBuilder.h"
#include "game/world/CreatePoolTerrains.h"
#include "game/world/TerrainController.h"
#include "platform/physics/physics.h"

int main() {
    using Clock = std::chrono::steady_clock;
    SetLogQuiet(true);
    Engine::Reset();
    const double empty = bench::BestMeanMicros(2000, 5, [] { Engine::Frame(1.0 / 60); });

    Physics::Init();
    CreatePoolTerrains* pool = BuildCityPool(CityData());
    pool->BuildAll();
    GameObject* camera = GameObject::Create("MainCamera");
    auto& track = camera->AddComponent<TerrainController>();
    ConfigureTrack(track, CityData());
    track.poolTerrains = pool;
    Modules::gameGuide = "NO";
    Modules::statusGame = StatusGame::play;

    // Every district once round, so each instance has been shown and started once: the
    // pool's first showing is part of loading, not of play.
    int scenesVisited = 0;
    for (int scene : track.listIndexScenesNormal) {
        Modules::indexTypeTerrain = scene;
        Modules::indexRunTerrain = 0;
        Modules::pointRunTerrain = 0;
        track.ResetTerrain();
        for (int i = 0; i < 60 * 40; ++i) Engine::Frame(1.0 / 60);
        ++scenesVisited;
    }
    Modules::indexTypeTerrain = track.listIndexScenesNormal.front();
    track.ResetTerrain();
    for (int i = 0; i < 120; ++i) Engine::Frame(1.0 / 60);

    constexpr int kFrames = 60 * 60;  // a minute of play
    std::vector<double> plain, recycle;
    plain.reserve(kFrames);
    recycle.reserve(kFrames);
    long allocations = 0;
    {
        alloc_counter::Scope scope;
        for (int i = 0; i < kFrames; ++i) {
            const int before = track.runCodeTerrain;
            const auto start = Clock::now();
            Engine::Frame(1.0 / 60);
            const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            (track.runCodeTerrain != before ? recycle : plain).push_back(us);
        }
        allocations = scope.allocations();
    }
    auto mean = [](const std::vector<double>& v) {
        double s = 0;
        for (double x : v) s += x;
        return v.empty() ? 0.0 : s / static_cast<double>(v.size());
    };
    auto p99 = [](std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        return v[static_cast<size_t>(0.99 * static_cast<double>(v.size() - 1))];
    };
    std::vector<double> all = plain;
    all.insert(all.end(), recycle.begin(), recycle.end());
    std::printf(
        "track_frame pool=%d chunks_shown=%zu frames=%d recycles=%zu behaviours=%zu frame_us=%.2f frame_p99_us=%.2f "
        "recycle_frame_us=%.2f plain_frame_us=%.2f empty_frame_us=%.3f ratio_to_empty=%.1f recycle_over_plain=%.2f "
        "allocations=%ld scenes_warmed=%d physics_bodies=%d physics_colliders=%d\n",
        pool->totalObject, track.listShowTerrain.size(), kFrames, recycle.size(), Engine::behaviourCount(), mean(all),
        p99(all), mean(recycle), mean(plain), empty, mean(all) / empty, mean(recycle) / mean(plain), allocations,
        scenesVisited, Physics::Stats().bodies, Physics::Stats().colliders);
    return allocations == 0 ? 0 : 1;
}
