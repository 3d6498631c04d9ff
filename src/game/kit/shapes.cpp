// Low-poly shape builders for the kit's models.

#include "game/kit/shapes.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>

namespace KitShapes {

// The rightmost factor acts first, so reordering the product changes the result whenever two or
// more angles are non-zero. With {0, 90, 0} only the y turn remains and local +z ends up on +x,
// which is how the patrol car's wheels come to face sideways.
glm::quat Euler(glm::vec3 degrees) {
    const glm::vec3 r = glm::radians(degrees);
    return glm::angleAxis(r.y, glm::vec3(0, 1, 0)) * glm::angleAxis(r.x, glm::vec3(1, 0, 0)) *
           glm::angleAxis(r.z, glm::vec3(0, 0, 1));
}

// Both vectors must have length 1, because their dot product is used directly as the cosine of the
// angle between them.
glm::quat FromTo(glm::vec3 from, glm::vec3 to) {
    const float d = glm::dot(from, to);
    // Near a half turn both 1 + d and the cross product shrink to zero, so the general formula
    // below would normalize a zero quaternion.
    if (d < -0.99999f) {
        // Opposite directions: half a turn about any axis across `from`.
        glm::vec3 axis = glm::cross(glm::vec3(1, 0, 0), from);
        // When `from` itself lies along x, as (-1, 0, 0) does, its cross product with x vanishes,
        // so z is crossed with it instead.
        if (glm::length(axis) < 1e-4f) axis = glm::cross(glm::vec3(0, 0, 1), from);
        return glm::angleAxis(glm::pi<float>(), glm::normalize(axis));
    }
    const glm::vec3 c = glm::cross(from, to);
    // The parts (1 + cos, sin × axis) are a multiple of the half-angle quaternion, so normalizing
    // gives the rotation without any trigonometry. Turning +y onto +x has d = 0 and c = (0, 0,
    // -1), which becomes a turn of -90° about z.
    return glm::normalize(glm::quat(1.0f + d, c.x, c.y, c.z));
}

glm::mat4 Place(glm::vec3 position, glm::quat rotation, glm::vec3 scale) {
    // Points are scaled first, along the shape's own axes, then turned, then moved. Scaling after
    // the rotation would shear a turned shape.
    return glm::translate(glm::mat4(1.0f), position) * glm::mat4_cast(rotation) * glm::scale(glm::mat4(1.0f), scale);
}

void Triangle(Mesh& mesh, glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 inside, glm::vec4 color) {
    glm::vec3 n = glm::cross(b - a, c - a);
    const float len = glm::length(n);
    // The length is twice the triangle's area. Corners that coincide or lie on one line have no
    // normal, so the triangle is dropped before the division.
    if (len < 1e-10f) return;
    n /= len;
    // A negative dot product means the normal points towards `inside`. Swapping two corners
    // reverses the winding and the normal is negated to match, so callers may list corners in
    // either direction.
    if (glm::dot(n, (a + b + c) / 3.0f - inside) < 0) {
        std::swap(b, c);
        n = -n;
    }
    // Every triangle gets three vertices of its own, which keeps the shading flat: shared vertices
    // could hold only one normal. The index arithmetic relies on the three vertices being added in
    // a row.
    const uint32_t i = mesh.AddVertex(a, n, color, {0, 0});
    mesh.AddVertex(b, n, color, {1, 0});
    mesh.AddVertex(c, n, color, {1, 1});
    mesh.AddTriangle(i, i + 1, i + 2);
}

void Polygon(Mesh& mesh, std::span<const glm::vec3> corners, glm::vec3 inside, glm::vec4 color) {
    // A fan from corner 0 turns n corners into n - 2 triangles, and it covers the area correctly
    // only if the polygon is convex. Writing the test as i + 1 < size keeps an empty span from
    // wrapping around below zero.
    for (size_t i = 1; i + 1 < corners.size(); ++i) Triangle(mesh, corners[0], corners[i], corners[i + 1], inside, color);
}

namespace {
// The six faces of a hexahedron given by its eight corners: 0-3 the bottom ring, 4-7 the
// top ring, in the same order around.
void Hexahedron(Mesh& mesh, const glm::vec3 (&p)[8], glm::vec4 color) {
    // The average of the corners lies within a convex solid, so it can serve as the inside point
    // for all six faces.
    glm::vec3 centre(0.0f);
    for (const auto& q : p) centre += q;
    centre /= 8.0f;
    // Each row must go round the edge of its face, in either direction. The side rows pair corner
    // i with corner i + 4, so both rings have to start at the same place and run the same way.
    const int faces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    for (const auto& f : faces) {
        const glm::vec3 quad[4] = {p[f[0]], p[f[1]], p[f[2]], p[f[3]]};
        Polygon(mesh, quad, centre, color);
    }
}
}  // namespace

void Block(Mesh& mesh, const glm::mat4& place, glm::vec3 size, glm::vec4 color) {
    const glm::vec3 h = size * 0.5f;
    glm::vec3 p[8] = {{-h.x, -h.y, -h.z}, {h.x, -h.y, -h.z}, {h.x, -h.y, h.z}, {-h.x, -h.y, h.z},
                      {-h.x, h.y, -h.z},  {h.x, h.y, -h.z},  {h.x, h.y, h.z},  {-h.x, h.y, h.z}};
    // The corners are placed before the normals are worked out from them, so uneven scaling or
    // mirroring in `place` still gives correct normals and outward faces.
    for (auto& q : p) q = glm::vec3(place * glm::vec4(q, 1.0f));
    Hexahedron(mesh, p, color);
}

void Frustum(Mesh& mesh, glm::vec3 bottom, glm::vec2 bottomSize, glm::vec3 top, glm::vec2 topSize, glm::vec4 color,
             float bevel) {
    if (bevel <= 0.0f) {
        const glm::vec2 b = bottomSize * 0.5f, t = topSize * 0.5f;
        const glm::vec3 p[8] = {bottom + glm::vec3(-b.x, 0, -b.y), bottom + glm::vec3(b.x, 0, -b.y),
                                bottom + glm::vec3(b.x, 0, b.y),   bottom + glm::vec3(-b.x, 0, b.y),
                                top + glm::vec3(-t.x, 0, -t.y),    top + glm::vec3(t.x, 0, -t.y),
                                top + glm::vec3(t.x, 0, t.y),      top + glm::vec3(-t.x, 0, t.y)};
        Hexahedron(mesh, p, color);
        return;
    }
    // An octagonal section: each corner of the rectangle cut by `bevel` of the shorter side.
    bevel = std::min(bevel, 0.45f);
    // Produces the eight corners of one end in order around it. Both ends use the same order, so
    // corner i below always belongs under corner i above.
    auto ring = [&](glm::vec3 c, glm::vec2 size, glm::vec3 (&out)[8]) {
        const glm::vec2 h = size * 0.5f;
        // Each end derives its own cut, so the bevel tapers with the shape. The patrol car's
        // cabin, with bevel 0.05, is cut by 0.085 at the 1.7 wide bottom and by 0.0725 at the 1.45
        // wide top. The limit of 0.45 leaves at least a tenth of the shorter side straight.
        const float cut = bevel * std::min(size.x, size.y);
        const glm::vec2 pts[8] = {{-h.x + cut, -h.y}, {h.x - cut, -h.y}, {h.x, -h.y + cut}, {h.x, h.y - cut},
                                  {h.x - cut, h.y},   {-h.x + cut, h.y}, {-h.x, h.y - cut}, {-h.x, -h.y + cut}};
        for (int i = 0; i < 8; ++i) out[i] = c + glm::vec3(pts[i].x, 0, pts[i].y);
    };
    glm::vec3 lo[8], hi[8];
    ring(bottom, bottomSize, lo);
    ring(top, topSize, hi);
    // The midpoint between the two ends is inside the solid, so it orients the eight sides as well
    // as both caps.
    const glm::vec3 centre = (bottom + top) * 0.5f;
    for (int i = 0; i < 8; ++i) {
        const int j = (i + 1) % 8;
        const glm::vec3 quad[4] = {lo[i], lo[j], hi[j], hi[i]};
        Polygon(mesh, quad, centre, color);
    }
    Polygon(mesh, lo, centre, color);
    Polygon(mesh, hi, centre, color);
}

void Ellipsoid(Mesh& mesh, glm::vec3 center, glm::vec3 radii, glm::vec4 color, int segments, int rings,
               glm::quat rotation) {
    // The sphere is made with radius 1 in a mesh of its own, so `radii` can act as a plain scale.
    // Place applies that scale before the rotation, which keeps the radii on the ellipsoid's own
    // axes.
    Mesh unit;
    unit.AddSphere(glm::vec3(0.0f), 1.0f, color, segments, rings);
    mesh.AddMesh(unit, Place(center, rotation, radii));
}

void Tube(Mesh& mesh, glm::vec3 a, glm::vec3 b, float radiusA, float radiusB, glm::vec4 color, int segments) {
    const glm::vec3 axis = b - a;
    const float length = glm::length(axis);
    // Two coinciding points give no direction, and dividing by the length would spoil the
    // rotation.
    if (length < 1e-6f) return;
    Mesh unit;
    // The cylinder is raised by half its length so that its lower end sits at the origin. Placing
    // it then puts that end on `a` and swings the +y axis towards `b`.
    unit.AddCylinder(glm::vec3(0, 0.5f * length, 0), radiusA, radiusB, length, color, segments);
    mesh.AddMesh(unit, Place(a, FromTo(glm::vec3(0, 1, 0), axis / length)));
}

void Torus(Mesh& mesh, const glm::mat4& place, float majorRadius, float minorRadius, glm::vec4 color, int segments,
           int sides, float arcDegrees) {
    // With fewer than three steps either way the surface would enclose nothing, and zero would
    // divide by zero in `point`.
    segments = std::max(segments, 3);
    sides = std::max(sides, 3);
    const float arc = glm::radians(arcDegrees);
    // Step s runs along the ring and step k around the tube. At k = 0 the point is on the outer
    // rim, at majorRadius + minorRadius; half way round it is on the inner rim, at majorRadius -
    // minorRadius.
    auto point = [&](int s, int k) {
        const float u = arc * static_cast<float>(s) / static_cast<float>(segments);
        const float v = glm::two_pi<float>() * static_cast<float>(k) / static_cast<float>(sides);
        const glm::vec3 dir(std::cos(u), std::sin(u), 0);
        return glm::vec3(place * glm::vec4(dir * (majorRadius + minorRadius * std::cos(v)) +
                                               glm::vec3(0, 0, minorRadius * std::sin(v)),
                                           1.0f));
    };
    // The middle of the tube at the middle of segment s. The ring's own centre would not do as the
    // inside point, since faces on the inner rim have to look towards it.
    auto core = [&](int s) {
        const float u = arc * (static_cast<float>(s) + 0.5f) / static_cast<float>(segments);
        return glm::vec3(place * glm::vec4(std::cos(u) * majorRadius, std::sin(u) * majorRadius, 0, 1));
    };
    for (int s = 0; s < segments; ++s) {
        const glm::vec3 inside = core(s);
        for (int k = 0; k < sides; ++k) {
            // k + 1 may reach `sides`, where the angle is a full turn and meets k = 0 again, so no
            // wrap-around is needed.
            const glm::vec3 q[4] = {point(s, k), point(s + 1, k), point(s + 1, k + 1), point(s, k + 1)};
            Polygon(mesh, q, inside, color);
        }
    }
    if (arcDegrees < 359.9f) {
        // Caps at both ends of an open arc.
        for (int end : {0, segments}) {
            std::vector<glm::vec3> cap;
            for (int k = 0; k < sides; ++k) cap.push_back(point(end, k));
            // The core point of the end segment lies half a step into the arc, which makes each
            // cap face out of the open end.
            const glm::vec3 inside = core(end == 0 ? 0 : segments - 1);
            Polygon(mesh, cap, inside, color);
        }
    }
}

void Disc(Mesh& mesh, const glm::mat4& place, float radius, float depth, glm::vec4 color, int segments) {
    Mesh unit;
    unit.AddCylinder(glm::vec3(0.0f), radius, radius, depth, color, segments);
    // AddCylinder's axis runs along y. The quarter turn about x is applied before `place`, so
    // callers see the disc's axis on local z.
    mesh.AddMesh(unit, place * glm::mat4_cast(glm::angleAxis(glm::half_pi<float>(), glm::vec3(1, 0, 0))));
}

std::vector<int> Triangulate(std::span<const glm::vec2> outline) {
    std::vector<int> result;
    const int n = static_cast<int>(outline.size());
    if (n < 3) return result;
    std::vector<int> ring(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) ring[static_cast<size_t>(i)] = i;
    // Twice the signed area of the triangle: positive when a, b, c turn counter-clockwise.
    auto cross = [](glm::vec2 a, glm::vec2 b, glm::vec2 c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); };
    auto inside = [&](glm::vec2 p, glm::vec2 a, glm::vec2 b, glm::vec2 c) {
        // Points on an edge count as inside, so a candidate ear that merely touches another corner
        // is refused.
        return cross(a, b, p) >= 0 && cross(b, c, p) >= 0 && cross(c, a, p) >= 0;
    };
    // Every pass either removes one corner or leaves the loop, so the work ends within this bound.
    int guard = n * n;
    while (ring.size() > 3 && guard-- > 0) {
        bool clipped = false;
        const size_t m = ring.size();
        for (size_t i = 0; i < m; ++i) {
            const int ia = ring[(i + m - 1) % m], ib = ring[i], ic = ring[(i + 1) % m];
            const glm::vec2 a = outline[static_cast<size_t>(ia)], b = outline[static_cast<size_t>(ib)],
                            c = outline[static_cast<size_t>(ic)];
            if (cross(a, b, c) <= 1e-12f) continue;  // reflex or flat corner: not an ear
            bool empty = true;
            for (int other : ring) {
                if (other == ia || other == ib || other == ic) continue;
                if (inside(outline[static_cast<size_t>(other)], a, b, c)) {
                    empty = false;
                    break;
                }
            }
            if (!empty) continue;
            result.insert(result.end(), {ia, ib, ic});
            // Cutting off the ear removes only its tip; its two neighbours become adjacent. The
            // scan then starts afresh, because the positions and `m` no longer match the ring.
            ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(i));
            clipped = true;
            break;
        }
        if (!clipped) break;  // not a simple polygon; keep what was found
    }
    // The last three corners form a triangle without an ear test. A square 0, 1, 2, 3 first gives
    // {3, 0, 1} and then {1, 2, 3}. If clipping stopped early with more corners left, that
    // remainder is omitted.
    if (ring.size() == 3) result.insert(result.end(), {ring[0], ring[1], ring[2]});
    return result;
}

void Prism(Mesh& mesh, const glm::mat4& place, std::span<const glm::vec2> given, float depth, glm::vec4 color) {
    const size_t n = given.size();
    if (n < 3) return;
    // The caps and the side normals want a counter-clockwise outline; turn a clockwise one.
    std::vector<glm::vec2> outline(given.begin(), given.end());
    float area = 0;
    // The shoelace sum gives twice the signed area. The square (0,0), (0,1), (1,1), (1,0) runs
    // clockwise and sums to -2, so it is reversed.
    for (size_t i = 0; i < n; ++i) area += outline[i].x * outline[(i + 1) % n].y - outline[(i + 1) % n].x * outline[i].y;
    if (area < 0) std::reverse(outline.begin(), outline.end());
    const float h = depth * 0.5f;
    auto at = [&](glm::vec2 p, float z) { return glm::vec3(place * glm::vec4(p.x, p.y, z, 1.0f)); };
    // The inverse transpose keeps normals perpendicular to their faces under uneven scaling. It
    // needs a placement that flattens no axis to zero, since such a matrix has no inverse.
    const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(place)));
    auto normal = [&](glm::vec3 local) { return glm::normalize(normalMatrix * local); };
    // Unlike Triangle, this trusts the given normal and corner order. A concave outline has no
    // single point that is inside with respect to every face, so the callers must get the winding
    // right.
    auto face = [&](glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 n) {
        const uint32_t i = mesh.AddVertex(a, n, color, {0, 0});
        mesh.AddVertex(b, n, color, {1, 0});
        mesh.AddVertex(c, n, color, {1, 1});
        mesh.AddTriangle(i, i + 1, i + 2);
    };
    // A mirroring placement reverses every winding on screen, so both loops below swap two corners
    // in that case.
    const bool mirrored = glm::determinant(glm::mat3(place)) < 0;
    // The indices refer to the local copy, which may have been reversed, and not to `given`.
    const std::vector<int> tris = Triangulate(outline);
    const glm::vec3 front = normal({0, 0, 1}), back = normal({0, 0, -1});
    for (size_t t = 0; t + 2 < tris.size(); t += 3) {
        const glm::vec2 a = outline[static_cast<size_t>(tris[t])], b = outline[static_cast<size_t>(tris[t + 1])],
                        c = outline[static_cast<size_t>(tris[t + 2])];
        if (!mirrored) {
            face(at(a, h), at(b, h), at(c, h), front);
            // Seen from behind, the same outline runs the other way round, hence b and c change
            // places for the back cap.
            face(at(a, -h), at(c, -h), at(b, -h), back);
        } else {
            face(at(a, h), at(c, h), at(b, h), front);
            face(at(a, -h), at(b, -h), at(c, -h), back);
        }
    }
    for (size_t i = 0; i < n; ++i) {
        const glm::vec2 a = outline[i], b = outline[(i + 1) % n];
        const glm::vec2 edge = b - a;
        // A repeated corner makes an edge without direction, whose normal could not be normalized.
        if (glm::length(edge) < 1e-9f) continue;
        const glm::vec3 n3 = normal(glm::vec3(edge.y, -edge.x, 0));  // outward for a counter-clockwise outline
        const glm::vec3 p0 = at(a, -h), p1 = at(b, -h), p2 = at(b, h), p3 = at(a, h);
        if (!mirrored) {
            face(p0, p1, p2, n3);
            face(p0, p2, p3, n3);
        } else {
            face(p0, p2, p1, n3);
            face(p0, p3, p2, n3);
        }
    }
}

void Bar(Mesh& mesh, glm::vec3 a, glm::vec3 b, float thickness, glm::vec4 color, glm::vec3 up, float depth,
         float extend) {
    const glm::vec3 axis = b - a;
    const float length = glm::length(axis);
    if (length < 1e-6f) return;
    const glm::vec3 x = axis / length;
    // Removing the part of `up` that runs along the bar leaves the direction square to it, so `up`
    // only has to be roughly right.
    glm::vec3 z = up - x * glm::dot(up, x);
    if (glm::length(z) < 1e-6f) z = glm::abs(x.y) < 0.9f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
    z = glm::normalize(z);
    // This order of the cross product keeps the frame right-handed, with thickness along y and
    // depth along z.
    const glm::vec3 y = glm::cross(z, x);
    glm::mat4 place(1.0f);
    place[0] = glm::vec4(x, 0);
    place[1] = glm::vec4(y, 0);
    place[2] = glm::vec4(z, 0);
    place[3] = glm::vec4((a + b) * 0.5f, 1);
    // The extension is added at both ends. A bar of length 1 and thickness 0.2 with extend 0.5
    // becomes 1.2 long: each end gains half a thickness, enough to fill a right-angled corner with
    // its neighbour.
    Block(mesh, place, glm::vec3(length + 2.0f * extend * thickness, thickness, depth > 0 ? depth : thickness), color);
}

}  // namespace KitShapes
