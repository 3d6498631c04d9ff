// A UI frame in which nothing that shows has changed sends the last frame's batches again;
// any change that shows is drawn afresh, and the frame after it replays what was drawn.
#include <cstring>
#include <functional>

#include "ui_fixture.h"

namespace {

using Draws = std::vector<UiDrawRecord>;

bool SameDraws(const Draws& a, const Draws& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const UiDrawRecord &x = a[i], &y = b[i];
        if (x.texture != y.texture || x.atlas != y.atlas || x.clip != y.clip || x.vertices.size() != y.vertices.size())
            return false;
        for (size_t k = 0; k < x.vertices.size(); ++k)
            if (x.vertices[k].position != y.vertices[k].position || x.vertices[k].uv != y.vertices[k].uv ||
                x.vertices[k].rgba != y.vertices[k].rgba)
                return false;
    }
    return true;
}

}  // namespace

TEST_F(UiTest, UnchangedFramesResendTheirDrawsAndChangesRedraw) {
    GameObject* panel = Box("Panel", canvas, {300, 200});
    Image& image = AddImage(panel, {0.2f, 0.3f, 0.4f, 1});
    auto& group = panel->AddComponent<CanvasGroup>();
    GameObject* label = Box("Label", panel, {280, 40}, {0, 40});
    auto& text = label->AddComponent<Text>();
    text.text = "Score 10";
    text.fontSize = 20;
    GameObject* masked = Box("Masked", canvas, {100, 100}, {0, -250});
    auto& mask = masked->AddComponent<RectMask2D>();
    GameObject* inner = Box("Inner", masked, {160, 60});
    AddImage(inner, {1, 0, 0, 1});
    Frame();
    Frame();

    UiSystem& ui = UiSystem::Get();
    auto capture = [&] {
        Draws d;
        ui.batcher.SetCapture(&d);
        Frame();
        ui.batcher.SetCapture(nullptr);
        return d;
    };
    Draws last = capture();
    ASSERT_FALSE(last.empty());
    long replays = ui.replayedFrames;
    EXPECT_TRUE(SameDraws(last, capture())) << "an unchanged frame draws the same";
    EXPECT_EQ(replays + 1, ui.replayedFrames) << "by sending the last frame's batches";

    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"a box moves", [&] { panel->GetComponent<RectTransform>()->anchoredPosition.x += 10; }},
        {"a parent's transform scales", [&] { panel->transform().SetLocalScale({1.2f, 1.2f, 1}); }},
        {"a colour", [&] { image.color = {0.9f, 0.3f, 0.4f, 1}; }},
        {"a text", [&] { text.text = "Score 11"; }},
        {"the group's alpha", [&] { group.alpha = 0.5f; }},
        {"an element hides", [&] { inner->SetActive(false); }},
        {"it shows again", [&] { inner->SetActive(true); }},
        {"the mask turns off", [&] { mask.SetEnabled(false); }},
        {"the window resizes", [&] { Input::SetScreenSize({600, 800}); }},
    };
    for (const Change& change : changes) {
        change.apply();
        replays = ui.replayedFrames;
        const Draws drawn = capture();
        EXPECT_EQ(replays, ui.replayedFrames) << change.what << " is drawn afresh";
        EXPECT_FALSE(SameDraws(last, drawn)) << change.what << " shows";
        EXPECT_TRUE(SameDraws(drawn, capture())) << "the frame after " << change.what << " replays it";
        EXPECT_EQ(replays + 1, ui.replayedFrames) << change.what;
        last = drawn;
    }
}
