#include "game/ui/AutoScaleUILabel.h"

#include <algorithm>

TROLVANE_COMPONENT(AutoScaleUILabel, widthStart, widthPerUnit, background, myText, deltaWidth);

void AutoScaleUILabel::OnEnable() {
    myText = gameObject().GetComponent<Text>();
    auto* label = gameObject().GetComponent<RectTransform>();
    if (background && label) deltaWidth = background->size().x - label->size().x;
}

float AutoScaleUILabel::BackgroundWidth() {
    if (!myText) return widthStart;
    // The count ignores markup: "<color=lime>GO</color>" is two characters wide.
    const float counted = widthStart + static_cast<float>(ShownTextUnits16(myText->text, myText->richText)) * widthPerUnit;
    // Seven units a character is narrow for ideographs and wide capitals: the drawn text wins.
    return std::max(counted, myText->preferredWidth() + deltaWidth);
}

void AutoScaleUILabel::Update() {
    auto* label = gameObject().GetComponent<RectTransform>();
    if (!background || !myText || !label) return;
    const float width = BackgroundWidth();
    background->SetSizeWithCurrentAnchors(0, width);
    label->SetSizeWithCurrentAnchors(0, width - deltaWidth);
    label->SetSizeWithCurrentAnchors(1, background->size().y);
}
