// Ray casts and sphere overlaps. They walk Bullet's broadphase to find the bodies in reach and
// then the compounds' own child lists, testing each child collider exactly, so a query
// allocates nothing and reports the child collider itself.

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/physics/physics_internal.h"

using physics_detail::Access;
using physics_detail::Part;

namespace {

// The default maxDistance of 1e30 would overflow a float once squared (1e60 against a limit near
// 3.4e38). Cutting it first keeps the ray's end point and its squared lengths finite.
constexpr float kMaxRayLength = 1e6f;  // metres; a longer ray is cut to this

// Tested per child, because the colliders of one compound can sit on different layers. The range
// check has to come before the shift: a negative or too large shift count is undefined behaviour.
bool Wants(const Collider& c, uint32_t layerMask) {
    const int layer = c.gameObject().layer();
    return layer >= 0 && layer < Layers::kCount && ((layerMask >> layer) & 1u) && c.isActiveAndEnabled();
}

bool HitsTriggers(QueryTriggerInteraction q) {
    return q == QueryTriggerInteraction::collide ||
           (q == QueryTriggerInteraction::useGlobal && Physics::queriesHitTriggers);
}

// Calls `visit(childIndex)` for every child of the part whose box in the part's frame passes
// `overlaps`; a part without a tree has few children and visits them all.
template <class Overlaps, class Visit>
void ForChildren(const Part& part, btAlignedObjectArray<const btDbvtNode*>& stack, Overlaps overlaps, Visit visit) {
    // The tree can be null, and its root is null for an empty compound. The plain loop then covers
    // both, running zero times when there are no children. It skips `overlaps`, so `visit` must do
    // the exact test itself and not rely on the box test.
    const btDbvt* tree = part.compound->getDynamicAabbTree();
    const int count = part.compound->getNumChildShapes();
    if (!tree || !tree->m_root) {
        for (int i = 0; i < count; ++i) visit(i);
        return;
    }
    // resize(0) keeps the array's capacity, so the shared stack stops allocating once it has grown
    // to the deepest walk.
    stack.resize(0);
    stack.push_back(tree->m_root);
    while (stack.size() > 0) {
        const btDbvtNode* node = stack[stack.size() - 1];
        stack.pop_back();
        // Tested when a node is popped, not when it is pushed. A ray query shortens its reach on
        // every hit, so nodes pushed before a hit can still be dropped after it.
        if (!overlaps(node->volume.Mins(), node->volume.Maxs())) continue;
        if (node->isinternal()) {
            stack.push_back(node->childs[0]);
            stack.push_back(node->childs[1]);
        } else {
            // A leaf of the compound's tree stores the child index, which is also the index into
            // Part::children. The two orders have to stay equal or a query reports the wrong
            // collider.
            visit(node->dataAsInt);
        }
    }
}

// Slab test of a ray (origin o, unit direction d, up to maxT) against a box; entering
// distance and the face normal. A ray starting inside does not hit.
bool RayBox(const btVector3& o, const btVector3& d, const btVector3& lo, const btVector3& hi, float maxT, float& t,
            btVector3* normal) {
    // `enter` is the latest entry into a slab and `leave` the earliest exit; the ray is in the box
    // only between them. Example: box -1..1 on each axis, o = (-3,0,0), d = (1,0,0). The x slab
    // gives 2 and 4, the y and z slabs are parallel and contain the origin, so t = 2 with normal
    // (-1,0,0).
    float enter = -std::numeric_limits<float>::infinity();
    float leave = std::numeric_limits<float>::infinity();
    int axis = -1;
    float sign = 0;
    for (int k = 0; k < 3; ++k) {
        // A ray parallel to the slab never crosses its faces, so it either stays between them or
        // misses. Dividing here could give 0/0, a NaN that would slip through the comparisons
        // below.
        if (std::abs(d[k]) < 1e-12f) {
            if (o[k] < lo[k] || o[k] > hi[k]) return false;
            continue;
        }
        float t1 = (lo[k] - o[k]) / d[k];
        float t2 = (hi[k] - o[k]) / d[k];
        float faceSign = -1;  // entering through the low face
        if (t1 > t2) {
            std::swap(t1, t2);
            faceSign = 1;
        }
        if (t1 > enter) {
            enter = t1;
            axis = k;
            sign = faceSign;
        }
        leave = std::min(leave, t2);
        if (enter > leave) return false;
    }
    // A negative `enter` means the origin is inside the box or the box lies behind it. An origin
    // exactly on a face and heading inwards gives 0 and does hit.
    if (axis < 0 || enter < 0 || enter > maxT) return false;
    t = enter;
    if (normal) {
        *normal = btVector3(0, 0, 0);
        (*normal)[axis] = sign;
    }
    return true;
}

// Solves t² + 2bt + c = 0, which holds only for a unit `d`, and takes the smaller root. Example:
// centre 5 m straight ahead, r = 1: c = 24, b = -5, disc = 1, t = 5 - 1 = 4. A positive b means
// the ray heads away from the centre.
bool RaySphere(const btVector3& o, const btVector3& d, const btVector3& centre, float r, float maxT, float& t) {
    const btVector3 m = o - centre;
    const float c = m.dot(m) - r * r;
    if (c <= 0) return false;  // starts inside
    const float b = m.dot(d);
    const float disc = b * b - c;
    if (b > 0 || disc < 0) return false;
    t = -b - std::sqrt(disc);
    return t >= 0 && t <= maxT;
}

// A capsule is a cylinder between two spheres; the first entry into any of them is the hit.
bool RayCapsule(const btVector3& o, const btVector3& d, int axis, float r, float hh, float maxT, float& t,
                btVector3& normal) {
    // The point of the capsule's inner segment closest to the origin; the origin is inside exactly
    // when it is within r of that point.
    const float along = std::clamp(o[axis], -hh, hh);
    btVector3 nearest(0, 0, 0);
    nearest[axis] = along;
    if ((o - nearest).length2() <= r * r) return false;  // starts inside
    bool hit = false;
    float best = maxT;
    // Dropping the axis component turns the side wall into a circle in the plane across the axis.
    // `d2` is then no longer unit length, hence the division by `a` below. When `a` is almost 0
    // the ray runs along the axis and only the caps can be hit.
    btVector3 o2 = o, d2 = d;
    o2[axis] = 0;
    d2[axis] = 0;
    const float a = d2.dot(d2);
    if (a > 1e-12f) {
        const float b = o2.dot(d2);
        const float c = o2.dot(o2) - r * r;
        const float disc = b * b - a * c;
        if (disc >= 0) {
            const float tc = (-b - std::sqrt(disc)) / a;
            // The circle test treats the cylinder as endless, so the hit counts only where its
            // height lies between the cap centres. Beyond them the spheres decide.
            const float h = o[axis] + tc * d[axis];
            if (tc >= 0 && tc <= best && h >= -hh && h <= hh) {
                best = tc;
                hit = true;
                normal = o2 + d2 * tc;
            }
        }
    }
    // The half of each sphere that faces the cylinder is buried in the capsule. Passing `best` as
    // the limit keeps the nearest entry, which is always on the outer surface.
    for (float end : {-hh, hh}) {
        btVector3 centre(0, 0, 0);
        centre[axis] = end;
        float ts = 0;
        if (RaySphere(o, d, centre, r, best, ts) && ts <= best) {
            best = ts;
            hit = true;
            normal = o + d * ts - centre;
        }
    }
    if (!hit) return false;
    t = best;
    normal.normalize();
    return true;
}

// Bullet calls process() for the bodies whose boxes the ray crosses, in no order to rely on.
// `best` starts at the maximum distance and shrinks with each accepted hit, across all bodies, so
// later children are tested against the shorter ray.
struct RayQuery : public btBroadphaseRayCallback {
    btVector3 from, direction;  // world, unit direction
    float maxDistance = 0;
    uint32_t layerMask = 0;
    bool triggers = false;
    btAlignedObjectArray<const btDbvtNode*>* stack = nullptr;

    float best = 0;
    Collider* bestCollider = nullptr;
    btVector3 bestNormal{0, 0, 0};

    bool process(const btBroadphaseProxy* proxy) override {
        const Part* part = physics_detail::PartOfObject(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        if (!part || (part->trigger && !triggers)) return true;
        const btTransform& world = part->object->getWorldTransform();
        // The point takes the full inverse transform, the direction only the inverse rotation (the
        // transposed basis). Its length stays 1, so distances found in any body's or child's frame
        // are metres along the world ray and can be compared.
        const btVector3 o = world.invXform(from);
        const btVector3 d = world.getBasis().transpose() * direction;
        btVector3 inverse;
        // A large finite number stands in for infinity, because 0 times infinity is NaN. With the
        // origin between the faces the slab spans about -1e30..1e30 and limits nothing; with the
        // origin outside, both ends have the same sign and the node is rejected.
        for (int k = 0; k < 3; ++k) inverse[k] = std::abs(d[k]) < 1e-12f ? 1e30f : 1.0f / d[k];
        auto overlaps = [&](const btVector3& lo, const btVector3& hi) {
            float tmin = 0, tmax = best;
            for (int k = 0; k < 3; ++k) {
                float t1 = (lo[k] - o[k]) * inverse[k];
                float t2 = (hi[k] - o[k]) * inverse[k];
                if (t1 > t2) std::swap(t1, t2);
                tmin = std::max(tmin, t1);
                tmax = std::min(tmax, t2);
            }
            // Inclusive, like the limits in the shape tests: a child at exactly the best distance
            // must still be reached to win the tie by its serial.
            return tmin <= tmax;
        };
        ForChildren(*part, *stack, overlaps, [&](int index) {
            Collider* c = part->children[static_cast<size_t>(index)];
            if (!Wants(*c, layerMask)) return;
            const btTransform& child = part->compound->getChildTransform(index);
            const btVector3 co = child.invXform(o);
            const btVector3 cd = child.getBasis().transpose() * d;
            const btCollisionShape* shape = part->compound->getChildShape(index);
            float t = 0;
            btVector3 n(0, 0, 0);
            bool hit = false;
            switch (Access::Kind(*c)) {
                case Collider::ShapeKind::box: {
                    // Bullet stores a box's extents reduced by the collision margin; this getter
                    // adds it back, giving the full box.
                    const btVector3 h = static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin();
                    hit = RayBox(co, cd, -h, h, best, t, &n);
                    break;
                }
                case Collider::ShapeKind::sphere:
                    hit = RaySphere(co, cd, btVector3(0, 0, 0), static_cast<const btSphereShape*>(shape)->getRadius(), best, t);
                    if (hit) n = (co + cd * t).normalized();
                    break;
                case Collider::ShapeKind::capsule: {
                    const auto* capsule = static_cast<const btCapsuleShape*>(shape);
                    hit = RayCapsule(co, cd, capsule->getUpAxis(), capsule->getRadius(), capsule->getHalfHeight(), best, t, n);
                    break;
                }
            }
            if (!hit) return;
            // Equal distances go to the older collider, so the answer never depends on order.
            if (t < best || (t == best && bestCollider && c->serial() < bestCollider->serial()) || !bestCollider) {
                // With colliders 5 and 9 both hit at 3 m, 5 wins whichever is visited first. The
                // normal goes from child frame to body frame to world by rotation alone.
                best = t;
                bestCollider = c;
                bestNormal = world.getBasis() * (child.getBasis() * n);
            }
        });
        return true;
    }
};

// Called for each broadphase leaf whose box touches the query's box. The child tree is then walked
// with a box around the sphere, and an exact distance test settles each child. Results arrive in
// tree order; OverlapSphere sorts them afterwards.
struct OverlapQuery : public btDbvt::ICollide {
    btVector3 centre;
    float radius = 0;
    uint32_t layerMask = 0;
    bool triggers = false;
    btAlignedObjectArray<const btDbvtNode*>* stack = nullptr;
    std::vector<Collider*>* out = nullptr;

    void Process(const btDbvtNode* leaf) override {
        const auto* proxy = static_cast<const btDbvtProxy*>(leaf->data);
        const Part* part = physics_detail::PartOfObject(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        if (!part || (part->trigger && !triggers)) return;
        const btTransform& world = part->object->getWorldTransform();
        const btVector3 p = world.invXform(centre);
        // A sphere looks the same under any rotation, so its box can be built directly in the
        // body's frame. The box is larger than the sphere at the corners, which is why the exact
        // test must follow.
        const btVector3 reach(radius, radius, radius);
        const btVector3 lo = p - reach, hi = p + reach;
        auto overlaps = [&](const btVector3& a, const btVector3& b) {
            return lo.x() <= b.x() && a.x() <= hi.x() && lo.y() <= b.y() && a.y() <= hi.y() && lo.z() <= b.z() &&
                   a.z() <= hi.z();
        };
        ForChildren(*part, *stack, overlaps, [&](int index) {
            Collider* c = part->children[static_cast<size_t>(index)];
            if (!Wants(*c, layerMask)) return;
            const btVector3 q = part->compound->getChildTransform(index).invXform(p);
            const btCollisionShape* shape = part->compound->getChildShape(index);
            bool inside = false;
            switch (Access::Kind(*c)) {
                case Collider::ShapeKind::box: {
                    const btVector3 h = static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin();
                    // Clamping the centre to the box gives the box's nearest point. Example: q =
                    // (3,0,0), h = (1,1,1): nearest is (1,0,0), the squared distance 4, so a
                    // radius of 2 just touches and counts. A centre inside the box is its own
                    // nearest point, at distance 0.
                    btVector3 nearest = q;
                    nearest.setMax(-h);
                    nearest.setMin(h);
                    inside = (q - nearest).length2() <= radius * radius;
                    break;
                }
                case Collider::ShapeKind::sphere: {
                    const float r = radius + static_cast<const btSphereShape*>(shape)->getRadius();
                    inside = q.length2() <= r * r;
                    break;
                }
                case Collider::ShapeKind::capsule: {
                    const auto* capsule = static_cast<const btCapsuleShape*>(shape);
                    btVector3 nearest(0, 0, 0);
                    const int axis = capsule->getUpAxis();
                    // Reduces the capsule to the nearest point of its segment, then compares as
                    // two spheres with their radii added.
                    nearest[axis] = std::clamp(q[axis], -capsule->getHalfHeight(), capsule->getHalfHeight());
                    const float r = radius + capsule->getRadius();
                    inside = (q - nearest).length2() <= r * r;
                    break;
                }
            }
            if (inside) out->push_back(c);
        });
    }
};

// Must run before a query reads the broadphase or a compound: queued colliders are not placed
// until Flush.
void Prepare() {
    physics_detail::Flush();
    if (Physics::autoSyncTransforms) physics_detail::SyncWorld();
}

bool Finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

bool Physics::Raycast(glm::vec3 origin, glm::vec3 direction, float maxDistance, RaycastHit& hit, uint32_t layerMask,
                      QueryTriggerInteraction triggers) {
    const float length = glm::length(direction);
    // The comparisons are negated so that NaN fails them too. An infinite maxDistance passes and
    // is cut to kMaxRayLength below.
    if (!Finite(origin) || !(length > 1e-12f) || !std::isfinite(length) || !(maxDistance > 0)) return false;
    Prepare();
    physics_detail::World& w = physics_detail::GetWorld();
    RayQuery q;
    q.from = physics_detail::ToBt(origin);
    q.direction = physics_detail::ToBt(direction / length);
    q.maxDistance = std::min(maxDistance, kMaxRayLength);
    q.best = q.maxDistance;
    q.layerMask = layerMask;
    q.triggers = HitsTriggers(triggers);
    q.stack = &physics_detail::NodeStack(w);
    const btVector3 to = q.from + q.direction * q.maxDistance;
    // Bullet's rayTest reads these base class fields and does not compute them itself, so they
    // must be set before the call. The signs choose which corner of a box is the near one on each
    // axis.
    for (int k = 0; k < 3; ++k) {
        q.m_rayDirectionInverse[k] = q.direction[k] == 0 ? btScalar(BT_LARGE_FLOAT) : 1 / q.direction[k];
        q.m_signs[k] = q.m_rayDirectionInverse[k] < 0;
    }
    q.m_lambda_max = q.maxDistance;
    physics_detail::Broadphase(w).rayTest(q.from, to, q);
    // `hit` is written only below this point, which keeps the caller's value on a miss.
    if (!q.bestCollider) return false;
    hit.collider = q.bestCollider;
    hit.distance = q.best;
    hit.point = physics_detail::ToGlm(q.from + q.direction * q.best);
    hit.normal = physics_detail::ToGlm(q.bestNormal.normalized());
    return true;
}

bool Physics::Raycast(glm::vec3 origin, glm::vec3 direction, float maxDistance, uint32_t layerMask,
                      QueryTriggerInteraction triggers) {
    RaycastHit unused;
    return Raycast(origin, direction, maxDistance, unused, layerMask, triggers);
}

std::span<Collider* const> Physics::OverlapSphere(glm::vec3 center, float radius, uint32_t layerMask,
                                                  QueryTriggerInteraction triggers) {
    std::vector<Collider*>& found = physics_detail::OverlapScratch(physics_detail::GetWorld());
    // Cleared before the arguments are checked, so a rejected call also empties the buffer that an
    // earlier span points into.
    found.clear();
    if (!Finite(center) || !(radius >= 0) || !std::isfinite(radius)) return {};
    Prepare();
    physics_detail::World& w = physics_detail::GetWorld();
    OverlapQuery q;
    q.centre = physics_detail::ToBt(center);
    q.radius = radius;
    q.layerMask = layerMask;
    q.triggers = HitsTriggers(triggers);
    q.stack = &physics_detail::NodeStack(w);
    q.out = &found;
    const btVector3 reach(radius, radius, radius);
    const btDbvtVolume volume = btDbvtVolume::FromMM(q.centre - reach, q.centre + reach);
    btDbvtBroadphase& broadphase = physics_detail::Broadphase(w);
    // The broadphase keeps moving and resting proxies in two trees, and both must be searched.
    // This walk has its own stack because OverlapQuery::Process uses NodeStack while it is still
    // under way.
    for (btDbvt& set : broadphase.m_sets) set.collideTVNoStackAlloc(set.m_root, volume, physics_detail::TreeStack(w), q);
    std::sort(found.begin(), found.end(), [](const Collider* a, const Collider* b) { return a->serial() < b->serial(); });
    return {found.data(), found.size()};
}

int Physics::OverlapSphere(glm::vec3 center, float radius, Collider** results, int maxResults, uint32_t layerMask,
                           QueryTriggerInteraction triggers) {
    if (!results || maxResults <= 0) return 0;
    // Goes through the shared buffer, so it invalidates a span returned earlier. The cut comes
    // after the sort: with 5 found and room for 3, the caller gets the three oldest.
    const std::span<Collider* const> found = OverlapSphere(center, radius, layerMask, triggers);
    const int count = std::min(maxResults, static_cast<int>(found.size()));
    std::copy_n(found.begin(), count, results);
    return count;
}

// ---------------------------------------------------------------------------------------
// Sweeps of fast bodies

namespace {

constexpr btScalar kSweepPenetration = 0.04f;  // metres a swept collider may sink in and still pass

// The first solid collider a swept collider runs into: not its own body's, not a trigger, not
// one on a layer it ignores, not one it leaves or slides along.
struct SweepCallback : btCollisionWorld::ClosestConvexResultCallback {
    const physics_detail::Body* self = nullptr;
    int layer = 0;
    btVector3 motion{0, 0, 0};

    SweepCallback(const btTransform& from, const btTransform& to)
        : ClosestConvexResultCallback(from.getOrigin(), to.getOrigin()) {}
    // Filters whole bodies only. Layers wait for addSingleResult, since the children of one
    // compound can differ in layer.
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const Part* part = physics_detail::PartOfObject(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        return part && part->body != self && !part->trigger;
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
        const Part* part = physics_detail::PartOfObject(r.m_hitCollisionObject);
        // A compound's child reports its index here.
        const int index = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        // Returning 1 without calling the base class leaves m_closestHitFraction and hasHit() as
        // they were, so the hit does not count and the sweep goes on.
        if (!part || index < 0 || static_cast<size_t>(index) >= part->children.size()) return 1;
        if (!physics_detail::LayerCollides(layer, part->children[static_cast<size_t>(index)]->gameObject().layer()))
            return 1;
        const btVector3 normal =
            normalInWorldSpace ? r.m_hitNormalLocal : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        // The dot product is how many metres the whole move goes into the surface, negative when
        // approaching. On flat ground, a move of (1,-0.01,0) gives -0.01 and is ignored as
        // sliding; (0,-0.5,0) gives -0.5 and counts. Without this, a body resting on the ground
        // would be stopped by it.
        if (normal.dot(motion) >= -kSweepPenetration) return 1;
        return ClosestConvexResultCallback::addSingleResult(r, normalInWorldSpace);
    }
};

}  // namespace

namespace physics_detail {

float ThinnestHalf(const Part& part) {
    float thinnest = 0;
    for (int i = 0; i < part.compound->getNumChildShapes(); ++i) {
        const btCollisionShape* shape = part.compound->getChildShape(i);
        float half = 0;
        switch (shape->getShapeType()) {
            case SPHERE_SHAPE_PROXYTYPE: half = static_cast<const btSphereShape*>(shape)->getRadius(); break;
            case CAPSULE_SHAPE_PROXYTYPE: half = static_cast<const btCapsuleShape*>(shape)->getRadius(); break;
            case BOX_SHAPE_PROXYTYPE: {
                const btVector3 e = static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin();
                half = std::min({e.x(), e.y(), e.z()});
                break;
            }
            default: continue;
        }
        // 0 stands for "nothing measured yet", so the first shape sets the value. A sphere of
        // radius 0.3 and a box with half extents (0.5, 0.1, 1) give 0.1.
        thinnest = thinnest == 0 ? half : std::min(thinnest, half);
    }
    return thinnest;
}

float SweptFraction(const btCollisionWorld& world, const Part& solid, const btTransform& from, const btTransform& to) {
    float fraction = 1;
    const btCompoundShape& compound = *solid.compound;
    for (int i = 0; i < compound.getNumChildShapes() && static_cast<size_t>(i) < solid.children.size(); ++i) {
        const btCollisionShape* shape = compound.getChildShape(i);
        if (!shape->isConvex()) continue;
        const btTransform start = from * compound.getChildTransform(i);
        btTransform end = to * compound.getChildTransform(i);
        // Makes the sweep a pure translation. The end origin still comes from `to`, so a child
        // away from the root is carried along by the body's turn even though its own orientation
        // is held.
        end.setBasis(start.getBasis());
        SweepCallback sweep(start, end);
        // The body still stands in the world, so without this its own colliders would be hit at
        // once.
        sweep.self = solid.body;
        sweep.layer = solid.children[static_cast<size_t>(i)]->gameObject().layer();
        sweep.motion = end.getOrigin() - start.getOrigin();
        world.convexSweepTest(static_cast<const btConvexShape*>(shape), start, end, sweep, kSweepPenetration);
        // The body moves as one piece, so its most restricted child decides: fractions of 0.7 and
        // 0.4 give 0.4.
        if (sweep.hasHit()) fraction = std::min(fraction, static_cast<float>(sweep.m_closestHitFraction));
    }
    return fraction;
}

}  // namespace physics_detail
