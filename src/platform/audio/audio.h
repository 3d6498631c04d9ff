#pragma once
// Sound: clips (16-bit PCM in memory, synthesized at load from content/audio/*.json or read
// from WAV files), sound players on objects with volume, pitch, loop, mute and one-shots, a
// global listener volume, and the output (OpenAL Soft, or silence when no device opens).
//
// A player's playing state follows real time, not game time: a clip of length L played at
// pitch p reports playing for exactly L / p seconds whatever the time scale and whether or
// not a device is there, so game logic that waits for a sound behaves the same everywhere.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/core.h"

// A sound in memory: interleaved 16-bit PCM, 1 or 2 channels.
class AudioClip : public Asset {
public:
    AudioClip();
    AudioClip(const AudioClip&) = delete;
    AudioClip& operator=(const AudioClip&) = delete;
    ~AudioClip() override;

    // Replaces the samples (frames × channels values) and uploads them to the output.
    void SetData(int channels, int sampleRate, std::vector<int16_t> samples);

    int channels() const { return channels_; }
    int sampleRate() const { return sampleRate_; }     // frames per second, e.g. 44100
    size_t frames() const { return channels_ ? samples_.size() / size_t(channels_) : 0; }
    float length() const;                              // seconds at pitch 1
    const std::vector<int16_t>& data() const { return samples_; }

    unsigned backendBuffer() const { return buffer_; }  // output's buffer id; 0 = none yet

private:
    friend struct AudioInternals;
    int channels_ = 1;
    int sampleRate_ = 44100;
    std::vector<int16_t> samples_;
    unsigned buffer_ = 0;
};

// Makes a clip from PCM and registers it as an asset under `name`.
AudioClip* CreateAudioClip(std::string name, int channels, int sampleRate, std::vector<int16_t> samples);
// Synthesizes a clip from its description (format: content/audio/README.md) and registers it;
// nullptr with `error` set (when given) on bad input.
AudioClip* SynthesizeAudioClip(std::string name, const Json& description, std::string* error = nullptr);
// Loads every clip of a folder: each *.json holds {"clipName": description, ...}, each *.wav
// becomes a clip named after the file. Bad entries are logged and skipped. Returns the count.
int LoadAudioClips(const std::string& folder = ContentPath("audio"));
// Reads a 16-bit PCM WAV file into a registered clip; nullptr (logged) on failure.
AudioClip* LoadWav(const std::string& path, std::string name);
// Writes a clip as a 16-bit PCM WAV file; false when it cannot be written.
bool WriteWav(const std::string& path, const AudioClip& clip);

// A sound player on an object. Sources play only while active and enabled; disabling one
// stops it.
class AudioSource : public Component {
public:
    static constexpr int kMaxOneShots = 8;  // overlapping PlayOneShot sounds per player
    static constexpr float kMaxPitch = 8.0f;

    Ref<AudioClip> clip;
    float volume = 1.0f;        // 0..1
    float pitch = 1.0f;         // playback rate 0..8: 2 is an octave up and half as long
    bool loop = false;
    bool mute = false;          // keeps playing (and reporting playing) without sound
    bool playOnAwake = true;    // starts `clip` each time the player becomes active

    AudioSource() = default;
    AudioSource(const AudioSource& other);  // copies the settings, not what is playing
    ~AudioSource() override;

    // Plays `clip` from the start (or from the time set while stopped), replacing it if playing.
    void Play();
    // Stops the clip and every one-shot; time returns to 0.
    void Stop();
    // Holds the clip where it is (one-shots go on); UnPause resumes, Play restarts.
    void Pause();
    void UnPause();
    // True while the clip or a one-shot sounds (paused is not playing).
    bool isPlaying() const;
    // Plays `sound` once over whatever this player plays, at volume × volumeScale and this
    // player's pitch; the oldest one-shot is cut when kMaxOneShots already sound.
    void PlayOneShot(const AudioClip* sound, float volumeScale = 1.0f);
    // Seconds into the clip (wrapped for a loop).
    float time() const;
    // Moves the play position; when stopped the next Play starts there.
    void SetTime(float seconds);

    void OnEnable() override;
    void OnDisable() override;

private:
    friend struct AudioInternals;
    struct Playback {
        Ref<AudioClip> clip;
        double position = 0;      // seconds into the clip
        float volumeScale = 1.0f;
        int voice = -1;           // output voice, -1 = none (silent but still timed)
        bool active = false;
        bool paused = false;
        float sentGain = -1.0f, sentPitch = -1.0f;
        bool sentLoop = false;
        uint64_t started = 0;     // order of starts, to find the oldest one-shot
    };
    Playback main_;
    std::array<Playback, kMaxOneShots> oneShots_;
    double pendingTime_ = 0;      // start position of the next Play
    int registryIndex_ = -1;
};

// The listener: one volume over every sound.
struct AudioListener {
    static inline float volume = 1.0f;  // 0..1
    static inline bool mute = false;    // silences everything; sources keep their timing
};

// Output settings for Audio::Init.
struct AudioSettings {
    std::string device;      // OpenAL device name; empty = the system default
    int voices = 32;         // simultaneous sounds, made once at start-up
    bool silent = false;     // use the silent output without trying a device
};

namespace Audio {
// Opens the output (a failed device means silence and a logged line, never a failure) and
// adds the audio system to the engine. Calling it again re-opens with the new settings.
void Init(const AudioSettings& settings = {});
// Stops every sound, releases the device and removes the system from the engine.
void Shutdown();
bool initialized();
// "openal" or "null" (silent).
const char* BackendName();
// Output voices sounding now, and sounds that found no free voice since Init (they stay
// timed but silent).
int voicesInUse();
int voicesTotal();
int droppedSounds();
// Advances every player by `realSeconds` (the engine does it each frame; tests may call it).
void Advance(float realSeconds);
}  // namespace Audio
