#pragma once
// Obstacles on a chunk: the obstacle object (BarrierController), which shows itself or its
// substitute when its chunk is laid, and the passive descriptor on each of its collision
// parts (BarrierInformation), which the hero reads to classify a contact.

#include "game/world/WorldTypes.h"
#include "platform/audio/audio.h"
#include "platform/core/core.h"

class BarrierController : public Component {
public:
    float lengthBarrier = 0;  // along z; the position is the centre, the near end at z − length/2
    int percentShow = 100;    // chance in percent of being shown when the chunk is laid
    float speedMove = 0;      // z per physics step per unit of game speed; < 0 drives at the hero
    Ref<GameObject> objectOther;  // the substitute shown instead, or none
    float farMoreHide = 0;        // extra distance behind the hero before it hides itself
    Ref<GameObject> listLights;   // warning lights, off until the horn sounds
    Ref<AudioClip> audioHorn;
    int percentPlay = 100;     // chance in percent that horn and lights fire
    float distancePlay = 70;   // z ahead at which the horn check is made
    bool statusPlay = false;   // the horn check has been made
    bool startNow = false;     // shown and armed

    // The show-or-substitute decision; when shown, the obstacle arms itself.
    void CallStart();
    // Disarms the obstacle (revive clearing).
    void ResetBarrier();
    // In play, once armed: drives once its near end is within rangeRunObj, hides once far
    // behind, and makes its one horn check at distancePlay.
    void FixedUpdate() override;
};

class BarrierInformation : public Component {
public:
    bool supportSkis = false;  // with the hoverboard, a side contact rides along the part
    TypeBarrier typeBarrier = TypeBarrier::normal;
    TypeFalling typeFalling = TypeFalling::back;
    bool isWallLeft = false;   // a contact counts as a side bump on the hero's left
    bool isWallRight = false;  // a contact counts as a side bump on the hero's right
    bool neverDestroy = false; // the revive clearing leaves it in place
    Ref<GameObject> parentBarrier;  // the obstacle this part belongs to; itself when unset

    void Awake() override;
};
