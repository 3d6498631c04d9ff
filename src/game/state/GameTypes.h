#pragma once
// Small types shared by every subsystem of the game.

#include <iterator>
#include <string>

#include "platform/core/core.h"

// The physics layers the game uses by name.
namespace GameLayers {
inline constexpr const char* kHero = "QZT-Hero";
inline constexpr const char* kBarrier = "QZT-Barrier";
inline constexpr const char* kTerrain = "QZT-Terrain";
inline constexpr const char* kNight = "QZT-Night";
// Gives the layers their indices (the hero 8, barriers 9, terrain 10, night 11) at start-up,
// before any content names them.
inline void Register() {
    for (const char* name : {kHero, kBarrier, kTerrain, kNight}) Layers::Add(name);
}
}  // namespace GameLayers

// The game's state. `pause` is never set: pausing stops game time instead.
enum class StatusGame { menu = 0, start = 1, play = 2, pause = 3, flyScene = 4, over = 5, bonusEffect = 6, stop = 7 };

// The dump shows the game state by name ("over"), and reads either a name or a number.
template <>
struct detail::FieldCodec<StatusGame> {
    static constexpr bool kHasRefs = false;
    static constexpr const char* kNames[] = {"menu", "start", "play", "pause", "flyScene", "over", "bonusEffect", "stop"};
    static void Write(const StatusGame& v, Json& out, const WriteContext&) {
        const auto index = static_cast<size_t>(v);
        out = index < std::size(kNames) ? Json(kNames[index]) : Json(static_cast<int>(v));
    }
    static void Read(StatusGame& v, const Json& in, const ReadContext&) {
        if (in.is_number_integer()) v = static_cast<StatusGame>(in.get<int>());
        if (!in.is_string()) return;
        for (size_t i = 0; i < std::size(kNames); ++i)
            if (in.get<std::string>() == kNames[i]) v = static_cast<StatusGame>(i);
    }
};
