#pragma once
// Physics on Bullet: rigid bodies, box, sphere and capsule colliders, triggers, contact and
// trigger callbacks with contact points, ray casts and sphere overlaps by layer mask, and a
// layer collision matrix. Everything runs in the fixed step (Physics::Init adds the system).
//
// How the pieces map onto Bullet:
// - Every collider belongs to one body. Walking up from the collider's object, the nearest
//   active Rigidbody owns it; failing that, the nearest enabled PhysicsGroup; failing both it
//   is a body of its own. A body holds its solid colliders in one compound shape and its
//   triggers in a second one, so a chunk of the track with 80 boxes and 40 coins is two
//   Bullet objects that move as one when the chunk moves. Each compound child still reports
//   as its own collider (object, layer, tag, trigger flag) in contacts, triggers and queries.
// - Put a PhysicsGroup on every moving parent of many static colliders (a track chunk):
//   without one, each static collider is moved on its own, which costs a broadphase update
//   per collider per step.
// - A collider of an inactive object, or a disabled one, leaves its compound at once; so
//   does one whose object is re-parented out of its body (checked every step).
// - Transforms moved by game code are read at the start of each step (and by
//   Physics::SyncTransforms); a dynamic body whose transform was set directly is teleported
//   there, a kinematic one follows it.
//
// Reports, after each physics step:
// - OnCollisionEnter/Exit when two solid colliders start or stop touching and at least one
//   belongs to a dynamic (not kinematic) Rigidbody; OnTriggerEnter/Exit when a trigger starts
//   or stops overlapping a collider and at least one of the two has a Rigidbody.
// - Each report goes to the enabled components of the collider's object, and also of its
//   Rigidbody's object when the collider sits below it; both sides are told.
// - Order: collision enters, collision exits, trigger enters, trigger exits, each sorted by
//   the two colliders' serials (creation order), so the same run reports the same way.
// - A pair that ends because one side was switched off or moved to an ignored layer reports
//   its exit to the side still active; when one side was destroyed nothing is reported.
// - A callback may deactivate or destroy anything: the reports still to come are checked
//   against live handles first, and an inactive object receives none.

#include <span>

#include "platform/core/core.h"

class Rigidbody;
class PhysicsGroup;
class btCollisionShape;

namespace physics_detail {
struct Body;
struct Part;
struct Access;
}  // namespace physics_detail

// An axis-aligned box in world space.
struct Bounds {
    glm::vec3 center{0.0f};
    glm::vec3 extents{0.0f};  // half the size along each axis

    glm::vec3 min() const { return center - extents; }
    glm::vec3 max() const { return center + extents; }
    glm::vec3 size() const { return 2.0f * extents; }
    // True when the point lies inside or on the surface.
    bool Contains(glm::vec3 point) const;
    bool Intersects(const Bounds& other) const;
};

// One point where two colliders touch, as seen by the collider that receives the callback.
struct ContactPoint {
    glm::vec3 point{0.0f};      // world, midway between the two surfaces
    glm::vec3 normal{0.0f};     // world, unit, from the other collider towards this one
    float separation = 0;       // metres; negative while the surfaces overlap
    Collider* thisCollider = nullptr;
    Collider* otherCollider = nullptr;
};

// What OnCollisionEnter / OnCollisionExit receive. Valid during the callback only.
struct Collision {
    static constexpr int kMaxContacts = 4;
    Collider* collider = nullptr;      // the other collider
    GameObject* gameObject = nullptr;  // the other collider's object
    Rigidbody* rigidbody = nullptr;    // the body owning the other collider; null when static
    Transform* transform = nullptr;    // the other collider's transform
    glm::vec3 relativeVelocity{0.0f};  // other body's velocity minus this body's, m/s, at impact
    int contactCount = 0;              // 0 on exit
    ContactPoint contacts[kMaxContacts];

    // The contact at `index` (0 .. contactCount-1); the first one when out of range.
    const ContactPoint& GetContact(int index) const;
};

// ---------------------------------------------------------------------------------------
// Colliders

// Base of the collision volumes. Without a Rigidbody above it a collider is static.
class Collider : public Component {
public:
    enum class ShapeKind { box, sphere, capsule };

    bool isTrigger = false;  // reports OnTriggerEnter/Exit instead of colliding
    float friction = 0.6f;   // 0..1; a contact takes the smaller of the two colliders'
    float bounciness = 0;    // 0..1; a contact takes the larger of the two

    Collider(const Collider& other);  // copies the settings, not the attachment
    ~Collider() override;

    // World-space box around the volume as the transforms stand now; zero size at the
    // object's position when the collider takes no part in physics (inactive or disabled).
    Bounds bounds() const;
    // The Rigidbody that owns this collider, or null for a static one.
    Rigidbody* attachedRigidbody() const;
    // True while the collider is part of the simulation (active, enabled, registered).
    bool inSimulation() const { return part_ != nullptr; }
    // Creation order; contacts, triggers and overlaps are ordered by it.
    uint32_t serial() const { return serial_; }

    void OnEnable() override;
    void OnDisable() override;

    ShapeKind shapeKind() const { return kind_; }

protected:
    explicit Collider(ShapeKind kind);

private:
    friend struct physics_detail::Access;
    ShapeKind kind_;
    uint32_t serial_ = 0;
    btCollisionShape* shape_ = nullptr;     // owned; kept while disabled for reuse
    physics_detail::Part* part_ = nullptr;  // the compound this collider is a child of
    physics_detail::Body* single_ = nullptr;  // its own body when no Rigidbody or group owns it
    int childIndex_ = -1;
    bool dirty_ = false;        // queued for placement
    uint64_t relVersion_ = 0;   // transform versions between this object and its body's root
    glm::vec3 appliedCenter_{0.0f};
    glm::vec4 appliedParams_{0.0f};  // size, radius, height, axis as last read
    bool appliedTrigger_ = false;
};

// A box of `size` around `center`, both in the object's local space (scaled with it).
class BoxCollider : public Collider {
public:
    BoxCollider() : Collider(ShapeKind::box) {}
    glm::vec3 center{0.0f};
    glm::vec3 size{1.0f};
};

// A sphere; the radius scales with the largest of the object's scale factors.
class SphereCollider : public Collider {
public:
    SphereCollider() : Collider(ShapeKind::sphere) {}
    glm::vec3 center{0.0f};
    float radius = 0.5f;
};

// A capsule along a local axis; `height` is the total length including both caps.
class CapsuleCollider : public Collider {
public:
    CapsuleCollider() : Collider(ShapeKind::capsule) {}
    glm::vec3 center{0.0f};
    float radius = 0.5f;
    float height = 2.0f;
    int direction = 1;  // 0 = x, 1 = y, 2 = z
};

// Marks an object whose static colliders below it move together with it: they become one
// compound body (solid) plus one (triggers), moved in one piece each step.
class PhysicsGroup : public Component {
public:
    PhysicsGroup() = default;
    PhysicsGroup(const PhysicsGroup& other);
    ~PhysicsGroup() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    friend struct physics_detail::Access;
    physics_detail::Body* body_ = nullptr;
    bool dirty_ = false;
};

// ---------------------------------------------------------------------------------------
// Rigid bodies

enum class ForceMode {
    force,           // newtons, spread over the next step
    acceleration,    // m/s², spread over the next step, mass ignored
    impulse,         // N·s, at once
    velocityChange,  // m/s, at once, mass ignored
};

enum class RigidbodyConstraints : uint32_t {
    none = 0,
    freezePositionX = 1u << 1,
    freezePositionY = 1u << 2,
    freezePositionZ = 1u << 3,
    freezeRotationX = 1u << 4,
    freezeRotationY = 1u << 5,
    freezeRotationZ = 1u << 6,
    freezePosition = (1u << 1) | (1u << 2) | (1u << 3),
    freezeRotation = (1u << 4) | (1u << 5) | (1u << 6),
    freezeAll = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 6),
};
constexpr RigidbodyConstraints operator|(RigidbodyConstraints a, RigidbodyConstraints b) {
    return static_cast<RigidbodyConstraints>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr bool HasConstraint(RigidbodyConstraints set, RigidbodyConstraints flag) {
    return (static_cast<uint32_t>(set) & static_cast<uint32_t>(flag)) == static_cast<uint32_t>(flag);
}

enum class RigidbodyInterpolation { none, interpolate };

// A body moved by the simulation (dynamic) or by its transform (kinematic). It owns the
// colliders on its object and below it. The settings are read at the start of every step and
// before each velocity operation, so they can be changed at any time.
class Rigidbody : public Component {
public:
    float mass = 1;           // kg, > 0
    float drag = 0;           // linear damping per second, 0 = none
    float angularDrag = 0.05f;
    bool useGravity = true;
    bool isKinematic = false;
    // With interpolate, interpolatedPosition()/interpolatedRotation() blend the last two steps
    // for drawing; the transform itself always holds the simulated pose.
    RigidbodyInterpolation interpolation = RigidbodyInterpolation::none;
    RigidbodyConstraints constraints = RigidbodyConstraints::none;

    Rigidbody() = default;
    Rigidbody(const Rigidbody& other);
    ~Rigidbody() override;
    void OnEnable() override;
    void OnDisable() override;

    // Linear velocity in m/s (world). Frozen axes stay zero; setting it wakes the body.
    glm::vec3 velocity() const;
    void SetVelocity(glm::vec3 velocity);
    // Angular velocity in radians per second (world).
    glm::vec3 angularVelocity() const;
    void SetAngularVelocity(glm::vec3 velocity);
    // Pushes the body; no effect on a kinematic body. Wakes it.
    void AddForce(glm::vec3 force, ForceMode mode = ForceMode::force);
    // Puts the body to rest until something wakes it (velocity, force, WakeUp, teleport).
    void Sleep();
    void WakeUp();
    bool IsSleeping() const;
    // The simulated pose (equal to the transform after each step).
    glm::vec3 position() const;
    glm::quat rotation() const;
    // The pose to draw this frame: between the last two steps when interpolating.
    glm::vec3 interpolatedPosition() const;
    glm::quat interpolatedRotation() const;

private:
    friend struct physics_detail::Access;
    physics_detail::Body* body_ = nullptr;
    bool dirty_ = false;
    glm::vec3 pendingVelocity_{0.0f};  // kept while the body is not in the simulation
    glm::vec3 pendingAngularVelocity_{0.0f};
};

// ---------------------------------------------------------------------------------------
// Queries and settings

enum class QueryTriggerInteraction {
    useGlobal,  // Physics::queriesHitTriggers decides
    ignore,     // triggers are not reported
    collide,    // triggers are reported
};

struct RaycastHit {
    glm::vec3 point{0.0f};   // world
    glm::vec3 normal{0.0f};  // world, unit, the surface's outward normal
    float distance = 0;      // metres from the ray's origin
    Collider* collider = nullptr;

    Rigidbody* rigidbody() const { return collider ? collider->attachedRigidbody() : nullptr; }
    GameObject* gameObject() const { return collider ? &collider->gameObject() : nullptr; }
    Transform* transform() const { return collider ? &collider->transform() : nullptr; }
};

struct PhysicsStats {
    int bodies = 0;                    // Bullet objects in the world
    int colliders = 0;                 // colliders taking part
    uint64_t steps = 0;                // steps since the world was built
    uint64_t bulletBlockRequests = 0;  // memory blocks Bullet asked for (since start)
    uint64_t bulletHeapAllocations = 0;  // of those, the ones the recycling pool could not serve
};

struct Physics {
    // Every layer except "Ignore Raycast".
    static constexpr uint32_t kDefaultRaycastLayers = ~(1u << 2);

    static inline glm::vec3 gravity{0.0f, -9.81f, 0.0f};  // m/s², read at every step
    static inline bool queriesHitTriggers = true;         // for QueryTriggerInteraction::useGlobal
    // When true every query first reads the transforms moved since the last step (costs a
    // pass over all bodies); when false queries see the world as of the last step.
    static inline bool autoSyncTransforms = false;

    // Adds the physics system to the engine (idempotent). Colliders work without it, but
    // nothing moves and no callback runs until it is added.
    static void Init();
    // Removes the system and frees the Bullet world; live colliders join a later one.
    static void Shutdown();
    // Reads every transform moved since the last step into the simulation now.
    static void SyncTransforms();

    // Casts a ray from `origin` along `direction` (need not be unit) up to `maxDistance`
    // metres and reports the nearest collider hit on a layer in `layerMask`. A collider that
    // contains the origin is not hit. False when nothing is hit (`hit` is then untouched).
    static bool Raycast(glm::vec3 origin, glm::vec3 direction, float maxDistance, RaycastHit& hit,
                        uint32_t layerMask = kDefaultRaycastLayers,
                        QueryTriggerInteraction triggers = QueryTriggerInteraction::useGlobal);
    static bool Raycast(glm::vec3 origin, glm::vec3 direction, float maxDistance = 1e30f,
                        uint32_t layerMask = kDefaultRaycastLayers,
                        QueryTriggerInteraction triggers = QueryTriggerInteraction::useGlobal);
    // Writes up to `maxResults` colliders whose volume overlaps the sphere (centre and radius
    // in metres) into `results`, in creation order, and returns how many it wrote.
    static int OverlapSphere(glm::vec3 center, float radius, Collider** results, int maxResults,
                             uint32_t layerMask = Layers::kAll,
                             QueryTriggerInteraction triggers = QueryTriggerInteraction::useGlobal);
    // The same into an internal buffer, valid until the next overlap query.
    static std::span<Collider* const> OverlapSphere(glm::vec3 center, float radius, uint32_t layerMask = Layers::kAll,
                                                    QueryTriggerInteraction triggers = QueryTriggerInteraction::useGlobal);

    // Layer collision matrix: colliders on ignored layer pairs neither touch nor trigger.
    static void IgnoreLayerCollision(int layerA, int layerB, bool ignore = true);
    static bool GetIgnoreLayerCollision(int layerA, int layerB);

    static PhysicsStats Stats();
};
