// The OpenGL ES 3.0 backend: an SDL2 window with a GLES 3.0 context. The screen cameras and
// the UI draw into an off-screen frame buffer that is copied to the window at Present, so
// the last frame stays readable for screenshots and tests.

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/render/gl_api.h"
#include "platform/render/render_internal.h"

namespace {

// Draws the game through OpenGL ES: it opens the SDL window and context, keeps textures, meshes
// and render targets in handle tables, and draws views, particles and the UI. A frame runs
// BeginFrame, then for each view BeginView with its draws, then DrawUi and Present. Draws take the
// program, uniforms and culling side set by the latest BeginView, and the data placed by the
// latest UploadInstances or UploadParticles. Creation and Restore share the same Make helpers, so
// an object can be rebuilt under its old handle. GL calls go through the function table gl_, which
// LoadFunctions must fill first.
constexpr const char* kWorldVertexShader = R"(#version 300 es
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec2 aUv;
layout(location = 4) in vec4 aModel0;
layout(location = 5) in vec4 aModel1;
layout(location = 6) in vec4 aModel2;
layout(location = 7) in vec4 aModel3;
uniform mat4 uView;
uniform mat4 uProjection;
uniform vec4 uBend;
uniform int uBendOn;
out vec3 vNormal;
out vec4 vColor;
out vec2 vUv;
out float vDistance;
void main() {
    mat4 model = mat4(aModel0, aModel1, aModel2, aModel3);
    vec4 viewPosition = uView * (model * vec4(aPosition, 1.0));
    vDistance = length(viewPosition.xyz);
    if (uBendOn != 0) {
        // The curve grows with the square of the distance ahead, past each bias.
        float ahead = -viewPosition.z;
        float dx = max(ahead - uBend.z, 0.0);
        float dy = max(ahead - uBend.w, 0.0);
        viewPosition.x += uBend.x * dx * dx;
        viewPosition.y += uBend.y * dy * dy;
    }
    gl_Position = uProjection * viewPosition;
    vNormal = transpose(inverse(mat3(model))) * aNormal;
    vColor = aColor;
    vUv = aUv;
}
)";

// Texture, vertex colour and material colour are multiplied, then lit, then fogged. A one-channel
// texture counts as white with its red value as alpha. The normal is turned round on back faces,
// so both sides of a double-sided mesh are lit properly, and one of nearly zero length becomes
// straight up rather than dividing by zero. The fog factor is 1 at the near end of the range and 0
// at the far end: with a range of 20 to 100, a distance of 60 gives 40 / 80 = 0.5.
constexpr const char* kWorldFragmentShader = R"(#version 300 es
precision highp float;
in vec3 vNormal;
in vec4 vColor;
in vec2 vUv;
in float vDistance;
uniform vec4 uColor;
uniform sampler2D uTexture;
uniform int uTextureIsAlpha;
uniform int uLit;
uniform vec3 uLightDirection;
uniform vec3 uLightColor;
uniform vec3 uAmbient;
uniform int uFog;
uniform vec3 uFogColor;
uniform vec2 uFogRange;
out vec4 fragColor;
void main() {
    vec4 texel = texture(uTexture, vUv);
    if (uTextureIsAlpha != 0) texel = vec4(1.0, 1.0, 1.0, texel.r);
    vec4 color = uColor * vColor * texel;
    if (uLit != 0) {
        float len = length(vNormal);
        vec3 n = len > 1e-6 ? vNormal / len : vec3(0.0, 1.0, 0.0);
        if (!gl_FrontFacing) n = -n;
        color.rgb *= uAmbient + uLightColor * max(dot(n, uLightDirection), 0.0);
    }
    if (uFog != 0) {
        float f = clamp((uFogRange.y - vDistance) / max(uFogRange.y - uFogRange.x, 1e-4), 0.0, 1.0);
        color.rgb = mix(uFogColor, color.rgb, f);
    }
    fragColor = color;
}
)";

// Needs no vertex buffer: the corners come from gl_VertexID. Each corner is carried back to the
// far plane through the inverse matrix, and the result is used as a direction; the fragment shader
// normalizes it, since interpolated directions do not keep unit length.
constexpr const char* kSkyVertexShader = R"(#version 300 es
uniform mat4 uInverseViewProjection;
out vec3 vDirection;
void main() {
    // One triangle covering the screen: (-1,-1), (3,-1), (-1,3).
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
    gl_Position = vec4(p, 0.0, 1.0);
    vec4 far = uInverseViewProjection * vec4(p, 1.0, 1.0);
    vDirection = far.xyz / far.w;
}
)";

// The gradient uses the square root of the height, so it leaves the horizon colour quickly: a
// height of 0.25 is already halfway to the zenith. With a texture, a direction 30 degrees up has
// up = 0.5 and asin(up) a third of a quarter turn, so v = 2/3. Below the horizon step() gives 0
// and only the plain horizon colour remains.
constexpr const char* kSkyFragmentShader = R"(#version 300 es
precision highp float;
in vec3 vDirection;
uniform vec4 uZenith;
uniform vec4 uHorizon;
uniform sampler2D uTexture;
uniform int uHasTexture;
uniform int uTextureIsAlpha;
uniform float uTurns;
out vec4 fragColor;
void main() {
    vec3 d = normalize(vDirection);
    float up = clamp(d.y, 0.0, 1.0);
    vec3 color = mix(uHorizon.rgb, uZenith.rgb, sqrt(up));
    if (uHasTexture != 0) {
        // Wrapped around the horizontal circle; the top row at the zenith, the bottom one at
        // the horizon.
        float u = fract(atan(d.x, d.z) / 6.2831853 + uTurns);
        float v = clamp(1.0 - asin(up) / 1.5707963, 0.0, 1.0);
        vec4 texel = texture(uTexture, vec2(u, v));
        if (uTextureIsAlpha != 0) texel = vec4(1.0, 1.0, 1.0, texel.r);
        color = mix(color, texel.rgb, texel.a * step(0.0, d.y));
    }
    fragColor = vec4(color, 1.0);
}
)";

// Positions are in window units with y pointing down; the sign of y is turned for GL. In a 450 by
// 800 window the point (225, 0) gives p = (0, -1) and lands at (0, 1), the middle of the top edge.
constexpr const char* kUiVertexShader = R"(#version 300 es
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform vec2 uScreen;
out vec2 vUv;
out vec4 vColor;
void main() {
    vec2 p = aPosition / uScreen * 2.0 - 1.0;
    gl_Position = vec4(p.x, -p.y, 0.0, 1.0);
    vUv = aUv;
    vColor = aColor;
}
)";

constexpr const char* kUiFragmentShader = R"(#version 300 es
precision mediump float;
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTexture;
uniform int uTextureIsAlpha;
out vec4 fragColor;
void main() {
    vec4 texel = texture(uTexture, vUv);
    if (uTextureIsAlpha != 0) texel = vec4(1.0, 1.0, 1.0, texel.r);
    fragColor = vColor * texel;
}
)";

// Size and format are stored because MakeTexture needs them to allocate the same storage again
// during Restore.
struct GlTexture {
    GLuint id = 0;
    int width = 0;
    int height = 0;
    TextureFormat format = TextureFormat::rgba8;
    bool alive = false;
    std::vector<uint8_t> copy;  // the pixels, rows from the top, when copies are kept; empty = none
};

// The vertex array remembers the attribute layout and the index buffer, so a draw binds only vao
// and then points the instance attributes.
struct GlMesh {
    GLuint vao = 0;
    GLuint vbo = 0;
    GLuint ibo = 0;
    bool alive = false;
    std::vector<MeshVertex> vertices;  // what was uploaded, when copies are kept
    std::vector<uint32_t> indices;
};

// Owns its frame buffer and depth buffer directly, but its colour picture is an ordinary entry of
// the texture table. FreeTarget releases all three.
struct GlTarget {
    GLuint fbo = 0;
    GLuint depth = 0;
    uint32_t texture = 0;  // handle in the texture table
    int width = 0;
    int height = 0;
    bool alive = false;
};

// Slot tables: handle = index + 1, freed slots are reused.
template <class T>
struct Table {
    std::vector<T> items;
    std::vector<uint32_t> freeList;
    // Takes the last freed slot first. With three items and slot 1 freed, the next Add returns
    // handle 2 and the vector does not grow; otherwise the new size is itself the handle. The item
    // must have alive set, or Get will not find it.
    uint32_t Add(T&& item) {
        if (!freeList.empty()) {
            uint32_t index = freeList.back();
            freeList.pop_back();
            items[index] = std::move(item);
            return index + 1;
        }
        items.push_back(std::move(item));
        return static_cast<uint32_t>(items.size());
    }
    // Gives null for handle 0, a handle past the end or a freed slot, which is how the public
    // methods ignore bad handles. The pointer goes into the vector, so it must not be held across
    // an Add, which may move the items.
    T* Get(uint32_t handle) {
        if (handle == 0 || handle > items.size() || !items[handle - 1].alive) return nullptr;
        return &items[handle - 1];
    }
    // The handle must be live: nothing is checked here, and a second removal would put the same
    // slot on the free list twice. Assigning T{} clears alive and drops any copies; GL objects
    // must be deleted by the caller before this, as their names are lost here.
    void Remove(uint32_t handle) {
        items[handle - 1] = T{};
        freeList.push_back(handle - 1);
    }
};

// Uniform locations start at -1, which GL silently ignores when a uniform is set. They belong to
// one linked program, so CreatePrograms looks them up again after each link.
struct WorldProgram {
    GLuint id = 0;
    GLint view = -1, projection = -1, bend = -1, bendOn = -1, color = -1, texture = -1, textureIsAlpha = -1,
          lit = -1, lightDirection = -1, lightColor = -1, ambient = -1, fog = -1, fogColor = -1, fogRange = -1;
};
struct SkyProgram {
    GLuint id = 0;
    GLint inverseViewProjection = -1, zenith = -1, horizon = -1, texture = -1, hasTexture = -1,
          textureIsAlpha = -1, turns = -1;
};
struct UiProgram {
    GLuint id = 0;
    GLint screen = -1, texture = -1, textureIsAlpha = -1;
};

class GlBackend final : public Backend {
public:
    // The class is final, so this virtual call reaches the Shutdown below. Calling it after an
    // explicit Shutdown is harmless, because each part is released only while its pointer or flag
    // is set.
    ~GlBackend() override { Shutdown(); }

    bool Init(const RenderOptions& options, std::string& error) override {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = std::string("SDL could not start its video subsystem: ") + SDL_GetError();
            return false;
        }
        videoStarted_ = true;
        // The result is only remembered, not treated as an error: the renderer starts without
        // controllers too, and Shutdown stops them only if they were started.
        padsStarted_ = StartGameControllers();
        // The GL attributes must be set before the window is created, as SDL uses them to choose
        // the window's pixel format.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);  // the scene has its own depth buffer

        // HiDPI is allowed, so the drawable may have more pixels than the window has units. That
        // is why windowSize and drawableSize are kept apart and DrawUi scales its clip rectangles.
        Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_SHOWN;
        if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
        const int width = options.width > 0 ? options.width : 450;
        const int height = options.height > 0 ? options.height : 800;
        window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                   height, flags);
        if (!window_) {
            error = std::string("SDL could not open a window: ") + SDL_GetError();
            Shutdown();
            return false;
        }
        context_ = SDL_GL_CreateContext(window_);
        if (!context_) {
            error = std::string("SDL could not create an OpenGL ES 3.0 context: ") + SDL_GetError();
            Shutdown();
            return false;
        }
        if (SDL_GL_MakeCurrent(window_, context_) != 0) {
            error = std::string("SDL could not make the GL context current: ") + SDL_GetError();
            Shutdown();
            return false;
        }
        // Must be set before the first texture is made, since CreateTexture reads it to decide
        // whether the white texture keeps the bytes Restore needs.
        keepCopies_ = options.keepGpuCopies;
        if (!LoadFunctions(error) || !CheckVersion(error) || !CreatePrograms(error)) {
            Shutdown();
            return false;
        }
        GLint maxSamples = 0;
        gl_.GetIntegerv(GL_MAX_SAMPLES, &maxSamples);
        // Clamped to what the driver offers: a request for 8 with a maximum of 4 gives 4. A
        // negative request becomes 0, and a single sample is the same as none, so 1 becomes 0
        // below. From then on a nonzero samples_ means the scene needs resolving.
        samples_ = std::min(std::max(options.multisample, 0), static_cast<int>(maxSamples));
        if (samples_ < 2) samples_ = 0;
        if (options.vsync) SDL_GL_SetSwapInterval(1);  // refused by some drivers (offscreen): fine
        // The scene buffers are not made here; sceneSize_ is still (0, 0), so the first BeginFrame
        // creates them at the real drawable size.
        CreateBuffers();
        const uint32_t white = 0xffffffffu;
        // A single opaque white pixel that BindTexture uses for draws without a texture.
        // Multiplying by it changes nothing, so the shaders need no untextured variant.
        whiteTexture_ = CreateTexture(1, 1, TextureFormat::rgba8, &white);
        // GL keeps an error until it is asked for, so this one check covers the buffers and the
        // texture made above.
        if (gl_.GetError() != GL_NO_ERROR) {
            error = "OpenGL reported an error while setting up the renderer";
            Shutdown();
            return false;
        }
        return true;
    }

    // GL objects go first, while the context still exists, then the context, the window and last
    // the SDL subsystems. Clearing the pointers and flags lets a later call pass over what is
    // already gone.
    void Shutdown() override {
        if (context_) {
            for (auto& m : meshes_.items)
                if (m.alive) FreeMesh(m);
            // Targets are freed before the textures: FreeTarget removes its colour texture from
            // the table, so the loop below does not meet it again.
            for (auto& t : targets_.items)
                if (t.alive) FreeTarget(t);
            for (auto& t : textures_.items)
                if (t.alive) gl_.DeleteTextures(1, &t.id);
            DeleteShared();
            SDL_GL_DeleteContext(context_);
            context_ = nullptr;
        }
        meshes_ = {};
        targets_ = {};
        textures_ = {};
        if (window_) {
            SDL_DestroyWindow(window_);
            window_ = nullptr;
        }
        if (padsStarted_) {
            StopGameControllers();
            padsStarted_ = false;
        }
        if (videoStarted_) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            videoStarted_ = false;
        }
        // The function pointers were obtained for the context just deleted; a new Init loads them
        // again.
        gl_ = {};
    }

    bool isNull() const override { return false; }

    // Drains the whole event queue. quit is only ever set to true here, so the caller must clear
    // it beforehand. The fullscreen switch is handled per event, so two toggles in one batch
    // cancel out.
    void PumpEvents(bool& quit) override {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            bool toggle = false;
            if (FeedSdlEvent(event, window_, toggle)) quit = true;
            if (toggle) SetFullscreen(!fullscreen());
        }
    }

    glm::ivec2 windowSize() const override {
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        return {w, h};
    }
    // At least 1 by 1, because a window may report a size of zero and a frame buffer of that size
    // could not be complete. It also keeps the size different from the (0, 0) that marks a missing
    // scene.
    glm::ivec2 drawableSize() const override {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window_, &w, &h);
        return {std::max(w, 1), std::max(h, 1)};
    }
    void SetFullscreen(bool on) override {
        SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    }
    bool fullscreen() const override {
        // The desktop fullscreen value in SDL contains the plain fullscreen bit, so testing for
        // any common bit recognizes both kinds.
        return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    }

    // --- textures

    uint32_t CreateTexture(int width, int height, TextureFormat format, const void* pixels) override {
        return NewTexture(width, height, format, pixels, keepCopies_);
    }

    // Replaces a rectangle of an existing texture; the storage is neither resized nor reformatted.
    // The format must be the one the texture was made with, since it also gives the pixel size
    // used to address the copy. An unknown handle is ignored.
    void UpdateTexture(uint32_t handle, int x, int y, int width, int height, TextureFormat format,
                       const void* pixels) override {
        GlTexture* t = textures_.Get(handle);
        if (!t) return;
        gl_.BindTexture(GL_TEXTURE_2D, t->id);
        // Source rows are tightly packed. With GL's default alignment of 4, an r8 row 3 pixels
        // wide would be read as 4 bytes and each following row would shift.
        gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl_.TexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, format == TextureFormat::r8 ? GL_RED : GL_RGBA,
                          GL_UNSIGNED_BYTE, pixels);
        // Keeps the copy in step with the GPU, otherwise Restore would bring back the old picture.
        // The source advances by the rectangle's width, the copy by the texture's: in a 64 wide
        // rgba8 texture with x = 8 and y = 2, the second row starts at byte (3 * 64 + 8) * 4 =
        // 800.
        if (!t->copy.empty()) {
            const size_t pixel = format == TextureFormat::r8 ? 1 : 4;
            const auto* src = static_cast<const uint8_t*>(pixels);
            for (int row = 0; row < height; ++row)
                std::memcpy(&t->copy[(static_cast<size_t>(y + row) * static_cast<size_t>(t->width) + static_cast<size_t>(x)) * pixel],
                            src + static_cast<size_t>(row) * static_cast<size_t>(width) * pixel,
                            static_cast<size_t>(width) * pixel);
        }
    }

    void DestroyTexture(uint32_t handle) override {
        GlTexture* t = textures_.Get(handle);
        if (!t) return;
        gl_.DeleteTextures(1, &t->id);
        textures_.Remove(handle);
    }

    // --- meshes

    uint32_t CreateMesh(const MeshVertex* vertices, size_t vertexCount, const uint32_t* indices,
                        size_t indexCount) override {
        GlMesh m;
        m.alive = true;
        MakeMeshObjects(m);
        // Added before the upload because UpdateMesh finds the mesh by its handle; that way
        // creation and later updates fill the copies and buffers through the same code.
        const uint32_t handle = meshes_.Add(std::move(m));
        UpdateMesh(handle, vertices, vertexCount, indices, indexCount);
        return handle;
    }

    // Replaces the whole contents, and the counts may differ from the last time. The mesh does not
    // store an index count for drawing, so the caller has to pass a matching one to DrawMesh.
    void UpdateMesh(uint32_t handle, const MeshVertex* vertices, size_t vertexCount, const uint32_t* indices,
                    size_t indexCount) override {
        GlMesh* m = meshes_.Get(handle);
        if (!m) return;
        // Same-sized updates reuse the copies' storage: no allocation in a steady frame.
        if (keepCopies_) {
            m->vertices.assign(vertices, vertices + vertexCount);
            if (indices) m->indices.assign(indices, indices + indexCount);
            else m->indices.clear();
        }
        UploadMesh(*m, vertices, vertexCount, indices, indexCount);
    }

    void DestroyMesh(uint32_t handle) override {
        GlMesh* m = meshes_.Get(handle);
        if (!m) return;
        FreeMesh(*m);
        meshes_.Remove(handle);
    }

    // --- render targets

    uint32_t CreateTarget(int width, int height) override {
        GlTarget t;
        t.alive = true;
        t.width = width;
        t.height = height;
        // A target's picture is drawn afresh every frame: its texture keeps no copy.
        t.texture = NewTexture(width, height, TextureFormat::rgba8, nullptr, false);
        // Making the objects leaves frame buffer 0 bound, so a target created between BeginView
        // and its draws would send those draws elsewhere; create targets outside a view.
        if (!MakeTargetObjects(t)) {
            FreeTarget(t);
            return 0;
        }
        return targets_.Add(std::move(t));
    }

    // A browser may take the context at any time and give a fresh one back: every object is made
    // again from the copies, under the same handles, so the front notices nothing.
    bool Restore(std::string& error) override {
        if (!keepCopies_) {
            error = "the renderer kept no copies of its textures and meshes";
            return false;
        }
        // The old names mean nothing in the new context; deleting them frees the GL layer's
        // records of them (errors from that are dropped below).
        for (auto& t : textures_.items)
            if (t.alive) gl_.DeleteTextures(1, &t.id);
        for (auto& m : meshes_.items) {
            if (!m.alive) continue;
            gl_.DeleteVertexArrays(1, &m.vao);
            gl_.DeleteBuffers(1, &m.vbo);
            gl_.DeleteBuffers(1, &m.ibo);
        }
        for (auto& t : targets_.items) {
            if (!t.alive) continue;
            gl_.DeleteFramebuffers(1, &t.fbo);
            gl_.DeleteRenderbuffers(1, &t.depth);
        }
        // Also forgets the scene and sets its size to (0, 0), so the next BeginFrame makes it
        // anew. Until then ReadScreen returns false.
        DeleteShared();
        // Empties the error queue so the check at the end sees only errors from the rebuilding.
        // The limit of 64 keeps a context that reports errors without end from hanging the loop.
        for (int i = 0; i < 64 && gl_.GetError() != GL_NO_ERROR; ++i) {
        }
        if (!CreatePrograms(error)) return false;
        CreateBuffers();
        // A texture with no copy, such as that of a render target, gets storage of the right size
        // but undefined contents until it is drawn to.
        for (auto& t : textures_.items)
            if (t.alive) MakeTexture(t, t.copy.empty() ? nullptr : t.copy.data());
        for (auto& m : meshes_.items) {
            if (!m.alive) continue;
            MakeMeshObjects(m);
            UploadMesh(m, m.vertices.data(), m.vertices.size(), m.indices.empty() ? nullptr : m.indices.data(),
                       m.indices.size());
        }
        for (auto& t : targets_.items)
            if (t.alive && !MakeTargetObjects(t)) {
                error = "a render target could not be made again";
                return false;
            }
        if (gl_.GetError() != GL_NO_ERROR) {
            error = "OpenGL reported an error while making the GPU objects again";
            return false;
        }
        return true;
    }


    void DestroyTarget(uint32_t handle) override {
        GlTarget* t = targets_.Get(handle);
        if (!t) return;
        FreeTarget(*t);
        targets_.Remove(handle);
    }

    uint32_t TargetTexture(uint32_t handle) override {
        GlTarget* t = targets_.Get(handle);
        return t ? t->texture : 0;
    }

    // The rectangle is (x, y, width, height) counted from the top left. Targets are stored top row
    // first, so rows are passed on in the order GL gives them.
    bool ReadTarget(uint32_t handle, glm::ivec4 rect, uint8_t* rgb) override {
        GlTarget* t = targets_.Get(handle);
        if (!t) return false;
        return ReadFramebuffer(t->fbo, t->height, rect, rgb, true);
    }

    // --- the frame

    void BeginFrame() override {
        const glm::ivec2 size = drawableSize();
        if (size != sceneSize_) CreateScene(size);
        gl_.BindFramebuffer(GL_FRAMEBUFFER, sceneFbo_);
        gl_.Viewport(0, 0, size.x, size.y);
        // Scissor and depth mask also limit glClear. DrawUi leaves depth writing off, so without
        // turning it on here the depth of the last frame would survive the clear.
        gl_.Disable(GL_SCISSOR_TEST);
        gl_.DepthMask(GL_TRUE);
        gl_.ClearColor(0, 0, 0, 1);
        gl_.ClearDepthf(1);
        gl_.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    // Selects where to draw, clears it as the camera asks, draws the sky and loads the values
    // shared by the draws of this view. Those draws then set only what depends on their material.
    void BeginView(const ViewParams& view) override {
        GLuint fbo = sceneFbo_;
        if (view.target) {
            GlTarget* t = targets_.Get(view.target);
            if (!t) return;
            fbo = t->fbo;
        }
        gl_.BindFramebuffer(GL_FRAMEBUFFER, fbo);
        gl_.Viewport(0, 0, view.size.x, view.size.y);
        gl_.Disable(GL_SCISSOR_TEST);
        gl_.Disable(GL_BLEND);
        // Targets are drawn upside down so that their first row in memory is the top of the
        // picture, as for every texture made from pixels; the UI can then show them as they are.
        const bool flip = view.target != 0;
        // The extra matrix negates y after projection. It is also handed to DrawSky, so sky and
        // meshes of a target are turned the same way.
        const glm::mat4 projection = flip ? glm::mat4(1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1) * view.projection
                                          : view.projection;
        gl_.DepthMask(GL_TRUE);
        GLbitfield clear = 0;
        // A skybox view without a sky material falls back to its clear colour. With one, the
        // colour is left alone because the sky covers the whole view, while depth is cleared
        // unless the mode is nothing.
        if (view.clear == CameraClear::solidColor || (view.clear == CameraClear::skybox && !view.sky)) {
            gl_.ClearColor(view.clearColor.r, view.clearColor.g, view.clearColor.b, view.clearColor.a);
            clear |= GL_COLOR_BUFFER_BIT;
        }
        if (view.clear != CameraClear::nothing) clear |= GL_DEPTH_BUFFER_BIT;
        if (clear) gl_.Clear(clear);
        if (view.clear == CameraClear::skybox && view.sky) DrawSky(view, projection);

        // The view mirrors z (the camera looks along +z), so front faces wind clockwise;
        // the flip of a target mirrors once more.
        gl_.FrontFace(flip ? GL_CCW : GL_CW);
        gl_.CullFace(GL_BACK);
        // DrawSky turns the depth test off and switches programs, so the state for meshes has to
        // be set after it.
        gl_.Enable(GL_DEPTH_TEST);
        gl_.DepthFunc(GL_LEQUAL);
        gl_.UseProgram(world_.id);
        gl_.UniformMatrix4fv(world_.view, 1, GL_FALSE, &view.view[0][0]);
        gl_.UniformMatrix4fv(world_.projection, 1, GL_FALSE, &projection[0][0]);
        // x and y are the strength of the curve sideways and upwards, z and w the distances at
        // which each begins. With x = 0.001 and z = 10, a vertex 30 ahead shifts by 0.001 * 20 *
        // 20 = 0.4 in view space.
        gl_.Uniform4f(world_.bend, view.bend.x, view.bend.y, view.bend.z, view.bend.w);
        // Only remembered: the uniforms for bend and fog are set in ApplyMaterial, where the
        // view's switch is combined with the material's own.
        viewBendOn_ = view.bendOn;
        viewFogOn_ = view.fogOn;
        gl_.Uniform3f(world_.lightDirection, view.lightDirection.x, view.lightDirection.y, view.lightDirection.z);
        gl_.Uniform3f(world_.lightColor, view.lightColor.r, view.lightColor.g, view.lightColor.b);
        gl_.Uniform3f(world_.ambient, view.ambient.r, view.ambient.g, view.ambient.b);
        gl_.Uniform3f(world_.fogColor, view.fogColor.r, view.fogColor.g, view.fogColor.b);
        // The vertex shader measures the fog distance before it bends the position, so the curve
        // does not change how much fog a vertex gets.
        gl_.Uniform2f(world_.fogRange, view.fogStart, view.fogEnd);
        gl_.Uniform1i(world_.texture, 0);
        gl_.ActiveTexture(GL_TEXTURE0);
    }

    // Each call replaces instanceBase_, so meshes that use these matrices must be drawn before the
    // next upload. Aligning to a whole matrix keeps the offset a multiple of 64 bytes.
    void UploadInstances(const glm::mat4* matrices, int count) override {
        if (count <= 0) return;
        gl_.BindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
        instanceBase_ = Stream(GL_ARRAY_BUFFER, instanceStream_, matrices, static_cast<size_t>(count) * sizeof(glm::mat4),
                               sizeof(glm::mat4));
    }

    void DrawMesh(uint32_t handle, int indexCount, const DrawMaterial& material, int firstInstance,
                  int instanceCount) override {
        GlMesh* m = meshes_.Get(handle);
        if (!m || indexCount <= 0 || instanceCount <= 0) return;
        ApplyMaterial(material);
        gl_.BindVertexArray(m->vao);
        gl_.BindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
        // OpenGL ES 3.0 has no draw call with a first instance, so the attribute pointers are
        // moved instead. With the upload at 6400 and firstInstance 3, the matrices start at 6400 +
        // 3 * 64 = 6592, and the four columns follow 16 bytes apart. The instance buffer must be
        // bound, as each pointer call records the current one.
        const size_t base = static_cast<size_t>(instanceBase_) + static_cast<size_t>(firstInstance) * sizeof(glm::mat4);
        for (GLuint i = 0; i < 4; ++i)
            gl_.VertexAttribPointer(4 + i, 4, GL_FLOAT, GL_FALSE, sizeof(glm::mat4),
                                    reinterpret_cast<void*>(base + i * sizeof(glm::vec4)));
        gl_.DrawElementsInstanced(GL_TRIANGLES, indexCount, GL_UNSIGNED_INT, nullptr, instanceCount);
        gl_.BindVertexArray(0);
    }

    // Expects four vertices per quad, in order around its edge, as the index pattern cuts each
    // quad along the line from corner 0 to corner 2. DrawParticles then picks ranges of quads from
    // this upload.
    void UploadParticles(const ParticleVertex* vertices, int quadCount) override {
        if (quadCount <= 0) return;
        EnsureParticleIndices(quadCount);
        gl_.BindVertexArray(0);
        gl_.BindBuffer(GL_ARRAY_BUFFER, particleVbo_);
        const GLintptr base = Stream(GL_ARRAY_BUFFER, particleStream_, vertices,
                                     static_cast<size_t>(quadCount) * 4 * sizeof(ParticleVertex), sizeof(ParticleVertex));
        // The quads' indices count from 0: the array's attributes start where this upload does.
        gl_.BindVertexArray(particleVao_);
        PointParticleAttributes(base);
        gl_.BindVertexArray(0);
    }

    void DrawParticles(const DrawMaterial& material, int firstQuad, int quadCount) override {
        if (quadCount <= 0) return;
        ApplyMaterial(material);
        // Has to follow ApplyMaterial, which may have switched culling on for a single-sided
        // material.
        gl_.Disable(GL_CULL_FACE);  // billboards always face the camera, whatever their winding
        gl_.BindVertexArray(particleVao_);
        // Attributes off in this array read these constants: no normal, an identity model.
        gl_.VertexAttrib3f(1, 0, 1, 0);
        gl_.VertexAttrib4f(4, 1, 0, 0, 0);
        gl_.VertexAttrib4f(5, 0, 1, 0, 0);
        gl_.VertexAttrib4f(6, 0, 0, 1, 0);
        gl_.VertexAttrib4f(7, 0, 0, 0, 1);
        // The start is a byte offset into the index buffer: firstQuad 10 gives 10 * 6 * 4 = 240.
        gl_.DrawElements(GL_TRIANGLES, quadCount * 6, GL_UNSIGNED_INT,
                         reinterpret_cast<void*>(static_cast<size_t>(firstQuad) * 6 * sizeof(uint32_t)));
        gl_.BindVertexArray(0);
    }

    // Draws over the finished views, in command order and without depth, so later commands cover
    // earlier ones. It sets all the state it needs because the last view may have ended on a
    // target or an additive material.
    void DrawUi(const UiVertex* vertices, size_t vertexCount, const UiCommand* commands,
                size_t commandCount) override {
        if (vertexCount == 0 || commandCount == 0) return;
        gl_.BindFramebuffer(GL_FRAMEBUFFER, sceneFbo_);
        gl_.Viewport(0, 0, sceneSize_.x, sceneSize_.y);
        gl_.Disable(GL_DEPTH_TEST);
        gl_.Disable(GL_CULL_FACE);
        gl_.DepthMask(GL_FALSE);
        gl_.Enable(GL_BLEND);
        gl_.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        gl_.UseProgram(ui_.id);
        const glm::ivec2 window = windowSize();
        // Layout is in window units even on a HiDPI screen; the viewport stretches it over the
        // scene's pixels. The minimum of 1 avoids a division by zero in the shader.
        gl_.Uniform2f(ui_.screen, static_cast<float>(std::max(window.x, 1)), static_cast<float>(std::max(window.y, 1)));
        gl_.Uniform1i(ui_.texture, 0);
        gl_.ActiveTexture(GL_TEXTURE0);
        gl_.BindVertexArray(uiVao_);
        gl_.BindBuffer(GL_ARRAY_BUFFER, uiVbo_);
        // The byte offset is turned into a vertex number, which works without remainder because
        // the stream was aligned to the vertex size. The attribute pointers can thus stay at 0.
        const auto firstVertex = static_cast<GLint>(
            Stream(GL_ARRAY_BUFFER, uiStream_, vertices, vertexCount * sizeof(UiVertex), sizeof(UiVertex)) /
            static_cast<GLintptr>(sizeof(UiVertex)));
        // Clip rectangles come in window pixels; the picture may have more pixels (HiDPI).
        const float sx = static_cast<float>(sceneSize_.x) / static_cast<float>(std::max(window.x, 1));
        const float sy = static_cast<float>(sceneSize_.y) / static_cast<float>(std::max(window.y, 1));
        for (size_t i = 0; i < commandCount; ++i) {
            const UiCommand& c = commands[i];
            // A clip without positive width and height means no clipping, not that nothing is
            // drawn.
            if (c.clip.z > 0 && c.clip.w > 0) {
                gl_.Enable(GL_SCISSOR_TEST);
                const int x = static_cast<int>(static_cast<float>(c.clip.x) * sx);
                const int w = static_cast<int>(static_cast<float>(c.clip.z) * sx);
                const int h = static_cast<int>(static_cast<float>(c.clip.w) * sy);
                // Scissor boxes count from the bottom of the picture. With a scene 1600 high, sy =
                // 2 and a clip at y = 100 with height 50, h is 100 and y is 1600 - 200 - 100 =
                // 1300.
                const int y = sceneSize_.y - static_cast<int>(static_cast<float>(c.clip.y) * sy) - h;
                gl_.Scissor(x, y, w, h);
            } else {
                gl_.Disable(GL_SCISSOR_TEST);
            }
            BindTexture(c.texture);
            gl_.Uniform1i(ui_.textureIsAlpha, c.textureIsAlpha ? 1 : 0);
            gl_.DrawArrays(GL_TRIANGLES, firstVertex + static_cast<GLint>(c.first), static_cast<GLsizei>(c.count));
        }
        // Left on, the last clip would also cut the blits and clears that follow.
        gl_.Disable(GL_SCISSOR_TEST);
        gl_.BindVertexArray(0);
    }

    // The window's buffer is undefined after a swap, so the whole picture is copied each time. The
    // scene buffer itself is untouched and can still be read afterwards.
    void Present() override {
        const GLuint picture = ResolvedScene();
        gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, picture);
        gl_.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        gl_.Disable(GL_SCISSOR_TEST);
        gl_.BlitFramebuffer(0, 0, sceneSize_.x, sceneSize_.y, 0, 0, sceneSize_.x, sceneSize_.y,
                            GL_COLOR_BUFFER_BIT, GL_NEAREST);
        gl_.BindFramebuffer(GL_FRAMEBUFFER, 0);
        SDL_GL_SwapWindow(window_);
    }

    // Reads the last drawn picture, resolving it first when multisampled, and fails if no scene
    // exists yet. Rows come out top first although the scene is stored bottom first.
    bool ReadScreen(glm::ivec4 rect, uint8_t* rgb) override {
        if (!sceneFbo_) return false;
        return ReadFramebuffer(ResolvedScene(), sceneSize_.y, rect, rgb, false);
    }

private:
    // Bytes of a whole texture, rows tightly packed.
    static size_t TextureBytes(int width, int height, TextureFormat format) {
        return static_cast<size_t>(width) * static_cast<size_t>(height) * (format == TextureFormat::r8 ? 1 : 4);
    }

    // With a copy wanted but no pixels given, the copy is still created at full size: an empty one
    // would mean no copy, and later updates would be lost to Restore.
    uint32_t NewTexture(int width, int height, TextureFormat format, const void* pixels, bool keepCopy) {
        GlTexture t;
        t.width = width;
        t.height = height;
        t.format = format;
        t.alive = true;
        if (keepCopy) {
            const size_t bytes = TextureBytes(width, height, format);
            const auto* from = static_cast<const uint8_t*>(pixels);
            if (from) t.copy.assign(from, from + bytes);
            else t.copy.assign(bytes, 0);  // later updates fill it, as they fill the texture
        }
        MakeTexture(t, pixels);
        return textures_.Add(std::move(t));
    }

    // Makes a new GL texture from the record's size and format and overwrites its id, so any old
    // name must have been deleted before. Null pixels allocate storage only.
    void MakeTexture(GlTexture& t, const void* pixels) {
        gl_.GenTextures(1, &t.id);
        gl_.BindTexture(GL_TEXTURE_2D, t.id);
        gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        if (t.format == TextureFormat::r8)
            gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_R8, t.width, t.height, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
        else
            gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        // There is only one mip level, and GL's default minifying filter expects a full chain;
        // without this line the texture would be incomplete and could not be sampled.
        gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }

    // Builds the layout only; UploadMesh supplies the data. The attribute numbers must agree with
    // the locations in the world vertex shader. Used on a fresh mesh or after its old GL objects
    // were deleted, as the names are overwritten.
    void MakeMeshObjects(GlMesh& m) {
        gl_.GenVertexArrays(1, &m.vao);
        gl_.GenBuffers(1, &m.vbo);
        gl_.GenBuffers(1, &m.ibo);
        gl_.BindVertexArray(m.vao);
        gl_.BindBuffer(GL_ARRAY_BUFFER, m.vbo);
        const auto stride = static_cast<GLsizei>(sizeof(MeshVertex));
        gl_.EnableVertexAttribArray(0);
        gl_.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(MeshVertex, position)));
        gl_.EnableVertexAttribArray(1);
        gl_.VertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(MeshVertex, normal)));
        gl_.EnableVertexAttribArray(2);
        // Four bytes normalized to 0 to 1, so 255 arrives in the shader as 1.0.
        gl_.VertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(offsetof(MeshVertex, rgba)));
        gl_.EnableVertexAttribArray(3);
        gl_.VertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(MeshVertex, uv)));
        // The model matrix comes per instance; its pointer is set at each draw.
        gl_.BindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
        for (GLuint i = 0; i < 4; ++i) {
            gl_.EnableVertexAttribArray(4 + i);
            // A divisor of 1 advances the matrix once per instance rather than once per vertex.
            gl_.VertexAttribDivisor(4 + i, 1);
        }
        // The index buffer binding is part of the vertex array, so it has to be made while m.vao
        // is bound, and the array is released before anything else can change it.
        gl_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
        gl_.BindVertexArray(0);
    }

    void UploadMesh(const GlMesh& m, const MeshVertex* vertices, size_t vertexCount, const uint32_t* indices,
                    size_t indexCount) {
        // Without this, binding the index buffer below would replace the one recorded in whichever
        // vertex array was still bound.
        gl_.BindVertexArray(0);
        gl_.BindBuffer(GL_ARRAY_BUFFER, m.vbo);
        gl_.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertexCount * sizeof(MeshVertex)), vertices,
                       GL_STATIC_DRAW);
        gl_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
        gl_.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indexCount * sizeof(uint32_t)), indices,
                       GL_STATIC_DRAW);
        gl_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }

    // The depth buffer and frame buffer of a target around its (already made) texture.
    bool MakeTargetObjects(GlTarget& t) {
        gl_.GenRenderbuffers(1, &t.depth);
        gl_.BindRenderbuffer(GL_RENDERBUFFER, t.depth);
        gl_.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, t.width, t.height);
        gl_.GenFramebuffers(1, &t.fbo);
        gl_.BindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        gl_.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures_.Get(t.texture)->id, 0);
        gl_.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depth);
        const GLenum status = gl_.CheckFramebufferStatus(GL_FRAMEBUFFER);
        gl_.BindFramebuffer(GL_FRAMEBUFFER, 0);
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            LogError("render: a %dx%d render target is incomplete (status 0x%x)", t.width, t.height, status);
            return false;
        }
        return true;
    }

    bool LoadFunctions(std::string& error) {
// Expanded once per entry of the function list, it looks up the driver's function by its name with
// gl in front and returns from LoadFunctions at the first one not found, naming it in the error.
#define TRV_GL_LOAD(type, name)                                                      \
    gl_.name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));           \
    if (!gl_.name) {                                                                 \
        error = "the GL driver lacks gl" #name;                                      \
        return false;                                                                \
    }
        TRV_GL_FUNCTIONS(TRV_GL_LOAD)
#undef TRV_GL_LOAD
        return true;
    }

    bool CheckVersion(std::string& error) {
        const char* version = reinterpret_cast<const char*>(gl_.GetString(GL_VERSION));
        const char* renderer = reinterpret_cast<const char*>(gl_.GetString(GL_RENDERER));
        int major = 0;
        // The major number is read from the version text: "OpenGL ES 3.2" gives 3 and passes,
        // while a desktop text starting with "4.6" does not match the pattern and is refused.
        if (!version || std::sscanf(version, "OpenGL ES %d", &major) != 1 || major < 3) {
            error = std::string("an OpenGL ES 3.0 context was asked for, the driver gave: ") +
                    (version ? version : "nothing");
            return false;
        }
        LogInfo("render: %s on %s", version, renderer ? renderer : "?");
        return true;
    }

    // Returns 0 on failure with the driver's log in error, cut to fit the 1024-byte buffer. A
    // shader that compiled belongs to the caller.
    GLuint Compile(GLenum type, const char* source, std::string& error) {
        GLuint shader = gl_.CreateShader(type);
        gl_.ShaderSource(shader, 1, &source, nullptr);
        gl_.CompileShader(shader);
        GLint ok = 0;
        gl_.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[1024] = {};
            gl_.GetShaderInfoLog(shader, sizeof(log), nullptr, log);
            error = std::string("a shader did not compile: ") + log;
            gl_.DeleteShader(shader);
            return 0;
        }
        return shader;
    }

    GLuint Link(const char* vertexSource, const char* fragmentSource, std::string& error) {
        GLuint vs = Compile(GL_VERTEX_SHADER, vertexSource, error);
        if (!vs) return 0;
        GLuint fs = Compile(GL_FRAGMENT_SHADER, fragmentSource, error);
        if (!fs) {
            gl_.DeleteShader(vs);
            return 0;
        }
        GLuint program = gl_.CreateProgram();
        gl_.AttachShader(program, vs);
        gl_.AttachShader(program, fs);
        gl_.LinkProgram(program);
        // An attached shader is only marked for deletion and goes away with its program, so
        // nothing needs to keep the two names.
        gl_.DeleteShader(vs);
        gl_.DeleteShader(fs);
        GLint ok = 0;
        gl_.GetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[1024] = {};
            gl_.GetProgramInfoLog(program, sizeof(log), nullptr, log);
            error = std::string("a shader program did not link: ") + log;
            gl_.DeleteProgram(program);
            return 0;
        }
        return program;
    }

    // Stops at the first program that fails. Those already linked stay in their members, where
    // DeleteShared finds them.
    bool CreatePrograms(std::string& error) {
        world_.id = Link(kWorldVertexShader, kWorldFragmentShader, error);
        if (!world_.id) return false;
        auto w = [&](const char* name) { return gl_.GetUniformLocation(world_.id, name); };
        world_.view = w("uView");
        world_.projection = w("uProjection");
        world_.bend = w("uBend");
        world_.bendOn = w("uBendOn");
        world_.color = w("uColor");
        world_.texture = w("uTexture");
        world_.textureIsAlpha = w("uTextureIsAlpha");
        world_.lit = w("uLit");
        world_.lightDirection = w("uLightDirection");
        world_.lightColor = w("uLightColor");
        world_.ambient = w("uAmbient");
        world_.fog = w("uFog");
        world_.fogColor = w("uFogColor");
        world_.fogRange = w("uFogRange");

        sky_.id = Link(kSkyVertexShader, kSkyFragmentShader, error);
        if (!sky_.id) return false;
        auto s = [&](const char* name) { return gl_.GetUniformLocation(sky_.id, name); };
        sky_.inverseViewProjection = s("uInverseViewProjection");
        sky_.zenith = s("uZenith");
        sky_.horizon = s("uHorizon");
        sky_.texture = s("uTexture");
        sky_.hasTexture = s("uHasTexture");
        sky_.textureIsAlpha = s("uTextureIsAlpha");
        sky_.turns = s("uTurns");

        ui_.id = Link(kUiVertexShader, kUiFragmentShader, error);
        if (!ui_.id) return false;
        ui_.screen = gl_.GetUniformLocation(ui_.id, "uScreen");
        ui_.texture = gl_.GetUniformLocation(ui_.id, "uTexture");
        ui_.textureIsAlpha = gl_.GetUniformLocation(ui_.id, "uTextureIsAlpha");
        return true;
    }

    // A buffer written afresh every frame. Each upload goes after the previous ones, so a draw
    // still reading an earlier one is never written over and the driver need not wait or copy;
    // when the store is full it is orphaned (the driver hands out a fresh one) and writing
    // starts again at 0. The store holds many uploads and grows with them, so a new one is rare.
    struct StreamBuffer {
        GLsizeiptr capacity = 0;
        GLsizeiptr used = 0;
    };
    // Writes `size` bytes into the buffer bound at `target`, at a multiple of `align`;
    // returns the offset they went to.
    GLintptr Stream(GLenum target, StreamBuffer& b, const void* data, size_t size, size_t align) {
        const auto bytes = static_cast<GLsizeiptr>(size);
        const auto step = static_cast<GLsizeiptr>(align);
        // Rounds up to the next multiple of step: with 100 bytes used and a step of 64, (100 + 63)
        // / 64 * 64 = 128.
        GLsizeiptr offset = (b.used + step - 1) / step * step;
        if (offset + bytes > b.capacity) {
            // For 100 matrices of 64 bytes, 6400 * 16 exceeds a capacity of 0, so the store
            // becomes the larger of 204800 and 262144 bytes. Forty such uploads fit; the next one
            // orphans the store but keeps its size, since 102400 is below the capacity.
            if (bytes * 16 > b.capacity) b.capacity = std::max<GLsizeiptr>(bytes * 32, 256 * 1024);
            gl_.BufferData(target, b.capacity, nullptr, GL_STREAM_DRAW);
            offset = 0;
        }
        // Offsets from before an orphaning belong to the old store, so callers must use the
        // returned value for draws from this upload.
        gl_.BufferSubData(target, offset, bytes, data);
        b.used = offset + bytes;
        return offset;
    }

    // The particle vertex array and particleVbo_ must both be bound. Locations match the world
    // shader; 1 and 4 to 7 are left out, and DrawParticles gives them constant values.
    void PointParticleAttributes(GLintptr base) {
        const auto ps = static_cast<GLsizei>(sizeof(ParticleVertex));
        auto at = [base](size_t field) { return reinterpret_cast<void*>(static_cast<size_t>(base) + field); };
        gl_.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, ps, at(offsetof(ParticleVertex, position)));
        gl_.VertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, ps, at(offsetof(ParticleVertex, rgba)));
        gl_.VertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, ps, at(offsetof(ParticleVertex, uv)));
    }

    // The programs, stream buffers and scene buffers every frame shares.
    void DeleteShared() {
        const GLuint buffers[] = {instanceVbo_, particleVbo_, particleIbo_, uiVbo_};
        gl_.DeleteBuffers(4, buffers);
        const GLuint arrays[] = {particleVao_, uiVao_, emptyVao_};
        gl_.DeleteVertexArrays(3, arrays);
        instanceVbo_ = particleVbo_ = particleIbo_ = uiVbo_ = particleVao_ = uiVao_ = emptyVao_ = 0;
        // A new index buffer starts empty; a count left over from the old one would make
        // EnsureParticleIndices skip filling it.
        particleIndexQuads_ = 0;
        FreeScene();
        gl_.DeleteProgram(world_.id);
        gl_.DeleteProgram(sky_.id);
        gl_.DeleteProgram(ui_.id);
        world_ = {};
        sky_ = {};
        ui_ = {};
    }

    // Must run before any mesh is made, as MakeMeshObjects binds instanceVbo_. Storage comes
    // later, with the first Stream or index upload.
    void CreateBuffers() {
        instanceStream_ = particleStream_ = uiStream_ = {};  // new buffers have no store yet
        gl_.GenBuffers(1, &instanceVbo_);
        gl_.GenBuffers(1, &particleVbo_);
        gl_.GenBuffers(1, &particleIbo_);
        gl_.GenBuffers(1, &uiVbo_);
        // Has no attributes and serves the sky triangle, which makes its corners in the shader.
        gl_.GenVertexArrays(1, &emptyVao_);

        gl_.GenVertexArrays(1, &particleVao_);
        gl_.BindVertexArray(particleVao_);
        gl_.BindBuffer(GL_ARRAY_BUFFER, particleVbo_);
        for (GLuint attribute : {0u, 2u, 3u}) gl_.EnableVertexAttribArray(attribute);
        PointParticleAttributes(0);
        gl_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, particleIbo_);
        gl_.BindVertexArray(0);

        gl_.GenVertexArrays(1, &uiVao_);
        gl_.BindVertexArray(uiVao_);
        gl_.BindBuffer(GL_ARRAY_BUFFER, uiVbo_);
        const auto us = static_cast<GLsizei>(sizeof(UiVertex));
        gl_.EnableVertexAttribArray(0);
        gl_.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, us, reinterpret_cast<void*>(offsetof(UiVertex, position)));
        gl_.EnableVertexAttribArray(1);
        gl_.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, us, reinterpret_cast<void*>(offsetof(UiVertex, uv)));
        gl_.EnableVertexAttribArray(2);
        gl_.VertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, us, reinterpret_cast<void*>(offsetof(UiVertex, rgba)));
        gl_.BindVertexArray(0);
        gl_.BindBuffer(GL_ARRAY_BUFFER, 0);
    }

    void EnsureParticleIndices(int quadCount) {
        if (quadCount <= particleIndexQuads_) return;
        // Grows by doubling, so this happens a handful of times over a program's life.
        int quads = std::max(256, particleIndexQuads_);
        while (quads < quadCount) quads *= 2;
        std::vector<uint32_t> indices(static_cast<size_t>(quads) * 6);
        for (int q = 0; q < quads; ++q) {
            const auto b = static_cast<uint32_t>(q * 4);
            // Two triangles sharing the diagonal from corner 0 to 2. Quad 1 gets 4, 5, 6 and 4, 6,
            // 7.
            const uint32_t quad[6] = {b, b + 1, b + 2, b, b + 2, b + 3};
            std::memcpy(&indices[static_cast<size_t>(q) * 6], quad, sizeof(quad));
        }
        // The index buffer is reached through the vertex array, which has had particleIbo_ bound
        // since CreateBuffers.
        gl_.BindVertexArray(particleVao_);
        gl_.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint32_t)),
                       indices.data(), GL_STATIC_DRAW);
        gl_.BindVertexArray(0);
        particleIndexQuads_ = quads;
    }

    // Makes the colour and depth buffers at the given size, with the same number of samples in
    // both as a complete frame buffer requires. The old scene is lost, picture included.
    void CreateScene(glm::ivec2 size) {
        FreeScene();
        const auto storage = [&](GLenum format) {
            if (samples_) gl_.RenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, format, size.x, size.y);
            else gl_.RenderbufferStorage(GL_RENDERBUFFER, format, size.x, size.y);
        };
        gl_.GenRenderbuffers(1, &sceneColor_);
        gl_.BindRenderbuffer(GL_RENDERBUFFER, sceneColor_);
        storage(GL_RGBA8);
        gl_.GenRenderbuffers(1, &sceneDepth_);
        gl_.BindRenderbuffer(GL_RENDERBUFFER, sceneDepth_);
        storage(GL_DEPTH_COMPONENT24);
        gl_.GenFramebuffers(1, &sceneFbo_);
        gl_.BindFramebuffer(GL_FRAMEBUFFER, sceneFbo_);
        gl_.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, sceneColor_);
        gl_.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, sceneDepth_);
        if (gl_.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            if (samples_) {  // a driver that lists samples it cannot attach: draw without them
                LogWarning("render: no %dx multisampled frame buffer; drawing without", samples_);
                samples_ = 0;
                // The nested call first frees the incomplete buffers. It cannot repeat a second
                // time, because samples_ is now 0.
                CreateScene(size);
                return;
            }
            LogError("render: the %dx%d frame buffer is incomplete", size.x, size.y);
        }
        if (samples_) {
            // Samples are resolved into a plain buffer before the frame is shown or read.
            gl_.GenRenderbuffers(1, &resolveColor_);
            gl_.BindRenderbuffer(GL_RENDERBUFFER, resolveColor_);
            // Must have the same format and size as the scene colour, since GL resolves samples
            // only between matching formats and equal rectangles.
            gl_.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, size.x, size.y);
            gl_.GenFramebuffers(1, &resolveFbo_);
            gl_.BindFramebuffer(GL_FRAMEBUFFER, resolveFbo_);
            gl_.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolveColor_);
            gl_.BindFramebuffer(GL_FRAMEBUFFER, sceneFbo_);
        }
        // Set even if the buffer was incomplete, so the failure is logged once for this size and
        // not on each frame.
        sceneSize_ = size;
    }

    // The frame buffer holding the finished picture: the scene's, or its resolved copy.
    GLuint ResolvedScene() {
        if (!resolveFbo_) return sceneFbo_;
        gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, sceneFbo_);
        gl_.BindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo_);
        gl_.Disable(GL_SCISSOR_TEST);
        gl_.BlitFramebuffer(0, 0, sceneSize_.x, sceneSize_.y, 0, 0, sceneSize_.x, sceneSize_.y,
                            GL_COLOR_BUFFER_BIT, GL_NEAREST);
        gl_.BindFramebuffer(GL_FRAMEBUFFER, sceneFbo_);
        return resolveFbo_;
    }

    void FreeScene() {
        if (sceneFbo_) gl_.DeleteFramebuffers(1, &sceneFbo_);
        if (sceneColor_) gl_.DeleteRenderbuffers(1, &sceneColor_);
        if (sceneDepth_) gl_.DeleteRenderbuffers(1, &sceneDepth_);
        if (resolveFbo_) gl_.DeleteFramebuffers(1, &resolveFbo_);
        if (resolveColor_) gl_.DeleteRenderbuffers(1, &resolveColor_);
        sceneFbo_ = sceneColor_ = sceneDepth_ = resolveFbo_ = resolveColor_ = 0;
        // No drawable size equals (0, 0), so BeginFrame is sure to build a new scene.
        sceneSize_ = {0, 0};
    }

    void FreeMesh(GlMesh& m) {
        gl_.DeleteVertexArrays(1, &m.vao);
        gl_.DeleteBuffers(1, &m.vbo);
        gl_.DeleteBuffers(1, &m.ibo);
        m = {};
    }

    // The frame buffer goes before the texture attached to it. The texture's handle is freed as
    // well, so a material still using it falls back to white.
    void FreeTarget(GlTarget& t) {
        gl_.DeleteFramebuffers(1, &t.fbo);
        gl_.DeleteRenderbuffers(1, &t.depth);
        DestroyTexture(t.texture);
        t = {};
    }

    // Handle 0 and handles of destroyed textures both end at the white pixel, so a draw with a
    // missing texture shows its plain colour.
    void BindTexture(uint32_t handle) {
        GlTexture* t = textures_.Get(handle ? handle : whiteTexture_);
        if (!t) t = textures_.Get(whiteTexture_);
        gl_.BindTexture(GL_TEXTURE_2D, t ? t->id : 0);
    }

    // The world program must be in use, as the uniforms go to the current program. All state that
    // differs between materials is set both ways, so nothing carries over from the previous draw.
    void ApplyMaterial(const DrawMaterial& draw) {
        const Material& m = *draw.material;
        if (m.transparent) {
            gl_.Enable(GL_BLEND);
            gl_.BlendFunc(GL_SRC_ALPHA, m.additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
            // Transparent surfaces are still tested against depth but do not write it, so they do
            // not hide other transparent ones drawn after them. The caller's draw order decides
            // how they blend.
            gl_.DepthMask(GL_FALSE);
        } else {
            gl_.Disable(GL_BLEND);
            gl_.DepthMask(GL_TRUE);
        }
        if (m.doubleSided) gl_.Disable(GL_CULL_FACE);
        else gl_.Enable(GL_CULL_FACE);
        gl_.Uniform4f(world_.color, m.color.r, m.color.g, m.color.b, m.color.a);
        gl_.Uniform1i(world_.lit, m.lit ? 1 : 0);
        // Fog and bend need the agreement of both the material and the view.
        gl_.Uniform1i(world_.fog, m.fog && viewFogOn_ ? 1 : 0);
        gl_.Uniform1i(world_.bendOn, m.bend && viewBendOn_ ? 1 : 0);
        gl_.Uniform1i(world_.textureIsAlpha, draw.textureIsAlpha ? 1 : 0);
        BindTexture(draw.texture);
    }

    // Drawn first in the view with depth writes off, so everything after it covers it. The
    // projection passed in already includes the flip of a target.
    void DrawSky(const ViewParams& view, const glm::mat4& projection) {
        // Directions only: the sky is infinitely far, so the camera's position is dropped.
        glm::mat4 rotationOnly = view.view;
        rotationOnly[3] = glm::vec4(0, 0, 0, 1);
        const glm::mat4 inverse = glm::inverse(projection * rotationOnly);
        gl_.Disable(GL_DEPTH_TEST);
        gl_.Disable(GL_CULL_FACE);
        gl_.Disable(GL_BLEND);
        gl_.DepthMask(GL_FALSE);
        gl_.UseProgram(sky_.id);
        gl_.UniformMatrix4fv(sky_.inverseViewProjection, 1, GL_FALSE, &inverse[0][0]);
        const Material& m = *view.sky;
        gl_.Uniform4f(sky_.zenith, m.color.r, m.color.g, m.color.b, m.color.a);
        gl_.Uniform4f(sky_.horizon, m.horizonColor.r, m.horizonColor.g, m.horizonColor.b, m.horizonColor.a);
        gl_.Uniform1i(sky_.hasTexture, view.skyTexture ? 1 : 0);
        gl_.Uniform1i(sky_.textureIsAlpha, view.skyTextureAlpha ? 1 : 0);
        // Degrees become whole turns: a rotation of 90 shifts the texture by 0.25 of its width.
        gl_.Uniform1f(sky_.turns, m.rotation / 360.0f);
        gl_.Uniform1i(sky_.texture, 0);
        gl_.ActiveTexture(GL_TEXTURE0);
        BindTexture(view.skyTexture);
        gl_.BindVertexArray(emptyVao_);
        gl_.DrawArrays(GL_TRIANGLES, 0, 3);
        gl_.BindVertexArray(0);
        gl_.DepthMask(GL_TRUE);
    }

    // `topDown`: the buffer's first row is the top of the picture (render targets).
    bool ReadFramebuffer(GLuint fbo, int height, glm::ivec4 rect, uint8_t* rgb, bool topDown) {
        const size_t pixels = static_cast<size_t>(rect.z) * static_cast<size_t>(rect.w);
        // The scratch buffer only grows, so repeated reads of the same size allocate nothing.
        if (readScratch_.size() < pixels * 4) readScratch_.resize(pixels * 4);
        gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        gl_.PixelStorei(GL_PACK_ALIGNMENT, 4);
        // The bottom edge of the rectangle, counted from below: with a height of 800, y = 10 and
        // 20 rows, GL reads from 800 - 10 - 20 = 770.
        const int glY = topDown ? rect.y : height - rect.y - rect.w;
        // RGBA bytes are a combination GL ES always accepts for such buffers, so alpha is read too
        // and dropped in the loop below. The output needs width * height * 3 bytes.
        gl_.ReadPixels(rect.x, glY, rect.z, rect.w, GL_RGBA, GL_UNSIGNED_BYTE, readScratch_.data());
        gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        if (gl_.GetError() != GL_NO_ERROR) return false;
        for (int row = 0; row < rect.w; ++row) {
            const int srcRow = topDown ? row : rect.w - 1 - row;  // GL hands rows over bottom first
            const uint8_t* src = &readScratch_[static_cast<size_t>(srcRow) * static_cast<size_t>(rect.z) * 4];
            uint8_t* dst = rgb + static_cast<size_t>(row) * static_cast<size_t>(rect.z) * 3;
            for (int x = 0; x < rect.z; ++x) {
                dst[x * 3 + 0] = src[x * 4 + 0];
                dst[x * 3 + 1] = src[x * 4 + 1];
                dst[x * 3 + 2] = src[x * 4 + 2];
            }
        }
        return true;
    }

    GlFunctions gl_;
    bool videoStarted_ = false;
    bool padsStarted_ = false;  // the game controller subsystem is up
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    WorldProgram world_;
    SkyProgram sky_;
    UiProgram ui_;
    Table<GlTexture> textures_;
    Table<GlMesh> meshes_;
    Table<GlTarget> targets_;
    uint32_t whiteTexture_ = 0;
    GLuint instanceVbo_ = 0, particleVbo_ = 0, particleIbo_ = 0, uiVbo_ = 0;
    GLuint particleVao_ = 0, uiVao_ = 0, emptyVao_ = 0;
    StreamBuffer instanceStream_, particleStream_, uiStream_;
    GLintptr instanceBase_ = 0;  // where the last instance upload went
    int particleIndexQuads_ = 0;
    GLuint sceneFbo_ = 0, sceneColor_ = 0, sceneDepth_ = 0;
    GLuint resolveFbo_ = 0, resolveColor_ = 0;  // the single-sample copy of a multisampled scene
    int samples_ = 0;                           // per pixel of the scene; 0 without multisampling
    bool keepCopies_ = false;                   // textures and meshes keep their bytes for Restore
    glm::ivec2 sceneSize_{0, 0};
    bool viewBendOn_ = false;
    bool viewFogOn_ = false;
    std::vector<uint8_t> readScratch_;
};

}  // namespace

std::unique_ptr<Backend> CreateGlBackend() { return std::make_unique<GlBackend>(); }
