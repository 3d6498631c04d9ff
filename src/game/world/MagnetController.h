#pragma once
// The coin magnet: a scan on the magnet, sneaker and hoverboard models that hands coins within
// reach a MoveToMagnet, which flies each coin to its target and counts it on arrival.

#include "game/world/WorldTypes.h"
#include "platform/core/core.h"

// Which carried model scans: the magnet pulls every coin within reach, the sneakers and the
// hoverboard only the coins of the hero's lane that the hero has passed over.
enum class TypeMagnet : int32_t { magnet = 0, sneaker = 1, hoverboard = 2 };

namespace magnet_detail {
inline constexpr const char* kTypeMagnetNames[] = {"magnet", "sneaker", "hoverboard"};
}
TRV_WORLD_NAMED_ENUM(TypeMagnet, magnet_detail::kTypeMagnetNames);

class MagnetController : public Component {
public:
    float radiusMagnet = 10;   // reach of the scan, units around this object
    float speedMove = 0.1f;    // flight step given to pulled coins, units per physics step
    float radiusEnd = 0.1f;    // arrival distance given to pulled coins, units
    TypeMagnet typeMagnet = TypeMagnet::magnet;
    float oldTime = 0;         // game time of the last scan, seconds
    int scans = 0;             // scans done (for tests and the dump)

    void FixedUpdate() override;
    // Starts the flight of `coinSet` towards `objectFollow`.
    void SetupCoins(GameObject& coinSet, GameObject& objectFollow);
};

// On every coin, disabled until a magnet pulls it: while enabled the coin belongs to the magnet
// (no pick-up or scan touches it) and flies in the world, no longer carried by its chunk.
class MoveToMagnet : public Component {
public:
    Ref<GameObject> myMagnet;   // the target the coin flies to
    float speedMove = 0.1f;     // units per physics step
    float radiusEnd = 0.1f;     // arrival distance, units
    Ref<GameObject> oldParent;  // the coin's parent before the flight

    // Starts the flight from where the coin is.
    void Begin();
    void FixedUpdate() override;
    void OnDisable() override;
    // Ends the flight: back in its place on its chunk, reset and hidden.
    void DestroyMe();
    // True while the coin is in flight (the hero's own pick-up ignores it).
    static bool Pulled(const GameObject& coin);

private:
    glm::vec3 flyPoint_{0.0f};   // world position in flight
    glm::vec3 restPoint_{0.0f};  // local position on its chunk
    bool flying_ = false;
};
