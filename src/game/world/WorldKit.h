#pragma once
// The city's kit of procedural low-poly pieces: track beds and rails, platforms and tunnels,
// barriers, trains with roofs and ramps, side walls, buildings and props, and the far-city
// backdrop (the pick-ups are the kit's models). Each piece is one shared mesh asset, built on first use,
// so every renderer of a piece draws in one instanced call.

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/core.h"
#include "platform/render/render.h"

namespace WorldKit {

// Sizes the pieces are built to, in world units (the lanes are 5 apart).
inline constexpr float kLaneSpacing = 5;
inline constexpr float kTrainWidth = 4.2f;
inline constexpr float kTrainRoof = 6.2f;    // height of a train roof the hero can run on
inline constexpr float kCarLength = 20;      // one car; cars are coupled 0.6 apart
inline constexpr float kCarGap = 0.6f;
inline constexpr float kRampLength = 14;     // a ramp rises from the ground to a roof
inline constexpr float kSideWall = 8.6f;     // x of the walls beside the outer lanes
inline constexpr float kTunnelHeight = 12;

// The colours of a district (sRGB 0..1, as the renderer takes them).
struct Palette {
    std::string style = "oldtown";  // harbour, oldtown, downtown, bonus
    glm::vec4 ground{0.45f, 0.45f, 0.42f, 1};
    glm::vec4 gravel{0.42f, 0.38f, 0.34f, 1};
    glm::vec4 sleeper{0.36f, 0.25f, 0.17f, 1};
    glm::vec4 rail{0.62f, 0.62f, 0.66f, 1};
    glm::vec4 wall{0.62f, 0.6f, 0.56f, 1};
    glm::vec4 accent{0.9f, 0.35f, 0.2f, 1};
    glm::vec4 roof{0.45f, 0.22f, 0.18f, 1};
    glm::vec4 window{1.0f, 0.86f, 0.55f, 1};
    std::vector<glm::vec4> buildings{{0.7f, 0.4f, 0.3f, 1}};
    glm::vec4 train{0.2f, 0.45f, 0.75f, 1};
};

// Reads a palette from content ({"style": ..., "ground": [r,g,b], "buildings": [[r,g,b], ...]}).
Palette PaletteFromJson(const JsonView& json);

// Shared materials: vertex-coloured and lit; unlit glowing (windows, lamps, signs); the
// backdrop (unlit, no fog, no bend).
Material* LitMaterial();
Material* GlowMaterial();
Material* BackdropMaterial();
// The lamp colours of a signal post: 0 red, 1 green, 2 yellow (unlit).
Material* SignalMaterial(int which);

// A mesh piece by name, built once: "barrierLow", "barrierHigh", "barrierBlock", "cones",
// "ramp", "car.<variant>" and "car.<variant>.lights", "lamp", "tree", "bench", "sign",
// "container.<i>", "crane", "bollard", "cloud", "signal". Null for an unknown name.
Mesh* Piece(std::string_view name);
// The glowing part of a piece ("car.moving", "lamp", "sign", "signal"), or null.
Mesh* GlowPiece(std::string_view name);

// The ground of a chunk: track beds, sleepers and rails in the three lanes, the ground beside
// them and the side walls (kind "rails"), station platforms with canopies ("platform"), a tunnel
// with its lights ("tunnel", whose glow is TunnelGlow), or the bonus road ("bonus": no rails).
Mesh* Ground(const std::string& district, const Palette& palette, const std::string& kind, float length);
Mesh* TunnelGlow(float length);

// One building of the district's style, built to a size (x width, y height, z depth), and its
// lit windows. `variant` picks the colour and shape details.
Mesh* Building(const std::string& district, const Palette& palette, int variant, glm::vec3 size);
Mesh* BuildingWindows(const std::string& district, const Palette& palette, int variant, glm::vec3 size);

// One piece of a bonus road in the district's colours (4.6 wide, 9.8 long, its top at y = 0).
Mesh* BonusTile(const std::string& district, const Palette& palette);

// The far city: a wide band of skyline silhouettes in the district's own shape (old town roofs
// and spires, harbour sheds and cranes, downtown towers; any other name a mixed city).
Mesh* Backdrop(const std::string& district = "");

// A child of `parent` that draws `mesh` with `material` at a local position and rotation.
GameObject* AddVisual(GameObject* parent, const std::string& name, Mesh* mesh, Material* material,
                      glm::vec3 localPosition, glm::vec3 eulerDegrees = glm::vec3(0.0f));

}  // namespace WorldKit
