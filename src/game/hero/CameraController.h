#pragma once
// The main camera's follow: in the menu and during the run-in the camera's own animator moves
// it; once that animator reaches "CameraMenuRun" this controller takes the camera and eases it
// each frame towards the followed object (normally the hero) at an offset, lowering the view
// under a ceiling so the hero stays in frame. The hero and the pick-ups steer it only through
// its lag, its offset, the followed object and the pitch.

#include "platform/core/core.h"

class CameraController : public Component {
public:
    float timeFollow = 0.25f;             // follow lag: smoothing time of position and angles, seconds
    float originTimeFollow = 0.25f;       // resting lag; takes timeFollow's value before the first frame
    glm::vec3 originDeltaPoint{0.0f};     // resting offset from the followed object
    glm::vec3 originPoint{0.0f};          // menu position, and the follow offset taken at hand-over
    glm::vec3 originAngle{0.0f};          // menu angles (degrees), and the angle offset taken at hand-over
    glm::vec3 deltaPoint{0.0f};           // current offset from the followed object
    glm::vec3 deltaAngle{0.0f};           // current angle offset, degrees (x pitch, y yaw, z roll)
    bool mesStartFollow = false;          // the controller has taken over from the animation
    glm::vec3 velocityPoint{0.0f};        // easing velocity of the position, units/s
    glm::vec3 velocityRotate{0.0f};       // easing velocity of the angles, degrees/s
    Ref<GameObject> objectFollow;
    float heightBasic = -1;               // ground height of the normal track level
    float heightUnder = -20.7f;           // ground height of the lower track level
    float numConver = 2.5f;               // divisor of the height compensation
    float heightMaxAllow = 15;            // height above the ground level up to which it applies
    bool allowFollow = true;              // false while a fixed shot is held
    // The eased Euler angles, degrees. Kept here rather than read back from the transform,
    // which returns angles in [0, 360) and would turn a hair below 0 into a spin of a full turn.
    glm::vec3 angleFollow{0.0f};

    // The controller on the main camera, or nullptr.
    static CameraController* Main();

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void Start() override;
    void LateUpdate() override;

    // Resets for the menu (the game page's reset).
    void CallStart();
    // Timed call every 0.1 s until the camera's animator is in "CameraMenuRun": the hand-over.
    void CheckDoneAnimation();
    // Timed call at the end of a fixed shot.
    void StartAllowFollow();
    // A fixed shot: the camera at `newPoint` with `newAngle` (degrees) at once, held for
    // `timeStay` seconds, then eased back to the followed object with lag `newTimeFollow`.
    void SetPointAngle(glm::vec3 newPoint, glm::vec3 newAngle, float timeStay, float newTimeFollow);
    void ResetPointAngle();
    void ResetTimeFollow() { timeFollow = originTimeFollow; }
    void ResetDeltaPoint() { deltaPoint = originDeltaPoint; }
    void UpdateDeltaPoint(glm::vec3 addMore) { deltaPoint += addMore; }
    void SetObjectFollow(GameObject* newObject) { objectFollow = newObject; }
    // The rise of a flight tips the view: the pitch drops by `degrees`, not below 0.
    void LowerPitch(float degrees);

    // The offset used this frame at the followed object's height y (the compensation under a
    // ceiling when `compensate`).
    glm::vec3 OffsetAt(float y, bool compensate) const;

private:
    float trailSide = 0;  // sideways distance from the hero's follow point at the last frame's end, units
    bool Compensates(const GameObject& followed) const;
    void Follow(float dt);
};


// Puts the camera controller and the menu animator (graph "CameraMenuController") on the
// main camera object; its menu pose and follow offset match the run-in's last pose.
CameraController& SetUpCameraController(GameObject& camera);

// The camera part of the state dump: its fields, position and eased angles (null without one).
void DumpCamera(Json& out);
