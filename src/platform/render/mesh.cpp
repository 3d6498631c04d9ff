// Mesh builders: flat-shaded low-poly pieces appended to one mesh.

#include <algorithm>
#include <cmath>

#include <glm/gtc/constants.hpp>

#include "platform/render/render_internal.h"

// Builds triangle meshes in parallel arrays of positions, normals, colours and uvs plus an index
// list. Boxes and planes are grids whose cells share vertices, while spheres and cylinders are
// made of separate flat triangles; both kinds go through AddVertex and AddTriangle. The methods
// that change the arrays also call MarkChanged, so code that edits the arrays directly has to do
// that itself. PackRgba stands apart: it rounds a colour to four bytes with red lowest, so opaque
// red gives 0xFF0000FF.
uint32_t PackRgba(glm::vec4 color) {
    const glm::vec4 c = glm::clamp(color, 0.0f, 1.0f) * 255.0f + 0.5f;
    return static_cast<uint32_t>(c.r) | (static_cast<uint32_t>(c.g) << 8) | (static_cast<uint32_t>(c.b) << 16) |
           (static_cast<uint32_t>(c.a) << 24);
}

namespace {

// Pads the optional arrays so every vertex has all four attributes.
void PadAttributes(Mesh& m) {
    // The number of positions decides the vertex count. Missing entries become a zero normal,
    // white and a zero uv; entries already there are kept.
    const size_t n = m.positions.size();
    if (m.normals.size() < n) m.normals.resize(n, glm::vec3(0.0f));
    if (m.colors.size() < n) m.colors.resize(n, glm::vec4(1.0f));
    if (m.uvs.size() < n) m.uvs.resize(n, glm::vec2(0.0f));
}

// A flat triangle wound so that its face looks away from `inside`; degenerate ones are dropped.
void AddFlatTriangle(Mesh& m, glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 inside, glm::vec4 color) {
    glm::vec3 n = glm::cross(b - a, c - a);
    const float len = glm::length(n);
    // The length is twice the triangle's area, so this drops collapsed triangles before the
    // division.
    if (len < 1e-9f) return;
    n /= len;
    // The test compares the normal with the direction from the inside point to the triangle's
    // middle. Swapping b and c reverses the winding, and the normal must be negated with it or the
    // two would disagree.
    if (glm::dot(n, (a + b + c) / 3.0f - inside) < 0) {
        std::swap(b, c);
        n = -n;
    }
    // Every triangle gets three vertices of its own; sharing them would force neighbouring faces
    // to share a normal.
    const uint32_t i = m.AddVertex(a, n, color, {0, 0});
    m.AddVertex(b, n, color, {1, 0});
    m.AddVertex(c, n, color, {1, 1});
    m.AddTriangle(i, i + 1, i + 2);
}

// A grid over the rectangle centre ± u ± v, facing cross(u, v).
void AddGrid(Mesh& m, glm::vec3 center, glm::vec3 u, glm::vec3 v, glm::vec4 color, int segU, int segV) {
    segU = std::max(segU, 1);
    segV = std::max(segV, 1);
    // u and v must be non-zero and not parallel, since a zero cross product cannot be normalised.
    const glm::vec3 normal = glm::normalize(glm::cross(u, v));
    // Taken before any vertex is added, so the grid's indices skip what the mesh already holds.
    const auto base = static_cast<uint32_t>(m.positions.size());
    for (int j = 0; j <= segV; ++j) {
        for (int i = 0; i <= segU; ++i) {
            const float fu = static_cast<float>(i) / static_cast<float>(segU);
            const float fv = static_cast<float>(j) / static_cast<float>(segV);
            // Maps 0..1 to -1..1, so two segments along u give points at -u, 0 and +u.
            m.AddVertex(center + u * (fu * 2 - 1) + v * (fv * 2 - 1), normal, color, {fu, fv});
        }
    }
    // A row has one vertex more than it has cells. With segU 2 and segV 1 there are 6 vertices,
    // and the first cell becomes triangles 0, 1, 4 and 0, 4, 3.
    const auto row = static_cast<uint32_t>(segU + 1);
    for (int j = 0; j < segV; ++j) {
        for (int i = 0; i < segU; ++i) {
            const uint32_t a = base + static_cast<uint32_t>(j) * row + static_cast<uint32_t>(i);
            m.AddTriangle(a, a + 1, a + row + 1);
            m.AddTriangle(a, a + row + 1, a + row);
        }
    }
}

}  // namespace

Mesh::~Mesh() { ReleaseMeshGpu(gpu_); }

uint32_t Mesh::AddVertex(glm::vec3 position, glm::vec3 normal, glm::vec4 color, glm::vec2 uv) {
    // Padding comes first so that the new normal, colour and uv land at the same index as the new
    // position, even when positions were filled by hand.
    PadAttributes(*this);
    positions.push_back(position);
    normals.push_back(normal);
    colors.push_back(color);
    uvs.push_back(uv);
    MarkChanged();
    return static_cast<uint32_t>(positions.size() - 1);
}

// The indices are not checked; they must name vertices of this mesh.
void Mesh::AddTriangle(uint32_t a, uint32_t b, uint32_t c) {
    indices.push_back(a);
    indices.push_back(b);
    indices.push_back(c);
    MarkChanged();
}

void Mesh::AddQuad(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, glm::vec4 color) {
    // The normal comes from a, b and d only, so c should lie in their plane. The corners run
    // counterclockwise as seen from the front.
    glm::vec3 n = glm::cross(b - a, d - a);
    const float len = glm::length(n);
    // A collapsed quad is kept with an upward normal, unlike a flat triangle, which is dropped.
    n = len > 1e-9f ? n / len : glm::vec3(0, 1, 0);
    const uint32_t i = AddVertex(a, n, color, {0, 0});
    AddVertex(b, n, color, {1, 0});
    AddVertex(c, n, color, {1, 1});
    AddVertex(d, n, color, {0, 1});
    AddTriangle(i, i + 1, i + 2);
    AddTriangle(i, i + 2, i + 3);
}

void Mesh::AddBox(glm::vec3 center, glm::vec3 size, glm::vec4 color, glm::ivec3 segments) {
    // The faces share no vertices, so edges stay hard: with one segment per axis the box has 24
    // vertices and 12 triangles.
    const glm::vec3 h = size * 0.5f;
    const glm::vec3 x(h.x, 0, 0), y(0, h.y, 0), z(0, 0, h.z);
    // Each face's two axes are ordered so that their cross product points out of the box.
    AddGrid(*this, center + x, y, z, color, segments.y, segments.z);
    // The segment counts swap along with the axes, so neighbouring faces are split alike on their
    // common edge.
    AddGrid(*this, center - x, z, y, color, segments.z, segments.y);
    AddGrid(*this, center + y, z, x, color, segments.z, segments.x);
    AddGrid(*this, center - y, x, z, color, segments.x, segments.z);
    AddGrid(*this, center + z, x, y, color, segments.x, segments.y);
    AddGrid(*this, center - z, y, x, color, segments.y, segments.x);
}

void Mesh::AddPlane(glm::vec3 center, glm::vec2 size, glm::vec4 color, glm::ivec2 segments) {
    // z comes before x because their cross product is +y, which makes the plane face up. The y
    // parts of size and segments therefore run along z.
    AddGrid(*this, center, glm::vec3(0, 0, size.y * 0.5f), glm::vec3(size.x * 0.5f, 0, 0), color, segments.y,
            segments.x);
}

void Mesh::AddSphere(glm::vec3 center, float radius, glm::vec4 color, int segments, int rings) {
    // Fewer than 3 segments or 2 rings would enclose no volume.
    segments = std::max(segments, 3);
    rings = std::max(rings, 2);
    auto point = [&](int ring, int seg) {
        // The poles exactly, so their rings make triangles, not slivers.
        if (ring == 0) return center + glm::vec3(0, radius, 0);
        if (ring == rings) return center - glm::vec3(0, radius, 0);
        // theta runs from 0 at the top pole to pi at the bottom one, and phi goes round the y
        // axis.
        const float theta = glm::pi<float>() * static_cast<float>(ring) / static_cast<float>(rings);
        const float phi = glm::two_pi<float>() * static_cast<float>(seg) / static_cast<float>(segments);
        return center + radius * glm::vec3(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
    };
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            const glm::vec3 a = point(r, s), b = point(r, s + 1), c = point(r + 1, s + 1), d = point(r + 1, s);
            // In the top ring a and b are both the pole, and in the bottom ring c and d are, so
            // each of those rings needs one triangle per segment. 8 segments and 4 rings give 8 *
            // (2 * 4 - 2) = 48 triangles.
            if (r > 0) AddFlatTriangle(*this, a, b, c, center, color);
            if (r < rings - 1) AddFlatTriangle(*this, a, c, d, center, color);
        }
    }
}

void Mesh::AddCylinder(glm::vec3 center, float radiusBottom, float radiusTop, float height, glm::vec4 color,
                       int segments) {
    segments = std::max(segments, 3);
    const glm::vec3 bottom = center - glm::vec3(0, height * 0.5f, 0);
    const glm::vec3 top = center + glm::vec3(0, height * 0.5f, 0);
    for (int s = 0; s < segments; ++s) {
        const float a0 = glm::two_pi<float>() * static_cast<float>(s) / static_cast<float>(segments);
        const float a1 = glm::two_pi<float>() * static_cast<float>(s + 1) / static_cast<float>(segments);
        const glm::vec3 d0(std::cos(a0), 0, std::sin(a0)), d1(std::cos(a1), 0, std::sin(a1));
        const glm::vec3 b0 = bottom + d0 * radiusBottom, b1 = bottom + d1 * radiusBottom;
        const glm::vec3 t0 = top + d0 * radiusTop, t1 = top + d1 * radiusTop;
        // The sides are turned away from the centre. A radiusTop of 0 makes a cone: t0 and t1
        // coincide, so the second side triangle and the top cap are dropped as degenerate.
        AddFlatTriangle(*this, b0, b1, t1, center, color);
        AddFlatTriangle(*this, b0, t1, t0, center, color);
        AddFlatTriangle(*this, bottom, b1, b0, top, color);   // faces down, away from the top
        AddFlatTriangle(*this, top, t0, t1, bottom, color);   // faces up
    }
}

void Mesh::AddMesh(const Mesh& other, const glm::mat4& place) {
    // Appending a mesh to itself would grow the arrays the loop is reading, and the loop would
    // never reach the end, so it works from a copy.
    if (&other == this) {
        const Mesh copy = other;
        AddMesh(copy, place);
        return;
    }
    PadAttributes(*this);
    const auto base = static_cast<uint32_t>(positions.size());
    // The inverse transpose keeps normals at right angles to their faces under uneven scaling. The
    // placement must be invertible, so no axis may be scaled to zero.
    const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(place)));
    const bool mirrored = glm::determinant(glm::mat3(place)) < 0;
    for (size_t i = 0; i < other.positions.size(); ++i) {
        positions.push_back(glm::vec3(place * glm::vec4(other.positions[i], 1.0f)));
        // Attributes the other mesh lacks get the same defaults as in PadAttributes, and a zero
        // normal stays zero instead of being divided by its length.
        glm::vec3 n = i < other.normals.size() ? normalMatrix * other.normals[i] : glm::vec3(0.0f);
        const float len = glm::length(n);
        normals.push_back(len > 1e-9f ? n / len : n);
        colors.push_back(i < other.colors.size() ? other.colors[i] : glm::vec4(1.0f));
        uvs.push_back(i < other.uvs.size() ? other.uvs[i] : glm::vec2(0.0f));
    }
    // Leftover indices that do not make a full triangle are ignored: 7 indices give two triangles.
    for (size_t i = 0; i + 2 < other.indices.size(); i += 3) {
        const uint32_t a = base + other.indices[i], b = base + other.indices[i + 1], c = base + other.indices[i + 2];
        // A mirroring placement turns the faces inside out unless the winding flips too.
        if (mirrored) AddTriangle(a, c, b);
        else AddTriangle(a, b, c);
    }
    // Needed for a mesh with vertices but no triangles, where AddTriangle never runs.
    MarkChanged();
}

void Mesh::Tint(glm::vec4 tint) {
    PadAttributes(*this);
    // The tint multiplies alpha too, and repeated calls add up: 0.5 applied twice leaves 0.25.
    // Vertices without a colour were padded white and so take the tint as it is.
    for (auto& c : colors) c *= tint;
    MarkChanged();
}

void Mesh::Clear() {
    positions.clear();
    normals.clear();
    colors.clear();
    uvs.clear();
    indices.clear();
    MarkChanged();
}

glm::vec3 Mesh::boundsMin() const {
    // An empty mesh reports zero for both bounds, the same as a single point at the origin.
    // Vertices that no triangle uses still count.
    if (positions.empty()) return glm::vec3(0.0f);
    glm::vec3 m = positions[0];
    for (const auto& p : positions) m = glm::min(m, p);
    return m;
}

glm::vec3 Mesh::boundsMax() const {
    if (positions.empty()) return glm::vec3(0.0f);
    glm::vec3 m = positions[0];
    for (const auto& p : positions) m = glm::max(m, p);
    return m;
}

std::unique_ptr<Mesh> Mesh::Box(glm::vec3 size, glm::vec4 color) {
    auto m = std::make_unique<Mesh>();
    m->AddBox(glm::vec3(0.0f), size, color);
    return m;
}

std::unique_ptr<Mesh> Mesh::Plane(glm::vec2 size, glm::ivec2 segments, glm::vec4 color) {
    auto m = std::make_unique<Mesh>();
    m->AddPlane(glm::vec3(0.0f), size, color, segments);
    return m;
}

std::unique_ptr<Mesh> Mesh::Sphere(float radius, glm::vec4 color, int segments, int rings) {
    auto m = std::make_unique<Mesh>();
    m->AddSphere(glm::vec3(0.0f), radius, color, segments, rings);
    return m;
}

std::unique_ptr<Mesh> Mesh::Cylinder(float radius, float height, glm::vec4 color, int segments) {
    auto m = std::make_unique<Mesh>();
    // Both ends get the same radius; a cone or a tapered shape needs AddCylinder itself.
    m->AddCylinder(glm::vec3(0.0f), radius, radius, height, color, segments);
    return m;
}
