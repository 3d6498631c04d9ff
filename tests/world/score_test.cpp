// The distance score and its text, the rival indicator and the rival picture download.

#include <limits>

#include "game/world/RivalIndicator.h"
#include "game/world/WorldHud.h"
#include "platform/services/services.h"
#include "world_fixture.h"

namespace {
// The HUD parts the score and the indicator write to.
struct Hud {
    // Members are initialised in the order they are declared. The panel has to stay above the
    // avatar and the caption, which take it as their parent.
    GameObject* score = GameObject::Create("TextScore");
    GameObject* distance = GameObject::Create("TextDistance");
    GameObject* panel = GameObject::Create("PanelHighScoreNow");
    GameObject* avatar = GameObject::Create("Avatar", panel);
    GameObject* caption = GameObject::Create("TextHighScore", panel);
    GameObject* effects = GameObject::Create("Effects");
    GameObject* effect = GameObject::Create("EffectAvatar");
    // Hands the parts to Modules and hides the panel and the effect, so a panel found active later
    // was switched on by the code under test. The effect's children carry the names by which the
    // tests find the caption in each copy.
    Hud() {
        Modules::textScorePlay = score;
        Modules::textHighScore = distance;
        Modules::panelHighScoreNow = panel;
        panel->SetActive(false);
        effect->SetActive(false);
        GameObject::Create("Avatar", effect);
        GameObject::Create("TextHighScore", effect);
    }
};

TerrainController& FourChunkTrack() {
    WorldTest::Pool({WorldTest::Template("A", 40), WorldTest::Template("B", 40), WorldTest::Template("C", 40),
                     WorldTest::Template("D", 40)},
                    {{"A", "B", "C", "D"}});
    TerrainController& track = WorldTest::Track({0});
    // The track comes back already laid, so anything ResetTerrain depends on, such as the tutorial
    // flag, must be set before this helper is called.
    track.ResetTerrain();
    return track;
}
}  // namespace

TEST(ScoreText, SevenDigitsAtLeastRoundedHalfToEven) {
    struct Case {
        float score;
        const char* text;
    };
    // 1234.5 and 1235.5 are exact in a float, so they are true ties and go to the even neighbours
    // 1234 and 1236. Seven digits is a minimum, so an eighth is not cut off, and a score that is
    // not a number prints as zeros.
    for (Case c : {Case{0, "0000000"}, {1234, "0001234"}, {1234.5f, "0001234"}, {1235.5f, "0001236"},
                   {9999999, "9999999"}, {12345678, "12345678"}, {0.4f, "0000000"},
                   {std::numeric_limits<float>::quiet_NaN(), "0000000"}}) {
        char text[32];
        FormatScore(c.score, text, sizeof text);
        EXPECT_STREQ(c.text, text) << c.score;
    }
}

using Score = WorldTest;

TEST_F(Score, GrowsWithTheDistanceTimesTheMultiplierButNotInTheTutorial) {
    struct Case {
        const char* guide;
        int multiplier;
        float pointBySpeed;
        float factor;  // score ÷ distance
    };
    // The factor is multiplier times pointBySpeed: 2 times 0.5 gives 1, 3 times 1 gives 3. The
    // tutorial makes it 0 whatever the other two are.
    for (Case c : {Case{"NO", 1, 1, 1}, {"NO", 3, 1, 3}, {"NO", 2, 0.5f, 1}, {"YES", 2, 1, 0}}) {
        Engine::Reset();
        // Built after the reset so that its objects belong to this case.
        Hud hud;
        Modules::gameGuide = c.guide;
        Modules::scorePlayer = 0;
        Modules::xPointPlayer = c.multiplier;
        TerrainController& track = FourChunkTrack();
        track.pointBySpeed = c.pointBySpeed;
        Frames(120);
        // Two seconds at 23.4 units per second cover about 46.8. Without this check the tutorial
        // case would also pass on a track that stands still.
        ASSERT_GT(track.distanceMoved(), 40);
        EXPECT_NEAR(track.distanceMoved() * c.factor, Modules::scorePlayer, 1e-3) << c.guide << " x" << c.multiplier;
        char expected[32];
        FormatScore(Modules::scorePlayer, expected, sizeof expected);
        if (c.factor > 0) {
            EXPECT_EQ(expected, texts["TextScore"]);
        }
    }
}

using Rivals = WorldTest;

TEST_F(Rivals, ThreeRivalsArePassedFromTheNearestOnAndThenTheIndicatorGoes) {
    Hud hud;
    TerrainController& track = FourChunkTrack();
    track.effectAvatar = hud.effect;
    track.containEffectAvatar = hud.effects;
    // The three lists run in parallel with the farthest rival first. A passed rival is taken off
    // the end of each, so they must keep equal lengths.
    Modules::fbHighScore = {900, 500, 200};
    Modules::fbNameEnemy = {"carol", "bob", "alice"};
    Modules::fbAvatarEnemy = {"Null", "Null", "Null"};
    RivalIndicator& page = GameObject::Create("PageMainGame")->AddComponent<RivalIndicator>();
    page.CheckAvatarEnemy();
    EXPECT_TRUE(hud.panel->activeSelf());
    EXPECT_EQ(200, Modules::totalScoreNow) << "the last entry is the nearest rival";
    EXPECT_EQ("ALICE", texts["TextHighScore"]);

    Frames(15);  // passing effects are at most one per 0.2 s of game time
    // The text is the rounded gap to the target: a score of 5.85 would show 194.
    EXPECT_EQ(std::to_string(RoundToInt(200 - Modules::scorePlayer)), texts["TextDistance"]);

    // Beyond alice's 200 but short of bob's 500, so exactly one rival falls.
    Modules::scorePlayer = 250;
    Frames(1);
    EXPECT_EQ(500, Modules::totalScoreNow);
    EXPECT_EQ("BOB", CaptionOps::Get(hud.caption));
    EXPECT_EQ(2u, Modules::fbHighScore.size());
    EXPECT_EQ(1, hud.effects->childCount());

    // 15 frames are 0.25 s, enough for the next effect to be allowed.
    Frames(15);
    Modules::scorePlayer = 1000;  // past 500 and 900: one rival per frame
    Frames(1);
    EXPECT_EQ(900, Modules::totalScoreNow);
    EXPECT_EQ("CAROL", CaptionOps::Get(hud.caption));
    EXPECT_EQ(1u, Modules::fbNameEnemy.size());
    EXPECT_EQ(2, hud.effects->childCount());
    // The 900 is passed only one frame after the 500, so the rival goes but no third effect
    // appears.
    Frames(1);
    EXPECT_FALSE(hud.panel->activeSelf()) << "the last rival is passed";
    EXPECT_TRUE(Modules::fbHighScore.empty() && Modules::fbNameEnemy.empty() && Modules::fbAvatarEnemy.empty());
    EXPECT_EQ(2, hud.effects->childCount()) << "an effect within 0.2 s of the last is not shown";
    EXPECT_EQ("ALICE", CaptionOps::Get(hud.effects->child(0)->Find("TextHighScore"))) << "the passed rival's name";
    EXPECT_EQ("BOB", CaptionOps::Get(hud.effects->child(1)->Find("TextHighScore")));
    // 61 frames are just over a second, which outlasts even the younger of the two effects.
    Frames(61);
    EXPECT_EQ(0, hud.effects->childCount()) << "each effect lasts 1 s";
}

TEST_F(Rivals, WithoutRivalsTheBestScoreIsTheTargetAfterSixSecondsOfWaiting) {
    Hud hud;
    TerrainController& track = FourChunkTrack();
    track.effectAvatar = hud.effect;
    track.containEffectAvatar = hud.effects;
    Modules::totalScore = 100;
    Modules::scorePlayer = 0;
    RivalIndicator& page = GameObject::Create("PageMainGame")->AddComponent<RivalIndicator>();
    Modules::statusGame = StatusGame::menu;  // hold the score while the page waits
    page.Invoke("CheckAvatarEnemy", 1);
    // The check starts after 1 s and then waits for rivals. These 354 frames stop at 5.9 s, and
    // the 12 below carry on to 6.1 s, so the switch at 6 s is caught from both sides.
    Frames(60 * 6 - 6);
    EXPECT_FALSE(hud.panel->activeSelf()) << "still waiting for the rival list";
    Frames(12);
    ASSERT_TRUE(hud.panel->activeSelf());
    EXPECT_EQ("HIGH SCORE", CaptionOps::Get(hud.caption));

    Modules::statusGame = StatusGame::play;
    std::vector<int> distances;
    // The limit of 1000 entries ends the loop if the panel never goes away.
    while (hud.panel->activeSelf() && distances.size() < 1000) {
        Frames(1);
        // The panel is tested again because the frame just run may have hidden it, and the text
        // then no longer counts.
        if (hud.panel->activeSelf()) distances.push_back(std::stoi(texts["TextDistance"]));
    }
    ASSERT_GT(distances.size(), 100u);
    EXPECT_NEAR(100, distances.front(), 1);
    // Reading backwards must give a rising order. Equal neighbours are allowed, since several
    // frames can round to the same whole number.
    EXPECT_TRUE(std::is_sorted(distances.rbegin(), distances.rend())) << "counts down";
    EXPECT_GE(Modules::scorePlayer, 100);
    ASSERT_EQ(1, hud.effects->childCount());
    EXPECT_EQ("HIGH SCORE", CaptionOps::Get(hud.effects->child(0)->Find("TextHighScore")));
}

TEST(RivalPicture, ADownloadShowsOnlyItsLowerLeft128Pixels) {
    Picture big;
    big.width = big.height = 256;
    big.channels = 3;
    big.pixels.resize(256 * 256 * 3);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            // Only one quarter is red and the rest is blue, so a crop from any other corner or a
            // scaled-down whole picture gives the wrong colour.
            const bool lowerLeft = y >= 128 && x < 128;  // rows run from the top
            uint8_t* p = &big.pixels[static_cast<size_t>((y * 256 + x) * 3)];
            p[0] = lowerLeft ? 230 : 10;
            p[2] = lowerLeft ? 10 : 230;
        }
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(EncodeJpeg(big, 90, jpeg));
    Picture avatar;
    // Building the string from iterators keeps zero bytes inside the JPEG data, where a plain
    // character pointer would stop at the first.
    ASSERT_TRUE(AvatarFromDownload(std::string(jpeg.begin(), jpeg.end()), avatar));
    EXPECT_EQ(128, avatar.width);
    EXPECT_EQ(128, avatar.height);
    // The samples run down the diagonal and stay at least 7 pixels inside the crop, because JPEG
    // smears colours near the border with blue. The loose colour limits allow for the same loss.
    for (int at : {8, 64, 120}) {
        const uint8_t* p = &avatar.pixels[static_cast<size_t>((at * 128 + at) * avatar.channels)];
        EXPECT_GT(p[0], 180) << "red at " << at;
        EXPECT_LT(p[2], 60);
    }
    // A body that is no picture, such as an error page, is refused with false.
    EXPECT_FALSE(AvatarFromDownload("<html>not found</html>", avatar));
}

TEST_F(Rivals, AFailedOrNullDownloadKeepsThePicture) {
    Hud hud;
    hud.panel->SetActive(true);
    auto placeholder = std::make_unique<Asset>();
    // Ownership moves into Assets, so the raw pointer is kept for the comparison at the end.
    Asset* keep = Assets::Add(std::move(placeholder));
    PictureOps::Set(hud.avatar, keep);
    RivalIndicator& page = GameObject::Create("PageMainGame")->AddComponent<RivalIndicator>();
    // Both requests run side by side: one has the marker for no picture, the other a scheme that
    // yields none. Either one replacing the picture would fail the test.
    page.StartCoroutine(page.LoadImage("Null"));
    page.StartCoroutine(page.LoadImage("ftp://example.invalid/a.png"));
    Frames(30);
    EXPECT_EQ(keep, PictureOps::Get(hud.avatar).Get());
    EXPECT_EQ(0u, WebRequest::ActiveCount()) << "requests are handed back";
}
