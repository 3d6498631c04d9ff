// The peer workload of shared/bench/peer-workload.md on this engine: a pooled track of four
// moving chunks (320 static boxes, 160 coin triggers, each with a mesh), one steered hero body
// with rays, sphere overlaps, contacts and pick-ups, 6000 physics steps at 50 per second and
// 60 frames per second of game time, as fast as the machine goes. Built on the engine's
// objects, transforms, components and physics layer. Every box, coin and the hero carry a
// MeshRenderer with a shared mesh; like the peer's headless server, which draws no frame, no
// render pass runs unless asked for. Prints the allocations after warm-up, then the
// comparison line.
//
//   bench_physics_peer               the workload (chunks carry a PhysicsGroup)
//   bench_physics_peer --ungrouped   every static box moved on its own instead
//   bench_physics_peer --draw        the null render backend also draws every frame

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "../tests/alloc_counter.h"
#include "platform/physics/physics.h"
#include "platform/render/render.h"

namespace {

using Clock = std::chrono::steady_clock;

// Four chunks of 40 m make a 160 m loop. The tile, block and coin positions in BuildChunk are
// written for a length of 40, so changing the length alone would leave gaps or overlaps.
constexpr int kChunks = 4;
constexpr float kChunkLength = 40;
constexpr float kSpeed = 30;          // track towards -z, m/s
constexpr float kRecycleZ = -55;
constexpr float kLanes[3] = {-5, 0, 5};
// Indices into kLanes: the target x goes 0, 5, 0, -5 and repeats every 100 steps.
constexpr int kLaneSequence[4] = {1, 2, 1, 0};
constexpr int kLaneEvery = 25;        // steps
// A jump at 11 m/s under the tripled gravity of 29.4 lasts about 0.75 s, or 37 steps, on level
// ground, so the hero can land before the next attempt 65 steps later.
constexpr int kJumpEvery = 65;
constexpr int kOverlapEvery = 5;
constexpr float kJumpSpeed = 11;
constexpr int kSteps = 6000;
constexpr int kWarmupSteps = 500;     // allocations are counted after these

// Totals shared by the components, which write them during the run, and main, which polls done and
// prints the rest.
struct Stats {
    std::vector<Clock::time_point> stepStarts;  // start of steps 1 .. 6001
    int coins = 0;
    int contacts = 0;
    int rayHits = 0;
    int overlapHits = 0;
    int jumps = 0;
    int resets = 0;
    int recycles = 0;
    bool done = false;
};
Stats gStats;

// Main sets both layers before it builds the chunks; the hero's ray mask also depends on the world
// layer.
int gCoinLayer = 0;
int gWorldLayer = 0;

// Runs first in every physics step: the start of a step.
class StepClock : public Component {
public:
    void FixedUpdate() override {
        if (gStats.done) return;
        gStats.stepStarts.push_back(Clock::now());
        // N steps need N + 1 stamps: the 6001st closes the 6000th interval. Main sees the flag
        // only when the current frame returns.
        if (gStats.stepStarts.size() == static_cast<size_t>(kSteps) + 1) gStats.done = true;
    }
};

class Hero : public Component {
public:
    // Main fills in both pointers before the first frame, and FixedUpdate uses them unchecked.
    Rigidbody* body = nullptr;
    BoxCollider* volume = nullptr;
    int step = 0;
    int sequenceIndex = 0;
    float targetX = 0;
    // A fixed buffer, so the overlap query needs no container that could grow during the counted
    // steps.
    Collider* found[256] = {};

    void FixedUpdate() override {
        // Counting up first makes the first step 1, so no periodic action fires at the very start.
        // The first lane change comes at step 25, towards x = 5.
        ++step;
        if (step % kLaneEvery == 0) {
            sequenceIndex = (sequenceIndex + 1) % 4;
            targetX = kLanes[kLaneSequence[sequenceIndex]];
        }
        const glm::vec3 o = transform().position();
        const uint32_t world = 1u << gWorldLayer;
        RaycastHit down;
        const bool hitDown = Physics::Raycast(o, {0, -1, 0}, 3, down, world, QueryTriggerInteraction::ignore);
        const bool hitUp = Physics::Raycast(o, {0, 1, 0}, 5, world, QueryTriggerInteraction::ignore);
        // Standing on the floor puts the centre of the 2 m box 1 m above the hit point; the other
        // 0.2 m is tolerance.
        const bool grounded = hitDown && o.y - down.point.y < 1.2f;
        gStats.rayHits += hitDown + hitUp;
        // An attempt that falls while the hero is in the air is dropped, not postponed: the next
        // chance is 65 steps later.
        const bool jump = step % kJumpEvery == 0 && grounded;
        if (step % kOverlapEvery == 0) {
            const int n = Physics::OverlapSphere(o, 10, found, 256, Layers::kAll, QueryTriggerInteraction::collide);
            // The query covers every layer and so can return the hero's own box, which is left out
            // of the count.
            for (int i = 0; i < n; ++i) gStats.overlapHits += found[i] != volume;
        }

        // What the peer does while integrating the body: recovery, then the velocity.
        glm::vec3 p = o;
        glm::vec3 v = body->velocity();
        if (p.y < -5 || p.y > 20 || std::abs(p.x) > 9 || std::abs(p.z) > 1) {
            // Changing p as well as the transform matters: the steering below then sees no gap to
            // the target and sets x speed to 0 instead of acting on the old position.
            p = {targetX, 1, 0};
            transform().SetPosition(p);
            v = glm::vec3(0.0f);
            ++gStats.resets;
        }
        // Speed is 12 times the remaining distance, capped at 30 m/s. A 5 m lane change starts at
        // the cap, 0.6 m per step, and slows once less than 2.5 m remains. The y speed is left
        // alone so gravity and jumps keep working.
        v.x = std::clamp((targetX - p.x) * 12.0f, -30.0f, 30.0f);
        v.z = 0;
        if (jump) {
            v.y = kJumpSpeed;
            ++gStats.jumps;
        }
        body->SetVelocity(v);
    }
    void OnCollisionEnter(const Collision&) override { ++gStats.contacts; }
    void OnTriggerEnter(Collider& other) override {
        GameObject& coin = other.gameObject();
        // A coin already switched off is ignored, so a second report before its chunk returns
        // cannot count it twice.
        if (!coin.activeSelf()) return;
        coin.SetActive(false);  // taken until its chunk comes round again
        ++gStats.coins;
    }
};

class Track : public Component {
public:
    std::vector<GameObject*> chunks;  // rear first
    // Moves per frame rather than per physics step: 0.5 m at 60 frames per second. That is far
    // below a chunk length, so checking one chunk per frame is enough.
    void Update() override {
        const float dz = kSpeed * Time::deltaTime;
        for (GameObject* c : chunks) c->transform().Translate({0, 0, -dz});
        GameObject* rear = chunks.front();
        if (rear->transform().localPosition().z + kChunkLength < kRecycleZ) {
            // Rotating first puts the rear chunk last, so the second to last entry is the one to
            // line up behind. With chunks near -95, -55, -15 and 25, the rear one moves to 65.
            std::rotate(chunks.begin(), chunks.begin() + 1, chunks.end());
            glm::vec3 p = rear->transform().localPosition();
            p.z = chunks[chunks.size() - 2]->transform().localPosition().z + kChunkLength;
            rear->transform().SetLocalPosition(p);
            // Brings back the coins the hero took, so the chunk returns full.
            for (int i = 0; i < rear->childCount(); ++i)
                if (GameObject* child = rear->child(i); !child->activeSelf()) child->SetActive(true);
            ++gStats.recycles;
        }
    }
};

// Owns the meshes and the material, while renderers hold raw pointers to them. It must outlive the
// scene, which main clears before this object goes out of scope.
struct SceneAssets {
    std::map<std::tuple<float, float, float>, std::unique_ptr<Mesh>> meshes;
    std::unique_ptr<Mesh> coinMesh = Mesh::Box({0.8f, 0.8f, 0.15f});
    std::unique_ptr<Material> material = std::make_unique<Material>();
    Mesh* Box(glm::vec3 size) {
        // The lookup inserts an empty pointer for a new size, which is then filled. Boxes of equal
        // size share one mesh.
        auto& m = meshes[{size.x, size.y, size.z}];
        if (!m) m = Mesh::Box(size);
        return m.get();
    }
};

int gStaticBodies = 0;

void AddBox(SceneAssets& assets, GameObject* chunk, glm::vec3 size, glm::vec3 centre) {
    GameObject* o = GameObject::Create("Box", chunk);
    o->SetLayer(gWorldLayer);
    o->transform().SetLocalPosition(centre);
    o->AddComponent<BoxCollider>().size = size;
    auto& r = o->AddComponent<MeshRenderer>();
    r.mesh = assets.Box(size);
    r.material = assets.material.get();
    ++gStaticBodies;
}

// Lays out 80 boxes and 40 coins in local z from 0 to 40. Positions depend only on the chunk
// number and loop counters, so each run gets the same track.
GameObject* BuildChunk(SceneAssets& assets, int i, bool grouped) {
    GameObject* c = GameObject::Create("Chunk" + std::to_string(i));
    if (grouped) c->AddComponent<PhysicsGroup>();
    c->transform().SetPosition({0, 0, -5 + kChunkLength * static_cast<float>(i)});
    for (float x : kLanes)
        for (int k = 0; k < 10; ++k) AddBox(assets, c, {5, 1, 4}, {x, -0.5f, 2.0f + 4.0f * k});
    for (float x : {-8.0f, 8.0f})
        for (int k = 0; k < 10; ++k) AddBox(assets, c, {1, 3, 4}, {x, 1.5f, 2.0f + 4.0f * k});
    // Two 20 m blocks fill neighbouring lanes, at z 8 to 28 and 16 to 36, leaving the third lane
    // free of them.
    AddBox(assets, c, {3, 4, 20}, {kLanes[i % 3], 2, 18});
    AddBox(assets, c, {3, 4, 20}, {kLanes[(i + 1) % 3], 2, 26});
    for (int k = 0; k < 28; ++k) {
        // The cube stays within 1.5 m of its lane centre. For chunk 0, k = 1 gives x = 0 + 1 = 1
        // and z = 8.5 + 11 = 19.5.
        const float x = kLanes[(k + i) % 3] + static_cast<float>((k * 5 + i) % 7 - 3) * 0.5f;
        AddBox(assets, c, {1, 1, 1}, {x, 0.5f, 8.5f + static_cast<float>((k * 11 + i * 7) % 30)});
    }
    for (int k = 0; k < 40; ++k) {
        GameObject* coin = GameObject::Create("Coin", c);
        coin->SetLayer(gCoinLayer);
        coin->transform().SetLocalPosition({kLanes[k % 3], 1.0f, 0.5f + static_cast<float>(k)});
        auto& s = coin->AddComponent<SphereCollider>();
        s.radius = 0.5f;
        s.isTrigger = true;
        auto& r = coin->AddComponent<MeshRenderer>();
        r.mesh = assets.coinMesh.get();
        r.material = assets.material.get();
    }
    return c;
}

double PeakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports this peak in KiB, so the division gives MiB. It covers the whole process,
    // setup included.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    bool grouped = true, draw = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--ungrouped") == 0) grouped = false;
        else if (std::strcmp(argv[i], "--draw") == 0) draw = true;
        else {
            std::fprintf(stderr, "usage: %s [--ungrouped] [--draw]\n", argv[0]);
            return 2;
        }
    }
    SetLogQuiet(true);
    if (draw) {
        RenderOptions options;
        options.headless = true;
        if (!Renderer::Init(options)) {
            std::fprintf(stderr, "renderer: %s\n", Renderer::lastError().c_str());
            return 1;
        }
    }
    Physics::Init();
    Engine::Reset();
    // Room for all 6001 stamps up front, so the clock does not reallocate during the counted
    // steps.
    gStats.stepStarts.reserve(kSteps + 2);

    gWorldLayer = Layers::NameToLayer("Default");
    gCoinLayer = Layers::Add("Coin");
    const int heroLayer = Layers::NameToLayer("QZT-Hero");
    // Coins detect only the hero.
    for (int layer = 0; layer < Layers::kCount; ++layer)
        if (layer != heroLayer) Physics::IgnoreLayerCollision(gCoinLayer, layer);
    Physics::gravity = {0, -9.8f * 3, 0};

    // Created ahead of the track and hero because its stamp has to mark the start of the step,
    // before their work.
    GameObject::Create("Clock")->AddComponent<StepClock>();
    SceneAssets assets;
    GameObject* trackObject = GameObject::Create("Track");
    Track& track = trackObject->AddComponent<Track>();
    for (int i = 0; i < kChunks; ++i) track.chunks.push_back(BuildChunk(assets, i, grouped));

    GameObject* heroObject = GameObject::Create("Hero");
    heroObject->SetLayer(heroLayer);
    heroObject->transform().SetPosition({0, 1, 0});
    auto& body = heroObject->AddComponent<Rigidbody>();
    body.mass = 1;
    // Keeps the box upright and stops oncoming blocks from carrying the hero along z.
    body.constraints = RigidbodyConstraints::freezeRotation | RigidbodyConstraints::freezePositionZ;
    auto& volume = heroObject->AddComponent<BoxCollider>();
    volume.size = {1, 2, 1};
    volume.friction = 0;
    auto& heroRenderer = heroObject->AddComponent<MeshRenderer>();
    heroRenderer.mesh = assets.Box({1, 2, 1});
    heroRenderer.material = assets.material.get();
    Hero& hero = heroObject->AddComponent<Hero>();
    hero.body = &body;
    hero.volume = &volume;

    GameObject* cameraObject = GameObject::Create("Camera");
    cameraObject->transform().SetPosition({0, 7, -12});
    cameraObject->transform().SetEulerAngles({18, 0, 0});
    cameraObject->AddComponent<Camera>().farClipPlane = 300;
    GameObject::Create("Sun")->AddComponent<Light>().transform().SetEulerAngles({50, -30, 0});

    uint64_t bulletHeapBefore = 0, bulletBlocksBefore = 0;
    std::optional<alloc_counter::Scope> counted;  // opened after warm-up
    int frames = 0;
    while (!gStats.done) {
        Engine::Frame(1.0 / 60);
        ++frames;
        // Checked between frames, so the scope opens only after the frame containing step 500 has
        // finished.
        if (!counted && gStats.stepStarts.size() >= static_cast<size_t>(kWarmupSteps)) {
            const PhysicsStats s = Physics::Stats();
            // Bullet's counters are running totals, so the report subtracts these values from the
            // final ones.
            bulletHeapBefore = s.bulletHeapAllocations;
            bulletBlocksBefore = s.bulletBlockRequests;
            counted.emplace();
        }
    }
    // Read and closed before the result vectors below allocate; -1 means the scope was never
    // opened.
    const long allocations = counted ? counted->allocations() : -1;
    counted.reset();
    const PhysicsStats after = Physics::Stats();

    std::vector<double> intervals;
    intervals.reserve(kSteps);
    // Intervals run from one step start to the next, so they include the frame work between steps.
    // With six frames to five steps, some intervals span an extra frame.
    for (size_t i = 1; i < gStats.stepStarts.size(); ++i)
        intervals.push_back(std::chrono::duration<double, std::micro>(gStats.stepStarts[i] - gStats.stepStarts[i - 1]).count());
    const double wall = std::chrono::duration<double>(gStats.stepStarts.back() - gStats.stepStarts.front()).count();
    double sum = 0;
    for (double v : intervals) sum += v;
    std::vector<double> sorted = intervals;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    // Nearest-rank percentile: for 6000 values, rank 5940 is index 5939, leaving 60 entries above
    // it.
    const double p99 = sorted[static_cast<size_t>(std::ceil(0.99 * static_cast<double>(n))) - 1];

    const glm::vec3 finalPosition = heroObject->transform().position();
    // The coin total repeats the 40 from the loop in BuildChunk and has to change with it.
    std::printf("INFO %s%s frames=%d recycles=%d static_bodies=%d coin_triggers=%d bullet_objects=%d\n",
                grouped ? "grouped" : "ungrouped", draw ? " drawn" : "", frames, gStats.recycles, gStaticBodies, kChunks * 40, after.bodies);
    std::printf("INFO hero: contacts=%d ray_hits=%d overlap_hits=%d jumps=%d resets=%d final_pos=(%.6f, %.6f, %.6f)\n",
                gStats.contacts, gStats.rayHits, gStats.overlapHits, gStats.jumps, gStats.resets, finalPosition.x,
                finalPosition.y, finalPosition.z);
    std::printf("INFO allocations after warm-up (steps %d-%d): operator_new=%ld bullet_heap=%llu bullet_pool_blocks=%llu\n",
                kWarmupSteps, kSteps, allocations,
                static_cast<unsigned long long>(after.bulletHeapAllocations - bulletHeapBefore),
                static_cast<unsigned long long>(after.bulletBlockRequests - bulletBlocksBefore));
    std::printf("trolvane steps=%zu wall_s=%.3f us_per_step_mean=%.1f us_per_step_p99=%d peak_rss_mb=%.1f coins=%d contacts=%d\n",
                n, wall, sum / static_cast<double>(n), static_cast<int>(p99), PeakRssMb(), gStats.coins, gStats.contacts);
    // Objects go before the renderer and before the local assets they point to.
    Engine::Reset();
    if (draw) Renderer::Shutdown();
    return 0;
}
