#pragma once
// The running hero: lanes, jump, roll, falls and bounce-back driven by the game page's swipes,
// its per-frame order of work and restart, the ground queries the track uses, and its contacts
// with ground, trains, barriers and walls (landings, stumbles, the four crash kinds, the fall
// out of the world). The animation kinds it requests and the run style live here too.

#include <string>
#include <vector>

#include "game/state/Modules.h"
#include "game/world/TerrainController.h"
#include "game/world/WorldTypes.h"
#include "platform/anim/anim.h"
#include "platform/physics/physics.h"

// The hero's state, mirrored by the chaser.
enum class StatusHero : int32_t { idle = 0, run = 1, jump = 2, down = 3, left = 4, right = 5, fall = 6, fallA = 7, fallB = 8, fallC = 9 };

// Where a contact touched the hero; `top` is never produced.
enum class TypeCollider : int32_t { top = 0, bottom = 1, right = 2, left = 3, front = 4, slower = 5 };

// Animation kinds; 2 to 11 are also the run styles.
enum class TypeAniRun : int32_t {
    none = 0, idleMenu, runNormal, runMagnet, runSkis, runSkisMagnet, runRocket, runRocketMagnet, runCable,
    runCableMagnet, runJumper, runBonus, jumpNormal, jumpPower, jumpMagnet, jumpMagnetPower, jumpSkis, jumpSkisPower,
    jumpSkisMagnet, jumpSkisMagnetPower, fallNormal, fallMagnet, fallSkis, fallSkisMagnet, fallRocket, fallCable,
    fallJumper, moveNormalLeft, moveMagnetLeft, moveSkisLeft, moveSkisMagnetLeft, moveRocketLeft, moveRocketMagnetLeft,
    moveCableLeft, moveCableMagnetLeft, moveNormalRight, moveMagnetRight, moveSkisRight, moveSkisMagnetRight,
    moveRocketRight, moveRocketMagnetRight, moveCableRight, moveCableMagnetRight, downNormal, downMagnet, downSkis,
    downSkisMagnet, callSkis, balloonUp, balloonDown, balloonDriver, seeSideLeft, seeSideRight, wallLeftSkis,
    wallRightSkis, wallLeftSkisMagnet, wallRightSkisMagnet, dieFront, dieBack, dieBackScene, dieCatch
};

namespace hero_detail {
inline constexpr const char* kStatusHeroNames[] = {"idle", "run", "jump", "down", "left", "right", "fall", "fallA", "fallB", "fallC"};
inline constexpr const char* kTypeColliderNames[] = {"top", "bottom", "right", "left", "front", "slower"};
inline constexpr const char* kTypeAniRunNames[] = {
    "none", "idleMenu", "runNormal", "runMagnet", "runSkis", "runSkisMagnet", "runRocket", "runRocketMagnet", "runCable",
    "runCableMagnet", "runJumper", "runBonus", "jumpNormal", "jumpPower", "jumpMagnet", "jumpMagnetPower", "jumpSkis",
    "jumpSkisPower", "jumpSkisMagnet", "jumpSkisMagnetPower", "fallNormal", "fallMagnet", "fallSkis", "fallSkisMagnet",
    "fallRocket", "fallCable", "fallJumper", "moveNormalLeft", "moveMagnetLeft", "moveSkisLeft", "moveSkisMagnetLeft",
    "moveRocketLeft", "moveRocketMagnetLeft", "moveCableLeft", "moveCableMagnetLeft", "moveNormalRight",
    "moveMagnetRight", "moveSkisRight", "moveSkisMagnetRight", "moveRocketRight", "moveRocketMagnetRight",
    "moveCableRight", "moveCableMagnetRight", "downNormal", "downMagnet", "downSkis", "downSkisMagnet", "callSkis",
    "balloonUp", "balloonDown", "balloonDriver", "seeSideLeft", "seeSideRight", "wallLeftSkis", "wallRightSkis",
    "wallLeftSkisMagnet", "wallRightSkisMagnet", "dieFront", "dieBack", "dieBackScene", "dieCatch"};
static_assert(std::size(kTypeAniRunNames) == static_cast<size_t>(TypeAniRun::dieCatch) + 1, "a name for every kind");
}  // namespace hero_detail

TRV_WORLD_NAMED_ENUM(StatusHero, hero_detail::kStatusHeroNames);
TRV_WORLD_NAMED_ENUM(TypeCollider, hero_detail::kTypeColliderNames);
TRV_WORLD_NAMED_ENUM(TypeAniRun, hero_detail::kTypeAniRunNames);

using ClipRef = Ref<AnimationClip>;
using ClipList = std::vector<Ref<AnimationClip>>;

class HeroController : public Component, public HeroRevive, public HeroGround {
public:
    // ---- Movement (class defaults; the character templates carry the game's tuning) ------
    float numSpeedAct = 2;          // multiplier of every movement speed below
    float moveLeftRight = 5;        // lane spacing, units
    float speedMoveLeftRight = 1;   // lane change: numSpeedAct × this units per second
    float speedMoveBack = 1;        // bounce-back: numSpeedAct × this × timeMore units per second
    float jumpNormalHeight = 5, speedJumpNormal = 1;  // above the take-off point; rise speed factor
    float jumpPowerHeight = 7, speedJumpPower = 1;    // with sneakers
    float jumpRocketHeight = 20, speedJumpRocket = 1; // jetpack rise, absolute height
    float jumpJumperHeight = 20, speedJumpJumper = 1; // trampoline rise, absolute height
    float jumpCableHeight = 20, speedJumpCable = 1;   // hoverbike rise, absolute height
    float jumpBonusHeight = 10, speedJumpBonus = 1;   // bonus-road rise, absolute height
    float timeFallJumper = 2;       // seconds the trampoline jump hangs at the top
    float timeFallPower = 0.3f;     // seconds the sneaker jump hangs at the top
    float timeFallNormal = 0.2f;    // seconds every jump hangs at the top before falling
    float countTimeFallJumper = 0, countTimeFallPower = 0, countTimeFallNormal = 0;
    Ref<GameObject> myCollider;     // the collision volume (a child)
    float originScaleY = 1, originScaleX = 1, originPointY = 0.5f;  // its local scale y, x and position y
    Ref<GameObject> pointCheckRay;  // origin of the up and down ray queries
    int numberLaneOld = 0, numberLaneNew = 0;  // lane now, lane moving to (−1, 0, +1)
    glm::vec3 oldPointBefore{0.0f};  // where the last lane started from; bounce-back target
    int sightCheckMove = 1, sightCheckBack = 1;  // signs of the lane move and the bounce-back
    float speedMove = 1, speedJump = 1, speedBack = 1;  // current speeds, units per second
    float maxHeightJump = 100;      // height the current rise aims at
    float timeLerpJump = 100;       // camera follow lag asked for by the current jump
    float timeBeginJump = 0;        // divisor of the rise speed, 1 → 1.5 during a rise
    bool isDown = false;            // rolling
    bool mesStartMove = false, doneMoveLeftRight = true, stopMoveLeftRight = false;
    bool mesStartJump = false, doneJumpHero = true, checkFalling = false;
    bool mesStartBack = false, doneBackHero = true;
    int handleJumpSkisWall = 0;     // hoverboard wall ride: 0 none, 1 left wall, 2 right wall
    int addMoreMove = 0;            // buffered move: 0 none, 1 left, 2 right, 3 up, 4 down
    std::vector<Ref<Collider>> listCollCheck;  // obstacle parts near the hero at a bounce-back
    Ref<GameObject> checkEnterExitCol;  // the object the hero last landed on
    int onlyShowMenu = 0;           // ≥ 1: a menu display copy that does none of this
    bool overBonusRoad = false;     // the hero has left the bonus road

    // ---- Balloon flight and bonus road (HeroBalloon.cpp) -------------------------------------
    float balloonHeight = 100;      // flight height, units
    float speedBalloonFly = 1;      // rise speed factor
    float speedFlying = 1;          // current rise speed, units per second
    float timeFlying = 2;           // seconds at the top before the fall
    float runTimeFlying = 0;        // seconds spent at the top so far
    bool isFlying = false;          // the top has been reached
    bool mesFlyBalloon = false;     // the flight runs
    Ref<GameObject> myHotAirBalloon;  // the balloon copy carried by the hero
    bool hideMeshBonus = false;     // models hidden while the bonus road's cover shows

    // ---- Contacts ---------------------------------------------------------------------------
    TypeCollider typeCollider = TypeCollider::front;  // the last classification
    Ref<GameObject> skisNow;        // the attached hoverboard model
    Ref<GameObject> itemCamera;
    StatusHero statusHero = StatusHero::run;

    // ---- Animation and character ------------------------------------------------------------
    Ref<Animation> aniHero;
    ClipRef aniRunNormal, aniRunMagnet, aniRunSkis, aniRunSkisMagnet, aniRunRocket, aniRunRocketMagnet, aniRunJumper,
        aniRunCable, aniRunCableMagnet, aniRunBonus;
    ClipList aniJumpNormal, aniJumpPower, aniJumpMagnet, aniJumpMagnetPower, aniJumpSkis, aniJumpSkisPower,
        aniJumpSkisMagnet, aniJumpSkisMagnetPower;
    ClipList aniDownNormal, aniDownMagnet, aniDownSkis, aniDownSkisMagnet;
    ClipRef aniLeftNormal, aniRightNormal, aniLeftMagnet, aniRightMagnet, aniLeftRocket, aniRightRocket,
        aniLeftRocketMagnet, aniRightRocketMagnet, aniLeftSkis, aniRightSkis, aniLeftSkisMagnet, aniRightSkisMagnet;
    ClipList aniLeftCable, aniRightCable, aniLeftCableMagnet, aniRightCableMagnet;
    ClipRef aniLeftSkisWall, aniRightSkisWall, aniLeftSkisWallMagnet, aniRightSkisWallMagnet;
    ClipRef aniFallNormal, aniFallMagnet, aniFallSkis, aniFallSkisMagnet, aniFallRocket, aniFallJumper, aniFallCable;
    ClipRef aniDieFront, aniDieBack, aniDieBackScene, aniDieCatch;
    ClipRef aniMoveUp, aniDriver, aniMoveDown;
    ClipRef aniIdleMenu, aniActionMenu, aniOhNoMenu, aniSideLeft, aniSideRight, aniCallSkis;
    float numSpeedAni = 3;          // base playback speed of every request
    TypeAniRun mesAniRunNow = TypeAniRun::runNormal;  // the kind now playing
    TypeAniRun typeAniRun = TypeAniRun::runNormal;    // the run style
    std::string idHero = "001";
    std::string codeBody = "N01";
    float costHero = 10000;
    int noteHero = 0;
    std::string iconSale;

    void Awake() override;
    void OnEnable() override;
    void Update() override;
    void OnCollisionEnter(const Collision& collision) override;
    void OnCollisionExit(const Collision& collision) override;

    // ---- Requests (act only in `play`) -----------------------------------------------------
    // With checkMoreMove a move that cannot be done now is kept as the one buffered move.
    void MoveLeft(bool checkMoreMove);
    void MoveRight(bool checkMoreMove);
    void MoveUp(bool checkMoreMove);
    void MoveDown(bool checkMoreMove);
    // The double tap: the tutorial step here; the hoverboard itself comes with the pick-ups.
    void UseSkis();
    // Puts the hero at the start of a run (run start, revive).
    void ReStart() override;

    // ---- Movement operations -----------------------------------------------------------------
    void MoveHero(bool moveLeft);
    void JumpHero();
    // Pushes the hero down: velocity cleared, then value × speedGame × numSpeedAct units/s down.
    void AddForceHero(float value);
    void RemoveForceHero(bool sleep);
    void SetRigibodyNormal();  // dynamic, gravity on, interpolation on
    bool ResetDown(bool addFore, bool checkDown);
    bool SetFallingAfterAction(bool addFore, bool checkDown);
    // True when ground lies within `heightCheck` units below pointCheckRay, or nothing at all
    // (a bonus-road piece counts until it begins to fall away).
    bool CheckNearGround(float heightCheck);
    void BackHero(float timeMore);
    void GetCollWhenBack();
    void HandleOnTerrain();
    void AutoControlLast();
    // Snaps the hero into the lane of a pick-up at x = `pointItems` (rounded: beyond ±1 is an outer lane).
    void SetLaneFollowItem(float pointItems);
    // The ground height under the middle lane at the hero's depth.
    float GetGroundNear() override;

    // ---- Contacts and crashes ------------------------------------------------------------------
    // The class of a contact with `other` (touched through `otherCollider`, when known) at
    // world point `point` (no point: `front`).
    TypeCollider ClassifyContact(const Collider* otherCollider, const GameObject& other, const glm::vec3* point) const;
    void ColliderObjectSlowSpeed();
    void ColliderWithBarrier(TypeFalling typeDie);
    void RebornSkis();
    void ShowBoxSaveMe();
    void ShowPanelCrack();
    void UpdateFarEnemy();
    void SetStopGame();

    // ---- Animation --------------------------------------------------------------------------
    // Plays `clip` as kind `typeAni`: speed numSpeedAni × speedMore + speedAdd, capped at
    // maxSpeed unless that is −1. Nothing without a player or a clip.
    void CallAniNew(const ClipRef& clip, TypeAniRun typeAni, bool loopAni, float speedMore, float speedAdd, float maxSpeed);
    void ReturnRunBasic();
    void SetReturnRunBasic(bool autoReturn);
    bool CheckAniRunBasic() const;
    bool CheckAniAllowReturnRun() const;
    bool CheckAniAllowJump() const;
    bool CheckAniAllowDown() const;
    void SetAniFalling();

    // ---- HeroRevive ---------------------------------------------------------------------------
    // The hero has no chaser yet (the chaser comes with its own component).
    void ResetItemUse() override;  // HeroItems.cpp
    void ClearAroundHero(float radius) override;
    void RestartEnemy() override {}
    void SetStatusRun() override { statusHero = StatusHero::run; }
    void HoldAfterRun() override;
    // The menu's hero: at the start point on the resume chunk's ground, at rest, body normal.
    void PlaceAtMenuStart();

    static constexpr size_t kMaxCollCheck = 64;

    // ---- Camera, chaser, display copies and run styles (HeroStates.cpp) ---------------------
    // The main camera's follow lag, seconds (nothing without a camera controller).
    void SetCameraFollow(float lag) const;
    // The follow lag back to the camera's resting one.
    void ResetCameraFollow() const;
    // The rise of a flight tips the camera's pitch down by `degrees`, not below 0.
    void LowerCameraPitch(float degrees) const;
    // The chaser at once at the place of the distance level (the catch).
    void PlaceEnemy() const;
    // Plays a clip on a display copy at `speedAni`, looped or once, from where it stands;
    // returns its length ÷ speed, seconds (0 without the player or the clip).
    float CallAniMenu(const ClipRef& clip, float speedAni, bool loopAni);
    // A display copy: ≥ 1 loses its body and collision volume, ≥ 2 also its shadow.
    void SetupShowMenu(int indexValue);
    bool CheckAniAllowSkis() const;
    void SetAniAddMagnet();
    void SetAniRemoveMagnet();
    void SetAniAddSkis();
    void SetAniRemoveSkis();
    void SetAniAddRocket();
    void SetAniAddCable();
    void SetAniAddJumper();
    void SetAniAddBalloon();
    void SetAniAddBonus();
    void SetAniRemoveJumperRocketCable();
    void SetAniAfterFall();

    // ---- Pick-ups and power-ups (HeroItems.cpp) ----------------------------------------------
    Ref<GameObject> mySkis;          // the hoverboard template of the hero (none: the chosen board's)
    Ref<GameObject> skisHide;        // the hoverboard model hidden during a flight
    std::string valueChallenge;      // the last challenge letter taken
    int indexChallenge = -1;

    // The hero's trigger volume touched a collectible.
    void OnTriggerEnter(Collider& other) override;
    // The effect of one collectible of kind codeItem found at sideways position pointXItems
    // (useBuy: from a consumable button).
    void RunFunctionItem(TypeItems codeItem, float pointXItems, bool useBuy);
    // The double tap's hoverboard: in play, none running, no flight, one owned.
    void UseSkisItem();
    void RemovePowerItem();
    void RemoveMagnetItem(bool setAni);
    void RemoveXPointItem();
    void RemoveSkisItem(bool setAni);
    void RemoveRocketItem(bool setAni);
    void RemoveJumperItem(bool setAni);
    void RemoveCableItem(bool setAni);
    // Closes every progress panel of that kind, with its end work.
    void RemoveProgress(TypeItems codeItem);
    // The same; without handleContent the power-up is left to the caller to end.
    void CloseProgress(TypeItems codeItem, bool handleContent);
    // Flight effect: track factor speedAddUseRocket × factor, speed lines, collision volume twice as wide.
    void CreateEffectItemFly(float factor);
    void RemoveEffectItemFly();
    void UpdateXPoint();  // timed call: the multiplier label
    // Hoverbike permission under a roof (timed call every 0.5 s during a run).
    void CheckCeintBlock();
    // Timed call 2 s after a gate: the camera follows the hero again and the gate goes back,
    // hidden, to its chunk (pooled chunks keep their gates).
    void SetBackObjectFollow();

    // ---- Balloon flight and bonus road (HeroBalloon.cpp) -------------------------------------
    // The rising clip is over: the flight up towards balloonHeight begins.
    void FlyBalloon();
    // Per frame: the rise, the new district at the top, the wait there and the fall.
    void RunFlyBalloon();
    // The flight is over: the hero is handed to physics and falls.
    void SetFallBalloon();
    // Timed call 3 s after the landing: the balloon left on the ground goes.
    void DestroyBalloon();
    // Leaves the bonus road behind the cover: 0 a fall, 1 a crash, 2 the box. Once per exit.
    void SetDownBonusRoad(int typeAni);
    // Timed call every 0.1 s until the cover shows: back to the district left, from height 20.
    void CheckEffectBonusDone();

private:
    void RunMoveHero();
    void RunJumpHero();
    void RunBackHero();
    void SetDoneMoveLeftRight();
    void SetFallJumpHero();
    void SetDoneBackHero();
    // A bounce-back to the lane set out from unless one runs, with the lane move done and frozen.
    void BackHeroFrozen(float timeMore);
    void MoveSideways(bool left, bool checkMoreMove);
    void CheckOutOfWorld();
    void EndSlowDown();
    void CarryBalloon(GameObject& item);
    void TakeBalloon(float pointXItems);
    void LandBalloon(GameObject* ground);
    void TakeRoadBonus(float pointXItems);
    void TakeBoxBonus();
    void HoldBonusTop();
    void ShowModelsBonus(bool shown);
    void EndAllPowerUps();
    void PlayRun();
    void PlayMove(bool left);
    void PlayDie(TypeFalling kind);
    void SetColliderHeight(float factor);
    Rigidbody* Body() const;
    void ShowGuide(std::string_view textKey, float arrowAngle, bool arrowShown);
    bool Flying() const { return Modules::useJumper || Modules::useRocket || Modules::useCable; }

    bool originCaptured_ = false;
    Ref<GameObject> gateChunk_;          // where itemCamera came from
    glm::vec3 gatePoint_{0.0f};          // its local position there
};

// Plays `clip` on `player` at `speed` with `wrap`, from its start or (restart false) from where
// it stands, adding the clip when the player lacks it. False when it cannot be played.
bool PlayClipOn(Animation& player, AnimationClip& clip, float speed, WrapMode wrap, bool restart);

// One hero per character code: the kit's body, a dynamic body, the collision volume, the trigger
// volume, pointCheckRay and the tuning from content/kit/characters.json. Inactive, kept through
// scene loads; registered in Modules::listHeroUse. Built once per program.
void BuildHeroTemplates();
// A hero template by character code (nullptr when unknown).
GameObject* BuildHeroTemplate(std::string_view code);
// The hoverboard template of `code`, built from the kit the first time with its magnet and
// kept in Modules::listSkisUse under its code (nullptr when the kit has no such board).
GameObject* BuildBoardTemplate(std::string_view code);
// The run hero of `codeHeroUse` at the start point, registered as Modules::mainCharacter.
HeroController* CreateHero(GameObject* parent = nullptr);

// Registers the game's 24 sound clips in the store and a pool of one-shot players (kept through
// scene loads) as Modules::audioSource.
void RegisterGameSounds(int players = 8);

// The hero part of the state dump: every registered field and where it is.
void DumpHero(Json& out);

// The carried-model templates (sneakers, magnet, jetpack, hoverbike) with their magnets, built
// once from the kit, kept through scene loads and registered in the store with the power-up icons.
void RegisterCarriedModels();
// Hangs a hidden copy of every carried-model template on `hero`'s bones, so that a power-up
// taken in a run shows its copy and makes none.
void PrepareCarriedModels(GameObject& hero);
// The models attached to the hero by name ("hero.carried" in the dump).
void DumpCarried(Json& out);
