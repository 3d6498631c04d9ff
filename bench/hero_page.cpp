// The characters and hoverboards page: the cost of opening it (the frame of the click), of each
// frame while a list builds one entry a step, and of an idle frame with both lists built, side
// by side; with the draw calls and triangles of each tab (GL when a display is offered, else
// the null backend's counts) and the heap allocations of the idle frames (there must be none).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "../tests/alloc_counter.h"
#include "app/app.h"
#include "game/heropage/HeroPage.h"
#include "game/kit/kit.h"
#include "game/state/Modules.h"
#include "platform/physics/physics.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr double kDt = 1.0 / 50;  // one physics step a frame: one entry per frame

double Micros(Clock::time_point from) { return std::chrono::duration<double, std::micro>(Clock::now() - from).count(); }

double Frame() {
    const auto start = Clock::now();
    Engine::Frame(kDt);
    return Micros(start);
}

// The slowest and mean frame while the open tab's list builds (`frames` frames).
void BuildFrames(int frames, double& slowest, double& mean) {
    slowest = mean = 0;
    for (int i = 0; i < frames; ++i) {
        const double us = Frame();
        slowest = std::max(slowest, us);
        mean += us / frames;
    }
}
}  // namespace

int main() {
    SetLogQuiet(true);
    Engine::Reset();
    GameLayers::Register();
    InstallSceneOps();
    RenderOptions render;
    const bool gl = std::getenv("SDL_VIDEODRIVER") != nullptr;
    render.headless = !gl;
    render.vsync = false;
    if (!Renderer::Init(render)) {
        render.headless = true;
        Renderer::Init(render);
    }
    Ui::Init();
    Physics::Init();
    Kit::Load();
    Modules::statusGame = StatusGame::menu;
    BuildHeroRoster();
    GameObject* root =
        Prefab::Load(Json::parse(R"({"name": "Root", "components": [{"type": "Canvas"}, {"type": "RectTransform"}], "children": [{"name": "ContainHeroConstruct", "prefab": "ui/hero_construct.json"}]})"));
    Modules::containHeroConstruct = root ? root->Find("ContainHeroConstruct") : nullptr;
    Modules::containMainGame = GameObject::Create("ContainMainGame", root);
    if (!Modules::containHeroConstruct) return 1;
    PageConstructHero* page = PageConstructHero::instance();
    for (int i = 0; i < 3; ++i) Engine::Frame(kDt);

    // The first opening makes the render targets; a later one is what a player sees again.
    Modules::containHeroConstruct->SetActive(true);
    page->CallStart();
    for (int i = 0; i < 20; ++i) Engine::Frame(kDt);
    auto start = Clock::now();
    page->CallStart();
    const double open = Micros(start) + Frame();
    double slowHero = 0, meanHero = 0, slowSkis = 0, meanSkis = 0;
    BuildFrames(10, slowHero, meanHero);
    for (int i = 0; i < 5; ++i) Engine::Frame(kDt);
    const Renderer::Stats heroTab = Renderer::stats();

    long allocations = 0;
    double idle = 0;
    {
        alloc_counter::Scope scope;
        for (int i = 0; i < 300; ++i) idle += Frame() / 300;
        allocations = scope.allocations();
    }
    start = Clock::now();
    page->ButtonBuySkisClick(false);
    const double tab = Micros(start);
    BuildFrames(11, slowSkis, meanSkis);
    for (int i = 0; i < 5; ++i) Engine::Frame(kDt);
    const Renderer::Stats skisTab = Renderer::stats();

    std::printf("hero_page backend=%s open_us=%.0f tab_switch_us=%.0f idle_frame_us=%.1f\n", Renderer::headless() ? "null" : "gl",
                open, tab, idle);
    std::printf("hero_page build_hero slowest_us=%.0f mean_us=%.0f slowest_over_idle=%.1f slowest_of_60hz=%.3f\n", slowHero,
                meanHero, slowHero / idle, slowHero / 16667.0);
    std::printf("hero_page build_skis slowest_us=%.0f mean_us=%.0f slowest_over_idle=%.1f slowest_of_60hz=%.3f\n", slowSkis,
                meanSkis, slowSkis / idle, slowSkis / 16667.0);
    std::printf("hero_page characters_tab draw_calls=%d triangles=%d ui_draw_calls=%d\n", heroTab.drawCalls,
                heroTab.triangles, heroTab.uiDrawCalls);
    std::printf("hero_page hoverboard_tab draw_calls=%d triangles=%d ui_draw_calls=%d\n", skisTab.drawCalls,
                skisTab.triangles, skisTab.uiDrawCalls);
    std::printf("hero_page idle_allocations=%ld\n", allocations);
    return allocations == 0 ? 0 : 1;
}
