// The cheap forms of per-frame work give the answers of the plain forms: cached world
// transforms after changes anywhere up or down the tree, and per-phase call lists that call
// every component overriding a phase, in enabling order, however it was made or enabled.

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <string>
#include <vector>

#include "platform/core/core.h"

namespace {

// Logs each phase call the engine makes on small probe components and compares the log of a frame
// with an exact expected sequence. The probes append their label and the phase to one shared list,
// which the fixture empties before a test and again before each frame it runs, so a label has to
// be set before the first frame. A last test leaves the probes aside: it changes a chain of
// objects step by step and compares the cached world matrix of the deepest one with a product
// rebuilt from local values.
std::vector<std::string> calls;  // "label.Phase" in call order

class PhaseProbe : public Component {
public:
    std::string label;
};
class Every : public PhaseProbe {
public:
    void FixedUpdate() override { calls.push_back(label + ".Fixed"); }
    void Update() override { calls.push_back(label + ".Update"); }
    void LateUpdate() override { calls.push_back(label + ".Late"); }
};
class OnlyUpdate : public PhaseProbe {
public:
    void Update() override { calls.push_back(label + ".Update"); }
};
// Declares no override itself; the one it inherits must still put it on the Update list.
class InheritsUpdate : public OnlyUpdate {};
class OnlyFixed : public PhaseProbe {
public:
    void FixedUpdate() override { calls.push_back(label + ".Fixed"); }
};
class OnlyLate : public PhaseProbe {
public:
    void LateUpdate() override { calls.push_back(label + ".Late"); }
};
// Update is private here, as class members are by default. Access is checked where a call is
// written, so a virtual call through the base still reaches it, and the phase detection has to
// find it as well.
class PrivateUpdate : public PhaseProbe {
    void Update() override { calls.push_back(label + ".Update"); }
};
class NoPhase : public PhaseProbe {};
// Adds a component that overrides two phases to its object during its first Update.
class Spawner : public PhaseProbe {
public:
    bool spawned = false;
    void Update() override {
        calls.push_back(label + ".Update");
        if (spawned) return;
        // Set before the new object is made, so later Updates return early and exactly one object
        // is ever spawned.
        spawned = true;
        GameObject::Create("Late")->AddComponent<Every>().label = "spawned";
    }
};
// The prefab test below names this type and its label field in JSON.
TROLVANE_COMPONENT(OnlyUpdate, label);

static_assert(detail::PhasesOf<NoPhase>() == 0);
// Checked while compiling: an inherited or a private override counts like a public one declared in
// the class itself.
static_assert(detail::PhasesOf<InheritsUpdate>() == detail::kUpdatePhase);
static_assert(detail::PhasesOf<PrivateUpdate>() == detail::kUpdatePhase);
static_assert(detail::PhasesOf<Every>() == detail::kAllPhases);

class FrameCost : public ::testing::Test {
protected:
    void SetUp() override {
        // Engine state is global, so it is reset on both sides of a test; otherwise probes of one
        // test would log into the next.
        Engine::Reset();
        calls.clear();
    }
    void TearDown() override { Engine::Reset(); }
    // One frame holding exactly one fixed step; returns its calls.
    static std::vector<std::string> Frame() {
        // Emptied first, so that the returned copy holds the calls of this frame alone.
        calls.clear();
        Engine::Frame(0.02);
        return calls;
    }
};

// The label names both the object and the component. It is assigned after AddComponent returns, so
// it is not yet set while the component is being added.
template <class T>
T& Add(const std::string& label) {
    auto& c = GameObject::Create(label)->AddComponent<T>();
    c.label = label;
    return c;
}

using Calls = std::vector<std::string>;

}  // namespace

TEST_F(FrameCost, EachPhaseCallsItsOverridersInEnablingOrder) {
    Add<OnlyLate>("f");
    Add<Every>("a");
    Add<NoPhase>("n");
    Add<InheritsUpdate>("d");
    Add<PrivateUpdate>("p");
    Add<OnlyFixed>("g");
    Add<OnlyUpdate>("b");
    // Each phase keeps its own order: f was added before a and so leads in Late, although a leads
    // in Fixed and f is absent there. n appears nowhere.
    const Calls expected = {"a.Fixed", "g.Fixed", "a.Update", "d.Update", "p.Update", "b.Update", "f.Late", "a.Late"};
    EXPECT_EQ(expected, Frame());
    EXPECT_EQ(expected, Frame()) << "the same order every frame";
    EXPECT_EQ(7u, Engine::behaviourCount()) << "components without a phase still count as behaviours";
}

TEST_F(FrameCost, ComponentsAddedOrEnabledMidFrameJoinFromTheirStart) {
    Add<Spawner>("s");
    Every& a = Add<Every>("a");
    OnlyUpdate& b = Add<OnlyUpdate>("b");
    // The object spawned during s.Update gets no call in this frame, not even the LateUpdate that
    // is still to come.
    EXPECT_EQ((Calls{"a.Fixed", "s.Update", "a.Update", "b.Update", "a.Late"}), Frame());
    // Started at the next frame's first fixed step, then last in every phase.
    EXPECT_EQ((Calls{"a.Fixed", "spawned.Fixed", "s.Update", "a.Update", "b.Update", "spawned.Update", "a.Late",
                     "spawned.Late"}),
              Frame());

    // Switched off and on again: to the back of each of its phases, as when first enabled.
    a.SetEnabled(false);
    EXPECT_EQ((Calls{"spawned.Fixed", "s.Update", "b.Update", "spawned.Update", "spawned.Late"}), Frame());
    a.SetEnabled(true);
    // Switching the object off and on must have the same effect as switching the component. The
    // Update order goes from s, b, spawned, a to s, spawned, a, b.
    b.gameObject().SetActive(false);
    b.gameObject().SetActive(true);
    EXPECT_EQ((Calls{"spawned.Fixed", "a.Fixed", "s.Update", "spawned.Update", "a.Update", "b.Update",
                     "spawned.Late", "a.Late"}),
              Frame());
}

TEST_F(FrameCost, CopiesAndPrefabComponentsKeepTheirPhases) {
    GameObject* loaded = Prefab::Load(Json::parse(R"({"name": "L", "components": [{"type": "OnlyUpdate", "label": "l"}]})"));
    ASSERT_NE(nullptr, loaded);
    GameObject* copy = Instantiate(*loaded);
    // A label of its own tells the calls of the copy from those of the loaded object.
    copy->GetComponent<OnlyUpdate>()->label = "copy";
    // A component attached without its type known is called in every phase, as before.
    auto made = std::make_unique<OnlyFixed>();
    made->label = "attached";
    // Ownership passes to the object. The phases OnlyFixed does not override log nothing, so only
    // attached.Fixed shows up.
    GameObject::Create("A")->AttachComponent(std::move(made));
    EXPECT_EQ((Calls{"attached.Fixed", "l.Update", "copy.Update"}), Frame());
}

TEST_F(FrameCost, CachedWorldTransformsFollowEveryChange) {
    // root > a > b > c, and a spare parent; c's values are read (cached) before every change.
    GameObject* root = GameObject::Create("Root");
    GameObject* a = GameObject::Create("A", root);
    GameObject* b = GameObject::Create("B", a);
    GameObject* c = GameObject::Create("C", b);
    GameObject* other = GameObject::Create("Other");
    other->transform().SetLocalPosition({0, 5, 0});
    // Away from its parent's origin, so that turning or scaling an ancestor also moves c: the
    // quarter turn of a swings this offset onto the x axis and doubling b makes it two units long.
    c->transform().SetLocalPosition({0, 0, 1});
    // Rebuilds the world matrix without any cache: from the object up to the root, each local
    // translation * rotation * scale is multiplied on from the left, giving root * a * b * c for
    // c.
    auto reference = [](const GameObject* o) {
        glm::mat4 m(1.0f);
        for (; o; o = o->parent()) {
            const Transform& t = o->transform();
            m = glm::translate(glm::mat4(1.0f), t.localPosition()) * glm::mat4_cast(t.localRotation()) *
                glm::scale(glm::mat4(1.0f), t.localScale()) * m;
        }
        return m;
    };
    struct Change {
        const char* what;
        // A plain function pointer, so the lambdas can capture nothing and get all five objects as
        // arguments.
        void (*apply)(GameObject* root, GameObject* a, GameObject* b, GameObject* c, GameObject* other);
    };
    // The changes add up: each starts from the state the earlier ones left, so their order
    // matters.
    const Change changes[] = {
        {"root moves", [](GameObject* r, GameObject*, GameObject*, GameObject*, GameObject*) {
             r->transform().SetLocalPosition({3, 0, 0});
         }},
        {"a turns", [](GameObject*, GameObject* a, GameObject*, GameObject*, GameObject*) {
             a->transform().SetLocalEulerAngles({0, 90, 0});
         }},
        {"b grows", [](GameObject*, GameObject*, GameObject* b, GameObject*, GameObject*) {
             b->transform().SetLocalScale({2, 2, 2});
         }},
        {"root moves twice", [](GameObject* r, GameObject*, GameObject*, GameObject*, GameObject*) {
             r->transform().Translate({1, 0, 0});
             // The test does not read c between the two moves, so the second one meets a subtree
             // that is already out of date.
             r->transform().Translate({0, 1, 0});
         }},
        {"b moves to another parent", [](GameObject*, GameObject*, GameObject* b, GameObject*, GameObject* o) {
             // From here on root and a no longer affect c; the reference follows parent() and so
             // switches to the new chain too.
             b->SetParent(o, false);
         }},
        {"the new parent moves", [](GameObject*, GameObject*, GameObject*, GameObject*, GameObject* o) {
             o->transform().SetLocalPosition({0, -2, 7});
         }},
        {"c itself moves", [](GameObject*, GameObject*, GameObject*, GameObject* c, GameObject*) {
             c->transform().SetPosition({1, 1, 1});
         }},
        {"a parent is read first, then the grandparent moves",
         [](GameObject*, GameObject*, GameObject* b, GameObject*, GameObject*) {
             (void)b->transform().localToWorldMatrix();
             // The parent of b is other by now, so this moves other. Both b and c have just been
             // read, and both must notice.
             b->parent()->transform().SetLocalPosition({4, 4, 4});
         }},
    };
    for (const Change& change : changes) {
        // Taken before the read that fills the cache, so the check at the end of the loop covers
        // that read and the change together.
        const uint64_t before = c->transform().changeCount();
        (void)c->transform().localToWorldMatrix();
        change.apply(root, a, b, c, other);
        const glm::mat4 want = reference(c);
        const glm::mat4 got = c->transform().localToWorldMatrix();
        for (int col = 0; col < 4; ++col)
            for (int row = 0; row < 4; ++row) EXPECT_NEAR(want[col][row], got[col][row], 1e-4f) << change.what;
        EXPECT_NEAR(want[3].x, c->transform().position().x, 1e-4f) << change.what;
        EXPECT_NEAR(want[3].z, c->transform().position().z, 1e-4f) << change.what;
        const glm::vec3 forward = c->transform().forward();
        // The third column is the local z axis in world space. Its length is the scale, 2 once b
        // has grown, so it is normalised before comparing directions.
        const glm::vec3 wantForward = glm::normalize(glm::vec3(want[2]));
        EXPECT_NEAR(wantForward.x, forward.x, 1e-4f) << change.what;
        EXPECT_NEAR(wantForward.z, forward.z, 1e-4f) << change.what;
        // The scales used are uniform, so the length of the first column is the world scale along
        // x.
        EXPECT_NEAR(glm::length(glm::vec3(want[0])), c->transform().lossyScale().x, 1e-4f) << change.what;
        // Only growth is required, not an amount, as one change may raise the count more than
        // once.
        EXPECT_GT(c->transform().changeCount(), before) << change.what;
    }
    const uint64_t still = c->transform().changeCount();
    (void)root->transform().localToWorldMatrix();
    EXPECT_EQ(still, c->transform().changeCount()) << "reading changes nothing";
}
