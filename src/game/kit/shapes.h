#pragma once
// Low-poly shape builders for the kit's models. Each appends flat-shaded triangles to a
// Mesh; every shape is convex or made of convex pieces, so each face is wound away from
// the piece's own centre. Lengths in metres, angles in degrees, colours 0..1 RGBA.

#include <span>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/render/render.h"

namespace KitShapes {

// A rotation from Euler angles in degrees, in the engine's order (z, then x, then y).
glm::quat Euler(glm::vec3 degrees);
// The shortest rotation turning unit vector `from` onto unit vector `to`.
glm::quat FromTo(glm::vec3 from, glm::vec3 to);
// A placement matrix: translate · rotate · scale.
glm::mat4 Place(glm::vec3 position, glm::quat rotation = glm::quat(1, 0, 0, 0), glm::vec3 scale = glm::vec3(1));

// One flat triangle facing away from `inside`.
void Triangle(Mesh& mesh, glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 inside, glm::vec4 color);
// A convex planar polygon (3+ corners in order) facing away from `inside`.
void Polygon(Mesh& mesh, std::span<const glm::vec3> corners, glm::vec3 inside, glm::vec4 color);

// A box of `size` placed by `place` (its centre at the placement's origin).
void Block(Mesh& mesh, const glm::mat4& place, glm::vec3 size, glm::vec4 color);
// A block from a bottom rectangle to a top rectangle (sizes along x and z), both centred
// on their points: a tapered limb or torso piece. `bevel` (0..0.45) cuts the vertical edges.
void Frustum(Mesh& mesh, glm::vec3 bottom, glm::vec2 bottomSize, glm::vec3 top, glm::vec2 topSize,
             glm::vec4 color, float bevel = 0.0f);
// An ellipsoid with radii along its own axes, turned by `rotation`.
void Ellipsoid(Mesh& mesh, glm::vec3 center, glm::vec3 radii, glm::vec4 color, int segments = 8, int rings = 6,
               glm::quat rotation = glm::quat(1, 0, 0, 0));
// A capped cylinder (a cone when a radius is 0) from point a to point b.
void Tube(Mesh& mesh, glm::vec3 a, glm::vec3 b, float radiusA, float radiusB, glm::vec4 color, int segments = 8);
// A ring lying in the x-y plane of `place` (its axis along local z): `majorRadius` to the
// tube's centre, `minorRadius` of the tube, over `arcDegrees` starting at +x.
void Torus(Mesh& mesh, const glm::mat4& place, float majorRadius, float minorRadius, glm::vec4 color,
           int segments = 16, int sides = 6, float arcDegrees = 360.0f);
// A flat disc of `depth` along local z (a coin, a wheel), placed by `place`.
void Disc(Mesh& mesh, const glm::mat4& place, float radius, float depth, glm::vec4 color, int segments = 16);
// A 2D outline (counter-clockwise in x-y, simple, convex or not) extruded `depth` along
// local z, centred on z = 0, placed by `place`.
void Prism(Mesh& mesh, const glm::mat4& place, std::span<const glm::vec2> outline, float depth, glm::vec4 color);
// A bar of section `thickness` × `depth` (depth along `up`; 0: square) from a to b (letter
// strokes, frames), reaching `extend` × thickness past each end so joined bars close their
// corners.
void Bar(Mesh& mesh, glm::vec3 a, glm::vec3 b, float thickness, glm::vec4 color, glm::vec3 up = glm::vec3(0, 0, 1),
         float depth = 0.0f, float extend = 0.5f);

// Triangulates a simple polygon (counter-clockwise) by ear clipping; indices into `outline`.
std::vector<int> Triangulate(std::span<const glm::vec2> outline);

}  // namespace KitShapes
