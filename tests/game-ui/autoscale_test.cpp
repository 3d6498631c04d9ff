// The label whose background grows with its text.
#include "alloc_counter.h"
#include "game/ui/AutoScaleUILabel.h"
#include "ui/ui_fixture.h"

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
