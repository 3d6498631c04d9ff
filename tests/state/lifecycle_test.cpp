// A run's lifecycle: the resets, the revive and its price, the game over, the first bonus and
// the advertisement cascade.

#include "game/state/MessageBonusFirst.h"
#include "game/state/PanelShowUseItem.h"
#include "game/world/RivalIndicator.h"
#include "state_fixture.h"

namespace {

// Takes a run from its crash through a revive, or through its end, bonus and next page to the
// reset, by calling the static functions of Modules and checking what they change, save and ask of
// the scene. SceneProbe, FakeHero and the SceneOps hooks write to this shared journal, so a test
// can compare the order of calls across objects, while FakeAds keeps its own list. A revive needs
// statusGame set to over first, and a second run can end only after ResetGame. SetUp empties the
// journal; tests that play several cases clear or reset what the last case left.
std::vector<std::string> journal;  // what the scene's stand-ins were asked to do, in order

// A component answering the operations the lifecycle sends by name.
class SceneProbe : public Component {
public:
    void CallStart() { journal.push_back(Owner() + ".CallStart"); }
    // A page component sits on the page's "MainCamera": the page names it.
    std::string Owner() const {
        // The probes of all pages sit on children with the same name, so the parent's name is what
        // tells "OpenBox.CallStart" from "HighScore.CallStart" in the journal.
        const GameObject& o = gameObject();
        return o.name() == "MainCamera" && o.parent() ? o.parent()->name() : o.name();
    }
};
TROLVANE_COMPONENT(SceneProbe);
// C++ cannot look up a method by its name at run time, so CallStart has to be listed here for a
// call by name to reach it.
TROLVANE_METHODS(SceneProbe, CallStart);

class FakeHero : public Component, public HeroRevive {
public:
    float radius = 0;
    // The status is noted at the moment of the call. The journal thus shows on which side of the
    // switch to play ResetItemUse and ReStart ran, which a check after the revive could not tell.
    void ResetItemUse() override { journal.push_back("ResetItemUse status " + Status()); }
    void ReStart() override { journal.push_back("ReStart status " + Status()); }
    void ClearAroundHero(float r) override {
        // Kept outside the journal so that the test can compare it as a float; it stays 0 when no
        // clearing was asked for.
        radius = r;
        journal.push_back("ClearAroundHero");
    }
    void RestartEnemy() override { journal.push_back("RestartEnemy"); }
    void SetStatusRun() override { journal.push_back("SetStatusRun"); }
    void HoldAfterRun() override {}
    static std::string Status() { return Modules::statusGame == StatusGame::play ? "play" : "other"; }
};

class FakeAds : public InterstitialAds {
public:
    // Nothing is ready by default, so a test turns on just the sources it needs and a fresh
    // FakeAds shows nothing.
    bool placementReady[kPlacementCount] = {false, false, false};
    bool defaultReady = false;
    bool videoReady = false;
    std::vector<std::string> shown;
    int preloads = 0;
    void PreloadInterstitials() override { ++preloads; }
    bool IsPlacementReady(int i) override { return placementReady[i]; }
    void ShowPlacement(int i) override { shown.push_back("placement " + std::to_string(i)); }
    bool IsDefaultReady() override { return defaultReady; }
    void ShowDefault() override { shown.push_back("default"); }
    bool IsVideoReady() override { return videoReady; }
    // The word before the name is added here: "video video" in the tests is this source followed
    // by a placement itself called "video".
    void ShowVideo(const std::string& placement) override { shown.push_back("video " + placement); }
};

class Lifecycle : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        journal.clear();
        // Texts are kept by object name and a later text replaces an earlier one, so a test sees
        // what the label finally reads. Labels in one test therefore need different names.
        SceneOps::setText = [this](GameObject& label, std::string_view text) { texts[label.name()] = text; };
        SceneOps::setTrigger = [](GameObject& o, std::string_view t) { journal.push_back(o.name() + "." + std::string(t)); };
        SceneOps::playEffect = [](GameObject& o) { journal.push_back(o.name() + ".Play"); };
    }

    // A page container with its "MainCamera" child carrying the page component.
    ObjectRef MakePage(const std::string& name) {
        GameObject* page = GameObject::Create(name);
        GameObject::Create("MainCamera", page)->AddComponent<SceneProbe>();
        // Pages start hidden, so a page found active later was opened by the code under test.
        page->SetActive(false);
        return page;
    }
    void MakePages() {
        Modules::containMainGame = MakePage("MainGame");
        // The run's own page is the one left active, as it is while playing; ending the run has to
        // hide it as well as open another.
        Modules::containMainGame->SetActive(true);
        Modules::containHighScore = MakePage("HighScore");
        Modules::containAchievement = MakePage("Achievement");
        Modules::containOpenBox = MakePage("OpenBox");
    }
    // Names of active pages are joined with "+", so a page left open behind the new one gives
    // "MainGame+OpenBox" and fails the comparison with a single name. All four containers must be
    // set, since each is dereferenced: call MakePages first.
    std::string ShownPage() {
        std::string shown;
        for (const ObjectRef& page : {Modules::containMainGame, Modules::containHighScore,
                                      Modules::containAchievement, Modules::containOpenBox})
            if (page->activeSelf()) shown += (shown.empty() ? "" : "+") + page->name();
        return shown;
    }
    FakeHero& MakeHero() {
        GameObject* hero = GameObject::Create("Hero");
        // The lifecycle finds the hero through this reference; a test that leaves MakeHero out
        // runs without one.
        Modules::mainCharacter = hero;
        return hero->AddComponent<FakeHero>();
    }

    std::map<std::string, std::string> texts;
};

TEST_F(Lifecycle, RevivePriceDoublesWithEachReviveAndResetsWithANewRun) {
    struct Case { int revivesSoFar; int price; };
    // The price is 2 to the power of the revives so far: after 3 revives it is 8, leaving 92 of
    // the 100 keys. At 40 the doubling would overflow an int, so the price stops at INT_MAX and
    // the revive is refused with the keys untouched.
    for (Case c : {Case{0, 1}, {1, 2}, {2, 4}, {3, 8}, {40, INT_MAX}}) {
        Modules::totalKey = 100;
        Modules::timeSaveMe = c.revivesSoFar;
        Modules::statusGame = StatusGame::over;
        EXPECT_EQ(c.price <= 100, Modules::HandleReborn()) << "after " << c.revivesSoFar << " revives";
        EXPECT_EQ(c.price <= 100 ? 100 - c.price : 100, Modules::totalKey) << "after " << c.revivesSoFar;
    }

    Modules::totalKey = 10;
    Modules::timeSaveMe = 0;
    for (int i = 0; i < 3; ++i) {
        // A successful revive sets the status back to play, and a revive is refused in play, so
        // each pass needs its own crash.
        Modules::statusGame = StatusGame::over;  // a crash before each revive
        ASSERT_TRUE(Modules::HandleReborn());
    }
    EXPECT_EQ(3, Modules::totalKey) << "1 + 2 + 4 keys";
    EXPECT_EQ("3", SaveLoadData::LoadData("SaveKey", true)) << "each payment is saved";
    // Three revives were paid, so the next costs 2 × 2 × 2 = 8, more than the 3 keys left.
    // RevivePrice tells the price without charging it.
    EXPECT_EQ(8, Modules::RevivePrice());
    // The reset puts timeSaveMe back to 0, which brings the price down to 1 again.
    Modules::ResetGame();
    EXPECT_EQ(1, Modules::RevivePrice());
}

TEST_F(Lifecycle, ARevivePaysOncePerCrashHoweverOftenItIsPressed) {
    struct Case { const char* when; std::function<void()> between; };
    // Each case is what happens between the first press, which pays, and the second, which must
    // not. In the last one the status is over again, which alone would allow a payment; the ended
    // run has to block it.
    const Case cases[] = {
        {"two presses in the same frame", [] {}},
        {"a press during the close animation", [] { Engine::Frame(0.1); }},
        {"a press after the run ended", [] { Modules::statusGame = StatusGame::over; Modules::HandleGameOver(); }},
    };
    for (const Case& c : cases) {
        // Comes before the status is set, because it sets the status to menu. It also clears the
        // revive count and the ended run left by the case before, so each first press costs 1 key.
        Modules::ResetGame();
        Modules::totalKey = 10;
        Modules::statusGame = StatusGame::over;
        EXPECT_TRUE(Modules::HandleReborn()) << c.when;
        c.between();
        EXPECT_FALSE(Modules::HandleReborn()) << c.when;
        EXPECT_EQ(9, Modules::totalKey) << c.when;
        EXPECT_EQ(1, Modules::timeSaveMe) << c.when;
        EXPECT_EQ("9", SaveLoadData::LoadData("SaveKey", true)) << c.when;
    }
    Modules::ResetGame();
    Modules::totalKey = 10;
    Modules::statusGame = StatusGame::play;
    EXPECT_FALSE(Modules::HandleReborn()) << "no crash, no revive on offer";
    EXPECT_EQ(10, Modules::totalKey);
}

TEST_F(Lifecycle, TooFewKeysChangeNothing) {
    Modules::totalKey = 1;
    // One revive already used makes the price 2, one more than the single key held.
    Modules::timeSaveMe = 1;
    Modules::statusGame = StatusGame::over;
    FakeHero& hero = MakeHero();
    EXPECT_FALSE(Modules::HandleReborn());
    EXPECT_EQ(1, Modules::totalKey);
    EXPECT_EQ(1, Modules::timeSaveMe);
    EXPECT_EQ(StatusGame::over, Modules::statusGame);
    // A refusal must not write to the store either: the key is still absent, not saved again with
    // the same value.
    EXPECT_FALSE(SettingsStore::HasKey("SaveKey"));
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(0, hero.radius);
}

TEST_F(Lifecycle, TheReviveContinuesTheRunAndClearsAroundTheHero) {
    FakeHero& hero = MakeHero();
    Modules::parReborn = GameObject::Create("ParReborn");
    Modules::panelCrackGlass = GameObject::Create("CrackGlass");
    Modules::statusGame = StatusGame::over;
    Modules::speedGame = 1.2f;
    Modules::scorePlayer = 812;
    Modules::coinPlayer = 40;
    Modules::xPointPlayer = 3;
    Modules::speedAddMoreUse = 0.5f;
    Modules::useSkis = Modules::useMagnet = Modules::useCable = Modules::useBonus = true;
    Modules::runGameOverEffect = Modules::getPointFirst = true;
    Modules::distanceEnemy = 0;
    // Exactly the price of a first revive, so this also covers paying with the last key.
    Modules::totalKey = 1;

    ASSERT_TRUE(Modules::HandleReborn());
    // The order matters: items are put away before the status turns to play, the hero restarts
    // once it has, and the space around him is cleared before he is set running.
    EXPECT_EQ((std::vector<std::string>{"ResetItemUse status other", "ReStart status play", "ParReborn.Play",
                                        "ClearAroundHero", "RestartEnemy", "SetStatusRun"}),
              journal);
    // The radius grows with the speed: 100 × 1.2 = 120, so a faster run gets more room after the
    // revive.
    EXPECT_FLOAT_EQ(120.0f, hero.radius) << "rangeReborn × speedGame";
    EXPECT_EQ(StatusGame::play, Modules::statusGame);
    EXPECT_EQ(1, Modules::timeSaveMe);
    // A revive sets the distance to 2, while a new run in ResetGame starts at 1.
    EXPECT_EQ(2, Modules::distanceEnemy);
    EXPECT_EQ(1.0f, Modules::speedAddMoreUse);
    EXPECT_FALSE(Modules::useSkis || Modules::useMagnet || Modules::useCable || Modules::useBonus);
    EXPECT_FALSE(Modules::runGameOverEffect || Modules::getPointFirst);
    EXPECT_FALSE(Modules::panelCrackGlass->activeSelf());
    EXPECT_FLOAT_EQ(1.2f, Modules::speedGame) << "speed, score, coins and multiplier go on";
    EXPECT_EQ(812.0f, Modules::scorePlayer);
    EXPECT_EQ(40, Modules::coinPlayer);
    EXPECT_EQ(3, Modules::xPointPlayer);
}

// No MakeHero here: the calls to the hero are skipped, but the status still has to change, or the
// player would pay for a run that stays over.
TEST_F(Lifecycle, AReviveWithoutAHeroStillContinuesTheRun) {
    Modules::totalKey = 1;
    Modules::statusGame = StatusGame::over;
    EXPECT_TRUE(Modules::HandleReborn());
    EXPECT_EQ(StatusGame::play, Modules::statusGame);
}

TEST_F(Lifecycle, GameOverSavesTheRunAndOpensTheNextPage) {
    // The page is chosen in order: a new best first, then mystery boxes waiting, then
    // achievements. A null savedBest marks a case where no best may be saved.
    struct Case { float score; float best; int boxes; const char* page; float bestAfter; const char* savedBest; };
    const Case cases[] = {
        {150.0f, 150.0f, 0, "Achievement", 150.0f, nullptr},  // equal to the best: not a new best
        {150.0f, 150.0f, 2, "OpenBox", 150.0f, nullptr},
        {149.0f, 150.0f, 0, "Achievement", 150.0f, nullptr},
        {150.5f, 150.0f, 0, "HighScore", 150.5f, "150"},      // saved rounded, halves to even
        {151.5f, 150.0f, 3, "HighScore", 151.5f, "152"},      // a new best goes before the boxes
    };
    for (const Case& c : cases) {
        // Clears the scene of the case before, so the pages have to be made again after it. The
        // saved best is deleted too, or a case that saves none would read an older one.
        Engine::Reset();
        SaveLoadData::DeleteVar("SaveScore");
        journal.clear();
        MakePages();
        // Has to come before the values below: it zeroes the run's coins, score and mystery boxes.
        Modules::ResetGame();
        Modules::totalCoin = 1000;
        Modules::coinPlayer = 77;
        Modules::scorePlayer = c.score;
        Modules::totalScore = c.best;
        Modules::totalMysteryBox = c.boxes;
        Modules::nextPageOpenBox = "ShopItems";  // left by a box bought in the shop
        Modules::statusGame = StatusGame::over;

        Modules::HandleGameOver();
        const std::string label = std::to_string(c.score) + " vs " + std::to_string(c.best);
        EXPECT_EQ(c.page, ShownPage()) << label;
        EXPECT_EQ((std::vector<std::string>{std::string(c.page) + ".CallStart"}), journal) << label;
        // The best in memory keeps its fraction: 150.5 stays 150.5 here while the saved text is
        // "150".
        EXPECT_EQ(c.bestAfter, Modules::totalScore) << label;
        EXPECT_EQ(c.savedBest ? c.savedBest : "", SaveLoadData::LoadData("SaveScore", true)) << label;
        EXPECT_EQ(1077, Modules::totalCoin) << label;
        EXPECT_EQ("1077", SaveLoadData::LoadData("SaveCoin", true)) << label;
        EXPECT_TRUE(Modules::showScorePlay) << label;
        // The boxes of a run must lead on to the achievements, so the "ShopItems" set above has to
        // be overwritten when the box page opens.
        if (std::string(c.page) == "OpenBox") {
            EXPECT_EQ("ShowAchievement", Modules::nextPageOpenBox);
        }
    }
}

TEST_F(Lifecycle, ARunEndsOnceHoweverOftenItsEndIsAskedFor) {
    MakePages();
    Modules::totalCoin = 10;
    Modules::coinPlayer = 5;
    Modules::HandleGameOver();
    // The second call must add nothing: 10 + 5 = 15, not 20.
    Modules::HandleGameOver();
    EXPECT_EQ(15, Modules::totalCoin);

    Modules::ResetGame();
    // Set after the reset, which zeroes it. The new run then adds its own 5 to the 15 already
    // held.
    Modules::coinPlayer = 5;
    Modules::HandleGameOver();
    EXPECT_EQ(20, Modules::totalCoin) << "the next run ends again";
}

TEST_F(Lifecycle, LeavingARunFromThePauseSavesItButOpensNoPage) {
    MakePages();
    FakeAds ads;
    ads.videoReady = true;
    Modules::ads = &ads;
    Modules::totalCoin = 10;
    Modules::coinPlayer = 6;
    Modules::scorePlayer = 300;
    Modules::HandleLeaveRun();
    EXPECT_EQ(16, Modules::totalCoin);
    EXPECT_EQ("16", SaveLoadData::LoadData("SaveCoin", true));
    EXPECT_EQ(300.0f, Modules::totalScore);
    EXPECT_EQ("300", SaveLoadData::LoadData("SaveScore", true));
    EXPECT_EQ(std::vector<std::string>{"video video"}, ads.shown);
    EXPECT_EQ("MainGame", ShownPage());
    // False although the run is over and its coins are paid, so this flag is no sign that a run
    // has ended; the call below still has to know it.
    EXPECT_FALSE(Modules::showScorePlay);
    Modules::HandleGameOver();
    EXPECT_EQ(16, Modules::totalCoin) << "the run already ended";
}

TEST_F(Lifecycle, TheRunIsSavedBeforeTheAdvertisementShows) {
    // A phone may end the app while a full-screen advertisement is up.
    struct SavingAds : FakeAds {
        std::string coinsAtShow, bestAtShow;
        // The store is read inside the call, at the moment the advertisement would cover the
        // screen. Read after the run's end, a save made too late would look just the same.
        void ShowDefault() override {
            coinsAtShow = SaveLoadData::LoadData("SaveCoin", true);
            bestAtShow = SaveLoadData::LoadData("SaveScore", true);
        }
    };
    // Both ways of ending a run must save first: the game over and leaving from the pause.
    for (bool leave : {false, true}) {
        MakePages();
        Modules::ResetGame();
        SavingAds ads;
        ads.defaultReady = true;
        Modules::ads = &ads;
        Modules::totalCoin = 10;
        Modules::coinPlayer = 6;
        Modules::scorePlayer = 300;
        Modules::statusGame = StatusGame::over;
        if (leave) Modules::HandleLeaveRun();
        else Modules::HandleGameOver();
        EXPECT_EQ("16", ads.coinsAtShow) << (leave ? "leaving" : "game over");
        EXPECT_EQ("300", ads.bestAtShow) << (leave ? "leaving" : "game over");
        // Modules holds a plain pointer to an object local to this pass, so it is cleared before
        // that object goes away.
        Modules::ads = nullptr;
        Engine::Reset();
    }
}

TEST_F(Lifecycle, GameOverAsksForAnAdvertisementAndSavesTheResumePoint) {
    FakeAds ads;
    ads.defaultReady = true;
    Modules::ads = &ads;
    int resumeSaves = 0;
    Modules::UpdateIndexRunTerrain.Install([&] { ++resumeSaves; });
    Modules::HandleGameOver();
    // The installed function refers to the local counter, so it must be removed before the test
    // returns.
    Modules::UpdateIndexRunTerrain.Install(nullptr);
    EXPECT_EQ(1, ads.preloads);
    EXPECT_EQ(std::vector<std::string>{"default"}, ads.shown);
    EXPECT_EQ(1, resumeSaves);
}

TEST_F(Lifecycle, TheFirstAdvertisementReadyIsShown) {
    struct Case { bool p0, p1, p2, dflt, video; const char* shown; };
    const Case cases[] = {
        {true, true, false, true, true, "placement 0"}, {false, true, true, true, true, "placement 1"},
        {false, false, true, true, true, "placement 2"}, {false, false, false, true, true, "default"},
        {false, false, false, false, true, "video video"}, {false, false, false, false, false, nullptr},
    };
    // Several sources may be ready but one is shown at most: in the first case four are, and only
    // "placement 0" may appear. The placements go by index, then the default, then the video.
    for (const Case& c : cases) {
        FakeAds ads;
        ads.placementReady[0] = c.p0;
        ads.placementReady[1] = c.p1;
        ads.placementReady[2] = c.p2;
        ads.defaultReady = c.dflt;
        ads.videoReady = c.video;
        Modules::ads = &ads;
        // The result tells whether something was shown, so it is false both when nothing is ready
        // and when ads is null.
        EXPECT_EQ(c.shown != nullptr, Modules::CheckShowAds());
        EXPECT_EQ(c.shown ? std::vector<std::string>{c.shown} : std::vector<std::string>{}, ads.shown);
    }
    Modules::ads = nullptr;
    EXPECT_FALSE(Modules::CheckShowAds()) << "no network at all";
}

TEST_F(Lifecycle, TheFirstGameOverBonusIsGivenOnceAndTheDialogEndsTheRun) {
    MakePages();
    GameObject* dialog = GameObject::Create("BonusFirst");
    dialog->AddComponent<MessageBonusFirst>();
    dialog->SetActive(false);
    Modules::bonusFirstBox = dialog;
    Modules::totalCoin = 100;
    Modules::coinPlayer = 30;

    Modules::scorePlayer = 250;  // beats the best of 100
    // Pays the bonus and saves the run in one go, before the dialog is closed: 100 held + 30 from
    // the run + 5000 bonus = 5130.
    Modules::ShowBonusFirst();
    EXPECT_EQ(5130, Modules::totalCoin) << "the run's coins are saved with the bonus";
    EXPECT_EQ("5130", SaveLoadData::LoadData("SaveCoin", true));
    EXPECT_EQ("250", SaveLoadData::LoadData("SaveScore", true));
    EXPECT_EQ((StringList{"001", "002"}), Modules::listSkisUnlock);
    EXPECT_EQ("001;002", SaveLoadData::LoadData("SaveSkisUnlock", true));
    EXPECT_EQ(1, Modules::bonusFirst);
    EXPECT_EQ("1;0;0", SaveLoadData::LoadData("SaveBonusWinFirst", true));
    EXPECT_TRUE(dialog->activeSelf());
    EXPECT_EQ(std::vector<std::string>{"BonusFirst.TriOpen"}, journal);
    EXPECT_FALSE(Modules::showScorePlay) << "the run ends when the dialog closes";

    journal.clear();
    // The true result shows that the dialog answered the call by name. Closing it does the rest of
    // the run's end: it hides the dialog and opens the next page.
    EXPECT_TRUE(dialog->SendMessage("ButtonCloseBox"));
    EXPECT_FALSE(dialog->activeSelf());
    EXPECT_TRUE(Modules::showScorePlay);
    EXPECT_EQ(5130, Modules::totalCoin) << "the close adds nothing";
    // By now the best is already 250, so comparing the score with it again would find no new best.
    // The outcome has to be remembered from the save at the opening.
    EXPECT_EQ("HighScore", ShownPage()) << "the new best saved at the opening still chooses the page";

    Modules::ShowBonusFirst();  // the same run again: nothing more
    EXPECT_EQ(5130, Modules::totalCoin);
    Modules::ResetGame();
    // The bonus is given only while this is 0, and ResetGame does not bring it back, so it is
    // cleared by hand to reach the unlock a second time.
    Modules::bonusFirst = 0;
    Modules::ShowBonusFirst();  // already unlocked: the hoverboard is not listed twice
    EXPECT_EQ((StringList{"001", "002"}), Modules::listSkisUnlock);
}

// With no bonusFirstBox there is no close to wait for, so ShowBonusFirst has to finish the run
// itself. The player would otherwise be left on the game page.
TEST_F(Lifecycle, WithoutItsDialogTheFirstBonusEndsTheRunAtOnce) {
    MakePages();
    Modules::coinPlayer = 30;
    Modules::ShowBonusFirst();
    EXPECT_TRUE(Modules::showScorePlay);
    // The coins start at 0 here: 30 from the run + 5000. No score was set, so there is no new best
    // and the achievements open.
    EXPECT_EQ(5030, Modules::totalCoin);
    EXPECT_EQ("Achievement", ShownPage());
}

TEST_F(Lifecycle, ResetGamePutsTheRunValuesBackAndTidiesThePanels) {
    int missionResets = 0;
    // Both resets add to the same counter, so the 2 expected below is one call of each.
    Modules::ResetMissions.Install([&] { ++missionResets; });
    Modules::ResetChallenge.Install([&] { ++missionResets; });
    Modules::ResetAllItems.Install([] { journal.push_back("ResetAllItems"); });  // as the pick-up pool does

    GameObject* buttons = GameObject::Create("Buttons");
    GameObject::Create("HeadStart", buttons);
    GameObject::Create("ScoreBooster", buttons);
    Modules::containButtonBuy = buttons;
    GameObject* panels = GameObject::Create("Panels");
    GameObject::Create("Magnet", panels);
    Modules::containMesItems = panels;
    GameObject* guide = GameObject::Create("Guide");
    GameObject* textGuide = GameObject::Create("TextGuide", guide);
    GameObject* arrow = GameObject::Create("ArrowGuide", guide);
    GameObject* icon = GameObject::Create("IconItemBuy", guide);
    // The guide starts in the wrong state on purpose, with its text hidden and its arrow turned by
    // 180 degrees, so that the checks below see the reset put it right.
    textGuide->SetActive(false);
    arrow->transform().SetLocalEulerAngles({0, 0, 180});
    Modules::panelGameGuide = guide;
    Modules::textXPointPlay = GameObject::Create("TextXPoint");
    GameObject* resources = GameObject::Create("Resources");
    resources->AddComponent<SceneProbe>();
    Modules::listResources = resources;
    Modules::panelCrackGlass = GameObject::Create("CrackGlass");
    Modules::panelViewEnemy = GameObject::Create("ViewEnemy");
    Modules::parentResultOnline = GameObject::Create("ResultOnline");

    // The values from here on differ from those a reset gives, so a field that ResetGame forgets
    // shows up as a failure.
    Modules::statusGame = StatusGame::over;
    Modules::startBonusRoad = true;
    Modules::speedGame = 1.3f;
    Modules::speedAddMoreUse = 2;
    Modules::coinPlayer = 9;
    Modules::scorePlayer = 500;
    Modules::xPointPlayer = 4;
    Modules::numberXpoint = 2;
    Modules::usePower = Modules::useRocket = Modules::useJumper = Modules::useXPoint = true;
    Modules::allowUseHoverbike = false;
    Modules::distanceEnemy = 0;
    Modules::timeSaveMe = 3;
    Modules::totalMysteryBox = 2;
    Modules::pitchCoin = 0.8f;
    Modules::oldTime = 12;
    Modules::showScorePlay = true;
    Modules::runGameOverEffect = Modules::getPointFirst = true;
    Modules::stepGuide = 3;
    Modules::startViewOnline = true;
    Modules::autoTapPlay = true;

    Modules::ResetGame();
    // Destroyed objects leave the scene at the flush, so it runs before the children are counted
    // and inspected.
    Engine::FlushDestroys();
    // The hooks are taken out again because the two mission ones refer to a counter local to this
    // test.
    Modules::ResetMissions.Install(nullptr);
    Modules::ResetChallenge.Install(nullptr);
    Modules::ResetAllItems.Install(nullptr);

    EXPECT_EQ(StatusGame::menu, Modules::statusGame);
    EXPECT_FALSE(Modules::startBonusRoad);
    EXPECT_FLOAT_EQ(0.78f, Modules::speedGame);
    EXPECT_EQ(1.0f, Modules::speedAddMoreUse);
    EXPECT_EQ(0, Modules::coinPlayer);
    EXPECT_EQ(0.0f, Modules::scorePlayer);
    EXPECT_EQ(1, Modules::xPointPlayer);
    EXPECT_EQ(1, Modules::numberXpoint);
    EXPECT_FALSE(Modules::usePower || Modules::useRocket || Modules::useJumper || Modules::useXPoint);
    EXPECT_TRUE(Modules::allowUseHoverbike);
    // A new run starts at 1, not at the 2 a revive gives.
    EXPECT_EQ(1, Modules::distanceEnemy);
    EXPECT_EQ(0, Modules::timeSaveMe);
    EXPECT_EQ(0, Modules::totalMysteryBox);
    EXPECT_FLOAT_EQ(0.95f, Modules::pitchCoin);
    EXPECT_EQ(0.0f, Modules::oldTime);
    EXPECT_FALSE(Modules::showScorePlay || Modules::runGameOverEffect || Modules::getPointFirst);
    EXPECT_EQ(0, Modules::stepGuide);
    EXPECT_FALSE(Modules::startViewOnline);
    EXPECT_TRUE(Modules::autoTapPlay) << "left to the page that set it";

    EXPECT_EQ(2, missionResets);
    EXPECT_EQ((std::vector<std::string>{"Resources.CallStart", "ResetAllItems"}), journal);
    // The buttons and panels are kept for the next run, hidden; the panels a run can show at
    // once are there already, six a column.
    for (GameObject* contain : {buttons, panels})
        for (int i = 0; i < contain->childCount(); ++i)
            EXPECT_FALSE(contain->child(i)->activeSelf()) << contain->child(i)->name();
    int columns[2] = {0, 0};
    // The parity of numberSlot picks the column: slots 0, 2, 4 go to one and 1, 3, 5 to the other.
    // The "Magnet" child made above has no PanelShowUseItem, so it is passed over and the 12
    // counted were added by the reset.
    for (int i = 0; i < panels->childCount(); ++i)
        if (const auto* panel = panels->child(i)->GetComponent<PanelShowUseItem>()) ++columns[panel->numberSlot % 2];
    EXPECT_EQ(6, columns[0]);
    EXPECT_EQ(6, columns[1]);
    EXPECT_FALSE(Modules::panelCrackGlass->activeSelf());
    EXPECT_FALSE(Modules::panelViewEnemy->activeSelf());
    EXPECT_FALSE(Modules::parentResultOnline->activeSelf());
    EXPECT_EQ("x1", texts["TextXPoint"]);
    // With the tutorial still on, the guide goes back to step 0 and its first text.
    EXPECT_EQ("Swipe left", texts["TextGuide"]);
    EXPECT_TRUE(textGuide->activeSelf());
    EXPECT_NEAR(0.0f, arrow->transform().localEulerAngles().z, 1e-4f);
    EXPECT_FALSE(icon->activeSelf());
}

TEST_F(Lifecycle, ARivalCheckOfARunEndedEarlyNeverReachesTheMenu) {
    GameObject* page = GameObject::Create("MainCamera");
    RivalIndicator& rival = page->AddComponent<RivalIndicator>();
    GameObject* panel = GameObject::Create("HighScoreNow");
    panel->SetActive(false);
    Modules::panelHighScoreNow = panel;
    Modules::fbHighScore.clear();  // the rival list has not come: the check waits up to 6 s
    Modules::statusGame = StatusGame::play;
    // The check starts after 1 s and then waits up to 6 s for the list, so it is still waiting
    // when the 20 frames of 0.1 s have passed.
    rival.Invoke("CheckAvatarEnemy", 1);
    for (int i = 0; i < 20; ++i) Engine::Frame(0.1);  // 2 s into play the run ends
    // Confirms that the check is really under way; without this the test would pass even if the
    // check had never started.
    EXPECT_GT(rival.Runtime, 0);
    Modules::ResetGame();  // the menu reset
    EXPECT_EQ(0, rival.Runtime);
    // Another 6 s brings the clock to 8 s, past the 7 s at which the wait would have run out, so a
    // check that survived the reset would have had time to act.
    for (int i = 0; i < 60; ++i) Engine::Frame(0.1);
    EXPECT_FALSE(panel->activeSelf()) << "no rival panel over the menu";
    EXPECT_EQ(0, rival.Runtime);
}

TEST_F(Lifecycle, AfterTheTutorialResetGameLeavesItsPanelAlone) {
    GameObject* guide = GameObject::Create("Guide");
    GameObject* icon = GameObject::Create("IconItemBuy", guide);
    Modules::panelGameGuide = guide;
    // "NO" marks the tutorial as done. The step stays at 4 and the icon stays visible, where the
    // same reset with the tutorial on gives step 0 and hides the icon.
    Modules::gameGuide = "NO";
    Modules::stepGuide = 4;
    Modules::ResetGame();
    EXPECT_EQ(4, Modules::stepGuide);
    EXPECT_TRUE(icon->activeSelf());
}

}  // namespace
