// Rectangles, canvases, fonts and sprites.
#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "platform/ui/ui_internal.h"

// Lays out UI rectangles by walking up the object tree: a rect comes from its parent's rect, its
// anchors, pivot and size delta, and the walk ends at the root canvas, whose size is the screen
// divided by its scale factor, or at the screen itself. Component lookups go through a cache on
// RectTransform that holds for one layout pass. Hit tests and corners use the toScreen matrix,
// which this code only reads. The rest registers font assets for the text engine's chains and
// keeps sprites, which upload their pixels at first use and can do so again once their textures
// are forgotten.
TROLVANE_COMPONENT(RectTransform, anchorMin, anchorMax, pivot, sizeDelta, anchoredPosition);
TROLVANE_COMPONENT(Canvas, referenceResolution, screenMatchMode, matchWidthOrHeight, sortingOrder);
TROLVANE_COMPONENT(CanvasGroup, alpha, interactable, blocksRaycasts);
TROLVANE_COMPONENT(RectMask2D);

// Compares the exact type, so a class derived from RectTransform is passed over; the first match
// wins.
RectTransform* FindRect(const GameObject& object) {
    for (int i = 0; i < object.componentCount(); ++i) {
        Component* c = object.component(i);
        if (typeid(*c) == typeid(RectTransform)) return static_cast<RectTransform*>(c);
    }
    return nullptr;
}

const RectTransform::Parts* PartsOf(const GameObject& object) {
    const RectTransform* rt = FindRect(object);
    return rt ? &rt->parts() : nullptr;
}

namespace {
const Canvas* CanvasOn(const GameObject& object) {
    if (const RectTransform::Parts* p = PartsOf(object)) return p->canvas;
    return object.GetComponent<Canvas>();
}
}  // namespace

// A canvas below another canvas is not a root and takes its rect from its anchors like other
// rectangles.
bool IsRootCanvas(const GameObject& object) {
    if (!CanvasOn(object)) return false;
    for (GameObject* p = object.parent(); p; p = p->parent())
        if (CanvasOn(*p)) return false;
    return true;
}

// While this is 0, parts() compares the component list on every call; otherwise a check made under
// the same number is trusted.
uint64_t gUiLayoutPass = 0;

const RectTransform::Parts& RectTransform::parts() const {
    Parts& p = parts_.value;
    if (gUiLayoutPass != 0 && p.checkedPass == gUiLayoutPass) return p;
    const GameObject& o = gameObject();
    const int n = o.componentCount();
    // Index and generation together, so a new component in a reused slot does not pass for the old
    // one.
    auto id = [](const Component* c) { return uint64_t(c->slotIndex()) << 32 | c->slotGeneration(); };
    // An object with more than kMax components never counts as unchanged; its lists are rebuilt at
    // each check.
    bool same = n == p.count && n <= Parts::kMax;
    for (int i = 0; same && i < n; ++i) same = p.seen[i] == id(o.component(i));
    p.checkedPass = gUiLayoutPass;
    if (same) return p;
    p = Parts{};
    p.count = n;
    p.checkedPass = gUiLayoutPass;
    for (int i = 0; i < n; ++i) {
        Component* c = o.component(i);
        if (i < Parts::kMax) p.seen[i] = id(c);
        // The casts are independent, so one component can fill several entries. The lists stop at
        // four; in the single fields below the last match wins.
        if (auto* g = dynamic_cast<Graphic*>(c); g && p.graphicCount < 4) p.graphics[p.graphicCount++] = g;
        if (auto* e = dynamic_cast<BaseMeshEffect*>(c); e && p.effectCount < 4) p.effects[p.effectCount++] = e;
        if (auto* b = dynamic_cast<UiBehaviour*>(c); b && p.behaviourCount < 4) p.behaviours[p.behaviourCount++] = b;
        if (auto* x = dynamic_cast<Canvas*>(c)) p.canvas = x;
        if (auto* x = dynamic_cast<CanvasGroup*>(c)) p.canvasGroup = x;
        if (auto* x = dynamic_cast<RectMask2D*>(c)) p.mask = x;
        if (auto* x = dynamic_cast<LayoutElement*>(c)) p.layoutElement = x;
        if (auto* x = dynamic_cast<LayoutGroup*>(c)) p.layoutGroup = x;
        if (auto* x = dynamic_cast<ContentSizeFitter*>(c)) p.fitter = x;
        if (auto* x = dynamic_cast<TouchSurface*>(c)) p.touchSurface = x;
    }
    return p;
}

namespace {

glm::vec2 ScreenSize() {
    // At least one pixel a side keeps the divisions and logarithms in scaleFactor() finite.
    const glm::ivec2 s = Input::screenSize();
    return {float(std::max(s.x, 1)), float(std::max(s.y, 1))};
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Rect math

RectTransform* ParentRectTransform(const GameObject& object) {
    for (GameObject* p = object.parent(); p; p = p->parent())
        if (RectTransform* rt = FindRect(*p)) return rt;
    return nullptr;
}

// The result has the pivot at its origin. Stretched over a parent {-400, -300, 800, 600} with
// sizeDelta (-20, -20), pivot (0.5, 0.5) and no anchoredPosition, it is {-390, -290, 780, 580},
// and the pivot lies at (0, 0) in the parent.
glm::vec4 RectInParent(const RectTransform& rt, const glm::vec4& parentRect, glm::vec2* pivotInParent) {
    const glm::vec2 parentMin(parentRect.x, parentRect.y);
    const glm::vec2 parentSize(parentRect.z, parentRect.w);
    const glm::vec2 aMin = parentMin + rt.anchorMin * parentSize;
    const glm::vec2 aMax = parentMin + rt.anchorMax * parentSize;
    const glm::vec2 size = aMax - aMin + rt.sizeDelta;
    const glm::vec2 reference = aMin + (aMax - aMin) * rt.pivot;
    if (pivotInParent) *pivotInParent = reference + rt.anchoredPosition;
    return {-rt.pivot.x * size.x, -rt.pivot.y * size.y, size.x, size.y};
}

glm::mat3 LocalMatrix(const RectTransform& rt, glm::vec2 pivotInParent) {
    const Transform& t = rt.gameObject().transform();
    const glm::vec3 offset = t.localPosition();
    const glm::vec3 scale = t.localScale();
    // Only x and y of the turned axes are kept, so a 60° turn about y halves the width.
    const glm::mat3 r = glm::mat3_cast(t.localRotation());
    glm::mat3 m(1.0f);
    // Columns: x axis, y axis, translation (2D affine in a 3×3).
    m[0] = glm::vec3(r[0][0] * scale.x, r[0][1] * scale.x, 0);
    m[1] = glm::vec3(r[1][0] * scale.y, r[1][1] * scale.y, 0);
    m[2] = glm::vec3(pivotInParent.x + offset.x, pivotInParent.y + offset.y, 1);
    return m;
}

glm::vec4 ParentRect(const RectTransform& rt) {
    if (RectTransform* parent = ParentRectTransform(rt.gameObject())) return parent->rect();
    const glm::vec2 s = ScreenSize();
    return {-s.x * 0.5f, -s.y * 0.5f, s.x, s.y};
}

glm::vec4 RectTransform::rect() const {
    // A root canvas ignores its own anchors and size delta.
    if (IsRootCanvas(gameObject())) {
        const glm::vec2 s = parts().canvas->size();
        return {-s.x * 0.5f, -s.y * 0.5f, s.x, s.y};
    }
    return RectInParent(*this, ParentRect(*this), nullptr);
}

glm::vec2 RectTransform::size() const {
    const glm::vec4 r = rect();
    return {r.z, r.w};
}

void RectTransform::SetSizeWithCurrentAnchors(int axis, float newSize) {
    axis = axis == 0 ? 0 : 1;
    const glm::vec4 parent = ParentRect(*this);
    const float parentSize = axis == 0 ? parent.z : parent.w;
    // Solves the size formula of RectInParent for sizeDelta: anchors 0 and 1 in a parent 800 wide
    // with newSize 300 give -500.
    sizeDelta[axis] = newSize - (anchorMax[axis] - anchorMin[axis]) * parentSize;
}

void RectTransform::StretchToParent() {
    anchorMin = {0, 0};
    anchorMax = {1, 1};
    sizeDelta = {0, 0};
    anchoredPosition = {0, 0};
}

glm::vec2 RectTransform::localPosition() const {
    glm::vec2 pivotInParent(0.0f);
    RectInParent(*this, ParentRect(*this), &pivotInParent);
    return pivotInParent;
}

void RectTransform::SetLocalPosition(glm::vec2 position) {
    // Moving anchoredPosition moves the pivot by the same amount, so adding the difference is
    // enough and the anchors stay.
    anchoredPosition += position - localPosition();
}

void RectTransform::GetScreenCorners(glm::vec2 corners[4]) const {
    const glm::vec4 r = rect();
    const glm::vec2 local[4] = {{r.x, r.y}, {r.x, r.y + r.w}, {r.x + r.z, r.y + r.w}, {r.x + r.z, r.y}};
    for (int i = 0; i < 4; ++i) corners[i] = glm::vec2(toScreen * glm::vec3(local[i], 1.0f));
}

glm::vec2 RectTransform::ScreenToLocal(glm::vec2 windowPixels) const {
    const float det = glm::determinant(toScreen);
    if (std::fabs(det) < 1e-12f) return {1e9f, 1e9f};  // scaled to nothing: hits nothing
    return glm::vec2(glm::inverse(toScreen) * glm::vec3(windowPixels, 1.0f));
}

bool RectTransform::ContainsScreenPoint(glm::vec2 windowPixels) const {
    const glm::vec2 p = ScreenToLocal(windowPixels);
    const glm::vec4 r = rect();
    // Edges count as inside, so a point on a shared edge hits both neighbours.
    return p.x >= r.x && p.x <= r.x + r.z && p.y >= r.y && p.y <= r.y + r.w;
}

Canvas* RectTransform::canvas() const {
    const Canvas* found = nullptr;
    // Does not stop at the first canvas: the outermost one wins, and the object itself counts.
    for (const GameObject* o = &gameObject(); o; o = o->parent())
        if (const Canvas* c = CanvasOn(*o)) found = c;
    return const_cast<Canvas*>(found);
}

// ---------------------------------------------------------------------------------------
// Canvas

float Canvas::scaleFactor() const {
    const glm::vec2 screen = ScreenSize();
    const glm::vec2 reference = glm::max(referenceResolution, glm::vec2(1.0f));
    const float sx = screen.x / reference.x, sy = screen.y / reference.y;
    switch (screenMatchMode) {
        // Screen 1600×600 on reference 800×600 gives sx 2 and sy 1. Taking 1 makes the canvas
        // 1600×600 units, so the whole reference fits; shrink takes 2 and gives 800×300.
        case ScreenMatchMode::expand: return std::min(sx, sy);
        case ScreenMatchMode::shrink: return std::max(sx, sy);
        case ScreenMatchMode::matchWidthOrHeight: {
            const float t = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
            // Blending the logarithms treats doubling and halving alike: 2 and 0.5 at t = 0.5 give
            // 1, where a plain average gives 1.25.
            return std::exp2(std::log2(sx) * (1 - t) + std::log2(sy) * t);
        }
    }
    return std::min(sx, sy);
}

glm::vec2 Canvas::size() const { return ScreenSize() / scaleFactor(); }

void Canvas::Awake() {
    if (!FindRect(gameObject())) gameObject().AddComponent<RectTransform>();
    Ui::Init();
    UiSystem::Get().RegisterCanvas(this);
}

// ---------------------------------------------------------------------------------------
// Fonts

namespace {
// One missing asset makes the loop register all chains, keeping those that exist, so asking for
// chain 0 is enough for EnsureFontAssets().
Font* EnsureFonts(int chain) {
    TextEngine& engine = TextEngine::Get();
    const std::string& name = engine.FontName(chain);
    if (Font* f = Assets::Find<Font>(name)) return f;
    Font* wanted = nullptr;
    for (int i = 0; i < engine.FontCount(); ++i) {
        Font* existing = Assets::Find<Font>(engine.FontName(i));
        if (!existing) {
            auto font = std::make_unique<Font>();
            font->name = engine.FontName(i);
            font->chain = i;
            existing = Assets::Add(std::move(font));
        }
        if (i == chain) wanted = existing;
    }
    return wanted;
}
}  // namespace

void EnsureFontAssets() { EnsureFonts(0); }

Font* Fonts::ForLanguage(int language, FontRole role) {
    return EnsureFonts(TextEngine::Get().FontForLanguage(language, role));
}

Font* Fonts::Find(std::string_view name) {
    const int chain = TextEngine::Get().FindFont(name);
    return chain < 0 ? nullptr : EnsureFonts(chain);
}

Font* Fonts::Default() { return ForLanguage(0, FontRole::descriptions); }

// ---------------------------------------------------------------------------------------
// Sprites

namespace {
// Outlives the asset registry, whose sprites leave this list as the program ends.
std::vector<Sprite*>& LiveSprites() {
    static auto* sprites = new std::vector<Sprite*>;
    return *sprites;
}
}  // namespace

void ForgetSpriteTextures() {
    for (Sprite* s : LiveSprites()) s->ForgetTexture();
}

Sprite* Sprite::Create(std::string name, int width, int height, const uint8_t* rgba, glm::vec4 border) {
    auto sprite = std::make_unique<Sprite>();
    sprite->name = std::move(name);
    sprite->width_ = std::max(width, 0);
    sprite->height_ = std::max(height, 0);
    sprite->size = {float(sprite->width_), float(sprite->height_)};
    sprite->border = border;
    // The caller's buffer must hold width × height × 4 bytes. Without pixels, texture() keeps
    // returning 0.
    if (rgba && width > 0 && height > 0) sprite->pixels_.assign(rgba, rgba + size_t(width) * size_t(height) * 4);
    LiveSprites().push_back(sprite.get());
    return Assets::Add(std::move(sprite));
}

Sprite* Sprite::FromTexture(std::string name, TextureId texture, glm::ivec2 size) {
    auto sprite = std::make_unique<Sprite>();
    sprite->name = std::move(name);
    sprite->texture_ = texture;
    // A borrowed texture: neither the destructor nor ForgetTexture() touches it.
    sprite->owned_ = false;
    sprite->size = glm::vec2(size);
    LiveSprites().push_back(sprite.get());
    return Assets::Add(std::move(sprite));
}

Sprite::~Sprite() {
    // Without this, ForgetSpriteTextures() would follow a dangling pointer.
    std::erase(LiveSprites(), this);
    if (owned_ && texture_ != 0) Renderer::DestroyTexture(texture_);
}

TextureId Sprite::texture() {
    // Made at first use; pixels_ is kept so that it can be made again.
    if (texture_ == 0 && owned_ && !pixels_.empty())
        texture_ = Renderer::CreateTexture(width_, height_, TextureFormat::rgba8, pixels_.data());
    return texture_;
}

void Sprite::ForgetTexture() {
    // The handle is dropped, not destroyed. A borrowed one stays, since there are no pixels here
    // to rebuild it from.
    if (owned_) texture_ = 0;
}
