// Rect layout on the scaled canvas, list layout groups and content fitting.
#include "ui_fixture.h"

TEST_F(UiTest, CanvasScalesTheReferenceScreenAndAnchorsFollowTheWindow) {
    // Anchor and pivot are both the top right corner, so the offset of -10 is the margin. Its left
    // edge is 10 + 100 = 110 units from the window's right side.
    GameObject* corner = Node("Corner", canvas, {1, 1}, {1, 1}, {100, 50}, {-10, -10}, {1, 1});
    // Stretched between the side anchors, so a width of -40 means 40 less than the canvas, 20 on
    // each side. With its foot at 20 and a height of 60, its top is 80 units above the bottom.
    GameObject* bar = Node("Bar", canvas, {0, 0}, {1, 0}, {-40, 60}, {0, 20}, {0.5f, 0});
    GameObject* centre = Box("Centre", canvas, {200, 100}, {0, 50});
    GameObject* inner = Node("Inner", centre, {0, 0}, {1, 1}, {-20, -20});

    // The scale is the smaller of the two window to reference ratios, and the canvas size is the
    // window divided by it. For 1080×2400 the ratios are 2.25 and 3, so the scale is 2.25 and the
    // canvas is 480×1066.7.
    struct Case {
        glm::ivec2 window;
        float scale;
        glm::vec2 canvasSize;
    };
    // 480×800 itself, twice as large, a tall phone (the reference width fits, height grows) and
    // a wide window (the reference height fits, width grows).
    for (Case c : {Case{{480, 800}, 1, {480, 800}}, {{960, 1600}, 2, {480, 800}}, {{1080, 2400}, 2.25f, {480, 2400 / 2.25f}},
                   {{1000, 800}, 1, {1000, 800}}}) {
        Input::SetScreenSize(c.window);
        Ui::Draw();
        SCOPED_TRACE(testing::Message() << c.window.x << "x" << c.window.y);
        const Canvas& cv = *canvas->GetComponent<Canvas>();
        EXPECT_NEAR(c.scale, cv.scaleFactor(), 1e-4f);
        EXPECT_NEAR(c.canvasSize.x, cv.size().x, 1e-2f);
        EXPECT_NEAR(c.canvasSize.y, cv.size().y, 1e-2f);
        const float s = c.scale;
        const glm::vec2 w(c.window);
        // At 1080×2400 this is x 1080 - 247.5 = 832.5, y 22.5 and a size of 225×112.5.
        EXPECT_RECT_NEAR(glm::vec4(w.x - 110 * s, 10 * s, 100 * s, 50 * s), ScreenRect(corner), 0.01f);
        EXPECT_RECT_NEAR(glm::vec4(20 * s, w.y - 80 * s, w.x - 40 * s, 60 * s), ScreenRect(bar), 0.01f);
        // Raised by 50 and half of 100 tall, so its top lies 100 units above the window's middle.
        EXPECT_RECT_NEAR(glm::vec4(w.x / 2 - 100 * s, w.y / 2 - 100 * s, 200 * s, 100 * s), ScreenRect(centre), 0.01f);
        EXPECT_RECT_NEAR(glm::vec4(w.x / 2 - 90 * s, w.y / 2 - 90 * s, 180 * s, 80 * s), ScreenRect(inner), 0.01f);
        // size() is in canvas units, so it stays at 180 whatever the window's scale.
        EXPECT_NEAR(180, inner->GetComponent<RectTransform>()->size().x, 1e-3f);
    }
}

TEST_F(UiTest, MatchModesWeighWidthAgainstHeight) {
    Canvas& cv = *canvas->GetComponent<Canvas>();
    Input::SetScreenSize({960, 800});  // width ratio 2, height ratio 1
    cv.screenMatchMode = ScreenMatchMode::matchWidthOrHeight;
    // No frame is drawn between these settings: scaleFactor() follows the canvas fields and the
    // screen size directly.
    cv.matchWidthOrHeight = 0;
    EXPECT_NEAR(2.0f, cv.scaleFactor(), 1e-5f);
    cv.matchWidthOrHeight = 1;
    EXPECT_NEAR(1.0f, cv.scaleFactor(), 1e-5f);
    cv.matchWidthOrHeight = 0.5f;
    // Halfway is the geometric mean of the ratios, 2^0.5 × 1^0.5 = 1.41, and not their average of
    // 1.5.
    EXPECT_NEAR(std::sqrt(2.0f), cv.scaleFactor(), 1e-5f);
    cv.screenMatchMode = ScreenMatchMode::shrink;
    // Shrink takes the larger ratio, the opposite of the default in the window cases above.
    EXPECT_NEAR(2.0f, cv.scaleFactor(), 1e-5f);
}

TEST_F(UiTest, TransformOffsetScaleAndLocalPositionPlaceTheElement) {
    GameObject* panel = Box("Panel", canvas, {200, 100});
    Ui::Draw();
    panel->transform().SetLocalScale({0.5f, 0.5f, 1});  // a pop-in animation halfway
    panel->transform().SetLocalPosition({40, 0, 0});
    Ui::Draw();
    // The offset moves the centre to x 280, and the half scale shrinks 200×100 to 100×50 around
    // it, so the left edge is at 230 and the top at 375.
    EXPECT_RECT_NEAR(glm::vec4(240 + 40 - 50, 400 - 25, 100, 50), ScreenRect(panel), 0.01f);

    // Local position is relative to the parent's pivot, whatever the anchors.
    GameObject* child = Node("Child", panel, {0, 1}, {0, 1}, {20, 20});
    auto& rt = *child->GetComponent<RectTransform>();
    rt.SetLocalPosition({-490, 120});
    EXPECT_NEAR(-490, rt.localPosition().x, 1e-3f);
    EXPECT_NEAR(120, rt.localPosition().y, 1e-3f);
    // The child's anchor, the panel's top left corner, is at (-100, 50) from the panel's pivot.
    // Taking that from (-490, 120) leaves (-390, 70). The panel's half scale plays no part.
    EXPECT_NEAR(-490 + 100, rt.anchoredPosition.x, 1e-3f);
    EXPECT_NEAR(120 - 50, rt.anchoredPosition.y, 1e-3f);
}

TEST_F(UiTest, VerticalListStacksRowsAndGrowsWithAnOpeningRow) {
    GameObject* view = Box("View", canvas, {300, 400});
    GameObject* content = Node("Content", view, {0, 1}, {1, 1}, {0, 0}, {0, 0}, {0.5f, 1});
    auto& group = content->AddComponent<VerticalLayoutGroup>();
    // Left, right, top, bottom: 10 on each side leaves rows 280 wide in a view of 300.
    group.padding = {10, 10, 5, 5};
    group.spacing = 4;
    // The group places the rows; the fitter turns their total into the content's height, which
    // starts at 0.
    content->AddComponent<ContentSizeFitter>().verticalFit = FitMode::preferredSize;
    std::vector<GameObject*> rows;
    for (int i = 0; i < 4; ++i) {
        GameObject* row = Node("Row", content, {0.5f, 0.5f}, {0.5f, 0.5f}, {50, 50});
        row->AddComponent<LayoutElement>().preferredHeight = 80;
        rows.push_back(row);
    }
    // A hidden child and an ignored one take neither height nor spacing, so the sums below count
    // four rows and three gaps.
    GameObject* hidden = Node("Hidden", content, {0.5f, 0.5f}, {0.5f, 0.5f}, {50, 50});
    hidden->AddComponent<LayoutElement>().preferredHeight = 500;
    hidden->SetActive(false);
    GameObject* ignored = Node("Ignored", content, {0.5f, 0.5f}, {0.5f, 0.5f}, {50, 50});
    ignored->AddComponent<LayoutElement>().ignoreLayout = true;

    Ui::Draw();
    const float top = 400 - 200;  // the view's top edge in window pixels
    // 5 + 320 + 12 + 5 = 342. Rows start 84 apart, a height of 80 and a spacing of 4, and their
    // own 50×50 size is replaced.
    EXPECT_NEAR(5 + 4 * 80 + 3 * 4 + 5, content->GetComponent<RectTransform>()->size().y, 1e-3f);
    for (int i = 0; i < 4; ++i)
        EXPECT_RECT_NEAR(glm::vec4(240 - 150 + 10, top + 5 + 84 * i, 280, 80), ScreenRect(rows[size_t(i)]), 0.01f);

    // The second row opens to 160: the rows below move down by 80 and the list grows.
    rows[1]->GetComponent<LayoutElement>()->preferredHeight = 160;
    Ui::Draw();
    EXPECT_NEAR(5 + 3 * 80 + 160 + 3 * 4 + 5, content->GetComponent<RectTransform>()->size().y, 1e-3f);
    EXPECT_NEAR(top + 5 + 84, ScreenRect(rows[1]).y, 0.01f);
    EXPECT_NEAR(160, ScreenRect(rows[1]).w, 0.01f);
    // The open row takes 160 + 4 = 164, so the third starts at 200 + 5 + 84 + 164 = 453, where it
    // was at 373.
    EXPECT_NEAR(top + 5 + 84 + 164, ScreenRect(rows[2]).y, 0.01f);
    EXPECT_NEAR(50, ScreenRect(ignored).z, 0.01f) << "an ignored child keeps its own size";
}

TEST_F(UiTest, ListRowsWithoutLayoutElementsTakeTheirLabelsHeight) {
    GameObject* content = Node("Content", canvas, {0, 1}, {0, 1}, {200, 0}, {0, 0}, {0, 1});
    // No padding or spacing is set, so the list has to be exactly as tall as its one label.
    content->AddComponent<VerticalLayoutGroup>();
    content->AddComponent<ContentSizeFitter>().verticalFit = FitMode::preferredSize;
    GameObject* label = Node("Label", content, {0, 0}, {0, 0}, {10, 10});
    auto& text = label->AddComponent<Text>();
    text.fontSize = 20;
    text.text = "one two three four five six seven eight nine ten";
    Ui::Draw();
    const float height = label->GetComponent<RectTransform>()->size().y;
    EXPECT_EQ(200, label->GetComponent<RectTransform>()->size().x);
    // The exact height depends on the font, so it is bounded from below and then compared with the
    // list's height and the text's own preferred height.
    EXPECT_GT(height, 2 * 20.0f) << "wrapped onto several lines at the row width";
    EXPECT_NEAR(height, content->GetComponent<RectTransform>()->size().y, 1e-3f);
    EXPECT_NEAR(height, text.preferredHeight(), 1e-3f);
}
