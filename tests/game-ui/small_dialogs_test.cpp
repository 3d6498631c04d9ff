// The small dialogs on a store of their own with stand-in labels: the rating saved before the
// close, the invitation that stays shut without coins, the not-enough-keys price and its
// buttons only while the run waits at its crash, and the overlay's trim.

#include "game/ui/SmallDialogs.h"
#include "platform/ui/ui.h"
#include "state/state_fixture.h"

namespace {
GameObject* Label(const char* name, GameObject* parent) {
    GameObject* o = GameObject::Create(name);
    o->SetParent(parent, false);
    o->AddComponent<Text>();
    return o;
}

std::string TextOf(const ObjectRef& o) { return o ? o->GetComponent<Text>()->text : "<none>"; }

class SmallDialogs : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        // Text set through this hook goes straight into the label's Text component, where TextOf
        // reads it. The component is not checked for null, so a label used here needs one, which
        // Label adds.
        SceneOps::setText = [](GameObject& label, std::string_view text) { label.GetComponent<Text>()->text = text; };
    }
    // A prompt of type T with its three labels, inactive until opened.
    template <class T>
    T& Prompt() {
        // The box is switched off before the component is added because activation is what fills
        // the labels: the rating test reads its title right after SetActive(true). The three
        // labels must be in place by then.
        GameObject* box = GameObject::Create("Prompt");
        box->SetActive(false);
        T& prompt = box->AddComponent<T>();
        prompt.textTitle = Label("textTitle", box);
        prompt.textNote = Label("textNote", box);
        prompt.textButton = Label("textButton", box);
        return prompt;
    }
    // This box stays active. The tests call StartShowMessage or a button directly, and an inactive
    // box afterwards means that the dialog closed itself.
    MessageBuyKeys& BuyKeys() {
        GameObject* box = GameObject::Create("MessageBuyKeys");
        MessageBuyKeys& dialog = box->AddComponent<MessageBuyKeys>();
        dialog.textNeedKeys = Label("textNeedKeys", box);
        dialog.textKeys = Label("textKeys", box);
        return dialog;
    }
};

TEST_F(SmallDialogs, RatingIsSavedAtThePressAndClosingWithoutItLeavesItUnrated) {
    MessageRate& rate = Prompt<MessageRate>();
    rate.gameObject().SetActive(true);
    EXPECT_EQ("REVIEW", TextOf(rate.textTitle));
    EXPECT_EQ("RATE", TextOf(rate.textButton));
    // Closing alone must not count as a rating. The same dialog is then opened again for the
    // press, so it also has to work a second time.
    rate.ButtonCloseClick();
    EXPECT_EQ(0, Modules::clickRate);
    EXPECT_FALSE(rate.gameObject().activeSelf()) << "without an animation it closes at once";

    rate.gameObject().SetActive(true);
    rate.ButtonRateClick();
    EXPECT_EQ(1, Modules::clickRate);
    // Read back from the store, as the value in Modules alone would be lost with the program.
    EXPECT_EQ("1", SaveLoadData::LoadData("SaveRateGame", true));
}

TEST_F(SmallDialogs, TheInvitationOpensOnlyWhileInvitationCoinsAreLeftAndShowsThem) {
    for (int coins : {0, 5000}) {
        MessageInviteFB& invite = Prompt<MessageInviteFB>();
        Modules::coinMaxInvite = coins;
        MessageInviteFB::Open(ObjectRef(&invite.gameObject()));
        // The prompt starts inactive, so with 0 coins Open has to leave it untouched.
        EXPECT_EQ(coins > 0, invite.gameObject().activeSelf()) << coins;
        if (coins > 0) {
            EXPECT_NE(std::string::npos, TextOf(invite.textNote).find("300 coins/ friend"));
        }
    }
}

TEST_F(SmallDialogs, NotEnoughKeysShowsTheNextRevivesPriceAndKeysOwned) {
    struct Case { int revives; const char* price; };
    // The price doubles with each revive already used: 1 for none, 2 after one and 8 after three.
    // The 5 keys owned do not affect it, even when they fall short of 8.
    for (Case c : {Case{0, "NEED KEYS: 1"}, {1, "NEED KEYS: 2"}, {3, "NEED KEYS: 8"}}) {
        MessageBuyKeys& dialog = BuyKeys();
        Modules::timeSaveMe = c.revives;
        Modules::totalKey = 5;
        dialog.StartShowMessage();
        EXPECT_EQ(c.price, TextOf(dialog.textNeedKeys)) << c.revives;
        EXPECT_EQ("5", TextOf(dialog.textKeys));
    }
}

TEST_F(SmallDialogs, NotEnoughKeysActsOnlyWhileTheRunWaitsAtItsCrash) {
    struct Case { const char* what; int keys; int bonusFirst; bool apply; bool ended; int keysAfter; };
    const Case cases[] = {
        {"apply, paid", 4, 1, true, false, 2},
        {"apply, too few keys: as cancel", 1, 1, true, true, 1},
        {"cancel after the first bonus", 4, 1, false, true, 4},
        {"cancel before it: the bonus", 4, 0, false, true, 4},
    };
    for (const Case& c : cases) {
        // Modules is shared static state, and each case leaves the run ended or playing again. The
        // reset has to come before the values set below.
        Modules::ResetToDefaults();
        MessageBuyKeys& dialog = BuyKeys();
        Modules::statusGame = StatusGame::over;
        // One revive used makes the price 2: 4 keys leave 2 and the run goes on, while 1 key is
        // too few, so apply ends the run and takes nothing.
        Modules::timeSaveMe = 1;
        Modules::totalKey = c.keys;
        Modules::bonusFirst = c.bonusFirst;
        if (c.apply) dialog.ButtonApply();
        else dialog.ButtonCancel();
        EXPECT_FALSE(dialog.gameObject().activeSelf()) << c.what;
        EXPECT_EQ(c.keysAfter, Modules::totalKey) << c.what;
        // Either flag counts as the end of the run, since the ways of ending it need not set the
        // same one.
        EXPECT_EQ(c.ended, Modules::gameOverDone || Modules::runEndSaved) << c.what;
        EXPECT_EQ(c.ended, Modules::statusGame == StatusGame::over) << c.what << ": a paid revive plays on";
        if (c.bonusFirst == 0) {
            EXPECT_EQ(1, Modules::bonusFirst) << "the first bonus was given";
        }
    }
    // Once the run has ended, a late press pays nothing and ends nothing twice.
    MessageBuyKeys& late = BuyKeys();
    // No reset comes before this part: it needs the ended run that the last case leaves behind.
    // The coins are noted after any bonus of that case, so the comparison covers the two late
    // presses alone.
    Modules::totalKey = 10;
    const int coins = Modules::totalCoin;
    late.ButtonApply();
    late.ButtonCancel();
    EXPECT_EQ(10, Modules::totalKey);
    EXPECT_EQ(coins, Modules::totalCoin);
    EXPECT_TRUE(late.gameObject().activeSelf()) << "nothing to act on";
}

TEST(DebugOverlay, TheTrimKeepsTheLastThirtyLines) {
    // Builds the numbers 1 to n, one on each line, with no line break at the end: n lines have n -
    // 1 breaks, and a line's text tells its place.
    auto lines = [](int n) {
        std::string text;
        for (int i = 1; i <= n; ++i) text += (i > 1 ? "\n" : "") + std::to_string(i);
        return text;
    };
    struct Case { int lines; int kept; };
    for (Case c : {Case{1, 1}, {30, 30}, {31, 30}, {95, 30}}) {
        const std::string trimmed = DebugController::Trimmed(lines(c.lines));
        EXPECT_EQ(c.kept - 1, std::count(trimmed.begin(), trimmed.end(), '\n')) << c.lines;
        EXPECT_TRUE(trimmed.ends_with(std::to_string(c.lines))) << "the newest line stays";
        // The first line kept is n - kept + 1: of 31 lines it is 2, of 95 it is 66. With a single
        // line, find returns npos and substr takes the whole text.
        EXPECT_EQ(std::to_string(c.lines - c.kept + 1), trimmed.substr(0, trimmed.find('\n'))) << c.lines;
    }
    EXPECT_EQ(lines(30), DebugController::Trimmed(lines(30))) << "exactly 30 lines stay as they are";
}

}  // namespace
