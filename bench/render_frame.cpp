// Cost of drawing a shown track: 4 chunks × 75 objects sharing 3 meshes and 2 materials,
// with light, fog, bend and sky, as a ratio to a frame with only the camera, measured in
// the same run, for the null backend and for GL off screen (Mesa llvmpipe).

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench_util.h"
#include "platform/render/render.h"

namespace {

// One backend's measurements: the two times in microseconds come from the same scene before and
// after the track is added, and the counts are read after the last loaded frame.
struct Result {
    double emptyUs = 0;
    double loadedUs = 0;
    int drawCalls = 0;
    int triangles = 0;
    int instances = 0;
    double renderMs = 0;
};

// Owns the meshes and materials that components and the skybox setting refer to by raw pointer, so
// it must outlive the scene.
std::vector<std::unique_ptr<Asset>> gAssets;

// The raw pointer stays valid when the vector grows, because only the owning pointers move, not
// the assets.
template <class T>
T* Own(std::unique_ptr<T> asset) {
    T* raw = asset.get();
    gAssets.push_back(std::move(asset));
    return raw;
}

void BuildCamera() {
    GameObject* cameraObject = GameObject::Create("Camera");
    cameraObject->transform().SetPosition({0, 4, -6});
    cameraObject->transform().SetEulerAngles({15, 0, 0});
    auto& camera = cameraObject->AddComponent<Camera>();
    camera.clearFlags = CameraClear::skybox;
}

// Returns only the chunk roots: pieces are their children, so moving four transforms moves the
// whole track.
std::vector<GameObject*> BuildTrack() {
    auto sky = std::make_unique<Material>();
    sky->color = {0.25f, 0.5f, 0.9f, 1};
    sky->horizonColor = {0.75f, 0.85f, 0.95f, 1};
    RenderSettings::skybox = Own(std::move(sky));
    RenderSettings::fog = true;
    RenderSettings::fogStartDistance = 70;
    RenderSettings::fogEndDistance = 130;
    GameObject::Create("Sun")->AddComponent<Light>().transform().SetEulerAngles({50, -30, 0});
    auto& curve = GameObject::Create("Curve")->AddComponent<CurvedWorld>();
    curve.xBend = 1;
    curve.yBend = -0.5f;

    auto train = std::make_unique<Mesh>();
    train->AddBox({0, 1.4f, 0}, {2, 2.8f, 10}, glm::vec4(1), {1, 1, 6});
    train->AddBox({0, 3.0f, 0}, {1.6f, 0.4f, 9}, {0.8f, 0.8f, 0.8f, 1});
    Mesh* meshes[3] = {Own(Mesh::Box({1.6f, 1.6f, 1.6f})), Own(std::move(train)), Own(Mesh::Cylinder(0.4f, 1.2f))};
    Material* materials[2] = {Own(std::make_unique<Material>()), Own(std::make_unique<Material>())};
    materials[0]->color = {1, 0.55f, 0.15f, 1};
    materials[1]->color = {0.2f, 0.7f, 0.7f, 1};

    std::vector<GameObject*> chunks;
    for (int c = 0; c < 4; ++c) {
        GameObject* chunk = GameObject::Create("Chunk");
        chunk->transform().SetPosition({0, 0, static_cast<float>(c) * 60});
        for (int i = 0; i < 75; ++i) {
            GameObject* o = GameObject::Create("Piece", chunk);
            // Three columns by 25 rows: piece 74 has column 2 and row 24, so x = 3 and z = 57.6,
            // still short of the next chunk at 60.
            o->transform().SetLocalPosition({static_cast<float>(i % 3 - 1) * 3, 0.8f, static_cast<float>(i / 3) * 2.4f});
            auto& r = o->AddComponent<MeshRenderer>();
            // Mesh follows the column and material the row's parity, so all six pairings occur in
            // every chunk.
            r.mesh = meshes[i % 3];
            r.material = materials[(i / 3) % 2];
        }
        chunks.push_back(chunk);
    }
    return chunks;
}

// Runs the whole cycle for one backend, from engine reset to renderer shutdown, so the two calls
// in main can follow each other. Returns false, with out untouched, if the renderer cannot start.
bool Measure(bool headless, Result& out) {
    Engine::Reset();
    RenderOptions options;
    options.headless = headless;
    options.vsync = false;
    if (!Renderer::Init(options)) {
        std::fprintf(stderr, "render_frame: %s\n", Renderer::lastError().c_str());
        return false;
    }
    const int iterations = headless ? 2000 : 150;
    BuildCamera();
    // Untimed frames keep first-use costs out of the baseline, which must be taken before the
    // track joins this same scene.
    for (int i = 0; i < 10; ++i) Engine::Frame(1.0 / 60);
    out.emptyUs = bench::BestMeanMicros(iterations, 3, [] { Engine::Frame(1.0 / 60); });

    std::vector<GameObject*> chunks = BuildTrack();
    // The track moves towards the camera every frame, as in a run.
    float shift = 0;
    auto frame = [&] {
        shift += 0.1f;
        // Wraps after one chunk spacing, about 600 frames: near shift 60 chunk 1 stands at z = 0,
        // where the identical chunk 0 returns.
        if (shift > 60) shift = 0;
        for (size_t c = 0; c < chunks.size(); ++c)
            chunks[c]->transform().SetPosition({0, 0, static_cast<float>(c) * 60 - shift});
        Engine::Frame(1.0 / 60);
    };
    for (int i = 0; i < 10; ++i) frame();
    out.loadedUs = bench::BestMeanMicros(iterations, 3, frame);
    const Renderer::Stats& s = Renderer::stats();
    out.drawCalls = s.drawCalls;
    out.triangles = s.triangles;
    out.instances = s.instances;
    out.renderMs = s.renderMs;
    // The scene goes first, since its renderers still point at the assets freed next.
    Engine::Reset();
    gAssets.clear();
    Renderer::Shutdown();
    return true;
}

}  // namespace

int main() {
    // The final 0 keeps a driver already chosen in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    SetLogQuiet(true);
    Result null, gl;
    if (!Measure(true, null)) return 1;
    if (!Measure(false, gl)) return 1;
    std::printf(
        "render_frame objects=%d draw_calls=%d triangles=%d | null: frame_us=%.1f empty_us=%.1f ratio=%.1f | "
        "gl_offscreen 450x800: frame_us=%.0f empty_us=%.0f ratio=%.2f same_draws=%s\n",
        null.instances, null.drawCalls, null.triangles, null.loadedUs, null.emptyUs, null.loadedUs / null.emptyUs,
        gl.loadedUs, gl.emptyUs, gl.loadedUs / gl.emptyUs, null.drawCalls == gl.drawCalls ? "yes" : "NO");
    // Only differing draw counts or a failed start give a nonzero exit; timings are just reported.
    return null.drawCalls == gl.drawCalls ? 0 : 1;
}
