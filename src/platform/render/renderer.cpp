// The render front: component lists, the frame (cameras in order, instanced batches,
// particles, the UI queue), textures, render targets, stats and the engine system.

#include <SDL2/SDL_timer.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/render/render_internal.h"

namespace {

// Starting capacities for the per-frame vectors, reserved in Init. They are not limits: a busier
// frame grows the vector, which then keeps the larger size for later frames.
constexpr size_t kUiVertexReserve = 1 << 16;
constexpr size_t kItemReserve = 2048;
constexpr size_t kParticleQuadReserve = 4096;

// The slot pointer leads back to the component's own record of its position, so RenderListRemove
// can correct that position when it moves an entry. Both pointers must stay valid for as long as
// the entry is listed.
struct ListEntry {
    Component* component = nullptr;
    detail::RenderSlot* slot = nullptr;
};

// A row of RenderState::textures. The row number is the public TextureId, while `backend` is the
// handle the draws use.
struct TextureEntry {
    bool alive = false;
    int width = 0;
    int height = 0;
    TextureFormat format = TextureFormat::rgba8;
    uint32_t backend = 0;   // 0 = white
    // Set when the picture belongs to a render target. UpdateTexture and DestroyTexture refuse
    // such ids; ReleaseTargetGpu retires them together with the target.
    bool ownedByTarget = false;
};

// One mesh renderer as this frame sees it.
struct FrameItem {
    glm::mat4 model{1.0f};
    const Material* material = nullptr;
    uint32_t meshHandle = 0;
    int indexCount = 0;
    // The slot indices of mesh and material. They serve as sort keys and decide whether
    // neighbouring items can share one instanced draw.
    uint32_t meshKey = 0;
    uint32_t materialKey = 0;
    uint32_t layerBit = 1;
};

// Sorting moves these small pairs instead of whole FrameItems with their matrices; `item` is an
// index into RenderState::items.
struct SortEntry {
    uint64_t key = 0;
    uint32_t item = 0;
};

// Consecutive quads in the shared particle vertex array that use one material and so go out in one
// draw.
struct ParticleGroup {
    const Material* material = nullptr;
    int firstQuad = 0;
    int quadCount = 0;
};

struct Overlay {
    int id = 0;
    std::function<void()> draw;
};

// Ties the renderer to the engine's frame: events are read at the start, cameras are drawn in
// Render, and the queued UI is drawn and the picture presented in EndFrame.
class RenderSystem final : public EngineSystem {
public:
    void BeginFrame() override { Renderer::PumpEvents(); }
    void Render() override { Renderer::RenderScene(); }
    // The UI of every system's Render is queued by now, whatever order the systems run in.
    void EndFrame() override { Renderer::PresentFrame(); }
    void Reset() override;
};

// Everything the renderer keeps between calls. A frame runs from the component lists to `items`,
// is filtered and sorted per camera into `opaque` and `transparent`, and leaves as slices of
// `instances`. UI triangles collect separately until PresentFrame. The work vectors are cleared
// rather than freed, so their memory is reused from frame to frame.
struct RenderState {
    std::unique_ptr<Backend> backend;
    bool initialized = false;
    // Counts successful Inits. A GPU slot remembers the epoch it was filled in, so handles from an
    // earlier backend are recognised as stale without visiting every asset.
    uint32_t epoch = 0;
    std::string error;
    bool quit = false;
    RenderSystem system;

    std::vector<ListEntry> lists[static_cast<int>(RenderList::count)];
    // The component pointers of `lists` in the same order, kept as a plain array so
    // RenderListItems can return a span without building one. Each add or removal must change
    // both.
    std::vector<Component*> listView[static_cast<int>(RenderList::count)];

    std::vector<TextureEntry> textures;
    std::vector<uint32_t> freeTextures;
    TextureId softDot = 0;
    Material defaultParticleMaterial;

    std::vector<FrameItem> items;
    std::vector<SortEntry> opaque;
    std::vector<SortEntry> transparent;
    std::vector<glm::mat4> instances;
    std::vector<Camera*> cameras;
    std::vector<ParticleSystem*> particleSystems;
    std::vector<ParticleVertex> particleVertices;
    std::vector<ParticleGroup> particleGroups;
    std::vector<MeshVertex> uploadScratch;

    std::vector<UiVertex> uiVertices;
    std::vector<UiCommand> uiCommands;
    glm::ivec4 uiClip{0};
    bool warnedUiOdd = false;
    bool warnedUiTexture = false;

    std::vector<Overlay> overlays;
    int nextOverlay = 1;

    bool frameOpen = false;
    // `current` is filled while the frame is being drawn and copied to `last` on present, so
    // stats() reports a finished frame and not a half-counted one.
    Renderer::Stats current;
    Renderer::Stats last;
    uint64_t lastPresent = 0;
    uint64_t busyTicks = 0;
};

// Never destroyed: assets freed during static destruction may still call in.
RenderState& S() {
    static RenderState* state = new RenderState;
    return *state;
}

uint64_t Now() { return SDL_GetPerformanceCounter(); }
// Multiplies in floating point before dividing, so fractions of a millisecond survive: 5,000,000
// ticks at 1,000,000,000 per second give 5.0.
double TicksToMs(uint64_t ticks) {
    return 1000.0 * static_cast<double>(ticks) / static_cast<double>(SDL_GetPerformanceFrequency());
}

// Adds the time from construction to destruction to the frame's busy time.
struct BusyTimer {
    uint64_t start = Now();
    ~BusyTimer() { S().busyTicks += Now() - start; }
};

// Drops UI that was queued but not yet presented and restores the default render settings.
// Component lists, textures and overlays are left as they are.
void RenderSystem::Reset() {
    RenderState& s = S();
    s.uiVertices.clear();
    s.uiCommands.clear();
    s.uiClip = glm::ivec4(0);
    RenderSettings::Reset();
}

// Returns null for ids out of range or already freed. The pointer goes into a vector that
// AddTexture may grow, so don't hold it across a texture creation.
TextureEntry* FindTexture(TextureId id) {
    RenderState& s = S();
    if (id >= s.textures.size() || !s.textures[id].alive) return nullptr;
    return &s.textures[id];
}

// Reuses the most recently freed id before growing the table. An id kept after its texture was
// destroyed can therefore later name a different texture.
TextureId AddTexture(const TextureEntry& entry) {
    RenderState& s = S();
    if (!s.freeTextures.empty()) {
        const TextureId id = s.freeTextures.back();
        s.freeTextures.pop_back();
        s.textures[id] = entry;
        return id;
    }
    s.textures.push_back(entry);
    return static_cast<TextureId>(s.textures.size() - 1);
}

// Clears the row and offers its id for reuse; the backend object is the caller's job. Callers
// exclude id 0, which has to stay reserved for white.
void RemoveTexture(TextureId id) {
    RenderState& s = S();
    s.textures[id] = TextureEntry{};
    s.freeTextures.push_back(id);
}

// Resolves a texture id for a draw; unknown ids draw white.
void ResolveTexture(TextureId id, uint32_t& handle, bool& isAlpha) {
    handle = 0;
    isAlpha = false;
    if (id == 0) return;
    if (const TextureEntry* t = FindTexture(id)) {
        handle = t->backend;
        isAlpha = t->format == TextureFormat::r8;
        return;
    }
    // One warning covers all unknown ids, since a bad id would otherwise log on each draw of each
    // frame.
    if (!S().warnedUiTexture) {
        LogWarning("render: texture %u does not exist; drawing white", id);
        S().warnedUiTexture = true;
    }
}

// Tells whether a slot's handle belongs to the backend running now. A handle from before a
// Shutdown fails the epoch test and must not be passed on, as the new backend may use the same
// number for something else.
bool SlotLive(const detail::RenderSlot& slot) {
    return S().initialized && slot.handle != 0 && slot.epoch == S().epoch;
}

// Uploads a mesh when it is new or changed; returns how many indices it may draw.
int EnsureMesh(Mesh& mesh) {
    RenderState& s = S();
    detail::RenderSlot& gpu = RenderAccess::Gpu(mesh);
    const uint64_t version = RenderAccess::Version(mesh);
    if (SlotLive(gpu) && gpu.uploadedVersion == version) return gpu.count;

    const size_t n = mesh.positions.size();
    // Keeps whole triangles only: 8 indices give 8 / 3 * 3 = 6.
    int count = static_cast<int>(mesh.indices.size() / 3 * 3);
    for (uint32_t index : mesh.indices) {
        if (index >= n) {
            LogError("render: mesh \"%s\" has an index %u past its %zu vertices; it is not drawn", mesh.name.c_str(),
                     index, n);
            // A bad index turns the whole mesh off instead of skipping one triangle. The version
            // is still recorded below, so the error is logged once per change and not once per
            // frame.
            count = 0;
            break;
        }
    }
    s.uploadScratch.resize(n);
    for (size_t i = 0; i < n; ++i) {
        MeshVertex& v = s.uploadScratch[i];
        v.position = mesh.positions[i];
        // The optional arrays may be shorter than `positions`. Missing normals and uvs become zero
        // and missing colours white, so the upload has a full vertex for each position.
        v.normal = i < mesh.normals.size() ? mesh.normals[i] : glm::vec3(0.0f);
        v.rgba = PackRgba(i < mesh.colors.size() ? mesh.colors[i] : glm::vec4(1.0f));
        v.uv = i < mesh.uvs.size() ? mesh.uvs[i] : glm::vec2(0.0f);
    }
    const uint32_t* indices = count > 0 ? mesh.indices.data() : nullptr;
    // A live mesh keeps its handle and gets new contents; a new or stale one gets a new handle
    // stamped with the present epoch.
    if (SlotLive(gpu)) {
        s.backend->UpdateMesh(gpu.handle, s.uploadScratch.data(), n, indices, static_cast<size_t>(count));
    } else {
        gpu.handle = s.backend->CreateMesh(s.uploadScratch.data(), n, indices, static_cast<size_t>(count));
        gpu.epoch = s.epoch;
    }
    gpu.uploadedVersion = version;
    gpu.count = count;
    return count;
}

// Makes the GPU side of a render target; false when the backend refuses.
bool EnsureTarget(RenderTexture& texture) {
    RenderState& s = S();
    if (!s.initialized) return false;
    detail::RenderSlot& gpu = RenderAccess::Gpu(texture);
    if (SlotLive(gpu)) return true;
    gpu.handle = s.backend->CreateTarget(texture.width(), texture.height());
    gpu.epoch = s.epoch;
    gpu.index = -1;
    if (!gpu.handle) return false;
    TextureEntry entry;
    entry.alive = true;
    entry.width = texture.width();
    entry.height = texture.height();
    entry.backend = s.backend->TargetTexture(gpu.handle);
    entry.ownedByTarget = true;
    gpu.index = static_cast<int>(AddTexture(entry));
    return true;
}

// Makes the round white sprite of the default particle material. Alpha falls from the centre to
// the rim along the smooth curve a²(3 - 2a): half way out a = 0.5 gives 0.5, three quarters out a
// = 0.25 gives about 0.16, and the corners, with r above 1, clamp to 0.
void BuildSoftDot() {
    constexpr int kSize = 64;
    std::vector<uint32_t> pixels(kSize * kSize);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            // Maps the middle of the pixel to -1..1. Column 31 gives -0.0156 and column 32 gives
            // +0.0156, so the dot is symmetrical.
            const float dx = (static_cast<float>(x) + 0.5f) / kSize * 2 - 1;
            const float dy = (static_cast<float>(y) + 0.5f) / kSize * 2 - 1;
            const float r = std::sqrt(dx * dx + dy * dy);
            const float a = std::clamp(1.0f - r, 0.0f, 1.0f);
            pixels[static_cast<size_t>(y * kSize + x)] = PackRgba({1, 1, 1, a * a * (3 - 2 * a)});
        }
    }
    S().softDot = Renderer::CreateTexture(kSize, kSize, TextureFormat::rgba8, pixels.data());
}

// Both RenderScene and PresentFrame call this, so a frame with no scene still begins properly and
// one with a scene begins once. The UI queue is not cleared here, because UI may be queued before
// the frame opens.
void BeginFrameIfNeeded() {
    RenderState& s = S();
    if (s.frameOpen) return;
    s.frameOpen = true;
    s.current = Renderer::Stats{};
    s.busyTicks = 0;
    s.backend->BeginFrame();
}

// Runs once per frame, ahead of the cameras, so mesh uploads and matrices are shared by all views.
// Renderers that are disabled, lack a mesh or material, or have nothing to draw are left out.
void GatherItems() {
    RenderState& s = S();
    s.items.clear();
    for (const ListEntry& e : s.lists[static_cast<int>(RenderList::renderers)]) {
        auto* r = static_cast<MeshRenderer*>(e.component);
        Mesh* mesh = r->mesh.Get();
        const Material* material = r->material.Get();
        if (!mesh || !material || !r->isActiveAndEnabled()) continue;
        const int indexCount = EnsureMesh(*mesh);
        if (indexCount <= 0) continue;
        FrameItem item;
        item.model = r->transform().localToWorldMatrix();
        item.material = material;
        // Read after EnsureMesh, which may just have created the handle.
        item.meshHandle = RenderAccess::Gpu(*mesh).handle;
        item.indexCount = indexCount;
        item.meshKey = mesh->slotIndex();
        item.materialKey = material->slotIndex();
        const int layer = r->gameObject().layer();
        // A layer outside 0..31 gets no bit, so it matches no culling mask, and the shift stays
        // within the 32-bit range.
        item.layerBit = layer >= 0 && layer < 32 ? (1u << layer) : 0u;
        s.items.push_back(item);
    }
}

ViewParams MakeView(const Camera& camera, glm::ivec2 size, uint32_t target) {
    ViewParams v;
    v.size = size;
    v.target = target;
    v.view = camera.viewMatrix();
    // The aspect ratio comes from the picture drawn into, so a render target uses its own shape
    // and not the window's. The max avoids dividing by a height of zero.
    v.projection = camera.projectionMatrix(static_cast<float>(size.x) / static_cast<float>(std::max(size.y, 1)));
    v.clear = camera.clearFlags;
    v.clearColor = camera.backgroundColor;
    if (camera.clearFlags == CameraClear::skybox) {
        // Without a skybox material `sky` stays null while the clear mode still says skybox, so a
        // backend has to check the pointer.
        if (const Material* sky = RenderSettings::skybox.Get()) {
            v.sky = sky;
            ResolveTexture(sky->texture, v.skyTexture, v.skyTextureAlpha);
        }
    }
    if (const CurvedWorld* curve = CurvedWorld::active()) {
        v.bendOn = true;
        // The bends are scaled to the small factors ViewParams expects, so an xBend of 2 arrives
        // as 0.002. The biases pass through unchanged.
        v.bend = {curve->xBend * 0.001f, curve->yBend * 0.001f, curve->xBias, curve->yBias};
    }
    const auto lights = RenderListItems(RenderList::lights);
    if (!lights.empty()) {
        // One light is used: whichever stands first in the list, which can change when another
        // light is removed. Its forward axis is the way the light travels, so it is negated to
        // point towards the light.
        const auto* light = static_cast<const Light*>(lights[0]);
        v.lightDirection = -glm::normalize(light->transform().forward());
        v.lightColor = light->color * light->intensity;
    } else {
        // With no light listed, a white one from above and slightly towards negative z keeps lit
        // materials visible.
        v.lightDirection = glm::normalize(glm::vec3(0, 1, -0.3f));
        v.lightColor = glm::vec3(1.0f);
    }
    v.ambient = RenderSettings::ambientLight;
    v.fogOn = RenderSettings::fog;
    v.fogColor = RenderSettings::fogColor;
    v.fogStart = RenderSettings::fogStartDistance;
    v.fogEnd = RenderSettings::fogEndDistance;
    return v;
}

void DrawMaterialFor(const Material* material, DrawMaterial& out) {
    out.material = material;
    ResolveTexture(material->texture, out.texture, out.textureIsAlpha);
}

// Draws the frame's items this camera can see. Opaque ones are ordered by material and then mesh
// to give long instanced runs; transparent ones are ordered by distance because blending depends
// on what is already drawn. Opaque runs go first.
void DrawCameraMeshes(const Camera& camera) {
    RenderState& s = S();
    s.opaque.clear();
    s.transparent.clear();
    const glm::vec3 eye = camera.transform().position();
    const glm::vec3 forward = camera.transform().forward();
    for (uint32_t i = 0; i < s.items.size(); ++i) {
        const FrameItem& it = s.items[i];
        if (!(camera.cullingMask & it.layerBit)) continue;
        if (it.material->transparent) {
            // Far ones first; the key sorts ascending, so the distance is inverted.
            const float depth = glm::dot(glm::vec3(it.model[3]) - eye, forward);
            // Depth along the view direction in steps of a tenth of a unit: depth 20 gives 99800
            // and depth 5 gives 99950, so the farther item sorts first. The clamp keeps the value
            // inside uint32_t; everything from depth 10000 on shares key 0.
            const auto mm = static_cast<uint32_t>(std::clamp(100000.0f - depth * 10.0f, 0.0f, 4.0e9f));
            // Within one depth step, items with the same material and mesh end up side by side and
            // can still be instanced. Only 16 bits of each key fit, which affects the order but
            // not correctness, since drawRuns compares the full keys.
            const uint64_t tie = ((it.materialKey & 0xffffu) << 16) | (it.meshKey & 0xffffu);
            s.transparent.push_back({(static_cast<uint64_t>(mm) << 32) | tie, i});
        } else {
            s.opaque.push_back({(static_cast<uint64_t>(it.materialKey) << 32) | it.meshKey, i});
        }
    }
    auto byKey = [](const SortEntry& a, const SortEntry& b) { return a.key < b.key; };
    std::sort(s.opaque.begin(), s.opaque.end(), byKey);
    std::sort(s.transparent.begin(), s.transparent.end(), byKey);

    // All instance matrices of the view go up in one upload; each run draws a slice.
    s.instances.clear();
    for (const SortEntry& e : s.opaque) s.instances.push_back(s.items[e.item].model);
    for (const SortEntry& e : s.transparent) s.instances.push_back(s.items[e.item].model);
    if (s.instances.empty()) return;
    s.backend->UploadInstances(s.instances.data(), static_cast<int>(s.instances.size()));

    // Position of the current list's first matrix in the shared upload. With 3 opaque and 2
    // transparent items, the transparent runs start at instance 3.
    int base = 0;
    // Walks a sorted list and makes one draw for each stretch of equal mesh and material. The
    // sequence A A B gives two draws, with 2 instances from offset 0 and 1 from offset 2.
    auto drawRuns = [&](const std::vector<SortEntry>& order) {
        size_t i = 0;
        while (i < order.size()) {
            const FrameItem& first = s.items[order[i].item];
            size_t j = i + 1;
            while (j < order.size()) {
                const FrameItem& it = s.items[order[j].item];
                if (it.meshKey != first.meshKey || it.materialKey != first.materialKey) break;
                ++j;
            }
            const auto count = static_cast<int>(j - i);
            DrawMaterial dm;
            DrawMaterialFor(first.material, dm);
            s.backend->DrawMesh(first.meshHandle, first.indexCount, dm, base + static_cast<int>(i), count);
            s.current.drawCalls += 1;
            // Counts triangles after instancing: 36 indices drawn 10 times add 120.
            s.current.triangles += first.indexCount / 3 * count;
            s.current.instances += count;
            i = j;
        }
    };
    drawRuns(s.opaque);
    // Must match the order in which the matrices were pushed above, or transparent items would be
    // drawn with other items' transforms.
    base = static_cast<int>(s.opaque.size());
    drawRuns(s.transparent);
}

// Turns the particles of each visible system into world-space quads, uploads them together, then
// draws one group per material. It runs for each camera because the quads are turned to face the
// one being drawn.
void DrawCameraParticles(const Camera& camera) {
    RenderState& s = S();
    s.particleSystems.clear();
    for (Component* c : RenderListItems(RenderList::particles)) {
        auto* p = static_cast<ParticleSystem*>(c);
        if (p->particleCount() == 0) continue;
        const int layer = p->gameObject().layer();
        if (layer < 0 || layer >= 32 || !(camera.cullingMask & (1u << layer))) continue;
        s.particleSystems.push_back(p);
    }
    if (s.particleSystems.empty()) return;
    auto materialOf = [&](const ParticleSystem* p) -> const Material* {
        const Material* m = p->material.Get();
        return m ? m : &s.defaultParticleMaterial;
    };
    // Brings systems with the same material together, so the loop below can extend the last group
    // instead of opening another.
    std::sort(s.particleSystems.begin(), s.particleSystems.end(), [&](const ParticleSystem* a, const ParticleSystem* b) {
        return materialOf(a)->slotIndex() < materialOf(b)->slotIndex();
    });

    const glm::quat rotation = camera.transform().rotation();
    const glm::vec3 right = rotation * glm::vec3(1, 0, 0);
    const glm::vec3 up = rotation * glm::vec3(0, 1, 0);
    const glm::vec3 cameraPosition = camera.transform().position();
    s.particleVertices.clear();
    s.particleGroups.clear();
    for (const ParticleSystem* p : s.particleSystems) {
        const Material* material = materialOf(p);
        if (s.particleGroups.empty() || s.particleGroups.back().material != material)
            s.particleGroups.push_back({material, static_cast<int>(s.particleVertices.size() / 4), 0});
        const bool local = p->simulationSpace == ParticleSpace::local;
        // Local particles follow their emitter and need its matrix. World-space ones are already
        // in place.
        const glm::mat4 emitter = local ? p->transform().localToWorldMatrix() : glm::mat4(1.0f);
        for (const auto& particle : RenderAccess::Particles(*p)) {
            const float t = RenderAccess::LifeFraction(particle);
            const glm::vec4 color = p->startColor * glm::mix(p->colorStart, p->colorEnd, t);
            // Half the edge length at this age. Size 2 with sizeEnd 0 at half of its life gives
            // 0.5 * 2 * 0.5 = 0.5.
            const float half = 0.5f * RenderAccess::Size(particle) * glm::mix(1.0f, p->sizeEnd, t);
            glm::vec3 center = RenderAccess::Position(particle);
            if (local) center = glm::vec3(emitter * glm::vec4(center, 1.0f));
            const uint32_t rgba = PackRgba(color);
            glm::vec3 r = right * half, u = up * half;
            if (p->lengthScale > 0) {
                // A streak: long along its travel, as wide as the particle across it, facing the camera.
                glm::vec3 v = RenderAccess::Velocity(particle);
                // The 3x3 part rotates and scales the velocity without adding the emitter's
                // position.
                if (local) v = glm::mat3(emitter) * v;
                const glm::vec3 across = glm::cross(v, center - cameraPosition);
                const float acrossLength = glm::length(across);
                // A particle at rest, or moving straight along the line of sight, has no usable
                // sideways direction. It keeps the ordinary camera-facing quad, and normalize
                // never sees a zero vector.
                if (acrossLength > 1e-6f) {
                    // The streak is lengthScale times the speed, plus the particle's own size.
                    // Speed 10, lengthScale 0.1 and half 0.25 give a length of 1.5 and a width of
                    // 0.5.
                    r = 0.5f * p->lengthScale * v + glm::normalize(v) * half;
                    u = across * (half / acrossLength);
                }
            }
            // Corners go round the quad from bottom left. The v coordinate is 1 at the bottom,
            // since the first texture row is the top of the picture.
            s.particleVertices.push_back({center - r - u, rgba, {0, 1}});
            s.particleVertices.push_back({center + r - u, rgba, {1, 1}});
            s.particleVertices.push_back({center + r + u, rgba, {1, 0}});
            s.particleVertices.push_back({center - r + u, rgba, {0, 0}});
            s.particleGroups.back().quadCount += 1;
        }
    }
    const auto quads = static_cast<int>(s.particleVertices.size() / 4);
    s.backend->UploadParticles(s.particleVertices.data(), quads);
    for (const ParticleGroup& g : s.particleGroups) {
        DrawMaterial dm;
        DrawMaterialFor(g.material, dm);
        s.backend->DrawParticles(dm, g.firstQuad, g.quadCount);
        s.current.drawCalls += 1;
        s.current.triangles += g.quadCount * 2;
        s.current.particles += g.quadCount;
    }
}

// Draws one camera into its render target or the screen. If the target cannot be made the camera
// is skipped, so its picture doesn't land on the screen instead. Particles follow the meshes,
// whose depths and colours are then already there.
void DrawCamera(Camera& camera) {
    RenderState& s = S();
    glm::ivec2 size = s.backend->drawableSize();
    uint32_t target = 0;
    if (RenderTexture* rt = camera.targetTexture.Get()) {
        if (!EnsureTarget(*rt)) return;
        target = RenderAccess::Gpu(*rt).handle;
        size = {rt->width(), rt->height()};
    }
    s.backend->BeginView(MakeView(camera, size, target));
    DrawCameraMeshes(camera);
    DrawCameraParticles(camera);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Lists

void RenderListAdd(RenderList list, Component* component, detail::RenderSlot& slot) {
    auto& entries = S().lists[static_cast<int>(list)];
    if (slot.index >= 0) return;
    slot.index = static_cast<int>(entries.size());
    entries.push_back({component, &slot});
    S().listView[static_cast<int>(list)].push_back(component);
}

void RenderListRemove(RenderList list, detail::RenderSlot& slot) {
    auto& entries = S().lists[static_cast<int>(list)];
    auto& view = S().listView[static_cast<int>(list)];
    const int index = slot.index;
    // Checks that the entry really belongs to this slot, so removing twice or from the wrong list
    // does nothing.
    if (index < 0 || index >= static_cast<int>(entries.size()) || entries[static_cast<size_t>(index)].slot != &slot)
        return;
    // Swap with the last so removal costs the same however long the list is.
    entries[static_cast<size_t>(index)] = entries.back();
    entries[static_cast<size_t>(index)].slot->index = index;
    view[static_cast<size_t>(index)] = view.back();
    entries.pop_back();
    view.pop_back();
    // Has to come last: when the removed entry is itself the final one, the swap above has just
    // written its old position back into this slot.
    slot.index = -1;
}

// The span points into the list's own storage, so adding or removing a component of this kind can
// invalidate it. Removal also reorders: A B C without A becomes C B.
std::span<Component* const> RenderListItems(RenderList list) {
    const auto& view = S().listView[static_cast<int>(list)];
    return {view.data(), view.size()};
}

// A slot from an earlier backend is only cleared, as its object went with that backend. The zeroed
// handle makes EnsureMesh upload again if the mesh is still used.
void ReleaseMeshGpu(detail::RenderSlot& slot) {
    if (SlotLive(slot)) S().backend->DestroyMesh(slot.handle);
    slot.handle = 0;
    slot.uploadedVersion = 0;
}

void ReleaseTargetGpu(detail::RenderSlot& slot) {
    if (SlotLive(slot)) {
        // Retires the TextureId before the target goes, so later draws with that id resolve to
        // white instead of a dead handle.
        if (slot.index > 0 && FindTexture(static_cast<TextureId>(slot.index))) RemoveTexture(static_cast<TextureId>(slot.index));
        S().backend->DestroyTarget(slot.handle);
    }
    slot.handle = 0;
    slot.index = -1;
}

// ---------------------------------------------------------------------------------------
// Render settings and render textures

void RenderSettings::Reset() {
    ambientLight = {0.45f, 0.45f, 0.5f};
    fog = false;
    fogColor = {0.8f, 0.85f, 0.9f};
    fogStartDistance = 70;
    fogEndDistance = 130;
    skybox = nullptr;
}

// Only the size is stored, held to 1..4096 on each side; no GPU work happens here.
RenderTexture::RenderTexture(int width, int height)
    : width_(std::clamp(width, 1, 4096)), height_(std::clamp(height, 1, 4096)) {}

RenderTexture::~RenderTexture() { ReleaseTargetGpu(gpu_); }

// A real change drops the target, its picture and its TextureId. The next use makes a new one, so
// callers should ask texture() again after resizing. Asking for the clamped size it already has
// costs nothing.
void RenderTexture::SetSize(int width, int height) {
    width = std::clamp(width, 1, 4096);
    height = std::clamp(height, 1, 4096);
    if (width == width_ && height == height_) return;
    ReleaseTargetGpu(gpu_);
    width_ = width;
    height_ = height;
}

// Gives an id that can be drawn like any other texture, creating the target if needed. It returns
// 0, which draws white, when there is no target to show.
TextureId RenderTexture::texture() {
    if (!EnsureTarget(*this) || gpu_.index <= 0) return 0;
    return static_cast<TextureId>(gpu_.index);
}

bool RenderTexture::ReadPixels(glm::ivec4 rect, std::span<uint8_t> rgb) {
    if (rect.x < 0 || rect.y < 0 || rect.z <= 0 || rect.w <= 0 || rect.x + rect.z > width_ || rect.y + rect.w > height_)
        return false;
    // Three tightly packed bytes per pixel: a 10 by 4 rectangle needs 120.
    if (rgb.size() < static_cast<size_t>(rect.z) * static_cast<size_t>(rect.w) * 3) return false;
    if (!EnsureTarget(*this)) return false;
    return S().backend->ReadTarget(gpu_.handle, rect, rgb.data());
}

// ---------------------------------------------------------------------------------------
// Renderer

bool Renderer::Init(const RenderOptions& options) {
    RenderState& s = S();
    if (s.initialized) Shutdown();
    s.error.clear();
    auto backend = options.headless ? CreateNullBackend() : CreateGlBackend();
    std::string error;
    if (!backend->Init(options, error)) {
        s.error = error.empty() ? "the renderer could not start" : error;
        LogError("render: %s", s.error.c_str());
        return false;
    }
    s.backend = std::move(backend);
    // Set before BuildSoftDot below, because CreateTexture refuses to work on an uninitialized
    // renderer.
    s.initialized = true;
    s.epoch += 1;
    s.quit = false;
    s.textures.clear();
    s.freeTextures.clear();
    // Must be the first row, so that id 0 means white and the ids handed out later start at 1.
    s.textures.push_back(TextureEntry{true, 1, 1, TextureFormat::rgba8, 0, false});  // id 0: white
    s.items.reserve(kItemReserve);
    s.opaque.reserve(kItemReserve);
    s.transparent.reserve(kItemReserve);
    s.instances.reserve(kItemReserve);
    s.cameras.reserve(16);
    s.particleSystems.reserve(256);
    s.particleVertices.reserve(kParticleQuadReserve * 4);
    s.particleGroups.reserve(64);
    s.uiVertices.reserve(kUiVertexReserve);
    s.uiCommands.reserve(1024);
    s.uiVertices.clear();
    s.uiCommands.clear();
    s.uiClip = glm::ivec4(0);
    s.frameOpen = false;
    s.current = {};
    s.last = {};
    s.lastPresent = 0;
    RenderSettings::Reset();
    BuildSoftDot();
    s.defaultParticleMaterial.name = "DefaultParticle";
    s.defaultParticleMaterial.lit = false;
    s.defaultParticleMaterial.transparent = true;
    s.defaultParticleMaterial.texture = s.softDot;
    Input::SetScreenSize(s.backend->windowSize());
    Input::SetFocus(true);
    Engine::AddSystem(&s.system);
    return true;
}

// Ends the backend but keeps component lists and overlays, so a later Init can draw the same
// scene. Assets keep their old handles, which SlotLive rejects from here on.
void Renderer::Shutdown() {
    RenderState& s = S();
    if (!s.initialized) return;
    Engine::RemoveSystem(&s.system);
    s.backend->Shutdown();
    s.backend.reset();
    s.initialized = false;
    s.textures.clear();
    s.freeTextures.clear();
    s.softDot = 0;
    s.uiVertices.clear();
    s.uiCommands.clear();
    s.frameOpen = false;
}

// Handles stay the same after a restore, so neither the epoch nor the texture table changes and
// the assets' slots remain valid.
bool Renderer::RestoreGpu() {
    RenderState& s = S();
    if (!s.initialized) return false;
    std::string error;
    if (!s.backend->Restore(error)) {
        s.error = error;
        LogError("render: the GPU objects could not be made again: %s", error.c_str());
        return false;
    }
    return true;
}

bool Renderer::initialized() { return S().initialized; }
// Also true before Init, when there is no backend to ask.
bool Renderer::headless() { return !S().initialized || S().backend->isNull(); }
const std::string& Renderer::lastError() { return S().error; }
const Renderer::Stats& Renderer::stats() { return S().last; }

void Renderer::PumpEvents() {
    RenderState& s = S();
    if (!s.initialized) return;
    s.backend->PumpEvents(s.quit);
}

bool Renderer::quitRequested() { return S().quit; }

glm::ivec2 Renderer::windowSize() {
    return S().initialized ? S().backend->windowSize() : Input::screenSize();
}

void Renderer::SetFullscreen(bool on) {
    if (S().initialized) S().backend->SetFullscreen(on);
}

bool Renderer::fullscreen() { return S().initialized && S().backend->fullscreen(); }

// Draws the cameras and then runs the overlays, without presenting. Overlay UI joins the queue
// after UI queued earlier, so it lands on top in PresentFrame.
void Renderer::RenderScene() {
    RenderState& s = S();
    if (!s.initialized) return;
    BusyTimer timer;
    BeginFrameIfNeeded();
    GatherItems();

    s.cameras.clear();
    for (Component* c : RenderListItems(RenderList::cameras)) s.cameras.push_back(static_cast<Camera*>(c));
    // Pictures for render targets first (the screen may show them), then by depth.
    std::sort(s.cameras.begin(), s.cameras.end(), [](const Camera* a, const Camera* b) {
        const bool at = static_cast<bool>(a->targetTexture), bt = static_cast<bool>(b->targetTexture);
        if (at != bt) return at;
        if (a->depth != b->depth) return a->depth < b->depth;
        // Settles equal depths by slot index, because list positions shift when cameras are
        // removed and would make the order jump.
        return a->slotIndex() < b->slotIndex();
    });
    for (Camera* camera : s.cameras) DrawCamera(*camera);

    const uint64_t overlaysStart = Now();
    for (size_t i = 0; i < s.overlays.size(); ++i) s.overlays[i].draw();
    // The timer above spans the overlays too, so overlayMs is a part of renderMs and not an
    // addition to it.
    s.current.overlayMs += TicksToMs(Now() - overlaysStart);
}

// Ends the frame: draws the queued UI over the scene, presents, and publishes the counts.
void Renderer::PresentFrame() {
    RenderState& s = S();
    if (!s.initialized) return;
    {
        // The inner block ends this timer before renderMs is read below; otherwise the time spent
        // on UI and presenting would be missing.
        BusyTimer timer;
        BeginFrameIfNeeded();
        if (!s.uiCommands.empty()) {
            s.backend->DrawUi(s.uiVertices.data(), s.uiVertices.size(), s.uiCommands.data(), s.uiCommands.size());
            for (const UiCommand& c : s.uiCommands) {
                s.current.drawCalls += 1;
                s.current.uiDrawCalls += 1;
                s.current.triangles += static_cast<int>(c.count / 3);
            }
        }
        s.uiVertices.clear();
        s.uiCommands.clear();
        s.uiClip = glm::ivec4(0);
        s.backend->Present();
    }
    const uint64_t now = Now();
    // Measured from present to present, so it includes work outside the renderer. The first frame
    // after Init has nothing to measure from and reports 0.
    s.current.frameMs = s.lastPresent ? TicksToMs(now - s.lastPresent) : 0.0;
    s.current.renderMs = TicksToMs(s.busyTicks);
    s.lastPresent = now;
    s.last = s.current;
    s.frameOpen = false;
}

void Renderer::RenderFrame() {
    RenderScene();
    PresentFrame();
}

// Writes the last presented frame at drawable size, so call it after PresentFrame. Each failure is
// logged and kept for lastError().
bool Renderer::SaveScreenshot(const std::string& path) {
    RenderState& s = S();
    if (!s.initialized || s.backend->isNull()) {
        s.error = "screenshots need the GL backend";
        LogError("render: %s", s.error.c_str());
        return false;
    }
    const glm::ivec2 size = s.backend->drawableSize();
    std::vector<uint8_t> rgb(static_cast<size_t>(size.x) * static_cast<size_t>(size.y) * 3);
    if (!s.backend->ReadScreen({0, 0, size.x, size.y}, rgb.data())) {
        s.error = "the last frame could not be read back";
        LogError("render: %s", s.error.c_str());
        return false;
    }
    std::string error;
    if (!WritePngRgb(path, size.x, size.y, rgb.data(), error)) {
        s.error = error;
        LogError("render: %s", error.c_str());
        return false;
    }
    return true;
}

bool Renderer::ReadScreenPixels(glm::ivec4 rect, std::span<uint8_t> rgb) {
    RenderState& s = S();
    if (!s.initialized || s.backend->isNull()) return false;
    const glm::ivec2 size = s.backend->drawableSize();
    if (rect.x < 0 || rect.y < 0 || rect.z <= 0 || rect.w <= 0 || rect.x + rect.z > size.x || rect.y + rect.w > size.y)
        return false;
    if (rgb.size() < static_cast<size_t>(rect.z) * static_cast<size_t>(rect.w) * 3) return false;
    return s.backend->ReadScreen(rect, rgb.data());
}

// Accepts sides from 1 to 8192. Failure returns 0, which is also the white texture, so a caller
// that ignores it still draws something.
TextureId Renderer::CreateTexture(int width, int height, TextureFormat format, const void* pixels) {
    RenderState& s = S();
    if (!s.initialized) {
        LogError("render: CreateTexture before Renderer::Init");
        return 0;
    }
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
        LogError("render: a %dx%d texture is not possible", width, height);
        return 0;
    }
    TextureEntry entry;
    entry.alive = true;
    entry.width = width;
    entry.height = height;
    entry.format = format;
    entry.backend = s.backend->CreateTexture(width, height, format, pixels);
    return AddTexture(entry);
}

void Renderer::UpdateTexture(TextureId texture, int x, int y, int width, int height, const void* pixels) {
    TextureEntry* t = FindTexture(texture);
    // Id 0 has a live table row, so FindTexture alone would let the shared white entry through.
    if (!t || texture == 0 || t->ownedByTarget || !pixels) {
        LogWarning("render: UpdateTexture on texture %u that cannot be written", texture);
        return;
    }
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > t->width || y + height > t->height) {
        LogWarning("render: UpdateTexture rectangle %d,%d %dx%d outside the %dx%d texture %u", x, y, width, height,
                   t->width, t->height, texture);
        return;
    }
    // The pixels are taken to be in the format the texture was created with; no conversion is
    // done.
    S().backend->UpdateTexture(t->backend, x, y, width, height, t->format, pixels);
}

void Renderer::DestroyTexture(TextureId texture) {
    TextureEntry* t = FindTexture(texture);
    if (!t || texture == 0 || t->ownedByTarget) return;
    S().backend->DestroyTexture(t->backend);
    RemoveTexture(texture);
}

// Copies triangles into the queue for PresentFrame. The texture is resolved to its handle now but
// drawn then, so it should live until the frame is presented.
void Renderer::DrawUi(const UiVertex* vertices, size_t count, TextureId texture) {
    RenderState& s = S();
    if (!s.initialized || !vertices) return;
    if (count % 3 != 0) {
        if (!s.warnedUiOdd) LogWarning("render: DrawUi with %zu vertices, not whole triangles; the rest is dropped", count);
        s.warnedUiOdd = true;
        // Drops the incomplete triangle at the end: 8 vertices become 6.
        count -= count % 3;
    }
    if (count == 0) return;
    uint32_t handle = 0;
    bool isAlpha = false;
    ResolveTexture(texture, handle, isAlpha);
    const auto first = static_cast<uint32_t>(s.uiVertices.size());
    s.uiVertices.insert(s.uiVertices.end(), vertices, vertices + count);
    if (!s.uiCommands.empty()) {
        UiCommand& last = s.uiCommands.back();
        // Extends only the newest command, because later UI must cover earlier UI. Two 6-vertex
        // quads with the same texture and clip become one draw of 12; a different texture between
        // them gives three draws.
        if (last.texture == handle && last.textureIsAlpha == isAlpha && last.clip == s.uiClip &&
            last.first + last.count == first) {
            last.count += static_cast<uint32_t>(count);
            return;
        }
    }
    s.uiCommands.push_back({handle, isAlpha, s.uiClip, first, static_cast<uint32_t>(count)});
}

// Applies to later DrawUi calls until it is changed or the frame is presented. A width or height
// of zero or less removes the clip.
void Renderer::SetUiClip(glm::ivec4 rect) { S().uiClip = rect.z > 0 && rect.w > 0 ? rect : glm::ivec4(0); }

// Ids count up and are not reused, so an old id cannot remove somebody else's overlay. Overlays
// run in the order they were added.
int Renderer::AddOverlay(std::function<void()> draw) {
    RenderState& s = S();
    const int id = s.nextOverlay++;
    s.overlays.push_back({id, std::move(draw)});
    return id;
}

void Renderer::RemoveOverlay(int id) {
    auto& o = S().overlays;
    o.erase(std::remove_if(o.begin(), o.end(), [id](const Overlay& e) { return e.id == id; }), o.end());
}

TextureId Renderer::softDotTexture() { return S().softDot; }
