// The city's procedural kit. Every piece is built from boxes, prisms, cylinders and spheres,
// flat-shaded, in vertex colours; long pieces are split every few units along z so that they
// follow the curved world.

#include "game/world/WorldKit.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <glm/gtc/matrix_transform.hpp>

namespace WorldKit {
namespace {

using V3 = glm::vec3;
using C4 = glm::vec4;

constexpr C4 kWhite{0.95f, 0.95f, 0.93f, 1};
constexpr C4 kDark{0.16f, 0.16f, 0.18f, 1};
constexpr C4 kSteel{0.55f, 0.57f, 0.6f, 1};
constexpr C4 kGlass{0.2f, 0.3f, 0.42f, 1};
constexpr C4 kGold{1.0f, 0.78f, 0.12f, 1};
constexpr C4 kRed{0.88f, 0.16f, 0.14f, 1};
constexpr C4 kYellow{0.98f, 0.82f, 0.1f, 1};
constexpr C4 kOrange{0.98f, 0.5f, 0.08f, 1};
constexpr C4 kConcrete{0.68f, 0.67f, 0.64f, 1};

// A factor above 1 brightens, and each channel stops at 1: 0.95 × 1.15 gives 1, not 1.09. Alpha is
// left as it is.
C4 Shade(C4 c, float f) { return {std::min(c.r * f, 1.0f), std::min(c.g * f, 1.0f), std::min(c.b * f, 1.0f), c.a}; }
// One segment for every started 5 units, so that no piece is longer than that: 20 gives 4, 21
// gives 5, and a length of 0 still gives 1.
int SegmentsFor(float length) { return std::max(1, static_cast<int>(std::ceil(length / 5.0f))); }

// A stable pseudo-random number in [0, 1) from a seed and a salt (the same chunk looks the
// same each time its template is built).
float Hash01(uint32_t seed, uint32_t salt) {
    // The unsigned products wrap around by definition, so the result is the same on every
    // platform.
    uint32_t h = seed * 747796405u + salt * 2891336453u + 0x9e3779b9u;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    // Only the low 24 bits are used, because a float holds them exactly; with all of them set the
    // quotient is still below 1, so scaling by 5 and truncating never yields 5.
    return static_cast<float>(h & 0xffffff) / static_cast<float>(0x1000000);
}

void Box(Mesh& m, V3 center, V3 size, C4 color, int segZ = 1) {
    m.AddBox(center, size, color, glm::ivec3(1, 1, std::max(segZ, 1)));
}

// A quad a-b-c-d facing `outward` whichever way its corners were listed.
void Quad(Mesh& m, V3 a, V3 b, V3 c, V3 d, C4 color, V3 outward) {
    // The cross product at corner a shows which way the listed order faces; swapping b and d
    // reverses the winding and keeps the same outline. `outward` needs only the right general
    // direction, not unit length.
    if (glm::dot(glm::cross(b - a, d - a), outward) < 0) std::swap(b, d);
    m.AddQuad(a, b, c, d, color);
}
void Tri(Mesh& m, V3 a, V3 b, V3 c, C4 color, V3 outward) {
    // The corners must not lie on one line, since the normal would then have zero length and could
    // not be normalized. On a flip the normal is negated along with the winding, so that lighting
    // and visible side agree.
    V3 n = glm::cross(b - a, c - a);
    if (glm::dot(n, outward) < 0) {
        std::swap(b, c);
        n = -n;
    }
    n = glm::normalize(n);
    const uint32_t i = m.AddVertex(a, n, color);
    m.AddVertex(b, n, color);
    m.AddVertex(c, n, color);
    m.AddTriangle(i, i + 1, i + 2);
}

// A gabled roof on a box top at height y: ridge along z, `width` along x, `depth` along z.
void Gable(Mesh& m, V3 base, float width, float depth, float rise, C4 color, C4 gableColor) {
    // `base` is the middle of the roof's underside. Each slope's outward direction is
    // perpendicular to its rise over half the width: for the left one, (-rise, width / 2) · (width
    // / 2, rise) = 0.
    const float x0 = base.x - width / 2, x1 = base.x + width / 2, z0 = base.z - depth / 2, z1 = base.z + depth / 2;
    const float y = base.y, top = base.y + rise;
    Quad(m, {x0, y, z0}, {x0, y, z1}, {base.x, top, z1}, {base.x, top, z0}, color, {-rise, width / 2, 0});
    Quad(m, {x1, y, z0}, {x1, y, z1}, {base.x, top, z1}, {base.x, top, z0}, color, {rise, width / 2, 0});
    Tri(m, {x0, y, z0}, {x1, y, z0}, {base.x, top, z0}, gableColor, {0, 0, -1});
    Tri(m, {x0, y, z1}, {x1, y, z1}, {base.x, top, z1}, gableColor, {0, 0, 1});
}

// A wedge rising along +z from the ground to `height`, split along its length.
void Wedge(Mesh& m, V3 center, float width, float length, float height, C4 top, C4 side) {
    // `center.y` is the height of the low edge, not the middle of the wedge, while x and z are
    // true centres.
    const float x0 = center.x - width / 2, x1 = center.x + width / 2, z0 = center.z - length / 2;
    const int segments = std::max(1, static_cast<int>(std::ceil(length)));  // a warning stripe every third unit
    for (int i = 0; i < segments; ++i) {
        const float za = z0 + length * static_cast<float>(i) / static_cast<float>(segments);
        const float zb = z0 + length * static_cast<float>(i + 1) / static_cast<float>(segments);
        const float ya = center.y + height * static_cast<float>(i) / static_cast<float>(segments);
        const float yb = center.y + height * static_cast<float>(i + 1) / static_cast<float>(segments);
        // With a length of 6 there are 6 segments, and those with i = 1 and i = 4 become stripes,
        // so the low edge itself keeps the plain colour.
        const C4 stripe = (i % 3 == 1) ? kYellow : top;
        Quad(m, {x0, ya, za}, {x1, ya, za}, {x1, yb, zb}, {x0, yb, zb}, stripe, {0, length, -height});
        for (float x : {x0, x1}) {
            const float out = x < center.x ? -1.0f : 1.0f;
            Quad(m, {x, center.y, za}, {x, center.y, zb}, {x, yb, zb}, {x, ya, za}, side, {out, 0, 0});
        }
    }
    // The tall end at +z is closed by one upright quad; the low end has no height to close.
    const float z1 = z0 + length;
    Quad(m, {x0, center.y, z1}, {x1, center.y, z1}, {x1, center.y + height, z1}, {x0, center.y + height, z1}, side,
         {0, 0, 1});
}

// A cylinder lying along x (wheels) or z, placed at `center`.
void CylinderAlong(Mesh& m, char axis, V3 center, float radius, float length, C4 color, int segments = 10) {
    // The cylinder is built upright around the origin and then turned a quarter: about z to lie
    // along x, about x to lie along z. The turn is applied before the move because `place` starts
    // with the translation. Any other axis letter leaves it upright.
    Mesh piece;
    piece.AddCylinder(V3(0.0f), radius, radius, length, color, segments);
    glm::mat4 place = glm::translate(glm::mat4(1.0f), center);
    if (axis == 'x') place = glm::rotate(place, glm::half_pi<float>(), V3(0, 0, 1));
    if (axis == 'z') place = glm::rotate(place, glm::half_pi<float>(), V3(1, 0, 0));
    m.AddMesh(piece, place);
}

void Cone(Mesh& m, V3 center, float radius, float height, C4 color, int segments = 8) {
    // A cylinder whose upper radius is 0; `center` is the middle of its height, not the foot.
    m.AddCylinder(center, radius, 0.0f, height, color, segments);
}

// `build` runs only when the name is not found, so the name must contain everything that shapes
// the mesh. Two different shapes under one name would both show whichever was built first. The
// returned pointer refers to the mesh handed over to Assets.
Mesh* Cached(const std::string& name, const std::function<void(Mesh&)>& build) {
    if (Mesh* m = Assets::Find<Mesh>(name)) return m;
    auto mesh = std::make_unique<Mesh>();
    mesh->name = name;
    build(*mesh);
    return Assets::Add(std::move(mesh));
}

// Everyone asking for a name gets the same material, so changing the returned one changes every
// renderer that uses it; `setup` does not run again to undo that.
Material* CachedMaterial(const std::string& name, const std::function<void(Material&)>& setup) {
    if (Material* m = Assets::Find<Material>(name)) return m;
    auto material = std::make_unique<Material>();
    material->name = name;
    setup(*material);
    return Assets::Add(std::move(material));
}

C4 CarColor(std::string_view variant) {
    if (variant == "red") return {0.78f, 0.2f, 0.16f, 1};
    if (variant == "green") return {0.22f, 0.58f, 0.35f, 1};
    if (variant == "yellow") return {0.95f, 0.72f, 0.15f, 1};
    if (variant == "moving") return {0.95f, 0.45f, 0.12f, 1};
    // Blue is the fallback for any variant not listed above.
    return {0.2f, 0.45f, 0.78f, 1};
}

// The car is centred on x and z and stands on y = 0. Its parts stack without gaps: the underframe
// covers 0.2 to 0.9, the body 0.9 to 5.8 and the roof 5.8 to 6.2. The long boxes take 4 segments
// along z to follow the bend of the world.
void BuildCar(Mesh& m, C4 body) {
    const float half = kCarLength / 2;
    Box(m, {0, 0.55f, 0}, {3.4f, 0.7f, kCarLength - 1}, kDark, 4);
    for (float z : {-7.0f, -5.6f, 5.6f, 7.0f})
        for (float x : {-1.75f, 1.75f}) CylinderAlong(m, 'x', {x, 0.5f, z}, 0.45f, 0.25f, kSteel, 8);
    Box(m, {0, 3.35f, 0}, {kTrainWidth, 4.9f, kCarLength - 0.4f}, body, 4);
    Box(m, {0, 2.2f, 0}, {kTrainWidth + 0.05f, 0.35f, kCarLength - 0.35f}, kWhite, 4);
    Box(m, {0, 6.0f, 0}, {kTrainWidth - 0.3f, 0.4f, kCarLength - 0.6f}, Shade(kSteel, 1.15f), 4);
    // Windows along both sides, doors, the driver's windows at both ends.
    for (float z = -half + 2.2f; z < half - 1.5f; z += 2.6f)
        for (float x : {-kTrainWidth / 2 - 0.02f, kTrainWidth / 2 + 0.02f}) Box(m, {x, 4.2f, z}, {0.06f, 1.2f, 1.7f}, kGlass);
    // Doors are centred 0.03 outside the body and the windows 0.02, both 0.06 thick, so a door
    // stands 0.01 in front of a window it overlaps and hides it without the two surfaces
    // flickering.
    for (float z : {-half / 2, half / 2})
        for (float x : {-kTrainWidth / 2 - 0.03f, kTrainWidth / 2 + 0.03f}) Box(m, {x, 3.0f, z}, {0.06f, 3.6f, 1.4f}, Shade(body, 0.7f));
    for (float z : {-half + 0.15f, half - 0.15f}) {
        Box(m, {0, 4.4f, z}, {3.4f, 1.3f, 0.12f}, kGlass);
        Box(m, {0, 1.4f, z}, {3.0f, 0.5f, 0.14f}, kDark);
        // The face the hero runs at: a number board over the windscreen, its divider, panel
        // lines, lamps in dark housings either side and the coupler below.
        const float out = z < 0 ? -0.06f : 0.06f;
        // `out` points away from the car at either end, and its multiples order the layers: the
        // dark board at 1 × 0.06, its bright panel at 2 × 0.06 and the coupler furthest out at 4 ×
        // 0.06. Equal offsets would make the faces fight for the same depth.
        Box(m, {0, 5.45f, z + out}, {1.6f, 0.5f, 0.1f}, kDark);
        Box(m, {0, 5.45f, z + 2 * out}, {1.3f, 0.28f, 0.06f}, {1.0f, 0.78f, 0.25f, 1});
        Box(m, {0, 4.4f, z + out}, {0.12f, 1.3f, 0.1f}, Shade(body, 0.6f));
        for (float y : {3.55f, 2.75f}) Box(m, {0, y, z + out}, {kTrainWidth - 0.2f, 0.06f, 0.08f}, Shade(body, 0.62f));
        for (float x : {-1.35f, 1.35f}) {
            Box(m, {x, 1.7f, z + out}, {0.8f, 0.55f, 0.1f}, kDark);
            Box(m, {x, 1.7f, z + 2 * out}, {0.5f, 0.3f, 0.06f}, {0.95f, 0.92f, 0.8f, 1});
        }
        Box(m, {0, 0.85f, z + 4 * out}, {0.5f, 0.35f, 0.5f}, kSteel);
    }
}

void BuildCarLights(Mesh& m) {
    const float front = -kCarLength / 2 + 0.2f;
    for (float x : {-1.35f, 1.35f}) Box(m, {x, 1.7f, front - 0.05f}, {0.6f, 0.4f, 0.1f}, {1, 0.95f, 0.7f, 1});
    Box(m, {0, 5.4f, front - 0.05f}, {0.8f, 0.3f, 0.1f}, {1, 0.95f, 0.7f, 1});
}

// A name that matches no branch adds no vertices, which is how Piece recognises an unknown prop.
// Only the containers use `seed`.
void BuildProp(Mesh& m, std::string_view name, uint32_t seed) {
    if (name == "signal") {  // a signal post: pole and a dark hood around the lamp
        Box(m, {0, 1.8f, 0}, {0.16f, 3.6f, 0.16f}, kDark);
        Box(m, {0, 3.9f, 0.05f}, {0.6f, 0.8f, 0.4f}, kDark);
    } else if (name == "lamp") {
        Box(m, {0, 2.6f, 0}, {0.18f, 5.2f, 0.18f}, kDark);
        Box(m, {0.6f, 5.1f, 0}, {1.3f, 0.12f, 0.12f}, kDark);
    } else if (name == "tree") {
        m.AddCylinder({0, 1.2f, 0}, 0.28f, 0.22f, 2.4f, {0.4f, 0.28f, 0.16f, 1}, 6);
        m.AddSphere({0, 3.4f, 0}, 1.8f, {0.28f, 0.55f, 0.25f, 1}, 7, 5);
        m.AddSphere({0.5f, 4.4f, 0.3f}, 1.1f, {0.34f, 0.62f, 0.28f, 1}, 6, 4);
    } else if (name == "bench") {
        Box(m, {0, 0.45f, 0}, {0.6f, 0.1f, 2.0f}, {0.55f, 0.35f, 0.2f, 1});
        Box(m, {0.25f, 0.8f, 0}, {0.1f, 0.6f, 2.0f}, {0.55f, 0.35f, 0.2f, 1});
        for (float z : {-0.8f, 0.8f}) Box(m, {0, 0.22f, z}, {0.5f, 0.45f, 0.1f}, kDark);
    } else if (name == "sign") {
        for (float z : {-2.5f, 2.5f}) Box(m, {0, 3.0f, z}, {0.25f, 6.0f, 0.25f}, kSteel);
        Box(m, {0, 7.0f, 0}, {0.3f, 3.0f, 7.0f}, kDark);
    } else if (name == "crane") {
        for (float x : {-3.0f, 3.0f})
            for (float z : {-3.0f, 3.0f}) Box(m, {x, 9, z}, {0.6f, 18, 0.6f}, kYellow);
        Box(m, {0, 18.5f, 0}, {7, 1.2f, 7}, kYellow);
        Box(m, {-6, 20, 0}, {26, 1.0f, 1.2f}, kYellow);
        Box(m, {-3, 22, 0}, {1.6f, 3.0f, 1.6f}, Shade(kYellow, 0.8f));
        Box(m, {-14, 14, 0}, {0.08f, 11, 0.08f}, kDark);
    } else if (name.substr(0, 9) == "container") {
        const C4 colors[] = {{0.75f, 0.2f, 0.15f, 1}, {0.15f, 0.45f, 0.6f, 1}, {0.85f, 0.6f, 0.15f, 1},
                             {0.25f, 0.5f, 0.3f, 1}, {0.55f, 0.55f, 0.58f, 1}};
        const C4 c = colors[seed % 5];
        Box(m, {0, 1.3f, 0}, {2.5f, 2.6f, 6.0f}, c, 2);
        // Nine ribs from -2.6 to 2.6. The bound of 2.7 leaves room for the rounding error of the
        // repeated additions, which could otherwise drop the last rib. They are 0.06 wider than
        // the box, so they stand out 0.03 on each side.
        for (float z = -2.6f; z <= 2.7f; z += 0.65f) Box(m, {0, 1.3f, z}, {2.56f, 2.4f, 0.12f}, Shade(c, 0.8f));
    } else if (name == "bollard") {
        m.AddCylinder({0, 0.5f, 0}, 0.3f, 0.25f, 1.0f, kDark, 8);
    } else if (name == "cloud") {
        m.AddSphere({0, 0, 0}, 4, kWhite, 8, 5);
        m.AddSphere({4, -0.5f, 1}, 3, kWhite, 8, 5);
        m.AddSphere({-4, -0.8f, -0.5f}, 2.8f, kWhite, 8, 5);
    }
}

// Holds only the parts that shine, in the same local coordinates as the prop, so that both meshes
// can be placed at one position with different materials.
void BuildPropGlow(Mesh& m, std::string_view name) {
    // White: the signal's material gives the colour of the moment.
    if (name == "signal") Box(m, {0, 3.9f, -0.17f}, {0.34f, 0.34f, 0.1f}, kWhite);
    if (name == "lamp") Box(m, {1.1f, 4.95f, 0}, {0.45f, 0.2f, 0.35f}, {1, 0.92f, 0.6f, 1});
    // The panel is 0.04 thicker than the dark board of the sign, so it shows on both faces, and is
    // smaller in height and length, which leaves a dark frame around it.
    if (name == "sign") Box(m, {0, 7.0f, 0}, {0.34f, 2.6f, 6.6f}, {0.2f, 0.85f, 0.95f, 1});
    if (name == "car.moving") BuildCarLights(m);
}

}  // namespace

// Starts from the default palette and overwrites only what the JSON gives, so a partial district
// description is valid.
Palette PaletteFromJson(const JsonView& json) {
    Palette p;
    auto color = [&](const char* key, glm::vec4& out) {
        const JsonView c = json[key];
        if (c.IsNull()) return;
        if (c.size() == 3 || c.size() == 4) {
            // The current value is the fallback handed to the conversion; three numbers give an
            // opaque colour, and a fourth sets alpha.
            out = glm::vec4(c.AsVec3(glm::vec3(out)), c.size() == 4 ? c[size_t{3}].AsNumber(1.0f) : 1.0f);
            return;
        }
        c.Problem("", "wants [r, g, b] in 0 .. 1, not " + QuoteJson(c.json()), "the default colour");
    };
    p.style = json.Text("style", p.style);
    color("ground", p.ground);
    color("gravel", p.gravel);
    color("sleeper", p.sleeper);
    color("rail", p.rail);
    color("wall", p.wall);
    color("accent", p.accent);
    color("roof", p.roof);
    color("window", p.window);
    color("train", p.train);
    if (json.Has("buildings")) {
        // A given list replaces the default buildings instead of extending them. It is read after
        // "wall", because the wall colour is the fallback for an entry and for an empty list;
        // Building takes the variant modulo the list size, so the list must not stay empty.
        p.buildings.clear();
        for (const JsonView& c : json.Elements("buildings")) p.buildings.push_back(glm::vec4(c.AsVec3(glm::vec3(p.wall)), 1));
        if (p.buildings.empty()) p.buildings.push_back(p.wall);
    }
    return p;
}

Material* LitMaterial() {
    return CachedMaterial("kit.lit", [](Material&) {});
}
Material* GlowMaterial() {
    return CachedMaterial("kit.glow", [](Material& m) { m.lit = false; });
}
Material* SignalMaterial(int which) {
    static constexpr glm::vec4 kColours[] = {{1.0f, 0.16f, 0.12f, 1}, {0.2f, 1.0f, 0.35f, 1}, {1.0f, 0.8f, 0.15f, 1}};
    static constexpr const char* kNames[] = {"kit.signal.red", "kit.signal.green", "kit.signal.yellow"};
    // Values out of range take the nearest end: -1 gives red and 9 gives yellow.
    const int i = std::clamp(which, 0, 2);
    return CachedMaterial(kNames[i], [i](Material& m) {
        m.lit = false;
        m.color = kColours[i];
    });
}
// Fog is off because the backdrop mesh already carries haze in its vertex colours; the distance
// fog would otherwise be added on top of it. Bending is off as well, so the skyline does not
// follow the curve of the track.
Material* BackdropMaterial() {
    return CachedMaterial("kit.backdrop", [](Material& m) {
        m.lit = false;
        m.fog = false;
        m.bend = false;
    });
}

// Finds a piece by name or builds it on first use. The mesh is handed to Assets only at the end,
// so an unknown name returns null, leaves nothing in the cache and is tried afresh on the next
// request.
Mesh* Piece(std::string_view name) {
    const std::string key = "kit." + std::string(name);
    if (Mesh* m = Assets::Find<Mesh>(key)) return m;
    auto mesh = std::make_unique<Mesh>();
    mesh->name = key;
    Mesh& m = *mesh;
    if (name == "barrierLow") {
        for (float x : {-1.9f, 1.9f}) {
            Box(m, {x, 0.8f, 0}, {0.28f, 1.6f, 0.28f}, kWhite);
            Box(m, {x, 0.08f, 0}, {0.4f, 0.16f, 1.2f}, kDark);
        }
        // Five boards of 0.8 centred from -1.6 to 1.6 cover x from -2 to 2 without gaps, red at
        // both ends. They begin at y = 0.85, above an open space between the posts.
        for (int i = 0; i < 5; ++i) Box(m, {-1.6f + 0.8f * static_cast<float>(i), 1.2f, 0}, {0.8f, 0.7f, 0.22f}, i % 2 ? kWhite : kRed);
    } else if (name == "barrierHigh") {
        for (float x : {-2.05f, 2.05f}) {
            Box(m, {x, 2.3f, 0}, {0.3f, 4.6f, 0.3f}, kSteel);
            Box(m, {x, 0.08f, 0}, {0.5f, 0.16f, 1.0f}, kDark);
        }
        // The boards span y from 3.0 to 4.3, leaving the space between the posts open up to 3.0.
        for (int i = 0; i < 5; ++i) Box(m, {-1.6f + 0.8f * static_cast<float>(i), 3.65f, 0}, {0.8f, 1.3f, 0.25f}, i % 2 ? kDark : kYellow);
    } else if (name == "barrierBlock") {
        Box(m, {0, 0.5f, 0.3f}, {4.3f, 1.0f, 1.8f}, kConcrete);
        // The four rows are 0.9 high and 0.9 apart, so they close the lane from the top of the
        // concrete base at 1.0 up to 4.6 with no opening.
        for (int i = 0; i < 4; ++i) Box(m, {0, 1.45f + 0.9f * static_cast<float>(i), 0}, {4.3f, 0.9f, 0.4f}, i % 2 ? kWhite : kRed);
        Box(m, {0, 5.0f, 0}, {0.6f, 0.3f, 0.6f}, kDark);
    } else if (name == "cones") {
        for (float x : {-1.5f, 0.0f, 1.5f}) {
            Box(m, {x, 0.04f, 0}, {0.9f, 0.08f, 0.9f}, kDark);
            Cone(m, {x, 0.6f, 0}, 0.38f, 1.05f, kOrange);
            // The white band is a little wider than the cone at that height, so it stays visible
            // around it.
            m.AddCylinder({x, 0.62f, 0}, 0.26f, 0.22f, 0.14f, kWhite, 8);
        }
        Box(m, {0, 0.02f, 1.6f}, {4.0f, 0.04f, 2.4f}, {0.25f, 0.3f, 0.38f, 1});  // a puddle that slows the run
    } else if (name == "ramp") {
        Wedge(m, V3(0.0f), kTrainWidth, kRampLength, kTrainRoof, {0.42f, 0.44f, 0.48f, 1}, Shade(kSteel, 0.8f));
    } else if (name.substr(0, 4) == "car.") {
        // What follows "car." selects only the colour; an unknown variant still builds a car, in
        // the fallback blue.
        BuildCar(m, CarColor(name.substr(4)));
    } else {
        // The seed is the length of the name plus its last character, so numbered names differ in
        // colour: "container.3" gives 11 + 51 = 62, and 62 % 5 picks colour 2. The digits 0 to 4
        // reach all five colours.
        BuildProp(m, name, static_cast<uint32_t>(name.size() + (name.empty() ? 0 : name.back())));
        if (m.positions.empty()) return nullptr;
    }
    return Assets::Add(std::move(mesh));
}

// Null is a normal answer here: most props, "tree" for instance, have nothing that glows.
// AddVisual accepts it and creates an object without a renderer.
Mesh* GlowPiece(std::string_view name) {
    const std::string key = "kit.glow." + std::string(name);
    if (Mesh* m = Assets::Find<Mesh>(key)) return m;
    auto mesh = std::make_unique<Mesh>();
    mesh->name = key;
    BuildPropGlow(*mesh, name);
    if (mesh->positions.empty()) return nullptr;
    return Assets::Add(std::move(mesh));
}

Mesh* Ground(const std::string& district, const Palette& p, const std::string& kind, float length) {
    char key[96];
    // The palette is not part of the key, only the district is. The first palette used with a
    // district, kind and length therefore decides the colours for as long as the mesh stays in
    // Assets.
    std::snprintf(key, sizeof key, "kit.ground.%s.%s.%g", district.c_str(), kind.c_str(), length);
    return Cached(key, [&](Mesh& m) {
        const int seg = SegmentsFor(length);
        const bool bonus = kind == "bonus";
        if (!bonus) {
            Box(m, {0, -0.55f, 0}, {2 * kSideWall + 0.5f, 1.0f, length}, Shade(p.ground, 0.8f), seg);
            for (int lane = -1; lane <= 1; ++lane) {
                const float x = kLaneSpacing * static_cast<float>(lane);
                // The layers rest on each other: gravel up to y = 0, sleepers up to 0.1 and rails
                // from 0.1 to 0.26.
                Box(m, {x, -0.13f, 0}, {4.6f, 0.26f, length}, p.gravel, seg);
                // Sleepers start 1 unit from the end and are 2 apart, which keeps the spacing
                // across the joint of two chunks of even length: in a 20-unit chunk the last is at
                // 9, and the first of the next one is at 11 from the same centre.
                for (float z = -length / 2 + 1; z < length / 2; z += 2) Box(m, {x, 0.05f, z}, {3.4f, 0.1f, 0.45f}, p.sleeper);
                for (float side : {-0.72f, 0.72f}) Box(m, {x + side, 0.18f, 0}, {0.14f, 0.16f, length}, p.rail, seg);
            }
        }
        for (float side : {-1.0f, 1.0f}) {
            const float wall = side * kSideWall;
            if (kind == "rails") {
                Box(m, {side * 20, -0.05f, 0}, {22.8f, 0.5f, length}, p.ground, seg);
                Box(m, {wall, 0.75f, 0}, {0.5f, 1.6f, length}, p.wall, seg);
                Box(m, {wall, 1.6f, 0}, {0.7f, 0.12f, length}, Shade(p.wall, 1.15f), seg);
            } else if (kind == "platform") {
                Box(m, {side * 20, -0.05f, 0}, {22.8f, 0.5f, length}, p.ground, seg);
                // The slab reaches from 8.8 to 14 units off the centre with its top at 1.25; the
                // yellow line lies along the edge nearest the tracks.
                Box(m, {side * 11.4f, 0.6f, 0}, {5.2f, 1.3f, length}, kConcrete, seg);
                Box(m, {side * 8.95f, 1.27f, 0}, {0.35f, 0.05f, length}, kYellow, seg);
                // Posts stand 5 units from each end and 10 apart, so a 20-unit chunk has them at
                // -5 and 5 and the rhythm goes on in the next chunk.
                for (float z = -length / 2 + 5; z < length / 2; z += 10) Box(m, {side * 12.5f, 3.8f, z}, {0.3f, 5.0f, 0.3f}, kSteel);
                Box(m, {side * 12.0f, 6.4f, 0}, {6.5f, 0.35f, length}, p.roof, seg);
            } else if (kind == "tunnel") {
                Box(m, {wall + side * 0.6f, kTunnelHeight / 2, 0}, {1.2f, kTunnelHeight, length}, Shade(p.wall, 0.7f), seg);
                Box(m, {side * 20, -0.05f, 0}, {22.8f, 0.5f, length}, p.ground, seg);
                // Portals at both ends: pillars and a lintel around the opening.
                for (float end : {-length / 2, length / 2}) {
                    // The pillars begin 9 units off the centre and the lintel's underside is at
                    // 12, so the opening is 18 wide and 12 high. The lintel is 18.4 wide and thus
                    // reaches into both pillars.
                    Box(m, {side * 12.5f, 8, end}, {7.0f, 16, 1.2f}, p.wall);
                    Box(m, {0, 14.5f, end}, {18.4f, 5, 1.2f}, p.wall);
                }
            } else if (bonus) {
                // A bonus chunk has no ground, rails or walls, only clouds that step down and
                // outwards on each side, with centres at y = -12, -18 and -24.
                for (int i = 0; i < 3; ++i) {
                    const float y = -12.0f - 6.0f * static_cast<float>(i);
                    m.AddSphere({side * (28 + 9 * static_cast<float>(i)), y, -length / 4 + static_cast<float>(i) * 9}, 7, kWhite, 8, 5);
                }
            }
        }
        // The ceiling spans both walls, so it is added once, outside the loop over the sides.
        if (kind == "tunnel") Box(m, {0, kTunnelHeight + 0.5f, 0}, {2 * kSideWall + 2.4f, 1.0f, length}, Shade(p.wall, 0.55f), seg);
    });
}

Mesh* TunnelGlow(float length) {
    char key[64];
    std::snprintf(key, sizeof key, "kit.glow.tunnel.%g", length);
    return Cached(key, [&](Mesh& m) {
        // Lamps start 3 units from the end and are 6 apart, so 18 units give -6, 0 and 6. They are
        // set 0.07 into the tunnel from the wall's inner face, which keeps them visible.
        for (float z = -length / 2 + 3; z < length / 2; z += 6)
            for (float side : {-1.0f, 1.0f}) Box(m, {side * (kSideWall - 0.02f), 7.5f, z}, {0.1f, 0.35f, 2.0f}, {1, 0.85f, 0.5f, 1});
    });
}

// Builds one house shape per district, variant and size, centred on x and z with its foot at y =
// 0. As with Ground, the palette does not enter the key. BuildingWindows must be called with the
// same variant and size for its windows to fit the walls.
Mesh* Building(const std::string& district, const Palette& p, int variant, glm::vec3 size) {
    char key[128];
    std::snprintf(key, sizeof key, "kit.building.%s.%d.%gx%gx%g", district.c_str(), variant, size.x, size.y, size.z);
    return Cached(key, [&](Mesh& m) {
        const C4 body = p.buildings[static_cast<size_t>(variant) % p.buildings.size()];
        const uint32_t seed = static_cast<uint32_t>(variant) * 31u + static_cast<uint32_t>(size.y);
        const int segZ = SegmentsFor(size.z);
        if (p.style == "harbour") {
            if (variant % 3 == 2) {  // a stack of containers
                for (int level = 0; level < 3; ++level)
                    for (float x = -size.x / 2 + 1.3f; x < size.x / 2; x += 2.7f) {
                        // The chance of leaving a slot empty is 0, 25 and 50 percent for levels 0,
                        // 1 and 2, so the bottom row is always full and the stack thins out
                        // upwards.
                        if (Hash01(seed, static_cast<uint32_t>(level * 17) + static_cast<uint32_t>(x * 3 + 50)) < 0.25f * static_cast<float>(level)) continue;
                        // The random number times 5 picks "container.0" to "container.4". Adding
                        // 90 keeps the salt from going negative before it is converted to
                        // unsigned, which holds for a width of up to about 28 units.
                        Mesh* c = Piece("container." + std::to_string(static_cast<int>(Hash01(seed, static_cast<uint32_t>(x * 7 + level + 90)) * 5)));
                        // Containers are 6 long and 6.2 apart, and one is placed only if it fits
                        // whole. At a depth of 18.4 they stand at -6.2, 0 and 6.2; the extra 0.01
                        // keeps rounding from dropping the last.
                        for (float z = -size.z / 2 + 3; z + 3 <= size.z / 2 + 0.01f; z += 6.2f)
                            m.AddMesh(*c, glm::translate(glm::mat4(1.0f), {x, 2.6f * static_cast<float>(level), z}));
                    }
            } else {  // a warehouse with a gabled roof
                Box(m, {0, size.y / 2, 0}, size, body, segZ);
                for (float z = -size.z / 2 + 1; z < size.z / 2; z += 2) Box(m, {0, size.y / 2, z}, {size.x + 0.1f, size.y - 0.4f, 0.15f}, Shade(body, 0.85f));
                Gable(m, {0, size.y, 0}, size.x + 0.4f, size.z + 0.4f, size.x * 0.22f, p.roof, Shade(body, 0.9f));
                Box(m, {0, 2.2f, -size.z / 2 - 0.05f}, {size.x * 0.5f, 4.4f, 0.1f}, kDark);
            }
        } else if (p.style == "downtown") {
            Box(m, {0, size.y / 2, 0}, size, body, segZ);
            // The set-back upper part adds 18 to 30 percent of the height: between 7.2 and 12
            // units on a tower of 40.
            const float top = size.y * (0.18f + 0.12f * Hash01(seed, 3));
            Box(m, {0, size.y + top / 2, 0}, {size.x * 0.7f, top, size.z * 0.7f}, Shade(body, 1.1f), segZ);
            Box(m, {0, size.y + top + 3, 0}, {0.3f, 6, 0.3f}, kSteel);
            // These ledges repeat every 3.5 units, the row step of the downtown windows. Starting
            // at 4 while the windows are centred from 2.6 puts each ledge in the dark gap between
            // two rows; change both steps together.
            for (float y = 4; y < size.y - 1; y += 3.5f) Box(m, {0, y, 0}, {size.x + 0.08f, 0.35f, size.z + 0.08f}, Shade(body, 0.7f), segZ);
        } else {  // old town: a row house with a gabled roof, a door and a chimney
            Box(m, {0, size.y / 2, 0}, size, body, segZ);
            Box(m, {0, 0.4f, 0}, {size.x + 0.1f, 0.8f, size.z + 0.1f}, Shade(body, 0.7f), segZ);
            Gable(m, {0, size.y, 0}, size.x + 0.6f, size.z + 0.2f, 3.2f + 1.5f * Hash01(seed, 5), p.roof, Shade(body, 0.95f));
            Box(m, {size.x * 0.2f, size.y + 2.4f, size.z * 0.25f}, {0.8f, 2.4f, 0.8f}, Shade(p.roof, 0.8f));
            for (float side : {-1.0f, 1.0f}) Box(m, {side * (size.x / 2 + 0.05f), 1.4f, 0}, {0.1f, 2.6f, 1.4f}, Shade(p.roof, 0.6f));
        }
    });
}

Mesh* BuildingWindows(const std::string& district, const Palette& p, int variant, glm::vec3 size) {
    char key[128];
    std::snprintf(key, sizeof key, "kit.glow.building.%s.%d.%gx%gx%g", district.c_str(), variant, size.x, size.y, size.z);
    return Cached(key, [&](Mesh& m) {
        // This must stay the same test as the one for container stacks in Building, or windows
        // would hang in front of containers.
        if (p.style == "harbour" && variant % 3 == 2) return;  // containers have no windows
        const uint32_t seed = static_cast<uint32_t>(variant) * 131u + static_cast<uint32_t>(size.z * 7);
        const float rowStep = p.style == "downtown" ? 3.5f : 3.2f;
        const float colStep = p.style == "downtown" ? 2.2f : 2.8f;
        // A warehouse gets one row just below the roof: the next would start 3.2 higher, beyond
        // the limit of the loop.
        const float first = p.style == "harbour" ? size.y - 2.2f : 2.6f;
        uint32_t n = 0;
        for (float y = first; y < size.y - 1.0f; y += rowStep) {
            for (float z = -size.z / 2 + colStep * 0.6f; z < size.z / 2 - colStep * 0.4f; z += colStep) {
                // The count goes up for dark windows too and runs on into the front face, so each
                // position has its own salt and the pattern is the same on every build.
                ++n;
                const float lit = Hash01(seed, n);
                if (lit < 0.35f) continue;  // dark windows
                // About a third of the windows stay dark. The others reuse the same number for
                // their brightness, from about 0.87 to 1.1 times the window colour. Both long
                // sides share the result, so they light up alike.
                const C4 c = Shade(p.window, 0.75f + 0.35f * lit);
                for (float side : {-1.0f, 1.0f})
                    Box(m, {side * (size.x / 2 + 0.06f), y, z}, {0.06f, rowStep * 0.45f, colStep * 0.5f}, c);
            }
        }
        // Only the end wall at -z gets windows; the one at +z stays blank.
        for (float y = first; y < size.y - 1.0f; y += rowStep)
            for (float x = -size.x / 2 + colStep * 0.6f; x < size.x / 2 - colStep * 0.4f; x += colStep) {
                ++n;
                if (Hash01(seed, n) < 0.35f) continue;
                Box(m, {x, y, -size.z / 2 - 0.06f}, {colStep * 0.5f, rowStep * 0.45f, 0.06f}, p.window);
            }
    });
}

Mesh* BonusTile(const std::string& district, const Palette& p) {
    return Cached("kit.bonusTile." + district, [&](Mesh& m) {
        // The walking surface is at y = 0, with the accent strip and the raised edges on top. The
        // narrower block below it starts exactly at the slab's underside, y = -0.5.
        Box(m, {0, -0.25f, 0}, {4.6f, 0.5f, 9.8f}, p.ground, 2);
        Box(m, {0, 0.01f, 0}, {1.0f, 0.04f, 9.8f}, p.accent, 2);
        for (float x : {-2.2f, 2.2f}) Box(m, {x, 0.05f, 0}, {0.2f, 0.12f, 9.8f}, p.rail, 2);
        Box(m, {0, -1.3f, 0}, {3.4f, 1.6f, 8.6f}, p.wall, 2);
    });
}

namespace {
// How a district's far skyline is drawn: blocks of these widths and heights (metres), with a
// share of them topped by a thin mast, spire or crane.
struct SkylineStyle {
    float minWidth, extraWidth;    // width = min + extra × random
    float minHeight, extraHeight;  // height = min + extra × random²
    float gap;                     // most space between two blocks
    float topShare;                // blocks that carry something thin on top, 0..1
    float topHeight;               // its height
    bool cranes;                   // the top is a crane: a mast with a jib across
};

SkylineStyle StyleOf(const std::string& district) {
    if (district == "oldtown") return {8, 14, 14, 34, 3, 0.45f, 16, false};   // low roofs, church spires
    if (district == "harbour") return {18, 34, 10, 22, 8, 0.35f, 38, true};   // sheds and cranes
    if (district == "downtown") return {14, 22, 45, 120, 3, 0.4f, 18, false};  // towers with masts
    // Any other district, and an empty name, gets this mixed skyline of medium height.
    return {12, 26, 25, 85, 6, 0.3f, 12, false};
}
}  // namespace

Mesh* Backdrop(const std::string& district) {
    return Cached("kit.backdrop." + (district.empty() ? std::string("city") : district), [&](Mesh& m) {
        const SkylineStyle st = StyleOf(district);
        uint32_t n = 0;
        // The loop has no step of its own: x moves on at the end of the body by the block's width
        // plus at least 2, so blocks never overlap in x and the loop ends.
        for (float x = -420; x < 420;) {
            const float width = st.minWidth + st.extraWidth * Hash01(7, ++n);
            ++n;
            // The salt is shared by the numbers of one block, and the differing seeds keep them
            // unrelated. Multiplying two of them makes tall blocks rare: downtown heights range
            // from 45 to 165 but average about 75.
            const float height = st.minHeight + st.extraHeight * Hash01(11, n) * Hash01(13, n);
            const float shade = 0.9f + 0.1f * Hash01(17, n);
            const C4 c{0.56f * shade, 0.63f * shade, 0.76f * shade, 1};
            const float depth = 20 * Hash01(19, n);
            // Every block has its foot at y = -30, whatever its height, which is why the haze
            // below is measured from there.
            Box(m, {x + width / 2, height / 2 - 30, depth}, {width, height, 8}, c);
            if (Hash01(23, n) < st.topShare) {
                // The centre of the mast: the roof is at height - 30, and half the mast's length
                // above it makes the mast stand on the roof.
                const float top = height - 30 + st.topHeight / 2;
                Box(m, {x + width / 2, top, depth}, {1.2f, st.topHeight, 1.2f}, c);
                // The jib is 22 long and shifted by 6, so it reaches 17 units to one side of the
                // mast and 5 to the other, just under its tip.
                if (st.cranes) Box(m, {x + width / 2 + 6, top + st.topHeight / 2 - 1, depth}, {22, 1.4f, 1.2f}, c);
            }
            x += width + 2 + st.gap * Hash01(29, n);
        }
        // A wide low band with its top at y = -29, a little above the blocks' feet, fills the gaps
        // between them at the bottom.
        Box(m, {0, -40, 30}, {900, 22, 8}, {0.6f, 0.67f, 0.8f, 1});
        // Far away the city sinks into the haze: the lower a vertex, the more of the fog's
        // colour it takes, so the skyline has no hard edge where it meets the horizon fog.
        const glm::vec3 haze = RenderSettings::fogColor;
        // Makes sure there is a colour for each vertex before the loop reads them by index. The
        // haze is mixed in now, with the fog colour set at this moment; a later change of the fog
        // does not reach the cached mesh.
        m.colors.resize(m.positions.size(), glm::vec4(1.0f));
        for (size_t i = 0; i < m.positions.size(); ++i) {
            // At y = -30 a vertex takes 85 percent haze, at 15 it takes 57.5 and from 60 upwards
            // 30, so even the highest tops keep some of it.
            const float height = std::clamp((m.positions[i].y + 30) / 90, 0.0f, 1.0f);
            const float amount = 0.85f - 0.55f * height;
            m.colors[i] = glm::vec4(glm::mix(glm::vec3(m.colors[i]), haze, amount), m.colors[i].a);
        }
    });
}

// Without a mesh the object is still created and placed, just without a renderer, so it can serve
// as an anchor and the result of Piece or GlowPiece can be passed on unchecked. The mesh and
// material are shared, not copied for each object.
GameObject* AddVisual(GameObject* parent, const std::string& name, Mesh* mesh, Material* material,
                      glm::vec3 localPosition, glm::vec3 eulerDegrees) {
    GameObject* o = GameObject::Create(name, parent);
    o->transform().SetLocalPosition(localPosition);
    if (eulerDegrees != glm::vec3(0.0f)) o->transform().SetLocalEulerAngles(eulerDegrees);
    if (mesh) {
        auto& r = o->AddComponent<MeshRenderer>();
        r.mesh = mesh;
        r.material = material;
    }
    return o;
}

}  // namespace WorldKit
