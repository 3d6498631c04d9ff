// The patrol car that waits behind the chaser on the menu: a small boxy car in the kit's
// low-poly style, nose towards +z (the way the hero runs), with a light bar on the roof.

#include "game/kit/kit_internal.h"

namespace {

using namespace KitInternal;
using namespace KitShapes;

void PatrolCarMesh(Mesh& m) {
    const glm::vec4 body = Hex("#2b4f9e"), bodyDark = Hex("#1f3a78"), band = Hex("#f2f2ee");
    const glm::vec4 glass = Hex("#9cc8e8"), tyre = Hex("#24252b"), hub = Hex("#c9ccd4");
    const glm::vec4 lampFront = Hex("#fff6c8"), lampBack = Hex("#e0352b"), bumper = Hex("#3a3d46");
    // Lower body: a long box on the wheels, the white band along its middle.
    Block(m, Place({0, 0.55f, 0}), {1.8f, 0.6f, 3.9f}, body);
    Block(m, Place({0, 0.58f, 0}), {1.82f, 0.18f, 3.4f}, band);
    Block(m, Place({0, 0.3f, 1.98f}), {1.7f, 0.22f, 0.12f}, bumper);
    Block(m, Place({0, 0.3f, -1.98f}), {1.7f, 0.22f, 0.12f}, bumper);
    // Cabin: narrower at the roof, windows all round, set a little behind the middle.
    Frustum(m, {0, 0.85f, -0.25f}, {1.7f, 2.1f}, {0, 1.35f, -0.35f}, {1.45f, 1.6f}, glass, 0.05f);
    Block(m, Place({0, 1.39f, -0.35f}), {1.5f, 0.1f, 1.65f}, bodyDark);
    // Lamps front and back.
    for (float x : {-0.62f, 0.62f}) {
        Block(m, Place({x, 0.62f, 1.96f}), {0.34f, 0.16f, 0.06f}, lampFront);
        Block(m, Place({x, 0.62f, -1.96f}), {0.34f, 0.16f, 0.06f}, lampBack);
    }
    // Wheels: discs turned to face sideways, hubs outside.
    for (float x : {-0.86f, 0.86f})
        for (float z : {-1.25f, 1.25f}) {
            const glm::quat side = Euler({0, 90, 0});
            Disc(m, Place({x, 0.32f, z}, side), 0.32f, 0.26f, tyre, 12);
            Disc(m, Place({x * 1.16f, 0.32f, z}, side), 0.15f, 0.02f, hub, 8);
        }
}

void LightBarMesh(Mesh& m, bool left) {
    // One half of the light bar: red on the left, blue on the right, over a dark base.
    const float x = left ? -0.3f : 0.3f;
    Block(m, Place({x, 1.53f, -0.35f}), {0.56f, 0.16f, 0.32f}, left ? Hex("#ff3b30") : Hex("#2f7dff"));
    Block(m, Place({x, 1.46f, -0.35f}), {0.6f, 0.04f, 0.36f}, Hex("#2a2c34"));
}

}  // namespace

namespace Kit {

GameObject* BuildPatrolCar(GameObject* parent) {
    GameObject* root = GameObject::Create("CarPolice", parent);
    AddModel(root, "Model", CachedMesh("kit/car/patrol", PatrolCarMesh));
    // The lamps are unlit so they glow in any light.
    AddModel(root, "LightLeft", CachedMesh("kit/car/lightLeft", [](Mesh& m) { LightBarMesh(m, true); }), UnlitMaterial());
    AddModel(root, "LightRight", CachedMesh("kit/car/lightRight", [](Mesh& m) { LightBarMesh(m, false); }),
             UnlitMaterial());
    return root;
}

}  // namespace Kit
