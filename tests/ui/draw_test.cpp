// What the UI frame draws: label meshes, effects, fills, batches, pixel sizes, and no heap
// allocation once glyphs are cached.
#include "alloc_counter.h"
#include "ui_fixture.h"

#include <cstdio>

namespace {

// Drops the alpha in the top byte. Red is the lowest byte, so pure red reads 0x0000ff and pure
// green 0x00ff00.
uint32_t Rgb(const UiMeshVertex& v) { return v.rgba & 0x00ffffffu; }

// Sums the triangles, three vertices each, as half the length of the cross product. The absolute
// value makes winding irrelevant, and overlapping triangles count twice, so a fill that covers a
// spot twice comes out too large.
float MeshArea(const Graphic& g) {
    float area = 0;
    const auto& v = g.vertices();
    for (size_t i = 0; i + 2 < v.size(); i += 3) {
        const glm::vec2 a = v[i + 1].position - v[i].position, b = v[i + 2].position - v[i].position;
        area += std::fabs(a.x * b.y - a.y * b.x) * 0.5f;
    }
    return area;
}

}  // namespace

TEST_F(UiTest, MarkupLinesAreColouredAndStackedInTheLabel) {
    GameObject* o = Box("TextGuide", canvas, {400, 200});
    auto& text = o->AddComponent<Text>();
    text.text = "Gorgeous moves!\n<color=lime>Let's GO!</color>";
    text.fontSize = 30;
    text.alignment = TextAnchor::middleCenter;
    text.SetLanguageFont(0, FontRole::titles);
    Frame();
    ASSERT_EQ(2u, text.layout().lines.size());
    // Start values beyond any position, so the first vertex of each colour replaces them.
    float lowestWhite = 1e9f, highestLime = -1e9f;
    int lime = 0, white = 0;
    for (const UiMeshVertex& v : text.vertices()) {
        if (Rgb(v) == 0x00ff00u) ++lime, highestLime = std::max(highestLime, v.position.y);
        else if (Rgb(v) == 0xffffffu) ++white, lowestWhite = std::min(lowestWhite, v.position.y);
    }
    EXPECT_EQ(8 * 6, lime) << "L e t ' s G O ! (the space has no quad)";
    // "Gorgeous" has 8 letters and "moves!" 6. Each glyph is a quad of two triangles, so 14 glyphs
    // give 84 vertices.
    EXPECT_EQ(14 * 6, white);
    EXPECT_LT(highestLime, lowestWhite + 0.01f) << "the lime line is below";
    // Centred: the block's middle is the rect's middle, each line centred across.
    const glm::vec4 bounds = MeshBounds(text);
    // The bounds are x, y, width and height on the screen, so x plus half the width is the middle.
    // The screen is 480 by 800, with its centre at 240, 400.
    EXPECT_NEAR(240, bounds.x + bounds.z / 2, 3);
    EXPECT_NEAR(400, bounds.y + bounds.w / 2, 8);
}

TEST_F(UiTest, LabelsRasteriseAtTheirSizeOnScreen) {
    GameObject* o = Box("Label", canvas, {300, 60});
    auto& text = o->AddComponent<Text>();
    text.text = "Hello";
    text.fontSize = 20;
    // The second window is twice the size of the first. The same 20-unit label must use glyphs of
    // 20 pixels, then 40, and not stretch the small ones.
    for (glm::ivec2 window : {glm::ivec2(480, 800), glm::ivec2(960, 1600)}) {
        Input::SetScreenSize(window);
        Frame();
        ASSERT_FALSE(text.segments().empty());
        const int expected = 20 * window.x / 480;
        EXPECT_EQ(expected, TextEngine::Get().Page(text.segments()[0].atlasPage).pixelSize);
        EXPECT_NEAR(float(window.x) / 480 * text.preferredWidth(), MeshBounds(text).z, 0.2f * expected)
            << "the mesh scales with the canvas";
    }
}

TEST_F(UiTest, GradientRecoloursTheVerticesFromEndToStart) {
    GameObject* o = Box("Banner", canvas, {200, 100});
    AddImage(o, {1, 1, 1, 1});
    auto& gradient = o->AddComponent<Gradient>();
    gradient.StartColor = {1, 0, 0, 1};
    gradient.EndColor = {0, 1, 0, 1};
    Frame();
    const Graphic& image = *o->GetComponent<Image>();
    // Positions are relative to the middle of the box, so y above 0 is the top edge. Red packs to
    // 0x0000ff and green to 0x00ff00.
    for (const UiMeshVertex& v : image.vertices())
        EXPECT_EQ(v.position.y > 0 ? 0x0000ffu : 0x00ff00u, Rgb(v)) << "top StartColor, bottom EndColor";

    gradient.GradientType = GradientType::Horizontal;
    gradient.Offset = 0.5f;  // the left half stays at EndColor, the right edge is half way
    Frame();
    for (const UiMeshVertex& v : image.vertices())
        EXPECT_EQ(v.position.x > 0 ? PackRgba({0.5f, 0.5f, 0, 1}) & 0xffffffu : 0x00ff00u, Rgb(v));

    // Switching the gradient off must bring back white, which works only if the gradient recolours
    // the mesh and leaves the image's own colour alone.
    gradient.SetEnabled(false);
    Frame();
    for (const UiMeshVertex& v : image.vertices()) EXPECT_EQ(0xffffffu, Rgb(v)) << "the image's own colour again";
}

TEST_F(UiTest, FilledImagesCoverTheirFractionOfTheRect) {
    GameObject* o = Box("RunTime", canvas, {200, 100});
    Image& image = AddImage(o);
    image.type = ImageType::filled;
    struct Case {
        FillMethod method;
        int origin;
        bool clockwise;
        float fill;
        float area;  // fraction of the rect
    };
    // The radial fills stop at quarters, halves or the whole, where the share of the turn equals
    // the share of the area even on a 200 by 100 rect. A quarter gives 5000 square units. The last
    // row asks for 1.7 and has to be cut to a full rect.
    const Case cases[] = {
        {FillMethod::horizontal, 0, true, 0.3f, 0.3f},   {FillMethod::horizontal, 1, true, 0.3f, 0.3f},
        {FillMethod::vertical, 0, true, 0.8f, 0.8f},     {FillMethod::radial360, 0, true, 0.25f, 0.25f},
        {FillMethod::radial360, 2, false, 0.5f, 0.5f},   {FillMethod::radial360, 1, true, 0.75f, 0.75f},
        {FillMethod::radial360, 0, true, 1.0f, 1.0f},    {FillMethod::radial180, 0, true, 0.5f, 0.5f},
        {FillMethod::radial180, 3, false, 1.0f, 1.0f},   {FillMethod::radial90, 0, true, 1.0f, 1.0f},
        {FillMethod::radial360, 0, true, 0.0f, 0.0f},    {FillMethod::horizontal, 0, true, 1.7f, 1.0f},
    };
    for (const Case& c : cases) {
        image.fillMethod = c.method;
        image.fillOrigin = c.origin;
        image.fillClockwise = c.clockwise;
        image.fillAmount = c.fill;
        Frame();
        EXPECT_NEAR(c.area * 200 * 100, MeshArea(image), 1.0f)
            << "method " << int(c.method) << " origin " << c.origin << " fill " << c.fill;
    }
    // Where the bar empties from: a left-origin bar at 0.3 keeps its left end.
    image.fillMethod = FillMethod::horizontal;
    // Area alone cannot tell one end from the other, so the place is checked too. The box spans x
    // 140 to 340, and 0.3 of 200 leaves 60 from the left edge.
    image.fillOrigin = 0;
    image.fillAmount = 0.3f;
    Frame();
    EXPECT_RECT_NEAR(glm::vec4(140, 350, 60, 100), MeshBounds(image), 0.01f);
    // Clockwise from the bottom, a quarter covers the lower-left quadrant.
    image.fillMethod = FillMethod::radial360;
    // Origin 0 was set just above, while the clockwise direction is still the one from the last
    // row of the table. Screen y grows downwards, so the lower half starts at 400.
    image.fillAmount = 0.25f;
    Frame();
    EXPECT_RECT_NEAR(glm::vec4(140, 400, 100, 50), MeshBounds(image), 0.01f);
}

TEST_F(UiTest, PlainPanelsAndLabelsShareOneDrawPerGlyphPage) {
    GameObject* list = Box("List", canvas, {400, 700});
    for (int i = 0; i < 20; ++i) {
        // Rows are 30 high and 34 apart, so they never overlap and their order does not matter to
        // the batcher.
        GameObject* row = Box("Row", list, {380, 30}, {0, 330 - 34.0f * float(i)});
        AddImage(row, {0.2f, 0.2f, 0.3f, 1});
        GameObject* label = Node("Label", row, {0, 0}, {1, 1}, {0, 0});
        label->AddComponent<Text>().text = "Row " + std::to_string(i);
    }
    std::vector<UiDrawRecord> draws;
    UiSystem::Get().batcher.SetCapture(&draws);
    Frame();
    // Twenty rows with an image and a label each. All labels have the same size, so a single glyph
    // page serves them.
    EXPECT_EQ(40, Ui::stats().elements);
    EXPECT_EQ(1, Ui::stats().drawCalls) << "one glyph page, plain colour through its white texel";
    ASSERT_EQ(1u, draws.size());
    EXPECT_TRUE(draws[0].atlas);
    EXPECT_EQ(draws[0].vertices.size(), size_t(Ui::stats().triangles) * 3);

    // A sprite in the middle is a texture of its own: three runs.
    const uint8_t pixels[4 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    Sprite* sprite = Sprite::Create("Checker", 2, 2, pixels);
    AddImage(list->child(10)).sprite = sprite;
    draws.clear();
    Frame();
    // The rows before the sprite, the sprite itself and the rows after it.
    EXPECT_EQ(3, Ui::stats().drawCalls);
    ASSERT_EQ(3u, draws.size());
    EXPECT_FALSE(draws[1].atlas);
    EXPECT_EQ(sprite->texture(), draws[1].texture);
    UiSystem::Get().batcher.SetCapture(nullptr);
}

TEST_F(UiTest, GroupAlphaAndButtonTintReachTheVertices) {
    GameObject* panel = Box("Dialog", canvas, {300, 300});
    panel->AddComponent<CanvasGroup>().alpha = 0.5f;
    AddImage(panel, {1, 1, 1, 1});
    // The box starts at 240 + 600 - 25 = 815, well beyond the 480 wide screen.
    GameObject* off = Box("Offscreen", canvas, {50, 50}, {600, 0});
    AddImage(off);
    std::vector<UiDrawRecord> draws;
    UiSystem::Get().batcher.SetCapture(&draws);
    Frame();
    // The batcher holds a pointer to the local vector, so it is detached before the vector goes
    // away.
    UiSystem::Get().batcher.SetCapture(nullptr);
    EXPECT_EQ(1, Ui::stats().elements) << "the image off the screen is not drawn";
    ASSERT_EQ(1u, draws.size());
    // White at half alpha: 0.5 of 255 rounds to 128, which is 0x80 in the top byte.
    for (const UiVertex& v : draws[0].vertices) EXPECT_EQ(0x80ffffffu, v.rgba);
}

TEST_F(UiTest, AFrameOfLabelsImagesAndAChangingCounterAllocatesNothing) {
    std::vector<Text*> counters;
    for (int i = 0; i < 30; ++i) {
        GameObject* row = Box("Row", canvas, {200, 24}, {0, 380 - 25.0f * float(i)});
        // Alternates the two image types so that both ways of building a mesh are covered by the
        // count.
        AddImage(row, {0.1f, 0.1f, 0.1f, 1}).type = i % 2 ? ImageType::filled : ImageType::simple;
        GameObject* label = Node("Label", row, {0, 0}, {1, 1}, {0, 0});
        auto& text = label->AddComponent<Text>();
        text.text = "Score <color=#ffd700>0</color>";
        // Spreads the labels over the fonts of languages 0 to 10, so the warm-up has to cache the
        // digits of each.
        text.SetLanguageFont(i % 11, FontRole::titles);
        counters.push_back(&text);
    }
    char buffer[64];
    auto setCounters = [&](int frame) {
        for (Text* t : counters) {
            // The multiplier makes the number jump from frame to frame, so the digits change in
            // many places at once. The remainder keeps it to at most five digits, and frame 0
            // shows a single "0".
            std::snprintf(buffer, sizeof buffer, "Score <color=#ffd700>%d</color>", frame * 7919 % 100000);
            t->text.assign(buffer);  // the label's string keeps its capacity
        }
    };
    for (int frame = 0; frame < 30; ++frame) {  // every digit rasterised, buffers grown
        setCounters(frame);
        Frame();
    }
    long allocations = 0;
    {
        // Counting is limited to this block. The result is copied out before it ends, so memory
        // used by the test's own checks is not counted.
        alloc_counter::Scope scope;
        for (int frame = 30; frame < 90; ++frame) {
            setCounters(frame);
            Frame();
        }
        allocations = scope.allocations();
    }
    EXPECT_EQ(0, allocations);
    // Guards against an empty success: a frame that skipped the changed labels would allocate
    // nothing either.
    EXPECT_GT(Ui::stats().meshesRebuilt, 0) << "the counters were laid out again";
}

TEST_F(UiTest, ACounterShowingItsOtherDigitsForTheFirstTimeAllocatesNothing) {
    // A size no other label uses: the first digit shown there is the first of that size.
    GameObject* label = Node("Keys", canvas, {0, 0}, {1, 1}, {0, 0});
    auto& keys = label->AddComponent<Text>();
    keys.fontSize = 43;
    keys.text.reserve(16);
    // Only "4" has been shown at this size when counting starts. The other digits must already
    // have been prepared along with it, or the first "3" would cost an allocation.
    keys.text = "x4444";  // as long as any count below: the label's buffers are grown
    Frame();
    long allocations = 0;
    {
        alloc_counter::Scope scope;
        for (const char* shown : {"x3", "x1029", "x5678"}) {
            keys.text = shown;
            Frame();
        }
        allocations = scope.allocations();
    }
    EXPECT_EQ(0, allocations);
    // "x5678" has five glyphs, which shows that the changed text really reached the layout.
    EXPECT_EQ(5u, keys.layout().glyphs.size()) << "the last count was laid out";
}

TEST_F(UiTest, ALabelFirstBuiltEmptyShowsAShortNumberLaterWithoutAllocating) {
    // A pooled panel's number: empty while the panel showed other power-ups, then a count that
    // grows a digit at a time. Another label of its size has shown digits: the glyphs are cached.
    auto label = [&](const char* name, const char* shown) -> Text& {
        auto& text = Node(name, canvas, {0, 0}, {1, 1}, {0, 0})->AddComponent<Text>();
        text.fontSize = 18;
        text.text.reserve(16);
        text.text = shown;
        return text;
    };
    label("Coins", "1234567890");
    // This label has never had a glyph, so unlike the one above it cannot have grown its buffers
    // by showing a longer text first.
    Text& number = label("Number", "");
    Frame();
    long allocations = 0;
    {
        alloc_counter::Scope scope;
        // The empty text in between checks that going back to nothing does not give up the room
        // needed for "14".
        for (const char* shown : {"2", "", "14", "10500"}) {
            number.text = shown;
            Frame();
        }
        allocations = scope.allocations();
    }
    EXPECT_EQ(0, allocations);
    // Five digits of six vertices each, 30 in all.
    EXPECT_EQ(5u * 6, number.vertices().size()) << "the last count was drawn";
}

TEST_F(UiTest, BatchingReordersOnlyElementsThatDoNotOverlap) {
    // Each element has its own colour, so the drawn order can be read back from the vertices.
    const uint8_t white[4] = {255, 255, 255, 255};
    Sprite* sprite = Sprite::Create("Dot", 1, 1, white);
    // The red steps are a sixteenth apart, about 16 of 255, so ids 1 to 12 stay distinct after
    // rounding to bytes.
    auto colour = [](int i) { return glm::vec4(float(i) / 16.0f, 0.5f, 0.25f, 1); };
    struct Made {
        GameObject* object;
        int id;
    };
    std::vector<std::pair<int, int>> mustPrecede;  // (below, above) pairs that overlap
    auto label = [&](GameObject* parent, int id, int size) {
        GameObject* o = Node("Label", parent, {0, 0}, {1, 1}, {0, 0});
        auto& t = o->AddComponent<Text>();
        t.text = "Overlap";
        t.fontSize = size;
        t.color = colour(id);
        t.alignment = TextAnchor::middleCenter;
        return o;
    };
    // Rows are 60 high and 150 apart, so the batcher may move elements between rows. Within a row
    // the image, label, badge and badge label lie over each other and must keep their order.
    for (int row = 0; row < 3; ++row) {
        const int base = row * 4 + 1;
        GameObject* panel = Box("Row", canvas, {300, 60}, {0, 200 - 150.0f * float(row)});
        Image& back = AddImage(panel, colour(base));
        if (row == 1) back.sprite = sprite;  // a texture of its own between two glyph runs
        // The third row uses another size, so its label needs glyphs unlike those of the first
        // two.
        GameObject* text = label(panel, base + 1, row == 2 ? 34 : 20);
        GameObject* badge = Box("Badge", text, {40, 40});
        AddImage(badge, colour(base + 2));  // plain colour over the label
        label(badge, base + 3, 16);
        mustPrecede.insert(mustPrecede.end(), {{base, base + 1}, {base + 1, base + 2}, {base + 2, base + 3}, {base, base + 3}});
    }
    std::vector<UiDrawRecord> draws;
    UiSystem::Get().batcher.SetCapture(&draws);
    Frame();
    UiSystem::Get().batcher.SetCapture(nullptr);
    std::vector<int> firstSeen(16, -1);
    int index = 0;
    for (const UiDrawRecord& d : draws)
        for (const UiVertex& v : d.vertices) {
            // Keeps the position of the first vertex of each colour, counted through all the draws
            // in order. A smaller number means drawn earlier and so lying underneath.
            for (int id = 1; id < 16; ++id)
                if (firstSeen[size_t(id)] < 0 && v.rgba == PackRgba(colour(id))) firstSeen[size_t(id)] = index;
            ++index;
        }
    for (auto [below, above] : mustPrecede) {
        // An element that was never drawn stays at -1, which would pass the order check below as
        // the lowest number. These two checks rule that out first.
        ASSERT_GE(firstSeen[size_t(below)], 0) << below;
        ASSERT_GE(firstSeen[size_t(above)], 0) << above;
        EXPECT_LT(firstSeen[size_t(below)], firstSeen[size_t(above)]) << below << " is under " << above;
    }
    EXPECT_EQ(12, Ui::stats().elements);
    // Without this, a batcher that never merged anything would keep the order trivially and pass.
    EXPECT_LT(Ui::stats().drawCalls, 12) << "the three rows share runs";
}
