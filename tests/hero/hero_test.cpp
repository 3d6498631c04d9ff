// The hero in a small hand-made world: contact classification, the jump variants, crash kinds
// with their revive delays, stumbles and the chaser distance, bounce-backs, the world bounds,
// the rise at any frame rate, and what a broken template still does.

#include "hero_fixture.h"

namespace {
// A contact as the physics reports it: `point` in world space, or none.
Collision Contact(GameObject& other, const glm::vec3* point) {
    // The collider is looked up on the object itself, and the crate of a later test is created
    // without one. With no point the contact count is left at what a new Collision starts with.
    Collision c;
    c.gameObject = &other;
    c.collider = other.GetComponent<Collider>();
    c.transform = &other.transform();
    if (point) {
        c.contactCount = 1;
        c.contacts[0].point = *point;
    }
    return c;
}
// A world point on the standing hero's collision volume from its local position there
// (x and z across ±0.5 of the 2-wide body, y across ±1 of its 3.2 height).
glm::vec3 OnBody(float x, float y) { return {2 * x, 1.6f + 1.6f * y, 0.8f}; }

// Stands in for the revive dialog: counts the starts of its count-down.
class SaveMeStandIn : public Component {
public:
    // Never reset between crashes, so the crash test compares it with its own running count of
    // offers.
    int starts = 0;
    void StartShowMessage() { ++starts; }
};
TROLVANE_COMPONENT(SaveMeStandIn);
TROLVANE_METHODS(SaveMeStandIn, StartShowMessage);
}  // namespace

// ClassifyContact is called directly and no frame is run, so the rows check the classification
// alone: no crash, stumble or movement follows from them.
TEST_F(HeroTest, ContactsAreClassifiedByWhereTheyTouchAndByTheDescriptor) {
    Ground();
    HeroController& hero = Hero();
    struct Case {
        const char* what;
        // A part stands on the ground and its z is the middle of its length: a 20-long train at z
        // 12 reaches from 2 to 22.
        glm::vec2 at;        // x, z of the part
        glm::vec3 size;
        TypeBarrier type;
        int wall;            // -1 left, +1 right, 0 none
        bool described;
        bool hasPoint;
        // Turned into world space by OnBody. For example {-0.5, 0} becomes x -1, y 1.6, and {0,
        // -0.9} becomes x 0, y 0.16.
        glm::vec2 local;     // where on the body
        bool rolling;
        TypeCollider expected;
    };
    // Feet at local y -0.9 are 0.16 above the ground. That is 6.04 below a train's 6.2 roof, which
    // counts as its front, but only 1.44 below the top of a 1.6 barrier, which counts as standing
    // on it. A neverFall part gives bottom even at the larger distance. The last two rows share
    // one touch at height 1.28 and differ only in the roll.
    const Case cases[] = {
        {"feet on the ground", {0, 0}, {4, 1, 4}, TypeBarrier::normal, 0, false, true, {0, -1}, false, TypeCollider::bottom},
        {"feet against a train's front, far below its roof", {0, 12}, {4.2f, 6.2f, 20}, TypeBarrier::normal, 0, true, true, {0, -0.9f}, false, TypeCollider::front},
        {"feet on a low barrier near its top", {0, 2}, {4.2f, 1.6f, 0.4f}, TypeBarrier::normal, 0, true, true, {0, -0.9f}, false, TypeCollider::bottom},
        {"the left side against a train in the next lane", {-5, 0}, {4.2f, 6.2f, 20}, TypeBarrier::normal, 0, true, true, {-0.5f, 0}, false, TypeCollider::left},
        {"the right side against a train in the next lane", {5, 0}, {4.2f, 6.2f, 20}, TypeBarrier::normal, 0, true, true, {0.5f, 0}, false, TypeCollider::right},
        {"a side touch of a part in the lane set out from", {0.5f, 3}, {4.2f, 6.2f, 20}, TypeBarrier::normal, 0, true, true, {-0.5f, 0}, false, TypeCollider::front},
        {"head-on", {0, 12}, {4.2f, 6.2f, 20}, TypeBarrier::normal, 0, true, true, {0, 0.2f}, false, TypeCollider::front},
        {"head-on with a part behind the hero", {0, -12}, {4.2f, 6.2f, 20}, TypeBarrier::normal, 0, true, true, {0, 0.2f}, false, TypeCollider::bottom},
        {"head-on with a ramp in the own lane", {0, 8}, {4.2f, 6.2f, 14}, TypeBarrier::neverFall, 0, true, true, {0, 0.2f}, false, TypeCollider::bottom},
        {"feet on a ramp far below its top", {0, 8}, {4.2f, 6.2f, 14}, TypeBarrier::neverFall, 0, true, true, {0, -0.9f}, false, TypeCollider::bottom},
        {"feet on a block", {0, 3}, {4.3f, 1.2f, 2}, TypeBarrier::alwaysFall, 0, true, true, {0, -1}, false, TypeCollider::front},
        {"a side touch of a block wall", {-5, 3}, {4.3f, 5, 2}, TypeBarrier::alwaysFall, -1, true, true, {-0.5f, 0}, false, TypeCollider::left},
        {"cones", {0, 3}, {4, 1, 3}, TypeBarrier::slowSpeed, 0, true, true, {0, -0.9f}, false, TypeCollider::slower},
        {"head-on into the left wall", {-9.35f, 0}, {2, 20, 400}, TypeBarrier::normal, -1, true, true, {0, 0}, false, TypeCollider::left},
        {"feet against the right wall", {9.35f, 0}, {2, 20, 400}, TypeBarrier::normal, 1, true, true, {0, -0.9f}, false, TypeCollider::right},
        {"no contact point", {0, 12}, {4.2f, 6.2f, 20}, TypeBarrier::normal, 0, true, false, {0, -1}, false, TypeCollider::front},
        {"no contact point on a wall", {-9.35f, 0}, {2, 20, 400}, TypeBarrier::normal, -1, true, false, {0, 0}, false, TypeCollider::left},
        {"a low touch while rolling", {0, 12}, {4.2f, 1.6f, 0.4f}, TypeBarrier::normal, 0, true, true, {0, -0.2f}, true, TypeCollider::bottom},
        {"the same touch standing", {0, 12}, {4.2f, 1.6f, 0.4f}, TypeBarrier::normal, 0, true, true, {0, -0.2f}, false, TypeCollider::front},
    };
    for (const Case& c : cases) {
        GameObject* o = Part("O", c.at, c.size, c.type);
        auto* info = o->GetComponent<BarrierInformation>();
        info->isWallLeft = c.wall < 0;
        info->isWallRight = c.wall > 0;
        // Part gives every object a descriptor, so an undescribed one is made by taking it away
        // again. The flush makes the removal take effect before the classification looks for it.
        if (!c.described) {
            Destroy(info);
            Engine::FlushDestroys();
        }
        // Set directly instead of through MoveDown, so the row gets the rolling state without
        // starting a roll that would carry over into the next row.
        hero.isDown = c.rolling;
        // The place the hero set out from, here the middle lane. The 4.2-wide part at x 0.5 spans
        // -1.6 to 2.6 and so covers it, while the trains at x ±5 start 2.9 away. This is why the
        // same side touch is a front for one and a side for the others.
        hero.oldPointBefore = {0, 0, 0};
        const glm::vec3 p = OnBody(c.local.x, c.local.y);
        EXPECT_EQ(c.expected, hero.ClassifyContact(o->GetComponent<Collider>(), *o, c.hasPoint ? &p : nullptr)) << c.what;
        // Removed at once, so that the parts of different rows, many of them in the same place,
        // never exist together.
        Destroy(o);
        Engine::FlushDestroys();
    }
}

// The expected values are the hero's own tuning fields, so this checks which field a variant uses
// and how, not the tuned numbers themselves.
TEST_F(HeroTest, EachJumpVariantSetsItsSpeedBodyLagAndHeight) {
    Ground();
    HeroController& hero = Hero();
    struct Case {
        const char* what;
        void (*set)();
        float speedFactor;  // of numSpeedAct
        // Otherwise it is added to the hero's height at the take-off.
        float height;       // absolute when `absolute`
        bool absolute;
        bool kinematic;
        float lag;
    };
    const HeroController& h = hero;
    // The trampoline row switches the jetpack on too, which proves the precedence: with both set,
    // the trampoline's speed, height and lag must win.
    const Case cases[] = {
        {"plain", [] {}, h.speedJumpNormal, h.jumpNormalHeight, false, false, 1},
        {"sneakers", [] { Modules::usePower = true; }, h.speedJumpPower, h.jumpPowerHeight, false, false, 1},
        {"trampoline (before the jetpack)", [] { Modules::useJumper = Modules::useRocket = true; }, h.speedJumpJumper, h.jumpJumperHeight, true, true, 0.03f},
        {"jetpack", [] { Modules::useRocket = true; }, h.speedJumpRocket, h.jumpRocketHeight, true, true, 0.02f},
        {"hoverbike", [] { Modules::useCable = true; }, h.speedJumpCable, h.jumpCableHeight, true, true, 0.02f},
        {"bonus road", [] { Modules::statusGame = StatusGame::bonusEffect; }, h.speedJumpBonus, h.jumpBonusHeight, true, true, 0.02f},
    };
    for (const Case& c : cases) {
        // The restart and the settling frames come before the power-up is set, so the hero starts
        // from a normal run and JumpHero is the first call to see the flag.
        hero.ReStart();
        Frames(20);
        c.set();
        // Read right before the jump, with no frame between, because the plain and sneakers
        // heights count from here.
        const float y = At(hero).y;
        hero.JumpHero();
        EXPECT_FLOAT_EQ(hero.numSpeedAct * c.speedFactor, hero.speedJump) << c.what;
        EXPECT_NEAR(c.absolute ? c.height : y + c.height, hero.maxHeightJump, 1e-4f) << c.what;
        EXPECT_EQ(c.kinematic, hero.gameObject().GetComponent<Rigidbody>()->isKinematic) << c.what;
        EXPECT_FALSE(hero.gameObject().GetComponent<Rigidbody>()->useGravity) << c.what;
        EXPECT_FLOAT_EQ(c.lag, hero.timeLerpJump) << c.what;
        EXPECT_FALSE(hero.doneJumpHero) << c.what;
        // Every flag is cleared, not just the row's own, since one left on would turn the next row
        // into another variant.
        Modules::usePower = Modules::useJumper = Modules::useRocket = Modules::useCable = false;
        Modules::statusGame = StatusGame::play;
    }
    // Under a low ceiling the sneakers jump no higher than a plain jump.
    hero.SetRigibodyNormal();
    Seconds(2);
    Part("Ceiling", {0, 0}, {4, 1, 10}, TypeBarrier::normal, TypeFalling::front, 8);
    Frames(2);
    hero.ReStart();
    Frames(20);
    Modules::usePower = true;
    // Same flag as in the sneakers row, but now the plain speed and height are expected.
    hero.JumpHero();
    EXPECT_FLOAT_EQ(hero.numSpeedAct * hero.speedJumpNormal, hero.speedJump);
    EXPECT_NEAR(At(hero).y + hero.jumpNormalHeight, hero.maxHeightJump, 1e-4f);
}

TEST_F(HeroTest, AJumpClimbsAsHighAndLandsAsSoonAtAnyFrameRate) {
    struct Result {
        float peak = 0;
        double landed = 0;
    };
    // Builds the whole world anew for each frame rate, so no run inherits a position, a timer or a
    // body from the one before. The hero reference is valid only within one call.
    auto jump = [this](double dt) {
        Engine::Reset();
        Modules::statusGame = StatusGame::play;
        Ground();
        HeroController& hero = Hero();
        hero.MoveUp(false);
        Result r;
        double t = 0;
        // checkFalling is false during the climb as well as after the landing, so a landing is its
        // change from true to false. Without this flag the first frame of the climb would count as
        // one.
        bool wasUp = false;
        // A hero that never lands leaves the loop after 3 s with a landing time of 0, which fails
        // the lower bound below.
        while (t < 3) {
            Engine::Frame(dt);
            t += dt;
            r.peak = std::max(r.peak, At(hero).y);
            wasUp = wasUp || hero.checkFalling;
            if (wasUp && !hero.checkFalling) {
                r.landed = t;
                break;
            }
        }
        return r;
    };
    const Result at60 = jump(1.0 / 60);
    EXPECT_NEAR(3.6f, at60.peak, 0.05f);
    EXPECT_GT(at60.landed, 0.4);
    EXPECT_LT(at60.landed, 1.0) << "a plain jump lands within a second";
    for (double dt : {1.0 / 30, 1.0 / 120}) {
        const Result r = jump(dt);
        EXPECT_NEAR(at60.peak, r.peak, 0.02f * at60.peak) << dt;
        // A landing is only noticed at the end of a frame, so two frames are allowed on top of the
        // 5 %. For a landing at 0.8 s and 30 frames a second that makes 0.04 + 0.067 = 0.107 s.
        EXPECT_NEAR(at60.landed, r.landed, 0.05 * at60.landed + 2 * dt) << dt;
    }
}

TEST_F(HeroTest, APlainJumpClearsALowBarrierAtEverySpeedAndLandsWithinASecond) {
    for (float speed : {0.78f, 1.1f, 1.5f}) {
        Engine::Reset();
        Modules::statusGame = StatusGame::play;
        Modules::speedGame = speed;
        // With the chaser this far back a single stumble does not end the run, so a status other
        // than play points to a crash into the barrier.
        Modules::distanceEnemy = 2;
        Ground();
        HeroController& hero = Hero();
        // A low barrier coming at the track's speed (40 units/s per unit of game speed); the
        // jump starts a quarter of a second before it arrives.
        const float v = 40 * speed;
        // At speed 0.78 the barrier moves 31.2 units/s and starts at z 2 + 7.8 = 9.8. At 1.5 it
        // moves 60 units/s and starts at z 17. Either way it needs 15 frames to reach z 2.
        GameObject* barrier = Part("Barrier", {0, 2 + 0.25f * v}, {4.2f, 1.6f, 0.4f}, TypeBarrier::normal, TypeFalling::back);
        Frames(1);
        hero.MoveUp(false);
        double landed = -1;
        for (int i = 0; i < 120 && Modules::statusGame == StatusGame::play; ++i) {
            // Moved before the frame runs, so the physics of that frame sees the barrier in its
            // new place.
            barrier->transform().Translate({0, 0, -v / 60}, Space::world);
            Engine::Frame(1.0 / 60);
            // Takes the first frame on which the jump is done and neither a rise nor a fall is
            // under way. The first six frames are skipped, so the earliest time it can record is
            // 7/60 s. Without a landing it stays -1 and fails below.
            if (landed < 0 && hero.doneJumpHero && !hero.mesStartJump && !hero.checkFalling && i > 5) landed = (i + 1) / 60.0;
        }
        EXPECT_EQ(StatusGame::play, Modules::statusGame) << "speed " << speed;
        EXPECT_LT(barrier->transform().position().z, -2.0f) << "speed " << speed << ": the barrier passed under";
        EXPECT_GT(landed, 0.3) << speed;
        EXPECT_LT(landed, 1.0) << "speed " << speed << ": on the ground within a second";
    }
}

TEST_F(HeroTest, EachCrashKindHasItsStateClipAndReviveDelay) {
    Ground();
    HeroController& hero = Hero();
    GameObject* box = GameObject::Create("MessageSaveMe");
    const SaveMeStandIn& dialog = box->AddComponent<SaveMeStandIn>();
    box->SetActive(false);
    // The crash code reaches the dialog through this reference. The box starts hidden, so its
    // becoming active shows that the offer was made.
    Modules::mesSaveMeBox = box;
    int offers = 0;
    struct Case {
        TypeFalling kind;
        StatusHero state;
        TypeAniRun clip;
        float delay;
    };
    for (Case c : {Case{TypeFalling::front, StatusHero::fallA, TypeAniRun::dieFront, 1},
                   Case{TypeFalling::back, StatusHero::fallA, TypeAniRun::dieBack, 1},
                   Case{TypeFalling::backScene, StatusHero::fallB, TypeAniRun::dieBackScene, 2},
                   Case{TypeFalling::policeCatch, StatusHero::fallC, TypeAniRun::dieCatch, 3}}) {
        Modules::statusGame = StatusGame::play;
        Modules::distanceEnemy = 2;
        box->SetActive(false);
        hero.ReStart();
        // ReStart schedules this call. It must be pending here, or the check that the crash
        // cancels it would pass without proving anything.
        ASSERT_TRUE(hero.IsInvoking("UpdateFarEnemy"));
        hero.ColliderWithBarrier(c.kind);
        EXPECT_EQ(StatusGame::over, Modules::statusGame);
        EXPECT_EQ(c.state, hero.statusHero);
        EXPECT_EQ(c.clip, hero.mesAniRunNow);
        EXPECT_FALSE(hero.IsInvoking("UpdateFarEnemy")) << "a crash cancels the hero's pending calls";
        // A catch brings the chaser right up to the hero, distance 0. The other kinds leave the 2
        // set above.
        EXPECT_EQ(c.kind == TypeFalling::policeCatch ? 0 : 2, Modules::distanceEnemy);
        // Brackets the delay by 0.05 s on both sides: for a front crash the box is still hidden at
        // 0.95 s and open at 1.05 s.
        Seconds(c.delay - 0.05);
        EXPECT_FALSE(box->activeSelf()) << static_cast<int>(c.kind);
        Seconds(0.1);
        EXPECT_TRUE(box->activeSelf()) << "the revive offer " << c.delay << " s after the crash";
        EXPECT_EQ(++offers, dialog.starts) << "the dialog starts its count-down";
    }
    // A run continued before the offer comes opens nothing.
    box->SetActive(false);
    hero.ReStart();
    hero.ColliderWithBarrier(TypeFalling::front);
    // Only the status changes before the offer is due. The 1.5 s then run past the 1 s delay of a
    // front crash, so the offer must have respected the status.
    Modules::statusGame = StatusGame::play;
    Seconds(1.5);
    EXPECT_FALSE(box->activeSelf());
    EXPECT_EQ(offers, dialog.starts);
}

TEST_F(HeroTest, AStumbleIsACatchWhileTheChaserIsCloseAndSlowsTheRunOtherwise) {
    Ground();
    HeroController& hero = Hero();
    // A distance of 1 is close, 2 is far and 0 is caught. A stumble takes one step off it, so from
    // 1 it ends the run and from 2 it does not.
    EXPECT_EQ(1, Modules::distanceEnemy);
    hero.ColliderObjectSlowSpeed();
    EXPECT_EQ(StatusGame::over, Modules::statusGame) << "a stumble in the first 5 s is a catch";
    EXPECT_EQ(StatusHero::fallC, hero.statusHero);

    Modules::statusGame = StatusGame::play;
    Modules::distanceEnemy = 1;
    // Restarts the 5 s wait after which the chaser falls back. The status and the distance are set
    // by hand first, because the catch above changed both.
    hero.ReStart();
    Seconds(5.1);
    EXPECT_EQ(2, Modules::distanceEnemy) << "the chaser falls back 5 s after the start";
    hero.ColliderObjectSlowSpeed();
    EXPECT_EQ(1, Modules::distanceEnemy);
    EXPECT_EQ(0.0f, Modules::speedAddMoreUse) << "the track stops for the stumble";
    EXPECT_EQ(StatusGame::play, Modules::statusGame);
    hero.MoveRight(false);
    Seconds(0.4);
    EXPECT_EQ(1.0f, Modules::speedAddMoreUse) << "until the next completed lane move";
    // With the 0.4 s above, this is 4.4 s after the first stumble, so the chaser has not fallen
    // back yet and is still at 1.
    Seconds(4.0);
    hero.ColliderObjectSlowSpeed();
    EXPECT_EQ(StatusGame::over, Modules::statusGame) << "a second stumble within 5 s of the first is a catch";

    Modules::statusGame = StatusGame::play;
    // Starts from 2 so that a stumble that counted would show as 1 while the run went on.
    Modules::distanceEnemy = 2;
    Modules::gameGuide = "YES";
    hero.ColliderObjectSlowSpeed();
    EXPECT_EQ(2, Modules::distanceEnemy) << "no stumble in the tutorial";
}

TEST_F(HeroTest, ASideBumpBouncesBackToTheLaneAndASecondBumpMeanwhileCrashes) {
    Ground();
    HeroController& hero = Hero();
    Modules::distanceEnemy = 2;
    // The train's right side is at x -2.9 and the hero is 1 wide to each side, so they touch when
    // the hero's centre reaches about x -1.9, well short of the lane at -5.
    Part("Train", {-5, 0}, {4.2f, 6.2f, 40});
    Frames(2);
    hero.MoveLeft(false);
    Seconds(0.2);
    EXPECT_EQ(TypeCollider::left, hero.typeCollider);
    EXPECT_EQ(1, Modules::distanceEnemy);
    EXPECT_FALSE(hero.listCollCheck.empty()) << "the train is collected for the bounce-back";
    // 0.55 s after the move in all. The position is then compared exactly, since the bounce-back
    // must end on the lane itself and not just near it.
    Seconds(0.35);
    EXPECT_EQ(0.0f, At(hero).x) << "back in the lane set out from within about 0.3 s";
    EXPECT_EQ(0, hero.numberLaneOld);
    EXPECT_TRUE(hero.doneBackHero);
    EXPECT_EQ(StatusGame::play, Modules::statusGame);

    hero.MoveRight(false);
    Frames(5);
    GameObject* wall = FindObject("Ground/WallRight");
    ASSERT_NE(nullptr, wall);
    // Puts a bounce-back under way by hand, and the contact is then handed over directly, so the
    // second bump falls inside it whatever the timing of the physics.
    hero.BackHero(1);
    const glm::vec3 side = OnBody(0.5f, 0);
    hero.OnCollisionEnter(Contact(*wall, &side));
    EXPECT_EQ(StatusGame::over, Modules::statusGame);
    // The chaser is at 1 after the first bump, so an ordinary stumble would end the run too, but
    // as a catch with fallC. fallB tells the two apart.
    EXPECT_EQ(StatusHero::fallB, hero.statusHero) << "a bump during a bounce-back crashes towards the camera";
}

TEST_F(HeroTest, ContactsWithUndescribedObjectsOrWithoutPointsChangeOnlyTheLanding) {
    Ground();
    HeroController& hero = Hero();
    // It has neither a collider nor a BarrierInformation, so the classification has only its
    // position, 3 ahead of the hero, to go by.
    GameObject* crate = GameObject::Create("Crate");
    crate->transform().SetPosition({0, 0, 3});
    hero.OnCollisionEnter(Contact(*crate, nullptr));
    EXPECT_EQ(TypeCollider::front, hero.typeCollider);
    EXPECT_EQ(StatusGame::play, Modules::statusGame) << "a head-on touch of an undescribed object is ignored";
    EXPECT_TRUE(hero.doneJumpHero);
}

TEST_F(HeroTest, TheWorldEndsPastTenSidewaysAndFiftyDown) {
    struct Case {
        glm::vec3 at;
        bool ends;
    };
    // The limits themselves are still inside: exactly 10 to either side goes on, 10.05 ends the
    // run.
    for (Case c : {Case{{-10, 0, 0}, false}, Case{{10, 0, 0}, false}, Case{{-10.05f, 0, 0}, true},
                   Case{{10.05f, 0, 0}, true}, Case{{0, -50.5f, 0}, true}}) {
        Engine::Reset();
        // A row that ends the run sets gameOverDone, which has to be false again before the next
        // row.
        Modules::ResetGame();
        Modules::statusGame = StatusGame::play;
        HeroController& hero = Hero();
        hero.gameObject().GetComponent<Rigidbody>()->isKinematic = true;  // held where it is put
        hero.transform().SetPosition(c.at);
        // One frame is enough, so the bounds are checked as the hero runs and need no contact.
        // There is no ground in this world.
        Frames(1);
        EXPECT_EQ(c.ends ? StatusGame::over : StatusGame::play, Modules::statusGame) << c.at.x << "," << c.at.y;
        EXPECT_EQ(c.ends, Modules::gameOverDone) << "the run ends without a revive offer";
        EXPECT_FALSE(hero.IsInvoking("ShowBoxSaveMe"));
    }
}

TEST_F(HeroTest, TheGroundIsTheTerrainOrAPartThatStaysAndLanesSnapToTheNearest) {
    Ground();
    HeroController& hero = Hero();
    EXPECT_NEAR(0.0f, hero.GetGroundNear(), 1e-4f);
    hero.gameObject().GetComponent<Rigidbody>()->isKinematic = true;  // held above what comes under it
    hero.transform().SetPosition({0, 5, 0});
    Part("Train", {0, 0}, {4.2f, 2.5f, 20});
    Frames(2);
    EXPECT_NEAR(0.0f, hero.GetGroundNear(), 1e-4f) << "a train is not the ground";
    // The step's top at 2 lies inside the 2.5-high train, so finding it shows that the search goes
    // on through parts that do not count instead of stopping at the first one below the hero.
    Part("Step", {0, 0}, {4.2f, 2, 20})->GetComponent<BarrierInformation>()->neverDestroy = true;
    Frames(2);
    EXPECT_NEAR(2.0f, hero.GetGroundNear(), 1e-4f);

    struct Case {
        float point;  // the pick-up's x
        int lane;
    };
    // The middle lane takes only points close to x 0: -1.4 stays in it and -1.6 goes to the left
    // lane, although the lanes are 5 apart. On the right, 1.5 already belongs to the outer lane.
    for (Case c : {Case{-5, -1}, Case{-1.6f, -1}, Case{-1.4f, 0}, Case{0.4f, 0}, Case{1.5f, 1}, Case{5, 1}}) {
        hero.SetLaneFollowItem(c.point);
        EXPECT_EQ(c.lane, hero.numberLaneOld) << c.point;
        // Both lane numbers must agree, otherwise the hero would be left with a lane move half
        // done.
        EXPECT_EQ(c.lane, hero.numberLaneNew) << c.point;
        EXPECT_EQ(5.0f * static_cast<float>(c.lane), At(hero).x) << c.point;
    }
}

TEST_F(HeroTest, ABrokenTemplateStillRuns) {
    Ground();
    {
        // Without tuning the class defaults hold: a lane change of 2.5 s.
        HeroController& hero = Hero();
        // The defaults are taken from a fresh component, written out as JSON and read back over
        // the live hero, so the test follows the class if a default changes.
        const HeroController defaults;
        Json fields;
        WriteFields(ComponentRegistry::Of(defaults)->fields, &defaults, fields, WriteContext{});
        // These three refer to objects of the live hero. If they stayed in, the empty references
        // of the fresh component would overwrite them, and this part is about missing tuning only.
        for (const char* keep : {"myCollider", "pointCheckRay", "aniHero"}) fields.erase(keep);
        ReadFields(ComponentRegistry::Of(hero)->fields, &hero, fields, ReadContext{});
        hero.ReStart();
        hero.MoveLeft(false);
        // Checked at 2.4 s and again at 2.6 s, on both sides of the 2.5 s change.
        Seconds(2.4);
        EXPECT_GT(At(hero).x, -5.0f);
        Seconds(0.2);
        EXPECT_EQ(-5.0f, At(hero).x);
        // The first hero has to be gone before a second one is made in the same world. The frame
        // carries the removal out.
        Destroy(&hero.gameObject());
        Frames(1);
    }
    // No clips, no ray origin, no collision volume: moves, rolls and jumps still work.
    HeroController& hero = Hero();
    hero.aniHero = nullptr;
    hero.pointCheckRay = nullptr;
    // The component is destroyed as well as the reference cleared, so the volume is missing from
    // the physics too.
    Destroy(hero.myCollider.Get());
    hero.myCollider = nullptr;
    hero.gameObject().GetComponent<Rigidbody>()->isKinematic = true;  // nothing left to stand on the ground with
    Frames(1);
    hero.MoveRight(false);
    // This hero has its tuning again, so 0.3 s is enough for a lane, against the 2.5 s of the
    // defaults.
    Seconds(0.3);
    EXPECT_EQ(5.0f, At(hero).x);
    hero.MoveDown(false);
    EXPECT_TRUE(hero.isDown);
    Frames(10);
    hero.MoveUp(false);
    EXPECT_FALSE(hero.isDown) << "a jump ends the roll";
    EXPECT_TRUE(hero.mesStartJump);
    const glm::vec3 p = At(hero) + glm::vec3(0, -1, 0);  // the hero's own frame stands in
    GameObject* ground = FindObject("Ground");
    EXPECT_EQ(TypeCollider::bottom, hero.ClassifyContact(ground->GetComponent<Collider>(), *ground, &p));
    EXPECT_NEAR(0.0f, hero.GetGroundNear(), 1e-4f);
}

TEST_F(HeroTest, EachJumpHangsAtItsTopForItsTime) {
    struct Case {
        const char* what;
        // Points at the global flag, so the row can set it before JumpHero chooses the variant and
        // clear it again afterwards.
        bool* flag;     // the power-up, or none
        // The 0.2 s is common to all three. The sneakers add 0.3 s to it and the trampoline 2 s.
        double hang;    // seconds from the top to the fall
    };
    for (Case c : {Case{"plain", nullptr, 0.2}, Case{"sneakers", &Modules::usePower, 0.3 + 0.2},
                   Case{"trampoline", &Modules::useJumper, 2 + 0.2}}) {
        Engine::Reset();
        Modules::statusGame = StatusGame::play;
        Ground();
        HeroController& hero = Hero();
        if (c.flag) *c.flag = true;
        hero.JumpHero();
        double top = -1, fall = -1, t = 0;
        // Runs for at most 480 frames, 8 s, which leaves room for the trampoline's long climb and
        // its 2.2 s at the top.
        for (int i = 0; i < 60 * 8 && fall < 0; ++i) {
            Engine::Frame(1.0 / 60);
            t += 1.0 / 60;
            if (top < 0 && At(hero).y >= hero.maxHeightJump - 1e-4f) top = t;
            if (hero.checkFalling) fall = t;
        }
        // Without a top the difference below would be taken from -1 and mean nothing. A missing
        // fall needs no such check, since it makes the difference negative.
        ASSERT_GE(top, 0) << c.what;
        // Both moments are only known to a frame, hence the tolerance of one and a half frames,
        // 0.025 s.
        EXPECT_NEAR(c.hang, fall - top, 1.5 / 60) << c.what;
        if (c.flag) *c.flag = false;
    }
}

TEST_F(HeroTest, ARollInTheAirDropsTheHeroAtOnce) {
    Ground();
    HeroController& hero = Hero();
    hero.MoveUp(false);
    Seconds(0.2);
    // Makes sure the hero is well off the ground, since a roll from the ground would also pass the
    // later height check.
    ASSERT_GT(At(hero).y, 1.5f);
    hero.MoveDown(false);
    EXPECT_FALSE(hero.mesStartJump) << "the rise is cancelled";
    EXPECT_TRUE(hero.isDown);
    // Read before another frame runs, so the speed comes from MoveDown itself and not from
    // gravity. At 20 units/s the 0.15 s below cover 3 units.
    EXPECT_LT(hero.gameObject().GetComponent<Rigidbody>()->velocity().y, -20.0f);
    Seconds(0.15);
    EXPECT_LT(At(hero).y, 0.5f) << "down within a few frames";
}

TEST_F(HeroTest, AMoveOffARaisedSurfaceFallsWithTheFallClip) {
    Ground();
    HeroController& hero = Hero();
    // Placed 0.3 above the roof, so the hero drops onto it and stands there through the physics.
    hero.transform().SetPosition({0, 6.5f, 0});
    Part("Roof", {0, 0}, {4.2f, 6.2f, 200}, TypeBarrier::neverFall);
    Seconds(0.5);
    ASSERT_NEAR(6.2f, At(hero).y, 0.15f) << "standing on the roof";
    hero.MoveRight(false);
    Seconds(0.25);
    // The roof is 6.2 high, more than the 5.5 searched, so leaving it sideways is a fall and not a
    // step down.
    EXPECT_TRUE(hero.checkFalling) << "no ground within 5.5 below: a fall";
    EXPECT_EQ(StatusHero::fall, hero.statusHero);
    EXPECT_EQ(TypeAniRun::fallNormal, hero.mesAniRunNow);
    Seconds(1.5);
    EXPECT_NEAR(0.0f, At(hero).y, 0.15f);
    EXPECT_FALSE(hero.checkFalling) << "landed";
    EXPECT_EQ(StatusHero::run, hero.statusHero);
}

TEST_F(HeroTest, TheReviveClearingHidesObstaclesAndPickUpsNearButNotWallsOrGates) {
    Ground();
    HeroController& hero = Hero();
    // Built in two levels: the part carries the collider and points to its owner through
    // parentBarrier. The checks below look at the owner, because the whole obstacle must be hidden
    // and not just the part that was found.
    auto obstacle = [](const char* name, float z) {
        GameObject* o = GameObject::Create(name);
        auto& b = o->AddComponent<BarrierController>();
        b.startNow = true;
        GameObject* part = Part("Part", {0, z}, {4, 2, 2});
        part->SetParent(o);
        part->GetComponent<BarrierInformation>()->parentBarrier = o;
        return o;
    };
    auto item = [](TypeItems kind, float z) {
        GameObject* o = GameObject::Create("Item");
        o->transform().SetPosition({0, 1, z});
        o->AddComponent<ItemInformation>().typeItem = kind;
        auto& s = o->AddComponent<SphereCollider>();
        s.isTrigger = true;
        return o;
    };
    // With a radius of 100 the obstacle at 40 is inside and the one at 140 outside. The gate at 20
    // is nearer than the coin at 30, so only its kind can keep it visible.
    GameObject* nearTrain = obstacle("Near", 40);
    GameObject* farTrain = obstacle("Far", 140);
    GameObject* coin = item(TypeItems::coin, 30);
    GameObject* gate = item(TypeItems::nextGate, 20);
    Frames(2);
    hero.ClearAroundHero(100);
    EXPECT_FALSE(nearTrain->activeSelf());
    EXPECT_FALSE(nearTrain->GetComponent<BarrierController>()->startNow);
    EXPECT_TRUE(farTrain->activeSelf());
    EXPECT_FALSE(coin->activeSelf());
    EXPECT_TRUE(gate->activeSelf());
    EXPECT_TRUE(FindObject("Ground/WallLeft")->activeSelf()) << "walls stay";
}

TEST_F(HeroTest, TheHoverboardRidesAWallAndTakesACrashInsteadOfTheHero) {
    GameObject* ground = Ground();
    // A wall can be ridden only if its descriptor says so. Without this, the move into the wall
    // below would be a bump.
    for (const char* side : {"WallLeft", "WallRight"}) ground->Find(side)->GetComponent<BarrierInformation>()->supportSkis = true;
    HeroController& hero = Hero();
    Modules::distanceEnemy = 2;
    Modules::useSkis = true;
    // Puts the hero into the left lane at once, so the next move to the left leads into the wall.
    hero.SetLaneFollowItem(-5);
    Frames(2);
    hero.MoveLeft(false);
    Seconds(0.15);
    EXPECT_EQ(1, hero.handleJumpSkisWall) << "riding the left wall";
    EXPECT_TRUE(hero.mesStartJump);
    EXPECT_EQ(2, Modules::distanceEnemy) << "a ride is no stumble";
    hero.MoveLeft(false);
    EXPECT_EQ(-1, hero.numberLaneNew) << "no move towards the wall ridden";
    Seconds(1.5);
    EXPECT_EQ(0, hero.handleJumpSkisWall) << "the ride ends at the top of its jump";
    EXPECT_EQ(-5.0f, At(hero).x) << "back in the lane";
    EXPECT_EQ(StatusGame::play, Modules::statusGame);

    // Head-on with the board on: the board is lost, the obstacle cleared, the run goes on.
    GameObject* train = GameObject::Create("Train");
    train->AddComponent<BarrierController>().startNow = true;
    GameObject* car = Part("Car", {-5, 12}, {4.2f, 6.2f, 20});
    car->SetParent(train);
    car->GetComponent<BarrierInformation>()->parentBarrier = train;
    Frames(2);
    // Makes the left lane the one set out from, so the car at x -5 stands in the hero's own lane
    // and the touch counts as head-on.
    hero.oldPointBefore = At(hero);
    // OnBody assumes a hero at x 0, so the point is built from the position here. Two units up is
    // local y 0.25, close to the 0.2 of the head-on rows in the classification test.
    const glm::vec3 front = At(hero) + glm::vec3(0, 2, 1);
    Collision c;
    c.gameObject = car;
    c.collider = car->GetComponent<Collider>();
    c.contactCount = 1;
    c.contacts[0].point = front;
    hero.OnCollisionEnter(c);
    EXPECT_EQ(StatusGame::play, Modules::statusGame);
    EXPECT_FALSE(Modules::useSkis);
    // The touched object is the car, but what gets hidden is its owner.
    EXPECT_FALSE(train->activeSelf());
    EXPECT_EQ(StatusHero::run, hero.statusHero);
}

TEST_F(HeroTest, ARevivePutsTheCrashedHeroBackInTheMiddleLaneRunning) {
    Ground();
    HeroController& hero = Hero();
    // Starts the crash from a side lane, so that the return to x 0 after the revive is visible.
    hero.SetLaneFollowItem(-5);
    hero.ColliderWithBarrier(TypeFalling::backScene);
    ASSERT_TRUE(hero.IsInvoking("ShowBoxSaveMe"));
    Modules::totalKey = 5;
    ASSERT_TRUE(Modules::HandleReborn());
    EXPECT_EQ(StatusGame::play, Modules::statusGame);
    EXPECT_EQ(StatusHero::run, hero.statusHero);
    EXPECT_FALSE(hero.IsInvoking("ShowBoxSaveMe")) << "the crash's offer does not reach the continued run";
    // All three must be true for the hero to take orders again. The crash could have interrupted a
    // move, and a flag left false would block the next one.
    EXPECT_TRUE(hero.doneBackHero && hero.doneMoveLeftRight && hero.doneJumpHero);
    EXPECT_EQ(0.0f, At(hero).x);
    Seconds(0.5);
    hero.MoveRight(false);
    Seconds(0.3);
    EXPECT_EQ(5.0f, At(hero).x) << "and it moves again";
}

// The speed lines ride ahead of the main camera and, at the aim each screen shape gives, stream
// straight back at it (within a degree), whatever the camera's pitch.
TEST_F(HeroTest, SpeedLinesRideAheadOfTheCameraAndStreamBackAtIt) {
    GameObject* cameraObject = GameObject::Create("MainCamera");
    cameraObject->SetTag("MainCamera");
    cameraObject->AddComponent<Camera>();
    cameraObject->transform().SetPosition({0, 5, -8});
    cameraObject->transform().SetEulerAngles({15, 0, 0});
    // Cleared first, so that the object found afterwards is one that RegisterCarriedModels made in
    // this test.
    Modules::parSpeedFly = nullptr;
    RegisterCarriedModels();
    GameObject* lines = Modules::parSpeedFly.Get();
    ASSERT_TRUE(lines);
    ASSERT_TRUE(lines->GetComponent<RotateParticleSpeed>());
    const Transform& camera = cameraObject->transform();
    // The camera looks along its local z axis. With a pitch of 15 degrees this differs from the
    // world's z, so lines aimed along the world axis would fail.
    const glm::vec3 ahead = camera.rotation() * glm::vec3(0, 0, 1);
    for (glm::ivec2 screen : {glm::ivec2{480, 800}, glm::ivec2{450, 800}}) {
        // Set before the frame, because the aim is worked out from the screen shape while the
        // frame runs. The two widths give ratios of 0.6 and 0.5625.
        Input::SetScreenSize(screen);
        Engine::Frame(1.0 / 60);
        EXPECT_GT(glm::dot(lines->transform().position() - camera.position(), ahead), 10) << "ahead of the camera";
        const glm::vec3 stream = lines->transform().rotation() * glm::vec3(0, 0, 1);
        // Both are unit vectors, so the dot product is the cosine of the angle between them.
        // Exactly opposite gives -1, and anything below cos 179°, about -0.99985, is within one
        // degree of it.
        EXPECT_LT(glm::dot(stream, ahead), std::cos(glm::radians(179.0f))) << screen.x << " × " << screen.y;
    }
}
