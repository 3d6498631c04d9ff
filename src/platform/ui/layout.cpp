// Preferred sizes, list layout groups and content size fitting.
#include <algorithm>

#include "platform/ui/ui_internal.h"

TROLVANE_COMPONENT(LayoutElement, ignoreLayout, minWidth, minHeight, preferredWidth, preferredHeight, flexibleWidth,
                   flexibleHeight);
TROLVANE_COMPONENT(VerticalLayoutGroup, padding, spacing, childAlignment, childControlWidth, childControlHeight,
                   childForceExpandWidth, childForceExpandHeight, reverseArrangement);
TROLVANE_COMPONENT(HorizontalLayoutGroup, padding, spacing, childAlignment, childControlWidth, childControlHeight,
                   childForceExpandWidth, childForceExpandHeight, reverseArrangement);
TROLVANE_COMPONENT(ContentSizeFitter, horizontalFit, verticalFit);

namespace {

// A disabled LayoutElement counts as absent, so its ignoreLayout and its sizes have no effect.
const LayoutElement* ElementOf(const GameObject& object) {
    const RectTransform::Parts* parts = PartsOf(object);
    const LayoutElement* le = parts ? parts->layoutElement : nullptr;
    return le && le->enabled() ? le : nullptr;
}

// Children a group arranges: active ones with a RectTransform that do not opt out.
RectTransform* Arranged(const GameObject& child) {
    if (!child.activeSelf()) return nullptr;
    const LayoutElement* le = ElementOf(child);
    if (le && le->ignoreLayout) return nullptr;
    return FindRect(child);
}

float Flexible(const RectTransform& rt, int axis) {
    const LayoutElement* le = ElementOf(rt.gameObject());
    if (!le) return 0;
    // A negative flexible size counts as no share; it must not lower the total by which the
    // leftover space is divided.
    return std::max(axis == 0 ? le->flexibleWidth : le->flexibleHeight, 0.0f);
}

}  // namespace

float MinSize(const RectTransform& rt, int axis) {
    if (const LayoutElement* le = ElementOf(rt.gameObject())) {
        const float m = axis == 0 ? le->minWidth : le->minHeight;
        // Negative means not set, while 0 is a real answer.
        if (m >= 0) return m;
    }
    return 0;
}

// Takes the first source that has an answer: the LayoutElement's own number, an enabled layout
// group, then the enabled graphics in order. The minimum is the floor for each. A group asks this
// function again for children it controls, so nested groups are measured from the inside out.
float PreferredSize(const RectTransform& rt, int axis) {
    axis = axis == 0 ? 0 : 1;
    const GameObject& object = rt.gameObject();
    const float minimum = MinSize(rt, axis);
    if (const LayoutElement* le = ElementOf(object)) {
        const float p = axis == 0 ? le->preferredWidth : le->preferredHeight;
        if (p >= 0) return std::max(p, minimum);
    }
    const RectTransform::Parts& parts = rt.parts();
    if (const LayoutGroup* group = parts.layoutGroup; group && group->enabled())
        return std::max(group->PreferredSize(axis), minimum);
    for (int i = 0; i < parts.graphicCount; ++i) {
        Graphic* g = parts.graphics[i];
        if (!g->enabled()) continue;
        if (const float p = g->ContentSize(axis); p >= 0) return std::max(p, minimum);
    }
    return minimum;
}

// Children add up along the group's own axis and the largest counts across it. A vertical group
// with heights 30 and 50, spacing 10 and padding 5 + 5 gives 100. Children whose size the group
// does not control count with the size they have.
float LayoutGroup::PreferredSize(int which) const {
    which = which == 0 ? 0 : 1;
    const bool main = which == axis();
    const bool control = which == 0 ? childControlWidth : childControlHeight;
    // Padding is ordered left, right, top, bottom.
    const float pad = which == 0 ? padding.x + padding.y : padding.z + padding.w;
    float total = 0;
    int count = 0;
    const GameObject& object = gameObject();
    for (int i = 0; i < object.childCount(); ++i) {
        const RectTransform* child = Arranged(*object.child(i));
        if (!child) continue;
        // The :: is needed because the member of the same name hides the free function.
        const float size = control ? ::PreferredSize(*child, which) : child->size()[which];
        total = main ? total + size : std::max(total, size);
        ++count;
    }
    if (main && count > 1) total += spacing * float(count - 1);
    return total + pad;
}

void LayoutGroup::Apply() {
    const RectTransform* self = FindRect(gameObject());
    if (!self) return;
    const glm::vec4 r = self->rect();
    const int main = axis();
    const int cross = 1 - main;
    const glm::vec2 innerSize(r.z - padding.x - padding.y, r.w - padding.z - padding.w);
    const bool controlMain = main == 0 ? childControlWidth : childControlHeight;
    const bool controlCross = cross == 0 ? childControlWidth : childControlHeight;
    const bool expandMain = main == 0 ? childForceExpandWidth : childForceExpandHeight;
    const bool expandCross = cross == 0 ? childForceExpandWidth : childForceExpandHeight;
    // Alignment along x (0 left … 1 right) and down from the top (0 top … 1 bottom).
    const glm::vec2 align(float(int(childAlignment) % 3) * 0.5f, float(int(childAlignment) / 3) * 0.5f);
    GameObject& object = gameObject();
    const int n = object.childCount();

    // Cross axis first: a wrapped label's preferred height depends on the width it gets.
    for (int i = 0; i < n; ++i) {
        RectTransform* child = Arranged(*object.child(i));
        if (!child || !controlCross) continue;
        // Capped by the inner size but not below the minimum applied after it: preferred 260 in
        // 200 gives 200, or 220 if that is the minimum.
        const float size = expandCross ? innerSize[cross]
                                       : std::min(::PreferredSize(*child, cross), innerSize[cross]);
        child->anchorMin = child->anchorMax = {0, 1};
        child->sizeDelta[cross] = std::max(size, MinSize(*child, cross));
    }
    float total = 0, flexibleTotal = 0;
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const RectTransform* child = Arranged(*object.child(i));
        if (!child) continue;
        total += controlMain ? ::PreferredSize(*child, main) : child->sizeDelta[main];
        // With forced expansion each child weighs 1 and flexible sizes are ignored.
        flexibleTotal += expandMain ? 1.0f : Flexible(*child, main);
        ++count;
    }
    if (count == 0) return;
    total += spacing * float(count - 1);
    // Kept from going negative: children too large for the group start at the leading edge and run
    // past the far one.
    const float extra = std::max(innerSize[main] - total, 0.0f);
    // When children grow they use up the leftover, so alignment has nothing to shift and pos
    // starts at 0. With 100 left and flexible sizes 1 and 3 they gain 25 and 75.
    const bool grows = controlMain && flexibleTotal > 0 && extra > 0;
    float pos = grows ? 0.0f : extra * (main == 0 ? align.x : align.y);
    for (int k = 0; k < n; ++k) {
        const int i = reverseArrangement ? n - 1 - k : k;
        RectTransform* child = Arranged(*object.child(i));
        if (!child) continue;
        float size = controlMain ? ::PreferredSize(*child, main) : child->sizeDelta[main];
        if (grows) size += extra * (expandMain ? 1.0f : Flexible(*child, main)) / flexibleTotal;
        // Read before the anchors are joined below, because a child stretched between anchors has
        // a sizeDelta that isn't its size; the value is then written back as sizeDelta.
        const float crossSize = controlCross ? child->sizeDelta[cross] : child->size()[cross];
        const float crossPos = (innerSize[cross] - crossSize) * (cross == 0 ? align.x : align.y);
        child->anchorMin = child->anchorMax = {0, 1};
        child->sizeDelta[main] = size;
        if (!controlCross) child->sizeDelta[cross] = crossSize;
        // Offsets from the top-left corner of the parent (x right, y down).
        const float x = padding.x + (main == 0 ? pos : crossPos);
        const float y = padding.z + (main == 1 ? pos : crossPos);
        const glm::vec2 childSize = child->sizeDelta;
        // The pivot is what gets placed, with y growing upwards: a 100 by 40 child, pivot at its
        // middle, at x = 10, y = 20 goes to (60, -40).
        child->anchoredPosition = {x + child->pivot.x * childSize.x, -(y + (1 - child->pivot.y) * childSize.y)};
        pos += size + spacing;
    }
}

// Returns true only if it set the size. For a wrapped label, fit the width first: the preferred
// height is worked out from the current width.
bool ApplyContentSizeFitter(RectTransform& rt, int axis) {
    const ContentSizeFitter* fitter = rt.parts().fitter;
    if (!fitter || !fitter->enabled()) return false;
    const FitMode mode = axis == 0 ? fitter->horizontalFit : fitter->verticalFit;
    if (mode == FitMode::unconstrained) return false;
    const float size = mode == FitMode::minSize ? MinSize(rt, axis) : PreferredSize(rt, axis);
    rt.SetSizeWithCurrentAnchors(axis, size);
    return true;
}
