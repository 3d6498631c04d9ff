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
