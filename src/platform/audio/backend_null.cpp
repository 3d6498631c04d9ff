// The silent output: used when no device opens, so the game runs the same without sound.
#include "platform/audio/audio_internal.h"

namespace audio_internal {
namespace {

class NullBackend final : public Backend {
public:
    explicit NullBackend(int voiceCount) : voiceCount_(voiceCount) {}
    const char* Name() const override { return "null"; }
    BufferId CreateBuffer(const Pcm&) override { return ++lastBuffer_; }
    void DeleteBuffer(BufferId) override {}
    int VoiceCount() const override { return voiceCount_; }
    void Start(VoiceId, BufferId, float, bool) override {}
    void SetParams(VoiceId, float, float, bool) override {}
    void Pause(VoiceId) override {}
    void Resume(VoiceId) override {}
    void Stop(VoiceId) override {}
    void SetListenerGain(float) override {}

private:
    int voiceCount_ = 0;
    BufferId lastBuffer_ = 0;
};

}  // namespace

std::unique_ptr<Backend> MakeNullBackend(int voiceCount) { return std::make_unique<NullBackend>(voiceCount); }

}  // namespace audio_internal
