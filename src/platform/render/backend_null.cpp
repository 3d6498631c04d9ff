// The null backend: no window and no GL. It keeps just enough of each object (sizes, the
// clear colour of each target) to answer like the GL backend; the front counts the draws.

#include <algorithm>
#include <vector>

#include "platform/render/render_internal.h"

namespace {

// Answers renderer calls without a device: it hands out handles, remembers each target's size and
// clear colour, and draws nothing. Textures, meshes and target textures take their handles from
// one shared counter, while a target's own handle is its position in targets_ plus one. BeginView
// stores a colour in a target and ReadTarget later fills the caller's buffer with it, so a read
// shows the last view that cleared that target. Target lookups go through Get, which turns down
// unknown and destroyed handles.
struct NullTarget {
    int width = 0;
    int height = 0;
    uint32_t texture = 0;
    glm::vec4 clearColor{0.0f};
    // A destroyed target only drops this flag and keeps its slot, so the handles of later targets
    // stay valid.
    bool alive = false;
};

class NullBackend final : public Backend {
public:
    bool Init(const RenderOptions& options, std::string&) override {
        // Each side falls back by itself: a width of 0 with a height of 600 gives 450 by 600.
        size_ = {options.width > 0 ? options.width : 450, options.height > 0 ? options.height : 800};
        return true;
    }
    // Emptying the list makes Get refuse older target handles. nextHandle_ is not reset, so
    // texture and mesh numbers carry on from where they were.
    void Shutdown() override { targets_.clear(); }
    bool isNull() const override { return true; }
    void PumpEvents(bool&) override {}
    glm::ivec2 windowSize() const override { return size_; }
    glm::ivec2 drawableSize() const override { return size_; }
    void SetFullscreen(bool) override {}
    bool fullscreen() const override { return false; }

    // Incrementing first makes the first handle 1, which leaves 0 free to mean no texture, as in
    // TargetTexture.
    uint32_t CreateTexture(int, int, TextureFormat, const void*) override { return ++nextHandle_; }
    void UpdateTexture(uint32_t, int, int, int, int, TextureFormat, const void*) override {}
    void DestroyTexture(uint32_t) override {}
    uint32_t CreateMesh(const MeshVertex*, size_t, const uint32_t*, size_t) override { return ++nextHandle_; }
    void UpdateMesh(uint32_t, const MeshVertex*, size_t, const uint32_t*, size_t) override {}
    void DestroyMesh(uint32_t) override {}

    uint32_t CreateTarget(int width, int height) override {
        NullTarget t;
        t.width = width;
        t.height = height;
        t.texture = ++nextHandle_;
        t.alive = true;
        targets_.push_back(t);
        // The size after the push is the new index plus one, so the first target gets handle 1.
        return static_cast<uint32_t>(targets_.size());
    }
    void DestroyTarget(uint32_t target) override {
        if (NullTarget* t = Get(target)) t->alive = false;
    }
    uint32_t TargetTexture(uint32_t target) override {
        NullTarget* t = Get(target);
        return t ? t->texture : 0;
    }
    // Nothing is drawn, so a target holds the colour its camera cleared it to.
    bool ReadTarget(uint32_t target, glm::ivec4 rect, uint8_t* rgb) override {
        NullTarget* t = Get(target);
        if (!t) return false;
        // Adding 0.5 rounds to nearest, since the cast truncates: 0.5 becomes 127.5, then 128. The
        // clamp keeps the value within what a byte can hold.
        const auto r = static_cast<uint8_t>(std::clamp(t->clearColor.r, 0.0f, 1.0f) * 255.0f + 0.5f);
        const auto g = static_cast<uint8_t>(std::clamp(t->clearColor.g, 0.0f, 1.0f) * 255.0f + 0.5f);
        const auto b = static_cast<uint8_t>(std::clamp(t->clearColor.b, 0.0f, 1.0f) * 255.0f + 0.5f);
        // z and w are the width and height and must not be negative. The buffer needs three bytes
        // per pixel, so a 4 by 2 rect writes 24 bytes; the rect's x and y make no difference to a
        // flat colour.
        const size_t pixels = static_cast<size_t>(rect.z) * static_cast<size_t>(rect.w);
        for (size_t i = 0; i < pixels; ++i) {
            rgb[i * 3 + 0] = r;
            rgb[i * 3 + 1] = g;
            rgb[i * 3 + 2] = b;
        }
        return true;
    }

    void BeginFrame() override {}
    void BeginView(const ViewParams& view) override {
        // A view whose target is 0 finds nothing here and records no colour. Other clear modes
        // keep the earlier colour, and a sky, when given, wins over clearColor.
        if (NullTarget* t = Get(view.target))
            if (view.clear == CameraClear::solidColor || view.clear == CameraClear::skybox)
                t->clearColor = view.sky ? view.sky->horizonColor : view.clearColor;
    }
    void UploadInstances(const glm::mat4*, int) override {}
    void DrawMesh(uint32_t, int, const DrawMaterial&, int, int) override {}
    void UploadParticles(const ParticleVertex*, int) override {}
    void DrawParticles(const DrawMaterial&, int, int) override {}
    void DrawUi(const UiVertex*, size_t, const UiCommand*, size_t) override {}
    void Present() override {}
    bool ReadScreen(glm::ivec4, uint8_t*) override { return false; }
    bool Restore(std::string&) override { return true; }

private:
    NullTarget* Get(uint32_t handle) {
        // The range tests must come before the lookup, because handle - 1 would wrap around for 0.
        if (handle == 0 || handle > targets_.size() || !targets_[handle - 1].alive) return nullptr;
        // The pointer goes stale when CreateTarget grows the vector, so use it at once and don't
        // store it.
        return &targets_[handle - 1];
    }
    glm::ivec2 size_{450, 800};
    uint32_t nextHandle_ = 0;
    std::vector<NullTarget> targets_;
};

}  // namespace

std::unique_ptr<Backend> CreateNullBackend() { return std::make_unique<NullBackend>(); }
