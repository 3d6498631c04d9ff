// The frame: lifecycle lists, fixed steps, timed calls, routines, destroys and scene loads.

#include "platform/core/core_internal.h"

#include <algorithm>
#include <cstring>
#include <map>

// Advances the game one step per call to Engine::Frame, working on the single EngineInternals
// instance that Get builds on first use. Invoke, Destroy and LoadScene queue work there for a
// fixed point in the frame, while StartCoroutine runs its first part at once. A frame moves the
// clocks, takes the fixed steps, then runs starts, Update, timed calls, routines, LateUpdate and
// rendering, and applies destroys and scene loads last. Callbacks may change the lists being
// walked, so the behaviour and routine lists mark removals with nulls or empty handles and are
// compacted after the walk.
EngineInternals& EngineInternals::Get() {
    static EngineInternals* engine = [] {
        auto* e = new EngineInternals();  // lives for the program; destroyed objects may outlive statics
        // These are starting capacities, not limits: a list that outgrows its reserve reallocates
        // and goes on.
        e->behaviours.reserve(4096);
        for (auto& list : e->phaseLists) list.reserve(4096);
        e->startQueue.reserve(1024);
        e->timedCalls.reserve(1024);
        e->routines.reserve(256);
        e->destroys.reserve(256);
        e->destroyWalk.reserve(256);
        return e;
    }();
    return *engine;
}

// ---------------------------------------------------------------------------------------
// Behaviour list

void EngineInternals::Enable(Component* c) {
    c->inBehaviourList_ = true;
    // The slot index is remembered so that Disable can clear the entry without a search. A
    // component must not be enabled while already listed, because the second index would overwrite
    // the first and the older entry could no longer be cleared.
    c->behaviourIndex_ = static_cast<uint32_t>(behaviours.size());
    behaviours.push_back(c);
    // Bit p of phases_ selects list p: a value of 5 (binary 101) enters the FixedUpdate and
    // LateUpdate lists and skips Update.
    for (int p = 0; p < 3; ++p)
        if (c->phases_ & (1 << p)) {
            c->phaseIndex_[p] = static_cast<uint32_t>(phaseLists[p].size());
            phaseLists[p].push_back(c);
        }
    // A component enabled again after its Start is not queued, which keeps Start to one call.
    if (!c->started_) startQueue.push_back(c);
}

// Needs a component that is currently listed, since its stored indices are used unchecked. Slots
// are nulled rather than erased: erasing would shift later entries, making their stored indices
// wrong and causing a walk in progress to skip one.
void EngineInternals::Disable(Component* c) {
    c->inBehaviourList_ = false;
    behaviours[c->behaviourIndex_] = nullptr;
    for (int p = 0; p < 3; ++p)
        if (c->phases_ & (1 << p)) phaseLists[p][c->phaseIndex_[p]] = nullptr;
    behavioursHaveHoles = true;
    // A component disabled before its Start keeps no queue entry: it queues again when enabled.
    auto it = std::find(startQueue.begin(), startQueue.end(), c);
    // RunStarts may be walking this queue, so the entry is blanked in place.
    if (it != startQueue.end()) *it = nullptr;
}

// Closes the holes in place, keeping enabling order and rewriting the stored indices: [A, null, B]
// becomes [A, B] and B's index goes from 2 to 1. During a walk it does nothing; the holes stay
// flagged and the outermost walk closes them when it ends.
void EngineInternals::CompactBehaviours() {
    if (!behavioursHaveHoles || iterating > 0) return;
    size_t out = 0;
    for (Component* c : behaviours)
        if (c) {
            c->behaviourIndex_ = static_cast<uint32_t>(out);
            behaviours[out++] = c;
        }
    behaviours.resize(out);
    for (int p = 0; p < 3; ++p) {
        auto& list = phaseLists[p];
        out = 0;
        for (Component* c : list)
            if (c) {
                c->phaseIndex_[p] = static_cast<uint32_t>(out);
                list[out++] = c;
            }
        list.resize(out);
    }
    behavioursHaveHoles = false;
}

void EngineInternals::RunStarts() {
    // Start may enable further components; they join this loop.
    for (size_t i = 0; i < startQueue.size(); ++i) {
        Component* c = startQueue[i];
        if (!c || c->started_ || !c->inBehaviourList_) continue;
        // Set before the call, so a component that disables and enables itself inside Start is not
        // queued a second time.
        c->started_ = true;
        c->Start();
    }
    startQueue.clear();
}

template <class Call>
void EngineInternals::ForEachInPhase(int phase, Call call) {
    // A counter rather than a flag, so that a nested walk cannot allow compaction while an outer
    // one still depends on its index.
    ++iterating;
    // Components enabled during the walk are appended; they wait for their Start.
    const auto& list = phaseLists[static_cast<size_t>(phase)];
    // The size and the entry are read afresh each time round, because a call may append to this
    // list or null entries further on.
    for (size_t i = 0; i < list.size(); ++i) {
        Component* c = list[i];
        if (c && c->started_) call(c);
    }
    --iterating;
    CompactBehaviours();
}

// ---------------------------------------------------------------------------------------
// Timed calls

namespace {
// The name is resolved when the call is scheduled, so an unknown one is reported right away and
// leaves nothing in the queue.
const MethodInfo* MethodOrReport(const Component& c, const GameObject* owner, std::string_view method) {
    const MethodInfo* m = ComponentRegistry::FindMethod(c, method);
    if (!m) detail::ReportUnreceived(NamedCall::timedCall, owner, method);
    return m;
}
}  // namespace

void Component::ScheduleCall(const MethodInfo& method, float delaySeconds, float rateSeconds, bool repeating) {
    auto& engine = EngineInternals::Get();
    // Negative delays count as zero. The due time is on the game clock, so a call made at 10 with
    // a delay of 2.5 is due at 12.5 and does not come closer while the time scale is 0. The method
    // is held by pointer, so its MethodInfo must outlive the entry.
    engine.timedCalls.push_back({Ref<Component>(this), &method, Time::time + std::max(0.0f, delaySeconds), rateSeconds,
                                 repeating, engine.timedSequence++});
}

void Component::Invoke(std::string_view method, float delaySeconds) {
    if (const MethodInfo* m = MethodOrReport(*this, owner_, method)) ScheduleCall(*m, delaySeconds, 0, false);
}

void Component::InvokeRepeating(std::string_view method, float delaySeconds, float rateSeconds) {
    if (const MethodInfo* m = MethodOrReport(*this, owner_, method)) ScheduleCall(*m, delaySeconds, rateSeconds, true);
}

void Component::CancelInvoke() {
    auto& calls = EngineInternals::Get().timedCalls;
    // May be called from inside a timed call: RunTimedCalls works on a copy of the entry and
    // searches the list anew after every call.
    std::erase_if(calls, [this](const TimedCall& t) { return t.target.Get() == this; });
}

void Component::CancelInvoke(std::string_view method) {
    auto& calls = EngineInternals::Get().timedCalls;
    std::erase_if(calls, [&](const TimedCall& t) { return t.target.Get() == this && method == t.method->name; });
}

// A one-shot call has left the list before it runs, so asking from inside it gives false unless
// the same method is scheduled again; a repeating call still counts.
bool Component::IsInvoking(std::string_view method) const {
    for (const TimedCall& t : EngineInternals::Get().timedCalls)
        if (t.target.Get() == this && method == t.method->name) return true;
    return false;
}

bool Component::IsInvoking() const {
    for (const TimedCall& t : EngineInternals::Get().timedCalls)
        if (t.target.Get() == this) return true;
    return false;
}

void EngineInternals::RunTimedCalls() {
    // Only calls scheduled before this pass run in it, so a call that schedules itself with
    // no delay runs next frame rather than looping; among due calls the earliest goes first,
    // ties in scheduling order.
    const uint64_t limit = timedSequence;
    for (;;) {
        size_t best = timedCalls.size();
        for (size_t i = 0; i < timedCalls.size(); ++i) {
            const TimedCall& t = timedCalls[i];
            if (t.due > Time::time || t.sequence >= limit) continue;
            if (best == timedCalls.size() || t.due < timedCalls[best].due ||
                (t.due == timedCalls[best].due && t.sequence < timedCalls[best].sequence))
                best = i;
        }
        if (best == timedCalls.size()) return;
        // Copied because the method may schedule or cancel calls, which moves or removes the
        // entries in the vector.
        TimedCall call = timedCalls[best];
        Component* target = call.target.Get();
        if (call.repeating && target) {
            // The next run is counted from the last due time, not from now, so the rhythm does not
            // drift. The new sequence number is at or above the limit, which allows one run per
            // pass: with a due time of 1.0, a rate of 0.1 and the clock at 1.25, it runs once,
            // becomes due at 1.1 and catches up over the following frames.
            timedCalls[best].due += std::max(call.rate, 0.0f);
            timedCalls[best].sequence = timedSequence++;
        } else {
            // Removed before it runs, so a method that schedules itself again adds a fresh entry.
            // A call whose target is gone is dropped here too, even a repeating one.
            timedCalls.erase(timedCalls.begin() + static_cast<std::ptrdiff_t>(best));
        }
        if (target) call.method->call(target);
    }
}

// ---------------------------------------------------------------------------------------
// Routines

namespace detail {
Routine RoutinePromise::get_return_object() {
    return Routine(std::coroutine_handle<RoutinePromise>::from_promise(*this));
}
void RoutinePromise::unhandled_exception() {
    LogError("a routine ended with an exception");
    // A routine that throws counts as finished, so StepRoutine hands control back to its parent
    // instead of leaving it waiting for good.
    finished = true;
}
}  // namespace detail

void WaitForSeconds::await_suspend(std::coroutine_handle<detail::RoutinePromise> h) const noexcept {
    h.promise().wait = detail::WaitKind::seconds;
    h.promise().until = Time::time + seconds;
}
void WaitForSecondsRealtime::await_suspend(std::coroutine_handle<detail::RoutinePromise> h) const noexcept {
    h.promise().wait = detail::WaitKind::realtimeSeconds;
    // Measured on the unscaled clock, so this wait also runs down while the time scale is 0.
    h.promise().until = Time::unscaledTime + seconds;
}
void NextFrame::await_suspend(std::coroutine_handle<detail::RoutinePromise> h) const noexcept {
    h.promise().wait = detail::WaitKind::frame;
    // WaitOver asks for a greater frame count: a routine that suspends in frame 12 is not resumed
    // by the routine pass of that same frame, but in frame 13.
    h.promise().until = static_cast<double>(Time::frameCount);
}
void WaitUntil::await_suspend(std::coroutine_handle<detail::RoutinePromise> h) noexcept {
    h.promise().wait = detail::WaitKind::until;
    // A pointer is enough because the awaiter, and the condition inside it, lives until the
    // co_await expression ends, which is after the routine resumes.
    h.promise().condition = &condition;
}

Routine& Routine::operator=(Routine&& other) noexcept {
    if (this != &other) {
        if (handle_) handle_.destroy();
        // The source is left empty, so its destructor does not destroy the frame that now belongs
        // here.
        handle_ = std::exchange(other.handle_, {});
    }
    return *this;
}
Routine::~Routine() {
    // After a co_await the handle has moved into the parent's promise, so nothing is destroyed
    // here in that case.
    if (handle_) handle_.destroy();
}
void Routine::await_suspend(std::coroutine_handle<promise_type> h) noexcept {
    // The awaiting routine owns the child and resumes it each frame until it is done.
    h.promise().child = std::exchange(handle_, {});
    h.promise().wait = detail::WaitKind::routine;
}

namespace {
bool WaitOver(const detail::RoutinePromise& p) {
    using detail::WaitKind;
    switch (p.wait) {
        case WaitKind::none: return true;
        case WaitKind::frame: return static_cast<double>(Time::frameCount) > p.until;
        case WaitKind::seconds: return Time::time >= p.until;
        case WaitKind::realtimeSeconds: return Time::unscaledTime >= p.until;
        case WaitKind::until: return (*p.condition)();
        // This wait never ends by itself: StepRoutine clears it once the child has finished.
        case WaitKind::routine: return false;
    }
    return true;
}
}  // namespace

bool detail::StepRoutine(std::coroutine_handle<RoutinePromise> top) {
    // Walk down the chain of awaited routines to the innermost one that is still running,
    // resume it if its wait is over, and let finished children hand control back up within
    // the same frame.
    for (int guard = 0; guard < 64; ++guard) {
        // Each round starts again from the top, because the previous one may have added a child or
        // removed a finished one. The guard bounds the work in one frame; a chain that uses up its
        // 64 rounds goes on at the next step.
        std::coroutine_handle<RoutinePromise> cur = top;
        std::coroutine_handle<RoutinePromise> parent;
        while (cur.promise().child) {
            parent = cur;
            cur = cur.promise().child;
        }
        if (cur.promise().finished) {
            // The outermost routine is not destroyed here; StepEntry owns that and does it when
            // this returns true.
            if (!parent) return true;
            parent.promise().child.destroy();
            parent.promise().child = {};
            parent.promise().wait = WaitKind::none;
            continue;  // the parent goes on now
        }
        if (!WaitOver(cur.promise())) return false;
        // Cleared before resuming, because the routine's next co_await writes its own wait into
        // the same field and clearing afterwards would wipe it out.
        cur.promise().wait = WaitKind::none;
        cur.resume();
        if (cur.promise().child && !cur.promise().finished) continue;  // a new child runs at once
        if (!cur.promise().finished) return false;
    }
    return false;
}

void EngineInternals::StopEntry(RunningRoutine& routine) {
    if (!routine.handle) return;
    bool running = false;
    for (size_t i = 0; i < runningDepth; ++i)
        if (this->running[i].handle == routine.handle) {
            this->running[i].stopRequested = true;  // destroyed once it suspends
            running = true;
        }
    // A coroutine may be destroyed only while suspended. If it is running, even further out in a
    // nest of routines, the request is left in its running slot and StepEntry destroys it once
    // control returns.
    if (!running) routine.handle.destroy();
    // The empty handle marks the entry as removed and makes a second stop harmless. RunRoutines
    // sweeps such entries out later.
    routine.handle = {};
}

void EngineInternals::StepEntry(RoutineId id, std::coroutine_handle<detail::RoutinePromise> handle) {
    // At the depth limit the entry stays in the list untouched, so a later RunRoutines pass
    // resumes it.
    if (runningDepth == running.size()) {
        LogError("routines started inside each other more than %zu deep; this one waits a frame", running.size());
        return;
    }
    const size_t depth = runningDepth++;
    running[depth] = {handle, false};
    const bool finished = detail::StepRoutine(handle);
    const bool stopped = running[depth].stopRequested;
    // Must come before StopEntry below, which would otherwise find the routine still marked as
    // running and only flag it, leaving the frame allocated.
    --runningDepth;
    if (stopped) {
        handle.destroy();  // its entry was cleared when it was stopped
        return;
    }
    if (finished)
        for (auto& r : routines)
            if (r.id == id && r.handle == handle) StopEntry(r);
}

RoutineId Component::StartCoroutine(Routine routine) {
    // From here on the handle has no owner object, so each path must either destroy it or store it
    // in the routine list.
    auto handle = routine.Release();
    if (!handle) return 0;
    if (!isActiveAndEnabled()) {
        LogWarning("StartCoroutine: %s on %s is not active; the routine does not start", std::string(typeName()).c_str(),
                   owner_ ? owner_->name().c_str() : "?");
        handle.destroy();
        return 0;
    }
    auto& engine = EngineInternals::Get();
    const RoutineId id = engine.nextRoutineId++;
    engine.routines.push_back({id, Ref<Component>(this), owner_, handle});
    // The routine may already have finished when this returns. Its id is still handed out, and
    // stopping it then has no effect. Real ids start at 1, leaving 0 for a routine that did not
    // start.
    engine.StepEntry(id, handle);  // up to the first wait now, as the caller expects
    return id;
}

void Component::StopCoroutine(RoutineId id) {
    auto& engine = EngineInternals::Get();
    for (auto& r : engine.routines)
        if (r.id == id) engine.StopEntry(r);
}

void Component::StopAllCoroutines() { EngineInternals::Get().StopRoutinesOfComponent(this); }

void EngineInternals::StopRoutinesOf(const GameObject* object) {
    for (auto& r : routines)
        if (r.ownerObject == object) StopEntry(r);
}

void EngineInternals::StopRoutinesOfComponent(const Component* component) {
    for (auto& r : routines)
        if (r.owner.Get() == component) StopEntry(r);
}

void EngineInternals::RunRoutines() {
    // Routines started during this walk are appended; they already ran their first part.
    const size_t count = routines.size();
    // The second test keeps the index valid if a step shortens the list.
    for (size_t i = 0; i < count && i < routines.size(); ++i) {
        if (!routines[i].handle) continue;
        if (!routines[i].owner) {
            StopEntry(routines[i]);
            continue;
        }
        StepEntry(routines[i].id, routines[i].handle);
    }
    std::erase_if(routines, [](const RunningRoutine& r) { return !r.handle; });
}

// ---------------------------------------------------------------------------------------
// Destroys

void Destroy(GameObject* object, float delaySeconds) {
    if (!object) return;
    // Even with no delay the object stays until the end of the frame, so pointers to it remain
    // usable for the rest of the current phase.
    EngineInternals::Get().destroys.push_back({Ref<GameObject>(object), nullptr, Time::time + std::max(0.0f, delaySeconds)});
}

void Destroy(Component* component, float delaySeconds) {
    if (!component) return;
    EngineInternals::Get().destroys.push_back({nullptr, Ref<Component>(component), Time::time + std::max(0.0f, delaySeconds)});
}

void EngineInternals::DestroyNow(GameObject* object) {
    if (!object || object->destroyPending_) return;
    // Set before any callback runs, so a repeated request for the same object returns at once.
    object->destroyPending_ = true;
    if (object->activeInHierarchy_) object->DeactivateTree();
    // OnDestroy for every component that woke, then the routines of the whole tree stop.
    // Index loops: OnDestroy may add components. A component still listed as active (its
    // object left the tree while being switched off) leaves the list here, never dangling.
    destroyWalk.clear();
    destroyWalk.push_back(object);
    // Parents are handled before their children, and a child added by OnDestroy to an object not
    // yet expanded is still picked up.
    for (size_t w = 0; w < destroyWalk.size(); ++w) {
        GameObject* o = destroyWalk[w];
        for (size_t i = 0; i < o->components_.size(); ++i) {
            Component* c = o->components_[i].get();
            if (c->inBehaviourList_) Disable(c);
            if (!c->destroyed_) {
                c->destroyed_ = true;
                // OnDestroy pairs with waking: a component that never woke is removed without the
                // call.
                if (c->awoken_) c->OnDestroy();
            }
        }
        StopRoutinesOf(o);
        for (auto& child : o->children_) destroyWalk.push_back(child.get());
    }
    destroyWalk.clear();
    auto& container = object->parent_ ? object->parent_->children_ : roots;
    auto it = std::find_if(container.begin(), container.end(), [&](auto& o) { return o.get() == object; });
    if (it != container.end()) {
        // Taken out of its container first, so that anything its destructor reaches sees a list
        // that no longer holds it.
        std::unique_ptr<GameObject> doomed = std::move(*it);
        container.erase(it);
        doomed.reset();
    }
}

void EngineInternals::DestroyComponentNow(Component* c) {
    if (!c || c->destroyed_) return;
    if (c->inBehaviourList_) {
        Disable(c);
        c->OnDisable();
    }
    // Set before OnDestroy, so a nested request to destroy this component returns at the top.
    c->destroyed_ = true;
    if (c->awoken_) c->OnDestroy();
    StopRoutinesOfComponent(c);
    GameObject* owner = c->owner_;
    auto& list = owner->components_;
    auto it = std::find_if(list.begin(), list.end(), [&](auto& p) { return p.get() == c; });
    if (it != list.end()) list.erase(it);
}

void EngineInternals::ProcessDestroys(bool all) {
    // Destroying may queue further destroys (OnDestroy); they run in the same pass when due.
    for (size_t i = 0; i < destroys.size();) {
        if (!all && destroys[i].due > Time::time) {
            ++i;
            continue;
        }
        // The entry is copied and erased before it is acted on, as callbacks may grow the queue.
        // The index stays put because the next entry slides into its place: at time 3, due times
        // 1, 9 and 2 lead to the first and third being destroyed and the second kept.
        PendingDestroy d = destroys[i];
        destroys.erase(destroys.begin() + static_cast<std::ptrdiff_t>(i));
        if (GameObject* o = d.object.Get()) DestroyNow(o);
        else if (Component* c = d.component.Get()) DestroyComponentNow(c);
    }
}

// Ignores due times, so delayed destroys are carried out now as well.
void Engine::FlushDestroys() { EngineInternals::Get().ProcessDestroys(true); }

// ---------------------------------------------------------------------------------------
// Scenes

namespace {
std::map<std::string, std::function<void()>, std::less<>>& SceneBuilders() {
    // Built on first use, so scenes can be registered during static initialisation whatever the
    // order of the source files. The transparent comparison lets a string_view be looked up
    // without building a string.
    static std::map<std::string, std::function<void()>, std::less<>> builders;
    return builders;
}
}  // namespace

// Registering a name again replaces its earlier builder.
void SceneManager::Register(std::string name, std::function<void()> build) { SceneBuilders()[std::move(name)] = std::move(build); }

bool SceneManager::IsRegistered(std::string_view name) { return SceneBuilders().contains(name); }

void SceneManager::LoadScene(std::string_view name) {
    auto& engine = EngineInternals::Get();
    engine.pendingScene = std::string(name);
    // Zero frames left means the load happens at the end of the current frame. There is one
    // pending slot, so a later request replaces an earlier one.
    engine.pendingSceneFrames = 0;
    engine.pendingSceneTotal = 1;
}

void SceneManager::LoadSceneAsync(std::string_view name) {
    auto& engine = EngineInternals::Get();
    engine.pendingScene = std::string(name);
    engine.pendingSceneTotal = 3;  // frames of "loading" before the scene appears
    // A request made during Update of frame N counts down at the end of frames N, N+1 and N+2 and
    // loads at the end of N+3. Progress read in Update of those later frames is 1/3, 2/3 and then
    // 1.
    engine.pendingSceneFrames = engine.pendingSceneTotal;
}

bool SceneManager::isLoading() { return EngineInternals::Get().pendingSceneFrames >= 0; }

float SceneManager::loadProgress() {
    const auto& engine = EngineInternals::Get();
    if (engine.pendingSceneFrames < 0) return 1.0f;
    return 1.0f - static_cast<float>(engine.pendingSceneFrames) / static_cast<float>(std::max(1, engine.pendingSceneTotal));
}

const std::string& SceneManager::activeSceneName() { return EngineInternals::Get().activeScene; }

void EngineInternals::LoadSceneNow(const std::string& name) {
    auto it = SceneBuilders().find(name);
    if (it == SceneBuilders().end()) {
        // An unknown name leaves the current scene and its objects as they were.
        LogError("LoadScene: no scene named \"%s\"", name.c_str());
        return;
    }
    // Collected first, because DestroyNow erases from roots and would upset a loop over it.
    std::vector<GameObject*> doomed;
    for (auto& root : roots)
        if (!root->survivesSceneLoad()) doomed.push_back(root.get());
    for (GameObject* o : doomed) DestroyNow(o);
    // Set before building, so code run by the builder already reads the new scene's name.
    activeScene = name;
    it->second();
}

void EngineInternals::ProcessSceneLoad() {
    if (pendingSceneFrames < 0) return;
    if (pendingSceneFrames > 0) {
        --pendingSceneFrames;
        return;
    }
    const std::string name = std::move(pendingScene);
    pendingScene.clear();
    // The request is cleared before the load, so a builder that asks for another scene has its
    // request kept for the next frame.
    pendingSceneFrames = -1;
    LoadSceneNow(name);
}

void detail::ResetScenes() {
    auto& engine = EngineInternals::Get();
    engine.activeScene.clear();
    engine.pendingScene.clear();
    engine.pendingSceneFrames = -1;
}

// ---------------------------------------------------------------------------------------
// The frame

namespace {
// Scaled time not yet used up by fixed steps, carried from one frame to the next.
double fixedAccumulator = 0;
}

namespace {
bool gameHeld = false;
}  // namespace

void Engine::SetHeld(bool held) { gameHeld = held; }
bool Engine::held() { return gameHeld; }

void Engine::Frame(double realSeconds) {
    auto& engine = EngineInternals::Get();
    if (!(realSeconds >= 0)) realSeconds = 0;  // also catches NaN
    // While held, input and the systems' BeginFrame, Held, Render and EndFrame go on and the
    // unscaled clock advances. Game time stands still, and no component phase, timed call,
    // routine, destroy or scene load is processed.
    if (gameHeld) {
        Time::unscaledDeltaTime = static_cast<float>(realSeconds);
        Time::unscaledTime += realSeconds;
        Time::deltaTime = 0;
        ++Time::frameCount;
        Input::BeginFrame();
        for (EngineSystem* s : engine.systems) s->BeginFrame();
        for (EngineSystem* s : engine.systems) s->Held(static_cast<float>(realSeconds));
        for (EngineSystem* s : engine.systems) s->Render();
        for (EngineSystem* s : engine.systems) s->EndFrame();
        return;
    }
    // Game time accumulates in double: a float sum drifts visibly within minutes of play.
    const double frame = std::min<double>(realSeconds, Time::maximumDeltaTime);
    // The cap limits how much game time one slow frame can add, and a negative scale counts as 0.
    // With a maximum of 0.1 and a scale of 2, a frame of 0.5 seconds advances the game by 0.2.
    const double scaled = frame * std::max(0.0f, Time::timeScale);

    Time::unscaledDeltaTime = static_cast<float>(realSeconds);
    Time::unscaledTime += realSeconds;
    // The first frame has no history and takes the raw time. After that, a smoothed 0.010 followed
    // by a frame of 0.020 gives 0.012.
    Time::smoothDeltaTime =
        Time::frameCount == 0 ? static_cast<float>(realSeconds) : Time::smoothDeltaTime * 0.8f + static_cast<float>(realSeconds) * 0.2f;
    ++Time::frameCount;
    Time::time += scaled;

    Input::BeginFrame();
    for (EngineSystem* s : engine.systems) s->BeginFrame();

    // Physics steps of fixed length on scaled time; a tiny tolerance keeps 50 steps in
    // every second of play at frame times such as 1/60 s.
    fixedAccumulator += scaled;
    // With a step of 0.02 and 0.05 accumulated, two steps run and 0.01 is left. The tolerance can
    // leave a tiny negative remainder, which the next frame pays back.
    while (fixedAccumulator >= Time::fixedDeltaTime - 1e-7) {
        fixedAccumulator -= Time::fixedDeltaTime;
        Time::fixedTime += Time::fixedDeltaTime;
        Time::inFixedTimeStep = true;
        // Code inside a fixed step reads the step length as deltaTime; the frame's own value is
        // put back after the loop.
        Time::deltaTime = Time::fixedDeltaTime;
        // Repeated for each step, so a component enabled during one step gets its Start before its
        // first FixedUpdate in the next.
        engine.RunStarts();
        engine.ForEachInPhase(0, [](Component* c) { c->FixedUpdate(); });
        for (EngineSystem* s : engine.systems) s->FixedStep(Time::fixedDeltaTime);
        Time::inFixedTimeStep = false;
    }
    Time::deltaTime = static_cast<float>(scaled);

    engine.RunStarts();
    engine.ForEachInPhase(1, [](Component* c) { c->Update(); });
    // Starts are not run again in this frame, so a component first enabled from Update onwards
    // gets neither Start nor LateUpdate until a later frame.
    engine.RunTimedCalls();
    engine.RunRoutines();
    for (EngineSystem* s : engine.systems) s->Animate(static_cast<float>(scaled), static_cast<float>(realSeconds));
    engine.ForEachInPhase(2, [](Component* c) { c->LateUpdate(); });
    for (EngineSystem* s : engine.systems) s->Render();

    // After rendering, so objects destroyed during the frame last through it, and before the scene
    // load, so a destroy queued by a scene builder waits for the next frame.
    engine.ProcessDestroys(false);
    engine.ProcessSceneLoad();
    for (EngineSystem* s : engine.systems) s->EndFrame();
}

void Engine::AddSystem(EngineSystem* system) {
    auto& systems = EngineInternals::Get().systems;
    // Systems are called in the order added and are not owned, so each must be removed before it
    // goes away. Frame loops over this vector directly, so a system's own callbacks must not add
    // or remove systems.
    if (std::find(systems.begin(), systems.end(), system) == systems.end()) systems.push_back(system);
}

void Engine::RemoveSystem(EngineSystem* system) { std::erase(EngineInternals::Get().systems, system); }

void Engine::Reset() {
    auto& engine = EngineInternals::Get();
    engine.pendingSceneFrames = -1;
    // OnDisable and OnDestroy may create objects; they are destroyed in a further pass.
    for (int pass = 0; pass < 8 && !engine.roots.empty(); ++pass) {
        std::vector<GameObject*> all;
        for (auto& root : engine.roots) all.push_back(root.get());
        for (GameObject* o : all) engine.DestroyNow(o);
    }
    engine.roots.clear();
    // The list holds bare handles, so clearing it alone would leave the coroutine frames
    // allocated. Routine ids and call sequence numbers go on counting, which keeps an old id from
    // matching a new routine.
    for (auto& r : engine.routines) engine.StopEntry(r);
    engine.routines.clear();
    engine.timedCalls.clear();
    engine.destroys.clear();
    engine.startQueue.clear();
    engine.behaviours.clear();
    for (auto& list : engine.phaseLists) list.clear();
    engine.behavioursHaveHoles = false;
    detail::ResetScenes();
    fixedAccumulator = 0;
    gameHeld = false;
    Time::deltaTime = 0;
    Time::unscaledDeltaTime = 0;
    Time::fixedDeltaTime = 0.02f;
    Time::timeScale = 1;
    Time::time = 0;
    Time::unscaledTime = 0;
    Time::fixedTime = 0;
    Time::smoothDeltaTime = 0;
    Time::frameCount = 0;
    Random::InitState(0);
    Input::Reset();
    // Systems stay registered, as do scene builders, and are reset last, when the engine's own
    // lists and clocks are already back at their starting state.
    for (EngineSystem* s : engine.systems) s->Reset();
}

size_t Engine::behaviourCount() {
    size_t n = 0;
    // Holes left by Disable stay in the list until it is compacted, so its size alone would count
    // too many.
    for (Component* c : EngineInternals::Get().behaviours) n += c != nullptr;
    return n;
}
size_t Engine::timedCallCount() { return EngineInternals::Get().timedCalls.size(); }
size_t Engine::routineCount() {
    size_t n = 0;
    // Stopped routines keep an empty entry until the next RunRoutines pass and are left out here.
    for (auto& r : EngineInternals::Get().routines) n += r.handle ? 1 : 0;
    return n;
}
