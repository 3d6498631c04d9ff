// The hoverboards: a deck outline extruded, a rim, hover pads underneath and each board's own
// decoration on top. The board lies along +z with its deck top a little above y = 0.

#include <cmath>

#include <glm/gtc/constants.hpp>

#include "game/kit/kit_internal.h"

namespace {

using namespace KitInternal;
using namespace KitShapes;

// Builds a hoverboard's mesh and its scene object from a kit board's look data. BuildBoard asks
// BoardMesh for the mesh, which lays down deck and rim pieces from Outline, then the pads, then
// whatever Decorate adds, all into one mesh kept under the board's code. Outlines are 2D points in
// (x, along the board), made by SuperEllipse, Star or by hand, moved with Scaled and laid flat by
// a 90 degree turn about x. Most sizes are fractions of the board's length L and width W. The
// palette must be complete before Decorate runs.
constexpr float kDeck = 0.05f;     // deck thickness
// The deck is centred on y = 0, so its top is at half the thickness, 0.025. Decorations measure
// their height from here and follow a change of kDeck; the rim and pads use fixed heights and do
// not.
constexpr float kTop = 0.5f * kDeck;

// A superellipse of half sizes (a, b): exponent 2 is an ellipse, larger ones squarer.
std::vector<glm::vec2> SuperEllipse(float a, float b, float exponent, int points = 28) {
    std::vector<glm::vec2> out;
    for (int i = 0; i < points; ++i) {
        // Points run counter-clockwise from (a, 0), and the first is not repeated at the end, so
        // whoever uses the outline has to close it.
        const float t = glm::two_pi<float>() * static_cast<float>(i) / static_cast<float>(points);
        const float c = std::cos(t), s = std::sin(t);
        // The power is taken of the absolute value, as a negative base with a fractional exponent
        // gives NaN, and copysign puts the quadrant back. At 45 degrees the factor is 0.707 for
        // exponent 2 but 0.841 for exponent 4, which pushes the corner outwards.
        out.push_back({a * std::copysign(std::pow(std::abs(c), 2.0f / exponent), c),
                       b * std::copysign(std::pow(std::abs(s), 2.0f / exponent), s)});
    }
    return out;
}

// Works on its own copy of the outline. The scale is about the origin, not the outline's centre,
// and the shift is added afterwards, unscaled.
std::vector<glm::vec2> Scaled(std::vector<glm::vec2> outline, glm::vec2 k, glm::vec2 shift = glm::vec2(0.0f)) {
    for (auto& p : outline) p = p * k + shift;
    return outline;
}

// A flat piece lying on the deck: the outline is in (x, along the board) and is raised `lift`.
void Decal(Mesh& m, std::span<const glm::vec2> outline, float lift, float thickness, glm::vec4 color) {
    Prism(m, Place({0, kTop + lift, 0}, Euler({90, 0, 0})), outline, thickness, color);
}

// Deck outlines, as convex-or-simple pieces (the guitar and the split deck have several).
std::vector<std::vector<glm::vec2>> Outline(const std::string& style, float L, float W) {
    // Half sizes, as SuperEllipse wants them.
    const float a = 0.5f * W, b = 0.5f * L;
    if (style == "oval") return {SuperEllipse(a, b, 2.3f)};
    if (style == "square") return {SuperEllipse(a, b, 6.0f)};
    if (style == "arrow") {
        std::vector<glm::vec2> o;
        for (const auto& p : SuperEllipse(a, b, 4.0f, 32)) {
            // The front half narrows to a point.
            const float f = p.y > 0 ? 1.0f - 0.75f * std::pow(p.y / b, 2.0f) : 1.0f;
            // The narrowing uses y before the stretch, so p.y / b stays within 0 to 1 and f falls
            // from 1 to 0.25 without changing sign; halfway it is 0.8125. The 1.08 then moves the
            // nose from 0.5 L to 0.54 L.
            o.push_back({p.x * f, p.y * (p.y > 0 ? 1.08f : 1.0f)});
        }
        return {o};
    }
    if (style == "split") {
        // Each rail is 0.42 W wide and centred 0.29 W off the middle, so it spans 0.08 W to 0.5 W
        // and the pair keeps the full width. The third piece, 0.2 W to either side, bridges the
        // gap between them.
        const float half = 0.42f * W;
        return {Scaled(SuperEllipse(0.5f * half, b, 4.0f), {1, 1}, {-0.29f * W, 0}),
                Scaled(SuperEllipse(0.5f * half, b, 4.0f), {1, 1}, {0.29f * W, 0}),
                SuperEllipse(0.2f * W, 0.22f * L, 8.0f)};
    }
    if (style == "guitar") {
        // From tail to head the pieces span -0.48 to -0.08, -0.22 to 0.10, 0.02 to 0.42 and 0.36
        // to 0.50 of L. Each overlaps the next, so moving or shortening one can open a gap.
        return {Scaled(SuperEllipse(0.5f * W, 0.2f * L, 2.2f), {1, 1}, {0, -0.28f * L}),
                Scaled(SuperEllipse(0.4f * W, 0.16f * L, 2.2f), {1, 1}, {0, -0.06f * L}),
                Scaled(SuperEllipse(0.12f * W, 0.2f * L, 8.0f), {1, 1}, {0, 0.22f * L}),
                Scaled(SuperEllipse(0.2f * W, 0.07f * L, 5.0f), {1, 1}, {0, 0.43f * L})};
    }
    // Any style not matched above ends here too.
    return {SuperEllipse(a, b, 3.2f)};  // "round"
}

// Ten points 36 degrees apart, alternating between r and 0.45 r, starting with a tip that points
// along the board's +z once laid flat.
std::vector<glm::vec2> Star(float r, glm::vec2 at) {
    std::vector<glm::vec2> o;
    for (int i = 0; i < 10; ++i) {
        const float t = glm::half_pi<float>() + glm::pi<float>() * static_cast<float>(i) / 5.0f;
        const float k = i % 2 ? 0.45f * r : r;
        o.push_back(at + k * glm::vec2(std::cos(t), std::sin(t)));
    }
    return o;
}

// Adds nothing for a decor it does not know. Colours are read with at(), which does not add
// missing keys, so the caller must have set deck, rim, stripe and pads.
void Decorate(Mesh& m, const std::string& decor, float L, float W, const Palette& pal) {
    const glm::vec4 stripe = pal.at("stripe"), rim = pal.at("rim"), deck = pal.at("deck");
    const float lift = 0.002f;
    if (decor == "stripes") {
        for (float x : {-0.2f, 0.2f})
            Block(m, Place({x * W, kTop + 0.003f, -0.03f * L}), {0.07f * W, 0.006f, 0.72f * L}, stripe);
        // The crossbar spans 0.295 L to 0.345 L and covers the front ends of both stripes, which
        // stop at 0.33 L.
        Block(m, Place({0, kTop + 0.003f, 0.32f * L}), {0.5f * W, 0.006f, 0.05f * L}, stripe);
    } else if (decor == "stars") {
        const glm::vec2 spots[] = {{-0.2f, 0.25f}, {0.15f, 0.1f}, {-0.05f, -0.12f}, {0.22f, -0.3f}, {-0.22f, -0.33f}, {0.05f, 0.36f}};
        const float sizes[] = {0.11f, 0.07f, 0.13f, 0.06f, 0.08f, 0.05f};
        // Entry i of spots goes with entry i of sizes, so both arrays must match the loop's 6. The
        // radius scales with W alone, which keeps the stars regular on a long board.
        for (int i = 0; i < 6; ++i) Decal(m, Star(sizes[i] * W * 1.6f, spots[i] * glm::vec2(W, L)), lift, 0.006f, stripe);
        // Thinner than the stars at the same lift: its top is 0.004 above the deck and theirs
        // 0.005, so a star crossing the disc stays visible.
        Decal(m, SuperEllipse(0.3f * W, 0.3f * W, 2.0f, 16), lift, 0.004f, rim * glm::vec4(0.6f, 0.6f, 0.9f, 1));
    } else if (decor == "chevron") {
        for (int i = 0; i < 4; ++i) {
            const float z = (-0.3f + 0.18f * static_cast<float>(i)) * L;
            Bar(m, {-0.3f * W, kTop + 0.006f, z}, {0, kTop + 0.006f, z + 0.08f * L}, 0.018f, stripe, {0, 1, 0});
            Bar(m, {0.3f * W, kTop + 0.006f, z}, {0, kTop + 0.006f, z + 0.08f * L}, 0.018f, stripe, {0, 1, 0});
        }
    } else if (decor == "flames") {
        for (float x : {-0.22f, 0.0f, 0.22f}) {
            const float len = (x == 0.0f ? 0.62f : 0.48f) * L;
            const std::vector<glm::vec2> flame = {{x * W - 0.1f * W, -0.46f * L}, {x * W + 0.1f * W, -0.46f * L},
                                                  {x * W + 0.05f * W, -0.46f * L + 0.6f * len},
                                                  {x * W, -0.46f * L + len}, {x * W - 0.06f * W, -0.46f * L + 0.55f * len}};
            Decal(m, flame, lift, 0.006f, stripe);
            // Scaling about the origin would pull the core away from its flame, and the shift puts
            // it back: 0.55 x W + 0.45 x W = x W, and -0.46 L * (0.7 + 0.3) = -0.46 L. Both share
            // a base, and the core is 0.7 as long. Change a scale and its shift together.
            const std::vector<glm::vec2> core = Scaled(flame, {0.55f, 0.7f}, {x * W * 0.45f, -0.46f * L * 0.3f});
            Decal(m, core, lift + 0.004f, 0.006f, pal.at("pads"));
        }
    } else if (decor == "bolts") {
        for (float x : {-0.38f, 0.38f})
            for (float z : {-0.42f, -0.14f, 0.14f, 0.42f})
                Tube(m, {x * W, kTop, z * L}, {x * W, kTop + 0.012f, z * L}, 0.014f, 0.012f, rim * 1.5f, 6);
        for (int i = 0; i < 5; ++i)
            Block(m, Place({0, kTop + 0.003f, (-0.2f + 0.1f * static_cast<float>(i)) * L}, Euler({0, 35, 0})),
                  {0.45f * W, 0.006f, 0.035f * L}, i % 2 ? stripe : rim);
        // Heavy thrusters at the back.
        for (float x : {-0.25f, 0.25f})
            Tube(m, {x * W, 0, -0.5f * L}, {x * W, 0, -0.6f * L}, 0.05f, 0.04f, rim, 8);
    } else if (decor == "bunny") {
        for (float x : {-0.12f, 0.12f}) {
            // Unlike the decals, the ears are not laid flat but stand up from the deck, and their
            // outline is in metres, so they do not grow with the board.
            const std::vector<glm::vec2> ear = {{-0.04f, 0}, {0.04f, 0}, {0.045f, 0.12f}, {0.0f, 0.17f}, {-0.045f, 0.12f}};
            Prism(m, Place({x * W, kTop, 0.38f * L}, Euler({-12, 0, x > 0 ? -12.0f : 12.0f})), ear, 0.014f, stripe);
            Prism(m, Place({x * W, kTop + 0.005f, 0.385f * L}, Euler({-12, 0, x > 0 ? -12.0f : 12.0f})),
                  Scaled(ear, {0.55f, 0.75f}, {0, 0.012f}), 0.016f, deck * glm::vec4(1.1f, 0.7f, 0.9f, 1));
        }
        Ellipsoid(m, {0, kTop + 0.03f, -0.5f * L}, {0.05f, 0.05f, 0.05f}, stripe, 7, 5);
        for (float x : {-0.1f, 0.1f})
            Ellipsoid(m, {x * W, kTop + 0.004f, 0.25f * L}, {0.025f, 0.006f, 0.03f}, pal.at("rim") * 0.2f, 6, 3);
        Decal(m, SuperEllipse(0.22f * W, 0.3f * L, 2.0f), lift, 0.004f, stripe);
    } else if (decor == "strings") {
        Decal(m, Scaled(SuperEllipse(0.14f * W, 0.14f * W, 2.0f, 16), {1, 1}, {0, -0.08f * L}), lift, 0.006f, stripe);
        Block(m, Place({0, kTop + 0.006f, -0.33f * L}), {0.4f * W, 0.012f, 0.03f * L}, stripe);
        for (int i = 0; i < 4; ++i) {
            // Strings lie at -0.045, -0.015, 0.015 and 0.045 of W. They run from the bridge at
            // -0.33 L to 0.41 L, on the guitar outline's head piece; nothing here checks that this
            // decor is paired with that outline.
            const float x = (-0.045f + 0.03f * static_cast<float>(i)) * W;
            Block(m, Place({x, kTop + 0.01f, 0.04f * L}), {0.006f, 0.004f, 0.74f * L}, pal.at("rim"));
        }
        // The fret tops are 0.006 above the deck and the strings' undersides 0.008, so the strings
        // pass over them.
        for (float z : {0.12f, 0.2f, 0.28f})
            Block(m, Place({0, kTop + 0.004f, z * L}), {0.24f * W, 0.004f, 0.008f}, pal.at("rim"));
        for (float x : {-0.14f, 0.14f})
            for (float z : {0.4f, 0.46f}) Tube(m, {x * W, kTop, z * L}, {x * W * 1.6f, kTop + 0.01f, z * L}, 0.01f, 0.01f, stripe, 5);
    } else if (decor == "wings") {
        // Three broad feathers on each side, swept back, gold and blue in turn.
        for (float side : {-1.0f, 1.0f}) {
            for (int f = 0; f < 3; ++f) {
                // Feathers shorten towards the tail: 0.34, 0.28 and 0.22 of L, rooted at 0.12, 0
                // and -0.12 of L. Each sits 0.006 higher than the one before, so overlapping faces
                // do not share a plane.
                const float len = (0.34f - 0.06f * static_cast<float>(f)) * L;
                const float z = (0.12f - 0.12f * static_cast<float>(f)) * L;
                const std::vector<glm::vec2> feather = {{0, -0.05f}, {0.75f * len, -0.045f}, {len, -0.01f},
                                                        {0.8f * len, 0.035f}, {0, 0.05f}};
                std::vector<glm::vec2> oriented = feather;
                if (side < 0)
                    for (auto& p : oriented) p.x = -p.x;
                Prism(m, Place({side * 0.42f * W, -0.004f + 0.006f * static_cast<float>(f), z},
                               Euler({90, side * 28.0f, 0})),
                      oriented, 0.014f, f % 2 ? stripe : deck * 0.95f);
            }
        }
        Decal(m, SuperEllipse(0.12f * W, 0.12f * W, 2.0f, 12), lift, 0.01f, stripe);
        Decal(m, Scaled(SuperEllipse(0.1f * W, 0.1f * W, 2.0f, 12), {1, 1}, {0, 0.3f * L}), lift, 0.01f, stripe);
        Decal(m, Scaled(SuperEllipse(0.1f * W, 0.1f * W, 2.0f, 12), {1, 1}, {0, -0.3f * L}), lift, 0.01f, stripe);
    } else if (decor == "shell") {
        // Hexagonal plates on a low dome, the head in front and flippers at the sides.
        auto hex = [&](glm::vec2 c, float r) {
            std::vector<glm::vec2> o;
            for (int i = 0; i < 6; ++i) {
                const float t = glm::pi<float>() * static_cast<float>(i) / 3.0f;
                o.push_back(c + r * glm::vec2(std::cos(t), std::sin(t)));
            }
            return o;
        };
        // Centred on the deck's top, so just the upper half shows, 0.05 high in the middle.
        Ellipsoid(m, {0, kTop, -0.02f * L}, {0.42f * W, 0.05f, 0.42f * L}, deck * 0.85f, 12, 6);
        const float r = 0.13f * W;
        const glm::vec2 cells[] = {{0, 0}, {0, 0.26f}, {0, -0.26f}, {-0.22f, 0.13f}, {0.22f, 0.13f}, {-0.22f, -0.13f}, {0.22f, -0.13f}};
        // Plates sink with distance from the middle to follow the dome: 0.045 above the deck at
        // the centre, about 0.037 for a cell 0.26 away. The distance is taken from the unscaled
        // fractions, so the drop is the same on every board size.
        for (const auto& cell : cells)
            Prism(m, Place({0, kTop + 0.045f - 0.03f * glm::length(cell), 0}, Euler({90, 0, 0})),
                  hex(cell * glm::vec2(W, L * 0.75f), r * 0.85f), 0.02f, stripe);
        Ellipsoid(m, {0, kTop - 0.01f, 0.52f * L}, {0.07f, 0.035f, 0.06f}, rim, 8, 5);
        for (float x : {-1.0f, 1.0f})
            for (float z : {0.25f, -0.3f})
                Ellipsoid(m, {x * 0.5f * W, -0.01f, z * L}, {0.07f, 0.012f, 0.04f}, rim, 7, 4,
                          Euler({0, x * (z > 0 ? 30.0f : -30.0f), 0}));
    } else if (decor == "turbo") {
        for (float x : {-0.12f, 0.12f})
            Block(m, Place({x * W, kTop + 0.003f, 0}), {0.07f * W, 0.006f, 0.9f * L}, stripe);
        // Spoiler on two fins at the back, and twin jets.
        for (float x : {-0.3f, 0.3f}) Block(m, Place({x * W, kTop + 0.04f, -0.42f * L}), {0.02f, 0.08f, 0.06f}, stripe);
        Block(m, Place({0, kTop + 0.085f, -0.44f * L}, Euler({-8, 0, 0})), {0.75f * W, 0.015f, 0.1f}, stripe);
        for (float x : {-0.22f, 0.22f}) {
            Tube(m, {x * W, 0, -0.42f * L}, {x * W, 0, -0.62f * L}, 0.045f, 0.055f, stripe, 8);
            // Ends at 0.63 L, 0.01 L behind the jet's own end, so the pad colour shows at the
            // nozzle.
            Tube(m, {x * W, 0, -0.615f * L}, {x * W, 0, -0.63f * L}, 0.04f, 0.04f, pal.at("pads"), 8);
        }
        Decal(m, Scaled(SuperEllipse(0.1f * W, 0.05f * L, 6.0f), {1, 1}, {0, 0.3f * L}), lift, 0.006f, stripe);
    }
}

}  // namespace

namespace Kit {

// Returns null for an unknown code. The builder captures locals by reference, so it must run
// before CachedMesh returns. The key is the code alone: whatever shapes the mesh has to come from
// the board's own data.
Mesh* BoardMesh(std::string_view code) {
    const KitBoard* board = FindBoard(code);
    if (!board) return nullptr;
    return CachedMesh("kit/board/" + board->code, [&](Mesh& m) {
        const JsonView look(board->look, kBoardsFile, board->source + ".look");
        Palette pal;
        // Sets all four keys that Decorate reads with at(). Color is also handed the palette as
        // filled so far; while rim is read it holds deck alone.
        for (const char* key : {"deck", "rim", "stripe", "pads"}) pal[key] = Color(look[key], pal, Hex("#888888"));
        const float L = board->length, W = board->width;
        const std::string outline = look.Text("outline", "round");
        for (const auto& piece : Outline(outline, L, W)) {
            Prism(m, Place({0, 0, 0}, Euler({90, 0, 0})), piece, kDeck, pal["deck"]);
            // The rim: a slightly larger, thinner copy under the deck's edge.
            Prism(m, Place({0, -0.012f, 0}, Euler({90, 0, 0})), Scaled(piece, {1.06f, 1.03f}), 0.03f, pal["rim"]);
        }
        // Hover pads: glowing discs under dark housings, front and back.
        const int pads = W > 0.35f ? 3 : 2;
        for (int i = 0; i < pads; ++i) {
            const float x = pads == 3 ? (static_cast<float>(i) - 1.0f) * 0.3f * W : 0.0f;
            for (float z : {-0.28f * L, 0.28f * L}) {
                // The cap takes over above a width of 0.3: a board 0.25 wide gets 0.075, one 0.4
                // wide gets 0.09 instead of 0.12.
                const float r = std::min(0.3f * W, 0.09f);
                Tube(m, {x, -0.03f, z}, {x, -0.05f, z}, r * 1.1f, r, pal["rim"] * 0.5f, 10);
                Tube(m, {x, -0.05f, z}, {x, -0.058f, z}, r * 0.85f, r * 0.8f, pal["pads"], 10);
            }
        }
        Decorate(m, look.Text("decor"), L, W, pal);
    });
}

// Both lookups are checked before anything is created, so an unknown code returns null and leaves
// no half-built object under the parent.
GameObject* BuildBoard(std::string_view code, GameObject* parent) {
    const KitBoard* board = FindBoard(code);
    Mesh* mesh = BoardMesh(code);
    if (!board || !mesh) return nullptr;
    GameObject* root = GameObject::Create("Skis" + board->code, parent);
    auto& r = root->AddComponent<MeshRenderer>();
    r.mesh = mesh;
    r.material = LitMaterial();
    root->AddComponent<ItemAddHero>().setupItem = S().boardFitting;
    // Sparks fly from the side that scrapes the wall.
    const float halfWidth = 0.5f * board->width;
    auto& sparks = root->AddComponent<PlaySparksSkis>();
    GameObject* left = BuildEffect("wallSparks", root);
    GameObject* right = BuildEffect("wallSparks", root);
    // The sides are set up as a pair: if either effect is null, parLeft and parRight are not
    // assigned here.
    if (left && right) {
        left->SetName("SparksLeft");
        right->SetName("SparksRight");
        left->transform().SetLocalPosition({-halfWidth, 0, 0});
        right->transform().SetLocalPosition({halfWidth, 0, 0});
        // The opposite quarter turns about y point each effect's +z away from the board, -x on the
        // left and +x on the right.
        left->transform().SetLocalRotation(KitShapes::Euler({0, -90, 0}));
        right->transform().SetLocalRotation(KitShapes::Euler({0, 90, 0}));
        sparks.parLeft = left->GetComponent<ParticleSystem>();
        sparks.parRight = right->GetComponent<ParticleSystem>();
    }
    return root;
}

}  // namespace Kit
