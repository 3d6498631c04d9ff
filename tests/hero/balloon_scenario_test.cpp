// The balloon flight and the bonus road through the automation interface: a store whose run
// position lays the pick-up ahead, a swipe into its lane, and the dumps a player would see.

#include "hero/hero_fixture.h"

#include <algorithm>
#include <vector>

namespace {

bool Ahead(const Json& dump, const char* kind) {
    if (!dump.is_object() || !dump.contains("track") || !dump["track"].contains("ahead")) return false;
    for (const Json& item : dump["track"]["ahead"])
        if (item.value("kind", "") == kind) return true;
    return false;
}

// Dumps every half second from 0.5 s to `seconds` after a swipe into the right lane, where
// the pick-up lies, and another swipe right at `swipeAgain` seconds when given.
std::vector<Json> Timeline(const std::string& name, double seconds, std::function<void()> resume,
                           double swipeAgain = -1) {
    std::string lines = "at 0.1 tap 225 400\nat 0.2 dump start\nat 0.3 swipe right\n";
    const int count = static_cast<int>(seconds * 2);
    for (int i = 1; i <= count; ++i) {
        if (swipeAgain > (i - 1) * 0.5 && swipeAgain <= i * 0.5) lines += "at " + std::to_string(swipeAgain) + " swipe right\n";
        lines += "at " + std::to_string(i * 0.5) + " dump t" + std::to_string(i) + "\n";
    }
    lines += "at " + std::to_string(seconds + 0.2) + " quit\n";
    ScenarioRun run = RunScenario(name, lines, 1.0 / 60, true, 6, resume);  // seed 6 shows the pick-up
    EXPECT_EQ(0, run.status);
    std::vector<Json> out{run["start"]};
    for (int i = 1; i <= count; ++i) out.push_back(run["t" + std::to_string(i)]);
    return out;
}

std::string Status(const Json& d) { return d["modules"]["statusGame"].get<std::string>(); }

// The in-run head-start button is on screen.
bool HeadStartShown(const Json& d) {
    for (const Json& control : d["ui"]["controls"])
        if (control["path"].get<std::string>().find("ContainButtonBuy/headStart") != std::string::npos) return true;
    return false;
}
float HeroY(const Json& d) { return d["hero"]["position"][1].get<float>(); }

}  // namespace

TEST(BalloonScenario, TheBalloonLiftsTheHeroIntoTheFogToANewDistrictAndSetsItDownInPlay) {
    const auto resume = ResumeAt(1, 5);
    const std::vector<Json> t = Timeline("balloon", 14, [&resume] {
        resume();
        Modules::totalHeadStart = 1;  // its button shows in play
        Modules::SaveHeadStart();
    });
    EXPECT_TRUE(HeadStartShown(t[0]));
    ASSERT_TRUE(Ahead(t[0], "balloon")) << "the seed lays the balloon ahead";
    const int startScene = t[0]["track"]["indexScenesNow"];
    const float restY = t[0]["camera"]["deltaPoint"][1];
    size_t first = 0, top = 0, landed = 0;
    for (size_t i = 1; i < t.size(); ++i) {
        const Json& d = t[i];
        if (Status(d) == "flyScene" && !first) first = i;
        if (d["hero"]["isFlying"].get<bool>() && !top) top = i;
        if (first && !landed && Status(d) == "play") landed = i;
        EXPECT_FALSE(Status(d) == "flyScene" && HeadStartShown(d)) << "the consumable buttons leave for the flight, " << i;
        if (Status(d) != "flyScene" || !d["world"]["heightFog"].get<bool>()) continue;
        // The fog closes and the backdrop fades with the height (as of the last physics step:
        // the fall covers up to 0.7 units in one).
        const float h = HeroY(d) / 50;
        EXPECT_NEAR(std::max(70 * (1 - h), 0.0f), d["world"]["fogStart"].get<float>(), 2.0f) << "at y " << HeroY(d);
        EXPECT_NEAR(std::max(130 * (1 - h), 30.0f), d["world"]["fogEnd"].get<float>(), 3.5f) << "at y " << HeroY(d);
        EXPECT_NEAR(std::max(1 - h, 0.0f), d["world"]["backdropAlpha"].get<float>(), 0.03f) << "at y " << HeroY(d);
    }
    ASSERT_TRUE(first && top && landed) << first << " " << top << " " << landed;
    EXPECT_EQ(2, t[first]["modules"]["distanceEnemy"]);
    EXPECT_FLOAT_EQ(restY + 3, t[first]["camera"]["deltaPoint"][1].get<float>()) << "the camera rides 3 higher";
    EXPECT_EQ(startScene, t[top - 1]["track"]["indexScenesNow"]) << "the district changes only at the top";
    EXPECT_NE(startScene, t[top]["track"]["indexScenesNow"]);
    EXPECT_NEAR(60, HeroY(t[top]), 0.01);
    const Json& after = t[landed];
    EXPECT_NEAR(0, HeroY(after), 0.1);
    EXPECT_FLOAT_EQ(restY, after["camera"]["deltaPoint"][1].get<float>());
    EXPECT_EQ(70, after["world"]["fogStart"]);
    EXPECT_FALSE(after["world"]["heightFog"].get<bool>());
    EXPECT_TRUE(HeadStartShown(after)) << "back once the landing ends";
}

TEST(BalloonScenario, TheBonusRoadPreviewsBackwardsRunsForwardAndItsBoxReturnsToTheDistrict) {
    const std::vector<Json> t = Timeline("bonus-road", 20, ResumeAt(0, 7));
    ASSERT_TRUE(Ahead(t[0], "roadBonus")) << "the seed lays the bonus road's pad ahead";
    const int startScene = t[0]["track"]["indexScenesNow"];
    size_t taken = 0, preview = 0, onRoad = 0, leaving = 0, back = 0;
    for (size_t i = 1; i < t.size(); ++i) {
        const Json& d = t[i];
        if (!taken && Status(d) == "bonusEffect") taken = i;
        if (!preview && d["track"]["runFront"] == -1) preview = i;
        if (preview && !onRoad && Status(d) == "play") onRoad = i;
        if (onRoad && !leaving && Status(d) == "bonusEffect") leaving = i;
        if (leaving && !back && Status(d) == "play") back = i;
    }
    ASSERT_TRUE(taken && preview && onRoad && leaving && back) << taken << preview << onRoad << leaving << back;
    EXPECT_TRUE(t[taken]["modules"]["useBonus"].get<bool>());
    EXPECT_EQ(2, t[taken]["modules"]["distanceEnemy"]);
    // The preview stands still for 1.5 s with the camera held on the road, then speeds up.
    for (size_t i = preview; i < preview + 3; ++i) {
        EXPECT_FLOAT_EQ(0, t[i]["modules"]["speedGame"].get<float>()) << i;
        EXPECT_EQ(Json::array({0.0, 19.5, -5.5}), t[i]["camera"]["position"]) << i;
        EXPECT_TRUE(t[i]["hero"]["hideMeshBonus"].get<bool>());
    }
    EXPECT_GT(t[preview + 4]["modules"]["speedGame"].get<float>(), 0);
    // Forward on the road, the hero shown and landed.
    EXPECT_EQ(1, t[onRoad]["track"]["runFront"]);
    EXPECT_FALSE(t[onRoad]["hero"]["hideMeshBonus"].get<bool>());
    EXPECT_NEAR(0, HeroY(t[onRoad + 2]), 0.1) << "landed on the road";
    EXPECT_TRUE(t[onRoad + 2]["modules"]["useBonus"].get<bool>());
    // The box pays once and the hero drops back into the district left.
    const Json& reward = t[leaving]["missions"]["panelBonus"];
    EXPECT_TRUE(reward["shown"].get<bool>());
    const std::string text = reward["text"];
    EXPECT_TRUE(text == "x15" || text == "x10" || text == "x7") << text;
    EXPECT_FALSE(t[back]["modules"]["useBonus"].get<bool>());
    EXPECT_EQ(startScene, t[back]["track"]["indexScenesNow"]);
    EXPECT_GT(HeroY(t[back]), 5) << "dropped from height 20";
    EXPECT_EQ("play", Status(t.back()));
}

// A swipe on the road past the box's lane: the hero runs off the road's end, falls below −5 and
// is dropped back into the district left, with no reward.
TEST(BalloonScenario, RunningPastTheBoxFallsOffTheRoadsEndBackIntoTheDistrictWithoutAReward) {
    const std::vector<Json> t = Timeline("bonus-road-fall", 22, ResumeAt(0, 7), 8.3);
    ASSERT_TRUE(Ahead(t[0], "roadBonus"));
    const int startScene = t[0]["track"]["indexScenesNow"];
    size_t onRoad = 0, fell = 0, back = 0;
    for (size_t i = 1; i < t.size(); ++i) {
        const Json& d = t[i];
        EXPECT_FALSE(d["missions"]["panelBonus"]["shown"].get<bool>()) << "no box, no reward: " << i;
        if (!onRoad && Status(d) == "play" && d["modules"]["useBonus"].get<bool>()) onRoad = i;
        if (onRoad && !fell && Status(d) == "bonusEffect") fell = i;
        if (fell && !back && Status(d) == "play") back = i;
    }
    ASSERT_TRUE(onRoad && fell && back) << onRoad << " " << fell << " " << back;
    EXPECT_NEAR(5, t[fell - 1]["hero"]["position"][0].get<float>(), 0.01) << "in the right lane, past the box";
    EXPECT_LT(HeroY(t[fell]), -5) << "off the road's end";
    EXPECT_FALSE(t[back]["modules"]["useBonus"].get<bool>());
    EXPECT_EQ(startScene, t[back]["track"]["indexScenesNow"]);
    EXPECT_GT(HeroY(t[back]), 5) << "dropped from height 20";
}
