// The three run panels drawn by the real renderer off screen: a mission at 2/5, the word TRAIN
// with two letters taken, and the reward panel of 3 keys. Writes missions_panels.png (for people
// to look at) and checks the letter colours in the pixels.
#include <gtest/gtest.h>

#include "game/kit/kit.h"
#include "game/missions/Missions.h"
#include "game/state/Modules.h"
#include "platform/ui/ui.h"
#include "ui/offscreen_fixture.h"

namespace {
class PanelsScreenshot : public OffscreenUiTest {
protected:
    PanelsScreenshot() : OffscreenUiTest(480, 800, {0.35f, 0.45f, 0.55f, 1}) {}
    void TearDown() override {
        Missions::Uninstall();
        Modules::ResetToDefaults();
        OffscreenUiTest::TearDown();
    }
};
}  // namespace

TEST_F(PanelsScreenshot, MissionProgressHalfALetterRowAndTheReward) {
    for (const char* icon : {"mission/trophy", "mission/gem", "reward/coin", "reward/key"}) Kit::IconSprite(icon);
    Modules::ResetToDefaults();
    Missions::Install();
    GameObject* canvas = GameObject::Create("Canvas");
    canvas->AddComponent<Canvas>();
    canvas->AddComponent<RectTransform>();
    Modules::panelMissions = Prefab::LoadFile("ui/run_missions.json", canvas);
    Modules::panelChallenge = Prefab::LoadFile("ui/run_challenge.json", canvas);
    Modules::panelBonus = Prefab::LoadFile("ui/run_bonus.json", canvas);
    ASSERT_TRUE(Modules::panelMissions && Modules::panelChallenge && Modules::panelBonus);

    Modules::dataMissionsUse = "20250314;0;1;5;1;3";
    Missions::ResetMissions();
    Missions::TakeMissionItem();
    Missions::TakeMissionItem();
    Modules::dataChallengeUse = "20250314;0;TRAIN;1;3,4";
    Missions::ResetChallenge();
    Missions::TakeChallengeLetter("T", 0);
    Missions::TakeChallengeLetter("R", 1);
    Missions::BonusMissionsChallenge(1, "", 3);
    for (int i = 0; i < 3; ++i) Engine::Frame(1.0 / 60);
    const std::string path = TempPath("missions_panels.png");
    ASSERT_TRUE(Renderer::SaveScreenshot(path)) << Renderer::lastError();
    std::printf("[ screenshot ] %s\n", path.c_str());

    EXPECT_TRUE(Modules::panelMissions->activeInHierarchy());
    EXPECT_TRUE(Modules::panelChallenge->activeInHierarchy());
    EXPECT_TRUE(Modules::panelBonus->activeInHierarchy());
    GameObject* content = Modules::panelChallenge->Find("Content");
    ASSERT_EQ(5, content->childCount());
    // Yellow ink (red and green high, blue low) in the first two letters only.
    auto yellow = [](glm::ivec4 r) {
        std::vector<uint8_t> rgb(size_t(r.z * r.w * 3));
        EXPECT_TRUE(Renderer::ReadScreenPixels(r, rgb));
        int n = 0;
        for (size_t i = 0; i < rgb.size(); i += 3) n += rgb[i] > 200 && rgb[i + 1] > 180 && rgb[i + 2] < 90;
        return n;
    };
    for (int i = 0; i < 5; ++i) {
        const int ink = yellow(Screen(content->child(i)));
        if (i < 2) EXPECT_GT(ink, 20) << i;
        else EXPECT_EQ(0, ink) << i;
    }
}
