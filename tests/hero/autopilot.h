#pragma once
// A fixed pattern of swipes for play frames that exercise the hero (the allocation test and the
// play-frame benchmark share it).

#include <iterator>

#include "game/hero/HeroController.h"

// Plays a fixed pattern of swipes, one every 0.4 s; after a crash the run goes on at once as
// a revive would (clearing around the hero), so the pattern keeps running over the city.
struct Autopilot {
    HeroController* hero = nullptr;
    int frame = 0;
    int bumps = 0;
    bool wasBack = false;
    void Step() {
        static constexpr SwipeDirection kPattern[] = {
            SwipeDirection::left, SwipeDirection::up,   SwipeDirection::right, SwipeDirection::down,
            SwipeDirection::right, SwipeDirection::up,  SwipeDirection::left,  SwipeDirection::down,
            SwipeDirection::left, SwipeDirection::left,  // the second into the wall
            SwipeDirection::right, SwipeDirection::up};
        if (frame % 24 == 0) Input::QueueSwipe(kPattern[(frame / 24) % std::size(kPattern)]);
        ++frame;
        if (Modules::statusGame == StatusGame::over) {
            Modules::RebornGame();
            hero->ClearAroundHero(Modules::rangeReborn * Modules::speedGame);
            hero->ReStart();
        }
        if (hero->mesStartBack && !wasBack) ++bumps;
        wasBack = hero->mesStartBack;
    }
};

// Starts the hero of character 001 on the track already laid and runs the pattern for `warmUp`
// seconds (once round a district warms every chunk, clip, query and list). False without a hero.
inline bool StartAutopilot(Autopilot& pilot, double warmUp = 45) {
    Modules::listHeroUse.emplace_back(BuildHeroTemplate("001"));
    pilot.hero = CreateHero();
    if (!pilot.hero) return false;
    for (int i = 0; i < 2; ++i) Engine::Frame(1.0 / 60);
    Modules::statusGame = StatusGame::play;
    pilot.hero->ReStart();
    for (int i = 0; i < static_cast<int>(warmUp * 60); ++i) {
        pilot.Step();
        Engine::Frame(1.0 / 60);
    }
    return true;
}
