// Cost of the animation slot: 200 characters with 12 bone tracks each on looping clips and
// 50 dialog animators switching states, as a ratio to the same characters' bones set by a
// hand-written component each frame (what sampling adds over plain transform writes), and
// to an idle frame, all measured in this run.

#include <cmath>
#include <cstdio>
#include <string>

#include "bench_util.h"
#include "platform/anim/anim.h"

namespace {
// Paths are relative to the hero object and must match the tree MakeHero builds. They serve both
// as FindPath lookups in HandPose and as track targets in the clip, so both cases pose the same
// six bones.
const char* const kBones[] = {"Hips", "Hips/Spine", "Hips/Spine/Head", "Hips/LegL", "Hips/LegR", "Hips/Spine/ArmL"};

// Swings the same bones by hand: the floor under any animation system.
class HandPose : public Component {
public:
    GameObject* bones[6] = {};
    void Start() override {
        // The lookup happens once and Update uses the pointers unchecked, so the hierarchy has to
        // exist before the component is added.
        for (int i = 0; i < 6; ++i) bones[i] = gameObject().FindPath(kBones[i]);
    }
    void Update() override {
        const float t = float(Time::time);
        for (GameObject* b : bones) {
            b->transform().SetLocalRotation(glm::angleAxis(0.3f * std::sin(7.0f * t), glm::vec3(1, 0, 0)));
            b->transform().SetLocalPosition({0, 0.05f * std::sin(9.0f * t), 0});
        }
    }
};
TROLVANE_COMPONENT(HandPose);

GameObject* MakeHero() {
    GameObject* hero = GameObject::Create("Hero");
    GameObject* hips = GameObject::Create("Hips", hero);
    GameObject* spine = GameObject::Create("Spine", hips);
    GameObject::Create("Head", spine);
    GameObject::Create("ArmL", spine);
    GameObject::Create("LegL", hips);
    GameObject::Create("LegR", hips);
    return hero;
}
}  // namespace

int main() {
    SetLogQuiet(true);
    Engine::Reset();
    AnimationSystem::Install();
    const double idle = bench::BestMeanMicros(2000, 5, [] { Engine::Frame(1.0 / 60); });
    for (int i = 0; i < 200; ++i) MakeHero()->AddComponent<HandPose>();
    // One untimed frame keeps first-frame work out of the hand-posed mean.
    Engine::Frame(1.0 / 60);
    const double hand = bench::BestMeanMicros(2000, 5, [] { Engine::Frame(1.0 / 60); });
    // Clears the hand-posed characters so their Update cost does not count in the animated frame.
    Engine::Reset();

    auto run = std::make_unique<AnimationClip>();
    run->name = "Run";
    run->length = 0.8f;
    run->wrapMode = WrapMode::loop;
    for (const char* bone : kBones) {
        AnimationTrack& r = run->AddTrack(bone, "rotation", Interpolation::smooth);
        AnimationTrack& p = run->AddTrack(bone, "position", Interpolation::smooth);
        // Nine keys 0.1 s apart run from 0 to 0.8 s, which matches the clip length. Two tracks on
        // each of six bones give 12 per character, the 2400 tracks in the printed line.
        for (int k = 0; k <= 8; ++k) {
            const float t = 0.1f * float(k);
            r.AddKey(t, {20.0f * float(k % 3) - 20.0f, 5.0f * float(k % 2), 0});
            p.AddKey(t, {0, 0.05f * float(k % 2), 0});
        }
    }
    // Ownership moves to Assets; the raw pointer kept here is shared by the 200 players.
    AnimationClip* clip = Assets::Add(std::move(run));
    for (int i = 0; i < 200; ++i) {
        Animation& a = MakeHero()->AddComponent<Animation>();
        a.AddClip(clip);
        a.Play("Run");
        // Speeds run from 1.0 to about 1.6, so the characters drift apart and do not sample the
        // same clip time.
        a.GetState("Run")->speed = 1.0f + 0.003f * float(i);
    }
    LoadAnimationContent(ContentPath("anim"));
    std::vector<Animator*> dialogs;
    for (int i = 0; i < 50; ++i) {
        GameObject* d = GameObject::Create("Dialog");
        GameObject::Create("Box", d);
        Animator& an = d->AddComponent<Animator>();
        an.controller = Assets::Find<AnimatorController>("DialogController");
        an.updateMode = AnimatorUpdateMode::unscaledTime;
        dialogs.push_back(&an);
    }
    for (int i = 0; i < 10; ++i) Engine::Frame(1.0 / 60);
    int frame = 0;
    const double busy = bench::BestMeanMicros(2000, 5, [&] {
        Animator* d = dialogs[size_t(frame % 50)];
        // Frames 0 to 49 open the dialogs one by one and frames 50 to 99 close them in the same
        // order. A repeat of 2000 frames holds 20 whole rounds, so each repeat starts at the same
        // point.
        d->SetTrigger(frame % 100 < 50 ? "TriOpen" : "TriClose");
        ++frame;
        Engine::Frame(1.0 / 60);
    });
    std::printf("anim_frame players=200 tracks=2400 animators=50 frame_us=%.2f hand_posed_frame_us=%.2f "
                "ratio_to_hand=%.2f idle_frame_us=%.3f ratio_to_idle=%.0f\n",
                busy, hand, busy / hand, idle, busy / idle);
    AnimationSystem::Uninstall();
    return 0;
}
