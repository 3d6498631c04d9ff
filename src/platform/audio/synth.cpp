// The clip synthesizer: every sound of the game is built at load from a small description in
// content/audio/*.json (oscillators, noise, envelopes, sweeps, filters, layers, echo, and
// music loops from note patterns). The format is documented in content/audio/README.md.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/audio/audio_internal.h"

namespace audio_internal {
namespace {

using Json = nlohmann::ordered_json;

// Turns a JSON clip description into levelled 16-bit samples. Synthesize reads the clip's own
// fields and hands layers to ParseLayer, then renders into one shared float Canvas: RenderMusic
// places notes on a step grid, RenderLayer places plain layers, and both end in RenderNote, which
// adds to what is already there. Echo, DC removal, end fades and levelling then run over the whole
// mix in that order. Parsing and rendering report failure by returning false with a message in
// error, and the output is filled only once all of it has succeeded.
constexpr double kPi = 3.14159265358979323846;
constexpr float kMaxSeconds = 60.0f;  // longer clips are refused: they would hold megabytes
constexpr float kMaxLoudnessPeak = 0.98f;  // the highest peak a clip levelled by loudness may reach

enum class Wave { sine, square, triangle, saw, noise };
enum class FilterType { none, lowpass, highpass, bandpass };

// One sound generator: an oscillator or noise through a filter, shaped by an envelope.
struct Layer {
    Wave wave = Wave::sine;
    float freq = 440.0f;       // Hz; for noise the sample-and-hold rate (0 = white noise)
    float freqEnd = -1.0f;     // Hz at the end of the sweep; < 0 = no sweep
    float sweepTime = -1.0f;   // seconds; < 0 = the gate length
    bool sweepLinear = false;  // exponential (musical) sweep unless set
    float duty = 0.5f;         // square wave high fraction
    float start = 0.0f;        // seconds into the clip
    float duration = 0.1f;     // gate length, seconds; the release follows it
    float attack = 0.002f, decay = 0.0f, sustain = 1.0f, release = 0.02f;
    float gain = 1.0f;
    float pan = 0.0f;          // -1 left .. 1 right (stereo clips)
    FilterType filter = FilterType::none;
    float cutoff = 1000.0f, cutoffEnd = -1.0f, q = 0.707f;
    float vibratoRate = 0.0f, vibratoDepth = 0.0f;  // Hz, semitones
    std::vector<float> arp;    // semitone offsets stepped through every arpStep seconds
    float arpStep = 0.05f;
    bool arpRepeat = false;
    int repeat = 1;            // the layer sounds this many times...
    float every = 0.1f;        // ...this many seconds apart...
    float repeatGain = 1.0f;   // ...each repetition this much quieter
    float drive = 0.0f;        // tanh saturation amount; 0 = clean
    float gate = 0.9f;         // instruments: fraction of the held steps the note sounds
    uint32_t seed = 1;
};

// Ties a JSON key to a Layer member and its allowed range, so ParseLayer can handle all plain
// float fields with one loop.
struct FloatField {
    const char* key;
    float Layer::*member;
    float min, max;
};

// The minimums do more than limit taste. Those of freqEnd, sweepTime and cutoffEnd are above zero,
// so a file cannot supply the negative "not set" value, and those of q and arpStep keep RenderNote
// from dividing by zero. A new float field needs only a Layer member and a row here.
const FloatField kLayerFloats[] = {
    {"freq", &Layer::freq, 0.0f, 20000.0f},
    {"freqEnd", &Layer::freqEnd, 1.0f, 20000.0f},
    {"sweepTime", &Layer::sweepTime, 0.001f, kMaxSeconds},
    {"duty", &Layer::duty, 0.05f, 0.95f},
    {"start", &Layer::start, 0.0f, kMaxSeconds},
    {"duration", &Layer::duration, 0.0f, kMaxSeconds},
    {"attack", &Layer::attack, 0.0f, 10.0f},
    {"decay", &Layer::decay, 0.0f, 10.0f},
    {"sustain", &Layer::sustain, 0.0f, 1.0f},
    {"release", &Layer::release, 0.0f, 10.0f},
    {"gain", &Layer::gain, 0.0f, 4.0f},
    {"pan", &Layer::pan, -1.0f, 1.0f},
    {"cutoff", &Layer::cutoff, 10.0f, 20000.0f},
    {"cutoffEnd", &Layer::cutoffEnd, 10.0f, 20000.0f},
    {"q", &Layer::q, 0.3f, 20.0f},
    {"vibratoRate", &Layer::vibratoRate, 0.0f, 50.0f},
    {"vibratoDepth", &Layer::vibratoDepth, 0.0f, 12.0f},
    {"arpStep", &Layer::arpStep, 0.005f, 5.0f},
    {"every", &Layer::every, 0.0f, 10.0f},
    {"repeatGain", &Layer::repeatGain, 0.0f, 2.0f},
    {"drive", &Layer::drive, 0.0f, 20.0f},
    {"gate", &Layer::gate, 0.05f, 1.0f},
};

// Writes out only on success, so a caller's default survives a refused value. JSON integers are
// accepted as well as fractions.
bool ReadNumber(const Json& v, const char* key, float min, float max, float& out, std::string& error) {
    if (!v.is_number()) {
        error = std::string("'") + key + "' must be a number";
        return false;
    }
    const double x = v.get<double>();
    if (!std::isfinite(x) || x < min || x > max) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "'%s' = %g is outside %g..%g", key, x, double(min), double(max));
        error = buf;
        return false;
    }
    out = float(x);
    return true;
}

// "A4" = 440 Hz; sharps '#', flats 'b'; octaves -1..9. False when the text is not a note.
bool ParseNote(std::string_view text, float& freq) {
    if (text.empty()) return false;
    // Semitones are counted from C because octave numbers change at C, not at A.
    static const int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    const char letter = text[0];
    if (letter < 'A' || letter > 'G') return false;
    int semitone = kSemitone[letter - 'A'];
    size_t i = 1;
    if (i < text.size() && (text[i] == '#' || text[i] == 'b')) {
        // The shift may leave the 0..11 range and still be right: "B#4" gives 12, which lands on
        // the same pitch as C5, and "Cb4" gives -1, the pitch of B3.
        semitone += text[i] == '#' ? 1 : -1;
        ++i;
    }
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    // Exactly one digit must remain, so both a missing octave and trailing text are refused.
    if (i + 1 != text.size() || text[i] < '0' || text[i] > '9') return false;
    const int octave = (negative ? -1 : 1) * (text[i] - '0');
    // MIDI numbering, where A4 is 69: 12 * (4 + 1) + 9 = 69, which gives 440 Hz. C4 gives 60,
    // about 261.63 Hz.
    const int midi = 12 * (octave + 1) + semitone;
    freq = float(440.0 * std::pow(2.0, (midi - 69) / 12.0));
    return true;
}

// Overwrites just the fields present in def, so the caller passes a Layer holding the defaults.
// Unknown keys are refused, which makes a misspelt field an error instead of a silent default.
// After a failure the layer may be partly filled and should be dropped.
bool ParseLayer(const Json& def, Layer& layer, std::string& error) {
    if (!def.is_object()) {
        error = "a layer must be an object";
        return false;
    }
    for (auto it = def.begin(); it != def.end(); ++it) {
        const std::string& key = it.key();
        const Json& v = it.value();
        bool known = false;
        for (const FloatField& f : kLayerFloats) {
            if (key == f.key) {
                if (!ReadNumber(v, f.key, f.min, f.max, layer.*f.member, error)) return false;
                known = true;
                break;
            }
        }
        if (known) continue;
        if (key == "wave") {
            static const std::pair<const char*, Wave> kWaves[] = {{"sine", Wave::sine},
                {"square", Wave::square}, {"triangle", Wave::triangle}, {"saw", Wave::saw},
                {"noise", Wave::noise}};
            const std::string name = v.is_string() ? v.get<std::string>() : "";
            auto found = std::find_if(std::begin(kWaves), std::end(kWaves),
                                      [&](const auto& w) { return name == w.first; });
            if (found == std::end(kWaves)) {
                error = "'wave' must be sine, square, triangle, saw or noise";
                return false;
            }
            layer.wave = found->second;
        } else if (key == "note") {
            // Writes the same member as "freq". The JSON type keeps document order, so if a layer
            // has both, the later one wins.
            if (!v.is_string() || !ParseNote(v.get<std::string>(), layer.freq)) {
                error = "'note' must be a note name such as \"A4\" or \"F#5\"";
                return false;
            }
        } else if (key == "sweep") {
            if (v != "exp" && v != "linear") {
                error = "'sweep' must be \"exp\" or \"linear\"";
                return false;
            }
            layer.sweepLinear = v == "linear";
        } else if (key == "filter") {
            static const std::pair<const char*, FilterType> kTypes[] = {{"none", FilterType::none},
                {"lowpass", FilterType::lowpass}, {"highpass", FilterType::highpass},
                {"bandpass", FilterType::bandpass}};
            const std::string name = v.is_string() ? v.get<std::string>() : "";
            auto found = std::find_if(std::begin(kTypes), std::end(kTypes),
                                      [&](const auto& t) { return name == t.first; });
            if (found == std::end(kTypes)) {
                error = "'filter' must be none, lowpass, highpass or bandpass";
                return false;
            }
            layer.filter = found->second;
        } else if (key == "arp") {
            if (!v.is_array() || v.empty() || v.size() > 64) {
                error = "'arp' must be a list of 1..64 semitone offsets";
                return false;
            }
            layer.arp.clear();
            for (const Json& s : v) {
                float semis = 0;
                if (!ReadNumber(s, "arp", -48.0f, 48.0f, semis, error)) return false;
                layer.arp.push_back(semis);
            }
        } else if (key == "arpRepeat") {
            if (!v.is_boolean()) {
                error = "'arpRepeat' must be true or false";
                return false;
            }
            layer.arpRepeat = v.get<bool>();
        } else if (key == "repeat" || key == "seed") {
            float x = 0;
            if (!ReadNumber(v, key.c_str(), key == "repeat" ? 1.0f : 0.0f,
                            key == "repeat" ? 256.0f : 1e9f, x, error))
                return false;
            // The fraction is dropped: a repeat of 2.7 plays twice.
            if (key == "repeat") layer.repeat = int(x);
            else layer.seed = uint32_t(x);
        } else if (key == "comment") {
            // free text for the author
        } else {
            error = "unknown layer field '" + key + "'";
            return false;
        }
    }
    return true;
}

// A float canvas the layers are mixed into; `wrap` makes tails past the end continue at the
// start, which is what a seamless loop needs.
struct Canvas {
    int channels = 1;
    int rate = 44100;
    // Counts samples per channel. It must be above zero before rendering, since wrapped positions
    // are taken modulo this value.
    size_t frames = 0;
    bool wrap = false;
    // Interleaved, frames * channels values; frame f of channel c is at f * channels + c.
    std::vector<float> data;
};

// Takes the phase t in 0..1 and the phase step per sample dt, and returns a correction that is
// non-zero only within one step of the jump. It runs up to +1 just before the jump and starts from
// -1 just after it, so a step from -1 to 1 meets at 0 from both sides. Add it for a rising jump,
// subtract it for a falling one. With dt = 0 neither branch is taken, so nothing is divided by
// zero.
double PolyBlep(double t, double dt) {
    // Band-limits the jump of a square or saw at phase 0 so high notes do not alias harshly.
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

// The state must never be zero: shifts and xors of zero give zero again, and the output would
// stick at -1.
struct Xorshift {
    uint32_t state = 1;
    // Uniform in [-1, 1).
    float Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The top 24 bits are used because a float holds 24-bit integers exactly. 0 maps to -1,
        // 8388608 to 0, and the largest value stays just below 1.
        return float(state >> 8) * (2.0f / 16777216.0f) - 1.0f;
    }
};

// Gives the level while the note is held: a linear rise to 1, a squared fall to sustain, then a
// constant. The release is left to RenderNote. With attack 0.01, decay 0.1 and sustain 0.5, t =
// 0.06 is halfway down the decay, so the level is 0.5 + 0.5 * 0.25 = 0.625. Zero attack or decay
// skips its branch and so its division.
float EnvelopeLevel(const Layer& l, double t) {
    if (t < l.attack) return float(t / l.attack);
    const double d = t - l.attack;
    if (d < l.decay) {
        const double x = 1.0 - d / l.decay;
        return float(l.sustain + (1.0 - l.sustain) * x * x);
    }
    return l.sustain;
}

// Renders one sounding of `layer` at `freq`, starting `startSec` into the canvas and held for
// `gateSec` before its release.
void RenderNote(const Layer& layer, double startSec, double gateSec, float freq, float gain,
                uint32_t seed, Canvas& canvas) {
    const double rate = canvas.rate;
    const size_t total = size_t(std::ceil((gateSec + layer.release) * rate));
    const long long first = std::llround(startSec * rate);
    // The 1 ms floor keeps the division by sweepTime valid when the gate length is zero.
    const double sweepTime = layer.sweepTime > 0 ? layer.sweepTime : std::max(gateSec, 1e-3);
    // The sweep keeps its interval when an instrument plays another pitch. A layer going from 200
    // to 100 Hz, played at 400 Hz, ends at 200 Hz.
    const double freqEnd = layer.freqEnd > 0 ? layer.freqEnd * (freq / std::max(layer.freq, 1e-3f)) : freq;
    const double cutoffEnd = layer.cutoffEnd > 0 ? layer.cutoffEnd : layer.cutoff;
    // The release starts from the level reached when the gate closes. A note shorter than its
    // attack or decay therefore fades from where it is, without a jump.
    const float gateLevel = EnvelopeLevel(layer, gateSec);
    // The angle runs from 0 to a quarter turn: pan -1 gives gains 1 and 0, pan 0 gives about 0.707
    // on both sides, pan 1 gives 0 and 1. A mono canvas ignores them.
    const double panAngle = (layer.pan + 1.0) * 0.25 * kPi;  // constant-power pan
    const float panGain[2] = {float(std::cos(panAngle)), float(std::sin(panAngle))};

    // The multiplication spreads neighbouring seeds far apart. The same seed gives the same noise,
    // so a clip renders alike each time it is loaded.
    Xorshift rng{seed * 2654435761u + 0x9e3779b9u};
    if (rng.state == 0) rng.state = 1;
    double phase = 0.0;
    float held = rng.Next();
    double ic1 = 0.0, ic2 = 0.0;  // filter state
    const double k = 1.0 / layer.q;
    double a1 = 0.0, a2 = 0.0, a3 = 0.0;  // filter coefficients

    for (size_t i = 0; i < total; ++i) {
        const double t = double(i) / rate;
        // Clamped at 1, so after the sweep the pitch and cutoff stay at their end values through
        // the rest of the note and its release.
        const double u = std::min(t / sweepTime, 1.0);

        double f = freq;
        // Halfway from 400 to 100 Hz the exponential sweep is at 200 Hz and the linear one at 250
        // Hz. When freq is 0, freqEnd is 0 too, so this test also keeps the ratio from dividing by
        // zero.
        if (freqEnd != freq)
            f = layer.sweepLinear ? freq + (freqEnd - freq) * u : freq * std::pow(freqEnd / freq, u);
        if (!layer.arp.empty()) {
            // With offsets 0, 4, 7 and an arpStep of 0.05, t = 0.17 is step 3. A repeating arp
            // goes back to offset 0, otherwise the last offset, 7, is held.
            size_t step = size_t(t / layer.arpStep);
            step = layer.arpRepeat ? step % layer.arp.size() : std::min(step, layer.arp.size() - 1);
            f *= std::exp2(layer.arp[step] / 12.0);
        }
        if (layer.vibratoDepth > 0)
            f *= std::exp2(layer.vibratoDepth * std::sin(2.0 * kPi * layer.vibratoRate * t) / 12.0);

        // At most half a cycle per sample, the highest pitch the sample rate can carry. The cap
        // also keeps the two PolyBlep windows from overlapping and lets one subtraction wrap the
        // phase.
        const double dt = std::min(f / rate, 0.5);
        double v = 0.0;
        switch (layer.wave) {
        case Wave::sine: v = std::sin(2.0 * kPi * phase); break;
        case Wave::square: {
            v = phase < layer.duty ? 1.0 : -1.0;
            // The square rises at phase 0 and falls at phase duty, so one correction is added and
            // the other, with the phase shifted to put the fall at 0, is subtracted.
            v += PolyBlep(phase, dt);
            v -= PolyBlep(std::fmod(phase + 1.0 - layer.duty, 1.0), dt);
            // The mean of the raw wave is duty - (1 - duty). For a duty of 0.25 that is -0.5, so
            // the levels become 1.5 and -0.5 and average to zero.
            v -= 2.0 * layer.duty - 1.0;  // a narrow pulse carries a DC offset; remove it
            break;
        }
        // Has corners but no jumps, so it needs no PolyBlep correction.
        case Wave::triangle: v = 4.0 * std::fabs(phase - 0.5) - 1.0; break;
        case Wave::saw: v = 2.0 * phase - 1.0 - PolyBlep(phase, dt); break;
        case Wave::noise:
            // At rate 0 the phase never advances and the wrap below never draws a new value, so
            // white noise draws one per sample here. At 11025 Hz on a 44100 Hz canvas a value is
            // held for four samples.
            if (f <= 0.0) held = rng.Next();
            v = held;
            break;
        }
        phase += dt;
        if (phase >= 1.0) {
            phase -= 1.0;
            if (layer.wave == Wave::noise) held = rng.Next();
        }

        // Dividing by tanh(drive) keeps an input of 1 at 1, so drive bends the shape without
        // lowering full-scale peaks. With drive 3, an input of 0.5 becomes about 0.91. It comes
        // before the filter, so the filter can also tame the harmonics it adds.
        if (layer.drive > 0) v = std::tanh(layer.drive * v) / std::tanh(double(layer.drive));

        if (layer.filter != FilterType::none) {
            // Topology-preserving state-variable filter: stable under fast cutoff sweeps. Its
            // coefficients follow a sweep every 16 samples, finely enough to be inaudible.
            if (i % 16 == 0 && (i == 0 || cutoffEnd != layer.cutoff)) {
                double fc = cutoffEnd != layer.cutoff ? layer.cutoff * std::pow(cutoffEnd / layer.cutoff, u)
                                                      : layer.cutoff;
                // tan grows without bound as the cutoff nears half the sample rate, so it is held
                // below that. At 8000 Hz a cutoff of 20000 becomes 3600.
                fc = std::min(fc, 0.45 * rate);
                const double g = std::tan(kPi * fc / rate);
                a1 = 1.0 / (1.0 + g * (g + k));
                a2 = g * a1;
                a3 = g * a2;
            }
            // Both outputs are computed from the old state before either integrator is updated;
            // swapping these steps would change the filter. v2 is the low band, v1 the middle
            // band, and what remains of the input after removing k * v1 and v2 is the high band.
            const double v3 = v - ic2;
            const double v1 = a1 * ic1 + a2 * v3;
            const double v2 = ic2 + a2 * ic1 + a3 * v3;
            ic1 = 2.0 * v1 - ic1;
            ic2 = 2.0 * v2 - ic2;
            v = layer.filter == FilterType::lowpass    ? v2
                : layer.filter == FilterType::bandpass ? v1
                                                       : v - k * v1 - v2;
        }

        float env = 0.0f;
        // The release falls as a square: halfway through it, the level is a quarter of gateLevel.
        // A release of zero never reaches the division.
        if (t < gateSec) {
            env = EnvelopeLevel(layer, t);
        } else if (layer.release > 0) {
            const double x = 1.0 - (t - gateSec) / layer.release;
            env = gateLevel * float(x * x);
        }
        const float s = float(v) * env * gain * layer.gain;

        long long frame = first + (long long)i;
        if (canvas.wrap) {
            // A tail past the end is added at the start, and a note longer than the loop folds
            // over it several times.
            frame %= (long long)canvas.frames;
        } else if (frame >= (long long)canvas.frames) {
            // Frames only increase, so once one is past the end the rest of the note is too.
            break;
        }
        float* out = &canvas.data[size_t(frame) * size_t(canvas.channels)];
        if (canvas.channels == 1) {
            out[0] += s;
        } else {
            out[0] += s * panGain[0];
            out[1] += s * panGain[1];
        }
    }
}

// Whole-layer end time in seconds, repetitions and release included.
double LayerEnd(const Layer& l) {
    // A layer starting at 0 with repeat 3, every 0.1, duration 0.1 and release 0.02 ends at 0.32
    // s. The first sounding needs no gap, hence repeat - 1.
    return l.start + double(l.repeat - 1) * l.every + l.duration + l.release;
}

// The first sounding has full gain and repeatGain compounds after it: 0.5 gives 1, 0.5, 0.25. Each
// repetition gets its own seed, so repeated noise bursts are not identical copies.
void RenderLayer(const Layer& layer, Canvas& canvas) {
    float gain = 1.0f;
    for (int r = 0; r < layer.repeat; ++r) {
        RenderNote(layer, layer.start + double(r) * layer.every, layer.duration, layer.freq, gain,
                   layer.seed + uint32_t(r) * 7919u, canvas);
        gain *= layer.repeatGain;
    }
}

struct Echo {
    float delay = 0.0f, feedback = 0.0f, mix = 0.0f;
    // Number of audible repeats (each `feedback` times the one before).
    int Taps() const {
        // The defaults land here, so an echo lacking a delay or a mix does nothing.
        if (delay <= 0 || mix <= 0) return 0;
        int taps = 1;
        float level = mix;
        // Counting stops once the next repeat would be at or below 0.002, or at 32. A mix and
        // feedback of 0.5 give 8 taps: the eighth is at about 0.0039 and a ninth would be about
        // 0.00195.
        while (taps < 32 && level * feedback > 0.002f) {
            level *= feedback;
            ++taps;
        }
        return taps;
    }
};

bool ParseEcho(const Json& v, Echo& echo, std::string& error) {
    if (!v.is_object()) {
        error = "'echo' must be an object";
        return false;
    }
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (it.key() == "delay") {
            if (!ReadNumber(it.value(), "echo.delay", 0.01f, 2.0f, echo.delay, error)) return false;
        } else if (it.key() == "feedback") {
            if (!ReadNumber(it.value(), "echo.feedback", 0.0f, 0.9f, echo.feedback, error)) return false;
        } else if (it.key() == "mix") {
            if (!ReadNumber(it.value(), "echo.mix", 0.0f, 1.0f, echo.mix, error)) return false;
        } else {
            error = "unknown echo field '" + it.key() + "'";
            return false;
        }
    }
    return true;
}

// Sums delayed copies of the dry mix, one for each tap. On a canvas that does not wrap, repeats
// past the end are lost, which is why Synthesize lengthens such clips when no length is given.
void ApplyEcho(const Echo& echo, Canvas& canvas) {
    const int taps = echo.Taps();
    if (taps == 0) return;
    const size_t delayFrames = size_t(std::lround(echo.delay * canvas.rate));
    const size_t n = canvas.frames;
    const int ch = canvas.channels;
    // Echoes collect in a separate buffer, so later taps read the dry signal and not earlier
    // echoes; feedback is already accounted for in level.
    std::vector<float> wet(canvas.data.size(), 0.0f);
    float level = echo.mix;
    for (int k = 1; k <= taps; ++k, level *= echo.feedback) {
        const size_t shift = delayFrames * size_t(k);
        for (size_t i = 0; i < n; ++i) {
            size_t src;
            if (canvas.wrap) {
                // n is added before subtracting because the indices are unsigned. With n = 100,
                // shift = 130 and i = 10, the source is (10 + 100 - 30) % 100 = 80.
                src = (i + n - shift % n) % n;
            } else {
                if (i < shift) continue;
                src = i - shift;
            }
            for (int c = 0; c < ch; ++c) wet[i * ch + c] += level * canvas.data[src * ch + c];
        }
    }
    for (size_t i = 0; i < wet.size(); ++i) canvas.data[i] += wet[i];
}

// A one-pole high-pass at about 15 Hz on the mix: sample-and-hold noise and drive leave
// sub-sonic drift that only costs headroom. A loop runs it twice round so its filter state
// at the seam is the settled one and the loop stays seamless.
void RemoveDc(Canvas& canvas) {
    // The pole sits just below 1 and depends on the sample rate: about 0.9979 at 44100 Hz.
    const double r = 1.0 - 2.0 * kPi * 15.0 / canvas.rate;
    const int ch = canvas.channels;
    for (int c = 0; c < ch; ++c) {
        double x1 = 0.0, y1 = 0.0;
        const int passes = canvas.wrap ? 2 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            // The first pass over a loop must leave the data alone, since the second pass has to
            // filter the same input with the settled state.
            const bool write = pass == passes - 1;
            for (size_t i = 0; i < canvas.frames; ++i) {
                const double x = canvas.data[i * ch + c];
                const double y = x - x1 + r * y1;
                x1 = x;
                y1 = y;
                if (write) canvas.data[i * ch + c] = float(y);
            }
        }
    }
}

// A music loop: instruments (layer templates) play note patterns on a step grid.
bool RenderMusic(const Json& def, Canvas& canvas, double& loopSeconds, std::string& error) {
    // Indexing a const JSON object requires the key to exist, so the caller must check for "music"
    // first.
    const Json& music = def["music"];
    if (!music.is_object()) {
        error = "'music' must be an object";
        return false;
    }
    // The defaults give 4 * 4 * 4 = 64 steps of 0.125 s, an 8 s loop.
    float tempo = 120, bars = 4, beatsPerBar = 4, stepsPerBeat = 4;
    for (auto it = music.begin(); it != music.end(); ++it) {
        const std::string& key = it.key();
        bool ok = key == "tempo"         ? ReadNumber(it.value(), "music.tempo", 30, 300, tempo, error)
                  : key == "bars"        ? ReadNumber(it.value(), "music.bars", 1, 64, bars, error)
                  : key == "beatsPerBar" ? ReadNumber(it.value(), "music.beatsPerBar", 1, 16, beatsPerBar, error)
                  : key == "stepsPerBeat" ? ReadNumber(it.value(), "music.stepsPerBeat", 1, 16, stepsPerBeat, error)
                                         : (error = "unknown music field '" + key + "'", false);
        if (!ok) return false;
    }
    // Counts are read as floats and rounded down, so 4.5 bars means 4. Their minimum of 1 keeps
    // the divisor above zero.
    const double stepSec = 60.0 / tempo / std::floor(stepsPerBeat);
    const size_t steps = size_t(std::floor(bars) * std::floor(beatsPerBar) * std::floor(stepsPerBeat));
    loopSeconds = double(steps) * stepSec;
    if (loopSeconds > kMaxSeconds) {
        error = "the music loop is longer than 60 s";
        return false;
    }
    // The frame count is rounded once for the whole loop, and note starts are computed from
    // stepSec, so rounding errors do not build up from step to step.
    canvas.frames = size_t(std::llround(loopSeconds * canvas.rate));
    canvas.data.assign(canvas.frames * size_t(canvas.channels), 0.0f);

    // A missing key becomes an empty value, so absent tracks fail the check below. The const
    // references keep these temporaries alive to the end of the function.
    const Json& instruments = def.contains("instruments") ? def["instruments"] : Json::object();
    const Json& tracks = def.contains("tracks") ? def["tracks"] : Json::array();
    if (!instruments.is_object() || !tracks.is_array() || tracks.empty()) {
        error = "a music clip needs an 'instruments' object and a non-empty 'tracks' list";
        return false;
    }
    std::vector<std::pair<std::string, Layer>> parsed;
    for (auto it = instruments.begin(); it != instruments.end(); ++it) {
        Layer layer;
        if (!ParseLayer(it.value(), layer, error)) {
            error = "instrument '" + it.key() + "': " + error;
            return false;
        }
        parsed.emplace_back(it.key(), std::move(layer));
    }

    // Runs on across tracks and offsets each note's seed, so repeated noise hits differ. Adding a
    // note to one track therefore changes the noise of notes rendered after it.
    uint32_t noteIndex = 0;
    for (size_t ti = 0; ti < tracks.size(); ++ti) {
        const Json& track = tracks[ti];
        const std::string where = "track " + std::to_string(ti);
        if (!track.is_object() || !track.contains("instrument") || !track["instrument"].is_string() ||
            !track.contains("notes") || !track["notes"].is_string()) {
            error = where + ": needs 'instrument' and 'notes' strings";
            return false;
        }
        const std::string instrumentName = track["instrument"];
        auto inst = std::find_if(parsed.begin(), parsed.end(),
                                 [&](const auto& p) { return p.first == instrumentName; });
        if (inst == parsed.end()) {
            error = where + ": unknown instrument '" + instrumentName + "'";
            return false;
        }
        float trackGain = 1, transpose = 0;
        for (auto it = track.begin(); it != track.end(); ++it) {
            const std::string& key = it.key();
            if (key == "instrument" || key == "notes" || key == "comment") continue;
            bool ok = key == "gain"        ? ReadNumber(it.value(), "gain", 0, 4, trackGain, error)
                      : key == "transpose" ? ReadNumber(it.value(), "transpose", -48, 48, transpose, error)
                                           : (error = "unknown track field '" + key + "'", false);
            if (!ok) {
                error = where + ": " + error;
                return false;
            }
        }
        const Layer& instrument = inst->second;

        // Tokens, one per step: a note ("E5", optional ":gain"), "x" (the instrument's own
        // pitch), "." (rest) or "-" (hold the previous note); "|" only marks bars.
        struct Token { bool rest = true, hold = false; float freq = 0, gain = 1; };
        std::vector<Token> tokens;
        const std::string& text = track["notes"].get_ref<const std::string&>();
        size_t pos = 0;
        while (pos < text.size()) {
            while (pos < text.size() && std::isspace((unsigned char)text[pos])) ++pos;
            size_t end = pos;
            while (end < text.size() && !std::isspace((unsigned char)text[end])) ++end;
            if (end == pos) break;
            std::string_view word(text.data() + pos, end - pos);
            pos = end;
            // A bar mark takes up no step, so it can stand anywhere without shifting the rhythm.
            if (word == "|") continue;
            Token tok;
            if (word == ".") {
            } else if (word == "-") {
                tok.rest = false;
                tok.hold = true;
            } else {
                std::string_view pitch = word;
                const size_t colon = word.find(':');
                if (colon != std::string_view::npos) {
                    pitch = word.substr(0, colon);
                    char* parseEnd = nullptr;
                    const std::string g(word.substr(colon + 1));
                    tok.gain = std::strtof(g.c_str(), &parseEnd);
                    // "E5:0.5" plays at half gain, while "E5:" and "E5:0.5z" are refused. The
                    // range test is written as a negation so that a parsed NaN fails as well.
                    if (g.empty() || *parseEnd != '\0' || !(tok.gain >= 0 && tok.gain <= 4)) {
                        error = where + ": bad note gain in '" + std::string(word) + "'";
                        return false;
                    }
                }
                tok.rest = false;
                if (pitch == "x") {
                    tok.freq = instrument.freq;
                } else if (!ParseNote(pitch, tok.freq)) {
                    error = where + ": '" + std::string(word) + "' is not a note, x, . or -";
                    return false;
                }
                // Transposing by 12 doubles the frequency. "x" is left out so that drums and other
                // fixed-pitch instruments keep their own sound.
                if (pitch != "x") tok.freq *= float(std::exp2(transpose / 12.0));
            }
            tokens.push_back(tok);
        }
        if (tokens.empty()) {
            error = where + ": no notes";
            return false;
        }

        // The pattern repeats to fill the loop; a note lasts while "-" follows it.
        size_t s = 0;
        while (s < steps) {
            const Token& tok = tokens[s % tokens.size()];
            // A hold reached here has no sounding note before it, so it is silent like a rest.
            // Holds that follow a note are consumed below.
            if (tok.rest || tok.hold) {
                ++s;
                continue;
            }
            size_t held = 1;
            while (s + held < steps && tokens[(s + held) % tokens.size()].hold) ++held;
            // A note held for 2 steps of 0.125 s with a gate of 0.9 sounds for 0.225 s before its
            // release. The instrument's start, duration, repeat and every play no part, as the
            // grid supplies the timing.
            RenderNote(instrument, double(s) * stepSec, double(held) * stepSec * instrument.gate,
                       tok.freq, trackGain * tok.gain, instrument.seed + noteIndex * 7919u, canvas);
            ++noteIndex;
            s += held;
        }
    }
    return true;
}

}  // namespace

// Clears out first and fills it at the very end, so after a failure it holds no samples from this
// clip or an earlier one.
bool Synthesize(const Json& def, Pcm& out, std::string& error) {
    out = Pcm{};
    if (!def.is_object()) {
        error = "a clip must be an object";
        return false;
    }
    // Channels and rate are floats because ReadNumber writes floats; they are cut to integers when
    // the canvas is set up. A negative length means none was given.
    float channels = 1, rate = 44100, length = -1, peak = 0.7f, fade = 0.01f, loudness = 0.0f;
    bool loop = false, hasPeak = false, hasLoudness = false;
    Echo echo;
    std::vector<Layer> layers;
    for (auto it = def.begin(); it != def.end(); ++it) {
        const std::string& key = it.key();
        const Json& v = it.value();
        bool ok = true;
        if (key == "channels") ok = ReadNumber(v, "channels", 1, 2, channels, error);
        else if (key == "sampleRate") ok = ReadNumber(v, "sampleRate", 8000, 96000, rate, error);
        else if (key == "length") ok = ReadNumber(v, "length", 0.01f, kMaxSeconds, length, error);
        else if (key == "peak") ok = hasPeak = ReadNumber(v, "peak", 0.05f, 0.98f, peak, error);
        else if (key == "loudness") ok = hasLoudness = ReadNumber(v, "loudness", -40.0f, -6.0f, loudness, error);
        else if (key == "fade") ok = ReadNumber(v, "fade", 0.0f, 5.0f, fade, error);
        else if (key == "echo") ok = ParseEcho(v, echo, error);
        else if (key == "loop") {
            ok = v.is_boolean();
            if (ok) loop = v.get<bool>();
            else error = "'loop' must be true or false";
        } else if (key == "layers") {
            ok = v.is_array();
            if (!ok) error = "'layers' must be a list";
            for (size_t i = 0; ok && i < v.size(); ++i) {
                Layer layer;
                ok = ParseLayer(v[i], layer, error);
                if (!ok) error = "layer " + std::to_string(i) + ": " + error;
                layers.push_back(std::move(layer));
            }
        } else if (key == "music" || key == "instruments" || key == "tracks" || key == "comment") {
            // read by RenderMusic
        } else {
            ok = false;
            error = "unknown clip field '" + key + "'";
        }
        if (!ok) return false;
    }
    if (hasPeak && hasLoudness) {
        error = "'peak' and 'loudness' both set the level; give one";
        return false;
    }
    const bool isMusic = def.contains("music");
    if (!isMusic && layers.empty()) {
        error = "a clip needs 'layers' or 'music'";
        return false;
    }

    Canvas canvas;
    canvas.channels = int(channels);
    canvas.rate = int(rate);
    // Music wraps even without "loop", so release tails of the last notes carry over to the start.
    canvas.wrap = loop || isMusic;
    double seconds = 0.0;
    if (isMusic) {
        if (!RenderMusic(def, canvas, seconds, error)) return false;
    } else {
        if (length > 0) {
            seconds = length;
        } else {
            // Without a given length the clip lasts until its latest layer ends. A loop gets no
            // extra time for echoes because they fold back to its start; otherwise 8 taps of 0.25
            // s add 2 s.
            for (const Layer& l : layers) seconds = std::max(seconds, LayerEnd(l));
            if (!canvas.wrap) seconds += double(echo.Taps()) * echo.delay;
        }
        if (seconds > kMaxSeconds) {
            error = "the clip is longer than 60 s";
            return false;
        }
        // At least one frame is kept, so layers with zero duration and release cannot produce an
        // empty canvas.
        canvas.frames = size_t(std::max(1LL, std::llround(seconds * canvas.rate)));
        canvas.data.assign(canvas.frames * size_t(canvas.channels), 0.0f);
    }
    // Layers in a music clip are mixed over the rendered loop. The order from here on matters:
    // echo copies the finished mix, DC removal precedes the fades so it cannot disturb their zero
    // ends, and levelling comes last because the earlier steps change the peak.
    for (const Layer& l : layers) RenderLayer(l, canvas);
    ApplyEcho(echo, canvas);
    RemoveDc(canvas);

    if (!canvas.wrap) {
        // Short ramps at both ends so a clip never starts or stops with a click.
        const size_t fadeIn = std::min(canvas.frames, size_t(0.001 * canvas.rate));
        // Limited to the clip's length. In a very short clip the two ramps overlap and their
        // factors multiply.
        const size_t fadeOut = std::min(canvas.frames, size_t(double(fade) * canvas.rate));
        for (size_t i = 0; i < fadeIn; ++i)
            for (int c = 0; c < canvas.channels; ++c) canvas.data[i * canvas.channels + c] *= float(i) / float(fadeIn);
        for (size_t i = 0; i < fadeOut; ++i) {
            // Walks back from the end: the last frame is multiplied by 0 and earlier ones by
            // growing factors. A fade of 0 skips the loop and its division.
            const size_t frame = canvas.frames - 1 - i;
            for (int c = 0; c < canvas.channels; ++c) canvas.data[frame * canvas.channels + c] *= float(i) / float(fadeOut);
        }
    }

    float maxAbs = 0.0f;
    // One peak is taken over both channels, so a single scale keeps the stereo balance.
    for (float s : canvas.data) maxAbs = std::max(maxAbs, std::fabs(s));
    // Near silence has to stop here, because the scale divides by the peak or the RMS and would
    // become enormous.
    if (!(maxAbs > 1e-6f) || !std::isfinite(maxAbs)) {
        error = "the clip renders silent";
        return false;
    }
    // A clip is levelled either by its peak or by its loudness (RMS over the whole clip):
    // equal peaks leave a soft whoosh far quieter than a held whistle, equal RMS reads even.
    float scale = peak / maxAbs;
    if (hasLoudness) {
        double sum = 0.0;
        for (float s : canvas.data) sum += double(s) * double(s);
        const double rms = std::sqrt(sum / double(canvas.data.size()));
        // -20 dBFS is a target RMS of 0.1, so a clip with an RMS of 0.05 is doubled. A peak of 0.4
        // then reaches 0.8 and passes, while 0.5 would reach 1.0 and be refused.
        scale = float(std::pow(10.0, double(loudness) / 20.0) / rms);
        // Loudness never buys clipping: a clip too peaky for its level is refused, not distorted.
        if (maxAbs * scale > kMaxLoudnessPeak) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "'loudness' = %g dBFS would peak at %.2f of full scale (at most %.2f)",
                          double(loudness), double(maxAbs * scale), double(kMaxLoudnessPeak));
            error = buf;
            return false;
        }
    }
    out.channels = canvas.channels;
    out.sampleRate = canvas.rate;
    out.samples.resize(canvas.data.size());
    // Both ways of levelling hold the peak to about 0.98, which is about 32112 after scaling, so
    // the conversion to 16 bits does not overflow.
    for (size_t i = 0; i < canvas.data.size(); ++i)
        out.samples[i] = int16_t(std::lround(canvas.data[i] * scale * 32767.0f));
    return true;
}

}  // namespace audio_internal
