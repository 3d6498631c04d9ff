// The autopilot's reading of the track and its choice of gesture each frame.

#include "game/bot/BotPlayer.h"

#include <algorithm>
#include <cmath>

#include "game/hero/HeroController.h"
#include "game/state/Modules.h"
#include "game/state/PanelShowUseItem.h"
#include "game/world/BarrierController.h"
#include "game/world/ItemInformation.h"
#include "game/world/TerrainController.h"
#include "game/world/TerrainInformation.h"
#include "game/world/WorldKit.h"

TROLVANE_COMPONENT(BotPlayer, seed, lookAhead, minGestureGap, targetLane, gestures, giveUp);

namespace {
Ref<BotPlayer> current;

constexpr float kRoofLevel = 4.5f;     // hero feet above this: on a roof (trains are ground)
constexpr float kFlightLevel = 8.0f;   // hero feet above this: flying (no roof is so high)
constexpr float kLandingSeconds = 1.5f;  // ahead of a flying hero, what it may land on
constexpr float kHeroDepth = 1.2f;     // along z, units, counted on top of an obstacle's length
constexpr float kLeaveMargin = 0.45f;  // seconds a must-leave obstacle is left before its time
constexpr float kPanelClose = 0.3f;    // seconds from a power-up panel's close to the power-up's end

HeroController* Hero() {
    GameObject* hero = Modules::mainCharacter.Get();
    return hero ? hero->GetComponent<HeroController>() : nullptr;
}

bool KindFromName(const std::string& name, BotObstacle::Kind& out) {
    using K = BotObstacle::Kind;
    if (name == "barrierLow") out = K::low;
    else if (name == "barrierHigh") out = K::high;
    else if (name == "barrierBlock") out = K::block;
    else if (name == "cones") out = K::cones;
    else if (name == "train") out = K::train;
    else if (name == "trainMoving") out = K::trainMoving;
    else return false;
    return true;
}

int LaneOf(float x) { return std::clamp(static_cast<int>(std::lround(x / WorldKit::kLaneSpacing)), -1, 1); }

bool IsPickup(TypeItems t) {
    switch (t) {
        case TypeItems::coin:
        case TypeItems::nextGate:
        case TypeItems::roadBonus:
        case TypeItems::boxBonus:
        case TypeItems::startTunner:
        case TypeItems::endTunner: return false;
        default: return true;
    }
}
}  // namespace

const char* BotKindName(BotObstacle::Kind kind) {
    static constexpr const char* kNames[] = {"barrierLow", "barrierHigh", "barrierBlock", "cones", "train", "train-moving"};
    return kNames[static_cast<int>(kind)];
}

BotPlayer* BotPlayer::instance() { return current.Get(); }

void BotPlayer::Awake() {
    current = this;
    Dump::AddProvider("bot", &DumpBot);
}

void BotPlayer::Start() { rng_ = seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull; }

void BotPlayer::OnDestroy() {
    if (current.Get() != this) return;
    current = nullptr;
    Dump::RemoveProvider("bot");
}

uint32_t BotPlayer::NextRandom() {
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 7;
    rng_ ^= rng_ << 17;
    return static_cast<uint32_t>(rng_ >> 16);
}

void BotPlayer::Gesture(SwipeDirection direction, const char* why) {
    Input::QueueSwipe(direction);
    if (direction == SwipeDirection::down) lastDown_ = Time::unscaledTime;
    lastGesture_ = Time::unscaledTime;
    plan = why;
    ++gestures;
}

void BotPlayer::DoubleTap(const char* why) {
    Input::QueueDoubleTap();
    lastGesture_ = Time::unscaledTime;
    plan = why;
    ++gestures;
}

const BotPlayer::ChunkRead* BotPlayer::ReadChunk(const Ref<GameObject>& chunkRef, const TerrainInformation*& info) {
    const GameObject& chunk = *chunkRef.Get();
    ChunkRead* slot = nullptr;
    for (ChunkRead& r : chunkReads_) {
        if (r.chunk == &chunk) {
            slot = &r;
            break;
        }
        if (!slot || r.used < slot->used) slot = &r;  // else the oldest is replaced
    }
    slot->used = ++reads_;
    info = slot->chunk == &chunk ? slot->info.Get() : nullptr;
    if (!info) info = TerrainController::Info(chunkRef);
    if (!info) return nullptr;
    const GameObject* containers[2] = {info->containDisplays.Get(), info->containInsteads.Get()};
    bool same = slot->chunk == &chunk && slot->info.Get() == info;
    for (int k = 0; k < 2 && same; ++k) {
        const int n = containers[k] ? containers[k]->childCount() : 0;
        same = slot->containers[k] == containers[k] && slot->count[k] == n;
        const ContentRead* known = slot->content.data() + (k ? slot->count[0] : 0);
        for (int i = 0; i < n && same; ++i) same = known[i].object == containers[k]->child(i);
    }
    if (same) return slot;
    const int total = (containers[0] ? containers[0]->childCount() : 0) + (containers[1] ? containers[1]->childCount() : 0);
    slot->chunk = nullptr;
    if (total > kContentPerChunk) return nullptr;
    int at = 0;
    for (int k = 0; k < 2; ++k) {
        slot->containers[k] = containers[k];
        slot->count[k] = containers[k] ? containers[k]->childCount() : 0;
        for (int i = 0; i < slot->count[k]; ++i) {
            const GameObject* o = containers[k]->child(i);
            ContentRead& r = slot->content[size_t(at++)];
            r = ContentRead{};
            r.object = o;
            r.barrier = o->GetComponent<BarrierController>();
            if (r.barrier && !KindFromName(o->name(), r.kind)) r.barrier = nullptr;  // not one the bot knows
            else if (!r.barrier) r.item = o->GetComponent<ItemInformation>();
            r.ramp = r.barrier && r.kind == BotObstacle::Kind::train && o->Find("Ramp");
        }
    }
    slot->chunk = &chunk;
    slot->info = const_cast<TerrainInformation*>(info);
    return slot;
}

void BotPlayer::ReadContent(const GameObject& o, const ContentRead* known, const TerrainInformation& info, float horizon,
                            float worldSpeed, float heroHeight) {
    const BarrierController* barrier = known ? known->barrier.Get() : o.GetComponent<BarrierController>();
    const ItemInformation* item = known ? known->item.Get() : nullptr;
    if (!known && !barrier) item = o.GetComponent<ItemInformation>();
    if (!barrier && !item) return;
    const glm::vec3 p = o.transform().position();
    if (barrier) {
        BotObstacle b;
        if (obstacleCount_ >= kMaxObstacles) return;
        if (known) b.kind = known->kind;
        else if (!KindFromName(o.name(), b.kind)) return;
        b.lane = LaneOf(p.x);
        b.nearZ = p.z - 0.5f * barrier->lengthBarrier - 0.5f * kHeroDepth;
        b.farZ = p.z + 0.5f * barrier->lengthBarrier + 0.5f * kHeroDepth;
        if (b.farZ < -2 || b.nearZ > horizon) return;
        b.closing = worldSpeed;
        // A driving train closes faster by its own speed (per physics step).
        if (barrier->speedMove < 0) b.closing += -barrier->speedMove * Modules::speedGame / Time::fixedDeltaTime;
        b.ramp = known ? known->ramp : b.kind == BotObstacle::Kind::train && o.Find("Ramp");
        b.chunk = info.codeTerrain.c_str();
        obstacles_[static_cast<size_t>(obstacleCount_++)] = b;
        return;
    }
    if (p.z > 0 && p.z < horizon && IsPickup(item->typeItem) && p.y < heroHeight + 5)
        pickupsAhead_[static_cast<size_t>(LaneOf(p.x) + 1)] += 1;
}

void BotPlayer::ReadTrack(const TerrainController& track, float worldSpeed, float heroHeight) {
    obstacleCount_ = 0;
    coinsAhead_.fill(0);
    pickupsAhead_.fill(0);
    const float horizon = lookAhead * worldSpeed;
    for (const Ref<GameObject>& chunk : track.listShowTerrain) {
        if (!chunk || !chunk->activeInHierarchy()) continue;
        const TerrainInformation* info = nullptr;
        const ChunkRead* read = rememberChunks ? ReadChunk(chunk, info) : nullptr;
        if (!rememberChunks) info = TerrainController::Info(chunk);
        if (!info) continue;
        int at = 0;
        for (const GameObject* container : {info->containDisplays.Get(), info->containInsteads.Get()}) {
            const int n = container ? container->childCount() : 0;
            const ContentRead* known = read ? read->content.data() + at : nullptr;
            at += n;
            if (!container || !container->activeInHierarchy()) continue;
            for (int i = 0; i < n; ++i) {
                const GameObject* o = container->child(i);
                if (o->activeInHierarchy()) ReadContent(*o, known ? known + i : nullptr, *info, horizon, worldSpeed, heroHeight);
            }
        }
        for (const GameObject* container : {info->coinDisplays.Get(), info->coinInsteads.Get()}) {
            if (!container || !container->activeInHierarchy()) continue;
            for (int r = 0; r < container->childCount(); ++r) {
                const GameObject* row = container->child(r);
                if (!row->activeInHierarchy()) continue;
                for (int i = 0; i < row->childCount(); ++i) {
                    const GameObject* coin = row->child(i);
                    if (!coin->activeInHierarchy()) continue;
                    const glm::vec3 p = coin->transform().position();
                    // Nearer coins count more: the lane holds them sooner.
                    if (p.z > 0 && p.z < horizon && p.y < heroHeight + 5)
                        coinsAhead_[static_cast<size_t>(LaneOf(p.x) + 1)] += 1.0f - 0.5f * p.z / horizon;
                }
            }
        }
    }
}

void BotPlayer::ReadRollBreak() {
    rollBreakFrom_ = rollBreakTo_ = 1e6f;
    const GameObject* contain = Modules::containMesItems.Get();
    if (!contain) return;
    for (int i = 0; i < contain->childCount(); ++i) {
        const GameObject* o = contain->child(i);
        const auto* panel = o->activeSelf() ? o->GetComponent<PanelShowUseItem>() : nullptr;
        if (!panel || !panel->handleContent) continue;
        if (panel->codeItemNow != TypeItems::magnet && panel->codeItemNow != TypeItems::hoverboard) continue;
        // A full bar closes, and the power-up ends as the panel has shrunk away.
        float from = 0, to = kPanelClose;
        if (!panel->closing) from = to = static_cast<float>(panel->totalTime - panel->runTimeCool) * Time::fixedDeltaTime + kPanelClose;
        rollBreakFrom_ = std::min(rollBreakFrom_, from);
        rollBreakTo_ = std::min(rollBreakTo_, to);
    }
}

bool BotPlayer::RollBroken(const BotObstacle& o) const {
    // The hero stands up when the power-up ends: a roll again must be under way before the bar
    // arrives (one swipe's way to the page), and the end must not fall while it passes.
    return rollBreakTo_ >= o.timeNear() - 2 * latency_ - 0.05f && rollBreakFrom_ <= o.timeFar() + 0.05f;
}

bool BotPlayer::MustLeave(const BotObstacle& o, float heroHeight, bool inLaneAlready) const {
    using K = BotObstacle::Kind;
    const bool roof = heroHeight > kRoofLevel;
    switch (o.kind) {
        case K::high: return !roof && RollBroken(o);
        case K::trainMoving: return true;
        case K::block: return !roof;
        // A ramp carries a hero already in its lane up to the roof; from the side a train is a wall.
        case K::train: return !roof && !(o.ramp && inLaneAlready && o.timeNear() > 0);
        default: return false;
    }
}

bool BotPlayer::LaneSafe(int lane, float arrive, float heroHeight) const {
    for (int i = 0; i < obstacleCount_; ++i) {
        const BotObstacle& o = obstacles_[static_cast<size_t>(i)];
        if (o.lane != lane || o.timeFar() < -0.02f) continue;
        const float tn = o.timeNear();
        if (heroHeight > kRoofLevel && o.kind != BotObstacle::Kind::train && o.kind != BotObstacle::Kind::trainMoving) continue;
        if (o.kind == BotObstacle::Kind::train && o.ramp && heroHeight <= kRoofLevel) {
            if (tn < arrive + 0.05f) return false;  // the ramp will have passed: the car's side
            continue;
        }
        if (MustLeave(o, heroHeight, false)) {
            if (tn < arrive + laneChangeSeconds_ + kLeaveMargin) return false;
        } else if (tn < 0.5f * arrive + jumpTrigger_ + airborne_) {
            return false;  // no time to jump or roll (a jump may start during the lane change)
        }
    }
    return true;
}

float BotPlayer::LaneValue(int lane, float heroHeight) const {
    float value = coinsAhead_[static_cast<size_t>(lane + 1)] + 6 * pickupsAhead_[static_cast<size_t>(lane + 1)];
    bool leave = false;
    for (int i = 0; i < obstacleCount_; ++i) {
        const BotObstacle& o = obstacles_[static_cast<size_t>(i)];
        if (o.lane != lane || o.timeFar() < 0) continue;
        const float tn = std::max(0.0f, o.timeNear());
        if (tn > lookAhead) continue;
        if (flying_) {
            // A flight may end any moment, and the hero comes down for most of a second: a lane
            // with anything in it soon is a bad place to land.
            if (tn < kLandingSeconds) value -= 20 * (1 - tn / kLandingSeconds);
        } else if (o.kind == BotObstacle::Kind::train && o.ramp && heroHeight <= kRoofLevel && tn > 0.3f) {
            value += 8;  // a roof to run on
        } else if (MustLeave(o, heroHeight, true)) {
            if (!leave) value -= 40 * (1 - tn / lookAhead);
            leave = true;
        } else if (heroHeight <= kRoofLevel) {
            value -= 1.5f;
        }
    }
    return value;
}

bool BotPlayer::ObstacleAtHero(BotObstacle& out) const {
    const GameObject* heroObject = Modules::mainCharacter.Get();
    if (!heroObject) return false;
    const int lane = LaneOf(heroObject->transform().position().x);
    float best = 1e9f;
    for (int i = 0; i < obstacleCount_; ++i) {
        const BotObstacle& o = obstacles_[static_cast<size_t>(i)];
        // The nearest end to the hero, the hero's lane first.
        const float d = (o.nearZ <= 0 && o.farZ >= 0 ? 0 : std::min(std::abs(o.nearZ), std::abs(o.farZ))) +
                        (o.lane == lane ? 0 : 20);
        if (d < best) best = d, out = o;
    }
    return best < 1e9f;
}

void BotPlayer::Update() {
    if (Input::gesturesPending()) return;
    const double now = Time::unscaledTime;
    if (Modules::statusGame == StatusGame::menu) {
        plan = "menu";
        // One tap in the middle of the screen starts the run.
        if (now - lastGesture_ > 0.5) {
            Input::QueueTap(glm::vec2(Input::screenSize()) * 0.5f);
            lastGesture_ = now;
            ++gestures;
        }
        return;
    }
    HeroController* hero = Hero();
    if (Modules::statusGame != StatusGame::play || !hero || Time::timeScale == 0) {
        if (Modules::statusGame == StatusGame::over) plan = "wait";
        return;
    }
    if (giveUp) {
        plan = "giveUp";
        return;
    }
    PlayRun(*hero);
}

void BotPlayer::PlayRun(HeroController& hero) {
    TerrainController* track = TerrainController::instance();
    if (!track) return;
    const float worldSpeed = track->numEditSpeed * Modules::speedGame * Modules::speedAddMoreUse;
    // Coming down from a flight the hero lands on the ground ahead: it reads the track as from
    // the ground, or it would land on a barrier it never looked at.
    const float y = hero.transform().position().y;
    const bool descending = hero.checkFalling && y > kRoofLevel;
    const float height = descending ? 0.0f : y;
    ReadTrack(*track, std::max(worldSpeed, 1.0f), height);
    ReadRollBreak();
    flying_ = false;

    // The hero's own timings at this speed.
    const float moveSpeed = hero.numSpeedAct * hero.speedMoveLeftRight;
    laneChangeSeconds_ = moveSpeed > 0 ? hero.moveLeftRight / moveSpeed : 0.2f;
    latency_ = 2.5f * Time::deltaTime;  // a swipe reaches the page two frames after it starts
    const float rise = std::max(1.0f, hero.numSpeedAct * hero.speedJumpNormal) / 1.08f;
    const float apex = hero.jumpNormalHeight / rise;
    const float drop = hero.numSpeedAct * 7 * Modules::speedGame;  // the push down after the hang
    // Seconds from a jump's start until it is back below `top`.
    auto downAt = [&](float top) {
        const float fall = (-drop + std::sqrt(drop * drop + 2 * 9.81f * std::max(0.0f, hero.jumpNormalHeight - top))) / 9.81f;
        return apex + hero.timeFallNormal + fall;
    };
    jumpTrigger_ = 1.9f / rise + latency_;  // up past a low barrier, from the swipe
    // A hero in the air can drop at once with a swipe down (pushed down at 20 × speed).
    const float dropSpeed = hero.numSpeedAct * 20 * std::max(Modules::speedGame, 0.1f);
    airborne_ = hero.doneJumpHero && !hero.checkFalling ? 0.0f : std::max(0.0f, y) / dropSpeed + latency_;

    const double now = Time::unscaledTime;
    const bool free = now - lastGesture_ >= minGestureGap;
    const bool urgentFree = now - lastGesture_ >= 2.5 * Time::deltaTime;
    const bool canSide = hero.doneMoveLeftRight && hero.doneBackHero && !hero.mesStartBack;
    const bool canJump = hero.doneJumpHero && !hero.mesStartJump && hero.doneBackHero && hero.CheckAniAllowJump();
    const int lane = hero.numberLaneNew;
    targetLane = lane;

    // The next obstacle in the hero's lane that matters at its height.
    const BotObstacle* next = nullptr;
    for (int i = 0; i < obstacleCount_; ++i) {
        const BotObstacle& o = obstacles_[static_cast<size_t>(i)];
        if (o.lane != lane || o.timeFar() < 0) continue;
        if (height > kRoofLevel && o.kind != BotObstacle::Kind::trainMoving) continue;
        if (o.kind == BotObstacle::Kind::train && !MustLeave(o, height, true)) continue;
        if (!next || o.nearZ < next->nearZ) next = &o;
    }
    nextKind = next ? BotKindName(next->kind) : "";
    nextChunk = next ? next->chunk : "";
    nextLane = next ? next->lane : 0;
    nextDistance = next ? next->nearZ : 0;
    nextHow = "";
    plan = "run";

    auto bestSideLane = [&](float arrive, float atHeight) {
        int best = 2;
        float bestValue = -1e9f;
        const int start = static_cast<int>(NextRandom() & 1u);  // ties go either way, by the seed
        for (int k = 0; k < 2; ++k) {
            const int l = lane + ((k + start) % 2 == 0 ? -1 : 1);
            if (l < -1 || l > 1 || !LaneSafe(l, arrive, atHeight)) continue;
            const float v = LaneValue(l, atHeight);
            if (v > bestValue) bestValue = v, best = l;
        }
        return best;
    };

    if (next && descending) {
        // Down at once (a swipe pushes the hero down fast), so the dodge is made on the ground.
        if (next->timeNear() < 1.5f && !hero.isDown && hero.doneBackHero && urgentFree) {
            nextHow = "drop";
            Gesture(SwipeDirection::down, "drop");
            return;
        }
    }
    if (next) {
        const float tn = next->timeNear();
        const float tf = next->timeFar();
        // Rolling already with the barrier nearer than a lane change: out of the roll would be
        // under it standing.
        const bool rollingIn = next->kind == BotObstacle::Kind::high && hero.isDown && tn < laneChangeSeconds_ + latency_;
        const bool leave = MustLeave(*next, height, true) && !rollingIn;
        if (leave) {
            nextHow = "lane";
            if (tn < laneChangeSeconds_ + latency_ + kLeaveMargin + 0.3f) {
                int l = bestSideLane(laneChangeSeconds_, height);
                // Both neighbours closed: across to the far lane, passing the middle one in time.
                const int far = -lane;
                if (l == 2 && lane != 0 && LaneSafe(far, 2 * laneChangeSeconds_ + latency_, height)) {
                    bool pass = true;
                    for (int i = 0; i < obstacleCount_; ++i) {
                        const BotObstacle& o = obstacles_[static_cast<size_t>(i)];
                        if (o.lane == 0 && o.timeFar() > 0 && o.timeNear() < 1.6f * laneChangeSeconds_ + latency_) pass = false;
                    }
                    if (pass) {
                        l = 0;
                        targetLane = far;
                    }
                }
                if (l != 2) {
                    if (targetLane == lane) targetLane = l;
                    // A swipe during a lane change is kept by the hero as its one buffered move.
                    const bool buffered = !hero.doneMoveLeftRight && hero.addMoreMove == 0 && hero.doneBackHero;
                    if ((canSide || buffered) && urgentFree) Gesture(l < lane ? SwipeDirection::left : SwipeDirection::right, "dodge");
                    return;
                }
                if (tn < 0.6f * laneChangeSeconds_ + latency_ && Modules::totalSkis > 0 && !Modules::useSkis && urgentFree) {
                    nextHow = "board";
                    DoubleTap("board");  // no lane is free: the hoverboard takes the crash
                    return;
                }
                // No free lane yet: the one whose obstacle comes latest, as late as possible.
                plan = "wait";
                // Under a high barrier with no way round, the roll all the same: begun again
                // the moment the power-up's end stands the hero up.
                if (next->kind != BotObstacle::Kind::high) return;
                nextHow = "roll";
            }
        }
        if (next->kind == BotObstacle::Kind::high) {
            if (!leave) nextHow = "roll";
            // In the air (just over a low barrier), the swipe down comes earlier by the drop.
            if (tn <= 0.15f + latency_ + airborne_ && urgentFree) {
                // A roll begun well before (a drop from the air) may end under the barrier: one
                // more is buffered, and the hero rolls again the moment it ends.
                const bool stale = hero.isDown && hero.addMoreMove == 0 && now - lastDown_ > 0.3;
                if (!hero.isDown || stale) {
                    Gesture(SwipeDirection::down, "roll");
                    return;
                }
            }
            if (tn < 0.6f) return;
        } else if (!leave) {
            nextHow = "jump";
            // Start so that the clearance window (above the obstacle) is centred on its passing.
            const float top = next->kind == BotObstacle::Kind::cones ? 1.3f : 1.9f;
            const float clear = top / rise;
            const float down = downAt(top);
            const float lead = clear + 0.5f * std::max(0.0f, (down - clear) - (tf - tn));
            if (tn <= lead + latency_ && canJump && urgentFree) {
                Gesture(SwipeDirection::up, "jump");
                return;
            }
            // Still in the air from an earlier jump and too low to clear it: down first, then up.
            if (hero.checkFalling && !hero.mesStartJump && tn > 0.1f && tn <= airborne_ + lead + latency_ &&
                !hero.isDown && hero.doneBackHero && urgentFree) {
                Gesture(SwipeDirection::down, "drop");
                return;
            }
            if (tn < lead + 0.4f) return;  // no lane change just before a jump
        }
    }

    // Nothing to dodge soon: the lane with the best coins, power-ups and roofs (from the ground).
    // In a flight the lanes are weighed as from the ground too: the flight ends without warning
    // and the hero comes down in the lane it flies in.
    const bool flying = !descending && y > kFlightLevel;
    const float laneHeight = flying ? 0.0f : height;
    flying_ = flying;
    if (!canSide || !free || (airborne_ > 0 && !flying)) return;
    const float here = LaneValue(lane, laneHeight) + 3;  // staying costs no gesture
    const int side = bestSideLane(laneChangeSeconds_, laneHeight);
    if (side != 2 && LaneValue(side, laneHeight) > here) {
        targetLane = side;
        const bool ramp = LaneValue(side, laneHeight) - coinsAhead_[static_cast<size_t>(side + 1)] -
                              6 * pickupsAhead_[static_cast<size_t>(side + 1)] > 0;
        Gesture(side < lane ? SwipeDirection::left : SwipeDirection::right, ramp ? "ramp" : "coins");
        return;
    }
    // The tutorial's steps, when the track lets them: left, right, up, down, double tap.
    if (Modules::gameGuide == "YES" && canJump && (!next || next->timeNear() > 1.2f)) {
        switch (Modules::stepGuide) {
            case 0:
                if (lane > -1 && LaneSafe(lane - 1, laneChangeSeconds_, height)) Gesture(SwipeDirection::left, "tutorial");
                break;
            case 1:
                if (lane < 1 && LaneSafe(lane + 1, laneChangeSeconds_, height)) Gesture(SwipeDirection::right, "tutorial");
                break;
            case 2: Gesture(SwipeDirection::up, "tutorial"); break;
            case 3: Gesture(SwipeDirection::down, "tutorial"); break;
            case 4: DoubleTap("tutorial"); break;
            default: break;
        }
    }
}

void DumpBot(Json& out) {
    const BotPlayer* bot = BotPlayer::instance();
    if (!bot) {
        out = nullptr;
        return;
    }
    out["plan"] = bot->plan;
    out["targetLane"] = bot->targetLane;
    out["gestures"] = bot->gestures;
    if (*bot->nextKind)
        out["next"] = {{"kind", bot->nextKind}, {"how", bot->nextHow}, {"chunk", bot->nextChunk},
                       {"lane", bot->nextLane}, {"distance", bot->nextDistance}};
    else
        out["next"] = nullptr;
}
