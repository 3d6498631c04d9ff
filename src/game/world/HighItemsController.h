#pragma once
// The sky stream: pooled coins and power-ups laid at flying height while the hero flies or
// high-jumps, and the pooled reveal and pick-up effects every collectible uses.

#include <vector>

#include "platform/audio/audio.h"
#include "platform/core/core.h"

// A pick-up effect: its sound and every particle system under it.
class PlayParticle : public Component {
public:
    Ref<AudioClip> audioPlay;
    // True while the particle system of its first child plays.
    bool IsPlay() const;
    // Plays the sound (with the rising coin pitch when isCoins) and every child particle system.
    void Play(bool isCoins);
};

class HighItemsController : public Component {
public:
    float heighItems = 27;                  // y of sky coins and items
    float farMaxItems = 50;                 // z at which they are laid
    glm::vec2 rangeChange{15, 30};          // coins in one lane before it changes
    int percentItems = 5;                   // chance in percent of power-ups beside a lane's row
    std::vector<Ref<GameObject>> listCoins;  // sky coins (collectibles)
    std::vector<Ref<GameObject>> listItems;  // sky power-ups (collectibles)
    std::vector<Ref<GameObject>> listParCoins;     // reveal effects (particle systems)
    std::vector<Ref<GameObject>> listParEatCoins;  // coin pick-up effects (PlayParticle)
    std::vector<Ref<GameObject>> listParEatItems;  // item pick-up effects (PlayParticle)
    Ref<GameObject> parBalloonPuff;  // the confetti of a landing balloon (a pooled DestroyParticle)
    bool lockAllItem = true;  // stopped and cleared
    int oldIndexCoins = 0;    // the last sky coin laid
    int runCoinLane = 0;      // coins laid in the current lane
    int totalCoinLane = 15;   // coins to lay in the current lane
    int indexLane = 0;        // −1, 0 or +1
    int oldLane = 0;
    float distance = 5;       // spacing of sky coins along z

    // The one controller, on Modules::poolOthers (or null).
    static HighItemsController* instance();
    // Writes coinPlayer to the coin label.
    static void ShowCoinCount();

    void Awake() override;
    void OnDestroy() override;
    void FixedUpdate() override;
    // Keeps each playing reveal effect on the item it shows.
    void LateUpdate() override;
    // Hides every sky coin and sky power-up.
    void ResetAllItems();
    // Plays the first idle reveal effect at `parent`'s origin, following it while it plays.
    void PlayEffectCoin(GameObject& parent);
    // Moves the first idle pick-up effect to `point` and plays it (nothing when all play).
    void PlayEffectEatCoins(glm::vec3 point);
    void PlayEffectEatItems(glm::vec3 point);
    // Shows the balloon's confetti at `point`; it switches itself off when done.
    void PlayBalloonPuff(glm::vec3 point);

private:
    // The item each reveal effect follows. The effects stay children of the pool: parented to
    // an item they would grow its child list, an allocation in play for each item's first.
    std::vector<Ref<GameObject>> parCoinTargets_;
    void LayCoin(GameObject& coin, float x);
    void LayItems();
    void NewLaneRun();
};

// Builds the sky pools and effects (20 sky coins, one sky power-up of each flight-safe kind and
// of the flights, 6 effects of each list) on a new object kept through scene loads and
// registers it as Modules::poolOthers. Returns the existing one when already built.
HighItemsController& BuildHighItems();

// The sky stream part of the state dump.
void DumpHighItems(Json& out);
