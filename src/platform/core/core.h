#pragma once
// The engine core: objects, transforms, components and their lifecycle, the frame, time,
// timed calls, routines, scenes, prefabs, random numbers, input and the state dump.
// Everything the game sees of its engine that is not physics, drawing, sound or widgets.

#include <array>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

// ---------------------------------------------------------------------------------------
// Logging (stderr; one line each)

void LogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Silences info lines (tests); warnings and errors still print.
void SetLogQuiet(bool quiet);

// ---------------------------------------------------------------------------------------
// Objects and handles

class GameObject;
class Component;
class Transform;
class Collider;   // defined by the physics module
struct Collision; // defined by the physics module

// Base of everything a handle can point at. Each object owns a slot in a global table; the
// slot's generation changes when the object dies, so old handles read as missing.
class Object {
public:
    Object();
    Object(const Object&);             // a copy is a new object with its own slot
    Object& operator=(const Object&);  // keeps this object's own slot
    virtual ~Object();

    uint32_t slotIndex() const { return slot_; }
    uint32_t slotGeneration() const;

private:
    uint32_t slot_ = 0;
};

namespace detail {
struct Slot {
    Object* object = nullptr;
    uint32_t generation = 1;
};
// The slot table as it stands (it moves when it grows); every handle looks up here.
struct SlotView {
    const Slot* slots = nullptr;
    uint32_t count = 0;
};
inline SlotView gSlotView;
inline Object* LookupSlot(uint32_t index, uint32_t generation) {
    const SlotView view = gSlotView;
    if (index >= view.count) return nullptr;
    const Slot& slot = view.slots[index];
    return slot.generation == generation ? slot.object : nullptr;
}
uint32_t SlotGeneration(uint32_t index);
}  // namespace detail

// A type-erased handle; Ref<T> adds the type.
class RefBase {
public:
    RefBase() = default;
    explicit RefBase(const Object* object)
        : index_(object ? object->slotIndex() : 0), generation_(object ? object->slotGeneration() : 0) {}
    Object* GetObject() const { return index_ ? detail::LookupSlot(index_, generation_) : nullptr; }
    void Reset(const Object* object) { *this = RefBase(object); }
    bool operator==(const RefBase& other) const = default;

protected:
    uint32_t index_ = 0;  // 0 is never a live slot
    uint32_t generation_ = 0;
};

// A non-owning handle that tests as missing once its object is destroyed.
template <class T>
class Ref : public RefBase {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* object) : RefBase(object) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) : RefBase(other.Get()) {}

    T* Get() const { return static_cast<T*>(GetObject()); }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    bool operator==(const Ref& other) const { return Get() == other.Get(); }
    bool operator==(const T* other) const { return Get() == other; }
};

// Loaded data shared by many objects: meshes, materials, textures, clips, fonts.
class Asset : public Object {
public:
    std::string name;
};

// The program-wide asset registry. Assets live until Assets::Clear().
class Assets {
public:
    // Takes ownership; a later asset of the same name and type replaces the lookup.
    template <class T>
    static T* Add(std::unique_ptr<T> asset) {
        T* raw = asset.get();
        AddRaw(std::move(asset), std::type_index(typeid(T)));
        return raw;
    }
    template <class T>
    static T* Find(std::string_view name) {
        return static_cast<T*>(FindRaw(name, std::type_index(typeid(T))));
    }
    static Asset* FindAny(std::string_view name);
    // The asset of `name` for a reference that takes what `accepts` takes: one of exactly the
    // type `wanted` first, else the newest accepted one. `clash` (may be null) tells whether
    // that was a guess: accepted assets of several types, none of exactly `wanted`.
    static Asset* FindFor(std::string_view name, std::type_index wanted, bool (*accepts)(const Asset&), bool* clash);
    static void Clear();

private:
    static void AddRaw(std::unique_ptr<Asset> asset, std::type_index type);
    static Asset* FindRaw(std::string_view name, std::type_index type);
};

// ---------------------------------------------------------------------------------------
// Layers and tags by name

class Layers {
public:
    static constexpr int kCount = 32;
    static constexpr int kFirstUserLayer = 8;  // below are the engine's own ("Default" 0, "UI" 5)
    // The layer index of a name, or -1 when unknown. "Default" is 0.
    static int NameToLayer(std::string_view name);
    static std::string_view LayerToName(int layer);
    // Registers a name at the first free index from kFirstUserLayer (or returns its index
    // when known); the game registers its layers at start-up, content may add more.
    static int Add(std::string_view name);
    static uint32_t Mask(std::initializer_list<std::string_view> names);
    static constexpr uint32_t kAll = 0xffffffffu;
};

// ---------------------------------------------------------------------------------------
// Transform

enum class Space { self, world };

// Position, rotation and scale of a GameObject relative to its parent. World values are
// derived on demand from the parent chain.
// Euler angles in degrees to a rotation, applied z, then x, then y (rotation = Ry · Rx · Rz).
glm::quat QuatFromEuler(glm::vec3 degrees);

class Transform {
public:
    glm::vec3 localPosition() const { return localPosition_; }
    glm::quat localRotation() const { return localRotation_; }
    glm::vec3 localScale() const { return localScale_; }
    glm::vec3 localEulerAngles() const;  // degrees
    void SetLocalPosition(glm::vec3 p);
    void SetLocalRotation(glm::quat q);
    void SetLocalScale(glm::vec3 s);
    void SetLocalEulerAngles(glm::vec3 degrees);

    glm::vec3 position() const;
    glm::quat rotation() const;
    glm::vec3 eulerAngles() const;  // degrees
    glm::vec3 lossyScale() const;
    void SetPosition(glm::vec3 p);
    void SetRotation(glm::quat q);
    void SetEulerAngles(glm::vec3 degrees);

    // Moves by delta, along the object's own axes (Space::self) or the world's.
    void Translate(glm::vec3 delta, Space space = Space::self);
    // Rotates by Euler angles in degrees.
    void Rotate(glm::vec3 degrees, Space space = Space::self);

    glm::mat4 localToWorldMatrix() const;
    glm::mat4 worldToLocalMatrix() const;
    glm::vec3 TransformPoint(glm::vec3 p) const;
    glm::vec3 InverseTransformPoint(glm::vec3 p) const;
    glm::vec3 TransformDirection(glm::vec3 d) const;
    glm::vec3 forward() const;  // +z
    glm::vec3 up() const;       // +y
    glm::vec3 right() const;    // +x

    GameObject& gameObject() const { return *owner_; }
    Transform* parent() const;
    void SetParent(Transform* parent, bool worldPositionStays = true);

    // Bumps whenever this transform or any ancestor changes; lets systems skip work.
    uint64_t changeCount() const;
    // Bumps whenever a transform below this one changes, or an object joins or leaves the
    // objects below it; a system following a whole subtree skips it while this stands still.
    uint64_t descendantChangeCount() const { return treeVersion_ - version_; }

private:
    friend class GameObject;
    void Touch();          // this transform changed: it and everything below recompute
    void MarkDirty();      // flags this subtree, stopping where a flag is already set
    void Refresh() const;  // recomputes the world values from the parent's
    void RefreshCount() const;
    const Transform& Clean() const {
        if (dirty_) Refresh();
        return *this;
    }
    GameObject* owner_ = nullptr;
    glm::vec3 localPosition_{0.0f};
    glm::quat localRotation_{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 localScale_{1.0f};
    uint64_t version_ = 0;
    uint64_t treeVersion_ = 0;  // writes to this transform and to every one below it
    // World values as last derived from the parent's. A change flags the subtree below it
    // (a flagged transform's descendants are all flagged), so a clean one answers with loads.
    mutable glm::mat4 local_{1.0f};
    mutable glm::mat4 world_{1.0f};
    mutable glm::quat worldRotation_{1.0f, 0.0f, 0.0f, 0.0f};
    mutable glm::vec3 worldScale_{1.0f};
    mutable uint64_t changeCount_ = 0;  // version_ summed up the parent chain
    mutable bool dirty_ = true;
    mutable bool countDirty_ = true;  // changeCount_ alone: systems that only watch for moves
    mutable bool localDirty_ = true;  // local_ is older than the local values
};

// ---------------------------------------------------------------------------------------
// Routines (multi-frame work as C++20 coroutines)

class Routine;

namespace detail {
enum class WaitKind { none, frame, seconds, realtimeSeconds, until, routine };
struct RoutinePromise;
}  // namespace detail

// Resume after `seconds` of game time (stalls while the time scale is 0).
struct WaitForSeconds {
    float seconds = 0;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<detail::RoutinePromise> h) const noexcept;
    void await_resume() const noexcept {}
};
// Resume after `seconds` of real (unscaled) time.
struct WaitForSecondsRealtime {
    float seconds = 0;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<detail::RoutinePromise> h) const noexcept;
    void await_resume() const noexcept {}
};
// Resume in the next frame.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<detail::RoutinePromise> h) const noexcept;
    void await_resume() const noexcept {}
};
// Resume in the first frame in which the condition holds (checked once per frame).
struct WaitUntil {
    std::function<bool()> condition;
    bool await_ready() const { return condition(); }
    void await_suspend(std::coroutine_handle<detail::RoutinePromise> h) noexcept;
    void await_resume() const noexcept {}
};

namespace detail {
struct RoutinePromise {
    WaitKind wait = WaitKind::none;
    double until = 0;
    const std::function<bool()>* condition = nullptr;
    std::coroutine_handle<RoutinePromise> child;  // the routine being awaited, owned here
    bool finished = false;

    RoutinePromise() = default;
    RoutinePromise(const RoutinePromise&) = delete;
    ~RoutinePromise() {
        if (child) child.destroy();
    }
    Routine get_return_object();
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept {
        finished = true;
        return {};
    }
    void return_void() {}
    void unhandled_exception();
};
}  // namespace detail

// A multi-frame routine: `Routine Download() { co_await WaitForSeconds{1}; ... }`.
// Started with Component::StartCoroutine, which runs it up to its first wait at once.
class Routine {
public:
    using promise_type = detail::RoutinePromise;
    Routine() = default;
    explicit Routine(std::coroutine_handle<promise_type> h) : handle_(h) {}
    Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Routine& operator=(Routine&& other) noexcept;
    Routine(const Routine&) = delete;
    ~Routine();

    // Awaiting a routine runs it to its end inside the awaiting one.
    bool await_ready() const noexcept { return !handle_ || handle_.done(); }
    void await_suspend(std::coroutine_handle<promise_type> h) noexcept;
    void await_resume() const noexcept {}

    std::coroutine_handle<promise_type> Release() { return std::exchange(handle_, {}); }

private:
    std::coroutine_handle<promise_type> handle_;
};

using RoutineId = uint32_t;

// ---------------------------------------------------------------------------------------
// Calls by name: operations a type registers (TROLVANE_METHODS) so that data (prefab button
// targets, animation events) and timed calls can reach them by name.

struct MethodInfo {
    const char* name = "";
    void (*call)(Component* self) = nullptr;
};

// What kind of call by name reached nothing; it names the call in the log line.
enum class NamedCall { message, timedCall, animationEvent, uiTarget };

// A call by name that no component receives is a wiring fault, never a silent no-op: it logs
// one error per kind, object and name, and every occurrence goes to this handler (tests make
// it fail the test). Returns the handler it replaces.
std::function<void(std::string_view message)> SetUnreceivedCallHandler(
    std::function<void(std::string_view message)> handler);

namespace detail {
template <class M> struct MemberTraits;
template <class C, class T> struct MemberTraits<T C::*> {
    using Class = C;
    using Type = T;
};
// Logs (once per kind, object name and method) and hands the fault to the handler.
void ReportUnreceived(NamedCall kind, const GameObject* receiver, std::string_view method);
template <auto Method>
void CallMember(Component* self) {
    (static_cast<typename MemberTraits<decltype(Method)>::Class*>(self)->*Method)();
}
// The operation behind a member pointer, named after the member ("UpdateSpeedBack"), so that
// cancelling by name also reaches calls scheduled through the pointer.
// The member's name within a function signature that names the member pointer.
// GCC: "... [with auto Method = &Type::Name]", Clang: "... [Method = &Type::Name]".
constexpr std::string_view MemberNameIn(std::string_view signature) {
    std::string_view member = signature.substr(signature.find("Method = ") + 9);
    member = member.substr(0, member.find_first_of(";]"));
    if (const size_t colons = member.rfind("::"); colons != std::string_view::npos) member.remove_prefix(colons + 2);
    return member;
}
template <auto Method>
constexpr std::string_view MemberName() {
    return MemberNameIn(__PRETTY_FUNCTION__);
}
// The name is a constant of the program: the first call through a member pointer (in a frame
// of play) builds nothing.
template <auto Method>
struct MemberNameText {
    static constexpr std::string_view view = MemberName<Method>();
    static constexpr auto text = [] {
        std::array<char, view.size() + 1> chars{};
        for (size_t i = 0; i < view.size(); ++i) chars[i] = view[i];
        return chars;
    }();
};
template <auto Method>
const MethodInfo& MethodOf() {
    static constexpr MethodInfo info{MemberNameText<Method>::text.data(), &CallMember<Method>};
    return info;
}
}  // namespace detail

// ---------------------------------------------------------------------------------------
// Components

namespace detail {
// The per-frame phases a component type overrides; the engine calls a component only in
// those (a type that declares no Update is never called for it).
enum Phase : uint8_t { kFixedUpdatePhase = 1, kUpdatePhase = 2, kLateUpdatePhase = 4, kAllPhases = 7 };
// True when T uses Component's own (empty) method; one declared private counts as an override.
template <class T>
concept KeepsFixedUpdate = requires { requires std::is_same_v<decltype(&T::FixedUpdate), void (Component::*)()>; };
template <class T>
concept KeepsUpdate = requires { requires std::is_same_v<decltype(&T::Update), void (Component::*)()>; };
template <class T>
concept KeepsLateUpdate = requires { requires std::is_same_v<decltype(&T::LateUpdate), void (Component::*)()>; };
template <class T>
constexpr uint8_t PhasesOf() {
    return (KeepsFixedUpdate<T> ? 0 : kFixedUpdatePhase) | (KeepsUpdate<T> ? 0 : kUpdatePhase) |
           (KeepsLateUpdate<T> ? 0 : kLateUpdatePhase);
}
struct PhaseAccess;
}  // namespace detail

// Behaviour attached to a GameObject. The engine calls the virtual hooks; the owning object
// deletes its components.
class Component : public Object {
public:
    Component() = default;
    Component(const Component& other);  // copies configuration, not the attachment
    ~Component() override;

    GameObject& gameObject() const { return *owner_; }
    Transform& transform() const;
    bool enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    bool isActiveAndEnabled() const;
    // The registered type name ("BarrierController"), or "?" for an unregistered type.
    std::string_view typeName() const;

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void FixedUpdate() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnCollisionEnter(const Collision& collision) {}
    virtual void OnCollisionExit(const Collision& collision) {}
    virtual void OnTriggerEnter(Collider& other) {}
    virtual void OnTriggerExit(Collider& other) {}

    // Calls the registered operation `method` after `delaySeconds` of game time (names are
    // for data; code uses the member forms below).
    void Invoke(std::string_view method, float delaySeconds);
    // Calls `method` after `delaySeconds`, then every `rateSeconds` of game time.
    void InvokeRepeating(std::string_view method, float delaySeconds, float rateSeconds);
    void CancelInvoke();                         // all of this component's timed calls
    void CancelInvoke(std::string_view method);  // those of one name
    bool IsInvoking(std::string_view method) const;
    bool IsInvoking() const;

    // The same, checked by the compiler: `Invoke<&TerrainController::UpdateSpeedBack>(0.25f)`.
    // The member needs no registration; `this` must be of the member's class.
    template <auto Method>
    void Invoke(float delaySeconds) {
        if (OfMemberClass<Method>()) ScheduleCall(detail::MethodOf<Method>(), delaySeconds, 0, false);
    }
    template <auto Method>
    void InvokeRepeating(float delaySeconds, float rateSeconds) {
        if (OfMemberClass<Method>()) ScheduleCall(detail::MethodOf<Method>(), delaySeconds, rateSeconds, true);
    }
    template <auto Method>
    void CancelInvoke() {
        CancelInvoke(detail::MethodOf<Method>().name);
    }
    template <auto Method>
    bool IsInvoking() const {
        return IsInvoking(detail::MethodOf<Method>().name);
    }

    // Runs the routine up to its first wait now, then once per frame after Update. It stops
    // when this object is deactivated or destroyed.
    RoutineId StartCoroutine(Routine routine);
    void StopCoroutine(RoutineId id);
    void StopAllCoroutines();

private:
    friend class GameObject;
    friend class Engine;
    friend struct EngineInternals;
    friend struct detail::PhaseAccess;
    void ScheduleCall(const MethodInfo& method, float delaySeconds, float rateSeconds, bool repeating);
    template <auto Method>
    bool OfMemberClass() {
        using C = typename detail::MemberTraits<decltype(Method)>::Class;
        static_assert(std::is_base_of_v<Component, C>, "timed calls reach component members only");
        if (dynamic_cast<C*>(this)) return true;
        LogError("Invoke: %s has no member %s", std::string(typeName()).c_str(), detail::MethodOf<Method>().name);
        return false;
    }
    GameObject* owner_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool inBehaviourList_ = false;
    bool destroyed_ = false;
    uint8_t phases_ = detail::kAllPhases;  // a component made without its type known gets every phase
    uint32_t behaviourIndex_ = 0;
    uint32_t phaseIndex_[3] = {};  // its place in each phase's list while it is in it
};

namespace detail {
// dynamic_cast<T*> of a component, remembered per class: the component's class and T fix the
// answer (and the pointer offset), so after the first look at each class it is a table
// lookup. GetComponent casts every component it passes, and most of them are misses, which
// cost dynamic_cast a walk of the class tree with name comparisons.
template <class T>
T* ComponentCast(Component* c) {
    if constexpr (std::is_same_v<T, Component>) {
        return c;
    } else {
        constexpr std::ptrdiff_t kNotA = std::numeric_limits<std::ptrdiff_t>::min();
        struct Entry {
            const std::type_info* type;
            std::ptrdiff_t offset;  // from the Component to the T, or kNotA
        };
        constexpr unsigned kEntries = 16;
        thread_local Entry cache[kEntries] = {};
        thread_local unsigned next = 0;
        if (!c) return nullptr;
        const std::type_info* type = &typeid(*c);
        for (const Entry& e : cache)
            if (e.type == type)
                return e.offset == kNotA ? nullptr : reinterpret_cast<T*>(reinterpret_cast<char*>(c) + e.offset);
        T* t = dynamic_cast<T*>(c);
        cache[next++ % kEntries] = {type, t ? reinterpret_cast<char*>(t) - reinterpret_cast<char*>(c) : kNotA};
        return t;
    }
}

struct PhaseAccess {
    template <class T>
    static std::unique_ptr<T> Mark(std::unique_ptr<T> c) {
        c->phases_ = PhasesOf<T>();
        return c;
    }
};
}  // namespace detail

// ---------------------------------------------------------------------------------------
// GameObject

class GameObject : public Object {
public:
    // Creates an object under `parent` (or as a root of the scene). Active by default.
    static GameObject* Create(std::string name = "GameObject", GameObject* parent = nullptr);
    ~GameObject() override;
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    const std::string& tag() const { return tag_; }
    void SetTag(std::string tag) { tag_ = std::move(tag); }
    bool CompareTag(std::string_view tag) const { return tag_ == tag; }
    int layer() const { return layer_; }
    void SetLayer(int layer) { layer_ = layer; }

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    // Activation cascades to the children: Awake (first time), OnEnable / OnDisable.
    void SetActive(bool active);

    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }
    GameObject* parent() const { return parent_; }
    int childCount() const { return static_cast<int>(children_.size()); }
    GameObject* child(int index) const { return children_[static_cast<size_t>(index)].get(); }
    // Keeps room for `count` children, so that pooled objects re-parented here later (for a
    // while) take no allocation.
    void ReserveChildren(int count) { children_.reserve(count > 0 ? static_cast<size_t>(count) : 0); }
    // Re-parents (nullptr = scene root), keeping the world placement or the local one.
    void SetParent(GameObject* parent, bool worldPositionStays = true);
    // Depth-first search of a descendant (not this object) by name, inactive ones included.
    GameObject* Find(std::string_view name) const;
    // Follows a path of child names "A/B/C" from this object.
    GameObject* FindPath(std::string_view path) const;
    // The path of names from the scene root, "/Root/A/B".
    std::string Path() const;

    template <class T, class... Args>
    T& AddComponent(Args&&... args) {
        auto component = detail::PhaseAccess::Mark(std::make_unique<T>(std::forward<Args>(args)...));
        T& ref = *component;
        AttachComponent(std::move(component));
        return ref;
    }
    // Attaches a component made elsewhere (prefab loading, copies).
    Component& AttachComponent(std::unique_ptr<Component> component);
    template <class T>
    T* GetComponent() const {
        for (auto& c : components_)
            if (auto* t = detail::ComponentCast<T>(c.get())) return t;
        return nullptr;
    }
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        if (includeInactive || activeInHierarchy_)
            if (auto* t = GetComponent<T>()) return t;
        for (auto& child : children_)
            if (auto* t = child->GetComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    template <class T>
    void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy_) return;
        for (auto& c : components_)
            if (auto* t = detail::ComponentCast<T>(c.get())) out.push_back(t);
        for (auto& child : children_) child->GetComponentsInChildren<T>(out, includeInactive);
    }
    int componentCount() const { return static_cast<int>(components_.size()); }
    Component* component(int index) const { return components_[static_cast<size_t>(index)].get(); }
    Component* GetComponentByTypeName(std::string_view typeName) const;

    // Calls the registered operation `method` on every component that has one; returns
    // whether any did. Inactive objects receive nothing. An object none of whose components
    // registers `method` is reported (SetUnreceivedCallHandler), active or not.
    bool SendMessage(std::string_view method, NamedCall kind = NamedCall::message);
    // The same, checked by the compiler: calls the member on every component of its class.
    template <auto Method>
    bool SendMessage() {
        using C = typename detail::MemberTraits<decltype(Method)>::Class;
        const bool active = activeInHierarchy_;
        bool found = false;
        for (size_t i = 0; i < components_.size(); ++i)
            if (auto* c = detail::ComponentCast<C>(components_[i].get())) {
                found = true;
                if (active) (c->*Method)();
            }
        if (!found) detail::ReportUnreceived(NamedCall::message, this, detail::MethodOf<Method>().name);
        return found && active;
    }

    // Keeps this root object (and its children) through scene loads.
    void DontDestroyOnLoad();
    bool survivesSceneLoad() const { return keepOnLoad_; }

private:
    friend class Engine;
    friend class Transform;
    friend struct EngineInternals;
    explicit GameObject(std::string name);
    void ActivateTree(bool parentActive);
    void DeactivateTree();
    void TouchTransforms();

    std::string name_;
    std::string tag_ = "Untagged";
    int layer_ = 0;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = false;
    bool keepOnLoad_ = false;
    bool destroyPending_ = false;
    GameObject* parent_ = nullptr;
    std::vector<std::unique_ptr<GameObject>> children_;
    std::vector<std::unique_ptr<Component>> components_;
    Transform transform_;
};

// Destroys an object (with its children) or a component at the end of this frame, or after
// `delaySeconds` of game time.
void Destroy(GameObject* object, float delaySeconds = 0);
void Destroy(Component* component, float delaySeconds = 0);

// Copies a template tree with its components; references from the copy into the template's
// tree point at the copy's counterparts, references outside keep their target.
GameObject* Instantiate(const GameObject& original, GameObject* parent = nullptr);
GameObject* Instantiate(const GameObject& original, glm::vec3 position, glm::quat rotation,
                        GameObject* parent = nullptr);

// The scene's root objects (survivors of scene loads included).
const std::vector<std::unique_ptr<GameObject>>& SceneRoots();
// Finds a root object by name, or a path from the roots "Root/Child".
GameObject* FindObject(std::string_view path);

// ---------------------------------------------------------------------------------------
// Time

struct Time {
    static inline float deltaTime = 0;             // game seconds of this frame (scaled)
    static inline float unscaledDeltaTime = 0;     // real seconds of this frame
    static inline float fixedDeltaTime = 0.02f;    // seconds per physics step
    static inline float timeScale = 1;             // 0 freezes game time
    static inline float maximumDeltaTime = 0.3333f;  // a longer frame is cut to this
    static inline double time = 0;                 // game seconds since start
    static inline double unscaledTime = 0;         // real seconds since start
    static inline double fixedTime = 0;            // game seconds of physics steps done
    static inline float smoothDeltaTime = 0;       // smoothed unscaled frame time
    static inline uint64_t frameCount = 0;
    static inline bool inFixedTimeStep = false;
};

// ---------------------------------------------------------------------------------------
// Random numbers and rounding

// One seedable generator for the whole game (PCG32): the same seed gives the same game.
struct Random {
    static void InitState(uint64_t seed);
    // An integer in [minInclusive, maxExclusive); minInclusive when the range is empty.
    static int Range(int minInclusive, int maxExclusive);
    // A real in [min, max], both bounds included.
    static float Range(float minInclusive, float maxInclusive);
    // A real in [0, 1].
    static float value();
    static uint32_t NextU32();
};

// Rounds to the nearest integer, halves to the even neighbour (2.5 → 2, 3.5 → 4).
double RoundHalfEven(double value);
int RoundToInt(double value);

// Critically damped easing of one value towards `target` over about `smoothTime` seconds
// (no speed limit), never past it; `velocity` carries over between calls. `dt` in seconds.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt);

// ---------------------------------------------------------------------------------------
// Input, as the game reads it; window backends and the script runner feed it.

enum class Key { back, left, right, up, down, space, fullscreen, count };
enum class SwipeDirection { left, right, up, down };

struct Input {
    // Pointer (mouse or first touch) in window pixels, origin at the top-left.
    static bool GetPointerDown();  // pressed this frame
    static bool GetPointer();      // held
    static bool GetPointerUp();    // released this frame
    static glm::vec2 pointerPosition();
    static bool GetKeyDown(Key key);
    static bool GetKey(Key key);
    static glm::ivec2 screenSize();

    // Backends: start a frame, then report what happened.
    static void BeginFrame();
    static void FeedPointer(bool down, glm::vec2 position);
    static void FeedKey(Key key, bool down);
    static void SetScreenSize(glm::ivec2 size);
    static void SetFocus(bool focused);  // without focus, nothing is pressed

    // Gestures played over the next frames as pointer motion, as a finger would make them.
    static void QueueTap(glm::vec2 position);
    static void QueueSwipe(SwipeDirection direction);
    static void QueueDoubleTap();
    static void QueueKey(Key key);
    static bool gesturesPending();
    static void Reset();
};

// ---------------------------------------------------------------------------------------
// Field registry: each component type declares its serialisable fields once; prefabs,
// copies (reference remapping) and the state dump use the same list.

struct ReadContext;   // resolves references while loading
class JsonView;       // a place in a content file (content_json.h)
struct WriteContext;  // names references while saving
using RemapFunction = std::function<const Object*(const Object*)>;

// The JSON kinds a field's codec takes; a prefab value of another kind is logged and skipped.
namespace JsonKinds {
enum : uint8_t { null = 1, flag = 2, number = 4, text = 8, list = 16, object = 32, any = 63 };
}

struct FieldInfo {
    const char* name = "";
    uint8_t accepts = JsonKinds::any;
    void (*write)(const void* owner, Json& out, const WriteContext& context) = nullptr;
    void (*read)(void* owner, const Json& in, const ReadContext& context) = nullptr;
    void (*remap)(void* owner, const RemapFunction& map) = nullptr;  // null: no references
};

struct ComponentType {
    std::string name;
    std::type_index type = std::type_index(typeid(void));
    std::unique_ptr<Component> (*create)() = nullptr;
    std::unique_ptr<Component> (*clone)(const Component&) = nullptr;
    std::vector<FieldInfo> fields;
    std::vector<MethodInfo> methods;
    const ComponentType* base = nullptr;  // fields and methods of a registered base type
};

class ComponentRegistry {
public:
    static ComponentType& Register(std::string name, std::type_index type,
                                   std::unique_ptr<Component> (*create)(),
                                   std::unique_ptr<Component> (*clone)(const Component&),
                                   std::vector<FieldInfo> fields);
    static void AddMethods(std::type_index type, std::vector<MethodInfo> methods);
    static const ComponentType* Find(std::string_view name);
    static const ComponentType* Find(std::type_index type);
    static const ComponentType* Of(const Component& component);
    // Finds a method on the component's type or its registered bases.
    static const MethodInfo* FindMethod(const Component& component, std::string_view method);
    // Declares that `derived`'s registered fields and methods extend those of `base`.
    static void SetBase(std::type_index derived, std::type_index base);
};

// Writes and reads every registered field of a component (or of any struct with a list).
void WriteFields(const std::vector<FieldInfo>& fields, const void* owner, Json& out, const WriteContext& context);
void ReadFields(const std::vector<FieldInfo>& fields, void* owner, const Json& in, const ReadContext& context);
Json ComponentToJson(const Component& component, const WriteContext& context);

namespace detail {
template <class T> struct FieldCodec;
template <class T>
constexpr uint8_t AcceptedKinds() {
    if constexpr (requires { FieldCodec<T>::kAccepts; }) return FieldCodec<T>::kAccepts;
    else return JsonKinds::any;  // a codec of its own decides what it takes
}
template <auto Member>
FieldInfo MakeField(const char* name) {
    using Traits = MemberTraits<decltype(Member)>;
    using C = typename Traits::Class;
    using T = typename Traits::Type;
    FieldInfo f;
    f.name = name;
    f.accepts = AcceptedKinds<T>();
    f.write = [](const void* owner, Json& out, const WriteContext& context) {
        FieldCodec<T>::Write(static_cast<const C*>(owner)->*Member, out, context);
    };
    f.read = [](void* owner, const Json& in, const ReadContext& context) {
        FieldCodec<T>::Read(static_cast<C*>(owner)->*Member, in, context);
    };
    if constexpr (FieldCodec<T>::kHasRefs)
        f.remap = [](void* owner, const RemapFunction& map) { FieldCodec<T>::Remap(static_cast<C*>(owner)->*Member, map); };
    return f;
}
// A field that is a static variable (for static stores such as the game state).
template <auto* Variable>
FieldInfo MakeStaticField(const char* name) {
    using T = std::remove_pointer_t<decltype(Variable)>;
    FieldInfo f;
    f.name = name;
    f.accepts = AcceptedKinds<T>();
    f.write = [](const void*, Json& out, const WriteContext& context) { FieldCodec<T>::Write(*Variable, out, context); };
    f.read = [](void*, const Json& in, const ReadContext& context) { FieldCodec<T>::Read(*Variable, in, context); };
    return f;
}
template <class T>
std::unique_ptr<Component> CreateComponent() {
    if constexpr (std::is_default_constructible_v<T>) return PhaseAccess::Mark(std::make_unique<T>());
    else return nullptr;
}
template <class T>
std::unique_ptr<Component> CloneComponent(const Component& c) {
    return PhaseAccess::Mark(std::make_unique<T>(static_cast<const T&>(c)));
}
template <class T, void (T::*Method)()>
void CallMethod(Component* self) {
    (static_cast<T*>(self)->*Method)();
}
template <class T>
bool RegisterComponent(const char* name, std::vector<FieldInfo> fields) {
    ComponentRegistry::Register(name, std::type_index(typeid(T)), &CreateComponent<T>, &CloneComponent<T>,
                                std::move(fields));
    return true;
}
}  // namespace detail

// Macro plumbing: applies a macro to each of up to 256 arguments.
#define TRV_PARENS ()
#define TRV_EXPAND(...) TRV_EXPAND4(TRV_EXPAND4(TRV_EXPAND4(TRV_EXPAND4(__VA_ARGS__))))
#define TRV_EXPAND4(...) TRV_EXPAND3(TRV_EXPAND3(TRV_EXPAND3(TRV_EXPAND3(__VA_ARGS__))))
#define TRV_EXPAND3(...) TRV_EXPAND2(TRV_EXPAND2(TRV_EXPAND2(TRV_EXPAND2(__VA_ARGS__))))
#define TRV_EXPAND2(...) TRV_EXPAND1(TRV_EXPAND1(TRV_EXPAND1(TRV_EXPAND1(__VA_ARGS__))))
#define TRV_EXPAND1(...) __VA_ARGS__
#define TRV_FOR_EACH(macro, ctx, ...) __VA_OPT__(TRV_EXPAND(TRV_FOR_EACH_HELPER(macro, ctx, __VA_ARGS__)))
#define TRV_FOR_EACH_HELPER(macro, ctx, a1, ...) \
    macro(ctx, a1) __VA_OPT__(TRV_FOR_EACH_AGAIN TRV_PARENS(macro, ctx, __VA_ARGS__))
#define TRV_FOR_EACH_AGAIN() TRV_FOR_EACH_HELPER
#define TRV_FIELD_ENTRY(Type, member) ::detail::MakeField<&Type::member>(#member),
#define TRV_METHOD_ENTRY(Type, method) ::MethodInfo{#method, &::detail::CallMethod<Type, &Type::method>},
#define TRV_STATIC_FIELD_ENTRY(Type, member) ::detail::MakeStaticField<&Type::member>(#member),
#define TRV_CONCAT2(a, b) a##b
#define TRV_CONCAT(a, b) TRV_CONCAT2(a, b)

// Registers a component type under its name with its serialisable fields, in its .cpp.
#define TROLVANE_COMPONENT(Type, ...)                                                          \
    static const bool TRV_CONCAT(trvRegistered_, Type) = ::detail::RegisterComponent<Type>( \
        #Type, std::vector<::FieldInfo>{TRV_FOR_EACH(TRV_FIELD_ENTRY, Type, __VA_ARGS__)})

// Registers operations callable by name (timed calls, animation events, SendMessage).
#define TROLVANE_METHODS(Type, ...)                                                                         \
    static const bool TRV_CONCAT(trvMethods_, Type) = (::ComponentRegistry::AddMethods(                   \
                                                          std::type_index(typeid(Type)),                   \
                                                          std::vector<::MethodInfo>{TRV_FOR_EACH(          \
                                                              TRV_METHOD_ENTRY, Type, __VA_ARGS__)}),      \
                                                      true)

// Declares that a registered type extends a registered base (inherits its fields/methods).
#define TROLVANE_BASE(Type, Base)                                                              \
    static const bool TRV_CONCAT(trvBase_, Type) =                                            \
        (::ComponentRegistry::SetBase(std::type_index(typeid(Type)), std::type_index(typeid(Base))), true)

// A field list of a type's static variables (a static store): `TROLVANE_STATIC_FIELDS(Modules, a, b)`
// yields `std::vector<FieldInfo>` for WriteFields/ReadFields with a null owner.
#define TROLVANE_STATIC_FIELDS(Type, ...) \
    std::vector<::FieldInfo> { TRV_FOR_EACH(TRV_STATIC_FIELD_ENTRY, Type, __VA_ARGS__) }

struct WriteContext {
    const GameObject* root = nullptr;  // references inside are written relative to it
};
struct ReadContext {
    const GameObject* root = nullptr;  // relative references resolve from here
    const JsonView* source = nullptr;  // where the values come from, for log lines
};

namespace detail {
// Reference texts: null → none, "@name" → an asset, "." → the root, "A/B" → a path below
// the root, "/A/B" → a path from the scene roots. A component reference names its object.
// An asset reference (`acceptsAsset` set, or "@") looks the name up among assets of the
// wanted type only; a guess between several accepted types is warned about.
Object* ResolveReference(const std::string& text, const ReadContext& context, std::type_index wanted,
                         bool (*acceptsAsset)(const Asset&));
template <class T>
bool IsAssetOf(const Asset& asset) {
    return dynamic_cast<const T*>(&asset) != nullptr;
}
std::string NameReference(const Object* target, const WriteContext& context);

template <class T>
struct FieldCodec {
    static constexpr bool kHasRefs = false;
    static constexpr uint8_t kAccepts = std::is_same_v<T, bool>   ? JsonKinds::flag | JsonKinds::number
                                        : std::is_arithmetic_v<T> || std::is_enum_v<T> ? JsonKinds::number
                                        : std::is_same_v<T, std::string>               ? JsonKinds::text
                                                                                       : JsonKinds::any;
    static void Write(const T& v, Json& out, const WriteContext&) {
        if constexpr (std::is_enum_v<T>) out = static_cast<int64_t>(v);
        else out = v;
    }
    static void Read(T& v, const Json& in, const ReadContext&) {
        if constexpr (std::is_enum_v<T>) {
            if (in.is_number()) v = static_cast<T>(in.get<int64_t>());
        } else if constexpr (std::is_same_v<T, bool>) {
            if (in.is_boolean()) v = in.get<bool>();
            else if (in.is_number()) v = in.get<double>() != 0;
        } else if constexpr (std::is_integral_v<T>) {
            // Out of the type's range (or a fraction past it) keeps the value: converting would
            // be undefined.
            if (!in.is_number()) return;
            const double d = in.get<double>();
            if (d >= static_cast<double>(std::numeric_limits<T>::min()) &&
                d <= static_cast<double>(std::numeric_limits<T>::max()))
                v = in.is_number_integer() ? static_cast<T>(in.get<int64_t>()) : static_cast<T>(d);
        } else if constexpr (std::is_floating_point_v<T>) {
            if (in.is_number()) v = in.get<T>();
        } else if constexpr (std::is_same_v<T, std::string>) {
            if (in.is_string()) v = in.get<std::string>();
        } else {
            static_assert(sizeof(T) == 0, "no field codec for this type");
        }
    }
};
template <glm::length_t N>
struct FieldCodec<glm::vec<N, float, glm::defaultp>> {
    using V = glm::vec<N, float, glm::defaultp>;
    static constexpr bool kHasRefs = false;
    static constexpr uint8_t kAccepts = JsonKinds::list;
    static void Write(const V& v, Json& out, const WriteContext&) {
        out = Json::array();
        for (glm::length_t i = 0; i < N; ++i) out.push_back(v[i]);
    }
    static void Read(V& v, const Json& in, const ReadContext&) {
        if (!in.is_array()) return;
        for (glm::length_t i = 0; i < N && static_cast<size_t>(i) < in.size(); ++i)
            if (in[static_cast<size_t>(i)].is_number()) v[i] = in[static_cast<size_t>(i)].get<float>();
    }
};
template <>
struct FieldCodec<glm::quat> {
    static constexpr bool kHasRefs = false;
    static constexpr uint8_t kAccepts = JsonKinds::list;
    static void Write(const glm::quat& q, Json& out, const WriteContext&);  // Euler degrees
    static void Read(glm::quat& q, const Json& in, const ReadContext&);
};
template <class T>
struct FieldCodec<Ref<T>> {
    static constexpr bool kHasRefs = true;
    static constexpr uint8_t kAccepts = JsonKinds::text | JsonKinds::null;
    static void Write(const Ref<T>& r, Json& out, const WriteContext& context) {
        const Object* target = r.GetObject();
        if (!target) out = nullptr;
        else out = NameReference(target, context);
    }
    static void Read(Ref<T>& r, const Json& in, const ReadContext& context) {
        if (in.is_null()) {
            r = nullptr;
            return;
        }
        if (!in.is_string()) return;
        bool (*acceptsAsset)(const Asset&) = nullptr;
        if constexpr (std::is_base_of_v<Asset, T>) acceptsAsset = &IsAssetOf<T>;
        Object* o = ResolveReference(in.get<std::string>(), context, std::type_index(typeid(T)), acceptsAsset);
        if constexpr (std::is_base_of_v<Component, T>) {
            auto* object = dynamic_cast<GameObject*>(o);
            r = object ? object->template GetComponent<T>() : nullptr;
        } else {
            r = dynamic_cast<T*>(o);
        }
    }
    static void Remap(Ref<T>& r, const RemapFunction& map) {
        const Object* target = r.GetObject();
        if (!target) return;
        const Object* mapped = map(target);
        if (mapped != target) r = dynamic_cast<T*>(const_cast<Object*>(mapped));
    }
};
template <class T>
struct FieldCodec<std::vector<T>> {
    static constexpr bool kHasRefs = FieldCodec<T>::kHasRefs;
    static constexpr uint8_t kAccepts = JsonKinds::list;
    static void Write(const std::vector<T>& v, Json& out, const WriteContext& context) {
        out = Json::array();
        for (const auto& e : v) {
            Json j;
            if constexpr (std::is_same_v<T, bool>) FieldCodec<bool>::Write(static_cast<bool>(e), j, context);
            else FieldCodec<T>::Write(e, j, context);
            out.push_back(std::move(j));
        }
    }
    static void Read(std::vector<T>& v, const Json& in, const ReadContext& context) {
        if (!in.is_array()) return;
        v.assign(in.size(), T{});
        for (size_t i = 0; i < in.size(); ++i) {
            if constexpr (std::is_same_v<T, bool>) {
                bool b = false;
                FieldCodec<bool>::Read(b, in[i], context);
                v[i] = b;
            } else {
                FieldCodec<T>::Read(v[i], in[i], context);
            }
        }
    }
    static void Remap(std::vector<T>& v, const RemapFunction& map) {
        if constexpr (FieldCodec<T>::kHasRefs)
            for (auto& e : v) FieldCodec<T>::Remap(e, map);
    }
};
}  // namespace detail

// ---------------------------------------------------------------------------------------
// Prefabs: one JSON format for every object tree.
//   {"name": "Train", "active": true, "tag": "Untagged", "layer": "Barrier",
//    "position": [x,y,z], "rotation": [x,y,z] (Euler degrees), "scale": [x,y,z],
//    "components": [{"type": "BoxCollider", "size": [3,4,20]}, ...],
//    "children": [ ... ], "prefab": "other.json" (a nested file, then overridden by the rest)}

namespace Prefab {
// Builds the tree under `parent` (nullptr: a scene root). Errors are logged; unknown component
// types and fields are skipped. Returns nullptr for input that is not an object tree.
GameObject* Load(const Json& tree, GameObject* parent = nullptr);
// Loads a file (relative paths from the content folder).
GameObject* LoadFile(const std::string& path, GameObject* parent = nullptr);
// Loads a file as an inactive template that survives scene loads, for Instantiate.
GameObject* LoadTemplate(const std::string& path);
// The same format back, with every registered field.
Json Save(const GameObject& root);
}  // namespace Prefab

// The content folder ("content/" of the source tree unless TROLVANE_CONTENT is set).
std::string ContentPath(std::string_view relative);
// Reads a JSON file; logs and returns a null value on failure.
Json ReadJsonFile(const std::string& path);

// Typed reads from content files with the one error policy (JsonView).
#include "platform/core/content_json.h"

// ---------------------------------------------------------------------------------------
// Scenes

// Scenes are builder functions by name. Loading destroys every root object that does not
// survive scene loads, then builds the new scene.
struct SceneManager {
    static void Register(std::string name, std::function<void()> build);
    static bool IsRegistered(std::string_view name);
    // Loads at the end of this frame.
    static void LoadScene(std::string_view name);
    // Loads in the background: the new scene appears a few frames later; progress 0..1.
    static void LoadSceneAsync(std::string_view name);
    static bool isLoading();
    static float loadProgress();
    static const std::string& activeSceneName();
};

// ---------------------------------------------------------------------------------------
// The frame and the engine systems

// A subsystem (physics, animation, rendering, audio, services) plugged into the frame.
class EngineSystem {
public:
    virtual ~EngineSystem() = default;
    virtual void BeginFrame() {}                        // after input, before the fixed steps
    virtual void FixedStep(float dt) {}                 // after FixedUpdate of each physics step
    virtual void Animate(float dt, float unscaledDt) {} // after timed calls and routines
    virtual void Render() {}                            // after LateUpdate
    virtual void EndFrame() {}                          // after the end-of-frame destroys
    virtual void Held(float unscaledDt) {}              // a held frame's work, before Render
    virtual void Reset() {}                             // Engine::Reset: drop every reference
};

class Engine {
public:
    // Runs one frame of `realSeconds` in the fixed order: input, fixed steps (FixedUpdate,
    // systems' FixedStep), Update, timed calls, routines, Animate, LateUpdate, Render,
    // end-of-frame destroys and scene loads.
    static void Frame(double realSeconds);
    // Adds a system (not owned); systems run in the order added.
    static void AddSystem(EngineSystem* system);
    static void RemoveSystem(EngineSystem* system);
    // Holds the game, as an app behind a full-screen window: a held frame advances only the
    // unscaled clock and runs input, the systems' BeginFrame, Held, Render and EndFrame. No
    // game time, physics step, Update, timed call, routine or animation advances, and the
    // time scale is left alone.
    static void SetHeld(bool held);
    static bool held();
    // Destroys every object, timed call and routine and puts time, random and input back.
    static void Reset();
    // Runs the pending destroys now (tests; the frame does this itself).
    static void FlushDestroys();
    static size_t behaviourCount();
    static size_t timedCallCount();
    static size_t routineCount();
};

// ---------------------------------------------------------------------------------------
// Program-wide state put back between games in one process (a second run of the app, every
// test): each module with static state registers its reset once, and everything that starts
// a game afresh calls ResetAll, so no caller keeps its own list.

namespace StateResets {
// Adds a module's reset; a second registration under the same name replaces the first.
void Register(std::string name, std::function<void()> reset);
// Engine::Reset, then every registered reset in registration order.
void ResetAll();
}  // namespace StateResets

// ---------------------------------------------------------------------------------------
// State dump for the automation interface: subsystems add a provider each.

namespace Dump {
void AddProvider(std::string key, std::function<void(Json&)> provider);
void RemoveProvider(const std::string& key);
// Every provider's part under its key, in key order.
Json Build();
}  // namespace Dump

// The UI registers how a script's `click PATH` presses a button; false when not found.
namespace Automation {
void SetClickHandler(std::function<bool(std::string_view path)> handler);
bool Click(std::string_view path);
}  // namespace Automation
