// The clip synthesizer, checked by measuring what it renders: pitch, length, level, spectrum.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "audio_levels.h"
#include "platform/audio/audio.h"
#include "platform/audio/audio_internal.h"

namespace {

using audio_internal::Pcm;

// Mono floats (channels summed) of [from, to) seconds of a clip.
std::vector<double> Mono(const Pcm& pcm, double from = 0, double to = 1e9) {
    // Seconds become frame indices here. A negative start is held to 0, and a start past the end
    // leaves the result empty.
    const size_t a = size_t(std::max(0.0, from) * pcm.sampleRate);
    // The default end of 1e9 s is held to 1e6 s before the conversion, still far beyond a clip's
    // end, so Frames() decides where reading stops.
    const size_t b = std::min(pcm.Frames(), size_t(std::min(to, 1e6) * pcm.sampleRate));
    std::vector<double> out;
    for (size_t f = a; f < b; ++f) {
        double s = 0;
        // Samples are interleaved: channel c of frame f sits at f * channels + c.
        for (int c = 0; c < pcm.channels; ++c) s += pcm.samples[f * size_t(pcm.channels) + size_t(c)];
        // Dividing by the channel count as well makes this an average, so the result stays within
        // -1..1 for stereo too.
        out.push_back(s / (32768.0 * pcm.channels));
    }
    return out;
}

// Magnitude spectrum of a Hann-windowed block zero-padded to a power of two (≥ 16384).
std::vector<double> Spectrum(const std::vector<double>& x, size_t& n) {
    // n is handed back because callers need it to turn a bin number into Hz. A block of 22050
    // samples, for example, gives n = 32768.
    n = 16384;
    while (n < x.size()) n *= 2;
    // Entries beyond the input stay 0, which is the padding. It makes the bins finer but adds no
    // resolution.
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < x.size(); ++i)
        a[i] = x[i] * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(std::max<size_t>(1, x.size() - 1))));
    // Puts the input in bit-reversed order, as the in-place transform below needs. j counts with
    // its highest bit first: for n = 8, i = 1, 2, 3 gives j = 4, 2, 6.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        // The test i < j swaps each pair once; without it the second visit would undo the swap.
        if (i < j) std::swap(a[i], a[j]);
    }
    // Each pass joins pairs of transforms of length len / 2 into one of length len, until a single
    // one covers all n points.
    for (size_t len = 2; len <= n; len <<= 1) {
        const auto w = std::polar(1.0, -2 * M_PI / double(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wn = 1;
            for (size_t k = 0; k < len / 2; ++k, wn *= w) {
                // u and v are copies taken before the writes, because both slots are overwritten
                // in place.
                const auto u = a[i + k], v = a[i + k + len / 2] * wn;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
    // The input is real, so the upper half mirrors the lower and is left out. Magnitudes are not
    // normalised, which suits the comparisons and ratios they are used for.
    std::vector<double> mag(n / 2);
    for (size_t k = 0; k < n / 2; ++k) mag[k] = std::abs(a[k]);
    return mag;
}

// The strongest frequency (Hz) of [from, to) seconds, refined between bins.
double DominantFrequency(const Pcm& pcm, double from = 0, double to = 1e9) {
    size_t n = 0;
    const auto mag = Spectrum(Mono(pcm, from, to), n);
    // Bin 0 is the constant offset and is skipped. Starting at 1 and stopping one short of the end
    // also keeps best - 1 and best + 1 inside the array.
    size_t best = 1;
    for (size_t k = 2; k + 1 < mag.size(); ++k)
        if (mag[k] > mag[best]) best = k;
    const double l = mag[best - 1], c = mag[best], r = mag[best + 1];
    // Fits a parabola through the peak and its neighbours and takes its top. With l, c, r = 1, 4,
    // 3 the shift is 0.5 * -2 / -4 = 0.25 bin towards r. Three equal values, as in silence, would
    // divide by zero, so the shift is then 0.
    const double shift = (l - 2 * c + r) != 0 ? 0.5 * (l - r) / (l - 2 * c + r) : 0;
    return (double(best) + shift) * pcm.sampleRate / double(n);
}

// Share of the spectral energy between lo and hi Hz.
double BandShare(const Pcm& pcm, double lo, double hi) {
    size_t n = 0;
    const auto mag = Spectrum(Mono(pcm), n);
    double band = 0, total = 0;
    // Starts at bin 1, so a constant offset counts neither in the band nor in the total.
    for (size_t k = 1; k < mag.size(); ++k) {
        const double f = double(k) * pcm.sampleRate / double(n), e = mag[k] * mag[k];
        total += e;
        // lo is included and hi is not, so neighbouring bands such as 30..250 and 250..4000 share
        // no bin.
        if (f >= lo && f < hi) band += e;
    }
    // Silence has no energy to share out and gives 0 instead of a division by zero.
    return total > 0 ? band / total : 0;
}


Pcm Render(const char* json) {
    Pcm pcm;
    std::string error;
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // A failed render still returns, so the caller's checks go on to run.
    EXPECT_TRUE(audio_internal::Synthesize(Json::parse(json), pcm, error)) << error << "\n" << json;
    return pcm;
}

using SynthTest = SilentAudioTest;

// The number of names must equal the number of clips in the content folder, so a clip added or
// removed there needs the same change here.
const char* const kGameClips[] = {
    "audioBackgrond", "audioRoadBonus", "audioButton",     "audioTapPlay",     "audioOpenBox",
    "audioSwipeMove", "audioSwipeUp",   "audioSwipeDown",  "audioUpSkis",      "audioCollider",
    "audioColliderDie", "audioSurprise", "audioShowMessage", "audioRocket",    "audioCable",
    "audioTrapoline", "audioBrokenGlass", "audioParReborn", "audioParColSkis", "audioBonusText",
    "audioEatBonusBox", "audioPoStart",  "audioPoNear",     "audioPoFar",
    // effects and voices outside the store: pick-ups, horns, race results
    "audioCoin", "audioEatItem", "audioHorn", "audioEffectWinLose",
    // the characters' voices on their page
    "audioHero001", "audioHero002", "audioHero003", "audioHero004", "audioHero005", "audioHero006", "audioHero007",
    "audioHero008", "audioHero009"};

TEST_F(SynthTest, EveryGameSoundIsSynthesizedAudibleAndNeverClips) {
    // An exact count catches an extra clip as well as a missing one; the loop then checks the
    // names.
    EXPECT_EQ(int(std::size(kGameClips)), LoadAudioClips(ContentPath("audio")));
    for (const char* name : kGameClips) {
        const AudioClip* clip = Assets::Find<AudioClip>(name);
        ASSERT_NE(nullptr, clip) << name;
        const bool music = std::string(name) == "audioBackgrond" || std::string(name) == "audioRoadBonus";
        const Levels l = Measure(clip->data());
        EXPECT_EQ(0, l.fullScale) << name;
        EXPECT_LE(l.peak, 0.98) << name;
        EXPECT_GE(l.peak, 0.25) << name << " uses too little of its range";
        // -30 dBFS is an RMS of about 0.032 of full scale.
        EXPECT_GE(Db(l.rms), -30.0) << name << " is too quiet to hear in a mix";
        if (music) {
            EXPECT_EQ(2, clip->channels()) << name;
            EXPECT_GE(clip->length(), 8.0f) << name;
            EXPECT_LE(clip->length(), 30.0f) << name;
        } else {
            EXPECT_GE(clip->length(), 0.04f) << name;
            EXPECT_LE(clip->length(), 2.0f) << name << ": an effect should be short";
        }
    }
}

TEST_F(SynthTest, RendersOfTheCoinJumpCrashAndMusicMeasureAsAuthored) {
    ASSERT_GT(LoadAudioClips(ContentPath("audio")), 0);
    const char* tmp = std::getenv("TROLVANE_TEST_TMP");
    const std::string dir = std::string(tmp ? tmp : "/tmp") + "/audio-renders";
    std::filesystem::create_directories(dir);
    // Copies a loaded clip into a Pcm so that the measuring helpers can read it. On the way it
    // writes a WAV to listen to and prints the measured values. An unknown name returns an empty
    // Pcm.
    auto pcmOf = [&](const char* name) {
        const AudioClip* clip = Assets::Find<AudioClip>(name);
        Pcm pcm;
        if (!clip) return pcm;
        pcm.channels = clip->channels();
        pcm.sampleRate = clip->sampleRate();
        pcm.samples = clip->data();
        EXPECT_TRUE(WriteWav(dir + "/" + name + ".wav", *clip));
        const Levels l = Measure(pcm.samples);
        std::printf("%-16s %6.3f s  peak %6.2f dBFS  rms %6.2f dBFS  dominant %7.1f Hz\n", name, pcm.Seconds(),
                    Db(l.peak), Db(l.rms), DominantFrequency(pcm));
        return pcm;
    };

    const Pcm coin = pcmOf("audioCoin");
    EXPECT_NEAR(1318.5, DominantFrequency(coin), 1318.5 * 0.01) << "the coin rings on E6";
    // 50 ms hold only about 49 cycles of this note, so its peak is broader than over the whole
    // clip, and the tolerance is 2% instead of 1%.
    EXPECT_NEAR(987.8, DominantFrequency(coin, 0.0, 0.05), 987.8 * 0.02) << "after a B5 grace note";

    const Pcm jump = pcmOf("audioSwipeUp");
    // Two short windows, one at the start and one late in the 0.22 s sound, are compared to show
    // the direction of the sweep.
    const double early = DominantFrequency(jump, 0.0, 0.05), late = DominantFrequency(jump, 0.10, 0.16);
    EXPECT_GT(late, early * 1.8) << "a jump sweeps upwards: " << early << " Hz then " << late << " Hz";
    EXPECT_NEAR(0.22, jump.Seconds(), 0.01);

    const Pcm crash = pcmOf("audioColliderDie");
    EXPECT_GT(BandShare(crash, 20, 200), 0.25) << "a crash has weight";
    EXPECT_GT(BandShare(crash, 1000, 20000), 0.05) << "and debris";
    EXPECT_LT(DominantFrequency(crash), 150.0);

    const Pcm music = pcmOf("audioBackgrond");
    // 8 bars of 4 beats at 60 / 124 s each make 15.484 s, to within one frame. A tail added after
    // the last bar would break this and the loop's timing.
    EXPECT_NEAR(8 * 4 * 60.0 / 124, music.Seconds(), 1.0 / music.sampleRate) << "eight bars at 124 a minute";
    // Seamless: the step from the last frame to the first is no bigger than steps inside.
    for (int c = 0; c < 2; ++c) {
        // The fixed 2 relies on the music being stereo, which the test above checks.
        const auto at = [&](size_t f) { return double(music.samples[f * 2 + size_t(c)]); };
        double largest = 0;
        // The largest step between neighbouring frames is the yardstick for the jump at the loop
        // point. A click there would stand out above it.
        for (size_t f = 1; f < music.Frames(); ++f) largest = std::max(largest, std::abs(at(f) - at(f - 1)));
        EXPECT_LE(std::abs(at(0) - at(music.Frames() - 1)), largest) << "channel " << c;
        EXPECT_GT(std::abs(at(0)) + std::abs(at(1)), 0.0) << "tails wrap round into the start";
    }
    EXPECT_GT(BandShare(music, 30, 250), 0.2) << "bass and kick";
    EXPECT_GT(BandShare(music, 250, 4000), 0.2) << "lead and arpeggio";
}

TEST_F(SynthTest, OscillatorsNotesAndSweepsAreInTune) {
    // from and to bound the measured part in seconds; hz is the strongest frequency expected
    // within it.
    struct Case { const char* json; double from, to, hz; };
    // How some expected values come about: the middle of a 200 to 800 Hz sweep is sqrt(200 * 800)
    // = 400 when exponential and (200 + 800) / 2 = 500 when linear. An arp step of 7 semitones
    // lifts C5 to 523.25 * 2^(7/12) = 783.99. The repeating arp is back at its first note, 300 Hz,
    // from 0.2 s. A transpose of 12 doubles E4 from 329.63 to 659.26.
    const Case cases[] = {
        {R"({"layers": [{"wave": "sine", "note": "A4", "duration": 0.5}]})", 0, 0.5, 440.0},
        {R"({"layers": [{"wave": "triangle", "note": "C5", "duration": 0.5}]})", 0, 0.5, 523.25},
        {R"({"layers": [{"wave": "square", "freq": 1000, "duty": 0.25, "duration": 0.5}]})", 0, 0.5, 1000.0},
        {R"({"layers": [{"wave": "saw", "note": "F#3", "duration": 0.5}]})", 0, 0.5, 185.0},
        {R"({"sampleRate": 22050, "layers": [{"wave": "sine", "note": "Bb2", "duration": 0.5}]})", 0, 0.5, 116.54},
        // an exponential sweep is at the geometric middle halfway through
        {R"({"layers": [{"wave": "sine", "freq": 200, "freqEnd": 800, "duration": 1.0}]})", 0.48, 0.52, 400.0},
        {R"({"layers": [{"wave": "sine", "freq": 200, "freqEnd": 800, "sweep": "linear", "duration": 1.0}]})",
         0.48, 0.52, 500.0},
        {R"({"layers": [{"wave": "sine", "note": "C5", "duration": 0.4, "arp": [0, 7], "arpStep": 0.2}]})", 0.25,
         0.4, 783.99},
        {R"({"layers": [{"wave": "sine", "freq": 300, "duration": 0.3, "arp": [0, 12], "arpStep": 0.1,
                          "arpRepeat": true}]})", 0.2, 0.3, 300.0},
        {R"({"music": {"tempo": 120, "bars": 1}, "instruments": {"i": {"wave": "sine"}},
             "tracks": [{"instrument": "i", "notes": "E4 - - - - - - - . . . . . . . .", "transpose": 12}]})",
         0.0, 0.5, 659.26},
    };
    for (const Case& c : cases) {
        const Pcm pcm = Render(c.json);
        // Neighbouring semitones are about 6% apart, so a 1% tolerance still tells a wrong note
        // from a right one.
        EXPECT_NEAR(c.hz, DominantFrequency(pcm, c.from, c.to), c.hz * 0.01) << c.json;
    }
}

TEST_F(SynthTest, EnvelopesFiltersLayersAndPatternsShapeTheSound) {
    // A note held for four steps of 0.125 s sounds for its gate and is silent after its release.
    const Pcm note = Render(R"({"music": {"tempo": 120, "bars": 1},
        "instruments": {"i": {"wave": "sine", "freq": 440, "gate": 1.0, "release": 0.05}},
        "tracks": [{"instrument": "i", "notes": "x - - - . . . . x . . . . . . ."}]})");
    // RMS of the part from a to b seconds, as a fraction of full scale. A window beyond the end of
    // the sound gives 0.
    auto rmsOf = [](const Pcm& p, double a, double b) {
        double sum = 0;
        const auto x = Mono(p, a, b);
        for (double v : x) sum += v * v;
        return x.empty() ? 0.0 : std::sqrt(sum / double(x.size()));
    };
    // The note fills steps 0 to 3, which is 0 to 0.5 s. The window keeps clear of its start and
    // its end.
    EXPECT_GT(rmsOf(note, 0.1, 0.45), 0.1);
    // The release of 0.05 s is over at 0.55 s, before this window opens.
    EXPECT_LT(rmsOf(note, 0.6, 0.95), 1e-4) << "released and silent";
    // The second x is step 8, and 8 * 0.125 = 1.0 s.
    EXPECT_GT(rmsOf(note, 1.0, 1.1), 0.1) << "the second hit";
    // One bar of four beats at 0.5 s each: the length comes from the bars, not from where the last
    // note ends.
    EXPECT_NEAR(2.0, note.Seconds(), 1e-4);

    // A pattern shorter than the loop repeats to fill it.
    const Pcm repeated = Render(R"({"music": {"tempo": 120, "bars": 2},
        "instruments": {"i": {"wave": "sine", "freq": 440, "gate": 1.0}},
        "tracks": [{"instrument": "i", "notes": "x . . . . . . ."}]})");
    // Eight steps last 1 s and the two bars last 4 s, so the hit comes round at 0, 1, 2 and 3 s.
    // The loop variable counts seconds.
    for (double beat : {0.0, 1.0, 2.0, 3.0}) EXPECT_GT(rmsOf(repeated, beat + 0.02, beat + 0.1), 0.05) << beat;

    // Filters: white noise through a low-pass keeps its lows, through a high-pass its highs.
    const Pcm low = Render(R"({"layers": [{"wave": "noise", "duration": 0.5, "filter": "lowpass", "cutoff": 500}]})");
    const Pcm high = Render(R"({"layers": [{"wave": "noise", "duration": 0.5, "filter": "highpass", "cutoff": 5000}]})");
    // Both bands reach an octave past the cutoff, 1000 Hz for 500 here and 2500 Hz for 5000 below,
    // to leave room for the filter's slope.
    EXPECT_GT(BandShare(low, 0, 1000), 0.9);
    EXPECT_GT(BandShare(high, 2500, 22050), 0.9);

    // Layers add up and the mix is brought to the clip's peak, however loud the layers are.
    const Pcm loud = Render(R"({"peak": 0.5, "layers": [{"wave": "square", "freq": 200, "duration": 0.2, "gain": 4},
                                                        {"wave": "square", "freq": 300, "duration": 0.2, "gain": 4}]})");
    // Two square waves at gain 4 could add up to 8 times full scale, so the mix has to be scaled
    // down before it becomes 16-bit samples.
    EXPECT_NEAR(0.5, Measure(loud.samples).peak, 0.001);

    // Echo repeats the sound later and lengthens the clip by its tail.
    const Pcm echoed = Render(R"({"echo": {"delay": 0.2, "feedback": 0.5, "mix": 0.5},
                                  "layers": [{"wave": "sine", "freq": 600, "duration": 0.05, "release": 0.01}]})");
    // The first echo starts after the 0.2 s delay, so this window lies over the repeat of the
    // first 0.05 s.
    EXPECT_GT(rmsOf(echoed, 0.2, 0.25), 0.2 * rmsOf(echoed, 0.0, 0.05));
    // The sound with its release is over at 0.06 s and the echo begins at 0.2 s, so the time
    // between must be almost silent.
    EXPECT_LT(rmsOf(echoed, 0.1, 0.18), 1e-3);
    // Without echo the clip would last about 0.06 s; the rest of its length is the tail.
    EXPECT_GT(echoed.Seconds(), 1.0f);

    // Noise is seeded: the same description renders the same samples.
    const char* noisy = R"({"layers": [{"wave": "noise", "freq": 3000, "duration": 0.1, "seed": 7}]})";
    // Two separate renders are compared sample by sample, so noise state carried over from one
    // render to the next would show up here.
    EXPECT_EQ(Render(noisy).samples, Render(noisy).samples);
}

TEST_F(SynthTest, BadDescriptionsAreRefusedNamingTheField) {
    // mentions is a piece of text that the error must contain, so that the writer of a clip can
    // find the field at fault.
    struct Case { const char* json; const char* mentions; };
    // Some limits are reached by combination. A 50 s layer repeated every 10 s has a third copy
    // that ends at 70 s, and 64 bars at tempo 30 last 512 s, both over 60 s. A loudness of -6 dB
    // asks for an RMS of about 0.5 over a whole second; with 5 ms of sound, that part would need
    // about 7 times full scale.
    const Case cases[] = {
        {R"([1, 2])", "object"},
        {R"({"layers": []})", "layers"},
        {R"({})", "layers"},
        {R"({"layers": [{"wave": "sine", "freq": 880}], "colour": 1})", "colour"},
        {R"({"layers": [{"wave": "organ"}]})", "wave"},
        {R"({"layers": [{"wave": "sine", "frequency": 440}]})", "frequency"},
        {R"({"layers": [{"wave": "sine", "freq": -5}]})", "freq"},
        {R"({"layers": [{"wave": "sine", "freq": "high"}]})", "freq"},
        {R"({"layers": [{"note": "H2"}]})", "note"},
        {R"({"layers": [{"duration": 1e9}]})", "duration"},
        {R"({"layers": [{"duration": 50, "repeat": 3, "every": 10}]})", "60 s"},
        {R"({"layers": [{"gain": 0}]})", "silent"},
        {R"({"channels": 6, "layers": [{}]})", "channels"},
        {R"({"layers": [{"filter": "notch"}]})", "filter"},
        {R"({"echo": {"feedback": 1.5}, "layers": [{}]})", "feedback"},
        {R"({"loudness": -3, "layers": [{}]})", "loudness"},
        {R"({"loudness": -20, "peak": 0.5, "layers": [{}]})", "give one"},
        {R"({"length": 1, "loudness": -6, "layers": [{"duration": 0.005}]})", "would peak"},
        {R"({"music": {"tempo": 120}, "instruments": {}, "tracks": []})", "tracks"},
        {R"({"music": {"tempo": 0}, "instruments": {"i": {}}, "tracks": [{"instrument": "i", "notes": "x"}]})", "tempo"},
        {R"({"music": {}, "instruments": {"i": {}}, "tracks": [{"instrument": "j", "notes": "x"}]})", "'j'"},
        {R"({"music": {}, "instruments": {"i": {}}, "tracks": [{"instrument": "i", "notes": "x Q9"}]})", "Q9"},
        {R"({"music": {}, "instruments": {"i": {}}, "tracks": [{"instrument": "i", "notes": "x:loud"}]})", "x:loud"},
        {R"({"music": {"bars": 64, "tempo": 30}, "instruments": {"i": {}}, "tracks": [{"instrument": "i", "notes": "x"}]})",
         "60 s"},
    };
    for (const Case& c : cases) {
        Pcm pcm;
        std::string error;
        EXPECT_FALSE(audio_internal::Synthesize(Json::parse(c.json), pcm, error)) << c.json;
        EXPECT_NE(std::string::npos, error.find(c.mentions)) << c.json << " -> " << error;
        // A refusal must leave no partly rendered samples behind.
        EXPECT_TRUE(pcm.samples.empty());
    }
    std::string error;
    // Here wave has the wrong type, a number where text belongs. The public function reports it by
    // returning null.
    EXPECT_EQ(nullptr, SynthesizeAudioClip("bad", Json::parse(R"({"layers": [{"wave": 3}]})"), &error));
    // The refused clip must not be registered under its name either, or a later lookup would find
    // it.
    EXPECT_EQ(nullptr, Assets::Find<AudioClip>("bad"));
}

}  // namespace
