// The particle effects and the blob shadow. Every effect is an object tree of particle
// systems that waits for Play(); the pools of the game copy them at load.

#include <algorithm>
#include <cstdio>

#include "game/kit/kit_internal.h"

namespace {

using namespace KitInternal;

// Settings for one particle system; an effect names only what differs from these defaults.
// Designated initialisers must follow the order of declaration, so moving a field here breaks the
// calls in Make. rate and burst both start at 0, and every call in Make sets one of the two.
struct Emitter {
    const char* name = "Particles";
    float duration = 0.5f;
    bool looping = false;
    glm::vec2 lifetime{0.4f, 0.6f};
    glm::vec2 speed{2, 4};
    glm::vec2 size{0.2f, 0.3f};
    glm::vec4 color{1.0f};
    glm::vec4 colorEnd{1, 1, 1, 0};
    float sizeEnd = 0.2f;
    float gravity = 0;
    float rate = 0;
    int burst = 0;
    float shapeAngle = 180;
    float shapeRadius = 0;
    int maxParticles = 48;
    glm::vec3 direction{0, 0, 0};  // Euler degrees turning the emitter's forward
    bool additive = true;
};

// Copies the settings into a new ParticleSystem and leaves it stopped. With onParent the system
// sits on the parent itself, and e.name and e.direction go unused; otherwise it gets a child
// object of its own, turned by e.direction. The returned pointer refers to the component on that
// object, and Make uses it to override single fields afterwards.
ParticleSystem* AddEmitter(GameObject* parent, const Emitter& e, bool onParent) {
    GameObject* o = onParent ? parent : GameObject::Create(e.name, parent);
    if (!onParent) o->transform().SetLocalRotation(KitShapes::Euler(e.direction));
    auto& p = o->AddComponent<ParticleSystem>();
    p.duration = e.duration;
    p.looping = e.looping;
    p.playOnAwake = false;
    p.startLifetime = e.lifetime;
    p.startSpeed = e.speed;
    p.startSize = e.size;
    p.startColor = e.color;
    // The tint goes into startColor, so the colour over life starts at plain white; the default
    // colorEnd is white with zero alpha, which fades the particle out.
    p.colorStart = glm::vec4(1.0f);
    p.colorEnd = e.colorEnd;
    p.sizeEnd = e.sizeEnd;
    p.gravity = e.gravity;
    p.emissionRate = e.rate;
    // One burst at time 0 with e.burst particles, for example (0, 14) for eatCoin. With burst 0
    // the component keeps the bursts it came with.
    if (e.burst > 0) p.bursts = {glm::vec2(0.0f, static_cast<float>(e.burst))};
    p.shapeAngle = e.shapeAngle;
    p.shapeRadius = e.shapeRadius;
    p.maxParticles = e.maxParticles;
    // In world space, particles already emitted stay where they are when the effect's object moves
    // on.
    p.simulationSpace = ParticleSpace::world;
    // The smoke material is looked up by name, so it must be registered first; Make sees to that
    // by calling SmokeMaterial before it adds an emitter.
    p.material = e.additive ? GlowMaterial() : Assets::Find<Material>("kit/Smoke");
    // The system woke (and started) when it was added, before it was told to wait.
    p.Stop(false, true);
    return &p;
}

Material* SmokeMaterial() {
    if (auto* m = Assets::Find<Material>("kit/Smoke")) {
        // A material made before the renderer was up carries texture 0; the first call after that
        // fills the dot texture in.
        if (m->texture == 0 && Renderer::initialized()) m->texture = Renderer::softDotTexture();
        return m;
    }
    auto m = std::make_unique<Material>();
    // Both lookups of the smoke use this exact name; under another one each call would add a
    // further material.
    m->name = "kit/Smoke";
    m->lit = false;
    m->transparent = true;
    m->texture = Renderer::initialized() ? Renderer::softDotTexture() : 0;
    return Assets::Add(std::move(m));
}

// Each effect: a root with the main emitter on it and helpers as children.
GameObject* Make(std::string_view name, GameObject* parent) {
    SmokeMaterial();
    // The root is created before the name is matched, so the last branch has to remove it again.
    GameObject* root = GameObject::Create("Effect_" + std::string(name), parent);
    if (name == "coinSparkle") {
        // The twinkle as a coin pops into view.
        AddEmitter(root, {.duration = 0.4f, .lifetime = {0.25f, 0.45f}, .speed = {1.0f, 2.5f}, .size = {0.12f, 0.2f},
                          .color = {1.0f, 0.95f, 0.6f, 1}, .burst = 10, .maxParticles = 16}, true);
        // A single particle with speed 0 stays in place as a flash. Here it shrinks from 0.6
        // towards the small sizeEnd, while the flashes of the other effects have a larger sizeEnd
        // and grow.
        AddEmitter(root, {.name = "Flash", .duration = 0.3f, .lifetime = {0.2f, 0.2f}, .speed = {0, 0},
                          .size = {0.6f, 0.6f}, .color = {1.0f, 0.9f, 0.5f, 0.7f}, .sizeEnd = 0.1f, .burst = 1,
                          .maxParticles = 2}, false);
    } else if (name == "eatCoin") {
        AddEmitter(root, {.duration = 0.4f, .lifetime = {0.25f, 0.4f}, .speed = {2.5f, 4.0f}, .size = {0.14f, 0.22f},
                          .color = {1.0f, 0.82f, 0.2f, 1}, .burst = 14, .maxParticles = 20}, true);
        AddEmitter(root, {.name = "Flash", .duration = 0.25f, .lifetime = {0.15f, 0.15f}, .speed = {0, 0},
                          .size = {0.6f, 0.6f}, .color = {1.0f, 0.95f, 0.6f, 0.8f}, .sizeEnd = 1.6f, .burst = 1,
                          .maxParticles = 2}, false);
    } else if (name == "eatItem") {
        AddEmitter(root, {.duration = 0.6f, .lifetime = {0.35f, 0.6f}, .speed = {3.0f, 6.0f}, .size = {0.2f, 0.35f},
                          .color = {0.6f, 0.95f, 1.0f, 1}, .gravity = 2.0f, .burst = 26, .maxParticles = 32}, true);
        AddEmitter(root, {.name = "Stars", .duration = 0.6f, .lifetime = {0.4f, 0.7f}, .speed = {1.5f, 3.0f},
                          .size = {0.25f, 0.4f}, .color = {1.0f, 0.9f, 0.4f, 1}, .burst = 10, .maxParticles = 16},
                   false);
        AddEmitter(root, {.name = "Flash", .duration = 0.3f, .lifetime = {0.2f, 0.2f}, .speed = {0, 0},
                          .size = {0.9f, 0.9f}, .color = {1, 1, 1, 0.7f}, .sizeEnd = 1.6f, .burst = 1, .maxParticles = 2},
                   false);
    } else if (name == "revive") {
        // A column of rising light around the hero; the emitter faces up.
        root->transform().SetLocalRotation(KitShapes::Euler({-90, 0, 0}));
        // A steady stream needs room for rate times the longest lifetime: 70 × 1.1 is 77 live
        // particles, below the limit of 100.
        AddEmitter(root, {.duration = 1.2f, .lifetime = {0.7f, 1.1f}, .speed = {2.0f, 4.5f}, .size = {0.25f, 0.4f},
                          .color = {0.55f, 0.95f, 1.0f, 1}, .rate = 70, .shapeAngle = 8, .shapeRadius = 1.1f,
                          .maxParticles = 100}, true);
        // The zero direction adds nothing to the root's turn, so ring and column share one axis.
        // All 36 particles leave at the same speed, 5, which keeps them at equal distance from the
        // centre and so forms the ring.
        AddEmitter(root, {.name = "Ring", .duration = 0.6f, .lifetime = {0.5f, 0.6f}, .speed = {5.0f, 5.0f},
                          .size = {0.3f, 0.3f}, .color = {1.0f, 1.0f, 0.8f, 1}, .burst = 36, .shapeAngle = 90,
                          .maxParticles = 40, .direction = {0, 0, 0}}, false);
    } else if (name == "boardCrash") {
        AddEmitter(root, {.duration = 0.8f, .lifetime = {0.4f, 0.8f}, .speed = {4.0f, 8.0f}, .size = {0.12f, 0.22f},
                          .color = {1.0f, 0.6f, 0.2f, 1}, .gravity = 9.0f, .burst = 30, .maxParticles = 36}, true);
        // Grey smoke needs the non-additive material: added light could only brighten what lies
        // behind it.
        AddEmitter(root, {.name = "Smoke", .duration = 1.0f, .lifetime = {0.6f, 1.0f}, .speed = {0.5f, 1.5f},
                          .size = {0.5f, 0.8f}, .color = {0.55f, 0.55f, 0.6f, 0.45f}, .sizeEnd = 2.2f, .burst = 8,
                          .maxParticles = 12, .additive = false}, false);
        AddEmitter(root, {.name = "Flash", .duration = 0.3f, .lifetime = {0.18f, 0.18f}, .speed = {0, 0},
                          .size = {1.2f, 1.2f}, .color = {1.0f, 0.85f, 0.5f, 0.8f}, .sizeEnd = 1.5f, .burst = 1,
                          .maxParticles = 2}, false);
    } else if (name == "speedLines") {
        // Streaks rushing past towards the camera while the hero flies: the emitter looks back.
        root->transform().SetLocalRotation(KitShapes::Euler({0, 180, 0}));
        // Streak length is speed times lengthScale: 28 × 0.12 gives about 3.4 and 40 × 0.12 gives
        // 4.8. At most about 120 × 0.4 = 48 particles live at once, within the limit of 60.
        AddEmitter(root, {.duration = 1.0f, .looping = true, .lifetime = {0.25f, 0.4f}, .speed = {28.0f, 40.0f},
                          .size = {0.05f, 0.08f}, .color = {1, 1, 1, 0.7f}, .colorEnd = {1, 1, 1, 0.0f}, .sizeEnd = 0.8f,
                          .rate = 120, .shapeAngle = 4, .shapeRadius = 3.5f, .maxParticles = 60}, true)
            ->lengthScale = 0.12f;  // streaks about 4 m long at their speed
    } else if (name == "wallSparks") {
        // Not looping, so one play emits for 0.7 s, about 63 sparks at a rate of 90. The material
        // is replaced after AddEmitter has already set the glow.
        AddEmitter(root, {.duration = 0.7f, .lifetime = {0.2f, 0.45f}, .speed = {3.0f, 6.0f}, .size = {0.06f, 0.1f},
                          .color = {1.0f, 0.8f, 0.3f, 1}, .sizeEnd = 0.3f, .gravity = 8.0f, .rate = 90, .shapeAngle = 35,
                          .maxParticles = 80}, true)
            ->material = SparkMaterial();
    } else if (name == "balloonPuff") {
        const glm::vec4 colors[] = {{1.0f, 0.4f, 0.7f, 1}, {1.0f, 0.9f, 0.3f, 1}, {0.4f, 0.9f, 1.0f, 1}};
        // One child emitter per colour, 36 pieces in all. The root carries no ParticleSystem of
        // its own here, unlike in the other effects, so code that looks only at the root finds
        // none.
        for (const glm::vec4& c : colors)
            AddEmitter(root, {.name = "Confetti", .duration = 0.8f, .lifetime = {0.6f, 1.0f}, .speed = {3.0f, 5.0f},
                              .size = {0.15f, 0.22f}, .color = c, .sizeEnd = 0.6f, .gravity = 4.0f, .burst = 12,
                              .maxParticles = 16}, false);
    } else if (name == "letterSparkle") {
        AddEmitter(root, {.duration = 0.6f, .lifetime = {0.3f, 0.6f}, .speed = {2.0f, 4.0f}, .size = {0.2f, 0.3f},
                          .color = {0.85f, 0.5f, 1.0f, 1}, .burst = 20, .maxParticles = 24}, true);
    } else {
        // Reached by a name that passed the check in BuildEffect but has no branch above. The
        // empty root is removed at once instead of staying under the parent.
        Destroy(root);
        Engine::FlushDestroys();
        return nullptr;
    }
    return root;
}

}  // namespace

namespace Kit {

// Returns null for an unknown name before anything is created. A new effect needs both an entry in
// kEffectNames and a branch in Make.
GameObject* BuildEffect(std::string_view name, GameObject* parent) {
    if (std::find(kEffectNames.begin(), kEffectNames.end(), name) == kEffectNames.end()) return nullptr;
    return Make(name, parent);
}

GameObject* BuildBlobShadow(GameObject* parent) {
    // The mesh is shared under its name, so it is built at unit size and each shadow object is
    // scaled instead.
    Mesh* mesh = CachedMesh("kit/shadow", [](Mesh& m) {
        // A flat quad facing up, its uvs across the soft dot.
        const uint32_t i = m.AddVertex({-0.5f, 0, -0.5f}, {0, 1, 0}, glm::vec4(1.0f), {0, 0});
        m.AddVertex({0.5f, 0, -0.5f}, {0, 1, 0}, glm::vec4(1.0f), {1, 0});
        m.AddVertex({0.5f, 0, 0.5f}, {0, 1, 0}, glm::vec4(1.0f), {1, 1});
        m.AddVertex({-0.5f, 0, 0.5f}, {0, 1, 0}, glm::vec4(1.0f), {0, 1});
        // The order i, i + 2, i + 1 runs counter-clockwise seen from above, which matches the
        // upward normals; swapping two indices would turn the face down.
        m.AddTriangle(i, i + 2, i + 1);
        m.AddTriangle(i, i + 3, i + 2);
    });
    GameObject* shadow = AddModel(parent, "FakeShadow", mesh, ShadowMaterial());
    shadow->transform().SetLocalScale({0.9f, 1.0f, 0.9f});
    return shadow;
}

GameObject* BuildBlockShadow(GameObject* parent, glm::vec2 size, float fade) {
    char name[64];
    // The name is the cache key and so must hold every value the mesh depends on. With two
    // decimals, sizes that print alike share one mesh.
    std::snprintf(name, sizeof name, "kit/blockShadow %.2fx%.2f+%.2f", size.x, size.y, fade);
    Mesh* mesh = CachedMesh(name, [size, fade](Mesh& m) {
        // A 4 × 4 grid: the footprint solid, a ring `fade` wide around it fading to nothing at
        // the rim, the fade carried by the vertex alpha. Built at its size rather than scaled,
        // so a long train's ends fade as fast as its sides.
        const float x[4] = {-0.5f * size.x - fade, -0.5f * size.x, 0.5f * size.x, 0.5f * size.x + fade};
        const float z[4] = {-0.5f * size.y - fade, -0.5f * size.y, 0.5f * size.y, 0.5f * size.y + fade};
        for (int zi = 0; zi < 4; ++zi)
            for (int xi = 0; xi < 4; ++xi) {
                // Only the four middle vertices are opaque. For size.x = 2 and fade = 0.5 the
                // columns lie at -1.5, -1, 1 and 1.5, and alpha falls from 1 to 0 over the outer
                // half unit.
                const bool inner = xi > 0 && xi < 3 && zi > 0 && zi < 3;
                m.AddVertex({x[xi], 0, z[zi]}, {0, 1, 0}, glm::vec4(1, 1, 1, inner ? 1.0f : 0.0f),
                            {xi / 3.0f, zi / 3.0f});
            }
        for (uint32_t zi = 0; zi < 3; ++zi)
            for (uint32_t xi = 0; xi < 3; ++xi) {
                // First corner of the cell; i + 1 is its neighbour in x and i + 4 the one in the
                // next row. The last cell has i = 10 and uses vertices 10, 11, 14 and 15.
                const uint32_t i = zi * 4 + xi;
                m.AddTriangle(i, i + 4, i + 5);  // facing up
                m.AddTriangle(i, i + 5, i + 1);
            }
    });
    return AddModel(parent, "FakeShadow", mesh, BlockShadowMaterial());
}

}  // namespace Kit
