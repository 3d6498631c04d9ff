// The hero's run styles and their transitions, the display copies of the menu and the
// character pages, and the hero's hooks into the camera and the chaser.

#include "game/hero/CameraController.h"
#include "game/hero/EnemyController.h"
#include "game/hero/HeroController.h"
#include "game/hero/HeroModels.h"

namespace {

// The style with the magnet added (`add`) or taken away; other styles stay.
TypeAniRun WithMagnet(TypeAniRun style, bool add) {
    struct Pair {
        TypeAniRun plain, magnet;
    };
    // Each pair is read left to right to add the magnet and right to left to remove it. A style
    // outside the table, such as runJumper, comes back unchanged, which the callers take as "no
    // new clip needed".
    static constexpr Pair kPairs[] = {{TypeAniRun::runNormal, TypeAniRun::runMagnet},
                                      {TypeAniRun::runSkis, TypeAniRun::runSkisMagnet},
                                      {TypeAniRun::runRocket, TypeAniRun::runRocketMagnet},
                                      {TypeAniRun::runCable, TypeAniRun::runCableMagnet}};
    for (const Pair& p : kPairs) {
        if (add && style == p.plain) return p.magnet;
        if (!add && style == p.magnet) return p.plain;
    }
    return style;
}

}  // namespace

void HeroController::SetCameraFollow(float lag) const {
    if (CameraController* camera = CameraController::Main()) camera->timeFollow = lag;
}

void HeroController::ResetCameraFollow() const {
    if (CameraController* camera = CameraController::Main()) camera->ResetTimeFollow();
}

void HeroController::LowerCameraPitch(float degrees) const {
    if (CameraController* camera = CameraController::Main()) camera->LowerPitch(degrees);
}

void HeroController::PlaceEnemy() const {
    if (EnemyController* enemy = EnemyController::instance()) enemy->SetNearFarPoint(false);
}

bool PlayClipOn(Animation& player, AnimationClip& clip, float speed, WrapMode wrap, bool restart) {
    // The lookup goes by clip name, so a clip is added to the player on its first use and found
    // again afterwards. False means that even adding it gave no state.
    AnimationState* state = player.GetState(clip.name);
    if (!state) {
        player.AddClip(&clip);
        state = player.GetState(clip.name);
        if (!state) return false;
    }
    // Play starts the clip from its beginning; a menu clip goes on from where it stood.
    const float time = restart ? 0 : state->time;
    state->speed = speed;
    state->wrapMode = wrap;
    player.Play(clip.name);
    // Written after Play, which would otherwise leave a menu clip rewound to its start.
    state->time = time;
    return true;
}

float HeroController::CallAniMenu(const ClipRef& clip, float speedAni, bool loopAni) {
    Animation* player = aniHero.Get();
    // Speeds of zero or less are refused before the division below. The result is the playing
    // time: a 2 s clip at speed 2 gives 1, and 0 means nothing was started.
    if (!player || !clip || speedAni <= 0) return 0;
    if (!PlayClipOn(*player, *clip, speedAni, loopAni ? WrapMode::loop : WrapMode::once, false)) return 0;
    return clip->length / speedAni;
}

void HeroController::SetupShowMenu(int indexValue) {
    // The levels add up: 1 drops the body and the collider, 2 also drops the shadow, and 0 just
    // stores the value.
    onlyShowMenu = indexValue;
    if (indexValue >= 1) {
        if (Rigidbody* body = Body()) Destroy(body);
        if (myCollider) Destroy(myCollider.Get());
    }
    if (indexValue >= 2)
        if (ShadowFixed* shadow = gameObject().GetComponent<ShadowFixed>()) {
            // The shadow object lives outside the hero, so it is removed at once, before the
            // component that holds the reference to it goes.
            shadow->RemoveShadow();
            Destroy(shadow);
        }
}

bool HeroController::CheckAniAllowSkis() const { return !Modules::useSkis && !Flying(); }

void HeroController::SetAniAddMagnet() {
    // The run clip restarts only when the style really changed; ResetDown follows in both cases.
    const TypeAniRun style = WithMagnet(typeAniRun, true);
    if (style != typeAniRun) {
        typeAniRun = style;
        PlayRun();
    }
    ResetDown(false, false);
}

void HeroController::SetAniRemoveMagnet() {
    const TypeAniRun style = WithMagnet(typeAniRun, false);
    if (style != typeAniRun) {
        typeAniRun = style;
        PlayRun();
    }
    ResetDown(false, false);
}

void HeroController::SetAniAddSkis() {
    // Only the two styles of running on foot can take a board. The new style is stored first, so
    // it is already in place while the callSkis clip plays; without that clip the board's run clip
    // starts directly.
    if (typeAniRun == TypeAniRun::runNormal) typeAniRun = TypeAniRun::runSkis;
    else if (typeAniRun == TypeAniRun::runMagnet) typeAniRun = TypeAniRun::runSkisMagnet;
    else return;
    if (aniCallSkis) {
        CallAniNew(aniCallSkis, TypeAniRun::callSkis, false, 1, 0, -1);
        return;
    }
    CallAniNew(typeAniRun == TypeAniRun::runSkis ? aniRunSkis : aniRunSkisMagnet, typeAniRun, false, 1, 0, -1);
}

void HeroController::SetAniRemoveSkis() {
    if (typeAniRun == TypeAniRun::runSkisMagnet) typeAniRun = TypeAniRun::runMagnet;
    else if (typeAniRun == TypeAniRun::runSkis) typeAniRun = TypeAniRun::runNormal;
    else return;
    PlayRun();
    ResetDown(false, false);
}

void HeroController::SetAniAddRocket() {
    // Overwrites the style on foot or on the board without saving it; SetAniAfterFall works it out
    // again from the flags when the flight ends.
    typeAniRun = Modules::useMagnet ? TypeAniRun::runRocketMagnet : TypeAniRun::runRocket;
    PlayRun();
}

void HeroController::SetAniAddCable() {
    typeAniRun = Modules::useMagnet ? TypeAniRun::runCableMagnet : TypeAniRun::runCable;
    PlayRun();
}

void HeroController::SetAniAddJumper() {
    // The jumper has one style with or without the magnet, so the magnet shows again only after
    // SetAniAfterFall.
    typeAniRun = TypeAniRun::runJumper;
    CallAniNew(aniRunJumper, TypeAniRun::runJumper, false, 1, 0, -1);
    ResetDown(false, false);
}

void HeroController::SetAniAddBalloon() {
    // The balloon has no run style of its own: the style for the ground is set now, and just the
    // clip shows the rise.
    SetAniAfterFall();
    CallAniNew(aniMoveUp, TypeAniRun::balloonUp, false, 1, 0, -1);
}

void HeroController::SetAniAddBonus() {
    typeAniRun = TypeAniRun::runNormal;
    CallAniNew(aniRunBonus, TypeAniRun::runBonus, false, 1, 0, -1);
}

void HeroController::SetAniRemoveJumperRocketCable() {
    // The fall clip is picked by the flying style, so this must come before SetAniAfterFall
    // overwrites typeAniRun. For another style no clip is started, but the hero is still marked as
    // falling.
    switch (typeAniRun) {
        case TypeAniRun::runRocket:
        case TypeAniRun::runRocketMagnet: CallAniNew(aniFallRocket, TypeAniRun::fallRocket, false, 1, 0, -1); break;
        case TypeAniRun::runJumper: CallAniNew(aniFallJumper, TypeAniRun::fallJumper, false, 1, 0, -1); break;
        case TypeAniRun::runCable:
        case TypeAniRun::runCableMagnet: CallAniNew(aniFallCable, TypeAniRun::fallCable, false, 1, 0, -1); break;
        default: break;
    }
    statusHero = StatusHero::fall;
    SetAniAfterFall();
}

void HeroController::SetAniAfterFall() {
    // Derived from the current flags and not from the style before the flight, so a magnet that
    // ran out in the air does not come back. With both flags set the result is runSkisMagnet.
    if (Modules::useSkis) typeAniRun = Modules::useMagnet ? TypeAniRun::runSkisMagnet : TypeAniRun::runSkis;
    else typeAniRun = Modules::useMagnet ? TypeAniRun::runMagnet : TypeAniRun::runNormal;
}
