// The main camera's hand-over from the menu animation and its follow of the hero.

#include "game/hero/CameraController.h"

#include <algorithm>
#include <cmath>

#include "game/state/Modules.h"
#include "platform/anim/anim.h"

TROLVANE_COMPONENT(CameraController, timeFollow, originTimeFollow, originDeltaPoint, originPoint, originAngle,
                   deltaPoint, deltaAngle, mesStartFollow, velocityPoint, velocityRotate, objectFollow, heightBasic,
                   heightUnder, numConver, heightMaxAllow, allowFollow, angleFollow);
TROLVANE_METHODS(CameraController, CallStart, CheckDoneAnimation, StartAllowFollow, ResetPointAngle, ResetTimeFollow,
                 ResetDeltaPoint);

namespace {

CameraController* gMain = nullptr;

// The run-in's last pose ("CameraMenuRun" in content/anim/camera.json): behind and above the
// hero, looking down the track.
constexpr glm::vec3 kRunPoint{0, 5.5f, -6.5f};
constexpr glm::vec3 kRunAngle{18, 0, 0};

// The most the camera trails the hero sideways, units. A portrait view is about five units wide
// where the hero runs and the hero leans 1.5 out in a lane change: eased with the follow lag
// alone, a lane change (five units in 0.2 s, or under a jump's lag of 1 s) carried the hero
// out of the frame for a moment.
constexpr float kMaxTrailSide = 0.8f;

// An angle in degrees brought into [-180, 180).
float Signed(float degrees) {
    float a = std::fmod(degrees + 180.0f, 360.0f);
    if (a < 0) a += 360.0f;
    return a - 180.0f;
}

// `angle` moved by whole turns to lie within half a turn of `near`.
float Nearest(float angle, float near) { return near + Signed(angle - near); }

}  // namespace

CameraController* CameraController::Main() { return gMain; }

void CameraController::OnEnable() {
    gMain = this;
    CancelInvoke();
    Invoke("CheckDoneAnimation", 0.1f);
}

void CameraController::OnDisable() { CancelInvoke(); }

void CameraController::OnDestroy() {
    if (gMain == this) gMain = nullptr;
}

void CameraController::Start() {
    originTimeFollow = timeFollow;
    allowFollow = true;
}

void CameraController::CallStart() {
    CancelInvoke();
    deltaPoint = glm::vec3(0.0f);
    deltaAngle = glm::vec3(0.0f);
    allowFollow = true;
    ResetPointAngle();
    timeFollow = originTimeFollow;
    Invoke("CheckDoneAnimation", 0.1f);
}

void CameraController::CheckDoneAnimation() {
    const Animator* animator = gameObject().GetComponent<Animator>();
    if (!animator || !animator->enabled() || !animator->IsInState("CameraMenuRun")) {
        Invoke("CheckDoneAnimation", 0.1f);
        return;
    }
    objectFollow = Modules::mainCharacter.Get();
    gameObject().GetComponent<Animator>()->SetEnabled(false);
    deltaPoint = originPoint;
    originDeltaPoint = originPoint;
    deltaAngle = originAngle;
    // The easing starts from the pose the animation holds, each angle taken within half a
    // turn of its target so the read-back range of the transform cannot start a spin.
    const glm::vec3 held = transform().eulerAngles();
    const glm::vec3 followed = objectFollow ? objectFollow->transform().eulerAngles() : glm::vec3(0.0f);
    for (int i = 0; i < 3; ++i) angleFollow[i] = Nearest(held[i], Signed(followed[i]) + deltaAngle[i]);
    velocityPoint = velocityRotate = glm::vec3(0.0f);
    mesStartFollow = true;
}

void CameraController::StartAllowFollow() { allowFollow = true; }

void CameraController::SetPointAngle(glm::vec3 newPoint, glm::vec3 newAngle, float timeStay, float newTimeFollow) {
    timeFollow = newTimeFollow;
    allowFollow = false;
    transform().SetPosition(newPoint);
    transform().SetEulerAngles(newAngle);
    angleFollow = newAngle;
    CancelInvoke("StartAllowFollow");
    Invoke("StartAllowFollow", timeStay);
}

void CameraController::ResetPointAngle() {
    transform().SetPosition(originPoint);
    transform().SetEulerAngles(originAngle);
    angleFollow = originAngle;
}

void CameraController::LowerPitch(float degrees) {
    angleFollow.x = std::max(0.0f, angleFollow.x - degrees);
    transform().SetEulerAngles(angleFollow);
}

bool CameraController::Compensates(const GameObject& followed) const {
    if (Modules::useJumper || Modules::useRocket || Modules::useCable) return false;
    if (Modules::statusGame == StatusGame::flyScene || Modules::allowUseHoverbike) return false;
    return &followed == Modules::mainCharacter.Get();
}

glm::vec3 CameraController::OffsetAt(float y, bool compensate) const {
    glm::vec3 offset = deltaPoint;
    if (!compensate) return offset;
    const float ground = y < heightBasic ? heightUnder : heightBasic;
    if (y < ground + heightMaxAllow) offset.y = deltaPoint.y - (y - ground) / numConver;
    return offset;
}

void CameraController::LateUpdate() {
    Follow(Time::deltaTime);
    // Measured every frame, followed or not, so the follow resumes from the trail it finds.
    if (const GameObject* hero = Modules::mainCharacter.Get())
        trailSide = std::abs(transform().position().x - (hero->transform().position().x + deltaPoint.x));
}

void CameraController::Follow(float dt) {
    const GameObject* followed = objectFollow.Get();
    if (!mesStartFollow || !followed || !allowFollow) return;
    const glm::vec3 at = followed->transform().position();
    const glm::vec3 target = at + OffsetAt(at.y, Compensates(*followed));
    glm::vec3 p = transform().position();
    for (int i = 0; i < 3; ++i) p[i] = SmoothDamp(p[i], target[i], velocityPoint[i], timeFollow, dt);
    if (followed == Modules::mainCharacter.Get()) {
        // The sideways trail may shrink but not grow past the limit: a wider one found at the
        // last frame's end (after a fixed shot or the gate's point) eases in rather than jumps.
        const float limit = std::max(kMaxTrailSide, trailSide);
        const float trail = p.x - target.x;
        if (std::abs(trail) > limit) p.x = target.x + std::copysign(limit, trail);
    }
    transform().SetPosition(p);
    const glm::vec3 angles = followed->transform().eulerAngles();
    for (int i = 0; i < 3; ++i)
        angleFollow[i] = SmoothDamp(angleFollow[i], Signed(angles[i]) + deltaAngle[i], velocityRotate[i], timeFollow, dt);
    transform().SetEulerAngles(angleFollow);
}

CameraController& SetUpCameraController(GameObject& camera) {
    auto* animator = camera.GetComponent<Animator>();
    if (!animator) animator = &camera.AddComponent<Animator>();
    animator->controller = Assets::Find<AnimatorController>("CameraMenuController");
    auto* controller = camera.GetComponent<CameraController>();
    if (!controller) controller = &camera.AddComponent<CameraController>();
    controller->originPoint = kRunPoint;
    controller->originAngle = kRunAngle;
    return *controller;
}

void DumpCamera(Json& out) {
    const CameraController* camera = CameraController::Main();
    if (!camera) {
        out = nullptr;
        return;
    }
    WriteFields(ComponentRegistry::Of(*camera)->fields, camera, out, WriteContext{&camera->gameObject()});
    const glm::vec3 p = camera->transform().position();
    out["position"] = {p.x, p.y, p.z};
    out["angles"] = {camera->angleFollow.x, camera->angleFollow.y, camera->angleFollow.z};
    const Animator* animator = camera->gameObject().GetComponent<Animator>();
    out["animatorState"] = animator && animator->enabled() ? Json(animator->GetCurrentStateName()) : Json(nullptr);
}
