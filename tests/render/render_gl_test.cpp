// The GL backend drawing real pictures off screen (SDL's offscreen driver on Mesa llvmpipe),
// checked pixel by pixel. Without a GL context these tests fail: they never skip.

#include <gtest/gtest.h>
#include <png.h>

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <tuple>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/render/render.h"

namespace {

// Small, so that reading back whole frames stays cheap. The camera looks along +z by default, so
// an object at x = y = 0 lands at the centre, (90, 160), which many of the tests sample.
constexpr int kWidth = 180;
constexpr int kHeight = 320;

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// Adding 0.5 before the cast rounds to the nearest byte: 0.2, 0.4, 0.6 becomes 51, 102, 153, the
// clear colour the tests compare with. There is no clamp, so the channels must lie between 0 and
// 1.
Rgb ToRgb(glm::vec3 c) {
    return {static_cast<int>(c.r * 255 + 0.5f), static_cast<int>(c.g * 255 + 0.5f), static_cast<int>(c.b * 255 + 0.5f)};
}

// The tolerance holds for each channel by itself, so a colour off by the full tolerance in all
// three still matches.
bool Close(Rgb actual, Rgb expected, int tolerance) {
    return std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
           std::abs(actual.b - expected.b) <= tolerance;
}

::testing::AssertionResult Near(Rgb actual, Rgb expected, int tolerance) {
    if (Close(actual, expected, tolerance)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << actual.r << "," << actual.g << "," << actual.b << ") expected ("
                                         << expected.r << "," << expected.g << "," << expected.b << ") ±" << tolerance;
}

// An unset and an empty variable both fall back to /tmp. A directory that cannot be created is not
// reported here; it shows when the file is written.
std::string TempPath(const std::string& name) {
    const char* dir = std::getenv("TROLVANE_TEST_TMP");
    const std::filesystem::path base = dir && *dir ? dir : "/tmp";
    std::error_code ignored;
    std::filesystem::create_directories(base, ignored);
    return (base / name).string();
}

// Gives each test a fresh engine, a renderer with a window of the fixed size, and a camera that
// clears to a known colour. The tests hold raw pointers to what the helpers create; the assets
// belong to the fixture and the objects to the engine, and both live until TearDown unless a test
// resets the engine itself.
class GlRender : public ::testing::Test {
protected:
    void SetUp() override {
        // Off screen unless the developer asks for a real window.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        // Engine state is global, so whatever an earlier test left behind is dropped before the
        // renderer starts.
        Engine::Reset();
        RenderOptions options;
        options.width = kWidth;
        options.height = kHeight;
        options.vsync = false;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test draws without a
        // context. TearDown still runs.
        ASSERT_TRUE(Renderer::Init(options)) << "no GL context: " << Renderer::lastError();
        ASSERT_FALSE(Renderer::headless());
        cameraObject = GameObject::Create("Camera");
        camera = &cameraObject->AddComponent<Camera>();
        camera->clearFlags = CameraClear::solidColor;
        camera->backgroundColor = {0.2f, 0.4f, 0.6f, 1.0f};
        RenderSettings::ambientLight = glm::vec3(0.3f);
    }
    // The order matters. Overlays go first, because their callbacks may refer to locals of a test
    // body that has already returned, so no frame may be drawn before they are removed. Then the
    // engine drops the objects, whose renderers point at the meshes and materials; after that the
    // assets can be freed, while the renderer is still up.
    void TearDown() override {
        for (int id : overlays) Renderer::RemoveOverlay(id);
        Engine::Reset();
        owned.clear();
        Renderer::Shutdown();
    }

    // The raw pointer is taken before the move, which empties the unique_ptr. It stays valid when
    // the list grows, since growth moves the owners and not the meshes.
    Mesh* AddMesh(std::unique_ptr<Mesh> mesh) {
        Mesh* raw = mesh.get();
        owned.push_back(std::move(mesh));
        return raw;
    }
    // An unlit material shows its colour as given, so a test can compare pixels with it directly.
    // A lit one depends on the light and the ambient setting.
    Material* AddMaterial(glm::vec4 color, bool lit) {
        auto m = std::make_unique<Material>();
        m->color = color;
        m->lit = lit;
        Material* raw = m.get();
        owned.push_back(std::move(m));
        return raw;
    }
    // Objects given the same mesh and material pointers can share a draw call; the screenshot test
    // counts on that for its boxes.
    GameObject* AddObject(Mesh* mesh, Material* material, glm::vec3 position, const char* name = "Object") {
        GameObject* o = GameObject::Create(name);
        o->transform().SetPosition(position);
        auto& r = o->AddComponent<MeshRenderer>();
        r.mesh = mesh;
        r.material = material;
        return o;
    }

    // Advances the engine by a fixed sixtieth of a second and draws, so tests can count time in
    // frames: 30 of them are half a second whatever the machine's speed.
    void Frame() { Engine::Frame(1.0 / 60); }

    // Counts from the top left, with rows running down. A failed read is reported and leaves
    // black, so the comparison that follows usually fails as well.
    Rgb Pixel(int x, int y) {
        uint8_t rgb[3] = {};
        EXPECT_TRUE(Renderer::ReadScreenPixels({x, y, 1, 1}, rgb));
        return {rgb[0], rgb[1], rgb[2]};
    }

    // The centre of the pixels matching `color` (±tolerance), or (-1, -1) when none do.
    glm::vec2 Centroid(Rgb color, int tolerance) {
        // Reads the frame in one go; asking for 57,600 pixels one at a time would be far slower.
        std::vector<uint8_t> rgb(kWidth * kHeight * 3);
        EXPECT_TRUE(Renderer::ReadScreenPixels({0, 0, kWidth, kHeight}, rgb));
        glm::dvec2 sum(0);
        int n = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const uint8_t* p = &rgb[static_cast<size_t>(y * kWidth + x) * 3];
                if (Close({p[0], p[1], p[2]}, color, tolerance)) {
                    // Half is added because a pixel's centre lies half a pixel past its index, so
                    // a match covering the whole frame gives exactly (90, 160), in line with
                    // projected positions.
                    sum += glm::dvec2(x + 0.5, y + 0.5);
                    ++n;
                }
            }
        return n ? glm::vec2(sum / static_cast<double>(n)) : glm::vec2(-1);
    }

    // The callback runs in each frame until TearDown removes it by its id, so whatever it captures
    // by reference must outlive the last frame of the test.
    void AddOverlay(std::function<void()> draw) { overlays.push_back(Renderer::AddOverlay(std::move(draw))); }

    // These point into the engine's objects, so a test that calls Engine::Reset has to create a
    // camera again and store it here before its next frame.
    GameObject* cameraObject = nullptr;
    Camera* camera = nullptr;
    std::vector<std::unique_ptr<Asset>> owned;
    std::vector<int> overlays;
};

// Two opposite corners and the centre show that the clear reaches the whole window. Clearing does
// not count as a draw call, so an empty scene must report none.
TEST_F(GlRender, ClearsToTheCameraColour) {
    Frame();
    const Rgb clear = ToRgb({0.2f, 0.4f, 0.6f});
    for (auto [x, y] : {std::pair{0, 0}, {kWidth - 1, kHeight - 1}, {kWidth / 2, kHeight / 2}})
        EXPECT_TRUE(Near(Pixel(x, y), clear, 2)) << "at " << x << "," << y;
    EXPECT_EQ(0, Renderer::stats().drawCalls);
}

// With 4 samples per pixel a slanted edge blends into what lies behind it; without, every pixel
// is one colour or the other.
TEST_F(GlRender, MultisamplingBlendsTheEdgesOfASlantedBox) {
    // Made once and drawn under both renderers: the fixture owns the mesh and material, so neither
    // the shutdown nor the engine reset in the loop frees them.
    Mesh* box = AddMesh(Mesh::Box({2, 2, 2}));
    Material* red = AddMaterial({1, 0, 0, 1}, false);
    const Rgb background = ToRgb({0.2f, 0.4f, 0.6f}), fill{255, 0, 0};
    int mixed[2] = {};
    for (int samples : {0, 4}) {
        // The sample count is an option of Init, so each setting needs a new renderer. The reset
        // also deletes the fixture's camera and the box of the previous pass, which is why both
        // are made again below.
        Renderer::Shutdown();
        Engine::Reset();
        RenderOptions options;
        options.width = kWidth;
        options.height = kHeight;
        options.vsync = false;
        options.multisample = samples;
        ASSERT_TRUE(Renderer::Init(options)) << Renderer::lastError();
        cameraObject = GameObject::Create("Camera");
        camera = &cameraObject->AddComponent<Camera>();
        camera->clearFlags = CameraClear::solidColor;
        camera->backgroundColor = {0.2f, 0.4f, 0.6f, 1.0f};
        // Turned 25 degrees about the viewing axis, the front face stays square to the camera
        // while all four of its edges cross the pixel grid at a slant.
        AddObject(box, red, {0, 0, 8})->transform().SetEulerAngles({0, 0, 25});
        Frame();
        std::vector<uint8_t> rgb(kWidth * kHeight * 3);
        ASSERT_TRUE(Renderer::ReadScreenPixels({0, 0, kWidth, kHeight}, rgb));
        int& count = mixed[samples ? 1 : 0];
        for (size_t i = 0; i < rgb.size(); i += 3) {
            const Rgb p{rgb[i], rgb[i + 1], rgb[i + 2]};
            // Counts pixels that are neither background nor box. The margin of 3 keeps rounding in
            // the driver from passing for a blend.
            count += !Close(p, background, 3) && !Close(p, fill, 3);
        }
    }
    EXPECT_EQ(0, mixed[0]) << "one colour or the other without multisampling";
    EXPECT_GT(mixed[1], 100) << "the box's four slanted edges blend";
}

TEST_F(GlRender, LitFaceIsBrighterThanShadedFaceByTheLightingFormula) {
    Mesh* box = AddMesh(Mesh::Box(glm::vec3(2.0f)));
    Material* grey = AddMaterial({0.8f, 0.8f, 0.8f, 1}, true);
    GameObject* o = AddObject(box, grey, {0, 0, 6});
    o->transform().SetEulerAngles({0, 45, 0});  // two faces show, one towards +x, one towards −x
    GameObject* lightObject = GameObject::Create("Sun");
    lightObject->AddComponent<Light>().intensity = 1;
    lightObject->GetComponent<Light>()->color = glm::vec3(1);
    lightObject->transform().SetEulerAngles({0, -90, 0});  // shines along −x: from the screen's right
    // Guards the set-up: if the turn did not point the light along -x, the two brightness checks
    // would compare the wrong faces.
    ASSERT_NEAR(-1.0f, lightObject->transform().forward().x, 1e-5f);
    Frame();

    // The box's nearest vertical edge runs down the middle of the screen, so 15 pixels to either
    // side lie on different faces. The lit one should read 0.8 x (0.3 + 0.70711) x 255, about 205,
    // and the other 0.8 x 0.3 x 255, about 61.
    const Rgb right = Pixel(kWidth / 2 + 15, kHeight / 2);
    const Rgb left = Pixel(kWidth / 2 - 15, kHeight / 2);
    // colour × (ambient + light × cos 45°) on the lit face, colour × ambient on the other.
    EXPECT_TRUE(Near(right, ToRgb(glm::vec3(0.8f * (0.3f + 0.70711f))), 4));
    EXPECT_TRUE(Near(left, ToRgb(glm::vec3(0.8f * 0.3f)), 4));
    EXPECT_GT(right.r, left.r + 100);
}

// The share of fog is (distance - 20) / (100 - 20), held between 0 and 1: 60 m gives 0.5 and 80 m
// gives 0.75, while 10 m and 150 m fall outside the range and test the two clamps.
TEST_F(GlRender, FogFadesWithDistanceLinearlyBetweenStartAndEnd) {
    RenderSettings::fog = true;
    RenderSettings::fogColor = {0, 0, 1};
    RenderSettings::fogStartDistance = 20;
    RenderSettings::fogEndDistance = 100;
    Mesh* slab = AddMesh(Mesh::Box({6, 6, 0.1f}));
    Material* red = AddMaterial({1, 0, 0, 1}, false);
    GameObject* o = AddObject(slab, red, {0, 0, 10});
    struct Case {
        float z;
        float fog;  // share of the fog colour at the slab's front face
    };
    for (Case c : {Case{10, 0.0f}, {60, 0.5f}, {80, 0.75f}, {150, 1.0f}}) {
        // The slab is 0.1 thick and placed by its centre, so half of that is added to put its
        // front face at exactly the distance in the table.
        o->transform().SetPosition({0, 0, c.z + 0.05f});
        Frame();
        EXPECT_TRUE(Near(Pixel(kWidth / 2, kHeight / 2), ToRgb(glm::mix(glm::vec3(1, 0, 0), glm::vec3(0, 0, 1), c.fog)), 4))
            << "slab at " << c.z << " m";
    }
    // The slab still stands at 150 m, where fog would turn it fully blue, so a red pixel can only
    // come from the material's own switch.
    red->fog = false;  // a material without fog ignores it
    Frame();
    EXPECT_TRUE(Near(Pixel(kWidth / 2, kHeight / 2), ToRgb({1, 0, 0}), 2));
}

TEST_F(GlRender, BendMovesFarVerticesByTheSquareOfTheDistance) {
    Mesh* cube = AddMesh(Mesh::Box(glm::vec3(1.0f)));
    Material* red = AddMaterial({1, 0, 0, 1}, false);
    AddObject(cube, red, {0, 0, 60});
    GameObject* curveObject = GameObject::Create("Curve");
    auto& curve = curveObject->AddComponent<CurvedWorld>();

    // The curve component already exists here with its default values, and the cube must still
    // land at the centre, so the defaults must not bend the picture.
    Frame();
    const glm::vec2 flat = Centroid({255, 0, 0}, 8);
    // Centroid answers -1 when no pixel matches. Without this stop, the later comparisons would
    // run on a position that means nothing.
    ASSERT_GE(flat.x, 0) << "the cube is not on screen";
    EXPECT_NEAR(kWidth / 2.0f, flat.x, 1.0f);
    EXPECT_NEAR(kHeight / 2.0f, flat.y, 1.0f);

    struct Case {
        float xBend, yBend, xBias;
        bool materialBends;
    };
    // Bends to each side, along the other axis, and with a bias, then the first bend again with a
    // material that must ignore it. The flag has to be set in each pass because the material is
    // shared by all of them.
    for (Case c : {Case{1, 0, 0, true}, {-1, 0, 0, true}, {0, 1, 0, true}, {1, 0, 30, true}, {1, 0, 0, false}}) {
        curve.xBend = c.xBend;
        curve.yBend = c.yBend;
        curve.xBias = c.xBias;
        red->bend = c.materialBends;
        Frame();
        // Where the cube's front face centre lands once bent, projected like the camera does.
        glm::vec3 view(camera->viewMatrix() * glm::vec4(0, 0, 59.5f, 1));
        // The expected place comes from the C++ bend and the seen one from the drawn frame, so
        // this ties the two calculations together. A change to one alone fails here.
        if (c.materialBends) view = curve.BendViewPoint(view);
        const glm::vec4 clip = camera->projectionMatrix(camera->aspect()) * glm::vec4(view, 1);
        // Dividing by w gives -1 to 1 on both axes, which is scaled to pixels. The y term is
        // subtracted because screen rows run downwards: a point on the axis gives (90, 160).
        const glm::vec2 expected((clip.x / clip.w * 0.5f + 0.5f) * kWidth, (0.5f - clip.y / clip.w * 0.5f) * kHeight);
        const glm::vec2 seen = Centroid({255, 0, 0}, 8);
        EXPECT_NEAR(expected.x, seen.x, 1.5f) << "xBend " << c.xBend << " yBend " << c.yBend << " xBias " << c.xBias;
        EXPECT_NEAR(expected.y, seen.y, 1.5f) << "xBend " << c.xBend << " yBend " << c.yBend << " xBias " << c.xBias;
        // Without this, a bend too weak to notice would pass the projection check as well. The
        // biased case is left out and is held to its projection alone.
        if (c.materialBends && c.xBias == 0) {
            EXPECT_GT(glm::length(seen - flat), 8.0f) << "the bend should move a cube 60 m away visibly";
        }
    }
    // The last case left xBend at 1 and the material's flag off. The flag is set again below so
    // that the inactive object is the one thing that can explain a flat picture; comparing x is
    // enough, as yBend is 0.
    curveObject->SetActive(false);  // switched off: flat again
    red->bend = true;
    Frame();
    EXPECT_NEAR(flat.x, Centroid({255, 0, 0}, 8).x, 0.5f);
}

TEST_F(GlRender, RenderTargetIsDrawnFirstReadBackAt60x80AndShownThroughTheUi) {
    // The camera and the overlay use the raw pointer, while the fixture keeps the texture alive
    // until after the engine has let go of that camera.
    auto target = std::make_unique<RenderTexture>(60, 80);
    RenderTexture* rt = target.get();
    owned.push_back(std::move(target));
    GameObject* viewObject = GameObject::Create("View");
    auto& view = viewObject->AddComponent<Camera>();
    view.clearFlags = CameraClear::solidColor;
    view.backgroundColor = {0, 1, 0, 1};
    view.targetTexture = rt;
    view.depth = 10;  // a higher depth than the screen camera: the target still draws first
    viewObject->SetLayer(0);
    Mesh* box = AddMesh(Mesh::Box(glm::vec3(1.0f)));
    Material* blue = AddMaterial({0, 0, 1, 1}, false);
    AddObject(box, blue, {0, 0.6f, 8});  // above the centre: shows where "up" went

    // The screen shows the target's picture in its top-left 60×80 pixels, this very frame.
    AddOverlay([rt] {
        // White leaves the texture's colours unchanged, and a quad of 60 x 80 pixels shows the
        // target one to one, so a position in the picture is also its position on the screen.
        const uint32_t white = 0xffffffffu;
        const UiVertex quad[6] = {{{0, 0}, {0, 0}, white},  {{60, 0}, {1, 0}, white}, {{60, 80}, {1, 1}, white},
                                  {{0, 0}, {0, 0}, white},  {{60, 80}, {1, 1}, white}, {{0, 80}, {0, 1}, white}};
        Renderer::DrawUi(quad, 6, rt->texture());
    });
    Frame();

    std::vector<uint8_t> picture(60 * 80 * 3);
    ASSERT_TRUE(rt->ReadPixels({0, 0, 60, 80}, picture));
    // Three bytes a pixel, rows from the top, the same layout as a read of the screen.
    auto at = [&](int x, int y) {
        const uint8_t* p = &picture[static_cast<size_t>(y * 60 + x) * 3];
        return Rgb{p[0], p[1], p[2]};
    };
    EXPECT_TRUE(Near(at(0, 0), {0, 255, 0}, 2));
    EXPECT_TRUE(Near(at(59, 79), {0, 255, 0}, 2));
    // The row is worked out by the target's own camera, in the target's pixels and not the
    // window's. It aims at the middle of the front face, at z = 8 - 0.5.
    const int boxRow = static_cast<int>(view.WorldToScreenPoint({0, 0.6f, 7.5f}).y);
    EXPECT_LT(boxRow, 40) << "the box is above the centre, so nearer the first rows";
    EXPECT_TRUE(Near(at(30, boxRow), {0, 0, 255}, 2));
    // The row mirrored about the middle must show background. In a picture drawn upside down, the
    // box would be found here.
    EXPECT_TRUE(Near(at(30, 80 - boxRow), {0, 255, 0}, 2)) << "the picture must not be upside down";

    // The UI shows the same picture, upright, and the rest of the screen the screen camera's.
    EXPECT_TRUE(Near(Pixel(2, 2), {0, 255, 0}, 3));
    // The same row as in the picture read back, now on the screen. Both passing shows that the
    // read and the UI agree on which way is up.
    EXPECT_TRUE(Near(Pixel(30, boxRow), {0, 0, 255}, 3));
    EXPECT_TRUE(Near(Pixel(30, 80 - boxRow), {0, 255, 0}, 3));
    EXPECT_TRUE(Near(Pixel(120, 2), ToRgb({0.2f, 0.4f, 0.6f}), 2));

    // Rectangles outside the picture or short buffers are refused.
    EXPECT_FALSE(rt->ReadPixels({1, 0, 60, 80}, picture));
    std::vector<uint8_t> small(10);
    // Here the rectangle fits, but the picture needs 60 x 80 x 3 = 14,400 bytes and the buffer has
    // 10.
    EXPECT_FALSE(rt->ReadPixels({0, 0, 60, 80}, small));
}

TEST_F(GlRender, AContextGivenBackDrawsTheSameFrameFromTheKeptCopies) {
    // SetUp starts the renderer without keepGpuCopies, so this call has nothing to rebuild from
    // and must say so by failing.
    EXPECT_FALSE(Renderer::RestoreGpu()) << "without copies there is nothing to make again";
    // Keeping copies is an option of Init, hence the new start. The engine is not reset, so the
    // fixture's camera goes on serving the new renderer.
    Renderer::Shutdown();
    RenderOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.vsync = false;
    options.keepGpuCopies = true;
    ASSERT_TRUE(Renderer::Init(options)) << Renderer::lastError();
    GameObject::Create("Sun")->AddComponent<Light>();
    // Each kind of GPU object: a texture filled only by later updates, an alpha texture partly
    // written over, a mesh, and a render target shown through the UI.
    const TextureId checker = Renderer::CreateTexture(2, 2, TextureFormat::rgba8, nullptr);
    const uint32_t red = PackRgba({1, 0, 0, 1}), yellow = PackRgba({1, 1, 0, 1});
    const uint32_t top[2] = {red, yellow}, bottom[2] = {yellow, red};
    // Created with no data and then filled one row at a time, so a copy that kept just the
    // creation data would come back without the checker.
    Renderer::UpdateTexture(checker, 0, 0, 2, 1, top);
    Renderer::UpdateTexture(checker, 0, 1, 2, 1, bottom);
    const uint8_t alpha[4] = {255, 255, 255, 255};
    const TextureId glyphs = Renderer::CreateTexture(2, 2, TextureFormat::r8, alpha);
    const uint8_t clear[2] = {0, 0};
    // Writes over the lower row alone. After a restore, the lower half of the glyph quad stays
    // see-through only if the copy followed this update.
    Renderer::UpdateTexture(glyphs, 0, 1, 2, 1, clear);
    Material* textured = AddMaterial({1, 1, 1, 1}, true);
    textured->texture = checker;
    GameObject* box = AddObject(AddMesh(Mesh::Box(glm::vec3(1.5f))), textured, {0, 0, 6});
    box->transform().SetEulerAngles({20, 30, 0});
    auto target = std::make_unique<RenderTexture>(40, 40);
    RenderTexture* rt = target.get();
    owned.push_back(std::move(target));
    auto& view = GameObject::Create("View")->AddComponent<Camera>();
    view.backgroundColor = {0, 1, 0, 1};
    view.targetTexture = rt;
    // The texture ids are captured by value and the material holds one too. They are not looked up
    // again after the restore, so the rebuilt textures have to answer to the same ids.
    AddOverlay([rt, glyphs] {
        const uint32_t white = 0xffffffffu;
        const UiVertex picture[6] = {{{0, 0}, {0, 0}, white},   {{40, 0}, {1, 0}, white}, {{40, 40}, {1, 1}, white},
                                     {{0, 0}, {0, 0}, white},   {{40, 40}, {1, 1}, white}, {{0, 40}, {0, 1}, white}};
        Renderer::DrawUi(picture, 6, rt->texture());
        const UiVertex glyph[6] = {{{100, 0}, {0, 0}, white},  {{160, 0}, {1, 0}, white}, {{160, 60}, {1, 1}, white},
                                   {{100, 0}, {0, 0}, white},  {{160, 60}, {1, 1}, white}, {{100, 60}, {0, 1}, white}};
        Renderer::DrawUi(glyph, 6, glyphs);
    });
    // Nothing in the scene moves, so two calls should give the same bytes and any difference comes
    // from the restore between them.
    auto frame = [&] {
        Frame();
        std::vector<uint8_t> rgb(kWidth * kHeight * 3);
        EXPECT_TRUE(Renderer::ReadScreenPixels({0, 0, kWidth, kHeight}, rgb));
        return rgb;
    };
    const std::vector<uint8_t> before = frame();
    ASSERT_TRUE(Renderer::RestoreGpu()) << Renderer::lastError();
    const std::vector<uint8_t> after = frame();
    int apart = 0;
    // Compares byte by byte, with a margin of 2 for rounding. The subtraction is done in int, so
    // it can go below zero without wrapping.
    for (size_t i = 0; i < before.size(); ++i) apart += std::abs(before[i] - after[i]) > 2;
    EXPECT_EQ(0, apart) << "bytes that differ after the objects were made again";
    // The frame compared holds every object: the box's two texture colours, the target's green
    // and the glyph texture's opaque top over its clear bottom.
    EXPECT_GT(Centroid({255, 0, 0}, 90).x, 0) << "the box's red";
    // Two blank frames would also be equal, so these checks prove there was something to lose. The
    // glyph quad is sampled close to its top and bottom edges, away from the middle, where
    // filtering may blend the two rows.
    EXPECT_TRUE(Near(Pixel(2, 2), {0, 255, 0}, 3));
    EXPECT_TRUE(Near(Pixel(130, 5), {255, 255, 255}, 3));
    EXPECT_TRUE(Near(Pixel(130, 55), ToRgb({0.2f, 0.4f, 0.6f}), 3));
}

TEST_F(GlRender, UiQuadsLandInWindowPixelsWithAlphaTexturesAndClip) {
    // Two triangles for one rectangle, from corner a at the top left to corner b at the bottom
    // right. Texture coordinates start at the top left as well, so the first texture row comes out
    // on top.
    auto quad = [](glm::vec2 a, glm::vec2 b, uint32_t rgba, std::vector<UiVertex>& out) {
        out.push_back({{a.x, a.y}, {0, 0}, rgba});
        out.push_back({{b.x, a.y}, {1, 0}, rgba});
        out.push_back({{b.x, b.y}, {1, 1}, rgba});
        out.push_back({{a.x, a.y}, {0, 0}, rgba});
        out.push_back({{b.x, b.y}, {1, 1}, rgba});
        out.push_back({{a.x, b.y}, {0, 1}, rgba});
    };
    // An alpha texture: the top row opaque, the bottom row clear (rows run from the top).
    const uint8_t alpha[4] = {255, 255, 0, 0};
    // The texture has one channel and it acts as alpha; the colour comes from the vertices. That
    // is why the textured quad below shows yellow in its upper part and the background in its
    // lower part.
    const TextureId glyphs = Renderer::CreateTexture(2, 2, TextureFormat::r8, alpha);
    ASSERT_NE(0u, glyphs);
    // The overlay reads these by reference while the frame is drawn, so they must be filled before
    // Frame and outlive it.
    std::vector<UiVertex> solid, textured, clipped;
    quad({20, 30}, {80, 90}, PackRgba({0, 1, 0, 1}), solid);
    quad({100, 30}, {160, 90}, PackRgba({1, 0, 0, 0.5f}), solid);  // half see-through red
    quad({20, 150}, {80, 210}, PackRgba({1, 1, 0, 1}), textured);
    quad({0, 240}, {180, 320}, PackRgba({1, 1, 1, 1}), clipped);
    AddOverlay([&] {
        Renderer::DrawUi(solid.data(), solid.size(), 0);
        Renderer::DrawUi(textured.data(), textured.size(), glyphs);
        // The clip is given as x, y, width, height and so covers columns 10 to 29 and rows 250 to
        // 269. The white quad spans the whole bottom of the window, so of the two points tested in
        // row 255, x = 15 is white and x = 40 is cut off by the clip alone.
        Renderer::SetUiClip({10, 250, 20, 20});
        Renderer::DrawUi(clipped.data(), clipped.size(), 0);
        Renderer::SetUiClip({0, 0, 0, 0});
    });
    Frame();
    const Rgb clear = ToRgb({0.2f, 0.4f, 0.6f});
    EXPECT_TRUE(Near(Pixel(50, 60), {0, 255, 0}, 2));
    // One pixel left of the edge at 20; the next check lies just past the bottom edge at 90. A
    // quad that is off by a pixel or two shows up here.
    EXPECT_TRUE(Near(Pixel(19, 60), clear, 2)) << "left of the quad";
    EXPECT_TRUE(Near(Pixel(50, 91), clear, 2)) << "below the quad";
    EXPECT_TRUE(Near(Pixel(130, 60), ToRgb(glm::mix(glm::vec3(0.2f, 0.4f, 0.6f), glm::vec3(1, 0, 0), 0.5f)), 3));
    EXPECT_TRUE(Near(Pixel(50, 155), {255, 255, 0}, 3)) << "top of the alpha texture is opaque";
    EXPECT_TRUE(Near(Pixel(50, 205), clear, 3)) << "bottom of the alpha texture is clear";
    EXPECT_TRUE(Near(Pixel(15, 255), {255, 255, 255}, 2)) << "inside the clip";
    EXPECT_TRUE(Near(Pixel(40, 255), clear, 2)) << "outside the clip";
    // Two solid quads merge into one call; the texture and the clip start new ones.
    EXPECT_EQ(3, Renderer::stats().uiDrawCalls);
    // Four quads of two triangles each. The scene has no meshes, so nothing else adds to the
    // count.
    EXPECT_EQ(8, Renderer::stats().triangles);
}

TEST_F(GlRender, SkyIsAGradientFromHorizonToZenithAndTurnsWithItsRotation) {
    auto sky = std::make_unique<Material>();
    sky->color = {0, 0, 1, 1};
    sky->horizonColor = {1, 1, 1, 1};
    // The engine gets a raw pointer to a material this test owns and the fixture does not, so it
    // must be cleared before the test returns and the material is freed.
    RenderSettings::skybox = sky.get();
    camera->clearFlags = CameraClear::skybox;
    // With a field of view of 90 degrees and the camera tilted up by 45, the bottom row looks at
    // 45 - 45 = 0 degrees, the horizon, and the top row at 90, the zenith.
    camera->fieldOfView = 90;
    cameraObject->transform().SetEulerAngles({-45, 0, 0});  // looks up 45°: the horizon is the bottom row
    Frame();
    const Rgb bottom = Pixel(kWidth / 2, kHeight - 1);
    const Rgb top = Pixel(kWidth / 2, 0);
    EXPECT_GT(bottom.r, 200) << "near the horizon: white";
    EXPECT_LT(top.r, 40) << "near the zenith: blue";
    EXPECT_GT(top.b, 240);

    // A texture with one opaque red quarter, turned by the rotation.
    const uint32_t stripe[4] = {PackRgba({1, 0, 0, 1}), 0, 0, 0};
    // Four texels round the full circle give each a quarter of 90 degrees. The three zero texels
    // are clear, so the sky's gradient shows through them.
    sky->texture = Renderer::CreateTexture(4, 1, TextureFormat::rgba8, stripe);
    // Looking 45° to the right puts the centre of the screen at the middle of the first quarter.
    cameraObject->transform().SetEulerAngles({-20, 45, 0});
    std::vector<Rgb> centre;
    // Steps of a quarter turn bring each of the four texels to the centre of the screen once; the
    // fifth value repeats the first.
    for (float rotation : {0.0f, 90.0f, 180.0f, 270.0f, 360.0f}) {
        sky->rotation = rotation;
        Frame();
        centre.push_back(Pixel(kWidth / 2, kHeight / 2));
    }
    int redOnes = 0;
    // Low green is required too, because the white near the horizon also has a high red. The full
    // turn at index 4 is left out, or the red quarter could count twice.
    for (int i = 0; i < 4; ++i) redOnes += centre[static_cast<size_t>(i)].r > 200 && centre[static_cast<size_t>(i)].g < 60;
    EXPECT_EQ(1, redOnes) << "a quarter turn moves the red quarter out of or into view";
    EXPECT_TRUE(Near(centre[4], centre[0], 2)) << "a full turn is no turn";
    RenderSettings::skybox = nullptr;
}

// A particle drawn as a streak (lengthScale) is long along its travel and as thin as its size
// across it; without, it is a square dot.
TEST_F(GlRender, StreakParticlesStretchAlongTheirTravel) {
    // Width and height in pixels of the yellow area: index 0 for the dot, 1 for the streak.
    glm::ivec2 extent[2];
    for (float lengthScale : {0.0f, 0.2f}) {
        GameObject* fx = GameObject::Create("Streak");
        fx->transform().SetPosition({-0.5f, 0, 6});
        fx->transform().SetEulerAngles({0, 90, 0});  // emits along +x, across the view
        auto& ps = fx->AddComponent<ParticleSystem>();
        ps.playOnAwake = false;
        // No steady emission and no automatic start, so the one particle from Emit is the only one
        // in view. Its lifetime of 5 seconds far outlasts the single frame measured.
        ps.emissionRate = 0;
        ps.shapeAngle = 0;
        ps.startSpeed = {10, 10};
        ps.startLifetime = {5, 5};
        ps.startSize = {0.2f, 0.2f};
        ps.sizeEnd = 1;
        ps.startColor = {1, 1, 0, 1};
        ps.colorEnd = {1, 1, 1, 1};
        ps.lengthScale = lengthScale;
        ps.Emit(1);
        Frame();
        std::vector<uint8_t> rgb(kWidth * kHeight * 3);
        ASSERT_TRUE(Renderer::ReadScreenPixels({0, 0, kWidth, kHeight}, rgb));
        // Starts inside out, the low corner beyond the last pixel and the high one before the
        // first, so the first yellow pixel sets both.
        glm::ivec2 low{kWidth, kHeight}, high{-1, -1};
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const uint8_t* p = &rgb[static_cast<size_t>((y * kWidth + x) * 3)];
                // The background's red is about 51, so it never passes for yellow.
                if (p[0] < 200 || p[1] < 200) continue;  // yellow only
                low = glm::min(low, {x, y});
                high = glm::max(high, {x, y});
            }
        // Both corners are pixels that belong to the shape, hence the added one: a shape from
        // column 10 to column 10 is one pixel wide.
        extent[lengthScale > 0 ? 1 : 0] = high - low + 1;
        // The particle would live on into the next pass and be measured together with the streak.
        // The extra frame lets the engine run once without it.
        Destroy(fx);
        Frame();
    }
    EXPECT_NEAR(extent[0].x, extent[0].y, 2) << "a square dot";
    EXPECT_NEAR(extent[0].y, extent[1].y, 2) << "a streak is as thin as the dot";
    // The streak's length is speed times lengthScale, 10 x 0.2 = 2 m, ten times its thickness.
    // Asking for a factor of 8 leaves room for edges that fall below the yellow threshold.
    EXPECT_GT(extent[1].x, 8 * extent[1].y) << "2 m long at 10 m/s, 0.2 m thick";
}

TEST_F(GlRender, ParticleBurstDrawsOneBatchAndDisappearsAfterItsLifetime) {
    GameObject* fx = GameObject::Create("Sparks");
    fx->transform().SetPosition({0, 0, 6});
    auto& ps = fx->AddComponent<ParticleSystem>();
    ps.playOnAwake = false;
    ps.looping = false;
    ps.duration = 0.5f;
    ps.emissionRate = 0;
    // All 30 particles come at time 0, so the first frame already holds the full burst, and the
    // checks can ask for exact counts.
    ps.bursts = {{0, 30}};
    ps.startSpeed = {0, 0.5f};
    ps.startLifetime = {0.3f, 0.3f};
    ps.startSize = {1, 1};
    ps.startColor = {1, 1, 0, 1};
    ps.colorEnd = {1, 1, 1, 1};
    ps.Play();
    Frame();
    EXPECT_EQ(30, ps.particleCount());
    EXPECT_EQ(1, Renderer::stats().drawCalls);
    EXPECT_EQ(30, Renderer::stats().particles);
    const Rgb centre = Pixel(kWidth / 2, kHeight / 2);
    EXPECT_GT(centre.r, 200);
    EXPECT_GT(centre.g, 200);
    // The clear colour's blue is 153 and the sparks add none, so a lower value shows that they
    // cover the background.
    EXPECT_LT(centre.b, 150) << "yellow sparks over the blue clear colour";
    // Half a second more, which takes the clock past both the 0.3 s lifetime and the 0.5 s
    // duration. After that the system must have stopped and, with no particles, must not cost a
    // draw call.
    for (int i = 0; i < 30; ++i) Frame();
    EXPECT_FALSE(ps.isPlaying());
    EXPECT_EQ(0, Renderer::stats().drawCalls);
    EXPECT_TRUE(Near(Pixel(kWidth / 2, kHeight / 2), ToRgb({0.2f, 0.4f, 0.6f}), 2));
}

// Reads back a PNG written by SaveScreenshot.
bool ReadPng(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgb) {
    png_image image{};
    // libpng's simplified interface rejects an image whose version is not set, so this comes
    // before the first call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // The format has to be chosen before the size is computed, since PNG_IMAGE_SIZE depends on it.
    // libpng converts the file to three bytes a pixel, the layout that ReadScreenPixels gives.
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    // A row stride of 0 means tightly packed rows from the top. This call also frees what libpng
    // allocated when it opened the file.
    return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

// The picture of a small street: lit boxes in three lanes on a ground plane, fog, bend, a
// turning sky, a spark burst and a UI panel. Also written for people to look at.
TEST_F(GlRender, SceneScreenshotMatchesTheFrameRead) {
    // The game's own window size, for a picture worth looking at.
    constexpr int kShotWidth = 450, kShotHeight = 800;
    // The window size is an option of Init, so the renderer starts again. The engine is left
    // alone, and the camera made in SetUp is used below.
    Renderer::Shutdown();
    RenderOptions options;
    options.width = kShotWidth;
    options.height = kShotHeight;
    options.vsync = false;
    ASSERT_TRUE(Renderer::Init(options)) << Renderer::lastError();
    RenderSettings::fog = true;
    // The same colour as the sky's horizon below, so distant ground fades into the sky without a
    // visible edge.
    RenderSettings::fogColor = {0.75f, 0.85f, 0.95f};
    RenderSettings::fogStartDistance = 25;
    RenderSettings::fogEndDistance = 110;
    RenderSettings::ambientLight = glm::vec3(0.45f);
    auto sky = std::make_unique<Material>();
    sky->color = {0.25f, 0.5f, 0.9f, 1};
    sky->horizonColor = {0.75f, 0.85f, 0.95f, 1};
    // A band of puffs in the lowest part of the sky (the last rows are the horizon).
    std::vector<uint32_t> clouds(64 * 16, 0);
    for (int y = 10; y < 16; ++y)
        for (int x = 0; x < 64; ++x) {
            // The product of two waves makes separate puffs, and its negative half is cut to 0. In
            // row 10 the second sine is 0, so the band starts fully clear.
            const float puff = std::max(0.0f, std::sin(static_cast<float>(x) * 0.45f) * std::sin(static_cast<float>(y - 10) * 0.6f));
            clouds[static_cast<size_t>(y * 64 + x)] = PackRgba({1, 1, 1, puff * 0.9f});
        }
    sky->texture = Renderer::CreateTexture(64, 16, TextureFormat::rgba8, clouds.data());
    sky->rotation = 30;
    RenderSettings::skybox = sky.get();
    camera->clearFlags = CameraClear::skybox;
    cameraObject->transform().SetPosition({0, 4, -6});
    cameraObject->transform().SetEulerAngles({15, 0, 0});
    GameObject::Create("Sun")->AddComponent<Light>();
    FindObject("Sun")->transform().SetEulerAngles({50, -30, 0});
    auto& curve = GameObject::Create("Curve")->AddComponent<CurvedWorld>();
    curve.xBend = 1.2f;
    curve.yBend = -0.6f;
    curve.xBias = 5;
    curve.yBias = 5;

    Mesh* ground = AddMesh(Mesh::Plane({12, 200}, {4, 60}));
    Mesh* box = AddMesh(Mesh::Box({1.6f, 1.6f, 1.6f}));
    Mesh* train = AddMesh(std::make_unique<Mesh>());
    // Both boxes go into one mesh, so the train costs one draw call; the count at the end relies
    // on that.
    train->AddBox({0, 1.4f, 0}, {2, 2.8f, 10}, glm::vec4(1), {1, 1, 6});
    train->AddBox({0, 3.0f, 0}, {1.6f, 0.4f, 9}, {0.8f, 0.8f, 0.8f, 1});
    Material* grass = AddMaterial({0.45f, 0.6f, 0.35f, 1}, true);
    Material* orange = AddMaterial({1, 0.55f, 0.15f, 1}, true);
    Material* teal = AddMaterial({0.2f, 0.7f, 0.7f, 1}, true);
    Material* red = AddMaterial({0.85f, 0.2f, 0.2f, 1}, true);
    AddObject(ground, grass, {0, 0, 90});
    for (int i = 0; i < 12; ++i) {
        // i % 3 - 1 runs through -1, 0, 1, which gives lanes at x = -3, 0 and 3. The boxes stand 9
        // m apart, from z = 8 to z = 107, so the farther ones show both the bend and the fog.
        const float lane = static_cast<float>(i % 3 - 1) * 3;
        AddObject(box, i % 2 ? orange : teal, {lane, 0.8f, 8.0f + static_cast<float>(i) * 9});
    }
    AddObject(train, red, {3, 0, 30});
    GameObject* fx = GameObject::Create("Sparks");
    fx->transform().SetPosition({0, 1.5f, 6});
    // A negative pitch points upwards, as with the camera in the sky test, so the sparks fly up.
    fx->transform().SetEulerAngles({-90, 0, 0});
    auto& ps = fx->AddComponent<ParticleSystem>();
    ps.playOnAwake = false;
    ps.emissionRate = 0;
    ps.bursts = {{0, 40}};
    ps.startSpeed = {1, 3};
    ps.startSize = {0.3f, 0.5f};
    ps.shapeAngle = 60;
    ps.startColor = {1, 0.9f, 0.3f, 1};
    ps.Play();
    std::vector<UiVertex> panel;
    const uint32_t tint = PackRgba({0.1f, 0.1f, 0.2f, 0.6f});
    const uint32_t button = PackRgba({0.95f, 0.8f, 0.1f, 1});
    // The first entry is spelled out as a tuple so that the list has a type; the second can then
    // use plain braces.
    for (auto [a, b, c] : {std::tuple{glm::vec2(20, 30), glm::vec2(430, 130), tint},
                           {glm::vec2(300, 680), glm::vec2(430, 770), button}}) {
        panel.push_back({a, {0, 0}, c});
        panel.push_back({{b.x, a.y}, {1, 0}, c});
        panel.push_back({b, {1, 1}, c});
        panel.push_back({a, {0, 0}, c});
        panel.push_back({b, {1, 1}, c});
        panel.push_back({{a.x, b.y}, {0, 1}, c});
    }
    AddOverlay([&] { Renderer::DrawUi(panel.data(), panel.size(), 0); });
    // 8 frames are about 0.13 s, enough for the sparks to spread from their common start while
    // they are still alive to be counted below.
    for (int i = 0; i < 8; ++i) Frame();

    const std::string path = TempPath("render_scene.png");
    // No frame may be drawn between this call and the read of the screen below, or the file and
    // the pixels would show different moments.
    ASSERT_TRUE(Renderer::SaveScreenshot(path)) << Renderer::lastError();
    int w = 0, h = 0;
    std::vector<uint8_t> png;
    ASSERT_TRUE(ReadPng(path, w, h, png));
    ASSERT_EQ(kShotWidth, w);
    ASSERT_EQ(kShotHeight, h);
    std::vector<uint8_t> frame(static_cast<size_t>(kShotWidth * kShotHeight * 3));
    ASSERT_TRUE(Renderer::ReadScreenPixels({0, 0, kShotWidth, kShotHeight}, frame));
    // PNG loses nothing, so the comparison can be exact and needs no tolerance.
    EXPECT_EQ(frame, png) << "the file holds the last frame, rows from the top";
    // Four mesh and material pairs (ground, boxes in two colours, train), the sparks, the UI.
    EXPECT_EQ(6, Renderer::stats().drawCalls);
    // The UI's call is part of the six above and is counted here once more by itself. Both panel
    // quads use no texture, so they merge into one. The sky appears in neither number.
    EXPECT_EQ(1, Renderer::stats().uiDrawCalls);
    // The sky material is a local of this test, so the engine must not keep its address after the
    // return.
    RenderSettings::skybox = nullptr;

    // A directory that does not exist makes the save fail, which must be reported through the
    // result and the error text.
    EXPECT_FALSE(Renderer::SaveScreenshot("/nonexistent-dir/x.png"));
    EXPECT_FALSE(Renderer::lastError().empty());
}

TEST_F(GlRender, WindowEventsReachInput) {
    // SDL copies the event into its queue, so the same struct can be changed and pushed again
    // afterwards.
    auto push = [](SDL_Event e) { SDL_PushEvent(&e); };
    SDL_Event down{};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.button = SDL_BUTTON_LEFT;
    down.button.x = 40;
    down.button.y = 70;
    // BeginFrame ends the pressed and released marks of the previous frame. Calling it before each
    // step means that a mark seen afterwards comes from the event just pumped.
    Input::BeginFrame();
    push(down);
    Renderer::PumpEvents();
    EXPECT_TRUE(Input::GetPointerDown());
    EXPECT_EQ(glm::vec2(40, 70), Input::pointerPosition());

    // A mouse copy of a touch is skipped; the finger itself counts (a second finger does not).
    SDL_Event copy = down;
    // SDL can turn a touch into mouse events as well and marks them with this id. Counting both
    // would handle one touch twice.
    copy.button.which = SDL_TOUCH_MOUSEID;
    copy.type = SDL_MOUSEBUTTONUP;
    Input::BeginFrame();
    push(copy);
    Renderer::PumpEvents();
    EXPECT_TRUE(Input::GetPointer()) << "still held: the touch copy's release is ignored";

    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    Input::BeginFrame();
    push(focus);
    Renderer::PumpEvents();
    EXPECT_TRUE(Input::GetPointerUp()) << "losing the focus lets the pointer go";
    EXPECT_FALSE(Input::GetPointer());
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_a;
    Input::BeginFrame();
    push(key);
    Renderer::PumpEvents();
    // The window counts as unfocused until the gained event below. Without that event, the key
    // table that follows would see no presses.
    EXPECT_FALSE(Input::GetKeyDown(Key::left)) << "no input without focus";
    focus.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    push(focus);
    Renderer::PumpEvents();

    struct KeyCase {
        SDL_Keycode sym;
        Key key;
    };
    // Several keys share one action, the arrows with letters and Escape with Android's back key,
    // so each key is tested by itself.
    for (KeyCase c : {KeyCase{SDLK_LEFT, Key::left}, {SDLK_a, Key::left}, {SDLK_RIGHT, Key::right}, {SDLK_d, Key::right},
                      {SDLK_UP, Key::up}, {SDLK_w, Key::up}, {SDLK_DOWN, Key::down}, {SDLK_s, Key::down},
                      {SDLK_SPACE, Key::space}, {SDLK_ESCAPE, Key::back}, {SDLK_AC_BACK, Key::back}}) {
        Input::BeginFrame();
        key.type = SDL_KEYDOWN;
        key.key.keysym.sym = c.sym;
        push(key);
        Renderer::PumpEvents();
        EXPECT_TRUE(Input::GetKeyDown(c.key)) << SDL_GetKeyName(c.sym);
        // The release is needed: the next row may map to the same action, and a key that is still
        // held would not count as a new press.
        key.type = SDL_KEYUP;
        push(key);
        Renderer::PumpEvents();
    }

    SDL_Event finger{};
    finger.type = SDL_FINGERDOWN;
    finger.tfinger.fingerId = 7;
    // SDL gives finger positions as a share of the window, so these must arrive as pixels: 0.5 x
    // 180 = 90 and 0.25 x 320 = 80.
    finger.tfinger.x = 0.5f;
    finger.tfinger.y = 0.25f;
    Input::BeginFrame();
    push(finger);
    Renderer::PumpEvents();
    EXPECT_TRUE(Input::GetPointerDown());
    EXPECT_EQ(glm::vec2(kWidth * 0.5f, kHeight * 0.25f), Input::pointerPosition());
    // The same event with another finger id. Its release must be ignored, because the pointer
    // follows the finger that pressed first.
    SDL_Event second = finger;
    second.tfinger.fingerId = 8;
    second.type = SDL_FINGERUP;
    Input::BeginFrame();
    push(second);
    Renderer::PumpEvents();
    EXPECT_TRUE(Input::GetPointer()) << "another finger lifting does not end the first one's press";
    finger.type = SDL_FINGERUP;
    push(finger);
    Renderer::PumpEvents();
    EXPECT_TRUE(Input::GetPointerUp());

    // The new size is taken from the event's two data fields. The test sends just the event, so
    // the reported size must follow it.
    SDL_Event resize{};
    resize.type = SDL_WINDOWEVENT;
    resize.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    resize.window.data1 = 300;
    resize.window.data2 = 500;
    push(resize);
    Renderer::PumpEvents();
    EXPECT_EQ(glm::ivec2(300, 500), Input::screenSize());

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    // Checked before the event is sent, so that a flag already set could not pass for the effect
    // of the quit event.
    EXPECT_FALSE(Renderer::quitRequested());
    push(quit);
    Renderer::PumpEvents();
    EXPECT_TRUE(Renderer::quitRequested());
}

// Uses no fixture, because GlRender would already have started a renderer with a working driver.
TEST(GlRenderStart, WithoutAVideoDriverInitFailsWithAClearError) {
    const char* old = std::getenv("SDL_VIDEODRIVER");
    // Copies the text, since the pointer from getenv may no longer be valid once setenv changes
    // the variable. The old pointer is used afterwards just to tell whether the variable was set.
    const std::string saved = old ? old : "";
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    RenderOptions options;
    EXPECT_FALSE(Renderer::Init(options));
    EXPECT_FALSE(Renderer::initialized());
    EXPECT_NE(std::string::npos, Renderer::lastError().find("SDL")) << Renderer::lastError();
    // Nothing half open: drawing calls are ignored, and a later start works.
    Renderer::RenderFrame();
    EXPECT_EQ(0u, Renderer::CreateTexture(4, 4, TextureFormat::rgba8, nullptr));
    // Puts the variable back as it was, unset included, so the tests that follow in this process
    // find their driver. The line after that falls back to the off-screen driver where none was
    // chosen.
    if (old) setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
    else unsetenv("SDL_VIDEODRIVER");
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // The second start reuses the same options, so the driver is the only thing that differs from
    // the failed one.
    ASSERT_TRUE(Renderer::Init(options)) << Renderer::lastError();
    Renderer::Shutdown();
}

}  // namespace
