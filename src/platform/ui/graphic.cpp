// Meshes of images and labels, and the gradient effect.
#include <algorithm>
#include <array>
#include <cmath>

#include "platform/ui/ui_internal.h"

TROLVANE_COMPONENT(Image, color, raycastTarget, interactable, sprite, type, fillMethod, fillAmount, fillOrigin,
                   fillClockwise, fillCenter, preserveAspect);
TROLVANE_COMPONENT(Text, color, raycastTarget, interactable, text, font, fontSize, alignment, wrap, lineSpacing,
                   richText);
TROLVANE_COMPONENT(Gradient, GradientType, Offset, StartColor, EndColor);

namespace {

float CanvasScaleOf(const Component& c) {
    const RectTransform* rt = FindRect(c.gameObject());
    const Canvas* canvas = rt ? rt->canvas() : nullptr;
    return canvas ? canvas->scaleFactor() : 1.0f;
}

glm::vec4 OwnRect(const Component& c) {
    const RectTransform* rt = FindRect(c.gameObject());
    return rt ? rt->rect() : glm::vec4(0.0f);
}

uint32_t Pack(glm::vec4 c) { return PackRgba(glm::clamp(c, glm::vec4(0.0f), glm::vec4(1.0f))); }

// A label without a font uses the English descriptions font.
int ChainOf(const Ref<Font>& font) {
    const Font* f = font.Get();
    return f ? f->chain : TextEngine::Get().FontForLanguage(0, FontRole::descriptions);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Graphic

bool Graphic::RebuildIfNeeded(float canvasScale, const glm::vec4& rect) {
    return RebuildIfNeeded(canvasScale, rect, PartsOf(gameObject()));
}

// Rebuilds the mesh only when something it depends on has changed, and returns whether it did. The
// subclass says through LookChanged if its own fields differ from the last build, PopulateMesh
// fills mesh and segments, then the enabled effects rework the vertices in place.
bool Graphic::RebuildIfNeeded(float canvasScale, const glm::vec4& rect, const RectTransform::Parts* parts) {
    int effects = 0;
    bool effectChanged = false;
    for (int i = 0; parts && i < parts->effectCount; ++i)
        if (parts->effects[i]->enabled()) {
            ++effects;
            effectChanged = effectChanged || parts->effects[i]->Changed();
        }
    // Compared before the new rectangle is stored, and stored before LookChanged runs, since both
    // Image and Text read rect_ there.
    const bool moved = rect != rect_.value;
    rect_.value = rect;
    // The effect count catches an effect that was switched off: it is skipped above, so its
    // Changed is not asked, yet its colours are still in the mesh. Going from 1 to 0 forces a
    // rebuild that restores the plain colours.
    if (built_.value && !dirty_.value && !effectChanged && effects == effectCount_.value && !moved &&
        !LookChanged(canvasScale))
        return false;
    mesh_.value.clear();
    segments_.value.clear();
    PopulateMesh(canvasScale);
    // Effects run on every rebuild, an empty mesh included, so they know what they applied.
    for (int i = 0; parts && i < parts->effectCount; ++i)
        if (parts->effects[i]->enabled()) parts->effects[i]->ModifyVertices(mesh_.value.data(), mesh_.value.size());
    glm::vec2 lo(0.0f), hi(0.0f);
    if (!mesh_.value.empty()) lo = hi = mesh_.value[0].position;
    for (const UiMeshVertex& v : mesh_.value) lo = glm::min(lo, v.position), hi = glm::max(hi, v.position);
    bounds_.value = {lo.x, lo.y, hi.x, hi.y};
    effectCount_.value = effects;
    built_.value = true;
    dirty_.value = false;
    return true;
}

// Appends three vertices and keeps runs of equal page and sprite in one segment. Only the last
// segment is extended, which keeps the drawing order: pages 0, 0, 1, 0 give three segments, not
// two.
void Graphic::AddTriangle(const UiMeshVertex& a, const UiMeshVertex& b, const UiMeshVertex& c, int atlasPage,
                          Sprite* sprite) {
    auto& segs = segments_.value;
    auto& mesh = mesh_.value;
    if (segs.empty() || segs.back().atlasPage != atlasPage || segs.back().sprite != sprite) {
        Segment s;
        s.atlasPage = atlasPage;
        s.sprite = sprite;
        s.first = uint32_t(mesh.size());
        segs.push_back(s);
    }
    mesh.push_back(a);
    mesh.push_back(b);
    mesh.push_back(c);
    segs.back().count += 3;
}

// uv0 belongs to the corner p0 and uv1 to p1, whichever way the picture runs. The quad is two
// triangles sharing the diagonal from p0 to p1, six vertices with no index list.
void Graphic::AddQuad(glm::vec2 p0, glm::vec2 p1, glm::vec2 uv0, glm::vec2 uv1, uint32_t rgba, int atlasPage,
                      Sprite* sprite) {
    const UiMeshVertex a{{p0.x, p0.y}, {uv0.x, uv0.y}, rgba};
    const UiMeshVertex b{{p0.x, p1.y}, {uv0.x, uv1.y}, rgba};
    const UiMeshVertex c{{p1.x, p1.y}, {uv1.x, uv1.y}, rgba};
    const UiMeshVertex d{{p1.x, p0.y}, {uv1.x, uv0.y}, rgba};
    AddTriangle(a, b, c, atlasPage, sprite);
    AddTriangle(a, c, d, atlasPage, sprite);
}

// ---------------------------------------------------------------------------------------
// Image

Image::Look Image::CurrentLook(const glm::vec4& rect) const {
    Look look;
    look.color = color;
    look.rect = rect;
    look.sprite = sprite.Get();
    look.type = type;
    look.fillMethod = fillMethod;
    // Clamped here so that moving between 1.2 and 1.5 is no change of look and causes no rebuild;
    // PopulateMesh fills from this value too.
    look.fillAmount = std::clamp(fillAmount, 0.0f, 1.0f);
    look.fillOrigin = fillOrigin;
    look.fillClockwise = fillClockwise;
    look.fillCenter = fillCenter;
    look.preserveAspect = preserveAspect;
    return look;
}

bool Image::LookChanged(float) const { return !(CurrentLook(rect_.value) == builtLook_.value); }

namespace {

// The point where a ray from `c` (inside or on the rectangle) at `angle` leaves it.
glm::vec2 RayExit(glm::vec2 c, float angle, glm::vec2 lo, glm::vec2 hi) {
    const glm::vec2 d(std::cos(angle), std::sin(angle));
    // The nearest edge ahead wins. From the centre of a 100 by 50 rectangle at 0 degrees only the
    // right edge counts, giving t = 50.
    float t = 1e30f;
    // Components near zero are skipped, not just exact zeros: at 180 degrees the sine comes out as
    // a tiny negative number, and from a point on the bottom edge it would give t = 0 and pull the
    // exit back to the start.
    if (d.x > 1e-6f) t = std::min(t, (hi.x - c.x) / d.x);
    if (d.x < -1e-6f) t = std::min(t, (lo.x - c.x) / d.x);
    if (d.y > 1e-6f) t = std::min(t, (hi.y - c.y) / d.y);
    if (d.y < -1e-6f) t = std::min(t, (lo.y - c.y) / d.y);
    return c + d * std::max(t, 0.0f);
}

}  // namespace

// Fits the rectangle to the sprite if asked, then takes one of three routes: up to nine pieces for
// a sliced sprite with a border, one quad for other unfilled images, and a cut quad or a fan of
// triangles for a fill.
void Image::PopulateMesh(float) {
    const Look look = CurrentLook(rect_.value);
    builtLook_.value = look;
    Sprite* s = look.sprite;
    glm::vec4 r = look.rect;
    const uint32_t rgba = Pack(color);
    const glm::vec4 uv = s ? s->uvRect : glm::vec4(0, 0, 1, 1);
    if (preserveAspect && s && s->size.x > 0 && s->size.y > 0 && type != ImageType::sliced) {
        const float aspect = s->size.x / s->size.y;
        if (r.z / std::max(r.w, 1e-6f) > aspect) {
            const float w = r.w * aspect;
            r.x += (r.z - w) * 0.5f, r.z = w;
        } else {
            const float h = r.z / aspect;
            r.y += (r.w - h) * 0.5f, r.w = h;
        }
    }
    const glm::vec2 lo(r.x, r.y), hi(r.x + r.z, r.y + r.w);
    // uv of a point of the rectangle (v runs from the top of the picture).
    auto uvAt = [&](glm::vec2 p) {
        const glm::vec2 t = (p - lo) / glm::max(hi - lo, glm::vec2(1e-6f));
        return glm::vec2(uv.x + (uv.z - uv.x) * t.x, uv.w + (uv.y - uv.w) * t.y);
    };
    auto quad = [&](glm::vec2 a, glm::vec2 b) { AddQuad(a, b, uvAt(a), uvAt(b), rgba, -1, s); };

    if (type == ImageType::sliced && s && glm::any(glm::greaterThan(s->border, glm::vec4(0.0f)))) {
        // Borders keep their size; when the rectangle is smaller they shrink in proportion.
        glm::vec4 b = s->border;  // left, bottom, right, top
        // With borders of 20 and 20 in a width of 30 the factor is 0.75, so each side gets 15 and
        // the middle column has no width.
        const float fx = b.x + b.z > r.z ? r.z / (b.x + b.z) : 1.0f;
        const float fy = b.y + b.w > r.w ? r.w / (b.y + b.w) : 1.0f;
        const float xs[4] = {lo.x, lo.x + b.x * fx, hi.x - b.z * fx, hi.x};
        const float ys[4] = {lo.y, lo.y + b.y * fy, hi.y - b.w * fy, hi.y};
        const glm::vec2 px = glm::max(s->size, glm::vec2(1.0f));
        // Texture cuts use the full border in sprite pixels, without the shrink factor, so a
        // narrow rectangle squeezes the whole border instead of cropping it.
        const float us[4] = {uv.x, uv.x + (uv.z - uv.x) * b.x / px.x, uv.z - (uv.z - uv.x) * b.z / px.x, uv.z};
        const float vs[4] = {uv.w, uv.w + (uv.y - uv.w) * b.y / px.y, uv.y - (uv.y - uv.w) * b.w / px.y, uv.y};
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                if (i == 1 && j == 1 && !fillCenter) continue;
                AddQuad({xs[i], ys[j]}, {xs[i + 1], ys[j + 1]}, {us[i], vs[j]}, {us[i + 1], vs[j + 1]}, rgba, -1, s);
            }
        return;
    }
    if (type != ImageType::filled) {
        quad(lo, hi);
        return;
    }
    const float fill = look.fillAmount;
    if (fill <= 0) return;
    switch (fillMethod) {
        case FillMethod::horizontal:
            // Origin 1 fills from the right; any other value fills from the left. At 0.25 of a 200
            // wide rectangle the last 50 units are drawn, with texture coordinates for that part,
            // so the picture is uncovered and not squeezed.
            if (fillOrigin == 1) quad({hi.x - r.z * fill, lo.y}, hi);
            else quad(lo, {lo.x + r.z * fill, hi.y});
            return;
        case FillMethod::vertical:
            if (fillOrigin == 1) quad({lo.x, hi.y - r.w * fill}, hi);
            else quad(lo, {hi.x, lo.y + r.w * fill});
            return;
        default: break;
    }
    // Radial fills: a fan from the centre (rectangle, edge midpoint or corner), sweeping
    // clockwise (decreasing angle, y up) or counter-clockwise from the origin direction.
    constexpr float kPi = 3.14159265358979f;
    const float deg = kPi / 180.0f;
    // Wraps any integer into 0..3, negatives too: -1 becomes 3, where % alone would give -1 and
    // index before the tables.
    const int origin = ((fillOrigin % 4) + 4) % 4;
    glm::vec2 c = (lo + hi) * 0.5f;
    float start = 0, sweep = 0;
    if (fillMethod == FillMethod::radial360) {
        const float starts[4] = {-90, 0, 90, 180};  // bottom, right, top, left
        start = starts[origin];
        sweep = 360 * fill;
    } else if (fillMethod == FillMethod::radial180) {
        const glm::vec2 centres[4] = {{c.x, lo.y}, {lo.x, c.y}, {c.x, hi.y}, {hi.x, c.y}};
        const float inward[4] = {90, 0, -90, 180};
        c = centres[origin];
        // The sweep starts a quarter turn to one side of the inward direction. From the bottom
        // edge, clockwise, it begins at 90 + 90 = 180 degrees and a full fill ends at 0, pointing
        // right.
        start = fillClockwise ? inward[origin] + 90 : inward[origin] - 90;
        sweep = 180 * fill;
    } else {
        const glm::vec2 corners[4] = {{lo.x, lo.y}, {lo.x, hi.y}, {hi.x, hi.y}, {hi.x, lo.y}};
        const float inward[4] = {45, -45, -135, 135};
        c = corners[origin];
        start = fillClockwise ? inward[origin] + 45 : inward[origin] - 45;
        sweep = 90 * fill;
    }
    const float dir = fillClockwise ? -1.0f : 1.0f;
    // The fan's boundary: the start ray, every corner passed, the end ray.
    float angles[8] = {};
    int n = 0;
    angles[n++] = 0;
    const glm::vec2 rectCorners[4] = {{lo.x, lo.y}, {lo.x, hi.y}, {hi.x, hi.y}, {hi.x, lo.y}};
    float cornerSweeps[4] = {};
    int cornerCount = 0;
    for (const glm::vec2& k : rectCorners) {
        if (glm::length(k - c) < 1e-5f) continue;
        float a = std::atan2(k.y - c.y, k.x - c.x) / deg;  // degrees
        float along = (a - start) * dir;                   // how far along the sweep
        // fmod keeps the sign, hence the second pass: -45 becomes 315, the distance travelled in
        // the sweep direction.
        along = std::fmod(std::fmod(along, 360.0f) + 360.0f, 360.0f);
        // Corners on the start or end ray are dropped, as RayExit lands on them anyway and they
        // would add triangles without area.
        if (along > 1e-3f && along < sweep - 1e-3f) cornerSweeps[cornerCount++] = along;
    }
    for (int i = 1; i < cornerCount; ++i)  // at most four
        for (int j = i; j > 0 && cornerSweeps[j - 1] > cornerSweeps[j]; --j) std::swap(cornerSweeps[j - 1], cornerSweeps[j]);
    for (int i = 0; i < cornerCount; ++i) angles[n++] = cornerSweeps[i];
    angles[n++] = sweep;
    const UiMeshVertex centre{c, uvAt(c), rgba};
    // Each triangle spans the centre, the previous exit and the next one. In a square filled 0.25
    // clockwise from the top the exits are the top midpoint, the top right corner (45 degrees on)
    // and the right midpoint: two triangles.
    glm::vec2 previous = RayExit(c, start * deg, lo, hi);
    for (int i = 1; i < n; ++i) {
        const glm::vec2 next = RayExit(c, (start + dir * angles[i]) * deg, lo, hi);
        const UiMeshVertex a{previous, uvAt(previous), rgba}, b{next, uvAt(next), rgba};
        AddTriangle(centre, a, b, -1, s);
        previous = next;
    }
}

// ---------------------------------------------------------------------------------------
// Text

namespace {
// One layout shared by Measure and WarmDigits to reuse its buffers. The next use overwrites it, so
// callers take what they need at once.
TextLayout& MeasureScratch() {
    static TextLayout scratch;
    return scratch;
}
float HorizontalFactor(TextAnchor a) { return float(int(a) % 3) * 0.5f; }
// Right-to-left labels read from the right edge: a left alignment becomes a right one.
float HorizontalFactor(TextAnchor a, int chain) {
    const float factor = HorizontalFactor(a);
    return factor == 0 && TextEngine::Get().WritesRightToLeft(chain) ? 1.0f : factor;
}
float VerticalFactor(TextAnchor a) { return float(int(a) / 3) * 0.5f; }

// A label that shows a digit is a counter (score, coins, a countdown): its other digits come
// in later frames, which must not fill the glyph cache. The first time a font shows a digit at
// a pixel size, all ten are rasterised at once. Remembers up to kWarmSizes (font, size) pairs
// in place; beyond that the digits of a new pair are rasterised as they come.
void WarmDigits(TextEngine& engine, const TextSettings& shown) {
    constexpr size_t kWarmSizes = 64;
    static std::array<uint32_t, kWarmSizes> warmed{};
    static size_t count = 0;
    const uint32_t pair = uint32_t(shown.font) << 16 | uint32_t(shown.pixelSize);
    if (std::find(warmed.begin(), warmed.begin() + long(count), pair) != warmed.begin() + long(count)) return;
    if (count == kWarmSizes) return;
    warmed[count++] = pair;
    TextSettings digits;
    digits.font = shown.font;
    digits.pixelSize = shown.pixelSize;
    digits.richText = false;
    TextLayout& scratch = MeasureScratch();
    engine.Layout("0123456789", digits, scratch);
    for (const LaidGlyph& g : scratch.glyphs) engine.Glyph(g.face, g.glyph, shown.pixelSize);
}

bool HasDigit(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}
}  // namespace

// Labels are made before a prefab's fields are read, so the fonts they name exist by then.
Text::Text() {
    EnsureFontAssets();
    layout_.value = new TextLayout;
}
Text::Text(const Text& other)
    : Graphic(other), text(other.text), font(other.font), fontSize(other.fontSize), alignment(other.alignment),
      wrap(other.wrap), lineSpacing(other.lineSpacing), richText(other.richText), scrollX(other.scrollX) {
    // Each label owns its layout and deletes it, so a copy needs one of its own; sharing the
    // pointer would free it twice.
    layout_.value = new TextLayout;
}
Text::~Text() { delete layout_.value; }

void Text::SetLanguageFont(int language, FontRole role) { font = Fonts::ForLanguage(language, role); }

const TextLayout& Text::layout() const { return *layout_.value; }

int Text::PixelSize(float canvasScale) const {
    return std::clamp(int(std::lround(float(fontSize) * canvasScale)), 1, 256);
}

bool Text::LookChanged(float canvasScale) const {
    // Must cover the inputs PopulateMesh records; a field left out here could change without the
    // label being redrawn. faceGeneration lets the engine outdate labels whose own fields are the
    // same.
    const Look& l = look_.value;
    return l.text != text || l.font != ChainOf(font) || l.fontSize != fontSize ||
           l.pixelSize != PixelSize(canvasScale) || l.color != color || l.rect != rect_.value ||
           l.alignment != alignment || l.wrap != wrap || l.richText != richText || l.lineSpacing != lineSpacing ||
           l.scrollX != scrollX || l.faceGeneration != TextEngine::Get().faceGeneration();
}

void Text::PopulateMesh(float canvasScale) {
    // Room for eight glyphs from the first build on: a label first built empty (a pooled
    // panel's number) or a count gaining a digit then allocates nothing in play.
    if (mesh_.value.capacity() < 48) mesh_.value.reserve(48);
    if (segments_.value.capacity() < 2) segments_.value.reserve(2);
    Look& l = look_.value;
    l.text = text;  // reuses the look's capacity
    l.font = ChainOf(font);
    l.fontSize = fontSize;
    l.pixelSize = PixelSize(canvasScale);
    l.color = color;
    l.rect = rect_.value;
    l.alignment = alignment;
    l.wrap = wrap;
    l.richText = richText;
    l.lineSpacing = lineSpacing;
    l.scrollX = scrollX;
    l.faceGeneration = TextEngine::Get().faceGeneration();
    canvasScale_.value = canvasScale;

    const glm::vec4 r = l.rect;
    TextSettings settings;
    settings.font = l.font;
    settings.pixelSize = l.pixelSize;
    settings.maxWidth = wrap ? r.z * canvasScale : 0;
    settings.lineSpacing = lineSpacing;
    settings.rgba = Pack(color);
    settings.richText = richText;
    TextEngine& engine = TextEngine::Get();
    TextLayout& layout = *layout_.value;
    engine.Layout(text, settings, layout);
    if (HasDigit(text)) WarmDigits(engine, settings);

    const float inv = 1.0f / canvasScale;
    const float blockHeight = layout.height * inv;
    const float top = r.y + r.w - (r.w - blockHeight) * VerticalFactor(alignment);
    blockOrigin_.value = {r.x - scrollX, top};
    const float hx = HorizontalFactor(alignment, l.font);
    for (const TextLine& line : layout.lines) {
        // Each line is aligned by itself and by whole pixels: 200 wide with a line of 150,
        // centred, shifts by 25. A line wider than the rectangle gets a negative shift unless it
        // is aligned left.
        const float lineOffset = std::round((r.z * canvasScale - line.width) * hx);
        for (int i = line.firstGlyph; i < line.firstGlyph + line.glyphCount; ++i) {
            const LaidGlyph& g = layout.glyphs[size_t(i)];
            const GlyphSlot& slot = engine.Glyph(g.face, g.glyph, l.pixelSize);
            if (slot.page < 0) continue;
            const AtlasPage& page = engine.Page(slot.page);
            const float x0 = std::round(g.x + lineOffset) + float(slot.left);
            const float y0 = std::round(g.y) - float(slot.top);  // pixels down from the block top
            const glm::vec2 p0(blockOrigin_.value.x + x0 * inv, top - (y0 + float(slot.height)) * inv);
            const glm::vec2 p1(blockOrigin_.value.x + (x0 + float(slot.width)) * inv, top - y0 * inv);
            const float pw = float(page.width), ph = float(page.height);
            // Slot rows run downwards, so the lower corner p0 takes the slot's bottom edge (y +
            // height) and p1 its top.
            const glm::vec2 uv0(float(slot.x) / pw, float(slot.y + slot.height) / ph);
            const glm::vec2 uv1(float(slot.x + slot.width) / pw, float(slot.y) / ph);
            AddQuad(p0, p1, uv0, uv1, g.rgba, slot.page, nullptr);
        }
    }
}

// m is both cache and result. Its key holds what Layout is given here, so colour and alignment,
// which are not passed, cost no new layout; the text is compared last, after the cheap fields.
void Text::Measure(float canvasScale, float maxWidthPixels, Measured& m) {
    // Layout groups ask every frame; the text is laid out again only when it changed.
    const int chain = ChainOf(font), px = PixelSize(canvasScale);
    const uint32_t generation = TextEngine::Get().faceGeneration();
    if (m.font == chain && m.pixelSize == px && m.maxWidth == maxWidthPixels && m.lineSpacing == lineSpacing &&
        m.richText == richText && m.faceGeneration == generation && m.text == text)
        return;
    TextSettings settings;
    settings.font = chain;
    settings.pixelSize = px;
    settings.maxWidth = maxWidthPixels;
    settings.lineSpacing = lineSpacing;
    settings.richText = richText;
    TextLayout& scratch = MeasureScratch();
    TextEngine::Get().Layout(text, settings, scratch);
    m.text = text;
    m.font = chain;
    m.pixelSize = px;
    m.maxWidth = maxWidthPixels;
    m.lineSpacing = lineSpacing;
    m.richText = richText;
    m.faceGeneration = generation;
    m.size = {scratch.width, scratch.height};
}

float Text::preferredWidth() {
    const float scale = CanvasScaleOf(*this);
    // Width and height keep separate cache entries, because they ask with different wrap widths
    // and would otherwise push each other out every frame. Zero asks for the unwrapped width.
    Measure(scale, 0, measured_[0].value);
    return measured_[0].value.size.x / scale;
}

float Text::preferredHeight() {
    const float scale = CanvasScaleOf(*this);
    // Depends on the label's current width when wrapping, so the width must be settled before the
    // height is asked.
    Measure(scale, wrap ? OwnRect(*this).z * scale : 0, measured_[1].value);
    return measured_[1].value.size.y / scale;
}

// Uses the layout, rectangle and scale of the last build, so the caret matches the label as drawn.
// An index outside 0..n is clamped; with no characters the caret stands where alignment puts an
// empty line.
float Text::CaretX(int index) const {
    const TextLayout& layout = *layout_.value;
    const float scale = canvasScale_.value > 0 ? canvasScale_.value : 1.0f;
    const glm::vec4 r = look_.value.rect;
    const int n = int(layout.chars.size());
    float x = 0;
    int lineIndex = 0;
    if (n > 0) {
        index = std::clamp(index, 0, n);
        // Positions before the end use the leading edge of their character; the end itself has
        // none and takes the trailing edge of the last one.
        x = index < n ? layout.caretLead[size_t(index)] : layout.caretTrail[size_t(n - 1)];
        for (size_t i = 0; i < layout.lines.size(); ++i)
            if (index >= layout.lines[i].firstChar) lineIndex = int(i);
    }
    const float lineWidth = layout.lines.empty() ? 0.0f : layout.lines[size_t(lineIndex)].width;
    const float lineOffset = std::round((r.z * scale - lineWidth) * HorizontalFactor(alignment, look_.value.font));
    return blockOrigin_.value.x + (lineOffset + x) / scale;
}

glm::vec2 Text::LineSpan(int line) const {
    const TextLayout& layout = *layout_.value;
    const float scale = canvasScale_.value > 0 ? canvasScale_.value : 1.0f;
    const float top = blockOrigin_.value.y - float(std::max(line, 0)) * layout.lineHeight / scale;
    return {top - layout.lineHeight / scale, top};
}

// ---------------------------------------------------------------------------------------
// Gradient

void Gradient::ModifyVertices(UiMeshVertex* vertices, size_t count) {
    // Recorded even for an empty mesh: otherwise Changed would stay true and the graphic would be
    // rebuilt at every check.
    applied_.type = int(GradientType);
    applied_.offset = Offset;
    applied_.start = StartColor;
    applied_.end = EndColor;
    applied_.valid = true;
    if (count == 0) return;
    const int axis = GradientType == ::GradientType::Horizontal ? 0 : 1;
    float lo = vertices[0].position[axis], hi = lo;
    for (size_t i = 1; i < count; ++i) {
        lo = std::min(lo, vertices[i].position[axis]);
        hi = std::max(hi, vertices[i].position[axis]);
    }
    const float range = hi - lo;
    for (size_t i = 0; i < count; ++i) {
        // EndColor lies at the low edge (left or bottom) of the vertices' extent and StartColor at
        // the high one. An Offset of 0.25 puts the halfway blend at 0.75 of the span. With no
        // extent t is just -Offset.
        const float t = range > 0 ? (vertices[i].position[axis] - lo) / range - Offset : -Offset;
        // Replaces the vertex colour, alpha included, so the graphic's own colour and rich text
        // colours do not show through.
        vertices[i].rgba = Pack(glm::mix(EndColor, StartColor, std::clamp(t, 0.0f, 1.0f)));
    }
}

bool Gradient::Changed() const {
    return !applied_.valid || applied_.type != int(GradientType) || applied_.offset != Offset ||
           applied_.start != StartColor || applied_.end != EndColor;
}
