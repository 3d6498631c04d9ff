// The balloon flight and the bonus road on the hand-made world: the flight up, the wait at the
// top, the fall and the landing; the rise behind the cover, the road's start, the three ways
// off it and the box's reward.

#include "hero/hero_fixture.h"

#include "game/missions/Missions.h"
#include "game/state/GameDialogs.h"
#include "platform/anim/anim.h"

namespace {

// The hero's clips play: the flight waits for its rising clip, the landing for its own.
class BalloonTest : public HeroTest {
public:
    // The base fixture comes first, since it opens the store, physics and input that the rest
    // builds on. The clips are loaded here once per test, so Cover and Hero can be called from a
    // test body in either order.
    void SetUp() override {
        HeroTest::SetUp();
        LoadAnimationContent();
        AnimationSystem::Install();
        InstallSceneOps();  // the cover's triggers reach its animator
        RegisterUiAnimProperties();
    }
    // Undoes SetUp in reverse: the animation system goes while the base fixture's world and
    // physics are still up.
    void TearDown() override {
        AnimationSystem::Uninstall();
        HeroTest::TearDown();
    }
};

// A shown collectible of `kind` at the hero's place, with its trigger volume.
Collider& Item(TypeItems kind, float x = 0) {
    // Returns the trigger volume because that is what OnTriggerEnter receives; the descriptor sits
    // on the same object, which owns both. Tests that call RunFunctionItem directly need no such
    // object.
    GameObject* o = GameObject::Create(std::string(TypeItemsName(kind)));
    o->transform().SetPosition({x, 1, 0});
    GameObject::Create("Mesh", o);
    auto& info = o->AddComponent<ItemInformation>();
    info.typeItem = kind;
    info.startNow = true;
    auto& volume = o->AddComponent<SphereCollider>();
    volume.isTrigger = true;
    return volume;
}

// The full-screen cover with its animator; it covers 0.45 s after "TriOpen".
GameObject* Cover() {
    GameObject* panel = GameObject::Create("PanelBGEffectBonus");
    panel->AddComponent<Image>();
    panel->AddComponent<DeactiveMessageBox>();  // the uncovering's last frame hides it
    auto& animator = panel->AddComponent<Animator>();
    // Found by name among the content that SetUp loaded; the expectation below reports a missing
    // controller here rather than as a cover that never closes.
    animator.controller = Assets::Find<AnimatorController>("BGEffectBonusController");
    Modules::panelBGEffectBonus = panel;
    EXPECT_TRUE(animator.controller);
    return panel;
}

// Counts direct children by their own active flag, so grandchildren and the state of the parent do
// not enter into it.
int ShownChildren(const GameObject& o) {
    int n = 0;
    for (int i = 0; i < o.childCount(); ++i) n += o.child(i)->activeSelf() ? 1 : 0;
    return n;
}

}  // namespace

TEST_F(BalloonTest, TheBalloonLiftsTheHeroWaitsAtTheTopFallsAndLandsBackInPlay) {
    Ground();
    HeroController& hero = Hero();
    hero.balloonHeight = 12;
    hero.speedBalloonFly = 6;  // 12 units a second
    hero.timeFlying = 1;
    // Starts at 1 so that the 2 expected after the pick-up can only come from the pick-up.
    Modules::distanceEnemy = 1;
    // Lanes lie 5 units apart, so 4.6 is off centre on purpose: the hero must end in lane 1.
    hero.OnTriggerEnter(Item(TypeItems::balloon, 4.6f));

    EXPECT_EQ(StatusGame::flyScene, Modules::statusGame);
    EXPECT_EQ(2, Modules::distanceEnemy);
    EXPECT_EQ(1, hero.numberLaneOld) << "snapped to the balloon's lane";
    ASSERT_TRUE(hero.myHotAirBalloon);
    EXPECT_EQ(&hero.gameObject(), hero.myHotAirBalloon->parent());
    hero.MoveLeft(false);
    hero.MoveUp(false);
    EXPECT_FALSE(hero.mesStartMove || hero.mesStartJump) << "swipes do nothing in the air";

    // The rising clip, then the flight up; the top is held for timeFlying.
    float top = 0;
    // A negative time means not seen yet. The loop ends at the landing or after 480 frames, and
    // the assertions below tell a flight that never peaked from one that never came down.
    double atTop = -1, landed = -1;
    for (int f = 0; f < 60 * 8 && landed < 0; ++f) {
        Frames(1);
        top = std::max(top, At(hero).y);
        if (atTop < 0 && hero.isFlying) atTop = Time::time;
        if (landed < 0 && hero.mesAniRunNow == TypeAniRun::balloonDown) landed = Time::time;
    }
    // Exact equality: at 12 units a second a frame climbs 0.2, and the hero must stop at the
    // height without overshooting it.
    EXPECT_FLOAT_EQ(12, top);
    ASSERT_GE(atTop, 0) << "reached the top";
    ASSERT_GE(landed, 0) << "landed";
    // The span holds the one second of timeFlying plus the fall, so it must exceed 1.
    EXPECT_GT(landed - atTop, 1.0) << "waited at the top first";
    EXPECT_FALSE(hero.mesFlyBalloon);
    ASSERT_TRUE(hero.myHotAirBalloon);
    EXPECT_NE(&hero.gameObject(), hero.myHotAirBalloon->parent()) << "left on the ground";

    Seconds(1.5);
    EXPECT_EQ(StatusGame::play, Modules::statusGame) << "the landing clip is over";
    EXPECT_NEAR(0, At(hero).y, 0.1);
    // With the 1.5 s above this makes 4.5 s since the landing, well past the 3 s of the balloon
    // left behind.
    Seconds(3);
    EXPECT_FALSE(hero.myHotAirBalloon) << "the balloon left behind goes 3 s after the landing";
}

TEST_F(BalloonTest, TheBalloonDropsTheFlightsAndTheirTrackFactor) {
    Ground();
    HeroController& hero = Hero();
    hero.balloonHeight = 4;
    Modules::useRocket = true;
    Modules::useCable = true;
    Modules::speedAddMoreUse = 2;
    // Applies the effect directly, without a collider; the second argument is the item's x, here
    // the middle lane.
    hero.RunFunctionItem(TypeItems::balloon, 0, false);
    EXPECT_FALSE(Modules::useRocket || Modules::useCable || Modules::useJumper);
    EXPECT_FLOAT_EQ(1, Modules::speedAddMoreUse) << "the flight effect ended";
    EXPECT_EQ(StatusGame::flyScene, Modules::statusGame);
}

TEST_F(BalloonTest, TheBonusRoadRisesBehindTheCoverAndDropsTheHeroOntoTheRoadOnceLaid) {
    Ground();
    HeroController& hero = Hero();
    Cover();
    Modules::useMagnet = Modules::usePower = true;
    // An x of -5 is one lane to the left, hence lane -1 below. Starting off centre lets the later
    // checks show that the hero is moved to the middle once covered.
    hero.RunFunctionItem(TypeItems::roadBonus, -5, false);
    EXPECT_EQ(StatusGame::bonusEffect, Modules::statusGame);
    EXPECT_TRUE(Modules::useBonus);
    EXPECT_FALSE(Modules::allowUseHoverbike);
    EXPECT_FALSE(Modules::useMagnet || Modules::usePower) << "every power-up ends";
    EXPECT_EQ(-1, hero.numberLaneOld);

    // The cover takes 0.45 s: the hero waits at the top meanwhile, models shown.
    Seconds(0.3);
    EXPECT_FALSE(hero.hideMeshBonus);
    Seconds(2);
    EXPECT_TRUE(hero.hideMeshBonus) << "hidden once covered";
    // Checks the children themselves as well as the flag, so a flag set without hiding the models
    // would fail.
    EXPECT_EQ(0, ShownChildren(hero.gameObject()));
    EXPECT_EQ(0, hero.numberLaneOld);
    EXPECT_FLOAT_EQ(0, At(hero).x);
    EXPECT_FLOAT_EQ(hero.jumpBonusHeight, At(hero).y) << "held at the top";
    EXPECT_EQ(StatusGame::bonusEffect, Modules::statusGame);

    // No track runs in this test, so the signal is given by hand. The hero waits for it at the top
    // and clears it within one frame.
    Modules::startBonusRoad = true;  // the track has turned the road forward
    Frames(1);
    EXPECT_EQ(StatusGame::play, Modules::statusGame);
    EXPECT_FALSE(Modules::startBonusRoad);
    EXPECT_FALSE(hero.hideMeshBonus);
    EXPECT_GT(ShownChildren(hero.gameObject()), 0);
    Seconds(2);
    EXPECT_NEAR(0, At(hero).y, 0.1) << "dropped after the hang";
    EXPECT_TRUE(Modules::useBonus);
}

TEST_F(BalloonTest, EachWayOffTheBonusRoadLeavesOnceAndDropsTheHeroFromTwentyInPlay) {
    struct Case {
        const char* how;
        int distanceEnemy;
    };
    for (Case c : {Case{"fall", 2}, {"crash", 1}, {"box", 2}}) {
        SCOPED_TRACE(c.how);
        // Each case gets a new world, so a pending invoke or a flag on the previous hero cannot
        // reach the next one. Ground and hero follow Physics::Init because they add colliders.
        Engine::Reset();
        Physics::Init();
        Ground();
        HeroController& hero = Hero();
        Missions::Install();
        Modules::useBonus = true;
        // Turned off first so that the true expected at the end proves the exit gave it back.
        Modules::SetAllowHoverbike(false);
        Modules::distanceEnemy = c.distanceEnemy;
        const std::string how = c.how;
        if (how == "fall") {
            // The road counts as left below -5, so -6 is enough; one frame lets the hero notice
            // its height.
            hero.transform().SetPosition({0, -6, 0});
            Frames(1);
        } else if (how == "crash") {
            hero.ColliderWithBarrier(TypeFalling::front);
        } else {
            hero.RunFunctionItem(TypeItems::boxBonus, 0, false);
        }
        EXPECT_EQ(StatusGame::bonusEffect, Modules::statusGame);
        EXPECT_TRUE(hero.overBonusRoad);
        // A second exit in the same frame acts no more: its clip does not play.
        const TypeAniRun first = hero.mesAniRunNow;
        // overBonusRoad is already set, so this call must change nothing, while the check
        // scheduled by the first exit stays pending.
        hero.SetDownBonusRoad(how == "box" ? 1 : 2);
        EXPECT_EQ(first, hero.mesAniRunNow);
        EXPECT_TRUE(hero.IsInvoking("CheckEffectBonusDone"));

        Frames(10);  // no cover: it counts as covering at the first check
        EXPECT_EQ(StatusGame::play, Modules::statusGame);
        EXPECT_FALSE(Modules::useBonus);
        EXPECT_TRUE(Modules::allowUseHoverbike);
        EXPECT_TRUE(Modules::runAffterDownBonus);
        EXPECT_FALSE(hero.overBonusRoad);
        // Ten frames are a sixth of a second, so the hero has barely begun to fall from 20.
        EXPECT_GT(At(hero).y, 15) << "dropped from height 20";
        EXPECT_FLOAT_EQ(0, At(hero).x);
        Missions::Uninstall();
    }
}

TEST_F(BalloonTest, TheBoxPaysOneOfFourRewardsWithCapsAndNothingOffTheRoad) {
    Ground();
    HeroController& hero = Hero();
    Missions::Install();
    hero.RunFunctionItem(TypeItems::boxBonus, 0, false);
    EXPECT_EQ(StatusGame::play, Modules::statusGame) << "no bonus road: nothing";

    struct Totals {
        int keys, boards, heads, boosters;
    };
    auto totals = [] { return Totals{Modules::totalKey, Modules::totalSkis, Modules::totalHeadStart, Modules::totalScoreBooster}; };
    bool seen[4] = {};
    // Were the four rewards equally likely, 60 draws would miss a given one about 3 times in 100
    // million.
    for (int i = 0; i < 60; ++i) {
        Modules::statusGame = StatusGame::play;
        Modules::useBonus = true;
        // Both totals are put back below their caps on each pass. Left at 10 or 7, a capped reward
        // would change nothing and the count of changed totals would be 0. Keys and boards may
        // keep growing, since they are compared with the values read just before.
        Modules::totalHeadStart = 5;
        Modules::totalScoreBooster = 6;
        const Totals before = totals();
        hero.RunFunctionItem(TypeItems::boxBonus, 0, false);
        const Totals after = totals();
        const int changed = (after.keys != before.keys) + (after.boards != before.boards) +
                            (after.heads != before.heads) + (after.boosters != before.boosters);
        ASSERT_EQ(1, changed) << "one reward per box";
        if (after.keys == before.keys + 15) seen[0] = true;
        if (after.boards == before.boards + 15) seen[1] = true;
        if (after.heads == 10) seen[2] = true;      // 5 + 10, capped
        if (after.boosters == 7) seen[3] = true;    // 6 + 7, capped
        // No frame runs in this loop, so the exit never finishes by itself. Its scheduled check is
        // cancelled and its guard cleared, or the next box would be ignored as a second exit.
        hero.CancelInvoke();
        hero.overBonusRoad = false;
    }
    for (int r = 0; r < 4; ++r) EXPECT_TRUE(seen[r]) << "reward " << r + 1 << " is drawn";
    Missions::Uninstall();
}
