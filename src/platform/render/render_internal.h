#pragma once
// What the render front (batching, cameras, particles, UI queue) hands to a backend. The
// front decides every draw call, so both backends count the same draws.

#include <memory>
#include <string>

#include "platform/render/render.h"

// The vertex layout of a mesh on the GPU (36 bytes).
struct MeshVertex {
    glm::vec3 position{0.0f};
    glm::vec3 normal{0.0f};
    uint32_t rgba = 0xffffffffu;
    glm::vec2 uv{0.0f};
};

// One corner of a particle quad, already in world space (24 bytes).
struct ParticleVertex {
    glm::vec3 position{0.0f};
    uint32_t rgba = 0xffffffffu;
    glm::vec2 uv{0.0f};
};

// Everything the shaders need to know about one camera's pass.
struct ViewParams {
    glm::mat4 view{1.0f};
    glm::mat4 projection{1.0f};
    glm::ivec2 size{1, 1};          // pixels of the picture drawn into
    uint32_t target = 0;            // backend target handle; 0 = the screen
    // Render targets are drawn upside down so their first row in memory is the top of the
    // picture, like every texture made from pixels.
    CameraClear clear = CameraClear::solidColor;
    glm::vec4 clearColor{0.0f};
    const Material* sky = nullptr;  // set when the pass starts with the sky
    uint32_t skyTexture = 0;        // backend texture handle of the sky's texture
    bool skyTextureAlpha = false;
    bool bendOn = false;
    glm::vec4 bend{0.0f};           // xBend, yBend (already × 0.001), xBias, yBias
    glm::vec3 lightDirection{0, 1, 0};  // towards the light, world space
    glm::vec3 lightColor{1.0f};
    glm::vec3 ambient{0.4f};
    bool fogOn = false;
    glm::vec3 fogColor{1.0f};
    float fogStart = 70;
    float fogEnd = 130;
};

// A material as a draw needs it, with its texture resolved to a backend handle.
struct DrawMaterial {
    const Material* material = nullptr;
    uint32_t texture = 0;       // backend handle; 0 = white
    bool textureIsAlpha = false;
};

// One run of UI triangles with the same texture and clip.
struct UiCommand {
    uint32_t texture = 0;       // backend handle
    bool textureIsAlpha = false;
    glm::ivec4 clip{0};         // window pixels, {0,0,0,0} = none
    uint32_t first = 0;         // first vertex
    uint32_t count = 0;         // vertices
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual bool Init(const RenderOptions& options, std::string& error) = 0;
    virtual void Shutdown() = 0;
    virtual bool isNull() const = 0;

    // Window events into Input; sets `quit` when the window is asked to close.
    virtual void PumpEvents(bool& quit) = 0;
    virtual glm::ivec2 windowSize() const = 0;
    virtual glm::ivec2 drawableSize() const = 0;
    virtual void SetFullscreen(bool fullscreen) = 0;
    virtual bool fullscreen() const = 0;

    // GPU objects. Handles are never 0.
    virtual uint32_t CreateTexture(int width, int height, TextureFormat format, const void* pixels) = 0;
    virtual void UpdateTexture(uint32_t texture, int x, int y, int width, int height, TextureFormat format,
                               const void* pixels) = 0;
    virtual void DestroyTexture(uint32_t texture) = 0;
    virtual uint32_t CreateMesh(const MeshVertex* vertices, size_t vertexCount, const uint32_t* indices,
                                size_t indexCount) = 0;
    virtual void UpdateMesh(uint32_t mesh, const MeshVertex* vertices, size_t vertexCount, const uint32_t* indices,
                            size_t indexCount) = 0;
    virtual void DestroyMesh(uint32_t mesh) = 0;
    virtual uint32_t CreateTarget(int width, int height) = 0;
    virtual void DestroyTarget(uint32_t target) = 0;
    virtual uint32_t TargetTexture(uint32_t target) = 0;  // backend texture handle, 0 if none
    // RGB rows from the top of `rect` (origin top-left).
    virtual bool ReadTarget(uint32_t target, glm::ivec4 rect, uint8_t* rgb) = 0;

    // A frame: BeginFrame, for each camera BeginView + draws, DrawUi, Present.
    virtual void BeginFrame() = 0;
    virtual void BeginView(const ViewParams& view) = 0;
    virtual void UploadInstances(const glm::mat4* matrices, int count) = 0;
    virtual void DrawMesh(uint32_t mesh, int indexCount, const DrawMaterial& material, int firstInstance,
                          int instanceCount) = 0;
    virtual void UploadParticles(const ParticleVertex* vertices, int quadCount) = 0;
    virtual void DrawParticles(const DrawMaterial& material, int firstQuad, int quadCount) = 0;
    virtual void DrawUi(const UiVertex* vertices, size_t vertexCount, const UiCommand* commands,
                        size_t commandCount) = 0;
    virtual void Present() = 0;
    // RGB rows from the top of `rect` of the last presented frame (drawable pixels).
    virtual bool ReadScreen(glm::ivec4 rect, uint8_t* rgb) = 0;
    // After the context was lost and given back: makes every GPU object again under the same
    // handles (RenderOptions::keepGpuCopies); false with `error` when it cannot.
    virtual bool Restore(std::string& error) = 0;
};

std::unique_ptr<Backend> CreateGlBackend();
std::unique_ptr<Backend> CreateNullBackend();

// Writes RGB rows (from the top) as a PNG file; false with `error` on failure.
bool WritePngRgb(const std::string& path, int width, int height, const uint8_t* rgb, std::string& error);

// Translates one SDL event into Input; in window.cpp so the GL backend stays about GL.
union SDL_Event;
struct SDL_Window;
// Returns true when the event asks the program to quit.
bool FeedSdlEvent(const SDL_Event& event, SDL_Window* window, bool& fullscreenToggle);
// Game controllers for the window's life: false (logged) when SDL has none to offer.
bool StartGameControllers();
void StopGameControllers();

// Frees the GPU side of an asset that is going away (renderer.cpp).
void ReleaseMeshGpu(detail::RenderSlot& slot);
void ReleaseTargetGpu(detail::RenderSlot& slot);

// The component lists the renderer walks each frame (renderer.cpp).
enum class RenderList { renderers, cameras, lights, curves, particles, count };
void RenderListAdd(RenderList list, Component* component, detail::RenderSlot& slot);
void RenderListRemove(RenderList list, detail::RenderSlot& slot);
// The live members of a list, in no particular order.
std::span<Component* const> RenderListItems(RenderList list);

// Private parts of the public types the front needs.
struct RenderAccess {
    static detail::RenderSlot& Gpu(Mesh& mesh) { return mesh.gpu_; }
    static uint64_t Version(const Mesh& mesh) { return mesh.version_; }
    static detail::RenderSlot& Gpu(RenderTexture& texture) { return texture.gpu_; }
    template <class T>
    static detail::RenderSlot& Slot(T& component) { return component.slot_; }
    static std::span<const ParticleSystem::Particle> Particles(const ParticleSystem& system) {
        return {system.particles_.data(), static_cast<size_t>(system.aliveCount_)};
    }
    static float LifeFraction(const ParticleSystem::Particle& p) { return p.lifetime > 0 ? p.age / p.lifetime : 1.0f; }
    static glm::vec3 Position(const ParticleSystem::Particle& p) { return p.position; }
    static float Size(const ParticleSystem::Particle& p) { return p.size; }
    static glm::vec3 Velocity(const ParticleSystem::Particle& p) { return p.velocity; }
};
