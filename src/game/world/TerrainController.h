#pragma once
// The endless track: lays pooled chunks end to end, moves them towards the hero late in each
// frame and recycles the one fallen behind, switches scenes (new districts, the bonus road laid
// backwards and then run forwards), ramps the speed, pushes the world back after a crash,
// saves where the run ended and rebuilds the track there; adds the distance score and keeps
// the rival indicator.

#include <string>
#include <vector>

#include "game/world/CreatePoolTerrains.h"
#include "platform/core/core.h"

class TerrainInformation;

// What the track asks of the hero: the ground height under it. The hero's controller
// implements it; the track finds it on Modules::mainCharacter.
class HeroGround {
public:
    virtual ~HeroGround() = default;
    virtual float GetGroundNear() = 0;
};

class TerrainController : public Component {
public:
    int indexScenesNow = 0;                  // current scene in the pool
    std::vector<int> listIndexScenesNormal;  // scene indexes of the city districts
    std::vector<int> listIndexScenesBonus;   // scene indexes of the bonus roads
    int maxShowTerrainFront = 4;  // chunks shown while running forward
    int maxShowTerrainBack = 4;   // chunks shown while a bonus scene is laid backwards
    int originMaxShowFront = 4;   // the configured values, copied when the track starts
    int originMaxShowBack = 4;
    int runFront = 1;             // +1 laying forward, −1 backward (bonus preview)
    std::vector<Ref<GameObject>> listShowTerrain;  // shown chunks, oldest first
    int runCodeTerrain = 0;       // sequence position of the next chunk to lay
    float pointCodeTerrain = 0;   // z of the first chunk of an empty track
    std::string listCodeTerrain;  // forced codes for the next forward chunks, ";"-joined
    float numEditSpeed = 0.75f;   // world units per second per unit of game speed
    float pointBySpeed = 1;       // score per world unit travelled
    float timeChangeSpeed = 3;    // seconds between speed-ramp steps
    float stepSpeedMove = 0.001f; // speed added per ramp step
    float destanShowMore = 15;    // margin of the recycling tests, units
    Ref<GameObject> effectAvatar;        // template of the rival passing effect
    Ref<GameObject> containEffectAvatar; // HUD object the passing effects go under
    Ref<CreatePoolTerrains> poolTerrains;
    float oldSpeedGame = 1;       // game speed kept while a bonus scene is previewed
    int oldIndexScenesNow = -1;   // normal scene to return to after a bonus scene; −1 none
    float pointFirst = 0;         // z of the oldest chunk when the crash push-back began
    float distanEffect = 3;       // length of the push-back, units
    float speedEffect = 0.25f;    // push-back per frame, units
    float oldTimeEffect = 0;      // game time of the last passing effect
    float oldTimeLoad = 0;        // game time of the last picture download started here

    // The one track of the scene (or null).
    static TerrainController* instance();

    void Awake() override;
    void Start() override;
    void OnDestroy() override;
    // Moves and recycles the chunks, then adds the score (late in the frame).
    void LateUpdate() override;

    // Rebuilds the track at the saved run position (a new game is prepared).
    void ResetTerrain();
    // Replaces the track by normal scene `indexScene` (−1: back from a bonus scene, else a
    // random other one).
    void SetNewScene(int indexScene);
    // Replaces the track by a random bonus scene laid backwards from its last chunk.
    void SetBonusScene();
    // Lays the next chunk; `handleSafe` spreads its content reset over frames.
    void AddNewTerrain(bool handleSafe);
    // (scene, sequence position of the oldest shown chunk, its z, hero ground height); sets
    // the forced codes that rebuild the shown alternatives.
    glm::vec4 GetPointRunTerrain();
    // Appends the codes of the shown chunks, ";"-joined, to listCodeTerrain.
    void GetListCodeTerrainNow();
    // Speed-ramp steps, run as timed calls by these names.
    void UpdateSpeedMap();
    void UpdateSpeedBack();
    // One rival passing effect: `picture` and `caption` on a copy of effectAvatar (1 s).
    void CreateEffectAvatar(const Ref<Asset>& picture, const std::string& caption);
    // Downloads a rival picture into the indicator's "Avatar" (at most one per 0.2 s).
    Routine LoadImage(std::string url);

    // The descriptor of a shown chunk (null for a missing one).
    static TerrainInformation* Info(const Ref<GameObject>& chunk);
    // The instance list of the current scene (null while the pool lacks it).
    const std::vector<Ref<GameObject>>* InstancesNow() const;
    const std::vector<std::string>* CodesNow() const;
    // Total world units the track has moved towards the hero since it was last rebuilt.
    double distanceMoved() const { return distanceMoved_; }

private:
    void StartTrack();
    void PushBackAfterCrash();
    void MoveAndRecycle();
    void ScoreStep(float distance);
    void RivalCheck();
    void HideShown();
    void ReverseToForward(bool handleSafe);
    bool IsNormalScene(int index) const;
    bool ValidScene(int index) const;
    void ScheduleSpeedMap();

    bool trackStarted_ = false;
    double distanceMoved_ = 0;
    std::string captionShown_;  // the name the indicator shows for its current target
};

// Saves the run position of the track into the store and the settings store (installed as
// Modules::UpdateIndexRunTerrain while a track exists).
void UpdateIndexRunTerrain();

// Shows the bonus-road banner; `typeMessage` is kept in Modules::oldTypeMessage.
void ShowMessageBonusRoad(int typeMessage);

// Writes a score as at least seven digits, zero-padded ("0001234"), into `out` (≥ 24 bytes);
// returns the length.
int FormatScore(float score, char* out, size_t size);
