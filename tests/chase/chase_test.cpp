// The camera's follow and hand-over, the chaser's path, distance levels and reactions, the
// hero's run styles and display copies, the spare board and the blob shadow.

#include "chase_fixture.h"
#include "alloc_counter.h"

namespace {

// Plain pointers to objects the scene owns. A test that destroys rig.hero must not read it through
// the rig afterwards.
struct CameraRig {
    GameObject* hero = nullptr;
    CameraController* camera = nullptr;
};

// A bare followed "hero" and the main camera with its menu animator, handed over already.
CameraRig HandedOver(glm::vec3 heroAt = {0, 0, 0}) {
    CameraRig rig;
    rig.hero = GameObject::Create("Hero");
    rig.hero->transform().SetPosition(heroAt);
    // The camera's poll takes its followed object from mainCharacter, so this is set before the
    // frames below run the poll.
    Modules::mainCharacter = rig.hero;
    GameObject* object = GameObject::Create("MainCamera");
    rig.camera = &SetUpCameraController(*object);
    // Jumping straight to this state skips the menu loop and the 1.2 s run-in, so 12 frames (0.2
    // s) are enough for a poll to find the animation done and hand over.
    object->GetComponent<Animator>()->Play("CameraMenuRun");
    WorldTest::Frames(12);  // the poll runs every 0.1 s
    return rig;
}

// A chaser with its sound playback off. lastSound still records each request, which is what the
// distance test reads. One frame passes so that callers get a chaser that has already been through
// the engine's loop.
EnemyController& Chaser() {
    EnemyController* enemy = CreateEnemy();
    enemy->playAudio = false;
    WorldTest::Frames(1);
    return *enemy;
}

glm::vec3 At(const Component& c) { return c.transform().position(); }

}  // namespace

// Follows the whole hand-over: the menu loop must not end it, the trigger starts the run-in, and
// the follow may begin only once that has played out, from the very pose the clip ends in.
TEST_F(ChaseTest, TheCameraTakesOverOnlyAtTheEndOfTheRunInWithoutAJump) {
    GameObject* hero = GameObject::Create("Hero");
    Modules::mainCharacter = hero;
    GameObject* object = GameObject::Create("MainCamera");
    CameraController& camera = SetUpCameraController(*object);
    Frames(60);
    EXPECT_FALSE(camera.mesStartFollow) << "the menu animation runs through the poll";
    object->GetComponent<Animator>()->SetTrigger("TriPlay");
    Frames(60);  // the run-in lasts 1.2 s
    EXPECT_FALSE(camera.mesStartFollow);
    // With the 60 above this makes 84 frames, or 1.4 s after the trigger: 1.2 s of run-in, up to
    // 0.1 s until the next poll, and 0.1 s to spare.
    Frames(24);
    ASSERT_TRUE(camera.mesStartFollow);
    // An animator left enabled would go on posing the camera against the follow.
    EXPECT_FALSE(object->GetComponent<Animator>()->enabled());
    EXPECT_EQ(hero, camera.objectFollow.Get());
    EXPECT_EQ(camera.originPoint, camera.deltaPoint);
    // The hero stands at the origin, so the camera's place is the follow offset itself, (0, 5.5,
    // -6.5).
    const glm::vec3 p = At(camera);
    EXPECT_NEAR(0, p.x, 1e-3f);
    EXPECT_NEAR(5.5f, p.y, 0.05f) << "the run-in ends where the follow begins";
    EXPECT_NEAR(-6.5f, p.z, 1e-3f);
    EXPECT_NEAR(0, camera.angleFollow.y, 1e-3f) << "the clip's yaw 360 reads as 0, not a turn to make";
    EXPECT_NEAR(18, camera.angleFollow.x, 1e-3f);
}

TEST_F(ChaseTest, TheCameraFollowsWithItsLagAndNeverSpinsThroughAFullTurn) {
    CameraRig rig = HandedOver();
    rig.hero->transform().SetPosition({-5, 0, 0});
    rig.hero->transform().SetEulerAngles({0, -0.5f, 0});  // reads back as 359.5
    Frames(12);  // 0.2 s at lag 0.25: most of the way
    EXPECT_LT(At(*rig.camera).x, -2.0f);
    EXPECT_GT(At(*rig.camera).x, -5.0f);
    Frames(60);
    EXPECT_NEAR(-5, At(*rig.camera).x, 0.01f);
    // Easing toward the raw 359.5 would swing the camera through almost a whole turn. The angle
    // has to settle at -0.5, the short way round.
    EXPECT_NEAR(-0.5f, rig.camera->angleFollow.y, 0.01f);
    // A lag of 0.01 sticks to the hero.
    rig.camera->timeFollow = 0.01f;
    rig.hero->transform().SetPosition({5, 0, 0});
    // Six frames are 0.1 s, ten times the lag, so the whole 10 units from -5 to 5 are covered to
    // within 0.01.
    Frames(6);
    EXPECT_NEAR(5, At(*rig.camera).x, 0.01f);
    // A long frame does not overshoot.
    rig.camera->timeFollow = 0.25f;
    rig.hero->transform().SetPosition({-5, 0, 0});
    for (int i = 0; i < 20; ++i) {
        Frames(1, 0.1);
        EXPECT_GE(At(*rig.camera).x, -5.0f - 1e-4f);
    }
    // A destroyed followed object stops the follow where it is.
    Destroy(rig.hero);
    // The reference place is read two frames after the removal, so that the camera has met the
    // missing object by then. Ten more frames must leave exactly that place, hence the comparison
    // without a tolerance.
    Frames(2);
    const glm::vec3 held = At(*rig.camera);
    Frames(10);
    EXPECT_EQ(held, At(*rig.camera));
}

TEST_F(ChaseTest, UnderACeilingTheCameraIsLoweredByTheHeroHeight) {
    struct Case {
        float y;
        float lowered;  // below the offset
    };
    CameraRig rig = HandedOver();
    Modules::allowUseHoverbike = false;  // a ceiling over the track
    // On the lower level (below −1) the ground is −20.7: at −21 the camera rises by 0.12.
    for (Case c : {Case{0, 0.4f}, {4, 2.0f}, {6.2f, 2.88f}, {13.9f, 5.96f}, {14, 0}, {20, 0}, {-21, -0.12f}})
        EXPECT_NEAR(5.5f - c.lowered, rig.camera->OffsetAt(c.y, true).y, 1e-4f) << "at height " << c.y;
    // The gate's point, a flight or the open sky: no compensation.
    rig.hero->transform().SetPosition({0, 4, 0});
    // 90 frames are 1.5 s, six times the lag of 0.25, so the camera has settled to within the 0.01
    // allowed. Lowered, it stands at 4 + 5.5 - 2.0 = 7.5.
    Frames(90);
    EXPECT_NEAR(4 + 5.5f - 2.0f, At(*rig.camera).y, 0.01f);
    Modules::useRocket = true;
    Frames(90);
    EXPECT_NEAR(4 + 5.5f, At(*rig.camera).y, 0.01f);
    Modules::useRocket = false;
    GameObject* gate = GameObject::Create("Gate");
    // The gate has the hero's height of 4, so y alone tells a lowered camera (7.5) from one at the
    // full offset (9.5).
    gate->transform().SetPosition({0, 4, 10});
    rig.camera->SetObjectFollow(gate);
    Frames(90);
    EXPECT_NEAR(4 + 5.5f, At(*rig.camera).y, 0.01f);
}

TEST_F(ChaseTest, AFixedShotHoldsStillThenEasesBackWithItsLag) {
    CameraRig rig = HandedOver();
    // The last two numbers are the hold in seconds and the lag that the follow resumes with.
    rig.camera->SetPointAngle({0, 19.5f, -5.5f}, {25, 0, 0}, 1.5f, 1);
    rig.hero->transform().SetPosition({5, 0, 0});
    // 80 frames are 1.33 s, still inside the hold of 1.5 s, so the hero's move to x = 5 must not
    // show at all.
    Frames(80);
    EXPECT_EQ(glm::vec3(0, 19.5f, -5.5f), At(*rig.camera));
    // The shot's lag is in place while the camera still holds, so the first following frame
    // already eases slowly.
    EXPECT_FLOAT_EQ(1, rig.camera->timeFollow);
    // 100 frames in all, 1.67 s: the hold is over.
    Frames(20);
    EXPECT_TRUE(rig.camera->allowFollow);
    Frames(30);
    EXPECT_GT(At(*rig.camera).x, 0.1f);
    EXPECT_LT(At(*rig.camera).x, 4.0f) << "lag 1 is slow";
    // The game page's reset: the menu pose and the poll again.
    rig.camera->CallStart();
    EXPECT_EQ(rig.camera->originPoint, At(*rig.camera));
    EXPECT_EQ(glm::vec3(0.0f), rig.camera->deltaPoint);
    // The poll has to be running again, or the next run would never get its hand-over.
    EXPECT_TRUE(rig.camera->IsInvoking("CheckDoneAnimation"));
}

// On the portrait screen the hero's whole body stays in frame through lane changes: one, two in
// a row, and one under a jump's long lag. A lag wider than the limit, found when the follow
// resumes after a fixed shot, eases in without a jump.
TEST_F(ChaseTest, LaneChangesKeepTheHeroInFrame) {
    struct Case {
        const char* name;
        std::vector<int> moves;  // +1 right, -1 left, 2 jump; one request every 0.25 s
    };
    for (const Case& c : {Case{"left lane to the middle", {1}}, Case{"across the track", {-1, 1, 1}},
                          Case{"in a jump", {2, -1}}}) {
        SCOPED_TRACE(c.name);
        // All rows share one test body, for which gtest sets the fixture up just once. Rebuilding
        // it by hand gives each row a fresh world without the last row's hero and camera.
        TearDown();
        SetUp();
        Ground();
        HeroController& hero = Hero();
        GameObject* object = GameObject::Create("MainCamera");
        CameraController& camera = SetUpCameraController(*object);
        Camera& view = object->AddComponent<Camera>();
        view.fieldOfView = 62;  // the city view's
        object->GetComponent<Animator>()->Play("CameraMenuRun");
        Frames(12);
        ASSERT_TRUE(camera.mesStartFollow);
        Frames(30);
        std::vector<MeshRenderer*> body;
        hero.gameObject().GetComponentsInChildren<MeshRenderer>(body);
        // Guards the measurement: with no parts found, widest would stay 0 and the check below
        // would pass without having looked at anything.
        ASSERT_GT(body.size(), 10u);
        float widest = 0;  // the farthest a joint came from the middle, as a fraction of half the width
        // Requests fall on frames 0, 15, 30 and so on. The 60 extra frames let the last one play
        // out: three moves make 105 frames, 75 of them from the last request on.
        for (size_t i = 0; i < c.moves.size() * 15 + 60; ++i) {
            if (i % 15 == 0 && i / 15 < c.moves.size()) {
                const int move = c.moves[i / 15];
                if (move == 2) hero.MoveUp(false);
                else if (move < 0) hero.MoveLeft(false);
                else hero.MoveRight(false);
            }
            Frames(1);
            for (const MeshRenderer* part : body) {
                const glm::vec3 s = view.WorldToScreenPoint(part->transform().position());
                // Maps a screen 450 wide to a distance from its middle: x = 225 gives 0, x = 360
                // gives 0.6, and either edge gives 1. A joint outside the frame therefore reads
                // above 1.
                widest = std::max(widest, std::abs(s.x / 450.0f - 0.5f) * 2);
            }
        }
        EXPECT_LT(widest, 1.0f) << "the hero's farthest joint from the middle, as a fraction of half the width";
    }

    // Goes on in the last row's world. HandedOver makes its own bare hero the main character, so
    // the new camera follows that one and not the run hero.
    CameraRig rig = HandedOver();
    rig.camera->SetPointAngle({0, 19.5f, -5.5f}, {25, 0, 0}, 1.0f, 1);
    rig.hero->transform().SetPosition({5, 0, 0});
    // One frame more than the hold of 1 s, so the measuring below starts just as the follow
    // resumes with a gap of 5 units to close.
    Frames(61);
    float step = 0;
    for (int i = 0; i < 60; ++i) {
        const float x = At(*rig.camera).x;
        Frames(1);
        step = std::max(step, At(*rig.camera).x - x);
    }
    EXPECT_LT(step, 0.3f) << "the widest step of a frame once the shot ends";
    // A small widest step alone would also fit a camera that never moved, so its progress is
    // checked too.
    EXPECT_GT(At(*rig.camera).x, 1.0f) << "and eases in";
}

// The chaser replays the hero's recorded steps from stepHero, a queue of at most nine. The tenth
// FixedUpdate therefore aims at step 1's place, x = 0.01, and step 30 at step 21's, x = 0.21.
TEST_F(ChaseTest, TheChaserMirrorsTheHeroNineStepsLateAndRecordsNothingInTheMenu) {
    Ground();
    HeroController& hero = Hero();
    EnemyController& enemy = Chaser();
    enemy.ReStart(false);
    EXPECT_FLOAT_EQ(-3.2f, At(enemy).z);
    EXPECT_TRUE(enemy.shown());
    // Taken after the restart: from here on the queue may only reuse the room it has.
    const size_t capacity = enemy.stepHero.capacity();
    // Move the hero one unit per step and read which step the chaser's target came from.
    for (int step = 1; step <= 30; ++step) {
        hero.transform().SetPosition({0.01f * step, At(hero).y, 0});
        // Called directly, with no frames in between, so that one call is exactly one recorded
        // step and the delay can be counted.
        enemy.FixedUpdate();
        if (step < 10) EXPECT_FLOAT_EQ(0, enemy.pointNewEnemy.x) << "step " << step << ": the restart's place";
        else EXPECT_NEAR(0.01f * (step - 9), enemy.pointNewEnemy.x, 1e-5f) << "step " << step;
        EXPECT_LE(enemy.stepHero.size(), 9u);
    }
    EXPECT_EQ(capacity, enemy.stepHero.capacity()) << "the buffer never reallocates";
    hero.statusHero = StatusHero::jump;
    // The queue is full, so the jump recorded by the first of these calls has nine older steps
    // ahead of it or being taken out. The clip may change only on the tenth call.
    for (int i = 0; i < 9; ++i) enemy.FixedUpdate();
    EXPECT_EQ(StatusHero::run, enemy.mesRunAniNow);
    enemy.FixedUpdate();
    EXPECT_EQ(StatusHero::jump, enemy.mesRunAniNow);
    for (StatusGame s : {StatusGame::menu, StatusGame::start}) {
        Modules::statusGame = s;
        const size_t before = enemy.stepHero.size();
        enemy.FixedUpdate();
        EXPECT_EQ(before, enemy.stepHero.size());
    }
}

TEST_F(ChaseTest, DistanceLevelsMoveTheChaserNearAndFarWithTheirSounds) {
    Ground();
    Hero().CancelInvoke();  // the levels are set here, not by the hero's timed call
    EnemyController& enemy = Chaser();
    enemy.ReStart(false);
    Modules::distanceEnemy = 2;
    Modules::speedGame = 1.5f;
    Frames(1);
    // The move and its sound start in the frame that notices the changed level, not in the
    // assignment.
    EXPECT_STREQ("audioPoFar", enemy.lastSound);
    EXPECT_FLOAT_EQ(22.5f, enemy.speedMove);
    EXPECT_TRUE(enemy.shown()) << "hidden only once back";
    Modules::speedGame = 0.5f;  // a running move keeps its speed
    // From -3.2 to -14 is 10.8 units. At 22.5 a second that takes 0.48 s, about 29 frames, so
    // these 30 suffice as long as the move keeps the speed it started with.
    Frames(30);
    EXPECT_FLOAT_EQ(-14, At(enemy).z);
    EXPECT_FALSE(enemy.shown());
    EXPECT_FALSE(enemy.mesMoveNearFar);
    Modules::distanceEnemy = 1;
    Frames(1);
    EXPECT_STREQ("audioPoNear", enemy.lastSound);
    EXPECT_TRUE(enemy.shown()) << "shown before it comes forward";
    Frames(120);
    EXPECT_FLOAT_EQ(-3.2f, At(enemy).z);
    // The bonus road: forward without showing.
    Modules::distanceEnemy = 2;
    Frames(120);
    // Set before the level changes, because whether to show the chaser is decided as the forward
    // move starts.
    Modules::useBonus = true;
    Modules::distanceEnemy = 1;
    Frames(120);
    EXPECT_FLOAT_EQ(-3.2f, At(enemy).z);
    EXPECT_FALSE(enemy.shown());
    Modules::useBonus = false;
    // A restart at level 2 right after a stumble: the far move ends at once and hides.
    Modules::distanceEnemy = 1;
    Frames(2);
    Modules::distanceEnemy = 2;
    // Puts the level last acted on at 1, so that the restart and the frame after it meet level 2
    // as a change.
    enemy.oldDistanceEnemy = 1;
    enemy.ReStart(false);
    EXPECT_FLOAT_EQ(-14, At(enemy).z);
    // lastSound keeps its value between moves. Clearing it proves that the next frame made a new
    // request.
    enemy.lastSound = "";
    Frames(1);
    EXPECT_STREQ("audioPoFar", enemy.lastSound);
    EXPECT_FALSE(enemy.mesMoveNearFar);
    EXPECT_FALSE(enemy.shown());
    // Level 0 (the catch) starts no move; the hero places the chaser.
    Modules::distanceEnemy = 0;
    Frames(1);
    EXPECT_FALSE(enemy.mesMoveNearFar);
}

TEST_F(ChaseTest, TheEndOfARunPlaysTheReactionOfTheCrash) {
    struct Case {
        StatusHero hero;
        const char* clip;  // nullptr: none, and the test repeats
    };
    for (Case c : {Case{StatusHero::fallC, "chaser/attack"}, {StatusHero::fallA, "chaser/stan"},
                   {StatusHero::fallB, "chaser/stan"}, {StatusHero::run, nullptr}}) {
        // Each row needs a new scene and a new physics world, or the last row's bodies and chaser
        // would still take part.
        Engine::Reset();
        Physics::Shutdown();
        Physics::Init();
        // The row before left the status at over. It has to be play again before the hero and the
        // chaser start.
        Modules::statusGame = StatusGame::play;
        Ground();
        HeroController& hero = Hero();
        EnemyController& enemy = Chaser();
        enemy.ReStart(false);
        Frames(5);
        // The kind of crash is set before the status turns to over, because the chaser picks its
        // reaction from it in the frame that first sees the run ended.
        hero.statusHero = c.hero;
        Modules::statusGame = StatusGame::over;
        Frames(1);
        EXPECT_EQ(c.clip != nullptr, enemy.overGame);
        EXPECT_EQ(c.clip ? c.clip : "chaser/run", enemy.clipNow->name) << static_cast<int>(c.hero);
        if (c.clip) {
            EXPECT_FLOAT_EQ(0.75f, enemy.aniEnemy->GetState(c.clip)->speed);
        }
    }
}

TEST_F(ChaseTest, AChaserWithoutAHeroOrPlayerDoesNothingAndLongFramesDoNotOvershoot) {
    EnemyController& enemy = Chaser();
    enemy.ReStart(false);
    Frames(30);
    // No hero is made in this test, so there are no steps to record.
    EXPECT_TRUE(enemy.stepHero.empty());
    enemy.aniEnemy = nullptr;
    enemy.CallAniNew(enemy.aniRun, StatusHero::jump, true, 1, 0, -1);
    // The call must leave before it notes the new kind. Otherwise the chaser would believe a jump
    // is playing that never started.
    EXPECT_EQ(StatusHero::run, enemy.mesRunAniNow) << "nothing without a player";
    EXPECT_EQ(0, enemy.CallAniMenu(enemy.aniRun, 1));
    // With no hero nothing overwrites this target, so the move toward it can be watched alone:
    // five long frames must land on 5 and never pass it.
    enemy.pointNewEnemy = {5, 0, 0};
    for (int i = 0; i < 5; ++i) {
        Frames(1, 0.1);
        EXPECT_LE(At(enemy).x, 5.0f + 1e-5f);
    }
    EXPECT_FLOAT_EQ(5, At(enemy).x);
}

// The speed is the request's own factor times numSpeedAni, held down by the last argument where
// that is not -1. With numSpeedAni 3 the run gives min(1 × 3, 1.75) = 1.75, while the jump has no
// cap and gives 1.75 × 3 = 5.25.
TEST_F(ChaseTest, AnimationSpeedsFollowTheFactorAndTheCap) {
    struct Case {
        float numSpeedAni;
        TypeAniRun request;
        float speed;
    };
    Ground();
    HeroController& hero = Hero();
    // One clip serves for all requests: only the speed of its state and the noted kind are read.
    const ClipRef clip = hero.aniRunNormal;
    for (Case c : {Case{3, TypeAniRun::runNormal, 1.75f}, {3, TypeAniRun::moveNormalLeft, 2.25f},
                   {3, TypeAniRun::jumpNormal, 5.25f}, {3, TypeAniRun::jumpPower, 6}, {3, TypeAniRun::downNormal, 3},
                   {1, TypeAniRun::runNormal, 1}, {1, TypeAniRun::moveNormalLeft, 0.75f},
                   {1, TypeAniRun::jumpNormal, 1.75f}, {1, TypeAniRun::jumpPower, 2}, {1, TypeAniRun::fallNormal, 1}}) {
        hero.numSpeedAni = c.numSpeedAni;
        switch (c.request) {
            case TypeAniRun::runNormal: hero.CallAniNew(clip, c.request, true, 1, 0, 1.75f); break;
            case TypeAniRun::moveNormalLeft: hero.CallAniNew(clip, c.request, false, 0.75f, 0, -1); break;
            case TypeAniRun::jumpNormal: hero.CallAniNew(clip, c.request, false, 1.75f, 0, -1); break;
            case TypeAniRun::jumpPower: hero.CallAniNew(clip, c.request, true, 2, 0, -1); break;
            default: hero.CallAniNew(clip, c.request, false, 1, 0, -1); break;
        }
        EXPECT_FLOAT_EQ(c.speed, hero.aniHero->GetState(clip->name)->speed) << c.numSpeedAni << " " << static_cast<int>(c.request);
        EXPECT_EQ(c.request, hero.mesAniRunNow);
    }
}

// typeAniRun is the lasting run style and mesAniRunNow the kind of clip started last. They differ
// while a one-off clip plays: the bonus road starts runBonus but leaves the style at runNormal.
TEST_F(ChaseTest, RunStylesChangeByPowerUp) {
    struct Case {
        TypeAniRun from;
        void (HeroController::*event)();
        // The value of useMagnet when the event is called. The events read it to choose between a
        // style and its magnet twin, so taking the board away gives runMagnet with it and
        // runNormal without.
        bool magnet;
        TypeAniRun to;
    };
    using H = HeroController;
    using T = TypeAniRun;
    Ground();
    HeroController& hero = Hero();
    for (Case c : {Case{T::runNormal, &H::SetAniAddMagnet, true, T::runMagnet}, {T::runSkis, &H::SetAniAddMagnet, true, T::runSkisMagnet},
                   {T::runRocket, &H::SetAniAddMagnet, true, T::runRocketMagnet}, {T::runCable, &H::SetAniAddMagnet, true, T::runCableMagnet},
                   {T::runJumper, &H::SetAniAddMagnet, true, T::runJumper}, {T::runCableMagnet, &H::SetAniRemoveMagnet, false, T::runCable},
                   {T::runSkisMagnet, &H::SetAniRemoveMagnet, false, T::runSkis}, {T::runNormal, &H::SetAniAddSkis, false, T::runSkis},
                   {T::runMagnet, &H::SetAniAddSkis, true, T::runSkisMagnet}, {T::runSkisMagnet, &H::SetAniRemoveSkis, true, T::runMagnet},
                   {T::runSkis, &H::SetAniRemoveSkis, false, T::runNormal}, {T::runMagnet, &H::SetAniAddRocket, true, T::runRocketMagnet},
                   {T::runNormal, &H::SetAniAddRocket, false, T::runRocket}, {T::runMagnet, &H::SetAniAddCable, true, T::runCableMagnet},
                   {T::runSkis, &H::SetAniAddJumper, false, T::runJumper}, {T::runRocketMagnet, &H::SetAniAfterFall, true, T::runMagnet},
                   {T::runJumper, &H::SetAniAfterFall, false, T::runNormal}, {T::runMagnet, &H::SetAniAddBonus, true, T::runNormal}}) {
        hero.typeAniRun = c.from;
        Modules::useMagnet = c.magnet;
        Modules::useSkis = false;
        (hero.*c.event)();
        EXPECT_EQ(c.to, hero.typeAniRun) << static_cast<int>(c.from) << " → " << static_cast<int>(c.to);
    }
    // The clips they start: the hoverboard's call clip, the trampoline and bonus-road clips once.
    hero.typeAniRun = T::runNormal;
    Modules::useMagnet = false;
    hero.SetAniAddSkis();
    // Without a call clip the board's run clip starts at once.
    EXPECT_EQ(hero.aniCallSkis ? T::callSkis : T::runSkis, hero.mesAniRunNow);
    hero.SetAniAddBonus();
    EXPECT_EQ(T::runBonus, hero.mesAniRunNow);
    EXPECT_FALSE(hero.CheckAniRunBasic()) << "runBonus is only a clip kind";
    hero.typeAniRun = T::runRocket;
    hero.SetAniRemoveJumperRocketCable();
    // The falling clip still plays when the style is already back to runNormal, so whatever
    // follows the landing starts from the plain run.
    EXPECT_EQ(T::fallRocket, hero.mesAniRunNow);
    EXPECT_EQ(StatusHero::fall, hero.statusHero);
    EXPECT_EQ(T::runNormal, hero.typeAniRun);
    // Riding and the cable flight are set one at a time, so each has to refuse the board by
    // itself.
    Modules::useSkis = true;
    EXPECT_FALSE(hero.CheckAniAllowSkis());
    Modules::useSkis = false;
    Modules::useCable = true;
    EXPECT_FALSE(hero.CheckAniAllowSkis());
}

TEST_F(ChaseTest, ADisplayCopyLosesItsBodyAndPlaysMenuClipsFromWhereTheyStand) {
    Ground();
    HeroController& hero = Hero();
    AddHeroModels(hero.gameObject());
    Frames(2);
    const ClipRef idle = hero.aniIdleMenu;
    ASSERT_TRUE(idle);
    // The return value is the time the clip takes at the given speed: at 0.5 it is twice the
    // clip's length. Without a clip or a player it is 0.
    EXPECT_FLOAT_EQ(idle->length / 0.5f, hero.CallAniMenu(idle, 0.5f, true));
    EXPECT_EQ(0, hero.CallAniMenu(ClipRef(), 1, true));
    hero.SetupShowMenu(2);
    // A frame passes before the components are looked up, so that their removal has taken effect.
    Frames(1);
    EXPECT_EQ(nullptr, hero.gameObject().GetComponent<Rigidbody>());
    EXPECT_FALSE(hero.myCollider);
    EXPECT_EQ(nullptr, hero.gameObject().GetComponent<ShadowFixed>());
    hero.aniHero = nullptr;
    EXPECT_EQ(0, hero.CallAniMenu(idle, 1, true));
}

TEST_F(ChaseTest, TheSpareBoardShowsExactlyWhenOwnedAndNotRidden) {
    Ground();
    HeroController& hero = Hero();
    AddHeroModels(hero.gameObject());
    GameObject* spare = hero.gameObject().Find("MeshShowSkis");
    GameObject* bone = hero.gameObject().Find("BoneSkis");
    ASSERT_TRUE(spare && bone);
    Modules::totalSkis = 0;
    Frames(3);
    EXPECT_FALSE(spare->activeSelf()) << "none owned";
    Modules::totalSkis = 1;
    Frames(2);  // within a physics step
    EXPECT_TRUE(spare->activeSelf());
    // The ride is shown to the hero only by this child of the bone. No flag or count in Modules
    // changes, so the spare board must react to the hierarchy.
    GameObject* ridden = GameObject::Create("Skis", bone);
    Frames(2);
    EXPECT_FALSE(spare->activeSelf()) << "while riding";
    Destroy(ridden);
    Frames(3);
    EXPECT_TRUE(spare->activeSelf()) << "after the ride";
}

TEST_F(ChaseTest, TheShadowLiesOnTheGroundBelowAndGoesOverAGapDeeperThanTheProbe) {
    // Made before the hero, because the shadow object is parented to it and not to the hero.
    Modules::containMainGame = GameObject::Create("ContainMainGame");
    GameObject* ground = Ground();
    HeroController& hero = Hero();
    AddHeroModels(hero.gameObject());
    Frames(2);
    auto* shadow = hero.gameObject().GetComponent<ShadowFixed>();
    ASSERT_TRUE(shadow->shadowShow);
    EXPECT_NEAR(0.1f, shadow->shadowShow->transform().position().y, 0.01f);
    EXPECT_EQ(Modules::containMainGame.Get(), &shadow->shadowShow->transform().parent()->gameObject());
    // Held above a roof whose top is at 6.2.
    hero.gameObject().GetComponent<Rigidbody>()->isKinematic = true;
    hero.transform().SetPosition({0, 9, 0});
    GameObject* roof = GameObject::Create("Roof");
    roof->AddComponent<BoxCollider>().size = {4, 1, 10};
    roof->transform().SetPosition({0, 5.7f, 0});
    Frames(2);
    // The roof's top is 5.7 + 0.5 = 6.2, and the shadow lies 0.1 above it.
    EXPECT_NEAR(6.3f, shadow->shadowShow->transform().position().y, 1e-3f);
    // Over a gap: no ground within 50.
    roof->transform().SetPosition({0, -60, 0});
    ground->transform().SetPosition({0, -60, 0});
    // The higher top is now the roof's at -59.5, 68.5 below the hero at 9 and past the reach of
    // 50.
    Frames(2);
    EXPECT_FALSE(shadow->shadowShow->activeSelf());
    roof->transform().SetPosition({0, -20, 0});
    Frames(2);
    EXPECT_TRUE(shadow->shadowShow->activeSelf());
    // The roof's top at -19.5 is 28.5 below the hero, within reach again: -20 + 0.5 + 0.1 = -19.4.
    EXPECT_NEAR(-19.4f, shadow->shadowShow->transform().position().y, 1e-3f);
    // The roof is still within reach here, so it is the status alone that hides the shadow.
    Modules::statusGame = StatusGame::bonusEffect;
    Frames(1);
    EXPECT_FALSE(shadow->shadowShow->activeSelf());
}

TEST_F(ChaseTest, FramesOfPlayWithChaserCameraAndShadowAllocateNothing) {
    Modules::containMainGame = GameObject::Create("ContainMainGame");
    Ground();
    HeroController& hero = Hero();
    AddHeroModels(hero.gameObject());
    EnemyController& enemy = Chaser();
    GameObject* object = GameObject::Create("MainCamera");
    SetUpCameraController(*object);
    object->GetComponent<Animator>()->Play("CameraMenuRun");
    enemy.ReStart(false);
    // A second of play first, so that buffers and clips used for the first time do not count.
    Frames(60);
    long allocations = 0;
    {
        alloc_counter::Scope scope;
        for (int i = 0; i < 120; ++i) {
            // A lane change and a far move fall inside the counted frames, so starting clips and
            // moves is covered as well as steady running.
            if (i == 30) hero.MoveLeft(false);
            if (i == 60) Modules::distanceEnemy = 2;
            Frames(1);
        }
        // Copied out inside the scope and checked after it, so that what the check itself
        // allocates is not counted.
        allocations = scope.allocations();
    }
    EXPECT_EQ(0, allocations);
}

TEST_F(ChaseTest, TheBoardSkinFollowsTheChosenCodeAndAnUnknownCodeKeepsTheLook) {
    struct Case {
        const char* code;
        const char* mesh;  // the parent's mesh afterwards
    };
    for (Case c : {Case{"002", "kit/board/002"}, {"003", "kit/board/003"}, {"999", "kit/board/001"}}) {
        GameObject* board = GameObject::Create("Board");
        auto& view = board->AddComponent<MeshRenderer>();
        // Every row starts from board 001, so the unknown code 999 shows as that mesh left in
        // place.
        view.mesh = Kit::BoardMesh("001");
        GameObject* skin = GameObject::Create("Skin", board);
        // Kept inactive while the component and its list are filled, because the mesh is chosen
        // when the skin is switched on.
        skin->SetActive(false);
        auto& change = skin->AddComponent<ChangeMeshHoverboard>();
        for (const char* code : {"001", "002", "003"}) change.listHoverboard.push_back({code, Kit::BoardMesh(code), nullptr});
        Modules::codeSkisUse = c.code;
        skin->SetActive(true);
        ASSERT_TRUE(view.mesh) << c.code;
        EXPECT_EQ(c.mesh, view.mesh->name) << c.code;
    }
}

TEST_F(ChaseTest, TheRandomIdleTriggersOnlyWhileItsObjectItsParentAndTheGamePageAreActive) {
    Modules::containMainGame = GameObject::Create("ContainMainGame");
    GameObject* stand = GameObject::Create("Stand");
    GameObject* model = GameObject::Create("Model", stand);
    auto& animator = model->AddComponent<Animator>();
    animator.controller = Kit::MenuController("001");
    ASSERT_TRUE(animator.controller);
    AnimationSystem::Uninstall();  // the trigger stays set for the test to read
    model->AddComponent<CallAniRandom>().myAnimator = &animator;
    Modules::containMainGame->SetActive(false);
    // Six seconds, more than the longest pause of 5, so a trigger would have come by now if the
    // hidden page did not hold it back.
    Frames(6 * 60);
    EXPECT_FALSE(animator.IsTriggerSet("TriPlay")) << "the game page is hidden";
    Modules::containMainGame->SetActive(true);
    Frames(5 * 60 + 10);
    EXPECT_TRUE(animator.IsTriggerSet("TriPlay")) << "within the longest pause";
    EXPECT_TRUE(model->GetComponent<CallAniRandom>()->IsInvoking("PlayAnimation")) << "the cycle goes on";
}

TEST_F(ChaseTest, EachRequestPlaysTheKindOfTheRunStyle) {
    using T = TypeAniRun;
    struct Case {
        T style;
        // The flight styles have clips of their own for side moves only, and the jumper has none
        // for any request.
        T left, jump, power, roll, fall;  // none: nothing new plays
    };
    const Case cases[] = {
        {T::runNormal, T::moveNormalLeft, T::jumpNormal, T::jumpPower, T::downNormal, T::fallNormal},
        {T::runMagnet, T::moveMagnetLeft, T::jumpMagnet, T::jumpMagnetPower, T::downMagnet, T::fallMagnet},
        {T::runSkis, T::moveSkisLeft, T::jumpSkis, T::jumpSkisPower, T::downSkis, T::fallSkis},
        {T::runSkisMagnet, T::moveSkisMagnetLeft, T::jumpSkisMagnet, T::jumpSkisMagnetPower, T::downSkisMagnet, T::fallSkisMagnet},
        {T::runRocket, T::moveRocketLeft, T::none, T::none, T::none, T::none},
        {T::runRocketMagnet, T::moveRocketMagnetLeft, T::none, T::none, T::none, T::none},
        {T::runCable, T::moveCableLeft, T::none, T::none, T::none, T::none},
        {T::runCableMagnet, T::moveCableMagnetLeft, T::none, T::none, T::none, T::none},
        {T::runJumper, T::none, T::none, T::none, T::none, T::none},
    };
    Ground();
    HeroController& hero = Hero();
    // The hero's timed calls could change its state during the frames that each request waits.
    hero.CancelInvoke();
    enum Request { left, jump, power, roll, fall };
    for (const Case& c : cases)
        for (Request r : {left, jump, power, roll, fall}) {
            hero.ReStart();
            // Lets the restarted hero settle on the ground, so that a jump or roll is not refused
            // because of the request before it.
            Frames(20);
            hero.typeAniRun = c.style;
            hero.mesAniRunNow = T::none;  // what shows when nothing new plays
            // Jump and power are the same MoveUp call. This flag alone decides which of the two
            // clips plays.
            Modules::usePower = r == power;
            switch (r) {
                case left: hero.MoveLeft(false); break;
                case jump:
                case power: hero.MoveUp(false); break;
                case roll: hero.MoveDown(false); break;
                case fall: hero.SetAniFalling(); break;
            }
            // Indexed by Request, so the order here must match the enum's.
            const T want[] = {c.left, c.jump, c.power, c.roll, c.fall};
            EXPECT_EQ(want[r], hero.mesAniRunNow) << "style " << static_cast<int>(c.style) << ", request " << r;
            if (r == fall) {
                // This holds in flight too, where no falling clip starts: the status changes even
                // though the clip kind stays none.
                EXPECT_EQ(StatusHero::fall, hero.statusHero) << "a fall request always sets fall";
            }
        }
    Modules::usePower = false;
}

TEST_F(ChaseTest, SetLayerPutsAnObjectOrItsWholeTreeOnANamedLayer) {
    GameObject* root = GameObject::Create("Root");
    // Two levels below the root, so setting the whole tree has to go past the direct children.
    GameObject* grandchild = GameObject::Create("Grandchild", GameObject::Create("Child", root));
    Modules::SetLayer(*root, "QZT-Night", false);
    const int night = Layers::NameToLayer("QZT-Night");
    ASSERT_GE(night, 0);
    EXPECT_EQ(night, root->layer());
    // Still on the default layer: without the last argument only the object itself changes.
    EXPECT_EQ(0, grandchild->layer());
    Modules::SetLayer(*root, "QZT-Night", true);
    EXPECT_EQ(night, grandchild->layer());
}
