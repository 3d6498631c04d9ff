// The physics world: placing colliders into bodies, following transforms, the fixed step,
// and the contact and trigger reports that follow it.

#include <algorithm>
#include <cmath>

#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>

#include "platform/physics/physics_internal.h"

namespace physics_detail {

namespace {

constexpr float kMinExtent = 1e-3f;  // no degenerate shapes, whatever the data says
constexpr int kMaxContacts = Collision::kMaxContacts;

// A touching (or overlapping) pair of colliders found in a step; `a` has the lower serial.
struct PairRecord {
    uint64_t key = 0;
    Collider* a = nullptr;
    Collider* b = nullptr;
    Ref<Collider> refA, refB;
    Ref<Rigidbody> rigidbodyA, rigidbodyB;
    glm::vec3 velocityA{0.0f}, velocityB{0.0f};
    int count = 0;
    glm::vec3 point[kMaxContacts]{};
    glm::vec3 normalToA[kMaxContacts]{};  // from b towards a
    float separation[kMaxContacts]{};
};

// Work queued by component callbacks, kept apart from the world so that it survives a
// rebuild of the world.
struct Queues {
    std::vector<Ref<Collider>> colliders;
    std::vector<Ref<Component>> owners;
    Queues() {
        colliders.reserve(4096);
        owners.reserve(256);
    }
};
Queues& Pending() {
    static Queues* queues = new Queues();  // lives for the program, like the objects it names
    return *queues;
}

uint32_t gLayerMasks[Layers::kCount];  // bit j of entry i: layers i and j collide
bool gLayerMasksReady = false;

void ResetLayerMasks() {
    for (uint32_t& m : gLayerMasks) m = 0xffffffffu;
    gLayerMasksReady = true;
}

}  // namespace

bool LayerCollides(int a, int b) {
    if (!gLayerMasksReady) ResetLayerMasks();
    if (a < 0 || a >= Layers::kCount || b < 0 || b >= Layers::kCount) return true;
    return (gLayerMasks[a] >> b) & 1u;
}

class DynamicsWorld;

// Lets only the pairs through that can report or respond: a trigger with anything that has a
// Rigidbody, a solid collider with a dynamic body. Static with static never pairs.
struct PairFilter : public btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        const Part* a = PartOfObject(static_cast<const btCollisionObject*>(p0->m_clientObject));
        const Part* b = PartOfObject(static_cast<const btCollisionObject*>(p1->m_clientObject));
        if (!a || !b || a->body == b->body) return false;
        const bool aBody = a->body->kind == BodyKind::rigidbody;
        const bool bBody = b->body->kind == BodyKind::rigidbody;
        if (a->trigger || b->trigger) return aBody || bBody;
        const bool aDynamic = aBody && !a->body->applied.kinematic;
        const bool bDynamic = bBody && !b->body->applied.kinematic;
        return aDynamic || bDynamic;
    }
};

struct World {
    PairFilter filter;
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    std::unique_ptr<DynamicsWorld> dynamics;

    std::vector<std::unique_ptr<Body>> bodies;  // creation order
    std::vector<Body*> touched;
    std::vector<PairRecord> contacts, previousContacts;
    std::vector<PairRecord> triggers, previousTriggers;
    std::vector<const PairRecord*> enters, exits;
    // Fast bodies stopped short in this step: where they started and how far they may go.
    struct Swept {
        btRigidBody* body = nullptr;
        btTransform start;
        float fraction = 1;
    };
    std::vector<Swept> swept;
    std::vector<Collider*> overlapScratch;
    btAlignedObjectArray<const btDbvtNode*> nodeStack;
    btAlignedObjectArray<const btDbvtNode*> treeStack;
    uint32_t bodySerial = 0;
    uint64_t steps = 0;
    bool dispatching = false;

    World();
    ~World();
};

// Bullet's step with one addition: right after the narrow phase (before the solver) the
// manifolds are read into pair records, and manifolds of pairs that must not touch are
// emptied so that the solver never pushes them apart.
class DynamicsWorld : public btDiscreteDynamicsWorld {
public:
    explicit DynamicsWorld(World& owner)
        : btDiscreteDynamicsWorld(&owner.dispatcher, &owner.broadphase, &owner.solver, &owner.configuration),
          owner_(owner) {}
    void performDiscreteCollisionDetection() override;
    void integrateTransforms(btScalar timeStep) override;

private:
    World& owner_;
};

namespace {

World* gWorld = nullptr;

Part* PartOfObjectImpl(const btCollisionObject* object) {
    return object ? static_cast<Part*>(object->getUserPointer()) : nullptr;
}

Collider* ChildAt(const Part& part, int index) {
    if (index < 0 || static_cast<size_t>(index) >= part.children.size()) return nullptr;
    return part.children[static_cast<size_t>(index)];
}

// Compound children of different colliders meet here before Bullet tests them: pairs on
// ignored layers are skipped. A compound itself (no collider) lets its children be tested.
bool ChildPairAllowed(const btCollisionShape* s0, const btCollisionShape* s1) {
    const auto* a = static_cast<const Collider*>(s0->getUserPointer());
    const auto* b = static_cast<const Collider*>(s1->getUserPointer());
    if (!a || !b) return true;
    return LayerCollides(a->gameObject().layer(), b->gameObject().layer());
}

// Every new contact point takes its material from the two child colliders, and remembers the
// revisions of both compounds so that a point made before a compound changed is never read
// with child indices that now mean another collider.
bool ContactAdded(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int, const btCollisionObjectWrapper* w1,
                  int, int) {
    const auto* a = static_cast<const Collider*>(w0->getCollisionShape()->getUserPointer());
    const auto* b = static_cast<const Collider*>(w1->getCollisionShape()->getUserPointer());
    if (a && b) {
        cp.m_combinedFriction = std::clamp(std::min(a->friction, b->friction), 0.0f, 10.0f);
        cp.m_combinedRestitution = std::clamp(std::max(a->bounciness, b->bounciness), 0.0f, 1.0f);
    }
    const Part* p0 = PartOfObjectImpl(w0->getCollisionObject());
    const Part* p1 = PartOfObjectImpl(w1->getCollisionObject());
    cp.m_partId0 = p0 ? p0->compound->getUpdateRevision() : -1;
    cp.m_partId1 = p1 ? p1->compound->getUpdateRevision() : -1;
    return true;
}

void Touch(World& w, Body& b) {
    if (b.touched) return;
    b.touched = true;
    w.touched.push_back(&b);
}

btTransform RootPose(const GameObject& root) {
    const Transform& t = root.transform();
    btTransform pose;
    pose.setOrigin(ToBt(t.position()));
    pose.setRotation(ToBt(glm::normalize(t.rotation())));
    return pose;
}

// Raw settings of a collider's shape, to notice edits: box size; sphere radius; capsule
// radius, height and axis.
glm::vec4 RawParams(const Collider& c) {
    switch (c.shapeKind()) {
        case Collider::ShapeKind::box: return {static_cast<const BoxCollider&>(c).size, 0.0f};
        case Collider::ShapeKind::sphere: return {static_cast<const SphereCollider&>(c).radius, 0.0f, 0.0f, 0.0f};
        case Collider::ShapeKind::capsule: {
            const auto& capsule = static_cast<const CapsuleCollider&>(c);
            return {capsule.radius, capsule.height, static_cast<float>(capsule.direction), 0.0f};
        }
    }
    return glm::vec4(0.0f);
}

float Finite(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// The capsule's dimensions change in place, which Bullet's own class does not offer.
class CapsuleShape : public btCapsuleShape {
public:
    CapsuleShape(int axis, float radius, float halfHeight) {
        m_upAxis = axis;
        Set(radius, halfHeight);
    }
    void Set(float radius, float halfHeight) {
        m_collisionMargin = radius;  // a capsule is all margin around its segment
        btVector3 d(radius, radius, radius);
        d[m_upAxis] = halfHeight;
        m_implicitShapeDimensions = d;
    }
};

void SetBoxExtents(btBoxShape& box, const btVector3& halfExtents) {
    // The margin sits inside the extents; it is reset before the new extents go in so that a
    // box that grows gets its full margin back.
    box.setMargin(CONVEX_DISTANCE_MARGIN);
    const btScalar m = box.getMargin();
    box.setImplicitShapeDimensions(halfExtents - btVector3(m, m, m));
    box.setSafeMargin(halfExtents);
}

btCollisionShape* NewShape(Collider::ShapeKind kind, glm::vec4 dims) {
    btCollisionShape* shape = nullptr;
    switch (kind) {
        case Collider::ShapeKind::box: {
            auto* box = new btBoxShape(ToBt(glm::vec3(dims)));
            SetBoxExtents(*box, ToBt(glm::vec3(dims)));
            shape = box;
            break;
        }
        case Collider::ShapeKind::sphere: shape = new btSphereShape(dims.x); break;
        case Collider::ShapeKind::capsule: shape = new CapsuleShape(static_cast<int>(dims.z), dims.x, dims.y); break;
    }
    return shape;
}

// Updates the shape's dimensions in place; false when it has to be made anew (capsule axis).
bool UpdateShape(btCollisionShape& shape, Collider::ShapeKind kind, glm::vec4 dims) {
    switch (kind) {
        case Collider::ShapeKind::box: SetBoxExtents(static_cast<btBoxShape&>(shape), ToBt(glm::vec3(dims))); return true;
        case Collider::ShapeKind::sphere: static_cast<btSphereShape&>(shape).setUnscaledRadius(dims.x); return true;
        case Collider::ShapeKind::capsule: {
            auto& capsule = static_cast<CapsuleShape&>(shape);
            if (capsule.getUpAxis() != static_cast<int>(dims.z)) return false;
            capsule.Set(dims.x, dims.y);
            return true;
        }
    }
    return false;
}

// Where a collider sits in its body's frame and how big it is, from the transforms now.
void ChildPlacement(Collider& c, const Body& b, btTransform& local, glm::vec4& dims) {
    const Transform& rt = b.root->transform();
    const Transform& ct = c.transform();
    const glm::quat rootInverse = glm::inverse(glm::normalize(rt.rotation()));
    const glm::vec3 rootPosition = rt.position();
    const glm::quat q = glm::normalize(ct.rotation());
    const glm::vec3 scale = ct.lossyScale();
    const glm::vec3 centre = ct.position() + q * (scale * LocalCenter(c));
    local.setOrigin(ToBt(rootInverse * (centre - rootPosition)));
    local.setRotation(ToBt(glm::normalize(rootInverse * q)));
    dims = WorldDims(c, scale);
    Access::RelVersion(c) = ct.changeCount() - rt.changeCount();
    Access::AppliedCenter(c) = LocalCenter(c);
    Access::AppliedDims(c) = RawParams(c);
    Access::AppliedTrigger(c) = c.isTrigger;
}

void AddChild(World& w, Part& part, Collider& c) {
    btTransform local;
    glm::vec4 dims;
    ChildPlacement(c, *part.body, local, dims);
    btCollisionShape*& shape = Access::Shape(c);
    if (shape && !UpdateShape(*shape, Access::Kind(c), dims)) {
        delete shape;
        shape = nullptr;
    }
    if (!shape) {
        shape = NewShape(Access::Kind(c), dims);
        shape->setUserPointer(&c);
    }
    part.compound->addChildShape(local, shape);
    Access::ChildIndex(c) = static_cast<int>(part.children.size());
    part.children.push_back(&c);
    Access::PartOf(c) = &part;
    part.changed = true;
    Touch(w, *part.body);
}

void RemoveChild(World& w, Collider& c) {
    Part& part = *Access::PartOf(c);
    const int index = Access::ChildIndex(c);
    part.compound->removeChildShapeByIndex(index);  // the last child moves into the gap
    part.boundsDirty = true;
    Collider* last = part.children.back();
    part.children[static_cast<size_t>(index)] = last;
    Access::ChildIndex(*last) = index;
    part.children.pop_back();
    Access::PartOf(c) = nullptr;
    Access::ChildIndex(c) = -1;
    part.changed = true;
    Touch(w, *part.body);
}

// Moves a child to its current placement inside its compound; false when its shape must be
// rebuilt (it then has to leave and re-enter the compound).
bool UpdateChild(World& w, Collider& c) {
    Part& part = *Access::PartOf(c);
    btTransform local;
    glm::vec4 dims;
    ChildPlacement(c, *part.body, local, dims);
    if (!UpdateShape(*Access::Shape(c), Access::Kind(c), dims)) return false;
    part.compound->updateChildTransform(Access::ChildIndex(c), local, false);
    part.boundsDirty = true;
    part.changed = true;
    Touch(w, *part.body);
    return true;
}

std::unique_ptr<Body> MakeBody(World& w, BodyKind kind, Component& owner) {
    auto b = std::make_unique<Body>();
    b->kind = kind;
    b->owner = &owner;
    b->root = &owner.gameObject();
    b->serial = ++w.bodySerial;
    if (kind == BodyKind::rigidbody) b->rigidbody = static_cast<Rigidbody*>(&owner);
    for (Part* part : {&b->solid, &b->trigger}) {
        part->body = b.get();
        part->trigger = part == &b->trigger;
        // Track chunks have many children: a tree finds the few near a body. Bodies and single
        // colliders have one or two: a plain list is cheaper.
        part->compound = new btCompoundShape(kind == BodyKind::group);
        part->compound->setUserPointer(nullptr);
        if (kind == BodyKind::rigidbody && !part->trigger) {
            btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, part->compound, btVector3(0, 0, 0));
            info.m_linearSleepingThreshold = 0.1f;
            info.m_angularSleepingThreshold = 0.1f;
            auto* rb = new btRigidBody(info);
            rb->setFlags(rb->getFlags() | BT_DISABLE_WORLD_GRAVITY);
            part->object = rb;
        } else {
            part->object = new btCollisionObject();
            part->object->setCollisionShape(part->compound);
        }
        int flags = part->object->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
        if (part->trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
        if (kind != BodyKind::rigidbody) flags |= btCollisionObject::CF_STATIC_OBJECT;
        else if (part->trigger) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
        part->object->setCollisionFlags(flags);
        part->object->setUserPointer(part);
    }
    return b;
}

Body& RegisterBody(World& w, std::unique_ptr<Body> b) {
    Body& ref = *b;
    w.bodies.push_back(std::move(b));
    Touch(w, ref);
    return ref;
}

Body* BodyForRigidbody(World& w, Rigidbody& rb) {
    Body*& body = Access::BodyOf(rb);
    if (!body) body = &RegisterBody(w, MakeBody(w, BodyKind::rigidbody, rb));
    return body;
}

Body* BodyForGroup(World& w, PhysicsGroup& g) {
    Body*& body = Access::BodyOf(g);
    if (!body) body = &RegisterBody(w, MakeBody(w, BodyKind::group, g));
    return body;
}

Body* BodyForSingle(World& w, Collider& c) {
    Body*& body = Access::Single(c);
    if (!body) body = &RegisterBody(w, MakeBody(w, BodyKind::single, c));
    return body;
}

// The part a live collider belongs in: the nearest Rigidbody above it, else the nearest
// enabled group, else a body of its own.
Part* TargetPart(World& w, Collider& c) {
    Rigidbody* rb = nullptr;
    PhysicsGroup* group = nullptr;
    for (GameObject* o = &c.gameObject(); o; o = o->parent()) {
        if (auto* r = o->GetComponent<Rigidbody>(); r && r->isActiveAndEnabled()) {
            rb = r;
            break;
        }
        if (!group)
            if (auto* g = o->GetComponent<PhysicsGroup>(); g && g->isActiveAndEnabled()) group = g;
    }
    Body* b = rb ? BodyForRigidbody(w, *rb) : group ? BodyForGroup(w, *group) : BodyForSingle(w, c);
    return c.isTrigger ? &b->trigger : &b->solid;
}

void Place(World& w, Collider& c) {
    Part* want = c.isActiveAndEnabled() ? TargetPart(w, c) : nullptr;
    Part* current = Access::PartOf(c);
    if (current == want) {
        if (want && !UpdateChild(w, c)) {
            RemoveChild(w, c);
            AddChild(w, *want, c);
        }
        return;
    }
    if (current) RemoveChild(w, c);
    if (want) AddChild(w, *want, c);
}

void QueueSubtree(GameObject& o) {
    for (int i = 0; i < o.componentCount(); ++i)
        if (auto* c = dynamic_cast<Collider*>(o.component(i)); c && (c->isActiveAndEnabled() || Access::PartOf(*c)))
            QueueCollider(*c);
    for (int i = 0; i < o.childCount(); ++i) QueueSubtree(*o.child(i));
}

void ApplyRigidbodySettings(World& w, Body& b);

void AddPart(World& w, Body& b, Part& part) {
    // A Rigidbody's trigger half joins at the pose of its solid half; anything else starts
    // from its root's transform.
    btTransform pose;
    if (b.kind == BodyKind::rigidbody && part.trigger && b.solid.inWorld) {
        pose = b.solid.object->getWorldTransform();
    } else {
        b.pose = RootPose(*b.root);
        b.syncedVersion = b.root->transform().changeCount();
        b.syncedScale = b.root->transform().lossyScale();
        b.previousPose = b.pose;
        pose = b.pose;
    }
    part.object->setWorldTransform(pose);
    part.object->setInterpolationWorldTransform(pose);
    if (auto* rb = btRigidBody::upcast(part.object); rb && !part.trigger) {
        Rigidbody& component = *b.rigidbody;
        b.applied.kinematic = !component.isKinematic;  // every setting is applied afresh
        ApplyRigidbodySettings(w, b);
        rb->setLinearVelocity(btVector3(0, 0, 0));
        rb->setAngularVelocity(btVector3(0, 0, 0));
        w.dynamics->addRigidBody(rb, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
        part.inWorld = true;
        if (component.isKinematic) {
            rb->forceActivationState(DISABLE_DEACTIVATION);
        } else {
            rb->forceActivationState(ACTIVE_TAG);
            rb->activate(true);
            rb->setLinearVelocity(ToBt(Access::PendingVelocity(component)) * rb->getLinearFactor());
            rb->setAngularVelocity(ToBt(Access::PendingAngularVelocity(component)) * rb->getAngularFactor());
        }
    } else {
        w.dynamics->addCollisionObject(part.object, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
        part.inWorld = true;
        // Static halves are never updated by Bullet on its own (that is what made separately
        // moved statics slow); this module moves them and refreshes their bounds itself.
        part.object->forceActivationState(b.kind == BodyKind::rigidbody ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
    }
    part.changed = true;
}

void RemovePart(World& w, Part& part) {
    if (auto* rb = btRigidBody::upcast(part.object); rb && !part.trigger) {
        w.dynamics->removeRigidBody(rb);
        Access::PendingVelocity(*part.body->rigidbody) = glm::vec3(0.0f);
        Access::PendingAngularVelocity(*part.body->rigidbody) = glm::vec3(0.0f);
    } else {
        w.dynamics->removeCollisionObject(part.object);
    }
    part.inWorld = false;
}

// Puts every touched body's halves into the world or takes them out, by content and owner.
void RefreshTouched(World& w) {
    for (size_t i = 0; i < w.touched.size(); ++i) {
        Body& b = *w.touched[i];
        b.touched = false;
        const bool ownerLive = b.owner->isActiveAndEnabled();
        for (Part* part : {&b.solid, &b.trigger}) {
            const bool keepEmpty = b.kind == BodyKind::rigidbody && !part->trigger;
            const bool want = ownerLive && (keepEmpty || !part->children.empty());
            if (part->boundsDirty) {
                part->compound->recalculateLocalAabb();
                part->boundsDirty = false;
            }
            if (want && !part->inWorld) AddPart(w, b, *part);
            else if (!want && part->inWorld) RemovePart(w, *part);
            else if (part->inWorld && part->changed) w.dynamics->updateSingleAabb(part->object);
        }
        if (b.kind == BodyKind::rigidbody && b.solid.inWorld && b.solid.changed) {
            b.applied.mass = -1;  // the shape changed: inertia again
            ApplyRigidbodySettings(w, b);
        }
    }
    w.touched.clear();
}

// Reads the Rigidbody's public settings into Bullet when they differ from what was applied.
void ApplyRigidbodySettings(World& w, Body& b) {
    Rigidbody& rb = *b.rigidbody;
    auto* body = btRigidBody::upcast(b.solid.object);
    RigidbodyState want;
    want.kinematic = rb.isKinematic;
    want.gravity = rb.useGravity;
    want.mass = Finite(rb.mass, 1.0f) > 1e-6f ? Finite(rb.mass, 1.0f) : 1e-6f;
    want.drag = std::max(0.0f, Finite(rb.drag, 0.0f));
    want.angularDrag = std::max(0.0f, Finite(rb.angularDrag, 0.0f));
    want.constraints = rb.constraints;
    want.gravityVector = Physics::gravity;
    RigidbodyState& applied = b.applied;
    if (want.kinematic == applied.kinematic && want.gravity == applied.gravity && want.mass == applied.mass &&
        want.drag == applied.drag && want.angularDrag == applied.angularDrag && want.constraints == applied.constraints &&
        want.gravityVector == applied.gravityVector)
        return;

    const bool kinematicChanged = want.kinematic != applied.kinematic;
    const bool inWorld = b.solid.inWorld;
    // Bullet sorts bodies into static, kinematic and dynamic when they are added, so a change
    // of kind means leaving and joining the world again.
    if (kinematicChanged && inWorld) w.dynamics->removeRigidBody(body);

    btVector3 inertia(0, 0, 0);
    if (want.kinematic) {
        body->setMassProps(0, inertia);
        body->setCollisionFlags((body->getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT) |
                                btCollisionObject::CF_KINEMATIC_OBJECT);
    } else {
        b.solid.compound->calculateLocalInertia(want.mass, inertia);
        body->setCollisionFlags(body->getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
        body->setMassProps(want.mass, inertia);
    }
    body->updateInertiaTensor();
    const btVector3 g = want.gravity && !want.kinematic ? ToBt(want.gravityVector) : btVector3(0, 0, 0);
    body->setGravity(g);
    // A drag of d per second takes exp(-d) of the speed away per second, Bullet's damping the
    // fraction lost per second.
    body->setDamping(1.0f - std::exp(-want.drag), 1.0f - std::exp(-want.angularDrag));
    auto axis = [&](RigidbodyConstraints flag) { return HasConstraint(want.constraints, flag) ? 0.0f : 1.0f; };
    body->setLinearFactor(btVector3(axis(RigidbodyConstraints::freezePositionX), axis(RigidbodyConstraints::freezePositionY),
                                    axis(RigidbodyConstraints::freezePositionZ)));
    body->setAngularFactor(btVector3(axis(RigidbodyConstraints::freezeRotationX), axis(RigidbodyConstraints::freezeRotationY),
                                     axis(RigidbodyConstraints::freezeRotationZ)));
    body->setLinearVelocity(body->getLinearVelocity() * body->getLinearFactor());
    body->setAngularVelocity(body->getAngularVelocity() * body->getAngularFactor());

    if (kinematicChanged) {
        body->setLinearVelocity(btVector3(0, 0, 0));
        body->setAngularVelocity(btVector3(0, 0, 0));
        body->setInterpolationWorldTransform(body->getWorldTransform());
    }
    applied = want;
    if (kinematicChanged && inWorld) w.dynamics->addRigidBody(body, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
    if (inWorld) {
        if (want.kinematic) body->forceActivationState(DISABLE_DEACTIVATION);
        else if (kinematicChanged) {
            body->forceActivationState(ACTIVE_TAG);
            body->activate(true);
        }
    }
}

// Wakes sleeping dynamic bodies that touch a static half that moved or changed, so that they
// notice the ground moving or vanishing under them.
void WakeNear(World& w, const Part& part) {
    btVector3 minA, maxA;
    part.object->getCollisionShape()->getAabb(part.object->getWorldTransform(), minA, maxA);
    for (auto& bp : w.bodies) {
        Body& b = *bp;
        if (b.kind != BodyKind::rigidbody || !b.solid.inWorld || b.applied.kinematic) continue;
        btCollisionObject* o = b.solid.object;
        if (o->getActivationState() != ISLAND_SLEEPING) continue;
        btVector3 minB, maxB;
        o->getCollisionShape()->getAabb(o->getWorldTransform(), minB, maxB);
        const btScalar pad = 0.05f;
        if (minA.x() - pad <= maxB.x() && minB.x() <= maxA.x() + pad && minA.y() - pad <= maxB.y() &&
            minB.y() <= maxA.y() + pad && minA.z() - pad <= maxB.z() && minB.z() <= maxA.z() + pad)
            o->activate(true);
    }
}

void SetPartPose(World& w, Part& part, const btTransform& pose) {
    if (!part.inWorld) return;
    part.object->setWorldTransform(pose);
    part.object->setInterpolationWorldTransform(pose);
    w.dynamics->updateSingleAabb(part.object);
    part.changed = true;
}

// Follows every body's transform: a moved root moves its halves (a Rigidbody is teleported,
// or led when kinematic); children whose own placement, size or parent changed are updated.
void SyncBodies(World& w) {
    for (auto& bp : w.bodies) {
        Body& b = *bp;
        if (!b.solid.inWorld && !b.trigger.inWorld) continue;
        if (b.kind == BodyKind::rigidbody) ApplyRigidbodySettings(w, b);
        const Transform& rt = b.root->transform();
        const uint64_t rootCount = rt.changeCount();
        bool rescaled = false;
        if (rootCount != b.syncedVersion) {
            const glm::vec3 scale = rt.lossyScale();
            rescaled = scale != b.syncedScale;
            b.syncedScale = scale;
            b.pose = RootPose(*b.root);
            b.syncedVersion = rootCount;
            if (b.kind == BodyKind::rigidbody) {
                auto* body = btRigidBody::upcast(b.solid.object);
                body->setWorldTransform(b.pose);
                // A kinematic body keeps the old pose as its interpolation start, so Bullet
                // derives its velocity from the move; a dynamic one is teleported.
                if (!b.applied.kinematic) {
                    body->setInterpolationWorldTransform(b.pose);
                    body->activate(true);
                    b.previousPose = b.pose;  // a teleport is drawn where it lands, not slid to
                }
                w.dynamics->updateSingleAabb(body);
                if (b.trigger.inWorld) SetPartPose(w, b.trigger, b.pose);
            } else {
                SetPartPose(w, b.solid, b.pose);
                SetPartPose(w, b.trigger, b.pose);
            }
        }
        // While nothing below the root moved, joined or left, the children keep their places
        // in the body: only their own settings can have changed.
        const uint64_t below = rt.descendantChangeCount();
        const bool moved = rescaled || below != b.syncedBelow;
        b.syncedBelow = below;
        for (Part* part : {&b.solid, &b.trigger}) {
            for (size_t i = 0; i < part->children.size(); ++i) {
                Collider& c = *part->children[i];
                if (c.isTrigger != Access::AppliedTrigger(c)) {
                    QueueCollider(c);  // changed half: placed again below
                    continue;
                }
                if (moved) {
                    const GameObject* o = &c.gameObject();
                    while (o && o != b.root) o = o->parent();
                    if (!o) {
                        QueueCollider(c);  // left its body: placed again below
                        continue;
                    }
                }
                if (rescaled || (moved && c.transform().changeCount() - rootCount != Access::RelVersion(c)) ||
                    LocalCenter(c) != Access::AppliedCenter(c) || RawParams(c) != Access::AppliedDims(c)) {
                    if (!UpdateChild(w, c)) QueueCollider(c);
                }
            }
        }
    }
    Flush();
    RefreshTouched(w);
    bool anySleeping = false;
    for (auto& bp : w.bodies)
        anySleeping |= bp->kind == BodyKind::rigidbody && bp->solid.inWorld &&
                       bp->solid.object->getActivationState() == ISLAND_SLEEPING;
    for (auto& bp : w.bodies)
        for (Part* part : {&bp->solid, &bp->trigger}) {
            if (anySleeping && part->changed && part->inWorld && bp->kind != BodyKind::rigidbody) WakeNear(w, *part);
            part->changed = false;
        }
}

// After the step: dynamic bodies write their pose back to their transforms.
void WriteBack(World& w) {
    for (auto& bp : w.bodies) {
        Body& b = *bp;
        if (b.kind != BodyKind::rigidbody || !b.solid.inWorld) continue;
        auto* body = btRigidBody::upcast(b.solid.object);
        if (!b.applied.kinematic && body->isActive()) {
            const btTransform& t = body->getWorldTransform();
            Transform& transform = b.root->transform();
            transform.SetPosition(ToGlm(t.getOrigin()));
            transform.SetRotation(ToGlm(t.getRotation()));
            b.pose = t;
            b.syncedVersion = transform.changeCount();
            w.dynamics->updateSingleAabb(body);
        }
        if (b.trigger.inWorld) SetPartPose(w, b.trigger, body->getWorldTransform());
        b.trigger.changed = false;
    }
}

glm::vec3 PartVelocity(const Part& part) {
    if (const auto* rb = btRigidBody::upcast(part.object); rb && !part.trigger) return ToGlm(rb->getLinearVelocity());
    return glm::vec3(0.0f);
}

Ref<Rigidbody> PartRigidbody(const Part& part) {
    return part.body->kind == BodyKind::rigidbody ? Ref<Rigidbody>(part.body->rigidbody) : Ref<Rigidbody>();
}

void CollectManifolds(World& w) {
    w.contacts.clear();
    w.triggers.clear();
    const int manifolds = w.dispatcher.getNumManifolds();
    for (int i = 0; i < manifolds; ++i) {
        btPersistentManifold* m = w.dispatcher.getManifoldByIndexInternal(i);
        const int points = m->getNumContacts();
        if (points == 0) continue;
        Part* p0 = PartOfObjectImpl(m->getBody0());
        Part* p1 = PartOfObjectImpl(m->getBody1());
        if (!p0 || !p1) continue;
        const btManifoldPoint& first = m->getContactPoint(0);
        // Points made before a compound changed may name children by old indices: skip them
        // (their pair is tested afresh once a body in it is awake).
        if (first.m_partId0 != p0->compound->getUpdateRevision() || first.m_partId1 != p1->compound->getUpdateRevision())
            continue;
        Collider* c0 = ChildAt(*p0, first.m_index0);
        Collider* c1 = ChildAt(*p1, first.m_index1);
        if (!c0 || !c1) continue;
        if (!LayerCollides(c0->gameObject().layer(), c1->gameObject().layer())) {
            m->clearManifold();  // the layers stopped colliding while touching: let go now
            continue;
        }
        const bool trigger = p0->trigger || p1->trigger;
        if (trigger) {
            bool overlap = false;
            for (int k = 0; k < points; ++k) overlap |= m->getContactPoint(k).getDistance() < 0;
            if (!overlap) continue;
        }
        const bool zeroFirst = c0->serial() < c1->serial();
        PairRecord r;
        r.a = zeroFirst ? c0 : c1;
        r.b = zeroFirst ? c1 : c0;
        r.key = (static_cast<uint64_t>(r.a->serial()) << 32) | r.b->serial();
        r.refA = r.a;
        r.refB = r.b;
        const Part& pa = zeroFirst ? *p0 : *p1;
        const Part& pb = zeroFirst ? *p1 : *p0;
        r.rigidbodyA = PartRigidbody(pa);
        r.rigidbodyB = PartRigidbody(pb);
        if (trigger) {
            w.triggers.push_back(r);
            continue;
        }
        r.velocityA = PartVelocity(pa);
        r.velocityB = PartVelocity(pb);
        r.count = std::min(points, kMaxContacts);
        for (int k = 0; k < r.count; ++k) {
            const btManifoldPoint& p = m->getContactPoint(k);
            const glm::vec3 normalOn1 = ToGlm(p.m_normalWorldOnB);  // from body 1 towards body 0
            r.point[k] = 0.5f * (ToGlm(p.m_positionWorldOnA) + ToGlm(p.m_positionWorldOnB));
            r.normalToA[k] = zeroFirst ? normalOn1 : -normalOn1;
            r.separation[k] = p.getDistance();
        }
        w.contacts.push_back(r);
    }
    auto byKey = [](const PairRecord& x, const PairRecord& y) { return x.key < y.key; };
    std::sort(w.contacts.begin(), w.contacts.end(), byKey);
    std::sort(w.triggers.begin(), w.triggers.end(), byKey);
    // One record per pair of colliders, whatever Bullet split them into.
    auto merge = [](std::vector<PairRecord>& list) {
        size_t out = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            if (out > 0 && list[out - 1].key == list[i].key) {
                PairRecord& into = list[out - 1];
                for (int k = 0; k < list[i].count && into.count < kMaxContacts; ++k, ++into.count) {
                    into.point[into.count] = list[i].point[k];
                    into.normalToA[into.count] = list[i].normalToA[k];
                    into.separation[into.count] = list[i].separation[k];
                }
                continue;
            }
            if (out != i) list[out] = list[i];
            ++out;
        }
        list.resize(out);
    };
    merge(w.contacts);
    merge(w.triggers);
}

// Calls `hook` on every enabled component of the receiving collider's object, then of its
// body's object when that is another one. Handles are checked before every call, so a
// callback may deactivate or destroy anything.
template <class Hook>
void Deliver(const Ref<Collider>& self, const Ref<Collider>& other, const Ref<Rigidbody>& selfBody, Hook hook) {
    Collider* receiver = self.Get();
    if (!receiver || !other.Get()) return;
    GameObject* targets[2] = {&receiver->gameObject(), nullptr};
    if (Rigidbody* rb = selfBody.Get(); rb && &rb->gameObject() != targets[0]) targets[1] = &rb->gameObject();
    for (GameObject* target : targets) {
        if (!target) continue;
        const Ref<GameObject> targetRef(target);
        for (int i = 0;; ++i) {
            if (!self.Get() || !other.Get()) return;
            if (!targetRef.Get() || !target->activeInHierarchy() || i >= target->componentCount()) break;
            Component* component = target->component(i);
            if (component->isActiveAndEnabled()) hook(*component);
        }
    }
}

void BuildCollision(const PairRecord& r, bool sideA, bool enter, Collision& out) {
    Collider* self = sideA ? r.a : r.b;
    Collider* other = sideA ? r.b : r.a;
    out.collider = other;
    out.gameObject = &other->gameObject();
    out.rigidbody = (sideA ? r.rigidbodyB : r.rigidbodyA).Get();
    out.transform = &other->transform();
    out.relativeVelocity = enter ? (sideA ? r.velocityB - r.velocityA : r.velocityA - r.velocityB) : glm::vec3(0.0f);
    out.contactCount = enter ? r.count : 0;
    for (int k = 0; k < out.contactCount; ++k) {
        ContactPoint& cp = out.contacts[k];
        cp.point = r.point[k];
        cp.normal = sideA ? r.normalToA[k] : -r.normalToA[k];
        cp.separation = r.separation[k];
        cp.thisCollider = self;
        cp.otherCollider = other;
    }
}

void DiffPairs(const std::vector<PairRecord>& now, const std::vector<PairRecord>& before,
               std::vector<const PairRecord*>& enters, std::vector<const PairRecord*>& exits) {
    enters.clear();
    exits.clear();
    size_t i = 0, j = 0;
    while (i < now.size() || j < before.size()) {
        if (j == before.size() || (i < now.size() && now[i].key < before[j].key)) enters.push_back(&now[i++]);
        else if (i == now.size() || before[j].key < now[i].key) exits.push_back(&before[j++]);
        else {
            ++i;  // touching before and now: nothing to report
            ++j;
        }
    }
}

// Collision reports first (new contacts, then ended ones), then trigger reports, each in
// the order of the colliders' serials.
void Dispatch(World& w) {
    w.dispatching = true;
    DiffPairs(w.contacts, w.previousContacts, w.enters, w.exits);
    for (int phase = 0; phase < 2; ++phase) {
        const bool enter = phase == 0;
        for (const PairRecord* r : enter ? w.enters : w.exits) {
            for (int side = 0; side < 2; ++side) {
                const bool sideA = side == 0;
                Collision collision;
                if (!r->refA.Get() || !r->refB.Get()) break;
                BuildCollision(*r, sideA, enter, collision);
                Deliver(sideA ? r->refA : r->refB, sideA ? r->refB : r->refA, sideA ? r->rigidbodyA : r->rigidbodyB,
                        [&](Component& c) {
                            if (enter) c.OnCollisionEnter(collision);
                            else c.OnCollisionExit(collision);
                        });
            }
        }
    }
    DiffPairs(w.triggers, w.previousTriggers, w.enters, w.exits);
    for (int phase = 0; phase < 2; ++phase) {
        const bool enter = phase == 0;
        for (const PairRecord* r : enter ? w.enters : w.exits) {
            for (int side = 0; side < 2; ++side) {
                const bool sideA = side == 0;
                const Ref<Collider>& other = sideA ? r->refB : r->refA;
                Deliver(sideA ? r->refA : r->refB, other, sideA ? r->rigidbodyA : r->rigidbodyB, [&](Component& c) {
                    if (Collider* o = other.Get()) {
                        if (enter) c.OnTriggerEnter(*o);
                        else c.OnTriggerExit(*o);
                    }
                });
            }
        }
    }
    std::swap(w.contacts, w.previousContacts);
    std::swap(w.triggers, w.previousTriggers);
    w.dispatching = false;
}

void DetachAll(World& w) {
    for (auto& bp : w.bodies) {
        Body& b = *bp;
        for (Part* part : {&b.solid, &b.trigger}) {
            for (Collider* c : part->children) {
                Access::PartOf(*c) = nullptr;
                Access::ChildIndex(*c) = -1;
                if (c->isActiveAndEnabled()) QueueCollider(*c);  // joins a later world
            }
            part->children.clear();
        }
        if (b.kind == BodyKind::rigidbody) Access::BodyOf(*b.rigidbody) = nullptr;
        else if (b.kind == BodyKind::group) Access::BodyOf(*static_cast<PhysicsGroup*>(b.owner)) = nullptr;
        else Access::Single(*static_cast<Collider*>(b.owner)) = nullptr;
        if (b.kind != BodyKind::single && b.owner->isActiveAndEnabled()) QueueOwner(*b.owner);
    }
}

void DeleteBodyObjects(World& w, Body& b) {
    for (Part* part : {&b.solid, &b.trigger}) {
        if (part->inWorld) RemovePart(w, *part);
        delete part->object;
        delete part->compound;
        part->object = nullptr;
        part->compound = nullptr;
    }
}

}  // namespace

World::World() {
    dynamics = std::make_unique<DynamicsWorld>(*this);
    broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&filter);
    // Only bodies that move or changed get new bounds: static halves are refreshed by hand.
    dynamics->setForceUpdateAllAabbs(false);
    // Moved bounds are paired once per step, both trees against each other, instead of two
    // tree walks per moved object as it moves: a track of separately moved statics moves
    // hundreds a step.
    broadphase.m_deferedcollide = true;
    dynamics->setGravity(btVector3(0, 0, 0));  // each body carries its own
    contacts.reserve(256);
    previousContacts.reserve(256);
    triggers.reserve(256);
    previousTriggers.reserve(256);
    enters.reserve(256);
    exits.reserve(256);
    swept.reserve(64);
    touched.reserve(1024);
    bodies.reserve(1024);
    overlapScratch.reserve(4096);
    nodeStack.reserve(256);
    treeStack.reserve(256);
    gCompoundChildShapePairCallback = &ChildPairAllowed;
    gCompoundCompoundChildShapePairCallback = &ChildPairAllowed;
    gContactAddedCallback = &ContactAdded;
}

World::~World() {
    DetachAll(*this);
    for (auto& b : bodies) DeleteBodyObjects(*this, *b);
    bodies.clear();
    dynamics.reset();
}

void DynamicsWorld::performDiscreteCollisionDetection() {
    btDiscreteDynamicsWorld::performDiscreteCollisionDetection();
    CollectManifolds(owner_);
}

// A dynamic body that would move further in one step than half its thinnest collider could
// pass through a floor (or sink so deep that it is pushed out beneath): it is swept along its
// move instead and stops where it first meets a solid collider, and the next step's contact
// holds it there. Bullet sweeps only bodies of one convex shape, and ours are compounds.
void DynamicsWorld::integrateTransforms(btScalar timeStep) {
    std::vector<World::Swept>& swept = owner_.swept;
    swept.clear();
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
        btRigidBody* body = m_nonStaticRigidBodies[i];
        const Part* part = PartOfObjectImpl(body);
        if (!part || !body->isActive() || body->isStaticOrKinematicObject()) continue;
        const float thinnest = ThinnestHalf(*part);
        btTransform predicted;
        body->predictIntegratedTransform(timeStep, predicted);
        const btVector3 move = predicted.getOrigin() - body->getWorldTransform().getOrigin();
        if (thinnest <= 0 || move.length2() <= thinnest * thinnest) continue;
        const float fraction = SweptFraction(*this, *part, body->getWorldTransform(), predicted);
        if (fraction < 1) swept.push_back({body, body->getWorldTransform(), fraction});
    }
    btDiscreteDynamicsWorld::integrateTransforms(timeStep);
    for (const World::Swept& s : swept) {
        s.body->setWorldTransform(s.start);
        btTransform reached;
        s.body->predictIntegratedTransform(timeStep * s.fraction, reached);
        s.body->proceedToTransform(reached);
    }
}

World* CurrentWorld() { return gWorld; }

World& GetWorld() {
    if (!gWorld) {
        InstallBulletAllocator();
        if (!gLayerMasksReady) ResetLayerMasks();
        gWorld = new World();
    }
    return *gWorld;
}

btDbvtBroadphase& Broadphase(World& w) { return w.broadphase; }
std::vector<Collider*>& OverlapScratch(World& w) { return w.overlapScratch; }
btAlignedObjectArray<const btDbvtNode*>& NodeStack(World& w) { return w.nodeStack; }
btAlignedObjectArray<const btDbvtNode*>& TreeStack(World& w) { return w.treeStack; }
Part* PartOfObject(const btCollisionObject* object) { return PartOfObjectImpl(object); }

void QueueCollider(Collider& c) {
    if (Access::Dirty(c)) return;
    Access::Dirty(c) = true;
    Pending().colliders.push_back(Ref<Collider>(&c));
}

void QueueOwner(Component& owner) {
    bool* dirty = nullptr;
    if (auto* rb = dynamic_cast<Rigidbody*>(&owner)) dirty = &Access::Dirty(*rb);
    else if (auto* g = dynamic_cast<PhysicsGroup*>(&owner)) dirty = &Access::Dirty(*g);
    if (!dirty || *dirty) return;
    *dirty = true;
    Pending().owners.push_back(Ref<Component>(&owner));
}

void Flush() {
    Queues& q = Pending();
    if (q.colliders.empty() && q.owners.empty()) return;
    World& w = GetWorld();
    for (size_t i = 0; i < q.owners.size(); ++i) {
        Component* owner = q.owners[i].Get();
        if (!owner) continue;
        if (auto* rb = dynamic_cast<Rigidbody*>(owner)) {
            Access::Dirty(*rb) = false;
            if (rb->isActiveAndEnabled()) BodyForRigidbody(w, *rb);
            if (Body* b = Access::BodyOf(*rb)) Touch(w, *b);
        } else if (auto* g = dynamic_cast<PhysicsGroup*>(owner)) {
            Access::Dirty(*g) = false;
            if (Body* b = Access::BodyOf(*g)) Touch(w, *b);
        }
        QueueSubtree(owner->gameObject());
    }
    q.owners.clear();
    for (size_t i = 0; i < q.colliders.size(); ++i) {
        Collider* c = q.colliders[i].Get();
        if (!c) continue;
        Access::Dirty(*c) = false;
        Place(w, *c);
    }
    q.colliders.clear();
    RefreshTouched(w);
}

void ForgetCollider(Collider& c) {
    if (World* w = gWorld) {
        if (Access::PartOf(c)) RemoveChild(*w, c);
        if (Access::Single(c)) ForgetBody(Access::Single(c));
        RefreshTouched(*w);
    }
    delete Access::Shape(c);
    Access::Shape(c) = nullptr;
}

void ForgetBody(Body*& body) {
    World* w = gWorld;
    if (!body || !w) {
        body = nullptr;
        return;
    }
    Body* b = body;
    body = nullptr;
    for (Part* part : {&b->solid, &b->trigger}) {
        while (!part->children.empty()) {
            Collider& c = *part->children.back();
            RemoveChild(*w, c);
            if (c.isActiveAndEnabled()) QueueCollider(c);  // finds another body at the next flush
        }
    }
    if (b->touched) std::erase(w->touched, b);
    DeleteBodyObjects(*w, *b);
    std::erase_if(w->bodies, [b](const std::unique_ptr<Body>& p) { return p.get() == b; });
}

btRigidBody* LiveBody(Rigidbody& rb) {
    Body* b = Access::BodyOf(rb);
    if (!b || !b->solid.inWorld) return nullptr;
    ApplyRigidbodySettings(GetWorld(), *b);
    return btRigidBody::upcast(b->solid.object);
}

glm::vec3 LocalCenter(const Collider& c) {
    switch (c.shapeKind()) {
        case Collider::ShapeKind::box: return static_cast<const BoxCollider&>(c).center;
        case Collider::ShapeKind::sphere: return static_cast<const SphereCollider&>(c).center;
        case Collider::ShapeKind::capsule: return static_cast<const CapsuleCollider&>(c).center;
    }
    return glm::vec3(0.0f);
}

glm::vec4 WorldDims(const Collider& c, glm::vec3 lossyScale) {
    const glm::vec3 s = glm::abs(lossyScale);
    auto extent = [](float v) { return std::max(kMinExtent, Finite(v, kMinExtent)); };
    switch (c.shapeKind()) {
        case Collider::ShapeKind::box: {
            const glm::vec3 half = 0.5f * glm::abs(static_cast<const BoxCollider&>(c).size) * s;
            return {extent(half.x), extent(half.y), extent(half.z), 0.0f};
        }
        case Collider::ShapeKind::sphere:
            return {extent(std::abs(static_cast<const SphereCollider&>(c).radius) * std::max({s.x, s.y, s.z})), 0.0f, 0.0f,
                    0.0f};
        case Collider::ShapeKind::capsule: {
            const auto& capsule = static_cast<const CapsuleCollider&>(c);
            const int axis = std::clamp(capsule.direction, 0, 2);
            const float radial = std::max(s[(axis + 1) % 3], s[(axis + 2) % 3]);
            const float radius = extent(std::abs(capsule.radius) * radial);
            const float halfHeight = std::max(0.0f, Finite(0.5f * std::abs(capsule.height) * s[axis], 0.0f) - radius);
            return {radius, halfHeight, static_cast<float>(axis), 0.0f};
        }
    }
    return glm::vec4(kMinExtent);
}

float Alpha() {
    if (!(Time::fixedDeltaTime > 0)) return 1.0f;
    return std::clamp(static_cast<float>((Time::time - Time::fixedTime) / Time::fixedDeltaTime), 0.0f, 1.0f);
}

void StepWorld(float dt) {
    World& w = GetWorld();
    if (w.dispatching) return;  // a callback ran a frame: the step in progress finishes first
    // The pose at the end of the last step is where drawing interpolates from.
    for (auto& bp : w.bodies)
        if (bp->kind == BodyKind::rigidbody) bp->previousPose = bp->pose;
    Flush();
    SyncBodies(w);
    // One fixed step, no substeps: the engine already steps at a fixed rate.
    w.dynamics->stepSimulation(dt, 0, dt);
    ++w.steps;
    WriteBack(w);
    Dispatch(w);
}

void SyncWorld() {
    World& w = GetWorld();
    Flush();
    SyncBodies(w);
}

void DestroyWorld() {
    delete gWorld;
    gWorld = nullptr;
}

void ResetSettings() {
    ResetLayerMasks();
    Physics::gravity = glm::vec3(0.0f, -9.81f, 0.0f);
    Physics::queriesHitTriggers = true;
    Physics::autoSyncTransforms = false;
}

void SetLayerCollision(int a, int b, bool collide) {
    if (!gLayerMasksReady) ResetLayerMasks();
    if (collide) {
        gLayerMasks[a] |= 1u << b;
        gLayerMasks[b] |= 1u << a;
    } else {
        gLayerMasks[a] &= ~(1u << b);
        gLayerMasks[b] &= ~(1u << a);
    }
}

PhysicsStats WorldStats() {
    PhysicsStats s;
    s.bulletBlockRequests = BulletBlockRequests();
    s.bulletHeapAllocations = BulletHeapAllocations();
    if (World* w = gWorld) {
        s.bodies = w->dynamics->getNumCollisionObjects();
        s.steps = w->steps;
        for (auto& b : w->bodies)
            s.colliders += static_cast<int>(b->solid.children.size() + b->trigger.children.size());
    }
    return s;
}

}  // namespace physics_detail
