// Clip players, animators, events and the authored graphs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "alloc_counter.h"
#pragma GCC diagnostic pop

#include "platform/anim/anim.h"
#include "unreceived_calls.h"

namespace {

// Shared by all Listeners and written in call order, so tests can compare the order of events as
// well as their number. SetUp empties it; tests with several parts clear it between them.
std::vector<std::string> journal;

// Receives animation events and records them.
class Listener : public Component {
public:
    // Counts Hit alone, and per component, whereas the journal mixes the calls of all Listeners.
    int hits = 0;
    Ref<Animation> restartOnHit;  // an event that restarts its own player

    // Records the call before restarting the player, so the journal has the Hit even if the
    // restart cuts off the rest of the frame. With restartOnHit unset nothing is restarted.
    void Hit() {
        ++hits;
        journal.push_back("Hit");
        if (Animation* a = restartOnHit.Get()) a->Play("Loop");
    }
    void Other() { journal.push_back("Other"); }
    void PlayAudioShow() { journal.push_back("PlayAudioShow"); }
    // Switches off its own object from inside an event, which tests that the player copes with
    // losing its object halfway through a frame.
    void DeactiveBox() {
        journal.push_back("DeactiveBox");
        gameObject().SetActive(false);
    }
    void UpdateValueCount() { journal.push_back("UpdateValueCount"); }
    void ShowMessageBox() { journal.push_back("ShowMessageBox"); }
};
TROLVANE_COMPONENT(Listener, hits);
TROLVANE_METHODS(Listener, Hit, Other, PlayAudioShow, DeactiveBox, UpdateValueCount, ShowMessageBox);

// A component with a float property that only the animation hook can reach.
class Tint : public Component {
public:
    glm::vec4 color{1.0f};
};
TROLVANE_COMPONENT(Tint, color);

// One frame at 60 a second; the frame counts in the tests convert at this rate, so 15 frames are
// 0.25 s.
constexpr double kFrame = 1.0 / 60;

class AnimTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetLogQuiet(true);
        Engine::Reset();
        AnimationSystem::Install();
        journal.clear();
        // Gives tracks a way to the component by name: four floats a key, one function to write a
        // sampled value into the Tint and one to read the present value out.
        RegisterAnimProperty<Tint>(
            "Tint.color", 4, [](Tint& t, const float* v) { t.color = {v[0], v[1], v[2], v[3]}; },
            [](const Tint& t, float* v) { v[0] = t.color.r, v[1] = t.color.g, v[2] = t.color.b, v[3] = t.color.a; });
    }
    // The engine is reset first and the assets cleared last, since players and animators point at
    // clips and controllers held there.
    void TearDown() override {
        Engine::Reset();
        AnimationSystem::Uninstall();
        Assets::Clear();
    }
    // Steps the engine by hand with a fixed frame length, so results don't depend on how fast the
    // test runs.
    static void Frames(int n, double dt = kFrame) {
        for (int i = 0; i < n; ++i) Engine::Frame(dt);
    }
    // A clip moving the child "Body" from x = 0 to x = length, linearly.
    static AnimationClip* Slide(const std::string& name, float length, WrapMode wrap) {
        // The body moves `length` units in `length` seconds, one unit a second, so its x reads
        // directly as the clip's time.
        auto clip = std::make_unique<AnimationClip>();
        clip->name = name;
        clip->length = length;
        clip->wrapMode = wrap;
        AnimationTrack& t = clip->AddTrack("Body", "position");
        t.AddKey(0, {0, 0, 0});
        t.AddKey(length, {length, 0, 0});
        // The clip is handed over to Assets; the pointer returned is borrowed and is good until
        // TearDown clears them.
        return Assets::Add(std::move(clip));
    }
    // An object with a child "Body", a Listener and a player holding `clips`.
    static Animation& Player(std::initializer_list<AnimationClip*> clips) {
        // The child must be called "Body", as that is the path in Slide's track. The reference
        // returned belongs to the object and doesn't outlive an Engine::Reset.
        GameObject* root = GameObject::Create("Hero");
        GameObject::Create("Body", root);
        root->AddComponent<Listener>();
        Animation& a = root->AddComponent<Animation>();
        for (AnimationClip* c : clips) a.AddClip(c);
        return a;
    }
    static float BodyX(const Component& c) { return c.gameObject().Find("Body")->transform().localPosition().x; }
    static AnimatorController* Graph(const char* json) {
        // Loads the controller under the fixed name "Graph", by which tests look it up again. A
        // failed load fails the test with the loader's own message.
        std::string error;
        AnimatorController* g = LoadAnimatorController("Graph", Json::parse(json), &error);
        EXPECT_NE(nullptr, g) << error;
        return g;
    }
};

TEST_F(AnimTest, AOnceClipEndsAtItsLengthOverItsSpeedOnItsLastFrame) {
    struct Case { float speed; float timeScale; };
    // Speed and time scale both divide the playing time: 1.2 s at speed 1.75 takes about 0.69 s,
    // and at time scale 0.5 it takes 2.4 s of real time.
    for (Case c : {Case{1, 1}, {2, 1}, {0.5f, 1}, {1.75f, 1}, {1, 0.5f}}) {
        Engine::Reset();
        Animation& a = Player({Slide("Jump", 1.2f, WrapMode::once)});
        a.GetState("Jump")->speed = c.speed;
        Time::timeScale = c.timeScale;
        ASSERT_TRUE(a.Play("Jump"));
        // Measured on unscaled time, because the scaled clock would hide the effect of timeScale.
        // The 10 s limit in the loop keeps a clip that never ends from hanging the test.
        const double start = Time::unscaledTime;
        while (a.IsPlaying("Jump") && Time::unscaledTime - start < 10) Frames(1);
        const double expected = 1.2 / c.speed / c.timeScale;
        // The end is noticed on a frame, so it may come up to one frame late but never early.
        EXPECT_GE(Time::unscaledTime - start, expected - 1e-6) << "speed " << c.speed << " scale " << c.timeScale;
        EXPECT_LT(Time::unscaledTime - start, expected + kFrame + 1e-6) << "speed " << c.speed;
        EXPECT_FLOAT_EQ(1.2f, BodyX(a)) << "rests on its last frame";
        EXPECT_FALSE(a.isPlaying());
        // The clip's time goes back to 0 while the body stays at 1.2: rewinding must not pose the
        // object again.
        EXPECT_EQ(0.0f, a.GetState("Jump")->time) << "rewound for the next play";
    }
}

TEST_F(AnimTest, LoopsWrapClampsHoldAndPlayRestartsAndStopsTheOthers) {
    Animation& a = Player({Slide("Run", 1.0f, WrapMode::loop), Slide("Hold", 0.5f, WrapMode::clampForever)});
    a.Play("Run");
    Frames(135);  // 2.25 s
    EXPECT_TRUE(a.IsPlaying("Run"));
    EXPECT_NEAR(0.25f, BodyX(a), 1e-3);
    // The pose wraps to 0.25 but normalizedTime keeps the two finished passes, 2 + 0.25.
    EXPECT_NEAR(2.25f, a.GetState("Run")->normalizedTime(), 1e-3) << "loops count on";

    a.Play("Hold");
    EXPECT_FALSE(a.IsPlaying("Run")) << "one clip at a time";
    // One second, twice the clip's length.
    Frames(60);
    EXPECT_TRUE(a.IsPlaying("Hold")) << "clampForever goes on playing";
    EXPECT_FLOAT_EQ(0.5f, BodyX(a));

    a.Play("Run");
    Frames(6);
    // Six frames have put the body at 0.1. After the rewind one more frame must show 1/60, not
    // 7/60.
    a.GetState("Run")->time = 0.0f;  // set from outside, as a caller restarting a clip does
    Frames(1);
    EXPECT_NEAR(kFrame, BodyX(a), 1e-4);
    a.Stop();
    EXPECT_FALSE(a.isPlaying());
    // An unknown clip is answered with false, and its length with 0, rather than an error.
    EXPECT_FALSE(a.Play("Missing"));
    EXPECT_FLOAT_EQ(1.0f, a.ClipLength("Run"));
    EXPECT_FLOAT_EQ(0.0f, a.ClipLength("Missing"));
}

TEST_F(AnimTest, AnEventNoComponentReceivesIsReported) {
    AnimationClip* clip = Slide("Wave", 0.5f, WrapMode::once);
    // Two events at the same moment, one with a name no Listener method has. The wrong name must
    // be reported without holding back the right one.
    clip->AddEvent(0.25f, "Hit");
    clip->AddEvent(0.25f, "Hitt");
    Animation& a = Player({clip});
    CollectUnreceivedCalls unreceived;
    a.Play("Wave");
    // About 0.67 s, past the end of the 0.5 s clip, so both events have come due once.
    Frames(40);
    EXPECT_EQ((std::vector<std::string>{"Hit"}), journal);
    ASSERT_EQ(1u, unreceived.messages.size());
    EXPECT_NE(std::string::npos, unreceived.messages[0].find("animation event \"Hitt\" reaches nothing on /Hero"))
        << unreceived.messages[0];
}

TEST_F(AnimTest, AnEventFiresOncePerPassWhateverTheFrameLength) {
    // Events at the start, the middle and the end of a 1 s loop, over 3.5 s of play. On real
    // time a hitch is not cut short, so one frame can cross several passes.
    for (double step : {1.0 / 60, 1.0 / 7, 0.5, 3.5}) {
        Engine::Reset();
        journal.clear();
        AnimationClip* clip = Slide("Loop", 1.0f, WrapMode::loop);
        clip->events.clear();
        // Added out of time order on purpose: they must fire by their times, not in the order they
        // were added.
        clip->AddEvent(0.5f, "Other");
        clip->AddEvent(0.0f, "Hit");
        clip->AddEvent(1.0f, "PlayAudioShow");
        Animation& a = Player({clip});
        a.updateMode = AnimatorUpdateMode::unscaledTime;
        a.Play("Loop");
        // For steps of 1/7 s the 24.5 frames round up to 25, or 3.57 s. That is past the middle
        // event at 3.5 and short of the next end at 4, so the same list is expected for all steps.
        const int frames = int(std::lround(3.5 / step));
        for (int i = 0; i < frames; ++i) Engine::Frame(step);
        std::vector<std::string> expected;
        // Passes start at 0, 1, 2, 3; the middle falls at 0.5 ... 3.5; the end at 1, 2, 3.
        for (int pass = 0; pass < 4; ++pass) {
            // Where two passes meet, the end event of the old one comes before the start event of
            // the new one. The first pass has no end before it, which makes 2 + 3 × 3 = 11
            // entries.
            if (pass > 0) expected.push_back("PlayAudioShow");
            expected.push_back("Hit");
            expected.push_back("Other");
        }
        EXPECT_EQ(expected, journal) << "frames of " << step << " s";
    }
    // A once clip crossed in one long frame fires each event once and ends.
    Engine::Reset();
    journal.clear();
    AnimationClip* once = Slide("Once", 0.4f, WrapMode::once);
    // Again added latest first; the journal must show Other at 0.1 before Hit at 0.4.
    once->AddEvent(0.4f, "Hit");
    once->AddEvent(0.1f, "Other");
    Animation& b = Player({once});
    b.Play("Once");
    Engine::Frame(0.3);  // cut to the engine's longest frame, still past the end
    Frames(10);
    EXPECT_EQ((std::vector<std::string>{"Other", "Hit"}), journal);
    EXPECT_FALSE(b.isPlaying());
}

TEST_F(AnimTest, EventsMayRestartOrSwitchOffTheirOwnPlayer) {
    AnimationClip* clip = Slide("Loop", 0.1f, WrapMode::loop);
    clip->AddEvent(0.05f, "Hit");
    clip->AddEvent(0.06f, "Other");
    Animation& a = Player({clip});
    // Points the Listener at its own player, so Hit calls Play while that player is still handing
    // out events.
    a.gameObject().GetComponent<Listener>()->restartOnHit = &a;
    a.Play("Loop");
    Engine::Frame(0.3);  // three passes due, but the first Hit restarts the clip at 0
    EXPECT_EQ((std::vector<std::string>{"Hit"}), journal) << "the restart cuts this frame's later events";
    // Stopped before the journal is emptied, or this loop would go on writing into the second half
    // of the test.
    a.Stop();
    journal.clear();

    AnimationClip* closing = Slide("Close", 0.25f, WrapMode::once);
    // Both events fall on the last frame, and those at one time fire in the order added. So the
    // object is already off when Other comes due.
    closing->AddEvent(0.25f, "DeactiveBox");
    closing->AddEvent(0.25f, "Other");
    Animation& b = Player({closing});
    b.Play("Close");
    Frames(30);
    EXPECT_EQ((std::vector<std::string>{"DeactiveBox"}), journal) << "nothing reaches a switched-off object";
    EXPECT_FALSE(b.gameObject().activeSelf());
}

TEST_F(AnimTest, AnAnimatorFollowsTriggersAndExitsAndReportsItsState) {
    auto* run = Slide("Run", 0.5f, WrapMode::once);
    run->AddEvent(0.25f, "Hit");
    // Idle and Done have no clip and simply wait. Run leaves at exitTime 1, the end of its clip,
    // and TriReset leads back to Idle from any other state.
    Graph(R"({"entry": "Idle",
              "states": [{"name": "Idle"}, {"name": "Run", "clip": "Run"}, {"name": "Done"}],
              "transitions": [{"from": "Idle", "to": "Run", "trigger": "TriGo"},
                              {"from": "Run", "to": "Done", "exitTime": 1},
                              {"from": "Any", "to": "Idle", "trigger": "TriReset", "toSelf": false}]})");
    GameObject* root = GameObject::Create("Panel");
    GameObject::Create("Body", root);
    auto& listener = root->AddComponent<Listener>();
    Animator& an = root->AddComponent<Animator>();
    an.controller = Assets::Find<AnimatorController>("Graph");
    EXPECT_EQ("Idle", an.GetCurrentStateName()) << "stands in its entry state from the start";

    an.SetTrigger("TriGo");
    an.ResetTrigger("TriGo");
    Frames(5);
    EXPECT_TRUE(an.IsInState("Idle")) << "a reset trigger is gone";
    an.SetTrigger("Unknown");  // logged and ignored

    an.SetTrigger("TriGo");
    // A single frame is enough to take the transition and use up the trigger.
    Frames(1);
    EXPECT_TRUE(an.IsInState("Run"));
    EXPECT_FALSE(an.IsTriggerSet("TriGo")) << "the transition used it";
    // With the frame before, 31 frames or about 0.52 s, just past Run's 0.5 s.
    Frames(30);
    EXPECT_TRUE(an.IsInState("Done")) << "left at the end of its clip";
    EXPECT_FLOAT_EQ(0.5f, BodyX(an)) << "after showing its last frame";
    EXPECT_EQ(1, listener.hits);

    an.SetTrigger("TriReset");
    Frames(1);
    EXPECT_TRUE(an.IsInState("Idle"));
    an.SetTrigger("TriReset");  // no transition to itself: the trigger waits
    Frames(1);
    EXPECT_TRUE(an.IsTriggerSet("TriReset"));

    // One long frame at double speed goes through Run and into Done, firing Run's event once.
    an.ResetTrigger("TriReset");
    an.SetTrigger("TriGo");
    // At double speed the frame of 0.3333 s is worth about 0.67 s, more than Run's 0.5 s. The
    // whole state, with its event at 0.25, has to fit in one frame.
    an.speed = 2;
    Engine::Frame(0.3333);
    EXPECT_TRUE(an.IsInState("Done"));
    EXPECT_EQ(2, listener.hits);

    // Play takes effect at once, without a frame; the second argument is the starting point as a
    // share of the clip, here halfway.
    EXPECT_TRUE(an.Play("Run", 0.5f));
    EXPECT_NEAR(0.5f, an.GetCurrentStateNormalizedTime(), 1e-6);
    EXPECT_FALSE(an.Play("Nowhere"));
}

TEST_F(AnimTest, AnUnscaledAnimatorRunsWhileTimeIsFrozenAndAScaledOneWaits) {
    Slide("Run", 0.5f, WrapMode::once);
    // No "entry" is named, so the first state, Run, is the one the animator starts in.
    Graph(R"({"states": [{"name": "Run", "clip": "Run"}, {"name": "Done"}],
              "transitions": [{"from": "Run", "to": "Done", "exitTime": 1}]})");
    auto make = [](AnimatorUpdateMode mode) -> Animator& {
        GameObject* root = GameObject::Create("Effect");
        GameObject::Create("Body", root);
        Animator& an = root->AddComponent<Animator>();
        an.controller = Assets::Find<AnimatorController>("Graph");
        an.updateMode = mode;
        return an;
    };
    // Two animators on the same graph, differing in their clock alone, so any difference between
    // them comes from the update mode.
    Animator& unscaled = make(AnimatorUpdateMode::unscaledTime);
    Animator& scaled = make(AnimatorUpdateMode::normal);
    Time::timeScale = 0;
    Frames(20);
    // 20 frames are 0.333 s, or 0.667 of the 0.5 s clip.
    EXPECT_NEAR(20 * kFrame / 0.5, unscaled.GetCurrentStateNormalizedTime(), 1e-4);
    EXPECT_EQ(0.0f, scaled.GetCurrentStateNormalizedTime());
    // 40 frames in all, 0.667 s: the unscaled animator is past its clip's end while the scaled one
    // hasn't moved.
    Frames(20);
    EXPECT_TRUE(unscaled.IsInState("Done"));
    EXPECT_TRUE(scaled.IsInState("Run"));
    Time::timeScale = 1;
    // 31 frames are 0.517 s, one more than the clip needs exactly, to leave room for rounding.
    Frames(31);
    EXPECT_TRUE(scaled.IsInState("Done"));

    scaled.gameObject().SetActive(false);  // switched off, it starts again from its entry
    scaled.gameObject().SetActive(true);
    EXPECT_TRUE(scaled.IsInState("Run"));
    scaled.speed = 2;
    // 16 frames at double speed are 0.533 s of clip time; at normal speed they would be 0.267 s
    // and the state would still be Run.
    Frames(16);
    EXPECT_TRUE(scaled.IsInState("Done")) << "the animator's speed scales its time";
}

TEST_F(AnimTest, TheAuthoredDialogOpensOnTriOpenAndItsCloseHidesIt) {
    // Loads the clips and controllers from the content folder; the result is how many were loaded.
    // Without them the lookups by name below would find nothing, so the test stops here.
    ASSERT_GE(LoadAnimationContent(ContentPath("anim")), 10);
    GameObject* dialog = GameObject::Create("MessagePauseGame");
    GameObject* box = GameObject::Create("Box", dialog);
    dialog->AddComponent<Listener>();
    Animator& an = dialog->AddComponent<Animator>();
    an.controller = Assets::Find<AnimatorController>("DialogPauseController");
    an.updateMode = AnimatorUpdateMode::unscaledTime;
    Time::timeScale = 0;  // a frozen game: dialogs still animate
    // Hidden from the start, as a dialog is before it is first opened.
    dialog->SetActive(false);

    // The second round shows that a panel closed by its own animation opens again in the same way.
    for (int round = 0; round < 2; ++round) {
        journal.clear();
        an.SetTrigger("TriOpen");  // set while hidden: kept for when the panel shows
        dialog->SetActive(true);
        Frames(1);
        EXPECT_TRUE(an.IsInState("Open")) << "round " << round;
        EXPECT_LT(box->transform().localScale().x, 0.6f) << "starts small";
        // Half a second, enough for the opening to end at full size and for both its events to
        // fire.
        Frames(30);
        EXPECT_FLOAT_EQ(1.0f, box->transform().localScale().x);
        EXPECT_EQ((std::vector<std::string>{"PlayAudioShow", "ShowMessageBox"}), journal);

        an.SetTrigger("TriClose");
        // The panel must still be there after 10 frames (0.17 s) and be gone after 20 (0.33 s),
        // which brackets the length of the close.
        Frames(10);
        EXPECT_TRUE(dialog->activeSelf()) << "still closing";
        Frames(10);
        EXPECT_FALSE(dialog->activeSelf()) << "the close animation's last frame hides the panel";
        EXPECT_EQ("DeactiveBox", journal.back());
        // The box keeps the small scale of the close's last frame after the panel is hidden.
        EXPECT_NEAR(0.6f, box->transform().localScale().x, 1e-4);
    }
}

TEST_F(AnimTest, TheAuthoredCountDownCameraAndBonusCoverReachTheirStates) {
    ASSERT_GE(LoadAnimationContent(ContentPath("anim")), 10);
    Time::timeScale = 0;
    GameObject* number = GameObject::Create("CountNumber");
    number->AddComponent<Listener>();
    Animator& count = number->AddComponent<Animator>();
    count.controller = Assets::Find<AnimatorController>("CountNumberController");
    count.updateMode = AnimatorUpdateMode::unscaledTime;
    // Three seconds and one frame more, so that rounding can't leave the third step just out of
    // reach. A fourth would show as an extra entry.
    Frames(3 * 60 + 1);
    EXPECT_EQ((std::vector<std::string>(3, "UpdateValueCount")), journal) << "one step a second, on real time";

    Time::timeScale = 1;
    GameObject* camera = GameObject::Create("MainCamera");
    Animator& cam = camera->AddComponent<Animator>();
    cam.controller = Assets::Find<AnimatorController>("CameraMenuController");
    // Two seconds without a trigger: the menu state must not move on by itself.
    Frames(120);
    EXPECT_TRUE(cam.IsInState("CameraMenu"));
    cam.SetTrigger("TriPlay");
    // One second after the trigger the run-in is still going; 20 frames later it has passed into
    // the run state on its own.
    Frames(60);
    EXPECT_TRUE(cam.IsInState("CameraMenuRunIn"));
    Frames(20);
    EXPECT_TRUE(cam.IsInState("CameraMenuRun"));
    EXPECT_NEAR(-6.5f, camera->transform().localPosition().z, 1e-3);
    // The camera's controller switches the animator off and moves the camera itself; the
    // menu reset sets "TriReset" and switches it on again.
    cam.SetEnabled(false);
    // A position that isn't any pose checked here, so a single write by the animator would show.
    camera->transform().SetLocalPosition({1, 2, 3});
    Frames(10);
    EXPECT_EQ(glm::vec3(1, 2, 3), camera->transform().localPosition()) << "a switched-off animator leaves it be";
    // Set while the animator is off: the trigger has to be kept until it is switched on, then used
    // in the first frame.
    cam.SetTrigger("TriReset");
    cam.SetEnabled(true);
    Frames(1);
    EXPECT_TRUE(cam.IsInState("CameraMenu"));
    EXPECT_FALSE(cam.IsTriggerSet("TriReset"));
    EXPECT_NEAR(5.2f, camera->transform().localPosition().z, 0.01f) << "back at the menu pose";

    GameObject* cover = GameObject::Create("PanelBGEffectBonus");
    cover->AddComponent<Listener>();
    Animator& bg = cover->AddComponent<Animator>();
    bg.controller = Assets::Find<AnimatorController>("BGEffectBonusController");
    bg.SetTrigger("TriOpen");
    // Brackets the covering: not over after 0.33 s, over after 0.5 s.
    Frames(20);
    EXPECT_FALSE(bg.IsInState("BGEffectBonusRoadShow")) << "still covering";
    Frames(10);
    EXPECT_TRUE(bg.IsInState("BGEffectBonusRoadShow"));
    bg.SetTrigger("TriClose");
    Frames(30);
    EXPECT_FALSE(cover->activeSelf());
}

TEST_F(AnimTest, TracksInterpolateRotationsSpinAndRegisteredPropertiesAnimate) {
    auto clip = std::make_unique<AnimationClip>();
    clip->name = "Mix";
    clip->length = 1;
    // Keys are angles in degrees, but a "rotation" track turns along the shortest arc between two
    // orientations.
    AnimationTrack& rot = clip->AddTrack("Body", "rotation");
    rot.AddKey(0, {0, 0, 0});
    rot.AddKey(1, {0, 90, 0});
    // An "euler" track interpolates the angles themselves. From 0 to 360 it makes a full turn,
    // where a "rotation" track would see two equal orientations and stand still.
    AnimationTrack& spin = clip->AddTrack("Body/Wheel", "euler");
    spin.AddKey(0, {0, 0, 0});
    spin.AddKey(1, {360, 0, 0});
    // The empty path is the player's own object, and the name is the one registered in SetUp.
    AnimationTrack& tint = clip->AddTrack("", "Tint.color");
    tint.AddKey(0, {1, 1, 1, 0});
    tint.AddKey(1, {1, 0, 0, 1});
    AnimationTrack& show = clip->AddTrack("Body/Wheel", "active");
    show.AddKey(0, {1});
    show.AddKey(0.4f, {0});
    Animation& a = Player({Assets::Add(std::move(clip))});
    // Made before the clip plays, under Body, so that the path "Body/Wheel" finds it.
    GameObject* wheel = GameObject::Create("Wheel", a.gameObject().Find("Body"));
    Tint& t = a.gameObject().AddComponent<Tint>();  // added after the clip: found when first applied
    a.Play("Mix");
    Frames(15);  // 0.25 s
    // A quarter of 90° is 22.5°, so the forward vector's x is sin 22.5°, about 0.383.
    const glm::vec3 forward = a.gameObject().Find("Body")->transform().localRotation() * glm::vec3(0, 0, 1);
    EXPECT_NEAR(std::sin(glm::radians(22.5f)), forward.x, 1e-3) << "a quarter of the way to 90°";
    EXPECT_NEAR(0.25f, t.color.a, 1e-3);
    EXPECT_NEAR(0.75f, t.color.g, 1e-3);
    Frames(15);  // 0.5 s: the spin is half round, upside down
    // At half of 360° the wheel has turned 180° about x, so its up vector points down. The
    // "active" key at 0.4 has by now switched it off as well.
    EXPECT_NEAR(-1.0f, (wheel->transform().localRotation() * glm::vec3(0, 1, 0)).y, 1e-3);
    EXPECT_FALSE(wheel->activeSelf());

    struct Case { Interpolation mode; float at; float value; };
    // Ease follows 3t² - 2t³: at 0.25 that is 0.15625, times 10 gives 1.5625. Smooth at 1.5 is a
    // cubic with slopes 10 and 5 at its two keys: 15 + (10 - 5) / 8 = 15.625. Step holds the
    // earlier key, and times outside the keys give the first or last value.
    const Case cases[] = {{Interpolation::step, 0.75f, 0}, {Interpolation::linear, 0.75f, 7.5f},
                          {Interpolation::ease, 0.25f, 1.5625f}, {Interpolation::ease, 0.5f, 5},
                          {Interpolation::smooth, 1.5f, 15.625f}, {Interpolation::linear, -1, 0},
                          {Interpolation::linear, 9, 20}};
    for (Case c : cases) {
        AnimationTrack track;
        track.interpolation = c.mode;
        track.AddKey(0, {0});
        track.AddKey(1, {10});
        track.AddKey(2, {20});
        // Room for four floats, the widest value a track here has.
        float v[4];
        track.Sample(c.at, v);
        EXPECT_NEAR(c.value, v[0], 1e-4) << int(c.mode) << " at " << c.at;
    }
}

TEST_F(AnimTest, SamplingFromTheLastStepMatchesAFreshSearchForwardsBackwardsAndRoundLoops) {
    // A track made by AddKey samples from its key cursor and its worked-out rotation arcs; the
    // same keys pushed by hand are sampled the long way (a search and a full slerp each time).
    struct Case { const char* property; Interpolation mode; std::vector<std::vector<float>> keys; bool still = false; };
    // The keys include the awkward cases: neighbours that are equal or differ by 0.0001°, and
    // tracks that never move. `still` marks the latter.
    const Case cases[] = {
        {"rotation", Interpolation::linear, {{0, 0, 0}, {0, 90, 0}, {30, 90, 10}, {30, 90.0001f, 10}, {-40, 200, 5}}},
        {"rotation", Interpolation::ease, {{0, 0, 0}, {10, 0, 0}, {10, 0, 0}, {0, 0, 170}}},
        {"rotation", Interpolation::smooth, {{5, 5, 5}, {60, -20, 0}, {0, 0, 0}}},
        {"rotation", Interpolation::linear, {{12, 34, 56}, {12, 34, 56}, {12, 34, 56}}, true},
        {"position", Interpolation::linear, {{0, 0, 0}, {1, 2, 3}, {1, 2, 3}, {-4, 0, 9}}},
        {"position", Interpolation::smooth, {{0, 0, 0}, {1, 0, 0}, {3, 1, 0}, {2, 2, 2}}},
        {"scale", Interpolation::step, {{1, 1, 1}, {2, 2, 2}, {1, 1, 1}}},
        {"position", Interpolation::linear, {{7, 7, 7}, {7, 7, 7}}, true},
    };
    // Forwards in frames, a seek back, a jump ahead, and round a loop twice.
    std::vector<float> times;
    // Starts before the first key and runs past the last; keys are 0.5 s apart, so five of them
    // end at 2.0.
    for (float t = -0.1f; t < 2.3f; t += 1.0f / 60) times.push_back(t);
    for (float t : {1.9f, 0.2f, 0.21f, 0.0f, 2.0f, 1.0f, 0.5f, 0.49f}) times.push_back(t);
    for (int pass = 0; pass < 2; ++pass)
        for (float t = 0; t < 2.0f; t += 0.07f) times.push_back(t);
    for (const Case& c : cases) {
        AnimationClip clip;
        clip.AddTrack("", c.property, c.mode);
        clip.AddTrack("", c.property, c.mode);
        // References are taken once both tracks exist, as adding the second may move the first.
        AnimationTrack& made = clip.tracks[0];
        AnimationTrack& byHand = clip.tracks[1];
        for (size_t k = 0; k < c.keys.size(); ++k)
            made.AddKey(0.5f * float(k), {c.keys[k][0], c.keys[k][1], c.keys[k][2]});
        // Copying the arrays goes round AddKey, so this track has none of what AddKey works out in
        // advance.
        byHand.times = made.times;
        byHand.values = made.values;
        // One cursor lives through all the times of a case. That is the point of the test: a
        // position left by one sample must not spoil the next, even after a seek back.
        uint32_t cursor = 0;
        for (float t : times) {
            float fast[4], slow[4];
            made.Sample(t, fast, cursor);
            byHand.Sample(t, slow);
            const char* what = c.still ? "the key itself" : "the long way's value";
            if (c.still) std::copy_n(made.values.data(), made.components, slow);  // a slerp of equal keys drifts
            // Compared bit for bit, without tolerance, so the quick way can't differ from the long
            // way even in the last digit.
            EXPECT_EQ(0, std::memcmp(fast, slow, sizeof fast))
                << c.property << " mode " << int(c.mode) << " at " << t << ": " << fast[0] << ", not " << what << " " << slow[0];
        }
    }
}

TEST_F(AnimTest, BonesHiddenWhileTheirClipPlaysArePosedRightWhenShownAgain) {
    // Two players run the same steps; one has its body switched off for a while. From the
    // frame after it is shown again, both bodies stand in the same pose.
    auto wave = std::make_unique<AnimationClip>();
    wave->name = "Wave";
    wave->length = 0.6f;
    // The Wave moves both bones while Jump and Run move the body alone, so a clip taking over
    // leaves the arm as the Wave last posed it.
    AnimationTrack& arm = wave->AddTrack("Body/Arm", "rotation");
    arm.AddKey(0, {0, 0, 0});
    arm.AddKey(0.6f, {0, 0, 120});
    AnimationTrack& lift = wave->AddTrack("Body", "position");
    lift.AddKey(0, {0, 0, 0});
    lift.AddKey(0.6f, {0, 3, 0});
    AnimationClip* waveClip = Assets::Add(std::move(wave));
    AnimationClip* jump = Slide("Jump", 0.5f, WrapMode::once);
    AnimationClip* run = Slide("Run", 1.0f, WrapMode::loop);

    using Step = std::function<void(Animation&, int frame)>;
    // `step` is called on both players before each frame, with the frame's number, so the two
    // differ in nothing but the hiding.
    struct Case { const char* name; int hideAt, showAt; Step step; };
    const Case cases[] = {
        {"a once clip ends while hidden", 5, 60, [](Animation& a, int f) { if (f == 0) a.Play("Jump"); }},
        {"a loop is shown halfway", 5, 40, [](Animation& a, int f) { if (f == 0) a.Play("Run"); }},
        {"another clip takes over while hidden", 5, 70,
         [](Animation& a, int f) {
             if (f == 0) a.Play("Wave");
             if (f == 20) a.Play("Jump");  // moves the body only: the arm keeps the wave's pose
         }},
        {"the game moves a hidden bone after its clip ended", 5, 60,
         [](Animation& a, int f) {
             if (f == 0) a.Play("Wave");
             // The Wave ended at about frame 36. The half turn given to the arm at 50 is the
             // game's own, and showing the body at 60 must not put the Wave's pose back over it.
             if (f == 50) a.gameObject().Find("Arm")->transform().SetLocalRotation(glm::quat(0, 1, 0, 0));
         }},
        {"a cross-fade starts while hidden", 5, 25,
         [](Animation& a, int f) {
             if (f == 0) a.Play("Run");
             // The fade lasts 0.3 s, 18 frames from frame 20, so at frame 25 the body is shown in
             // the middle of it.
             if (f == 20) a.CrossFade("Wave", 0.3f);
         }},
        {"hidden and shown again while the clip plays on", 10, 12, [](Animation& a, int f) { if (f == 0) a.Play("Wave"); }},
    };
    for (const Case& c : cases) {
        Engine::Reset();
        Animation* players[2];
        for (Animation*& p : players) {
            p = &Player({jump, run, waveClip});
            // Lets the player skip bones that are hidden. It is set on both, so the visible one
            // runs under the same settings.
            p->animateHidden = false;
            // Nothing may play before the case's step asks for it, or the two would start from
            // something other than rest.
            p->playAutomatically = false;
            p->Stop();
            GameObject::Create("Arm", p->gameObject().Find("Body"));
        }
        GameObject* hiddenBody = players[1]->gameObject().Find("Body");
        // The body is switched before the step and the frame, so the frame numbered showAt already
        // runs with it visible. Poses are compared from that frame on, for 20 frames.
        for (int f = 0; f < c.showAt + 20; ++f) {
            if (f == c.hideAt) hiddenBody->SetActive(false);
            if (f == c.showAt) hiddenBody->SetActive(true);
            for (Animation* p : players) c.step(*p, f);
            Frames(1);
            // On the last hidden frame the bodies must differ. If the hidden one were still being
            // moved, the comparison below would pass without testing anything.
            if (f == c.showAt - 1) {
                EXPECT_NE(players[0]->gameObject().Find("Body")->transform().localPosition(),
                          hiddenBody->transform().localPosition())
                    << c.name << ": the hidden body is left alone";
            }
            if (f < c.showAt) continue;
            for (const char* bone : {"Body", "Arm"}) {
                const Transform& seen = players[0]->gameObject().Find(bone)->transform();
                const Transform& shown = players[1]->gameObject().Find(bone)->transform();
                // Exact equality: the shown body has to catch up fully at once, not drift towards
                // the right pose.
                EXPECT_EQ(seen.localPosition(), shown.localPosition()) << c.name << ", " << bone << ", frame " << f;
                EXPECT_EQ(seen.localRotation(), shown.localRotation()) << c.name << ", " << bone << ", frame " << f;
            }
        }
    }
}

TEST_F(AnimTest, CrossFadeEasesFromThePresentPose) {
    Animation& a = Player({Slide("Run", 1.0f, WrapMode::loop)});
    // A start far from the clip's own path, so the share of each in the mixed pose can be read
    // from x.
    a.gameObject().Find("Body")->transform().SetLocalPosition({10, 0, 0});
    a.CrossFade("Run", 0.5f);
    // 0.25 s of a 0.5 s fade weighs both sides equally: 5 from the old pose plus 0.125 from the
    // clip gives 5.125.
    Frames(15);  // halfway through the fade, the clip itself at x = 0.25
    EXPECT_NEAR(0.5f * 10 + 0.5f * 0.25f, BodyX(a), 1e-3);
    Frames(15);
    EXPECT_NEAR(0.5f, BodyX(a), 1e-3) << "the fade is over";
}

TEST_F(AnimTest, CopiesAnimateThemselvesNotTheirTemplate) {
    Animation& a = Player({Slide("Run", 1.0f, WrapMode::loop)});
    // Set before copying, so the copy stays still too until it is told to play.
    a.playAutomatically = false;
    GameObject* copy = Instantiate(a.gameObject());
    Animation* copied = copy->GetComponent<Animation>();
    ASSERT_NE(nullptr, copied);
    ASSERT_NE(nullptr, copied->GetState("Run"));
    copied->GetState("Run")->speed = 2;
    EXPECT_FLOAT_EQ(1.0f, a.GetState("Run")->speed) << "states are the copy's own";
    copied->Play("Run");
    // 0.25 s at speed 2 puts the copy's body at 0.5. The template, never played, stays at 0.
    Frames(15);
    EXPECT_NEAR(0.5f, BodyX(*copied), 1e-3);
    EXPECT_FLOAT_EQ(0.0f, BodyX(a));
}

TEST_F(AnimTest, PlayingAndSwitchingStatesAllocatesNothing) {
    Animation& a = Player({Slide("Run", 0.5f, WrapMode::loop), Slide("Jump", 0.3f, WrapMode::once)});
    AnimationClip* jump = Assets::Find<AnimationClip>("Jump");
    jump->AddEvent(0.1f, "Other");
    // A and B send the animator back and forth between the two clips, so state changes go on
    // during the count.
    Graph(R"({"states": [{"name": "A", "clip": "Run"}, {"name": "B", "clip": "Jump"}],
              "transitions": [{"from": "A", "to": "B", "trigger": "Go"}, {"from": "B", "to": "A", "exitTime": 1}]})");
    Animator& an = a.gameObject().AddComponent<Animator>();
    an.controller = Assets::Find<AnimatorController>("Graph");
    a.Play("Run");
    a.Play("Jump");
    an.SetTrigger("Go");
    Frames(60);  // warm up: every state bound once
    // The Listener's own journal must not grow while allocations are counted. "Other" is short
    // enough for common libraries to store inside the string itself.
    journal.reserve(10000);
    alloc_counter::Scope scope;
    for (int i = 0; i < 600; ++i) {
        // Every 40 frames the clips take turns: Jump at 0, Run at 40, Jump at 80. The trigger
        // comes every 30 frames, so the two don't keep step.
        if (i % 40 == 0) a.Play(i % 80 ? "Run" : "Jump");
        if (i % 30 == 0) an.SetTrigger("Go");
        // The lookup by name is part of what is measured, since a game may do it in each frame.
        a.GetState("Run")->speed = 1.5f;
        Engine::Frame(kFrame);
    }
    EXPECT_EQ(0, scope.allocations());
}

TEST_F(AnimTest, BadClipsAndGraphsAreRefusedNamingTheProblem) {
    struct Case { const char* json; const char* mentions; };
    // Each text has one thing wrong, and the message must contain the given word so an author can
    // find the place. The misspelt "lenght" is meant: an unknown field is refused, not ignored.
    const Case clips[] = {
        {R"({"wrap": "sometimes"})", "wrap"},
        {R"({"lenght": 1})", "lenght"},
        {R"({"tracks": [{"path": "A"}]})", "property"},
        {R"({"tracks": [{"property": "position", "keys": [[0, [1, 2]]]}]})", "3 number"},
        {R"({"tracks": [{"property": "position", "keys": [[1, [0, 0, 0]], [0, [0, 0, 0]]]}]})", "time order"},
        {R"({"tracks": [{"property": "scale", "interp": "bouncy", "keys": [[0, 1]]}]})", "interp"},
        {R"({"length": 1, "tracks": [{"property": "scale", "keys": [[2, 1]]}]})", "past the clip"},
        {R"({"events": [{"time": 0.5}]})", "function"},
        {R"({"wrap": "loop"})", "length"},
    };
    // A refused clip gives a null pointer and fills in the error text.
    for (const Case& c : clips) {
        std::string error;
        EXPECT_EQ(nullptr, LoadAnimationClip("Bad", Json::parse(c.json), &error)) << c.json;
        EXPECT_NE(std::string::npos, error.find(c.mentions)) << c.json << " -> " << error;
    }
    // Graphs are also checked for what they refer to: clips that exist, states that are named, and
    // a reason to leave, either a trigger or an exit time. "Any" with an exit time is refused, as
    // it names no state whose end could be waited for.
    const Case graphs[] = {
        {R"({"states": []})", "states"},
        {R"({"states": [{"name": "A"}, {"name": "A"}]})", "twice"},
        {R"({"states": [{"name": "A", "clip": "NoSuchClip"}]})", "NoSuchClip"},
        {R"({"entry": "B", "states": [{"name": "A"}]})", "entry"},
        {R"({"states": [{"name": "A"}], "transitions": [{"from": "A", "to": "C", "trigger": "T"}]})", "name states"},
        {R"({"states": [{"name": "A"}], "transitions": [{"from": "A", "to": "A"}]})", "trigger"},
        {R"({"states": [{"name": "A"}], "transitions": [{"from": "Any", "to": "A", "exitTime": 1}]})", "source state"},
    };
    for (const Case& c : graphs) {
        std::string error;
        EXPECT_EQ(nullptr, LoadAnimatorController("Bad", Json::parse(c.json), &error)) << c.json;
        EXPECT_NE(std::string::npos, error.find(c.mentions)) << c.json << " -> " << error;
    }
    // A refused clip must not stay behind in the assets, where a later lookup by name would find
    // it.
    EXPECT_EQ(nullptr, Assets::Find<AnimationClip>("Bad"));
    // A folder that doesn't exist loads nothing and is reported as 0.
    EXPECT_EQ(0, LoadAnimationContent("/no/such/folder"));
}

}  // namespace
