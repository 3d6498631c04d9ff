#pragma once
// Kinds shared by the track, its content and the hero: pick-up and marker kinds, obstacle
// contact behaviour and crash kinds. Data and the dump name them ("magnet"); numbers read too.

#include <cstdint>
#include <iterator>
#include <string_view>

#include "platform/core/core.h"

// Kinds of pick-ups and track markers.
enum class TypeItems {
    coin = 0,
    key = 1,
    sneaker = 2,
    magnet = 3,
    jetpack = 4,
    trampoline = 5,
    xpoint = 6,
    hoverboard = 7,
    scoreBooster = 8,
    headStart = 9,
    mysteryBox = 10,
    hoverbike = 11,
    balloon = 12,
    missions = 13,
    challenge = 14,
    nextGate = 15,
    roadBonus = 16,
    boxBonus = 17,
    startTunner = 18,
    endTunner = 19,
};

// How a contact with an obstacle part is classified by the hero.
enum class TypeBarrier : int32_t { normal = 0, alwaysFall = 1, neverFall = 2, slowSpeed = 3 };

// The crash kind the hero plays when a contact with an obstacle part ends the run.
enum class TypeFalling : int32_t { front = 0, back = 1, backScene = 2, policeCatch = 3 };

// Names of the pick-up and marker kinds in their value order; data, the dump and the kit's
// models name the kinds by these.
inline constexpr const char* kTypeItemsNames[] = {
    "coin",       "key",       "sneaker",  "magnet",     "jetpack",  "trampoline", "xpoint",
    "hoverboard", "scoreBooster", "headStart", "mysteryBox", "hoverbike", "balloon", "missions",
    "challenge",  "nextGate",  "roadBonus", "boxBonus",  "startTunner", "endTunner"};
static_assert(std::size(kTypeItemsNames) == static_cast<size_t>(TypeItems::endTunner) + 1, "a name for every kind");

namespace world_detail {
inline constexpr const char* kTypeBarrierNames[] = {"normal", "alwaysFall", "neverFall", "slowSpeed"};
inline constexpr const char* kTypeFallingNames[] = {"front", "back", "backScene", "policeCatch"};

// The index of `name` in `names`, or -1.
template <size_t N>
int IndexOfName(const char* const (&names)[N], std::string_view name) {
    for (size_t i = 0; i < N; ++i)
        if (name == names[i]) return static_cast<int>(i);
    return -1;
}

// Writes an enumeration by name and reads a name or a number.
template <class E, size_t N>
struct NamedEnumCodec {
    static constexpr bool kHasRefs = false;
    static void Write(const E& v, Json& out, const char* const (&names)[N]) {
        const auto index = static_cast<size_t>(v);
        out = index < N ? Json(names[index]) : Json(static_cast<int>(v));
    }
    static void Read(E& v, const Json& in, const char* const (&names)[N]) {
        if (in.is_number_integer()) {
            const int n = in.get<int>();
            if (n >= 0 && n < static_cast<int>(N)) v = static_cast<E>(n);
        } else if (in.is_string()) {
            const int n = IndexOfName(names, in.get<std::string>());
            if (n >= 0) v = static_cast<E>(n);
        }
    }
};
}  // namespace world_detail

// The name of a pick-up kind ("magnet"), or "?" for a value out of range.
inline const char* TypeItemsName(TypeItems t) {
    const auto i = static_cast<size_t>(t);
    return i < std::size(kTypeItemsNames) ? kTypeItemsNames[i] : "?";
}
// The pick-up kind named `name`; false when there is none.
inline bool TypeItemsFromName(std::string_view name, TypeItems& out) {
    const int i = world_detail::IndexOfName(kTypeItemsNames, name);
    if (i < 0) return false;
    out = static_cast<TypeItems>(i);
    return true;
}
inline constexpr int kTypeItemsCount = static_cast<int>(std::size(kTypeItemsNames));
inline constexpr int kTypeBarrierCount = static_cast<int>(std::size(world_detail::kTypeBarrierNames));
inline constexpr int kTypeFallingCount = static_cast<int>(std::size(world_detail::kTypeFallingNames));

// Dumps and reads an enumeration by its names (other subsystems' kinds use it too).
#define TRV_WORLD_NAMED_ENUM(E, names)                                                              \
    template <>                                                                                    \
    struct detail::FieldCodec<E> {                                                                 \
        static constexpr bool kHasRefs = false;                                                    \
        using Codec = world_detail::NamedEnumCodec<E, std::size(names)>;                           \
        static void Write(const E& v, Json& out, const WriteContext&) { Codec::Write(v, out, names); } \
        static void Read(E& v, const Json& in, const ReadContext&) { Codec::Read(v, in, names); }  \
    }

TRV_WORLD_NAMED_ENUM(TypeItems, kTypeItemsNames);
TRV_WORLD_NAMED_ENUM(TypeBarrier, world_detail::kTypeBarrierNames);
TRV_WORLD_NAMED_ENUM(TypeFalling, world_detail::kTypeFallingNames);
