// The in-run head-start and score-booster buttons on a bare hero: the tutorial's step 5 ended by
// the head start, the booster refused during the tutorial and doubling the multiplier after it,
// the ride starting from the hero's own lane, and the other button dropping away.

#include "game/state/GameDialogs.h"
#include "pickups/pickups_fixture.h"
#include "platform/ui/ui.h"

namespace {
class RunButtonsTest : public PickupsTest {
public:
    void SetUp() override {
        PickupsTest::SetUp();
        // Replaces the label hook with one that writes straight into the Text component, which is
        // where Number and the guide text are read back; a label without that component is
        // skipped.
        SceneOps::setText = [](GameObject& label, std::string_view text) {
            if (auto* t = label.GetComponent<Text>()) t->text = std::string(text);
        };
        GameObject* contain = GameObject::Create("ContainButtonBuy");
        Modules::containButtonBuy = contain;
        head = MakeButton("headStart", contain);
        booster = MakeButton("scoreBooster", contain);
        GameObject* guide = GameObject::Create("PanelGameGuide");
        GameObject::Create("TextGuide", guide)->AddComponent<Text>();
        GameObject::Create("IconItemBuy", guide);
        Modules::panelGameGuide = guide;
        Modules::allowUseHoverbike = true;
        // The tests count on these amounts: the head start goes from 2 to 1 at step 5, and the
        // single booster from 1 to 0 after the tutorial.
        Modules::totalHeadStart = 2;
        Modules::totalScoreBooster = 1;
    }
    static ButtonItemBuy* MakeButton(const char* code, GameObject* parent) {
        GameObject* button = GameObject::Create(code, parent);
        button->AddComponent<RectTransform>();
        GameObject::Create("Number", button)->AddComponent<Text>();
        auto& item = button->AddComponent<ButtonItemBuy>();
        item.codeItem = code;
        return &item;
    }
    // Nothing is checked for null here, so the button must come from MakeButton, which adds the
    // Number child with its Text.
    static std::string Number(ButtonItemBuy* b) { return b->gameObject().Find("Number")->GetComponent<Text>()->text; }

    ButtonItemBuy* head = nullptr;
    ButtonItemBuy* booster = nullptr;
};
}  // namespace

TEST_F(RunButtonsTest, TheHeadStartEndsTheTutorialAtStepFiveOnly) {
    Modules::gameGuide = "YES";
    struct Case { int step; bool ends; };
    // Step 5 comes last because it ends the tutorial: gameGuide turns to "NO" and a head start is
    // spent, while the other two steps need both untouched.
    for (Case c : {Case{4, false}, {6, false}, {5, true}}) {
        SCOPED_TRACE(testing::Message() << "step " << c.step);
        Modules::stepGuide = c.step;
        // The booster is pressed before the head start, while gameGuide is still "YES" even in the
        // step 5 case.
        booster->ClickButton();
        EXPECT_EQ(1, Modules::totalScoreBooster) << "no booster during the tutorial";
        head->ClickButton();
        EXPECT_EQ(c.ends ? "NO" : "YES", Modules::gameGuide);
        EXPECT_EQ(c.ends ? 1 : 2, Modules::totalHeadStart);
        EXPECT_EQ(c.ends, Modules::useCable) << "the hoverbike ride";
    }
    // The loop left stepGuide at 5, so the head start itself moved it on.
    EXPECT_EQ(6, Modules::stepGuide);
    EXPECT_EQ("NO", SaveLoadData::LoadData("SaveGameGuide", true)) << "saved";
    EXPECT_EQ("1", SaveLoadData::LoadData("SaveHeadStart", true));
    EXPECT_EQ("1", Number(head));
    EXPECT_EQ(AllLanguages::Text(AllLanguages::playBeginMove),
              Modules::panelGameGuide->Find("TextGuide")->GetComponent<Text>()->text);
    EXPECT_FALSE(Modules::panelGameGuide->Find("IconItemBuy")->activeSelf());
}

TEST_F(RunButtonsTest, TheRideKeepsTheHerosLane) {
    for (float x : {-5.0f, 0.0f, 5.0f}) {
        SCOPED_TRACE(x);
        // The click sets useCable and spends a head start, so both are put back for each lane;
        // otherwise the second lane would start with none left and a flag that is already true.
        Modules::useCable = false;
        Modules::totalHeadStart = 1;
        hero->transform().SetPosition({x, 0, 0});
        head->ClickButton();
        EXPECT_TRUE(Modules::useCable);
        EXPECT_FLOAT_EQ(x, hero->transform().position().x);
    }
}

TEST_F(RunButtonsTest, AfterTheTutorialTheBoosterAddsOneToTheMultiplierAndTheOtherButtonDrops) {
    Modules::gameGuide = "NO";
    ASSERT_EQ(1, Modules::xPointPlayer);
    booster->ClickButton();
    EXPECT_EQ(2, Modules::xPointPlayer) << "x1 becomes x2";
    EXPECT_EQ(0, Modules::totalScoreBooster);
    EXPECT_EQ("0", Number(booster));
    // The first press used up the only booster, so this one must leave the multiplier at 2 and not
    // raise it to 3.
    booster->ClickButton();
    EXPECT_EQ(2, Modules::xPointPlayer) << "none left";
    EXPECT_TRUE(head->dropping) << "the other button drops away";
    Steps(50);
    EXPECT_FALSE(head->gameObject().activeSelf()) << "gone once off the screen";
    // The stock is refilled after the run is over, so an empty count cannot be what refuses the
    // press.
    Modules::statusGame = StatusGame::over;
    Modules::totalScoreBooster = 1;
    booster->ClickButton();
    EXPECT_EQ(1, Modules::totalScoreBooster) << "only in play";
}
