// The icons: a small vector rasteriser (filled contours with 4 × analytic coverage per
// pixel) and the drawings of every icon, in a 100 × 100 design square (y down).

#include <algorithm>
#include <cmath>
#include <functional>

#include <glm/gtc/constants.hpp>

#include "game/kit/kit_internal.h"

namespace {

using namespace KitInternal;

using Contour = std::vector<glm::vec2>;
using Path = std::vector<Contour>;

// Shoelace formula. With y down, a contour running clockwise on screen has a positive area: the
// unit square (0,0), (1,0), (1,1), (0,1) gives 1. An empty contour gives 0.
float SignedArea(const Contour& c) {
    float a = 0;
    for (size_t i = 0; i < c.size(); ++i) {
        const glm::vec2 p = c[i], q = c[(i + 1) % c.size()];
        a += p.x * q.y - q.x * p.y;
    }
    return 0.5f * a;
}

// unionAll paints whatever lies in at least one contour. evenOdd counts crossings, so a contour
// inside another cuts a hole; the trophy handles and the rings of the percent sign rely on it.
enum class FillRule { unionAll, evenOdd };

// A square canvas of premultiplied float colours. Callers draw in design units, and scale_ turns
// those into pixels, 1.28 per unit at size 128. Each fill is laid over the earlier ones, so the
// order of the calls is the stacking order; Image converts the result to bytes at the end.
class Raster {
public:
    Raster(int size) : size_(size), scale_(static_cast<float>(size) / 100.0f), px_(static_cast<size_t>(size * size), glm::vec4(0.0f)) {}

    // Fills `path` (design units) with a colour per pixel centre (design units).
    void Fill(const Path& path, const std::function<glm::vec4(glm::vec2)>& colorAt, FillRule rule = FillRule::unionAll) {
        // An edge in pixels with a as its upper end. dir remembers the original direction, 1 for
        // down and -1 for up, which the winding count needs.
        struct Edge {
            glm::vec2 a, b;
            int dir;
        };
        std::vector<Edge> edges;
        float top = 1e9f, bottom = -1e9f;
        // Taken by copy, because the contour may be reversed below while the caller's path stays
        // as it is.
        for (Contour c : path) {
            if (c.size() < 3) continue;
            // Union: every contour turned the same way, so overlaps add up instead of cancelling.
            if (rule == FillRule::unionAll && SignedArea(c) < 0) std::reverse(c.begin(), c.end());
            for (size_t i = 0; i < c.size(); ++i) {
                glm::vec2 a = c[i] * scale_, b = c[(i + 1) % c.size()] * scale_;
                // A horizontal edge never crosses a scanline, and it would divide by zero where t
                // is computed.
                if (a.y == b.y) continue;
                int dir = 1;
                if (a.y > b.y) {
                    std::swap(a, b);
                    dir = -1;
                }
                edges.push_back({a, b, dir});
                top = std::min(top, a.y);
                bottom = std::max(bottom, b.y);
            }
        }
        if (edges.empty()) return;
        // Scanlines per pixel row. Coverage is sampled at these four heights but measured exactly
        // along x.
        constexpr int kSub = 4;
        std::vector<float> cover(static_cast<size_t>(size_));
        std::vector<std::pair<float, int>> xs;
        // Shapes may reach past the canvas; only the rows that exist are visited.
        const int y0 = std::max(0, static_cast<int>(std::floor(top)));
        const int y1 = std::min(size_ - 1, static_cast<int>(std::ceil(bottom)));
        for (int y = y0; y <= y1; ++y) {
            std::fill(cover.begin(), cover.end(), 0.0f);
            bool any = false;
            for (int k = 0; k < kSub; ++k) {
                // The samples sit in the middle of each quarter, at y + 0.125, 0.375, 0.625 and
                // 0.875.
                const float sy = static_cast<float>(y) + (static_cast<float>(k) + 0.5f) / kSub;
                xs.clear();
                for (const Edge& e : edges) {
                    // Half-open range: a vertex shared by an upper and a lower edge counts once.
                    // Counting it twice would flip inside and outside for the rest of the line.
                    if (sy < e.a.y || sy >= e.b.y) continue;
                    const float t = (sy - e.a.y) / (e.b.y - e.a.y);
                    xs.push_back({e.a.x + t * (e.b.x - e.a.x), e.dir});
                }
                if (xs.size() < 2) continue;
                // Sorted by x, each neighbouring pair of crossings bounds a span that is wholly
                // inside or wholly outside.
                std::sort(xs.begin(), xs.end());
                int winding = 0;
                for (size_t i = 0; i + 1 < xs.size(); ++i) {
                    // Two overlapping squares over x 0 to 10 and 5 to 15 give windings -1, -2, -1
                    // and 0, so the union fills 0 to 15. Even-odd counts 1, 2, 3, 4 and leaves 5
                    // to 10 empty.
                    winding += rule == FillRule::evenOdd ? 1 : xs[i].second;
                    const bool inside = rule == FillRule::evenOdd ? (winding % 2) != 0 : winding != 0;
                    if (!inside) continue;
                    // Clipping the left end to 0 also makes the cast to int below round down as it
                    // should.
                    const float xa = std::max(xs[i].first, 0.0f), xb = std::min(xs[i + 1].first, static_cast<float>(size_));
                    if (xb <= xa) continue;
                    any = true;
                    for (int x = static_cast<int>(xa); x < size_ && static_cast<float>(x) < xb; ++x) {
                        // A span from 2.25 to 4.5 covers 0.75 of pixel 2, all of pixel 3 and half
                        // of pixel 4. Each scanline contributes a quarter of that to the row's
                        // coverage.
                        const float overlap = std::min(xb, static_cast<float>(x + 1)) - std::max(xa, static_cast<float>(x));
                        if (overlap > 0) cover[static_cast<size_t>(x)] += overlap / kSub;
                    }
                }
            }
            if (!any) continue;
            for (int x = 0; x < size_; ++x) {
                // Rounding, or spans that meet inside one pixel, may push the sum slightly over 1.
                const float a = std::min(cover[static_cast<size_t>(x)], 1.0f);
                if (a <= 0) continue;
                // Back to design units, so a colour function works the same at every size. Pixel
                // 64 of 128 has its centre at 64.5 / 1.28, about 50.4.
                const glm::vec2 centre = (glm::vec2(static_cast<float>(x), static_cast<float>(y)) + 0.5f) / scale_;
                glm::vec4 c = colorAt(centre);
                // Coverage only scales the alpha. A colour function can therefore mask pixels by
                // returning alpha 0, which leaves the canvas there unchanged; Inside relies on
                // this.
                c.a *= a;
                glm::vec4& dst = px_[static_cast<size_t>(y * size_ + x)];
                // Source over, premultiplied.
                dst = glm::vec4(glm::vec3(c) * c.a, c.a) + dst * (1.0f - c.a);
            }
        }
    }
    void Fill(const Path& path, glm::vec4 color, FillRule rule = FillRule::unionAll) {
        Fill(path, [color](glm::vec2) { return color; }, rule);
    }
    // A vertical gradient between two heights.
    void FillV(const Path& path, glm::vec4 top, glm::vec4 bottom, float y0, float y1) {
        // y0 and y1 are design heights and must differ. Heights beyond them take the end colours;
        // from 12 to 88, a point at 50 gets the even mix.
        Fill(path, [=](glm::vec2 p) { return glm::mix(top, bottom, std::clamp((p.y - y0) / (y1 - y0), 0.0f, 1.0f)); });
    }
    // The path, offset and darkened, under what comes next.
    void Shadow(const Path& path, glm::vec2 offset = {1.6f, 2.4f}, float alpha = 0.35f) {
        // A moved copy goes into a single fill, so overlapping contours darken the canvas once,
        // not once each. Call it before drawing the shape itself, or the shadow lands on top.
        Path moved = path;
        for (auto& c : moved)
            for (auto& p : c) p += offset;
        Fill(moved, glm::vec4(0.05f, 0.05f, 0.12f, alpha));
    }

    // Converts the canvas to bytes with straight alpha, four per pixel, row by row from the top.
    KitImage Image() const {
        KitImage img;
        img.width = img.height = size_;
        img.rgba.resize(static_cast<size_t>(size_ * size_ * 4));
        for (size_t i = 0; i < px_.size(); ++i) {
            const glm::vec4 p = px_[i];
            // Premultiplied colour is divided by its alpha to get the plain colour back. Pixels
            // that are almost empty become black instead of dividing by nearly zero.
            const glm::vec3 straight = p.a > 1e-5f ? glm::vec3(p) / p.a : glm::vec3(0.0f);
            const glm::vec4 out(glm::clamp(straight, 0.0f, 1.0f), glm::clamp(p.a, 0.0f, 1.0f));
            // Adding 0.5 before the cast rounds to the nearest byte; the clamp above keeps the
            // value within 0 to 255.
            for (int k = 0; k < 4; ++k) img.rgba[i * 4 + static_cast<size_t>(k)] = static_cast<uint8_t>(out[k] * 255.0f + 0.5f);
        }
        return img;
    }

private:
    int size_;
    float scale_;
    std::vector<glm::vec4> px_;
};

// ---- path builders (design units)

Contour Ellipse(glm::vec2 c, glm::vec2 r, int n = 48, float start = 0, float sweep = glm::two_pi<float>()) {
    // Points run clockwise on screen, since y points down. A start of pi with a sweep of pi gives
    // the upper half, from the left end over the top to the right, and Fill closes it with a
    // straight chord.
    Contour o;
    const bool full = sweep >= glm::two_pi<float>() - 1e-4f;
    // A full turn leaves out the end point, which would repeat the first one; an arc needs it and
    // so has n + 1 points.
    const int count = full ? n : n + 1;
    for (int i = 0; i < count; ++i) {
        const float t = start + sweep * static_cast<float>(i) / static_cast<float>(n);
        o.push_back(c + r * glm::vec2(std::cos(t), std::sin(t)));
    }
    return o;
}
Contour Circle(glm::vec2 c, float r, int n = 48) { return Ellipse(c, {r, r}, n); }
// Declared early for use by the builders. The default scale may stand only here, not again at the
// definition.
Contour Transformed(Contour c, glm::vec2 centre, float degrees, glm::vec2 scale = glm::vec2(1));

Contour RoundRect(float x, float y, float w, float h, float r) {
    Contour o;
    // A radius beyond half the shorter side would make the corners cross. At exactly half, as with
    // the 24 high board and its radius of 12, the ends become half circles.
    r = std::min({r, 0.5f * w, 0.5f * h});
    // Centres of the corner arcs: top right, bottom right, bottom left, top left. The order has to
    // match the quarter turns below, which start pointing up and go clockwise.
    const glm::vec2 corners[4] = {{x + w - r, y + r}, {x + w - r, y + h - r}, {x + r, y + h - r}, {x + r, y + r}};
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i <= 6; ++i) {
            // Corner k covers the angles from -90 + 90k to 90k degrees in seven points. The
            // straight sides come from joining the last point of one arc to the first of the next.
            const float t = -glm::half_pi<float>() + glm::half_pi<float>() * (static_cast<float>(k) + static_cast<float>(i) / 6.0f);
            o.push_back(corners[k] + r * glm::vec2(std::cos(t), std::sin(t)));
        }
    }
    return o;
}
Contour Rect(float x, float y, float w, float h) { return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}; }

// Outer and inner points alternate, 2 × points in all. The default rotation puts the first tip
// straight up.
Contour Star(glm::vec2 c, float outer, float inner, int points, float rotation = -glm::half_pi<float>()) {
    Contour o;
    for (int i = 0; i < points * 2; ++i) {
        const float t = rotation + glm::pi<float>() * static_cast<float>(i) / static_cast<float>(points);
        o.push_back(c + (i % 2 ? inner : outer) * glm::vec2(std::cos(t), std::sin(t)));
    }
    return o;
}

// A thick line as a quad, with round caps.
Path Line(glm::vec2 a, glm::vec2 b, float width, bool caps = true) {
    const glm::vec2 d = b - a;
    const float len = glm::length(d);
    Path p;
    // Two equal ends have no direction, and the division by len would fail. The quad is skipped
    // then, and the caps alone leave a dot.
    if (len > 1e-4f) {
        const glm::vec2 n = glm::vec2(-d.y, d.x) / len * (0.5f * width);
        // The quad and the caps overlap and may run in opposite directions, so the result has to
        // be filled with unionAll.
        p.push_back({a + n, b + n, b - n, a - n});
    }
    if (caps) {
        p.push_back(Circle(a, 0.5f * width, 16));
        p.push_back(Circle(b, 0.5f * width, 16));
    }
    return p;
}
// The two paths must be different objects: inserting a vector's own range into itself is not
// allowed.
void Append(Path& to, const Path& more) { to.insert(to.end(), more.begin(), more.end()); }

// Scales first and then turns, both about `centre`. With y down, positive degrees turn clockwise
// on screen.
Contour Transformed(Contour c, glm::vec2 centre, float degrees, glm::vec2 scale) {
    const float t = glm::radians(degrees), cs = std::cos(t), sn = std::sin(t);
    for (auto& p : c) {
        const glm::vec2 q = (p - centre) * scale;
        p = centre + glm::vec2(q.x * cs - q.y * sn, q.x * sn + q.y * cs);
    }
    return c;
}

// Stroke-font text centred on `c`, `height` tall.
Path Text(std::string_view text, glm::vec2 c, float height, float width) {
    // Glyphs are laid out six units high. Each character advances 5.4 units, of which 1.4 is the
    // gap to the next one.
    const float unit = height / 6.0f;
    const float advance = 5.4f * unit;
    // The gap after the last character is taken off so that the text is truly centred. "X2" at
    // height 40 has a unit of 6.67 and an advance of 36, which makes it 62.7 wide.
    const float total = advance * static_cast<float>(text.size()) - 1.4f * unit;
    Path out;
    float x0 = c.x - 0.5f * total;
    for (char ch : text) {
        for (const auto& line : StrokeGlyph(ch))
            for (size_t i = 0; i + 1 < line.size(); ++i) {
                // Glyph y points up and the canvas y down, hence the flip; glyph height 3 lands on
                // the centre line.
                auto at = [&](glm::vec2 g) { return glm::vec2(x0 + g.x * unit, c.y + (3.0f - g.y) * unit); };
                // The round caps of neighbouring segments overlap and close the joints of a bent
                // stroke.
                Append(out, Line(at(line[i]), at(line[i + 1]), width));
            }
        x0 += advance;
    }
    return out;
}

glm::vec4 H(const char* hex) { return Hex(hex); }

// ---- drawings

void Tile(Raster& cv, const char* a, const char* b) {
    // The background comes first: whatever an icon draws before calling Tile would be covered by
    // it.
    const Path tile = {RoundRect(6, 6, 88, 88, 20)};
    cv.Shadow(tile, {0, 2.5f}, 0.3f);
    cv.FillV(tile, H(a), H(b), 6, 94);
    cv.Fill({RoundRect(10, 9, 80, 38, 16)}, glm::vec4(1, 1, 1, 0.14f));
}

void DrawCoin(Raster& cv) {
    const Path disc = {Circle({50, 50}, 38)};
    cv.Shadow(disc);
    cv.FillV(disc, H("#ffe47a"), H("#e89a12"), 12, 88);
    // Leaves a rim 8 units wide showing the gradient of the larger disc.
    cv.Fill({Circle({50, 50}, 30)}, H("#f6b92a"));
    cv.Fill({Star({50, 51}, 20, 9, 5)}, H("#fff3b0"));
    cv.Fill({Ellipse({40, 30}, {12, 6}, 24)}, glm::vec4(1, 1, 1, 0.35f));
}

void DrawKey(Raster& cv) {
    Path key = {Circle({36, 36}, 22)};
    // No caps needed: one end lies inside the ring and the other stays square. The teeth are
    // turned about points of their own near the shaft.
    Append(key, Line({48, 48}, {80, 80}, 12, false));
    key.push_back(Transformed(Rect(66, 60, 8, 20), {70, 70}, -45));
    key.push_back(Transformed(Rect(56, 70, 8, 16), {60, 78}, -45));
    cv.Shadow(key);
    cv.FillV(key, H("#7ae0ff"), H("#1a78d0"), 14, 86);
    // The eye of the key is an opaque dark disc, not a hole.
    cv.Fill({Circle({36, 36}, 10)}, H("#0e4c8a"));
}

void DrawBoard(Raster& cv, const char* deck, const char* rim) {
    const Contour body = Transformed(RoundRect(16, 38, 68, 24, 12), {50, 50}, -28);
    cv.Shadow({body});
    // The rim is the deck's outline grown by 2 on every side and drawn beneath it. Both turn about
    // the same centre by the same angle, so the border stays even.
    cv.Fill({Transformed(RoundRect(14, 36, 72, 28, 14), {50, 50}, -28)}, H(rim));
    cv.Fill({body}, H(deck));
    cv.Fill({Transformed(Rect(22, 46, 56, 4), {50, 50}, -28)}, H(rim));
    for (float x : {32.0f, 68.0f}) {
        const glm::vec2 c = glm::vec2(50, 50) + glm::vec2(x - 50, 14) * glm::mat2(std::cos(glm::radians(-28.0f)),
                                                                                std::sin(glm::radians(-28.0f)),
                                                                                -std::sin(glm::radians(-28.0f)),
                                                                                std::cos(glm::radians(-28.0f)));
        cv.Fill({Ellipse(c, {9, 4}, 20)}, H("#7cf8ff"));
    }
}

void DrawSneaker(Raster& cv, bool tile) {
    // `tile` chooses between the powerup picture with its background and the bare drawing on a
    // transparent canvas.
    if (tile) Tile(cv, "#7af07a", "#1f9a3a");
    const Path shoe = {{{16, 70}, {18, 44}, {30, 40}, {40, 50}, {56, 56}, {78, 60}, {86, 68}, {84, 76}, {18, 78}}};
    cv.Shadow(shoe);
    cv.Fill(shoe, H("#ffffff"));
    cv.Fill({{{19, 68}, {21, 46}, {30, 43}, {39, 53}, {56, 59}, {76, 63}, {83, 69}, {20, 70}}}, H("#36c85a"));
    cv.Fill({Rect(16, 70, 70, 8)}, H("#f4f4f4"));
    cv.Fill({{{34, 62}, {46, 52}, {43, 60}, {58, 58}, {40, 70}, {44, 62}}}, H("#ffef3a"));
    // Wings at the heel.
    for (int i = 0; i < 3; ++i) {
        // Each feather sits 7 lower and is shorter than the one above. Centre and radius shrink
        // together, so all three reach out to x = 2.
        const float y = 44 + 7 * static_cast<float>(i);
        cv.Fill({Ellipse({12 - 2 * static_cast<float>(i), y}, {10 - 2 * static_cast<float>(i), 3}, 20)}, glm::vec4(1, 1, 1, 0.95f));
    }
}

void DrawMagnet(Raster& cv, bool tile) {
    if (tile) Tile(cv, "#ffd6d6", "#ff8a8a");
    Path u;
    // A thick arc as many quads.
    Contour outer = Ellipse({50, 46}, {30, 30}, 24, glm::pi<float>(), glm::pi<float>());
    // Both half rings share a centre; radii 30 and 14 make the arc 16 thick, the width of the two
    // legs.
    Contour inner = Ellipse({50, 46}, {14, 14}, 24, glm::pi<float>(), glm::pi<float>());
    Contour arc = outer;
    // The inner arc is added backwards, so the outline goes out along one arc and returns along
    // the other. In forward order it would cross itself.
    for (auto it = inner.rbegin(); it != inner.rend(); ++it) arc.push_back(*it);
    u.push_back(arc);
    // The legs start at 45, one unit above the end of the arc at 46; the overlap hides the joint,
    // and the union fill paints it once.
    u.push_back(Rect(20, 45, 16, 28));
    u.push_back(Rect(64, 45, 16, 28));
    cv.Shadow(u);
    cv.FillV(u, H("#ff5a4a"), H("#c81e1e"), 16, 74);
    // The pale tips cover the legs' lower ends and reach on to 78; the last four units get a
    // darker edge.
    cv.Fill({Rect(20, 66, 16, 12), Rect(64, 66, 16, 12)}, H("#e8ecf2"));
    cv.Fill({Rect(20, 74, 16, 4), Rect(64, 74, 16, 4)}, H("#a8b0bc"));
}

void DrawJetpack(Raster& cv, bool tile) {
    if (tile) Tile(cv, "#ffb45a", "#e0601a");
    // The tanks are one path, so they share a single gradient and shadow; the caps and bands are
    // painted over them.
    Path tanks = {RoundRect(24, 20, 22, 52, 11), RoundRect(54, 20, 22, 52, 11)};
    cv.Shadow(tanks);
    cv.FillV(tanks, H("#f4f6fa"), H("#aeb6c4"), 20, 72);
    cv.Fill({Rect(24, 40, 22, 7), Rect(54, 40, 22, 7)}, H("#e23a2a"));
    cv.Fill({Ellipse({35, 22}, {8, 5}, 16), Ellipse({65, 22}, {8, 5}, 16)}, H("#e23a2a"));
    for (float x : {35.0f, 65.0f}) {
        cv.Fill({{{x - 7, 72}, {x + 7, 72}, {x + 5, 78}, {x - 5, 78}}}, H("#2a2c34"));
        // The flame starts one unit below the nozzle. The paler core is drawn second, since it
        // lies wholly inside the larger flame.
        cv.Fill({{{x - 6, 79}, {x + 6, 79}, {x, 96}}}, H("#ffd21e"));
        cv.Fill({{{x - 3, 79}, {x + 3, 79}, {x, 89}}}, H("#fff6c0"));
    }
}

void DrawXPoint(Raster& cv) {
    Tile(cv, "#c47aff", "#6a1ad0");
    const Path text = Text("X2", {50, 52}, 40, 9);
    // The whole text is one path, so its crossing strokes cast an even shadow.
    cv.Shadow(text);
    cv.Fill(text, H("#ffffff"));
}

void DrawHoverbike(Raster& cv, bool tile) {
    if (tile) Tile(cv, "#7ac8ff", "#1a5ad0");
    Path body = {{{14, 58}, {30, 46}, {62, 44}, {74, 30}, {80, 32}, {74, 48}, {86, 56}, {80, 64}, {20, 66}}};
    cv.Shadow(body);
    cv.Fill(body, H("#ff7a1a"));
    cv.Fill({RoundRect(32, 38, 26, 8, 4)}, H("#30323a"));
    cv.Fill({Line({72, 30}, {84, 22}, 5)}, H("#30323a"));
    cv.Fill({Ellipse({30, 72}, {14, 5}, 20), Ellipse({72, 72}, {14, 5}, 20)}, H("#2a2c34"));
    // The glow sits 4 units lower than the dark pads and is drawn over them.
    cv.Fill({Ellipse({30, 76}, {10, 3}, 20), Ellipse({72, 76}, {10, 3}, 20)}, H("#7cf8ff"));
}

void DrawHoverboardTile(Raster& cv) {
    Tile(cv, "#8aeaff", "#1a9ad0");
    // Draws the same board as the consumable icon, in the same colours; a change of colour belongs
    // in both places.
    DrawBoard(cv, "#d8342c", "#f4f4f4");
}

void DrawMysteryBox(Raster& cv) {
    const Path box = {RoundRect(18, 34, 64, 52, 6)};
    cv.Shadow(box);
    cv.FillV(box, H("#b070ff"), H("#6a1ad0"), 34, 86);
    cv.Fill({RoundRect(14, 26, 72, 16, 5)}, H("#c890ff"));
    // Runs from the top of the lid at 26 to the bottom of the box at 86, so it has to follow both
    // of them.
    cv.Fill({Rect(44, 26, 12, 60)}, H("#ffd21e"));
    cv.Fill({Ellipse({40, 20}, {10, 7}, 20), Ellipse({60, 20}, {10, 7}, 20)}, H("#ffd21e"));
    const Path q = Text("?", {50, 62}, 24, 5);
    cv.Fill(q, H("#ffffff"));
}

void DrawHeadStart(Raster& cv) {
    // A rocket climbing to the upper right.
    auto place = [](Contour c) { return Transformed(c, {50, 50}, 40, {1.25f, 1.25f}); };
    // The parts are given for an upright rocket. `place` enlarges each by 1.25 and leans it 40
    // degrees to the right about the middle of the square, so they stay together.
    const Contour body = place({{50, 14}, {62, 32}, {62, 66}, {38, 66}, {38, 32}});
    const Path fins = {place({{38, 50}, {26, 70}, {38, 66}}), place({{62, 50}, {74, 70}, {62, 66}})};
    cv.Shadow({body});
    // Flames and fins come before the body, which covers the edges where they meet it.
    cv.Fill({place({{42, 66}, {58, 66}, {50, 90}})}, H("#ffb020"));
    cv.Fill({place({{45, 66}, {55, 66}, {50, 80}})}, H("#fff2b0"));
    cv.Fill(fins, H("#e8342c"));
    // The gradient follows the height on the canvas, not the length of the tilted rocket.
    cv.FillV({body}, H("#ffffff"), H("#c8ccd6"), 14, 70);
    cv.Fill({place({{50, 14}, {60, 29}, {40, 29}})}, H("#e8342c"));
    cv.Fill({place(Circle({50, 42}, 6, 16))}, H("#2f7de0"));
}

void DrawScoreBooster(Raster& cv) {
    const Path star = {Star({50, 52}, 40, 19, 5)};
    cv.Shadow(star);
    cv.FillV(star, H("#fff080"), H("#f0a010"), 12, 90);
    // The arrow is drawn in the star's middle, as a single outline of head and shaft.
    cv.Fill({{{44, 70}, {56, 70}, {56, 54}, {66, 54}, {50, 34}, {34, 54}, {44, 54}}}, H("#2fbf4a"));
}

void DrawGuideArrow(Raster& cv) {
    // Pointing left (the tutorial's first swipe); the tutorial turns it for the others.
    const Path arrow = {{{8, 50}, {48, 14}, {48, 36}, {92, 36}, {92, 64}, {48, 64}, {48, 86}}};
    // Takes a stronger shadow than the default: straight down by 3, with alpha 0.45.
    cv.Shadow(arrow, {0, 3}, 0.45f);
    cv.FillV(arrow, H("#fff27a"), H("#ffb21e"), 14, 86);
    cv.Fill({{{20, 50}, {42, 30}, {42, 40}, {84, 40}, {84, 44}, {38, 44}}}, glm::vec4(1, 1, 1, 0.55f));
}

void DrawReward(Raster& cv, const std::function<void(Raster&)>& inner) {
    // A translucent burst whose tips touch the edges of the square. `inner` then draws the
    // ordinary icon on the same canvas, with its own shadow falling on the burst.
    cv.Fill({Star({50, 50}, 50, 36, 12)}, glm::vec4(1.0f, 0.86f, 0.3f, 0.55f));
    inner(cv);
}

void DrawTrophy(Raster& cv) {
    Path cup = {{{26, 16}, {74, 16}, {70, 44}, {58, 56}, {42, 56}, {30, 44}}};
    cv.Shadow(cup);
    // Each handle is a ring made by the even-odd rule, 6 units thick. Its centre lies at the cup's
    // upper corner, so the cup, drawn afterwards, hides the inner part.
    for (float x : {26.0f, 74.0f}) cv.Fill({Circle({x, 30}, 12, 20), Circle({x, 30}, 6, 16)}, H("#e0a020"), FillRule::evenOdd);
    cv.FillV(cup, H("#fff080"), H("#e8a012"), 16, 56);
    cv.Fill({Rect(45, 56, 10, 14)}, H("#e0a020"));
    cv.Fill({RoundRect(30, 70, 40, 14, 3)}, H("#3a2a6a"));
}

void DrawGem(Raster& cv) {
    const Path gem = {{{30, 22}, {70, 22}, {86, 40}, {50, 86}, {14, 40}}};
    cv.Shadow(gem);
    cv.FillV(gem, H("#8afff0"), H("#12a898"), 22, 86);
    // The facets are translucent white over the gradient, so they lighten the gem's colour instead
    // of replacing it.
    cv.Fill({{{30, 22}, {70, 22}, {62, 40}, {38, 40}}}, glm::vec4(1, 1, 1, 0.35f));
    cv.Fill({{{38, 40}, {62, 40}, {50, 86}}}, glm::vec4(1, 1, 1, 0.15f));
}

void DrawCrown(Raster& cv) {
    const Path crown = {{{16, 74}, {14, 30}, {34, 50}, {50, 22}, {66, 50}, {86, 30}, {84, 74}}};
    cv.Shadow(crown);
    cv.FillV(crown, H("#fff080"), H("#e89a12"), 22, 74);
    // Two units taller than the rest of the crown at the bottom, which gives the base a lip.
    cv.Fill({Rect(16, 66, 68, 10)}, H("#d88a10"));
    cv.Fill({Circle({50, 56}, 6), Circle({30, 60}, 4), Circle({70, 60}, 4)}, H("#ff3a5a"));
}

void DrawHeart(Raster& cv) {
    Contour heart;
    for (int i = 0; i < 48; ++i) {
        const float t = glm::two_pi<float>() * static_cast<float>(i) / 48.0f;
        // A standard heart curve. x runs from -16 to 16, so at a scale of 2.2 the heart spans
        // about 14.8 to 85.2.
        const float x = 16 * std::pow(std::sin(t), 3.0f);
        const float y = 13 * std::cos(t) - 5 * std::cos(2 * t) - 2 * std::cos(3 * t) - std::cos(4 * t);
        // The curve has y pointing up, hence the minus. t = 0 is the notch at height 37, and t =
        // pi the lower tip at about 85.4.
        heart.push_back(glm::vec2(50 + 2.2f * x, 48 - 2.2f * y));
    }
    cv.Shadow({heart});
    cv.FillV({heart}, H("#ff8aa8"), H("#e0183a"), 14, 86);
    cv.Fill({Ellipse({36, 34}, {8, 5}, 16)}, glm::vec4(1, 1, 1, 0.4f));
}

void DrawStar(Raster& cv) {
    const Path star = {Star({50, 53}, 42, 19, 5)};
    cv.Shadow(star);
    cv.FillV(star, H("#fff080"), H("#f0b010"), 10, 92);
}

void DrawAvatar(Raster& cv) {
    const Path disc = {Circle({50, 50}, 44)};
    cv.FillV(disc, H("#9ab0d0"), H("#5a6e90"), 6, 94);
    cv.Fill({Circle({50, 40}, 16)}, H("#f0f4fa"));
    // The upper half of a circle, closed by a flat chord at 92. Its top at 62 leaves a gap of 6
    // below the head.
    Contour shoulders = Ellipse({50, 92}, {30, 30}, 32, glm::pi<float>(), glm::pi<float>());
    cv.Fill({shoulders}, H("#f0f4fa"));
}

void DrawSale(Raster& cv) {
    const Path burst = {Star({50, 50}, 46, 38, 16)};
    cv.Shadow(burst);
    cv.FillV(burst, H("#ff5a4a"), H("#c8141e"), 4, 96);
    Path percent = Line({58, 24}, {42, 46}, 4.5f);
    cv.Fill(percent, H("#ffffff"));
    // Each ring gets a fill of its own; the even-odd hole lets the burst show through.
    cv.Fill({Circle({42, 28}, 5.5f, 20), Circle({42, 28}, 2.5f, 12)}, H("#ffffff"), FillRule::evenOdd);
    cv.Fill({Circle({58, 42}, 5.5f, 20), Circle({58, 42}, 2.5f, 12)}, H("#ffffff"), FillRule::evenOdd);
    // At height 15 the unit is 2.5, so the four letters are 50.5 wide and fit between the inner
    // points of the burst.
    cv.Fill(Text("SALE", {50, 64}, 15, 3.6f), H("#ffffff"));
}

void DrawLock(Raster& cv) {
    Path shackle;
    Contour outer = Ellipse({50, 40}, {18, 18}, 24, glm::pi<float>(), glm::pi<float>());
    Contour inner = Ellipse({50, 40}, {10, 10}, 24, glm::pi<float>(), glm::pi<float>());
    // Joins the two arcs into one band as in DrawMagnet, here by extending `outer` itself. The
    // band is 8 thick, like the legs below it.
    for (auto it = inner.rbegin(); it != inner.rend(); ++it) outer.push_back(*it);
    shackle.push_back(outer);
    shackle.push_back(Rect(32, 40, 8, 10));
    shackle.push_back(Rect(60, 40, 8, 10));
    cv.Fill(shackle, H("#c8ccd6"));
    // Drawn after the shackle, whose legs reach down to 50 and so disappear behind the body that
    // starts at 48.
    cv.FillV({RoundRect(24, 48, 52, 40, 6)}, H("#ffd24a"), H("#e09a12"), 48, 88);
    cv.Fill({Circle({50, 64}, 6), Rect(47, 64, 6, 12)}, H("#5a3a10"));
}

// ---- flags (a 4:3 field with rounded corners, centred)

constexpr float kFx = 8, kFy = 20, kFw = 84, kFh = 60;

// Draws only the shadow of the field, so it must run before the first band. Its corner radius of 5
// has to match the one in Band.
void FlagFrame(Raster& cv) { cv.Shadow({RoundRect(kFx, kFy, kFw, kFh, 5)}, {0, 2}, 0.35f); }

// Fills a part of the field: the rectangle clipped to the field's rounded outline is close
// enough at this size when the corners get their own rounding.
void Band(Raster& cv, float x, float y, float w, float h, const char* color) {
    const float r = 5;
    Contour c;
    // The small tolerance absorbs rounding, since Stripes computes its edges from fractions.
    // Without it a stripe could miss the border and keep a square corner.
    const bool left = x <= kFx + 0.01f, right = x + w >= kFx + kFw - 0.01f;
    const bool top = y <= kFy + 0.01f, bottom = y + h >= kFy + kFh - 0.01f;
    // Adds either the plain corner point or a quarter arc of six points about `centre`.
    auto corner = [&](glm::vec2 p, glm::vec2 centre, float start, bool round) {
        if (!round) {
            c.push_back(p);
            return;
        }
        for (int i = 0; i <= 5; ++i) {
            const float t = start + glm::half_pi<float>() * static_cast<float>(i) / 5.0f;
            c.push_back(centre + r * glm::vec2(std::cos(t), std::sin(t)));
        }
    };
    // A corner is rounded only where the band touches both sides of the field that meet there. The
    // calls go clockwise from the top left, and each start angle fits its own corner.
    corner({x, y}, {x + r, y + r}, glm::pi<float>(), left && top);
    corner({x + w, y}, {x + w - r, y + r}, -glm::half_pi<float>(), right && top);
    corner({x + w, y + h}, {x + w - r, y + h - r}, 0, right && bottom);
    corner({x, y + h}, {x + r, y + h - r}, glm::half_pi<float>(), left && bottom);
    cv.Fill({c}, H(color));
}

// Splits the field into bands sized by weight, or equally without weights. When weights are given
// there must be one for each colour, as both are read with the same index.
void Stripes(Raster& cv, std::initializer_list<const char*> colors, bool vertical, std::initializer_list<float> weights = {}) {
    std::vector<float> w(weights);
    if (w.empty()) w.assign(colors.size(), 1.0f);
    float total = 0;
    for (float v : w) total += v;
    float at = 0;
    size_t i = 0;
    for (const char* c : colors) {
        // Start and end as fractions of the field: weights 1, 2, 1 give 0 to 0.25, 0.25 to 0.75
        // and 0.75 to 1.
        const float f0 = at / total, f1 = (at + w[i]) / total;
        // Every stripe but the last is 0.3 too long, and the next one covers the excess. Two soft
        // edges that merely met would let the shadow show through as a thin line. The last ends
        // exactly at the border.
        if (vertical) Band(cv, kFx + kFw * f0, kFy, kFw * (f1 - f0) + (i + 1 < w.size() ? 0.3f : 0.0f), kFh, c);
        else Band(cv, kFx, kFy + kFh * f0, kFw, kFh * (f1 - f0) + (i + 1 < w.size() ? 0.3f : 0.0f), c);
        at += w[i++];
    }
}

// Clips a path to the flag field (for crosses and diagonals): drops nothing, but the field
// is drawn last as an outline so the overhang never shows past the corners.
void Inside(Raster& cv, const Path& path, const char* color) {
    const glm::vec4 c = H(color);
    // The test is made at pixel centres. Alpha 0 outside the field leaves those pixels as they
    // were, so long diagonals need no geometric clipping.
    cv.Fill(path, [c](glm::vec2 p) {
        const bool in = p.x >= kFx && p.x <= kFx + kFw && p.y >= kFy && p.y <= kFy + kFh;
        return in ? c : glm::vec4(0.0f);
    });
}

// Draws the flag for a language code, back to front. An unknown code leaves just the shadow.
void DrawFlag(Raster& cv, std::string_view lang) {
    FlagFrame(cv);
    const glm::vec2 mid(kFx + 0.5f * kFw, kFy + 0.5f * kFh);
    if (lang == "en") {
        Band(cv, kFx, kFy, kFw, kFh, "#1f3f8f");
        const glm::vec2 a(kFx, kFy), b(kFx + kFw, kFy + kFh), c(kFx + kFw, kFy), d(kFx, kFy + kFh);
        // Both diagonals go into one path, so the place where they cross is painted once.
        Path white = Line(a, b, 12, false);
        Append(white, Line(c, d, 12, false));
        Inside(cv, white, "#ffffff");
        Path red = Line(a + glm::vec2(0, -2), b + glm::vec2(0, -2), 4, false);
        Append(red, Line(c + glm::vec2(0, 2), d + glm::vec2(0, 2), 4, false));
        Inside(cv, red, "#d02030");
        // The upright cross covers the middle of the diagonals. White is 18 wide and the red on it
        // 11, which leaves a white border of 3.5 on each side.
        Inside(cv, {Rect(mid.x - 9, kFy, 18, kFh), Rect(kFx, mid.y - 9, kFw, 18)}, "#ffffff");
        Inside(cv, {Rect(mid.x - 5.5f, kFy, 11, kFh), Rect(kFx, mid.y - 5.5f, kFw, 11)}, "#d02030");
    } else if (lang == "ru") {
        Stripes(cv, {"#ffffff", "#1f4fd0", "#d52b1e"}, false);
    } else if (lang == "fr") {
        Stripes(cv, {"#1f3f9f", "#ffffff", "#e2283a"}, true);
    } else if (lang == "de") {
        Stripes(cv, {"#18181c", "#dd1e1e", "#ffce00"}, false);
    } else if (lang == "es") {
        Stripes(cv, {"#c8102e", "#ffc400", "#c8102e"}, false, {1, 2, 1});
        cv.Fill({RoundRect(kFx + 18, mid.y - 9, 12, 18, 3)}, H("#c8102e"));
        cv.Fill({RoundRect(kFx + 20, mid.y - 7, 8, 14, 2)}, H("#ffe9a0"));
    } else if (lang == "pt") {
        Stripes(cv, {"#04663a", "#e21b2c"}, true, {2, 3});
        // Centred on the border between the stripes: weights 2 and 3 put it at 0.4 of the width.
        cv.Fill({Circle({kFx + 0.4f * kFw, mid.y}, 13), Circle({kFx + 0.4f * kFw, mid.y}, 9)}, H("#ffd21e"), FillRule::evenOdd);
        cv.Fill({RoundRect(kFx + 0.4f * kFw - 6, mid.y - 7, 12, 14, 4)}, H("#ffffff"));
        cv.Fill({RoundRect(kFx + 0.4f * kFw - 4, mid.y - 5, 8, 10, 3)}, H("#e21b2c"));
    } else if (lang == "ar") {
        // A green field with a white line of flowing strokes above a bar.
        Band(cv, kFx, kFy, kFw, kFh, "#0a7a3e");
        Path script;
        const float base = mid.y + 2;
        // Height of each upright stroke above the base line; the loop that draws them must run
        // over exactly this many.
        const float tops[] = {12, 6, 14, 4, 10, 15};
        Contour wave;
        for (int i = 0; i <= 24; ++i) {
            const float x = kFx + 16 + 52.0f * static_cast<float>(i) / 24.0f;
            wave.push_back({x, base + 2.5f * std::sin(static_cast<float>(i) * 0.9f)});
        }
        // Short capped segments join into one smooth line. All parts of the script are collected
        // first and filled once.
        for (size_t i = 0; i + 1 < wave.size(); ++i) Append(script, Line(wave[i], wave[i + 1], 2.6f));
        for (int i = 0; i < 6; ++i) {
            const float x = kFx + 20 + 9.0f * static_cast<float>(i);
            Append(script, Line({x, base}, {x + (i % 2 ? 1.5f : -1.0f), base - tops[i]}, 2.6f));
        }
        script.push_back(Circle({kFx + 33, base + 7}, 1.8f, 10));
        script.push_back(Circle({kFx + 52, base - 17}, 1.8f, 10));
        Append(script, Line({kFx + 16, mid.y + 14}, {kFx + kFw - 14, mid.y + 14}, 3.2f));
        Append(script, Line({kFx + kFw - 14, mid.y + 14}, {kFx + kFw - 19, mid.y + 10}, 2.6f));
        cv.Fill(script, H("#ffffff"));
    } else if (lang == "ja") {
        Band(cv, kFx, kFy, kFw, kFh, "#ffffff");
        cv.Fill({Circle(mid, 17)}, H("#c8102e"));
    } else if (lang == "ko") {
        Band(cv, kFx, kFy, kFw, kFh, "#ffffff");
        const float r = 15;
        Contour top = Ellipse(mid, {r, r}, 32, glm::pi<float>(), glm::pi<float>());
        // The order makes the curved border: a blue disc, its upper half red, then a red half-size
        // circle on the left that dips into the blue and a blue one on the right that rises into
        // the red.
        cv.Fill({Circle(mid, r)}, H("#0047a0"));
        cv.Fill({top}, H("#cd2e3a"));
        cv.Fill({Circle(mid + glm::vec2(-0.5f * r, 0), 0.5f * r)}, H("#cd2e3a"));
        cv.Fill({Circle(mid + glm::vec2(0.5f * r, 0), 0.5f * r)}, H("#0047a0"));
        const glm::vec2 corners[4] = {{kFx + 15, kFy + 13}, {kFx + kFw - 15, kFy + 13}, {kFx + 15, kFy + kFh - 13},
                                      {kFx + kFw - 15, kFy + kFh - 13}};
        const float angles[4] = {-33, 33, 33, -33};
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 3; ++i) {
                // Three bars 3 high and 4.5 apart cover -6 to 6 around the corner point. All are
                // turned about that point, so they stay parallel as a group.
                const Contour bar = Transformed(Rect(corners[k].x - 7, corners[k].y - 6 + 4.5f * static_cast<float>(i), 14, 3),
                                                corners[k], angles[k]);
                cv.Fill({bar}, H("#18181c"));
            }
    } else if (lang == "zh") {
        Band(cv, kFx, kFy, kFw, kFh, "#de2910");
        cv.Fill({Star({kFx + 16, kFy + 16}, 10, 4, 5)}, H("#ffde00"));
        const glm::vec2 small[4] = {{kFx + 30, kFy + 7}, {kFx + 35, kFy + 13}, {kFx + 35, kFy + 21}, {kFx + 30, kFy + 27}};
        // The extra 0.4 radians tilts the small stars against the upright large one.
        for (const auto& s : small) cv.Fill({Star(s, 3.4f, 1.4f, 5, -glm::half_pi<float>() + 0.4f)}, H("#ffde00"));
    } else if (lang == "vi") {
        Band(cv, kFx, kFy, kFw, kFh, "#da251d");
        cv.Fill({Star(mid + glm::vec2(0, 1), 19, 7.5f, 5)}, H("#ffcd00"));
    }
}

// ---- the icon table

struct IconDef {
    // Null for the flags; Names builds their names from the language codes.
    const char* name;
    std::function<void(Raster&)> draw;
};

// Built once on first use. The position in this list links everything: Names has the same order,
// DrawIcon uses the index, and the atlas places its cells by it.
const std::vector<IconDef>& Defs() {
    static const std::vector<IconDef> defs = [] {
        std::vector<IconDef> d = {
            {"powerup/hoverboard", DrawHoverboardTile},
            {"powerup/sneaker", [](Raster& c) { DrawSneaker(c, true); }},
            {"powerup/magnet", [](Raster& c) { DrawMagnet(c, true); }},
            {"powerup/jetpack", [](Raster& c) { DrawJetpack(c, true); }},
            {"powerup/xpoint", DrawXPoint},
            {"powerup/hoverbike", [](Raster& c) { DrawHoverbike(c, true); }},
            {"consumable/coin", DrawCoin},
            {"consumable/key", DrawKey},
            {"consumable/hoverboard", [](Raster& c) { DrawBoard(c, "#d8342c", "#f4f4f4"); }},
            {"consumable/mysteryBox", DrawMysteryBox},
            {"consumable/headStart", DrawHeadStart},
            {"consumable/scoreBooster", DrawScoreBooster},
            {"reward/coin", [](Raster& c) { DrawReward(c, DrawCoin); }},
            {"reward/key", [](Raster& c) { DrawReward(c, DrawKey); }},
            {"reward/hoverboard", [](Raster& c) { DrawReward(c, [](Raster& k) { DrawBoard(k, "#d8342c", "#f4f4f4"); }); }},
            {"reward/headStart", [](Raster& c) { DrawReward(c, DrawHeadStart); }},
            {"reward/scoreBooster", [](Raster& c) { DrawReward(c, DrawScoreBooster); }},
        };
        // The lambda keeps only the pointer, which is enough because string literals live as long
        // as the program. Codes and order must match the list in Names, or a flag gets another
        // one's name.
        for (const char* lang : {"en", "ru", "fr", "de", "es", "pt", "ar", "ja", "ko", "zh", "vi"})
            d.push_back({nullptr, [lang](Raster& c) { DrawFlag(c, lang); }});
        d.push_back({"avatar/null", DrawAvatar});
        d.push_back({"guide/arrow", DrawGuideArrow});
        d.push_back({"sale", DrawSale});
        d.push_back({"lock", DrawLock});
        d.push_back({"mission/trophy", DrawTrophy});
        d.push_back({"mission/gem", DrawGem});
        d.push_back({"mission/crown", DrawCrown});
        d.push_back({"mission/heart", DrawHeart});
        d.push_back({"mission/star", DrawStar});
        return d;
    }();
    return defs;
}

const std::vector<std::string>& Names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        const char* langs[] = {"en", "ru", "fr", "de", "es", "pt", "ar", "ja", "ko", "zh", "vi"};
        size_t flag = 0;
        // `flag` advances only at entries without a name, so the nth unnamed entry gets the nth
        // language.
        for (const IconDef& d : Defs()) n.push_back(d.name ? d.name : std::string("flag/") + langs[flag++]);
        return n;
    }();
    return names;
}

}  // namespace

namespace Kit {

// A view of a static list, so callers may keep it without copying.
std::span<const std::string> IconNames() { return Names(); }

std::span<const std::string> FlagNames() {
    const auto& n = Names();
    auto first = std::find(n.begin(), n.end(), "flag/en");
    // The flags stand next to each other in the list, starting with "flag/en". The count is
    // written out here and has to change together with the two language lists.
    return {n.data() + (first - n.begin()), 11};
}

// Draws one icon on a fresh canvas at any size from 1 to 2048. An unknown name or a size outside
// that range gives an empty image, which callers detect by its empty pixel data.
KitImage DrawIcon(std::string_view name, int size) {
    const auto& names = Names();
    auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end() || size <= 0 || size > 2048) return {};
    Raster canvas(size);
    Defs()[static_cast<size_t>(it - names.begin())].draw(canvas);
    return canvas.Image();
}

// Draws every icon into a grid and replaces the contents of `icons` with their places, in the
// order of Names. `size` must be one that DrawIcon accepts, because whole rows are copied from
// each result.
KitImage BuildIconAtlas(int size, std::vector<KitIcon>& icons) {
    icons.clear();
    const auto& names = Names();
    // Two clear pixels on each side keep neighbours four apart, so filtered sampling at an icon's
    // edge doesn't pick up the next one.
    const int cell = size + 4;
    // The smallest square grid that holds all icons, less any rows left empty: 37 icons make 7
    // columns and 6 rows, and at size 128 an atlas of 924 × 792.
    const int cols = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(names.size()))));
    const int rows = (static_cast<int>(names.size()) + cols - 1) / cols;
    KitImage atlas;
    atlas.width = cols * cell;
    atlas.height = rows * cell;
    atlas.rgba.assign(static_cast<size_t>(atlas.width * atlas.height * 4), 0);
    for (size_t i = 0; i < names.size(); ++i) {
        const KitImage img = DrawIcon(names[i], size);
        // The offset of 2 steps over the clear border. Icon 8 falls in column 1 and row 1, so at
        // size 128 it starts at (134, 134).
        const int x0 = static_cast<int>(i % static_cast<size_t>(cols)) * cell + 2;
        const int y0 = static_cast<int>(i / static_cast<size_t>(cols)) * cell + 2;
        for (int y = 0; y < size; ++y)
            std::copy_n(img.rgba.begin() + static_cast<std::ptrdiff_t>(y * size * 4), size * 4,
                        atlas.rgba.begin() + static_cast<std::ptrdiff_t>(((y0 + y) * atlas.width + x0) * 4));
        KitIcon icon;
        icon.name = names[i];
        // The rectangle is position and size in pixels, while uv holds the two opposite corners as
        // fractions of the atlas.
        icon.rect = {x0, y0, size, size};
        icon.uv = {static_cast<float>(x0) / static_cast<float>(atlas.width), static_cast<float>(y0) / static_cast<float>(atlas.height),
                   static_cast<float>(x0 + size) / static_cast<float>(atlas.width),
                   static_cast<float>(y0 + size) / static_cast<float>(atlas.height)};
        icons.push_back(std::move(icon));
    }
    return atlas;
}

// Builds the atlas on the first call and returns the stored texture from then on. That first call
// settles the result, so the renderer has to be up by then for a texture to be made; the icon
// places are filled in either way.
TextureId IconTexture() {
    State& s = S();
    if (!s.iconTextureMade) {
        const KitImage atlas = BuildIconAtlas(128, s.icons);
        if (Renderer::initialized()) s.iconTexture = Renderer::CreateTexture(atlas.width, atlas.height, TextureFormat::rgba8, atlas.rgba.data());
        s.iconTextureMade = true;
    }
    return s.iconTexture;
}

// Gives the icon as a sprite with its own image, apart from the atlas. The first request draws it
// at 128 pixels and later ones find it by its asset name. An unknown name returns null.
Sprite* IconSprite(std::string_view name) {
    const std::string asset = "icon/" + std::string(name);
    if (Sprite* sprite = Assets::Find<Sprite>(asset)) return sprite;
    const KitImage img = DrawIcon(name, 128);
    if (img.rgba.empty()) return nullptr;
    return Sprite::Create(asset, img.width, img.height, img.rgba.data());
}

const KitIcon* FindIcon(std::string_view name) {
    // Called for its side effect: it fills the icon list searched below.
    IconTexture();
    // The result points into the shared list, so it holds only as long as that list isn't rebuilt.
    for (const KitIcon& icon : S().icons)
        if (icon.name == name) return &icon;
    return nullptr;
}

}  // namespace Kit
