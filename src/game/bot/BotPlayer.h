#pragma once
// The autopilot: a player that reads the track ahead by lane and distance (obstacles with
// their kind, height and motion, ramps and roofs, pick-ups) and the hero's state, and plays
// through the same input path a person uses: gestures queued for the game page's touch
// surface. It never writes game state. Its own choices (tie-breaks) come from its seed, so a
// run with the same seed repeats exactly.

#include <array>
#include <cstdint>

#include "platform/core/core.h"

class BarrierController;
class HeroController;
class ItemInformation;
class TerrainController;
class TerrainInformation;

// What a player sees of one obstacle ahead.
struct BotObstacle {
    enum class Kind : int32_t { low, high, block, cones, train, trainMoving };
    Kind kind = Kind::low;
    int lane = 0;            // −1, 0, +1
    float nearZ = 0, farZ = 0;  // world z of its ends; the hero stands at 0
    float closing = 0;       // units per second it comes towards the hero
    bool ramp = false;       // a train with a ramp up to its roof at the near end
    const char* chunk = "";  // the code of its chunk
    // Seconds until its near / far end reaches the hero (negative: passed).
    float timeNear() const { return closing > 0 ? nearZ / closing : 1e6f; }
    float timeFar() const { return closing > 0 ? farZ / closing : 1e6f; }
};

// The bot's name of an obstacle kind ("barrierLow", "train-moving").
const char* BotKindName(BotObstacle::Kind kind);

class BotPlayer : public Component {
public:
    uint64_t seed = 0;
    float lookAhead = 2.5f;   // seconds of track ahead the lane choice weighs
    float minGestureGap = 0.27f;  // seconds between gestures unless a crash is near (two touches
                                  // at one spot closer than 0.25 s are a double tap)
    // What the bot is doing, for the dump: "menu", "run", "dodge", "jump", "roll", "coins",
    // "ramp", "board", "tutorial", "wait", "giveUp".
    const char* plan = "menu";
    const char* nextKind = "";   // the next obstacle in its lane that it dodges, and how
    const char* nextHow = "";
    const char* nextChunk = "";
    int nextLane = 0;
    float nextDistance = 0;
    int targetLane = 0;
    long gestures = 0;           // gestures queued this scene
    bool giveUp = false;         // stops playing: the run is being left (the soak's run ends)
    bool rememberChunks = true;  // false: every chunk's content is looked through afresh each frame

    // The one bot of the scene (or null).
    static BotPlayer* instance();

    void Awake() override;
    void OnDestroy() override;
    void Start() override;  // the seed is set after AddComponent
    // Reads the track, decides, queues at most one gesture.
    void Update() override;

    // The obstacle the hero touches or is nearest to (for a crash's cause); false when none.
    bool ObstacleAtHero(BotObstacle& out) const;

    static constexpr int kMaxObstacles = 64;
    static constexpr int kLanes = 3;

private:
    // What never changes about one child of a chunk's content container: whether it is an
    // obstacle (its kind, a ramp) or a pick-up. A chunk keeps its children for the life of the
    // pool, so this is read once per chunk rather than every frame.
    struct ContentRead {
        const GameObject* object = nullptr;  // compared only: a child that differs is read again
        Ref<BarrierController> barrier;
        Ref<ItemInformation> item;
        BotObstacle::Kind kind = BotObstacle::Kind::low;
        bool ramp = false;
    };
    static constexpr int kChunkReads = 8;       // chunks remembered (more than are ever shown)
    static constexpr int kContentPerChunk = 96; // children per chunk, both containers
    struct ChunkRead {
        const GameObject* chunk = nullptr;
        Ref<TerrainInformation> info;
        const GameObject* containers[2] = {nullptr, nullptr};
        int count[2] = {0, 0};
        std::array<ContentRead, kContentPerChunk> content;
        uint64_t used = 0;  // the read count when last used (the oldest is replaced)
    };
    // The remembered reading of `chunk`'s content, made now if need be; null when its content
    // does not fit (it is then read the long way). `info` is the chunk's descriptor (or null).
    const ChunkRead* ReadChunk(const Ref<GameObject>& chunk, const TerrainInformation*& info);
    void ReadContent(const GameObject& o, const ContentRead* known, const TerrainInformation& info, float horizon,
                     float worldSpeed, float heroHeight);

    void ReadTrack(const TerrainController& track, float worldSpeed, float heroHeight);
    // When the next magnet or hoverboard ends (its end stands the hero up from a roll), as the
    // power-up panels show it: the earliest and latest seconds from now.
    void ReadRollBreak();
    bool RollBroken(const BotObstacle& o) const;
    void PlayRun(HeroController& hero);
    bool LaneSafe(int lane, float arrive, float heroHeight) const;
    float LaneValue(int lane, float heroHeight) const;
    bool MustLeave(const BotObstacle& o, float heroHeight, bool inLaneAlready) const;
    void Gesture(SwipeDirection direction, const char* why);
    void DoubleTap(const char* why);
    uint32_t NextRandom();

    std::array<BotObstacle, kMaxObstacles> obstacles_{};
    int obstacleCount_ = 0;
    std::array<float, kLanes> coinsAhead_{};    // coins within lookAhead, per lane
    std::array<float, kLanes> pickupsAhead_{};  // power-ups and keys within lookAhead, per lane
    double lastGesture_ = -10;   // unscaled time of the last gesture
    double lastDown_ = -10;      // ... and of the last swipe down
    uint64_t rng_ = 0;
    float laneChangeSeconds_ = 0.2f, jumpTrigger_ = 0.3f, rollTrigger_ = 0.2f, latency_ = 0.05f;
    float airborne_ = 0;  // seconds a jump under way may still take
    bool flying_ = false;  // weighing the lanes for a landing from a flight
    float rollBreakFrom_ = 1e6f, rollBreakTo_ = 1e6f;  // seconds until a roll is ended for the hero
    std::array<ChunkRead, kChunkReads> chunkReads_{};
    uint64_t reads_ = 0;
};

// The bot's part of the state dump: its plan and the next obstacle it dodges.
void DumpBot(Json& out);
