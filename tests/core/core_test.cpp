/*
 * Drives the engine core through whole frames and checks what its components, transforms, timers,
 * routines, prefabs, scenes and assets show afterwards. Components defined here write their
 * callbacks into one shared journal or count them, and the tests compare that journal as a
 * complete list, so they clear it between phases. Most cases run in a fixture that resets the
 * engine before and after, then build objects, advance by a number of frames and assert. Frames
 * stand in for time: at the default step, n frames are n/60 of a second, which is why delays are
 * chosen to fall between the checked frame counts.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "alloc_counter.h"
#include "platform/core/core.h"
#include "unreceived_calls.h"

#include <string>
#include <vector>

namespace {
std::vector<std::string> journal;  // what the test components saw, in order

// Journals its callbacks as "label.Callback" and counts updates and calls. The entry is built from
// the label held at that moment, so a callback that runs before the label is set appears under
// "probe".
class Probe : public Component {
public:
    std::string label = "probe";
    // The three counters are left out of the registration list below. They are observations of one
    // instance, not data that a prefab or a copy should carry.
    int updates = 0;
    int fixedUpdates = 0;
    int calls = 0;
    Ref<GameObject> other;
    Ref<Probe> partner;
    std::vector<Ref<GameObject>> targets;
    float speed = 1.5f;
    glm::vec3 offset{0};

    void Awake() override { journal.push_back(label + ".Awake"); }
    void OnEnable() override { journal.push_back(label + ".OnEnable"); }
    void Start() override { journal.push_back(label + ".Start"); }
    void Update() override { ++updates; }
    void FixedUpdate() override { ++fixedUpdates; }
    void OnDisable() override { journal.push_back(label + ".OnDisable"); }
    void OnDestroy() override { journal.push_back(label + ".OnDestroy"); }
    void Ping() {
        ++calls;
        journal.push_back(label + ".Ping");
    }
    void Pong() { journal.push_back(label + ".Pong"); }
    void Tick() { journal.push_back(label + ".Tick"); }  // reached from code only: not registered
    // Reached through its member pointer, and only in a steady frame; its name is longer than a
    // string keeps in place.
    void CountThroughMember() { ++calls; }
};
// These are the fields the prefab and copy tests expect to be loaded, saved and carried over. A
// new field that should survive a round trip has to be added to this list.
TROLVANE_COMPONENT(Probe, label, other, partner, targets, speed, offset);
// Makes Ping and Pong reachable by string. Tick stays out on purpose, so that a test can show a
// member pointer needs no entry here.
TROLVANE_METHODS(Probe, Ping, Pong);

class CoreTest : public ::testing::Test {
protected:
    // The reset comes before the clear, so anything journaled while old objects are torn down is
    // dropped as well.
    void SetUp() override {
        Engine::Reset();
        journal.clear();
    }
    void TearDown() override { Engine::Reset(); }
    // Gives every frame the same dt. With the default, 15 frames are 0.25 s and 60 frames are 1 s;
    // at time scale 0 the same frames advance unscaled time only.
    static void Frames(int n, double dt = 1.0 / 60) {
        for (int i = 0; i < n; ++i) Engine::Frame(dt);
    }
};

// On an active object Awake and OnEnable have already run inside AddComponent, before the label is
// assigned. Tests that compare the journal therefore clear it after this call, or add the probe
// under an inactive object. The reference points at a component owned by the object, so it must
// not be used once that object is destroyed.
Probe& AddProbe(GameObject* o, const std::string& label) {
    auto& p = o->AddComponent<Probe>();
    p.label = label;
    return p;
}
}  // namespace

TEST_F(CoreTest, LifecycleRunsInOrderAndActivationCascades) {
    GameObject* parent = GameObject::Create("Parent");
    // Switched off before any component is added, so waking is held back until both labels are in
    // place.
    parent->SetActive(false);
    GameObject* child = GameObject::Create("Child", parent);
    // Fields are set after AddComponent, so the labels show from OnEnable on; use prebuilt ones.
    AddProbe(parent, "p");
    AddProbe(child, "c");
    EXPECT_TRUE(journal.empty()) << "nothing wakes under an inactive parent";

    parent->SetActive(true);
    // The parent finishes both Awake and OnEnable before the child begins; the two callbacks are
    // not run as separate passes over the tree.
    EXPECT_EQ((std::vector<std::string>{"p.Awake", "p.OnEnable", "c.Awake", "c.OnEnable"}), journal);
    journal.clear();
    Frames(1);
    EXPECT_EQ((std::vector<std::string>{"p.Start", "c.Start"}), journal) << "Start before the first update";
    // The single frame ran Start and then one update, so a first frame does not consist of Start
    // alone.
    EXPECT_EQ(1, child->GetComponent<Probe>()->updates);

    journal.clear();
    parent->SetActive(false);
    EXPECT_EQ((std::vector<std::string>{"p.OnDisable", "c.OnDisable"}), journal);
    // Deactivating the parent changes the child's effective state but leaves the child's own flag
    // set, which is what lets it come back when the parent does.
    EXPECT_FALSE(child->activeInHierarchy());
    EXPECT_TRUE(child->activeSelf());
    Frames(3);
    EXPECT_EQ(1, child->GetComponent<Probe>()->updates) << "inactive components get no updates";

    journal.clear();
    parent->SetActive(true);
    EXPECT_EQ((std::vector<std::string>{"p.OnEnable", "c.OnEnable"}), journal) << "Awake and Start run once only";
    Frames(1);
    EXPECT_EQ(2, child->GetComponent<Probe>()->updates);

    journal.clear();
    // Disables the component while its object stays active, so OnDisable has to come from the
    // component's own switch as well as from the hierarchy.
    child->GetComponent<Probe>()->SetEnabled(false);
    EXPECT_EQ((std::vector<std::string>{"c.OnDisable"}), journal);
}

TEST_F(CoreTest, FindSearchesDepthFirstAndPathsFollowChildren) {
    GameObject* root = GameObject::Create("Root");
    GameObject* a = GameObject::Create("A", root);
    GameObject* deep = GameObject::Create("Target", GameObject::Create("B", a));
    GameObject::Create("Target", root);  // later sibling: depth-first finds the one under A first
    EXPECT_EQ(deep, root->Find("Target"));
    EXPECT_EQ(deep, root->FindPath("A/B/Target"));
    // Each path step looks at direct children only. Target sits under B, not directly under A, so
    // leaving out a step finds nothing, whereas Find above searches the whole subtree.
    EXPECT_EQ(nullptr, root->FindPath("A/Target"));
    // The leading slash starts the path at the scene's root objects, so the root's own name is the
    // first step. FindPath, called on an object, leaves that name out.
    EXPECT_EQ(deep, FindObject("/Root/A/B/Target"));
    EXPECT_EQ("/Root/A/B/Target", deep->Path());
}

TEST_F(CoreTest, TransformWorldValuesFollowParentsAndSetParentKeepsPlacement) {
    GameObject* parent = GameObject::Create("Parent");
    parent->transform().SetLocalPosition({10, 0, 0});
    parent->transform().SetLocalEulerAngles({0, 90, 0});
    GameObject* child = GameObject::Create("Child", parent);
    child->transform().SetLocalPosition({0, 0, 1});
    // Local (0, 0, 1) turned by the parent's 90° becomes (1, 0, 0), and adding the parent's (10,
    // 0, 0) gives (11, 0, 0).
    const glm::vec3 world = child->transform().position();
    EXPECT_NEAR(11.0f, world.x, 1e-4f);  // +z turned 90° about y points along +x
    EXPECT_NEAR(0.0f, world.z, 1e-4f);

    // With true the world placement is kept, so without a parent the local values have to become
    // the former world ones: x = 11 and a turn of 90° about y.
    child->SetParent(nullptr, true);
    EXPECT_NEAR(11.0f, child->transform().position().x, 1e-4f);
    EXPECT_NEAR(90.0f, child->transform().eulerAngles().y, 1e-3f);

    // With false the numbers stay and the placement moves. Local (11, 0, 0) under the turned
    // parent now lies at world (10, 0, -11), so the check reads the local position instead.
    child->SetParent(parent, false);
    EXPECT_NEAR(11.0f, child->transform().localPosition().x, 1e-4f) << "local values kept as they were";

    // Three different, non-zero angles: if setting and reading used different axis orders, the
    // values would come back changed, which a turn about a single axis would not reveal.
    const glm::vec3 euler{30, 45, 60};
    GameObject* r = GameObject::Create("R");
    r->transform().SetLocalEulerAngles(euler);
    const glm::vec3 back = r->transform().localEulerAngles();
    EXPECT_NEAR(euler.x, back.x, 1e-3f);
    EXPECT_NEAR(euler.y, back.y, 1e-3f);
    EXPECT_NEAR(euler.z, back.z, 1e-3f);
}

TEST_F(CoreTest, InstantiateCopiesTreeAndRemapsInnerReferences) {
    GameObject* outside = GameObject::Create("Outside");
    GameObject* tmpl = GameObject::Create("Template");
    tmpl->SetActive(false);
    GameObject* part = GameObject::Create("Part", tmpl);
    Probe& head = AddProbe(tmpl, "head");
    Probe& partProbe = AddProbe(part, "part");
    head.other = part;              // inside: must follow the copy
    head.partner = &partProbe;      // inside, a component
    head.targets = {part, outside}; // one inside, one outside
    partProbe.other = outside;      // outside: must stay
    head.speed = 7;

    tmpl->SetActive(true);  // the copy takes the template's own active flag
    // The quaternion takes w first, so this is the identity rotation. The position differs from
    // the template's, which shows that the arguments decide where the copy goes.
    GameObject* copy = Instantiate(*tmpl, glm::vec3(0, 0, 5), glm::quat(1, 0, 0, 0));
    auto* copyHead = copy->GetComponent<Probe>();
    GameObject* copyPart = copy->FindPath("Part");
    ASSERT_NE(nullptr, copyHead);
    ASSERT_NE(nullptr, copyPart);
    EXPECT_NE(part, copyPart);
    EXPECT_EQ(copyPart, copyHead->other.Get());
    // A reference to a component must lead to the matching component on the copied object, not
    // merely to the copied object.
    EXPECT_EQ(copyPart->GetComponent<Probe>(), copyHead->partner.Get());
    // List elements are remapped one by one: element 0 points into the tree and follows the copy,
    // while element 1 points outside and keeps its target.
    EXPECT_EQ(copyPart, copyHead->targets[0].Get());
    EXPECT_EQ(outside, copyHead->targets[1].Get());
    EXPECT_EQ(outside, copyPart->GetComponent<Probe>()->other.Get());
    EXPECT_EQ(7, copyHead->speed);
    EXPECT_EQ(glm::vec3(0, 0, 5), copy->transform().position());
    EXPECT_EQ(part, head.other.Get()) << "the template is untouched";
}

TEST_F(CoreTest, DestroyIsDeferredAndHandlesGoStale) {
    GameObject* o = GameObject::Create("Doomed");
    GameObject* child = GameObject::Create("Child", o);
    Probe& p = AddProbe(child, "c");
    // Handles are taken before the destruction because they can still be asked afterwards. The raw
    // pointers and the reference p must not be used once the object is gone.
    Ref<GameObject> handle = o;
    Ref<Probe> probeHandle = &p;
    Frames(1);
    journal.clear();

    Destroy(o);
    EXPECT_TRUE(handle) << "still there until the end of the frame";
    Frames(1);
    EXPECT_FALSE(handle);
    EXPECT_FALSE(probeHandle);
    EXPECT_EQ(nullptr, probeHandle.Get());
    // Destroying the parent reaches the component on the child, and the component is disabled
    // before it is destroyed.
    EXPECT_EQ((std::vector<std::string>{"c.OnDisable", "c.OnDestroy"}), journal);

    GameObject* later = GameObject::Create("Later");
    Ref<GameObject> laterHandle = later;
    // A delayed destruction is due at 0.5 s. After 20 frames only 0.33 s have passed and the
    // handle still holds; after 40 frames it is 0.67 s and the handle is empty.
    Destroy(later, 0.5f);
    Frames(20);  // 0.33 s
    EXPECT_TRUE(laterHandle);
    Frames(20);
    EXPECT_FALSE(laterHandle);
}

TEST_F(CoreTest, TimedCallsRunInDueOrderRepeatAndCancel) {
    GameObject* o = GameObject::Create("Timer");
    Probe& p = AddProbe(o, "t");
    journal.clear();
    // Pong is scheduled first but due last, so running calls in scheduling order would put it
    // ahead of Ping and fail the comparison below.
    p.Invoke("Pong", 0.2f);
    p.Invoke("Ping", 0.1f);
    p.InvokeRepeating("Ping", 0.5f, 0.25f);
    EXPECT_TRUE(p.IsInvoking("Pong"));
    Frames(15);  // 0.25 s
    EXPECT_EQ((std::vector<std::string>{"t.Start", "t.Ping", "t.Pong"}), journal);
    EXPECT_FALSE(p.IsInvoking("Pong"));

    Frames(45);  // to 1.0 s: repeats at 0.5, 0.75 and 1.0
    // One single Ping at 0.1 s plus three repeats. The last repeat falls on the final frame, so a
    // call due exactly at the current time has to run in that frame.
    EXPECT_EQ(4, p.calls);
    // Cancelling by name ends the repetition too. Otherwise the next 60 frames would add four
    // calls, at 1.25, 1.5, 1.75 and 2.0 s.
    p.CancelInvoke("Ping");
    Frames(60);
    EXPECT_EQ(4, p.calls);
    EXPECT_FALSE(p.IsInvoking());

    p.Invoke("Ping", 0.1f);
    Time::timeScale = 0;
    Frames(120);
    EXPECT_EQ(4, p.calls) << "time scale 0 freezes timed calls";
    Time::timeScale = 1;
    // Ten frames are 0.17 s of scaled time, enough for the 0.1 s delay that did not advance during
    // the two frozen seconds.
    Frames(10);
    EXPECT_EQ(5, p.calls);

    p.Invoke("Ping", 0.1f);
    p.Invoke("Pong", 0.1f);
    // Without a name every pending call of the component is dropped, Ping and Pong alike.
    p.CancelInvoke();
    Frames(30);
    EXPECT_EQ(5, p.calls);

    // While this collector exists, a call that reaches nothing lands in its messages and does not
    // fail the test.
    CollectUnreceivedCalls unreceived;
    p.Invoke("NoSuchOperation", 0.1f);
    EXPECT_FALSE(p.IsInvoking()) << "an unknown name is reported, not scheduled";
    EXPECT_EQ(1u, unreceived.messages.size());
}

TEST_F(CoreTest, TimedCallsOfADestroyedComponentNeverRun) {
    GameObject* o = GameObject::Create("Timer");
    Probe& p = AddProbe(o, "t");
    p.Invoke("Ping", 0.1f);
    Destroy(o);
    // 30 frames are 0.5 s, well past the 0.1 s delay, so the call would have run if it had
    // outlived its component.
    Frames(30);
    EXPECT_EQ(0u, Engine::timedCallCount());
    // Counts one entry and does not compare the whole journal, because lifecycle callbacks are
    // written there too.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "t.Ping"), 0);
}

namespace {
// Counts before it waits: the counter is 1 as soon as the routine starts, then rises by one per
// frame. The int belongs to the caller and must live as long as the routine may still run.
Routine CountFrames(int* counter, int frames) {
    for (int i = 0; i < frames; ++i) {
        ++*counter;
        co_await NextFrame{};
    }
}
// The mark is taken by value, so the coroutine holds its own copy across the wait; a reference to
// a temporary argument would dangle by then. The log is only pointed to and must outlive the
// routine.
Routine WaitThenMark(std::vector<std::string>* log, float seconds, std::string mark) {
    co_await WaitForSeconds{seconds};
    log->push_back(mark);
}
Routine Nested(std::vector<std::string>* log) {
    log->push_back("outer.begin");
    // Awaiting another routine holds this one back until the inner one has finished, so
    // "outer.end" cannot come before "inner.done".
    co_await WaitThenMark(log, 0.1f, "inner.done");
    log->push_back("outer.end");
}
}  // namespace

TEST_F(CoreTest, RoutinesWaitNestAndStopWithTheirObject) {
    GameObject* o = GameObject::Create("Runner");
    Probe& p = AddProbe(o, "r");
    int counter = 0;
    p.StartCoroutine(CountFrames(&counter, 100));
    EXPECT_EQ(1, counter) << "runs up to its first wait at once";
    Frames(4);
    // One count from the start plus four resumed frames.
    EXPECT_EQ(5, counter);

    std::vector<std::string> log;
    p.StartCoroutine(Nested(&log));
    EXPECT_EQ((std::vector<std::string>{"outer.begin"}), log);
    Frames(9);  // 0.15 s
    EXPECT_EQ((std::vector<std::string>{"outer.begin", "inner.done", "outer.end"}), log);

    bool flag = false;
    int afterFlag = 0;
    // The lambda captures nothing and takes its state as parameters. Parameters are copied into
    // the coroutine's own frame, while captures live in the lambda object and would be lost if
    // that object went away before the routine ended.
    auto waitFlag = [](bool* f, int* out) -> Routine {
        co_await WaitUntil{[f] { return *f; }};
        ++*out;
    };
    p.StartCoroutine(waitFlag(&flag, &afterFlag));
    Frames(3);
    EXPECT_EQ(0, afterFlag);
    // The condition is polled by frames, so a flag set between two frames takes effect in the next
    // one.
    flag = true;
    Frames(1);
    EXPECT_EQ(1, afterFlag);

    // The counting routine is still in the middle of its work here: 1 + 4 + 9 + 3 + 1 = 18 of 100
    // rounds. The zero routine count below therefore comes from the deactivation, not from a
    // natural end.
    o->SetActive(false);
    const int frozen = counter;
    Frames(5);
    EXPECT_EQ(frozen, counter) << "deactivation stops the routines";
    EXPECT_EQ(0u, Engine::routineCount());
    o->SetActive(true);
    Frames(5);
    EXPECT_EQ(frozen, counter) << "and they do not come back";
}

TEST_F(CoreTest, RoutineThatDeactivatesItsOwnObjectStopsSafely) {
    GameObject* o = GameObject::Create("Self");
    Probe& p = AddProbe(o, "s");
    int after = 0;
    // Runs to its first wait at the start, deactivates its object in the first frame, and then
    // carries on to the second wait. It is never resumed from there, so the increment is not
    // reached.
    auto selfStop = [](GameObject* self, int* out) -> Routine {
        co_await NextFrame{};
        self->SetActive(false);  // stops this very routine while it runs
        co_await NextFrame{};
        ++*out;
    };
    p.StartCoroutine(selfStop(o, &after));
    Frames(5);
    EXPECT_EQ(0, after);
    EXPECT_EQ(0u, Engine::routineCount());
}

TEST_F(CoreTest, FixedStepsAreFiftyPerSecondAtAnyFrameTime) {
    struct Case {
        double dt;
        int frames;
    };
    // The frame times lie on both sides of the 0.02 s step. At 0.25 s a frame covers 12.5 steps,
    // so the half step must be carried over to reach 50 after four frames; at 1/144 s many frames
    // run no step at all.
    for (Case c : {Case{1.0 / 60, 60}, {1.0 / 30, 30}, {0.02, 50}, {0.05, 20}, {0.1, 10}, {0.25, 4}, {1.0 / 144, 144}}) {
        // Starts each case with the clock at zero and no objects. Without it, time and the
        // remainder of the last step would leak into the next case.
        Engine::Reset();
        GameObject* o = GameObject::Create("Physics");
        Probe& p = AddProbe(o, "f");
        for (int i = 0; i < c.frames; ++i) Engine::Frame(c.dt);
        // The count must be exact although the frame times are not: ten additions of 0.1 give
        // slightly less than 1.0 in a double, and plainly cutting off the steps in that sum could
        // yield 49.
        EXPECT_EQ(50, p.fixedUpdates) << "dt " << c.dt;
        EXPECT_NEAR(1.0, Time::time, 1e-6) << "dt " << c.dt;
    }
    Engine::Reset();
    GameObject* o = GameObject::Create("Frozen");
    Probe& p = AddProbe(o, "f");
    // The scale is left at 0 when the test ends. Later tests with timed calls count on the
    // fixture's reset to bring it back.
    Time::timeScale = 0;
    Frames(60);
    EXPECT_EQ(0, p.fixedUpdates);
    EXPECT_NEAR(1.0, Time::unscaledTime, 1e-6);
}

TEST_F(CoreTest, PrefabRoundTripKeepsEveryField) {
    const Json tree = Json::parse(R"({
        "name": "Chunk", "layer": "Ground", "position": [0, 0, 40],
        "components": [{"type": "Probe", "label": "chunk", "speed": 2.5, "offset": [1, 2, 3],
                        "other": "Lane/Coin", "targets": ["Lane", "."]}],
        "children": [{"name": "Lane", "active": false, "children": [{"name": "Coin", "tag": "Coin"}]}]
    })");
    GameObject* loaded = Prefab::Load(tree);
    ASSERT_NE(nullptr, loaded);
    auto* probe = loaded->GetComponent<Probe>();
    ASSERT_NE(nullptr, probe);
    EXPECT_EQ("chunk", probe->label);
    // References are stored as paths: "Lane/Coin" leads from the loaded object to a grandchild,
    // through a Lane that is inactive, and "." in the list means the object itself.
    EXPECT_EQ(loaded->FindPath("Lane/Coin"), probe->other.Get());
    EXPECT_EQ(loaded, probe->targets[1].Get());
    EXPECT_EQ(Layers::NameToLayer("Ground"), loaded->layer());
    EXPECT_FALSE(loaded->FindPath("Lane")->activeSelf());
    EXPECT_EQ((std::vector<std::string>{"chunk.Awake", "chunk.OnEnable"}), journal)
        << "fields are in place before Awake";

    const Json saved = Prefab::Save(*loaded);
    // Comparing dumps also checks the references: a copy whose fields still pointed into the first
    // tree could not write the same relative paths.
    GameObject* copy = Instantiate(*loaded);
    const Json savedCopy = Prefab::Save(*copy);
    EXPECT_EQ(saved.dump(), savedCopy.dump()) << "a copy dumps the same, references relative to itself";
    GameObject* reloaded = Prefab::Load(saved);
    EXPECT_EQ(saved.dump(), Prefab::Save(*reloaded).dump()) << "save → load → save is stable";
    EXPECT_EQ("Lane/Coin", saved["components"][0]["other"]);
    // 2.5 has an exact float value, so it can be compared with a double without a tolerance.
    EXPECT_EQ(2.5, saved["components"][0]["speed"]);
}

TEST_F(CoreTest, PrefabRejectsBadInputWithoutCrashing) {
    // A root that is not a JSON object gives no object at all. Faults further inside, as in the
    // next input, cost only the faulty part: the unknown component and the child 7 are passed
    // over, while Probe and Kid are still built.
    EXPECT_EQ(nullptr, Prefab::Load(Json::array()));
    const Json odd = Json::parse(R"({"name": "Odd", "position": "nowhere",
        "components": [{"type": "NoSuchType"}, {"type": "Probe", "speed": "fast", "other": 5}],
        "children": [7, {"name": "Kid"}]})");
    GameObject* o = Prefab::Load(odd);
    ASSERT_NE(nullptr, o);
    EXPECT_EQ(1.5f, o->GetComponent<Probe>()->speed) << "a value of the wrong kind keeps the default";
    EXPECT_NE(nullptr, o->FindPath("Kid"));
}

TEST_F(CoreTest, RandomIsSeededAndKeepsItsRangeRules) {
    Random::InitState(42);
    std::vector<int> first;
    for (int i = 0; i < 100; ++i) first.push_back(Random::Range(0, 100));
    // Seeding again with the same number must restart the same sequence, so all 100 values have to
    // match in order.
    Random::InitState(42);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(first[static_cast<size_t>(i)], Random::Range(0, 100));
    // Records that 2, the highest value allowed, does turn up. Without it a range that stopped one
    // short would pass the bounds check as well.
    bool sawTop = false;
    for (int i = 0; i < 10000; ++i) {
        const int v = Random::Range(0, 3);
        ASSERT_TRUE(v >= 0 && v < 3) << "the upper bound is excluded";
        const float f = Random::Range(1.0f, 2.0f);
        // For floats the upper bound may be returned, unlike for the integers above.
        ASSERT_TRUE(f >= 1.0f && f <= 2.0f);
        sawTop |= v == 2;
    }
    EXPECT_TRUE(sawTop);
    // An empty integer range returns its lower bound.
    EXPECT_EQ(5, Random::Range(5, 5));
}

TEST(Rounding, HalvesGoToTheEvenNeighbour) {
    struct Case {
        double in;
        double out;
    };
    // 1.5 and 2.5 both go to 2, while 3.5 goes to 4. The values just beside 2.5 show that only
    // exact halves follow the even rule. For -0.5 a negative zero passes too, since it compares
    // equal to 0.
    for (Case c : {Case{0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-0.5, 0}, {-1.5, -2}, {2.4999, 2}, {2.5001, 3}, {7, 7}})
        EXPECT_EQ(c.out, RoundHalfEven(c.in)) << c.in;
}

TEST_F(CoreTest, ScriptedGesturesPlayAsPointerFrames) {
    Input::SetScreenSize({450, 800});
    Input::QueueSwipe(SwipeDirection::left);
    std::vector<glm::vec2> positions;
    int downs = 0, ups = 0;
    while (Input::gesturesPending()) {
        Engine::Frame(1.0 / 60);
        // The bools are added up as 0 or 1 per frame. A press or release reported in more than one
        // frame would raise the total above 1.
        downs += Input::GetPointerDown();
        ups += Input::GetPointerUp();
        positions.push_back(Input::pointerPosition());
    }
    EXPECT_EQ(1, downs);
    EXPECT_EQ(1, ups);
    // The path has to span more than 100 units of the 450-wide screen, so a small jitter to the
    // left does not count as a swipe.
    EXPECT_LT(positions.back().x, positions.front().x - 100) << "moved left";
}

TEST_F(CoreTest, SceneLoadKeepsSurvivorsAndAsyncLoadArrivesLater) {
    int built = 0;
    SceneManager::Register("One", [&] { GameObject::Create("FromOne"); ++built; });
    SceneManager::Register("Two", [&] { GameObject::Create("FromTwo"); ++built; });
    // Two objects made outside any scene builder, one marked to survive and one not, so the load
    // has to tell them apart by that mark.
    GameObject* keeper = GameObject::Create("Keeper");
    keeper->DontDestroyOnLoad();
    GameObject::Create("Temporary");
    SceneManager::LoadScene("One");
    Frames(1);
    EXPECT_NE(nullptr, FindObject("Keeper"));
    EXPECT_EQ(nullptr, FindObject("Temporary"));
    EXPECT_NE(nullptr, FindObject("FromOne"));

    // The old scene stays while the load is pending: after one frame FromOne is still there, and
    // within five more it has been replaced.
    SceneManager::LoadSceneAsync("Two");
    Frames(1);
    EXPECT_TRUE(SceneManager::isLoading());
    EXPECT_NE(nullptr, FindObject("FromOne"));
    Frames(5);
    EXPECT_FALSE(SceneManager::isLoading());
    EXPECT_EQ(nullptr, FindObject("FromOne"));
    EXPECT_NE(nullptr, FindObject("FromTwo"));
    EXPECT_EQ("Two", SceneManager::activeSceneName());
    // Each builder ran exactly once, so neither the immediate nor the asynchronous load built its
    // scene twice.
    EXPECT_EQ(2, built);
}

TEST_F(CoreTest, SteadyFramesAllocateNothing) {
    // A few hundred active components with timed calls and routines, as in a run.
    GameObject* root = GameObject::Create("World");
    std::vector<Probe*> probes;
    int counter = 0;
    for (int i = 0; i < 300; ++i) {
        GameObject* o = GameObject::Create("Item", root);
        Probe& p = AddProbe(o, "i");
        probes.push_back(&p);
        // Gives 30 of the 300 probes a repeating call and 6 a routine. The routines have far more
        // rounds than the test has frames, so none ends while allocations are being counted.
        if (i % 10 == 0) p.InvokeRepeating("Pong", 0.1f, 0.2f);
        if (i % 50 == 0) p.StartCoroutine(CountFrames(&counter, 100000));
    }
    Frames(10);  // warm-up: Start, first timed calls
    // Queued before counting begins, so the frames that play the gesture are measured but the
    // queuing is not.
    Input::QueueSwipe(SwipeDirection::up);
    // The journal grows with every Pong and Ping. Reserving keeps its own reallocations from being
    // counted as the engine's.
    journal.reserve(journal.size() + 100000);
    alloc_counter::Scope scope;
    for (int i = 0; i < 1000; ++i) {
        Engine::Frame(1.0 / 60);
        probes[static_cast<size_t>(i % 300)]->transform().Translate({0, 0, -0.1f});
        // i takes the values 0, 100, ... 900, so these calls reach probes 0, 100 and 200 only.
        // Probe 1 is left for the member call, which is why its count must be exactly 1 at the
        // end.
        if (i % 100 == 0) probes[static_cast<size_t>(i % 300)]->Invoke("Ping", 0.05f);
        // The first call through a member pointer names it without building the name.
        if (i == 500) probes[1]->Invoke<&Probe::CountThroughMember>(0.05f);
    }
    EXPECT_EQ(0, scope.allocations());
    EXPECT_EQ(1, probes[1]->calls);
    // Shows that the routines did run in the measured frames: six of them add six per frame, about
    // 6000 in all.
    EXPECT_GT(counter, 1000);
}

namespace {
// A component whose callbacks run what a test puts in them.
class Hook : public Component {
public:
    // Empty by default and tested before each call, because calling an empty std::function throws.
    // onAwake has to be set while the object is inactive; on an active one Awake has already run
    // inside AddComponent.
    std::function<void(Hook&)> onAwake, onDisable, onDestroy;
    int updates = 0;
    void Awake() override {
        if (onAwake) onAwake(*this);
    }
    void Update() override { ++updates; }
    void OnDisable() override {
        if (onDisable) onDisable(*this);
    }
    void OnDestroy() override {
        if (onDestroy) onDestroy(*this);
    }
};
TROLVANE_COMPONENT(Hook);
}  // namespace

TEST_F(CoreTest, ObjectsLeavingOrGrowingInsideTheirCallbacksStaySafe) {
    // A child going back to its pool in OnDisable: its sibling must still be switched off.
    GameObject* pool = GameObject::Create("Pool");
    GameObject* parent = GameObject::Create("Parent");
    GameObject* pooled = GameObject::Create("Pooled", parent);
    auto& leaver = pooled->AddComponent<Hook>();
    // Removes the child from the very list the parent is walking. With [Pooled, Sibling], a walk
    // by index would find Sibling moved to position 0, go on to position 1 and end without
    // reaching it.
    leaver.onDisable = [pool](Hook& h) { h.gameObject().SetParent(pool, false); };
    Hook& sibling = GameObject::Create("Sibling", parent)->AddComponent<Hook>();
    Frames(1);
    parent->SetActive(false);
    EXPECT_FALSE(sibling.gameObject().activeInHierarchy());
    // Taken after the deactivation, so the comparison does not depend on how many updates ran
    // before it.
    const int updates = sibling.updates;
    Frames(2);
    EXPECT_EQ(updates, sibling.updates) << "a switched-off object gets no updates";
    Destroy(parent);
    Frames(2);  // its components must be out of the update list, not dangling in it

    // A child leaving in Awake: its sibling still wakes.
    GameObject* sleeper = GameObject::Create("Sleeper");
    sleeper->SetActive(false);
    GameObject* early = GameObject::Create("Early", sleeper);
    early->AddComponent<Hook>().onAwake = [pool](Hook& h) { h.gameObject().SetParent(pool, false); };
    Hook& late = GameObject::Create("Late", sleeper)->AddComponent<Hook>();
    sleeper->SetActive(true);
    EXPECT_TRUE(late.gameObject().activeInHierarchy());

    // OnDestroy adding components while its own list is being walked.
    GameObject* grower = GameObject::Create("Grower");
    grower->AddComponent<Hook>().onDestroy = [](Hook& h) {
        // The object has two components and the first one adds eight more. That is enough for a
        // growing vector to move its storage while the second still waits for its turn.
        for (int i = 0; i < 8; ++i) h.gameObject().AddComponent<Hook>();
    };
    grower->AddComponent<Hook>();
    Destroy(grower);
    Frames(1);
    EXPECT_EQ(nullptr, FindObject("Grower"));

    // A copy placed inside its own original copies the original once, not itself forever.
    GameObject* original = GameObject::Create("Original");
    GameObject::Create("Part", original);
    // The new parent is the object being copied, so the copy joins the child list that is its own
    // source. The result must hold Part alone, and Part must have no children.
    GameObject* copy = Instantiate(*original, original);
    EXPECT_EQ(copy->parent(), original);
    EXPECT_EQ(1, copy->childCount());
    EXPECT_EQ(0, copy->child(0)->childCount());
}

TEST_F(CoreTest, StoppingAnOuterRoutineFromAnInnerOneWaitsForItToSuspend) {
    GameObject* o = GameObject::Create("Runner");
    Probe& p = AddProbe(o, "r");
    int outerSteps = 0;
    // Runs to its end inside StartCoroutine, while the outer routine is still on the call stack
    // below it.
    auto inner = [](GameObject* self) -> Routine {
        self->SetActive(false);  // stops every routine of the object, the outer one included
        // A function is a coroutine only if its body uses a coroutine keyword. There is nothing to
        // wait for here, so this statement is what makes the lambda one.
        co_return;
    };
    // The captured inner lambda is read only before the first wait, and the outer lambda itself
    // lives until the end of the test.
    auto outer = [inner](Probe* owner, int* steps) -> Routine {
        owner->StartCoroutine(inner(&owner->gameObject()));
        ++*steps;  // still running here: its frame must not be gone
        co_await NextFrame{};
        ++*steps;
    };
    p.StartCoroutine(outer(&p, &outerSteps));
    Frames(3);
    // Exactly one step: the increment after the inner call still happens, but the first wait is
    // also the last, since the routine was marked to stop meanwhile.
    EXPECT_EQ(1, outerSteps);
    EXPECT_EQ(0u, Engine::routineCount());
}

TEST_F(CoreTest, ReparentingAlwaysRaisesTheChangeCount) {
    GameObject* busy = GameObject::Create("Busy");
    // Gives the first parent a longer history of changes than the second. If a child's count took
    // in its parent's, moving to Calm could make it fall or repeat an old value, and anything
    // comparing counts would miss the move.
    for (int i = 0; i < 5; ++i) busy->transform().Translate({1, 0, 0});
    GameObject* calm = GameObject::Create("Calm");
    GameObject* child = GameObject::Create("Child", busy);
    const uint64_t before = child->transform().changeCount();
    child->SetParent(calm, false);
    EXPECT_GT(child->transform().changeCount(), before) << "a move to a calmer parent is still a change";
}

TEST_F(CoreTest, PrefabValuesOfTheWrongKindTakeDefaults) {
    for (const char* text : {R"({"components": [5]})", R"({"components": [{"type": 7}]})", R"({"name": 5})",
                             R"({"children": [{"active": "no"}]})", R"({"components": [{"type": "Probe", "fixedUpdates": 1e20}]})",
                             R"({"name": "X", "active": "yes", "children": [null, "kid"]})"}) {
        // The texts are all valid JSON with an object at the root. Parsing therefore succeeds, and
        // what is tested is how Load treats the values inside.
        GameObject* o = Prefab::Load(Json::parse(text));
        EXPECT_NE(nullptr, o) << text;
    }
}

// ---------------------------------------------------------------------------------------
// Calls by name that reach nothing, member calls, typed asset references, layers, resets

TEST_F(CoreTest, ACallByNameThatReachesNothingFailsTheTest) {
    GameObject* target = GameObject::Create("Target");
    Probe& probe = AddProbe(target, "p");
    GameObject* asleep = GameObject::Create("Asleep");
    asleep->SetActive(false);
    struct Case {
        const char* what;
        std::function<void()> call;
        // Text the report must contain. Usually this is the called name; for the animation event
        // it is the kind of call.
        const char* name;
    };
    const Case cases[] = {
        {"a name no component registers", [&] { target->SendMessage("Pinng"); }, "Pinng"},
        {"an inactive object without a receiver", [&] { asleep->SendMessage("Ping"); }, "Ping"},
        {"a member of a class the object lacks", [&] { asleep->SendMessage<&Probe::Ping>(); }, "Ping"},
        {"a timed call of an unknown name", [&] { probe.Invoke("Pongg", 0.1f); }, "Pongg"},
        {"an animation event", [&] { target->SendMessage("OnStep", NamedCall::animationEvent); }, "animation event"},
    };
    // The extra block ends the interception before the assertions. The reporter catches failures
    // raised on this thread while it exists, so an assertion inside the block would be swallowed
    // together with the expected one.
    for (const Case& c : cases) {
        ::testing::TestPartResultArray failures;
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            c.call();
        }
        // One call must give exactly one failure. Reading entry 0 below depends on it, hence an
        // assertion that leaves the test.
        ASSERT_EQ(1, failures.size()) << c.what;
        const std::string message = failures.GetTestPartResult(0).message();
        EXPECT_NE(std::string::npos, message.find(c.name)) << c.what << ": " << message;
        EXPECT_NE(std::string::npos, message.find("reaches nothing")) << c.what << ": " << message;
    }
    EXPECT_FALSE(probe.IsInvoking());
}

TEST_F(CoreTest, CallsThatFindTheirReceiverAreNotReported) {
    GameObject* o = GameObject::Create("Twice");
    AddProbe(o, "a");
    AddProbe(o, "b");
    GameObject* asleep = GameObject::Create("Asleep");
    AddProbe(asleep, "z");
    asleep->SetActive(false);
    // Drops the entries from waking the probes and switching one off, so the list below holds only
    // what the messages caused.
    journal.clear();
    CollectUnreceivedCalls unreceived;
    EXPECT_TRUE(o->SendMessage("Ping"));
    EXPECT_TRUE(o->SendMessage<&Probe::Tick>()) << "a member needs no registration";
    EXPECT_FALSE(asleep->SendMessage("Ping")) << "an inactive receiver gets nothing, and that is no fault";
    EXPECT_FALSE(asleep->SendMessage<&Probe::Ping>());
    // A message goes to every matching component of the object, in the order they were added.
    EXPECT_EQ((std::vector<std::string>{"a.Ping", "b.Ping", "a.Tick", "b.Tick"}), journal);
    EXPECT_TRUE(unreceived.messages.empty());
}

TEST_F(CoreTest, AnUnreceivedCallIsLoggedOnceButReportedEveryTime) {
    GameObject* o = GameObject::Create("Quiet");
    CollectUnreceivedCalls unreceived;
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) o->SendMessage("EveryFrameCall");
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(3u, unreceived.messages.size());
    // Newlines are counted as log lines: three calls give three reports but a single line.
    EXPECT_EQ(1, std::count(log.begin(), log.end(), '\n')) << log;
    EXPECT_NE(std::string::npos, log.find("/Quiet")) << "the line names the object: " << log;
}

TEST_F(CoreTest, MemberTimedCallsRunAndCancelAlongsideNamedOnes) {
    GameObject* o = GameObject::Create("Timer");
    Probe& p = AddProbe(o, "t");
    // Lets Start run first, so that after the clear the journal contains timed calls only.
    Frames(1);
    journal.clear();
    p.Invoke<&Probe::Tick>(0.1f);
    p.Invoke<&Probe::Ping>(0.1f);
    EXPECT_TRUE(p.IsInvoking("Ping")) << "a member call carries the member's name";
    EXPECT_TRUE(p.IsInvoking<&Probe::Tick>());
    // Ten frames are 0.17 s, so both calls, due at 0.1 s, have run.
    Frames(10);
    EXPECT_EQ((std::vector<std::string>{"t.Tick", "t.Ping"}), journal) << "due order, scheduling order on ties";

    journal.clear();
    p.Invoke<&Probe::Ping>(0.1f);
    p.CancelInvoke("Ping");  // a name cancels the member call
    p.Invoke("Pong", 0.1f);
    p.CancelInvoke<&Probe::Pong>();  // and the member cancels the named one
    p.InvokeRepeating<&Probe::Tick>(0.05f, 0.1f);
    Frames(16);  // 0.27 s: 0.05, 0.15, 0.25
    // Having only Tick entries also proves both cancellations: Ping and Pong were due at 0.1 s,
    // inside the 16 frames.
    EXPECT_EQ((std::vector<std::string>{"t.Tick", "t.Tick", "t.Tick"}), journal);
    p.CancelInvoke<&Probe::Tick>();
    EXPECT_FALSE(p.IsInvoking());
}

namespace {
// Empty asset types that differ only in their class, so a lookup by name can succeed or fail by
// type alone.
class TestMesh : public Asset {};
class TestMaterial : public Asset {};
class TestWoodMaterial : public TestMaterial {};
class AssetUser : public Component {
public:
    // The three fields differ in how narrow their declared type is, and that type decides which
    // asset of a given name a reference may take.
    Ref<TestMesh> mesh;
    Ref<TestMaterial> material;
    Ref<Asset> anything;
};
TROLVANE_COMPONENT(AssetUser, mesh, material, anything);

// The name is set before the asset is moved into Assets, which takes ownership. The raw pointer
// returned serves for comparisons and must not be used after Assets::Clear.
template <class T>
T* AddAsset(const char* name) {
    auto asset = std::make_unique<T>();
    asset->name = name;
    return Assets::Add(std::move(asset));
}
}  // namespace

TEST_F(CoreTest, AnAssetReferenceTakesTheAssetOfTheWantedType) {
    // Starts from an empty store: an asset left by another test under one of these names could
    // change which one is picked or add a warning.
    Assets::Clear();
    TestMesh* coinMesh = AddAsset<TestMesh>("Coin");
    TestMaterial* coinMaterial = AddAsset<TestMaterial>("Coin");  // newer, of another type
    TestWoodMaterial* wood = AddAsset<TestWoodMaterial>("Crate");
    AddAsset<TestMesh>("OnlyMesh");
    struct Case {
        // A null pointer in a case means that the reference must stay empty.
        const char* json;
        const Object* mesh;
        const Object* material;
        const Object* anything;
        const char* warning;  // "" for none
    };
    const Case cases[] = {
        {R"({"mesh": "@Coin", "material": "@Coin"})", coinMesh, coinMaterial, nullptr, ""},
        {R"({"material": "@Crate"})", nullptr, wood, nullptr, ""},  // a derived type serves its base
        {R"({"anything": "@Coin"})", nullptr, nullptr, coinMaterial, "several"},  // a guess: the newest
        {R"({"material": "@OnlyMesh"})", nullptr, nullptr, nullptr, "wanted type"},
        {R"({"mesh": "@Nowhere"})", nullptr, nullptr, nullptr, "unknown asset"},
    };
    for (const Case& c : cases) {
        Json tree = {{"name", "User"}, {"components", Json::array({Json::parse(c.json)})}};
        // The type is added here, so the cases above spell out only the fields they are about.
        tree["components"][0]["type"] = "AssetUser";
        ::testing::internal::CaptureStderr();
        GameObject* loaded = Prefab::Load(tree);
        const std::string log = ::testing::internal::GetCapturedStderr();
        ASSERT_NE(nullptr, loaded);
        const AssetUser* user = loaded->GetComponent<AssetUser>();
        EXPECT_EQ(c.mesh, user->mesh.Get()) << c.json;
        EXPECT_EQ(c.material, user->material.Get()) << c.json;
        EXPECT_EQ(c.anything, user->anything.Get()) << c.json;
        // Looks at the first character: an empty text means that no warning is expected, and then
        // nothing at all may have been logged.
        if (*c.warning) EXPECT_NE(std::string::npos, log.find(c.warning)) << c.json << ": " << log;
        else EXPECT_TRUE(log.empty()) << c.json << ": " << log;
    }
    Assets::Clear();
}

TEST_F(CoreTest, TheEngineKnowsOnlyItsOwnLayersUntilTheGameAddsItsNames) {
    for (const char* name : {"Default", "TransparentFX", "Ignore Raycast", "Water", "UI"})
        EXPECT_LT(Layers::NameToLayer(name), Layers::kFirstUserLayer) << name;
    // An unregistered name gives -1, not a layer index, and asking for it does not add it.
    EXPECT_EQ(-1, Layers::NameToLayer("QZT-Hero")) << "the game's names are the game's to register";
    const int added = Layers::Add("ProbeLayer");
    EXPECT_GE(added, Layers::kFirstUserLayer);
    EXPECT_EQ(added, Layers::Add("ProbeLayer")) << "a known name keeps its index";
    EXPECT_EQ("ProbeLayer", Layers::LayerToName(added));
}

TEST_F(CoreTest, ResetAllResetsTheEngineThenEveryRegisteredModuleInOrder) {
    std::vector<std::string> order;
    // Each callback notes the number of root objects at the time it runs, which shows whether the
    // engine was reset before it.
    StateResets::Register("probe.first", [&] { order.push_back("first, objects " + std::to_string(SceneRoots().size())); });
    StateResets::Register("probe.second", [&] { order.push_back("second"); });
    StateResets::Register("probe.first", [&] {  // replaces the first, keeps its place
        order.push_back("first again, objects " + std::to_string(SceneRoots().size()));
    });
    // Leaves something to be removed. Without this object the count of 0 would prove nothing about
    // the order.
    GameObject::Create("Left over");
    StateResets::ResetAll();
    EXPECT_EQ((std::vector<std::string>{"first again, objects 0", "second"}), order) << "the engine goes first";
    // Registrations outlive the test, and the callbacks above refer to its local list. Registering
    // empty ones under the same names replaces them before that list goes away.
    StateResets::Register("probe.first", [] {});
    StateResets::Register("probe.second", [] {});
}
