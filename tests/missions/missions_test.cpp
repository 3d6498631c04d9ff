// Missions and challenges: rewards, string validity, run progress, letters, reward draws and the
// daily offers, on a store of its own with small stand-in panels.

#include <climits>
#include <set>

#include "alloc_counter.h"
#include "game/missions/Missions.h"
#include "game/missions/MissionsDialogs.h"
#include "platform/ui/ui.h"
#include "state/state_fixture.h"

namespace {
GameObject* Label(const char* name, GameObject* parent) {
    GameObject* o = GameObject::Create(name);
    o->SetParent(parent, false);
    o->AddComponent<Text>();
    return o;
}

GameObject* Node(const char* name, GameObject* parent) {
    GameObject* o = GameObject::Create(name);
    if (parent) o->SetParent(parent, false);
    return o;
}

std::string TextOf(GameObject* o) { return o ? o->GetComponent<Text>()->text : "<none>"; }

// Builds the smallest panel tree the mission code can write to, and reads the results back as
// short strings. A started mission or challenge goes through Modules::ResetGame, so the tests take
// the same path as a new run.
class MissionsTest : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        // Clears the offer counters before each test, so an offer index reached in one test does
        // not carry over into the next.
        Missions::ResetOfferCounters();
        Missions::Install();
        GameObject* missions = Node("PanelMissions", nullptr);
        Node("IconMissions", missions);
        Label("TextMissions", Node("TextMissions", missions));
        Modules::panelMissions = missions;
        GameObject* challenge = Node("PanelChallenge", nullptr);
        Label("Text", Node("Content", challenge));
        Modules::panelChallenge = challenge;
        // Child order matters here: BonusText reads child(1)->child(2), which is Box and then
        // Amount, and the rewards test takes child(0) of Box as the title. Adding or moving a node
        // breaks both.
        GameObject* bonus = Node("PanelBonus", nullptr);
        Node("Background", bonus);
        GameObject* box = Node("Box", bonus);
        Label("Title", box);
        Node("Icon", box);
        Label("Amount", box);
        Modules::panelBonus = bonus;
        Modules::mainCharacter = Node("Hero", nullptr);
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp, while the base fixture is still in place.
        Missions::Uninstall();
        StateTest::TearDown();
    }
    std::string MissionText() { return TextOf(Modules::panelMissions->Find("TextMissions")->Find("TextMissions")); }
    std::string BonusText() { return TextOf(Modules::panelBonus->child(1)->child(2)); }
    // The visible letters and whether each is yellow.
    std::string Row() {
        // Each visible label adds its text and a sign, so RUN with only the R taken reads
        // "R+U-N-". Hidden labels are skipped, which lets a shorter word be checked on a row that
        // was longer before.
        std::string row;
        GameObject* content = Modules::panelChallenge->Find("Content");
        for (int i = 0; i < content->childCount(); ++i) {
            GameObject* l = content->child(i);
            if (!l->activeSelf()) continue;
            const glm::vec4 c = l->GetComponent<Text>()->color;
            row += TextOf(l) + (c.r > 0.9f ? "+" : "-");
        }
        return row;
    }
    // The string is only stored here; ResetGame is what reads it, resets the run's count and
    // empties the string if it is invalid.
    void StartMission(const std::string& mission) {
        Modules::dataMissionsUse = mission;
        Modules::ResetGame();
    }
    void StartChallenge(const std::string& challenge) {
        Modules::dataChallengeUse = challenge;
        Modules::ResetGame();
    }
};

TEST_F(MissionsTest, RewardsRoundCoinsCapCountsAndShowTheAmountPassed) {
    struct Case {
        int kind, before, value, after;
        const char* shown;
    };
    // Coins go to the nearest hundred, with halves going to the even one: 150 and 350 go up to 200
    // and 400, 250 goes down to 200. The exception is 50, which gives 100 and not 0. The other
    // kinds are not rounded but have caps: 9999 for kind 2, 10 for kind 3 and 7 for kind 4. The
    // text shows the amount passed even when the cap cuts it, so 9998 plus 5 stores 9999 and shows
    // x5.
    const Case cases[] = {
        {0, 0, 50, 100, "x100"},        {0, 0, 149, 100, "x100"},     {0, 0, 150, 200, "x200"},
        {0, 0, 250, 200, "x200"},       {0, 0, 350, 400, "x400"},     {0, 0, 1000, 1000, "x1000"},
        {0, INT_MAX - 10, 500, INT_MAX, "x500"},  // saturates, never wraps
        {1, 10, 3, 13, "x3"},           {1, INT_MAX, 5, INT_MAX, "x5"},
        {2, 9998, 5, 9999, "x5"},       {2, 12000, 5, 12000, "x5"},   // above the cap: not lowered
        {3, 9, 4, 10, "x4"},            {4, 6, 2, 7, "x2"},          {4, 2, 2, 4, "x2"},
    };
    for (const Case& c : cases) {
        // Indexed by the reward kind, as is the list of save keys below; the two must stay in the
        // same order.
        int* totals[] = {&Modules::totalCoin, &Modules::totalKey, &Modules::totalSkis, &Modules::totalHeadStart,
                         &Modules::totalScoreBooster};
        const char* keys[] = {"SaveCoin", "SaveKey", "SaveSkis", "SaveHeadStart", "SaveScoreBooster"};
        *totals[c.kind] = c.before;
        // Hidden before each case, so finding it active afterwards proves that this very call
        // opened it.
        Modules::panelBonus->SetActive(false);
        Missions::BonusMissionsChallenge(c.kind, "", c.value);
        EXPECT_EQ(c.after, *totals[c.kind]) << c.kind << " " << c.value;
        EXPECT_EQ(c.shown, BonusText()) << c.kind << " " << c.value;
        EXPECT_TRUE(Modules::panelBonus->activeSelf());
        EXPECT_FALSE(Modules::panelBonus->child(1)->child(0)->activeSelf());  // no title
        EXPECT_EQ(std::to_string(c.after), SettingsStore::GetString(keys[c.kind])) << keys[c.kind];
    }
    // Kind 5 grants nothing.
    const int coins = Modules::totalCoin, keys = Modules::totalKey, skis = Modules::totalSkis;
    Missions::BonusMissionsChallenge(5, "", 7);
    EXPECT_EQ(coins, Modules::totalCoin);
    EXPECT_EQ(keys, Modules::totalKey);
    EXPECT_EQ(skis, Modules::totalSkis);
}

TEST_F(MissionsTest, InvalidStringsAreDroppedWithoutPanelsOrMarkers) {
    // A mission has six fields; the third is at most 4, the fourth is the count needed, then come
    // the reward kind and its amount. These fail on too few fields, a third field of 5, reward
    // kind 9, a leading space, a letter, an empty field and a minus sign.
    const char* missions[] = {"", "1;2;3;4;5", "a;b;5;1;1;3", "a;b;2;1;9;3", "a;b;2; 1;1;3", "a;b;x;1;1;3",
                              "a;b;2;;1;3", "a;b;-1;1;1;3"};
    for (const char* m : missions) {
        EXPECT_FALSE(Missions::ValidMission(m)) << m;
        StartMission(m);
        EXPECT_EQ("", Modules::dataMissionsUse) << m;
        EXPECT_EQ("", SettingsStore::GetString("SaveDataMissions")) << m;
    }
    // A challenge has five fields: the third is the word, the fourth the reward kind and the last
    // a "low,high" range. The word must be non-empty and made of plain capitals, and both ends of
    // the range must be present, so "59" and "5," fail.
    const char* challenges[] = {"a;b;RUN;0", "a;b;;0;5,9", "a;b;RuN;0;5,9", "a;b;RUN;0;59", "a;b;RUN;x;5,9",
                                "a;b;RUN;0;5,", "a;b;R N;0;5,9", "a;b;RÜN;0;5,9"};
    for (const char* c : challenges) {
        EXPECT_FALSE(Missions::ValidChallenge(c)) << c;
        StartChallenge(c);
        EXPECT_EQ("", Modules::dataChallengeUse) << c;
        EXPECT_TRUE(Modules::listTextRequire.empty()) << c;
    }
    // Hand-edited extremes that pass the check: no crash, no negative total.
    StartMission("a;b;2;99999999999999999999;1;99999999999999999999");
    EXPECT_EQ(INT_MAX, Modules::totalItemMissions);
    Modules::totalKey = 10;
    Missions::BonusMissionsChallenge(1, "", Modules::totalBonusMissions);
    EXPECT_EQ(INT_MAX, Modules::totalKey);
    StartChallenge("a;b;" + std::string(200, 'Q') + ";0;99999999999999999999,5");
    EXPECT_EQ(200u, Modules::listTextRequire.size());
    EXPECT_GE(Modules::totalBonusChallenge, 0);
    Missions::UpdateValueChallenge();
    // Two characters for each label, so 400 means that all 200 letters have a visible label
    // although the fixture made only one.
    EXPECT_EQ(400u, Row().size());
    // Before the start-up registered the lists a stored mission is kept, not judged.
    Modules::listMissions.clear();
    StartMission("a;b;2;1;1;3");
    EXPECT_EQ("a;b;2;1;1;3", Modules::dataMissionsUse);
}

TEST_F(MissionsTest, MissionProgressCountsOneRunAndCompletesOnlyAtTheCount) {
    StartMission("20250314;0;2;10;1;3");
    for (int i = 0; i < 6; ++i) Missions::TakeMissionItem();
    EXPECT_EQ("6/10", MissionText());
    Modules::RebornGame();  // a revive keeps the count
    EXPECT_EQ(6, Modules::runItemMissions);
    Modules::ResetGame();  // the next run counts from 0
    for (int i = 0; i < 6; ++i) Missions::TakeMissionItem();
    EXPECT_EQ("6/10", MissionText());
    EXPECT_EQ("20250314;0;2;10;1;3", Modules::dataMissionsUse);

    // Zero needed never completes.
    StartMission("x;y;0;0;1;3");
    for (int i = 0; i < 3; ++i) Missions::TakeMissionItem();
    EXPECT_EQ("x;y;0;0;1;3", Modules::dataMissionsUse);

    // Completion pays and saves at once, before the crash a moment later.
    Modules::totalKey = 10;
    // Set beforehand so that the check for false below shows that completion cleared it.
    Modules::newMissions = true;
    StartMission("20250314;0;2;1;1;3");
    Missions::TakeMissionItem();
    EXPECT_EQ(13, Modules::totalKey);
    EXPECT_EQ("13", SettingsStore::GetString("SaveKey"));
    EXPECT_EQ("x3", BonusText());
    EXPECT_EQ("", SettingsStore::GetString("SaveDataMissions"));
    EXPECT_EQ("20250314;0;2;1;1;3", SettingsStore::GetString("SaveDataMissionsOld"));
    EXPECT_EQ("20250314;0;2;1;1;3", Modules::dataMissionsOld);
    EXPECT_FALSE(Modules::newMissions);
    EXPECT_FALSE(Modules::panelMissions->activeSelf());
    // Completion has emptied the active mission, so one more item must not pay a second time.
    Missions::TakeMissionItem();  // a marker still on the track
    EXPECT_EQ(13, Modules::totalKey);
}

TEST_F(MissionsTest, LettersFollowPositionsAndColourTheRow) {
    Modules::totalCoin = 0;
    // The upper end of the range is exclusive, so "300,301" can only draw 300 and the payout below
    // is exact.
    StartChallenge("d;k;RUN;0;300,301");
    Missions::UpdateValueChallenge();
    EXPECT_EQ("R-U-N-", Row());
    Missions::TakeChallengeLetter("R", 0);
    EXPECT_EQ("R+U-N-", Row());
    EXPECT_TRUE(Modules::panelChallenge->activeSelf());
    // Taking a letter shows the row and schedules its hiding by method name. The spelling must
    // match the scheduled one exactly.
    EXPECT_TRUE(Modules::mainCharacter->GetComponent<ChallengeAutoHide>()->IsInvoking("AudoHideChallenge"));
    Missions::TakeChallengeLetter("R", 0);  // a stale R marker
    EXPECT_EQ("R+U-N-", Row());
    Missions::TakeChallengeLetter("U", 1);
    EXPECT_EQ("R+U+N-", Row());
    Missions::TakeChallengeLetter("N", 2);
    EXPECT_EQ(300, Modules::totalCoin);  // 300 rounds to 300
    EXPECT_EQ("", Modules::dataChallengeUse);
    EXPECT_EQ("d;k;RUN;0;300,301", SettingsStore::GetString("SaveDataChallengeOld"));
    EXPECT_FALSE(Modules::panelChallenge->activeSelf());

    // BOOK: each O in turn, bound to its position; a new run starts the row dark again.
    StartChallenge("d;k;BOOK;1;2,3");
    // The position tells the two O's apart. With B taken, position 1 is next, so the O at 2 is
    // ignored and the O at 1 counts, leaving "B+O+O-K-".
    Missions::TakeChallengeLetter("B", 0);
    Missions::TakeChallengeLetter("O", 2);  // the second O before the first: stale
    Missions::TakeChallengeLetter("O", 1);
    EXPECT_EQ("B+O+O-K-", Row());
    Modules::ResetGame();
    Missions::UpdateValueChallenge();
    EXPECT_EQ("B-O-O-K-", Row());
    // A shorter word hides the labels it does not use.
    StartChallenge("d;k;GO;1;2,3");
    Missions::UpdateValueChallenge();
    EXPECT_EQ("G-O-", Row());
}

TEST_F(MissionsTest, RewardDrawsStayInTheRange) {
    std::set<int> seen;
    // With five possible values, 300 draws make it practically certain that each turns up, so the
    // exact set checks both ends: 5 is included and 10 is not.
    for (int i = 0; i < 300; ++i) {
        StartChallenge("d;k;GO;0;5,10");
        seen.insert(Modules::totalBonusChallenge);
    }
    EXPECT_EQ((std::set<int>{5, 6, 7, 8, 9}), seen);
    // An empty or reversed range is still accepted and gives its first number: "5,5" pays 5 and
    // "9,5" pays 9.
    StartChallenge("d;k;GO;0;5,5");
    EXPECT_EQ(5, Modules::totalBonusChallenge);
    StartChallenge("d;k;GO;0;9,5");
    EXPECT_EQ(9, Modules::totalBonusChallenge);
}

TEST_F(MissionsTest, DailyOffersAreValidAndAPureFunctionOfDateAndIndex) {
    std::set<std::string> words;
    for (int year : {2025, 2026})
        for (int month = 1; month <= 12; ++month)
            for (int day = 1; day <= 31; ++day) {
                // Packs the date as digits: 14 March 2025 becomes 20250314. Days that do not
                // exist, such as 31 February, are included, as the offers take just a number.
                const int date = year * 10000 + month * 100 + day;
                for (int k = 0; k < 3; ++k) {
                    const std::string m = Missions::OfferMission(date, k);
                    const std::string c = Missions::OfferChallenge(date, k);
                    ASSERT_TRUE(Missions::ValidMission(m)) << m;
                    ASSERT_TRUE(Missions::ValidChallenge(c)) << c;
                    EXPECT_EQ(std::to_string(date), std::string(Missions::Field(m, 0)));
                    EXPECT_EQ(std::to_string(k), std::string(Missions::Field(c, 1)));
                    // A mission that needs zero items can never complete, so an offer must ask for
                    // at least one.
                    EXPECT_GE(Modules::IntParseFast(Missions::Field(m, 3)), 1);
                    EXPECT_EQ(m, Missions::OfferMission(date, k));
                    words.insert(std::string(Missions::Field(c, 2)));
                }
            }
    EXPECT_GE(words.size(), 50u);  // the word list is used, not one word
    // The game's generator is untouched.
    Random::InitState(7);
    const uint32_t expected = Random::NextU32();
    Random::InitState(7);
    Missions::OfferMission(20250314, 0);
    Missions::OfferChallenge(20250314, 0);
    EXPECT_EQ(expected, Random::NextU32());
}

TEST_F(MissionsTest, TheNextOfferFollowsTheTakenOnes) {
    now = TestDate(14, 3, 2025);
    Missions::RefreshOffers();
    EXPECT_EQ(Missions::OfferMission(20250314, 0), Modules::dataMissionsNew);
    // Taking offer 0 moves the next mission to 1. The finished challenge counts as well: index 4
    // in the old slot makes 5 the next one.
    Modules::dataMissionsUse = Modules::dataMissionsNew;
    Modules::dataChallengeOld = Missions::OfferChallenge(20250314, 4);
    Missions::RefreshOffers();
    EXPECT_EQ(Missions::OfferMission(20250314, 1), Modules::dataMissionsNew);
    EXPECT_EQ(Missions::OfferChallenge(20250314, 5), Modules::dataChallengeNew);
    now = TestDate(15, 3, 2025);  // a new day starts at 0
    Missions::RefreshOffers();
    EXPECT_EQ(Missions::OfferMission(20250315, 0), Modules::dataMissionsNew);
}

TEST_F(MissionsTest, AMissionItemFrameAndALetterFrameAllocateNothing) {
    StartMission("d;k;1;5;1;2");
    StartChallenge("d;k;TRAIN;1;2,3");
    // The first item and letter are taken outside the measured scopes, so one-time set-up is not
    // counted. Five items and five letters are needed, so the second of each stays clear of
    // completion, which pays and saves.
    Missions::TakeMissionItem();
    Missions::TakeChallengeLetter("T", 0);
    long missionAllocations, letterAllocations;
    {
        // The count is copied to a plain variable inside the scope and checked after it, so the
        // strings built by the checks are not counted.
        alloc_counter::Scope scope;
        Missions::TakeMissionItem();
        missionAllocations = scope.allocations();
    }
    {
        alloc_counter::Scope scope;
        Missions::TakeChallengeLetter("R", 1);
        letterAllocations = scope.allocations();
    }
    EXPECT_EQ(0, missionAllocations);
    EXPECT_EQ(0, letterAllocations);
    EXPECT_EQ("2/5", MissionText());
    EXPECT_EQ("T+R+A-I-N-", Row());
}

}  // namespace
