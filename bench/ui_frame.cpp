// Cost of a UI frame with 200 labels (eleven languages, three sizes) and 100 images, as a
// ratio to an empty frame measured in the same run; its draw calls; and the heap allocations
// of frames once the glyphs are cached, counted by replaced operator new and malloc (the
// latter also sees FreeType, HarfBuzz and FriBidi). A second case changes 20 counters every
// frame, as a run's score and coin labels do.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "bench_util.h"
#include "platform/ui/text_internal.h"
#include "platform/ui/ui.h"

namespace {
std::atomic<bool> gCounting{false};
std::atomic<long> gNews{0};
std::atomic<long> gMallocs{0};
}  // namespace

// C allocations: glibc's own entry points stay reachable under these names. A sanitised
// build has the sanitiser's allocator instead and counts only operator new.
#if !defined(__SANITIZE_ADDRESS__)
#define UI_BENCH_COUNTS_MALLOC 1
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* malloc(size_t size) {
    if (gCounting.load(std::memory_order_relaxed)) gMallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t n, size_t size) {
    if (gCounting.load(std::memory_order_relaxed)) gMallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, size_t size) {
    if (gCounting.load(std::memory_order_relaxed)) gMallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}
#else
#define UI_BENCH_COUNTS_MALLOC 0
#endif

// Out of line: inlined, GCC pairs the malloc/free inside with new/delete and warns.
__attribute__((noinline)) void* operator new(std::size_t size) {
    if (gCounting.load(std::memory_order_relaxed)) gNews.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void* operator new[](std::size_t size) { return operator new(size); }
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr const char* kSamples[11] = {
    "Total: <color=#ffd700>1250</color>", "Рекорд: 1250", "Meilleur score", "Bestleistung",
    "Puntuación", "Pontuação", "أفضل نتيجة", "ハイスコア", "최고 점수", "最高分", "Điểm cao nhất",
};

struct Scene {
    std::vector<Text*> counters;
};

// A dense page: 4 columns × 25 rows of tiles, each a panel (plain, or a bar filled part
// way) with a name label above and a value label below, in the eleven languages.
Scene Build() {
    Scene scene;
    GameObject* canvas = GameObject::Create("Canvas");
    canvas->AddComponent<Canvas>();
    for (int i = 0; i < 100; ++i) {
        GameObject* tile = GameObject::Create("Tile", canvas);
        auto& rt = tile->AddComponent<RectTransform>();
        rt.sizeDelta = {114, 30};
        rt.anchoredPosition = {-180 + 120.0f * float(i % 4), 384 - 32.0f * float(i / 4)};
        auto& image = tile->AddComponent<Image>();
        image.color = {0.1f, 0.2f, 0.3f, 0.8f};
        if (i % 3 == 0) {
            image.type = ImageType::filled;
            image.fillMethod = FillMethod::horizontal;
            image.fillAmount = 0.6f;
        }
        for (int k = 0; k < 2; ++k) {
            GameObject* label = GameObject::Create("Label", tile);
            auto& lrt = label->AddComponent<RectTransform>();
            lrt.anchorMin = {0, k ? 0.0f : 0.5f};
            lrt.anchorMax = {1, k ? 0.5f : 1.0f};
            lrt.sizeDelta = {-6, 0};
            auto& text = label->AddComponent<Text>();
            text.SetLanguageFont(i % 11, k ? FontRole::descriptions : FontRole::titles);
            text.fontSize = k ? 11 : 12;
            text.alignment = k ? TextAnchor::middleRight : TextAnchor::middleLeft;
            text.wrap = false;
            text.text = k ? "Total: <color=#ffd700>1250</color>" : kSamples[i % 11];
            if (k && i % 5 == 0) scene.counters.push_back(&text);
        }
    }
    return scene;
}

void SetCounters(Scene& scene, int frame) {
    char buffer[64];
    for (size_t i = 0; i < scene.counters.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, "Total: <color=#ffd700>%d</color>", frame * 37 + int(i) * 1013);
        scene.counters[i]->text.assign(buffer);
    }
}

struct Counts {
    long news = 0, mallocs = 0;
};
template <class Body>
Counts CountAllocations(int frames, Body body) {
    gNews = 0;
    gMallocs = 0;
    gCounting = true;
    for (int i = 0; i < frames; ++i) body(i);
    gCounting = false;
    return {gNews.load(), gMallocs.load()};
}

}  // namespace

int main() {
    SetLogQuiet(true);
    constexpr int kFrames = 400;
    Engine::Reset();
    if (!bench::StartNullUi("ui_frame")) return 1;
    const double empty = bench::BestMeanMicros(kFrames, 5, [] { Engine::Frame(1.0 / 60); });

    Scene scene = Build();
    for (int i = 0; i < 60; ++i) {  // fonts load, every glyph and digit is cached
        SetCounters(scene, i);
        Engine::Frame(1.0 / 60);
    }
    const double still = bench::BestMeanMicros(kFrames, 5, [] { Engine::Frame(1.0 / 60); });
    const UiStats stats = Ui::stats();
    const Counts stillAllocs = CountAllocations(300, [](int) { Engine::Frame(1.0 / 60); });

    int frame = 1000;
    const double changing = bench::BestMeanMicros(kFrames, 5, [&] {
        SetCounters(scene, ++frame);
        Engine::Frame(1.0 / 60);
    });
    const Counts changingAllocs = CountAllocations(300, [&](int i) {
        SetCounters(scene, 5000 + i);
        Engine::Frame(1.0 / 60);
    });

    std::printf("ui_frame labels=200 images=100 elements=%d draw_calls=%d renderer_ui_draw_calls=%d triangles=%d "
                "glyph_pages=%d\n",
                stats.elements, stats.drawCalls, Renderer::stats().uiDrawCalls, stats.triangles,
                TextEngine::Get().PageCount());
    std::printf("ui_frame static: frame_us=%.1f empty_frame_us=%.3f ratio=%.0f allocs_per_300_frames new=%ld malloc=%ld%s\n",
                still, empty, still / empty, stillAllocs.news, stillAllocs.mallocs,
                UI_BENCH_COUNTS_MALLOC ? "" : " (malloc not counted in a sanitised build)");
    std::printf("ui_frame 20 counters changing: frame_us=%.1f ratio=%.0f ratio_to_static=%.2f "
                "allocs_per_300_frames new=%ld malloc=%ld\n",
                changing, changing / empty, changing / still, changingAllocs.news, changingAllocs.mallocs);
    return stillAllocs.news == 0 && changingAllocs.news == 0 ? 0 : 1;
}
