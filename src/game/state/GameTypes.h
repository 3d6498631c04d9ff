#pragma once
// Small types shared by every subsystem of the game.

// The game's state. `pause` is never set: pausing stops game time instead.
enum class StatusGame { menu = 0, start = 1, play = 2, pause = 3, flyScene = 4, over = 5, bonusEffect = 6, stop = 7 };
