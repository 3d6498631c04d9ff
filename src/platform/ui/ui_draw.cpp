// The one place the UI talks to the renderer: batching of the UI frame's meshes into
// DrawUi calls (one per texture and clip run). Before the renderer starts nothing is sent,
// but the batches are still formed and counted.
#include <cmath>

#include "platform/ui/ui_internal.h"

bool UiRendererReady() { return Renderer::initialized(); }

namespace {

// Multiplies a packed colour by a tint (w = alpha, times the group alpha).
uint32_t Modulate(uint32_t rgba, const glm::vec4& tint, float alpha) {
    if (tint == glm::vec4(1.0f) && alpha >= 1.0f) return rgba;
    const float f[4] = {tint.r, tint.g, tint.b, tint.a * alpha};
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        const float c = float(rgba >> (8 * i) & 0xff) * glm::clamp(f[i], 0.0f, 1.0f);
        out |= uint32_t(c + 0.5f) << (8 * i);
    }
    return out;
}

// What a run draws from, so runs are told apart even before the renderer gives out texture
// ids: 0 plain colour, a glyph page, or a sprite's texture (the sprite itself until uploaded).
uint64_t PageSource(int page) { return 1ull << 40 | uint64_t(uint32_t(page)); }
uint64_t SpriteSource(const Sprite& sprite, TextureId texture) {
    return 2ull << 40 | (texture ? uint64_t(texture) : 1ull << 32 | sprite.slotIndex());
}

}  // namespace

void UiBatcher::Begin() {
    if (vertices_.capacity() < 65536) vertices_.reserve(65536);
    if (runs_.capacity() < 1024) runs_.reserve(1024);
    vertices_.clear();
    runs_.clear();
    runStart_ = 0;
    source_ = 0;
    texture_ = 0;
    atlas_ = false;
    clip_ = kNoClip;
    sentClip_ = kNoClip;
    drawCalls_ = triangles_ = 0;
    if (UiRendererReady()) Renderer::SetUiClip({0, 0, 0, 0});
}

void UiBatcher::Flush() {
    if (vertices_.size() == runStart_) return;
    runs_.push_back({texture_, atlas_, clip_, runStart_, vertices_.size() - runStart_});
    Send(runs_.back());
    runStart_ = vertices_.size();
}

void UiBatcher::Send(const Run& run) {
    const UiVertex* first = vertices_.data() + run.first;
    if (UiRendererReady()) {
        if (run.clip != sentClip_) {
            const glm::ivec4 rect = run.clip.z < 0 ? glm::ivec4(0) : glm::ivec4(glm::round(run.clip));
            Renderer::SetUiClip(rect);
            sentClip_ = run.clip;
        }
        Renderer::DrawUi(first, run.count, run.texture);
    }
    if (capture_) capture_->push_back({run.texture, run.atlas, run.clip, std::vector<UiVertex>(first, first + run.count)});
    ++drawCalls_;
    triangles_ += int(run.count / 3);
}

void UiBatcher::Replay() {
    sentClip_ = kNoClip;
    drawCalls_ = triangles_ = 0;
    if (UiRendererReady()) Renderer::SetUiClip({0, 0, 0, 0});
    for (const Run& run : runs_) Send(run);
    if (UiRendererReady() && sentClip_ != kNoClip) Renderer::SetUiClip({0, 0, 0, 0});
}

void UiBatcher::Switch(uint64_t source, TextureId texture, bool atlas, glm::vec2 whiteUv, glm::vec4 clip) {
    if (source == source_ && clip == clip_) return;
    Flush();
    source_ = source;
    texture_ = texture;
    atlas_ = atlas;
    whiteUv_ = whiteUv;
    clip_ = clip;
}

void UiBatcher::PreferAtlas(int page, const glm::vec4& clip) {
    const AtlasPage& p = TextEngine::Get().Page(page);
    Switch(PageSource(page), p.texture, true, TextEngine::WhiteUv(p), clip);
}

namespace {

// One segment of an element's mesh in window pixels, tinted; `plainUv` (plain colour) is the
// texel every vertex takes, else each keeps its own.
void PlaceVertices(const UiElement& e, const UiMeshVertex* in, const Graphic::Segment& s, const glm::vec2* plainUv,
                   UiVertex* out) {
    const glm::mat3& m = e.rt->toScreen;
    const float a = m[0][0], b = m[0][1], c = m[1][0], d = m[1][1], tx = m[2][0], ty = m[2][1];
    const bool modulate = !(e.tint == glm::vec4(1.0f) && e.alpha >= 1.0f);
    // Glyph corners on whole pixels keep the text as sharp as it was rasterised.
    const bool snap = e.snap && s.atlasPage >= 0;
    for (uint32_t i = 0; i < s.count; ++i) {
        const UiMeshVertex& v = in[i];
        float x = a * v.position.x + c * v.position.y + tx;
        float y = b * v.position.x + d * v.position.y + ty;
        if (snap) x = RoundPixel(x), y = RoundPixel(y);
        out[i].position = {x, y};
        out[i].uv = plainUv ? *plainUv : v.uv;
        out[i].rgba = modulate ? Modulate(v.rgba, e.tint, e.alpha) : v.rgba;
    }
}

}  // namespace

void UiBatcher::Add(const UiElement& e, const std::vector<UiMeshVertex>& vertices,
                    const std::vector<Graphic::Segment>& segments) {
    TextEngine& engine = TextEngine::Get();
    for (const Graphic::Segment& s : segments) {
        bool plain = false;
        if (s.atlasPage >= 0) {
            const AtlasPage& page = engine.Page(s.atlasPage);
            Switch(PageSource(s.atlasPage), page.texture, true, TextEngine::WhiteUv(page), e.clip);
        } else if (s.sprite) {
            const TextureId texture = s.sprite->texture();
            Switch(SpriteSource(*s.sprite, texture), texture, false, {0, 0}, e.clip);
        } else {
            // Plain colour: any glyph page of the current run has a white texel, and the
            // white texture does too.
            plain = true;
            if (!(atlas_ && clip_ == e.clip)) Switch(0, 0, false, {0, 0}, e.clip);
        }
        const size_t base = vertices_.size();
        vertices_.resize(base + s.count);  // within the capacity reserved at start
        PlaceVertices(e, vertices.data() + s.first, s, plain ? &whiteUv_ : nullptr, vertices_.data() + base);
    }
}

void UiBatcher::Rewrite(size_t first, const UiElement& e, const std::vector<UiMeshVertex>& vertices,
                        const std::vector<Graphic::Segment>& segments) {
    for (const Graphic::Segment& s : segments) {
        if (first + s.count > vertices_.size()) return;
        UiVertex* out = vertices_.data() + first;
        // A plain part took its run's white texel, which it still has.
        const bool plain = s.atlasPage < 0 && !s.sprite;
        const glm::vec2 whiteUv = plain && s.count > 0 ? out[0].uv : glm::vec2(0.0f);
        PlaceVertices(e, vertices.data() + s.first, s, plain ? &whiteUv : nullptr, out);
        first += s.count;
    }
}

void UiBatcher::AddPlainQuad(const UiElement& e, glm::vec2 p0, glm::vec2 p1, uint32_t rgba) {
    if (!(clip_ == e.clip && (atlas_ || source_ == 0))) Switch(0, 0, false, {0, 0}, e.clip);
    const glm::mat3& m = e.rt->toScreen;
    const glm::vec2 corners[6] = {{p0.x, p0.y}, {p0.x, p1.y}, {p1.x, p1.y}, {p0.x, p0.y}, {p1.x, p1.y}, {p1.x, p0.y}};
    for (const glm::vec2& c : corners) {
        UiVertex out;
        out.position = glm::vec2(m * glm::vec3(c, 1.0f));
        out.uv = atlas_ ? whiteUv_ : glm::vec2(0.0f);
        out.rgba = Modulate(rgba, glm::vec4(1.0f), e.alpha);
        vertices_.push_back(out);
    }
}

void UiBatcher::End() {
    Flush();
    if (UiRendererReady() && sentClip_ != kNoClip) Renderer::SetUiClip({0, 0, 0, 0});
}
