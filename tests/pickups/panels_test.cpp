// Progress panels: slots and columns, durations, restarts, closing, the floating number and
// the score count-up.

#include "pickups_fixture.h"

#include "app/app.h"
#include "platform/anim/anim.h"
#include "platform/ui/ui.h"

// Hands power-ups to the hero, advances physics steps of 0.02 s and reads the outcome from
// Slots(), Panel() and the flags in Modules. Panels are looked up by kind among the active
// children of containMesItems, so one that has been put away is no longer found, while the flags
// tell separately whether the hero still has the power-up. Closing is spread over 0.3 s, which is
// 15 steps, so a test has to step past that before it can expect the panel gone. The later tests
// apply the same stepping to the floating number, the score count-up and the animated panel
// templates.
TEST_F(PickupsTest, PanelsTakeTheLowestFreeSlotOrOnlyOddSlotsWhileConsumablesAreOwned) {
    struct Case {
        int headStarts;
        int magnet, sneaker, xpoint;
    };
    for (Case c : {Case{0, 0, 1, 2}, Case{1, 1, 3, 5}}) {
        // The fixture is rebuilt for each case, since panels left from the case before would still
        // hold their slots and shift the numbers.
        TearDown();
        SetUp();
        Modules::totalHeadStart = c.headStarts;
        for (TypeItems k : {TypeItems::magnet, TypeItems::sneaker, TypeItems::xpoint}) hero->RunFunctionItem(k, 0, false);
        // Reading with at() makes a missing panel fail the test by an exception, where a default
        // value of 0 would pass for the left column's first slot.
        const auto slots = Slots();
        EXPECT_EQ(c.magnet, slots.at(TypeItems::magnet)) << "head starts " << c.headStarts;
        EXPECT_EQ(c.sneaker, slots.at(TypeItems::sneaker));
        EXPECT_EQ(c.xpoint, slots.at(TypeItems::xpoint));
    }
}

TEST_F(PickupsTest, ClosingAPanelMovesOnlyTheHigherPanelsOfItsColumnDownWithoutEndingThePowerUp) {
    Modules::totalHeadStart = 3;  // a fresh store's head starts: the right column only
    for (TypeItems k : {TypeItems::magnet, TypeItems::sneaker, TypeItems::xpoint}) hero->RunFunctionItem(k, 0, false);
    Panel(TypeItems::magnet)->RemovePanel(false);
    Steps(1);
    EXPECT_TRUE(Panel(TypeItems::magnet)->closing);
    // With the step above this makes 21 steps, 0.42 s, so the panel is put away and no longer
    // counted by Slots().
    Steps(20);  // past the 0.3 s of its close
    const auto slots = Slots();
    EXPECT_EQ(2u, slots.size());
    // The three panels opened in slots 1, 3 and 5. With slot 1 gone the others move down by two, 3
    // to 1 and 5 to 3, which keeps them in the odd column.
    EXPECT_EQ(1, slots.at(TypeItems::sneaker));
    EXPECT_EQ(3, slots.at(TypeItems::xpoint));
    EXPECT_TRUE(Modules::useMagnet) << "RemovePanel(false) ends nothing on the hero";
}

TEST_F(PickupsTest, DurationsGrowThreeSecondsALevelAndCountInWholeSecondsOfSteps) {
    struct Case {
        TypeItems kind;
        int level;
        int minSteps, maxSteps;
    };
    // Steps are fiftieths of a second: a magnet at level 0 lasts 250 to 500 steps, 5 to 10 s, and
    // ten levels add 30 s, giving 1750 to 2000.
    for (Case c : {Case{TypeItems::magnet, 0, 250, 500}, Case{TypeItems::magnet, 10, 1750, 2000},
                   Case{TypeItems::hoverboard, 0, 500, 600}, Case{TypeItems::jetpack, 3, 700, 950}}) {
        Modules::levelUpgradeMagnet = Modules::levelUpgradeSkis = Modules::levelUpgradeRocket = c.level;
        const glm::vec2 range = Modules::GetTimeItemUse(c.kind);
        EXPECT_FLOAT_EQ(static_cast<float>(c.minSteps) / 50, range.x) << TypeItemsName(c.kind) << " level " << c.level;
        EXPECT_FLOAT_EQ(static_cast<float>(c.maxSteps) / 50, range.y);
        PanelShowUseItem panel;
        int lowest = 1 << 30, highest = 0;
        // The widest spread here is 5 s, six whole-second values, so 200 draws make it very
        // unlikely that either end is missed. Both ends must turn up, because the range includes
        // its upper bound.
        for (int draw = 0; draw < 200; ++draw) {
            panel.ResetTime(range);
            EXPECT_EQ(0, panel.totalTime % 50) << "whole seconds";
            lowest = std::min(lowest, panel.totalTime);
            highest = std::max(highest, panel.totalTime);
        }
        EXPECT_EQ(c.minSteps, lowest);
        EXPECT_EQ(c.maxSteps, highest);
    }
}

TEST_F(PickupsTest, TakingARunningKindAgainRedrawsItsTimeInTheSameSlotEvenWhileItCloses) {
    hero->RunFunctionItem(TypeItems::sneaker, 0, false);
    hero->RunFunctionItem(TypeItems::magnet, 0, false);
    Steps(30);
    PanelShowUseItem* magnet = Panel(TypeItems::magnet);
    // runTimeCool counts physics steps and includes the first one after opening, so 30 steps read
    // exactly 30.
    EXPECT_EQ(30, magnet->runTimeCool);
    hero->RunFunctionItem(TypeItems::magnet, 0, false);
    // The pointer must be the same: taking a running kind again reuses its panel and does not open
    // a second one beside it.
    EXPECT_EQ(magnet, Panel(TypeItems::magnet));
    EXPECT_EQ(0, magnet->runTimeCool);
    EXPECT_EQ(1, magnet->numberSlot);
    EXPECT_EQ(2u, Slots().size());

    // Taken again in the 0.3 s of its close: the panel opens again and the magnet stays.
    magnet->RemovePanel(true);
    // Two steps are 0.04 s, well inside the close, so the panel is still shown and can be taken
    // over.
    Steps(2);
    ASSERT_TRUE(magnet->closing);
    hero->RunFunctionItem(TypeItems::magnet, 0, false);
    // Waits 0.6 s, longer than the interrupted close had left. If that close were still pending,
    // the panel would be gone by now and the magnet ended with it.
    Steps(30);
    EXPECT_EQ(magnet, Panel(TypeItems::magnet));
    EXPECT_FALSE(magnet->closing);
    EXPECT_TRUE(Modules::useMagnet);
}

TEST_F(PickupsTest, PanelsCountOnlyInPlayAndOutsideFlightsExceptTheFlightsOwn) {
    hero->RunFunctionItem(TypeItems::magnet, 0, false);
    hero->RunFunctionItem(TypeItems::jetpack, 0, false);
    Steps(10);
    EXPECT_EQ(0, Panel(TypeItems::magnet)->runTimeCool) << "frozen while the jetpack flies";
    EXPECT_EQ(10, Panel(TypeItems::jetpack)->runTimeCool);
    // Clearing the flight flag leaves the status as the sole reason for the magnet's panel to
    // stand still in the next check.
    Modules::useRocket = false;
    Modules::statusGame = StatusGame::flyScene;
    Steps(5);
    EXPECT_EQ(0, Panel(TypeItems::magnet)->runTimeCool) << "frozen outside play";
}

TEST_F(PickupsTest, AGameOverRemovesEveryPanelAtOnceAndEndsNothing) {
    hero->RunFunctionItem(TypeItems::magnet, 0, false);
    hero->RunFunctionItem(TypeItems::xpoint, 0, false);
    Modules::statusGame = StatusGame::over;
    // One step is enough here, so a game over skips the 0.3 s close that RemovePanel goes through.
    Steps(1);
    EXPECT_TRUE(Slots().empty());
    EXPECT_TRUE(Modules::useMagnet);
    EXPECT_TRUE(Modules::useXPoint);
    EXPECT_EQ(2, Modules::xPointPlayer);
}

TEST_F(PickupsTest, APanelWithoutADurationShowsEmptyAndClosesAtItsFirstStep) {
    Modules::timeUseMagnet = {0, 0};
    hero->RunFunctionItem(TypeItems::magnet, 0, false);
    PanelShowUseItem* panel = Panel(TypeItems::magnet);
    EXPECT_EQ(0, panel->totalTime);
    // Time run and total time are both 0 here, so Fill() must give a plain 0 and not the NaN of a
    // division by zero.
    EXPECT_EQ(0.0f, panel->Fill());
    Steps(1);
    EXPECT_TRUE(panel->closing);
    Steps(20);
    // A panel that runs out of time ends its power-up, unlike one closed with RemovePanel(false).
    EXPECT_FALSE(Modules::useMagnet);
}

TEST_F(PickupsTest, TheHoverboardPanelShowsTheBoardsLeftAndTheBarEmptiesWithTime) {
    Modules::totalSkis = 3;
    hero->UseSkisItem();
    PanelShowUseItem* panel = Panel(TypeItems::hoverboard);
    ASSERT_TRUE(panel);
    // The caption is one below the 3 owned, because the board being ridden is already taken off.
    EXPECT_EQ("2", std::string(CaptionOps::Get(panel->gameObject().Find("Number")))) << "opened when totalSkis was 3";
    // totalTime is a multiple of 50, so half of it is a whole number of steps, for example 550 / 2
    // = 275.
    Steps(panel->totalTime / 2);
    EXPECT_NEAR(0.5f, panel->Fill(), 0.01f);
    // The second half empties the bar, and the extra 20 steps cover the 15 of the close.
    Steps(panel->totalTime / 2 + 20);
    EXPECT_FALSE(Modules::useSkis) << "the board ends with its panel";
    EXPECT_TRUE(Slots().empty());
}

TEST_F(PickupsTest, TheFloatingNumberShowsPlusItsAmountAndHidesAfterItsTime) {
    Modules::panelEffectAddPoint = GameObject::Create("PanelEffectAddPoint");
    GameObject::Create("TextXPoint", Modules::panelEffectAddPoint.Get());
    // A negative amount shows that the plus sign is put in front without looking at the number's
    // own sign, hence "+-3".
    Modules::ShowPanelEffectAddPoint(-3, {0, 10, 0}, Modules::containEffectAddPoint.Get(), 0.3f);
    GameObject* copy = Modules::containEffectAddPoint->child(0);
    EXPECT_EQ("+-3", std::string(CaptionOps::Get(copy->Find("TextXPoint"))));
    EXPECT_TRUE(copy->activeSelf());
    // 20 steps are 0.4 s, past the 0.3 s asked for. The copy is hidden and can still be read
    // afterwards.
    Steps(20);
    EXPECT_FALSE(copy->activeSelf());
}

TEST_F(PickupsTest, TheScoreCountUpShowsTenthsAndSettlesOnTheNumberInTwelveSteps) {
    GameObject* label = GameObject::Create("Score");
    auto& effect = label->AddComponent<EffectUpScore>();
    Steps(1);  // awake: the halves
    effect.StartEffect(1000);
    std::vector<std::string> shown;
    int steps = 0;
    // The limit of 50 keeps an effect that never clears mesEffect from hanging the test.
    while (effect.mesEffect && steps < 50) {
        Steps(1);
        ++steps;
        shown.emplace_back(CaptionOps::Get(label));
    }
    // Ten steps of 1000 / 10 = 100 reach the number, and two more show it unchanged before
    // mesEffect goes false.
    EXPECT_EQ(12, steps);
    const std::vector<std::string> expected = {"100", "200", "300", "400", "500", "600", "700", "800", "900", "1000",
                                               "1000", "1000"};
    EXPECT_EQ(expected, shown) << "never past the number";
}

// The panel templates with their animator: a panel pops in on "TriOpen", shrinks and fades on
// "TriClose" within the 0.3 s before it is put away, and one taken again while it closes opens
// fully instead of shrinking a second time.
TEST_F(PickupsTest, PanelsOpenAndCloseThroughTheirAnimations) {
    RegisterUiAnimProperties();
    LoadAnimationContent();
    AnimationSystem::Install();
    InstallSceneOps();
    // Both templates are needed, as the magnet opens in slot 0 and the sneaker in slot 1, one in
    // each column.
    Modules::panelShowEatItemsLeft = Prefab::LoadTemplate("ui/panel_item_left.json");
    Modules::panelShowEatItemsRight = Prefab::LoadTemplate("ui/panel_item_right.json");
    ASSERT_TRUE(Modules::panelShowEatItemsLeft && Modules::panelShowEatItemsRight);
    // Packs the horizontal scale and the group's alpha into one value. The -1 for a missing
    // CanvasGroup can never equal the fully open (1, 1).
    const auto look = [](PanelShowUseItem* panel) {
        const auto* group = panel->gameObject().GetComponent<CanvasGroup>();
        return glm::vec2(panel->gameObject().transform().localScale().x, group ? group->alpha : -1.0f);
    };
    const auto state = [](PanelShowUseItem* panel) {
        return panel->gameObject().GetComponent<Animator>()->GetCurrentStateName();
    };
    hero->RunFunctionItem(TypeItems::magnet, 0, false);
    hero->RunFunctionItem(TypeItems::sneaker, 0, false);
    for (TypeItems kind : {TypeItems::magnet, TypeItems::sneaker}) {
        PanelShowUseItem* panel = Panel(kind);
        ASSERT_TRUE(panel && panel->gameObject().GetComponent<Animator>()) << TypeItemsName(kind);
        // The steps add up over the loop: the magnet is looked at after 2 and the sneaker after 4,
        // 0.08 s into its opening.
        Steps(2);
        EXPECT_EQ("Open", state(panel));
        EXPECT_LT(look(panel).x, 0.9f) << "still popping in";
    }
    Steps(20);
    EXPECT_EQ(glm::vec2(1, 1), look(Panel(TypeItems::magnet))) << "fully open";

    PanelShowUseItem* magnet = Panel(TypeItems::magnet);
    magnet->RemovePanel(true);
    // 0.2 s into the close, far enough for both scale and alpha to have dropped but with the panel
    // not yet put away.
    Steps(10);
    EXPECT_EQ("Close", state(magnet));
    const glm::vec2 midClose = look(magnet);
    EXPECT_LT(midClose.x, 1.0f);
    EXPECT_LT(midClose.y, 1.0f);
    hero->RunFunctionItem(TypeItems::magnet, 0, false);
    Steps(20);
    EXPECT_EQ(magnet, Panel(TypeItems::magnet));
    EXPECT_EQ(glm::vec2(1, 1), look(magnet)) << "opened again, not left half shrunk";

    PanelShowUseItem* sneaker = Panel(TypeItems::sneaker);
    sneaker->RemovePanel(true);
    Steps(14);  // 0.28 s: nearly gone, still shown
    ASSERT_EQ(sneaker, Panel(TypeItems::sneaker));
    EXPECT_LT(look(sneaker).y, 0.2f);
    // Brings the close to 18 steps, 0.36 s, so the panel is gone, and RemovePanel(true) has ended
    // the sneaker's power as well.
    Steps(4);
    EXPECT_FALSE(Panel(TypeItems::sneaker)) << "put away at the end of its close";
    EXPECT_FALSE(Modules::usePower);
    AnimationSystem::Uninstall();
}
