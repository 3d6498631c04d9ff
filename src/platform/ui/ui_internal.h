#pragma once
// State shared by the UI module's files: the per-frame element list, pointer routing and the
// draw batcher. Nothing outside src/platform/ui (and its tests) includes this.
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/text_internal.h"
#include "platform/ui/ui.h"

// Clip rectangles are window pixels (x, y, width, height); width < 0 means none.
constexpr glm::vec4 kNoClip{0, 0, -1, -1};

// One drawn or hit-testable element of this UI frame, in draw order.
struct UiElement {
    Ref<RectTransform> rectTransform;  // stays safe to test across frames
    RectTransform* rt = nullptr;       // valid during the frame that listed it
    Graphic* graphic = nullptr;        // nullptr for a touch surface
    UiBehaviour* raycaster = nullptr;  // the graphic or surface that stops the pointer, if any
    glm::vec4 clip = kNoClip;
    glm::vec4 rect{0.0f};  // own space
    glm::vec4 tint{1.0f};  // the graphic's tint with the CanvasGroup alpha in w
    float alpha = 1;
    int clipId = 0;       // which mask clips it (0: none)
    int canvasIndex = 0;  // canvases draw in their sorting order
    bool snap = false;  // axis-aligned at canvas scale: glyph corners go to whole pixels
    bool rebuilt = false;  // its mesh was built again this frame
};

// One DrawUi call as made, for tests that look at what reached the renderer.
struct UiDrawRecord {
    TextureId texture = 0;
    bool atlas = false;
    glm::vec4 clip = kNoClip;
    std::vector<UiVertex> vertices;
};

// Pieces of one draw: texture runs are merged, plain colour joins a glyph atlas run through
// the atlas's white texel.
class UiBatcher {
public:
    void Begin();
    // Adds an element's mesh transformed to window pixels.
    void Add(const UiElement& element, const std::vector<UiMeshVertex>& vertices,
             const std::vector<Graphic::Segment>& segments);
    // Starts the next plain-colour run on this glyph page, so the text after it joins the run.
    void PreferAtlas(int page, const glm::vec4& clip);
    // Adds one plain-colour quad (own space of `element`), e.g. a caret.
    void AddPlainQuad(const UiElement& element, glm::vec2 p0, glm::vec2 p1, uint32_t rgba);
    void End();
    // Vertices added since Begin.
    size_t vertexCount() const { return vertices_.size(); }
    // Writes an element's mesh over the vertices it was added at (`first`), as Add did: the
    // mesh has the segments it had then, so it falls into the same runs.
    void Rewrite(size_t first, const UiElement& element, const std::vector<UiMeshVertex>& vertices,
                 const std::vector<Graphic::Segment>& segments);
    // Sends the runs of the last Begin..End again, as they were (a frame in which nothing moved).
    void Replay();
    int drawCalls() const { return drawCalls_; }
    int triangles() const { return triangles_; }
    // Copies every draw into `records` (tests); nullptr stops.
    void SetCapture(std::vector<UiDrawRecord>* records) { capture_ = records; }

private:
    void Flush();
    void Switch(uint64_t source, TextureId texture, bool atlas, glm::vec2 whiteUv, glm::vec4 clip);
    struct Run {
        TextureId texture = 0;
        bool atlas = false;
        glm::vec4 clip = kNoClip;
        size_t first = 0, count = 0;  // in vertices_
    };
    void Send(const Run& run);
    std::vector<UiVertex> vertices_;  // the whole frame's, run after run
    std::vector<Run> runs_;
    size_t runStart_ = 0;
    uint64_t source_ = 0;
    TextureId texture_ = 0;
    bool atlas_ = false;
    glm::vec2 whiteUv_{0.0f};
    glm::vec4 clip_ = kNoClip;
    glm::vec4 sentClip_ = kNoClip;
    int drawCalls_ = 0;
    int triangles_ = 0;
    std::vector<UiDrawRecord>* capture_ = nullptr;
};

class UiSystem : public EngineSystem {
public:
    static UiSystem& Get();

    void BeginFrame() override;
    void Animate(float dt, float unscaledDt) override;
    void Held(float) override { ProcessInput(); }  // the window over the held game takes the pointer
    void Render() override;
    void Reset() override;

    void RegisterCanvas(Canvas* canvas);
    // Forgets every GPU texture of the UI (glyph pages, sprites) so they upload again.
    void ForgetTextures();
    void Layout(bool draw);
    void ProcessInput();
    GameObject* HitTest(glm::vec2 windowPixels) const;

    // Text arriving from the window (any thread SDL calls from) until the next ProcessInput.
    void QueueText(const std::string& utf8);
    void QueueKey(EditKey key);

    std::vector<Ref<Canvas>> canvases;
    std::vector<UiElement> elements;
    UiBatcher batcher;
    UiStats stats;
    long replayedFrames = 0;  // frames that sent the previous frame's batches again
    long patchedFrames = 0;   // frames that rewrote only the changed meshes in those batches
    // False lays out every element and rebuilds every batch anew each frame (tests compare).
    bool incremental = true;
    Ref<InputField> focused;
    std::function<std::string()> clipboard;

    // Pointer routing state of the one pointer.
    Ref<UiBehaviour> pressHandler;
    Ref<UiBehaviour> dragHandler;
    glm::vec2 pressPosition{0.0f};
    glm::vec2 lastPosition{0.0f};
    bool pointerActive = false;
    bool dragging = false;
    bool eligibleForClick = false;
    float dragThresholdPixels = 10;
    int overlayId = -1;
    bool rendererWasUp = false;

private:
    UiSystem();
    struct DrawItem {
        uint32_t element = 0;
        int key = 0;    // texture
        int batch = 0;  // texture and clip
        int depth = 0;
        int stamp = -1;
        glm::vec4 box{0.0f};  // window pixels, min x, min y, max x, max y
    };
    struct CellNode {
        int item = 0, next = -1;
    };
    void LayOut();
    void SortAndDraw(glm::ivec2 screen);
    // Lists the visible elements as draw items and sorts them into order_.
    void OrderItems(glm::ivec2 screen);
    bool SameAsLastDraw(glm::ivec2 screen) const;
    // Rewrites the rebuilt meshes in place when the frame draws in the last frame's order with
    // each rebuilt mesh keeping its segments; false when it must be drawn afresh.
    bool PatchLastDraw();
    void RememberDraw(glm::ivec2 screen);
    // Places `own` in its parent's placement, reusing the last placement when nothing it
    // depends on changed. Returns its placement's version.
    uint64_t Place(RectTransform& own, uint64_t parentVersion, const glm::vec4& parentRect,
                   const glm::mat3& parentMatrix, float canvasScale);
    // What the last drawn frame was made of. A frame that lists the same elements, placed,
    // clipped and tinted the same, with no mesh rebuilt, sends that frame's batches again
    // instead of sorting and transforming every vertex anew.
    std::vector<UiElement> drawnElements_;
    std::vector<glm::mat3> drawnScreens_;
    glm::ivec2 drawnScreen_{-1, -1};
    int drawnCount_ = 0;
    bool drawnValid_ = false;
    // Per item of the last drawn order: its element, where its vertices start and its segments.
    struct DrawnItem {
        uint32_t element = 0;
        uint32_t firstVertex = 0;
        uint32_t firstSegment = 0, segmentCount = 0;  // in drawnSegments_
    };
    std::vector<DrawnItem> drawnItems_;
    std::vector<Graphic::Segment> drawnSegments_;
    std::vector<uint64_t> drawnOrder_;
    uint64_t placementCounter_ = 0;
    uint64_t layoutPasses_ = 0;
    std::vector<DrawItem> items_;
    std::vector<uint64_t> order_;
    std::vector<int> cellHead_;
    std::vector<CellNode> cellNodes_;
    std::vector<int> pageUse_;
    int clipCount_ = 0;
    int canvasIndex_ = 0;
    void Visit(GameObject& object, RectTransform* parent, uint64_t parentVersion, const glm::vec4& parentRect,
               const glm::mat3& parentMatrix, glm::vec4 clip, int clipId, float alpha, float canvasScale, bool blocks);
    std::mutex queueMutex_;
    std::vector<std::string> textQueue_;
    std::vector<EditKey> keyQueue_;
    std::vector<std::string> textWork_;
    std::vector<EditKey> keyWork_;
};

// Nonzero while the UI lays out: which pass it is (component lists are checked once per pass).
extern uint64_t gUiLayoutPass;

// Helpers shared by the widgets.
// The rectangle of `rt` in its own space given its parent's rectangle (parent space).
glm::vec4 RectInParent(const RectTransform& rt, const glm::vec4& parentRect, glm::vec2* pivotInParent);
// Own space to parent space: pivot position, the Transform's offset, rotation and scale.
glm::mat3 LocalMatrix(const RectTransform& rt, glm::vec2 pivotInParent);
// The parent rectangle an element is laid out in (the canvas for a top element).
glm::vec4 ParentRect(const RectTransform& rt);
// The RectTransform of an object (exact type test, no cast), or nullptr.
RectTransform* FindRect(const GameObject& object);
// The UI parts of an object with a RectTransform, or nullptr.
const RectTransform::Parts* PartsOf(const GameObject& object);
// Rounds a window coordinate to the nearest pixel.
inline float RoundPixel(float v) { return float(int(v + (v >= 0 ? 0.5f : -0.5f))); }
// A canvas with no canvas above it: it draws its tree.
bool IsRootCanvas(const GameObject& object);
// The nearest RectTransform above `object` (not itself), or nullptr.
RectTransform* ParentRectTransform(const GameObject& object);
// Sizes an element with a ContentSizeFitter along one axis from its content; false when it
// has none for that axis.
bool ApplyContentSizeFitter(RectTransform& rt, int axis);
// Calls SendMessage(methods[i]) on each target (the prefab-authored handlers); a missing
// target is reported as a call that reaches nothing.
void SendToTargets(const std::vector<Ref<GameObject>>& targets, const std::vector<std::string>& methods);
// Creates the font assets if they are missing (a label does before its fields are read).
void EnsureFontAssets();
// Forgets the GPU textures of every sprite that owns its picture.
void ForgetSpriteTextures();
// Connects the SDL text-input events and the clipboard (no-op without a window).
void StartSdlTextInput(bool on);
std::string SdlClipboardText();
