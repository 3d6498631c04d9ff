// The render front on the null backend (batching, sorting, the UI queue, render targets,
// restarts), the mesh builders, particles, and frames that allocate nothing.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "alloc_counter.h"
#include "platform/render/render.h"

namespace {

// Runs whole engine frames against a headless renderer and judges them by the counters in
// Renderer::stats(), so batching, sorting and the UI queue can be checked without a picture. The
// fixture starts each test from a reset engine, a running renderer and one camera; a test then
// fills the scene or queues UI, calls Frame() and reads the counts. The fixture holds the assets
// and overlay ids a test makes, because the scene refers to them by plain pointer and they must
// outlast it. The mesh builder tests check geometry directly, and the particle tests step the
// engine in fixed 0.02 s frames.
class NullRender : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        RenderOptions options;
        options.headless = true;
        ASSERT_TRUE(Renderer::Init(options));
        ASSERT_TRUE(Renderer::headless());
        // Created before anything else, so the camera is SceneRoots()[0] and the objects a test
        // adds start at index 1. Tests that index the roots depend on this order.
        GameObject::Create("Camera")->AddComponent<Camera>();
    }
    void TearDown() override {
        // The order of the teardown matters. Overlay callbacks may capture locals of the test
        // body, which are gone by now, so they are removed before anything else happens. The scene
        // goes next because its MeshRenderers point at assets in owned; only then are the assets
        // freed, with the renderer still running.
        for (int id : overlays) Renderer::RemoveOverlay(id);
        Engine::Reset();
        owned.clear();
        Renderer::Shutdown();
    }
    // Keeps the asset alive until TearDown clears owned and hands back a pointer of the concrete
    // type, which the base class list could not give.
    template <class T>
    T* Own(std::unique_ptr<T> asset) {
        // Taken before the move, since asset is null afterwards.
        T* raw = asset.get();
        owned.push_back(std::move(asset));
        return raw;
    }
    Material* NewMaterial(bool transparent = false) {
        auto m = std::make_unique<Material>();
        m->transparent = transparent;
        return Own(std::move(m));
    }
    GameObject* Add(Mesh* mesh, Material* material, glm::vec3 position, GameObject* parent = nullptr) {
        GameObject* o = GameObject::Create("Item", parent);
        o->transform().SetPosition(position);
        auto& r = o->AddComponent<MeshRenderer>();
        r.mesh = mesh;
        r.material = material;
        return o;
    }
    // Four chunks of 75 objects sharing three meshes and two materials.
    void BuildTrack() {
        Mesh* meshes[3] = {Own(Mesh::Box({1, 1, 1})), Own(Mesh::Cylinder(0.5f, 2)), Own(Mesh::Sphere(0.5f))};
        Material* materials[2] = {NewMaterial(), NewMaterial()};
        for (int chunk = 0; chunk < 4; ++chunk) {
            GameObject* root = GameObject::Create("Chunk");
            root->transform().SetPosition({0, 0, static_cast<float>(chunk) * 60});
            // The mesh changes with every object and the material with every third, so i = 0 to 5
            // runs through all six pairs: i = 4 gets mesh 1, material 1 and x = 0. Each chunk
            // holds 25 objects of each mesh, which over four chunks gives the 100 used below.
            // Changing these numbers changes the counts the tests expect.
            for (int i = 0; i < 75; ++i)
                Add(meshes[i % 3], materials[(i / 3) % 2], {static_cast<float>(i % 3 - 1) * 3, 0, static_cast<float>(i)}, root);
        }
        // 100 objects of each mesh.
        trackTriangles = 100 * (meshes[0]->triangleCount() + meshes[1]->triangleCount() + meshes[2]->triangleCount());
    }
    void AddOverlay(std::function<void()> draw) { overlays.push_back(Renderer::AddOverlay(std::move(draw))); }
    // The counters describe the latest frame and are not running totals, so read them before
    // calling this again.
    void Frame() { Engine::Frame(1.0 / 60); }

    std::vector<std::unique_ptr<Asset>> owned;
    std::vector<int> overlays;
    int trackTriangles = 0;
};

TEST_F(NullRender, SharedMeshAndMaterialDrawAsOneInstancedCall) {
    BuildTrack();
    Frame();
    EXPECT_EQ(6, Renderer::stats().drawCalls) << "three meshes × two materials";
    EXPECT_EQ(300, Renderer::stats().instances);
    EXPECT_EQ(trackTriangles, Renderer::stats().triangles);

    // Hidden objects, objects without a material and layers the camera skips are not drawn.
    const int hidden = Layers::Add("RenderTestHidden");
    // Children 0, 1 and 2 are each left out for a different reason: inactive, no material, masked
    // layer. They have three different meshes and the same material, so three batches lose one
    // instance each: 300 − 3 = 297, while all six batches still have members and the draw calls
    // stay at 6.
    SceneRoots()[1]->child(0)->SetActive(false);
    SceneRoots()[1]->child(1)->GetComponent<MeshRenderer>()->material = nullptr;
    SceneRoots()[1]->child(2)->SetLayer(hidden);
    // Layers::Add gives a layer index, not a mask, hence the shift.
    Camera::main()->cullingMask = Layers::kAll & ~(1u << hidden);
    Frame();
    EXPECT_EQ(297, Renderer::stats().instances);
    EXPECT_EQ(6, Renderer::stats().drawCalls);

    // A second camera drawing into a target draws the scene again.
    auto& view = GameObject::Create("View")->AddComponent<Camera>();
    // Batches are not shared between cameras: six calls for the main camera plus six for this one
    // make 12.
    view.targetTexture = Own(std::make_unique<RenderTexture>(60, 80));
    Frame();
    EXPECT_EQ(12, Renderer::stats().drawCalls);
}

TEST_F(NullRender, TransparentObjectsSortFarToNearAndMergeOnlyWhenAdjacent) {
    Mesh* quad = Own(Mesh::Plane({1, 1}));
    Material* glassA = NewMaterial(true);
    Material* glassB = NewMaterial(true);
    struct Case {
        std::vector<std::pair<Material*, float>> objects;  // material, distance
        int drawCalls;
    };
    // All objects share one mesh, so only material and depth order decide what merges. Grouping by
    // material alone would draw the second case in 2 calls; it needs 3 because blending depends on
    // the far to near order A, B, A.
    const std::vector<Case> cases = {
        {{{glassA, 30}, {glassA, 20}, {glassA, 10}}, 1},
        {{{glassA, 30}, {glassB, 20}, {glassA, 10}}, 3},  // B sits between the two A: no merge
        {{{glassA, 30}, {glassA, 20}, {glassB, 10}}, 2},
        {{{glassB, 10}, {glassA, 30}, {glassA, 20}}, 2},  // order of creation does not matter
    };
    for (const Case& c : cases) {
        std::vector<GameObject*> made;
        for (auto [material, z] : c.objects) made.push_back(Add(quad, material, {0, 0, z}));
        Frame();
        EXPECT_EQ(c.drawCalls, Renderer::stats().drawCalls);
        for (GameObject* o : made) Destroy(o);
        // A frame with the objects destroyed, so the next case starts from a scene with nothing to
        // draw.
        Frame();
    }
}

TEST_F(NullRender, UiCallsMergeWhileTextureAndClipStayTheSame) {
    const TextureId atlas = Renderer::CreateTexture(16, 16, TextureFormat::r8, nullptr);
    const TextureId icons = Renderer::CreateTexture(16, 16, TextureFormat::rgba8, nullptr);
    ASSERT_NE(0u, atlas);
    ASSERT_NE(atlas, icons);
    const UiVertex tri[6] = {};
    struct Step {
        size_t count;
        TextureId texture;
        glm::ivec4 clip;
    };
    struct Case {
        std::vector<Step> steps;
        int drawCalls;
        int triangles;
    };
    const glm::ivec4 none(0), box(10, 10, 50, 50);
    // Three vertices make a triangle, so the first case queues 3 + 6 + 3 = 12 vertices for 4
    // triangles in one call. In the third case only the two boxed steps in the middle merge. In
    // the fourth, 4 vertices yield one triangle and 2 yield none: leftovers are dropped per call
    // and not joined into a second triangle. An empty call, as in the last case, does not split
    // its neighbours.
    const std::vector<Case> cases = {
        {{{3, 0, none}, {6, 0, none}, {3, 0, none}}, 1, 4},
        {{{3, 0, none}, {3, atlas, none}, {3, 0, none}}, 3, 3},
        {{{3, atlas, none}, {3, atlas, box}, {3, atlas, box}, {3, atlas, none}}, 3, 4},
        {{{4, 0, none}, {2, 0, none}}, 1, 1},            // not whole triangles: the rest is dropped
        {{{3, 9999, none}, {3, 0, none}}, 1, 2},         // an unknown texture draws white
        {{{3, icons, none}, {0, icons, none}, {3, icons, none}}, 1, 2},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        for (const Step& s : c.steps) {
            // The clip is state that later DrawUi calls pick up, so it has to be set before the
            // call it is meant for.
            Renderer::SetUiClip(s.clip);
            Renderer::DrawUi(tri, s.count, s.texture);
        }
        Renderer::SetUiClip(none);
        Frame();
        EXPECT_EQ(c.drawCalls, Renderer::stats().uiDrawCalls) << "case " << i;
        // The scene holds just the camera here, so the triangle count comes from the UI alone.
        EXPECT_EQ(c.triangles, Renderer::stats().triangles) << "case " << i;
    }
    // The queue is per frame.
    Frame();
    EXPECT_EQ(0, Renderer::stats().uiDrawCalls);
    Renderer::DestroyTexture(atlas);
    Renderer::DrawUi(tri, 3, atlas);  // a destroyed texture is unknown: white
    Frame();
    EXPECT_EQ(1, Renderer::stats().uiDrawCalls);
}

TEST_F(NullRender, RenderTargetReadsBackItsCameraClearColourAndRefusesBadRequests) {
    auto& view = GameObject::Create("View")->AddComponent<Camera>();
    view.clearFlags = CameraClear::solidColor;
    view.backgroundColor = {1, 0.5f, 0, 1};
    RenderTexture* rt = Own(std::make_unique<RenderTexture>(60, 80));
    view.targetTexture = rt;
    Frame();
    // Three bytes per pixel with no padding between rows: 60 × 80 × 3 = 14400.
    std::vector<uint8_t> rgb(60 * 80 * 3);
    ASSERT_TRUE(rt->ReadPixels({0, 0, 60, 80}, rgb));
    EXPECT_EQ(255, rgb[0]);
    // 0.5 × 255 = 127.5, which rounds up to 128.
    EXPECT_EQ(128, rgb[1]);
    EXPECT_EQ(0, rgb[2]);
    // Rectangles are x, y, width, height. In turn: an origin below zero, a width one over the
    // target's 60, an empty width, and a rectangle whose height just fits (70 + 10 = 80) but whose
    // width does not (50 + 11 = 61).
    for (glm::ivec4 bad : {glm::ivec4(-1, 0, 10, 10), glm::ivec4(0, 0, 61, 80), glm::ivec4(0, 0, 0, 5),
                           glm::ivec4(50, 70, 11, 10)})
        EXPECT_FALSE(rt->ReadPixels(bad, rgb)) << bad.x << "," << bad.y << " " << bad.z << "x" << bad.w;
    // One byte short of the 14400 needed: the read is refused as a whole instead of being cut
    // short.
    EXPECT_FALSE(rt->ReadPixels({0, 0, 60, 80}, std::span<uint8_t>(rgb.data(), rgb.size() - 1)));
    EXPECT_FALSE(Renderer::SaveScreenshot("/tmp/never.png")) << "no picture without GL";
    uint8_t pixel[3];
    EXPECT_FALSE(Renderer::ReadScreenPixels({0, 0, 1, 1}, pixel));
}

TEST_F(NullRender, MeshesAndTargetsSurviveARestartOfTheRenderer) {
    BuildTrack();
    Frame();
    // A copy, because the frame after the restart fills the counters anew.
    const Renderer::Stats before = Renderer::stats();
    // The scene and the assets stay alive while the renderer goes down, so the frame after Init
    // has to draw meshes that were first drawn under the previous renderer.
    Renderer::Shutdown();
    RenderOptions options;
    options.headless = true;
    ASSERT_TRUE(Renderer::Init(options));
    Frame();
    EXPECT_EQ(before.drawCalls, Renderer::stats().drawCalls);
    EXPECT_EQ(before.triangles, Renderer::stats().triangles);
}

TEST_F(NullRender, EngineResetPutsRenderSettingsBackAndDropsQueuedUi) {
    RenderSettings::fog = true;
    RenderSettings::fogEndDistance = 30;
    const UiVertex tri[3] = {};
    Renderer::DrawUi(tri, 3, 0);
    // The render settings are static, so without this reset a change made by one test would carry
    // over into the next.
    Engine::Reset();
    EXPECT_FALSE(RenderSettings::fog);
    EXPECT_EQ(130, RenderSettings::fogEndDistance);
    Frame();
    EXPECT_EQ(0, Renderer::stats().uiDrawCalls);
}

TEST_F(NullRender, BrokenIndexListIsNotDrawnAndDoesNotCrash) {
    Mesh* broken = Own(Mesh::Box({1, 1, 1}));
    // An index far beyond the box's vertices. One bad index keeps the whole mesh from being drawn,
    // including its intact triangles, hence 0 draw calls.
    broken->indices.push_back(9999);
    broken->indices.push_back(0);
    broken->indices.push_back(1);
    // The index list is edited directly, so the mesh has to be told about it; the same goes for
    // the repair below.
    broken->MarkChanged();
    Add(broken, NewMaterial(), {0, 0, 5});
    Frame();
    EXPECT_EQ(0, Renderer::stats().drawCalls);
    broken->indices.resize(broken->indices.size() - 3);  // mended: drawn again
    broken->MarkChanged();
    Frame();
    EXPECT_EQ(1, Renderer::stats().drawCalls);
}

TEST_F(NullRender, CameraMapsWorldPointsToWindowPixels) {
    Camera* camera = Camera::main();
    ASSERT_NE(nullptr, camera);
    camera->transform().SetPosition({0, 2, -10});
    // A point straight ahead lands in the middle of the window, (225, 400), and z is its distance
    // in front of the camera: from −10 to 0 is 10.
    const glm::vec3 ahead = camera->WorldToScreenPoint({0, 2, 0});
    EXPECT_NEAR(225, ahead.x, 0.01f);
    EXPECT_NEAR(400, ahead.y, 0.01f);
    EXPECT_NEAR(10, ahead.z, 1e-4f);
    EXPECT_GT(camera->WorldToScreenPoint({1, 2, 0}).x, 225) << "+x is to the right";
    // At 10 m the upper half of the view, 400 rows, covers 10 × tan 30° ≈ 5.77 m, or about 69 rows
    // per metre, so this point lies near row 331.
    EXPECT_LT(camera->WorldToScreenPoint({0, 3, 0}).y, 400) << "+y is up, window rows grow down";
    // At the edge of a 60° view: tan 30° × 10 m above the centre is the top row.
    EXPECT_NEAR(0, camera->WorldToScreenPoint({0, 2 + 10 * std::tan(glm::radians(30.0f)), 0}).y, 0.05f);
    camera->gameObject().SetTag("MainCamera");
    auto& other = GameObject::Create("Other")->AddComponent<Camera>();
    EXPECT_EQ(camera, Camera::main()) << "the tagged camera wins";
    other.gameObject().SetTag("MainCamera");
    // The tag alone is not enough: an inactive camera is passed over, leaving the other tagged
    // one.
    camera->gameObject().SetActive(false);
    EXPECT_EQ(&other, Camera::main());
}

TEST_F(NullRender, SteadyFramesAllocateNothing) {
    BuildTrack();
    auto& view = GameObject::Create("View")->AddComponent<Camera>();
    RenderTexture* rt = Own(std::make_unique<RenderTexture>(60, 80));
    view.targetTexture = rt;
    GameObject::Create("Curve")->AddComponent<CurvedWorld>().xBend = 1;
    GameObject::Create("Sun")->AddComponent<Light>();
    auto& sparks = GameObject::Create("Sparks")->AddComponent<ParticleSystem>();
    sparks.emissionRate = 200;
    sparks.bursts = {{0.1f, 20}};
    sparks.startLifetime = {0.5f, 1};
    sparks.duration = 0.5f;
    const TextureId atlas = Renderer::CreateTexture(64, 64, TextureFormat::r8, nullptr);
    std::vector<UiVertex> quads(600);
    // Two UI calls per frame, because texture and clip both change between the halves. The clip is
    // cleared at the end so that it does not reach into the next frame. The callback refers to
    // locals of this test, so it must not run after the body ends.
    AddOverlay([&] {
        Renderer::DrawUi(quads.data(), 300, 0);
        Renderer::SetUiClip({0, 0, 100, 100});
        Renderer::DrawUi(quads.data() + 300, 300, atlas);
        Renderer::SetUiClip({0, 0, 0, 0});
    });
    std::vector<uint8_t> picture(60 * 80 * 3);
    // 120 frames are 2 s, twice the longest particle lifetime set above.
    for (int i = 0; i < 120; ++i) Frame();  // every list and pool reaches its size
    long allocations = 0;
    {
        alloc_counter::Scope scope;
        for (int i = 0; i < 300; ++i) {
            // Roots 1 to 4 are the chunks, so every measured frame has 75 objects on the move.
            SceneRoots()[1 + i % 4]->transform().Translate({0, 0, -0.1f});
            Frame();
            // Neither ReadPixels nor Play is part of the warm-up, so both must manage without
            // allocating from their first call on.
            if (i % 6 == 0) rt->ReadPixels({0, 0, 60, 80}, picture);
            if (i % 50 == 0) sparks.Play();
        }
        // Read inside the block while the scope still exists; the checks come after it, so
        // whatever they allocate is not counted.
        allocations = scope.allocations();
    }
    EXPECT_EQ(0, allocations);
    EXPECT_GT(Renderer::stats().particles, 0);
    EXPECT_EQ(2, Renderer::stats().uiDrawCalls);
}

// ---------------------------------------------------------------------------------------
// Mesh builders

TEST(MeshBuilders, EveryTriangleFacesOutwardAndAgreesWithItsNormals) {
    struct Case {
        const char* name;
        std::function<void(Mesh&)> build;
        int triangles;
    };
    // A mirror reverses the winding of a triangle, so AddMesh has to turn the index order round
    // for the faces to keep pointing outward.
    const glm::mat4 mirrored = glm::scale(glm::mat4(1.0f), glm::vec3(-1, 1, 1));
    const glm::mat4 turned = glm::rotate(glm::mat4(1.0f), 0.7f, glm::vec3(0.3f, 1, 0.2f));
    // The expected counts follow from the shapes. The segmented box has 2 end quads and 4 sides of
    // 5 quads: 22 quads, 44 triangles. The sphere has 8 × 6 quads, but those touching a pole are
    // single triangles: 96 − 16 = 80. The cylinder needs 12 triangles for its side and 6 for each
    // cap; the cone needs 6 for its side and 6 for its base.
    const std::vector<Case> cases = {
        {"box", [](Mesh& m) { m.AddBox({0, 0, 0}, {1, 2, 3}); }, 12},
        {"segmented box", [](Mesh& m) { m.AddBox({0, 0, 0}, {2, 3, 10}, glm::vec4(1), {1, 1, 5}); }, 2 * (2 + 2 * 5 * 2)},
        {"sphere", [](Mesh& m) { m.AddSphere({0, 0, 0}, 1, glm::vec4(1), 8, 6); }, 8 * 6 * 2 - 2 * 8},
        {"cylinder", [](Mesh& m) { m.AddCylinder({0, 0, 0}, 1, 1, 2, glm::vec4(1), 6); }, 6 * 4},
        {"cone", [](Mesh& m) { m.AddCylinder({0, 0, 0}, 1, 0, 2, glm::vec4(1), 6); }, 6 * 2},  // no top
        {"turned box", [&](Mesh& m) { m.AddMesh(*Mesh::Box({1, 2, 3}), turned); }, 12},
        {"mirrored box", [&](Mesh& m) { m.AddMesh(*Mesh::Box({1, 2, 3}), mirrored); }, 12},
    };
    for (const Case& c : cases) {
        Mesh m;
        c.build(m);
        EXPECT_EQ(c.triangles, m.triangleCount()) << c.name;
        ASSERT_EQ(m.positions.size(), m.normals.size()) << c.name;
        ASSERT_EQ(m.positions.size(), m.colors.size()) << c.name;
        ASSERT_EQ(m.positions.size(), m.uvs.size()) << c.name;
        for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
            const glm::vec3 a = m.positions[m.indices[t]], b = m.positions[m.indices[t + 1]], d = m.positions[m.indices[t + 2]];
            const glm::vec3 face = glm::normalize(glm::cross(b - a, d - a));
            const glm::vec3 centroid = (a + b + d) / 3.0f;
            // Every shape is convex and centred on the origin, so the direction to the centroid
            // points outward and a positive dot product means an outward face. A triangle without
            // area fails as well: its normal is not a number, and no comparison with that holds.
            EXPECT_GT(glm::dot(face, centroid), 0.0f) << c.name << " triangle " << t / 3 << " faces inward";
            // A dot product of 0.99 allows about 8°. Normals smoothed across the sides of the
            // six-sided cylinder would be 30° off and fail, so each flat side needs vertices of
            // its own.
            for (int k = 0; k < 3; ++k)
                EXPECT_GT(glm::dot(face, m.normals[m.indices[t + static_cast<size_t>(k)]]), 0.99f)
                    << c.name << " triangle " << t / 3 << " normal disagrees with its winding";
        }
    }
}

TEST(MeshBuilders, PlaneFacesUpAndCombinedPiecesKeepTheirColours) {
    Mesh m;
    m.AddPlane({0, 0, 0}, {4, 10}, {0, 1, 0, 1}, {2, 5});
    EXPECT_EQ(2 * 5 * 2, m.triangleCount());
    EXPECT_EQ(glm::vec3(-2, 0, -5), m.boundsMin());
    EXPECT_EQ(glm::vec3(2, 0, 5), m.boundsMax());
    for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        const glm::vec3 a = m.positions[m.indices[t]], b = m.positions[m.indices[t + 1]], c = m.positions[m.indices[t + 2]];
        // Only the sign matters, so the cross product is left unnormalised.
        EXPECT_GT(glm::cross(b - a, c - a).y, 0) << "plane triangle " << t / 3;
    }
    Mesh model;
    model.AddBox({0, 0, 0}, {1, 1, 1}, {1, 0, 0, 1});
    model.AddMesh(m, glm::translate(glm::mat4(1.0f), glm::vec3(0, -1, 0)));
    model.Tint({0.5f, 0.5f, 0.5f, 1});
    // Tint multiplies: red (1, 0, 0, 1) becomes (0.5, 0, 0, 1). Pieces are appended in order, so
    // front() belongs to the box and back() to the green plane that was moved down by 1.
    EXPECT_EQ(glm::vec4(0.5f, 0, 0, 1), model.colors.front());
    EXPECT_EQ(glm::vec4(0, 0.5f, 0, 1), model.colors.back());
    EXPECT_EQ(-1.0f, model.positions.back().y);
    // Source and destination are the same vectors here, so AddMesh must not rely on references
    // into them while they grow. The 12 + 20 triangles double to 64.
    model.AddMesh(model, glm::mat4(1.0f));  // a mesh may append itself
    EXPECT_EQ(2 * (12 + 20), model.triangleCount());
}

// ---------------------------------------------------------------------------------------
// Particles (no renderer needed: they run in their own Update)

class Particles : public ::testing::Test {
protected:
    void SetUp() override { Engine::Reset(); }
    void TearDown() override { Engine::Reset(); }
    // Emits nothing until the test asks for it. The 10 s lifetime outlasts the runs below, so
    // unless a test shortens it, the particle count equals the number emitted.
    ParticleSystem& Make(const char* name, GameObject* parent = nullptr) {
        auto& p = GameObject::Create(name, parent)->AddComponent<ParticleSystem>();
        p.playOnAwake = false;
        p.startLifetime = {10, 10};
        p.emissionRate = 0;
        return p;
    }
    static void Run(float seconds) {
        // Rounded to the nearest frame, since a product such as 1.02 × 50 may land just below 51
        // and would lose a frame if cut off.
        for (int i = 0; i < static_cast<int>(seconds * 50 + 0.5f); ++i) Engine::Frame(0.02);
    }
};

TEST_F(Particles, RateAndBurstsEmitOverTheCycle) {
    struct Case {
        float rate;
        std::vector<glm::vec2> bursts;
        bool looping;
        float duration, seconds;
        int expected;
    };
    // Bursts are pairs of time and count. At rate 10, 1.02 s gives 10.2 particles, so 10; the
    // extra 0.02 s keeps the tenth from hanging on rounding. The burst at 0.3 s is missing after
    // 0.2 s (7) and present after 0.5 s (7 + 3). The looping case fires at 0.1, 0.6 and 1.1 s: 3 ×
    // 4 = 12.
    const std::vector<Case> cases = {
        {10, {}, false, 5, 1.02f, 10},
        {10, {}, false, 0.51f, 2.0f, 5},                // stops emitting after its duration
        {0, {{0, 7}, {0.3f, 3}}, false, 1, 0.2f, 7},
        {0, {{0, 7}, {0.3f, 3}}, false, 1, 0.5f, 10},
        {0, {{0.1f, 4}}, true, 0.5f, 1.2f, 12},        // a burst in each of three cycles
        {0, {{0, 50}}, false, 1, 0.1f, 20},            // the pool holds maxParticles
    };
    for (const Case& c : cases) {
        Engine::Reset();
        ParticleSystem& p = Make("Fx");
        p.emissionRate = c.rate;
        p.bursts = c.bursts;
        p.looping = c.looping;
        p.duration = c.duration;
        p.maxParticles = 20;
        p.Play();
        Run(c.seconds);
        EXPECT_EQ(c.expected, p.particleCount()) << "rate " << c.rate << " after " << c.seconds << " s";
    }
}

TEST_F(Particles, PlayAndStopReachChildrenAndLiveParticlesFinishTheirLife) {
    ParticleSystem& parent = Make("Fx");
    ParticleSystem& child = Make("Sparks", &parent.gameObject());
    ParticleSystem& grandchild = Make("Smoke", &child.gameObject());
    for (ParticleSystem* p : {&parent, &child, &grandchild}) {
        p->bursts = {{0, 5}};
        p->startLifetime = {0.5f, 0.5f};
        p->looping = false;
        p->duration = 1;
    }
    parent.Play();
    Run(0.1f);
    EXPECT_EQ(5, child.particleCount());
    EXPECT_EQ(5, grandchild.particleCount());
    child.Play(false);  // without children: only itself restarts
    // Stop reaches the children by default, so it also ends the emission that the child has just
    // restarted by itself.
    parent.Stop();
    EXPECT_TRUE(child.isPlaying()) << "stopped, but its particles still live";
    EXPECT_FALSE(child.isEmitting());
    // Longer than the 0.5 s lifetime, so every particle has died and isPlaying turns false.
    Run(0.6f);
    EXPECT_FALSE(parent.isPlaying());
    EXPECT_FALSE(grandchild.isPlaying());
    parent.Play();
    Run(0.1f);
    // The second argument removes live particles at once, so the count is 0 without running
    // another frame.
    parent.Stop(true, true);
    EXPECT_EQ(0, grandchild.particleCount());
    EXPECT_FALSE(grandchild.isPlaying());
}

TEST_F(Particles, PlayOnAwakeStartsWhenSwitchedOnAndTimeScaleZeroFreezes) {
    GameObject* o = GameObject::Create("Fx");
    o->SetActive(false);
    auto& p = o->AddComponent<ParticleSystem>();
    p.emissionRate = 50;
    EXPECT_FALSE(p.isPlaying());
    // Switching on starts the system within this call; the next line checks it before a frame has
    // run.
    o->SetActive(true);
    EXPECT_TRUE(p.isEmitting());
    Run(0.2f);
    const int count = p.particleCount();
    // 50 per second × 0.2 s = 10.
    EXPECT_EQ(10, count);
    Time::timeScale = 0;
    Run(0.2f);
    EXPECT_EQ(count, p.particleCount());
    p.useUnscaledTime = true;  // effects of a paused game's menus run on real time
    Run(0.2f);
    EXPECT_EQ(count + 10, p.particleCount());
}

TEST_F(Particles, LocalParticlesFollowTheEmitterWorldOnesStayBehind) {
    ParticleSystem& local = Make("Local");
    ParticleSystem& world = Make("World");
    local.simulationSpace = ParticleSpace::local;
    world.simulationSpace = ParticleSpace::world;
    for (ParticleSystem* p : {&local, &world}) {
        // Without a speed of their own the particles move only with their emitter, which allows
        // exact comparisons below.
        p->startSpeed = {0, 0};
        p->transform().SetPosition({1, 0, 0});
        p->Emit(1);
        p->transform().Translate({0, 0, 5});
    }
    Run(0.1f);
    glm::vec3 at[2];
    ASSERT_EQ(1, local.GetParticlePositions(at));
    // Positions come back in world coordinates even for a local system: emitted at (1, 0, 0) and
    // carried along by the later move of 5 in z.
    EXPECT_EQ(glm::vec3(1, 0, 5), at[0]);
    ASSERT_EQ(1, world.GetParticlePositions(at));
    EXPECT_EQ(glm::vec3(1, 0, 0), at[0]);

    world.gravity = 10;  // falls: v = −g t, so after 0.5 s it has dropped g t² / 2 plus one step's rounding
    Run(0.5f);
    ASSERT_EQ(1, world.GetParticlePositions(at));
    // 10 × 0.5² / 2 = 1.25. With 25 steps of 0.02 s the sum comes to 1.2 or 1.3, depending on
    // whether speed or position is updated first; the tolerance covers both.
    EXPECT_NEAR(-1.25f, at[0].y, 0.12f);
}

}  // namespace

TEST_F(NullRender, APrefabMeshRendererTakesTheMeshAndTheMaterialOfOneName) {
    // Kit pieces name their mesh and their material alike; the material, added later, must not
    // hide the mesh from a mesh reference (nor the other way round).
    auto mesh = std::make_unique<Mesh>();
    mesh->name = "Coin";
    Mesh* coinMesh = Assets::Add(std::move(mesh));
    auto material = std::make_unique<Material>();
    material->name = "Coin";
    Material* coinMaterial = Assets::Add(std::move(material));
    // Both references read "@Coin", so the lookup has to go by the type of the field as well as by
    // the name.
    GameObject* coin = Prefab::Load(
        Json::parse(R"({"name": "Coin", "components": [{"type": "MeshRenderer", "mesh": "@Coin", "material": "@Coin"}]})"));
    ASSERT_NE(nullptr, coin);
    const MeshRenderer* renderer = coin->GetComponent<MeshRenderer>();
    EXPECT_EQ(coinMesh, renderer->mesh.Get());
    EXPECT_EQ(coinMaterial, renderer->material.Get());
    // These two assets belong to the registry and not to owned, so the fixture's owned.clear()
    // does not release them.
    Assets::Clear();
}
