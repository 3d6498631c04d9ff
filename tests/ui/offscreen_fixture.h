#pragma once
// The real renderer off screen for one test: an engine reset, a window of a size and a camera
// that clears to a colour; reading back what the last frame drew.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "platform/ui/ui.h"

class OffscreenUiTest : public ::testing::Test {
protected:
    OffscreenUiTest(int width, int height, glm::vec4 background) : width_(width), height_(height), background_(background) {}
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        SetLogQuiet(true);
        Engine::Reset();
        RenderOptions options;
        options.width = width_;
        options.height = height_;
        options.vsync = false;
        ASSERT_TRUE(Renderer::Init(options)) << "no GL context: " << Renderer::lastError();
        auto& camera = GameObject::Create("Camera")->AddComponent<Camera>();
        camera.clearFlags = CameraClear::solidColor;
        camera.backgroundColor = background_;
    }
    void TearDown() override {
        Engine::Reset();
        Renderer::Shutdown();
    }

    // A file in the tests' scratch folder (TROLVANE_TEST_TMP, else /tmp).
    static std::string TempPath(const std::string& name) {
        const char* dir = std::getenv("TROLVANE_TEST_TMP");
        const std::filesystem::path base = dir && *dir ? dir : "/tmp";
        std::error_code ignored;
        std::filesystem::create_directories(base, ignored);
        return (base / name).string();
    }
    // Pixels of a rectangle brighter than `level` in every channel (text ink on a dark panel),
    // or with `anyChannel` in one of them (coloured text too).
    static int Ink(glm::ivec4 r, int level = 200, bool anyChannel = false) {
        std::vector<uint8_t> rgb(size_t(r.z * r.w * 3));
        EXPECT_TRUE(Renderer::ReadScreenPixels(r, rgb));
        int n = 0;
        for (size_t i = 0; i < rgb.size(); i += 3) {
            const int bright = (rgb[i] > level) + (rgb[i + 1] > level) + (rgb[i + 2] > level);
            n += anyChannel ? bright > 0 : bright == 3;
        }
        return n;
    }
    // Window-pixel rectangle of an element as last drawn, whole pixels inside it.
    static glm::ivec4 Screen(const GameObject* o) {
        glm::vec2 c[4];
        o->GetComponent<RectTransform>()->GetScreenCorners(c);
        const glm::vec2 lo = glm::min(glm::min(c[0], c[1]), glm::min(c[2], c[3]));
        const glm::vec2 hi = glm::max(glm::max(c[0], c[1]), glm::max(c[2], c[3]));
        return {int(std::ceil(lo.x)), int(std::ceil(lo.y)), int(hi.x - std::ceil(lo.x)), int(hi.y - std::ceil(lo.y))};
    }

private:
    int width_, height_;
    glm::vec4 background_;
};
