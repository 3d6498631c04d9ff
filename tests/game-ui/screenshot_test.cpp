// Sample texts of three languages drawn by the real renderer off screen: Russian, Arabic and
// Japanese, each with a title, a coloured note, a two-line tutorial text and a card, all in
// left-aligned labels. Writes texts_panel.png (for people to look at) and checks the pixels.
#include <gtest/gtest.h>

#include "platform/ui/ui.h"
#include "platform/ui/ui_internal.h"
#include "ui/offscreen_fixture.h"

namespace {

constexpr int kWidth = 480, kHeight = 800;

class TextsScreenshot : public OffscreenUiTest {
protected:
    TextsScreenshot() : OffscreenUiTest(kWidth, kHeight, {0.10f, 0.12f, 0.20f, 1}) {}

    // The row hangs from its parent's top edge and spans its width. With both anchors at the
    // sides, sizeDelta.x is relative to the parent, so -30 leaves 15 free on the left and right.
    // `top` counts downwards while anchoredPosition.y grows upwards, hence the minus sign.
    GameObject* Row(GameObject* parent, float top, float height) {
        GameObject* o = GameObject::Create("Row", parent);
        auto& rt = o->AddComponent<RectTransform>();
        rt.anchorMin = {0, 1};
        rt.anchorMax = {1, 1};
        rt.pivot = {0.5f, 1};
        rt.sizeDelta = {-30, height};
        rt.anchoredPosition = {0, -top};
        return o;
    }
};

}  // namespace

TEST_F(TextsScreenshot, RussianArabicAndJapaneseSamplesAreDrawnWhole) {
    GameObject* canvas = GameObject::Create("Canvas");
    canvas->AddComponent<Canvas>();
    struct Sample { const char* code; int language; };
    // A `card` of -1 reads the key's entry as one string; 0 or more picks that element of an array
    // entry, so the value has to match the shape of the key in the file.
    struct Line { const char* key; int card; int size; FontRole role; float height; };
    const Line lines[] = {{"menuSetting", -1, 30, FontRole::titles, 40},
                          {"menuNoteHoverboard", -1, 17, FontRole::descriptions, 46},
                          {"playBeginMove", -1, 20, FontRole::titles, 52},
                          {"heroInfoHoverboard", 1, 15, FontRole::descriptions, 80}};
    std::vector<std::pair<GameObject*, int>> labels;  // row, language
    // The four rows of a language take 40 + 46 + 52 + 80 plus four gaps of 2, and 14 more follow:
    // 240 in all. The blocks start at 10, 250 and 490, and the last row ends at 714, within
    // kHeight.
    float top = 10;
    for (Sample s : {Sample{"RU", 1}, Sample{"SA", 6}, Sample{"JP", 7}}) {
        const Json texts = ReadJsonFile(ContentPath("texts/" + std::string(s.code) + ".json"));
        ASSERT_TRUE(texts.is_object()) << s.code;
        for (const Line& line : lines) {
            GameObject* row = Row(canvas, top, line.height);
            top += line.height + 2;
            auto& t = GameObject::Create("Label", row)->AddComponent<Text>();
            t.gameObject().AddComponent<RectTransform>().StretchToParent();
            const Json& entry = texts[line.key];
            t.text = line.card < 0 ? entry.get<std::string>() : entry[size_t(line.card)].get<std::string>();
            t.fontSize = line.size;
            t.alignment = TextAnchor::upperLeft;
            t.SetLanguageFont(s.language, line.role);
            t.color = line.role == FontRole::titles ? glm::vec4(1, 0.85f, 0.3f, 1) : glm::vec4(0.95f, 0.95f, 0.95f, 1);
            labels.emplace_back(row, s.language);
        }
        top += 14;
    }
    // The labels are only set up so far. The layout and the pixels read below come from these
    // frames, so the checks have to stay behind them.
    for (int i = 0; i < 3; ++i) Engine::Frame(1.0 / 60);
    const std::string path = TempPath("texts_panel.png");
    // Saved ahead of the pixel checks, so the picture is there to look at when one of them fails.
    ASSERT_TRUE(Renderer::SaveScreenshot(path)) << Renderer::lastError();
    std::printf("[ screenshot ] %s\n", path.c_str());

    for (const auto& [row, language] : labels) {
        const Text& t = *row->GetComponentInChildren<Text>();
        EXPECT_EQ(0, t.layout().missingGlyphs) << t.text;
        const glm::ivec4 r = Screen(row);
        EXPECT_GT(Ink(r, 150, true), 100) << t.text;
        // Left-aligned labels read from the right edge in Arabic, from the left elsewhere.
        const glm::ivec4 left{r.x, r.y, r.z / 8, r.w}, right{r.x + r.z - r.z / 8, r.y, r.z / 8, r.w};
        if (language == 6) {
            EXPECT_GT(Ink(right, 150, true), 0) << t.text;
            // Only a line shorter than 60% of the row has to leave the left eighth blank. In a row
            // 450 wide the limit is 270: a right-aligned line then starts beyond 180, far from the
            // strip's end at 56. A longer or wrapped text may reach that strip.
            if (t.layout().width < float(r.z) * 0.6f) {
                EXPECT_EQ(0, Ink(left, 150, true)) << t.text;
            }
        } else {
            EXPECT_GT(Ink(left, 150, true), 0) << t.text;
        }
    }
}
