#pragma once
// Collectibles and track markers on a chunk (ItemInformation), and the sinking pieces of the
// bonus road (BonusRoadDown).

#include "game/world/WorldTypes.h"
#include "platform/core/core.h"

// The kit builds the pick-up models at the hero's hand size; the track shows them this many
// times larger.
inline constexpr float kPickupScale = 2;

class ItemInformation : public Component {
public:
    TypeItems typeItem = TypeItems::coin;
    int percentShow = 100;        // chance in percent of being shown when the chunk is laid
    Ref<GameObject> objectOther;  // the substitute shown instead, or none
    Ref<GameObject> pointFllow;   // nextGate: the point the camera follows past the gate
    Ref<GameObject> meshShow;     // the turning model; built at show time for markers
    float speedRotate = 50;       // degrees per second about the vertical axis
    bool heightItem = false;      // hangs at flying height
    std::string valueText;        // challenge marker: its letter
    int indexText = -1;           // challenge marker: the letter's index in the word
    bool checkShowItems = false;  // its visible parts wait to be revealed
    bool startNow = false;        // shown and active

    // The show-or-substitute decision; when shown, prepares the look.
    void CallStart();
    // Inactive again, the model's rotation back to zero (taken, cleared, magnet done).
    void ResetItem();
    // Turning, hiding 10 units behind the hero, and the reveal 50 units ahead.
    void FixedUpdate() override;
};

class BonusRoadDown : public Component {
public:
    Ref<GameObject> parentTran;     // the object that is moved
    glm::vec2 timeFall{0.1f, 0.5f}; // range of the pause before the final drop, seconds
    float timeDownStart = 0.2f;     // seconds of the first dip
    float timeDownEnd = 0.4f;       // seconds of the rebound
    float timeDownTrap = 2;         // seconds of the final drop
    float speedDownStart = 16;      // units per second
    float speedDownEnd = 8;
    float speedDownTrap = 70;
    bool statusRun = false;
    float runStart = 0, runEnd = 0, runTrap = 0;
    bool startRunStart = false, startRunEnd = false, startRunTrap = false;
    int percentPlay = 100;          // chance in percent that a touch triggers the piece

    void OnEnable() override;
    // A touch by the hero ("QZT-Hero") triggers the dip, once per activation.
    void OnCollisionEnter(const Collision& collision) override;
    void Update() override;
    // The final drop (a timed call after the rebound).
    void StartTrap();

private:
    glm::vec3 restPoint_{0.0f};  // parentTran's local position before its first dip
    bool restKnown_ = false;
};

class TerrainController;
// Appends the shown collectibles of the shown chunks to the dump's `ahead` list: kind, lane,
// z, y and whether they have been revealed.
void DumpAheadCollectibles(const TerrainController& track, Json& ahead);
