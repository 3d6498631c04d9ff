// Hit testing, click routing, touch surfaces and clicks by path.
#include "ui_fixture.h"
#include "unreceived_calls.h"

namespace {

// A page component whose handler a prefab button names.
class ClickProbe : public Component {
public:
    int plays = 0;
    // The prefab tests reach this by its name as a string, so the count shows whether a button's
    // named handler really ran on this component.
    void ButtonPlayClick() { ++plays; }
};
TROLVANE_COMPONENT(ClickProbe);
// The JSON trees below spell ClickProbe and ButtonPlayClick as strings; renaming either here means
// changing them there too.
TROLVANE_METHODS(ClickProbe, ButtonPlayClick);

// A button under test with its own click count. MakeButton attaches no listener: each test adds
// one that raises `clicks` on its own copy, captured by reference, so that copy has to stay in
// scope for as long as the button can be clicked.
struct Counted {
    GameObject* object;
    Button* button;
    int clicks = 0;
};

}  // namespace

class ClickTest : public UiTest {
protected:
    // A button with a label child; clicks counted.
    Counted MakeButton(const char* name, GameObject* parent, glm::vec2 size, glm::vec2 position) {
        Counted c{Box(name, parent, size, position), nullptr};
        AddImage(c.object, {0.2f, 0.6f, 1, 1});
        c.button = &c.object->AddComponent<Button>();
        // Anchors from 0 to 1 with no size delta stretch the label over the whole button, so a
        // press on the button lands on the label first.
        GameObject* label = Node("Label", c.object, {0, 0}, {1, 1}, {0, 0});
        label->AddComponent<Text>().text = "PLAY";
        return c;
    }
};

TEST_F(ClickTest, TheTopmostHitGetsTheClickAndChildrenPassItToTheirButton) {
    Counted play = MakeButton("ButtonPlay", canvas, {200, 80}, {0, 0});
    play.button->onClick.AddListener([&] { ++play.clicks; });
    Frame();
    // The middle of the 480×800 window, where a box at position (0, 0) is centred. The 200×80
    // button therefore spans x 140 to 340 and y 360 to 440.
    const glm::vec2 centre(240, 400);
    EXPECT_EQ("Label", Ui::HitTest(centre)->name()) << "the label is drawn last";
    Tap(centre);
    EXPECT_EQ(1, play.clicks) << "the label's press goes up to its button";
    // One pixel inside the right and bottom edges, at (339, 439); the tap at x 342 below is two
    // pixels past the right edge.
    Tap({240 + 99, 400 + 39});
    EXPECT_EQ(2, play.clicks) << "inside the corner";
    Tap({240 + 102, 400});
    EXPECT_EQ(2, play.clicks) << "just outside";

    // A panel drawn over the button takes the pointer: the button gets nothing.
    GameObject* panel = Box("Panel", canvas, {480, 800});
    Image& cover = AddImage(panel, {0, 0, 0, 0.5f});
    Frame();
    EXPECT_EQ(panel, Ui::HitTest(centre));
    Tap(centre);
    EXPECT_EQ(2, play.clicks);

    // `open` lets the pointer through the cover and `close` puts the cover back, so each case
    // starts from a blocked button.
    struct Case {
        const char* what;
        std::function<void()> open, close;
    };
    const Case passes[] = {
        {"raycastTarget off", [&] { cover.raycastTarget = false; }, [&] { cover.raycastTarget = true; }},
        {"panel hidden", [&] { panel->SetActive(false); }, [&] { panel->SetActive(true); }},
        {"group not blocking",
         [&] { panel->AddComponent<CanvasGroup>().blocksRaycasts = false; },
         [&] { Destroy(panel->GetComponent<CanvasGroup>()); }},
    };
    // Starts at the two clicks counted so far. Each case adds one while the cover is open and none
    // once it is closed, so the three cases end at 5.
    int expected = 2;
    for (const Case& c : passes) {
        c.open();
        Frame();
        Tap(centre);
        EXPECT_EQ(++expected, play.clicks) << c.what;
        c.close();
        Frame();
        // The second tap shows that the cover blocks again. Without it, a case that failed to undo
        // itself would let the next one pass for the wrong reason.
        Tap(centre);
        EXPECT_EQ(expected, play.clicks) << c.what << " undone";
    }
}

TEST_F(ClickTest, PressesThatEndElsewhereOrOnADisabledButtonDoNotClick) {
    Counted play = MakeButton("ButtonPlay", canvas, {200, 80}, {0, 0});
    int downs = 0, ups = 0;
    play.button->onClick.AddListener([&] { ++play.clicks; });
    play.button->onDown.AddListener([&] { ++downs; });
    play.button->onUp.AddListener([&] { ++ups; });
    Frame();
    // Press and release are sent apart here, so the state between them can be read.
    Hold({240, 400});
    EXPECT_TRUE(play.button->pressed());
    Frame();
    // The button shows its state through the tint of its image, which is read after a Frame each
    // time.
    const Graphic* image = play.object->GetComponent<Image>();
    EXPECT_EQ(play.button->pressedColor, image->tint) << "pressed colour while held";
    // The button ends at y 440, so y 600 is well outside. The release still reaches onUp, which
    // pairs with the earlier onDown, but it makes no click.
    Release({240, 600});  // let go below the button
    EXPECT_EQ(0, play.clicks);
    EXPECT_EQ(1, downs);
    EXPECT_EQ(1, ups);
    Frame();
    EXPECT_EQ(play.button->normalColor, image->tint);

    play.button->interactable = false;
    Frame();
    EXPECT_EQ(play.button->disabledColor, image->tint);
    Tap({240, 400});
    EXPECT_EQ(0, play.clicks);
    // The 1 is left from the first press; a disabled button adds nothing to it.
    EXPECT_EQ(1, downs) << "a disabled button is not pressed";
    EXPECT_EQ(play.object, Ui::HitTest({240, 400})->parent()) << "but it still stops the pointer";

    // The button's own switch goes back on first, so the group on the canvas is the one thing left
    // that can refuse the tap.
    play.button->interactable = true;
    canvas->AddComponent<CanvasGroup>().interactable = false;
    Frame();
    Tap({240, 400});
    EXPECT_EQ(0, play.clicks) << "a group above switches it off";
}

TEST_F(ClickTest, DraggingAListStealsThePressFromTheButtonUnderTheFinger) {
    GameObject* view = Box("View", canvas, {300, 400});
    AddImage(view);
    view->AddComponent<RectMask2D>();
    // Hangs from the view's top edge and is 1000 tall in a view of 400, which leaves 600 to
    // scroll.
    GameObject* content = Node("Content", view, {0, 1}, {1, 1}, {0, 1000}, {0, 0}, {0.5f, 1});
    auto& scroll = view->AddComponent<ScrollRect>();
    scroll.content = content->GetComponent<RectTransform>();
    // The content's middle is 500 below its top, so a row 400 above that middle is centred 100
    // below the view's top, inside the visible part.
    Counted row = MakeButton("Row", content, {200, 80}, {0, 400});
    row.button->onClick.AddListener([&] { ++row.clicks; });
    Frame();
    // The first two parts of ScreenRect are the top left corner; adding half of 200×80 gives the
    // row's centre.
    const glm::vec2 onRow = glm::vec2(ScreenRect(row.object)) + glm::vec2(100, 40);
    Tap(onRow);
    EXPECT_EQ(1, row.clicks);
    // Window y grows downwards, so taking 60 away moves the finger up. The content follows, and
    // its anchoredPosition.y grows because canvas y points up.
    Drag(onRow, onRow - glm::vec2(0, 60));
    EXPECT_EQ(1, row.clicks) << "a drag is not a click";
    EXPECT_FALSE(row.button->pressed());
    // Asks for more than half of the 60 pixels dragged, not for an exact distance.
    EXPECT_GT(content->GetComponent<RectTransform>()->anchoredPosition.y, 30.0f) << "the list moved instead";
}

TEST_F(UiTest, TouchSurfaceGetsPressesThatNoWidgetTakes) {
    GameObject* surface = Node("Touch", canvas, {0, 0}, {1, 1}, {0, 0});
    auto& touch = surface->AddComponent<TouchSurface>();
    std::vector<std::pair<TouchPhase, glm::vec2>> seen;
    touch.handler = [&](TouchPhase phase, glm::vec2 p) { seen.emplace_back(phase, p); };
    // Added after the surface, so it lies in front of it.
    GameObject* pause = Box("Pause", canvas, {60, 60}, {180, 340});
    AddImage(pause);
    pause->AddComponent<Button>();
    Frame();

    // Two steps over 160 pixels: down at 500, held at 420 and at 340, then up at 340, which makes
    // the four events checked below.
    Drag({240, 500}, {240, 340}, 2);
    ASSERT_EQ(4u, seen.size());
    EXPECT_EQ(TouchPhase::down, seen[0].first);
    EXPECT_EQ(glm::vec2(240, 500), seen[0].second);
    EXPECT_EQ(TouchPhase::held, seen[1].first);
    EXPECT_EQ(glm::vec2(240, 420), seen[1].second);
    EXPECT_EQ(TouchPhase::held, seen[2].first);
    EXPECT_EQ(TouchPhase::up, seen[3].first);
    EXPECT_EQ(glm::vec2(240, 340), seen[3].second);
    EXPECT_FALSE(touch.pressed());

    seen.clear();
    // Canvas y points up and window y down, so position (180, 340) from the centre becomes (420,
    // 60) in the window.
    Tap({240 + 180, 400 - 340});  // on the pause button, in front of the surface
    EXPECT_TRUE(seen.empty());
}

TEST_F(ClickTest, ClickByPathPressesOnlyActiveInteractableButtons) {
    GameObject* panel = Box("Panel", canvas, {400, 400});
    Counted play = MakeButton("ButtonPlay", panel, {200, 80}, {0, 0});
    play.button->onClick.AddListener([&] { ++play.clicks; });
    Frame();
    EXPECT_TRUE(UiClickPath("Canvas/Panel/ButtonPlay"));
    EXPECT_TRUE(Automation::Click("/Canvas/Panel/ButtonPlay")) << "what the script's click runs";
    EXPECT_TRUE(UiClickPath("Panel/ButtonPlay")) << "from the first object of that name";
    EXPECT_EQ(3, play.clicks);
    struct Case {
        const char* path;
        std::function<void()> setUp;
    };
    // The cases run in order on one scene, and the last two change it for good. The label is
    // refused although a tap on it reaches the button: a path has to name the button itself.
    const Case refused[] = {
        {"Canvas/Panel/Nothing", [] {}},
        {"Canvas/Panel", [] {}},                       // not a button
        {"Canvas/Panel/ButtonPlay/Label", [] {}},      // a label
        {"", [] {}},
        {"Canvas/Panel/ButtonPlay", [&] { play.button->interactable = false; }},
        {"Canvas/Panel/ButtonPlay", [&] {
             // Switched on again so that the hidden panel alone is the reason for the refusal.
             play.button->interactable = true;
             panel->SetActive(false);
         }},
    };
    for (const Case& c : refused) {
        c.setUp();
        EXPECT_FALSE(UiClickPath(c.path)) << c.path;
    }
    EXPECT_EQ(3, play.clicks);
}

TEST_F(UiTest, APrefabButtonCallsItsNamedHandlers) {
    // clickTargets and clickMethods are matched by index: the first method is called on the first
    // target.
    const Json tree = Json::parse(R"({
      "name": "Menu",
      "components": [{"type": "Canvas"}, {"type": "RectTransform"}],
      "children": [
        {"name": "MainCamera", "components": [{"type": "ClickProbe"}]},
        {"name": "ButtonPlay",
         "components": [
           {"type": "RectTransform", "sizeDelta": [160, 60], "anchoredPosition": [0, -200]},
           {"type": "Image", "color": [0.1, 0.8, 0.2, 1]},
           {"type": "Button", "clickTargets": ["MainCamera"], "clickMethods": ["ButtonPlayClick"]}],
         "children": [
           {"name": "Text", "components": [
             {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
             {"type": "Text", "text": "PLAY", "fontSize": 28, "alignment": 4, "font": "@NotoSans-Bold"}]}]}]
    })");
    Assets::Clear();  // the label made by the prefab brings the fonts back before its fields are read
    GameObject* menu = Prefab::Load(tree);
    ASSERT_NE(nullptr, menu);
    Frame();
    auto* probe = menu->Find("MainCamera")->GetComponent<ClickProbe>();
    const Text* label = menu->FindPath("ButtonPlay/Text")->GetComponent<Text>();
    EXPECT_EQ("NotoSans-Bold", label->font->name);
    EXPECT_EQ(TextAnchor::middleCenter, label->alignment);
    // An anchoredPosition of -200 is below the centre, so it is added in window pixels.
    Tap({240, 400 + 200});
    EXPECT_EQ(1, probe->plays);
    EXPECT_TRUE(UiClickPath("Menu/ButtonPlay"));
    EXPECT_EQ(2, probe->plays);

    // A copy's button calls the copy's page, not the template's.
    GameObject* copy = Instantiate(*menu);
    // A path starts at the first object of its first name, so the copy needs a name of its own to
    // be told from the template.
    copy->SetName("Copy");
    menu->SetActive(false);
    Frame();
    auto* copyProbe = copy->Find("MainCamera")->GetComponent<ClickProbe>();
    // Taken as a base, so the check below holds whether or not the copy starts with the template's
    // count.
    const int copyPlays = copyProbe->plays;
    EXPECT_TRUE(UiClickPath("Copy/ButtonPlay"));
    EXPECT_EQ(2, probe->plays);
    EXPECT_EQ(copyPlays + 1, copyProbe->plays);
    // Saving keeps the handler pairs.
    const Json saved = Prefab::Save(*menu);
    // Child 1 is ButtonPlay and its component 2 is the Button, in the order of the JSON above.
    EXPECT_EQ("ButtonPlayClick", saved["children"][1]["components"][2]["clickMethods"][0]);
}

TEST_F(UiTest, AButtonHandlerThatReachesNothingIsReported) {
    // Two methods but one target: the first pair has a target without such a method, the second a
    // method without a target.
    const Json tree = Json::parse(R"({
      "name": "Menu",
      "components": [{"type": "Canvas"}, {"type": "RectTransform"}],
      "children": [
        {"name": "MainCamera", "components": [{"type": "ClickProbe"}]},
        {"name": "ButtonPlay",
         "components": [
           {"type": "RectTransform", "sizeDelta": [160, 60]},
           {"type": "Button", "clickTargets": ["MainCamera"], "clickMethods": ["ButtonPlayClik", "ButtonPlayClick"]}]}]
    })");
    GameObject* menu = Prefab::Load(tree);
    ASSERT_NE(nullptr, menu);
    Frame();
    CollectUnreceivedCalls unreceived;
    // The click still counts as done, since the button itself was found and pressed.
    EXPECT_TRUE(UiClickPath("Menu/ButtonPlay"));
    // Stops here on a wrong count, because the lines below index both messages. They come in the
    // order of the methods.
    ASSERT_EQ(2u, unreceived.messages.size());
    EXPECT_NE(std::string::npos, unreceived.messages[0].find("UI target \"ButtonPlayClik\" reaches nothing on /Menu/MainCamera"))
        << "a misspelt handler: " << unreceived.messages[0];
    EXPECT_NE(std::string::npos, unreceived.messages[1].find("the target is missing"))
        << "a handler without a target: " << unreceived.messages[1];
    // The second name is spelt correctly and MainCamera has it, yet it isn't called: a missing
    // target isn't filled in from another pair.
    EXPECT_EQ(0, menu->Find("MainCamera")->GetComponent<ClickProbe>()->plays);
}
