// A UI frame in which nothing that shows has changed sends the last frame's batches again;
// any change that shows is drawn afresh, and the frame after it replays what was drawn.
#include <cstring>
#include <functional>

#include "ui_fixture.h"

namespace {

using Draws = std::vector<UiDrawRecord>;

// Compares batch by batch in drawing order, and floats exactly: the same shapes split or ordered
// differently count as different. The sizes are checked before each walk, so the indexing into `b`
// and `y` stays in range.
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
    // Wider than its 100×100 mask, so the image is cut at the sides and turning the mask off
    // changes what shows.
    GameObject* inner = Box("Inner", masked, {160, 60});
    AddImage(inner, {1, 0, 0, 1});
    Frame();
    Frame();

    UiSystem& ui = UiSystem::Get();
    // Draws one whole frame and returns what it sent. The batcher holds a pointer to the local
    // list meanwhile, so it is cleared before the list is returned. Each call is a real frame and
    // moves the replay count on when nothing has changed.
    auto capture = [&] {
        Draws d;
        ui.batcher.SetCapture(&d);
        Frame();
        ui.batcher.SetCapture(nullptr);
        return d;
    };
    Draws last = capture();
    ASSERT_FALSE(last.empty());
    // Read after the first capture, so the one frame drawn in the next check accounts for the
    // whole difference of 1.
    long replays = ui.replayedFrames;
    EXPECT_TRUE(SameDraws(last, capture())) << "an unchanged frame draws the same";
    EXPECT_EQ(replays + 1, ui.replayedFrames) << "by sending the last frame's batches";

    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    // The changes add up on one scene, and their order matters: showing the element again needs
    // the step that hid it. In the last one the reference height still fits, so the scale stays 1
    // and the boxes shift because the window's middle moves from x 240 to 300.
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
        // Read again for each change, since the second capture of the round before raised it by
        // one.
        replays = ui.replayedFrames;
        // The first frame after a change must not count as a replay, and the second must. Equal
        // pictures alone would not tell a replay from a needless redraw.
        const Draws drawn = capture();
        EXPECT_EQ(replays, ui.replayedFrames) << change.what << " is drawn afresh";
        EXPECT_FALSE(SameDraws(last, drawn)) << change.what << " shows";
        EXPECT_TRUE(SameDraws(drawn, capture())) << "the frame after " << change.what << " replays it";
        EXPECT_EQ(replays + 1, ui.replayedFrames) << change.what;
        // The next change is compared with the frame just before it. Against a fixed first frame,
        // a change that failed to show would pass on the differences left by earlier ones.
        last = drawn;
    }
}

// After any change, the frame laid out from what the last frames left (placements kept,
// batches patched) is exactly the frame laid out and batched from nothing: the same elements,
// rectangles, placements and clips, and the same vertices sent. A change a placement or a
// batch fails to notice leaves the first frame stale and the two apart.
TEST_F(UiTest, IncrementalFramesEqualFullLayoutAfterEveryChange) {
    GameObject* panel = Box("Panel", canvas, {300, 200}, {0, 150});
    Image& image = AddImage(panel, {0.2f, 0.3f, 0.4f, 1});
    auto& group = panel->AddComponent<CanvasGroup>();
    GameObject* label = Box("Label", panel, {280, 40}, {0, 40});
    auto& text = label->AddComponent<Text>();
    text.text = "Score 10";
    GameObject* holder = GameObject::Create("Holder", panel);  // no rectangle: takes the panel's
    GameObject* badge = Node("Badge", holder, {1, 0}, {1, 0}, {40, 40}, {-20, 20});
    const uint8_t white[4] = {255, 255, 255, 255}, red[4] = {255, 0, 0, 255};
    // Two sprites of the same size and different pixels, so swapping them changes the image and
    // leaves the layout alone.
    Sprite* dot = Sprite::Create("IncrementalDot", 1, 1, white);
    Sprite* redDot = Sprite::Create("IncrementalRedDot", 1, 1, red);
    Image& badgeImage = AddImage(badge);
    badgeImage.sprite = dot;
    GameObject* masked = Box("Masked", canvas, {200, 100}, {0, -100});
    masked->AddComponent<RectMask2D>();
    // 260 wide in a mask of 200, so its clip matters, and later its rotation inside that clip.
    GameObject* inner = Box("Inner", masked, {260, 60});
    AddImage(inner, {1, 0, 0, 1});
    // Stretched along the canvas's bottom edge with its pivot there, so the list grows upwards
    // when a row wraps.
    GameObject* list = Node("List", canvas, {0, 0}, {1, 0}, {0, 0}, {0, 0}, {0.5f, 0});
    list->AddComponent<VerticalLayoutGroup>();
    list->AddComponent<ContentSizeFitter>().verticalFit = FitMode::preferredSize;
    Text* rows[2] = {};
    // The loop variable is a reference to the array slot, so this fills `rows` as it builds the
    // rows.
    for (Text*& row : rows) {
        row = &Box("Row", list, {100, 30})->AddComponent<Text>();
        row->text = "Row";
    }
    // Lets the scene settle, so the first change meets placements and batches left by earlier
    // frames.
    Frame(3);

    UiSystem& ui = UiSystem::Get();
    // What one frame left behind. `placements` runs parallel to `elements`, one matrix for the
    // same index.
    struct Laid {
        std::vector<UiElement> elements;
        std::vector<glm::mat3> placements;
        Draws draws;
    };
    // Draws one frame, either from what the last frames left or from nothing, and copies the
    // result out at once, because the next frame lays out the same scene again. The matrices are
    // read through each element's rect, so copying the elements alone would not keep them. The
    // flag goes back to true, whichever way the frame was drawn.
    auto frame = [&](bool incremental) {
        Laid laid;
        ui.incremental = incremental;
        ui.batcher.SetCapture(&laid.draws);
        Frame();
        ui.batcher.SetCapture(nullptr);
        ui.incremental = true;
        laid.elements = ui.elements;
        for (const UiElement& e : ui.elements) laid.placements.push_back(e.rt->toScreen);
        return laid;
    };
    auto rectOf = [](GameObject* o) { return o->GetComponent<RectTransform>(); };

    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    // Applied one after another to the same scene, so later ones run on a mixed state: once the
    // label has moved under the mask, its new font and text are laid out there. "Score 11" has as
    // many characters as "Score 10", while "Score 1000" has two more, so both an equal and a
    // larger glyph count are covered.
    const Change changes[] = {
        {"a text of as many glyphs", [&] { text.text = "Score 11"; }},
        {"a longer text", [&] { text.text = "Score 1000"; }},
        {"a size", [&] { rectOf(panel)->sizeDelta.x += 40; }},
        {"an anchor", [&] { rectOf(label)->anchorMin.x = 0.1f; }},
        {"a pivot", [&] { rectOf(label)->pivot = {0, 1}; }},
        {"a position", [&] { rectOf(panel)->anchoredPosition.y += 15; }},
        {"a transform's scale", [&] { panel->transform().SetLocalScale({1.1f, 1.1f, 1}); }},
        {"a transform's rotation", [&] { inner->transform().SetLocalEulerAngles({0, 0, 15}); }},
        {"a transform's offset", [&] { badge->transform().SetLocalPosition({5, -3, 0}); }},
        {"a group's alpha", [&] { group.alpha = 0.4f; }},
        {"a colour", [&] { image.color = {0.9f, 0.3f, 0.4f, 1}; }},
        {"a sprite", [&] { badgeImage.sprite = redDot; }},
        {"an element hides", [&] { inner->SetActive(false); }},
        {"it shows again", [&] { inner->SetActive(true); }},
        {"a new parent", [&] { label->SetParent(masked, false); }},
        {"a row's text grows the list", [&] { rows[0]->text = "A row that is longer and wraps onto lines"; }},
        {"a row hides", [&] { rows[1]->gameObject().SetActive(false); }},
        {"a language's font", [&] {
             // Font and text change in one step, so a single incremental frame has to take in
             // both.
             text.SetLanguageFont(7, FontRole::titles);
             text.text = "ハイスコア";
         }},
        {"the window size", [&] { Input::SetScreenSize({600, 900}); }},
    };
    const long patchedBefore = ui.patchedFrames;
    for (const Change& change : changes) {
        change.apply();
        // The incremental frame has to come first. A full layout before it would already have
        // taken in the change, and a placement that missed it would go unseen.
        const Laid kept = frame(true);
        const Laid fresh = frame(false);
        // Stops the test on different counts, since the loop indexes both lists with one `i`.
        ASSERT_EQ(fresh.elements.size(), kept.elements.size()) << change.what;
        for (size_t i = 0; i < kept.elements.size(); ++i) {
            const UiElement &a = kept.elements[i], &b = fresh.elements[i];
            EXPECT_EQ(b.graphic, a.graphic) << change.what << ", element " << i;
            // Compared exactly, without a tolerance: both ways of laying out must reach the same
            // floats, not merely close ones.
            EXPECT_EQ(b.rect, a.rect) << change.what << ", element " << i;
            EXPECT_EQ(b.clip, a.clip) << change.what << ", element " << i;
            EXPECT_EQ(b.alpha, a.alpha) << change.what << ", element " << i;
            EXPECT_EQ(b.snap, a.snap) << change.what << ", element " << i;
            EXPECT_EQ(fresh.placements[i], kept.placements[i]) << change.what << ", element " << i;
        }
        EXPECT_TRUE(SameDraws(fresh.draws, kept.draws)) << change.what << " draws as a fresh layout does";
    }
    // Guards the comparison itself: if no frame were patched, the loop above could pass without
    // having tried that path.
    EXPECT_GT(ui.patchedFrames, patchedBefore) << "some changes are drawn by patching the last batches";
}
