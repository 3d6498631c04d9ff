#pragma once
#include "platform/core/core.h"
#include "platform/ui/ui.h"

// A label whose background grows with its text: widthStart for an empty text plus
// widthPerUnit per character, and never narrower than the text as drawn plus the margin the
// background had around the label, so wide scripts and markup never spill out.
class AutoScaleUILabel : public Component {
public:
    float widthStart = 100;          // canvas units, background width of an empty text
    float widthPerUnit = 7;          // canvas units added per character (16-bit text unit)
    Ref<RectTransform> background;   // the rectangle resized
    Ref<Text> myText;                // the label on this object, found when it becomes active
    float deltaWidth = 0;            // background width minus label width, taken at activation

    void OnEnable() override;
    void Update() override;

    // The background width for the current text, canvas units.
    float BackgroundWidth();
};
