// Clips, players, the listener and the audio system: players keep their own timing on real
// time and drive a fixed pool of output voices made at start-up.
#include "platform/audio/audio.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "platform/audio/audio_internal.h"

using audio_internal::Backend;

namespace {
// Frame times arrive as floats, so their sum can fall just short of the clip's length. A 1 s clip
// advanced by 100 steps of 0.01f reaches about 0.99999998, and without this margin it would report
// playing for one frame more.
constexpr double kEndTolerance = 1e-6;  // seconds; absorbs rounding in summed frame times

class AudioSystem final : public EngineSystem {
public:
    void BeginFrame() override { Audio::Advance(Time::unscaledDeltaTime); }
    // Restores only the global listener settings. Players and their playbacks are not touched
    // here.
    void Reset() override {
        AudioListener::volume = 1.0f;
        AudioListener::mute = false;
    }
};
}  // namespace

struct AudioInternals {
    struct Voice {
        // Points into an AudioSource (its main_ or one of its oneShots_), so the voice must be
        // released before that player is destroyed; ~AudioSource does this. Null marks a free
        // voice.
        AudioSource::Playback* owner = nullptr;
        unsigned buffer = 0;
    };

    std::unique_ptr<Backend> backend;
    std::vector<AudioClip*> clips;       // every live clip, so Init can upload them
    std::vector<AudioSource*> sources;   // players that are active and enabled
    std::vector<Voice> voices;
    // Indices into voices, used as a stack. An index is either in here or held by exactly one
    // Playback, which is why the voices in use are voices.size() minus freeVoices.size().
    std::vector<int> freeVoices;
    uint64_t startCounter = 0;
    int dropped = 0;
    // Last gain sent to the output. Real gains lie in 0..1, so -1 can't match and forces the next
    // Advance to send one.
    float sentListenerGain = -1.0f;
    AudioSystem system;

    static AudioInternals& Get() {
        // Never destroyed: clips held by the asset registry may die after other statics.
        static AudioInternals* internals = [] {
            auto* a = new AudioInternals();
            a->clips.reserve(256);
            a->sources.reserve(1024);
            return a;
        }();
        return *internals;
    }

    // Returns -1 when the pool is empty. The caller must store the result in owner->voice, because
    // ReleaseVoice finds the slot through that field.
    int AcquireVoice(AudioSource::Playback* owner, unsigned buffer) {
        if (freeVoices.empty()) return -1;
        const int v = freeVoices.back();
        freeVoices.pop_back();
        voices[size_t(v)] = {owner, buffer};
        return v;
    }

    void ReleaseVoice(AudioSource::Playback& p) {
        // Makes a repeated release harmless: the index is set to -1 below, so a voice can't enter
        // freeVoices twice and later be handed to two sounds.
        if (p.voice < 0) return;
        if (backend) backend->Stop(p.voice);
        voices[size_t(p.voice)] = {};
        freeVoices.push_back(p.voice);
        p.voice = -1;
    }

    // Output gain of one playback: player volume × one-shot scale, silenced by mute.
    static float GainOf(const AudioSource& s, const AudioSource::Playback& p) {
        if (s.mute) return 0.0f;
        // Both factors are clamped before multiplying, so a volume of 2 with a scale of 0.5 gives
        // 0.5, not 1. The listener's gain is not included; Advance sends it separately.
        return std::clamp(s.volume, 0.0f, 1.0f) * std::clamp(p.volumeScale, 0.0f, 1.0f);
    }
    static float PitchOf(const AudioSource& s) {
        // NaN would pass through std::clamp and then spoil the playback's position in Step for
        // good, so a non-finite pitch counts as 1.
        return std::isfinite(s.pitch) ? std::clamp(s.pitch, 0.0f, AudioSource::kMaxPitch) : 1.0f;
    }

    void SendParams(const AudioSource& s, AudioSource::Playback& p, bool loop) {
        if (p.voice < 0 || !backend) return;
        const float gain = GainOf(s, p);
        const float pitch = PitchOf(s);
        // Step calls this every frame for each active playback, so the output is only called when
        // something has changed since the last send.
        if (gain == p.sentGain && pitch == p.sentPitch && loop == p.sentLoop) return;
        backend->SetParams(p.voice, gain, pitch, loop);
        p.sentGain = gain;
        p.sentPitch = pitch;
        p.sentLoop = loop;
    }

    // Begins a playback in p, replacing whatever it held. The clip must not be null; Play and
    // PlayOneShot check that first. The timing fields are set before a voice is sought, so the
    // playback is active and timed even when it ends up without one.
    void Start(AudioSource& s, AudioSource::Playback& p, const AudioClip* clip, double position, float volumeScale,
               bool loop) {
        // Giving the old voice back first means that restarting a sound works with a full pool:
        // the index just freed is on top of the stack and is taken again below.
        ReleaseVoice(p);
        p.clip = const_cast<AudioClip*>(clip);
        p.position = std::clamp(position, 0.0, double(clip->length()));
        p.volumeScale = volumeScale;
        p.active = true;
        p.paused = false;
        p.started = ++startCounter;
        // The new voice has not yet been sent anything for this sound. -1 is outside the range of
        // both gain and pitch, so SendParams can't skip the first send.
        p.sentGain = p.sentPitch = -1.0f;
        // With no output, or with a clip that has no buffer, the playback runs on time alone. This
        // does not count as a dropped sound.
        if (!backend || clip->backendBuffer() == 0) return;
        p.voice = AcquireVoice(&p, clip->backendBuffer());
        if (p.voice < 0) {
            ++dropped;  // stays timed, so game logic waiting on it is unaffected
            return;
        }
        // Parameters go out before the sound starts, so it does not open with settings left from
        // the voice's previous sound.
        SendParams(s, p, loop);
        backend->Start(p.voice, clip->backendBuffer(), float(p.position), loop);
    }

    // Returns a playback to idle and gives its voice back. It also accepts one that is already
    // idle, which lets Stop call it on every slot.
    void Finish(AudioSource::Playback& p) {
        ReleaseVoice(p);
        p.active = false;
        p.paused = false;
        p.position = 0;
        p.clip = nullptr;
    }

    // Moves one playback on by `seconds` of real time at the player's pitch.
    void Step(AudioSource& s, AudioSource::Playback& p, double seconds, bool loop) {
        if (!p.active) return;
        const AudioClip* clip = p.clip.Get();
        // Ends the playback when its clip is gone or empty. This also keeps a zero length from
        // reaching the fmod below, which would turn the position into NaN.
        if (!clip || clip->length() <= 0.0f) {
            Finish(p);
            return;
        }
        if (!p.paused) {
            p.position += seconds * PitchOf(s);
            const double length = clip->length();
            if (loop) {
                // Keeps the overshoot so that a loop doesn't drift: in a 2 s clip at 1.9 s, a step
                // of 0.15 s at pitch 2 gives 2.2 and wraps to 0.2. fmod also copes with a step
                // longer than the whole clip.
                if (p.position >= length) p.position = std::fmod(p.position, length);
            } else if (p.position >= length - kEndTolerance) {
                Finish(p);
                return;
            }
        }
        // Reached while paused too, so changes to volume, pitch, mute or loop still go to the
        // voice.
        SendParams(s, p, loop);
    }

    // Walks the live registry, so nothing called from here may register or unregister a player.
    void StepAll(double seconds) {
        for (AudioSource* s : sources) {
            Step(*s, s->main_, seconds, s->loop);
            // One-shots never loop, even when the player's loop flag is set.
            for (auto& p : s->oneShots_) Step(*s, p, seconds, false);
        }
    }

    // Takes the voice from each playback sounding this buffer. The playbacks stay active, so they
    // run on silently to their end. ReleaseVoice clears slots in place and never resizes voices,
    // so this loop stays valid.
    void StopVoicesUsing(unsigned buffer) {
        for (Voice& v : voices)
            if (v.owner && v.buffer == buffer) ReleaseVoice(*v.owner);
    }

    // Brings the output's buffer in line with the clip's samples. Without an output it does
    // nothing; InitWithBackend calls it again for every live clip once there is one.
    void Upload(AudioClip& clip) {
        if (!backend) return;
        if (clip.buffer_) {
            // Voices must let go before the buffer is deleted, since OpenAL refuses to delete a
            // buffer that is still attached to a source.
            StopVoicesUsing(clip.buffer_);
            backend->DeleteBuffer(clip.buffer_);
            clip.buffer_ = 0;
        }
        if (clip.samples_.empty()) return;
        audio_internal::Pcm pcm;
        pcm.channels = clip.channels_;
        pcm.sampleRate = clip.sampleRate_;
        pcm.samples = clip.samples_;
        clip.buffer_ = backend->CreateBuffer(pcm);
        if (!clip.buffer_) LogWarning("audio: the output refused clip \"%s\"; it stays silent", clip.name.c_str());
    }

    // Releases every voice and buffer before the output goes away.
    void ReleaseOutput() {
        // Visiting registered players is enough: OnDisable stops a player, which frees its voices,
        // before taking it off the list.
        for (AudioSource* s : sources) {
            ReleaseVoice(s->main_);
            for (auto& p : s->oneShots_) ReleaseVoice(p);
        }
        for (AudioClip* clip : clips)
            if (clip->buffer_) {
                backend->DeleteBuffer(clip->buffer_);
                // Buffer ids belong to the output that made them. Zeroing them keeps a later
                // Upload from deleting an old id on a new output.
                clip->buffer_ = 0;
            }
    }

    void DumpState(Json& out) const {
        out["backend"] = backend ? backend->Name() : "none";
        out["voicesInUse"] = int(voices.size() - freeVoices.size());
        out["listenerVolume"] = AudioListener::volume;
        out["listenerMute"] = AudioListener::mute;
        Json playing = Json::array();
        for (const AudioSource* s : sources) {
            if (!s->isPlaying()) continue;
            // The clip name stays empty when only one-shots are sounding or the main clip is gone;
            // the entry is still listed.
            const AudioClip* c = s->main_.active ? s->main_.clip.Get() : nullptr;
            playing.push_back({{"object", s->gameObject().Path()},
                               {"clip", c ? c->name : ""},
                               {"time", s->time()},
                               {"loop", s->loop},
                               {"volume", s->volume}});
        }
        out["playing"] = std::move(playing);
    }

    void Register(AudioSource& s) {
        if (s.registryIndex_ >= 0) return;
        s.registryIndex_ = int(sources.size());
        sources.push_back(&s);
    }
    // Removes in constant time by moving the last player into the gap, so the order of sources is
    // not stable.
    void Unregister(AudioSource& s) {
        if (s.registryIndex_ < 0) return;
        const size_t i = size_t(s.registryIndex_);
        sources[i] = sources.back();
        sources[i]->registryIndex_ = int(i);
        sources.pop_back();
        // Must come last: when s is itself the last entry, the line that updates the moved player
        // has just written the old index back into s.
        s.registryIndex_ = -1;
    }
};

// ---------------------------------------------------------------------------------------
// Clips

AudioClip::AudioClip() { AudioInternals::Get().clips.push_back(this); }

AudioClip::~AudioClip() {
    auto& a = AudioInternals::Get();
    if (buffer_ && a.backend) {
        a.StopVoicesUsing(buffer_);
        a.backend->DeleteBuffer(buffer_);
    }
    // Init walks this list and uploads each entry, so a destroyed clip must not stay on it.
    std::erase(a.clips, this);
}

void AudioClip::SetData(int channels, int sampleRate, std::vector<int16_t> samples) {
    // Rejected input leaves the previous samples, format and buffer as they were.
    if (channels < 1 || channels > 2 || sampleRate <= 0) {
        LogError("audio: clip \"%s\": %d channels at %d Hz is not playable", name.c_str(), channels, sampleRate);
        return;
    }
    channels_ = channels;
    sampleRate_ = sampleRate;
    samples_ = std::move(samples);
    // Five values in stereo become four, so frames() × channels() matches the data exactly.
    samples_.resize(samples_.size() - samples_.size() % size_t(channels));  // whole frames only
    AudioInternals::Get().Upload(*this);
}

float AudioClip::length() const { return sampleRate_ > 0 ? float(double(frames()) / sampleRate_) : 0.0f; }

AudioClip* CreateAudioClip(std::string name, int channels, int sampleRate, std::vector<int16_t> samples) {
    auto clip = std::make_unique<AudioClip>();
    // The name is set before the data because the messages logged by SetData and Upload include
    // it.
    clip->name = std::move(name);
    clip->SetData(channels, sampleRate, std::move(samples));
    return Assets::Add(std::move(clip));
}

AudioClip* SynthesizeAudioClip(std::string name, const Json& description, std::string* error) {
    audio_internal::Pcm pcm;
    std::string message;
    if (!audio_internal::Synthesize(description, pcm, message)) {
        if (error) *error = message;
        return nullptr;
    }
    return CreateAudioClip(std::move(name), pcm.channels, pcm.sampleRate, std::move(pcm.samples));
}

AudioClip* LoadWav(const std::string& path, std::string name) {
    audio_internal::Pcm pcm;
    std::string error;
    if (!audio_internal::ReadWavFile(path, pcm, error)) {
        LogError("audio: %s", error.c_str());
        return nullptr;
    }
    return CreateAudioClip(std::move(name), pcm.channels, pcm.sampleRate, std::move(pcm.samples));
}

bool WriteWav(const std::string& path, const AudioClip& clip) {
    audio_internal::Pcm pcm;
    pcm.channels = clip.channels();
    pcm.sampleRate = clip.sampleRate();
    pcm.samples = clip.data();
    return audio_internal::WriteWavFile(path, pcm);
}

int LoadAudioClips(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) files.push_back(it->path());
    // An error part way through the listing also ends here, so a folder is loaded from a complete
    // listing or not at all.
    if (ec) {
        LogError("audio: cannot read the clip folder %s: %s", folder.c_str(), ec.message().c_str());
        return 0;
    }
    std::sort(files.begin(), files.end());  // a fixed order: a later file's clip replaces an earlier one
    int count = 0;
    for (const fs::path& file : files) {
        if (file.extension() == ".wav") {
            count += LoadWav(file.string(), file.stem().string()) != nullptr;
        } else if (file.extension() == ".json") {
            const Json clips = ReadJsonFile(file.string());
            if (!clips.is_object()) {
                if (!clips.is_null()) LogError("audio: %s must map clip names to descriptions", file.c_str());
                continue;
            }
            for (auto it = clips.begin(); it != clips.end(); ++it) {
                std::string error;
                // One bad description is logged and skipped; the other clips in the same file
                // still load. The count rises per successful entry, so a name defined twice counts
                // twice.
                if (SynthesizeAudioClip(it.key(), it.value(), &error)) ++count;
                else LogError("audio: %s: clip \"%s\": %s", file.filename().c_str(), it.key().c_str(), error.c_str());
            }
        }
    }
    return count;
}

// ---------------------------------------------------------------------------------------
// Players

AudioSource::AudioSource(const AudioSource& other)
    : Component(other),
      clip(other.clip),
      volume(other.volume),
      pitch(other.pitch),
      loop(other.loop),
      mute(other.mute),
      playOnAwake(other.playOnAwake) {}

// Frees the voices first, as their owner pointers refer to members of this object. Unregister does
// nothing if OnDisable has already run.
AudioSource::~AudioSource() {
    auto& a = AudioInternals::Get();
    a.ReleaseVoice(main_);
    for (Playback& p : oneShots_) a.ReleaseVoice(p);
    a.Unregister(*this);
}

void AudioSource::OnEnable() {
    // Registered before playing, because StepAll only advances players on the list.
    AudioInternals::Get().Register(*this);
    if (playOnAwake && clip) Play();
}

void AudioSource::OnDisable() {
    Stop();
    AudioInternals::Get().Unregister(*this);
}

void AudioSource::Play() {
    const AudioClip* c = clip.Get();
    if (!isActiveAndEnabled()) {
        LogWarning("audio: clip \"%s\" not played: its player is not active", c ? c->name.c_str() : "");
        return;
    }
    const double start = pendingTime_;
    // A start time set while stopped is used once. It is spent even when there is no clip, but
    // kept when the player is inactive, since that case returns earlier.
    pendingTime_ = 0;
    if (!c) return;
    AudioInternals::Get().Start(*this, main_, c, start, 1.0f, loop);
}

void AudioSource::Stop() {
    auto& a = AudioInternals::Get();
    a.Finish(main_);
    for (Playback& p : oneShots_) a.Finish(p);
    pendingTime_ = 0;
}

void AudioSource::Pause() {
    if (!main_.active || main_.paused) return;
    // Step stops moving the position on this flag. The voice is kept through the pause, so a
    // paused sound still takes up one of the pool.
    main_.paused = true;
    auto& a = AudioInternals::Get();
    if (main_.voice >= 0 && a.backend) a.backend->Pause(main_.voice);
}

void AudioSource::UnPause() {
    if (!main_.active || !main_.paused) return;
    main_.paused = false;
    auto& a = AudioInternals::Get();
    if (main_.voice >= 0 && a.backend) a.backend->Resume(main_.voice);
}

bool AudioSource::isPlaying() const {
    if (main_.active && !main_.paused) return true;
    for (const Playback& p : oneShots_)
        if (p.active) return true;
    return false;
}

void AudioSource::PlayOneShot(const AudioClip* sound, float volumeScale) {
    if (!sound) return;
    if (!isActiveAndEnabled()) {
        LogWarning("audio: clip \"%s\" not played: its player is not active", sound->name.c_str());
        return;
    }
    Playback* slot = nullptr;
    for (Playback& p : oneShots_)
        if (!p.active) {
            slot = &p;
            break;
        }
    if (!slot) {
        // With every slot busy, the lowest start number is the oldest: if the slots hold 5 to 12,
        // the one with 5 is cut. Start then replaces it and gives its voice back first.
        slot = &oneShots_[0];
        for (Playback& p : oneShots_)
            if (p.started < slot->started) slot = &p;
    }
    AudioInternals::Get().Start(*this, *slot, sound, 0.0, volumeScale, false);
}

float AudioSource::time() const { return main_.active ? float(main_.position) : float(pendingTime_); }

void AudioSource::SetTime(float seconds) {
    if (!std::isfinite(seconds)) return;
    // While playing, the limit comes from the clip that was started, as the public clip field may
    // have been reassigned since.
    const AudioClip* c = main_.active ? main_.clip.Get() : clip.Get();
    const double length = c ? c->length() : 0.0;
    const double t = std::clamp(double(seconds), 0.0, length);
    if (!main_.active) {
        pendingTime_ = t;
        return;
    }
    main_.position = t;
    auto& a = AudioInternals::Get();
    if (main_.voice >= 0 && a.backend && c) {
        a.backend->Start(main_.voice, c->backendBuffer(), float(t), loop);
        // Start sets the voice going from the new offset, so a paused player has to be paused
        // again to match its flag.
        if (main_.paused) a.backend->Pause(main_.voice);
    }
}

TROLVANE_COMPONENT(AudioSource, clip, volume, pitch, loop, mute, playOnAwake);

// ---------------------------------------------------------------------------------------
// The output

void audio_internal::InitWithBackend(std::unique_ptr<Backend> backend) {
    auto& a = AudioInternals::Get();
    if (a.backend) Audio::Shutdown();
    a.backend = std::move(backend);
    a.voices.assign(size_t(a.backend->VoiceCount()), {});
    a.freeVoices.clear();
    a.freeVoices.reserve(a.voices.size());
    // Pushed in descending order so that voice 0 is on top of the stack and is handed out first.
    for (int v = int(a.voices.size()) - 1; v >= 0; --v) a.freeVoices.push_back(v);
    a.dropped = 0;
    a.sentListenerGain = -1.0f;
    // Covers clips created before there was an output, and those whose buffers were released by an
    // earlier Shutdown.
    for (AudioClip* clip : a.clips) a.Upload(*clip);
    Engine::AddSystem(&a.system);
    Dump::AddProvider("audio", [](Json& out) { AudioInternals::Get().DumpState(out); });
    LogInfo("audio: %s output, %d voices", a.backend->Name(), a.backend->VoiceCount());
}

namespace Audio {

void Init(const AudioSettings& settings) {
    Shutdown();  // one device at a time: OpenAL calls act on the current context
    const int voiceCount = std::clamp(settings.voices, 1, 256);
    std::unique_ptr<Backend> backend;
    if (!settings.silent) {
        std::string error;
        backend = audio_internal::MakeOpenAlBackend(settings.device, voiceCount, error);
        if (!backend) LogWarning("audio: %s; running silent", error.c_str());
    }
    if (!backend) backend = audio_internal::MakeNullBackend(voiceCount);
    audio_internal::InitWithBackend(std::move(backend));
}

void Shutdown() {
    auto& a = AudioInternals::Get();
    if (!a.backend) return;
    // Must run before the backend is destroyed, because stopping voices and deleting buffers both
    // go through it.
    a.ReleaseOutput();
    a.backend.reset();
    a.voices.clear();
    a.freeVoices.clear();
    Engine::RemoveSystem(&a.system);
    Dump::RemoveProvider("audio");
}

bool initialized() { return AudioInternals::Get().backend != nullptr; }

const char* BackendName() {
    auto& a = AudioInternals::Get();
    return a.backend ? a.backend->Name() : "none";
}

int voicesInUse() {
    const auto& a = AudioInternals::Get();
    return int(a.voices.size() - a.freeVoices.size());
}
int voicesTotal() { return int(AudioInternals::Get().voices.size()); }
int droppedSounds() { return AudioInternals::Get().dropped; }

void Advance(float realSeconds) {
    auto& a = AudioInternals::Get();
    const float listenerGain = AudioListener::mute ? 0.0f : std::clamp(AudioListener::volume, 0.0f, 1.0f);
    if (a.backend && listenerGain != a.sentListenerGain) {
        a.backend->SetListenerGain(listenerGain);
        a.sentListenerGain = listenerGain;
    }
    // A negative or non-finite frame time counts as zero, so positions never run backwards or
    // become NaN.
    const double seconds = std::isfinite(realSeconds) ? std::max(0.0f, realSeconds) : 0.0;
    // Runs with or without an output, which is what keeps playing states the same on a machine
    // with no device.
    a.StepAll(seconds);
}

}  // namespace Audio
