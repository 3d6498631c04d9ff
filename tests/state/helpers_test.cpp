// The store's small helpers: number parsing, physics-step counts and the sound players.

#include <climits>

#include "alloc_counter.h"
#include "state_fixture.h"

namespace {

TEST(IntParseFast, ReadsDigitStringsWithoutChecks) {
    struct Case { const char* text; int value; };
    // In "1a" each character adds its code minus that of '0' to ten times the total so far: 1 * 10
    // + (97 - 48) = 59. Leading zeros are harmless, so "007" gives 7.
    for (Case c : {Case{"", 0}, {"007", 7}, {"0", 0}, {"123456", 123456}, {"2147483647", INT_MAX},
                   {"1a", 59},              // a non-digit gives a wrong number, without an error
                   {"99999999999", INT_MAX}})  // too long for an int: saturates
        EXPECT_EQ(c.value, Modules::IntParseFast(c.text)) << '"' << c.text << '"';
}

TEST(SecondsToTimePerFrame, CountsPhysicsStepsRoundedUp) {
    Time::fixedDeltaTime = 0.02f;
    struct Case { int seconds; int steps; };
    // Exact multiples must not gain a step. 0.02f lies slightly below 0.02, so 3 / 0.02f is a hair
    // over 150 in exact arithmetic, and a careless rounding up would give 151.
    for (Case c : {Case{3, 150}, {1, 50}, {0, 0}, {60, 3000}})
        EXPECT_EQ(c.steps, Modules::SecondsToTimePerFrame(c.seconds)) << c.seconds << " s";
    Time::fixedDeltaTime = 0.03f;
    EXPECT_EQ(34, Modules::SecondsToTimePerFrame(1)) << "33.3 steps round up";
    // The step length is global and outlives this test, so it is put back for the tests that
    // follow.
    Time::fixedDeltaTime = 0.02f;
}

// Runs the audio system without output and registers three idle players, in order, as the pool
// that PlayAudioClipFree picks from.
class Sound : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        AudioSettings settings;
        settings.silent = true;
        Audio::Init(settings);
        // One second of silence: a started player stays busy while the test runs.
        clip = CreateAudioClip("coin", 1, 8000, std::vector<int16_t>(8000, 0));
        for (int i = 0; i < 3; ++i) {
            GameObject* holder = GameObject::Create("Player" + std::to_string(i));
            AudioSource& player = holder->AddComponent<AudioSource>();
            // Players that started by themselves would be busy before the test asks for one.
            player.playOnAwake = false;
            // A volume other than 1 lets a test see whether playing a sound overwrites it.
            player.volume = 0.3f;
            Modules::audioSource.push_back(&player);
        }
    }
    void TearDown() override {
        // The audio system closes before the base fixture cleans up, the reverse of SetUp.
        Audio::Shutdown();
        StateTest::TearDown();
    }
    AudioSource& Player(int i) { return *Modules::audioSource[static_cast<size_t>(i)]; }
    // Every player free again.
    void StopAll() {
        for (int i = 0; i < 3; ++i) Player(i).Stop();
    }

    Ref<AudioClip> clip;
};

TEST_F(Sound, CoinsClimbInPitchAtMostOncePerTenthOfASecond) {
    struct Coin { double time; bool plays; float pitch; };
    // The pitch starts at 0.75 and rises by 0.04 per coin played, reaching 0.95 after five steps.
    // The throttle counts from the last coin that played: the one at 2.05 is refused, yet 2.10
    // plays because it is 0.1 s after 2.00.
    const Coin coins[] = {
        {2.00, true, 0.75f},  {2.05, false, 0}, {2.10, true, 0.79f}, {2.15, false, 0}, {2.20, true, 0.83f},
        {2.25, false, 0},     {2.30, true, 0.87f}, {2.40, true, 0.91f}, {2.50, true, 0.95f},
        {2.60, true, 0.95f},  // the top pitch holds
        {3.10, true, 0.75f},  // half a second without a coin starts the chain again
        {3.55, true, 0.79f},  // 0.45 s: the chain goes on
    };
    for (const Coin& c : coins) {
        // With every player idle, the outcome depends on the coin's time alone.
        StopAll();
        Time::time = c.time;
        const int player = Modules::PlayAudioClipFree(clip, true);
        EXPECT_EQ(c.plays, player >= 0) << "coin at " << c.time;
        // A throttled coin returns -1, which is no valid index into the players.
        if (!c.plays) continue;
        EXPECT_NEAR(c.pitch, Modules::pitchCoin, 1e-5f) << "coin at " << c.time;
        EXPECT_NEAR(c.pitch, Player(player).pitch, 1e-5f) << "coin at " << c.time;
        EXPECT_FLOAT_EQ(static_cast<float>(c.time), Modules::oldTimePlayCoin);
    }
}

// Follows one sequence: players 0 and 1 fill, 0 is freed and reused, 2 fills, and the fifth sound
// finds none free and restarts 0.
TEST_F(Sound, ASoundTakesTheFirstFreePlayerOrCutsTheFirst) {
    Time::time = 5;
    EXPECT_EQ(0, Modules::PlayAudioClipFree(clip, false));
    EXPECT_EQ(1, Modules::PlayAudioClipFree(clip, false));
    Player(0).Stop();
    EXPECT_EQ(0, Modules::PlayAudioClipFree(clip, false)) << "a freed player is taken first";
    EXPECT_EQ(2, Modules::PlayAudioClipFree(clip, false));
    EXPECT_EQ(0, Modules::PlayAudioClipFree(clip, false)) << "all busy: the first is cut";
    EXPECT_TRUE(Player(0).isPlaying());
    EXPECT_EQ(1.0f, Player(0).pitch) << "only coins change the pitch";
    EXPECT_EQ(0.3f, Player(0).volume) << "the volume is the player's own";
    EXPECT_EQ(clip, Player(0).clip);
}

TEST_F(Sound, SoundEffectsOffSilencesOneShotsButNotMusic) {
    Modules::volumeAction = 0;
    Time::time = 5;
    EXPECT_EQ(-1, Modules::PlayAudioClipFree(clip, false));
    EXPECT_EQ(-1, Modules::PlayAudioClipFree(clip, true));
    // The silenced call must return before it records the time, or the next audible coin could be
    // refused.
    EXPECT_EQ(0.0f, Modules::oldTimePlayCoin) << "a silenced coin does not start the throttle";
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(Player(i).isPlaying());

    GameObject* camera = GameObject::Create("MainCamera");
    // Music still starts at volume 0, unlike the one-shots. The second pass also shows that
    // calling again on the same object adds no second player.
    for (int volume : {1, 0}) {
        Modules::volumeBackground = volume;
        Modules::PlayAudioClipLoop(clip, camera);
        AudioSource* music = camera->GetComponent<AudioSource>();
        ASSERT_NE(nullptr, music);
        EXPECT_EQ(static_cast<float>(volume), music->volume);
        EXPECT_TRUE(music->loop);
        EXPECT_TRUE(music->isPlaying());
        EXPECT_EQ(1, camera->componentCount()) << "the object's own player is reused";
    }
}

TEST_F(Sound, CoinSoundsDuringARunAllocateNothing) {
    Time::time = 1;
    // Takes any one-time allocation out of the measured part, since counting begins with the scope
    // below.
    Modules::PlayAudioClipFree(clip, true);  // warm-up
    alloc_counter::Scope scope;
    for (int i = 0; i < 200; ++i) {
        // Coins come 0.06 s apart, under the 0.1 s limit, so they are refused and played in turn,
        // and both paths are measured.
        Time::time = 1.0 + 0.06 * (i + 1);
        Modules::PlayAudioClipFree(clip, true);
        Modules::PlayAudioClipFree(clip, false);
    }
    EXPECT_EQ(0, scope.allocations());
}

TEST_F(Sound, NothingPlaysWithoutAClipOrAPlayer) {
    Time::time = 5;
    EXPECT_EQ(-1, Modules::PlayAudioClipFree(Ref<AudioClip>(), false));
    Modules::audioSource.clear();
    EXPECT_EQ(-1, Modules::PlayAudioClipFree(clip, false));
    // Has no result to compare; a null object must simply be tolerated without a crash.
    Modules::PlayAudioClipLoop(clip, nullptr);
}

}  // namespace
