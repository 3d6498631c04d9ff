// The physics components (colliders, groups, rigid bodies), their registration, and the
// Physics settings and system.

#include <algorithm>
#include <cmath>

#include "platform/physics/physics_internal.h"

using physics_detail::Access;

namespace {

// Connects the collider, group and rigid body components to the Bullet world kept by
// physics_detail. Enabling or disabling a component queues it there, and destroying it makes
// physics_detail forget it. A Rigidbody reads and writes its Bullet body while it has one in the
// world, and otherwise falls back on pending velocities and its Transform. Physics::Init hands the
// engine one system that steps the world at the fixed rate and tears it down on reset. Colliders
// take increasing serials, starting at 1, from the counter here.
uint32_t NextSerial() {
    static uint32_t serial = 0;
    return ++serial;
}

// Used by the getters; calls that change the body go through LiveBody instead. Null means no body,
// or one that is not in the world, and the getters then use their stored values. The const_cast is
// there to call BodyOf, and the result is const again.
const btRigidBody* PeekBody(const Rigidbody& rb) {
    const physics_detail::Body* b = Access::BodyOf(const_cast<Rigidbody&>(rb));
    if (!b || !b->solid.inWorld) return nullptr;
    return btRigidBody::upcast(b->solid.object);
}

// A factor per axis, 0 where the position is frozen. With freezePositionY the mask is (1, 0, 1),
// so a velocity of (2, 3, 4) becomes (2, 0, 4).
glm::vec3 ConstraintMask(RigidbodyConstraints c) {
    return {HasConstraint(c, RigidbodyConstraints::freezePositionX) ? 0.0f : 1.0f,
            HasConstraint(c, RigidbodyConstraints::freezePositionY) ? 0.0f : 1.0f,
            HasConstraint(c, RigidbodyConstraints::freezePositionZ) ? 0.0f : 1.0f};
}

// Guards the setters: one NaN or infinity given to Bullet would spread to the body's pose and to
// whatever it touches.
bool Finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

class PhysicsSystem final : public EngineSystem {
public:
    void FixedStep(float dt) override { physics_detail::StepWorld(dt); }
    void Reset() override {
        physics_detail::DestroyWorld();
        physics_detail::ResetSettings();
    }
};

// One instance for the whole run, so Shutdown removes the same pointer that Init added.
PhysicsSystem& System() {
    static PhysicsSystem system;
    return system;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Bounds and collisions

bool Bounds::Contains(glm::vec3 p) const {
    // Points on the surface count as inside.
    const glm::vec3 lo = min(), hi = max();
    return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

// Boxes overlap when their ranges overlap on all three axes. Touching counts: [0, 1] and [1, 2]
// intersect.
bool Bounds::Intersects(const Bounds& o) const {
    const glm::vec3 lo = min(), hi = max(), olo = o.min(), ohi = o.max();
    return lo.x <= ohi.x && olo.x <= hi.x && lo.y <= ohi.y && olo.y <= hi.y && lo.z <= ohi.z && olo.z <= hi.z;
}

// An index out of range gives the first contact instead of reading past the end.
const ContactPoint& Collision::GetContact(int index) const {
    return contacts[index >= 0 && index < contactCount ? index : 0];
}

// ---------------------------------------------------------------------------------------
// Colliders

Collider::Collider(ShapeKind kind) : kind_(kind), serial_(NextSerial()) {}

// A copy takes the settings but a fresh serial, and part_ is left out because the copy is not yet
// part of a body.
Collider::Collider(const Collider& other)
    : Component(other),
      isTrigger(other.isTrigger),
      friction(other.friction),
      bounciness(other.bounciness),
      kind_(other.kind_),
      serial_(NextSerial()) {}

Collider::~Collider() { physics_detail::ForgetCollider(*this); }

// Enabling and disabling queue the collider in the same way. The call does not say which happened.
void Collider::OnEnable() { physics_detail::QueueCollider(*this); }
void Collider::OnDisable() { physics_detail::QueueCollider(*this); }

// Null when the collider is not built into a body, or when its body belongs to something other
// than a Rigidbody.
Rigidbody* Collider::attachedRigidbody() const {
    if (!part_ || part_->body->kind != physics_detail::BodyKind::rigidbody) return nullptr;
    return part_->body->rigidbody;
}

// The axis-aligned box around the turned and scaled shape, worked out from the Transform rather
// than asked of Bullet, so it also holds before the collider reaches the world. An inactive
// collider gives just the transform's position, with default extents.
Bounds Collider::bounds() const {
    const Transform& t = transform();
    Bounds b;
    b.center = t.position();
    if (!isActiveAndEnabled()) return b;
    const glm::quat q = glm::normalize(t.rotation());
    const glm::vec3 scale = t.lossyScale();
    const glm::vec4 dims = physics_detail::WorldDims(*this, scale);
    const glm::mat3 r = glm::mat3_cast(q);  // columns: the collider's axes in the world
    // The local centre is scaled first and then turned, as the Transform does with any local
    // point.
    b.center += q * (scale * physics_detail::LocalCenter(*this));
    switch (kind_) {
        case ShapeKind::box:
            // Each half size reaches along its own turned axis, and the absolute parts add up. A
            // box with half sizes of 1 turned 45 degrees about y reaches 0.707 + 0.707 = 1.414
            // along x.
            for (int axis = 0; axis < 3; ++axis) b.extents += glm::abs(r[axis]) * dims[axis];
            break;
        case ShapeKind::sphere: b.extents = glm::vec3(dims.x); break;
        case ShapeKind::capsule:
            // dims holds the radius in x, half the length of the core segment in y and the axis
            // number in z. Radius 0.5 and half length 1 along an upright y axis give extents (0.5,
            // 1.5, 0.5).
            b.extents = glm::abs(r[static_cast<int>(dims.z)]) * dims.y + glm::vec3(dims.x);
            break;
    }
    return b;
}

TROLVANE_COMPONENT(BoxCollider, isTrigger, friction, bounciness, center, size);
TROLVANE_COMPONENT(SphereCollider, isTrigger, friction, bounciness, center, radius);
TROLVANE_COMPONENT(CapsuleCollider, isTrigger, friction, bounciness, center, radius, height, direction);

// ---------------------------------------------------------------------------------------
// Groups

PhysicsGroup::PhysicsGroup(const PhysicsGroup& other) : Component(other) {}
// The body must be forgotten before the component goes, as the physics side would otherwise keep a
// pointer to it.
PhysicsGroup::~PhysicsGroup() { physics_detail::ForgetBody(body_); }
void PhysicsGroup::OnEnable() { physics_detail::QueueOwner(*this); }
void PhysicsGroup::OnDisable() { physics_detail::QueueOwner(*this); }

TROLVANE_COMPONENT(PhysicsGroup);

// ---------------------------------------------------------------------------------------
// Rigid bodies

Rigidbody::Rigidbody(const Rigidbody& other)
    : Component(other),
      mass(other.mass),
      drag(other.drag),
      angularDrag(other.angularDrag),
      useGravity(other.useGravity),
      isKinematic(other.isKinematic),
      interpolation(other.interpolation),
      constraints(other.constraints) {}

Rigidbody::~Rigidbody() { physics_detail::ForgetBody(body_); }
void Rigidbody::OnEnable() { physics_detail::QueueOwner(*this); }
void Rigidbody::OnDisable() { physics_detail::QueueOwner(*this); }

// Outside the world this is the velocity stored by SetVelocity and AddForce.
glm::vec3 Rigidbody::velocity() const {
    if (const btRigidBody* b = PeekBody(*this)) return physics_detail::ToGlm(b->getLinearVelocity());
    return pendingVelocity_;
}

// Ignored for values that are not finite and for kinematic bodies, which are moved by their pose.
void Rigidbody::SetVelocity(glm::vec3 v) {
    if (!Finite(v)) return;
    if (btRigidBody* b = physics_detail::LiveBody(*this)) {
        if (b->isKinematicObject()) return;
        // setLinearVelocity does not apply the linear factor itself, so a locked axis has to be
        // cleared here.
        b->setLinearVelocity(physics_detail::ToBt(v) * b->getLinearFactor());
        // Setting a velocity does not wake a sleeping body, and a sleeping one would not move.
        b->activate(true);
        return;
    }
    // With no body to ask for its linear factor, the mask is taken from the constraints.
    pendingVelocity_ = v * ConstraintMask(constraints);
}

glm::vec3 Rigidbody::angularVelocity() const {
    if (const btRigidBody* b = PeekBody(*this)) return physics_detail::ToGlm(b->getAngularVelocity());
    return pendingAngularVelocity_;
}

void Rigidbody::SetAngularVelocity(glm::vec3 v) {
    if (!Finite(v)) return;
    if (btRigidBody* b = physics_detail::LiveBody(*this)) {
        if (b->isKinematicObject()) return;
        b->setAngularVelocity(physics_detail::ToBt(v) * b->getAngularFactor());
        b->activate(true);
        return;
    }
    pendingAngularVelocity_ = v;
}

// Forces and accelerations act over a step, so they are dropped while there is no body. Impulses
// and velocity changes act at once and are added to the pending velocity.
void Rigidbody::AddForce(glm::vec3 force, ForceMode mode) {
    if (!Finite(force)) return;
    btRigidBody* b = physics_detail::LiveBody(*this);
    if (!b) {
        // Not simulated yet: the instant kinds still count once it is.
        const float m = std::max(mass, 1e-6f);
        // An impulse of 10 on a mass of 2 adds 5 to the velocity. The lower bound on m avoids
        // dividing by a zero mass.
        if (mode == ForceMode::velocityChange) pendingVelocity_ += force * ConstraintMask(constraints);
        else if (mode == ForceMode::impulse) pendingVelocity_ += force / m * ConstraintMask(constraints);
        return;
    }
    if (b->isKinematicObject()) return;
    const btVector3 f = physics_detail::ToBt(force);
    switch (mode) {
        case ForceMode::force: b->applyCentralForce(f); break;
        // Bullet divides a force by the mass, so the mass is multiplied in first. With mass 2 the
        // inverse is 0.5, and an acceleration of 3 becomes a force of 6.
        case ForceMode::acceleration: b->applyCentralForce(f / b->getInvMass()); break;
        case ForceMode::impulse: b->applyCentralImpulse(f); break;
        // The two apply calls use the linear factor inside Bullet; setting the velocity directly
        // does not.
        case ForceMode::velocityChange: b->setLinearVelocity(b->getLinearVelocity() + f * b->getLinearFactor()); break;
    }
    b->activate(true);
}

// Velocities are cleared first, so the body does not carry on with its old motion when it wakes.
void Rigidbody::Sleep() {
    btRigidBody* b = physics_detail::LiveBody(*this);
    if (!b || b->isKinematicObject()) return;
    b->setLinearVelocity(btVector3(0, 0, 0));
    b->setAngularVelocity(btVector3(0, 0, 0));
    b->setActivationState(ISLAND_SLEEPING);
}

void Rigidbody::WakeUp() {
    if (btRigidBody* b = physics_detail::LiveBody(*this)) b->activate(true);
}

// A kinematic body, or one outside the world, is never reported as asleep.
bool Rigidbody::IsSleeping() const {
    const btRigidBody* b = PeekBody(*this);
    return b && !b->isKinematicObject() && b->getActivationState() == ISLAND_SLEEPING;
}

// The simulated position, which can differ from the smoothed one that interpolatedPosition gives.
glm::vec3 Rigidbody::position() const {
    if (const btRigidBody* b = PeekBody(*this)) return physics_detail::ToGlm(b->getWorldTransform().getOrigin());
    return transform().position();
}

glm::quat Rigidbody::rotation() const {
    if (const btRigidBody* b = PeekBody(*this)) return physics_detail::ToGlm(b->getWorldTransform().getRotation());
    return transform().rotation();
}

// Blends the last two simulated poses by Alpha: from x = 1 to x = 2 with Alpha 0.25 gives 1.25.
// Without interpolation, or outside the world, it is the plain position.
glm::vec3 Rigidbody::interpolatedPosition() const {
    const physics_detail::Body* b = body_;
    if (interpolation != RigidbodyInterpolation::interpolate || !b || !b->solid.inWorld) return position();
    return glm::mix(physics_detail::ToGlm(b->previousPose.getOrigin()), physics_detail::ToGlm(b->pose.getOrigin()),
                    physics_detail::Alpha());
}

// slerp turns at an even rate along the shorter arc, where a plain mix would not keep unit length.
glm::quat Rigidbody::interpolatedRotation() const {
    const physics_detail::Body* b = body_;
    if (interpolation != RigidbodyInterpolation::interpolate || !b || !b->solid.inWorld) return rotation();
    return glm::slerp(physics_detail::ToGlm(b->previousPose.getRotation()), physics_detail::ToGlm(b->pose.getRotation()),
                      physics_detail::Alpha());
}

// The same fields that the copy constructor carries over. A new setting has to be added in both
// places to be registered and cloned. The body and pending velocities are in neither, being state
// of one instance.
TROLVANE_COMPONENT(Rigidbody, mass, drag, angularDrag, useGravity, isKinematic, interpolation, constraints);

// ---------------------------------------------------------------------------------------
// Settings and the system

void Physics::Init() { Engine::AddSystem(&System()); }

// The system is removed first, so that no further step is asked of a destroyed world.
void Physics::Shutdown() {
    Engine::RemoveSystem(&System());
    physics_detail::DestroyWorld();
}

void Physics::SyncTransforms() { physics_detail::SyncWorld(); }

void Physics::IgnoreLayerCollision(int layerA, int layerB, bool ignore) {
    if (layerA < 0 || layerA >= Layers::kCount || layerB < 0 || layerB >= Layers::kCount) {
        LogError("IgnoreLayerCollision: layers %d and %d are not both in 0..%d", layerA, layerB, Layers::kCount - 1);
        return;
    }
    // The table records which layers collide, the opposite of ignore, hence the negation here and
    // in the getter.
    physics_detail::SetLayerCollision(layerA, layerB, !ignore);
}

bool Physics::GetIgnoreLayerCollision(int layerA, int layerB) { return !physics_detail::LayerCollides(layerA, layerB); }

PhysicsStats Physics::Stats() { return physics_detail::WorldStats(); }
