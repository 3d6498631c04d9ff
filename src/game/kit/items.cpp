// The carried models, the pick-up and marker models, the challenge letters and the mission
// items. The hero and the camera come from -z, so a pick-up shows its face to -z.

#include <cmath>

#include <glm/gtc/constants.hpp>

#include "game/kit/kit_internal.h"

namespace {

using namespace KitInternal;
using namespace KitShapes;

const glm::vec4 kGold = Hex("#ffcf3a"), kGoldDark = Hex("#d99a1e"), kGoldLight = Hex("#fff2a0");
const glm::vec4 kSilver = Hex("#dfe3ea"), kDark = Hex("#2a2c34"), kWhite = Hex("#f6f6f6");

// Returns 2 * points vertices, counter-clockwise from the top, switching between the outer radius
// r and the inner one. With the default five points the step is 36 degrees: r = 0.18 gives a tip
// at (0, 0.18), then a notch at 126 degrees with radius 0.45 * 0.18 = 0.081.
std::vector<glm::vec2> StarOutline(float r, float inner = 0.45f, int points = 5) {
    std::vector<glm::vec2> o;
    for (int i = 0; i < points * 2; ++i) {
        const float t = glm::half_pi<float>() + glm::pi<float>() * static_cast<float>(i) / static_cast<float>(points);
        const float k = i % 2 ? inner * r : r;
        o.push_back(k * glm::vec2(std::cos(t), std::sin(t)));
    }
    return o;
}

// Samples the heart curve at 28 steps, starting at the cleft and running clockwise, the opposite
// way to StarOutline. x reaches 16 before scaling, so r is half the width. The origin is not the
// middle of the height: for r = 0.35 the cleft lies at y = 0.109 and the tip at -0.372.
std::vector<glm::vec2> HeartOutline(float r) {
    std::vector<glm::vec2> o;
    for (int i = 0; i < 28; ++i) {
        const float t = glm::two_pi<float>() * static_cast<float>(i) / 28.0f;
        // The sine is negative on the left half. pow accepts that because the exponent is a whole
        // number, and the cube keeps the sign, which mirrors the two halves.
        const float x = 16 * std::pow(std::sin(t), 3.0f);
        const float y = 13 * std::cos(t) - 5 * std::cos(2 * t) - 2 * std::cos(3 * t) - std::cos(4 * t);
        o.push_back(glm::vec2(x, y) * (r / 16.0f));
    }
    return o;
}

// Stroke-font text as bars in the x-y plane, `height` tall, centred on `at`, `depth` thick
// along z (0: as thick as the strokes).
void StrokeText(Mesh& m, std::string_view text, glm::vec3 at, float height, float thickness, glm::vec4 color,
                float depth = 0.0f) {
    // A glyph is laid out on a grid 6 units tall. Each letter takes 4 units of width plus a 1.2
    // unit gap, and the last one has no gap. "X2" at height 0.24 has unit 0.04, advance 0.208 and
    // width 0.368, so it runs from x = -0.184 to 0.184 around `at`.
    const float unit = height / 6.0f;
    const float advance = 5.2f * unit;
    const float width = advance * static_cast<float>(text.size()) - 1.2f * unit;
    float x0 = at.x - 0.5f * width;
    for (char c : text) {
        for (const auto& line : StrokeGlyph(c)) {
            // Each pair of neighbouring points becomes one bar. Comparing i + 1 with the size, not
            // i with size() - 1, keeps the unsigned value from wrapping on an empty stroke; a
            // stroke with one point draws nothing.
            for (size_t i = 0; i + 1 < line.size(); ++i) {
                // Seen from -z looking ahead, +x is to the right, so glyphs keep their x.
                auto p = [&](glm::vec2 g) { return glm::vec3(x0 + g.x * unit, at.y + (g.y - 3) * unit, at.z); };
                // Inside a curve the bars meet at shallow angles: a short overlap keeps the
                // outline smooth; the ends of a stroke reach out to square it off.
                const bool end = i == 0 || i + 2 == line.size();
                // A stroke of just two points is its own first and last bar, so it gets the long
                // overlap. Passing depth 0 leaves the bar as deep as it is thick.
                Bar(m, p(line[i]), p(line[i + 1]), thickness, color, {0, 0, 1}, depth, end ? 0.5f : 0.3f);
            }
        }
        // The pen moves on for each character, even one whose glyph has no strokes, so the width
        // worked out above stays right.
        x0 += advance;
    }
}

// A sphere with alternating coloured gores (the balloon's envelope).
void StripedSphere(Mesh& m, glm::vec3 center, glm::vec3 radii, glm::vec4 a, glm::vec4 b, int segments, int rings) {
    // Ring 0 is the top pole and ring `rings` the bottom one. The narrowing is zero in the upper
    // half and grows to 45 percent at the bottom. On the balloon, ring 6 of 8 is at 135 degrees:
    // the factor is 0.68, and the radius 0.45 shrinks to about 0.22.
    auto point = [&](int ring, int seg) {
        const float theta = glm::pi<float>() * static_cast<float>(ring) / static_cast<float>(rings);
        const float phi = glm::two_pi<float>() * static_cast<float>(seg) / static_cast<float>(segments);
        // A teardrop: narrower towards the bottom.
        const float narrow = 1.0f - 0.45f * std::max(0.0f, std::cos(glm::pi<float>() - theta));
        return center + radii * glm::vec3(std::sin(theta) * std::cos(phi) * narrow, std::cos(theta),
                                          std::sin(theta) * std::sin(phi) * narrow);
    };
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            // The colour depends on the segment alone, which makes the stripes run from pole to
            // pole. An even segment count is needed, or two stripes of one colour meet at the
            // seam.
            const glm::vec4 c = s % 2 ? a : b;
            const glm::vec3 q[4] = {point(r, s), point(r, s + 1), point(r + 1, s + 1), point(r + 1, s)};
            // At the top ring q[0] and q[1] coincide, so this triangle has no area there; at the
            // bottom ring the same happens to the second one. The poles therefore need no case of
            // their own.
            Triangle(m, q[0], q[1], q[2], center, c);
            Triangle(m, q[0], q[2], q[3], center, c);
        }
}

// ---- carried models (in the space of the bone they fit on)

void ShoeMesh(Mesh& m, float side) {
    // `side` is 1 for the right shoe and -1 for the left. It only moves and turns the stripe; the
    // rest is symmetric about x = 0.
    const glm::vec4 body = Hex("#36d86a"), trim = Hex("#ffef3a"), sole = kWhite;
    Frustum(m, {0, -0.035f, 0.02f}, {0.12f, 0.27f}, {0, 0.04f, 0.0f}, {0.11f, 0.2f}, body, 0.3f);
    Frustum(m, {0, 0.04f, -0.03f}, {0.11f, 0.12f}, {0, 0.1f, -0.04f}, {0.1f, 0.1f}, body, 0.3f);
    // The top of the sole, at -0.028, lies above the bottom of the body at -0.035, so the two
    // overlap and no gap shows between them.
    Frustum(m, {0, -0.05f, 0.02f}, {0.13f, 0.29f}, {0, -0.028f, 0.02f}, {0.13f, 0.29f}, sole, 0.3f);
    // A lightning stripe on the outer side and a spring under the heel.
    Prism(m, Place({side * 0.062f, 0.01f, 0.0f}, Euler({0, side * 90.0f, 0})),
          std::vector<glm::vec2>{{-0.07f, -0.02f}, {0.0f, 0.015f}, {-0.01f, -0.005f}, {0.07f, 0.03f}, {0.0f, -0.01f},
                                 {0.01f, 0.008f}},
          0.008f, trim);
    // The rings sit 0.014 apart, twice their tube radius of 0.007, so they touch like the coils of
    // a spring.
    for (int i = 0; i < 3; ++i)
        Torus(m, Place({0, -0.06f - 0.014f * static_cast<float>(i), -0.07f}, Euler({90, 0, 0})), 0.032f, 0.007f,
              kSilver, 10, 4);
}

// Every length is multiplied by `scale`, so the proportions hold at any size. At 1.5 the legs
// stand at x = -0.15 and 0.15, and the silver poles end at y = -0.195.
void MagnetMesh(Mesh& m, float scale, bool handle) {
    // A U pointing its poles along -y, the handle in the fist.
    const glm::vec4 red = Hex("#e8282c");
    const float R = 0.1f * scale, r = 0.035f * scale, leg = 0.09f * scale;
    // The 180 degree arc closes the top of the U. Its ends come down at x = -R and R on y = 0,
    // exactly where the legs start with the same radius r.
    Torus(m, Place({0, 0, 0}, Euler({0, 0, 0})), R, r, red, 12, 6, 180);
    for (float x : {-R, R}) {
        Tube(m, {x, 0.0f, 0}, {x, -leg, 0}, r, r, red, 6);
        Tube(m, {x, -leg, 0}, {x, -leg - 0.04f * scale, 0}, r * 1.02f, r * 1.02f, kSilver, 6);
    }
    // The handle begins at R + 0.6 * r, inside the arc's tube, which reaches out to R + r.
    // Starting it at the outer edge would leave only a touching point.
    if (handle) Tube(m, {0, R + r * 0.6f, 0}, {0, R + 0.12f * scale, 0}, 0.022f * scale, 0.022f * scale, kDark, 6);
}

void JetpackMesh(Mesh& m) {
    const glm::vec4 tank = Hex("#d9dde6"), band = Hex("#e23a2a"), dark = kDark;
    Block(m, Place({0, 0, -0.02f}), {0.24f, 0.3f, 0.04f}, dark);
    // The tanks hang on the -z side of the plate and the straps reach towards +z. Their centres
    // are 0.15 apart and each is 0.13 wide, which leaves a gap of 0.02.
    for (float x : {-0.075f, 0.075f}) {
        Tube(m, {x, -0.16f, -0.1f}, {x, 0.15f, -0.1f}, 0.065f, 0.065f, tank, 10);
        Tube(m, {x, 0.15f, -0.1f}, {x, 0.24f, -0.1f}, 0.065f, 0.0f, band, 10);
        // Slightly wider than the tank's 0.065, so the band lies over the tank's surface and does
        // not share it, which would flicker.
        Tube(m, {x, -0.05f, -0.1f}, {x, 0.0f, -0.1f}, 0.068f, 0.068f, band, 10);
        Tube(m, {x, -0.16f, -0.1f}, {x, -0.22f, -0.1f}, 0.04f, 0.055f, dark, 8);
    }
    // Straps over the shoulders.
    for (float x : {-0.09f, 0.09f}) Bar(m, {x, 0.14f, -0.01f}, {x, 0.2f, 0.1f}, 0.025f, dark, {1, 0, 0});
}

void HoverbikeMesh(Mesh& m) {
    const glm::vec4 body = Hex("#ff7a1a"), trim = Hex("#22242c"), glow = Hex("#6ae8ff"), seat = Hex("#30323a");
    // The seat top is just under the rider's hips (this model hangs from the Hips bone).
    Frustum(m, {0, -0.13f, -0.05f}, {0.22f, 0.36f}, {0, -0.09f, -0.05f}, {0.2f, 0.32f}, seat, 0.3f);
    // The hull's top is at y = -0.13, where the seat begins, so moving one of them means moving
    // the other.
    Frustum(m, {0, -0.36f, 0.0f}, {0.3f, 1.05f}, {0, -0.13f, 0.02f}, {0.26f, 0.85f}, body, 0.3f);
    Frustum(m, {0, -0.2f, 0.45f}, {0.22f, 0.3f}, {0, 0.08f, 0.5f}, {0.14f, 0.14f}, body, 0.3f);
    Block(m, Place({0, 0.1f, 0.5f}), {0.5f, 0.035f, 0.035f}, trim);
    for (float x : {-0.24f, 0.24f}) Block(m, Place({x, 0.1f, 0.5f}), {0.07f, 0.05f, 0.05f}, seat);
    Block(m, Place({0, 0.02f, 0.58f}, Euler({-30, 0, 0})), {0.16f, 0.1f, 0.02f}, glow * 0.8f);
    // The quarter turn about x lays the discs flat. The glowing one is narrower and centred at the
    // dark one's lower face, so it shows as a light underneath.
    for (float z : {-0.45f, 0.5f}) {
        Disc(m, Place({0, -0.42f, z}, Euler({90, 0, 0})), 0.2f, 0.1f, trim, 14);
        Disc(m, Place({0, -0.475f, z}, Euler({90, 0, 0})), 0.16f, 0.02f, glow, 14);
    }
    Tube(m, {0.1f, -0.3f, -0.5f}, {0.1f, -0.25f, -0.72f}, 0.04f, 0.05f, trim, 8);
    Block(m, Place({0, -0.24f, 0.02f}), {0.32f, 0.04f, 0.7f}, trim);
}

void ParasolMesh(Mesh& m) {
    // Shaft along the hand's -y, canopy at its far end.
    const glm::vec4 a = Hex("#ff4f8a"), b = Hex("#fff3f7");
    Tube(m, {0, 0.04f, 0}, {0, -0.62f, 0}, 0.012f, 0.012f, kDark, 6);
    Torus(m, Place({0, 0.06f, 0.02f}, Euler({0, 90, 0})), 0.03f, 0.01f, kDark, 8, 4, 200);
    const int gores = 8;
    // Each gore is added twice, with opposite vertex order and a reference point on either side of
    // the canopy, because it is seen from above and from below. The second copy is darkened to
    // 0.8. An even gore count keeps the two colours alternating all the way round.
    for (int i = 0; i < gores; ++i) {
        const float t0 = glm::two_pi<float>() * static_cast<float>(i) / gores;
        const float t1 = glm::two_pi<float>() * static_cast<float>(i + 1) / gores;
        const glm::vec3 tip(0, -0.66f, 0);
        const glm::vec3 p0(0.42f * std::cos(t0), -0.5f, 0.42f * std::sin(t0));
        const glm::vec3 p1(0.42f * std::cos(t1), -0.5f, 0.42f * std::sin(t1));
        Triangle(m, tip, p0, p1, {0, -0.45f, 0}, i % 2 ? a : b);
        Triangle(m, tip, p1, p0, {0, -0.7f, 0}, i % 2 ? a * 0.8f : b * 0.8f);
    }
}

// ---- pick-ups (the turning part; about 0.6-1 m across, centred on the origin)

void CoinMesh(Mesh& m) {
    // The disc is 0.07 thick, so its faces lie at z = -0.035 and 0.035; the stars are centred just
    // beyond them and stand out in relief. The darker rim reaches 0.335, a little past the disc's
    // 0.32.
    Disc(m, Place({0, 0, 0}), 0.32f, 0.07f, kGold, 18);
    Torus(m, Place({0, 0, 0}), 0.3f, 0.035f, kGoldDark, 18, 5);
    for (float z : {-0.036f, 0.036f}) Prism(m, Place({0, 0, z}), StarOutline(0.18f), 0.02f, kGoldLight);
}

void KeyMesh(Mesh& m) {
    const glm::vec4 blue = Hex("#36c4ff"), deep = Hex("#1a78d0");
    Torus(m, Place({0, 0.2f, 0}), 0.12f, 0.04f, blue, 14, 6);
    Disc(m, Place({0, 0.2f, 0}), 0.06f, 0.03f, deep, 10);
    // The shaft starts at y = 0.08, which is 0.2 - 0.12, the centre line of the ring's tube, so
    // its end is buried in the ring.
    Bar(m, {0, 0.08f, 0}, {0, -0.32f, 0}, 0.07f, blue);
    Block(m, Place({0.07f, -0.27f, 0}), {0.1f, 0.05f, 0.05f}, blue);
    Block(m, Place({0.06f, -0.17f, 0}), {0.08f, 0.045f, 0.05f}, blue);
    Block(m, Place({0, 0.04f, 0}), {0.12f, 0.035f, 0.06f}, deep);
}

void SneakerPickupMesh(Mesh& m) {
    // The carried shoe is built in a mesh of its own so that it can be turned and enlarged as a
    // whole. At 2.6 the 0.29 long sole becomes about 0.75. A change to ShoeMesh shows up here as
    // well.
    Mesh shoe;
    ShoeMesh(shoe, 1.0f);
    m.AddMesh(shoe, Place({0, -0.05f, 0}, Euler({0, -110, 0}), glm::vec3(2.6f)));
}

void JetpackPickupMesh(Mesh& m) {
    Mesh pack;
    JetpackMesh(pack);
    // No turn is needed, because the tanks already lie on the -z side, which faces the hero. The
    // pack's height of 0.46 grows to about 0.87.
    m.AddMesh(pack, Place({0, 0, 0}, Euler({0, 0, 0}), glm::vec3(1.9f)));
}

void TrampolineMesh(Mesh& m) {
    const glm::vec4 frame = Hex("#2f7de0"), mat = Hex("#1d2230"), pad = Hex("#ff5a3a");
    // Unlike the floating pick-ups this one stands on the ground: y = 0 is the foot of the legs
    // and h the height of the mat.
    const float R = 1.05f, h = 0.38f;
    Torus(m, Place({0, h, 0}, Euler({90, 0, 0})), R, 0.09f, pad, 24, 6);
    Disc(m, Place({0, h - 0.02f, 0}, Euler({90, 0, 0})), R - 0.05f, 0.04f, mat, 24);
    Prism(m, Place({0, h + 0.005f, 0}, Euler({90, 0, 0})), StarOutline(0.45f, 0.5f), 0.03f, Hex("#ffd21e"));
    for (int i = 0; i < 6; ++i) {
        // The 0.3 radian offset turns the six legs away from the x axis. Each foot is 1.1 times as
        // far out as its top, about 1.16 against 1.05, so the legs splay.
        const float t = glm::two_pi<float>() * static_cast<float>(i) / 6.0f + 0.3f;
        const glm::vec3 top(R * std::cos(t), h - 0.05f, R * std::sin(t));
        Tube(m, top, {1.1f * top.x, 0.0f, 1.1f * top.z}, 0.04f, 0.04f, frame, 6);
    }
}

void XPointMesh(Mesh& m) {
    const glm::vec4 purple = Hex("#9a3cf0");
    Disc(m, Place({0, 0, 0}), 0.34f, 0.08f, purple, 18);
    Torus(m, Place({0, 0, 0}), 0.33f, 0.035f, kGold, 18, 5);
    StrokeText(m, "X2", {0, 0, -0.045f}, 0.24f, 0.05f, kWhite, 0.03f);
    StrokeText(m, "X2", {0, 0, 0.045f}, 0.24f, 0.05f, kWhite, 0.03f);
}

// If BoardMesh returns null the pick-up still gets its ring. The two turns apply from right to
// left; swapping them would lean the board before it stands and give another pose.
void HoverboardPickupMesh(Mesh& m) {
    // The board stands on its tail, deck towards the hero, with a glowing ring behind it.
    // Stood up (deck towards -z), then leant over sideways.
    if (Mesh* board = Kit::BoardMesh("001"))
        m.AddMesh(*board, Place({0, 0, 0}, Euler({0, 0, 28}) * Euler({-90, 0, 0}), glm::vec3(1.25f)));
    Torus(m, Place({0, 0, 0.12f}), 0.52f, 0.035f, Hex("#62e6ff"), 20, 4);
}

void ScoreBoosterMesh(Mesh& m) {
    Prism(m, Place({0, 0, 0}), StarOutline(0.38f, 0.5f), 0.1f, kGold);
    // The smaller, lighter star is shifted towards -z, so it lies on the face the hero sees.
    Prism(m, Place({0, 0, -0.04f}), StarOutline(0.3f, 0.5f), 0.06f, kGoldLight);
    // An arrow up on both faces.
    const std::vector<glm::vec2> arrow = {{-0.05f, -0.14f}, {0.05f, -0.14f}, {0.05f, 0.0f}, {0.11f, 0.0f},
                                          {0.0f, 0.14f},    {-0.11f, 0.0f},  {-0.05f, 0.0f}};
    for (float z : {-0.08f, 0.08f}) Prism(m, Place({0, 0, z}), arrow, 0.03f, Hex("#2fbf4a"));
}

void HeadStartMesh(Mesh& m) {
    const glm::vec4 red = Hex("#e8342c"), white = kWhite, blue = Hex("#2f7de0");
    Tube(m, {0, -0.3f, 0}, {0, 0.2f, 0}, 0.13f, 0.13f, white, 10);
    Tube(m, {0, 0.2f, 0}, {0, 0.45f, 0}, 0.13f, 0.0f, red, 10);
    Disc(m, Place({0, 0.05f, -0.12f}), 0.06f, 0.03f, blue, 10);
    // The fins stand at 0, 120 and 240 degrees; the angle is in radians and Euler takes degrees,
    // hence the conversion. Their outline starts at x = 0.1, inside the body's radius of 0.13, so
    // they are rooted in it.
    for (int i = 0; i < 3; ++i) {
        const float t = glm::two_pi<float>() * static_cast<float>(i) / 3.0f;
        Prism(m, Place({0, -0.25f, 0}, Euler({0, glm::degrees(t), 0})),
              std::vector<glm::vec2>{{0.1f, -0.08f}, {0.25f, -0.15f}, {0.2f, 0.05f}, {0.1f, 0.12f}}, 0.025f, red);
    }
    Tube(m, {0, -0.3f, 0}, {0, -0.4f, 0}, 0.09f, 0.11f, kDark, 8);
}

void MysteryBoxMesh(Mesh& m) {
    const glm::vec4 box = Hex("#8a3cf0"), ribbon = Hex("#ffd21e");
    Block(m, Place({0, 0, 0}), {0.55f, 0.55f, 0.55f}, box);
    Block(m, Place({0, 0.3f, 0}), {0.62f, 0.1f, 0.62f}, box * 1.15f);
    // The ribbons are 0.565 deep against the box's 0.55, so they stand 0.0075 proud of each side
    // and are not hidden in it.
    Block(m, Place({0, 0, 0}), {0.12f, 0.66f, 0.565f}, ribbon);
    Block(m, Place({0, 0, 0}), {0.565f, 0.66f, 0.12f}, ribbon);
    Torus(m, Place({-0.07f, 0.4f, 0}, Euler({0, 0, 20})), 0.07f, 0.025f, ribbon, 10, 4);
    Torus(m, Place({0.07f, 0.4f, 0}, Euler({0, 0, -20})), 0.07f, 0.025f, ribbon, 10, 4);
    // The single glyph is 4 / 6 * 0.22, about 0.147, wide. Centred at 0.17 it starts near 0.097,
    // clear of the ribbon's edge at 0.06. With no depth given it is 0.045 thick and partly sunk
    // into the front.
    StrokeText(m, "?", {0.17f, 0, -0.285f}, 0.22f, 0.045f, kWhite);
    StrokeText(m, "?", {-0.17f, 0, -0.285f}, 0.22f, 0.045f, kWhite);
}

void HoverbikePickupMesh(Mesh& m) {
    Mesh bike;
    HoverbikeMesh(bike);
    // The bike is modelled from the rider's hips, with y from about -0.49 to 0.13. Scaled by 0.9
    // and raised by 0.2 it ends up roughly centred on the origin.
    m.AddMesh(bike, Place({0, 0.2f, 0}, Euler({0, 60, 0}), glm::vec3(0.9f)));
}

void BalloonMesh(Mesh& m) {
    StripedSphere(m, {0, 0.35f, 0}, {0.45f, 0.5f, 0.45f}, Hex("#ff3a5a"), Hex("#ffd21e"), 12, 8);
    Block(m, Place({0, -0.45f, 0}), {0.22f, 0.16f, 0.22f}, Hex("#a0662e"));
    Block(m, Place({0, -0.37f, 0}), {0.24f, 0.03f, 0.24f}, Hex("#6a4020"));
    for (float x : {-0.1f, 0.1f})
        for (float z : {-0.1f, 0.1f}) Bar(m, {x, -0.37f, z}, {x * 2.4f, -0.02f, z * 2.4f}, 0.012f, kDark);
}

void GateMesh(Mesh& m) {
    // An arch over the whole track, a chequered banner across the top.
    const glm::vec4 post = Hex("#e8e8ee"), red = Hex("#e8342c");
    // The posts are 6.4 tall and centred at 3.2, so the gate's origin is at ground level in the
    // middle of the track.
    for (float x : {-7.8f, 7.8f}) {
        Block(m, Place({x, 3.2f, 0}), {0.6f, 6.4f, 0.6f}, post);
        Block(m, Place({x, 0.2f, 0}), {1.0f, 0.4f, 1.0f}, red);
    }
    Block(m, Place({0, 6.6f, 0}), {16.4f, 0.5f, 0.6f}, red);
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 2; ++j)
            Block(m, Place({-7.6f + 0.8f * static_cast<float>(i) + 0.4f, 5.75f + 0.5f * static_cast<float>(j), 0}),
                  {0.8f, 0.5f, 0.3f}, (i + j) % 2 ? kWhite : kDark);
}

void ChestMesh(Mesh& m) {
    const glm::vec4 wood = Hex("#9a5a2a"), band = kGold;
    Block(m, Place({0, 0.25f, 0}), {1.2f, 0.5f, 0.8f}, wood);
    Mesh lid;
    lid.AddCylinder({0, 0, 0}, 0.4f, 0.4f, 1.2f, wood * 1.1f, 10);
    m.AddMesh(lid, Place({0, 0.5f, 0}, Euler({0, 0, 90}), glm::vec3(1, 1, 1)));
    for (float x : {-0.45f, 0.45f}) {
        // The bands are 0.02 larger than the box in height and depth, so they show 0.01 outside
        // the wood.
        Block(m, Place({x, 0.25f, 0}), {0.1f, 0.52f, 0.82f}, band);
        Torus(m, Place({x, 0.5f, 0}, Euler({0, 90, 0})), 0.4f, 0.03f, band, 10, 4, 180);
    }
    // The lock sits on the -z side, the one the hero meets first. The keyhole is set further out
    // than the plate, or the plate would cover it.
    Block(m, Place({0, 0.45f, -0.41f}), {0.18f, 0.22f, 0.05f}, band);
    Block(m, Place({0, 0.4f, -0.44f}), {0.05f, 0.07f, 0.02f}, kDark);
}

void RoadBonusMesh(Mesh& m) {
    // A glowing pad with arrows pointing ahead.
    Block(m, Place({0, 0.03f, 0}), {3.8f, 0.06f, 3.8f}, Hex("#ffb020"));
    // The quarter turn lays the outline flat and sends its y to +z, the running direction. The
    // arrows start at z = -1.0, -0.1 and 0.8; the last tip is at 0.8 + 0.7 = 1.5, within the pad's
    // edge at 1.9.
    for (int i = 0; i < 3; ++i) {
        const float z = -1.0f + 0.9f * static_cast<float>(i);
        Prism(m, Place({0, 0.07f, z}, Euler({90, 0, 0})),
              std::vector<glm::vec2>{{-1.2f, -0.2f}, {0.0f, 0.35f}, {1.2f, -0.2f}, {1.2f, 0.15f}, {0.0f, 0.7f}, {-1.2f, 0.15f}},
              0.03f, kWhite);
    }
}

void RoadPieceMesh(Mesh& m) {
    const glm::vec4 gold = Hex("#f5c030"), edge = Hex("#c8901a");
    Frustum(m, {0, -0.5f, 0}, {4.6f, 4.6f}, {0, 0, 0}, {4.8f, 4.8f}, edge, 0.04f);
    // The tiles are 1.45 wide at a pitch of 1.55, so the darker base shows through as 0.1 wide
    // joints. The outer tiles end at 2.275, inside the base's 2.4.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            Block(m, Place({-1.55f + 1.55f * static_cast<float>(i), 0.02f, -1.55f + 1.55f * static_cast<float>(j)}),
                  {1.45f, 0.04f, 1.45f}, (i + j) % 2 ? gold : gold * 1.12f);
}

// ---- mission items

void TrophyMesh(Mesh& m) {
    Tube(m, {0, 0.0f, 0}, {0, 0.35f, 0}, 0.12f, 0.3f, kGold, 12);
    Tube(m, {0, -0.2f, 0}, {0, 0.0f, 0}, 0.05f, 0.05f, kGold, 8);
    Block(m, Place({0, -0.27f, 0}), {0.34f, 0.12f, 0.34f}, Hex("#3a2a6a"));
    // Handles: half rings on either side, open towards the cup.
    for (float x : {-1.0f, 1.0f})
        Torus(m, Place({x * 0.28f, 0.19f, 0}, Euler({0, 0, -x * 90.0f})), 0.1f, 0.03f, kGoldDark, 10, 5, 180);
}

void GemMesh(Mesh& m) {
    const glm::vec4 gem = Hex("#2ad8c8");
    // Both halves start from the same ring, radius 0.3 at y = 0.05, with eight sides each. Radius,
    // height and side count must stay equal or the girdle opens.
    Tube(m, {0, 0.05f, 0}, {0, 0.2f, 0}, 0.3f, 0.2f, gem * 1.1f, 8);
    Tube(m, {0, 0.05f, 0}, {0, -0.35f, 0}, 0.3f, 0.0f, gem, 8);
}

void CrownMesh(Mesh& m) {
    Tube(m, {0, -0.15f, 0}, {0, 0.05f, 0}, 0.28f, 0.3f, kGold, 12);
    for (int i = 0; i < 6; ++i) {
        const float t = glm::two_pi<float>() * static_cast<float>(i) / 6.0f;
        // The spikes stand at radius 0.27, within the band's upper radius of 0.3, so their feet
        // are sunk in it. Their tips lean 0.03 outwards.
        const glm::vec3 base(0.27f * std::cos(t), 0.05f, 0.27f * std::sin(t));
        Tube(m, base, base + glm::vec3(0.03f * std::cos(t), 0.22f, 0.03f * std::sin(t)), 0.07f, 0.0f, kGold, 5);
        Ellipsoid(m, base + glm::vec3(0, 0.24f, 0), glm::vec3(0.03f), Hex("#ff3a5a"), 6, 4);
    }
    Ellipsoid(m, {0, -0.05f, -0.3f}, glm::vec3(0.05f), Hex("#3a6aff"), 6, 4);
}

void HeartMesh(Mesh& m) { Prism(m, Place({0, 0, 0}), HeartOutline(0.35f), 0.14f, Hex("#ff3a6a")); }
void StarItemMesh(Mesh& m) { Prism(m, Place({0, 0, 0}), StarOutline(0.38f, 0.48f), 0.14f, Hex("#ffe23a")); }

// The name serves three purposes: the object's name, the mesh key and the icon path. It must
// therefore be unique and match an icon.
struct MissionItem {
    const char* name;
    void (*build)(Mesh&);
};
// The position in this table is the index callers pass in, and BuildPickup uses index 0 for the
// "missions" kind. Add new items at the end to keep the existing indices.
const MissionItem kMissionItems[] = {
    {"trophy", TrophyMesh}, {"gem", GemMesh}, {"crown", CrownMesh}, {"heart", HeartMesh}, {"star", StarItemMesh}};

// Returns the root, not the model, so a caller can rename it or hang further children on it.
// `build` is a plain function pointer, so a lambda passed here cannot capture anything.
GameObject* Pickup(const std::string& name, const std::string& meshName, void (*build)(Mesh&), GameObject* parent) {
    GameObject* root = GameObject::Create(name, parent);
    AddModel(root, "Model", CachedMesh(meshName, build));
    return root;
}

// Here the renderer sits on the root itself, without a "Model" child. The name does double duty:
// it names the object and selects the Kit::Fitting handed to ItemAddHero, so it cannot be changed
// freely.
GameObject* Carried(std::string_view name, const std::string& meshName, const std::function<void(Mesh&)>& build,
                    GameObject* parent) {
    GameObject* root = GameObject::Create(std::string(name), parent);
    auto& r = root->AddComponent<MeshRenderer>();
    r.mesh = CachedMesh(meshName, build);
    r.material = LitMaterial();
    root->AddComponent<ItemAddHero>().setupItem = Kit::Fitting(name);
    return root;
}

}  // namespace

namespace Kit {

// Names must match exactly, including case, and any other name gives null. "Skis" goes to
// BuildBoard and does not pass through Carried here. The two shoes have separate mesh keys because
// their stripes are mirrored.
GameObject* BuildCarried(std::string_view name, GameObject* parent) {
    if (name == "Skis") return BuildBoard("001", parent);
    if (name == "ShoeLeft") return Carried(name, "kit/carried/ShoeLeft", [](Mesh& m) { ShoeMesh(m, -1.0f); }, parent);
    if (name == "ShoeRight") return Carried(name, "kit/carried/ShoeRight", [](Mesh& m) { ShoeMesh(m, 1.0f); }, parent);
    if (name == "Magnet") return Carried(name, "kit/carried/Magnet", [](Mesh& m) { MagnetMesh(m, 1.5f, true); }, parent);
    if (name == "Rocket") return Carried(name, "kit/carried/Rocket", JetpackMesh, parent);
    if (name == "Cable") return Carried(name, "kit/carried/Cable", HoverbikeMesh, parent);
    if (name == "Parasol") return Carried(name, "kit/carried/Parasol", ParasolMesh, parent);
    return nullptr;
}

GameObject* BuildPickup(std::string_view kind, GameObject* parent) {
    const std::string k(kind);
    const std::string name = "Item_" + k;
    if (kind == "coin") return Pickup(name, "kit/item/coin", CoinMesh, parent);
    if (kind == "key") return Pickup(name, "kit/item/key", KeyMesh, parent);
    if (kind == "sneaker") return Pickup(name, "kit/item/sneaker", SneakerPickupMesh, parent);
    if (kind == "magnet")
        return Pickup(name, "kit/item/magnet", [](Mesh& m) {
            Mesh u;
            // Larger than the carried magnet and without its handle, hence a mesh key of its own.
            MagnetMesh(u, 2.6f, false);
            m.AddMesh(u, Place({0, 0.12f, 0}, Euler({0, 0, 0})));
        }, parent);
    if (kind == "jetpack") return Pickup(name, "kit/item/jetpack", JetpackPickupMesh, parent);
    if (kind == "trampoline") return Pickup(name, "kit/item/trampoline", TrampolineMesh, parent);
    if (kind == "xpoint") return Pickup(name, "kit/item/xpoint", XPointMesh, parent);
    if (kind == "hoverboard") return Pickup(name, "kit/item/hoverboard", HoverboardPickupMesh, parent);
    if (kind == "scoreBooster") return Pickup(name, "kit/item/scoreBooster", ScoreBoosterMesh, parent);
    if (kind == "headStart") return Pickup(name, "kit/item/headStart", HeadStartMesh, parent);
    if (kind == "mysteryBox") return Pickup(name, "kit/item/mysteryBox", MysteryBoxMesh, parent);
    if (kind == "hoverbike") return Pickup(name, "kit/item/hoverbike", HoverbikePickupMesh, parent);
    if (kind == "balloon") return Pickup(name, "kit/item/balloon", BalloonMesh, parent);
    if (kind == "missions") {
        // Item 0, the trophy, stands in for the whole kind. It is created as "Mission_trophy" and
        // then renamed, so it carries the "Item_" name like the other kinds.
        GameObject* item = BuildMissionItem(0, parent);
        if (item) item->SetName(name);
        return item;
    }
    if (kind == "challenge") {
        // The letter A represents the kind in the same way and changes from "Letter_A" to
        // "Item_challenge".
        GameObject* letter = BuildLetter('A', parent);
        if (letter) letter->SetName(name);
        return letter;
    }
    if (kind == "nextGate") {
        GameObject* gate = Pickup(name, "kit/item/nextGate", GateMesh, parent);
        // The point the camera looks from while the hero passes under the gate.
        GameObject::Create("PointFollow", gate)->transform().SetLocalPosition({0, 4.5f, -7.0f});
        return gate;
    }
    if (kind == "roadBonus") return Pickup(name, "kit/item/roadBonus", RoadBonusMesh, parent);
    if (kind == "boxBonus") return Pickup(name, "kit/item/boxBonus", ChestMesh, parent);
    return nullptr;  // the tunnel markers are invisible, and unknown kinds have no model
}

GameObject* BuildLetter(char letter, GameObject* parent) {
    // Only capitals are accepted. A lower-case letter is not converted but gives null, so callers
    // must convert it first and check the result.
    if (letter < 'A' || letter > 'Z') return nullptr;
    // The count comes first. With the arguments swapped it would still compile, but 'A' would give
    // 65 copies of character 1.
    const std::string name(1, letter);
    GameObject* root = GameObject::Create("Letter_" + name, parent);
    // The key contains the letter, so each letter has its own mesh. The builder refers to the
    // local `name`, which means it has to run before this function returns.
    Mesh* mesh = CachedMesh("kit/letter/" + name, [&](Mesh& m) {
        // A deep purple body with a bright face towards the hero.
        StrokeText(m, name, {0, 0, 0.0f}, 0.75f, 0.13f, Hex("#9a2ad0"), 0.16f);
        // The body's front is at z = -0.08, and this layer spans -0.095 to -0.075, so it is
        // anchored in the body and stands out from it. Its strokes are 0.03 thinner, which leaves
        // a purple border of 0.015 on each side.
        StrokeText(m, name, {0, 0, -0.085f}, 0.75f, 0.1f, Hex("#ff5ae0"), 0.02f);
    });
    AddModel(root, "Model", mesh);
    return root;
}

// Taken from the table itself, so a new entry extends the range checks below without further
// changes. The cast keeps the comparison with a negative index signed.
int MissionItemCount() { return static_cast<int>(std::size(kMissionItems)); }

// Valid indices run from 0 to the count minus one; anything else gives null.
GameObject* BuildMissionItem(int index, GameObject* parent) {
    if (index < 0 || index >= MissionItemCount()) return nullptr;
    const MissionItem& item = kMissionItems[index];
    return Pickup(std::string("Mission_") + item.name, std::string("kit/mission/") + item.name, item.build, parent);
}

// Index 2 gives "mission/crown". An index outside the table gives an empty string, which callers
// have to tell apart from a path.
std::string MissionItemIcon(int index) {
    if (index < 0 || index >= MissionItemCount()) return {};
    return std::string("mission/") + kMissionItems[index].name;
}

// Has the same layout as a pick-up, a root with a "Model" child. The mesh's base ends at y = 0 and
// its tiles rise 0.04 above that.
GameObject* BuildRoadPiece(GameObject* parent) {
    GameObject* root = GameObject::Create("RoadPiece", parent);
    AddModel(root, "Model", CachedMesh("kit/item/roadPiece", RoadPieceMesh));
    return root;
}

}  // namespace Kit
