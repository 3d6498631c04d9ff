// The UI frame: walks every canvas in draw order, lays it out, rebuilds changed meshes,
// queues the draws, and routes the pointer to the topmost element.
#include <algorithm>
#include <cmath>

#include "platform/ui/ui_internal.h"

void ForgetSpriteTextures();

UiSystem& UiSystem::Get() {
    static UiSystem system;
    return system;
}

UiSystem::UiSystem() {
    elements.reserve(1024);
    canvases.reserve(16);
    textQueue_.reserve(16);
    keyQueue_.reserve(16);
}

void UiSystem::RegisterCanvas(Canvas* canvas) {
    for (const Ref<Canvas>& c : canvases)
        if (c.Get() == canvas) return;
    canvases.emplace_back(canvas);
}

void UiSystem::Reset() {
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

void UiSystem::BeginFrame() {
    // A renderer that (re)started has none of our textures; the overlay hook runs the UI
    // inside its frame, after the 3D pass.
    const bool up = UiRendererReady() && TROLVANE_UI_HAS_RENDER;
    if (up && !rendererWasUp) {
        TextEngine::Get().ForgetTextures();
        ForgetSpriteTextures();
        overlayId = Renderer::AddOverlay([] { UiSystem::Get().Layout(true); });
    }
    if (!up) overlayId = -1;
    rendererWasUp = up;
}

void UiSystem::Animate(float, float) { ProcessInput(); }

void UiSystem::Render() {
    if (overlayId < 0) Layout(true);
}

void UiSystem::Visit(GameObject& object, RectTransform* parent, const glm::vec4& parentRect,
                     const glm::mat3& parentMatrix, glm::vec4 clip, float alpha, float canvasScale) {
    if (!object.activeInHierarchy()) return;
    RectTransform* rt = object.GetComponent<RectTransform>();
    glm::vec4 rect = parentRect;
    glm::mat3 matrix = parentMatrix;
    if (rt) {
        // Widths before heights: a wrapped label's height depends on the width it gets.
        auto* group = object.GetComponent<LayoutGroup>();
        if (group && !group->enabled()) group = nullptr;
        ApplyContentSizeFitter(*rt, 0);
        if (group) group->Apply();
        if (ApplyContentSizeFitter(*rt, 1) && group) group->Apply();
        glm::vec2 pivot(0.0f);
        rect = RectInParent(*rt, parentRect, &pivot);
        matrix = parentMatrix * LocalMatrix(*rt, pivot);
        rt->toScreen = matrix;
        rt->drawnFrame = Time::frameCount;
    } else {
        rt = parent;
    }
    bool blocks = true;
    for (const GameObject* o = &object; o; o = o->parent())
        if (const auto* g = o->GetComponent<CanvasGroup>(); g && g->enabled() && !g->blocksRaycasts) blocks = false;
    if (const auto* group = object.GetComponent<CanvasGroup>(); group && group->enabled())
        alpha *= std::clamp(group->alpha, 0.0f, 1.0f);
    if (const auto* mask = object.GetComponent<RectMask2D>(); mask && mask->enabled() && rt) {
        // The mask's window-pixel bounds, cut by any outer mask.
        glm::vec2 lo(1e30f), hi(-1e30f);
        const glm::vec2 local[4] = {{rect.x, rect.y}, {rect.x + rect.z, rect.y}, {rect.x, rect.y + rect.w},
                                    {rect.x + rect.z, rect.y + rect.w}};
        for (const glm::vec2& p : local) {
            const glm::vec2 s(matrix * glm::vec3(p, 1.0f));
            lo = glm::min(lo, s), hi = glm::max(hi, s);
        }
        lo = glm::floor(lo), hi = glm::ceil(hi);
        if (clip.z >= 0) {
            lo = glm::max(lo, glm::vec2(clip.x, clip.y));
            hi = glm::min(hi, glm::vec2(clip.x + clip.z, clip.y + clip.w));
        }
        clip = {lo.x, lo.y, std::max(hi.x - lo.x, 0.0f), std::max(hi.y - lo.y, 0.0f)};
    }
    const bool snap = std::fabs(matrix[0][1]) < 1e-4f && std::fabs(matrix[1][0]) < 1e-4f &&
                      std::fabs(matrix[0][0] - canvasScale) < 1e-3f * canvasScale &&
                      std::fabs(matrix[1][1] + canvasScale) < 1e-3f * canvasScale;
    for (int i = 0; i < object.componentCount(); ++i) {
        Component* c = object.component(i);
        if (!c->enabled()) continue;
        auto* graphic = dynamic_cast<Graphic*>(c);
        auto* surface = graphic ? nullptr : dynamic_cast<TouchSurface*>(c);
        if (!graphic && !surface) continue;
        UiElement e;
        e.rectTransform = rt;
        e.rt = rt;
        e.graphic = graphic;
        e.raycaster = blocks && (graphic ? graphic->IsRaycastTarget() : true) ? static_cast<UiBehaviour*>(c) : nullptr;
        e.clip = clip;
        e.rect = rt ? rect : glm::vec4(0.0f);
        e.alpha = alpha;
        e.canvasScale = canvasScale;
        e.snap = snap;
        if (graphic) {
            e.tint = graphic->tint;
            if (graphic->RebuildIfNeeded(canvasScale)) ++stats.meshesRebuilt;
        }
        if (rt) elements.push_back(e);
    }
    for (int i = 0; i < object.childCount(); ++i)
        Visit(*object.child(i), rt, rect, matrix, clip, alpha, canvasScale);
}

void UiSystem::Layout(bool draw) {
    stats = UiStats{};
    elements.clear();
    std::erase_if(canvases, [](const Ref<Canvas>& c) { return !c; });
    // Stable insertion sort by sorting order (a handful of canvases; no allocation).
    for (size_t i = 1; i < canvases.size(); ++i)
        for (size_t j = i; j > 0 && canvases[j - 1]->sortingOrder > canvases[j]->sortingOrder; --j)
            std::swap(canvases[j - 1], canvases[j]);
    const glm::ivec2 screen = Input::screenSize();
    for (const Ref<Canvas>& ref : canvases) {
        Canvas* canvas = ref.Get();
        GameObject& root = canvas->gameObject();
        if (!canvas->enabled() || !root.activeInHierarchy() || !IsRootCanvas(root) ||
            !root.GetComponent<RectTransform>())
            continue;
        const float scale = canvas->scaleFactor();
        const glm::vec2 size = canvas->size();
        // Canvas space (origin at the centre, y up) to window pixels (origin top-left, y down).
        glm::mat3 toWindow(1.0f);
        toWindow[0] = {scale, 0, 0};
        toWindow[1] = {0, -scale, 0};
        toWindow[2] = {float(std::max(screen.x, 1)) * 0.5f, float(std::max(screen.y, 1)) * 0.5f, 1};
        RectTransform* rt = root.GetComponent<RectTransform>();
        rt->toScreen = toWindow;
        rt->drawnFrame = Time::frameCount;
        const glm::vec4 rect(-size.x * 0.5f, -size.y * 0.5f, size.x, size.y);
        // The canvas object's own graphics, then its children.
        for (int i = 0; i < root.componentCount(); ++i)
            if (auto* g = dynamic_cast<Graphic*>(root.component(i)); g && g->enabled()) {
                UiElement e;
                e.rectTransform = rt;
                e.rt = rt;
                e.graphic = g;
                e.raycaster = g->IsRaycastTarget() ? g : nullptr;
                e.rect = rect;
                e.canvasScale = scale;
                e.tint = g->tint;
                if (g->RebuildIfNeeded(scale)) ++stats.meshesRebuilt;
                elements.push_back(e);
            }
        if (auto* group = root.GetComponent<LayoutGroup>(); group && group->enabled()) group->Apply();
        for (int i = 0; i < root.childCount(); ++i) Visit(*root.child(i), rt, rect, toWindow, kNoClip, 1.0f, scale);
    }
    if (!draw) return;

    TextEngine& engine = TextEngine::Get();
    engine.UploadPages();
    const InputField* input = focused.Get();
    const Graphic* caretLabel = input ? input->textComponent.Get() : nullptr;
    const glm::vec4 screenRect(0, 0, float(screen.x), float(screen.y));
    batcher.Begin();
    for (size_t i = 0; i < elements.size(); ++i) {
        const UiElement& e = elements[i];
        if (!e.graphic) continue;
        const auto& vertices = e.graphic->vertices();
        const auto& segments = e.graphic->segments();
        if (vertices.empty() || e.alpha <= 0 || e.tint.w * e.graphic->color.w <= 0) continue;
        // Skip what lies wholly outside the clip or the window.
        glm::vec2 lo(1e30f), hi(-1e30f);
        const glm::vec2 corners[4] = {{e.rect.x, e.rect.y}, {e.rect.x + e.rect.z, e.rect.y},
                                      {e.rect.x, e.rect.y + e.rect.w}, {e.rect.x + e.rect.z, e.rect.y + e.rect.w}};
        for (const glm::vec2& p : corners) {
            const glm::vec2 s(e.rt->toScreen * glm::vec3(p, 1.0f));
            lo = glm::min(lo, s), hi = glm::max(hi, s);
        }
        const glm::vec4 bound = e.clip.z >= 0 ? e.clip : screenRect;
        // Text may overflow its rect, so only images are culled by their rect.
        const bool overflows = dynamic_cast<const Text*>(e.graphic) != nullptr;
        if (e.clip.z >= 0 && (e.clip.z <= 0 || e.clip.w <= 0)) continue;
        if (!overflows && (hi.x < bound.x || lo.x > bound.x + bound.z || hi.y < bound.y || lo.y > bound.y + bound.w))
            continue;
        // A plain run about to start: if glyphs follow soon, start it on their page.
        if (!segments.empty() && segments[0].atlasPage < 0 && !segments[0].sprite && !batcher.inAtlasRun()) {
            for (size_t j = i + 1; j < elements.size() && j < i + 8; ++j) {
                const Graphic* g = elements[j].graphic;
                if (!g || g->segments().empty() || elements[j].clip != e.clip) continue;
                const Graphic::Segment& s = g->segments()[0];
                if (s.atlasPage >= 0) batcher.PreferAtlas(s.atlasPage, e.clip);
                if (s.atlasPage >= 0 || s.sprite) break;
            }
        }
        batcher.Add(e, vertices, segments);
        ++stats.elements;
        glm::vec2 p0, p1;
        if (e.graphic == caretLabel && input->CaretQuad(p0, p1)) batcher.AddPlainQuad(e, p0, p1, PackRgba(input->caretColor));
    }
    batcher.End();
    stats.drawCalls = batcher.drawCalls();
    stats.triangles = batcher.triangles();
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

void Ui::Init() {
    static bool done = false;
    if (done) return;
    done = true;
    Engine::AddSystem(&UiSystem::Get());
    Automation::SetClickHandler([](std::string_view path) { return UiClickPath(path); });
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
