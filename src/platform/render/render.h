#pragma once
// Drawing: the window and its input, meshes, materials, cameras, the directional light,
// fog, the curved-world bend, the sky, particles, render targets, screenshots, and the 2D
// path the user interface draws with. Two backends behind one front: OpenGL ES 3.0 through
// SDL2, and a null backend for headless runs that draws nothing but counts every draw.
//
// Conventions: world units are metres; a camera looks along its transform's forward (+z)
// with +x to the right of the screen; colours are linear 0..1; window pixels have their
// origin at the top-left.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "platform/core/core.h"

class Renderer;
struct RenderAccess;

namespace detail {
// A place in one of the renderer's lists; a copied component or asset starts outside them.
struct RenderSlot {
    int index = -1;               // place in a component list; a texture id for render targets
    int count = 0;                // indices a mesh may draw (0 when its index list is broken)
    uint32_t handle = 0;          // GPU object of the backend
    uint32_t epoch = 0;           // which renderer start-up made the handle
    uint64_t uploadedVersion = 0;
    RenderSlot() = default;
    RenderSlot(const RenderSlot&) {}
    RenderSlot& operator=(const RenderSlot&) { return *this; }
};
}  // namespace detail

// ---------------------------------------------------------------------------------------
// Textures and the 2D path

using TextureId = uint32_t;  // 0 = a 1×1 white texture (plain colour)
enum class TextureFormat { rgba8, r8 };  // r8: one channel used as alpha (glyph atlases)

// One corner of a UI triangle, in window pixels. rgba = 0xAABBGGRR (R in the low byte).
struct UiVertex {
    glm::vec2 position{0.0f};
    glm::vec2 uv{0.0f};
    uint32_t rgba = 0xffffffffu;
};

// Packs a 0..1 colour as 0xAABBGGRR.
uint32_t PackRgba(glm::vec4 color);

// ---------------------------------------------------------------------------------------
// Assets

// Triangles with per-vertex position, normal, colour and uv, plus an index list. The
// builders append flat-shaded low-poly pieces, so one mesh can carry a whole model. After
// editing the arrays by hand call MarkChanged() so the next draw uploads them again.
class Mesh : public Asset {
public:
    ~Mesh() override;

    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;  // one per position; missing ones read as zero
    std::vector<glm::vec4> colors;   // one per position; missing ones read as white
    std::vector<glm::vec2> uvs;      // one per position; missing ones read as zero
    std::vector<uint32_t> indices;   // three per triangle a, b, c with (b − a) × (c − a) pointing out

    // Appends one vertex and returns its index.
    uint32_t AddVertex(glm::vec3 position, glm::vec3 normal, glm::vec4 color = glm::vec4(1.0f),
                       glm::vec2 uv = glm::vec2(0.0f));
    // Appends a triangle of three vertex indices, wound like `indices`.
    void AddTriangle(uint32_t a, uint32_t b, uint32_t c);
    // A flat quad a-b-c-d facing (b − a) × (d − a).
    void AddQuad(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, glm::vec4 color = glm::vec4(1.0f));
    // An axis-aligned box around `center`; `segments` splits each face (a long box needs
    // several along its length to follow the world's bend).
    void AddBox(glm::vec3 center, glm::vec3 size, glm::vec4 color = glm::vec4(1.0f),
                glm::ivec3 segments = glm::ivec3(1));
    // A horizontal rectangle facing +y, `size` along x and z, split into segments.
    void AddPlane(glm::vec3 center, glm::vec2 size, glm::vec4 color = glm::vec4(1.0f),
                  glm::ivec2 segments = glm::ivec2(1));
    // A low-poly sphere: `segments` around the vertical axis, `rings` from pole to pole.
    void AddSphere(glm::vec3 center, float radius, glm::vec4 color = glm::vec4(1.0f), int segments = 8,
                   int rings = 6);
    // A vertical cylinder (a cone when one radius is 0), capped, `height` along y centred.
    void AddCylinder(glm::vec3 center, float radiusBottom, float radiusTop, float height,
                     glm::vec4 color = glm::vec4(1.0f), int segments = 8);
    // Appends another mesh placed by `place` (position, rotation, scale).
    void AddMesh(const Mesh& other, const glm::mat4& place);
    // Multiplies every vertex colour by `tint`.
    void Tint(glm::vec4 tint);
    // Removes every vertex and triangle.
    void Clear();
    // Tells the renderer the arrays were edited by hand; they upload again at the next draw.
    void MarkChanged() { ++version_; }

    int vertexCount() const { return static_cast<int>(positions.size()); }
    int triangleCount() const { return static_cast<int>(indices.size() / 3); }
    // Smallest and largest corner of the positions (both zero for an empty mesh).
    glm::vec3 boundsMin() const;
    glm::vec3 boundsMax() const;

    // New meshes holding one piece centred on the origin (sizes in metres).
    static std::unique_ptr<Mesh> Box(glm::vec3 size, glm::vec4 color = glm::vec4(1.0f));
    static std::unique_ptr<Mesh> Plane(glm::vec2 size, glm::ivec2 segments = glm::ivec2(1),
                                       glm::vec4 color = glm::vec4(1.0f));
    static std::unique_ptr<Mesh> Sphere(float radius, glm::vec4 color = glm::vec4(1.0f), int segments = 8,
                                        int rings = 6);
    static std::unique_ptr<Mesh> Cylinder(float radius, float height, glm::vec4 color = glm::vec4(1.0f),
                                          int segments = 8);

private:
    friend struct RenderAccess;
    uint64_t version_ = 1;
    detail::RenderSlot gpu_;
};

// How a surface is coloured. The final colour is color × vertex colour × texture, lit by the
// directional light and ambient when `lit`, then faded into the fog when `fog`.
class Material : public Asset {
public:
    glm::vec4 color{1.0f};
    TextureId texture = 0;       // 0 = none
    bool lit = true;
    bool transparent = false;    // alpha blended, drawn after the opaque, back to front
    bool additive = false;       // with transparent: adds light (sparks, glows)
    bool fog = true;
    bool bend = true;            // follows the curved world
    bool doubleSided = false;
    // Sky materials (RenderSettings::skybox): `color` is the zenith, `horizonColor` the
    // horizon and below; `texture` (optional, wrapped around the horizontal circle) is blended
    // over by its alpha; `rotation` turns it about the vertical axis, degrees.
    glm::vec4 horizonColor{1.0f};
    float rotation = 0;
};

// An off-screen picture a camera draws into (colour and depth), readable on the CPU and
// usable as a texture by materials and the UI.
class RenderTexture : public Asset {
public:
    explicit RenderTexture(int width = 256, int height = 256);
    ~RenderTexture() override;

    int width() const { return width_; }
    int height() const { return height_; }
    // Changes the size (1..4096 pixels each); the contents are lost.
    void SetSize(int width, int height);
    // The colour picture as a texture for materials and DrawUi (0 in the null backend or
    // before the renderer is up).
    TextureId texture();
    // Copies the pixels of `rect` (x, y, width, height; origin top-left) as RGB bytes, rows
    // from the top, into `rgb` (at least width × height × 3 bytes). The null backend fills
    // the camera's clear colour. False (and `rgb` untouched) for a bad rectangle or buffer.
    bool ReadPixels(glm::ivec4 rect, std::span<uint8_t> rgb);

private:
    friend struct RenderAccess;
    int width_ = 256;
    int height_ = 256;
    detail::RenderSlot gpu_;
};

// Scene-wide lighting, fog and sky. Engine::Reset() and Renderer::Init() put the defaults back.
struct RenderSettings {
    static inline glm::vec3 ambientLight{0.45f, 0.45f, 0.5f};
    static inline bool fog = false;
    static inline glm::vec3 fogColor{0.8f, 0.85f, 0.9f};
    static inline float fogStartDistance = 70;  // metres from the camera where fog begins
    static inline float fogEndDistance = 130;   // metres where only the fog colour is left
    static inline Ref<Material> skybox;          // drawn by cameras that clear to the sky
    static void Reset();
};

// ---------------------------------------------------------------------------------------
// Components

// Draws a mesh with a material at its object's transform. Renderers sharing a mesh and a
// material draw together in one instanced call.
class MeshRenderer : public Component {
public:
    Ref<Mesh> mesh;
    Ref<Material> material;

    ~MeshRenderer() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    friend struct RenderAccess;
    detail::RenderSlot slot_;
};

enum class CameraClear { skybox, solidColor, depthOnly, nothing };

// A perspective view of the world. Cameras with a target texture draw first, then those on
// the screen in order of `depth`; each draws the objects whose layer is in `cullingMask`.
class Camera : public Component {
public:
    float fieldOfView = 60;        // vertical, degrees
    float nearClipPlane = 0.3f;    // metres
    float farClipPlane = 1000;     // metres
    CameraClear clearFlags = CameraClear::skybox;  // the sky falls back to backgroundColor without a skybox
    glm::vec4 backgroundColor{0.19f, 0.3f, 0.47f, 1.0f};
    float depth = 0;               // lower draws first
    uint32_t cullingMask = Layers::kAll;
    Ref<RenderTexture> targetTexture;  // none: the screen

    ~Camera() override;
    void OnEnable() override;
    void OnDisable() override;

    // World to view space (the camera at the origin looking down −z, as GL expects).
    glm::mat4 viewMatrix() const;
    // View to clip space for a picture of width ÷ height `aspect`.
    glm::mat4 projectionMatrix(float aspect) const;
    // Width ÷ height of the picture this camera draws (its target, or the window).
    float aspect() const;
    // Window pixels (origin top-left) of a world point; z = metres in front of the camera
    // (negative behind). Ignores the bend.
    glm::vec3 WorldToScreenPoint(glm::vec3 world) const;
    // The first enabled screen camera tagged "MainCamera", else the first screen camera.
    static Camera* main();

private:
    friend struct RenderAccess;
    detail::RenderSlot slot_;
};

// The directional light: shines along its transform's forward. The first enabled one counts;
// without one, light falls straight down and a little forward.
class Light : public Component {
public:
    glm::vec3 color{1.0f, 0.97f, 0.9f};
    float intensity = 1;

    ~Light() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    friend struct RenderAccess;
    detail::RenderSlot slot_;
};

// The curved-world bend of every world material that has `bend` on. At d metres in front of
// the camera a vertex moves sideways by xBend × 0.001 × max(d − xBias, 0)² metres and up by
// yBend × 0.001 × max(d − yBias, 0)² (negative values bend left and down). The first active
// and enabled one counts; with none, or with it switched off, the world is flat.
class CurvedWorld : public Component {
public:
    float xBend = 0;  // horizontal bend
    float yBend = 0;  // vertical bend
    float xBias = 0;  // metres ahead where the horizontal bend starts
    float yBias = 0;  // metres ahead where the vertical bend starts

    ~CurvedWorld() override;
    void OnEnable() override;
    void OnDisable() override;
    // The bend in force this frame, or nullptr.
    static CurvedWorld* active();

    // Where the bend puts a point given in view space (camera at the origin looking down −z).
    glm::vec3 BendViewPoint(glm::vec3 view) const;

private:
    friend struct RenderAccess;
    detail::RenderSlot slot_;
};

enum class ParticleSpace { local, world };

// A CPU particle emitter drawn as camera-facing quads, one draw per material. Emits
// `emissionRate` particles per second and each burst (x = seconds into the cycle, y = count)
// over a cycle of `duration` seconds, repeated when `looping`. A particle starts at the
// emitter (within `shapeRadius`), flies within `shapeAngle` degrees of the emitter's forward
// at startSpeed, and fades from startColor × colorStart to startColor × colorEnd over its
// life. Play() and Stop() also reach the particle systems of the children.
class ParticleSystem : public Component {
public:
    float duration = 5;               // seconds of one emission cycle
    bool looping = true;
    bool playOnAwake = true;
    glm::vec2 startLifetime{5, 5};    // seconds, random between x and y
    glm::vec2 startSpeed{5, 5};       // metres per second
    glm::vec2 startSize{1, 1};        // metres
    glm::vec4 startColor{1.0f};
    glm::vec4 colorStart{1.0f};       // colour over life, at birth
    glm::vec4 colorEnd{1, 1, 1, 0};   // colour over life, at death
    float sizeEnd = 1;                // size at death as a factor of the start size
    float lengthScale = 0;            // streaks: seconds of travel each particle is drawn long (0: round dots)
    float gravity = 0;                // metres per second² pulled down
    float emissionRate = 10;          // particles per second
    std::vector<glm::vec2> bursts;    // (seconds into the cycle, count)
    float shapeAngle = 25;            // degrees off forward: 0 a line, 90 a hemisphere, 180 all around
    float shapeRadius = 0;            // metres
    int maxParticles = 200;           // the pool, made when the system wakes
    ParticleSpace simulationSpace = ParticleSpace::world;
    bool useUnscaledTime = false;
    Ref<Material> material;           // none: unlit soft white dots

    ~ParticleSystem() override;
    void Awake() override;
    void OnEnable() override;   // registers; plays when playOnAwake
    void OnDisable() override;
    void Update() override;     // advances the simulation by this frame's time

    // Starts (or restarts after Stop) emitting from the top of the cycle; children too.
    void Play(bool withChildren = true);
    // Stops emitting; live particles finish unless `clear`. Children too.
    void Stop(bool withChildren = true, bool clear = false);
    // Removes every live particle.
    void Clear(bool withChildren = true);
    // Emits `count` particles now.
    void Emit(int count);
    // Emitting, or particles still alive.
    bool isPlaying() const;
    bool isEmitting() const { return emitting_; }
    int particleCount() const { return aliveCount_; }
    // Copies the world positions of live particles into `out`; returns how many it wrote.
    int GetParticlePositions(std::span<glm::vec3> out) const;
    // Advances the simulation by `dt` seconds (Update does this once per frame).
    void Simulate(float dt);
    // Numbers the systems made from now on from the start again, so a second run in one
    // process draws the same particles as the first.
    static void ResetSeeds();

private:
    friend struct RenderAccess;
    struct Particle {
        glm::vec3 position{0.0f};
        glm::vec3 velocity{0.0f};
        float age = 0;
        float lifetime = 1;
        float size = 1;
    };
    void EnsurePool();
    void Spawn(const glm::mat4& emitter);
    float RandomUnit();

    std::vector<Particle> particles_;  // alive ones first, [0, aliveCount_)
    int aliveCount_ = 0;
    bool emitting_ = false;
    float time_ = 0;          // seconds into the current cycle
    float emitCarry_ = 0;     // fractional particles owed by the rate
    int nextBurst_ = 0;
    uint32_t rng_ = 0;
    detail::RenderSlot slot_;
};

// ---------------------------------------------------------------------------------------
// The renderer

struct RenderOptions {
    bool headless = false;       // the null backend: no window, no GL
    int width = 450;             // window size in pixels (portrait)
    int height = 800;
    std::string title = "Trolvane - Multiplayer Runner";
    bool vsync = true;
    bool resizable = true;
    int multisample = 0;         // samples per pixel of the scene (4 smooths edges); fewer where the GL offers fewer
    // Textures and meshes keep a copy of their bytes so RestoreGpu can make them again; a
    // browser may take the GL context at any time, so there it is on.
#ifdef __EMSCRIPTEN__
    bool keepGpuCopies = true;
#else
    bool keepGpuCopies = false;
#endif
};

class Renderer {
public:
    struct Stats {
        int drawCalls = 0;     // this frame, 3D and UI
        int triangles = 0;
        double frameMs = 0;    // wall time between the last two presented frames
        int instances = 0;     // meshes drawn
        int particles = 0;     // particle quads drawn
        int uiDrawCalls = 0;
        double renderMs = 0;   // CPU time spent drawing and presenting the last frame
        double overlayMs = 0;  // of renderMs: the overlays' own work (the UI's layout and batching)
    };

    // Opens the window and GL context (or the null backend) and adds the render system to the
    // engine. False with lastError() when SDL or GL cannot start; nothing is left half open.
    static bool Init(const RenderOptions& options);
    // Closes the window and frees every GPU object; meshes upload again after a new Init.
    static void Shutdown();
    static bool initialized();
    // True with the null backend, and before Init.
    static bool headless();
    // Why the last Init, screenshot or read-back failed.
    static const std::string& lastError();
    // Counts and times of the last presented frame.
    static const Stats& stats();

    // Reads window events into Input (pointer, keys, focus, size). The render system calls it
    // at the start of each frame; a host without the engine loop may call it itself.
    static void PumpEvents();
    // The window was asked to close.
    static bool quitRequested();
    // Window pixels (input and UI coordinates); the options' size in the null backend.
    static glm::ivec2 windowSize();
    // Fills the desktop (F11 toggles it); no effect in the null backend.
    static void SetFullscreen(bool fullscreen);
    static bool fullscreen();

    // Draws every active camera (render targets first) and then the overlays.
    static void RenderScene();
    // Draws this frame's UI on top, shows the frame and updates stats().
    static void PresentFrame();
    // RenderScene() then PresentFrame().
    static void RenderFrame();

    // After the GL context was lost (a browser may take it at any time) and given back: makes
    // every texture, mesh and render target again from the copies kept (keepGpuCopies). False
    // with lastError() when it cannot; draws stay wrong until a new Init.
    static bool RestoreGpu();

    // Writes the last presented frame as a PNG. False in the null backend or on a write error.
    static bool SaveScreenshot(const std::string& path);
    // RGB bytes of a rectangle (origin top-left, drawable pixels) of the last presented frame.
    static bool ReadScreenPixels(glm::ivec4 rect, std::span<uint8_t> rgb);

    // --- the 2D path, drawn after the 3D scene in window pixels, origin top-left
    // A texture of width × height pixels; `pixels` (rows from the top, may be null) fills it.
    static TextureId CreateTexture(int width, int height, TextureFormat format, const void* pixels);
    // Replaces a rectangle of a texture; rows from the top, tightly packed.
    static void UpdateTexture(TextureId texture, int x, int y, int width, int height, const void* pixels);
    // Frees a texture made by CreateTexture; later draws with its id show white.
    static void DestroyTexture(TextureId texture);
    // Queues triangles (count a multiple of 3) with one texture for this frame's UI pass; the
    // vertices are copied into a buffer reserved at start. Consecutive calls with the same
    // texture and clip merge into one draw call. Calls made before the frame ends (from an
    // overlay or from any system's Render) show in this frame.
    static void DrawUi(const UiVertex* vertices, size_t count, TextureId texture);
    // Clip rectangle (x, y, width, height in window pixels) for the following DrawUi calls;
    // {0,0,0,0} = none.
    static void SetUiClip(glm::ivec4 rect);
    // Runs `draw` every frame after the 3D pass (the UI's hook); returns an id for RemoveOverlay.
    static int AddOverlay(std::function<void()> draw);
    // Stops an overlay; overlays stay through Shutdown and Init until removed.
    static void RemoveOverlay(int id);

    // A 64×64 white dot that fades to transparent at its rim (particles, blob shadows).
    static TextureId softDotTexture();
};
