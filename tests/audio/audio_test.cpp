// Sound players, the output pool, the listener and clip loading.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "alloc_counter.h"
#pragma GCC diagnostic pop

#include "platform/audio/audio.h"
#include "platform/audio/audio_internal.h"

namespace {

// An output that records what it is told, so tests can see gains, pitches and starts.
class RecordingBackend final : public audio_internal::Backend {
public:
    // The -1 values mark fields not written since the voice was created or stopped, so an
    // expectation on a real gain, pitch or offset fails when the matching call never came.
    struct VoiceState {
        unsigned buffer = 0;
        float gain = -1, pitch = -1, offset = -1;
        bool loop = false, playing = false, paused = false;
    };
    // InitWithBackend takes the backend as a unique_ptr, so tests reach its voices through this
    // pointer. It is valid while the backend lives and null afterwards. The destructor of any
    // instance clears it, so keep one alive at a time.
    static inline std::vector<VoiceState>* voices = nullptr;
    static inline float listenerGain = -1;
    static inline int starts = 0;

    explicit RecordingBackend(int count) {
        state_.assign(size_t(count), {});
        voices = &state_;
        listenerGain = -1;
        starts = 0;
    }
    ~RecordingBackend() override { voices = nullptr; }
    const char* Name() const override { return "recording"; }
    // Ids count up from 1, which leaves 0 in VoiceState::buffer to mean that nothing was started
    // on the voice.
    unsigned CreateBuffer(const audio_internal::Pcm&) override { return ++lastBuffer_; }
    void DeleteBuffer(unsigned) override {}
    int VoiceCount() const override { return int(state_.size()); }
    // Gain and pitch are left alone here, since they arrive through SetParams. Apart from the
    // reset in Stop, nothing else writes offset, so a new value there proves that the voice was
    // started again.
    void Start(int v, unsigned buffer, float offset, bool loop) override {
        auto& s = state_[size_t(v)];
        s.buffer = buffer;
        s.offset = offset;
        s.loop = loop;
        s.playing = true;
        s.paused = false;
        ++starts;
    }
    void SetParams(int v, float gain, float pitch, bool loop) override {
        auto& s = state_[size_t(v)];
        s.gain = gain;
        s.pitch = pitch;
        s.loop = loop;
    }
    // playing stays true, so a search for playing voices still finds a paused one.
    void Pause(int v) override { state_[size_t(v)].paused = true; }
    void Resume(int v) override { state_[size_t(v)].paused = false; }
    // Puts the whole voice back to its defaults: playing turns false, and gain, pitch and offset
    // return to -1.
    void Stop(int v) override { state_[size_t(v)] = {}; }
    void SetListenerGain(float g) override { listenerGain = g; }

private:
    std::vector<VoiceState> state_;
    unsigned lastBuffer_ = 0;
};

constexpr double kFrame = 1.0 / 60;

class AudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The last argument, 0, keeps a driver already chosen in the environment. The call has to
        // come before Audio::Init, which opens the device.
        setenv("ALSOFT_DRIVERS", "null", 0);  // headless: OpenAL's null device opens
        SetLogQuiet(true);
        Engine::Reset();
        Audio::Init();
    }
    void TearDown() override {
        Engine::Reset();
        Audio::Shutdown();
        Assets::Clear();
    }
    // A mono clip of `seconds` of a quiet square wave.
    static AudioClip* Clip(const std::string& name, float seconds, int rate = 8000) {
        std::vector<int16_t> s(size_t(seconds * float(rate)));
        // The sign flips every 20 samples, so one period is 40 samples: 200 Hz at the default rate
        // of 8000. The level is 2000 / 32768, about 6% of full scale.
        for (size_t i = 0; i < s.size(); ++i) s[i] = (i / 20) % 2 ? 2000 : -2000;
        return CreateAudioClip(name, 1, rate, std::move(s));
    }
    static AudioSource& Player(const std::string& name = "Player") {
        return GameObject::Create(name)->AddComponent<AudioSource>();
    }
    // Real seconds from now until the player stops, in frames of kFrame (limit 30 s).
    static double SecondsUntilSilent(AudioSource& s) {
        // Unscaled time keeps running at timeScale 0, so the paused-game cases can be measured
        // too.
        const double start = Time::unscaledTime;
        // isPlaying is read before each frame, so a player that has already stopped gives 0. A
        // player that never stops ends the loop at the limit instead of hanging the test.
        for (int i = 0; i < 1800 && s.isPlaying(); ++i) Engine::Frame(kFrame);
        return Time::unscaledTime - start;
    }
};

TEST_F(AudioTest, ThePlayingStateLastsTheClipLengthOverPitchOnEveryOutput) {
    struct Case { const char* output; float pitch; float timeScale; };
    const Case cases[] = {{"openal", 1.0f, 1.0f}, {"openal", 2.0f, 1.0f}, {"openal", 0.75f, 1.0f},
                          {"openal", 1.0f, 0.0f}, {"null", 1.0f, 1.0f},   {"null", 0.5f, 1.0f},
                          {"null", 1.5f, 0.0f}};
    for (const Case& c : cases) {
        // Each case starts from a fresh engine, so no player of the case before can hold a voice
        // or add to the count at the end.
        Engine::Reset();
        AudioSettings settings;
        settings.silent = std::string(c.output) == "null";
        Audio::Init(settings);
        // An output that fails to open falls back to "null", as the next test shows. Without this
        // check an "openal" case could pass while measuring the silent output.
        ASSERT_STREQ(c.output, Audio::BackendName());
        AudioClip* clip = Clip("tone", 0.5f);
        AudioSource& s = Player();
        s.clip = clip;
        s.pitch = c.pitch;
        Time::timeScale = c.timeScale;  // a paused game does not hold its sounds
        s.Play();
        ASSERT_TRUE(s.isPlaying());
        // Pitch scales playing speed: 0.5 s at pitch 2 lasts 0.25 s (15 frames), and at pitch 0.75
        // it lasts 0.667 s (40 frames).
        const double expected = 0.5 / c.pitch;
        const double heard = SecondsUntilSilent(s);
        // The state is read once per frame, so it ends in the first frame at or past L/p.
        EXPECT_GE(heard, expected - 1e-9) << c.output << " pitch " << c.pitch;
        EXPECT_LT(heard, expected + kFrame) << c.output << " pitch " << c.pitch;
        EXPECT_EQ(0, Audio::voicesInUse()) << "the voice returns to the pool";
    }
}

TEST_F(AudioTest, AFailedDeviceRunsSilentWithTheSameTiming) {
    AudioSettings settings;
    settings.device = "no such device, surely";
    // A second Init on top of the one in SetUp replaces the output. The device name matches
    // nothing, so opening it fails and the null output takes over.
    Audio::Init(settings);
    EXPECT_STREQ("null", Audio::BackendName());
    AudioSource& s = Player();
    s.clip = Clip("tone", 0.25f);
    s.Play();
    EXPECT_NEAR(0.25, SecondsUntilSilent(s), kFrame);
}

TEST_F(AudioTest, LoopPauseStopAndTimeKeepTheirPlace) {
    AudioSource& s = Player();
    s.clip = Clip("loop", 0.5f);
    s.loop = true;
    s.Play();
    for (int i = 0; i < 45; ++i) Engine::Frame(kFrame);  // 0.75 s: once round and halfway
    EXPECT_TRUE(s.isPlaying());
    EXPECT_NEAR(0.25, s.time(), 1e-4);

    s.Pause();
    EXPECT_FALSE(s.isPlaying());
    for (int i = 0; i < 30; ++i) Engine::Frame(kFrame);
    EXPECT_NEAR(0.25, s.time(), 1e-4) << "a paused player holds its place";
    s.UnPause();
    // One long frame instead of several short ones: the place moves by the frame's length, from
    // 0.25 to 0.35 s.
    Engine::Frame(0.1);
    EXPECT_NEAR(0.35, s.time(), 1e-4);

    s.loop = false;  // switched off mid-play: ends at the end of this pass
    // The pass ends at 0.5 s and the player is at 0.35 s, which leaves 0.15 s, or 9 frames.
    EXPECT_NEAR(0.15, SecondsUntilSilent(s), kFrame);

    s.SetTime(0.4f);  // while stopped: the next Play starts there
    s.Play();
    EXPECT_NEAR(0.4, s.time(), 1e-4);
    // Starting at 0.4 s of a 0.5 s clip leaves 0.1 s. Had Play gone back to the beginning, this
    // would measure 0.5 s.
    EXPECT_NEAR(0.1, SecondsUntilSilent(s), kFrame);

    s.Play();
    s.Stop();
    EXPECT_FALSE(s.isPlaying());
    // Stop rewinds, unlike Pause, so the place is exactly 0.
    EXPECT_EQ(0.0f, s.time());
}

TEST_F(AudioTest, OneShotsOverlapOnOnePlayerAndTheOldestIsCutWhenFull) {
    // The pool of 32 voices must be at least kMaxOneShots, so that the limit reached below is the
    // player's own and not the pool's.
    audio_internal::InitWithBackend(std::make_unique<RecordingBackend>(32));
    AudioClip* shortClip = Clip("short", 0.2f);
    AudioClip* longClip = Clip("long", 1.0f);
    AudioSource& s = Player();
    s.pitch = 2.0f;
    s.PlayOneShot(longClip);
    // One frame passes so that the long sound is older than the short ones that follow.
    Engine::Frame(kFrame);
    // With the long sound already playing, kMaxOneShots - 1 short ones fill the player exactly.
    for (int i = 0; i < AudioSource::kMaxOneShots - 1; ++i) s.PlayOneShot(shortClip, 0.5f);
    EXPECT_EQ(AudioSource::kMaxOneShots, Audio::voicesInUse());
    EXPECT_TRUE(s.isPlaying()) << "one-shots count as playing even with no clip set";

    s.PlayOneShot(shortClip);  // full: the long one, started first, is cut
    EXPECT_EQ(AudioSource::kMaxOneShots, Audio::voicesInUse());
    // A short clip lasts 0.2 / 2 = 0.1 s. Had the long one survived, it would go on for nearly 0.5
    // s and fail this check.
    EXPECT_NEAR(0.1, SecondsUntilSilent(s), kFrame) << "every remaining sound is a short one at pitch 2";

    // Looks at the output itself: each ended sound must have reached Stop, not just have been
    // forgotten by the player.
    for (const auto& v : *RecordingBackend::voices) EXPECT_FALSE(v.playing);
}

TEST_F(AudioTest, VolumeMuteListenerAndPitchReachTheOutput) {
    audio_internal::InitWithBackend(std::make_unique<RecordingBackend>(4));
    AudioSource& s = Player();
    s.clip = Clip("music", 2.0f);
    s.volume = 0.5f;
    s.loop = true;
    s.Play();
    // Returns a copy of the first playing voice, read afresh on each call. There is one player and
    // so one voice to find. If none plays, the default state with its -1 values makes the
    // expectations fail.
    auto voice = [] {
        for (const auto& v : *RecordingBackend::voices)
            if (v.playing) return v;
        return RecordingBackend::VoiceState{};
    };
    // No frame has run yet, so the volume must have been sent by Play itself.
    EXPECT_FLOAT_EQ(0.5f, voice().gain);
    EXPECT_TRUE(voice().loop);

    s.mute = true;
    s.pitch = 1.25f;
    // Plain field changes such as mute and pitch are checked after a frame, which carries them to
    // the output.
    Engine::Frame(kFrame);
    EXPECT_FLOAT_EQ(0.0f, voice().gain);
    EXPECT_FLOAT_EQ(1.25f, voice().pitch);
    EXPECT_TRUE(s.isPlaying()) << "a muted player keeps playing";

    s.pitch = 100.0f;  // out of range: held to the ceiling for timing and output alike
    AudioListener::volume = 0.3f;
    Engine::Frame(kFrame);
    EXPECT_FLOAT_EQ(AudioSource::kMaxPitch, voice().pitch);
    // The listener's volume travels on its own through SetListenerGain and is not multiplied into
    // the gain of each voice.
    EXPECT_FLOAT_EQ(0.3f, RecordingBackend::listenerGain);
    AudioListener::mute = true;
    Engine::Frame(kFrame);
    EXPECT_FLOAT_EQ(0.0f, RecordingBackend::listenerGain);

    s.mute = false;
    s.pitch = 1.0f;
    s.SetTime(1.5f);  // seeking restarts the voice at the new place
    // No frame runs between SetTime and this check, so the seek has to restart the voice at once.
    EXPECT_FLOAT_EQ(1.5f, voice().offset);
    s.Pause();
    EXPECT_TRUE(voice().paused);
}

TEST_F(AudioTest, SoundsBeyondThePoolStayTimedButSilent) {
    AudioSettings settings;
    settings.voices = 3;
    Audio::Init(settings);
    AudioClip* clip = Clip("tone", 0.3f);
    std::vector<AudioSource*> players;
    for (int i = 0; i < 5; ++i) {
        players.push_back(&Player("P" + std::to_string(i)));
        players.back()->clip = clip;
        players.back()->Play();
    }
    EXPECT_EQ(3, Audio::voicesInUse());
    // Five players start on three voices, so two sounds are dropped. They still count as playing.
    EXPECT_EQ(2, Audio::droppedSounds());
    for (AudioSource* p : players) EXPECT_TRUE(p->isPlaying());
    // The last player started when all three voices were taken, yet it must end on time like the
    // others.
    EXPECT_NEAR(0.3, SecondsUntilSilent(*players[4]), kFrame);
    // All five started in the same frame with the same clip, so they also end in the same frame.
    for (AudioSource* p : players) EXPECT_FALSE(p->isPlaying());
    EXPECT_EQ(0, Audio::voicesInUse());
}

TEST_F(AudioTest, PlayersFollowTheirObjectsLifeAndCopiesStartSilent) {
    AudioClip* clip = Clip("tone", 1.0f);
    GameObject* holder = GameObject::Create("Holder");
    // Added at run time, as the music helper does for an object with no player yet.
    AudioSource& s = holder->AddComponent<AudioSource>();
    s.playOnAwake = false;
    s.clip = clip;
    s.loop = true;
    s.Play();
    EXPECT_EQ(1, Audio::voicesInUse());

    GameObject* copy = Instantiate(*holder);
    AudioSource* copied = copy->GetComponent<AudioSource>();
    ASSERT_NE(nullptr, copied);
    EXPECT_TRUE(copied->loop);
    EXPECT_EQ(clip, copied->clip.Get());
    EXPECT_FALSE(copied->isPlaying()) << "a copy takes the settings, not the sound";

    holder->SetActive(false);
    EXPECT_FALSE(s.isPlaying());
    EXPECT_EQ(0, Audio::voicesInUse());
    s.Play();
    EXPECT_FALSE(s.isPlaying()) << "an inactive player does not start";

    // The copy took over playOnAwake = false from the original, so it has to be switched on before
    // the object is activated again.
    copied->playOnAwake = true;
    copy->SetActive(false);
    copy->SetActive(true);
    EXPECT_TRUE(copied->isPlaying()) << "playOnAwake starts the clip on activation";
    Destroy(copy);
    // The destroyed copy is given a frame to go away before its voice is counted.
    Engine::Frame(kFrame);
    EXPECT_EQ(0, Audio::voicesInUse());

    // A clip destroyed under a playing player ends the sound instead of leaving a stale one.
    holder->SetActive(true);
    // playOnAwake is off on this player, so activating the holder does not start it and Play is
    // needed.
    s.Play();
    // The local clip pointer dangles from here on and must not be used again.
    Assets::Clear();
    Engine::Frame(kFrame);
    EXPECT_FALSE(s.isPlaying());
    EXPECT_EQ(0, Audio::voicesInUse());
}

TEST_F(AudioTest, StartingAndEndingSoundsAllocatesNothing) {
    AudioClip* clip = Clip("tone", 0.1f);
    AudioSource& a = Player("A");
    AudioSource& b = Player("B");
    a.clip = clip;
    a.Play();  // warm up
    b.PlayOneShot(clip);
    // Ten frames are 0.167 s, longer than the 0.1 s clip, so both sounds end and the ending path
    // is warmed up as well. Audio::Advance is called directly to keep the rest of the engine's
    // frame out of the count.
    for (int i = 0; i < 10; ++i) Audio::Advance(float(kFrame));
    // Counting starts here, after clips, players and the warm-up have made their allocations.
    alloc_counter::Scope scope;
    for (int round = 0; round < 50; ++round) {
        a.Play();
        b.PlayOneShot(clip, 0.7f);
        b.PlayOneShot(clip);
        // Four frames are 0.067 s, shorter than the clip, so the sounds of one round run on into
        // the next. That covers restarts, overlaps and natural ends in one loop.
        for (int i = 0; i < 4; ++i) Audio::Advance(float(kFrame));
        // Every third round stops the player by hand, so an early stop is counted as well as a
        // natural end.
        if (round % 3 == 0) a.Stop();
    }
    EXPECT_EQ(0, scope.allocations());
}

TEST_F(AudioTest, LoadsEveryClipOfAFolderAndReportsBadOnes) {
    const char* tmp = std::getenv("TROLVANE_TEST_TMP");
    const std::string dir = std::string(tmp ? tmp : "/tmp") + "/audio-load";
    // Files left by an earlier run would change the number of clips loaded below.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
        std::ofstream(dir + "/a.json") << R"({"beep": {"layers": [{"wave": "sine", "freq": 880, "duration": 0.1}]},
                                             "typo": {"layers": [{"wave": "sine", "frequency": 880}]}})";
        std::ofstream(dir + "/b.json") << "not json";
        std::ofstream(dir + "/noise.wav") << "RIFF....WAVEjunk";
        // A header that claims four gigabytes of samples over a file of a few bytes.
        std::ofstream truncated(dir + "/truncated.wav", std::ios::binary);
        const unsigned char header[] = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                        16, 0, 0, 0, 1, 0, 1, 0, 0x44, 0xac, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0,
                                        'd', 'a', 't', 'a', 0xff, 0xff, 0xff, 0xff, 1, 2, 3};
        truncated.write(reinterpret_cast<const char*>(header), sizeof header);
    }
    // This clip exists in memory and is not part of the count below; it is the source for
    // recorded.wav.
    AudioClip* rendered = Clip("rendered", 0.2f, 22050);
    ASSERT_TRUE(WriteWav(dir + "/recorded.wav", *rendered));
    // beep, recorded, and the one whole frame the truncated file really holds; the typo, the
    // broken JSON and the junk WAV are skipped.
    EXPECT_EQ(3, LoadAudioClips(dir));
    // A WAV clip is named after its file without the extension, while a JSON clip takes its key,
    // such as "beep".
    ASSERT_NE(nullptr, Assets::Find<AudioClip>("truncated"));
    // The frame count has to come from the bytes present in the file, not from the size stated in
    // its header.
    EXPECT_EQ(1u, Assets::Find<AudioClip>("truncated")->frames());
    AudioClip* beep = Assets::Find<AudioClip>("beep");
    ASSERT_NE(nullptr, beep);
    EXPECT_NEAR(0.12f, beep->length(), 0.002f) << "0.1 s gate and the default 0.02 s release";
    AudioClip* recorded = Assets::Find<AudioClip>("recorded");
    ASSERT_NE(nullptr, recorded);
    // 16-bit samples pass through WriteWav and the loader unchanged, so the comparison is exact.
    EXPECT_EQ(rendered->data(), recorded->data());
    EXPECT_EQ(22050, recorded->sampleRate());
    // A bad entry drops itself alone: "beep" comes from the same JSON file and was loaded.
    EXPECT_EQ(nullptr, Assets::Find<AudioClip>("typo"));
    // A missing folder gives 0 clips rather than an exception.
    EXPECT_EQ(0, LoadAudioClips(dir + "/missing"));
}

}  // namespace
