// The two pick-ups that take the hero out of the run for a while: the balloon, which lifts it
// high above the city, switches the district while the fog hides it and sets it down again,
// and the bonus road, reached by a high jump behind a full-screen cover and left (by a fall,
// a crash or its box) behind the cover again, back to the district left.

#include <vector>

#include "game/hero/CameraController.h"
#include "game/hero/EnemyController.h"
#include "game/hero/HeroController.h"
#include "game/hero/HeroModels.h"
#include "game/state/PageMainGame.h"
#include "game/world/HighItemsController.h"
#include "game/world/ItemInformation.h"
#include "game/world/TerrainController.h"
#include "game/world/WorldPresentation.h"

TROLVANE_METHODS(HeroController, DestroyBalloon, CheckEffectBonusDone);

namespace {

// The carried balloon above the hero: the basket at its hands, the envelope over its head.
constexpr glm::vec3 kBalloonCarryPoint{0, 2.2f, 0};
constexpr float kBalloonCarryScale = 1.2f;  // × the pick-up's own scale on the track

// The state of the cover's animator in which the screen is fully covered.
constexpr const char* kCovered = "BGEffectBonusRoadShow";

// True when the full-screen cover hides the screen. A cover that is missing, inactive or has
// no animator can never reach its covered state: it counts as covering, or the hero would hang
// in the air for good.
bool CoverCovers() {
    GameObject* panel = Modules::panelBGEffectBonus.Get();
    if (!panel || !panel->activeInHierarchy()) return true;
    const auto* animator = panel->GetComponent<Animator>();
    return !animator || !animator->isActiveAndEnabled() || animator->IsInState(kCovered);
}

void OpenCover() {
    SceneOps::SetActive(Modules::panelBGEffectBonus, true);
    SceneOps::SetTrigger(Modules::panelBGEffectBonus, "TriOpen");
}

ChangeHeightFog* HeightFog() {
    CameraController* camera = CameraController::Main();
    return camera ? camera->gameObject().GetComponent<ChangeHeightFog>() : nullptr;
}

// The object whose sound player carries the music (the page's, as the menu uses it).
GameObject* MusicPlayer() {
    if (PageMainGame* page = PageMainGame::instance()) return &page->gameObject();
    if (TerrainController* track = TerrainController::instance()) return &track->gameObject();
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Balloon

void HeroController::CarryBalloon(GameObject& item) {
    glm::vec3 p = transform().position();
    transform().SetPosition({item.transform().position().x, p.y, 0});
    if (GameObject* old = myHotAirBalloon.Get()) Destroy(old);
    GameObject* copy = Instantiate(item, transform().position(), glm::quat(1, 0, 0, 0), &gameObject());
    copy->SetName("HotAirBalloon");
    // The copy is a model only: it neither turns nor hides like a collectible, nor touches.
    if (auto* info = copy->GetComponent<ItemInformation>()) Destroy(info);
    std::vector<Collider*> volumes;
    copy->GetComponentsInChildren<Collider>(volumes, true);
    for (Collider* c : volumes) c->SetEnabled(false);
    copy->transform().SetLocalPosition(kBalloonCarryPoint);
    copy->transform().SetLocalRotation(glm::quat(1, 0, 0, 0));
    copy->transform().SetLocalScale(item.transform().localScale() * kBalloonCarryScale);
    copy->SetActive(true);
    myHotAirBalloon = copy;
}

void HeroController::TakeBalloon(float pointXItems) {
    GameObject& self = gameObject();
    SetLaneFollowItem(pointXItems);
    if (Flying()) RemoveEffectItemFly();
    mesStartMove = mesStartJump = mesStartBack = false;
    doneMoveLeftRight = doneJumpHero = doneBackHero = true;
    Modules::distanceEnemy = 2;
    Modules::statusGame = StatusGame::flyScene;
    // The flights are dropped without their end clips; their panels find nothing left to end.
    Modules::useCable = Modules::useRocket = Modules::useJumper = false;
    Modules::RemoveModelUseItem(&self, "Cable");
    Modules::RemoveModelUseItem(&self, "Rocket");
    RemoveProgress(TypeItems::jetpack);
    RemoveProgress(TypeItems::hoverbike);
    if (GameObject* skis = Modules::HideModelUseItem(&self, "Skis")) skisHide = skis;
    SetAniAddBalloon();
    // Without the clip the upkeep still sees the rise begin and starts the flight.
    mesAniRunNow = TypeAniRun::balloonUp;
    if (CameraController* camera = CameraController::Main()) camera->UpdateDeltaPoint({0, 3, 0});
    if (HighItemsController* high = HighItemsController::instance()) high->ResetAllItems();
    // The consumable buttons act only in play: they leave the screen until the landing ends.
    SceneOps::SetActive(Modules::containButtonBuy, false);
}

void HeroController::FlyBalloon() {
    CallAniNew(aniDriver, TypeAniRun::balloonDriver, true, 1, 0, Modules::maxSpeedAni);
    mesAniRunNow = TypeAniRun::balloonDriver;
    checkFalling = false;
    ResetCameraFollow();
    speedFlying = numSpeedAct * speedBalloonFly;
    if (Rigidbody* body = Body()) {
        body->isKinematic = true;
        body->useGravity = false;
        body->interpolation = RigidbodyInterpolation::none;
    }
    mesFlyBalloon = true;
    if (ChangeHeightFog* fog = HeightFog()) fog->SetEnabled(true);
    runTimeFlying = 0;
}

void HeroController::RunFlyBalloon() {
    if (!mesFlyBalloon) return;
    const glm::vec3 p = transform().position();
    const glm::vec3 top{p.x, balloonHeight, 0};
    if (p.y < balloonHeight) {
        const float step = speedFlying * Time::deltaTime;
        transform().SetPosition(balloonHeight - p.y <= step ? top : glm::vec3{p.x, p.y + step, 0});
        LowerCameraPitch(70 * Time::deltaTime);  // 70 degrees a second
        return;
    }
    if (!isFlying) {
        // The fog hides the city up here: the district changes unseen.
        isFlying = true;
        if (TerrainController* track = TerrainController::instance()) track->SetNewScene(-1);
    }
    runTimeFlying += Time::deltaTime;
    if (runTimeFlying >= timeFlying) SetFallBalloon();
}

void HeroController::SetFallBalloon() {
    EndSlowDown();
    checkFalling = true;
    isFlying = false;
    mesFlyBalloon = false;
    SetRigibodyNormal();
    if (CameraController* camera = CameraController::Main()) camera->ResetDeltaPoint();
}

void HeroController::LandBalloon(GameObject* ground) {
    HandleOnTerrain();
    CallAniNew(aniMoveDown, TypeAniRun::balloonDown, false, 1, 0, -1);
    mesAniRunNow = TypeAniRun::balloonDown;
    // The balloon stays behind on the track and goes a little later.
    if (GameObject* balloon = myHotAirBalloon.Get(); balloon && ground) {
        balloon->SetParent(ground, true);
        if (HighItemsController* high = HighItemsController::instance()) high->PlayBalloonPuff(balloon->transform().position());
    }
    Invoke<&HeroController::DestroyBalloon>(3.0f);
    if (ChangeHeightFog* fog = HeightFog()) {
        fog->ResetValue();
        fog->SetEnabled(false);
    }
}

void HeroController::DestroyBalloon() {
    if (GameObject* balloon = myHotAirBalloon.Get()) Destroy(balloon);
    myHotAirBalloon = nullptr;
}

// ---------------------------------------------------------------------------------------
// Bonus road

void HeroController::EndAllPowerUps() {
    // The panels close without their end work; the power-ups end here, without their clips.
    for (TypeItems kind : {TypeItems::hoverboard, TypeItems::sneaker, TypeItems::magnet, TypeItems::xpoint,
                           TypeItems::jetpack, TypeItems::hoverbike})
        CloseProgress(kind, false);
    const bool flew = Flying();
    RemoveSkisItem(false);
    RemovePowerItem();
    RemoveMagnetItem(false);
    RemoveXPointItem();
    RemoveCableItem(false);
    RemoveRocketItem(false);
    Modules::useJumper = false;
    // The flight's faster track and wide volume would outlast it.
    if (flew) RemoveEffectItemFly();
}

void HeroController::TakeRoadBonus(float pointXItems) {
    SetLaneFollowItem(pointXItems);
    Modules::distanceEnemy = 2;
    Modules::useBonus = true;
    Modules::SetAllowHoverbike(false);
    Modules::statusGame = StatusGame::bonusEffect;
    Modules::runAffterDownBonus = false;
    EndAllPowerUps();
    SetAniAddBonus();
    JumpHero();  // the kinematic rise to jumpBonusHeight, opening the cover
}

void HeroController::ShowModelsBonus(bool shown) {
    if (ShadowFixed* shadow = gameObject().GetComponent<ShadowFixed>()) shadow->SetActiveShadow(shown);
    for (int i = 0; i < gameObject().childCount(); ++i) gameObject().child(i)->SetActive(shown);
}

void HeroController::HoldBonusTop() {
    if (Modules::startBonusRoad) {
        // The bonus road is laid and runs forward: the hero shows and drops onto it.
        Modules::statusGame = StatusGame::play;
        Modules::startBonusRoad = false;
        mesStartMove = mesStartBack = false;
        doneMoveLeftRight = doneBackHero = true;
        hideMeshBonus = false;
        ShowModelsBonus(true);
        SetAniFalling();
        ResetCameraFollow();
        timeLerpJump = CameraController::Main() ? CameraController::Main()->originTimeFollow : timeLerpJump;
        return;  // from the next frame on, the normal hang and fall
    }
    if (!hideMeshBonus && CoverCovers()) {
        hideMeshBonus = true;
        ShowModelsBonus(false);
        numberLaneOld = numberLaneNew = 0;
        glm::vec3 p = transform().position();
        transform().SetPosition({0, p.y, 0});
        oldPointBefore = {0, p.y, 0};
        if (EnemyController* enemy = EnemyController::instance()) enemy->HideMesh();
        if (TerrainController* track = TerrainController::instance()) track->SetBonusScene();
        if (CameraController* camera = CameraController::Main())
            camera->SetPointAngle({0, 19.5f, -5.5f}, {25, 0, 0}, Modules::timeShowChest, 1);
        timeLerpJump = 1;  // the rise keeps asking for its lag: the fixed shot's one
        Modules::PlayAudioClipLoop(Modules::audioRoadBonus, MusicPlayer());
        SceneOps::SetTrigger(Modules::panelBGEffectBonus, "TriClose");
    }
    glm::vec3 p = transform().position();
    transform().SetPosition({p.x, jumpBonusHeight, 0});
}

void HeroController::TakeBoxBonus() {
    if (!Modules::useBonus) return;
    Modules::PlayAudioClipFree(Modules::audioEatBonusBox, false);
    // Keys, hoverboards, head starts, boosters: all four can be drawn.
    static constexpr int kAmount[] = {15, 15, 10, 7};
    const int r = Random::Range(1, 5);
    Modules::BonusMissionsChallenge(r, "", kAmount[r - 1]);
    SetDownBonusRoad(2);
}

void HeroController::SetDownBonusRoad(int typeAni) {
    if (Modules::statusGame == StatusGame::bonusEffect) return;  // already leaving
    overBonusRoad = true;
    Modules::statusGame = StatusGame::bonusEffect;
    switch (typeAni) {
        case 0: SetAniFalling(); break;
        case 1: CallAniNew(aniDieBack, TypeAniRun::dieBack, false, 1, 0, -1); break;
        default: CallAniNew(aniIdleMenu, TypeAniRun::idleMenu, true, 1, 0, 1); break;
    }
    OpenCover();
    Invoke<&HeroController::CheckEffectBonusDone>(0.1f);
}

void HeroController::CheckEffectBonusDone() {
    if (!CoverCovers()) {
        Invoke<&HeroController::CheckEffectBonusDone>(0.1f);
        return;
    }
    EndSlowDown();
    Modules::useBonus = false;
    Modules::SetAllowHoverbike(true);
    numberLaneOld = numberLaneNew = 0;
    transform().SetPosition({0, jumpCableHeight, 0});
    oldPointBefore = transform().position();
    mesStartMove = mesStartJump = mesStartBack = false;
    doneMoveLeftRight = doneBackHero = true;
    doneJumpHero = false;
    checkFalling = true;
    if (hideMeshBonus) {  // left before the road began: shown again for the drop
        hideMeshBonus = false;
        ShowModelsBonus(true);
    }
    SetAniFalling();
    SetRigibodyNormal();
    AddForceHero(7);
    if (Modules::distanceEnemy <= 1) {
        if (EnemyController* enemy = EnemyController::instance()) enemy->ShowMesh();
        Invoke<&HeroController::UpdateFarEnemy>(static_cast<float>(Modules::timeFarEnemy));
    }
    ResetCameraFollow();
    if (TerrainController* track = TerrainController::instance()) track->SetNewScene(-1);
    Modules::runAffterDownBonus = true;
    Modules::PlayAudioClipLoop(Modules::audioBackgrond, MusicPlayer());
    SceneOps::SetTrigger(Modules::panelBGEffectBonus, "TriClose");
    Modules::statusGame = StatusGame::play;
    overBonusRoad = false;
}
