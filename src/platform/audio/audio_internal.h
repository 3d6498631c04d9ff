#pragma once
// Internals of the audio module shared between its .cpp files and its tests: raw PCM, the
// clip synthesizer and the output backends. Game code uses audio.h only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace audio_internal {

// Interleaved 16-bit PCM, 1 or 2 channels.
struct Pcm {
    int channels = 1;
    int sampleRate = 44100;
    std::vector<int16_t> samples;  // frames × channels values

    // Number of sample frames (one value per channel each).
    size_t Frames() const { return channels > 0 ? samples.size() / size_t(channels) : 0; }
    // Duration in seconds.
    float Seconds() const { return sampleRate > 0 ? float(Frames()) / float(sampleRate) : 0.0f; }
};

// Builds a clip's PCM from its synthesis description (see content/audio/README.md for the
// format). Returns false with a message naming the offending field on bad input; `out` is
// then left empty.
bool Synthesize(const nlohmann::ordered_json& def, Pcm& out, std::string& error);

// Writes a canonical 16-bit PCM RIFF/WAVE file; false when the file cannot be written.
bool WriteWavFile(const std::string& path, const Pcm& pcm);
// Reads a 16-bit PCM RIFF/WAVE file (mono or stereo); false with a message otherwise.
bool ReadWavFile(const std::string& path, Pcm& out, std::string& error);

// One mixer voice slot of a backend; -1 means none.
using VoiceId = int;
using BufferId = unsigned;

// What the audio system needs from an output: sample buffers uploaded at load and a fixed
// pool of voices made at start-up, so that starting a sound never allocates.
class Backend {
public:
    virtual ~Backend() = default;
    // Short name for logs and tests: "openal" or "null".
    virtual const char* Name() const = 0;
    // Uploads PCM; 0 when the backend cannot hold it (the sound then stays silent).
    virtual BufferId CreateBuffer(const Pcm& pcm) = 0;
    virtual void DeleteBuffer(BufferId buffer) = 0;
    // Number of voices in the pool.
    virtual int VoiceCount() const = 0;
    // Starts `buffer` on `voice` at `offsetSeconds` into it.
    virtual void Start(VoiceId voice, BufferId buffer, float offsetSeconds, bool loop) = 0;
    // Gain (0..1 after volume, mute and the listener) and pitch (playback rate, > 0).
    virtual void SetParams(VoiceId voice, float gain, float pitch, bool loop) = 0;
    virtual void Pause(VoiceId voice) = 0;
    virtual void Resume(VoiceId voice) = 0;
    // Stops and detaches the voice's buffer.
    virtual void Stop(VoiceId voice) = 0;
    // Master gain of everything.
    virtual void SetListenerGain(float gain) = 0;
};

// A backend that plays nothing; every call succeeds.
std::unique_ptr<Backend> MakeNullBackend(int voiceCount);
// OpenAL Soft on the named device (empty: the default one); nullptr with a message when the
// device or its context cannot be made.
std::unique_ptr<Backend> MakeOpenAlBackend(const std::string& deviceName, int voiceCount,
                                           std::string& error);

// Starts the audio system on a given output (Audio::Init picks one; tests bring their own).
void InitWithBackend(std::unique_ptr<Backend> backend);

}  // namespace audio_internal
