#pragma once
// The 2D drawing path the render module offers the UI. Until render.h exists this header
// declares the agreed types and calls itself, backed by a counting null implementation in
// ui_draw.cpp, so the UI builds and tests headless either way.
#if __has_include("platform/render/render.h")
#include "platform/render/render.h"
#define TROLVANE_UI_HAS_RENDER 1
#else
#include <cstddef>
#include <cstdint>
#include <functional>
#include <glm/glm.hpp>

struct UiVertex {
    glm::vec2 position{0, 0};  // window pixels, origin top-left
    glm::vec2 uv{0, 0};
    uint32_t rgba = 0xffffffffu;  // 0xAABBGGRR (R in the low byte)
};
uint32_t PackRgba(glm::vec4 color);  // 0..1 colour as 0xAABBGGRR
using TextureId = uint32_t;  // 0 = a 1x1 white texture
enum class TextureFormat { rgba8, r8 };

struct Renderer {
    struct Stats {
        int drawCalls = 0;
        int triangles = 0;
        double frameMs = 0;
    };
    static bool initialized();
    static int AddOverlay(std::function<void()> draw);
    static void RemoveOverlay(int id);
    static TextureId CreateTexture(int width, int height, TextureFormat format, const void* pixels);
    static void UpdateTexture(TextureId texture, int x, int y, int width, int height, const void* pixels);
    static void DestroyTexture(TextureId texture);
    static void DrawUi(const UiVertex* vertices, size_t count, TextureId texture);
    static void SetUiClip(glm::ivec4 rect);
};
#define TROLVANE_UI_HAS_RENDER 0
#endif

// Whether the renderer takes textures and draws now (false before it starts: the UI still
// lays out and counts, and uploads once it is up).
bool UiRendererReady();
