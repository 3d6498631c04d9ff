// Sliders, scroll views and text inputs driven by the pointer and typed text.
#include "ui_fixture.h"

// Builds small widget trees in code and drives them with simulated presses, drags, typed text and
// edit keys, then checks both the widget's state and what the screen shows. Three fixtures extend
// UiTest, for a slider, a scroll view and an input field; their SetUp lays out the tree on the
// canvas, wires listeners into vectors where events matter, and runs one frame before the test
// body starts. Input changes a widget's own value at once, while rectangles and shown text are
// read after a further Frame(). Expected numbers follow from the positions in SetUp, so moving or
// resizing a box changes them.
class SliderTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        GameObject* root = Box("Slider", canvas, {200, 20});  // spans x 140..340 at y 400
        AddImage(root, {0.3f, 0.3f, 0.3f, 1});
        // The area spans the whole slider, so the fill's width is the value's share of the full
        // 200 units.
        GameObject* fillArea = Node("FillArea", root, {0, 0}, {1, 1}, {0, 0});
        fill = Node("Fill", fillArea, {0, 0}, {0, 1}, {0, 0});
        AddImage(fill, {0, 1, 0, 1});
        GameObject* handleArea = Node("HandleArea", root, {0, 0}, {1, 1}, {0, 0});
        // 20 wide and centred on the value's position, so its left edge sits 10 left of the
        // pressed point.
        handle = Node("Handle", handleArea, {0, 0}, {0, 1}, {20, 0});
        AddImage(handle);
        slider = &root->AddComponent<Slider>();
        slider->fillRect = fill->GetComponent<RectTransform>();
        slider->handleRect = handle->GetComponent<RectTransform>();
        slider->onValueChanged.AddListener([this](float v) { seen.push_back(v); });
        Frame();
    }
    Slider* slider = nullptr;
    GameObject* fill = nullptr;
    GameObject* handle = nullptr;
    // The values onValueChanged delivered, in order; its size serves as the event count.
    std::vector<float> seen;
};

TEST_F(SliderTest, PressAndDragSetTheValueAndMoveFillAndHandle) {
    Tap({190, 400});
    // The slider starts at x 140 and is 200 wide, so a press at 190 gives (190 - 140) / 200 =
    // 0.25.
    EXPECT_NEAR(0.25f, slider->value, 1e-4f);
    ASSERT_EQ(1u, seen.size());
    // The value is set by the tap itself, but the rectangles are read only after a frame has
    // placed the fill and the handle.
    Frame();
    EXPECT_RECT_NEAR(glm::vec4(140, 390, 50, 20), ScreenRect(fill), 0.01f);
    EXPECT_NEAR(190 - 10, ScreenRect(handle).x, 0.01f);

    Drag({190, 400}, {320, 410}, 4);
    // (320 - 140) / 200 = 0.9; the 10 units of vertical movement do not count on a horizontal
    // slider.
    EXPECT_NEAR(0.9f, slider->value, 1e-4f);
    EXPECT_NEAR(0.9f, seen.back(), 1e-4f);
    // The pointer only moves right, so no reported value may be lower than the one before it.
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]);
    // x 600 would be (600 - 140) / 200 = 2.3, far past the end of the range.
    Drag({320, 400}, {600, 400}, 2);
    EXPECT_EQ(1.0f, slider->value) << "clamped at the end";

    const size_t events = seen.size();
    // The silent setter moves the value to 0.5 first, so the SetValue that follows finds nothing
    // to change and must stay quiet too.
    slider->SetValueWithoutNotify(0.5f);
    slider->SetValue(0.5f);
    EXPECT_EQ(events, seen.size()) << "no change, no event";
    slider->SetValue(-3);
    EXPECT_EQ(0.0f, slider->value);
    slider->interactable = false;
    // On an interactable slider this press would give 0.8.
    Tap({300, 400});
    EXPECT_EQ(0.0f, slider->value);
}

TEST_F(SliderTest, RangeWholeNumbersAndDirection) {
    slider->minValue = 0;
    slider->maxValue = 100;
    slider->wholeNumbers = true;
    // A third of the width is 33.33 on a range of 0 to 100, which whole numbers round to 33.
    Tap({140 + 200.0f / 3, 400});
    EXPECT_EQ(33.0f, slider->value);
    // Values now count from the right end at x 340, so a press at 190 gives (340 - 190) / 200 =
    // 0.75, or 75.
    slider->direction = SliderDirection::rightToLeft;
    Tap({190, 400});
    EXPECT_EQ(75.0f, slider->value);
    Frame();
    // The fill grows from the right end as well: 75 percent of 200 is 150 wide, from x 190 to 340.
    EXPECT_RECT_NEAR(glm::vec4(340 - 150, 390, 150, 20), ScreenRect(fill), 0.01f);
    // A value written directly (as a settings page does) is clamped and shown.
    slider->value = 250;
    // The direct write bypasses the setters, so the clamp to maxValue is expected only once a
    // frame has run.
    Frame();
    EXPECT_EQ(100.0f, slider->value);
}

class ScrollTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        view = Box("View", canvas, {300, 400});  // window y 200..600
        AddImage(view, {0.1f, 0.1f, 0.1f, 1});
        view->AddComponent<RectMask2D>();
        // As wide as the view and hung from its top edge. 1000 tall in a window of 400 leaves 600
        // to scroll, the number behind the expected positions below.
        content = Node("Content", view, {0, 1}, {1, 1}, {0, 1000}, {0, 0}, {0.5f, 1});
        // The top 100 units of the content, so at the start it covers y 200..300 on screen.
        first = Node("First", content, {0, 1}, {1, 1}, {0, 100}, {0, 0}, {0.5f, 1});
        AddImage(first, {1, 0, 0, 1});
        scroll = &view->AddComponent<ScrollRect>();
        scroll->content = content->GetComponent<RectTransform>();
        Frame();
    }
    // How far the content has moved up: 0 shows its top, 600 its bottom, and a negative value
    // means it is pulled down past the start.
    float y() const { return content->GetComponent<RectTransform>()->anchoredPosition.y; }
    GameObject* view = nullptr;
    GameObject* content = nullptr;
    GameObject* first = nullptr;
    ScrollRect* scroll = nullptr;
};

TEST_F(ScrollTest, DragMovesTheContentAndInertiaCarriesItOn) {
    EXPECT_NEAR(1.0f, scroll->normalizedPosition().y, 1e-4f);
    // The last argument keeps the pointer down, so the position can be checked before inertia sets
    // in; Release() ends the drag.
    Drag({240, 500}, {240, 300}, 4, false);
    EXPECT_NEAR(200, y(), 0.01f) << "the content follows the finger";
    // Normalized y runs from 1 at the top to 0 at the bottom, so 200 of 600 scrolled leaves about
    // 0.667.
    EXPECT_NEAR(1 - 200.0f / 600, scroll->normalizedPosition().y, 1e-4f);
    Release({240, 300});
    Frame(2);
    EXPECT_GT(y(), 200.5f) << "it keeps going after the release";
    EXPECT_GT(scroll->velocity.y, 0);
    Frame(300);
    EXPECT_EQ(0, scroll->velocity.y) << "and comes to rest";
    EXPECT_LE(y(), 600.01f);
    EXPECT_GE(y(), 200);

    scroll->SetNormalizedPosition({0, 0});
    EXPECT_NEAR(600, y(), 0.01f) << "the bottom";
    scroll->SetVerticalNormalizedPosition(0.5f);
    EXPECT_NEAR(300, y(), 0.01f);
}

TEST_F(ScrollTest, PastTheEdgeTheContentStretchesAndSpringsBack) {
    Drag({240, 300}, {240, 500}, 4, false);  // pulls the top down, beyond the start
    // The finger moves 200 down, but resistance past the edge lets the content follow only part of
    // the way.
    EXPECT_LT(y(), -20);
    EXPECT_GT(y(), -200) << "less than the finger moved";
    Release({240, 500});
    Frame(120);
    EXPECT_NEAR(0, y(), 0.5f);

    scroll->movementType = MovementType::clamped;
    Drag({240, 300}, {240, 500}, 4, false);
    EXPECT_NEAR(0, y(), 1e-3f) << "clamped views never pass the edge";
    Release({240, 500});

    // Elasticity and deceleration 0 (an expanding row's animation) stop everything at once.
    scroll->movementType = MovementType::elastic;
    scroll->elasticity = 0;
    scroll->decelerationRate = 0;
    // This drag releases the pointer at its end, and with elasticity 0 a single frame is enough to
    // bring the content back to the edge.
    Drag({240, 300}, {240, 450}, 3);
    Frame();
    EXPECT_NEAR(0, y(), 1e-3f);
    Drag({240, 500}, {240, 300}, 2);
    // Compared exactly, not within a tolerance: with a deceleration rate of 0 no frame after the
    // release may move the content at all.
    const float after = y();
    Frame(10);
    EXPECT_EQ(after, y()) << "no inertia";
}

TEST_F(ScrollTest, ContentOutsideTheViewportIsClippedCulledAndNotHit) {
    std::vector<UiDrawRecord> draws;
    // The batcher keeps a pointer to this local vector, so the capture is switched off again
    // before the test ends.
    UiSystem::Get().batcher.SetCapture(&draws);
    Frame();
    const int drawn = Ui::stats().elements;
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ(glm::vec4(90, 200, 300, 400), draws.back().clip) << "content draws clipped to the view";
    EXPECT_EQ(first, Ui::HitTest({240, 250}));
    scroll->SetVerticalNormalizedPosition(0.5f);  // the first row moves up out of the view
    draws.clear();
    Frame();
    UiSystem::Get().batcher.SetCapture(nullptr);
    // At half way the content is 300 up, which puts the first row at y -100..0, wholly above the
    // view's top at 200. It drops out of the element count.
    EXPECT_EQ(drawn - 1, Ui::stats().elements);
    EXPECT_EQ(nullptr, Ui::HitTest({240, 100})) << "its rows above the view take no press";
}

class InputTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        GameObject* root = Box("Name", canvas, {300, 50});  // x 90..390, y 375..425
        AddImage(root);
        field = &root->AddComponent<InputField>();
        // Inset by 10 on each side, so the text starts at x 100; the caret test presses just
        // inside that edge.
        GameObject* label = Node("Text", root, {0, 0}, {1, 1}, {-20, 0});
        text = &label->AddComponent<Text>();
        text->alignment = TextAnchor::middleLeft;
        text->wrap = false;
        GameObject* hint = Node("Placeholder", root, {0, 0}, {1, 1}, {-20, 0});
        auto& hintText = hint->AddComponent<Text>();
        hintText.text = "Enter name...";
        hintText.color = {0.5f, 0.5f, 0.5f, 1};
        field->textComponent = text;
        field->placeholder = &hintText;
        field->onValueChanged.AddListener([this](const std::string& t) { changes.push_back(t); });
        field->onEndEdit.AddListener([this](const std::string& t) { ended.push_back(t); });
        Frame();
    }
    InputField* field = nullptr;
    Text* text = nullptr;
    std::vector<std::string> changes, ended;
};

TEST_F(InputTest, TypingEditsAtTheCaretAndThePlaceholderShowsOnlyWhenEmpty) {
    EXPECT_TRUE(field->placeholder->enabled());
    Ui::FeedText("ignored");
    EXPECT_EQ("", field->text) << "nothing is typed before focus";
    Tap({200, 400});
    ASSERT_TRUE(field->focused());
    EXPECT_EQ(field, Ui::focusedInput());
    Ui::FeedText("Zoë");
    Frame();
    EXPECT_EQ("Zoë", field->text);
    EXPECT_EQ("Zoë", text->text);
    // The caret counts characters, not bytes: the text is four bytes in UTF-8 but three letters.
    EXPECT_EQ(3, field->caretPosition());
    EXPECT_FALSE(field->placeholder->enabled());

    struct Step {
        std::function<void()> act;
        const char* text;
        int caret;
    };
    // Each step starts from the text and caret the previous one left, so the order matters. Left
    // at the start and delete at the end are included to show that they change nothing.
    const Step steps[] = {
        {[] { Ui::FeedEditKey(EditKey::backspace); }, "Zo", 2},  // a two-byte letter goes whole
        {[] { Ui::FeedEditKey(EditKey::left); }, "Zo", 1},
        {[] { Ui::FeedText("x"); }, "Zxo", 2},
        {[] { Ui::FeedEditKey(EditKey::home); }, "Zxo", 0},
        {[] { Ui::FeedEditKey(EditKey::left); }, "Zxo", 0},
        {[] { Ui::FeedEditKey(EditKey::deleteForward); }, "xo", 0},
        {[] { Ui::FeedText("<b>"); }, "<b>xo", 3},
        {[] { Ui::FeedEditKey(EditKey::end); }, "<b>xo", 5},
        {[] { Ui::FeedEditKey(EditKey::deleteForward); }, "<b>xo", 5},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(s.text, field->text);
        EXPECT_EQ(s.caret, field->caretPosition()) << s.text;
    }
    Frame();
    EXPECT_EQ("<b>xo", text->text) << "typed markup is shown as typed";
    EXPECT_FALSE(text->richText);

    // The last step left the caret at the end, so each backspace removes one character and the
    // loop finishes after five, with one change event apiece.
    const size_t before = changes.size();
    while (!field->text.empty()) Ui::FeedEditKey(EditKey::backspace);
    Frame();
    EXPECT_EQ(before + 5, changes.size());
    EXPECT_TRUE(field->placeholder->enabled());
    Ui::FeedEditKey(EditKey::backspace);
    EXPECT_EQ(before + 5, changes.size()) << "nothing left to delete";

    Ui::FeedText("Ann");
    Ui::FeedEditKey(EditKey::enter);
    EXPECT_FALSE(field->focused());
    ASSERT_EQ(1u, ended.size());
    EXPECT_EQ("Ann", ended[0]);
}

TEST_F(InputTest, LimitsContentTypesPasteAndFocus) {
    Tap({200, 400});
    field->characterLimit = 5;
    // The line break turns into a space and counts towards the limit, so "abc", the space and "d"
    // fill the five places.
    Ui::FeedText("abc\ndefg");
    EXPECT_EQ("abc d", field->text) << "one line, five characters";

    // A limit of 0 means no limit, as the longer paste further down needs.
    field->characterLimit = 0;
    field->SetTextWithoutNotify("");
    field->contentType = ContentType::integerNumber;
    // Letters and the point are dropped, and a minus is kept only at the front, so the last one
    // goes too.
    Ui::FeedText("-12a3.4-");
    EXPECT_EQ("-1234", field->text);

    field->contentType = ContentType::standard;
    Ui::SetClipboardSource([] { return std::string("Tiếng\nViệt"); });
    Ui::FeedEditKey(EditKey::paste);
    EXPECT_EQ("-1234Tiếng Việt", field->text);
    // The source is set through a static call rather than on this field, so it is taken away again
    // once the paste is done.
    Ui::SetClipboardSource(nullptr);

    // The caret moves with the text and sits at the pressed character edge.
    glm::vec2 a, b;
    Frame();
    ASSERT_TRUE(field->CaretQuad(a, b));
    // The caret is at the end of the pasted text here, so Home must move it left by a good part of
    // the text's width.
    const float endX = a.x;
    Ui::FeedEditKey(EditKey::home);
    Frame();
    ASSERT_TRUE(field->CaretQuad(a, b));
    EXPECT_LT(a.x, endX - 50);
    EXPECT_GT(b.y - a.y, 15) << "as tall as the line";
    Tap({100 + 2, 400});  // at the label's left edge
    EXPECT_EQ(0, field->caretPosition());

    // A press elsewhere ends the edit; a disabled field does not take focus.
    Tap({240, 700});
    EXPECT_FALSE(field->focused());
    EXPECT_EQ(nullptr, Ui::focusedInput());
    // The earlier tap inside the field only moved the caret; this press outside its box is the
    // first to end the edit.
    EXPECT_EQ(1u, ended.size());
    field->interactable = false;
    Tap({200, 400});
    EXPECT_FALSE(field->focused());
}
