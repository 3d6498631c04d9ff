// OpenAL Soft output. Every voice is an AL source made at start-up; sounds are played
// non-positional (relative to the listener at its origin), since the game mixes in 2D.
#include <AL/al.h>
#include <AL/alc.h>

#include <vector>

#include "platform/audio/audio_internal.h"

namespace audio_internal {
namespace {

// Wraps one device, one context and a fixed set of sources behind the Backend interface, with a
// VoiceId serving as a plain index into sources_. Open must succeed before other calls, and
// MakeOpenAlBackend hands out an object only after that. Start binds a buffer and plays it,
// SetParams adjusts gain, pitch and looping, and Stop unbinds the buffer. Voice indices are not
// range-checked, so callers must stay below VoiceCount.
class OpenAlBackend final : public Backend {
public:
    ~OpenAlBackend() override {
        // Sources belong to the context, so it must be current while they are deleted. It is then
        // released before being destroyed, and the device closes last.
        if (context_) alcMakeContextCurrent(context_);
        if (!sources_.empty()) {
            for (ALuint s : sources_) alSourceStop(s);
            alDeleteSources(ALsizei(sources_.size()), sources_.data());
        }
        alcMakeContextCurrent(nullptr);
        if (context_) alcDestroyContext(context_);
        if (device_) alcCloseDevice(device_);
    }

    bool Open(const std::string& deviceName, int voiceCount, std::string& error) {
        device_ = alcOpenDevice(deviceName.empty() ? nullptr : deviceName.c_str());
        if (!device_) {
            error = deviceName.empty() ? "no default audio device" : "cannot open audio device '" + deviceName + "'";
            return false;
        }
        context_ = alcCreateContext(device_, nullptr);
        if (!context_ || !alcMakeContextCurrent(context_)) {
            error = "cannot make an OpenAL context";
            return false;
        }
        // Clears any earlier error, so the check after alGenSources reports that call alone.
        alGetError();
        sources_.resize(size_t(voiceCount));
        alGenSources(ALsizei(voiceCount), sources_.data());
        if (alGetError() != AL_NO_ERROR) {
            // No names were made, so the list is emptied to keep the destructor from deleting
            // meaningless ones.
            sources_.clear();
            error = "cannot make " + std::to_string(voiceCount) + " OpenAL sources";
            return false;
        }
        for (ALuint s : sources_) {
            alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
            alSource3f(s, AL_POSITION, 0.0f, 0.0f, 0.0f);
            alSourcef(s, AL_ROLLOFF_FACTOR, 0.0f);
        }
        return alGetError() == AL_NO_ERROR;
    }

    const char* Name() const override { return "openal"; }

    BufferId CreateBuffer(const Pcm& pcm) override {
        // 0 is the "no buffer" name in OpenAL, so it doubles as the failure result here.
        if (pcm.samples.empty() || (pcm.channels != 1 && pcm.channels != 2)) return 0;
        alGetError();
        ALuint buffer = 0;
        alGenBuffers(1, &buffer);
        alBufferData(buffer, pcm.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, pcm.samples.data(),
                     ALsizei(pcm.samples.size() * sizeof(int16_t)), ALsizei(pcm.sampleRate));
        if (alGetError() != AL_NO_ERROR) {
            if (buffer) alDeleteBuffers(1, &buffer);
            return 0;
        }
        return buffer;
    }

    void DeleteBuffer(BufferId buffer) override {
        ALuint b = buffer;
        if (b) alDeleteBuffers(1, &b);
    }

    int VoiceCount() const override { return int(sources_.size()); }

    void Start(VoiceId voice, BufferId buffer, float offsetSeconds, bool loop) override {
        const ALuint s = sources_[size_t(voice)];
        // A buffer cannot be changed on a playing source, so the voice is stopped before it is
        // reused. Gain and pitch keep their last values until SetParams is called.
        alSourceStop(s);
        alSourcei(s, AL_BUFFER, ALint(buffer));
        alSourcei(s, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
        if (offsetSeconds > 0.0f) alSourcef(s, AL_SEC_OFFSET, offsetSeconds);
        alSourcePlay(s);
    }

    void SetParams(VoiceId voice, float gain, float pitch, bool loop) override {
        const ALuint s = sources_[size_t(voice)];
        alSourcef(s, AL_GAIN, gain);
        alSourcef(s, AL_PITCH, pitch);
        alSourcei(s, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    }

    void Pause(VoiceId voice) override { alSourcePause(sources_[size_t(voice)]); }
    // Playing a paused source continues from where it stopped; on a source already playing, the
    // same call restarts it.
    void Resume(VoiceId voice) override { alSourcePlay(sources_[size_t(voice)]); }

    void Stop(VoiceId voice) override {
        const ALuint s = sources_[size_t(voice)];
        alSourceStop(s);
        // OpenAL refuses to delete a buffer still attached to a source, so unbinding it here lets
        // DeleteBuffer work afterwards.
        alSourcei(s, AL_BUFFER, 0);
    }

    void SetListenerGain(float gain) override { alListenerf(AL_GAIN, gain); }

private:
    ALCdevice* device_ = nullptr;
    ALCcontext* context_ = nullptr;
    std::vector<ALuint> sources_;
};

}  // namespace

std::unique_ptr<Backend> MakeOpenAlBackend(const std::string& deviceName, int voiceCount, std::string& error) {
    auto backend = std::make_unique<OpenAlBackend>();
    if (!backend->Open(deviceName, voiceCount, error)) return nullptr;
    return backend;
}

}  // namespace audio_internal
