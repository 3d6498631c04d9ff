#pragma once
// The one global game state: economy and progress, settings, the values of the current run,
// power-up flags, shared tuning, mission working data and the scene references every
// subsystem reaches without a search. Static members only; main thread only.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/state/GameTypes.h"
#include "platform/audio/audio.h"
#include "platform/core/core.h"
#include "platform/services/services.h"

enum class TypeItems;  // game/world/WorldTypes.h

using StringList = std::vector<std::string>;
using FloatList = std::vector<float>;
using ObjectRef = Ref<GameObject>;
using ObjectList = std::vector<Ref<GameObject>>;
// A picture (icon, flag, avatar): a texture or sprite asset of the render/UI modules.
using PictureRef = Ref<Asset>;
using PictureList = std::vector<Ref<Asset>>;

// A mission item kind: its icon and the model put on a mission marker.
struct ListMissionsClass {
    PictureRef icon;
    ObjectRef model;
    ListMissionsClass() = default;
    ListMissionsClass(PictureRef iconInput, ObjectRef modelInput) : icon(iconInput), model(modelInput) {}
};

// A challenge letter: its text and the model put on a challenge marker.
struct ListChallengeClass {
    std::string value;
    ObjectRef model;
    ListChallengeClass() = default;
    ListChallengeClass(std::string valueInput, ObjectRef modelInput)
        : value(std::move(valueInput)), model(modelInput) {}
};

// Mission and challenge descriptors in the state dump and in prefabs.
template <>
struct detail::FieldCodec<ListMissionsClass> {
    static constexpr bool kHasRefs = true;
    static void Remap(ListMissionsClass& v, const RemapFunction& map) {
        FieldCodec<PictureRef>::Remap(v.icon, map);
        FieldCodec<ObjectRef>::Remap(v.model, map);
    }
    static void Write(const ListMissionsClass& v, Json& out, const WriteContext& context) {
        out = Json::object();
        FieldCodec<PictureRef>::Write(v.icon, out["icon"], context);
        FieldCodec<ObjectRef>::Write(v.model, out["model"], context);
    }
    static void Read(ListMissionsClass& v, const Json& in, const ReadContext& context) {
        if (!in.is_object()) return;
        if (in.contains("icon")) FieldCodec<PictureRef>::Read(v.icon, in["icon"], context);
        if (in.contains("model")) FieldCodec<ObjectRef>::Read(v.model, in["model"], context);
    }
};

template <>
struct detail::FieldCodec<ListChallengeClass> {
    static constexpr bool kHasRefs = true;
    static void Remap(ListChallengeClass& v, const RemapFunction& map) { FieldCodec<ObjectRef>::Remap(v.model, map); }
    static void Write(const ListChallengeClass& v, Json& out, const WriteContext& context) {
        out = Json::object();
        out["value"] = v.value;
        FieldCodec<ObjectRef>::Write(v.model, out["model"], context);
    }
    static void Read(ListChallengeClass& v, const Json& in, const ReadContext& context) {
        if (!in.is_object()) return;
        if (in.contains("value") && in["value"].is_string()) v.value = in["value"].get<std::string>();
        if (in.contains("model")) FieldCodec<ObjectRef>::Read(v.model, in["model"], context);
    }
};

// An operation that another subsystem adds to the store. Until its subsystem installs it a
// call does nothing, so the run lifecycle works before every subsystem exists, but never
// silently: the first such call says in the log which operation is missing.
template <class... Args>
class StoreOperationOf {
public:
    explicit StoreOperationOf(const char* name) : name_(name) {}
    void Install(std::function<void(Args...)> operation) { operation_ = std::move(operation); }
    bool installed() const { return static_cast<bool>(operation_); }
    void operator()(Args... args) const {
        if (operation_) operation_(args...);
        else if (!reported_) {
            reported_ = true;
            LogWarning("%s: no subsystem has installed it yet; nothing was done", name_);
        }
    }

private:
    const char* name_;
    std::function<void(Args...)> operation_;
    mutable bool reported_ = false;
};
using StoreOperation = StoreOperationOf<>;

// What a revive asks of the hero, the chaser and the track around the hero. The hero's
// controller component implements it; the revive finds it on `Modules::mainCharacter`.
class HeroRevive {
public:
    virtual ~HeroRevive() = default;
    virtual void ResetItemUse() = 0;  // drop every carried power-up model
    virtual void ReStart() = 0;       // the hero runs again
    // Resets and hides obstacles and collectibles (not gates or tunnel markers) whose collision
    // volume overlaps a sphere of `radius` units around the hero.
    virtual void ClearAroundHero(float radius) = 0;
    virtual void RestartEnemy() = 0;  // the chaser restarts at its current distance level
    virtual void SetStatusRun() = 0;  // hero state `run`
    // The run's end is decided: the body holds still where it lies (no gravity, nothing pushes
    // it) until the menu places it at the start point again.
    virtual void HoldAfterRun() = 0;
};

// The full-screen advertisement networks as the run end uses them; the monetization
// subsystem installs one in `Modules::ads`.
class InterstitialAds {
public:
    static constexpr int kPlacementCount = 3;
    virtual ~InterstitialAds() = default;
    // Asks the first network to preload its default placement and the three others.
    virtual void PreloadInterstitials() = 0;
    virtual bool IsPlacementReady(int index) = 0;  // index 0..2, the fixed order
    virtual void ShowPlacement(int index) = 0;
    virtual bool IsDefaultReady() = 0;
    virtual void ShowDefault() = 0;
    virtual bool IsVideoReady() = 0;  // the second network
    virtual void ShowVideo(const std::string& placement) = 0;
    // A new run is prepared: the ad-unit network's interstitial loads, or shows once loaded.
    virtual void RequestInterstitial() {}
};

// Scene operations that belong to modules wired by the app (text labels, animation triggers,
// particle effects). Each does nothing on a missing object or while no handler is installed.
struct SceneOps {
    using TextHandler = std::function<void(GameObject& label, std::string_view text)>;
    using NameHandler = std::function<void(GameObject& object, std::string_view name)>;
    using ObjectHandler = std::function<void(GameObject& object)>;

    static inline TextHandler setText;        // the label's text
    static inline NameHandler setTrigger;     // an animation trigger ("TriOpen", "TriClose")
    static inline ObjectHandler playEffect;   // (re)starts a particle effect

    static void SetText(const ObjectRef& label, std::string_view text);
    static void SetTrigger(const ObjectRef& object, std::string_view trigger);
    static void PlayEffect(const ObjectRef& effect);
    static void SetActive(const ObjectRef& object, bool active);
    // Shows `page`, hides `from` and calls the page component's CallStart on its child
    // "MainCamera" (the page switching convention).
    static void SwitchPage(const ObjectRef& page, const ObjectRef& from);
};

// A rewarded video advertisement as the revive and the menu's free rewards use it; the
// monetization subsystem installs one in `Modules::rewarded`.
enum class VideoResult { failed, skipped, finished };
// Which networks may serve: the menu's rewards use the video network only, the revive falls
// back to the zone network's rewarded interstitials.
enum class RewardedNetworks { video, videoThenZone };
class RewardedVideos {
public:
    virtual ~RewardedVideos() = default;
    virtual bool IsRewardedReady(RewardedNetworks networks) = 0;
    // Asks the zone network to load its rewarded interstitials (the revive dialog opens).
    virtual void LoadRewarded() {}
    // Shows the video; `done` is called once on the main thread with its result, after the
    // video's end (finished) or its skip, close or failure.
    virtual void ShowRewarded(RewardedNetworks networks, std::function<void(VideoResult)> done) = 0;
};

// Which run reset puts a store field back to its class default: `newRun` fields by ResetGame,
// `newRunAndRevive` fields by ResetGame and RebornGame.
enum class StoreReset { never, newRun, newRunAndRevive };

class Modules {
public:
    Modules() = delete;

    // ---- 1. Persistent economy and progress (loaded by LoadDataSave) -------------------
    static inline int versionCode = 2;  // data version of this build
    static inline int totalKey = 10;
    static inline int totalCoin = 0;
    static inline float totalScore = 100;  // best score
    static inline int totalSkis = 5;       // hoverboards owned
    static inline int totalScoreBooster = 0;
    static inline int totalHeadStart = 0;
    static inline int levelUpgradePower = 0;  // upgrade levels 0..maxLevelItem
    static inline int levelUpgradeMagnet = 0;
    static inline int levelUpgradeRocket = 0;
    static inline int levelUpgradeXPoint = 0;
    static inline int levelUpgradeCable = 0;
    static inline int levelUpgradeSkis = 0;
    static inline std::string codeHeroUse = "001";
    static inline std::string codeSkisUse = "001";
    static inline StringList listHeroUnlock = {"001"};
    static inline StringList listSkisUnlock = {"001"};
    static inline std::string gameGuide = "YES";  // "NO" once the tutorial is done
    static inline int bonusFirst = 0;             // 1 once the first-game-over bonus was given
    static inline int bonusWin = 0;
    static inline int totalWin = 0;
    static inline int indexTypeTerrain = 0;  // resume point of the track
    static inline int indexRunTerrain = 0;
    static inline float pointRunTerrain = 0;
    static inline float pointHeroTerrain = 0;
    static inline std::string listCodeTerrain = "";  // ';'-separated chunk codes
    static inline int coinMaxInvite = 5000;
    static inline int clickRate = 0;
    static inline int autoCheckLang = 1;
    static inline int totalUseGame = 0;  // program starts, capped at 1000
    static inline std::string namePlayOnline = "";
    static inline std::string nameRoomOnline = "";
    static inline std::string dataMissionsUse = "";
    static inline std::string dataChallengeUse = "";
    static inline std::string dataMissionsOld = "";
    static inline std::string dataChallengeOld = "";

    // ---- 2. Settings ------------------------------------------------------------------
    static inline int indexLanguage = 0;
    static inline int volumeBackground = 1;  // music on 1 / off 0, also its volume
    static inline int volumeAction = 1;      // sound effects on 1 / off 0
    static inline int reducedEffect = 0;     // 0 high, 1 medium, 2 low
    static inline int skyEffect = 0;
    static inline int valueSensitivity = 60;  // 0..100
    static inline int countryEnemy = 1;       // 1 country/world, 0 friends
    static inline int curvedWorld = 1;

    // ---- 3. Run values ----------------------------------------------------------------
    static inline StatusGame statusGame = StatusGame::menu;
    static inline float speedGame = 0.78f;
    static inline float maxSpeedGame = 1.5f;
    static inline float speedAddMoreUse = 1;
    static inline int coinPlayer = 0;
    static inline float scorePlayer = 0;
    static inline int xPointPlayer = 1;
    static inline int numberXpoint = 1;
    static inline int timeSaveMe = 0;  // revives used in this run
    static inline bool showScorePlay = false;
    static inline bool autoTapPlay = false;
    static inline int totalMysteryBox = 0;
    static inline bool startBonusRoad = false;
    static inline int distanceEnemy = 1;
    static inline bool runAffterDownBonus = false;
    static inline bool runGameOverEffect = false;
    static inline bool getPointFirst = false;
    static inline int stepGuide = 0;
    static inline bool startViewOnline = false;
    static inline float totalScoreNow = 0;
    static inline bool allowUseHoverbike = true;
    static inline bool gameOverDone = false;  // HandleGameOver ran for this run (cleared by ResetGame, RebornGame)
    static inline bool runEndSaved = false;   // the run's coins, best and resume point are saved (cleared by ResetGame)
    static inline bool runEndNewBest = false; // ... and the run set a new best score

    // ---- 4. Power-ups (durations are (first, second) seconds) ----------------------------
    static inline bool useSkis = false;
    static inline bool usePower = false;
    static inline bool useMagnet = false;
    static inline bool useRocket = false;
    static inline bool useJumper = false;
    static inline bool useXPoint = false;
    static inline bool useCable = false;
    static inline bool useBonus = false;
    static inline glm::vec2 timeUseSkis = {10, 12};
    static inline glm::vec2 timeUsePower = {5, 10};
    static inline glm::vec2 timeUseMagnet = {5, 10};
    static inline glm::vec2 timeUseRocket = {5, 10};
    static inline glm::vec2 timeUseXPoint = {5, 10};
    static inline glm::vec2 timeUseCable = {5, 10};
    static inline int maxLevelItem = 10;
    static inline float timeAddPerLevel = 3;
    static inline int maxHoverboard = 9999;
    static inline int maxHeadstart = 10;
    static inline int maxScorebooster = 7;

    // ---- 5. Shared tuning --------------------------------------------------------------
    static inline float moreSpeedAni = 0;
    static inline float maxSpeedAni = 1.75f;
    static inline int timeFarEnemy = 5;
    static inline float speedSlowCollider = 0;
    static inline float speedAddUseRocket = 2;
    static inline float rangeReborn = 100;  // revive clearing radius = rangeReborn × speedGame
    static inline float rangeRunObj = 100;
    static inline float rangeShowCoin = 50;
    static inline float rangeTakeOff = 30;
    static inline float rangeHireBack = 10;
    static inline float timeShowChest = 1.5f;
    static inline glm::vec2 KTCScenes = {480, 800};  // reference screen size
    static inline int coinBonusInvite = 300;
    static inline std::string itemBonusViewAds = "Skis";
    static inline std::string codeSkisReward = "002";
    static inline int oldTypeMessage = 2;
    static inline std::string nextPageOpenBox = "ShowAchievement";  // where the box page returns

    // ---- 6. Sound ----------------------------------------------------------------------
    static inline std::vector<Ref<AudioSource>> audioSource;  // pool of one-shot players
    static inline Ref<AudioClip> audioBackgrond;
    static inline Ref<AudioClip> audioRoadBonus;
    static inline Ref<AudioClip> audioButton;
    static inline Ref<AudioClip> audioTapPlay;
    static inline Ref<AudioClip> audioOpenBox;
    static inline Ref<AudioClip> audioSwipeMove;
    static inline Ref<AudioClip> audioSwipeUp;
    static inline Ref<AudioClip> audioSwipeDown;
    static inline Ref<AudioClip> audioUpSkis;
    static inline Ref<AudioClip> audioCollider;
    static inline Ref<AudioClip> audioColliderDie;
    static inline Ref<AudioClip> audioSurprise;
    static inline Ref<AudioClip> audioShowMessage;
    static inline Ref<AudioClip> audioRocket;
    static inline Ref<AudioClip> audioCable;
    static inline Ref<AudioClip> audioTrapoline;
    static inline Ref<AudioClip> audioBrokenGlass;
    static inline Ref<AudioClip> audioParReborn;
    static inline Ref<AudioClip> audioParColSkis;
    static inline Ref<AudioClip> audioBonusText;
    static inline Ref<AudioClip> audioEatBonusBox;
    static inline Ref<AudioClip> audioPoStart;
    static inline Ref<AudioClip> audioPoNear;
    static inline Ref<AudioClip> audioPoFar;
    static inline float maxPitchCoin = 0.95f;
    static inline float minPitchCoin = 0.75f;
    static inline float pitchCoin = 0.95f;
    static inline float numChangePith = 0.04f;  // pitch step per coin of a chain
    static inline float oldTime = 0;            // game time of the last coin of the chain
    static inline float oldTimePlayCoin = 0;    // game time the last coin sound started

    // ---- 7. Online race, rivals, leaderboards --------------------------------------------
    static inline std::string fbName = "Null";
    static inline std::string fbLinkAvatar = "Null";
    static inline PictureRef fbMyAvatar;
    static inline PictureRef fbEnemyAvatar;
    static inline StringList fbAvatarEnemy;
    static inline StringList fbNameEnemy;
    static inline FloatList fbHighScore;
    static inline int winNow = 0;
    static inline int loseNow = 0;
    static inline int failNow = 0;

    // ---- 8. Missions and challenges --------------------------------------------------------
    static inline std::vector<ListMissionsClass> listMissions;
    static inline std::vector<ListChallengeClass> listChallenge;
    static inline PictureList listIconBonus;
    static inline bool newMissions = false;
    static inline bool newChallenge = false;
    static inline std::string dataMissionsNew = "";
    static inline std::string dataChallengeNew = "";
    static inline int indexItemMissions = 0;
    static inline int totalItemMissions = 0;
    static inline int runItemMissions = 0;
    static inline int indexBonusMissions = 0;
    static inline int totalBonusMissions = 0;
    static inline int indexBonusChallenge = 0;
    static inline int totalBonusChallenge = 0;
    static inline StringList listTextRequire;
    static inline StringList listTextColect;

    // ---- 9. References registered by the scene ----------------------------------------------
    static inline ObjectRef containMainGame;  // pages
    static inline ObjectRef containHeroConstruct;
    static inline ObjectRef containAchievement;
    static inline ObjectRef containShopItem;
    static inline ObjectRef containHighScore;
    static inline ObjectRef containOpenBox;
    static inline ObjectRef textCoinPlay;  // head-up display labels
    static inline ObjectRef textScorePlay;
    static inline ObjectRef textXPointPlay;
    static inline ObjectRef textHighScore;
    static inline ObjectRef panelShowEatItemsLeft;  // in-run panels
    static inline ObjectRef panelShowEatItemsRight;
    static inline ObjectRef panelEffectAddPoint;
    static inline ObjectRef panelHighScoreNow;
    static inline ObjectRef panelViewEnemy;
    static inline ObjectRef panelGameGuide;
    static inline ObjectRef panelMissions;
    static inline ObjectRef panelChallenge;
    static inline ObjectRef panelBonus;
    static inline ObjectRef panelCrackGlass;
    static inline ObjectRef panelBGEffectBonus;
    static inline ObjectRef panelTextEffectBonus;
    static inline ObjectRef panelTextEffectWinLose;
    static inline ObjectRef parentResultOnline;
    static inline ObjectRef panelFakeCity;
    static inline ObjectRef containMesItems;  // power-up progress panels
    static inline ObjectRef containButtonBuy;  // in-run consumable buttons
    static inline ObjectRef containEffectAddPoint;
    static inline ObjectRef mesSaveMeBox;  // dialogs
    static inline ObjectRef mesNotEnoughKey;
    static inline ObjectRef bonusFirstBox;
    static inline ObjectRef resultOnlineBox;
    static inline ObjectRef parReborn;  // particle effects
    static inline ObjectRef parSkisCollider;
    static inline ObjectRef parSpeedFly;
    static inline ObjectRef mainCharacter;  // the hero
    static inline ObjectRef itemShoeLeft;
    static inline ObjectRef itemShoeRight;
    static inline ObjectRef itemMagnet;
    static inline ObjectRef itemRocket;
    static inline ObjectRef itemCable;
    static inline ObjectList listHeroUse;  // character templates
    static inline ObjectList listSkisUse;  // hoverboard templates
    static inline PictureList listIconItem;
    static inline PictureRef iconHeadStart;
    static inline PictureRef iconScoreBooster;
    static inline PictureRef iconAvatarNull;
    static inline ObjectRef listResources;  // carries the opponent list loader
    static inline ObjectRef poolTerrains;
    static inline ObjectRef poolOthers;  // shared pick-up pool
    static inline ObjectRef textDebug;   // developer overlay label

    // ---- Services installed by other subsystems ----------------------------------------------
    static inline InterstitialAds* ads = nullptr;  // not owned; null: no advertisement is ready
    static inline RewardedVideos* rewarded = nullptr;  // not owned; null: no video is ready
    static inline StoreOperation ResetMissions{"ResetMissions"};  // parse the active mission, zero its count
    static inline StoreOperation ResetChallenge{"ResetChallenge"};
    static inline StoreOperation UpdateValueMissions{"UpdateValueMissions"};  // the mission run panel: icon and "3/10"
    static inline StoreOperation UpdateValueChallenge{"UpdateValueChallenge"};  // the letter row, coloured by progress
    static inline StoreOperation EatMissionItem{"EatMissionItem"};  // the hero took a mission item
    // The hero took a challenge letter: the letter and its position, as the marker carried them.
    static inline StoreOperationOf<std::string_view, int> EatChallengeLetter{"EatChallengeLetter"};
    // Grants reward kind `indexBonus` (0 coins … 4 score boosters) of `valueBonus` and shows it
    // on panelBonus; an empty `title` hides the panel's title.
    static inline StoreOperationOf<int, std::string_view, int> BonusMissionsChallenge{"BonusMissionsChallenge"};
    static inline StoreOperation UpdateIndexRunTerrain{"UpdateIndexRunTerrain"};  // save the track's resume point
    static inline StoreOperation CancelRivalCheck{"CancelRivalCheck"};  // stop a pending rival check, retries back to 0
    // Puts every pick-up of the shared pool (`poolOthers`) back for a new run; the pick-up
    // pool installs it.
    static inline StoreOperation ResetAllItems{"ResetAllItems"};

    // ---- Helpers ---------------------------------------------------------------------------
    // Physics steps in `seconds`, rounded up (150 for 3 s at a 0.02 s step).
    static int SecondsToTimePerFrame(int seconds);
    // Puts `parent` on the layer named `layerName`, with `includeChildren` every descendant too
    // (the character pages; defined with the hero's models).
    static void SetLayer(GameObject& parent, std::string_view layerName, bool includeChildren);
    // Digits to a number, left to right, result × 10 + (c − '0'); "" is 0. No sign and no
    // check: a non-digit gives a wrong number. Saturates instead of overflowing.
    static int IntParseFast(std::string_view value);
    // One-shot sound on the first free player of `audioSource` (entry 0 when all play), with
    // the rising coin pitch and at most one coin sound per 0.1 s when `typeCoin`. Returns the
    // index of the player used, or -1 when nothing played.
    static int PlayAudioClipFree(const Ref<AudioClip>& clip, bool typeCoin);
    // Loops `clip` on the target's own player (added when missing) at volume volumeBackground.
    static void PlayAudioClipLoop(const Ref<AudioClip>& clip, GameObject* target);
    // The game page's swipe thresholds from valueSensitivity: each is its configured value
    // + round(2 × (50 − valueSensitivity) / 10) reference pixels (60 → −2, 0 → +10, 100 → −10).
    static void UpdateValueSensitivity();

    // ---- Run lifecycle ---------------------------------------------------------------------
    // Run values back for a new run; tidies the in-run panels. Called by the menu page reset.
    static void ResetGame();
    // The store's part of a revive: back to play, power-ups off, chaser far, one revive more.
    static void RebornGame();
    // Paid revive: 2^timeSaveMe keys. False, and nothing changes, when the player has fewer or
    // no revive is on offer (the run is not `over`, or its end was already decided).
    static bool HandleReborn();
    // The revive itself, shared by the key and the video path: power-ups dropped,
    // RebornGame, hero restart, effect and sound, clearing around the hero, chaser restart.
    static void RebornRescue();
    // Ends the run for good: resume point, coins and best score saved in one transaction (unless
    // the first bonus saved them already), then the advertisement, then the next page.
    static void HandleGameOver();
    // Leaving a run from the pause dialog: the same saves and then advertisement as a game over
    // (best score included) but no page opens; the caller resets the menu.
    static void HandleLeaveRun();
    // The one-time bonus after the first game over: 5000 coins and hoverboard codeSkisReward,
    // saved with its flag and the run's results in one transaction; then its dialog opens.
    static void ShowBonusFirst();
    // Shows a full-screen advertisement if one is ready; true when one was shown.
    static bool CheckShowAds();
    // The key price of the next revive of this run (2^timeSaveMe; INT_MAX once that overflows).
    static int RevivePrice();

    // ---- Persistence (each save writes its paired entry and flushes the store) ---------------
    static void SaveScore();
    static void SaveCoin();
    static void SaveKey();
    static void SaveSkis();
    static void SaveHeadStart();
    static void SaveScoreBooster();
    static void SaveBodyHero();
    static void SaveSkisHero();
    static void SaveLevelRocket();
    static void SaveLevelPower();
    static void SaveLevelMagnet();
    static void SaveLevelXPoint();
    static void SaveLevelCable();
    static void SaveLevelSkis();
    static void SaveListHeroUnlock();
    static void SaveListSkisUnlock();
    static void SaveSettingValue();  // the eight settings entries
    static void SaveCheckLanguage();
    static void SaveRateGame();
    static void SaveCheckInviteFB();
    static void SaveGameGuide();
    static void SaveDataMissions();
    static void SaveDataChallenge();
    static void SaveDataMissionsOld();
    static void SaveDataChallengeOld();
    static void SaveIndexTypeTerrain();
    static void SaveIndexRunTerrain();
    static void SavePointRunTerrain();   // offset × 1000 rounded, may be negative
    static void SavePointHeroTerrain();  // height × 1000 rounded, may be negative
    static void SaveCodeRunTerrain();
    static void SaveNetworkNamePlay();
    static void SaveNetworkNameRoom();
    static void SaveBonusWinFirst();  // "bonusFirst;bonusWin;totalWin"
    // The full load at start-up: every persistent field from the settings store.
    static void LoadDataSave();
    // The date-time stored under prefix + "Year" … "Second"; missing parts are now's.
    static DateTime LoadOldDateTime(const std::string& prefix);
    // Stores now under prefix + "Year" … "Second" as plain integers.
    static void SaveNewDateTime(const std::string& prefix);
    // The loading scene's start-up steps: time scale 1, program start count (capped at 1000),
    // the free-reward time stamps on the first start ever, then LoadDataSave.
    static void LoadDataGameStart();

    // ---- Pick-ups, power-ups and their panels (HeroItems.cpp, PanelShowUseItem.cpp) ----------
    // The duration range of a timed power-up in seconds: its pair + upgrade level × timeAddPerLevel.
    static glm::vec2 GetTimeItemUse(TypeItems codeItem);
    // Shows the kind's progress panel, or restarts the one that shows.
    static void SetPanelShowItem(TypeItems codeItem, const PictureRef& icon);
    // A floating "+pointAdd" at local `location` under `parent`, hidden `timeDestroy` seconds later.
    static void ShowPanelEffectAddPoint(int pointAdd, glm::vec3 location, GameObject* parent, float timeDestroy);
    // Hoverbike permission; the head-start buttons show their lock while it is refused.
    static void SetAllowHoverbike(bool value);
    // A copy of `itemAdd` named `nameItem` on the bone its fitting entry for `codeBody` names
    // (null without template, entry or bone).
    static GameObject* SetModelUseItem(GameObject* tran, std::string_view codeBody, GameObject* itemAdd,
                                       std::string_view nameItem, bool autoScale);
    static void RemoveModelUseItem(GameObject* tran, std::string_view nameItem);
    static GameObject* HideModelUseItem(GameObject* tran, std::string_view nameItem);
    // Writes "x" + xPointPlayer to the multiplier label.
    static void ShowXPoint();

    // ---- Tests and automation ------------------------------------------------------------------
    // Every field back to its class default (references emptied, installed services kept).
    // Registered as the store's part of StateResets::ResetAll.
    static void ResetToDefaults();
    // The class defaults of the fields a run reset restores: `newRun` (ResetGame) restores
    // both reset groups, `newRunAndRevive` (RebornGame) its own only.
    static void RestoreClassDefaults(StoreReset reset);
    // Every field by name, as the state dump shows it.
    static Json DumpFields();
    // Fields back from the dump's form; names not given keep their value (tests, scripted states).
    static void LoadFields(const Json& values);
};

// The app's "LoadData" scene calls this once: opens the settings store in `dataDir` ("" takes
// the store as it is: the one the program opened, or memory only when that failed; no other
// folder is ever opened), runs the loading start-up steps and the full load, and registers the
// state dump. False when no store file is open (the game then runs on values held in memory).
bool GameStateStartup(const std::string& dataDir, const ObjectRef& listResources = {});
