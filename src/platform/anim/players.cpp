// The clip player, the state-machine animator and the system that advances them each frame.
#include <algorithm>

#include "platform/anim/anim_internal.h"

namespace {

// Active players and animators. Entries leaving during the frame's walk (an event switched
// their object off) become holes, closed once the walk is over.
template <class T>
struct Entry {
    // Null marks a hole, so code that goes through a list outside Compact has to test it first.
    T* item = nullptr;
    int* index = nullptr;  // the component's own note of where it stands
};

// Components keep their own position in these lists, which makes leaving a list a single slot
// write instead of a search. A negative index means not listed.
struct Registry {
    std::vector<Entry<Animation>> players;
    std::vector<Entry<Animator>> animators;
    // Above zero while Animate runs. Entries may then be appended or blanked, but not moved.
    int walking = 0;
    bool holes = false;

    static Registry& Get() {
        static Registry* r = [] {
            auto* registry = new Registry();  // never destroyed: components may outlive statics
            registry->players.reserve(1024);
            registry->animators.reserve(1024);
            return registry;
        }();
        return *r;
    }

    template <class T>
    void Add(std::vector<Entry<T>>& list, T* item, int& index) {
        if (index >= 0) return;
        index = int(list.size());
        // The list keeps a pointer into the component, so the component has to be removed before
        // it dies. The destructors see to that even when OnDisable has not run.
        list.push_back({item, &index});
    }
    template <class T>
    void Remove(std::vector<Entry<T>>& list, int& index) {
        if (index < 0) return;
        // Blanking instead of erasing keeps the other entries at their positions, which a walk in
        // progress relies on. Outside a walk, the Compact call below closes the hole at once.
        list[size_t(index)] = {};
        holes = true;
        index = -1;
        Compact();
    }
    void Compact() {
        if (!holes || walking > 0) return;
        // Keeps the order and tells moved components their new place: with A, hole, B, entry B
        // goes from slot 2 to slot 1 and its index becomes 1. The write position cannot pass the
        // read position, so no unread entry is lost.
        auto squeeze = [](auto& list) {
            size_t out = 0;
            for (auto& e : list)
                if (e.item) {
                    *e.index = int(out);
                    list[out++] = e;
                }
            list.resize(out);
        };
        squeeze(players);
        squeeze(animators);
        holes = false;
    }
};

class AnimationSystemImpl final : public EngineSystem {
public:
    void Animate(float dt, float unscaledDt) override {
        Registry& r = Registry::Get();
        ++r.walking;
        // Only those active when the walk began: one made active by an event starts next frame.
        const size_t players = r.players.size();
        // Goes by index because an event handler may enable a component, and the push_back can
        // reallocate the vector under an iterator. The saved count stays within range since lists
        // do not shrink while walking is above zero.
        for (size_t i = 0; i < players; ++i)
            if (Animation* a = r.players[i].item) a->Advance(dt, unscaledDt);
        // Taken after the players have run, so an animator switched on by a player's event is
        // already included in this frame.
        const size_t animators = r.animators.size();
        for (size_t i = 0; i < animators; ++i)
            if (Animator* a = r.animators[i].item) a->Advance(dt, unscaledDt);
        --r.walking;
        r.Compact();
    }
};

AnimationSystemImpl& System() {
    static AnimationSystemImpl* system = new AnimationSystemImpl();
    return *system;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Animation

float AnimationState::length() const {
    const AnimationClip* c = clip.Get();
    return c ? c->length : 0.0f;
}

// The time of a looping state is not wrapped, so the result can pass 1: 2.5 seconds into a 1
// second loop gives 2.5. A missing or zero-length clip gives 0.
float AnimationState::normalizedTime() const {
    const float l = length();
    return l > 0 ? time / l : 0.0f;
}

Animation::Animation(const Animation& other)
    : Component(other),
      clip(other.clip),
      clips(other.clips),
      playAutomatically(other.playAutomatically),
      updateMode(other.updateMode),
      animateHidden(other.animateHidden) {
    // Clips added by AddClip under their own names come along; their play state does not.
    for (const auto& s : other.states_) {
        // The playhead is left out on purpose of the copy: its bindings belong to the other
        // object, and Play or Advance binds this one to its own.
        auto copy = std::make_unique<AnimationState>();
        copy->name = s->name;
        copy->clip = s->clip;
        copy->speed = s->speed;
        copy->wrapMode = s->wrapMode;
        states_.push_back(std::move(copy));
    }
}

Animation::~Animation() {
    Registry& r = Registry::Get();
    r.Remove(r.players, registryIndex_);
}

void Animation::BuildStates() {
    // Clips set in data or by code after the component woke are picked up here; the check
    // is cheap so that looking a state up every frame stays cheap.
    const AnimationClip* first = clip.Get();
    // Compares the default clip's address and the length of the list, not the entries themselves.
    if (first == builtDefault_ && clips.size() == builtCount_) return;
    builtDefault_ = first;
    builtCount_ = clips.size();
    auto add = [this](AnimationClip* c) {
        // A name that already has a state keeps it, so of two clips with the same name the earlier
        // one is used. The default clip goes first and wins over the list.
        if (c && !FindState(c->name)) AddClip(c);
    };
    add(clip.Get());
    for (const auto& c : clips) add(c.Get());
}

AnimationState* Animation::FindState(std::string_view name) const {
    for (const auto& s : states_)
        if (s->name == name) return s.get();
    return nullptr;
}

// Giving a known name again replaces the clip inside the existing state: pointers to the state
// stay valid and its speed is kept, but it is stopped and rewound.
void Animation::AddClip(AnimationClip* newClip, std::string name) {
    if (!newClip) return;
    if (name.empty()) name = newClip->name;
    AnimationState* state = FindState(name);
    if (!state) {
        states_.push_back(std::make_unique<AnimationState>());
        state = states_.back().get();
        state->name = std::move(name);
        // Bindings are made once here, so starting a clip later never allocates.
        state->playhead_.bindings.reserve(newClip->tracks.size());
    }
    // Has to come before the clip is replaced, because SettleHeld drops the hold without settling
    // it once the state's clip and the bound clip differ.
    if (holding_ == state) SettleHeld(true);  // its bindings are about to be made again
    state->clip = newClip;
    // Makes the check in Advance see a mismatch and bind again, even if the same clip object was
    // passed in.
    state->playhead_.boundClip = nullptr;
    state->wrapMode = newClip->wrapMode;
    state->enabled = false;
    state->time = 0;
}

AnimationState* Animation::GetState(std::string_view name) {
    BuildStates();
    return FindState(name);
}

// Being const, this cannot build states. ClipLength and IsPlaying go through it, so they know
// clips as of the last call that did build, such as Awake or Play.
const AnimationState* Animation::GetState(std::string_view name) const { return FindState(name); }

// Play leaves one state enabled. Should several be enabled from outside, the one added first
// counts.
const AnimationState* Animation::playingState() const {
    for (const auto& s : states_)
        if (s->enabled) return s.get();
    return nullptr;
}

float Animation::ClipLength(std::string_view name) const {
    const AnimationState* s = GetState(name);
    return s ? s->length() : 0.0f;
}

bool Animation::Play() {
    BuildStates();
    const AnimationClip* c = clip.Get();
    if (c) return Play(c->name);
    return !states_.empty() && Play(states_.front()->name);
}

// Lets go of holding_ when the inner call returns true, or when the clip is gone or no longer the
// bound one. Otherwise the hold remains and Advance tries again on a later frame.
void Animation::SettleHeld(bool all) {
    AnimationState* s = holding_;
    const AnimationClip* c = s ? s->clip.Get() : nullptr;
    if (!c || s->playhead_.boundClip.Get() != c || anim_internal::SettleHeld(s->playhead_, *c, all))
        holding_ = nullptr;
}

bool Animation::Play(std::string_view name) {
    BuildStates();
    AnimationState* state = GetState(name);
    // Nothing has been changed yet, so a failed Play leaves the current clip running.
    if (!state || !state->clip) return false;
    // Hidden bones get the pose they were owed before the next clip (or a cross-fade reading
    // the present pose) takes over.
    SettleHeld(true);
    for (auto& s : states_) s->enabled = false;
    state->enabled = true;
    state->time = 0;
    // A fade left over from an earlier CrossFade into this state would otherwise go on blending.
    state->fadeLeft_ = state->fadeLength_ = 0;
    anim_detail::Playhead& ph = state->playhead_;
    // Both are set together with state->time, or Advance would take the difference for a move from
    // outside.
    ph.time = ph.lastTime = 0;
    // Makes the first step include its starting point, so an event at time 0 is delivered.
    ph.fresh = true;
    // Tells an Advance that is still delivering this state's events that the state was started
    // again. The enabled flag alone would look unchanged.
    ++ph.generation;
    anim_internal::Bind(ph, state->clip.Get(), gameObject());
    return true;
}

bool Animation::CrossFade(std::string_view name, float fadeSeconds) {
    if (!Play(name)) return false;
    AnimationState* state = GetState(name);
    if (fadeSeconds > 0) {
        // The old clip has already been stopped by Play, so the fade runs from one captured pose
        // and not between two moving clips. Capturing comes after Play because Play makes the
        // bindings.
        anim_internal::CaptureFrom(state->playhead_, *state->clip);
        state->fadeLength_ = state->fadeLeft_ = fadeSeconds;
    }
    return true;
}

void Animation::Stop() {
    for (auto& s : states_) Stop(s->name);
}

void Animation::Stop(std::string_view name) {
    AnimationState* s = GetState(name);
    if (!s) return;
    // No pose is written here, so the object stays as it last stood.
    s->enabled = false;
    s->time = 0;
    ++s->playhead_.generation;
}

bool Animation::IsPlaying(std::string_view name) const {
    const AnimationState* s = GetState(name);
    return s && s->enabled;
}

bool Animation::isPlaying() const {
    for (const auto& s : states_)
        if (s->enabled) return true;
    return false;
}

void Animation::Awake() { BuildStates(); }

void Animation::OnEnable() {
    Registry& r = Registry::Get();
    r.Add(r.players, this, registryIndex_);
    // Disabling does not clear a state's enabled flag, so a clip that was interrupted continues
    // from its old time instead of starting over.
    if (playAutomatically && clip && !isPlaying()) Play();
}

void Animation::OnDisable() {
    Registry& r = Registry::Get();
    r.Remove(r.players, registryIndex_);
}

// One frame in fixed order: settle a held pose, accept a time set from outside, move the time,
// write the pose, deliver events, then finish a once clip. Handlers can call Play, Stop or disable
// the object, so what follows the events has to check that the state still stands.
void Animation::Advance(float dt, float unscaledDt) {
    AnimationState* state = const_cast<AnimationState*>(playingState());
    if (holding_ && holding_ != state) SettleHeld(state != nullptr);  // shown again after its clip ended
    if (!state) return;
    const AnimationClip* c = state->clip.Get();
    if (!c) {
        state->enabled = false;
        return;
    }
    anim_detail::Playhead& ph = state->playhead_;
    if (ph.boundClip.Get() != c) anim_internal::Bind(ph, c, gameObject());
    // Both sides are floats, as lastTime is stored from the rounded state->time. Comparing with
    // the double playhead time would report a move through rounding alone.
    if (state->time != float(ph.lastTime)) {
        ph.time = std::max(0.0f, state->time);  // moved from outside: events at the new place are due
        ph.fresh = true;
    }
    const float frame = updateMode == AnimatorUpdateMode::unscaledTime ? unscaledDt : dt;
    const bool loop = state->wrapMode == WrapMode::loop;
    const double from = ph.time;
    double to = from + double(frame) * double(state->speed);
    bool ended = false;
    if (to < from) {
        to = std::max(0.0, to);  // played backwards: poses only, no events
    } else if (!loop && to >= c->length) {
        // With length 1, a step from 0.99 to 1.03 is cut to 1.0. A loop keeps 1.03 and leaves the
        // wrapping to the sampling and event calls.
        to = c->length;
        // Other modes that do not loop stay enabled and rest at the end.
        ended = state->wrapMode == WrapMode::once;
    }
    ph.time = to;
    state->time = float(to);
    ph.lastTime = state->time;

    float weight = 1.0f;
    if (state->fadeLeft_ > 0) {
        // The fade runs on frame time, unaffected by the state's speed. With a 0.4 second fade and
        // 0.3 left, u is 0.25 and the weight about 0.16; with 0.2 left both are 0.5.
        state->fadeLeft_ = std::max(0.0f, state->fadeLeft_ - frame);
        const float u = 1.0f - state->fadeLeft_ / state->fadeLength_;
        weight = u * u * (3.0f - 2.0f * u);
    }
    // Objects not shown (a chaser far behind has its body switched off) may wait for their
    // pose until they are shown again.
    anim_internal::ApplyPose(ph, *c, anim_internal::SampleTime(*c, loop, to), weight, !animateHidden);
    // Remembers which state still owes a pose, so that Advance can settle it after that state has
    // stopped playing.
    if (ph.holding) holding_ = state;
    else if (holding_ == state) holding_ = nullptr;

    const uint32_t generation = ph.generation;
    bool still = true;
    if (to >= from) {
        const bool inclusive = ph.fresh;
        // Cleared before the handlers run, because one that restarts this clip sets it again and
        // that must survive. Later steps exclude their start, which the previous step already
        // covered.
        ph.fresh = false;
        still = anim_internal::FireEvents(*c, loop, from, to, inclusive, [&](const AnimationEvent& e) {
            gameObject().SendMessage(e.function, NamedCall::animationEvent);
            // Both tests are needed: restarting this clip changes its generation but leaves it
            // enabled, while playing another clip disables it and leaves its generation alone.
            return ph.generation == generation && state->enabled && isActiveAndEnabled();
        });
    }
    // If a handler restarted or stopped the clip, its choice stands and the rewind is skipped.
    if (ended && still && ph.generation == generation) {
        state->enabled = false;  // a once clip rests on its last frame, rewound
        state->time = 0;
        ph.time = ph.lastTime = 0;
    }
}

TROLVANE_COMPONENT(Animation, clip, clips, playAutomatically, updateMode, animateHidden);

// ---------------------------------------------------------------------------------------
// Animator

Animator::Animator(const Animator& other)
    : Component(other), controller(other.controller), speed(other.speed), updateMode(other.updateMode) {}

Animator::~Animator() {
    Registry& r = Registry::Get();
    r.Remove(r.animators, registryIndex_);
}

// Starts over for a new graph: triggers are cleared and state_ becomes -1, which makes Advance
// enter the entry state. Space is reserved for the clip with the most tracks, so changing state
// need not grow the bindings.
void Animator::Bind() {
    const AnimatorController* graph = controller.Get();
    boundController_ = const_cast<AnimatorController*>(graph);
    triggerSet_.assign(graph ? graph->triggers.size() : 0, 0);
    state_ = -1;
    ++generation_;
    size_t most = 0;
    if (graph)
        for (const auto& s : graph->states)
            if (const AnimationClip* c = s.clip.Get()) most = std::max(most, c->tracks.size());
    playhead_.bindings.reserve(most);
}

// Expects a bound controller and a valid state index. It leaves generation_ alone because Advance
// uses it for its own transitions; Play raises the count itself.
void Animator::Enter(int state, double time) {
    state_ = state;
    playhead_.time = time;
    playhead_.fresh = true;
    const AnimationClip* c = boundController_->states[size_t(state)].clip.Get();
    if (c) {
        playhead_.boundClip = nullptr;  // a new clip: every track looks its target up again
        anim_internal::Bind(playhead_, c, gameObject());
    }
}

void Animator::SetTrigger(std::string_view name) {
    const AnimatorController* graph = controller.Get();
    // Binding clears the triggers, so it has to happen before the flag is set. A trigger set
    // before the first update then survives until Advance.
    if (graph != boundController_.Get()) Bind();
    const int t = graph ? graph->FindTrigger(name) : -1;
    if (t < 0) {
        LogWarning("anim: %s has no trigger \"%.*s\"", graph ? graph->name.c_str() : "an animator without a graph",
                   int(name.size()), name.data());
        return;
    }
    // A flag and not a count: setting it twice before it is used still allows one transition.
    triggerSet_[size_t(t)] = 1;
}

void Animator::ResetTrigger(std::string_view name) {
    const AnimatorController* graph = controller.Get();
    // A graph that is not bound yet has no triggers set, so there is nothing to clear and no need
    // to bind.
    const int t = graph && graph == boundController_.Get() ? graph->FindTrigger(name) : -1;
    if (t >= 0) triggerSet_[size_t(t)] = 0;
}

bool Animator::IsTriggerSet(std::string_view name) const {
    const AnimatorController* graph = controller.Get();
    const int t = graph && graph == boundController_.Get() ? graph->FindTrigger(name) : -1;
    return t >= 0 && triggerSet_[size_t(t)];
}

bool Animator::IsInState(std::string_view name) const { return GetCurrentStateName() == name; }

const std::string& Animator::GetCurrentStateName() const {
    static const std::string kNone;
    const AnimatorController* graph = controller.Get();
    if (!graph) return kNone;
    // Before its first update an animator already stands in its entry state.
    const int s = graph == boundController_.Get() && state_ >= 0 ? state_ : graph->entry;
    // A negative index turns into a huge size_t and fails the same range test, giving the empty
    // name.
    return size_t(s) < graph->states.size() ? graph->states[size_t(s)].name : kNone;
}

float Animator::GetCurrentStateNormalizedTime() const {
    const AnimatorController* graph = controller.Get();
    if (!graph || graph != boundController_.Get() || state_ < 0) return 0.0f;
    const AnimationClip* c = graph->states[size_t(state_)].clip.Get();
    return c && c->length > 0 ? float(playhead_.time / c->length) : 0.0f;
}

bool Animator::Play(std::string_view stateName, float normalizedTime) {
    const AnimatorController* graph = controller.Get();
    if (!graph) return false;
    if (graph != boundController_.Get()) Bind();
    const int s = graph->FindState(stateName);
    if (s < 0) return false;
    const AnimationClip* c = graph->states[size_t(s)].clip.Get();
    // Ends an Advance that is calling this from an event, before it can apply its own transition
    // over the new state.
    ++generation_;
    // The start is a fraction of the clip: 0.5 of a 2 second clip begins at 1.0. Negative values
    // count as 0, and so does a state without a clip.
    Enter(s, c ? double(std::max(0.0f, normalizedTime)) * c->length : 0.0);
    return true;
}

void Animator::OnEnable() {
    Registry& r = Registry::Get();
    r.Add(r.animators, this, registryIndex_);
}

void Animator::OnDisable() {
    Registry& r = Registry::Get();
    r.Remove(r.animators, registryIndex_);
    // Switched off, the graph starts again from its entry state; triggers set while it is
    // off are kept for when it comes back.
    if (state_ >= 0) {
        state_ = -1;
        std::fill(triggerSet_.begin(), triggerSet_.end(), 0);
    }
    // Ends a running Advance even if the handler switches the object off and on again before
    // returning.
    ++generation_;
}

// Takes at most one pure trigger transition, then spends the frame's time, passing through as many
// exit-time transitions as fit, up to the hop limit.
void Animator::Advance(float dt, float unscaledDt) {
    const AnimatorController* graph = controller.Get();
    if (!graph) return;
    if (graph != boundController_.Get()) Bind();
    if (graph->states.empty()) return;
    if (state_ < 0) Enter(graph->entry, 0.0);

    const uint32_t generation = generation_;
    auto valid = [&] { return generation_ == generation && isActiveAndEnabled(); };
    auto fits = [&](const AnimatorController::Transition& t) {
        return t.trigger < 0 || triggerSet_[size_t(t.trigger)];
    };

    // Trigger transitions are taken before the state moves on.
    for (const auto& t : graph->transitions) {
        // Transitions with an exit time are left to the loop below, even when they also need a
        // trigger.
        if (t.exitTime >= 0 || t.trigger < 0 || !triggerSet_[size_t(t.trigger)]) continue;
        if (t.from >= 0 && t.from != state_) continue;
        // A transition from any state does not restart its own target unless toSelf is set. The
        // trigger stays set in that case.
        if (t.from < 0 && t.to == state_ && !t.toSelf) continue;
        // List order decides between several candidates, and triggers of those not taken remain
        // set for later.
        triggerSet_[size_t(t.trigger)] = 0;
        Enter(t.to, 0.0);
        break;
    }

    const float frame = (updateMode == AnimatorUpdateMode::unscaledTime ? unscaledDt : dt) * speed;
    // A negative speed counts as standing still, so an animator does not run backwards.
    double left = std::max(0.0f, frame);
    for (int hop = 0; hop < 8; ++hop) {
        const AnimatorController::State& st = graph->states[size_t(state_)];
        const AnimationClip* c = st.clip.Get();
        const double length = c ? c->length : 0.0;
        const double from = playhead_.time;
        const double step = left * st.speed;

        // The first exit-time transition of this state whose trigger (if any) is set.
        const AnimatorController::Transition* exit = nullptr;
        double exitAt = 0;
        for (const auto& t : graph->transitions) {
            // A transition from any state has a negative from and therefore cannot match here.
            if (t.exitTime < 0 || t.from != state_ || !fits(t)) continue;
            // Exit time is a fraction of the clip, so 0.75 of 2 seconds is 1.5. A state without a
            // clip has length 0 and can leave at once.
            double at = t.exitTime * length;
            // With length 2, exit at 1.5 and the playhead at 4.0, the gap of 2.5 rounds up to two
            // passes and the exit moves to 5.5.
            if (st.loop && length > 0 && at < from) at += std::ceil((from - at) / length) * length;  // next pass
            // A state that does not loop and is already past its exit point, perhaps waiting for a
            // trigger, leaves right away.
            if (at < from) at = from;
            // The first one in list order that can be reached is taken, even if a later one would
            // come due sooner.
            if (from + step >= at) {
                exit = &t;
                exitAt = at;
                break;
            }
        }
        const double to = exit ? exitAt : from + step;
        // Without looping the time runs on past the clip's end, so an exit time above 1 works as a
        // rest on the last frame. The range for events is cut to the length below.
        playhead_.time = to;
        if (c) {
            anim_internal::ApplyPose(playhead_, *c, anim_internal::SampleTime(*c, st.loop, to), 1.0f);
            const bool inclusive = playhead_.fresh;
            playhead_.fresh = false;
            const double eventsTo = st.loop ? to : std::min(to, length);
            // Once a handler has changed the state or disabled the object, the exit chosen above
            // belongs to the old situation and must not be applied.
            if (!anim_internal::FireEvents(*c, st.loop, from, eventsTo, inclusive, [&](const AnimationEvent& e) {
                    gameObject().SendMessage(e.function, NamedCall::animationEvent);
                    return valid();
                }))
                return;
        }
        if (!exit) return;
        if (exit->trigger >= 0) triggerSet_[size_t(exit->trigger)] = 0;
        // Turns clip time back into frame time. With 0.10 left, state speed 2 and an exit 0.1
        // ahead, 0.05 is used and 0.05 carries over to the next state.
        left = st.speed > 0 ? std::max(0.0, left - (exitAt - from) / st.speed) : 0.0;
        Enter(exit->to, 0.0);  // its first pose shows this frame even with no time left
    }
    // Eight hops in one frame means zero-length states in a cycle; the rest waits a frame.
}

TROLVANE_COMPONENT(Animator, controller, speed, updateMode);

// ---------------------------------------------------------------------------------------
// The system

namespace AnimationSystem {

void Install() {
    Engine::AddSystem(&System());
    Dump::AddProvider("anim", [](Json& out) {
        Json animators = Json::array();
        for (const auto& e : Registry::Get().animators)
            if (const Animator* a = e.item)
                animators.push_back({{"object", a->gameObject().Path()},
                                     {"state", a->GetCurrentStateName()},
                                     {"normalizedTime", a->GetCurrentStateNormalizedTime()}});
        Json players = Json::array();
        // Registered players with no enabled state are left out of the dump, as are holes.
        for (const auto& e : Registry::Get().players)
            if (const AnimationState* s = e.item ? e.item->playingState() : nullptr)
                players.push_back({{"object", e.item->gameObject().Path()}, {"clip", s->name}, {"time", s->time}, {"speed", s->speed}});
        out["animators"] = std::move(animators);
        out["players"] = std::move(players);
    });
}

// Components keep their places in the registry, so a later Install carries on with them.
void Uninstall() {
    Engine::RemoveSystem(&System());
    Dump::RemoveProvider("anim");
}

// Counts registered players and animators together, whether or not a clip is playing. Holes are
// skipped, so the count is also right when asked for from an event.
int activePlayers() {
    int n = 0;
    for (const auto& e : Registry::Get().players) n += e.item != nullptr;
    for (const auto& e : Registry::Get().animators) n += e.item != nullptr;
    return n;
}

}  // namespace AnimationSystem
