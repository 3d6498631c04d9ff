// The hero's moves: swipe requests, lane change, jump with its rise and hang, roll, falls,
// landing, bounce-back, the buffered move, the restart and the ground queries.

#include "game/hero/HeroController.h"

#include <algorithm>
#include <cmath>

#include "game/state/PageMainGame.h"
#include "game/ui/AllLanguages.h"
#include "game/world/BarrierController.h"
#include "game/world/ItemInformation.h"

TROLVANE_COMPONENT(HeroController, numSpeedAct, moveLeftRight, speedMoveLeftRight, speedMoveBack, jumpNormalHeight,
                   speedJumpNormal, jumpPowerHeight, speedJumpPower, jumpRocketHeight, speedJumpRocket, jumpJumperHeight,
                   speedJumpJumper, jumpCableHeight, speedJumpCable, jumpBonusHeight, speedJumpBonus, timeFallJumper,
                   timeFallPower, timeFallNormal, countTimeFallJumper, countTimeFallPower, countTimeFallNormal,
                   myCollider, originScaleY, originScaleX, originPointY, pointCheckRay, numberLaneOld, numberLaneNew,
                   oldPointBefore, sightCheckMove, sightCheckBack, speedMove, speedJump, speedBack, maxHeightJump,
                   timeLerpJump, timeBeginJump, isDown, mesStartMove, doneMoveLeftRight, stopMoveLeftRight,
                   mesStartJump, doneJumpHero, checkFalling, mesStartBack, doneBackHero, handleJumpSkisWall,
                   addMoreMove, listCollCheck, checkEnterExitCol, onlyShowMenu, overBonusRoad, balloonHeight,
                   speedBalloonFly, speedFlying, timeFlying, runTimeFlying, isFlying, mesFlyBalloon, myHotAirBalloon,
                   hideMeshBonus, typeCollider, skisNow,
                   itemCamera, statusHero, aniHero, aniRunNormal, aniRunMagnet, aniRunSkis, aniRunSkisMagnet,
                   aniRunRocket, aniRunRocketMagnet, aniRunJumper, aniRunCable, aniRunCableMagnet, aniRunBonus,
                   aniJumpNormal, aniJumpPower, aniJumpMagnet, aniJumpMagnetPower, aniJumpSkis, aniJumpSkisPower,
                   aniJumpSkisMagnet, aniJumpSkisMagnetPower, aniDownNormal, aniDownMagnet, aniDownSkis,
                   aniDownSkisMagnet, aniLeftNormal, aniRightNormal, aniLeftMagnet, aniRightMagnet, aniLeftRocket,
                   aniRightRocket, aniLeftRocketMagnet, aniRightRocketMagnet, aniLeftSkis, aniRightSkis,
                   aniLeftSkisMagnet, aniRightSkisMagnet, aniLeftCable, aniRightCable, aniLeftCableMagnet,
                   aniRightCableMagnet, aniLeftSkisWall, aniRightSkisWall, aniLeftSkisWallMagnet,
                   aniRightSkisWallMagnet, aniFallNormal, aniFallMagnet, aniFallSkis, aniFallSkisMagnet, aniFallRocket,
                   aniFallJumper, aniFallCable, aniDieFront, aniDieBack, aniDieBackScene, aniDieCatch, aniMoveUp,
                   aniDriver, aniMoveDown, aniIdleMenu, aniActionMenu, aniOhNoMenu, aniSideLeft, aniSideRight,
                   aniCallSkis, numSpeedAni, mesAniRunNow, typeAniRun, idHero, codeBody, costHero, noteHero, iconSale);
TROLVANE_METHODS(HeroController, ShowBoxSaveMe, UpdateFarEnemy, SetStopGame, ShowPanelCrack);

namespace {

// The rise slows by 0.01 of its divisor per 1/60 s: the curve of a 60 fps frame, at any rate.
constexpr float kRiseSlowPerSecond = 0.6f;

// A step that would reach or pass the target returns the target itself, so the hero never
// overshoots. From 0 to 3 in steps of 2 it gives 2, then exactly 3. The zero test avoids dividing
// by a length of 0.
glm::vec3 MoveTowards(glm::vec3 from, glm::vec3 to, float maxStep) {
    const glm::vec3 d = to - from;
    const float length = glm::length(d);
    if (length <= maxStep || length == 0) return to;
    return from + d / length * maxStep;
}

// Every layer but the hero's own; the ground queries never see the hero.
uint32_t QueryMask() {
    // An unknown layer name gives a negative index, which must not be used as a shift, so the
    // default mask is taken unchanged.
    const int hero = Layers::NameToLayer(GameLayers::kHero);
    return hero < 0 ? Physics::kDefaultRaycastLayers : Physics::kDefaultRaycastLayers & ~(1u << hero);
}

// These tests compare ranges, so they depend on the order of the enumerators in TypeAniRun. A new
// kind has to go inside or outside a range on purpose.
bool IsRunKind(TypeAniRun k) { return k >= TypeAniRun::runNormal && k <= TypeAniRun::runJumper; }
bool IsJumpKind(TypeAniRun k) { return k >= TypeAniRun::jumpNormal && k <= TypeAniRun::jumpSkisMagnetPower; }
bool IsJumpOrFallKind(TypeAniRun k) { return k >= TypeAniRun::jumpNormal && k <= TypeAniRun::fallJumper; }

// An empty list yields a null clip, which CallAniNew ignores. It is static because the function
// returns a reference that must outlive the call.
const ClipRef& Pick(const ClipList& list) {
    static const ClipRef none;
    if (list.empty()) return none;
    return list[static_cast<size_t>(Random::Range(0, static_cast<int>(list.size())))];
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Lifecycle and the frame

void HeroController::Awake() { listCollCheck.reserve(kMaxCollCheck); }

// The upright size is captured a single time. Measuring again on a later enable, with the hero in
// a roll, would take the halved height as full: 2 would be stored as 1, and the next roll would
// shrink it to 0.5.
void HeroController::OnEnable() {
    if (originCaptured_ || !myCollider) return;
    originCaptured_ = true;
    const Transform& volume = myCollider->transform();
    originScaleY = volume.localScale().y;
    originScaleX = volume.localScale().x;
    originPointY = volume.localPosition().y;
}

Rigidbody* HeroController::Body() const { return gameObject().GetComponent<Rigidbody>(); }

// The clip state is settled first, then the steps run in turn. Each step reads the position anew
// and writes it back, so a lane change and a jump can share a frame. A step may end the run, which
// is why the state is read again before the bounds test.
void HeroController::Update() {
    if (onlyShowMenu >= 1 || Modules::statusGame == StatusGame::stop) return;
    ReturnRunBasic();
    RunMoveHero();
    RunJumpHero();
    RunBackHero();
    RunFlyBalloon();
    // JumpHero and BackHero put the body to sleep when they clear its speed; here it is woken so
    // that the physics goes on simulating it.
    if (Rigidbody* body = Body(); body && body->IsSleeping()) body->WakeUp();
    if (Modules::statusGame == StatusGame::play) CheckOutOfWorld();
}

void HeroController::CheckOutOfWorld() {
    const glm::vec3 p = transform().position();
    // The bonus road has its own floor limit and returns before the normal limits, so neither the
    // depth of -50 nor the sideways bound of 10 applies there.
    if (Modules::useBonus) {
        if (p.y < -5) SetDownBonusRoad(0);  // fell off the bonus road
        return;
    }
    if (p.y < -50 || p.x > 10 || p.x < -10) {
        Modules::startViewOnline = false;
        Modules::statusGame = StatusGame::over;
        Modules::HandleGameOver();
    }
}

// Lifts a slowdown but leaves a boost alone: 0.6 becomes 1, while 1.5 stays.
void HeroController::EndSlowDown() {
    if (Modules::speedAddMoreUse < 1) Modules::speedAddMoreUse = 1;
}

// ---------------------------------------------------------------------------------------
// Requests

void HeroController::ShowGuide(std::string_view textKey, float arrowAngle, bool arrowShown) {
    // A missing panel, text key or arrow skips its own part, so the tutorial step still advances
    // in the caller.
    GameObject* panel = Modules::panelGameGuide.Get();
    if (!panel) return;
    if (LangTexts* key = AllLanguages::FindKey(textKey)) SceneOps::SetText(panel->Find("TextGuide"), AllLanguages::Text(*key));
    if (GameObject* arrow = panel->Find("ArrowGuide")) {
        glm::vec3 angles = arrow->transform().localEulerAngles();
        angles.z = arrowAngle;  // about the view axis
        arrow->transform().SetLocalEulerAngles(angles);
        arrow->SetActive(arrowShown);
    }
}

void HeroController::MoveLeft(bool checkMoreMove) { MoveSideways(true, checkMoreMove); }
void HeroController::MoveRight(bool checkMoreMove) { MoveSideways(false, checkMoreMove); }

void HeroController::MoveSideways(bool left, bool checkMoreMove) {
    if (Modules::statusGame != StatusGame::play) return;
    if (!doneBackHero || !doneMoveLeftRight) {
        // One move is buffered at most, and a later swipe replaces it: 1 is left, 2 right, 3 up
        // and 4 down. Without checkMoreMove the swipe is dropped.
        if (checkMoreMove) addMoreMove = left ? 1 : 2;
        return;
    }
    // Out of an outer lane only the tutorial and the flights refuse; otherwise the wall bumps.
    const bool outer = left ? numberLaneOld < 0 : numberLaneOld > 0;
    if (outer && (Modules::gameGuide == "YES" || Modules::useBonus || Flying())) return;
    // Only the swipe the current step asks for advances the tutorial. Another swipe still moves
    // the hero but leaves the step as it is.
    if (Modules::gameGuide == "YES" && Modules::stepGuide == (left ? 0 : 1)) {
        Modules::stepGuide = left ? 1 : 2;
        if (left) ShowGuide("playSwipeRight", 180, true);
        else ShowGuide("playSwipeUp", 270, true);
    }
    Modules::PlayAudioClipFree(Modules::audioSwipeMove, false);
    MoveHero(left);
    // In the air the jump or fall clip keeps playing while the hero changes lane. Flights are let
    // through because their rise keeps doneJumpHero false.
    if ((doneJumpHero || Flying()) && !checkFalling) PlayMove(left);
}

void HeroController::MoveUp(bool checkMoreMove) {
    if (Modules::statusGame != StatusGame::play) return;
    // Both the jump flag and the clip kind must be free. A contact in OnCollisionEnter clears the
    // two together.
    if (!doneBackHero || !doneJumpHero || !CheckAniAllowJump() || Flying()) {
        if (checkMoreMove) addMoreMove = 3;
        return;
    }
    if (Modules::gameGuide == "YES" && Modules::stepGuide == 2) {
        Modules::stepGuide = 3;
        ShowGuide("playSwipeDown", 90, true);
    }
    Modules::PlayAudioClipFree(Modules::audioSwipeUp, false);
    JumpHero();
    // The jump clip of the run style (sneakers pick their own).
    const TypeAniRun style = typeAniRun;
    const bool power = Modules::usePower;
    switch (style) {
        case TypeAniRun::runNormal:
            // On foot the sneaker clips loop, so they carry on through the longer hang at the top,
            // while the normal clips play once.
            if (power) CallAniNew(Pick(aniJumpPower), TypeAniRun::jumpPower, true, 2, 0, -1);
            else CallAniNew(Pick(aniJumpNormal), TypeAniRun::jumpNormal, false, 1.75f, 0, -1);
            break;
        case TypeAniRun::runMagnet:
            if (power) CallAniNew(Pick(aniJumpMagnetPower), TypeAniRun::jumpMagnetPower, true, 2, 0, -1);
            else CallAniNew(Pick(aniJumpMagnet), TypeAniRun::jumpMagnet, false, 1.75f, 0, -1);
            break;
        case TypeAniRun::runSkis:
            CallAniNew(Pick(power ? aniJumpSkisPower : aniJumpSkis), power ? TypeAniRun::jumpSkisPower : TypeAniRun::jumpSkis,
                       false, 1.75f, 0, -1);
            break;
        case TypeAniRun::runSkisMagnet:
            CallAniNew(Pick(power ? aniJumpSkisMagnetPower : aniJumpSkisMagnet),
                       power ? TypeAniRun::jumpSkisMagnetPower : TypeAniRun::jumpSkisMagnet, false, 1.75f, 0, -1);
            break;
        default: break;  // flights have no jump clip
    }
    // Set for flights' default case as well as for the styles with a clip; the early return above
    // has already turned away a hero in flight.
    statusHero = StatusHero::jump;
}

void HeroController::MoveDown(bool checkMoreMove) {
    if (Modules::statusGame != StatusGame::play) return;
    // Unlike a jump, a roll is accepted in mid-air; only a bounce, a roll under way or a flight
    // holds it back.
    if (!doneBackHero || isDown || !CheckAniAllowDown()) {
        if (checkMoreMove) addMoreMove = 4;
        return;
    }
    if (Modules::gameGuide == "YES" && Modules::stepGuide == 3) {
        Modules::stepGuide = 4;
        ShowGuide("playUseHoverboard", 0, false);
    }
    Modules::PlayAudioClipFree(Modules::audioSwipeDown, false);
    // A rise has gravity switched off and may have made the body kinematic, so the body goes back
    // to normal before the push, which would otherwise have no effect.
    SetRigibodyNormal();
    AddForceHero(20);  // a hero in the air drops at once
    switch (typeAniRun) {
        case TypeAniRun::runNormal: CallAniNew(Pick(aniDownNormal), TypeAniRun::downNormal, false, 1, 0, -1); break;
        case TypeAniRun::runMagnet: CallAniNew(Pick(aniDownMagnet), TypeAniRun::downMagnet, false, 1, 0, -1); break;
        case TypeAniRun::runSkis: CallAniNew(Pick(aniDownSkis), TypeAniRun::downSkis, false, 1, 0, -1); break;
        case TypeAniRun::runSkisMagnet:
            CallAniNew(Pick(aniDownSkisMagnet), TypeAniRun::downSkisMagnet, false, 1, 0, -1);
            break;
        default: break;
    }
    SetColliderHeight(0.5f);
    isDown = true;
    // Without this RunJumpHero would lift the hero again in the next frame. The jump is also
    // marked done here, because a roll begun on the rise has checkFalling off and its landing
    // skips HandleOnTerrain.
    mesStartJump = false;
    doneJumpHero = true;
    addMoreMove = 0;
    // A roll during a wall ride gives up the wall and sends the hero back to the lane it came
    // from.
    if (handleJumpSkisWall != 0) {
        GetCollWhenBack();
        BackHeroFrozen(1.0f);
    }
}

void HeroController::UseSkis() {
    // The hoverboard itself (HeroItems.cpp), then the tutorial's double-tap step.
    if (Modules::statusGame != StatusGame::play) return;
    UseSkisItem();
    if (Modules::gameGuide != "YES" || Modules::stepGuide != 4) return;
    Modules::stepGuide = 5;
    GameObject* panel = Modules::panelGameGuide.Get();
    // With a head start in stock the tutorial goes on to the hoverbike and gameGuide stays "YES".
    // Otherwise it ends here, is saved, and its panel goes after one second.
    if (Modules::totalHeadStart >= 1) {
        Modules::allowUseHoverbike = true;
        if (panel) {
            SceneOps::SetText(panel->Find("TextGuide"), AllLanguages::Text(AllLanguages::playUseHoverbike));
            SceneOps::SetActive(panel->Find("IconItemBuy"), true);
        }
        return;
    }
    if (panel) SceneOps::SetText(panel->Find("TextGuide"), AllLanguages::Text(AllLanguages::playBeginMove));
    Modules::gameGuide = "NO";
    Modules::SaveGameGuide();
    if (PageMainGame* page = PageMainGame::instance()) page->Invoke<&PageMainGame::RemoveGuide>(1.0f);
}

// ---------------------------------------------------------------------------------------
// Lane move

void HeroController::MoveHero(bool moveLeft) {
    // The move that led to the wall was halted with numberLaneNew still pointing past it, so the
    // lane is put back first. Riding the left wall from lane -1, the target returns from -2 to -1;
    // a swipe left is ignored, and a swipe right leads on to lane 0.
    if (handleJumpSkisWall != 0) {
        numberLaneNew = numberLaneOld;
        if ((moveLeft && handleJumpSkisWall == 1) || (!moveLeft && handleJumpSkisWall == 2)) return;
    }
    // Ends a roll without testing for a fall, as SetDoneMoveLeftRight makes that test when the new
    // lane is reached.
    ResetDown(false, false);
    speedMove = numSpeedAct * speedMoveLeftRight;
    const glm::vec3 p = transform().position();
    // The point comes from the lane number, not from the present x, so a bounce returns to the
    // exact middle of the lane. ClassifyContact also measures from it.
    oldPointBefore = {static_cast<float>(numberLaneOld) * moveLeftRight, p.y, 0};
    doneMoveLeftRight = false;
    // The result may lie outside -1 to 1. From lane -1 a left move aims at -2, and the bump on the
    // way turns the hero back.
    numberLaneNew = numberLaneOld + (moveLeft ? -1 : 1);
    sightCheckMove = numberLaneNew < numberLaneOld ? -1 : 1;
    // An earlier bump or wall ride may have left this set, and RunMoveHero would then never move.
    stopMoveLeftRight = false;
    mesStartMove = true;
    addMoreMove = 0;
    ResetCameraFollow();
}

void HeroController::RunMoveHero() {
    // The balloon flight and the bonus effect place the hero themselves, so an unfinished lane
    // change is dropped.
    if (Modules::statusGame == StatusGame::flyScene || Modules::statusGame == StatusGame::bonusEffect) mesStartMove = false;
    if (!mesStartMove || stopMoveLeftRight) return;
    const glm::vec3 p = transform().position();
    const glm::vec3 target{static_cast<float>(numberLaneNew) * moveLeftRight, p.y, 0};
    const glm::vec3 next = MoveTowards(p, target, speedMove * Time::deltaTime);
    transform().SetPosition(next);
    // Multiplying by the direction lets one test serve both sides. Moving left to -3, a hero at
    // -2.9 gives 0.1 and goes on; at -3 it gives 0 and the move is done. A hero pushed past the
    // target is done as well.
    if ((target.x - next.x) * static_cast<float>(sightCheckMove) <= 0) SetDoneMoveLeftRight();
}

void HeroController::SetDoneMoveLeftRight() {
    handleJumpSkisWall = 0;
    EndSlowDown();
    mesStartMove = false;
    doneMoveLeftRight = true;
    glm::vec3 p = transform().position();
    p.x = static_cast<float>(numberLaneNew) * moveLeftRight;
    p.z = 0;
    transform().SetPosition(p);
    // The new lane becomes the old one before the buffered move runs, since that move counts from
    // numberLaneOld.
    numberLaneOld = numberLaneNew;
    oldPointBefore = p;
    SetFallingAfterAction(true, true);  // off a raised surface into the air: fall
    AutoControlLast();
}

void HeroController::AutoControlLast() {
    if (Modules::statusGame != StatusGame::play) return;
    // A buffered swipe out of an outer lane is dropped here, while a direct one would bump the
    // wall. The moves are called with true, so one that is still refused stays buffered.
    switch (addMoreMove) {
        case 1:
            if (numberLaneOld != -1) MoveLeft(true);
            break;
        case 2:
            if (numberLaneOld != 1) MoveRight(true);
            break;
        case 3: MoveUp(true); break;
        case 4: MoveDown(true); break;
        default: break;
    }
}

void HeroController::SetLaneFollowItem(float pointItems) {
    const int r = RoundToInt(pointItems);
    // Anything that rounds to -1, 0 or 1 is the middle lane; beyond that just the side counts. A
    // point at 0.8 gives lane 0, one at 2.2 gives lane 1 and one at -3 gives lane -1.
    const int lane = r < -1 ? -1 : r > 1 ? 1 : 0;
    numberLaneOld = numberLaneNew = lane;
    glm::vec3 p = transform().position();
    p.x = static_cast<float>(lane) * moveLeftRight;
    p.z = 0;
    transform().SetPosition(p);
    oldPointBefore = p;
}

// ---------------------------------------------------------------------------------------
// Jump, hang and fall

void HeroController::JumpHero() {
    // Speed left from a fall or push would add to the rise, which is driven by position alone.
    RemoveForceHero(true);
    ResetDown(false, false);
    // The ground is still touching at take-off; with this flag left on, that contact would be
    // handled as a landing.
    checkFalling = false;
    const float y = transform().position().y;
    // During a lane change, another rise or a bounce the point already holds the lane to return
    // to, so it is kept.
    if (!mesStartMove && !mesStartJump && !mesStartBack)
        oldPointBefore = {static_cast<float>(numberLaneOld) * moveLeftRight, y, 0};
    Rigidbody* body = Body();
    bool kinematic = false;
    // Values for a normal jump come first, then at most one branch below replaces them. The bonus
    // ascent goes before the trampoline, then the rocket, the cable and the sneakers.
    countTimeFallNormal = 0;
    speedJump = numSpeedAct * speedJumpNormal;
    timeLerpJump = 1;
    // Normal and sneaker jumps count from where the hero stands, while the flights aim at a fixed
    // height. With jumpNormalHeight 5, a jump from a roof at 4 tops out at 9; with
    // jumpRocketHeight 20, the climb ends at 20 from any start.
    maxHeightJump = y + jumpNormalHeight;
    if (Modules::statusGame == StatusGame::bonusEffect && !overBonusRoad) {
        speedJump = numSpeedAct * speedJumpBonus;
        kinematic = true;
        timeLerpJump = 0.02f;
        maxHeightJump = jumpBonusHeight;
        Modules::startBonusRoad = false;
        SceneOps::SetActive(Modules::panelBGEffectBonus, true);
        SceneOps::SetTrigger(Modules::panelBGEffectBonus, "TriOpen");
    } else if (Modules::useJumper) {
        speedJump = numSpeedAct * speedJumpJumper;
        kinematic = true;
        timeLerpJump = 0.03f;
        maxHeightJump = jumpJumperHeight;
        countTimeFallJumper = 0;
        Modules::PlayAudioClipFree(Modules::audioTrapoline, false);
    } else if (Modules::useRocket) {
        speedJump = numSpeedAct * speedJumpRocket;
        kinematic = true;
        timeLerpJump = 0.02f;
        maxHeightJump = jumpRocketHeight;
        Modules::PlayAudioClipFree(Modules::audioRocket, false);
    } else if (Modules::useCable) {
        speedJump = numSpeedAct * speedJumpCable;
        kinematic = true;
        timeLerpJump = 0.02f;
        maxHeightJump = jumpCableHeight;
        Modules::PlayAudioClipFree(Modules::audioCable, false);
    } else if (Modules::usePower) {
        // A low ceiling keeps the sneaker jump at the normal height.
        RaycastHit hit;
        const glm::vec3 origin = pointCheckRay ? pointCheckRay->transform().position() : transform().position();
        // A ceiling up to 3.6 above the top of the jump blocks it: from height 0 with
        // jumpPowerHeight 10, one at 13 does and one at 14 does not. A blocked jump still has the
        // sneakers' hang, because that counter is reset either way.
        const bool blocked = Physics::Raycast(origin, {0, 1, 0}, 1e6f, hit, QueryMask(), QueryTriggerInteraction::ignore) &&
                             hit.point.y <= y + jumpPowerHeight + 3.6f;
        if (!blocked) {
            speedJump = numSpeedAct * speedJumpPower;
            maxHeightJump = y + jumpPowerHeight;
        }
        countTimeFallPower = 0;
    }
    if (body) {
        body->isKinematic = kinematic;
        // RunJumpHero sets the height directly, so gravity stays off until SetRigibodyNormal
        // restores it.
        body->useGravity = false;
        body->interpolation = RigidbodyInterpolation::none;
    }
    doneJumpHero = false;
    mesStartJump = true;
    addMoreMove = 0;
    timeBeginJump = 1;
    SetCameraFollow(timeLerpJump);
}

void HeroController::RunJumpHero() {
    if (Modules::statusGame == StatusGame::flyScene) mesStartJump = false;
    if (!mesStartJump) return;
    // The divisor grows from 1 to 1.5 in about 0.83 seconds, so the climb eases off to two thirds
    // of its starting speed and then holds that.
    timeBeginJump = std::min(timeBeginJump + kRiseSlowPerSecond * Time::deltaTime, 1.5f);
    const glm::vec3 p = transform().position();
    // The target keeps the present x, so a lane change can go on during the rise, while any drift
    // in z is drawn back to 0.
    const glm::vec3 next = MoveTowards(p, {p.x, maxHeightJump, 0}, Time::deltaTime * speedJump / timeBeginJump);
    transform().SetPosition(next);
    // The higher a flight climbs, the lazier the camera follows.
    SetCameraFollow(Flying() ? timeLerpJump * next.y : timeLerpJump);
    if (Flying()) LowerCameraPitch(70 * Time::deltaTime);  // 70 degrees a second
    // At the top this is called again each frame until mesStartJump is cleared, which is how the
    // hang timers advance.
    if (maxHeightJump - next.y <= 0) SetFallJumpHero();
}

void HeroController::SetFallJumpHero() {
    // A wall ride ends at the top of its jump with a bounce at half speed. mesStartJump stays set,
    // so the following frames come back here and count the hang.
    if (handleJumpSkisWall != 0) {
        handleJumpSkisWall = 0;
        GetCollWhenBack();
        BackHeroFrozen(0.5f);
        return;
    }
    EndSlowDown();
    // A jetpack or hoverbike flight holds the top until its power-up ends.
    if (Modules::useRocket || Modules::useCable) return;
    if (Modules::statusGame == StatusGame::bonusEffect && !overBonusRoad) {
        HoldBonusTop();  // the bonus road's ascent
        return;
    }
    const float dt = Time::deltaTime;
    // The timers run one after another, not side by side: with sneakers, a timeFallPower of 0.3
    // and a timeFallNormal of 0.1 hold the hero for about 0.4 seconds.
    if (Modules::useJumper && countTimeFallJumper < timeFallJumper) {
        countTimeFallJumper += dt;
        return;
    }
    if (Modules::usePower && countTimeFallPower < timeFallPower) {
        countTimeFallPower += dt;
        return;
    }
    if (countTimeFallNormal < timeFallNormal) {
        countTimeFallNormal += dt;
        return;
    }
    mesStartJump = false;
    // Lets the next contact underneath count as a landing. The body is made dynamic before the
    // push so that the push takes effect.
    checkFalling = true;
    SetRigibodyNormal();
    oldPointBefore = {static_cast<float>(numberLaneOld) * moveLeftRight, transform().position().y, 0};
    AddForceHero(7);
    if (Modules::useJumper) RemoveJumperItem(true);  // the trampoline's one jump is over
}

// ---------------------------------------------------------------------------------------
// Body

void HeroController::AddForceHero(float value) {
    // The old speed is cleared first, so a push replaces the one before it. At speedGame 2 and
    // numSpeedAct 1, a value of 7 gives 14 downwards, whatever the mass of the body.
    RemoveForceHero(false);
    Rigidbody* body = Body();
    if (!body) return;
    body->AddForce({0, -value * Modules::speedGame * numSpeedAct, 0}, ForceMode::velocityChange);
    body->WakeUp();
}

void HeroController::RemoveForceHero(bool sleep) {
    Rigidbody* body = Body();
    if (!body) return;
    body->SetVelocity(glm::vec3(0.0f));
    body->SetAngularVelocity(glm::vec3(0.0f));
    // A rise and a bounce begin with the body asleep; callers about to push it down pass false.
    if (sleep) body->Sleep();
}

// Undoes what JumpHero, BackHero and HoldAfterRun change on the body. Forces and gravity act again
// from here.
void HeroController::SetRigibodyNormal() {
    Rigidbody* body = Body();
    if (!body) return;
    body->isKinematic = false;
    body->useGravity = true;
    body->interpolation = RigidbodyInterpolation::interpolate;
}

// ---------------------------------------------------------------------------------------
// Roll and falls

void HeroController::SetColliderHeight(float factor) {
    if (!myCollider) return;
    Transform& volume = myCollider->transform();
    glm::vec3 scale = volume.localScale();
    glm::vec3 at = volume.localPosition();
    // Scaled from the captured size, never from the present one, so repeated calls do not add up.
    // Height and centre shrink alike to keep the feet in place: a volume one unit tall at scale 2
    // and centre 1 becomes scale 1 at centre 0.5, with its bottom at 0 both times.
    scale.y = originScaleY * factor;
    at.y = originPointY * factor;
    volume.SetLocalScale(scale);
    volume.SetLocalPosition(at);
}

bool HeroController::ResetDown(bool addFore, bool checkDown) {
    // The result is true just when ending the roll has started a fall. SetReturnRunBasic relies on
    // that to leave the fall clip alone.
    if (!isDown) return false;
    handleJumpSkisWall = 0;
    EndSlowDown();
    // Cleared before the fall test below, which starts no fall for a hero that is still rolling.
    isDown = false;
    SetColliderHeight(1.0f);
    return SetFallingAfterAction(addFore, checkDown);
}

bool HeroController::SetFallingAfterAction(bool addFore, bool checkDown) {
    const StatusGame s = Modules::statusGame;
    // A rise drives the height itself, so gravity must not come back while doneJumpHero is false.
    // The flights and scenes are left alone likewise.
    if (s == StatusGame::flyScene || s == StatusGame::bonusEffect || Flying() || !doneJumpHero) return false;
    SetRigibodyNormal();
    if (addFore) AddForceHero(7);
    if (checkDown && !CheckNearGround(5.5f) && !isDown) {
        checkFalling = true;
        SetAniFalling();
        ResetCameraFollow();  // a walk-off follows at the resting lag
        return true;
    }
    return false;
}

bool HeroController::CheckNearGround(float heightCheck) {
    const glm::vec3 origin = pointCheckRay ? pointCheckRay->transform().position() : transform().position();
    RaycastHit hit;
    // With nothing below, the answer is near, so no fall is started over a gap in the ground.
    if (!Physics::Raycast(origin, {0, -1, 0}, 1e6f, hit, QueryMask(), QueryTriggerInteraction::ignore)) return true;
    // The bonus road counts as ground at any distance until its trap starts, and as a drop from
    // then on.
    if (const auto* road = hit.gameObject()->GetComponent<BonusRoadDown>()) return !road->startRunTrap;
    // The distance is taken from the check point, not from the feet. A check point 5 above the
    // surface is near with a limit of 5.5, and one 6 above is not.
    return origin.y - hit.point.y <= heightCheck;
}

void HeroController::HandleOnTerrain() {
    // The lane is the one the hero set out from, even when it lands in the middle of a lane
    // change, so a later bump still knows where to return.
    oldPointBefore = {static_cast<float>(numberLaneOld) * moveLeftRight, transform().position().y, 0};
    mesStartJump = false;
    doneJumpHero = true;
    checkFalling = false;
    statusHero = StatusHero::run;
    ResetCameraFollow();
}

float HeroController::GetGroundNear() {
    const float top = pointCheckRay ? pointCheckRay->transform().position().y : transform().position().y + 1;
    // The ray goes down the middle lane at x 0, not down the lane the hero is in.
    glm::vec3 origin{0, top, transform().position().z};
    float ground = 0;
    for (int i = 0; i < 6; ++i) {
        RaycastHit hit;
        if (!Physics::Raycast(origin, {0, -1, 0}, 1e6f, hit, QueryMask(), QueryTriggerInteraction::ignore)) break;
        GameObject* o = hit.gameObject();
        const auto* part = o->GetComponent<BarrierInformation>();
        const bool terrain = o->layer() == Layers::NameToLayer(GameLayers::kTerrain) && !part;
        if (terrain || (part && part->neverDestroy)) return hit.point.y;
        // An obstacle is passed by starting again 0.1 below the point that was hit. With a roof at
        // 4 over ground at 0, the second ray starts at 3.9 and finds the ground. After six hits
        // without terrain, or with nothing below, the answer is 0.
        origin = hit.point - glm::vec3(0, 0.1f, 0);
    }
    return ground;
}

// ---------------------------------------------------------------------------------------
// Bounce-back

void HeroController::GetCollWhenBack() {
    listCollCheck.clear();
    const int layer = Layers::NameToLayer(GameLayers::kBarrier);
    // Without the barrier layer the list stays empty, and the bounce runs without checking
    // obstacles.
    if (layer < 0) return;
    for (Collider* c : Physics::OverlapSphere(transform().position(), 15, 1u << layer, QueryTriggerInteraction::ignore)) {
        // The list is a snapshot taken at the bump; obstacles that come near later are not in it.
        if (listCollCheck.size() >= kMaxCollCheck) break;  // the reserve: a bump never allocates
        listCollCheck.emplace_back(c);
    }
}

// timeMore scales the speed and is not a duration: 0.5 makes the way back take twice as long.
void HeroController::BackHero(float timeMore) {
    RemoveForceHero(true);
    speedBack = numSpeedAct * speedMoveBack * timeMore;
    // The lane change is given up, so its target goes back to the lane it started from.
    numberLaneNew = numberLaneOld;
    sightCheckBack = transform().position().x > oldPointBefore.x ? -1 : 1;
    doneBackHero = false;
    if (Rigidbody* body = Body()) {
        body->isKinematic = false;
        // Without gravity the hero keeps its height while it slides back; SetDoneBackHero switches
        // it on again.
        body->useGravity = false;
        body->interpolation = RigidbodyInterpolation::interpolate;
    }
    mesStartBack = true;
    mesStartMove = false;
}

void HeroController::BackHeroFrozen(float timeMore) {
    // A bounce under way is left as it is, so a second call cannot change its speed or direction.
    if (!doneBackHero) return;
    BackHero(timeMore);
    // Marked done so that swipes are accepted once the bounce is over; until then doneBackHero
    // holds them in the buffer.
    doneMoveLeftRight = true;
    stopMoveLeftRight = true;
}

void HeroController::RunBackHero() {
    if (Modules::statusGame == StatusGame::flyScene) mesStartBack = false;
    if (!mesStartBack) return;
    const glm::vec3 p = transform().position();
    for (const Ref<Collider>& c : listCollCheck) {
        // The hero's position is tested as a point, not its whole volume, so brushing past an
        // obstacle does not count. Obstacles destroyed or switched off since the bump are skipped.
        if (!c || !c->inSimulation() || !c->bounds().Contains(p)) continue;
        // Pushed back into an obstacle.
        if (Modules::useSkis) RebornSkis();
        else ColliderWithBarrier(TypeFalling::backScene);
        // The loop must be left at once, because ColliderWithBarrier clears the very list it is
        // walking through.
        mesStartBack = false;
        return;
    }
    const glm::vec3 target{oldPointBefore.x, p.y, 0};
    const glm::vec3 next = MoveTowards(p, target, speedBack * Time::deltaTime);
    transform().SetPosition(next);
    if ((target.x - next.x) * static_cast<float>(sightCheckBack) <= 0) SetDoneBackHero();
}

void HeroController::SetDoneBackHero() {
    EndSlowDown();
    mesStartBack = false;
    doneBackHero = true;
    handleJumpSkisWall = 0;
    const StatusGame s = Modules::statusGame;
    // These states set up the body on their own, and switching gravity on would pull the hero out
    // of them.
    if (s == StatusGame::flyScene || s == StatusGame::bonusEffect || Flying()) return;
    glm::vec3 p = transform().position();
    p.x = oldPointBefore.x;
    p.z = 0;
    transform().SetPosition(p);
    SetRigibodyNormal();
    // The glance to one side belongs to the plain run during play. After a crash the state is
    // over, so the crash clip is not replaced.
    if (s == StatusGame::play && typeAniRun == TypeAniRun::runNormal) {
        if (Random::Range(0, 2) == 0) CallAniNew(aniSideLeft, TypeAniRun::seeSideLeft, false, 1, 0, -1);
        else CallAniNew(aniSideRight, TypeAniRun::seeSideRight, false, 1, 0, -1);
    }
    AddForceHero(7);
}

// ---------------------------------------------------------------------------------------
// Restart

void HeroController::ReStart() {
    if (onlyShowMenu >= 1) return;
    // The flags are reset before ResetDown, whose follow-up reads doneJumpHero. Passing false
    // twice restores the roll's height without starting a fall.
    mesStartMove = mesStartJump = mesStartBack = false;
    doneMoveLeftRight = doneJumpHero = doneBackHero = true;
    ResetDown(false, false);
    numberLaneOld = numberLaneNew = 0;
    handleJumpSkisWall = 0;
    addMoreMove = 0;
    glm::vec3 p = transform().position();
    p.x = 0;
    p.z = 0;
    transform().SetPosition(p);
    oldPointBefore = p;
    overBonusRoad = false;
    mesFlyBalloon = isFlying = false;
    hideMeshBonus = false;
    checkFalling = false;
    AddForceHero(7);
    statusHero = StatusHero::run;
    // The style is set before PlayRun, which picks its clip by it.
    typeAniRun = TypeAniRun::runNormal;
    PlayRun();
    ResetCameraFollow();
    if (itemCamera) SetBackObjectFollow();  // its timed call goes with the others
    CancelInvoke();
    // Scheduled after CancelInvoke, or it would be cancelled with the rest.
    Invoke<&HeroController::UpdateFarEnemy>(static_cast<float>(Modules::timeFarEnemy));
}

void HeroController::HoldAfterRun() {
    // A crashed hero left dynamic would be pushed by a moving train or sink through the
    // ground while the result pages are up, and the menu would inherit that height.
    mesStartMove = mesStartJump = mesStartBack = false;
    // The speed is cleared while the body is still dynamic, then the body is frozen.
    RemoveForceHero(true);
    if (Rigidbody* body = Body()) {
        body->isKinematic = true;
        body->useGravity = false;
    }
}

void HeroController::PlaceAtMenuStart() {
    // The height a run ended at says nothing about the menu's ground: the start point does
    // (as where the hero is first made).
    transform().SetPosition({0, Modules::pointHeroTerrain + 0.3f, 0});
    // Held since its run ended: dynamic again, at rest.
    if (Rigidbody* body = Body(); body && body->isKinematic) {
        SetRigibodyNormal();
        RemoveForceHero(false);
    }
}

// One call moves the chaser one step away, up to 2: from 1 it goes to 2, and at 2 it stays.
void HeroController::UpdateFarEnemy() { Modules::distanceEnemy = std::min(Modules::distanceEnemy + 1, 2); }

// ---------------------------------------------------------------------------------------
// Animation requests

void HeroController::CallAniNew(const ClipRef& clip, TypeAniRun typeAni, bool loopAni, float speedMore, float speedAdd,
                                float maxSpeed) {
    Animation* player = aniHero.Get();
    // Without a player or clip the previous kind stays in mesAniRunNow, so the state tests go on
    // describing the clip that is really there.
    if (!player || !clip) return;
    mesAniRunNow = typeAni;
    float speed = numSpeedAni * speedMore + speedAdd;
    // A maxSpeed of -1 means no limit. With numSpeedAni 1, speedMore 1 and speedAdd 0.5 the speed
    // is 1.5, and a maxSpeed of 1.3 cuts it to 1.3.
    if (maxSpeed != -1 && speed > maxSpeed) speed = maxSpeed;
    AnimationState* state = player->GetState(clip->name);
    // A clip is added to the player at its first use and found by name afterwards, so two
    // different clips must not share a name.
    if (!state) {
        player->AddClip(clip.Get());
        state = player->GetState(clip->name);
        if (!state) return;
    }
    state->speed = speed;
    // Rewinding makes a repeated request start the clip afresh. A clip that plays once then stops,
    // which ReturnRunBasic waits for.
    state->time = 0;
    state->wrapMode = loopAni ? WrapMode::loop : WrapMode::once;
    player->Play(clip->name);
}

void HeroController::PlayRun() {
    const ClipRef* clip = nullptr;
    switch (typeAniRun) {
        case TypeAniRun::runNormal: clip = &aniRunNormal; break;
        case TypeAniRun::runMagnet: clip = &aniRunMagnet; break;
        case TypeAniRun::runSkis: clip = &aniRunSkis; break;
        case TypeAniRun::runSkisMagnet: clip = &aniRunSkisMagnet; break;
        case TypeAniRun::runRocket: clip = &aniRunRocket; break;
        case TypeAniRun::runRocketMagnet: clip = &aniRunRocketMagnet; break;
        case TypeAniRun::runCable: clip = &aniRunCable; break;
        case TypeAniRun::runCableMagnet: clip = &aniRunCableMagnet; break;
        case TypeAniRun::runJumper: clip = &aniRunJumper; break;
        default: return;
    }
    // The run clip gets faster with moreSpeedAni up to maxSpeedAni, unlike the move, jump and fall
    // clips, which pass no addition and no limit.
    CallAniNew(*clip, typeAniRun, true, 1, Modules::moreSpeedAni, Modules::maxSpeedAni);
}

void HeroController::PlayMove(bool left) {
    struct Row {
        TypeAniRun style;
        ClipRef HeroController::*leftClip;
        ClipRef HeroController::*rightClip;
        TypeAniRun leftKind, rightKind;
    };
    // The rows hold pointers to members rather than clips, so one constant table serves any hero.
    // The two cable styles follow separately because they pick from lists, and runJumper has no
    // sideways clip.
    static constexpr Row kRows[] = {
        {TypeAniRun::runNormal, &HeroController::aniLeftNormal, &HeroController::aniRightNormal, TypeAniRun::moveNormalLeft, TypeAniRun::moveNormalRight},
        {TypeAniRun::runMagnet, &HeroController::aniLeftMagnet, &HeroController::aniRightMagnet, TypeAniRun::moveMagnetLeft, TypeAniRun::moveMagnetRight},
        {TypeAniRun::runSkis, &HeroController::aniLeftSkis, &HeroController::aniRightSkis, TypeAniRun::moveSkisLeft, TypeAniRun::moveSkisRight},
        {TypeAniRun::runSkisMagnet, &HeroController::aniLeftSkisMagnet, &HeroController::aniRightSkisMagnet, TypeAniRun::moveSkisMagnetLeft, TypeAniRun::moveSkisMagnetRight},
        {TypeAniRun::runRocket, &HeroController::aniLeftRocket, &HeroController::aniRightRocket, TypeAniRun::moveRocketLeft, TypeAniRun::moveRocketRight},
        {TypeAniRun::runRocketMagnet, &HeroController::aniLeftRocketMagnet, &HeroController::aniRightRocketMagnet, TypeAniRun::moveRocketMagnetLeft, TypeAniRun::moveRocketMagnetRight},
    };
    for (const Row& r : kRows)
        if (r.style == typeAniRun) {
            CallAniNew(this->*(left ? r.leftClip : r.rightClip), left ? r.leftKind : r.rightKind, false, 0.75f, 0, -1);
            return;
        }
    if (typeAniRun == TypeAniRun::runCable)
        CallAniNew(Pick(left ? aniLeftCable : aniRightCable), left ? TypeAniRun::moveCableLeft : TypeAniRun::moveCableRight,
                   false, 0.75f, 0, -1);
    else if (typeAniRun == TypeAniRun::runCableMagnet)
        CallAniNew(Pick(left ? aniLeftCableMagnet : aniRightCableMagnet),
                   left ? TypeAniRun::moveCableMagnetLeft : TypeAniRun::moveCableMagnetRight, false, 0.75f, 0, -1);
}

void HeroController::SetAniFalling() {
    switch (typeAniRun) {
        case TypeAniRun::runNormal: CallAniNew(aniFallNormal, TypeAniRun::fallNormal, false, 1, 0, -1); break;
        case TypeAniRun::runMagnet: CallAniNew(aniFallMagnet, TypeAniRun::fallMagnet, false, 1, 0, -1); break;
        case TypeAniRun::runSkis: CallAniNew(aniFallSkis, TypeAniRun::fallSkis, false, 1, 0, -1); break;
        case TypeAniRun::runSkisMagnet: CallAniNew(aniFallSkisMagnet, TypeAniRun::fallSkisMagnet, false, 1, 0, -1); break;
        // A flight style has no fall clip, so its present clip goes on, but the status below still
        // becomes fall.
        default: break;
    }
    statusHero = StatusHero::fall;
}

void HeroController::PlayDie(TypeFalling kind) {
    switch (kind) {
        case TypeFalling::front: CallAniNew(aniDieFront, TypeAniRun::dieFront, false, 1, 0, -1); break;
        case TypeFalling::back: CallAniNew(aniDieBack, TypeAniRun::dieBack, false, 1, 0, -1); break;
        case TypeFalling::backScene: CallAniNew(aniDieBackScene, TypeAniRun::dieBackScene, false, 1, 0, -1); break;
        // Covers policeCatch and any kind without a case of its own.
        default: CallAniNew(aniDieCatch, TypeAniRun::dieCatch, false, 1, 0, -1); break;
    }
}

void HeroController::ReturnRunBasic() {
    const Animation* player = aniHero.Get();
    // A missing player counts as stopped, so the changes of state below do not wait forever for a
    // clip.
    const bool stopped = !player || !player->isPlaying();
    if (Modules::statusGame == StatusGame::over && statusHero == StatusHero::fallB && stopped) ShowPanelCrack();
    if (Modules::statusGame == StatusGame::flyScene && stopped) {
        if (mesAniRunNow == TypeAniRun::balloonUp) {
            FlyBalloon();
        } else if (mesAniRunNow == TypeAniRun::balloonDown) {
            // Called while the state is still flyScene, so no fall is started and no buffered move
            // runs before play begins.
            SetReturnRunBasic(true);
            Modules::statusGame = StatusGame::play;
            SceneOps::SetActive(Modules::containButtonBuy, true);  // hidden for the flight
        }
    }
    // A clip that played once, such as a roll or a sideways move, gives way to the run here.
    if (Modules::statusGame == StatusGame::play && !CheckAniRunBasic() && stopped) SetReturnRunBasic(true);
}

void HeroController::SetReturnRunBasic(bool autoReturn) {
    // If ending the roll started a fall, the run clip must not cover the fall clip. On the bonus
    // road's approach, overBonusRoad also holds the run back.
    if (ResetDown(true, true) || overBonusRoad) return;
    if (autoReturn && IsJumpOrFallKind(mesAniRunNow)) return;  // a fall clip stays until the landing
    // Once the board has been called, the style changes to riding it, with or without the magnet.
    // This way out leaves a buffered move waiting.
    if (mesAniRunNow == TypeAniRun::callSkis) {
        typeAniRun = Modules::useMagnet ? TypeAniRun::runSkisMagnet : TypeAniRun::runSkis;
        PlayRun();
        EndSlowDown();
        statusHero = StatusHero::run;
        return;
    }
    PlayRun();
    statusHero = StatusHero::run;
    AutoControlLast();
}

bool HeroController::CheckAniRunBasic() const { return IsRunKind(mesAniRunNow); }
bool HeroController::CheckAniAllowReturnRun() const { return !IsJumpOrFallKind(mesAniRunNow); }
// Fall kinds do not block a jump, so a hero that has walked off an edge can still jump in the air.
bool HeroController::CheckAniAllowJump() const { return !IsJumpKind(mesAniRunNow) && !Flying(); }
bool HeroController::CheckAniAllowDown() const { return !Flying(); }
