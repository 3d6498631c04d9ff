// The shop and mystery box pages from their content files on the null renderer: the frame in
// which a page opens (texts, counters, the count-up start, the box copies) as a ratio to an idle
// frame of the open page and to a 60 Hz frame's budget (the first opening, which makes the
// glyphs, too), and the heap allocations of idle frames.
#include <cstdio>

#include "../tests/alloc_counter.h"
#include "app/app.h"
#include "bench_util.h"
#include "game/kit/kit.h"
#include "game/shop/Shop.h"
#include "platform/anim/anim.h"
#include "platform/ui/ui.h"

namespace {
constexpr double kFrameBudgetUs = 1e6 / 60;

long IdleAllocations(int frames) {
    alloc_counter::Scope scope;
    for (int i = 0; i < frames; ++i) Engine::Frame(1.0 / 60);
    return scope.allocations();
}

// The pages nested under one root as the main page holds them (their references start there).
GameObject* LoadPages() {
    Json root = {{"name", "PageMainGame"},
                 {"components", Json::array({{{"type", "Canvas"}}, {{"type", "RectTransform"}}})},
                 {"children", Json::array({{{"name", "ContainShopItem"}, {"active", false}, {"prefab", "ui/shop_items.json"}},
                                           {{"name", "ContainOpenBox"}, {"active", false}, {"prefab", "ui/open_box.json"}},
                                           {{"name", "ContainMainGame"}}})}};
    return Prefab::Load(root);
}

struct Page {
    const char* name;
    ObjectRef container;
    void (*open)();
};
}  // namespace

int main() {
    SetLogQuiet(true);
    Engine::Reset();
    if (!bench::StartNullUi("shop_page")) return 1;
    RegisterUiAnimProperties();  // before the clips that name them load
    LoadAnimationContent();
    AllLanguages::Construct();
    for (std::string_view icon : Kit::IconNames()) Kit::IconSprite(icon);
    GameObject* root = LoadPages();
    if (!root) return 1;
    Modules::containShopItem = root->Find("ContainShopItem");
    Modules::containOpenBox = root->Find("ContainOpenBox");
    Modules::containMainGame = root->Find("ContainMainGame");
    Modules::totalCoin = 123456;

    const Page pages[] = {
        {"shop", Modules::containShopItem,
         [] { SceneOps::SwitchPage(Modules::containShopItem, Modules::containMainGame); }},
        {"box", Modules::containOpenBox, [] { SceneOps::SwitchPage(Modules::containOpenBox, Modules::containMainGame); }},
    };
    bool allocationFree = true;
    for (const Page& page : pages) {
        // The first opening makes the page's fonts, glyphs and meshes; later ones reuse them.
        const double first = bench::BestMeanMicros(1, 1, [&] {
            page.open();
            Engine::Frame(1.0 / 60);
        });
        for (int i = 0; i < 30; ++i) Engine::Frame(1.0 / 60);
        const double idle = bench::BestMeanMicros(120, 5, [] { Engine::Frame(1.0 / 60); });
        const long allocations = IdleAllocations(300);
        allocationFree = allocationFree && allocations == 0;
        double open = 1e300;
        for (int r = 0; r < 20; ++r) {
            SceneOps::SwitchPage(Modules::containMainGame, page.container);
            Engine::Frame(1.0 / 60);
            open = std::min(open, bench::BestMeanMicros(1, 1, [&] {
                page.open();
                Engine::Frame(1.0 / 60);
            }));
        }
        std::printf("shop_page %s: open_frame_us=%.1f ratio_to_idle_frame=%.1f share_of_60hz_frame=%.3f "
                    "first_open_share_of_60hz_frame=%.3f idle_allocs_per_300_frames=%ld\n",
                    page.name, open, open / idle, open / kFrameBudgetUs, first / kFrameBudgetUs, allocations);
        SceneOps::SwitchPage(Modules::containMainGame, page.container);
    }
    return allocationFree ? 0 : 1;
}
