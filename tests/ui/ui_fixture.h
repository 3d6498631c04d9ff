#pragma once
// A canvas in an engine reset for each test, and a pointer the frames play back.
#include <gtest/gtest.h>

#include <deque>

#include "platform/ui/ui.h"
#include "platform/ui/ui_internal.h"

// Feeds one pointer state per frame, the way a window backend does after Input::BeginFrame.
class PointerScript : public EngineSystem {
public:
    struct Step {
        bool down;
        glm::vec2 position;
    };
    std::deque<Step> steps;
    void BeginFrame() override {
        if (steps.empty()) return;
        Input::FeedPointer(steps.front().down, steps.front().position);
        steps.pop_front();
    }
};

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetLogQuiet(true);
        StateResets::ResetAll();
        Input::SetScreenSize({480, 800});
        Ui::Init();
        Engine::AddSystem(&pointer);
        canvas = GameObject::Create("Canvas");
        canvas->AddComponent<Canvas>();
    }
    void TearDown() override {
        Engine::RemoveSystem(&pointer);
        StateResets::ResetAll();
    }

    // A child with a RectTransform: anchors, size delta, anchored position, pivot.
    GameObject* Node(const char* name, GameObject* parent, glm::vec2 anchorMin, glm::vec2 anchorMax,
                     glm::vec2 sizeDelta, glm::vec2 position = {0, 0}, glm::vec2 pivot = {0.5f, 0.5f}) {
        GameObject* o = GameObject::Create(name, parent);
        auto& rt = o->AddComponent<RectTransform>();
        rt.anchorMin = anchorMin;
        rt.anchorMax = anchorMax;
        rt.sizeDelta = sizeDelta;
        rt.anchoredPosition = position;
        rt.pivot = pivot;
        return o;
    }
    // A centred box of a size at a position (canvas units from the parent's centre).
    GameObject* Box(const char* name, GameObject* parent, glm::vec2 size, glm::vec2 position = {0, 0}) {
        return Node(name, parent, {0.5f, 0.5f}, {0.5f, 0.5f}, size, position);
    }
    Image& AddImage(GameObject* o, glm::vec4 color = {1, 1, 1, 1}) {
        auto& image = o->AddComponent<Image>();
        image.color = color;
        return image;
    }

    void Frame(int count = 1) {
        for (int i = 0; i < count; ++i) Engine::Frame(1.0 / 60.0);
    }
    void Hold(glm::vec2 p) {
        pointer.steps.push_back({true, p});
        Frame();
    }
    void Release(glm::vec2 p) {
        pointer.steps.push_back({false, p});
        Frame();
    }
    void Tap(glm::vec2 p) {
        Hold(p);
        Release(p);
    }
    // A press that moves from `from` to `to` over `steps` frames, then lifts.
    void Drag(glm::vec2 from, glm::vec2 to, int steps = 6, bool release = true) {
        Hold(from);
        for (int i = 1; i <= steps; ++i) Hold(from + (to - from) * (float(i) / float(steps)));
        if (release) Release(to);
    }

    // The window-pixel bounds of a graphic's mesh as last drawn.
    static glm::vec4 MeshBounds(const Graphic& g) {
        const auto* rt = g.gameObject().GetComponent<RectTransform>();
        glm::vec2 lo(1e30f), hi(-1e30f);
        for (const UiMeshVertex& v : g.vertices()) {
            const glm::vec2 p(rt->toScreen * glm::vec3(v.position, 1.0f));
            lo = glm::min(lo, p), hi = glm::max(hi, p);
        }
        return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
    }
    // Screen rectangle (x, y, width, height) of an element as last drawn.
    static glm::vec4 ScreenRect(const GameObject* o) {
        glm::vec2 c[4];
        o->GetComponent<RectTransform>()->GetScreenCorners(c);
        const glm::vec2 lo = glm::min(glm::min(c[0], c[1]), glm::min(c[2], c[3]));
        const glm::vec2 hi = glm::max(glm::max(c[0], c[1]), glm::max(c[2], c[3]));
        return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
    }

    PointerScript pointer;
    GameObject* canvas = nullptr;
};

#define EXPECT_RECT_NEAR(expected, actual, tolerance)        \
    do {                                                     \
        const glm::vec4 e_ = (expected), a_ = (actual);      \
        for (int i_ = 0; i_ < 4; ++i_)                       \
            EXPECT_NEAR(e_[i_], a_[i_], tolerance) << "component " << i_; \
    } while (0)
