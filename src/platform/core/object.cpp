// Objects, handles, assets, layers, transforms, game objects and component attachment.

#include "platform/core/core_internal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include <glm/gtc/matrix_transform.hpp>

// ---------------------------------------------------------------------------------------
// Slots

namespace {
using detail::Slot;
// Never destroyed: objects held by other statics (asset tables, caches) may die after this
// file's statics at exit, and their destructors still release their slots.
std::vector<Slot>& SlotTable() {
    static auto* slots = new std::vector<Slot>(1);  // slot 0 stays empty: it is the null handle
    return *slots;
}
// Used as a stack: the slot released last is handed out first.
std::vector<uint32_t>& FreeSlots() {
    static auto* free = new std::vector<uint32_t>();
    return *free;
}
// Reuses a released slot if there is one and grows the table otherwise. A reused slot keeps the
// generation that ReleaseSlot raised, which tells its new object from the old one.
uint32_t AcquireSlot(Object* object) {
    auto& slots = SlotTable();
    auto& free = FreeSlots();
    uint32_t index = 0;
    if (!free.empty()) {
        index = free.back();
        free.pop_back();
    } else {
        index = static_cast<uint32_t>(slots.size());
        slots.emplace_back();
        // Growing can move the table's storage, so the view's pointer and size are renewed at
        // once. Reuse changes neither, and needs no update.
        detail::gSlotView = {slots.data(), static_cast<uint32_t>(slots.size())};
    }
    slots[index].object = object;
    return index;
}
// For example, slot 5 at generation 2 goes to generation 3, so a handle that remembers 2 still
// mismatches after another object has moved in.
void ReleaseSlot(uint32_t index) {
    auto& slot = SlotTable()[index];
    slot.object = nullptr;
    ++slot.generation;  // every handle to the old object now misses
    FreeSlots().push_back(index);
}
}  // namespace

uint32_t detail::SlotGeneration(uint32_t index) { return SlotTable()[index].generation; }

Object::Object() : slot_(AcquireSlot(this)) {}
// A copy is an object of its own and takes a new slot; handles to the source do not reach it.
Object::Object(const Object&) : slot_(AcquireSlot(this)) {}
// Assignment leaves the slot alone, since identity belongs to the object and not to its contents.
Object& Object::operator=(const Object&) { return *this; }
Object::~Object() { ReleaseSlot(slot_); }
uint32_t Object::slotGeneration() const { return detail::SlotGeneration(slot_); }

// ---------------------------------------------------------------------------------------
// Assets

namespace {
struct AssetEntry {
    std::unique_ptr<Asset> asset;
    // The type given at registration, which the lookups compare; it is not worked out from the
    // asset itself.
    std::type_index type;
};
std::vector<AssetEntry>& AssetTable() {
    static std::vector<AssetEntry> table;
    return table;
}
}  // namespace

// Takes ownership. Assets of the same name may pile up, and the older ones stay alive. Pointers
// from the lookups survive growth of the table, because only the unique_ptrs move, and they last
// until Clear.
void Assets::AddRaw(std::unique_ptr<Asset> asset, std::type_index type) {
    AssetTable().push_back({std::move(asset), type});
}
Asset* Assets::FindRaw(std::string_view name, std::type_index type) {
    auto& table = AssetTable();
    // Newest first, so a later asset of the same name replaces the lookup.
    for (auto it = table.rbegin(); it != table.rend(); ++it)
        if (it->type == type && it->asset->name == name) return it->asset.get();
    return nullptr;
}
// Ignores the type, so the newest asset of that name wins whatever it was registered as.
Asset* Assets::FindAny(std::string_view name) {
    auto& table = AssetTable();
    for (auto it = table.rbegin(); it != table.rend(); ++it)
        if (it->asset->name == name) return it->asset.get();
    return nullptr;
}
// Looks among the assets of this name that accepts lets through. One registered as exactly the
// wanted type wins even over a newer one; failing that, the newest is taken. If "a" is registered
// as A and then as B, asking for A gives the first without a clash, while asking for an accepting
// base gives the second and reports a clash.
Asset* Assets::FindFor(std::string_view name, std::type_index wanted, bool (*accepts)(const Asset&), bool* clash) {
    auto& table = AssetTable();
    const AssetEntry* exact = nullptr;
    const AssetEntry* newest = nullptr;
    bool several = false;
    for (auto it = table.rbegin(); it != table.rend(); ++it) {
        if (it->asset->name != name || !accepts(*it->asset)) continue;
        if (!exact && it->type == wanted) exact = &*it;
        if (!newest) newest = &*it;
        else if (it->type != newest->type) several = true;
    }
    // Several types are ambiguous only when no exact match settles the choice. The caller may pass
    // null if it does not care.
    if (clash) *clash = several && !exact;
    const AssetEntry* chosen = exact ? exact : newest;
    return chosen ? chosen->asset.get() : nullptr;
}
// Destroys the assets, so raw pointers handed out by the lookups dangle from here on.
void Assets::Clear() { AssetTable().clear(); }

// ---------------------------------------------------------------------------------------
// Layers

namespace {
std::array<std::string, Layers::kCount>& LayerNames() {
    static std::array<std::string, Layers::kCount> names = [] {
        std::array<std::string, Layers::kCount> n;
        // An empty string marks a free layer; 3, 6 and 7 stay empty, and Add does not hand them
        // out.
        n[0] = "Default";
        n[1] = "TransparentFX";
        n[2] = "Ignore Raycast";
        n[4] = "Water";
        n[5] = "UI";
        return n;  // 8 and up are the game's, registered by name (Layers::Add)
    }();
    return names;
}
}  // namespace

// Empty entries are skipped, so an empty name gives -1 and not the first free layer.
int Layers::NameToLayer(std::string_view name) {
    auto& names = LayerNames();
    for (int i = 0; i < kCount; ++i)
        if (!names[static_cast<size_t>(i)].empty() && names[static_cast<size_t>(i)] == name) return i;
    return -1;
}
std::string_view Layers::LayerToName(int layer) {
    if (layer < 0 || layer >= kCount) return {};
    return LayerNames()[static_cast<size_t>(layer)];
}
// Adding a known name returns its existing layer, so repeated registration uses up no more layers.
int Layers::Add(std::string_view name) {
    if (int known = NameToLayer(name); known >= 0) return known;
    auto& names = LayerNames();
    for (int i = kFirstUserLayer; i < kCount; ++i)
        if (names[static_cast<size_t>(i)].empty()) {
            names[static_cast<size_t>(i)] = std::string(name);
            return i;
        }
    LogError("Layers: no free layer for \"%.*s\"", static_cast<int>(name.size()), name.data());
    // With the table full the caller gets layer 0, "Default", which is still a valid index.
    return 0;
}
// Names that are not registered add no bit and raise no error. "Water" and "UI" give 16 + 32 = 48.
uint32_t Layers::Mask(std::initializer_list<std::string_view> names) {
    uint32_t mask = 0;
    for (auto n : names)
        if (int layer = NameToLayer(n); layer >= 0) mask |= 1u << layer;
    return mask;
}

// ---------------------------------------------------------------------------------------
// Euler angles: applied z, then x, then y (rotation = Ry · Rx · Rz), in degrees.

glm::quat QuatFromEuler(glm::vec3 degrees) {
    const glm::vec3 r = glm::radians(degrees);
    const glm::quat qx = glm::angleAxis(r.x, glm::vec3(1, 0, 0));
    const glm::quat qy = glm::angleAxis(r.y, glm::vec3(0, 1, 0));
    const glm::quat qz = glm::angleAxis(r.z, glm::vec3(0, 0, 1));
    return qy * qx * qz;
}

namespace {
// fmod keeps the sign, so -90 needs the added turn to become 270. Values a hair below a full turn
// become 0: rounding noise such as -0.0001 would otherwise read as 359.9999.
float Wrap360(float degrees) {
    float d = std::fmod(degrees, 360.0f);
    if (d < 0) d += 360.0f;
    if (d >= 359.9995f) d = 0;
    return d;
}
// Undoes QuatFromEuler by reading the angles from the matrix of Ry · Rx · Rz, whose element (1, 2)
// is -sin x. The asin keeps x within 90 degrees of zero, so the angles may differ from those set:
// (100, 0, 0) comes back as about (80, 180, 180), the same rotation.
glm::vec3 EulerFromQuat(glm::quat q) {
    const glm::mat3 m = glm::mat3_cast(glm::normalize(q));
    auto at = [&](int row, int col) { return m[col][row]; };  // glm is column-major
    // Rounding can push the element just past 1, where asin would return NaN.
    const float sx = std::clamp(-at(1, 2), -1.0f, 1.0f);
    float x = std::asin(sx), y = 0, z = 0;
    // Within about a quarter of a degree of straight up or down cos x is almost zero, and both
    // arguments of each atan2 here would be little more than noise.
    if (std::abs(sx) < 0.99999f) {
        y = std::atan2(at(0, 2), at(2, 2));
        z = std::atan2(at(1, 0), at(1, 1));
    } else {
        y = std::atan2(-at(2, 0), at(0, 0));  // gimbal lock: z folds into y
    }
    return {Wrap360(glm::degrees(x)), Wrap360(glm::degrees(y)), Wrap360(glm::degrees(z))};
}
}  // namespace

void detail::FieldCodec<glm::quat>::Write(const glm::quat& q, Json& out, const WriteContext&) {
    const glm::vec3 e = EulerFromQuat(q);
    out = Json::array({e.x, e.y, e.z});
}
void detail::FieldCodec<glm::quat>::Read(glm::quat& q, const Json& in, const ReadContext& context) {
    // Starts from the present angles, so a component that the vec3 reader leaves untouched keeps
    // its value.
    glm::vec3 e = EulerFromQuat(q);
    FieldCodec<glm::vec3>::Read(e, in, context);
    q = QuatFromEuler(e);
}

// ---------------------------------------------------------------------------------------
// Transform

void Transform::Touch() {
    // version_ counts this transform's own changes and feeds changeCount. treeVersion_ rises here
    // and on every ancestor, so a change anywhere in a subtree shows at its top.
    ++version_;
    for (GameObject* o = owner_; o; o = o->parent_) ++o->transform_.treeVersion_;
    localDirty_ = true;
    MarkDirty();
}
// Relies on everything below a marked transform being marked too, which is why it may stop early.
// Refresh and RefreshCount keep that true by bringing the parent up to date before clearing their
// own flags.
void Transform::MarkDirty() {
    // Both flags must be set to stop. Reading changeCount clears countDirty_ while dirty_ remains,
    // and a later change still has to reach the counts below.
    if (dirty_ && countDirty_) return;
    dirty_ = countDirty_ = true;
    for (int i = 0; i < owner_->childCount(); ++i) owner_->child(i)->transform().MarkDirty();
}
namespace {
// Bit for bit: a write of the very same value changes nothing, so it moves nothing and costs
// no recomputation below (a standing obstacle is "moved" by zero every step).
template <class V>
bool Same(const V& a, const V& b) {
    // Comparing bits means 0.0 and -0.0 count as different, while a NaN equals another with the
    // same bits.
    return std::memcmp(&a, &b, sizeof(V)) == 0;
}
}  // namespace

void Transform::SetLocalPosition(glm::vec3 p) {
    if (Same(p, localPosition_)) return;
    localPosition_ = p;
    Touch();
}
void Transform::SetLocalRotation(glm::quat q) {
    // Normalized first, so that the comparison is against the value that would really be stored.
    q = glm::normalize(q);
    if (Same(q, localRotation_)) return;
    localRotation_ = q;
    Touch();
}
void Transform::SetLocalScale(glm::vec3 s) {
    if (Same(s, localScale_)) return;
    localScale_ = s;
    Touch();
}
glm::vec3 Transform::localEulerAngles() const { return EulerFromQuat(localRotation_); }
void Transform::SetLocalEulerAngles(glm::vec3 degrees) { SetLocalRotation(QuatFromEuler(degrees)); }

Transform* Transform::parent() const { return owner_->parent() ? &owner_->parent()->transform() : nullptr; }

// Rebuilds the cached matrices, rotation, scale and change count from the local values and the
// parent. It runs on demand from the getters, so many writes in a row cost one rebuild at the next
// read.
void Transform::Refresh() const {
    // A moving parent leaves the children's own matrices as they were.
    if (localDirty_) {
        local_ = glm::translate(glm::mat4(1.0f), localPosition_) * glm::mat4_cast(localRotation_) *
                 glm::scale(glm::mat4(1.0f), localScale_);
        localDirty_ = false;
    }
    if (const Transform* p = parent()) {
        // The parent's caches have to be current before they are multiplied in; this climbs as far
        // up the chain as needed.
        p->Clean();
        world_ = p->world_ * local_;
        worldRotation_ = p->worldRotation_ * localRotation_;
        // A product per axis, which cannot express the shear that a rotated child gets under an
        // unevenly scaled parent. The world matrix does contain it.
        worldScale_ = p->worldScale_ * localScale_;
        changeCount_ = p->changeCount_ + version_;
    } else {
        world_ = local_;
        worldRotation_ = localRotation_;
        worldScale_ = localScale_;
        changeCount_ = version_;
    }
    dirty_ = countDirty_ = false;
}

// Brings the count up to date without building matrices, so dirty_ stays set for Refresh. Versions
// of 3, 2 and 5 from the root down give the lowest transform a count of 10.
void Transform::RefreshCount() const {
    const Transform* p = parent();
    if (p && p->countDirty_) p->RefreshCount();
    changeCount_ = p ? p->changeCount_ + version_ : version_;
    countDirty_ = false;
}

glm::mat4 Transform::localToWorldMatrix() const { return Clean().world_; }
glm::mat4 Transform::worldToLocalMatrix() const { return glm::inverse(localToWorldMatrix()); }

glm::vec3 Transform::position() const {
    const Transform* p = parent();
    // The parent's matrix is enough, as an object's own rotation and scale do not move its origin.
    // A root returns its stored position.
    return p ? glm::vec3(p->localToWorldMatrix() * glm::vec4(localPosition_, 1.0f)) : localPosition_;
}
glm::quat Transform::rotation() const { return Clean().worldRotation_; }
glm::vec3 Transform::eulerAngles() const { return EulerFromQuat(rotation()); }
glm::vec3 Transform::lossyScale() const { return Clean().worldScale_; }
// The world position is taken into the parent's space by the inverse matrix, so the parent's scale
// must not be zero on any axis.
void Transform::SetPosition(glm::vec3 p) {
    const Transform* par = parent();
    SetLocalPosition(par ? glm::vec3(par->worldToLocalMatrix() * glm::vec4(p, 1.0f)) : p);
}
void Transform::SetRotation(glm::quat q) {
    const Transform* par = parent();
    // World rotation is parent times local, so the parent's part is taken off on the left.
    SetLocalRotation(par ? glm::inverse(par->rotation()) * q : q);
}
void Transform::SetEulerAngles(glm::vec3 degrees) { SetRotation(QuatFromEuler(degrees)); }

// Self space turns the delta but does not scale it. Under an unrotated parent of scale 2, a delta
// of 1 moves one world unit and changes the local position by 0.5.
void Transform::Translate(glm::vec3 delta, Space space) {
    if (space == Space::self) delta = rotation() * delta;
    SetPosition(position() + delta);
}
void Transform::Rotate(glm::vec3 degrees, Space space) {
    const glm::quat r = QuatFromEuler(degrees);
    // Multiplying on the right turns about the object's own axes, and on the left about the
    // world's.
    if (space == Space::self) SetLocalRotation(localRotation_ * r);
    else SetRotation(r * rotation());
}
glm::vec3 Transform::TransformPoint(glm::vec3 p) const { return glm::vec3(localToWorldMatrix() * glm::vec4(p, 1.0f)); }
// The inverse is computed on each call; for many points, take worldToLocalMatrix once and reuse
// it.
glm::vec3 Transform::InverseTransformPoint(glm::vec3 p) const {
    return glm::vec3(worldToLocalMatrix() * glm::vec4(p, 1.0f));
}
// Rotation alone: scale and position have no effect, and the length is kept.
glm::vec3 Transform::TransformDirection(glm::vec3 d) const { return rotation() * d; }
glm::vec3 Transform::forward() const { return rotation() * glm::vec3(0, 0, 1); }
glm::vec3 Transform::up() const { return rotation() * glm::vec3(0, 1, 0); }
glm::vec3 Transform::right() const { return rotation() * glm::vec3(1, 0, 0); }
void Transform::SetParent(Transform* parent, bool worldPositionStays) {
    // A null parent makes the object a root.
    owner_->SetParent(parent ? &parent->gameObject() : nullptr, worldPositionStays);
}
// Versions only grow, so their sum over the chain grows whenever any of them does.
uint64_t Transform::changeCount() const {
    if (countDirty_) RefreshCount();
    return changeCount_;
}

// ---------------------------------------------------------------------------------------
// GameObject

GameObject::GameObject(std::string name) : name_(std::move(name)) { transform_.owner_ = this; }

GameObject::~GameObject() {
    // Children first, then components, so that a component's destructor still sees its object.
    children_.clear();
    components_.clear();
}

// The new object is owned by its parent's child list or by the engine's roots; the returned
// pointer does not own it. It has no components yet, so taking over the parent's active state
// calls nothing.
GameObject* GameObject::Create(std::string name, GameObject* parent) {
    auto& engine = EngineInternals::Get();
    std::unique_ptr<GameObject> object(new GameObject(std::move(name)));
    GameObject* raw = object.get();
    raw->parent_ = parent;
    raw->activeInHierarchy_ = parent ? parent->activeInHierarchy_ : true;
    if (parent) parent->children_.push_back(std::move(object));
    else engine.roots.push_back(std::move(object));
    return raw;
}

// activeSelf_ is the object's own switch, activeInHierarchy_ the combined result with its
// ancestors. Under an inactive parent only the switch changes, and the parent's ActivateTree wakes
// this object later.
void GameObject::SetActive(bool active) {
    if (activeSelf_ == active) return;
    activeSelf_ = active;
    const bool parentActive = parent_ ? parent_->activeInHierarchy_ : true;
    if (active && parentActive && !activeInHierarchy_) ActivateTree(true);
    else if (!active && activeInHierarchy_) DeactivateTree();
}

void GameObject::ActivateTree(bool) {
    // Set before any callback, so a component that Awake adds is woken by AttachComponent at once.
    // The loop below then finds it awoken and passes over it.
    activeInHierarchy_ = true;
    auto& engine = EngineInternals::Get();
    // Index loops: Awake and OnEnable may add components or children.
    for (size_t i = 0; i < components_.size() && activeInHierarchy_; ++i) {
        // The pointer stays good if the vector grows during a callback, since the components live
        // on the heap.
        Component* c = components_[i].get();
        if (c->destroyed_) continue;
        if (!c->awoken_) {
            // Marked before the call, so that a nested activation cannot run Awake twice. The mark
            // is not cleared on deactivation: Awake runs once, OnEnable at each switch on.
            c->awoken_ = true;
            c->Awake();
            if (!activeInHierarchy_) return;  // Awake switched its own object off
        }
        // Awake may have disabled the component or got it enabled already, so both are checked
        // afterwards.
        if (c->enabled_ && !c->inBehaviourList_) {
            engine.Enable(c);
            c->OnEnable();
        }
    }
    // A child may leave this object while it wakes: step on only past one that stayed.
    for (size_t i = 0; i < children_.size() && activeInHierarchy_;) {
        GameObject* child = children_[i].get();
        if (child->activeSelf_ && !child->activeInHierarchy_) child->ActivateTree(true);
        // With children A, B and C, if B leaves while it wakes, C moves to index 1 and must be
        // looked at next. Stepping on would miss it.
        if (i < children_.size() && children_[i].get() == child) ++i;
    }
}

// The mirror of ActivateTree: this object's components go first, then its children.
void GameObject::DeactivateTree() {
    // Cleared first, so a SetEnabled called from an OnDisable just records its flag and does not
    // put the component back in the engine's list.
    activeInHierarchy_ = false;
    auto& engine = EngineInternals::Get();
    for (size_t i = 0; i < components_.size(); ++i) {
        Component* c = components_[i].get();
        // Components that were already disabled are not in the list and get no second OnDisable.
        if (c->inBehaviourList_) {
            engine.Disable(c);
            c->OnDisable();
        }
    }
    engine.StopRoutinesOf(this);
    // A child may leave this object in its OnDisable (back to a pool): step on only past
    // one that stayed.
    for (size_t i = 0; i < children_.size();) {
        GameObject* child = children_[i].get();
        if (child->activeInHierarchy_) child->DeactivateTree();
        if (i < children_.size() && children_[i].get() == child) ++i;
    }
}

// Moves the object between owning lists, optionally keeps its world pose, and then settles its
// active state. The new parent's chain is searched first: a cycle would make every walk up the
// parents endless.
void GameObject::SetParent(GameObject* parent, bool worldPositionStays) {
    if (parent == parent_) return;
    for (GameObject* p = parent; p; p = p->parent_)
        if (p == this) {
            LogError("SetParent: %s cannot become a child of its own descendant", name_.c_str());
            return;
        }
    // Read before relinking, because these getters go through the old parent.
    const uint64_t oldChangeCount = transform_.changeCount();
    const glm::vec3 worldPosition = transform_.position();
    const glm::quat worldRotation = transform_.rotation();
    const glm::vec3 worldScale = transform_.lossyScale();

    // The objects above lose this subtree; those above the new parent gain it below (Touch).
    for (GameObject* o = parent_; o; o = o->parent_) ++o->transform_.treeVersion_;
    auto& engine = EngineInternals::Get();
    auto& from = parent_ ? parent_->children_ : engine.roots;
    auto it = std::find_if(from.begin(), from.end(), [&](auto& o) { return o.get() == this; });
    // Ownership is taken out before the erase, which would otherwise destroy this object. It then
    // goes to the end of the new list, so it becomes the last sibling.
    std::unique_ptr<GameObject> self = std::move(*it);
    from.erase(it);
    parent_ = parent;
    auto& to = parent ? parent->children_ : engine.roots;
    to.push_back(std::move(self));

    if (worldPositionStays) {
        transform_.SetPosition(worldPosition);
        transform_.SetRotation(worldRotation);
        const glm::vec3 parentScale = parent ? parent->transform_.lossyScale() : glm::vec3(1.0f);
        // The sign is divided out separately so that the lower limit can guard against dividing by
        // zero. A world scale of 2 under a parent of -4 gives 2 / 4 * -1 = -0.5.
        transform_.SetLocalScale(worldScale / glm::max(glm::abs(parentScale), glm::vec3(1e-6f)) * glm::sign(parentScale));
    }
    // Needed even when no local value changed, since the world matrices here and below now depend
    // on another parent.
    TouchTransforms();
    // The change count sums the versions up the chain; under a parent with a lower sum it
    // could come out unchanged, and whoever watches it would miss the move.
    const uint64_t newChangeCount = transform_.changeCount();
    if (newChangeCount <= oldChangeCount) {
        // With an old count of 12 and a new one of 9, the version gains 3 and Touch adds 1, giving
        // 13.
        transform_.version_ += oldChangeCount - newChangeCount;
        transform_.Touch();  // one more, and the cached sums below see it
    }

    // Left to the end, so that the callbacks see the new parent and the final pose.
    const bool shouldBeActive = activeSelf_ && (parent ? parent->activeInHierarchy_ : true);
    if (shouldBeActive && !activeInHierarchy_) ActivateTree(true);
    else if (!shouldBeActive && activeInHierarchy_) DeactivateTree();
}

void GameObject::TouchTransforms() { transform_.Touch(); }

// Depth first, below this object only: a child's whole subtree is searched before its next
// sibling, so a deeper match can win over a direct child. Inactive objects are found too.
GameObject* GameObject::Find(std::string_view name) const {
    for (auto& child : children_) {
        if (child->name_ == name) return child.get();
        if (GameObject* found = child->Find(name)) return found;
    }
    return nullptr;
}

// Each part names a direct child. Empty parts and "." are skipped, so "a//b" equals "a/b" and an
// empty path gives this object.
GameObject* GameObject::FindPath(std::string_view path) const {
    const GameObject* current = this;
    while (!path.empty() && current) {
        const size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        const GameObject* next = nullptr;
        for (auto& child : current->children_)
            if (child->name_ == part) {
                // The first child of that name is followed without turning back: if it lacks the
                // next part, a namesake beside it is not tried.
                next = child.get();
                break;
            }
        current = next;
    }
    return const_cast<GameObject*>(current);
}

// Built from the object upwards by inserting in front, giving "/root/child". FindObject accepts
// this form, as it drops leading slashes.
std::string GameObject::Path() const {
    std::string path;
    for (const GameObject* o = this; o; o = o->parent_) path.insert(0, "/" + o->name_);
    return path;
}

// Takes ownership and sets the owner before Awake, which may need it. On an inactive object
// nothing is called yet; ActivateTree catches up later.
Component& GameObject::AttachComponent(std::unique_ptr<Component> component) {
    Component* c = component.get();
    c->owner_ = this;
    components_.push_back(std::move(component));
    if (activeInHierarchy_) {
        c->awoken_ = true;
        c->Awake();
        // Everything is checked again because Awake may have switched the object off, disabled or
        // destroyed the component, or already had it enabled.
        if (activeInHierarchy_ && c->enabled_ && !c->inBehaviourList_ && !c->destroyed_) {
            EngineInternals::Get().Enable(c);
            c->OnEnable();
        }
    }
    return *c;
}

Component* GameObject::GetComponentByTypeName(std::string_view typeName) const {
    for (auto& c : components_)
        if (c->typeName() == typeName) return c.get();
    return nullptr;
}

// Calls the method on every component that has it. An inactive object calls nothing and returns
// false, but a matching method still keeps it from being reported as unreceived.
bool GameObject::SendMessage(std::string_view method, NamedCall kind) {
    // Read once, so a receiver that switches the object off does not keep the message from the
    // components after it.
    const bool active = activeInHierarchy_;
    bool found = false;
    for (size_t i = 0; i < components_.size(); ++i) {
        Component* c = components_[i].get();
        if (const MethodInfo* m = ComponentRegistry::FindMethod(*c, method)) {
            found = true;
            if (active) m->call(c);
        }
    }
    if (!found) detail::ReportUnreceived(kind, this, method);
    return found && active;
}

void GameObject::DontDestroyOnLoad() {
    if (parent_) {
        LogWarning("DontDestroyOnLoad: %s is not a root object; its root is kept instead", name_.c_str());
        // The mark goes on the root because the root owns the whole tree, this object included.
        GameObject* root = this;
        while (root->parent_) root = root->parent_;
        root->keepOnLoad_ = true;
        return;
    }
    keepOnLoad_ = true;
}

const std::vector<std::unique_ptr<GameObject>>& SceneRoots() { return EngineInternals::Get().roots; }

GameObject* FindObject(std::string_view path) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    const size_t slash = path.find('/');
    const std::string_view rootName = path.substr(0, slash);
    for (auto& root : EngineInternals::Get().roots) {
        if (root->name() != rootName) continue;
        if (slash == std::string_view::npos) return root.get();
        // Roots may share a name, so a failed search goes on to the next one.
        if (GameObject* found = root->FindPath(path.substr(slash + 1))) return found;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Component

Component::Component(const Component& other) : Object(other), enabled_(other.enabled_), phases_(other.phases_) {}

Component::~Component() = default;

Transform& Component::transform() const { return owner_->transform(); }

// The flag is recorded even without an owner or on an inactive object, and ActivateTree acts on it
// later. OnEnable and OnDisable run here only if the object is active.
void Component::SetEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    if (!owner_ || !owner_->activeInHierarchy() || destroyed_) return;
    auto& engine = EngineInternals::Get();
    if (enabled && !inBehaviourList_) {
        engine.Enable(this);
        OnEnable();
    } else if (!enabled && inBehaviourList_) {
        engine.Disable(this);
        OnDisable();
    }
}

bool Component::isActiveAndEnabled() const {
    return owner_ && enabled_ && owner_->activeInHierarchy() && !destroyed_;
}

std::string_view Component::typeName() const {
    const ComponentType* type = ComponentRegistry::Of(*this);
    return type ? std::string_view(type->name) : std::string_view("?");
}

// ---------------------------------------------------------------------------------------
// Copies

namespace {
// Copies values, components and children downwards, noting in map which copy stands for which
// source. The copy must be inactive, so that attaching components wakes none of them.
void CloneTree(const GameObject& source, GameObject* copy, std::unordered_map<const Object*, const Object*>& map,
               std::vector<Component*>& copiedComponents) {
    copy->SetTag(source.tag());
    copy->SetLayer(source.layer());
    copy->transform().SetLocalPosition(source.transform().localPosition());
    copy->transform().SetLocalRotation(source.transform().localRotation());
    copy->transform().SetLocalScale(source.transform().localScale());
    map[&source] = copy;
    for (int i = 0; i < source.componentCount(); ++i) {
        const Component* c = source.component(i);
        const ComponentType* type = ComponentRegistry::Of(*c);
        std::unique_ptr<Component> clone = type && type->clone ? type->clone(*c) : nullptr;
        if (!clone) {
            LogError("Instantiate: component %s on %s cannot be copied (not registered or not copyable)",
                     std::string(c->typeName()).c_str(), source.name().c_str());
            // The rest is still copied. The skipped component gets no map entry, so references to
            // it go on pointing at the original.
            continue;
        }
        Component& attached = copy->AttachComponent(std::move(clone));
        map[c] = &attached;
        copiedComponents.push_back(&attached);
    }
    for (int i = 0; i < source.childCount(); ++i) {
        const GameObject* child = source.child(i);
        GameObject* childCopy = GameObject::Create(child->name(), copy);
        // The copy above is already inactive, so this just records the child's own switch for the
        // later activation.
        if (!child->activeSelf()) childCopy->SetActive(false);
        CloneTree(*child, childCopy, map, copiedComponents);
    }
}

void RemapFields(const ComponentType* type, Component* c, const RemapFunction& remap) {
    // Climbs the base types so that inherited reference fields are remapped too.
    for (; type; type = type->base)
        for (const FieldInfo& f : type->fields)
            if (f.remap) f.remap(c, remap);
}
}  // namespace

namespace {
GameObject* InstantiateTree(const GameObject& original, GameObject* parent, const glm::vec3* position,
                            const glm::quat* rotation) {
    // The copy is built switched off, so that no Awake runs before its references point at
    // the copy; it is switched on at the end if the original is on.
    // Built as a root and moved under `parent` afterwards: the parent may lie inside the
    // original, and a copy growing inside its own source would copy itself without end.
    GameObject* copy = GameObject::Create(original.name(), nullptr);
    copy->SetActive(false);
    std::unordered_map<const Object*, const Object*> map;
    std::vector<Component*> copied;
    CloneTree(original, copy, map, copied);
    // The local values are kept, so the copy sits under its new parent as the original sits under
    // its own.
    if (parent) copy->SetParent(parent, false);
    // After the move, because turning a world position into a local one needs the final parent.
    if (position) copy->transform().SetPosition(*position);
    if (rotation) copy->transform().SetRotation(*rotation);
    const RemapFunction remap = [&map](const Object* target) {
        auto it = map.find(target);
        // Targets outside the copied tree have no entry and stay shared with the original.
        return it == map.end() ? target : it->second;
    };
    // Waits until the whole tree is copied, as a field may refer to an object that is copied
    // later.
    for (Component* c : copied) RemapFields(ComponentRegistry::Of(*c), c, remap);
    if (original.activeSelf()) copy->SetActive(true);
    return copy;
}
}  // namespace

// Keeps the original's local pose; without a parent the copy becomes a root.
GameObject* Instantiate(const GameObject& original, GameObject* parent) {
    return InstantiateTree(original, parent, nullptr, nullptr);
}

// Position and rotation are in world space, even under a parent; the scale is still the original's
// local one.
GameObject* Instantiate(const GameObject& original, glm::vec3 position, glm::quat rotation, GameObject* parent) {
    return InstantiateTree(original, parent, &position, &rotation);
}
