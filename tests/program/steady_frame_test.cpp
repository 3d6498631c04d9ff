// The whole program in play allocates nothing per frame: the track view run through RunApp,
// counted over 1,000 frames after warm-up. With the null renderer every heap allocation of
// the process counts (C and C++, every thread). With GL off screen the program's own C++
// allocations count; Mesa's software rasteriser mallocs for each instance it draws (its
// vertex stage), which no caller can avoid, so its C allocations are only reported.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <new>
#include <optional>

#include "alloc_counter.h"
#include "app/app.h"
#include "platform/core/core.h"

namespace {
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
void Count() {
    if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The sanitiser's allocator serves malloc and operator new alike and tells this hook of each.
// Declared here: GCC installs the sanitiser's runtime without its headers.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
namespace {
void OnMalloc(const volatile void*, size_t) { Count(); }
void OnFree(const volatile void*) {}  // the runtime takes the pair or neither
const bool gHooked = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
}  // namespace
#else
// glibc's own entry points stay reachable under these names; operator new comes through malloc.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);
extern "C" void* malloc(size_t size) {
    Count();
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t n, size_t size) {
    Count();
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, size_t size) {
    Count();
    return __libc_realloc(p, size);
}
extern "C" void* aligned_alloc(size_t alignment, size_t size) {
    Count();
    return __libc_memalign(alignment, size);
}
namespace {
const bool gHooked = true;
}  // namespace
#endif

namespace {

constexpr long kWarmup = 900;  // the pool's instances shown once, glyphs and shaders cached
constexpr long kCounted = 1000;

// Opens the count at the end of frame kWarmup and closes it kCounted frames later.
class FrameCounter : public EngineSystem {
public:
    long frame = 0;
    long allocations = -1;  // every heap allocation
    long news = -1;         // operator new only
    std::optional<alloc_counter::Scope> scope;
    void EndFrame() override {
        ++frame;
        if (frame == kWarmup) {
            gAllocations = 0;
            gCounting = true;
            scope.emplace();
        } else if (frame == kWarmup + kCounted) {
            gCounting = false;
            allocations = gAllocations.load();
            news = scope->allocations();
            scope.reset();
        }
    }
};

std::filesystem::path TempDir(const std::string& name) {
    const char* base = std::getenv("TROLVANE_TEST_TMP");
    auto dir = std::filesystem::path(base ? base : "/tmp") / ("program-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

struct Counts {
    long allocations = -1;
    long news = -1;
};

Counts SteadyAllocations(bool realGl) {
    const auto dir = TempDir(realGl ? "gl" : "null");
    AppOptions o;
    o.headless = true;
    o.quiet = true;
    o.viewTrack = true;
    o.firstScene = "ViewTrack";
    o.frames = kWarmup + kCounted + 1;
    o.dataDir = (dir / "data").string();
    if (realGl) o.screenshotPath = (dir / "last.png").string();  // a headless run then draws with GL
    FrameCounter counter;
    Engine::AddSystem(&counter);
    const int status = RunApp(o);
    Engine::RemoveSystem(&counter);
    gCounting = false;
    counter.scope.reset();
    EXPECT_EQ(0, status);
    EXPECT_EQ(kWarmup + kCounted + 1, counter.frame);
    if (realGl) {
        EXPECT_TRUE(std::filesystem::exists(dir / "last.png"));
    }
    return {counter.allocations, counter.news};
}

}  // namespace

TEST(SteadyFrame, TrackViewAllocatesNothingWithTheNullRenderer) {
    ASSERT_TRUE(gHooked);
    const Counts counts = SteadyAllocations(false);
    EXPECT_EQ(0, counts.allocations) << "heap allocations in " << kCounted << " frames";
    EXPECT_EQ(0, counts.news) << "operator new in " << kCounted << " frames";
}

TEST(SteadyFrame, TrackViewAllocatesNothingWithGlOffScreen) {
    ASSERT_TRUE(gHooked);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    const Counts counts = SteadyAllocations(true);
    EXPECT_EQ(0, counts.news) << "operator new in " << kCounted << " frames";
    std::printf("SteadyFrame GL: %ld frames, operator new %ld, all heap allocations (the driver's included) %ld\n",
                kCounted, counts.news, counts.allocations);
}
