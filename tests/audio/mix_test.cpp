// The mix between clips: one-shots read at one loudness, the music loops sit under them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "audio_levels.h"
#include "platform/audio/audio.h"

namespace {

struct ClipLevel {
    std::string name;
    double peakDb = 0, rmsDb = 0;  // dBFS over every sample of the clip
    int fullScale = 0;             // samples at the limit (a clipped render)
};

ClipLevel MeasureClip(const std::string& name, const AudioClip& clip) {
    const Levels m = Measure(clip.data());
    return {name, Db(m.peak), Db(m.rms), m.fullScale};
}

using MixTest = SilentAudioTest;

const char* const kMusic[] = {"audioBackgrond", "audioRoadBonus"};
const char* const kOneShots[] = {
    "audioButton",   "audioTapPlay",    "audioOpenBox",     "audioSwipeMove",   "audioSwipeUp",
    "audioSwipeDown", "audioUpSkis",    "audioCollider",    "audioColliderDie", "audioSurprise",
    "audioShowMessage", "audioRocket",  "audioCable",       "audioTrapoline",   "audioBrokenGlass",
    "audioParReborn", "audioParColSkis", "audioBonusText",  "audioEatBonusBox", "audioPoStart",
    "audioPoNear",    "audioPoFar",     "audioCoin",        "audioEatItem",     "audioHorn",
    "audioEffectWinLose"};

// The mix is levelled by RMS: every one-shot within ±3 dB of the others (the short ticks, coin
// and button, sit 1.5..2 dB under the rest by design, still inside the band), the music
// loops 6..8 dB under the typical one-shot and under every single one, and nothing clips.
TEST_F(MixTest, OneShotsShareALoudnessBandAboveTheMusicAndNoneClips) {
    ASSERT_GT(LoadAudioClips(ContentPath("audio")), 0);
    auto levelOf = [](const char* name) {
        const AudioClip* clip = Assets::Find<AudioClip>(name);
        EXPECT_NE(nullptr, clip) << name;
        const ClipLevel l = clip ? MeasureClip(name, *clip) : ClipLevel{name, -120, -120, 0};
        std::printf("%-18s rms %6.1f dBFS  peak %6.1f dBFS\n", name, l.rmsDb, l.peakDb);
        EXPECT_EQ(0, l.fullScale) << name << " clips";
        EXPECT_LE(l.peakDb, 20 * std::log10(0.98)) << name << " leaves no headroom";
        return l;
    };
    std::vector<double> oneShots;
    for (const char* name : kOneShots) oneShots.push_back(levelOf(name).rmsDb);
    std::sort(oneShots.begin(), oneShots.end());
    const double quietest = oneShots.front(), loudest = oneShots.back();
    const double median = oneShots[oneShots.size() / 2];
    EXPECT_LE(loudest - quietest, 6.0) << "one-shots from " << quietest << " to " << loudest << " dBFS";
    EXPECT_GE(quietest, median - 3.0);
    EXPECT_LE(loudest, median + 3.0);
    for (const char* name : kMusic) {
        const double music = levelOf(name).rmsDb;
        EXPECT_GE(median - music, 6.0) << name << " crowds the one-shots";
        EXPECT_LE(median - music, 8.0) << name << " is buried";
        EXPECT_GE(quietest - music, 4.0) << name << " masks the quietest one-shot";
    }
}

// A clip's loudness sets its RMS whatever its layer gains; without it the peak rules.
TEST_F(MixTest, LoudnessSetsTheRmsOfAClip) {
    const struct { const char* json; double rmsDb, peakDb; } cases[] = {
        {R"({"loudness": -20, "layers": [{"wave": "sine", "duration": 0.5, "gain": 0.1}]})", -20.0, -17.0},
        {R"({"loudness": -20, "layers": [{"wave": "sine", "duration": 0.5, "gain": 3.0}]})", -20.0, -17.0},
        {R"({"loudness": -12, "layers": [{"wave": "triangle", "duration": 0.5}]})", -12.0, -12.0 + 20 * std::log10(std::sqrt(3.0))},
        {R"({"layers": [{"wave": "sine", "duration": 0.5, "gain": 0.1}]})", 20 * std::log10(0.7 / std::sqrt(2.0)),
         20 * std::log10(0.7)},
    };
    for (const auto& c : cases) {
        std::string error;
        const AudioClip* clip = SynthesizeAudioClip("probe", Json::parse(c.json), &error);
        ASSERT_NE(nullptr, clip) << c.json << ": " << error;
        const ClipLevel l = MeasureClip("probe", *clip);
        // The 1 ms ramp in and 10 ms fade out take a little off the whole-clip RMS.
        EXPECT_NEAR(c.rmsDb, l.rmsDb, 0.2) << c.json;
        EXPECT_NEAR(c.peakDb, l.peakDb, 0.3) << c.json;
    }
}

}  // namespace
