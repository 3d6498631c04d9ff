// Synthesis speed of every game sound as a multiple of real time (seconds of sound made per
// second of work), and the cost of a frame with 64 sounds playing as a ratio to an idle
// frame, both measured in this run.

#include <chrono>
#include <cstdio>

#include "bench_util.h"
#include "platform/audio/audio.h"

// Loads the clips under a timer, sums the lengths of the named ones, then compares a frame of 64
// looping sources plus one coin sound with an idle frame. Audio has to be initialised before the
// load and stays up until the scene is cleared. The voice limit equals the number of looping
// sources, so each coin sound asks for one more than that.
int main() {
    SetLogQuiet(true);
    AudioSettings settings;
    settings.silent = true;
    settings.voices = 64;
    Audio::Init(settings);

    const auto start = bench::Clock::now();
    const int clips = LoadAudioClips(ContentPath("audio"));
    const double work = std::chrono::duration<double>(bench::Clock::now() - start).count();
    // Only names found in Assets add to the total, so a renamed clip lowers the multiple without
    // an error.
    double seconds = 0;
    for (const char* n : {"audioBackgrond", "audioRoadBonus", "audioButton", "audioTapPlay", "audioOpenBox",
                          "audioSwipeMove", "audioSwipeUp", "audioSwipeDown", "audioUpSkis", "audioCollider",
                          "audioColliderDie", "audioSurprise", "audioShowMessage", "audioRocket", "audioCable",
                          "audioTrapoline", "audioBrokenGlass", "audioParReborn", "audioParColSkis", "audioBonusText",
                          "audioEatBonusBox", "audioPoStart", "audioPoNear", "audioPoFar", "audioCoin", "audioEatItem",
                          "audioHorn", "audioEffectWinLose"})
        if (const AudioClip* c = Assets::Find<AudioClip>(n)) seconds += c->length();
    std::printf("audio_synth clips=%d audio_s=%.1f load_ms=%.1f realtime_multiple=%.0f\n", clips, seconds, work * 1e3,
                seconds / work);

    // The clips are looked up again after this reset, so the benchmark relies on Assets keeping
    // them.
    Engine::Reset();
    const double idle = bench::BestMeanMicros(2000, 5, [] { Engine::Frame(1.0 / 60); });
    AudioClip* coin = Assets::Find<AudioClip>("audioCoin");
    std::vector<AudioSource*> players;
    for (int i = 0; i < 64; ++i) {
        auto& s = GameObject::Create("Player")->AddComponent<AudioSource>();
        s.clip = Assets::Find<AudioClip>("audioBackgrond");
        s.loop = true;
        // Pitches run from 0.75 to about 1.0, so the sources read the shared clip at different
        // rates.
        s.pitch = 0.75f + 0.004f * float(i);
        s.Play();
        players.push_back(&s);
    }
    int frame = 0;
    const double busy = bench::BestMeanMicros(2000, 5, [&] {
        players[size_t(frame++ % 64)]->PlayOneShot(coin, 0.8f);
        Engine::Frame(1.0 / 60);
    });
    std::printf("audio_frame sources=64 one_shot_per_frame=1 frame_us=%.2f idle_frame_us=%.3f ratio=%.1f\n", busy, idle,
                busy / idle);
    // The sources are cleared before the audio they play through shuts down.
    Engine::Reset();
    Audio::Shutdown();
    return 0;
}
