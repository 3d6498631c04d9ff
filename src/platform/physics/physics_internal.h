#pragma once
// State shared by the physics module's own files; nothing outside src/platform/physics
// includes this.

#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "platform/physics/physics.h"

namespace physics_detail {

// Bullet's memory goes through a pool of recycled blocks (size classes of powers of two),
// so that after warm-up the blocks Bullet frees and asks for again come from the pool and
// not from the heap. Installed once, before the first Bullet object is made.
void InstallBulletAllocator();
uint64_t BulletBlockRequests();
uint64_t BulletHeapAllocations();

enum class BodyKind { rigidbody, group, single };

struct Body;

// One Bullet object: the solid or the trigger half of a body.
struct Part {
    Body* body = nullptr;
    bool trigger = false;
    btCollisionObject* object = nullptr;  // a btRigidBody for the solid half of a Rigidbody
    btCompoundShape* compound = nullptr;
    std::vector<Collider*> children;  // in the compound's child order
    bool inWorld = false;
    // A child was taken out or moved: the compound's bounds are recomputed once, at the end of
    // the placement pass, rather than at every change.
    bool boundsDirty = false;
    bool changed = false;  // children or their placement changed since the last step
};

struct RigidbodyState {
    bool kinematic = false;
    bool gravity = true;
    float mass = 1;
    float drag = 0;
    float angularDrag = 0.05f;
    RigidbodyConstraints constraints = RigidbodyConstraints::none;
    glm::vec3 gravityVector{0.0f};
};

struct Body {
    BodyKind kind = BodyKind::single;
    Component* owner = nullptr;       // the Rigidbody, the PhysicsGroup or the collider itself
    Rigidbody* rigidbody = nullptr;   // kind == rigidbody
    GameObject* root = nullptr;       // the owner's object: the frame of the compounds
    Part solid;
    Part trigger;
    uint32_t serial = 0;
    bool touched = false;             // queued for a world membership check
    uint64_t syncedVersion = ~0ull;   // root's change count when its pose was last read or written
    uint64_t syncedBelow = ~0ull;     // root's descendant change count when the children were last checked
    glm::vec3 syncedScale{1.0f};
    btTransform pose = btTransform::getIdentity();  // rigid world pose of the root
    // Rigidbody only
    RigidbodyState applied;
    btTransform previousPose = btTransform::getIdentity();  // before the last step
};

// Friend of the components: the physics files reach their private state through it.
struct Access {
    static Collider::ShapeKind& Kind(Collider& c) { return c.kind_; }
    static btCollisionShape*& Shape(Collider& c) { return c.shape_; }
    static Part*& PartOf(Collider& c) { return c.part_; }
    static Body*& Single(Collider& c) { return c.single_; }
    static int& ChildIndex(Collider& c) { return c.childIndex_; }
    static bool& Dirty(Collider& c) { return c.dirty_; }
    static uint64_t& RelVersion(Collider& c) { return c.relVersion_; }
    static glm::vec3& AppliedCenter(Collider& c) { return c.appliedCenter_; }
    static glm::vec4& AppliedDims(Collider& c) { return c.appliedParams_; }
    static bool& AppliedTrigger(Collider& c) { return c.appliedTrigger_; }
    static uint32_t& Serial(Collider& c) { return c.serial_; }
    static Body*& BodyOf(PhysicsGroup& g) { return g.body_; }
    static bool& Dirty(PhysicsGroup& g) { return g.dirty_; }
    static Body*& BodyOf(Rigidbody& r) { return r.body_; }
    static bool& Dirty(Rigidbody& r) { return r.dirty_; }
    static glm::vec3& PendingVelocity(Rigidbody& r) { return r.pendingVelocity_; }
    static glm::vec3& PendingAngularVelocity(Rigidbody& r) { return r.pendingAngularVelocity_; }
};

// Component hooks into the world.
void QueueCollider(Collider& c);
void QueueOwner(Component& owner);  // a Rigidbody or PhysicsGroup changed: re-place its subtree
void ForgetCollider(Collider& c);   // the collider is being destroyed
void ForgetBody(Body*& body);       // its owner is being destroyed
// Places queued colliders and owners now (every query and step starts with it).
void Flush();
// The Bullet body of a live Rigidbody (after its settings are applied), or null.
btRigidBody* LiveBody(Rigidbody& rb);
// Shape dimensions of a collider in world units: box half extents; sphere radius in x;
// capsule radius in x, half the cylinder length in y, axis in z.
glm::vec4 WorldDims(const Collider& c, glm::vec3 lossyScale);
glm::vec3 LocalCenter(const Collider& c);
float Alpha();  // how far the frame has gone into the next step, 0..1

// The fixed step: placement, transforms in, Bullet's step, poses out, reports.
void StepWorld(float dt);
// Placement and transforms in, without a step.
void SyncWorld();
// Frees the world (Engine::Reset, Physics::Shutdown); live colliders wait for the next one.
void DestroyWorld();
// Gravity, trigger queries, transform syncing and the layer matrix back to their defaults.
void ResetSettings();
void SetLayerCollision(int a, int b, bool collide);
PhysicsStats WorldStats();

inline btVector3 ToBt(glm::vec3 v) { return btVector3(v.x, v.y, v.z); }
inline glm::vec3 ToGlm(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline btQuaternion ToBt(glm::quat q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline glm::quat ToGlm(const btQuaternion& q) { return glm::quat(q.w(), q.x(), q.y(), q.z()); }

// The world: Bullet's objects and our bodies. Built on first use, dropped on Engine::Reset.
struct World;
World* CurrentWorld();  // null when none has been built
World& GetWorld();

// Queries (queries.cpp) walk the broadphase and the compounds themselves.
btDbvtBroadphase& Broadphase(World& w);
std::vector<Collider*>& OverlapScratch(World& w);
btAlignedObjectArray<const btDbvtNode*>& NodeStack(World& w);  // walks a compound's tree
btAlignedObjectArray<const btDbvtNode*>& TreeStack(World& w);  // walks the broadphase
Part* PartOfObject(const btCollisionObject* object);
bool LayerCollides(int a, int b);
// Half the thinnest size of a part's colliders (a sphere's or capsule's radius, a box's
// smallest half extent), metres; 0 when it has none. A body moving further in a step may pass
// through a surface.
float ThinnestHalf(const Part& part);
// How far (0..1) a dynamic body's solid part can go on its move from `from` to `to` (its
// root's poses; the rotation is kept at `from`'s) before one of its colliders runs into a solid
// collider it collides with; 1 when nothing is in the way.
float SweptFraction(const btCollisionWorld& world, const Part& solid, const btTransform& from, const btTransform& to);

}  // namespace physics_detail
