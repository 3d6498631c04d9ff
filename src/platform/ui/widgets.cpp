// Buttons, sliders, scroll views, text inputs and touch surfaces.
#include <algorithm>
#include <cmath>

#include "platform/ui/ui_internal.h"

// Turns pointer, drag and key events into changes of UI state, and reports them through callbacks
// and, for buttons, sliders and touch surfaces, also by method name to target objects. An
// interaction starts after an IsInteractable check and leaves a pressed, dragging or focused flag
// that later events and the per-frame updates read. The LateUpdate methods bring the visuals back
// in line with the current fields, while the scroll view's Tick measures velocity during a drag
// and moves the content after release. One text field at a time holds the focus, recorded in the
// shared UiSystem.
TROLVANE_COMPONENT(Button, interactable, transition, targetGraphic, normalColor, pressedColor, disabledColor,
                   pressedSprite, disabledSprite, clickTargets, clickMethods);
TROLVANE_METHODS(Button, Press);
TROLVANE_COMPONENT(Slider, interactable, minValue, maxValue, wholeNumbers, direction, fillRect, handleRect,
                   changeTargets, changeMethods, value);
TROLVANE_COMPONENT(ScrollRect, interactable, content, viewport, horizontal, vertical, movementType, elasticity,
                   inertia, decelerationRate);
TROLVANE_COMPONENT(InputField, interactable, text, textComponent, placeholder, characterLimit, contentType,
                   readOnly, caretBlinkRate, caretWidth, caretColor);
TROLVANE_COMPONENT(TouchSurface, interactable, downTargets, downMethods);

// Pairs the two lists by index, and the method list sets the length: targets beyond it are
// ignored, while a method without a target is reported.
void SendToTargets(const std::vector<Ref<GameObject>>& targets, const std::vector<std::string>& methods) {
    // A handler whose target is missing (never resolved, destroyed, or no target listed for
    // it) reaches nothing: reported like any other call by name that nothing receives.
    for (size_t i = 0; i < methods.size(); ++i) {
        GameObject* target = i < targets.size() ? targets[i].Get() : nullptr;
        if (target) target->SendMessage(methods[i], NamedCall::uiTarget);
        else detail::ReportUnreceived(NamedCall::uiTarget, nullptr, methods[i]);
    }
}

// Usable means that this component is switched on and that no enabled CanvasGroup on its object or
// an ancestor blocks it. The result is worked out on each call, so a change to a group high in the
// tree takes effect at the next check.
bool UiBehaviour::IsInteractable() const {
    if (!interactable || !isActiveAndEnabled()) return false;
    for (const GameObject* o = &gameObject(); o; o = o->parent()) {
        const RectTransform::Parts* parts = PartsOf(*o);
        if (const CanvasGroup* group = parts ? parts->canvasGroup : nullptr; group && group->enabled() && !group->interactable)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Button

void Button::Awake() {
    // Remembers the starting picture, so that LateUpdate has something to restore after a pressed
    // or disabled sprite was shown.
    if (Graphic* target = Target()) {
        if (auto* image = dynamic_cast<Image*>(target)) normalSprite_.value = image->sprite;
    }
}

// An explicitly assigned graphic wins. Otherwise the object's first registered graphic is used,
// with a component lookup as the last resort. The result can be null, which callers must check.
Graphic* Button::Target() const {
    if (Graphic* g = targetGraphic.Get()) return g;
    const RectTransform::Parts* parts = PartsOf(gameObject());
    return parts && parts->graphicCount > 0 ? parts->graphics[0] : gameObject().GetComponent<Graphic>();
}

// Runs the callbacks first and the named methods second. It does not test IsInteractable, so a
// caller that must respect the disabled state has to check beforehand, as OnPointerClick does.
void Button::Press() {
    onClick.Invoke();
    SendToTargets(clickTargets, clickMethods);
}

void Button::OnPointerDown(const PointerEvent&) {
    if (!IsInteractable()) return;
    pressed_.value = true;
    onDown.Invoke();
}

void Button::OnPointerUp(const PointerEvent&) {
    // Tests the flag rather than IsInteractable, so onUp follows only a press that was accepted
    // and is still held.
    if (!pressed_.value) return;
    pressed_.value = false;
    onUp.Invoke();
}

void Button::OnPointerClick(const PointerEvent&) {
    if (IsInteractable()) Press();
}

void Button::LateUpdate() {
    Graphic* target = Target();
    if (!target) return;
    const bool enabledNow = IsInteractable();
    // Becoming disabled during a press cancels it. The later release then finds no press, and the
    // button does not look pressed if it is enabled again.
    if (!enabledNow) pressed_.value = false;
    if (transition == Transition::colorTint) {
        target->tint = !enabledNow ? disabledColor : pressed_.value ? pressedColor : normalColor;
    } else if (transition == Transition::spriteSwap) {
        auto* image = dynamic_cast<Image*>(target);
        if (!image) return;
        // Disabled takes priority over pressed. Null means that no swap is wanted, either because
        // the button is idle or because the sprite for its state is not set.
        Sprite* wanted = !enabledNow ? disabledSprite.Get() : pressed_.value ? pressedSprite.Get() : nullptr;
        // The normal sprite is whatever the image shows while not swapped, so code that
        // changes a button's picture keeps working.
        if (wanted) {
            // Saves the picture only while it is neither of the swap sprites. Going straight from
            // pressed to disabled would otherwise store the pressed sprite as the normal one.
            if (image->sprite.Get() != pressedSprite.Get() && image->sprite.Get() != disabledSprite.Get())
                normalSprite_.value = image->sprite;
            image->sprite = wanted;
        } else if (image->sprite.Get() == pressedSprite.Get() || image->sprite.Get() == disabledSprite.Get()) {
            image->sprite = normalSprite_.value;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Slider

namespace {
bool Reversed(SliderDirection d) { return d == SliderDirection::rightToLeft || d == SliderDirection::topToBottom; }
int AxisOf(SliderDirection d) {
    return d == SliderDirection::leftToRight || d == SliderDirection::rightToLeft ? 0 : 1;
}
}  // namespace

float Slider::normalizedValue() const {
    // An empty range would divide by zero, so it counts as 0. A range with minValue above maxValue
    // works: from 10 to 0, value 2 gives (2 - 10) / (0 - 10) = 0.8.
    if (maxValue == minValue) return 0;
    return std::clamp((value - minValue) / (maxValue - minValue), 0.0f, 1.0f);
}

void Slider::SetValueWithoutNotify(float v) {
    // The limits are sorted first because std::clamp needs the lower bound first, and minValue may
    // be the larger one. A NaN or infinite input becomes the lower limit.
    const float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
    v = std::clamp(std::isfinite(v) ? v : lo, lo, hi);
    if (wholeNumbers) v = std::round(v);
    value = v;
    UpdateVisuals();
}

void Slider::SetValue(float v) {
    const float before = value;
    SetValueWithoutNotify(v);
    // Compares the stored result, not the request. Dragging within one whole-number step, or
    // pushing past a limit already reached, therefore sends no notification.
    if (value == before) return;
    onValueChanged.Invoke(value);
    SendToTargets(changeTargets, changeMethods);
}

void Slider::UpdateVisuals() {
    const float n = normalizedValue();
    const int axis = AxisOf(direction);
    // The anchors are fractions of the parent, counted from the left or bottom. A normalized value
    // of 0.3 with rightToLeft gives t = 0.7: the fill covers 0.7 to 1 and the handle sits at 0.7.
    const float t = Reversed(direction) ? 1 - n : n;
    if (RectTransform* fill = fillRect.Get()) {
        glm::vec2 lo(0, 0), hi(1, 1);
        if (Reversed(direction)) lo[axis] = t;
        else hi[axis] = t;
        fill->anchorMin = lo;
        fill->anchorMax = hi;
    }
    if (RectTransform* handle = handleRect.Get()) {
        glm::vec2 lo(0, 0), hi(1, 1);
        // Equal anchors on this axis pin the handle to one point of its parent, while the other
        // axis still spans the full 0 to 1.
        lo[axis] = hi[axis] = t;
        handle->anchorMin = lo;
        handle->anchorMax = hi;
    }
}

void Slider::SetFromPointer(glm::vec2 windowPixels) {
    // The span is the area the handle (or the fill) moves in.
    const RectTransform* span = nullptr;
    // UpdateVisuals places the handle and fill by fractions of their parent, so the pointer must
    // be measured against that same parent for the handle to land under it. The slider's own
    // rectangle is the fallback.
    if (handleRect) span = ParentRectTransform(handleRect->gameObject());
    if (!span && fillRect) span = ParentRectTransform(fillRect->gameObject());
    if (!span) span = FindRect(gameObject());
    if (!span) return;
    const int axis = AxisOf(direction);
    const glm::vec4 r = span->rect();
    const float length = axis == 0 ? r.z : r.w;
    if (length <= 0) return;
    const glm::vec2 local = span->ScreenToLocal(windowPixels);
    // With a span starting at -100 and 200 long, a pointer at local 50 gives t = 150 / 200 = 0.75.
    // On a 0 to 10 range that is 7.5, or 2.5 when the direction is reversed.
    float t = std::clamp((local[axis] - (axis == 0 ? r.x : r.y)) / length, 0.0f, 1.0f);
    if (Reversed(direction)) t = 1 - t;
    SetValue(minValue + t * (maxValue - minValue));
}

void Slider::OnPointerDown(const PointerEvent& e) {
    if (IsInteractable()) SetFromPointer(e.position);
}

void Slider::OnDrag(const PointerEvent& e) {
    if (IsInteractable()) SetFromPointer(e.position);
}

// Re-applies the value each frame, so direct writes to value, the limits or the direction are
// clamped and shown without a change notification.
void Slider::LateUpdate() { SetValueWithoutNotify(value); }

// ---------------------------------------------------------------------------------------
// ScrollRect

namespace {

// How far a drag past the edge moves the content: less and less the further it goes.
float RubberDelta(float overStretching, float viewSize) {
    if (viewSize <= 0) return 0;
    const float sign = overStretching < 0 ? -1.0f : 1.0f;
    // The result nears viewSize but does not reach it. In a view of 200, an overshoot of 100 gives
    // (1 - 1 / 1.275) * 200, about 43.
    return (1 - 1 / (std::fabs(overStretching) * 0.55f / viewSize + 1)) * viewSize * sign;
}

// The content rectangle in the view's space (lower-left, upper-right).
void ContentBounds(const RectTransform& content, const RectTransform& view, glm::vec2& lo, glm::vec2& hi) {
    const glm::vec4 r = content.rect();
    // A direct child can be placed from its current local position, so a move made earlier in the
    // same frame is already included.
    if (ParentRectTransform(content.gameObject()) == &view) {
        const glm::vec2 p = content.localPosition() + glm::vec2(content.gameObject().transform().localPosition());
        lo = p + glm::vec2(r.x, r.y);
        hi = lo + glm::vec2(r.z, r.w);
        return;
    }
    // Deeper content: through the window-pixel placement of the last frame.
    glm::vec2 corners[4];
    content.GetScreenCorners(corners);
    // Starts with an inverted, huge box so that the first corner replaces both limits. Taking the
    // minimum and maximum of all four corners also covers rotated content.
    lo = glm::vec2(1e30f), hi = glm::vec2(-1e30f);
    for (const glm::vec2& c : corners) {
        const glm::vec2 v = view.ScreenToLocal(c);
        lo = glm::min(lo, v), hi = glm::max(hi, v);
    }
}

}  // namespace

RectTransform* ScrollRect::View() const {
    if (RectTransform* v = viewport.Get()) return v;
    return FindRect(gameObject());
}

// Returns the correction to add to the content position, not the distance past the edge, after
// first pretending the content moved by delta. In a view starting at 0, wide content whose left
// edge would sit at 20 gives -20. Unrestricted movement gives zero.
glm::vec2 ScrollRect::Overshoot(glm::vec2 delta) const {
    glm::vec2 offset(0.0f);
    const RectTransform* view = View();
    const RectTransform* c = content.Get();
    if (!view || !c || movementType == MovementType::unrestricted) return offset;
    glm::vec2 lo, hi;
    ContentBounds(*c, *view, lo, hi);
    lo += delta, hi += delta;
    const glm::vec4 v = view->rect();
    const glm::vec2 vlo(v.x, v.y), vhi(v.x + v.z, v.y + v.w);
    if (horizontal) {
        if (lo.x > vlo.x) offset.x = vlo.x - lo.x;
        else if (hi.x < vhi.x) offset.x = vhi.x - hi.x;
    }
    if (vertical) {
        // The top wins: content shorter than the view stays at the top.
        if (hi.y < vhi.y) offset.y = vhi.y - hi.y;
        else if (lo.y > vlo.y) offset.y = vlo.y - lo.y;
    }
    return offset;
}

void ScrollRect::MoveContentTo(glm::vec2 position) {
    RectTransform* c = content.Get();
    if (!c) return;
    // A locked axis keeps its present coordinate, so callers can compute both axes without
    // checking the flags.
    if (!horizontal) position.x = c->anchoredPosition.x;
    if (!vertical) position.y = c->anchoredPosition.y;
    c->anchoredPosition = position;
}

glm::vec2 ScrollRect::normalizedPosition() const {
    glm::vec2 result(0.0f);
    const RectTransform* view = View();
    const RectTransform* c = content.Get();
    if (!view || !c) return result;
    glm::vec2 lo, hi;
    ContentBounds(*c, *view, lo, hi);
    const glm::vec4 v = view->rect();
    for (int axis = 0; axis < 2; ++axis) {
        // This is the length that does not fit in the view. Content 500 tall in a view of 200
        // hides 300: a lower edge 300 below the view's gives 1, the top, and level lower edges
        // give 0.
        const float hidden = (hi[axis] - lo[axis]) - v[axis + 2];
        const float viewMin = v[axis];
        // With nothing hidden the division would blow up, so the answer is just 1 or 0, depending
        // on whether the content sits below the view's lower edge.
        if (std::fabs(hidden) < 1e-4f) result[axis] = viewMin > lo[axis] + 1e-4f ? 1.0f : 0.0f;
        else result[axis] = (viewMin - lo[axis]) / hidden;
    }
    return result;
}

void ScrollRect::SetNormalizedPosition(glm::vec2 position) {
    const RectTransform* view = View();
    RectTransform* c = content.Get();
    if (!view || !c) return;
    glm::vec2 lo, hi;
    ContentBounds(*c, *view, lo, hi);
    const glm::vec4 v = view->rect();
    glm::vec2 move(0.0f);
    for (int axis = 0; axis < 2; ++axis) {
        // Content smaller than the view counts as hiding nothing, so its lower-left edges are
        // lined up with the view's for any requested position.
        const float hidden = std::max((hi[axis] - lo[axis]) - v[axis + 2], 0.0f);
        const float wantedLo = v[axis] - std::clamp(position[axis], 0.0f, 1.0f) * hidden;
        move[axis] = wantedLo - lo[axis];
    }
    if (!horizontal) move.x = 0;
    if (!vertical) move.y = 0;
    c->anchoredPosition += move;
    velocity = {0, 0};
    // Moving the reference along with the content keeps Tick from reading this jump as drag speed.
    // The change callback is not called here; Tick notices the new position and reports it.
    previousContent_.value = c->anchoredPosition;
}

// Reads the current horizontal position and writes it back, where it is clamped to 0..1 like any
// other request.
void ScrollRect::SetVerticalNormalizedPosition(float y) { SetNormalizedPosition({normalizedPosition().x, y}); }

void ScrollRect::OnBeginDrag(const PointerEvent& e) {
    const RectTransform* view = View();
    if (!IsInteractable() || !view || !content) return;
    dragging_.value = true;
    velocity = {0, 0};
    // Anchors the drag at the original press point, so the distance travelled before the drag was
    // recognised is included in the movement.
    dragStartPointer_.value = view->ScreenToLocal(e.pressPosition);
    dragStartContent_.value = content->anchoredPosition;
}

void ScrollRect::OnDrag(const PointerEvent& e) {
    const RectTransform* view = View();
    if (!dragging_.value || !view || !content) return;
    const glm::vec2 pointerDelta = view->ScreenToLocal(e.position) - dragStartPointer_.value;
    // Works from the drag's starting position instead of adding up steps. The rubber-band
    // reduction is thus applied afresh to the whole distance and does not build up from event to
    // event.
    glm::vec2 position = dragStartContent_.value + pointerDelta;
    const glm::vec2 offset = Overshoot(position - content->anchoredPosition);
    // This puts the content exactly on the edge, which is the final result for clamped movement.
    // Elastic movement then gives part of the overshoot back: the offset points inwards, so
    // subtracting its reduced form moves outwards again.
    position += offset;
    if (movementType == MovementType::elastic) {
        const glm::vec4 v = view->rect();
        if (offset.x != 0) position.x -= RubberDelta(offset.x, v.z);
        if (offset.y != 0) position.y -= RubberDelta(offset.y, v.w);
    }
    MoveContentTo(position);
}

void ScrollRect::OnEndDrag(const PointerEvent&) { dragging_.value = false; }

void ScrollRect::Tick(float dt) {
    RectTransform* c = content.Get();
    // A zero time step must stop here, because the drag velocity below is a distance divided by
    // dt.
    if (!c || dt <= 0) return;
    const glm::vec2 offset = Overshoot({0, 0});
    if (!dragging_.value && (offset != glm::vec2(0.0f) || velocity != glm::vec2(0.0f))) {
        glm::vec2 position = c->anchoredPosition;
        for (int axis = 0; axis < 2; ++axis) {
            if (movementType == MovementType::elastic && offset[axis] != 0) {
                if (elasticity <= 0) {
                    position[axis] += offset[axis];
                    velocity[axis] = 0;
                } else {
                    float speed = velocity[axis];
                    // SmoothDamp pulls the content towards the edge over time and updates the
                    // speed, so a fling past the edge carries on smoothly into the return. Speeds
                    // below 1 are dropped to let the movement end.
                    position[axis] = SmoothDamp(position[axis], position[axis] + offset[axis], speed, elasticity, dt);
                    velocity[axis] = std::fabs(speed) < 1 ? 0 : speed;
                }
            } else if (inertia) {
                // The rate is the share of speed left after one second, and the power makes the
                // decay independent of frame rate. With a rate of 0.25 and dt of 0.5, a speed of
                // 200 falls to 100 and moves the content by 50.
                velocity[axis] *= std::pow(std::clamp(decelerationRate, 0.0f, 1.0f), dt);
                if (std::fabs(velocity[axis]) < 1) velocity[axis] = 0;
                position[axis] += velocity[axis] * dt;
            } else {
                velocity[axis] = 0;
            }
        }
        // The test uses the proposed position before it is applied, so clamped content does not
        // pass the edge for even one frame.
        if (movementType == MovementType::clamped) position += Overshoot(position - c->anchoredPosition);
        MoveContentTo(position);
    }
    if (dragging_.value && inertia) {
        const glm::vec2 newVelocity = (c->anchoredPosition - previousContent_.value) / dt;
        // Blends in the newest speed so that one uneven frame does not decide the fling. At dt
        // 0.02 the new sample weighs 0.2; from 0.1 upwards it replaces the old value. Holding the
        // pointer still lets the speed fade before release.
        velocity = glm::mix(velocity, newVelocity, std::min(dt * 10, 1.0f));
    }
    if (!horizontal) velocity.x = 0;
    if (!vertical) velocity.y = 0;
    previousContent_.value = c->anchoredPosition;
    const glm::vec2 now = normalizedPosition();
    // Compares positions instead of tracking who moved the content, so drags, inertia, setter
    // calls and size changes are all reported through this one place.
    if (now != lastNormalized_.value) {
        lastNormalized_.value = now;
        onValueChanged.Invoke(now);
    }
}

// ---------------------------------------------------------------------------------------
// InputField

namespace {

// Turns a caret index, counted in code points, into a byte index by skipping UTF-8 continuation
// bytes (10xxxxxx). In "é1" index 1 is byte 2. An index past the end gives the string's size.
size_t ByteOffset(const std::string& s, int codePoint) {
    size_t i = 0;
    for (int k = 0; k < codePoint && i < s.size(); ++k) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xc0) == 0x80) ++i;
    }
    return i;
}

int CodePointCount(const std::string& s) {
    int n = 0;
    for (unsigned char c : s) n += (c & 0xc0) != 0x80;
    return n;
}

}  // namespace

void InputField::SetTextWithoutNotify(std::string value) {
    text = std::move(value);
    // Shorter text could leave the caret past the end, and the editing code relies on it lying
    // between 0 and the code point count. The character limit and content type are not applied to
    // text set this way.
    caret_.value = std::clamp(caret_.value, 0, CodePointCount(text));
    SyncLabel();
}

void InputField::SetCaretPosition(int index) {
    caret_.value = std::clamp(index, 0, CodePointCount(text));
    blinkStart_.value = float(Time::unscaledTime);
}

void InputField::ActivateInputField() {
    if (!IsInteractable() || readOnly) return;
    UiSystem& ui = UiSystem::Get();
    // The other field must finish first: its deactivation switches text input off, which would
    // undo the switch-on at the end of this method. Its onEndEdit also runs before this field
    // takes the focus.
    if (InputField* other = ui.focused.Get(); other && other != this) other->DeactivateInputField();
    // The caret jumps to the end only when focus is gained, so activating a field that is already
    // being edited leaves it in place.
    if (!focused_.value) caret_.value = CodePointCount(text);
    focused_.value = true;
    ui.focused = this;
    blinkStart_.value = float(Time::unscaledTime);
    StartSdlTextInput(true);
}

void InputField::DeactivateInputField() {
    if (!focused_.value) return;
    // Cleared before the callback runs, so a handler that calls this method again returns at once
    // and onEndEdit is not repeated for the same edit.
    focused_.value = false;
    UiSystem& ui = UiSystem::Get();
    if (ui.focused.Get() == this) ui.focused = nullptr;
    StartSdlTextInput(false);
    onEndEdit.Invoke(text);
}

// Judges one character for insertion at the given caret position. Control characters are refused
// for every content type, number types take a minus only at the start, and a decimal takes one
// point.
bool InputField::Accepts(char32_t c, int position) const {
    if (c < 0x20 || c == 0x7f) return false;
    switch (contentType) {
        case ContentType::integerNumber: return (c >= '0' && c <= '9') || (c == '-' && position == 0);
        case ContentType::decimalNumber:
            if (c == '.') return text.find('.') == std::string::npos;
            return (c >= '0' && c <= '9') || (c == '-' && position == 0);
        case ContentType::alphanumeric:
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        case ContentType::name:
            // Letters of any script, spaces, apostrophes and hyphens; no digits or symbols.
            return c == ' ' || c == '\'' || c == '-' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0xc0;
        default: return true;
    }
}

void InputField::InsertText(std::string_view utf8) {
    if (readOnly) return;
    std::vector<char32_t> chars;
    DecodeUtf8(utf8, chars);
    int count = CodePointCount(text);
    bool changed = false;
    for (char32_t c : chars) {
        // Must come before Accepts, which would drop these control characters and join the words
        // around them.
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';  // one line
        // A full field ends the loop, while a refused character is merely skipped. Inserting
        // "a345" into the integer text "12" with a limit of 4 gives "1234".
        if (characterLimit > 0 && count >= characterLimit) break;
        if (!Accepts(c, caret_.value)) continue;
        std::string encoded;
        AppendUtf8(c, encoded);
        text.insert(ByteOffset(text, caret_.value), encoded);
        ++caret_.value;
        ++count;
        changed = true;
    }
    blinkStart_.value = float(Time::unscaledTime);
    if (changed) {
        SyncLabel();
        onValueChanged.Invoke(text);
    }
}

void InputField::HandleKey(EditKey key) {
    const int count = CodePointCount(text);
    bool changed = false;
    switch (key) {
        case EditKey::backspace:
            if (!readOnly && caret_.value > 0) {
                // Erases the bytes of one whole code point, as cutting through a sequence would
                // leave invalid UTF-8. With "aé" and the caret at 2, bytes 1 and 2 go.
                const size_t from = ByteOffset(text, caret_.value - 1), to = ByteOffset(text, caret_.value);
                text.erase(from, to - from);
                --caret_.value;
                changed = true;
            }
            break;
        case EditKey::deleteForward:
            if (!readOnly && caret_.value < count) {
                const size_t from = ByteOffset(text, caret_.value), to = ByteOffset(text, caret_.value + 1);
                text.erase(from, to - from);
                changed = true;
            }
            break;
        case EditKey::left: caret_.value = std::max(caret_.value - 1, 0); break;
        case EditKey::right: caret_.value = std::min(caret_.value + 1, count); break;
        case EditKey::home: caret_.value = 0; break;
        case EditKey::end:
        // There is no selection to keep, so select-all just moves the caret to the end.
        case EditKey::selectAll: caret_.value = count; break;
        case EditKey::enter: DeactivateInputField(); return;
        case EditKey::paste: {
            const auto& source = UiSystem::Get().clipboard;
            // InsertText filters, updates the label and notifies by itself, hence the return that
            // skips the common ending below.
            InsertText(source ? source() : SdlClipboardText());
            return;
        }
    }
    blinkStart_.value = float(Time::unscaledTime);
    if (changed) {
        SyncLabel();
        onValueChanged.Invoke(text);
    }
}

void InputField::SyncLabel() {
    if (Text* label = textComponent.Get()) {
        if (contentType == ContentType::password) {
            // One asterisk per code point, not per byte, keeps caret indices valid for the masked
            // label. The label is rewritten only if it differs, since this runs every frame.
            const size_t n = size_t(CodePointCount(text));
            if (label->text.size() != n || label->text.find_first_not_of('*') != std::string::npos)
                label->text.assign(n, '*');
        } else if (label->text != text) {
            label->text = text;
        }
        label->richText = false;  // typed '<' stays a '<'
    }
    if (Graphic* p = placeholder.Get()) p->SetEnabled(text.empty());
}

void InputField::OnPointerDown(const PointerEvent& e) {
    if (!IsInteractable() || readOnly) return;
    const bool wasFocused = focused_.value;
    ActivateInputField();
    Text* label = textComponent.Get();
    const auto* rt = label ? FindRect(label->gameObject()) : nullptr;
    // Gaining focus has already put the caret at the end, which in an empty text is the sole
    // position.
    if (!label || !rt || (!wasFocused && text.empty())) return;
    // The caret goes to the character edge nearest the press.
    const float x = rt->ScreenToLocal(e.position).x;
    const int n = CodePointCount(text);
    int best = n;
    float bestDistance = 1e30f;
    // A text of n characters has n + 1 edges, so the loop includes n. On a tie the earlier edge
    // wins because the comparison is strict.
    for (int i = 0; i <= n; ++i) {
        const float d = std::fabs(label->CaretX(i) - x);
        if (d < bestDistance) bestDistance = d, best = i;
    }
    SetCaretPosition(best);
}

void InputField::LateUpdate() {
    // Runs before the caret is measured, so that the label already holds the current text.
    SyncLabel();
    if (focused_.value && !IsInteractable()) DeactivateInputField();
    // Keep the caret inside the label by shifting the text sideways.
    Text* label = textComponent.Get();
    if (!label || !focused_.value) return;
    const auto* rt = FindRect(label->gameObject());
    if (!rt) return;
    const glm::vec4 r = rt->rect();
    const float x = label->CaretX(caret_.value);
    // With a label from -50 to 50 and a caret 2 wide, the right limit is 48, so a caret at 60 adds
    // 12 to the scroll. On the left the scroll is reduced, but not below 0.
    if (x > r.x + r.z - caretWidth) label->scrollX += x - (r.x + r.z - caretWidth);
    else if (x < r.x) label->scrollX = std::max(0.0f, label->scrollX - (r.x - x));
}

void InputField::OnDisable() {
    if (focused_.value) DeactivateInputField();
}

bool InputField::CaretQuad(glm::vec2& p0, glm::vec2& p1) const {
    const Text* label = textComponent.Get();
    if (!focused_.value || !label) return false;
    const float elapsed = float(Time::unscaledTime) - blinkStart_.value;
    // The caret shows during the first half of each blink cycle: a rate of 2 means 0.25 seconds on
    // and 0.25 off. Edits and caret moves restart the cycle, keeping it visible while typing. A
    // rate of 0 or less disables blinking.
    if (caretBlinkRate > 0 && std::fmod(elapsed * caretBlinkRate, 1.0f) >= 0.5f) return false;
    const float x = label->CaretX(caret_.value);
    const glm::vec2 span = label->LineSpan(0);
    p0 = {x, span.x};
    p1 = {x + caretWidth, span.y};
    return true;
}

// ---------------------------------------------------------------------------------------
// TouchSurface

void TouchSurface::OnPointerDown(const PointerEvent& e) {
    if (!IsInteractable()) return;
    pressed_.value = true;
    if (handler) handler(TouchPhase::down, e.position);
    SendToTargets(downTargets, downMethods);
}

void TouchSurface::Held(glm::vec2 windowPixels) {
    // Reports only between an accepted press and its release, so the handler does not get a held
    // phase without a preceding down.
    if (pressed_.value && handler) handler(TouchPhase::held, windowPixels);
}

void TouchSurface::OnPointerUp(const PointerEvent& e) {
    // Does not ask IsInteractable, so a surface disabled during a touch still sends the up phase
    // that its handler needs to finish.
    if (!pressed_.value) return;
    pressed_.value = false;
    if (handler) handler(TouchPhase::up, e.position);
}
