// The label whose background grows with its text.
#include "alloc_counter.h"
#include "game/ui/AutoScaleUILabel.h"
#include "ui/ui_fixture.h"
#include "platform/ui/text_internal.h"

#include <cstdio>

namespace {
class AutoScale : public UiTest {
protected:
    // A background 100 wide with the label inside it, 4 units narrower.
    AutoScaleUILabel& Make(const char* text, int language = 0, int fontSize = 16) {
        GameObject* back = Box("Background", canvas, {100, 40});
        GameObject* label = Box("Label", back, {96, 40});
        auto& t = label->AddComponent<Text>();
        t.text = text;
        t.fontSize = fontSize;
        t.wrap = false;
        t.SetLanguageFont(language, FontRole::titles);
        auto& scale = label->AddComponent<AutoScaleUILabel>();
        scale.background = back->GetComponent<RectTransform>();
        scale.OnEnable();  // measured as when it becomes active
        return scale;
    }
    static float Width(const AutoScaleUILabel& s) { return s.background->size().x; }
};
}  // namespace

TEST_F(AutoScale, TheWidthGrowsSevenUnitsACharacterFromOneHundred) {
    struct Case { const char* text; float width; };
    for (Case c : {Case{"", 100}, {"abcdefghij", 170}, {"<color=lime>iiii</color>", 128}, {"ii\nii", 135}}) {
        AutoScaleUILabel& scale = Make(c.text);
        EXPECT_FLOAT_EQ(4, scale.deltaWidth);
        Frame();
        EXPECT_FLOAT_EQ(c.width, Width(scale)) << c.text << ": tags are not counted";
        EXPECT_FLOAT_EQ(c.width - 4, scale.gameObject().GetComponent<RectTransform>()->size().x);
        EXPECT_FLOAT_EQ(40, scale.gameObject().GetComponent<RectTransform>()->size().y);
        scale.background->gameObject().SetActive(false);
    }
}

TEST_F(AutoScale, WideTextsGetTheRoomTheyAreDrawnIn) {
    // Ideographs and wide capitals need far more than 7 units each at 24 units.
    for (auto [text, language] : {std::pair{"設定を変更してください", 7}, {"WWWWWWWWWW", 0}, {"МММММММММММ", 1}}) {
        AutoScaleUILabel& scale = Make(text, language, 24);
        Frame();
        Text& label = *scale.myText;
        EXPECT_GT(Width(scale), 170.0f) << text;
        EXPECT_GE(label.gameObject().GetComponent<RectTransform>()->size().x + 0.01f, label.preferredWidth()) << text;
        EXPECT_FLOAT_EQ(label.preferredWidth() + 4, Width(scale)) << text;
        scale.background->gameObject().SetActive(false);
    }
}

TEST_F(AutoScale, FollowsTheTextAsItChanges) {
    AutoScaleUILabel& scale = Make("ab");
    Frame();
    EXPECT_FLOAT_EQ(114, Width(scale));
    scale.myText->text = "abcd";
    Frame();
    EXPECT_FLOAT_EQ(128, Width(scale));
    scale.myText->text = "";
    Frame();
    EXPECT_FLOAT_EQ(100, Width(scale));
}

TEST_F(AutoScale, SteadyFramesAllocateNothingInAnyScript) {
    Make("<color=lime>LET'S GO!</color>");
    Make("هيا بنا!", 6);
    Make("さあ行こう！", 7);
    Frame(3);
    alloc_counter::Scope scope;
    Frame(60);
    EXPECT_EQ(0, scope.allocations());
}

// A run's labels count every frame; in Arabic and Japanese too, once each digit was drawn,
// a frame shapes and lays them out again without a heap allocation or a new glyph.
TEST_F(AutoScale, CountingLabelsOfARunAllocateAndRasteriseNothingInLatinArabicAndJapanese) {
    for (int language : {0, 6, 7}) {
        std::vector<Text*> labels;
        for (FontRole role : {FontRole::titles, FontRole::descriptions}) {
            Text& t = Box("Count", canvas, {200, 40})->AddComponent<Text>();
            t.fontSize = 24;
            t.SetLanguageFont(language, role);
            t.text.reserve(32);
            labels.push_back(&t);
        }
        auto show = [&](int n) {
            char text[32];
            std::snprintf(text, sizeof text, "%d/%d x%d", n, n + 7, n % 30);
            for (Text* t : labels) {
                t->text = text;
                t->SetVerticesDirty();
            }
            Frame();
        };
        for (int n = 100; n < 120; ++n) show(n);  // every digit drawn once, buffers at this length
        const int rasterised = TextEngine::Get().glyphsRasterised();
        alloc_counter::Scope scope;
        for (int n = 200; n < 320; ++n) show(n);
        EXPECT_EQ(0, scope.allocations()) << "language " << language;
        EXPECT_EQ(rasterised, TextEngine::Get().glyphsRasterised()) << "language " << language;
        for (Text* t : labels) t->gameObject().SetActive(false);
    }
}
