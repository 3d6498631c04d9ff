#pragma once
// Animation: keyframe clips on an object's descendants (position, rotation, scale, active
// flag and any registered component property such as a UI colour), events at clip times that
// call a registered operation, a clip player (Animation) with per-clip speed, time and wrap
// mode, and a state-machine animator (Animator) with named triggers, exit-at-end transitions
// and state-name tests. Clips and animator graphs are data: content/anim/*.json.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/core.h"

enum class WrapMode {
    once,          // plays to the end, shows the last frame and stops
    loop,          // wraps round for ever
    clampForever,  // plays to the end and holds the last frame, still playing
};
enum class Interpolation {
    step,    // holds each key until the next
    linear,  // straight lines (rotations: shortest-arc slerp)
    ease,    // eases in and out of every key
    smooth,  // a Catmull-Rom curve through the keys
};
enum class AnimatorUpdateMode {
    normal,        // game time: stops while the time scale is 0
    unscaledTime,  // real time: dialogs and count-downs run while the game is frozen
};

// ---------------------------------------------------------------------------------------
// Animatable properties beyond the transform, registered by the module that owns the
// component: RegisterAnimProperty<Image>("Image.color", 4, setter, getter).

struct AnimProperty {
    std::string name;   // "Image.color"
    int components = 1; // floats per value, 1..4
    std::function<Component*(GameObject&)> find;              // the component on an object
    std::function<void(Component&, const float*)> set;        // writes `components` floats
    std::function<void(const Component&, float*)> get;        // reads them back (optional; cross-fades)
};

class AnimProperties {
public:
    // Adds or replaces a property by name.
    static void Register(AnimProperty property);
    static const AnimProperty* Find(std::string_view name);
};

// Registers a float property of component type T: set(T&, const float*), get(const T&, float*).
template <class T, class Set, class Get = std::nullptr_t>
void RegisterAnimProperty(std::string name, int components, Set set, Get get = nullptr) {
    AnimProperty p;
    p.name = std::move(name);
    p.components = components;
    p.find = [](GameObject& o) -> Component* { return o.GetComponent<T>(); };
    p.set = [set](Component& c, const float* v) { set(static_cast<T&>(c), v); };
    if constexpr (!std::is_same_v<Get, std::nullptr_t>)
        p.get = [get](const Component& c, float* v) { get(static_cast<const T&>(c), v); };
    AnimProperties::Register(std::move(p));
}

// ---------------------------------------------------------------------------------------
// Clips

// Keys of one property of one object below the animated root. Built-in properties:
// "position" (local, 3), "rotation" (local, Euler degrees in data, slerped), "euler" (local
// Euler degrees interpolated as numbers, for spins past 180°), "scale" (3), "active" (1,
// stepped). Any other name is a registered AnimProperty.
struct AnimationTrack {
    enum class Kind { position, rotation, euler, scale, active, custom };
    std::string path;           // "" = the animated object itself, "Body/Head" = a descendant
    std::string property;
    Kind kind = Kind::custom;
    Interpolation interpolation = Interpolation::linear;
    int components = 1;         // floats per key (rotation keys are stored as quaternions: 4)
    std::vector<float> times;   // seconds, ascending
    std::vector<float> values;  // components per key

    // Adds a key; rotation keys take Euler degrees (3 values). Keys must come in time order.
    void AddKey(float time, std::initializer_list<float> value);
    // The value at `time` seconds into the clip (`out` holds at least 4 floats).
    void Sample(float time, float* out) const;
    // The same, starting the key search from `cursor` (the key step found last time, kept by
    // the caller): a clip played forwards finds its step in one or two compares.
    void Sample(float time, float* out, uint32_t& cursor) const;
    // True when every key holds the same value (the track never moves).
    bool constant() const { return prepared_ == times.size() && constant_; }

private:
    bool Prepared() const { return prepared_ == times.size() && prepared_ * size_t(components) == values.size(); }
    // What AddKey works out once per key rather than per sample; keys pushed straight into
    // `times` and `values` leave it behind and are sampled the long way.
    size_t prepared_ = 0;
    bool constant_ = true;
    std::vector<float> arcs_;  // rotation steps: cos, angle, sin(angle) of each, as slerp takes them
};

// A call at a clip time: `function` is a registered operation (TROLVANE_METHODS) of a
// component on the animated object.
struct AnimationEvent {
    float time = 0;  // seconds; an event at the clip length fires at the end of each pass
    std::string function;
};

class AnimationClip : public Asset {
public:
    float length = 0;  // seconds
    WrapMode wrapMode = WrapMode::once;
    std::vector<AnimationTrack> tracks;
    std::vector<AnimationEvent> events;  // in time order

    // Adds a track for `property` of the object at `path`.
    AnimationTrack& AddTrack(std::string path, std::string property,
                             Interpolation interpolation = Interpolation::linear);
    // Adds an event, keeping the list in time order.
    void AddEvent(float time, std::string function);
};

// An animator graph: states (each with an optional clip), and transitions on triggers or at
// a state's exit time.
class AnimatorController : public Asset {
public:
    struct State {
        std::string name;
        Ref<AnimationClip> clip;  // none: the state holds whatever pose there is
        float speed = 1.0f;
        bool loop = false;        // from the clip's wrap mode unless the data says otherwise
    };
    struct Transition {
        int from = -1;            // state index; -1 = from any state
        int to = 0;
        int trigger = -1;         // index into `triggers`; -1 = none
        float exitTime = -1.0f;   // normalized time of the source state (1 = its end); < 0 = none
        bool toSelf = true;       // an any-state transition may restart the state it leads to
    };
    std::vector<State> states;
    std::vector<Transition> transitions;  // checked in order; the first that fits is taken
    std::vector<std::string> triggers;
    int entry = 0;

    int FindState(std::string_view name) const;   // -1 when missing
    int FindTrigger(std::string_view name) const; // -1 when missing
};

// Builds a clip from its description (format: content/anim/README.md) and registers it;
// nullptr with `error` set on bad input.
AnimationClip* LoadAnimationClip(std::string name, const Json& description, std::string* error = nullptr);
// Builds an animator graph from its description, its clips found by asset name.
AnimatorController* LoadAnimatorController(std::string name, const Json& description, std::string* error = nullptr);
// Loads every *.json of a folder: {"clips": {...}, "controllers": {...}}; all clips first,
// then the graphs. Bad entries are logged and skipped. Returns the number loaded.
int LoadAnimationContent(const std::string& folder = ContentPath("anim"));

// ---------------------------------------------------------------------------------------
// Players

namespace anim_detail {
// A track tied to the object (and component) it drives, found from the animated root.
struct Binding {
    Ref<GameObject> target;
    Ref<Component> component;
    const AnimProperty* property = nullptr;
    float from[4] = {0, 0, 0, 0};  // value at the start of a cross-fade
    uint32_t cursor = 0;           // the key step sampled last
    // A hidden target's pose is left unwritten: `held` notes that it is owed, with the local
    // value it had then (a value written by anything else since wins over the owed pose).
    bool held = false;
    float heldOver[4] = {0, 0, 0, 0};
};
// The play position of one clip and what it drives.
struct Playhead {
    double time = 0;            // seconds, unwrapped for loops
    double lastTime = 0;        // where the last update left it (detects outside jumps)
    bool fresh = true;          // events exactly at `time` still due
    bool holding = false;       // some binding is `held`: owed the pose at `poseTime`, `poseWeight`
    float poseTime = 0, poseWeight = 1;
    uint32_t generation = 0;    // bumps on every restart: event callbacks may restart it
    Ref<AnimationClip> boundClip;  // a handle: a clip made later at the same address is not taken for it
    std::vector<Binding> bindings;
};
}  // namespace anim_detail

// One clip of an Animation player: `GetState("Run")->speed = 1.75f`.
class AnimationState {
public:
    std::string name;
    Ref<AnimationClip> clip;
    float speed = 1.0f;
    float time = 0;            // seconds into the clip (loops count on past the length)
    WrapMode wrapMode = WrapMode::once;
    bool enabled = false;      // playing

    float length() const;            // seconds
    float normalizedTime() const;    // time / length

private:
    friend class Animation;
    anim_detail::Playhead playhead_;
    float fadeLength_ = 0, fadeLeft_ = 0;
};

// The clip player: named clips, one playing at a time.
class Animation : public Component {
public:
    Ref<AnimationClip> clip;                  // the default clip
    std::vector<Ref<AnimationClip>> clips;    // every clip it can play, by name
    bool playAutomatically = true;            // plays `clip` when it becomes active
    AnimatorUpdateMode updateMode = AnimatorUpdateMode::normal;
    // False: objects switched off are not posed until they are shown again, with the pose they
    // would have had (a body nobody sees costs nothing). True: every object is posed always.
    bool animateHidden = true;

    Animation() = default;
    Animation(const Animation& other);  // copies the clips and settings, not the play state
    ~Animation() override;

    // Plays the default clip / the named clip from its start, stopping the others. False
    // when there is no such clip.
    bool Play();
    bool Play(std::string_view name);
    // Like Play, easing from the present pose into the clip over `fadeSeconds`.
    bool CrossFade(std::string_view name, float fadeSeconds = 0.3f);
    void Stop();
    void Stop(std::string_view name);
    bool IsPlaying(std::string_view name) const;
    bool isPlaying() const;
    // The state of a clip by name (nullptr when missing).
    AnimationState* GetState(std::string_view name);
    const AnimationState* GetState(std::string_view name) const;
    // Adds a clip under `name` (default: the clip's own name), replacing one of that name.
    void AddClip(AnimationClip* clip, std::string name = "");
    // Seconds of the named clip at speed 1; 0 when missing.
    float ClipLength(std::string_view name) const;
    // The clip playing now, or nullptr.
    const AnimationState* playingState() const;
    int stateCount() const { return int(states_.size()); }

    // Advances the playing clip by the frame's time and applies its pose (the animation
    // system calls this each frame; tests may too).
    void Advance(float dt, float unscaledDt);

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    void BuildStates();
    AnimationState* FindState(std::string_view name) const;
    // Writes the pose owed to bones that were hidden while their clip played: those shown
    // again, or all of them (`all`: before another clip or a cross-fade takes over).
    void SettleHeld(bool all);
    std::vector<std::unique_ptr<AnimationState>> states_;
    AnimationState* holding_ = nullptr;  // the state whose last pose skipped hidden bones
    const AnimationClip* builtDefault_ = nullptr;
    size_t builtCount_ = size_t(-1);
    int registryIndex_ = -1;
};

// The state machine: one controller graph, triggers, the current state.
class Animator : public Component {
public:
    Ref<AnimatorController> controller;
    float speed = 1.0f;
    AnimatorUpdateMode updateMode = AnimatorUpdateMode::normal;

    Animator() = default;
    Animator(const Animator& other);  // copies the graph and settings, not the state
    ~Animator() override;

    // Sets a trigger; it stays set until a transition uses it or ResetTrigger clears it.
    void SetTrigger(std::string_view name);
    void ResetTrigger(std::string_view name);
    bool IsTriggerSet(std::string_view name) const;
    // True when the current state has this name ("CameraMenuRun").
    bool IsInState(std::string_view name) const;
    // The current state's name; empty without a graph.
    const std::string& GetCurrentStateName() const;
    // Time in the current state over its clip length (1 = one pass; grows past 1).
    float GetCurrentStateNormalizedTime() const;
    // Jumps to a state by name at a normalized time (0 = its start); false when missing.
    bool Play(std::string_view state, float normalizedTime = 0);

    // Advances the graph by the frame's time and applies the current pose.
    void Advance(float dt, float unscaledDt);

    void OnEnable() override;
    void OnDisable() override;

private:
    void Bind();
    void Enter(int state, double time);
    std::vector<uint8_t> triggerSet_;
    Ref<AnimatorController> boundController_;
    int state_ = -1;
    anim_detail::Playhead playhead_;
    uint32_t generation_ = 0;
    int registryIndex_ = -1;
};

namespace AnimationSystem {
// Adds the animation system to the engine: every active player and animator is advanced in
// the frame's animation slot. Idempotent.
void Install();
void Uninstall();
// Players and animators being advanced (active and enabled).
int activePlayers();
}  // namespace AnimationSystem
