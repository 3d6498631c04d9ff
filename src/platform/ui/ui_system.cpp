// The UI frame: walks every canvas in draw order, lays it out, rebuilds changed meshes,
// queues the draws, and routes the pointer to the topmost element.
#include <algorithm>
#include <cmath>

#include "platform/ui/ui_internal.h"

UiSystem& UiSystem::Get() {
    static UiSystem system;
    return system;
}

UiSystem::UiSystem() {
    elements.reserve(1024);
    canvases.reserve(16);
    textQueue_.reserve(16);
    keyQueue_.reserve(16);
    items_.reserve(1024);
    drawnElements_.reserve(1024);
    drawnScreens_.reserve(1024);
    drawnItems_.reserve(1024);
    drawnSegments_.reserve(4096);
    drawnOrder_.reserve(1024);
    order_.reserve(1024);
    cellHead_.reserve(1024);
    cellNodes_.reserve(8192);
    pageUse_.reserve(64);
}

void UiSystem::RegisterCanvas(Canvas* canvas) {
    for (const Ref<Canvas>& c : canvases)
        if (c.Get() == canvas) return;
    canvases.emplace_back(canvas);
}

void UiSystem::Reset() {
    // Tests may restart the renderer between resets; textures are uploaded again.
    ForgetTextures();
    rendererWasUp = false;
    canvases.clear();
    elements.clear();
    focused = nullptr;
    pressHandler = nullptr;
    dragHandler = nullptr;
    pointerActive = dragging = eligibleForClick = false;
    std::lock_guard lock(queueMutex_);
    textQueue_.clear();
    keyQueue_.clear();
}

void UiSystem::ForgetTextures() {
    drawnValid_ = false;  // the batches name textures that are gone
    TextEngine::Get().ForgetTextures();
    ForgetSpriteTextures();
}

void UiSystem::BeginFrame() {
    // A renderer that (re)started has none of our textures.
    const bool up = UiRendererReady();
    if (up && !rendererWasUp) ForgetTextures();
    rendererWasUp = up;
}

void UiSystem::Animate(float, float) { ProcessInput(); }

void UiSystem::Render() {
    // With a renderer the UI draws as its overlay, after the 3D pass; without one it still
    // lays out (for the pointer) and counts its batches.
    if (!UiRendererReady()) Layout(true);
}

uint64_t UiSystem::Place(RectTransform& own, uint64_t parentVersion, const glm::vec4& parentRect,
                         const glm::mat3& parentMatrix, float canvasScale) {
    RectTransform::Placement& p = own.placement_.value;
    const Transform& t = own.gameObject().transform();
    const glm::vec3 offset = t.localPosition(), scale = t.localScale();
    const glm::quat rotation = t.localRotation();
    if (incremental && p.version != 0 && p.parentVersion == parentVersion && p.anchorMin == own.anchorMin &&
        p.anchorMax == own.anchorMax && p.pivot == own.pivot && p.sizeDelta == own.sizeDelta &&
        p.anchoredPosition == own.anchoredPosition && p.offset == offset && p.scale == scale && p.rotation == rotation)
        return p.version;
    glm::vec2 pivot(0.0f);
    const glm::vec4 rect = RectInParent(own, parentRect, &pivot);
    const glm::mat3 matrix = parentMatrix * LocalMatrix(own, pivot);
    // Children compare versions, not values: a placement that came out as before keeps its
    // version, so the subtree below it keeps theirs.
    if (p.version == 0 || rect != p.rect || matrix != own.toScreen) p.version = ++placementCounter_;
    p.parentVersion = parentVersion;
    p.anchorMin = own.anchorMin;
    p.anchorMax = own.anchorMax;
    p.pivot = own.pivot;
    p.sizeDelta = own.sizeDelta;
    p.anchoredPosition = own.anchoredPosition;
    p.offset = offset;
    p.scale = scale;
    p.rotation = rotation;
    p.rect = rect;
    p.snap = std::fabs(matrix[0][1]) < 1e-4f && std::fabs(matrix[1][0]) < 1e-4f &&
             std::fabs(matrix[0][0] - canvasScale) < 1e-3f * canvasScale &&
             std::fabs(matrix[1][1] + canvasScale) < 1e-3f * canvasScale;
    own.toScreen = matrix;
    return p.version;
}

void UiSystem::Visit(GameObject& object, RectTransform* parent, uint64_t parentVersion, const glm::vec4& parentRect,
                     const glm::mat3& parentMatrix, glm::vec4 clip, int clipId, float alpha, float canvasScale,
                     bool blocks) {
    if (!object.activeInHierarchy()) return;
    RectTransform* own = FindRect(object);
    RectTransform* rt = own ? own : parent;  // an object without one takes its parent's place
    glm::vec4 rect = parentRect;
    const glm::mat3* matrix = &parentMatrix;
    uint64_t version = parentVersion;
    if (own) {
        const RectTransform::Parts* parts = &own->parts();
        // Widths before heights: a wrapped label's height depends on the width it gets. A
        // group or a fitter sizes from content anywhere below, so they always run; what they
        // change shows in the fields Place compares.
        LayoutGroup* group = parts->layoutGroup && parts->layoutGroup->enabled() ? parts->layoutGroup : nullptr;
        ApplyContentSizeFitter(*own, 0);
        if (group) group->Apply();
        if (ApplyContentSizeFitter(*own, 1) && group) group->Apply();
        version = Place(*own, parentVersion, parentRect, parentMatrix, canvasScale);
        const RectTransform::Placement& placed = own->placement_.value;
        rect = placed.rect;
        matrix = &own->toScreen;
        own->drawnFrame = Time::frameCount;
        if (const CanvasGroup* group = parts->canvasGroup; group && group->enabled()) {
            alpha *= std::clamp(group->alpha, 0.0f, 1.0f);
            blocks = blocks && group->blocksRaycasts;
        }
        if (const RectMask2D* mask = parts->mask; mask && mask->enabled()) {
            // The mask's window-pixel bounds, cut by any outer mask.
            glm::vec2 lo(1e30f), hi(-1e30f);
            const glm::vec2 local[4] = {{rect.x, rect.y}, {rect.x + rect.z, rect.y}, {rect.x, rect.y + rect.w},
                                        {rect.x + rect.z, rect.y + rect.w}};
            for (const glm::vec2& p : local) {
                const glm::vec2 q(*matrix * glm::vec3(p, 1.0f));
                lo = glm::min(lo, q), hi = glm::max(hi, q);
            }
            lo = glm::floor(lo), hi = glm::ceil(hi);
            if (clip.z >= 0) {
                lo = glm::max(lo, glm::vec2(clip.x, clip.y));
                hi = glm::min(hi, glm::vec2(clip.x + clip.z, clip.y + clip.w));
            }
            clip = {lo.x, lo.y, std::max(hi.x - lo.x, 0.0f), std::max(hi.y - lo.y, 0.0f)};
            clipId = ++clipCount_;
        }
        UiElement e;
        e.rectTransform = own;
        e.rt = own;
        e.clip = clip;
        e.rect = rect;
        e.alpha = alpha;
        e.snap = placed.snap;
        e.clipId = clipId;
        e.canvasIndex = canvasIndex_;
        for (int i = 0; i < parts->graphicCount; ++i) {
            Graphic* graphic = parts->graphics[i];
            if (!graphic->enabled()) continue;
            e.graphic = graphic;
            e.raycaster = blocks && graphic->IsRaycastTarget() ? graphic : nullptr;
            e.tint = graphic->tint;
            e.rebuilt = graphic->RebuildIfNeeded(canvasScale, rect, parts);
            if (e.rebuilt) ++stats.meshesRebuilt;
            elements.push_back(e);
        }
        if (TouchSurface* surface = parts->touchSurface; surface && surface->enabled()) {
            e.graphic = nullptr;
            e.raycaster = blocks ? surface : nullptr;
            e.rebuilt = false;
            elements.push_back(e);
        }
    }
    for (int i = 0; i < object.childCount(); ++i)
        Visit(*object.child(i), rt, version, rect, *matrix, clip, clipId, alpha, canvasScale, blocks);
}

void UiSystem::Layout(bool draw) {
    // Component lists are checked once in this pass; nothing adds or removes one meanwhile.
    gUiLayoutPass = ++layoutPasses_;
    LayOut();
    gUiLayoutPass = 0;
    if (!draw) return;

    TextEngine::Get().UploadPages();
    SortAndDraw(Input::screenSize());
}

void UiSystem::LayOut() {
    stats = UiStats{};
    elements.clear();
    clipCount_ = 0;
    canvasIndex_ = 0;
    std::erase_if(canvases, [](const Ref<Canvas>& c) { return !c; });
    // Stable insertion sort by sorting order (a handful of canvases; no allocation).
    for (size_t i = 1; i < canvases.size(); ++i)
        for (size_t j = i; j > 0 && canvases[j - 1]->sortingOrder > canvases[j]->sortingOrder; --j)
            std::swap(canvases[j - 1], canvases[j]);
    const glm::ivec2 screen = Input::screenSize();
    for (const Ref<Canvas>& ref : canvases) {
        Canvas* canvas = ref.Get();
        GameObject& root = canvas->gameObject();
        if (!canvas->enabled() || !root.activeInHierarchy() || !IsRootCanvas(root) || !FindRect(root))
            continue;
        const float scale = canvas->scaleFactor();
        const glm::vec2 size = canvas->size();
        // Canvas space (origin at the centre, y up) to window pixels (origin top-left, y down).
        glm::mat3 toWindow(1.0f);
        toWindow[0] = {scale, 0, 0};
        toWindow[1] = {0, -scale, 0};
        toWindow[2] = {float(std::max(screen.x, 1)) * 0.5f, float(std::max(screen.y, 1)) * 0.5f, 1};
        RectTransform* rt = FindRect(root);
        const glm::vec4 rect(-size.x * 0.5f, -size.y * 0.5f, size.x, size.y);
        RectTransform::Placement& placed = rt->placement_.value;
        if (!incremental || placed.version == 0 || placed.rect != rect || rt->toScreen != toWindow)
            placed.version = ++placementCounter_;
        placed.rect = rect;
        rt->toScreen = toWindow;
        rt->drawnFrame = Time::frameCount;
        // The canvas object's own graphics, then its children.
        const RectTransform::Parts& parts = rt->parts();
        for (int i = 0; i < parts.graphicCount; ++i)
            if (Graphic* g = parts.graphics[i]; g->enabled()) {
                UiElement e;
                e.rectTransform = rt;
                e.rt = rt;
                e.graphic = g;
                e.raycaster = g->IsRaycastTarget() ? g : nullptr;
                e.rect = rect;
                e.canvasIndex = canvasIndex_;
                e.tint = g->tint;
                e.rebuilt = g->RebuildIfNeeded(scale, rect, &parts);
                if (e.rebuilt) ++stats.meshesRebuilt;
                elements.push_back(e);
            }
        if (LayoutGroup* group = parts.layoutGroup; group && group->enabled()) group->Apply();
        for (int i = 0; i < root.childCount(); ++i)
            Visit(*root.child(i), rt, placed.version, rect, toWindow, kNoClip, 0, 1.0f, scale, true);
        ++canvasIndex_;
    }
}

namespace {

// Batch keys: 0 plain colour, 1.. glyph pages, then sprites, then meshes of several textures.
constexpr int kSpriteKeys = 1 << 12;
constexpr int kMixedKeys = 1 << 16;
constexpr int kKeyBits = 17;

int BatchKey(const std::vector<Graphic::Segment>& segments, size_t elementIndex) {
    int key = -1;
    for (const Graphic::Segment& s : segments) {
        const int k = s.atlasPage >= 0 ? 1 + std::min(s.atlasPage, kSpriteKeys - 2)
                      : s.sprite       ? kSpriteKeys + int(s.sprite->slotIndex() % uint32_t(kMixedKeys - kSpriteKeys))
                                       : 0;
        if (key < 0 || key == k) key = k;
        else if (key == 0) key = k;  // plain parts ride along on the page's white texel
        else if (k != 0) return kMixedKeys + int(elementIndex % uint32_t(kMixedKeys));
    }
    return std::max(key, 0);
}

}  // namespace

void UiSystem::SortAndDraw(glm::ivec2 screen) {
    // A frame listing the same elements, placed, clipped and tinted the same, sends the last
    // batches again; when only meshes changed, they are first written over their old vertices.
    // A focused field's caret blinks on its own, so that frame is always drawn afresh.
    const bool same = incremental && drawnValid_ && !focused && SameAsLastDraw(screen);
    bool resend = same && stats.meshesRebuilt == 0;
    if (resend) {
        ++replayedFrames;
    } else {
        OrderItems(screen);
        resend = same && PatchLastDraw();
        if (resend) ++patchedFrames;
    }
    if (resend) {
        batcher.Replay();
        stats.elements = drawnCount_;
        stats.drawCalls = batcher.drawCalls();
        stats.triangles = batcher.triangles();
        return;
    }
    const InputField* input = focused.Get();
    const Graphic* caretLabel = input ? input->textComponent.Get() : nullptr;
    drawnItems_.resize(items_.size());
    drawnSegments_.clear();
    batcher.Begin();
    for (uint64_t entry : order_) {
        const size_t index = size_t(entry & ((1u << 22) - 1));
        const DrawItem& item = items_[index];
        const UiElement& e = elements[item.element];
        if (item.key >= 1 && item.key < kSpriteKeys) batcher.PreferAtlas(item.key - 1, e.clip);
        const auto& segments = e.graphic->segments();
        drawnItems_[index] = {item.element, uint32_t(batcher.vertexCount()), uint32_t(drawnSegments_.size()),
                              uint32_t(segments.size())};
        drawnSegments_.insert(drawnSegments_.end(), segments.begin(), segments.end());
        batcher.Add(e, e.graphic->vertices(), segments);
        ++stats.elements;
        glm::vec2 p0, p1;
        if (e.graphic == caretLabel && input->CaretQuad(p0, p1)) batcher.AddPlainQuad(e, p0, p1, PackRgba(input->caretColor));
    }
    batcher.End();
    stats.drawCalls = batcher.drawCalls();
    stats.triangles = batcher.triangles();
    RememberDraw(screen);
}

void UiSystem::OrderItems(glm::ivec2 screen) {
    // Elements that do not overlap may be drawn in any order, so they are sorted into as few
    // texture runs as possible: each takes a depth one above the deepest earlier element it
    // overlaps with another texture (or the same depth as one with its own), and the frame
    // is drawn by canvas, depth, clip, texture, then hierarchy order. Overlapping elements
    // thus keep their order; only independent ones move.
    items_.clear();
    std::fill(pageUse_.begin(), pageUse_.end(), 0);
    const glm::vec4 screenRect(0, 0, float(screen.x), float(screen.y));
    for (size_t i = 0; i < elements.size(); ++i) {
        const UiElement& e = elements[i];
        if (!e.graphic) continue;
        const auto& vertices = e.graphic->vertices();
        if (vertices.empty() || e.alpha <= 0 || e.tint.w * e.graphic->color.w <= 0) continue;
        if (e.clip.z >= 0 && (e.clip.z <= 0 || e.clip.w <= 0)) continue;
        const glm::vec4 b = e.graphic->meshBounds();
        glm::vec2 lo(1e30f), hi(-1e30f);
        const glm::vec2 corners[4] = {{b.x, b.y}, {b.z, b.y}, {b.x, b.w}, {b.z, b.w}};
        for (const glm::vec2& p : corners) {
            const glm::vec2 q(e.rt->toScreen * glm::vec3(p, 1.0f));
            lo = glm::min(lo, q), hi = glm::max(hi, q);
        }
        // Skip what lies wholly outside its clip or the window.
        const glm::vec4 bound = e.clip.z >= 0 ? e.clip : screenRect;
        lo = glm::max(lo, glm::vec2(bound.x, bound.y));
        hi = glm::min(hi, glm::vec2(bound.x + bound.z, bound.y + bound.w));
        if (hi.x <= lo.x || hi.y <= lo.y) continue;
        DrawItem item;
        item.element = uint32_t(i);
        item.key = BatchKey(e.graphic->segments(), i);
        item.box = {lo.x, lo.y, hi.x, hi.y};
        if (item.key >= 1 && item.key < kSpriteKeys) {
            if (pageUse_.size() < size_t(item.key) + 1) pageUse_.resize(size_t(item.key) + 1, 0);
            ++pageUse_[size_t(item.key)];
        }
        items_.push_back(item);
    }
    // Plain colour joins the most used glyph page (its white texel), so panels and their
    // labels share a run.
    int plainKey = 0;
    for (size_t k = 1; k < pageUse_.size(); ++k)
        if (pageUse_[k] > (plainKey ? pageUse_[size_t(plainKey)] : 0)) plainKey = int(k);

    // Depths from exact overlaps; a coarse grid of item lists finds the candidates.
    const int cell = std::max(64, std::max(screen.x, screen.y) / 16);
    const int cols = std::max(1, (screen.x + cell - 1) / cell), rows = std::max(1, (screen.y + cell - 1) / cell);
    cellHead_.assign(size_t(cols) * size_t(rows), -1);
    cellNodes_.clear();
    order_.clear();
    for (size_t n = 0; n < items_.size(); ++n) {
        DrawItem& item = items_[n];
        if (item.key == 0) item.key = plainKey;
        const UiElement& e = elements[item.element];
        const int key = item.key | e.clipId << kKeyBits;  // a clip of its own is another texture
        item.batch = key;
        item.stamp = -1;
        const int x0 = std::clamp(int(item.box.x) / cell, 0, cols - 1), x1 = std::clamp(int(item.box.z) / cell, 0, cols - 1);
        const int y0 = std::clamp(int(item.box.y) / cell, 0, rows - 1), y1 = std::clamp(int(item.box.w) / cell, 0, rows - 1);
        int depth = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                for (int node = cellHead_[size_t(y) * size_t(cols) + size_t(x)]; node >= 0; node = cellNodes_[size_t(node)].next) {
                    DrawItem& other = items_[size_t(cellNodes_[size_t(node)].item)];
                    if (other.stamp == int(n)) continue;  // met in another cell already
                    other.stamp = int(n);
                    if (other.box.x >= item.box.z || item.box.x >= other.box.z || other.box.y >= item.box.w ||
                        item.box.y >= other.box.w)
                        continue;
                    depth = std::max(depth, other.depth + (other.batch == key ? 0 : 1));
                }
        item.depth = depth;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                int& head = cellHead_[size_t(y) * size_t(cols) + size_t(x)];
                cellNodes_.push_back({int(n), head});
                head = int(cellNodes_.size()) - 1;
            }
        const uint64_t canvasPart = uint64_t(std::min(e.canvasIndex, 15));
        const uint64_t depthPart = uint64_t(std::min(depth, 2047));
        const uint64_t clipPart = uint64_t(std::min(e.clipId, 1023));
        const uint64_t keyPart = uint64_t(item.key) & ((1u << kKeyBits) - 1);
        const uint64_t indexPart = uint64_t(&item - items_.data()) & ((1u << 22) - 1);
        order_.push_back(canvasPart << 60 | depthPart << 49 | clipPart << 39 | keyPart << 22 | indexPart);
    }
    std::sort(order_.begin(), order_.end());
}

bool UiSystem::PatchLastDraw() {
    if (order_ != drawnOrder_ || items_.size() != drawnItems_.size()) return false;
    for (size_t n = 0; n < items_.size(); ++n) {
        const DrawnItem& d = drawnItems_[n];
        if (items_[n].element != d.element) return false;
        const UiElement& e = elements[d.element];
        if (!e.rebuilt) continue;
        // A rebuilt mesh fits where it was when it has the same runs of the same textures.
        const auto& segments = e.graphic->segments();
        if (segments.size() != d.segmentCount) return false;
        for (uint32_t k = 0; k < d.segmentCount; ++k) {
            const Graphic::Segment &a = segments[k], &b = drawnSegments_[d.firstSegment + k];
            if (a.atlasPage != b.atlasPage || a.sprite != b.sprite || a.first != b.first || a.count != b.count)
                return false;
        }
    }
    for (const DrawnItem& d : drawnItems_) {
        const UiElement& e = elements[d.element];
        if (e.rebuilt) batcher.Rewrite(d.firstVertex, e, e.graphic->vertices(), e.graphic->segments());
    }
    return true;
}

bool UiSystem::SameAsLastDraw(glm::ivec2 screen) const {
    if (screen != drawnScreen_ || elements.size() != drawnElements_.size()) return false;
    for (size_t i = 0; i < elements.size(); ++i) {
        const UiElement& a = elements[i];
        const UiElement& b = drawnElements_[i];
        // Pointers only compare: last frame's may be gone. A graphic new at an old address was
        // built this frame, which counts as a rebuild.
        if (a.graphic != b.graphic || a.rt != b.rt || a.clip != b.clip || a.tint != b.tint ||
            a.alpha != b.alpha || a.clipId != b.clipId || a.canvasIndex != b.canvasIndex || a.snap != b.snap ||
            a.rt->toScreen != drawnScreens_[i])
            return false;
    }
    return true;
}

void UiSystem::RememberDraw(glm::ivec2 screen) {
    drawnOrder_.assign(order_.begin(), order_.end());
    drawnElements_.assign(elements.begin(), elements.end());
    drawnScreens_.clear();
    for (const UiElement& e : elements) drawnScreens_.push_back(e.rt->toScreen);
    drawnScreen_ = screen;
    drawnCount_ = stats.elements;
    drawnValid_ = true;
}

GameObject* UiSystem::HitTest(glm::vec2 p) const {
    for (size_t i = elements.size(); i-- > 0;) {
        const UiElement& e = elements[i];
        if (!e.raycaster) continue;
        const RectTransform* rt = e.rectTransform.Get();
        if (!rt || !rt->gameObject().activeInHierarchy()) continue;
        if (e.clip.z >= 0 && (p.x < e.clip.x || p.y < e.clip.y || p.x > e.clip.x + e.clip.z || p.y > e.clip.y + e.clip.w))
            continue;
        const float det = glm::determinant(rt->toScreen);
        if (std::fabs(det) < 1e-12f) continue;
        const glm::vec2 local(glm::inverse(rt->toScreen) * glm::vec3(p, 1.0f));
        const glm::vec4& r = e.rect;
        if (local.x >= r.x && local.x <= r.x + r.z && local.y >= r.y && local.y <= r.y + r.w)
            return &const_cast<RectTransform*>(rt)->gameObject();
    }
    return nullptr;
}

namespace {

UiBehaviour* FindHandler(GameObject* hit, uint32_t bits) {
    for (GameObject* o = hit; o; o = o->parent())
        for (int i = 0; i < o->componentCount(); ++i)
            if (auto* b = dynamic_cast<UiBehaviour*>(o->component(i)); b && b->isActiveAndEnabled() && (b->handles() & bits))
                return b;
    return nullptr;
}

bool IsInside(const GameObject* o, const GameObject* ancestor) {
    for (; o; o = o->parent())
        if (o == ancestor) return true;
    return false;
}

}  // namespace

void UiSystem::QueueText(const std::string& utf8) {
    std::lock_guard lock(queueMutex_);
    textQueue_.push_back(utf8);
}

void UiSystem::QueueKey(EditKey key) {
    std::lock_guard lock(queueMutex_);
    keyQueue_.push_back(key);
}

void UiSystem::ProcessInput() {
    {
        std::lock_guard lock(queueMutex_);
        textWork_.swap(textQueue_);
        keyWork_.swap(keyQueue_);
    }
    for (const std::string& t : textWork_) Ui::FeedText(t);
    for (EditKey k : keyWork_) Ui::FeedEditKey(k);
    textWork_.clear();
    keyWork_.clear();

    const glm::vec2 pos = Input::pointerPosition();
    PointerEvent event;
    event.position = pos;
    event.pressPosition = pressPosition;
    if (Input::GetPointerDown()) {
        GameObject* hit = HitTest(pos);
        if (InputField* f = focused.Get(); f && !IsInside(hit, &f->gameObject())) f->DeactivateInputField();
        UiBehaviour* press = FindHandler(hit, UiBehaviour::kDown | UiBehaviour::kClick);
        pressHandler = press;
        dragHandler = FindHandler(hit, UiBehaviour::kDrag);
        pressPosition = lastPosition = pos;
        pointerActive = true;
        dragging = false;
        eligibleForClick = true;
        dragThresholdPixels = 10.0f * std::max(1.0f, float(Input::screenSize().y) / 800.0f);
        event.pressPosition = pos;
        if (press && (press->handles() & UiBehaviour::kDown)) press->OnPointerDown(event);
    }
    // Held frames start with the one after the press, so a surface sees down, held…, up.
    const bool pressedNow = Input::GetPointerDown();
    if (pointerActive && Input::GetPointer() && !pressedNow) {
        event.delta = pos - lastPosition;
        UiBehaviour* drag = dragHandler.Get();
        if (!dragging && drag && glm::length(pos - pressPosition) >= dragThresholdPixels) {
            dragging = true;
            event.dragging = true;
            // A drag takes the press away from a different handler (a button in a list).
            UiBehaviour* press = pressHandler.Get();
            if (press && press != drag) {
                if (press->handles() & UiBehaviour::kUp) press->OnPointerUp(event);
                pressHandler = nullptr;
                eligibleForClick = false;
            }
            drag->OnBeginDrag(event);
            drag->OnDrag(event);
        } else if (dragging && drag && event.delta != glm::vec2(0.0f)) {
            event.dragging = true;
            drag->OnDrag(event);
        }
        if (auto* surface = dynamic_cast<TouchSurface*>(pressHandler.Get())) surface->Held(pos);
        lastPosition = pos;
    }
    if (pointerActive && (Input::GetPointerUp() || !Input::GetPointer())) {
        event.delta = pos - lastPosition;
        event.dragging = dragging;
        if (UiBehaviour* drag = dragHandler.Get(); dragging && drag) {
            if (event.delta != glm::vec2(0.0f)) drag->OnDrag(event);
            drag->OnEndDrag(event);
        }
        UiBehaviour* press = pressHandler.Get();
        if (press && (press->handles() & UiBehaviour::kUp)) press->OnPointerUp(event);
        if (press && eligibleForClick && (press->handles() & UiBehaviour::kClick) &&
            FindHandler(HitTest(pos), UiBehaviour::kDown | UiBehaviour::kClick) == press)
            press->OnPointerClick(event);
        pressHandler = nullptr;
        dragHandler = nullptr;
        pointerActive = dragging = eligibleForClick = false;
    }
}

// ---------------------------------------------------------------------------------------
// Public entry points

// A script's `click PATH` works as soon as the program starts, canvas or not.
static const bool kClickHooked = (Automation::SetClickHandler([](std::string_view path) { return UiClickPath(path); }), true);

void Ui::Init() {
    static bool done = false;
    if (done) return;
    done = true;
    Engine::AddSystem(&UiSystem::Get());
    UiSystem::Get().overlayId = Renderer::AddOverlay([] {
        if (UiRendererReady()) UiSystem::Get().Layout(true);
    });
}

void Ui::Draw() { UiSystem::Get().Layout(true); }
void Ui::UpdateLayout() { UiSystem::Get().Layout(false); }
void Ui::ProcessInput() { UiSystem::Get().ProcessInput(); }
const UiStats& Ui::stats() { return UiSystem::Get().stats; }
GameObject* Ui::HitTest(glm::vec2 windowPixels) { return UiSystem::Get().HitTest(windowPixels); }
InputField* Ui::focusedInput() { return UiSystem::Get().focused.Get(); }

void Ui::FeedText(std::string_view utf8) {
    if (InputField* f = UiSystem::Get().focused.Get()) f->InsertText(utf8);
}

void Ui::FeedEditKey(EditKey key) {
    if (InputField* f = UiSystem::Get().focused.Get()) f->HandleKey(key);
}

void Ui::SetClipboardSource(std::function<std::string()> source) { UiSystem::Get().clipboard = std::move(source); }

bool UiClickPath(std::string_view path) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    if (path.empty()) return false;
    GameObject* target = FindObject(path);
    if (!target) {
        // The first name may be any object, not only a root.
        const size_t slash = path.find('/');
        const std::string_view first = path.substr(0, slash);
        for (const auto& root : SceneRoots()) {
            GameObject* start = root->name() == first ? root.get() : root->Find(first);
            if (!start) continue;
            target = slash == std::string_view::npos ? start : start->FindPath(path.substr(slash + 1));
            if (target) break;
        }
    }
    if (!target || !target->activeInHierarchy()) return false;
    auto* button = target->GetComponent<Button>();
    if (!button || !button->IsInteractable()) return false;
    button->Press();
    return true;
}
