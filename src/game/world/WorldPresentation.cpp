// The city's presentation components: bend, fence lights, flight fog, sky, turning pieces,
// speed-line aim, one-shot effects and self-hiding pieces.

#include "game/world/WorldPresentation.h"

#include <algorithm>

#include "game/state/Modules.h"
#include "game/world/TerrainController.h"

// Scenery and camera effects driven by engine callbacks: bend, lights, fog, rotations and effect
// countdowns advance in Update or FixedUpdate, and several of them wait for a game state or
// setting in Modules. Random rates, times and sounds come from LooksRange, which keeps one shared
// state, so the order in which components draw decides what each one gets. Fog and sky results
// land in RenderSettings and shared materials rather than in the components. DumpWorldPresentation
// reads the outcome back from there and from the main camera's components.
TROLVANE_COMPONENT(CurvedController, myCurved, maxXBend, minXBend, maxXBias, minXBias, maxYBend, minYBend, maxYBias,
                   minYBias, speedXBend, speedYBend, speedXBias, speedYBias, mesRunXBend, mesRunYBend, mesRunXBias,
                   mesRunYBias, valueXBend, valueYBend, valueXBias, valueYBias);
TROLVANE_COMPONENT(ChangeLightFence, lightRed, lightGreen, lightYellow, timeChange, lightRedNow, lightYellowNow, myMesh);
TROLVANE_METHODS(ChangeLightFence, UpdateNewLight);
TROLVANE_COMPONENT(ChangeHeightFog, maxHeight, fogOrigin, fogMinValue, matBGFakeCity, colorOrigin);
TROLVANE_METHODS(ChangeHeightFog, ResetValue);
TROLVANE_COMPONENT(RotateSkyBox, myMatSky, speed);
TROLVANE_COMPONENT(RotateQuads, speedRotate);
TROLVANE_COMPONENT(RotateZModels, speedRotate, startStatus, originAngle);
TROLVANE_METHODS(RotateZModels, StartRotate, StopRotate);
TROLVANE_COMPONENT(RotateParticleSpeed, numChange);
TROLVANE_COMPONENT(DestroyParticle, sound, listSound, timeMore, pooled);
TROLVANE_COMPONENT(DisableMe);
TROLVANE_METHODS(DisableMe, DisableObjects);
TROLVANE_COMPONENT(AutoDisableMe, imageCheck);
TROLVANE_COMPONENT(PlayAudioOnEnable);
TROLVANE_COMPONENT(FakeCitySkyline, sceneSkylines, shownScene);

namespace {
// The looks draw from a stream of their own: a fence light or a bend ramp must not shift the
// game's seeded generator, which lays the track.
constexpr uint32_t kLooksSeed = 0x9e3779b9u;
// Must not be zero: xorshift turns zero into zero, and each draw would then return the low end of
// its range.
uint32_t looksState = kLooksSeed;
// A second run in the same process starts the looks where the first did.
[[maybe_unused]] const bool kLooksResetRegistered = (StateResets::Register("WorldLooks", [] { looksState = kLooksSeed; }), true);
float LooksRange(float low, float high) {
    looksState ^= looksState << 13;  // xorshift32
    looksState ^= looksState >> 17;
    looksState ^= looksState << 5;
    // Dropping 8 bits leaves 24, which a float holds exactly; dividing by the largest 24-bit value
    // gives 0 to 1 with both ends possible. For 5 to 10, a state whose top 24 bits are 8388608
    // gives about 7.5.
    return low + (high - low) * static_cast<float>(looksState >> 8) * (1.0f / 16777215.0f);
}

// One bend value: a new ramp on the step after a limit (or at the first step), otherwise the
// ramp goes on and stops at the limit it hits.
void Drift(float& parameter, float low, float high, glm::vec2 speed, bool& running, float& rate) {
    // The step that draws a rate does not move the value. A new rate may point past the same limit
    // again; the next step then clamps and the one after redraws.
    if (!running) {
        rate = LooksRange(speed.x, speed.y) * Modules::speedGame;
        running = true;
        return;
    }
    // The rate is added per physics step, not per second: at 0.01 a value needs about 60 steps
    // from 0 to 0.6. A value that starts outside its range is pulled to the nearer limit here.
    parameter += rate;
    if (parameter > high) {
        parameter = high;
        running = false;
    } else if (parameter < low) {
        parameter = low;
        running = false;
    }
}
}  // namespace

void CurvedController::Start() {
    if (!myCurved) myCurved = gameObject().GetComponent<CurvedWorld>();
    if (Modules::curvedWorld == 0) {
        // The bend shares the camera's object, so only the bend and its driver go off.
        if (myCurved) myCurved->SetEnabled(false);
        SetEnabled(false);
    }
}

void CurvedController::FixedUpdate() {
    // Outside play the bend holds its shape; flags and rates are kept, so the ramps go on from
    // there when play resumes.
    if (Modules::statusGame != StatusGame::play || !myCurved) return;
    CurvedWorld& bend = *myCurved;
    Drift(bend.xBend, minXBend, maxXBend, speedXBend, mesRunXBend, valueXBend);
    Drift(bend.yBend, minYBend, maxYBend, speedYBend, mesRunYBend, valueYBend);
    Drift(bend.xBias, minXBias, maxXBias, speedXBias, mesRunXBias, valueXBias);
    Drift(bend.yBias, minYBias, maxYBias, speedYBias, mesRunYBias, valueYBias);
}

void ChangeLightFence::Start() {
    lightRedNow = true;
    lightYellowNow = false;
    if (!myMesh) myMesh = gameObject().GetComponent<MeshRenderer>();
    if (myMesh && lightRed) myMesh->material = lightRed;  // what shows matches the flag
    nextChange_ = Time::time + LooksRange(timeChange.x, timeChange.y);
}

void ChangeLightFence::Update() {
    // The next time counts from now rather than from the missed time, so a light that was switched
    // off for long changes once on return instead of catching up.
    if (Time::time >= nextChange_) UpdateNewLight();
}

void ChangeLightFence::UpdateNewLight() {
    Ref<Material> next;
    if (lightRedNow) {
        next = lightGreen;
        lightRedNow = false;
        lightYellowNow = false;
    } else if (lightYellow && !lightYellowNow) {
        next = lightYellow;
        lightYellowNow = true;
    } else {
        next = lightRed;
        // lightYellowNow stays set through red; the red branch is tested first and clears it, so
        // the next green can lead to yellow again.
        lightRedNow = true;
    }
    // With no material for the new colour the old one stays on show, but the flags and the timer
    // still move on.
    if (myMesh && next) myMesh->material = next;
    nextChange_ = Time::time + LooksRange(timeChange.x, timeChange.y);
}

void ChangeHeightFog::FixedUpdate() {
    if (Modules::statusGame != StatusGame::flyScene || !Modules::mainCharacter) return;
    const float y = Modules::mainCharacter->transform().position().y;
    // A zero height would divide by zero: anything above the ground then counts as the top.
    const float t = maxHeight > 0 ? y / maxHeight : (y > 0 ? 1.0f : 0.0f);
    // With the defaults, height 25 of 50 gives t = 0.5 and fog from 35 to 65; at 40 the end would
    // be 26 and is held at 30. Above maxHeight the factor turns negative and the lower limits take
    // over.
    RenderSettings::fogStartDistance = std::max(fogOrigin.x * (1 - t), fogMinValue.x);
    RenderSettings::fogEndDistance = std::max(fogOrigin.y * (1 - t), fogMinValue.y);
    if (!matBGFakeCity) return;
    const float alpha = std::max(1 - t, 0.0f);
    matBGFakeCity->color = glm::vec4(glm::vec3(colorOrigin), alpha);
    if (alpha < 1 && !matBGFakeCity->transparent) {
        matBGFakeCity->transparent = true;  // an opaque material would ignore the alpha
        madeTransparent_ = true;
    }
}

// FixedUpdate merely stops writing when flight ends, leaving the last fog and alpha in place, so
// the ground look returns only through this call.
void ChangeHeightFog::ResetValue() {
    RenderSettings::fogStartDistance = fogOrigin.x;
    RenderSettings::fogEndDistance = fogOrigin.y;
    if (!matBGFakeCity) return;
    matBGFakeCity->color = colorOrigin;
    // Undone only if the fade switched it on; a material that was transparent beforehand stays so.
    if (madeTransparent_) matBGFakeCity->transparent = false;
    madeTransparent_ = false;
}

void RotateSkyBox::Update() {
    if (Modules::reducedEffect > 1 || !myMatSky) return;
    // Set from absolute game time instead of added up, so frame rate causes no drift, and after a
    // spell of reduced effects the sky jumps to where it would have been.
    myMatSky->rotation = static_cast<float>(Time::time) * speed;
}

void RotateQuads::FixedUpdate() {
    transform().Rotate({0, 0, speedRotate * Time::fixedDeltaTime});
}

void RotateZModels::FixedUpdate() {
    if (startStatus) transform().Rotate({0, 0, speedRotate * Time::fixedDeltaTime});
}

void RotateZModels::StartRotate() { startStatus = true; }

void RotateZModels::StopRotate() {
    startStatus = false;
    // Returning to the fixed pose makes each later StartRotate begin from the same angle.
    transform().SetLocalEulerAngles(originAngle);
}

float RotateParticleSpeed::Angle(float aspect, float numChange) {
    // With numChange 15, an aspect of 0.6 gives -120 and 1.0 gives -110; wider screens stay at
    // -110 through the clamp.
    const float angle = (-120 - numChange) + numChange * aspect * 1.6666666f;
    return std::clamp(angle, -135.0f, -110.0f);
}

void RotateParticleSpeed::Update() {
    const glm::ivec2 size = Renderer::windowSize();
    if (size.y <= 0) return;
    transform().SetLocalEulerAngles({0, Angle(static_cast<float>(size.x) / static_cast<float>(size.y), numChange), 0});
}

float DestroyParticle::Begin() {
    if (!listSound.empty()) {
        const int count = static_cast<int>(listSound.size());
        // The draw can return count itself, hence the cap: of three sounds, 2.7 picks index 2 and
        // 3.0 is brought back to 2.
        sound = listSound[static_cast<size_t>(std::min(static_cast<int>(LooksRange(0, static_cast<float>(count))), count - 1))];
    }
    if (sound) Modules::PlayAudioClipFree(sound, sound->name == "EatCoin");
    ParticleSystem* particles = gameObject().GetComponent<ParticleSystem>();
    if (pooled) {
        // A pooled copy's systems wait for a showing; a new copy's played on waking.
        if (particles) particles->Play();
        else
            for (int i = 0; i < gameObject().childCount(); ++i)
                if (auto* p = gameObject().child(i)->GetComponent<ParticleSystem>()) p->Play();
    }
    if (timeMore < 0) return -1;  // a lasting effect
    // Only a system on this object adds its duration. When the particles sit on children, timeMore
    // alone has to cover them.
    return timeMore + (particles ? particles->duration : 0.0f);
}

void DestroyParticle::Start() {
    if (pooled) return;  // its showing began in OnEnable
    const float life = Begin();
    if (life >= 0) Destroy(&gameObject(), life);
}

void DestroyParticle::OnEnable() {
    // pooled must be set before the object is enabled: if it is set between OnEnable and Start,
    // neither calls Begin and that showing stays silent and uncounted.
    if (pooled) timeLeft_ = Begin();
}

void DestroyParticle::Update() {
    // Copies that are not pooled keep -1 and stop here, as do lasting effects.
    if (timeLeft_ < 0) return;
    timeLeft_ -= Time::deltaTime;
    if (timeLeft_ > 0) return;
    timeLeft_ = -1;
    gameObject().SetActive(false);  // back in its pool
}

void DisableMe::DisableObjects() { gameObject().SetActive(false); }

void AutoDisableMe::FixedUpdate() {
    if (imageCheck && imageCheck->sprite) gameObject().SetActive(false);
}

void PlayAudioOnEnable::OnEnable() {
    if (Modules::audioBonusText) Modules::PlayAudioClipFree(Modules::audioBonusText, false);
}

void FakeCitySkyline::Update() {
    // Polls the track's scene, so no one has to announce a change; without a track the current
    // skyline stays.
    if (const TerrainController* track = TerrainController::instance(); track && track->indexScenesNow != shownScene)
        ShowScene(track->indexScenesNow);
}

void FakeCitySkyline::ShowScene(int scene) {
    // Recorded before the checks, so a scene without a mesh is not retried each frame. A mesh
    // filled in later for the same scene needs a direct ShowScene call.
    shownScene = scene;
    if (scene < 0 || scene >= static_cast<int>(sceneSkylines.size()) || !sceneSkylines[static_cast<size_t>(scene)]) return;
    if (auto* renderer = gameObject().GetComponent<MeshRenderer>()) renderer->mesh = sceneSkylines[static_cast<size_t>(scene)];
}

void DumpWorldPresentation(Json& out) {
    Camera* camera = Camera::main();
    const CurvedWorld* bend = camera ? camera->gameObject().GetComponent<CurvedWorld>() : nullptr;
    const CurvedController* driver = camera ? camera->gameObject().GetComponent<CurvedController>() : nullptr;
    // Without a camera or its components this stays an empty object, so readers must expect
    // missing keys.
    Json curve = Json::object();
    if (bend) {
        curve["on"] = bend->isActiveAndEnabled();
        curve["xBend"] = bend->xBend;
        curve["yBend"] = bend->yBend;
        curve["xBias"] = bend->xBias;
        curve["yBias"] = bend->yBias;
    }
    if (driver) {
        curve["driving"] = driver->isActiveAndEnabled();
        curve["limits"] = {{"xBend", {driver->minXBend, driver->maxXBend}},
                           {"yBend", {driver->minYBend, driver->maxYBend}},
                           {"xBias", {driver->minXBias, driver->maxXBias}},
                           {"yBias", {driver->minYBias, driver->maxYBias}}};
    }
    out["curve"] = std::move(curve);
    out["fogStart"] = RenderSettings::fogStartDistance;
    out["fogEnd"] = RenderSettings::fogEndDistance;
    const ChangeHeightFog* fog = camera ? camera->gameObject().GetComponent<ChangeHeightFog>() : nullptr;
    out["heightFog"] = fog && fog->isActiveAndEnabled();
    if (fog && fog->matBGFakeCity) out["backdropAlpha"] = fog->matBGFakeCity->color.a;
    else out["backdropAlpha"] = nullptr;
    if (RenderSettings::skybox) out["skyRotation"] = RenderSettings::skybox->rotation;
    else out["skyRotation"] = nullptr;
    const glm::ivec2 size = Renderer::windowSize();
    // Uses the default numChange of 15, not the value on a component in the scene. A window
    // without height reports 0, which lies outside the range Angle can return.
    out["speedLinesAngle"] = size.y > 0 ? RotateParticleSpeed::Angle(static_cast<float>(size.x) / static_cast<float>(size.y)) : 0.0f;
}
