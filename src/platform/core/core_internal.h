#pragma once
// State shared by the core's own files; nothing outside src/platform/core includes this.

#include "platform/core/core.h"

#include <array>
#include <string>
#include <vector>

struct TimedCall {
    Ref<Component> target;
    const MethodInfo* method = nullptr;
    double due = 0;          // game time
    float rate = 0;          // seconds between repeats
    bool repeating = false;
    uint64_t sequence = 0;   // ties on the same due time run in scheduling order
};

struct RunningRoutine {
    RoutineId id = 0;
    Ref<Component> owner;
    GameObject* ownerObject = nullptr;  // for stopping on deactivation without a lookup
    std::coroutine_handle<detail::RoutinePromise> handle;
};

struct PendingDestroy {
    Ref<GameObject> object;
    Ref<Component> component;
    double due = 0;  // game time
};

struct EngineInternals {
    std::vector<std::unique_ptr<GameObject>> roots;
    std::vector<Component*> behaviours;  // active and enabled, in enabling order; null = removed
    bool behavioursHaveHoles = false;
    // Per phase (FixedUpdate, Update, LateUpdate): the behaviours that override it, in the
    // same enabling order; null = removed.
    std::array<std::vector<Component*>, 3> phaseLists;
    std::vector<Component*> startQueue;  // enabled but Start not called yet
    std::vector<TimedCall> timedCalls;
    uint64_t timedSequence = 0;
    std::vector<RunningRoutine> routines;
    RoutineId nextRoutineId = 1;
    // The routines being resumed right now, innermost last (a routine may start another):
    // stopping one of them must wait until it is suspended again.
    struct Running {
        std::coroutine_handle<detail::RoutinePromise> handle;
        bool stopRequested = false;
    };
    std::array<Running, 32> running{};
    size_t runningDepth = 0;
    std::vector<GameObject*> destroyWalk;  // reserved: a destroy in play allocates nothing here
    std::vector<PendingDestroy> destroys;
    std::vector<EngineSystem*> systems;
    int iterating = 0;  // > 0 while a phase walks the behaviour list

    std::string activeScene;
    std::string pendingScene;
    int pendingSceneFrames = -1;  // frames until an asynchronous load completes
    int pendingSceneTotal = 0;

    static EngineInternals& Get();

    // Lifecycle bookkeeping called by GameObject and Component.
    void Enable(Component* c);
    void Disable(Component* c);
    void StopRoutinesOf(const GameObject* object);
    void StopEntry(RunningRoutine& routine);
    void StepEntry(RoutineId id, std::coroutine_handle<detail::RoutinePromise> handle);
    void StopRoutinesOfComponent(const Component* component);
    void DestroyNow(GameObject* object);
    void DestroyComponentNow(Component* component);
    void CompactBehaviours();
    template <class Call>
    void ForEachInPhase(int phase, Call call);
    void RunStarts();
    void RunTimedCalls();
    void RunRoutines();
    void ProcessDestroys(bool all);
    void ProcessSceneLoad();
    void LoadSceneNow(const std::string& name);
};

namespace detail {
// Advances a routine chain by one resumption when its innermost wait is over; returns
// whether the whole chain finished.
bool StepRoutine(std::coroutine_handle<RoutinePromise> h);
void ResetSlots();
void ResetInput();
void ResetScenes();
}  // namespace detail
