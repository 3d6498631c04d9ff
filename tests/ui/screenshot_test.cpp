// A settings-like panel drawn by the real renderer off screen: a sliced button, a filled bar,
// a slider, a gradient title, a coloured markup line and the eleven language names each in
// its own font. Writes ui_panel.png (for people to look at) and checks the pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "platform/ui/ui.h"
#include "platform/ui/ui_internal.h"
#include "ui/offscreen_fixture.h"

#include <SDL.h>

namespace {

// Builds trees of GameObjects under a Canvas, runs engine frames over them and asserts on the
// result. Node creates a rectangle and Label hangs a stretched Text below one. After the frames,
// Screen turns an element into a window rectangle, which Ink, Mean or a raw readback then samples,
// so the pixel checks have to come after the frames. The second test reads no pixels: it pushes
// SDL events and looks at the input field's state after each frame.
constexpr int kWidth = 450, kHeight = 800;
const char* const kLanguageNames[11] = {"English", "Русский", "Français", "Deutsche", "Español", "Português",
                                        "عربى",    "日本語",   "한국어",   "中文",     "Tiếng Việt"};

// A white rounded rectangle with soft edges, for 9-sliced panels and buttons.
Sprite* RoundedSprite() {
    // The corners take 12 pixels on either side, which leaves 32 - 24 = 8 pixels in the middle to
    // stretch when the sprite is sliced.
    constexpr int kSize = 32;
    constexpr float kRadius = 12;
    std::vector<uint8_t> rgba(kSize * kSize * 4, 255);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            // Clamping the pixel centre to 12..20 gives the nearest point of the inner square.
            // Away from the corners that point differs on at most one axis, so the same distance
            // formula yields both straight edges and round corners.
            const float cx = std::clamp(float(x) + 0.5f, kRadius, kSize - kRadius);
            const float cy = std::clamp(float(y) + 0.5f, kRadius, kSize - kRadius);
            const float d = std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy);
            // Only alpha varies, and the half pixel makes a one-pixel ramp across the edge. Pixel
            // (0, 16) lies 11.5 from the inner square, so 12 - 11.5 + 0.5 = 1 and it is opaque;
            // pixel (0, 0) lies about 16.3 away and clamps to 0.
            rgba[size_t(y * kSize + x) * 4 + 3] = uint8_t(std::clamp(kRadius - d + 0.5f, 0.0f, 1.0f) * 255);
        }
    return Sprite::Create("RoundedBox", kSize, kSize, rgba.data(), glm::vec4(kRadius));
}

class UiScreenshot : public OffscreenUiTest {
protected:
    UiScreenshot() : OffscreenUiTest(kWidth, kHeight, {0.18f, 0.32f, 0.52f, 1}) {}

    // Where the anchors differ on an axis, size is added to the span between them, so a negative
    // value insets the element; where they coincide, it is the plain extent.
    GameObject* Node(const char* name, GameObject* parent, glm::vec2 anchorMin, glm::vec2 anchorMax, glm::vec2 size,
                     glm::vec2 position = {0, 0}, glm::vec2 pivot = {0.5f, 0.5f}) {
        GameObject* o = GameObject::Create(name, parent);
        auto& rt = o->AddComponent<RectTransform>();
        rt.anchorMin = anchorMin;
        rt.anchorMax = anchorMax;
        rt.sizeDelta = size;
        rt.anchoredPosition = position;
        rt.pivot = pivot;
        return o;
    }
    // The Text sits on a new child that fills the parent, so alignment works against the parent's
    // rectangle. Code that starts from the parent must search its children to find the Text.
    Text& Label(GameObject* parent, const char* text, int size, TextAnchor alignment, int language = 0,
                FontRole role = FontRole::titles) {
        GameObject* o = Node("Text", parent, {0, 0}, {1, 1}, {0, 0});
        auto& t = o->AddComponent<Text>();
        t.text = text;
        t.fontSize = size;
        t.alignment = alignment;
        t.SetLanguageFont(language, role);
        return t;
    }
    // Mean colour of a window-pixel rectangle of the last frame.
    glm::vec3 Mean(glm::ivec4 r) {
        // Three bytes per pixel with no row padding, which is what the stride of 3 below relies
        // on.
        std::vector<uint8_t> rgb(size_t(r.z * r.w * 3));
        EXPECT_TRUE(Renderer::ReadScreenPixels(r, rgb));
        glm::vec3 sum(0.0f);
        for (size_t i = 0; i < rgb.size(); i += 3) sum += glm::vec3(rgb[i], rgb[i + 1], rgb[i + 2]);
        // Dividing by the pixel count and then by 255 brings the mean to the 0..1 range of the
        // colours set on the components.
        return sum / float(r.z * r.w) / 255.0f;
    }
};

}  // namespace

TEST_F(UiScreenshot, PanelWithButtonBarSliderAndTheElevenLanguageNames) {
    Sprite* rounded = RoundedSprite();
    GameObject* canvas = GameObject::Create("Canvas");
    canvas->AddComponent<Canvas>();
    GameObject* panel = Node("Panel", canvas, {0, 0}, {1, 1}, {-30, -40});
    auto& back = panel->AddComponent<Image>();
    back.sprite = rounded;
    back.type = ImageType::sliced;
    back.color = {0.07f, 0.09f, 0.16f, 0.92f};

    GameObject* title = Node("Title", panel, {0, 1}, {1, 1}, {0, 60}, {0, -40});
    Text& titleText = Label(title, "SETTINGS", 40, TextAnchor::middleCenter);
    // The gradient goes on the object that carries the Text, which is the child made by Label and
    // not the title node itself.
    auto& gradient = titleText.gameObject().AddComponent<Gradient>();
    gradient.StartColor = {1, 0.95f, 0.4f, 1};
    gradient.EndColor = {1, 0.45f, 0.1f, 1};
    GameObject* guide = Node("Guide", panel, {0, 1}, {1, 1}, {0, 70}, {0, -100});
    Label(guide, "Gorgeous moves!\n<color=lime>Let's GO!</color>", 24, TextAnchor::middleCenter);

    // The eleven language names, each in its own titles font.
    std::vector<GameObject*> rows;
    for (int i = 0; i < 11; ++i) {
        // Rows are 34 high at a pitch of 36, leaving a gap of 2; the last one, i = 10, sits at
        // -160 - 360 = -520.
        GameObject* row = Node("Language", panel, {0, 1}, {1, 1}, {-40, 34}, {0, -160 - 36.0f * float(i)});
        auto& rowBack = row->AddComponent<Image>();
        rowBack.sprite = rounded;
        rowBack.type = ImageType::sliced;
        rowBack.color = i == 0 ? glm::vec4(0.2f, 0.45f, 0.8f, 1) : glm::vec4(0.13f, 0.16f, 0.26f, 1);
        GameObject* name = Node("Name", row, {0, 0}, {1, 1}, {-24, 0});
        // Row 6 is Arabic and reads from the right, so its name and its code swap sides. The row
        // index doubles as the language index that selects the font.
        Label(name, kLanguageNames[i], 22, i == 6 ? TextAnchor::middleRight : TextAnchor::middleLeft, i);
        GameObject* code = Node("Code", row, {0, 0}, {1, 1}, {-24, 0});
        static const char* kCodes[11] = {"EN", "RU", "FR", "DE", "ES", "PT", "SA", "JP", "KR", "CN", "VN"};
        Text& codeText = Label(code, kCodes[i], 16, i == 6 ? TextAnchor::middleLeft : TextAnchor::middleRight);
        codeText.color = {0.6f, 0.7f, 0.85f, 1};
        // The Name node is kept rather than the row, so the child search further down finds the
        // name's Text and not the code's.
        rows.push_back(name);
    }

    // A bar three quarters full and a slider at 0.6.
    GameObject* barBack = Node("Bar", panel, {0, 0}, {1, 0}, {-60, 18}, {0, 150});
    barBack->AddComponent<Image>().color = {0.2f, 0.2f, 0.25f, 1};
    // The fill covers the whole bar; fillAmount alone decides how much of it is drawn.
    GameObject* barFill = Node("RunTime", barBack, {0, 0}, {1, 1}, {0, 0});
    auto& fill = barFill->AddComponent<Image>();
    fill.color = {0.25f, 0.85f, 0.35f, 1};
    fill.type = ImageType::filled;
    fill.fillMethod = FillMethod::horizontal;
    fill.fillAmount = 0.75f;

    GameObject* sliderObject = Node("Sensitivity", panel, {0, 0}, {1, 0}, {-60, 20}, {0, 110});
    sliderObject->AddComponent<Image>().color = {0.2f, 0.2f, 0.25f, 1};
    GameObject* fillArea = Node("FillArea", sliderObject, {0, 0}, {1, 1}, {0, 0});
    // Both horizontal anchors are 0 and the width is 0, so the visible length has to come from the
    // slider's value.
    GameObject* sliderFill = Node("Fill", fillArea, {0, 0}, {0, 1}, {0, 0});
    sliderFill->AddComponent<Image>().color = {0.95f, 0.6f, 0.15f, 1};
    GameObject* handleArea = Node("HandleArea", sliderObject, {0, 0}, {1, 1}, {0, 0});
    GameObject* handle = Node("Handle", handleArea, {0, 0}, {0, 1}, {26, 12});
    auto& knob = handle->AddComponent<Image>();
    knob.sprite = rounded;
    knob.type = ImageType::sliced;
    auto& slider = sliderObject->AddComponent<Slider>();
    slider.fillRect = sliderFill->GetComponent<RectTransform>();
    slider.handleRect = handle->GetComponent<RectTransform>();
    slider.SetValue(0.6f);

    GameObject* buttonObject = Node("ButtonPlay", panel, {0.5f, 0}, {0.5f, 0}, {220, 64}, {0, 50});
    auto& buttonImage = buttonObject->AddComponent<Image>();
    buttonImage.sprite = rounded;
    buttonImage.type = ImageType::sliced;
    buttonImage.color = {0.98f, 0.78f, 0.1f, 1};
    buttonObject->AddComponent<Button>();
    Text& play = Label(buttonObject, "PLAY", 32, TextAnchor::middleCenter);
    play.color = {0.25f, 0.12f, 0.02f, 1};

    // The readbacks below sample the last of these frames.
    for (int i = 0; i < 4; ++i) Engine::Frame(1.0 / 60);
    const std::string path = TempPath("ui_panel.png");
    ASSERT_TRUE(Renderer::SaveScreenshot(path)) << Renderer::lastError();
    std::printf("[ screenshot ] %s\n", path.c_str());

    // Every language name left ink on its row, none a box of missing glyphs.
    for (int i = 0; i < 11; ++i) {
        const Text& t = *rows[size_t(i)]->GetComponentInChildren<Text>();
        EXPECT_EQ(0, t.layout().missingGlyphs) << kLanguageNames[i];
        EXPECT_GT(Ink(Screen(rows[size_t(i)])), 40) << kLanguageNames[i];
    }
    // Arabic is drawn against the right edge of its row.
    const glm::ivec4 arabic = Screen(rows[6]);
    // The right half must hold ink, while the left quarter may hold none at threshold 235: the
    // code's brightest channel is 0.85 * 255, about 217.
    EXPECT_GT(Ink({arabic.x + arabic.z / 2, arabic.y, arabic.z / 2, arabic.w}), 40);
    EXPECT_EQ(0, Ink({arabic.x, arabic.y, arabic.z / 4, arabic.w}, 235)) << "only the dim code on the left";
    // The button body, the bar filled to three quarters and the slider's fill up to 0.6.
    const glm::ivec4 button = Screen(buttonObject);
    // The patch starts inside the rounded corner, as (8, 4) is about 8.9 from the corner centre
    // (12, 12) with radius 12, and it stays left of the centred label.
    const glm::vec3 buttonColour = Mean({button.x + 8, button.y + 4, 20, 8});
    EXPECT_NEAR(0.98f, buttonColour.r, 0.05f);
    EXPECT_NEAR(0.78f, buttonColour.g, 0.05f);
    const glm::ivec4 bar = Screen(barBack);
    // The samples at 70 and 80 percent straddle the 75 percent edge. Green tells them apart, 0.85
    // for the fill against 0.2 for the background.
    EXPECT_NEAR(0.85f, Mean({bar.x + bar.z * 70 / 100, bar.y + 4, 4, 8}).g, 0.05f) << "filled";
    EXPECT_NEAR(0.2f, Mean({bar.x + bar.z * 80 / 100, bar.y + 4, 4, 8}).g, 0.05f) << "empty";
    const glm::ivec4 track = Screen(sliderObject);
    // 30 percent lies well inside the fill and 85 percent well past it, so the knob around 60
    // percent touches neither sample.
    EXPECT_NEAR(0.95f, Mean({track.x + track.z * 30 / 100, track.y + 6, 4, 6}).r, 0.05f);
    EXPECT_NEAR(0.2f, Mean({track.x + track.z * 85 / 100, track.y + 6, 4, 6}).r, 0.05f);
    // The lime second line of the guide text.
    const glm::ivec4 g = Screen(guide);
    std::vector<uint8_t> rgb(size_t(g.z * g.w * 3));
    ASSERT_TRUE(Renderer::ReadScreenPixels(g, rgb));
    int lime = 0;
    // Each comparison chain adds 0 or 1. White letters fail on red and blue, and faint edge pixels
    // fail on green, so mostly covered lime pixels are what counts.
    for (size_t i = 0; i < rgb.size(); i += 3) lime += rgb[i] < 90 && rgb[i + 1] > 200 && rgb[i + 2] < 90;
    EXPECT_GT(lime, 60);
    // Batched: a handful of UI draws for 39 elements.
    EXPECT_LE(Renderer::stats().uiDrawCalls, 8);
    std::printf("[ ui ] elements=%d ui_draw_calls=%d triangles=%d\n", Ui::stats().elements,
                Renderer::stats().uiDrawCalls, Ui::stats().triangles);
}

TEST_F(UiScreenshot, TypedTextAndEditingKeysArriveThroughSdlEvents) {
    GameObject* canvas = GameObject::Create("Canvas");
    canvas->AddComponent<Canvas>();
    GameObject* box = Node("Name", canvas, {0.5f, 0.5f}, {0.5f, 0.5f}, {300, 50});
    box->AddComponent<Image>();
    auto& field = box->AddComponent<InputField>();
    field.textComponent = &Label(box, "", 20, TextAnchor::middleLeft);
    Engine::Frame(1.0 / 60);
    field.ActivateInputField();
    ASSERT_TRUE(SDL_IsTextInputActive()) << "focus starts the window's text input";
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    // The copy is bounded by the event's fixed array and always ends in a zero byte.
    std::snprintf(text.text.text, sizeof text.text.text, "%s", "Việt!");
    SDL_PushEvent(&text);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_BACKSPACE;
    SDL_PushEvent(&key);
    // Order matters for the result: a backspace handled before the text would leave the
    // exclamation mark in place.
    Engine::Frame(1.0 / 60);  // the window pumps them; the UI applies them in order
    EXPECT_EQ("Việt", field.text);
    // The same event can be reused because SDL_PushEvent copies it into the queue.
    key.key.keysym.sym = SDLK_RETURN;
    SDL_PushEvent(&key);
    Engine::Frame(1.0 / 60);
    EXPECT_FALSE(field.focused());
    EXPECT_FALSE(SDL_IsTextInputActive());
}
