#pragma once
// The user interface: rectangles laid out on a canvas scaled from the 480 × 800 reference
// screen, images with fill, text in eleven languages with inline colour markup, buttons,
// sliders, scroll views, text inputs, list layout, mesh effects and pointer events. Every
// widget is a component on a GameObject of the one scene graph.
//
// Coordinates: a RectTransform's own space has its origin at its pivot, x to the right and
// y up, in canvas units (reference pixels). Window pixels have their origin at the top-left.
// Draw order is the hierarchy (parents first, then children in order); the topmost drawn
// raycast target under the pointer receives it.
//
// A UI element's Transform adds its local position (canvas units) as an offset, its local
// scale (x, y) and its rotation about z around the pivot, so animations of transforms move,
// pop and spin widgets.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "platform/core/core.h"
#include "platform/render/render.h"

class RectTransform;
class Graphic;
class Text;
class Canvas;
class CanvasGroup;
class RectMask2D;
class LayoutElement;
class LayoutGroup;
class ContentSizeFitter;
class TouchSurface;
class BaseMeshEffect;
class UiBehaviour;
struct TextLayout;

// ---------------------------------------------------------------------------------------
// Small shared types

// A list of callbacks; copies of a widget (Instantiate) start with none, as the captured
// objects belong to the original.
template <class... Args>
class UiEvent {
public:
    UiEvent() = default;
    UiEvent(const UiEvent&) {}
    UiEvent& operator=(const UiEvent&) { return *this; }
    void AddListener(std::function<void(Args...)> listener) { listeners_.push_back(std::move(listener)); }
    void RemoveAllListeners() { listeners_.clear(); }
    size_t listenerCount() const { return listeners_.size(); }
    // Calls every listener in the order added; listeners added meanwhile wait for the next call.
    void Invoke(Args... args) {
        const size_t n = listeners_.size();
        for (size_t i = 0; i < n && i < listeners_.size(); ++i) listeners_[i](args...);
    }

private:
    std::vector<std::function<void(Args...)>> listeners_;
};

// A value the component keeps for itself that a copy must not take over (cached pointers).
template <class T>
struct Transient {
    T value{};
    Transient() = default;
    Transient(const Transient&) {}
    Transient& operator=(const Transient&) { return *this; }
};

enum class TextAnchor {
    upperLeft, upperCenter, upperRight,
    middleLeft, middleCenter, middleRight,
    lowerLeft, lowerCenter, lowerRight,
};

// Which of a language's two fonts a label uses.
enum class FontRole { titles = 0, descriptions = 1 };

// ---------------------------------------------------------------------------------------
// Fonts and sprites

// A font: a primary face and its fallback faces (a glyph missing in one comes from the next).
// Assets named "NotoSans-Regular", "NotoSans-Bold", "NotoSansArabicUI-Regular|Bold",
// "NotoSansCJKjp|kr|sc-Regular|Bold" exist once a label is made or any font is asked for
// (so prefabs can name them, "@NotoSans-Bold"); the font files load on first use.
class Font : public Asset {
public:
    int chain = 0;  // the text engine's font id
};

struct Fonts {
    // The font of a language (0 English … 10 Vietnamese) for titles, buttons and values
    // (FontRole::titles, bold) or descriptions and messages (regular).
    static Font* ForLanguage(int language, FontRole role);
    // A font by asset name, nullptr when unknown.
    static Font* Find(std::string_view name);
    // The font labels without a font use (English descriptions).
    static Font* Default();
};

// A picture for images: a texture region with an optional 9-slice border.
class Sprite : public Asset {
public:
    // A sprite owning an RGBA picture (width × height, rows from the top); it reaches the GPU
    // when first drawn. `border` (left, bottom, right, top pixels) is for sliced images.
    static Sprite* Create(std::string name, int width, int height, const uint8_t* rgba, glm::vec4 border = {});
    // A sprite showing a texture someone else owns (a render target), size in pixels.
    static Sprite* FromTexture(std::string name, TextureId texture, glm::ivec2 size);
    ~Sprite() override;

    glm::vec2 size{0.0f};            // pixels = canvas units at scale 1
    glm::vec4 uvRect{0, 0, 1, 1};    // u0, v0, u1, v1 with v from the top
    glm::vec4 border{0.0f};          // left, bottom, right, top in pixels

    // The texture, uploading the picture on first use (0 when there is none).
    TextureId texture();
    // Forgets the GPU texture (after the renderer restarts) so it uploads again.
    void ForgetTexture();

private:
    std::vector<uint8_t> pixels_;
    int width_ = 0, height_ = 0;
    TextureId texture_ = 0;
    bool owned_ = true;
};

// ---------------------------------------------------------------------------------------
// Layout

// Position and size relative to the parent rectangle: the anchors pick a point or a box of
// the parent (0..1), the pivot is the origin of the element's own space, sizeDelta adds to
// the anchor box and anchoredPosition moves the pivot from the anchors' reference point.
class RectTransform final : public Component {
public:
    glm::vec2 anchorMin{0.5f, 0.5f};
    glm::vec2 anchorMax{0.5f, 0.5f};
    glm::vec2 pivot{0.5f, 0.5f};
    glm::vec2 sizeDelta{100.0f, 100.0f};
    glm::vec2 anchoredPosition{0.0f, 0.0f};

    // The rectangle in its own space (x, y = lower-left corner relative to the pivot; z, w =
    // width, height), computed from the parents now.
    glm::vec4 rect() const;
    glm::vec2 size() const;
    // Sets the size along x (axis 0) or y (1) keeping the anchors.
    void SetSizeWithCurrentAnchors(int axis, float size);
    // Stretches over the whole parent (anchors 0..1, no size delta, centred).
    void StretchToParent();
    // The pivot's position relative to the parent's pivot, in canvas units.
    glm::vec2 localPosition() const;
    // Places the pivot relative to the parent's pivot (canvas units), keeping the anchors.
    void SetLocalPosition(glm::vec2 position);

    // Window-pixel corners from the last UI frame: lower-left, upper-left, upper-right, lower-right.
    void GetScreenCorners(glm::vec2 corners[4]) const;
    // Whether a window-pixel point lies inside the rectangle as last drawn.
    bool ContainsScreenPoint(glm::vec2 windowPixels) const;
    // A window-pixel point in this element's own space (as last drawn).
    glm::vec2 ScreenToLocal(glm::vec2 windowPixels) const;

    // The canvas this element is drawn on, or nullptr.
    Canvas* canvas() const;

    // Set by the UI frame: own space to window pixels.
    glm::mat3 toScreen{1.0f};
    uint64_t drawnFrame = 0;  // frame count of the last UI frame that placed it

    // The UI components on this object, found once and again only when its component list
    // changes, so the frame does no type lookups.
    struct Parts {
        static constexpr int kMax = 8;
        uint64_t seen[kMax] = {};  // slot and generation of each component they were found in
        int count = -1;
        uint64_t checkedPass = 0;  // the UI layout pass that last checked them (components stay put within one)
        Graphic* graphics[4] = {};
        int graphicCount = 0;
        BaseMeshEffect* effects[4] = {};
        int effectCount = 0;
        UiBehaviour* behaviours[4] = {};  // pointer handlers, in component order
        int behaviourCount = 0;
        Canvas* canvas = nullptr;
        CanvasGroup* canvasGroup = nullptr;
        RectMask2D* mask = nullptr;
        LayoutElement* layoutElement = nullptr;
        LayoutGroup* layoutGroup = nullptr;
        ContentSizeFitter* fitter = nullptr;
        TouchSurface* touchSurface = nullptr;
    };
    const Parts& parts() const;

private:
    friend class UiSystem;
    // What the UI frame last laid this element out from, and what that gave: an element
    // whose own fields, transform and parent placement are as they were keeps its place.
    struct Placement {
        uint64_t parentVersion = 0;  // the parent's placement it was laid out in
        glm::vec2 anchorMin{0.0f}, anchorMax{0.0f}, pivot{0.0f}, sizeDelta{0.0f}, anchoredPosition{0.0f};
        glm::vec3 offset{0.0f}, scale{0.0f};
        glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
        glm::vec4 rect{0.0f};
        bool snap = false;
        uint64_t version = 0;  // new (unique among all elements) whenever rect or toScreen changes
    };
    mutable Transient<Parts> parts_;
    Transient<Placement> placement_;
};

enum class ScreenMatchMode { matchWidthOrHeight, expand, shrink };

// The root of a UI tree. Its rectangle covers the window; one canvas unit is `scaleFactor()`
// window pixels. With `expand` (the default) the 480 × 800 reference always fits whole: a
// taller phone gains height, a wider window gains width.
class Canvas : public Component {
public:
    glm::vec2 referenceResolution{480.0f, 800.0f};
    ScreenMatchMode screenMatchMode = ScreenMatchMode::expand;
    float matchWidthOrHeight = 0;  // matchWidthOrHeight mode: 0 width … 1 height
    int sortingOrder = 0;          // higher canvases draw later (on top)

    // Window pixels per canvas unit for the current window.
    float scaleFactor() const;
    // The canvas size in canvas units.
    glm::vec2 size() const;
    void Awake() override;
};

// Fades and switches a subtree: alpha multiplies its colours; interactable false disables
// its buttons, sliders, scroll views and inputs; blocksRaycasts false lets the pointer pass.
class CanvasGroup : public Component {
public:
    float alpha = 1;
    bool interactable = true;
    bool blocksRaycasts = true;
};

// Clips the subtree to this element's rectangle (scroll view viewports).
class RectMask2D : public Component {};

// Sizes an element takes in a layout group; negative values leave the size to its content.
class LayoutElement : public Component {
public:
    bool ignoreLayout = false;
    float minWidth = -1, minHeight = -1;
    float preferredWidth = -1, preferredHeight = -1;
    float flexibleWidth = -1, flexibleHeight = -1;
};

// Stacks the active children along one axis inside the padding, with spacing.
class LayoutGroup : public Component {
public:
    glm::vec4 padding{0.0f};  // left, right, top, bottom
    float spacing = 0;
    TextAnchor childAlignment = TextAnchor::upperLeft;
    bool childControlWidth = true;
    bool childControlHeight = true;
    bool childForceExpandWidth = true;
    bool childForceExpandHeight = false;
    bool reverseArrangement = false;

    virtual int axis() const = 0;  // 0 horizontal, 1 vertical
    // The preferred size of the whole group along an axis, canvas units.
    float PreferredSize(int axis) const;
    // Places the children now (the UI frame calls this before drawing).
    void Apply();
};
class VerticalLayoutGroup : public LayoutGroup {
public:
    int axis() const override { return 1; }
};
class HorizontalLayoutGroup : public LayoutGroup {
public:
    int axis() const override { return 0; }
};

enum class FitMode { unconstrained, minSize, preferredSize };

// Resizes its element to its content's preferred size (a scroll view's content list).
class ContentSizeFitter : public Component {
public:
    FitMode horizontalFit = FitMode::unconstrained;
    FitMode verticalFit = FitMode::unconstrained;
};

// The preferred size of an element along an axis, canvas units: its LayoutElement, else its
// layout group, else its text or sprite, else 0.
float PreferredSize(const RectTransform& element, int axis);
// The minimum size (LayoutElement min, else 0 … the group's minimum).
float MinSize(const RectTransform& element, int axis);

// ---------------------------------------------------------------------------------------
// Pointer events

struct PointerEvent {
    glm::vec2 position{0.0f};       // window pixels
    glm::vec2 pressPosition{0.0f};  // where the press began
    glm::vec2 delta{0.0f};          // window pixels since the last event
    bool dragging = false;
};

// Base of widgets that take pointer events; the UI routes each press to the nearest
// ancestor (or the object itself) of the topmost hit element that handles it.
class UiBehaviour : public Component {
public:
    enum Handles : uint32_t { kDown = 1, kUp = 2, kClick = 4, kDrag = 8 };
    virtual uint32_t handles() const { return 0; }
    virtual void OnPointerDown(const PointerEvent&) {}
    virtual void OnPointerUp(const PointerEvent&) {}
    virtual void OnPointerClick(const PointerEvent&) {}
    virtual void OnBeginDrag(const PointerEvent&) {}
    virtual void OnDrag(const PointerEvent&) {}
    virtual void OnEndDrag(const PointerEvent&) {}
    // Whether the pointer stops at this element (graphics with raycastTarget, touch surfaces).
    virtual bool IsRaycastTarget() const { return false; }
    // Whether the widget reacts (its flag and every CanvasGroup above it).
    bool IsInteractable() const;
    bool interactable = true;
};

// ---------------------------------------------------------------------------------------
// Graphics

// A vertex of an element's mesh, in the element's own space (canvas units, y up).
struct UiMeshVertex {
    glm::vec2 position{0.0f};
    glm::vec2 uv{0.0f};
    uint32_t rgba = 0xffffffffu;
};

// A recolouring hook run on the element's vertices whenever its mesh is rebuilt.
class BaseMeshEffect : public Component {
public:
    virtual void ModifyVertices(UiMeshVertex* vertices, size_t count) = 0;
    // True when a field changed since the last ModifyVertices, so the mesh is rebuilt.
    virtual bool Changed() const { return false; }
};

enum class GradientType { Vertical = 0, Horizontal = 1 };

// Colours a text or image from EndColor at its lowest (leftmost) vertex to StartColor at its
// highest (rightmost), the fraction shifted down by Offset.
class Gradient : public BaseMeshEffect {
public:
    ::GradientType GradientType = ::GradientType::Vertical;  // the name the banners use
    float Offset = 0;
    glm::vec4 StartColor{1, 1, 1, 1};
    glm::vec4 EndColor{0, 0, 0, 1};

    void ModifyVertices(UiMeshVertex* vertices, size_t count) override;
    bool Changed() const override;

private:
    struct Applied {
        int type = -1;
        float offset = 0;
        glm::vec4 start{0}, end{0};
        bool valid = false;
    } applied_;
};

// Something drawn: a mesh in its own space, rebuilt when its look changes.
class Graphic : public UiBehaviour {
public:
    glm::vec4 color{1, 1, 1, 1};
    bool raycastTarget = true;
    glm::vec4 tint{1, 1, 1, 1};  // multiplies color when drawn; a Button's state sets it (not saved)

    bool IsRaycastTarget() const override { return raycastTarget; }
    // Forces the mesh to be rebuilt in the next UI frame.
    void SetVerticesDirty() { dirty_.value = true; }

    // One texture's part of the mesh.
    struct Segment {
        int atlasPage = -1;     // a glyph atlas page, or -1
        Sprite* sprite = nullptr;  // valid while the mesh is; nullptr with atlasPage -1 = plain colour
        uint32_t first = 0, count = 0;
    };
    // The mesh as last built (own space); the UI frame builds it.
    const std::vector<UiMeshVertex>& vertices() const { return mesh_.value; }
    const std::vector<Segment>& segments() const { return segments_.value; }
    // Lower-left and upper-right corners (own space) of the mesh as last built.
    glm::vec4 meshBounds() const { return bounds_.value; }
    // The size its content wants along an axis (canvas units), or -1 for none.
    virtual float ContentSize(int axis) { return -1; }
    // Rebuilds the mesh for the element's rect (own space) if its look changed; returns
    // whether it did.
    bool RebuildIfNeeded(float canvasScale, const glm::vec4& rect);
    // The same with the element's UI parts already at hand (the UI frame).
    bool RebuildIfNeeded(float canvasScale, const glm::vec4& rect, const RectTransform::Parts* parts);

protected:
    // Fills the mesh for the current rect; `canvasScale` is window pixels per unit.
    virtual void PopulateMesh(float canvasScale) = 0;
    // True when the look differs from the last build (fields are public, so it compares).
    virtual bool LookChanged(float canvasScale) const = 0;
    void AddQuad(glm::vec2 p0, glm::vec2 p1, glm::vec2 uv0, glm::vec2 uv1, uint32_t rgba, int atlasPage, Sprite* sprite);
    void AddTriangle(const UiMeshVertex& a, const UiMeshVertex& b, const UiMeshVertex& c, int atlasPage, Sprite* sprite);
    Transient<std::vector<UiMeshVertex>> mesh_;
    Transient<std::vector<Segment>> segments_;
    Transient<bool> dirty_;
    Transient<bool> built_;
    Transient<int> effectCount_;
    Transient<glm::vec4> rect_;  // the rect the mesh is built for
    Transient<glm::vec4> bounds_;
};

enum class ImageType { simple, sliced, filled };
enum class FillMethod { horizontal, vertical, radial90, radial180, radial360 };

// A coloured rectangle or a sprite, optionally 9-sliced or partly filled. fillOrigin:
// horizontal 0 left 1 right; vertical 0 bottom 1 top; radial90 corner 0 bottom-left, 1
// top-left, 2 top-right, 3 bottom-right; radial180 edge 0 bottom, 1 left, 2 top, 3 right;
// radial360 start 0 bottom, 1 right, 2 top, 3 left.
class Image : public Graphic {
public:
    Ref<Sprite> sprite;
    ImageType type = ImageType::simple;
    FillMethod fillMethod = FillMethod::radial360;
    float fillAmount = 1;
    int fillOrigin = 0;
    bool fillClockwise = true;
    bool fillCenter = true;
    bool preserveAspect = false;

    float ContentSize(int axis) override { return sprite ? sprite->size[axis == 0 ? 0 : 1] : -1.0f; }

protected:
    void PopulateMesh(float canvasScale) override;
    bool LookChanged(float canvasScale) const override;

private:
    struct Look {
        glm::vec4 color{0}, rect{0};
        Sprite* sprite = nullptr;
        ImageType type = ImageType::simple;
        FillMethod fillMethod = FillMethod::radial360;
        float fillAmount = 0;
        int fillOrigin = 0;
        bool fillClockwise = false, fillCenter = false, preserveAspect = false;
        bool operator==(const Look&) const = default;
    };
    Look CurrentLook(const glm::vec4& rect) const;
    Transient<Look> builtLook_;
};

// A label: font by language and role, size, colour, alignment, wrapping, line breaks and
// <color=…> markup. Text is UTF-8; "\n" is a line break.
class Text : public Graphic {
public:
    Text();
    Text(const Text& other);
    ~Text() override;

    std::string text;
    Ref<Font> font;          // none: Fonts::Default()
    int fontSize = 20;       // canvas units
    TextAnchor alignment = TextAnchor::upperLeft;
    bool wrap = true;        // wrap at the rect's width (false: lines overflow)
    float lineSpacing = 1;
    bool richText = true;

    // Sets the font of a language and role (the usual way pages localise labels).
    void SetLanguageFont(int language, FontRole role);
    // Width and height of the text unwrapped (x) and wrapped to the rect (y), canvas units.
    float preferredWidth();
    float preferredHeight();
    float ContentSize(int axis) override { return axis == 0 ? preferredWidth() : preferredHeight(); }
    // The last layout (window-pixel glyph positions relative to the block), for carets.
    const TextLayout& layout() const;
    // Horizontal shift (canvas units) an input field uses to keep its caret in view.
    float scrollX = 0;
    // The x (own space) of the caret before code point `index` of the plain text.
    float CaretX(int index) const;
    // Bottom and top (own space y) of a line as last built.
    glm::vec2 LineSpan(int line) const;

protected:
    void PopulateMesh(float canvasScale) override;
    bool LookChanged(float canvasScale) const override;

private:
    int PixelSize(float canvasScale) const;
    struct Measured;
    void Measure(float canvasScale, float maxWidthPixels, Measured& into);
    struct Look {
        std::string text;
        int font = -1, fontSize = 0, pixelSize = 0;
        glm::vec4 color{0}, rect{0};
        TextAnchor alignment = TextAnchor::upperLeft;
        bool wrap = false, richText = false;
        float lineSpacing = 0, scrollX = 0;
        uint32_t faceGeneration = 0;  // the text engine's, when laid out
    };
    Transient<Look> look_;
    Transient<TextLayout*> layout_;
    Transient<float> canvasScale_;
    Transient<glm::vec2> blockOrigin_;  // own-space position of the block's top-left
    struct Measured {
        std::string text;
        int font = -1, pixelSize = 0;
        float maxWidth = -1, lineSpacing = 0;
        bool richText = false;
        uint32_t faceGeneration = 0;
        glm::vec2 size{0.0f};  // pixels
    };
    Transient<Measured> measured_[2];  // unwrapped, wrapped
};

// The length of a text as shown (markup tags removed) in 16-bit text units, as phones count
// characters: one per character, two beyond U+FFFF.
int ShownTextUnits16(std::string_view utf8, bool richText = true);

// ---------------------------------------------------------------------------------------
// Widgets

// A pressable element. Colour tint of `targetGraphic` (the Graphic on the same object when
// unset) or sprite swap shows normal / pressed / disabled. Clicks call the onClick listeners,
// then every (clickTargets[i], clickMethods[i]) pair by name (SendMessage), for prefabs.
class Button : public UiBehaviour {
public:
    enum class Transition { none, colorTint, spriteSwap };
    Transition transition = Transition::colorTint;
    Ref<Graphic> targetGraphic;
    glm::vec4 normalColor{1, 1, 1, 1};
    glm::vec4 pressedColor{0.78f, 0.78f, 0.78f, 1};
    glm::vec4 disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
    Ref<Sprite> pressedSprite;
    Ref<Sprite> disabledSprite;
    std::vector<Ref<GameObject>> clickTargets;
    std::vector<std::string> clickMethods;

    UiEvent<> onClick;
    UiEvent<> onDown;  // pointer pressed on the button
    UiEvent<> onUp;    // pointer released after pressing it

    // Performs a click as the pointer would (listeners, then the named methods).
    void Press();
    bool pressed() const { return pressed_.value; }

    uint32_t handles() const override { return kDown | kUp | kClick; }
    void OnPointerDown(const PointerEvent&) override;
    void OnPointerUp(const PointerEvent&) override;
    void OnPointerClick(const PointerEvent&) override;
    void LateUpdate() override;
    void Awake() override;

private:
    Graphic* Target() const;
    Transient<bool> pressed_;
    Transient<Ref<Sprite>> normalSprite_;
};

enum class SliderDirection { leftToRight, rightToLeft, bottomToTop, topToBottom };

// A value between minValue and maxValue set by pressing or dragging along the slider; the
// fill rectangle grows and the handle moves with it.
class Slider : public UiBehaviour {
public:
    float minValue = 0, maxValue = 1;
    bool wholeNumbers = false;
    SliderDirection direction = SliderDirection::leftToRight;
    Ref<RectTransform> fillRect;
    Ref<RectTransform> handleRect;
    std::vector<Ref<GameObject>> changeTargets;  // SendMessage(changeMethods[i]) on a change
    std::vector<std::string> changeMethods;
    UiEvent<float> onValueChanged;

    float value = 0;

    // Sets the value (clamped, rounded when wholeNumbers), moves the visuals and tells the
    // listeners when it changed.
    void SetValue(float value);
    // Sets the value without telling anyone.
    void SetValueWithoutNotify(float value);
    float normalizedValue() const;

    uint32_t handles() const override { return kDown | kDrag; }
    void OnPointerDown(const PointerEvent&) override;
    void OnDrag(const PointerEvent&) override;
    void LateUpdate() override;

private:
    void SetFromPointer(glm::vec2 windowPixels);
    void UpdateVisuals();
};

enum class MovementType { unrestricted, elastic, clamped };

// A viewport that drags its content, with rubber-band edges (elasticity = seconds to spring
// back), inertia (velocity × decelerationRate per second) and a normalised position (0..1;
// y 1 = top).
class ScrollRect : public UiBehaviour {
public:
    Ref<RectTransform> content;
    Ref<RectTransform> viewport;  // none: this element
    bool horizontal = false;
    bool vertical = true;
    MovementType movementType = MovementType::elastic;
    float elasticity = 0.1f;
    bool inertia = true;
    float decelerationRate = 0.135f;
    UiEvent<glm::vec2> onValueChanged;

    glm::vec2 velocity{0.0f};  // canvas units per second
    glm::vec2 normalizedPosition() const;
    void SetNormalizedPosition(glm::vec2 position);
    float verticalNormalizedPosition() const { return normalizedPosition().y; }
    void SetVerticalNormalizedPosition(float y);
    void StopMovement() { velocity = {0, 0}; }
    bool dragging() const { return dragging_.value; }

    uint32_t handles() const override { return kDrag; }
    void OnBeginDrag(const PointerEvent&) override;
    void OnDrag(const PointerEvent&) override;
    void OnEndDrag(const PointerEvent&) override;
    // Inertia and spring-back, on real time (scroll views move while the game is paused).
    void Tick(float unscaledDt);
    void LateUpdate() override { Tick(Time::unscaledDeltaTime); }

private:
    RectTransform* View() const;
    // How far the content lies outside the viewport (canvas units) if moved by `delta`.
    glm::vec2 Overshoot(glm::vec2 delta) const;
    void MoveContentTo(glm::vec2 anchoredPosition);
    Transient<bool> dragging_;
    Transient<glm::vec2> dragStartPointer_;  // view-local
    Transient<glm::vec2> dragStartContent_;
    Transient<glm::vec2> previousContent_;
    Transient<glm::vec2> springVelocity_;
    Transient<glm::vec2> lastNormalized_;
};

enum class ContentType { standard, integerNumber, decimalNumber, alphanumeric, name, password };
enum class EditKey { backspace, deleteForward, left, right, home, end, enter, paste, selectAll };

// A single-line text box: a click focuses it, typed text goes in at the caret, Enter or a
// click elsewhere ends the edit. The placeholder shows while the text is empty.
class InputField : public UiBehaviour {
public:
    std::string text;
    Ref<Text> textComponent;
    Ref<Graphic> placeholder;
    int characterLimit = 0;  // code points; 0 = none
    ContentType contentType = ContentType::standard;
    bool readOnly = false;
    float caretBlinkRate = 0.85f;  // blinks per second
    float caretWidth = 2;          // canvas units
    glm::vec4 caretColor{0.2f, 0.2f, 0.2f, 1};
    UiEvent<const std::string&> onValueChanged;
    UiEvent<const std::string&> onEndEdit;

    bool focused() const { return focused_.value; }
    void ActivateInputField();
    void DeactivateInputField();
    int caretPosition() const { return caret_.value; }
    void SetCaretPosition(int index);
    // Inserts typed text at the caret (filtered by contentType and the limit).
    void InsertText(std::string_view utf8);
    void HandleKey(EditKey key);
    // Sets the text without telling the listeners.
    void SetTextWithoutNotify(std::string value);

    uint32_t handles() const override { return kDown | kClick; }
    void OnPointerDown(const PointerEvent&) override;
    void LateUpdate() override;
    void OnDisable() override;
    // Where the caret is drawn (own space of the text component) and whether it shows now.
    bool CaretQuad(glm::vec2& p0, glm::vec2& p1) const;

private:
    void SyncLabel();
    bool Accepts(char32_t c, int position) const;
    Transient<bool> focused_;
    Transient<int> caret_;
    Transient<float> blinkStart_;
};

enum class TouchPhase { down, held, up };

// A surface (usually full-screen, at the back) that hands every press on it to `handler`:
// down, then held every frame with the position, then up, in window pixels. For swipes.
class TouchSurface : public UiBehaviour {
public:
    std::function<void(TouchPhase phase, glm::vec2 windowPixels)> handler;
    std::vector<Ref<GameObject>> downTargets;  // SendMessage(downMethods[i]) on a press
    std::vector<std::string> downMethods;

    TouchSurface() = default;
    TouchSurface(const TouchSurface& other) : UiBehaviour(other), downTargets(other.downTargets), downMethods(other.downMethods) {}
    bool pressed() const { return pressed_.value; }
    uint32_t handles() const override { return kDown | kUp; }
    bool IsRaycastTarget() const override { return true; }
    void OnPointerDown(const PointerEvent&) override;
    void OnPointerUp(const PointerEvent&) override;
    // Called by the UI every frame the press lasts.
    void Held(glm::vec2 windowPixels);

private:
    Transient<bool> pressed_;
};

// ---------------------------------------------------------------------------------------
// The UI frame and automation

struct UiStats {
    int elements = 0;        // graphics drawn
    int drawCalls = 0;       // DrawUi calls made
    int triangles = 0;
    int meshesRebuilt = 0;
};

struct Ui {
    // Adds the UI to the engine frame (idempotent; the first Canvas does it too) and hooks
    // automation's `click PATH`.
    static void Init();
    // Lays out every canvas and queues its draws. The engine frame does this itself: as the
    // renderer's overlay after the 3D pass, or after LateUpdate (counting only) without one.
    static void Draw();
    // Lays out every canvas without drawing (tests, measuring before the first frame).
    static void UpdateLayout();
    // Handles this frame's pointer and keyboard input (the engine frame does this).
    static void ProcessInput();
    static const UiStats& stats();
    // The topmost raycast target at a window-pixel point as last drawn, or nullptr.
    static GameObject* HitTest(glm::vec2 windowPixels);
    // Types text into the focused input field (the window's text events, or tests).
    static void FeedText(std::string_view utf8);
    // Sends an editing key to the focused input field.
    static void FeedEditKey(EditKey key);
    // Where pasted text comes from (default: the system clipboard through SDL).
    static void SetClipboardSource(std::function<std::string()> source);
    static InputField* focusedInput();
};

// Clicks the button at a path of object names ("Canvas/Panel/ButtonPlay", from a scene root,
// or from the first object of that name). False when there is no such active, interactable
// button.
bool UiClickPath(std::string_view path);

// `utf8` in upper case by Unicode's full case mapping (ICU, root locale): "élodie" → "ÉLODIE",
// "straße" → "STRASSE", Cyrillic, Greek and Vietnamese letters alike; scripts without case
// (CJK, Arabic) stay as they are. Bytes that are not UTF-8 become U+FFFD.
std::string UpperCaseText(std::string_view utf8);
