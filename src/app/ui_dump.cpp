// The dump's part "ui": every active label (its text, where it is drawn, the size its text
// wants, whether the text outgrows its rectangle, glyphs no face of its font has) and every
// active button and slider, by object path.

#include <cmath>

#include "app/app.h"
#include "platform/ui/text_internal.h"
#include "platform/ui/ui.h"

namespace {
Json WindowRect(const RectTransform& rect) {
    glm::vec2 c[4];
    rect.GetScreenCorners(c);
    const float x0 = std::min({c[0].x, c[1].x, c[2].x, c[3].x}), x1 = std::max({c[0].x, c[1].x, c[2].x, c[3].x});
    const float y0 = std::min({c[0].y, c[1].y, c[2].y, c[3].y}), y1 = std::max({c[0].y, c[1].y, c[2].y, c[3].y});
    return Json::array({std::lround(x0), std::lround(y0), std::lround(x1 - x0), std::lround(y1 - y0)});
}

// The label laid out at one pixel a canvas unit, wrapped to its rectangle as drawn.
struct Measure {
    float width = 0, height = 0;  // canvas units
    int lines = 0;
    int missingGlyphs = 0;
};
Measure MeasureLabel(Text& label, glm::vec2 box) {
    Measure m;
    Font* font = label.font ? label.font.Get() : Fonts::Default();
    if (!font || label.text.empty()) return m;
    TextSettings settings;
    settings.font = font->chain;
    settings.pixelSize = std::max(1, label.fontSize);
    settings.richText = label.richText;
    settings.lineSpacing = label.lineSpacing;
    settings.maxWidth = label.wrap ? box.x : 0;
    static TextLayout layout;  // reused: a dump measures hundreds of labels
    TextEngine::Get().Layout(label.text, settings, layout);
    m.width = layout.width;
    m.height = layout.height;
    m.lines = static_cast<int>(layout.lines.size());
    m.missingGlyphs = layout.missingGlyphs;
    return m;
}

void Visit(GameObject& object, std::string& path, Json& labels, Json& controls) {
    const size_t size = path.size();
    if (!path.empty()) path += '/';
    path += object.name();
    if (auto* rect = object.GetComponent<RectTransform>()) {
        if (auto* label = object.GetComponent<Text>()) {
            const glm::vec2 box = rect->size();
            const float width = label->preferredWidth(), height = label->preferredHeight();
            // Wrapped as drawn, a long word or too many lines leave the rectangle; one line
            // leaves it when its letters do (the font size), not its line spacing. Half a unit
            // of slack: measuring rounds to whole pixels.
            const Measure m = MeasureLabel(*label, box);
            const float tall = m.lines > 1 ? m.height : static_cast<float>(label->fontSize);
            const bool overflow = m.width > box.x + 0.5f || tall > box.y + 0.5f;
            labels.push_back({{"path", path},
                              {"text", label->text},
                              {"rect", WindowRect(*rect)},
                              {"preferred", Json::array({std::lround(width), std::lround(height)})},
                              {"overflow", overflow},
                              {"missingGlyphs", m.missingGlyphs}});
        }
        const auto* button = object.GetComponent<Button>();
        const auto* slider = object.GetComponent<Slider>();
        if (button || slider) {
            Json control = {{"path", path}, {"kind", button ? "button" : "slider"}, {"rect", WindowRect(*rect)},
                            {"interactable", button ? button->IsInteractable() : slider->IsInteractable()}};
            if (slider) control["value"] = slider->value;
            controls.push_back(std::move(control));
        }
    }
    for (int i = 0; i < object.childCount(); ++i)
        if (GameObject* child = object.child(i); child->activeInHierarchy()) Visit(*child, path, labels, controls);
    path.resize(size);
}
void DumpUi(Json& out) {
    Json labels = Json::array(), controls = Json::array();
    std::string path;
    for (const auto& root : SceneRoots())
        if (root->activeInHierarchy()) Visit(*root, path, labels, controls);
    out = {{"labels", std::move(labels)}, {"controls", std::move(controls)}};
}
}  // namespace

void AddUiDump() { Dump::AddProvider("ui", &DumpUi); }
