/*
 * Checks the physics by building small scenes of boxes, balls and capsules, advancing the engine
 * in steps of 0.02 seconds and comparing the outcome with positions worked out from the sizes. The
 * fixture resets the engine around each test, and the tables of cases reset it again between rows
 * where a scene is rebuilt, after which older object pointers are dead. A recorder attached to an
 * object counts its callbacks, keeps the collisions and adds to a journal shared by the whole
 * program. Contacts and triggers are reported while stepping, whereas rays and overlaps can be
 * asked directly after a scene is built.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "platform/physics/physics.h"

namespace {

// The engine knows nothing of this list, so a reset of the engine does not empty it; whoever
// compares journals must clear it first.
std::vector<std::string> journal;  // every physics callback, in the order it arrived

// Notes what reaches its object; optional hooks let a test act inside a callback.
class Recorder : public Component {
public:
    int enters = 0, exits = 0, triggerEnters = 0, triggerExits = 0;
    // The copies still refer to the objects that were hit, so read their names only while those
    // objects exist.
    std::vector<Collision> collisions;  // every OnCollisionEnter, copied
    std::function<void(const Collision&)> onEnter;
    std::function<void(Collider&)> onTrigger;
    // Off where a test counts the engine's allocations: the journal's strings are the test's
    // own, and with wasm32's libc++, which keeps only 10 characters in place, "Hero +Block"
    // takes the heap where it fits in place natively.
    bool journaling = true;

    // The hook runs last because it may deactivate or destroy objects: by then the count, the copy
    // and the journal line are done and no member is touched afterwards.
    void OnCollisionEnter(const Collision& c) override {
        ++enters;
        collisions.push_back(c);
        if (journaling) journal.push_back(gameObject().name() + " +" + c.gameObject->name());
        if (onEnter) onEnter(c);
    }
    void OnCollisionExit(const Collision& c) override {
        ++exits;
        if (journaling) journal.push_back(gameObject().name() + " -" + c.gameObject->name());
    }
    // The other object's name is written down before the hook, which in several tests destroys or
    // hides that object.
    void OnTriggerEnter(Collider& other) override {
        ++triggerEnters;
        if (journaling) journal.push_back(gameObject().name() + " >" + other.gameObject().name());
        if (onTrigger) onTrigger(other);
    }
    void OnTriggerExit(Collider& other) override {
        ++triggerExits;
        if (journaling) journal.push_back(gameObject().name() + " <" + other.gameObject().name());
    }
    // The first collision with the named object, or null.
    const Collision* With(const std::string& name) const {
        // The pointer leads into the vector, so it is good only until another collision is added.
        // With several contacts to one name, the earliest is returned.
        for (const Collision& c : collisions)
            if (c.gameObject->name() == name) return &c;
        return nullptr;
    }
};

// Each test starts from an empty world with default settings and an empty journal, so layers,
// gravity or query settings changed by one test do not reach the next.
class PhysicsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetLogQuiet(true);
        Physics::Init();
        Engine::Reset();  // also puts the physics world and settings back
        journal.clear();
    }
    void TearDown() override { Engine::Reset(); }
    // One physics step per frame.
    static void Steps(int n) {
        // A frame of 0.02 makes exactly one step, so counts convert to time: 25 steps are half a
        // second and 60 are 1.2 seconds.
        for (int i = 0; i < n; ++i) Engine::Frame(0.02);
    }
};

// The position is the box's centre, local to the parent. A floor of height 1 at y = -0.5 therefore
// has its top at 0, and a box of height 1 resting on it sits at 0.5. Without a Rigidbody the box
// is static.
GameObject* Box(const std::string& name, glm::vec3 position, glm::vec3 size, GameObject* parent = nullptr) {
    GameObject* o = GameObject::Create(name, parent);
    o->transform().SetLocalPosition(position);
    o->AddComponent<BoxCollider>().size = size;
    return o;
}

// The sphere is centred on the object, and the position is local to the parent when there is one.
GameObject* Ball(const std::string& name, glm::vec3 position, float radius, bool trigger, GameObject* parent = nullptr) {
    GameObject* o = GameObject::Create(name, parent);
    o->transform().SetLocalPosition(position);
    auto& s = o->AddComponent<SphereCollider>();
    s.radius = radius;
    s.isTrigger = trigger;
    return o;
}

// With rotation frozen a body lands flat and stays upright, so its resting height is just half its
// size. Tests that also freeze positions overwrite the constraints and must name freezeRotation
// again.
Rigidbody& MakeBody(GameObject* o) {
    auto& rb = o->AddComponent<Rigidbody>();
    rb.constraints = RigidbodyConstraints::freezeRotation;
    return rb;
}

Recorder& Record(GameObject* o) { return o->AddComponent<Recorder>(); }

// A NaN in either vector makes the comparison false, so it counts as not near.
bool Near(glm::vec3 a, glm::vec3 b, float tolerance) { return glm::length(a - b) <= tolerance; }

// Names are joined in the order the query returned them, so the expected strings check that order
// as well as the set.
std::string Names(std::span<Collider* const> colliders) {
    std::string s;
    for (Collider* c : colliders) s += (s.empty() ? "" : " ") + c->gameObject().name();
    return s;
}

}  // namespace

// Runs two scenes, a landing and a push into a wall, and checks that each contact point lies on
// the touching face with its normal towards the body.
TEST_F(PhysicsTest, ContactPointsSitWhereTheBodiesTouch) {
    struct Case {
        const char* scenario;
        std::function<void(GameObject* body)> push;  // each step, before the physics step
        const char* other;
        glm::vec3 normal;      // on the body, from the other collider towards it
        int axis;              // the coordinate every contact point shares ...
        float value;           // ... and its value: the touching faces
    };
    const Case cases[] = {
        {"a body dropped on a box lands with its contact points at its bottom", [](GameObject*) {}, "Ground",
         {0, 1, 0}, 1, 0.0f},
        {"a body moved sideways into a wall touches it with its side",
         [](GameObject* body) {
             // The sideways speed is set anew each step so that the body keeps pressing on the
             // wall, while the vertical speed is passed through to leave gravity at work.
             Rigidbody* rb = body->GetComponent<Rigidbody>();
             rb->SetVelocity({4, rb->velocity().y, 0});
         },
         "Wall", {-1, 0, 0}, 0, 2.5f},
    };
    for (const Case& c : cases) {
        Engine::Reset();
        Box("Ground", {0, -0.5f, 0}, {20, 1, 20});
        Box("Wall", {3, 2, 0}, {1, 4, 10});
        Recorder& groundSeen = Record(FindObject("Ground"));
        GameObject* body = Box("Body", {0, 1.5f, 0}, {1, 1, 1});
        MakeBody(body);
        Recorder& seen = Record(body);
        // Three seconds are ample: the drop is 1 m, and the 2 m to the wall take half a second at
        // 4 m/s.
        for (int i = 0; i < 150; ++i) {
            c.push(body);
            Steps(1);
        }
        const Collision* hit = seen.With(c.other);
        ASSERT_NE(nullptr, hit) << c.scenario;
        ASSERT_GE(hit->contactCount, 1) << c.scenario;
        EXPECT_EQ(c.other, hit->collider->gameObject().name()) << c.scenario;
        // Each side gets the contact from its own point of view, so thisCollider is the body's box
        // and the collision's collider is the other one.
        EXPECT_EQ(body->GetComponent<BoxCollider>(), hit->contacts[0].thisCollider) << c.scenario;
        for (int k = 0; k < hit->contactCount; ++k) {
            const ContactPoint& p = hit->contacts[k];
            EXPECT_TRUE(Near(c.normal, p.normal, 0.05f)) << c.scenario << ": point " << k;
            // The wall is 1 wide and centred at x = 3, so its near face is at 2.5; the ground's
            // top is at 0. The margin leaves room for the solver's small gaps and overlaps.
            EXPECT_NEAR(c.value, p.point[c.axis], 0.06f) << c.scenario << ": point " << k;
            EXPECT_LT(p.separation, 0.05f) << c.scenario;
        }
        // The contact lasts for many steps, yet only its beginning may count as an enter.
        EXPECT_EQ(1, static_cast<int>(std::count_if(seen.collisions.begin(), seen.collisions.end(),
                                                    [&](const Collision& x) { return x.gameObject->name() == c.other; })))
            << c.scenario << ": one enter for a lasting contact";
        if (std::string(c.other) == "Ground") {
            EXPECT_NEAR(0.5f, body->transform().position().y, 0.03f) << "rests on the box";
            EXPECT_GT(hit->relativeVelocity.y, 1.0f) << "seen from the falling body, the ground comes up";
            ASSERT_EQ(1, groundSeen.enters) << "the static side hears of it too";
            // Seen from the ground the normal is reversed and points down, away from the body.
            EXPECT_TRUE(Near({0, -1, 0}, groundSeen.collisions[0].contacts[0].normal, 0.05f));
            EXPECT_EQ(body->GetComponent<Rigidbody>(), groundSeen.collisions[0].rigidbody);
        } else {
            // The face at 2.5 less half the body's width gives 2.0.
            EXPECT_NEAR(2.0f, body->transform().position().x, 0.05f) << "stopped by the wall";
        }
    }
}

// Sends a kinematic box through a trigger sphere, then drops a dynamic body through a trigger
// floor, to show that triggers report but do not push.
TEST_F(PhysicsTest, TriggerReportsEnterOnceAndExitOnceAndBlocksNothing) {
    GameObject* coin = Ball("Coin", {0, 1, 0}, 1.0f, true);
    Recorder& coinSeen = Record(coin);
    GameObject* mover = Box("Mover", {-5, 1, 0}, {1, 1, 1});
    mover->AddComponent<Rigidbody>().isKinematic = true;
    Recorder& moverSeen = Record(mover);
    float enteredAt = 0;
    // Keeps the mover's place at the moment of the callback, to be compared with where the shapes
    // first touch.
    moverSeen.onTrigger = [&](Collider&) { enteredAt = mover->transform().position().x; };
    // Sixty moves of 0.2 carry the box from x = -5 to 7, in through one side of the sphere and out
    // of the other.
    for (int i = 0; i < 60; ++i) {
        mover->transform().Translate({0.2f, 0, 0});
        Steps(1);
    }
    EXPECT_EQ(1, moverSeen.triggerEnters);
    EXPECT_EQ(1, moverSeen.triggerExits);
    EXPECT_EQ(1, coinSeen.triggerEnters) << "both sides are told";
    EXPECT_EQ(1, coinSeen.triggerExits);
    EXPECT_EQ(0, moverSeen.enters) << "a trigger is no contact";
    // The sphere's left side is at -1 and the box reaches 0.5 ahead of its centre, so they touch
    // at -1.5; the range allows for the 0.2 moved per step.
    EXPECT_GT(enteredAt, -1.8f);
    EXPECT_LT(enteredAt, -1.2f) << "entered when the box reached the sphere";

    GameObject* floor = Box("TriggerFloor", {0, -0.5f, 5}, {4, 1, 4});
    floor->GetComponent<BoxCollider>()->isTrigger = true;
    GameObject* falling = Box("Falling", {0, 2, 5}, {1, 1, 1});
    MakeBody(falling);
    Recorder& fallingSeen = Record(falling);
    Steps(60);
    EXPECT_LT(falling->transform().position().y, -2.0f) << "a trigger does not hold a body up";
    EXPECT_EQ(1, fallingSeen.triggerEnters);
    EXPECT_EQ(0, fallingSeen.enters);
}

// Four boxes stand in a row along x with near faces at 1.5, 3.5, 5.5 and 7.5, so the hit distance
// alone tells which filters let the ray pass.
TEST_F(PhysicsTest, RaycastRespectsMasksAndTriggers) {
    const int barrier = Layers::Add("Barrier");
    const int terrain = Layers::Add("Terrain");
    GameObject* gate = Box("Gate", {2, 0, 0}, {1, 1, 1});
    gate->GetComponent<BoxCollider>()->isTrigger = true;
    Box("Barrier", {4, 0, 0}, {1, 1, 1})->SetLayer(barrier);
    Box("Terrain", {6, 0, 0}, {1, 1, 1})->SetLayer(terrain);
    Box("Ignored", {8, 0, 0}, {1, 1, 1})->SetLayer(Layers::NameToLayer("Ignore Raycast"));

    struct Case {
        const char* what;
        glm::vec3 origin;
        float maxDistance;
        uint32_t mask;
        QueryTriggerInteraction triggers;
        bool globalTriggers;
        const char* expected;  // null: no hit
        float distance;
    };
    // The distances follow from the near faces: the limit 3.4 stops just short of the Barrier at
    // 3.5, and a ray starting at 4, inside the Barrier, goes on to the Terrain 1.5 away.
    const Case cases[] = {
        {"the nearest collider, triggers included", {0, 0, 0}, 100, Layers::kAll, QueryTriggerInteraction::collide, true, "Gate", 1.5f},
        {"triggers ignored when asked", {0, 0, 0}, 100, Layers::kAll, QueryTriggerInteraction::ignore, true, "Barrier", 3.5f},
        {"the global setting decides by default", {0, 0, 0}, 100, Layers::kAll, QueryTriggerInteraction::useGlobal, false, "Barrier", 3.5f},
        {"only layers in the mask", {0, 0, 0}, 100, 1u << terrain, QueryTriggerInteraction::collide, true, "Terrain", 5.5f},
        {"nothing beyond the distance", {0, 0, 0}, 3.4f, 1u << barrier, QueryTriggerInteraction::collide, true, nullptr, 0},
        {"a collider holding the origin is not hit", {4, 0, 0}, 100, Layers::kAll, QueryTriggerInteraction::collide, true, "Terrain", 1.5f},
        {"the default mask skips Ignore Raycast", {7, 0, 0}, 100, Physics::kDefaultRaycastLayers, QueryTriggerInteraction::collide, true, nullptr, 0},
    };
    for (const Case& c : cases) {
        // The setting is global and would carry over from row to row, so each row sets it.
        Physics::queriesHitTriggers = c.globalTriggers;
        RaycastHit hit;
        // The direction has length 2 on purpose: the distance must still come out in world units,
        // 1.5 and not 0.75 for the Gate.
        const bool found = Physics::Raycast(c.origin, {2, 0, 0}, c.maxDistance, hit, c.mask, c.triggers);
        ASSERT_EQ(c.expected != nullptr, found) << c.what;
        // The overload that returns no hit details must agree, here with a unit direction.
        EXPECT_EQ(found, Physics::Raycast(c.origin, {1, 0, 0}, c.maxDistance, c.mask, c.triggers)) << c.what;
        if (!found) continue;
        EXPECT_EQ(c.expected, hit.gameObject()->name()) << c.what;
        EXPECT_NEAR(c.distance, hit.distance, 1e-4f) << c.what;
        EXPECT_TRUE(Near(c.origin + glm::vec3(c.distance, 0, 0), hit.point, 1e-4f)) << c.what;
        EXPECT_TRUE(Near({-1, 0, 0}, hit.normal, 1e-4f)) << c.what;
    }
    // A zero direction and NaN in the distance or the origin count as misses and leave the hit
    // without a collider.
    RaycastHit untouched;
    EXPECT_FALSE(Physics::Raycast({0, 0, 0}, {0, 0, 0}, 10, untouched)) << "no direction, no hit";
    EXPECT_FALSE(Physics::Raycast({0, 0, 0}, {1, 0, 0}, NAN, untouched));
    EXPECT_FALSE(Physics::Raycast({NAN, 0, 0}, {1, 0, 0}, 10, untouched));
    EXPECT_EQ(nullptr, untouched.collider);
}

// Checks the distances to curved surfaces: the ball's near side is at 5 - 1 = 4 and the capsule's
// side at 5 - 0.5 = 4.5.
TEST_F(PhysicsTest, RaysHitSpheresAndCapsulesOnTheirSurface) {
    Ball("Ball", {0, 0, 5}, 1.0f, false);
    GameObject* pill = GameObject::Create("Pill");
    pill->transform().SetPosition({5, 0, 0});
    auto& capsule = pill->AddComponent<CapsuleCollider>();
    capsule.radius = 0.5f;
    capsule.height = 4;  // along y: the caps' centres at y = ±1.5
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, 10, hit));
    EXPECT_NEAR(4.0f, hit.distance, 1e-4f);
    EXPECT_TRUE(Near({0, 0, -1}, hit.normal, 1e-4f));
    // At y = 1 the ray is below the cap's centre at 1.5, so it meets the straight part of the
    // capsule.
    ASSERT_TRUE(Physics::Raycast({0, 1, 0}, {1, 0, 0}, 10, hit)) << "the cylinder";
    EXPECT_NEAR(4.5f, hit.distance, 1e-4f);
    ASSERT_TRUE(Physics::Raycast({5, 10, 0}, {0, -1, 0}, 20, hit)) << "the top cap";
    // The capsule reaches up to y = 2, half its full height of 4, so a ray from 10 travels 8.
    EXPECT_NEAR(8.0f, hit.distance, 1e-4f);
    EXPECT_TRUE(Near({0, 1, 0}, hit.normal, 1e-4f));
    EXPECT_FALSE(Physics::Raycast({0, 2.1f, 0}, {1, 0, 0}, 10)) << "above the capsule";
}

// Places shapes just inside and just outside a sphere of radius 2, so that a test on bounding
// boxes alone would give a wrong answer.
TEST_F(PhysicsTest, OverlapFindsExactlyTheCollidersInReach) {
    // A sphere of radius 2 at the origin. Names say whether the volume reaches into it.
    Box("in_face", {2.4f, 0, 0}, {1, 1, 1});           // nearest face at 1.9
    Box("in_corner", {1.8f, 1.8f, 0}, {1, 1, 1});      // nearest corner 1.84 away
    // The corner is at (1.5, 1.5), about 2.12 from the origin, although on each axis it is well
    // within 2. Only the exact shape test leaves it out.
    Box("out_corner", {2.0f, 2.0f, 0}, {1, 1, 1});     // corner 2.12 away, its box overlaps the sphere's
    Ball("in_ball", {-2.4f, 0, 0}, 0.5f, false);       // 1.9
    Ball("out_ball", {-2.6f, 0, 0}, 0.5f, false);      // 2.1
    Ball("in_trigger", {0, -2.3f, 0}, 0.5f, true);
    GameObject* pill = GameObject::Create("in_capsule");
    pill->transform().SetPosition({0, 0, 2.9f});
    pill->transform().SetEulerAngles({90, 0, 0});       // lies along z: its near end 1.9 away
    pill->AddComponent<CapsuleCollider>().height = 2;   // radius 0.5
    Box("out_far", {0, 0, -2.6f}, {1, 1, 1})->SetLayer(Layers::Add("Barrier"));

    // The names appear in creation order, so moving the set-up lines above changes the expected
    // text.
    EXPECT_EQ("in_face in_corner in_ball in_trigger in_capsule", Names(Physics::OverlapSphere({0, 0, 0}, 2.0f)));
    EXPECT_EQ("in_face in_corner in_ball in_capsule",
              Names(Physics::OverlapSphere({0, 0, 0}, 2.0f, Layers::kAll, QueryTriggerInteraction::ignore)));
    // The near face of out_far is at 2.1: out of reach for radius 2.0, within reach for 2.2, and
    // the mask hides the rest.
    EXPECT_EQ("out_far", Names(Physics::OverlapSphere({0, 0, 0}, 2.2f, Layers::Mask({"Barrier"}))));

    // Five colliders are in reach but the buffer holds two, so the count stops at the buffer's
    // size.
    Collider* results[2] = {};
    EXPECT_EQ(2, Physics::OverlapSphere({0, 0, 0}, 2.0f, results, 2));
    EXPECT_EQ("in_face", results[0]->gameObject().name()) << "the buffer takes the first in creation order";
    EXPECT_EQ("in_corner", results[1]->gameObject().name());
    // No buffer or a negative radius gives a count of zero.
    EXPECT_EQ(0, Physics::OverlapSphere({0, 0, 0}, 2.0f, nullptr, 4));
    EXPECT_EQ(0, Physics::OverlapSphere({0, 0, 0}, -1.0f, results, 2));
}

// Starts each target switched off, then turns it on and off again under a body, both standing
// alone and as part of a group.
TEST_F(PhysicsTest, InactiveOrDisabledCollidersTakePartInNothing) {
    struct Case {
        const char* how;
        bool grouped;  // the colliders are children of a moving group
        std::function<void(GameObject* target, bool off)> set;
    };
    const Case cases[] = {
        {"object inactive", false, [](GameObject* t, bool off) { t->SetActive(!off); }},
        {"collider disabled", false,
         [](GameObject* t, bool off) {
             // The sensor is a child with its own collider, so disabling the parent's collider
             // does not reach it; making the parent object inactive does.
             t->GetComponent<BoxCollider>()->SetEnabled(!off);
             t->Find("Sensor")->GetComponent<SphereCollider>()->SetEnabled(!off);
         }},
        {"object inactive, in a group", true, [](GameObject* t, bool off) { t->SetActive(!off); }},
        {"collider disabled, in a group", true,
         [](GameObject* t, bool off) {
             t->GetComponent<BoxCollider>()->SetEnabled(!off);
             t->Find("Sensor")->GetComponent<SphereCollider>()->SetEnabled(!off);
         }},
    };
    for (const Case& c : cases) {
        Engine::Reset();
        GameObject* parent = nullptr;
        if (c.grouped) {
            parent = GameObject::Create("Chunk");
            parent->AddComponent<PhysicsGroup>();
            Box("Neighbour", {10, -0.5f, 0}, {2, 1, 2}, parent);  // keeps the group's body alive
        }
        GameObject* target = Box("Target", {0, -0.5f, 0}, {4, 1, 4}, parent);
        Ball("Sensor", {0, 2.5f, 0}, 0.5f, true, target);
        // Switched off before the first step, so the colliders have not taken part in a step yet.
        c.set(target, true);
        // The body gets the Hero layer below, so this mask keeps rays and overlaps on the target
        // and the sensor.
        const uint32_t sceneLayers = Layers::Mask({"Default"});
        EXPECT_FALSE(Physics::Raycast({0, 10, 0}, {0, -1, 0}, 20, sceneLayers, QueryTriggerInteraction::collide)) << c.how;
        EXPECT_EQ("", Names(Physics::OverlapSphere({0, 0, 0}, 3.0f))) << c.how;
        GameObject* body = Box("Body", {0, 4, 0}, {1, 1, 1});
        body->SetLayer(Layers::Add("Hero"));
        MakeBody(body);
        Recorder& seen = Record(body);
        // A collider that takes no part reports bounds of zero size.
        EXPECT_EQ(glm::vec3(0.0f), target->GetComponent<BoxCollider>()->bounds().extents) << c.how;
        Steps(60);
        EXPECT_LT(body->transform().position().y, -1.0f) << c.how << ": fell through";
        EXPECT_EQ(0, seen.enters + seen.triggerEnters) << c.how;

        c.set(target, false);
        // The body has fallen far below by now, so it is put back with its speed cleared to make
        // the second fall like the first.
        body->transform().SetPosition({0, 4, 0});
        body->GetComponent<Rigidbody>()->SetVelocity({0, 0, 0});
        EXPECT_TRUE(Physics::Raycast({0, 10, 0}, {0, -1, 0}, 20, sceneLayers, QueryTriggerInteraction::ignore)) << c.how;
        EXPECT_EQ("Target Sensor", Names(Physics::OverlapSphere({0, 0, 0}, 3.0f, sceneLayers))) << c.how;
        Steps(60);
        // On its way from 4 to 0.5 the body passes the sensor, whose centre is at y = 2, which
        // explains the one trigger enter below.
        EXPECT_NEAR(0.5f, body->transform().position().y, 0.05f) << c.how << ": lands once switched on again";
        EXPECT_EQ(1, seen.enters) << c.how;
        EXPECT_EQ(1, seen.triggerEnters) << c.how;

        c.set(target, true);  // switched off under the body: the contact ends there and then
        Steps(2);
        EXPECT_EQ(1, seen.exits) << c.how;
        EXPECT_LT(body->transform().position().y, 0.5f) << c.how;
    }
}

// Follows one body through its modes: kinematic, interpolated, dynamic and finally teleported.
TEST_F(PhysicsTest, KinematicBodyFollowsItsTransformAndFallsWhenMadeDynamic) {
    Box("Ground", {0, -0.5f, 0}, {20, 1, 20});
    GameObject* o = Box("Body", {0, 5, 0}, {1, 1, 1});
    Rigidbody& rb = MakeBody(o);
    rb.isKinematic = true;
    Steps(20);
    EXPECT_FLOAT_EQ(5.0f, o->transform().position().y) << "gravity does not move a kinematic body";
    o->transform().SetPosition({1, 6, 0});
    Steps(1);
    EXPECT_TRUE(Near({1, 6, 0}, rb.position(), 1e-5f)) << "it follows its transform";
    // Interpolation affects only interpolatedPosition: after half a step between x = 1 and x = 2
    // it reads 1.5, while the transform already says 2.
    rb.interpolation = RigidbodyInterpolation::interpolate;
    o->transform().SetPosition({2, 6, 0});
    Steps(1);
    Engine::Frame(0.01);  // half a step later, no step yet
    EXPECT_TRUE(Near({1.5f, 6, 0}, rb.interpolatedPosition(), 1e-4f)) << "drawn between the last two steps";
    EXPECT_TRUE(Near({2, 6, 0}, o->transform().position(), 1e-6f)) << "the transform keeps the simulated pose";
    // The second half frame completes the 0.02 begun above, so the steps that follow line up with
    // frames again.
    Engine::Frame(0.01);

    rb.isKinematic = false;
    // In 0.2 seconds gravity gives about 2 m/s downwards and a drop of about 0.2 m, enough to pass
    // both limits.
    Steps(10);
    EXPECT_LT(rb.velocity().y, -1.0f);
    EXPECT_LT(o->transform().position().y, 5.9f) << "falls once dynamic";
    Steps(100);
    EXPECT_NEAR(0.5f, o->transform().position().y, 0.03f);

    o->transform().SetPosition({-3, 2, 0});  // a dynamic body set directly is teleported
    Steps(1);
    EXPECT_NEAR(-3.0f, o->transform().position().x, 1e-4f);
    EXPECT_LT(o->transform().position().y, 2.0f);
}

// Tries the settings one after another on the same body, so the velocity is cleared before each
// new measurement and the order of the blocks matters.
TEST_F(PhysicsTest, RigidbodySettingsVelocitiesForcesAndSleep) {
    Box("Ground", {0, -0.5f, 0}, {40, 1, 40})->GetComponent<BoxCollider>()->friction = 0;
    GameObject* o = Box("Body", {0, 0.5f, 0}, {1, 1, 1});
    Rigidbody& rb = o->AddComponent<Rigidbody>();
    rb.constraints = RigidbodyConstraints::freezePositionZ | RigidbodyConstraints::freezeRotation;
    Steps(5);
    rb.SetVelocity({3, 0, 5});
    // The speed of 5 along the frozen z axis is dropped when it is set, not at the next step.
    EXPECT_FLOAT_EQ(0.0f, rb.velocity().z) << "a frozen axis keeps no velocity";
    Steps(25);
    EXPECT_NEAR(1.5f, o->transform().position().x, 0.05f) << "0.5 s at 3 m/s, frictionless";
    EXPECT_FLOAT_EQ(0.0f, o->transform().position().z);
    EXPECT_EQ(glm::quat(1, 0, 0, 0), o->transform().rotation());

    rb.SetVelocity({0, 0, 0});
    rb.AddForce({0, 6, 0}, ForceMode::velocityChange);
    EXPECT_NEAR(6.0f, rb.velocity().y, 1e-5f) << "a velocity change is immediate";
    // The impulse of 4 on a mass of 2 must give 2 m/s. With the mass left at 1 an impulse and a
    // velocity change would look the same.
    rb.mass = 2;
    rb.SetVelocity({0, 0, 0});
    rb.AddForce({4, 0, 0}, ForceMode::impulse);
    EXPECT_NEAR(2.0f, rb.velocity().x, 1e-5f) << "an impulse divides by the mass";

    rb.useGravity = false;
    rb.SetVelocity({0, 0, 0});
    // Gravity is already off here, so any drift from 3 would come from something else, such as
    // speed left over.
    o->transform().SetPosition({0, 3, 0});
    Steps(20);
    EXPECT_NEAR(3.0f, o->transform().position().y, 1e-4f) << "without gravity it hangs";
    rb.useGravity = true;

    // Gravity is on again by now, so staying at 3 shows that sleep is what holds the body.
    rb.Sleep();
    EXPECT_TRUE(rb.IsSleeping());
    Steps(20);
    EXPECT_NEAR(3.0f, o->transform().position().y, 1e-4f) << "asleep, it does not fall";
    rb.WakeUp();
    EXPECT_FALSE(rb.IsSleeping());
    Steps(20);
    EXPECT_LT(o->transform().position().y, 2.5f);
}

// Moves the parent only, never the children, and checks that slabs, coin and barrier still meet a
// hero who is fixed along z.
TEST_F(PhysicsTest, MovingParentCarriesItsCollidersWhichStillCollideAndTrigger) {
    const int terrain = Layers::Add("Terrain");
    GameObject* chunk = GameObject::Create("Chunk");
    chunk->AddComponent<PhysicsGroup>();
    chunk->transform().SetPosition({0, 0, 0});
    // Ten slabs 4 long make a floor from z = 0 to 40. The track moves 37.5 in all and the hero
    // starts at z = 1, so the floor does not run out.
    for (int k = 0; k < 10; ++k) {
        GameObject* slab = Box("Slab" + std::to_string(k), {0, -0.5f, 2.0f + 4.0f * k}, {5, 1, 4}, chunk);
        slab->SetLayer(terrain);
        slab->SetTag("Ground");
    }
    GameObject* coin = Ball("Coin", {0, 1, 20}, 0.5f, true, chunk);
    coin->SetTag("Coin");
    // The barrier's left side is at x = 0.4 and the hero's right side at 0.5, so they overlap by
    // only 0.1: enough for a contact, after which the hero can slide aside.
    Box("Barrier", {0.9f, 0.5f, 30}, {1, 1, 1}, chunk)->SetLayer(Layers::Add("Barrier"));

    GameObject* hero = Box("Hero", {0, 1.2f, 1}, {1, 2, 1});
    hero->SetLayer(Layers::Add("Hero"));
    Rigidbody& rb = MakeBody(hero);
    rb.constraints = RigidbodyConstraints::freezeRotation | RigidbodyConstraints::freezePositionZ;
    Recorder& seen = Record(hero);
    std::string coinTag, coinLayerName;
    bool coinWasTrigger = false;
    seen.onTrigger = [&](Collider& other) {
        coinTag = other.gameObject().tag();
        coinWasTrigger = other.isTrigger;
    };
    float minY = 10, maxY = -10;
    for (int frame = 0; frame < 150; ++frame) {
        chunk->transform().Translate({0, 0, -0.25f});  // the track comes towards the hero
        Steps(1);
        // The hero starts 0.2 above the floor, so the first frames, in which it settles, are left
        // out of the range.
        if (frame > 20) {
            minY = std::min(minY, hero->transform().position().y);
            maxY = std::max(maxY, hero->transform().position().y);
        }
        if (frame == 60) {
            RaycastHit hit;
            ASSERT_TRUE(Physics::Raycast({0, 5, 0}, {0, -1, 0}, 10, hit, 1u << terrain));
            // After 61 moves the track has gone 15.25, so the slab created at z = 14 is now at
            // -1.25, under the ray.
            const float slabZ = hit.transform()->position().z;
            EXPECT_LE(std::abs(slabZ), 2.0f) << "the hit slab is the one under the hero now";
            EXPECT_NEAR(0.0f, hit.point.y, 1e-3f);
            EXPECT_EQ(terrain, hit.gameObject()->layer());
            EXPECT_EQ(chunk, hit.gameObject()->parent());
        }
    }
    EXPECT_GT(minY, 0.95f) << "the moving slabs carry the hero: it never falls through";
    EXPECT_LT(maxY, 1.05f);
    EXPECT_EQ(1, seen.triggerEnters) << "the coin, carried by its parent, met the hero";
    EXPECT_EQ("Coin", coinTag);
    EXPECT_TRUE(coinWasTrigger);
    const Collision* bump = seen.With("Barrier");
    ASSERT_NE(nullptr, bump) << "the barrier, carried by its parent, met the hero";
    // The group moves the barrier, but a group is no Rigidbody, so the collision names none.
    EXPECT_EQ(nullptr, bump->rigidbody) << "a static child";
    int slabEnters = 0;
    for (const Collision& c : seen.collisions) {
        if (c.gameObject->tag() != "Ground") continue;
        ++slabEnters;
        EXPECT_EQ(terrain, c.gameObject->layer());
        EXPECT_EQ(c.collider, c.gameObject->GetComponent<BoxCollider>()) << "each child reports as itself";
    }
    EXPECT_GE(slabEnters, 8) << "slab after slab passed under the hero";
    // Slabs still under the hero at the end have not sent an exit yet, hence the allowance of two.
    EXPECT_GE(seen.exits, slabEnters - 2);
}

// Runs each destructive action from inside an enter callback, with coins destroyed from the
// trigger callback in the same scene, and then keeps stepping to show that the world survives.
TEST_F(PhysicsTest, DestroyingOrDeactivatingInsideACallbackIsSafe) {
    struct Case {
        const char* what;
        std::function<void(Recorder& self, const Collision& c)> act;
        int expectedEnters;  // what the body hears of the three boxes it lands on together
    };
    // Making the body inactive works at once, so it hears one enter. Destroy alone takes effect
    // later, so a body that destroys itself still hears all three, and so does one whose boxes are
    // removed during the callbacks.
    const Case cases[] = {
        {"destroys the other object", [](Recorder&, const Collision& c) { Destroy(c.gameObject); }, 3},
        {"destroys it at once", [](Recorder&, const Collision& c) {
             Destroy(c.gameObject);
             Engine::FlushDestroys();
         }, 3},
        {"deactivates itself", [](Recorder& self, const Collision&) { self.gameObject().SetActive(false); }, 1},
        {"destroys itself", [](Recorder& self, const Collision&) { Destroy(&self.gameObject()); }, 3},
        {"deactivates every box", [](Recorder&, const Collision&) {
             for (const char* n : {"A", "B", "C"}) FindObject(n)->SetActive(false);
         }, 3},
    };
    for (const Case& c : cases) {
        Engine::Reset();
        // The boxes at x = -1, 0 and 1 form a floor 3 wide, as wide as the body, so all three
        // contacts begin together.
        for (int i = 0; i < 3; ++i) Box(std::string(1, static_cast<char>('A' + i)), {-1.0f + i, -0.5f, 0}, {1, 1, 1});
        // The coins reach down to 1.2 while the body's top starts at 1.5, so they overlap it from
        // the beginning.
        Ball("Coin1", {-0.5f, 1.5f, 0}, 0.3f, true);
        Ball("Coin2", {0.5f, 1.5f, 0}, 0.3f, true);
        GameObject* body = Box("Body", {0, 1.0f, 0}, {3, 1, 1});
        MakeBody(body);
        Recorder& seen = Record(body);
        int enters = 0;
        seen.onEnter = [&](const Collision& col) {
            ++enters;
            c.act(seen, col);
        };
        int coins = 0;
        seen.onTrigger = [&](Collider& other) {
            ++coins;
            // The flush carries the destruction out inside the callback, while the engine is still
            // reporting events.
            Destroy(&other.gameObject());
            Engine::FlushDestroys();
        };
        // The reference turns empty when the body is destroyed, which tells whether the body and
        // its recorder may still be used.
        const Ref<GameObject> bodyRef(body);
        Steps(30);
        EXPECT_EQ(c.expectedEnters, enters) << c.what;
        EXPECT_LE(coins, 2) << c.what;
        if (bodyRef) {
            // The hook is removed first, otherwise a body that deactivates itself would switch
            // itself off again on its next landing.
            seen.onEnter = nullptr;
            bodyRef->SetActive(true);
        }
        Steps(30);  // the world goes on
        if (bodyRef) {
            EXPECT_EQ(nullptr, FindObject("Coin1")) << c.what << ": taken once the body is back";
        }
    }
}

// Plays a scripted run twice from scratch and compares both the exact positions, folded into a
// hash, and the order of the callbacks.
TEST_F(PhysicsTest, SameInputsGiveTheSameRun) {
    auto run = [](std::vector<std::string>& events) {
        Engine::Reset();
        journal.clear();
        // The seed must be set before the blocks and coins are placed, as their lanes are drawn
        // from the generator in this order.
        Random::InitState(7);
        GameObject* chunk = GameObject::Create("Chunk");
        chunk->AddComponent<PhysicsGroup>();
        for (int k = 0; k < 12; ++k) Box("Slab" + std::to_string(k), {0, -0.5f, 4.0f * k}, {9, 1, 4}, chunk);
        for (int k = 0; k < 20; ++k)
            Box("Block" + std::to_string(k), {static_cast<float>(Random::Range(-3, 4)), 0.5f, 6.0f + 2.0f * k}, {1, 1, 1}, chunk);
        for (int k = 0; k < 20; ++k)
            Ball("Coin" + std::to_string(k), {static_cast<float>(Random::Range(-3, 4)), 1, 5.0f + 2.0f * k}, 0.5f, true, chunk);
        GameObject* hero = Box("Hero", {0, 1, 0}, {1, 2, 1});
        Rigidbody& rb = MakeBody(hero);
        rb.constraints = RigidbodyConstraints::freezeRotation | RigidbodyConstraints::freezePositionZ;
        Recorder& seen = Record(hero);
        // A taken coin is hidden during the callback, as in play, so this path has to be
        // repeatable too.
        seen.onTrigger = [](Collider& coin) { coin.gameObject().SetActive(false); };
        uint64_t hash = 1469598103934665603ull;
        // Mixes in the raw bits of each float, so a difference in the last bit or in the order of
        // values changes the result.
        auto mix = [&](float v) {
            uint32_t bits = 0;
            std::memcpy(&bits, &v, sizeof bits);
            hash = (hash ^ bits) * 1099511628211ull;
        };
        for (int step = 0; step < 300; ++step) {
            chunk->transform().Translate({0, 0, -0.3f});
            // The lane changes every 40 steps: steps 0 to 39 aim at -3, the next 40 at 0, the next
            // 40 at 3, then it starts over.
            const float target = static_cast<float>((step / 40) % 3 - 1) * 3.0f;
            const glm::vec3 p = hero->transform().position();
            // The ray starts inside the hero's own box, which it does not hit. The hero is 2 tall,
            // so 1.2 from its centre reaches 0.2 below its feet.
            const bool grounded = Physics::Raycast(p, {0, -1, 0}, 1.2f, Layers::kAll, QueryTriggerInteraction::ignore);
            // The sideways speed grows with the distance to the lane, up to 10: at 3 m off it
            // would be 24 and is cut. Every 50th step jumps at 6 m/s if there is ground below;
            // otherwise the vertical speed is kept.
            rb.SetVelocity({std::clamp(8.0f * (target - p.x), -10.0f, 10.0f), grounded && step % 50 == 0 ? 6.0f : rb.velocity().y, 0});
            Engine::Frame(0.02);
            const glm::vec3 q = hero->transform().position();
            mix(q.x);
            mix(q.y);
            mix(q.z);
        }
        events = journal;
        return hash;
    };
    std::vector<std::string> first, second;
    const uint64_t a = run(first);
    const uint64_t b = run(second);
    // Exact equality is meant here, since a tolerance would hide a small drift between the runs.
    EXPECT_EQ(a, b);
    EXPECT_EQ(first, second);
    EXPECT_GT(first.size(), 12u) << "the run had contacts and pick-ups to compare";
    EXPECT_NE(first.end(), std::find_if(first.begin(), first.end(), [](const std::string& s) {
        return s.find(">Coin") != std::string::npos;
    }));
}

// At 75 m/s a body covers 1.5 m in a step, five times the thickness of the thin slab, so checking
// only the end position of each step could miss it.
TEST_F(PhysicsTest, AFastFallLandsOnTheGroundInsteadOfPassingThrough) {
    // A body dropping faster than its own radius per step (the hero's swipe down from high up
    // at the speed cap) lands on top of the ground, however deep or thin the ground is; the
    // layer matrix and triggers still let it through where they should.
    struct Case {
        const char* scenario;
        bool capsule;        // a capsule under the body's root, the hero's shape; else a ball
        float groundDepth;   // the ground box's height below y = 0
        bool ignoredLayer;   // the ground is on a layer the body does not collide with
        bool trigger;        // the ground is a trigger
        bool lands;
    };
    for (Case c : {Case{"the hero's capsule onto the 6-unit ground", true, 6.0f, false, false, true},
                   Case{"a ball onto the 6-unit ground", false, 6.0f, false, false, true},
                   Case{"the hero's capsule onto a thin slab", true, 0.3f, false, false, true},
                   Case{"a ball onto a thin slab", false, 0.3f, false, false, true},
                   Case{"through ground on an ignored layer", true, 6.0f, true, false, false},
                   Case{"through a trigger", true, 6.0f, false, true, false}}) {
        Engine::Reset();
        const int heroLayer = Layers::Add("Hero");
        const int terrain = Layers::Add("Terrain");
        GameObject* chunk = GameObject::Create("Chunk");
        chunk->AddComponent<PhysicsGroup>();
        // The centre is half the depth below zero, so the top is at y = 0 for each depth.
        GameObject* ground = Box("Ground", {0, -0.5f * c.groundDepth, 0}, {16, c.groundDepth, 200}, chunk);
        ground->SetLayer(terrain);
        ground->GetComponent<BoxCollider>()->isTrigger = c.trigger;
        if (c.ignoredLayer) Physics::IgnoreLayerCollision(heroLayer, terrain);

        GameObject* hero = GameObject::Create("Hero");
        hero->transform().SetLocalPosition({0, 20, 0});
        Rigidbody& rb = hero->AddComponent<Rigidbody>();
        rb.constraints = RigidbodyConstraints::freezePositionX | RigidbodyConstraints::freezePositionZ |
                         RigidbodyConstraints::freezeRotation;
        GameObject* volume = GameObject::Create("Volume", hero);
        // Only the child that holds the collider gets the Hero layer; the layer rule has to go by
        // the collider's object, not the body's root.
        volume->SetLayer(heroLayer);
        if (c.capsule) {
            // Lifts the shape by half its height, 1.6, so the root marks its bottom and a root at
            // y = 0 means standing on the ground.
            volume->transform().SetLocalPosition({0, 1.6f, 0});
            volume->transform().SetLocalScale({2.0f, 1.6f, 2.0f});
            auto& capsule = volume->AddComponent<CapsuleCollider>();  // radius 1, 3.2 tall: from the root up
            capsule.radius = 0.5f;
            capsule.height = 2.0f;
        } else {
            volume->transform().SetLocalPosition({0, 0.5f, 0});
            volume->AddComponent<SphereCollider>().radius = 0.5f;
        }
        Recorder& seen = Record(hero);
        // One step first, so the body is in the world before it gets its speed.
        Steps(1);
        rb.SetVelocity({0, -75, 0});
        float lowest = 1e9f;
        // The 20 m down take about 14 of these 40 steps, so the rest show whether it stays on top.
        // The ground is 200 long and moves only 24.
        for (int step = 0; step < 40; ++step) {
            chunk->transform().Translate({0, 0, -0.6f});  // the track runs on beneath
            Steps(1);
            // The lowest point of the whole fall is kept, since a body that sank in and was pushed
            // out again would still end at the right height.
            lowest = std::min(lowest, hero->transform().position().y);  // the volume's bottom
        }
        const float restY = hero->transform().position().y;
        if (c.lands) {
            EXPECT_NEAR(0.0f, restY, 0.05f) << c.scenario << ": it rests on the ground's top";
            EXPECT_GT(lowest, -0.5f) << c.scenario << ": it never sank into the ground";
            EXPECT_EQ(1, seen.enters) << c.scenario;
            const Collision* hit = seen.With("Ground");
            ASSERT_NE(nullptr, hit) << c.scenario;
            EXPECT_GT(hit->relativeVelocity.y, 40.0f) << c.scenario << ": it met the ground at speed";
        } else {
            // With nothing to stop it the body falls some 60 m in this time, far below even the
            // deep ground.
            EXPECT_LT(restY, -c.groundDepth - 10.0f) << c.scenario << ": it fell on through";
            EXPECT_EQ(0, seen.enters) << c.scenario;
        }
    }
}

// Uses the same layer pair for ground and sensor, and turns the rule on, off and on again while
// the world is running.
TEST_F(PhysicsTest, LayerMatrixStopsContactsAndTriggers) {
    const int hero = Layers::Add("Hero");
    const int terrain = Layers::Add("Terrain");
    Box("Ground", {0, -0.5f, 0}, {10, 1, 10})->SetLayer(terrain);
    Ball("Sensor", {0, 2, 0}, 0.5f, true)->SetLayer(terrain);
    GameObject* body = Box("Body", {0, 4, 0}, {1, 1, 1});
    body->SetLayer(hero);
    MakeBody(body);
    Recorder& seen = Record(body);
    Physics::IgnoreLayerCollision(hero, terrain);
    // Asked with the layers the other way round from the call above, to show that one entry covers
    // both orders.
    EXPECT_TRUE(Physics::GetIgnoreLayerCollision(terrain, hero)) << "the matrix is symmetric";
    // Neither number is a valid layer, and the call must leave the rules for the real layers
    // alone.
    Physics::IgnoreLayerCollision(-1, 40);  // logged, ignored
    Steps(60);
    EXPECT_LT(body->transform().position().y, -1.0f);
    EXPECT_EQ(0, seen.enters + seen.triggerEnters);

    Physics::IgnoreLayerCollision(hero, terrain, false);
    body->transform().SetPosition({0, 4, 0});
    body->GetComponent<Rigidbody>()->SetVelocity({0, 0, 0});
    Steps(60);
    EXPECT_NEAR(0.5f, body->transform().position().y, 0.05f);
    EXPECT_EQ(1, seen.enters);
    EXPECT_EQ(1, seen.triggerEnters);

    // Forbidding the pair while the body rests on the ground has to send the exit and let it fall,
    // without anything being moved by hand.
    Physics::IgnoreLayerCollision(hero, terrain);  // while touching: the contact ends
    Steps(2);
    EXPECT_EQ(1, seen.exits);
    Steps(30);
    EXPECT_LT(body->transform().position().y, 0.0f);
}

// Changes one scene step by step, each edit starting from the result of the one before, to check
// that colliders pick up changes made after they joined the world.
TEST_F(PhysicsTest, CollidersFollowEditsScaleReparentingAndTriggerFlag) {
    GameObject* chunk = GameObject::Create("Chunk");
    chunk->AddComponent<PhysicsGroup>();
    GameObject* ground = Box("Ground", {0, -0.5f, 0}, {10, 1, 10}, chunk);
    GameObject* coin = Ball("Coin", {3, 1, 0}, 0.5f, true, chunk);
    GameObject* hero = GameObject::Create("Hero");
    hero->transform().SetPosition({0, 1, 0});
    MakeBody(hero);
    GameObject* volume = Box("Volume", {0, 0, 0}, {1, 2, 1}, hero);  // the body's collider is a child
    Recorder& bodySeen = Record(hero);
    Recorder& volumeSeen = Record(volume);
    Steps(40);
    EXPECT_NEAR(1.0f, hero->transform().position().y, 0.03f);
    // The hero has no collider of its own, so the child's collider belongs to the nearest body
    // above it.
    EXPECT_EQ(hero->GetComponent<Rigidbody>(), volume->GetComponent<BoxCollider>()->attachedRigidbody());
    ASSERT_EQ(1, bodySeen.enters) << "the body's object hears of its child collider's contact";
    EXPECT_EQ(1, volumeSeen.enters) << "and so does the collider's own object";
    EXPECT_EQ(volume->GetComponent<BoxCollider>(), bodySeen.collisions[0].contacts[0].thisCollider);

    // Rolling: the collider's object shrinks and moves down; the body settles lower.
    volume->transform().SetLocalScale({1, 0.5f, 1});
    // Now 1 tall and centred 0.5 below the hero, the box still ends at -1, so the hero stays at 1.
    // Centred again, it ends at -0.5 and the hero sinks to 0.5.
    volume->transform().SetLocalPosition({0, -0.5f, 0});
    Steps(40);
    EXPECT_NEAR(1.0f, hero->transform().position().y, 0.03f) << "its bottom still rests at 0";
    EXPECT_NEAR(1.0f, volume->GetComponent<BoxCollider>()->bounds().extents.y * 2, 1e-4f);
    volume->transform().SetLocalPosition({0, 0, 0});
    Steps(40);
    EXPECT_NEAR(0.5f, hero->transform().position().y, 0.03f);

    // A coin taken off its chunk stays where it was while the chunk moves on.
    coin->SetParent(nullptr, true);
    // The coin left the chunk with its world position kept, so it must stay at z = 0 while the
    // ground goes to 5.
    chunk->transform().Translate({0, 0, 5});
    Steps(1);
    EXPECT_EQ("Coin", Names(Physics::OverlapSphere({3, 1, 0}, 0.1f)));
    EXPECT_EQ("", Names(Physics::OverlapSphere({3, 1, 5}, 0.1f)));
    EXPECT_EQ("Ground", Names(Physics::OverlapSphere({0, -0.5f, 5}, 0.1f)));

    // A box made a trigger lets the body through; a bigger box holds it higher.
    hero->transform().SetPosition({0, 3, 5});
    // The ground's centre stays at -0.5 and its height becomes 3, so its top rises to 1.0 and the
    // hero, half a unit above that, rests at 1.5.
    ground->GetComponent<BoxCollider>()->size = {10, 3, 10};
    Steps(40);
    EXPECT_NEAR(1.5f, hero->transform().position().y, 0.03f);
    ground->GetComponent<BoxCollider>()->isTrigger = true;
    Steps(40);
    EXPECT_LT(hero->transform().position().y, -1.0f);
}

// Moves a collider two levels below a group, by itself or through its parent, and looks for it at
// the new place and at the old one.
TEST_F(PhysicsTest, AColliderDeepInAGroupFollowsItsOwnMovesWhetherTheGroupMovesOrNot) {
    struct Case {
        const char* scenario;
        bool groupMoves;
        bool holderMoves;  // the collider's parent moves, else the collider's own object
    };
    for (Case c : {Case{"the collider moves in a still group", false, false},
                   Case{"its parent moves in a still group", false, true},
                   Case{"the collider moves in a moving group", true, false},
                   Case{"its parent moves in a moving group", true, true}}) {
        Engine::Reset();
        GameObject* chunk = GameObject::Create("Chunk");
        chunk->AddComponent<PhysicsGroup>();
        Box("Ground", {0, -10, 0}, {1, 1, 1}, chunk);
        GameObject* holder = GameObject::Create("Holder", chunk);
        GameObject* crate = Box("Crate", {0, 0, 0}, {1, 1, 1}, holder);
        // After a few steps without movement the group has nothing left to update, so the later
        // moves must be noticed afresh.
        Steps(3);  // standing still for a while first
        // Three moves of 1 along x put the crate at x = 3, and a moving group adds 3 along z.
        for (int step = 0; step < 3; ++step) {
            if (c.groupMoves) chunk->transform().Translate({0, 0, 1});
            (c.holderMoves ? holder : crate)->transform().Translate({1, 0, 0});
            Steps(1);
        }
        const float z = c.groupMoves ? 3.0f : 0.0f;
        EXPECT_EQ("Crate", Names(Physics::OverlapSphere({3, 0, z}, 0.1f))) << c.scenario;
        EXPECT_EQ("", Names(Physics::OverlapSphere({0, 0, z}, 0.1f))) << c.scenario << ": not left behind";
    }

    // Moved from one still group into another, it rides with the second one only.
    Engine::Reset();
    GameObject* first = GameObject::Create("First");
    first->AddComponent<PhysicsGroup>();
    GameObject* second = GameObject::Create("Second");
    second->AddComponent<PhysicsGroup>();
    second->transform().SetPosition({10, 0, 0});
    // Gives the second group a collider of its own before the crate joins it.
    Box("Anchor", {0, -10, 0}, {1, 1, 1}, second);
    GameObject* crate = Box("Crate", {0, 0, 0}, {1, 1, 1}, first);
    Steps(3);
    // The world position is kept, so the crate stays at the origin although its new group stands
    // at x = 10.
    crate->SetParent(second, true);
    Steps(1);
    // The groups go different ways, so the crate's place tells which one carries it: y = 5 for the
    // second, z = 5 for the first.
    first->transform().Translate({0, 0, 5});
    second->transform().Translate({0, 5, 0});
    Steps(1);
    EXPECT_EQ("Crate", Names(Physics::OverlapSphere({0, 5, 0}, 0.1f)));
    EXPECT_EQ("", Names(Physics::OverlapSphere({0, 0, 5}, 0.1f)));
}

// Covers two ways of ending a world: a reset, which drops the objects and settings, and a
// shutdown, which keeps the objects for the next start.
TEST_F(PhysicsTest, EngineResetDropsEverythingAndTheWorldComesBack) {
    Box("Ground", {0, -0.5f, 0}, {10, 1, 10});
    MakeBody(Box("Body", {0, 2, 0}, {1, 1, 1}));
    Steps(5);
    EXPECT_EQ(2, Physics::Stats().bodies);
    EXPECT_EQ(2, Physics::Stats().colliders);
    // Changed only so that the reset has something to put back.
    Physics::gravity = {0, -1, 0};
    Engine::Reset();
    EXPECT_EQ(0, Physics::Stats().bodies);
    EXPECT_EQ(glm::vec3(0, -9.81f, 0), Physics::gravity) << "settings back to their defaults";

    Box("Ground", {0, -0.5f, 0}, {10, 1, 10});
    GameObject* body = Box("Body", {0, 2, 0}, {1, 1, 1});
    MakeBody(body);
    Steps(60);
    EXPECT_NEAR(0.5f, body->transform().position().y, 0.03f);

    // Shut down with objects alive: they join the next world.
    Physics::Shutdown();
    EXPECT_EQ(0, Physics::Stats().bodies);
    // Moved while there is no world, so the body must enter the new one at this position and fall
    // from it.
    body->transform().SetPosition({0, 2, 0});
    Physics::Init();
    Steps(60);
    EXPECT_EQ(2, Physics::Stats().bodies);
    EXPECT_NEAR(0.5f, body->transform().position().y, 0.03f);
}

// Loads a small tree from JSON, copies it 20 to the side and checks the settings on both, then
// uses rays to show that the copy has working colliders of its own.
TEST_F(PhysicsTest, PrefabsAndCopiesCarryTheSettings) {
    const Json tree = Json::parse(R"({
        "name": "Chunk", "components": [{"type": "PhysicsGroup"}],
        "children": [
          {"name": "Train", "components": [{"type": "BoxCollider", "size": [3, 4, 20], "center": [0, 2, 0]}]},
          {"name": "Coin", "components": [{"type": "SphereCollider", "radius": 0.4, "isTrigger": true}]},
          {"name": "Hero", "position": [0, 10, 0], "components": [
            {"type": "Rigidbody", "mass": 2, "isKinematic": true, "constraints": 112},
            {"type": "CapsuleCollider", "radius": 0.3, "height": 1.8, "direction": 1}]}]})");
    GameObject* chunk = Prefab::Load(tree);
    ASSERT_NE(nullptr, chunk);
    GameObject* copy = Instantiate(*chunk, glm::vec3(20, 0, 0), glm::quat(1, 0, 0, 0));
    for (GameObject* root : {chunk, copy}) {
        auto* train = root->FindPath("Train")->GetComponent<BoxCollider>();
        ASSERT_NE(nullptr, train);
        EXPECT_EQ(glm::vec3(3, 4, 20), train->size);
        EXPECT_TRUE(root->FindPath("Coin")->GetComponent<SphereCollider>()->isTrigger);
        auto* rb = root->FindPath("Hero")->GetComponent<Rigidbody>();
        EXPECT_TRUE(rb->isKinematic);
        // The 112 in the JSON is the numeric value of freezeRotation.
        EXPECT_EQ(RigidbodyConstraints::freezeRotation, rb->constraints);
    }
    Steps(1);
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({20, 15, 0}, {0, -1, 0}, 20, hit, Layers::kAll, QueryTriggerInteraction::ignore));
    EXPECT_EQ(copy->FindPath("Hero"), hit.gameObject()) << "the copy's kinematic capsule, hit first from above";
    // The capsule is 1.8 tall and centred at y = 10, so its top is at 10.9, which is 4.1 below the
    // ray's start at 15.
    EXPECT_NEAR(4.1f, hit.distance, 1e-3f);
    // Starting at 7 puts the ray below the capsule, so it goes on to the train, whose box is
    // centred at 2 and is 4 high.
    ASSERT_TRUE(Physics::Raycast({20, 7, 0}, {0, -1, 0}, 20, hit, Layers::kAll, QueryTriggerInteraction::ignore));
    EXPECT_EQ(copy->FindPath("Train"), hit.gameObject());
    EXPECT_NEAR(3.0f, hit.distance, 1e-3f) << "the copy's train top at y = 4";
    EXPECT_NE(copy->FindPath("Train")->GetComponent<BoxCollider>()->serial(),
              chunk->FindPath("Train")->GetComponent<BoxCollider>()->serial());
}

// Repeats a typical run long enough for buffers to reach their full size, then counts heap
// allocations over 1000 further steps and expects none.
TEST_F(PhysicsTest, SteadyStepsAllocateNothing) {
    // The shape of a run: moving chunks of static boxes and coins, coins taken and shown
    // again, a steered body, rays and overlaps every step.
    std::vector<GameObject*> chunks;
    std::vector<GameObject*> coins;
    for (int i = 0; i < 3; ++i) {
        GameObject* chunk = GameObject::Create("Chunk");
        chunk->AddComponent<PhysicsGroup>();
        chunk->transform().SetPosition({0, 0, 40.0f * i});
        for (int k = 0; k < 10; ++k) Box("Slab", {0, -0.5f, 2.0f + 4.0f * k}, {15, 1, 4}, chunk);
        for (int k = 0; k < 8; ++k) Box("Block", {static_cast<float>(k % 3 - 1) * 4, 0.5f, 5.0f + 4.0f * k}, {1, 1, 1}, chunk);
        for (int k = 0; k < 20; ++k) coins.push_back(Ball("Coin", {static_cast<float>(k % 3 - 1) * 4, 1, 1.0f + 2.0f * k}, 0.5f, true, chunk));
        chunks.push_back(chunk);
    }
    GameObject* hero = Box("Hero", {0, 1, 0}, {1, 2, 1});
    Rigidbody& rb = MakeBody(hero);
    rb.constraints = RigidbodyConstraints::freezeRotation | RigidbodyConstraints::freezePositionZ;
    Recorder& seen = Record(hero);
    // Collisions are still copied during the measured steps, so the room is reserved now;
    // otherwise the growth of the test's own vector would be counted.
    seen.collisions.reserve(100000);
    seen.journaling = false;
    seen.onTrigger = [](Collider& coin) { coin.gameObject().SetActive(false); };
    // A fixed array, so the overlap query writes its results without needing memory from the heap.
    Collider* found[256];
    auto step = [&](int i) {
        for (GameObject* chunk : chunks) {
            chunk->transform().Translate({0, 0, -0.5f});
            // Three chunks of 40 make a loop of 120, so moving one forward by 120 puts it behind
            // the other two without a gap.
            if (chunk->transform().position().z < -60) {
                chunk->transform().Translate({0, 0, 120});
                // Coins hidden when they were taken are shown again, so a recycled chunk also
                // makes the engine bring colliders back.
                for (int k = 0; k < chunk->childCount(); ++k) chunk->child(k)->SetActive(true);
            }
        }
        const float target = static_cast<float>((i / 25) % 3 - 1) * 4.0f;
        RaycastHit hit;
        const bool grounded = Physics::Raycast(hero->transform().position(), {0, -1, 0}, 3, hit) && hit.distance < 1.2f;
        rb.SetVelocity({std::clamp(10.0f * (target - hero->transform().position().x), -20.0f, 20.0f),
                        grounded && i % 60 == 0 ? 8.0f : rb.velocity().y, 0});
        Physics::OverlapSphere(hero->transform().position(), 10, found, 256);
        Engine::Frame(0.02);
    };
    for (int i = 0; i < 400; ++i) step(i);  // warm-up: every pair, recycle and pool size seen
    // Bullet's own heap use is counted apart from the test's counter, so its value is noted here
    // and compared after the run.
    const uint64_t bulletBefore = Physics::Stats().bulletHeapAllocations;
    long allocations = 0;
    {
        // The scope surrounds only the steps, and the count is read before it ends, so the checks
        // below do not add to it.
        alloc_counter::Scope scope;
        for (int i = 400; i < 1400; ++i) step(i);
        allocations = scope.allocations();
    }
    EXPECT_EQ(0, allocations);
    EXPECT_EQ(bulletBefore, Physics::Stats().bulletHeapAllocations) << "Bullet's blocks all came from the pool";
    // These counts include the warm-up; they show that the run really had pick-ups and contacts,
    // without which zero allocations would prove little.
    EXPECT_GT(seen.triggerEnters, 20) << "coins were taken";
    EXPECT_GT(seen.enters, 20);
}
