// The hero's contacts: classification from where the contact touches the hero and from the
// obstacle's descriptor, landings, side bumps with stumbles, crashes of four kinds with their
// revive offer, the walk-off an edge and the revive clearing.

#include <cmath>

#include "game/hero/HeroController.h"
#include "game/kit/kit.h"
#include "game/world/BarrierController.h"
#include "game/world/ItemInformation.h"

namespace {
// Seconds from a crash to the revive offer, by crash kind.
float ReviveDelay(TypeFalling kind) {
    // A front crash falls through to the one second of back, and a kind without its own case, such
    // as policeCatch, waits 3 seconds.
    switch (kind) {
        case TypeFalling::front:
        case TypeFalling::back: return 1;
        case TypeFalling::backScene: return 2;
        default: return 3;
    }
}
}  // namespace

// The place of the contact gives a first answer, which the obstacle's descriptor may then
// override. Without a contact point the first answer stays front, and without a descriptor it is
// final.
TypeCollider HeroController::ClassifyContact(const Collider* otherCollider, const GameObject& other,
                                             const glm::vec3* point) const {
    const BarrierInformation* info = other.GetComponent<BarrierInformation>();
    const glm::vec3 o = other.transform().position();
    // Measured from the lane the hero set out from, not from where it is now, so a lane change
    // under way does not alter the answer. With oldPointBefore.x at 0, an obstacle at x 1.4 is in
    // the own lane and one at 1.5 is not.
    const bool fromOwnLane = std::abs(o.x - oldPointBefore.x) < 1.5f;
    TypeCollider kind = TypeCollider::front;
    if (point) {
        const Transform& frame = myCollider ? myCollider->transform() : transform();
        const glm::vec3 local = frame.InverseTransformPoint(*point);
        // A roll halves the hero's volume, so the line between underneath and beside moves with
        // it. A contact at local y -0.2 counts as underneath for a rolling hero but not for an
        // upright one.
        const float threshold = isDown ? -0.1f : -0.4f;
        if (local.y < threshold) {
            kind = TypeCollider::bottom;
            // Well below the top of the part: the hero ran into it. The top is its collision
            // volume's, since our parts stand on their origin at unit scale.
            const float top = otherCollider ? otherCollider->bounds().max().y
                                            : o.y + 0.5f * other.transform().lossyScale().y;
            // With a top at 4, a contact at height 2 lies below 2.5 and turns into front, while
            // one at 3 stays a landing. A neverFall part stays bottom however deep the contact is.
            if (info && info->typeBarrier != TypeBarrier::neverFall && point->y < top - 1.5f) kind = TypeCollider::front;
        } else if (local.x < -0.05f || local.x > 0.05f) {
            kind = local.x < 0 ? TypeCollider::left : TypeCollider::right;
            if (fromOwnLane) kind = TypeCollider::front;  // it stands in the lane the hero set out from
        } else {
            const bool behind = o.z < transform().position().z;
            if (behind || (info && info->typeBarrier == TypeBarrier::neverFall && fromOwnLane)) kind = TypeCollider::bottom;
        }
    }
    if (!info) return kind;
    // isWallLeft wins when both flags are set; with neither, the kind passes through unchanged.
    auto wallTest = [&](TypeCollider k) {
        if (info->isWallLeft) return TypeCollider::left;
        if (info->isWallRight) return TypeCollider::right;
        return k;
    };
    // These two types are settled before the geometry counts, so where the contact was makes no
    // difference to them. For the rest, a left or right result skips the wall flags.
    if (info->typeBarrier == TypeBarrier::slowSpeed) return TypeCollider::slower;
    if (info->typeBarrier == TypeBarrier::alwaysFall) return wallTest(TypeCollider::front);
    if (kind == TypeCollider::bottom || kind == TypeCollider::front) return wallTest(kind);
    return kind;
}

void HeroController::OnCollisionEnter(const Collision& collision) {
    GameObject* other = collision.gameObject;
    if (!other || onlyShowMenu >= 1) return;
    const StatusGame s = Modules::statusGame;
    // Outside play and the balloon flight the surface is just remembered, so OnCollisionExit can
    // recognise it if the hero leaves it once play has begun.
    if (s != StatusGame::play && s != StatusGame::flyScene) {
        checkEnterExitCol = other;
        return;
    }
    doneJumpHero = true;
    // Clearing the kind lifts the jump clip's block in CheckAniAllowJump and lets ReturnRunBasic
    // start the run when the clip ends. The flight keeps its kind because balloonDriver is tested
    // below, and a wall ride keeps its own.
    if (s != StatusGame::flyScene && handleJumpSkisWall == 0) mesAniRunNow = TypeAniRun::none;

    const glm::vec3* point = collision.contactCount > 0 ? &collision.contacts[collision.contactCount - 1].point : nullptr;
    typeCollider = ClassifyContact(collision.collider, *other, point);
    if (typeCollider == TypeCollider::bottom) checkEnterExitCol = other;
    if (Flying()) return;

    const BarrierInformation* info = other->GetComponent<BarrierInformation>();
    switch (typeCollider) {
        case TypeCollider::bottom:
            // checkFalling is off during the rise, so touching the ground at take-off is not taken
            // for a landing.
            if (!checkFalling) break;
            if (s == StatusGame::flyScene) {
                if (mesAniRunNow == TypeAniRun::balloonDriver) LandBalloon(other);
                break;
            }
            // The landing state must be in place before a buffered move runs, since MoveUp refuses
            // while doneJumpHero is false. A rolling hero keeps its roll clip. SetReturnRunBasic
            // may already start the buffered move, but a started move clears addMoreMove, so the
            // next call does not repeat it.
            HandleOnTerrain();
            if (!isDown) SetReturnRunBasic(false);
            AutoControlLast();
            break;
        case TypeCollider::left:
        case TypeCollider::right:
            if (!doneBackHero) {  // a second bump while bouncing back
                if (Modules::useSkis) RebornSkis();
                else ColliderWithBarrier(TypeFalling::backScene);
                break;
            }
            if (handleJumpSkisWall != 0) break;
            if (info && info->supportSkis && Modules::useSkis) {
                // Riding along the wall on the hoverboard.
                JumpHero();
                const bool leftSide = typeCollider == TypeCollider::left;
                // Set after JumpHero, because its ResetDown would clear the value again for a hero
                // that was rolling.
                handleJumpSkisWall = leftSide ? 1 : 2;
                const bool magnet = Modules::useMagnet;
                if (leftSide)
                    CallAniNew(magnet ? aniLeftSkisWallMagnet : aniLeftSkisWall,
                               magnet ? TypeAniRun::wallLeftSkisMagnet : TypeAniRun::wallLeftSkis, false, 1, 0, -1);
                else
                    CallAniNew(magnet ? aniRightSkisWallMagnet : aniRightSkisWall,
                               magnet ? TypeAniRun::wallRightSkisMagnet : TypeAniRun::wallRightSkis, false, 1, 0, -1);
                if (skisNow)
                    if (auto* sparks = skisNow->GetComponent<PlaySparksSkis>()) sparks->PlayParticle(leftSide);
                // The sideways move is held at the wall by stopMoveLeftRight, yet marked done so
                // that MoveSideways accepts a swipe away from the wall.
                doneMoveLeftRight = true;
                stopMoveLeftRight = true;
                break;
            }
            ColliderObjectSlowSpeed();
            if (Modules::statusGame != StatusGame::play) break;  // the stumble was a catch
            // RunBackHero tests against this list, so it is gathered before the bounce begins.
            GetCollWhenBack();
            BackHeroFrozen(1.0f);
            break;
        case TypeCollider::front:
            if (Modules::useSkis) {
                RebornSkis();
            } else if (info) {
                Modules::PlayAudioClipFree(Modules::audioColliderDie, false);
                ColliderWithBarrier(info->typeFalling);
            }
            break;
        case TypeCollider::slower: ColliderObjectSlowSpeed(); break;
        case TypeCollider::top: break;
    }
}

void HeroController::OnCollisionExit(const Collision& collision) {
    // Walking off the edge of what the hero last landed on.
    GameObject* other = collision.gameObject;
    if (!other || onlyShowMenu >= 1 || checkEnterExitCol.Get() != other) return;
    // A lane change, a rise and a bounce each deal with the fall at their own end, so leaving the
    // surface during one of them starts nothing here.
    if (Modules::statusGame != StatusGame::play || mesStartMove || mesStartJump || mesStartBack) return;
    SetRigibodyNormal();
    AddForceHero(7);
    if (!isDown && !CheckNearGround(5.5f)) {
        checkFalling = true;
        SetAniFalling();
    }
}

void HeroController::ColliderObjectSlowSpeed() {
    if (Modules::statusGame != StatusGame::play || Modules::gameGuide == "YES") return;
    // From 2, a first stumble leaves 1 and slows the run. A second one before UpdateFarEnemy has
    // raised the value again reaches 0 and ends in a catch.
    Modules::distanceEnemy -= 1;
    if (Modules::distanceEnemy <= 0) {
        // The chaser was already close.
        if (Modules::useSkis) {
            Modules::useSkis = false;  // the hoverboard ends instead
            Modules::distanceEnemy = 2;
            statusHero = StatusHero::run;
        } else {
            ColliderWithBarrier(TypeFalling::policeCatch);
        }
    } else if (!Flying()) {
        // The slowdown lasts until EndSlowDown lifts the factor back to 1, for instance when the
        // bounce or a lane change finishes.
        Modules::speedAddMoreUse = Modules::speedSlowCollider;
        Invoke<&HeroController::UpdateFarEnemy>(static_cast<float>(Modules::timeFarEnemy));
    }
    Modules::PlayAudioClipFree(Modules::audioCollider, false);
}

void HeroController::ColliderWithBarrier(TypeFalling typeDie) {
    if (Modules::statusGame == StatusGame::stop) return;
    if (Modules::useBonus) {
        SetDownBonusRoad(1);  // the bonus road lets the hero down instead
        return;
    }
    mesStartJump = false;
    doneJumpHero = true;
    // The crash's own bounce checks no obstacles: a list left from an earlier bump is stale.
    listCollCheck.clear();
    // Does nothing if a bounce is already running. Update keeps moving the hero while the game is
    // over, so the bounce plays out under the crash clip.
    BackHeroFrozen(1.0f);
    if (itemCamera) SetBackObjectFollow();  // the crash is watched from behind the hero
    CancelInvoke();  // no delayed action of this run may reach the next one
    switch (typeDie) {
        case TypeFalling::front:
        case TypeFalling::back: statusHero = StatusHero::fallA; break;
        case TypeFalling::backScene:
            statusHero = StatusHero::fallB;
            SetCameraFollow(0.01f);  // the camera sticks to the hero falling towards it
            break;
        default:
            statusHero = StatusHero::fallC;
            Modules::distanceEnemy = 0;
            PlaceEnemy();
            break;
    }
    PlayDie(typeDie);
    SceneOps::SetActive(Modules::panelChallenge, false);
    // From here OnCollisionEnter leaves early, so further contacts cannot start a second crash.
    // The revive offer is scheduled after CancelInvoke, which would otherwise drop it too.
    Modules::statusGame = StatusGame::over;
    Invoke<&HeroController::ShowBoxSaveMe>(ReviveDelay(typeDie));
}

void HeroController::RebornSkis() {
    SceneOps::PlayEffect(Modules::parSkisCollider);
    Modules::PlayAudioClipFree(Modules::audioParColSkis, false);
    // The radius grows with the game's speed: at speedGame 1.5 the cleared space reaches one and a
    // half times rangeReborn.
    ClearAroundHero(Modules::rangeReborn * Modules::speedGame);
    Modules::useSkis = false;  // the hoverboard ends
    RemoveProgress(TypeItems::hoverboard);  // its panel closes and takes the board off
    Modules::distanceEnemy = 2;
    statusHero = StatusHero::run;
}

void HeroController::ClearAroundHero(float radius) {
    for (Collider* c : Physics::OverlapSphere(transform().position(), radius, Layers::kAll, QueryTriggerInteraction::collide)) {
        GameObject& o = c->gameObject();
        if (const auto* part = o.GetComponent<BarrierInformation>()) {
            // The parent is switched off, not the part that was hit, so an obstacle made of
            // several parts goes as a whole. Parts without a parent or marked neverDestroy stay.
            GameObject* parent = part->parentBarrier.Get();
            if (!parent || part->neverDestroy) continue;
            if (auto* barrier = parent->GetComponent<BarrierController>()) barrier->ResetBarrier();
            parent->SetActive(false);
        } else if (auto* item = o.GetComponent<ItemInformation>()) {
            const TypeItems t = item->typeItem;
            // Gates and tunnel ends stay in place; other items are reset and hidden, not
            // destroyed.
            if (t == TypeItems::nextGate || t == TypeItems::startTunner || t == TypeItems::endTunner) continue;
            item->ResetItem();
            o.SetActive(false);
        }
    }
}

void HeroController::ShowBoxSaveMe() {
    if (Modules::statusGame == StatusGame::stop) return;
    // Checked when the delay has run out, as the game's state may have changed since the crash.
    if (Modules::startViewOnline || Modules::statusGame != StatusGame::over) return;
    GameObject* box = Modules::mesSaveMeBox.Get();
    if (!box) return;
    box->SetActive(true);
    SceneOps::SetTrigger(Modules::mesSaveMeBox, "TriOpen");
    box->SendMessage("StartShowMessage");
}

void HeroController::ShowPanelCrack() {
    GameObject* panel = Modules::panelCrackGlass.Get();
    // ReturnRunBasic calls this each frame once the crash clip has stopped; the active test keeps
    // the sound from playing again.
    if (!panel || panel->activeSelf()) return;
    panel->SetActive(true);
    Modules::PlayAudioClipFree(Modules::audioBrokenGlass, false);
}

void HeroController::SetStopGame() {
    SetRigibodyNormal();
    CallAniNew(aniIdleMenu, TypeAniRun::idleMenu, true, 1, 0, 1);
    statusHero = StatusHero::fallB;
    // The stop state makes Update return at once and turns later calls to ColliderWithBarrier and
    // ShowBoxSaveMe into no-ops.
    Modules::statusGame = StatusGame::stop;
    CancelInvoke();
}
