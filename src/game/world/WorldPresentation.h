#pragma once
// Small components that make the city look alive without touching the game rules: the
// drifting bend of the horizon, blinking fence lights, the fog that thins while the hero
// rises, the turning sky, turning signs and models, the aim of the speed lines, one-shot
// effects that sound and remove themselves, and self-hiding pieces.

#include <vector>

#include <glm/glm.hpp>

#include "platform/audio/audio.h"
#include "platform/core/core.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"

// Drives the camera's curved-world bend: each value ramps by a random rate (a draw from its
// speed pair × speedGame, per physics step) between its limits, only while in play.
class CurvedController : public Component {
public:
    Ref<CurvedWorld> myCurved;  // the bend on this object, taken at start when unset
    // Limits: enough to bend the horizon visibly (metres sideways and down at the fog's end)
    // while the track ahead stays on screen.
    float maxXBend = 0.6f, minXBend = -0.6f;
    float maxXBias = 20, minXBias = 8;       // metres ahead where the sideways bend starts
    float maxYBend = -0.5f, minYBend = -1.6f;
    float maxYBias = 18, minYBias = 8;       // metres ahead where the downward bend starts
    glm::vec2 speedXBend{-0.01f, 0.01f}, speedYBend{-0.01f, 0.01f};
    glm::vec2 speedXBias{-0.01f, 0.01f}, speedYBias{-0.01f, 0.01f};
    bool mesRunXBend = false, mesRunYBend = false, mesRunXBias = false, mesRunYBias = false;
    float valueXBend = 0, valueYBend = 0, valueXBias = 0, valueYBias = 0;  // running drift per step

    // With the curved-world setting off, switches the bend and itself off.
    void Start() override;
    void FixedUpdate() override;
};

// A signal light in the scenery: green → yellow → red → green …, one change every
// timeChange seconds (random); green ↔ red without a yellow material.
class ChangeLightFence : public Component {
public:
    Ref<Material> lightRed, lightGreen, lightYellow;  // yellow may be missing
    glm::vec2 timeChange{5, 10};  // seconds between changes, random in the range
    bool lightRedNow = true;
    bool lightYellowNow = false;
    Ref<MeshRenderer> myMesh;  // the lamp; found on this object when unset

    void Start() override;
    void Update() override;
    // Shows the next colour and draws the time of the next change.
    void UpdateNewLight();

private:
    // Game time of the next change. A countdown of its own rather than a timed call: every
    // pooled chunk carries a light, and they would crowd the timed calls of the game.
    double nextChange_ = 0;
};

// Closes the fog and fades the far-city backdrop as the hero rises in flight.
class ChangeHeightFog : public Component {
public:
    float maxHeight = 50;              // metres: fog closed, backdrop gone
    glm::vec2 fogOrigin{70, 130};      // fog start and end distance on the ground, metres
    glm::vec2 fogMinValue{0, 30};      // their lower limits
    Ref<Material> matBGFakeCity;       // the far-city backdrop
    glm::vec4 colorOrigin{1.0f};

    void FixedUpdate() override;
    // Fog back to 70–130 and the backdrop opaque.
    void ResetValue();

private:
    bool madeTransparent_ = false;  // the backdrop blends only while it fades
};

// Turns the sky `speed` degrees per second of game time, unless effects are at their lowest.
class RotateSkyBox : public Component {
public:
    Ref<Material> myMatSky;
    float speed = 1;  // degrees per second

    void Update() override;
};

// Turns its object about its own z axis every physics step.
class RotateQuads : public Component {
public:
    float speedRotate = 100;  // degrees per second

    void FixedUpdate() override;
};

// A display model turning about its z axis between StartRotate and StopRotate.
class RotateZModels : public Component {
public:
    float speedRotate = 100;  // degrees per second
    bool startStatus = false;  // turning
    glm::vec3 originAngle{0.0f};  // Euler angles, degrees, restored by StopRotate

    void FixedUpdate() override;
    void StartRotate();
    void StopRotate();
};

// Aims the speed lines for the screen's shape: (0, angle, 0) each frame.
class RotateParticleSpeed : public Component {
public:
    float numChange = 15;  // degrees the aim moves from a square-ish to a 3:5 screen

    void Update() override;
    // The aim for a screen of width ÷ height `aspect`, degrees, within −135 … −110.
    static float Angle(float aspect, float numChange = 15);
};

// A one-shot effect copy: plays its sound and removes itself once its particles are done.
// A pooled copy is made once and removed by switching it off: each showing plays it again.
class DestroyParticle : public Component {
public:
    Ref<AudioClip> sound;
    std::vector<Ref<AudioClip>> listSound;  // one is drawn at random when not empty
    float timeMore = 0;  // extra seconds before removal; negative: never removed
    bool pooled = false;  // a pool's copy: switched off at its time instead of destroyed

    void Start() override;
    void OnEnable() override;
    void Update() override;

private:
    // Sounds, plays the particles of a pooled copy and sets its time; seconds, < 0 for lasting.
    float Begin();
    float timeLeft_ = -1;  // seconds until a pooled copy switches off; < 0: not counting
};

// Switches its object off (called at the end of an animation).
class DisableMe : public Component {
public:
    void DisableObjects();
};

// A waiting sign that hides itself once the awaited picture arrives in `imageCheck`.
class AutoDisableMe : public Component {
public:
    Ref<Image> imageCheck;

    void FixedUpdate() override;
};

// Plays the bonus-text sound each time its object is switched on.
class PlayAudioOnEnable : public Component {
public:
    void OnEnable() override;
};

// The far city on show follows the track's scene: each scene's skyline mesh is built up front,
// so a district change only swaps the mesh of the renderer.
class FakeCitySkyline : public Component {
public:
    std::vector<Ref<Mesh>> sceneSkylines;  // by scene index; empty entries keep the mesh shown
    int shownScene = -1;                   // the scene whose skyline shows

    void Update() override;
    void ShowScene(int scene);
};

// The `world` part of the state dump: the main camera's bend (values, limits, driver on or
// off), fog start and end, the backdrop's alpha, the sky's rotation and the speed-line aim for
// the current window.
void DumpWorldPresentation(Json& out);
