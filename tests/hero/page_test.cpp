// The game page's touch surface: thresholds by sensitivity and screen size, one swipe per
// touch, ties, the double tap, keys, and nothing while the game is frozen or not in play.

#include "hero_fixture.h"

namespace {
// The page after its first frame (which resets the run to the menu), back in play unless
// the menu is wanted.
PageMainGame& Page(bool menu = false) {
    auto& page = GameObject::Create("PageMainGame")->AddComponent<PageMainGame>();
    Engine::Frame(1.0 / 60);
    if (!menu) Modules::statusGame = StatusGame::play;
    return page;
}
}  // namespace

using PageTest = HeroTest;

TEST_F(PageTest, ThresholdsFollowTheSensitivityAndTheScreenSize) {
    struct Case {
        int sensitivity;
        float threshold;  // reference pixels
    };
    Ground();
    HeroController& hero = Hero();
    PageMainGame& page = Page();
    for (Case c : {Case{0, 60}, Case{60, 48}, Case{100, 40}, Case{50, 50}, Case{55, 49}}) {
        Modules::valueSensitivity = c.sensitivity;
        Modules::UpdateValueSensitivity();
        EXPECT_EQ(c.threshold, page.minSwipeDistX) << c.sensitivity;
        EXPECT_EQ(c.threshold, page.minSwipeDistY) << c.sensitivity;
    }
    // At 60 a horizontal swipe on a 1080-pixel-wide screen needs more than 48 × 1080 / 480 pixels.
    Modules::valueSensitivity = 60;
    Modules::UpdateValueSensitivity();
    Input::SetScreenSize({1080, 1920});
    struct Travel {
        float dx;
        bool swipes;
    };
    for (Travel t : {Travel{108, false}, Travel{109, true}}) {
        hero.ReStart();
        page.InputButtonDown({500, 900});
        page.InputButtonStay({500 - t.dx, 900});
        EXPECT_EQ(t.swipes, hero.mesStartMove) << t.dx;
        page.InputButtonUp();
    }
}

TEST_F(PageTest, OneTouchMakesOneSwipeAndATieIsVertical) {
    Ground();
    HeroController& hero = Hero();
    PageMainGame& page = Page();
    page.InputButtonDown({200, 400});
    page.InputButtonStay({200 - 100, 400});
    page.InputButtonStay({200 + 200, 400});
    EXPECT_EQ(-1, hero.numberLaneNew) << "the first swipe only";
    EXPECT_EQ("left", page.oldSwipe);
    page.InputButtonUp();
    EXPECT_EQ("", page.oldSwipe);
    Seconds(0.4);

    page.InputButtonDown({200, 400});
    page.InputButtonStay({260, 340});  // 60 right, 60 up
    EXPECT_EQ("up", page.oldSwipe);
    EXPECT_TRUE(hero.mesStartJump);
}

TEST_F(PageTest, ADoubleTapIsASecondPressSoonAndNear) {
    Ground();
    Hero();
    PageMainGame& page = Page();
    struct Case {
        float distance;  // window pixels on the 450-wide screen (9.375 is the limit)
        double delay;    // seconds between the presses
        bool doubleTap;
    };
    for (Case c : {Case{9, 0.2, true}, Case{10, 0.2, false}, Case{0, 0.3, false}, Case{5, 0.1, true}}) {
        page.InputButtonDown({100, 100});
        page.InputButtonUp();
        Seconds(c.delay);
        page.InputButtonDown({100 + c.distance, 100});
        page.InputButtonUp();
        // A double tap leaves no press to pair with; a single press is kept for the next one.
        EXPECT_EQ(c.doubleTap, page.oldTap.x == -1000) << c.distance << " px, " << c.delay << " s";
        Seconds(0.5);
    }
    // An older press's reset does not forget a newer press: far presses at 0 and 0.2 s, then a
    // near one at 0.3 s is a double tap with the second.
    page.InputButtonDown({100, 100});
    Seconds(0.2);
    page.InputButtonDown({300, 300});
    Seconds(0.1);
    page.InputButtonDown({302, 300});
    EXPECT_EQ(-1000, page.oldTap.x);
}

TEST_F(PageTest, KeysMoveOncePerPressAndNothingMovesWhenFrozenOrOutOfPlay) {
    Ground();
    HeroController& hero = Hero();
    PageMainGame& page = Page();
    Input::QueueKey(Key::left);
    Frames(1);
    EXPECT_EQ(-1, hero.numberLaneNew);
    Seconds(0.4);
    EXPECT_EQ(-5.0f, At(hero).x);
    // Several keys in one frame (as a window delivers them) each act once, by the usual rules.
    Input::BeginFrame();
    Input::FeedKey(Key::right, true);
    Input::FeedKey(Key::up, true);
    page.Update();
    Input::FeedKey(Key::right, false);
    Input::FeedKey(Key::up, false);
    EXPECT_TRUE(hero.mesStartMove);
    EXPECT_TRUE(hero.mesStartJump) << "a jump may start during a lane change";
    Seconds(1.5);
    EXPECT_EQ(0.0f, At(hero).x);
    EXPECT_EQ(StatusGame::play, Modules::statusGame);

    // Frozen: the touch is cancelled every frame.
    Time::timeScale = 0;
    Input::QueueSwipe(SwipeDirection::left);
    Frames(3);
    Time::timeScale = 1;
    Frames(2);
    EXPECT_EQ(0, hero.numberLaneNew);
    // Out of play nothing acts.
    for (StatusGame s : {StatusGame::over, StatusGame::pause, StatusGame::flyScene}) {
        Modules::statusGame = s;
        Input::QueueSwipe(SwipeDirection::right);
        Input::QueueKey(Key::down);
        Frames(5);
        EXPECT_EQ(0, hero.numberLaneNew);
        EXPECT_FALSE(hero.isDown);
    }
}

TEST_F(PageTest, ATapInTheMenuStartsTheRunAndTheTutorialWhenItIsPending) {
    Ground();
    HeroController& hero = Hero();
    GameObject* guide = GameObject::Create("PanelGameGuide");
    GameObject::Create("TextGuide", guide);
    GameObject::Create("ArrowGuide", guide);
    guide->SetActive(false);
    Modules::panelGameGuide = guide;
    std::string text;
    SceneOps::setText = [&](GameObject&, std::string_view t) { text = t; };
    Modules::gameGuide = "YES";
    PageMainGame& page = Page(true);  // its start resets the run: the menu
    ASSERT_EQ(StatusGame::menu, Modules::statusGame);
    Input::QueueTap({225, 400});
    Frames(1);
    EXPECT_EQ(StatusGame::play, Modules::statusGame);
    EXPECT_EQ(2, Modules::distanceEnemy);
    EXPECT_FALSE(Modules::allowUseHoverbike);
    EXPECT_TRUE(guide->activeSelf());
    EXPECT_EQ(AllLanguages::Text(AllLanguages::playSwipeLeft), text);

    // The tutorial's steps follow the moves; an outward move is refused meanwhile.
    Frames(2);
    hero.MoveLeft(false);
    EXPECT_EQ(1, Modules::stepGuide);
    EXPECT_EQ(AllLanguages::Text(AllLanguages::playSwipeRight), text);
    Seconds(0.4);
    hero.MoveLeft(false);
    EXPECT_FALSE(hero.mesStartMove) << "no move out of the left lane in the tutorial";
    hero.MoveRight(false);
    EXPECT_EQ(2, Modules::stepGuide);
    Seconds(0.4);
    hero.MoveUp(false);
    EXPECT_EQ(3, Modules::stepGuide);
    Seconds(1.5);
    hero.MoveDown(false);
    EXPECT_EQ(4, Modules::stepGuide);
    EXPECT_FALSE(guide->Find("ArrowGuide")->activeSelf());
    page.InputButtonDown({225, 400});
    page.InputButtonDown({225, 400});
    EXPECT_EQ(5, Modules::stepGuide) << "the double tap";
    EXPECT_EQ("NO", Modules::gameGuide) << "without head starts the tutorial ends here";
    Seconds(1.1);
    EXPECT_FALSE(guide->activeSelf());
    SceneOps::setText = nullptr;
}

TEST_F(PageTest, AfterADeclinedReviveTheHeroHoldsStillAndTheMenuStartsTheNextRunOnTheGround) {
    GameObject* ground = Ground();
    HeroController& hero = Hero();
    PageMainGame& page = Page();
    hero.ColliderWithBarrier(TypeFalling::front);
    ASSERT_EQ(StatusHero::fallA, hero.statusHero);
    Seconds(1);  // the crash's bounce is over
    Modules::HandleGameOver();  // the revive declined
    // Nothing holds the hero up while the result pages are shown: it must not fall.
    ground->SetActive(false);
    Seconds(2);
    EXPECT_NEAR(0, At(hero).y, 0.5f) << "the ended run's hero sank";
    ground->SetActive(true);

    // Wherever an ended run left the hero, the menu puts it back at the start point.
    hero.transform().SetPosition({5, -30, 12});
    page.ResetGame();
    ASSERT_EQ(StatusGame::menu, Modules::statusGame);
    EXPECT_EQ(glm::vec3(0, Modules::pointHeroTerrain + 0.3f, 0), At(hero));
    Input::QueueTap({225, 400});
    Frames(1);
    EXPECT_EQ(StatusGame::play, Modules::statusGame) << "the menu's tap starts the next run";
    Seconds(1.5);
    EXPECT_EQ(StatusGame::play, Modules::statusGame);
    EXPECT_NEAR(0, At(hero).y, 0.1f) << "the new run stands on the ground";
}
