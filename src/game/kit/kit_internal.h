#pragma once
// What the kit's builders share: the loaded data, colours, shared materials and meshes.

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "game/kit/kit.h"
#include "game/kit/shapes.h"

namespace KitInternal {

// Named colours of one model ("skin", "top", …) and "#rrggbb" / "#rrggbbaa" literals.
using Palette = std::map<std::string, glm::vec4, std::less<>>;

// "#rrggbb", "#rrggbbaa", a palette name ("top", "top*0.8" darker), or [r, g, b(, a)] in
// 0..1. Absent: `fallback`; anything else logs and gives `fallback`.
glm::vec4 Color(const JsonView& value, const Palette& palette, glm::vec4 fallback = glm::vec4(1, 0, 1, 1));
glm::vec4 Hex(std::string_view text, glm::vec4 fallback = glm::vec4(1, 0, 1, 1));

// The kit's content files, named as log lines name them.
inline constexpr const char* kCharactersFile = "kit/characters.json";
inline constexpr const char* kBodiesFile = "kit/bodies.json";
inline constexpr const char* kBoardsFile = "kit/boards.json";
inline constexpr const char* kFittingsFile = "kit/fittings.json";

struct State {
    bool loaded = false;
    std::vector<KitCharacter> characters;
    std::vector<KitBoard> boards;
    Json bodies = Json::object();        // body code → proportions
    Json chaser = Json::object();        // the chaser's look and template fields
    Json templateDefaults = Json::object();
    Json presets = Json::object();       // named part lists shared by the looks
    JsonView Bodies() const { return JsonView(bodies, kBodiesFile); }
    JsonView Chaser() const { return JsonView(chaser, kCharactersFile, "chaser"); }
    JsonView Presets() const { return JsonView(presets, kCharactersFile, "presets"); }
    std::map<std::string, std::vector<SetupItemBody>, std::less<>> fittings;
    std::vector<SetupItemBody> boardFitting;
    std::vector<AnimationClip*> clips;             // for players, which take them by handle
    std::vector<const AnimationClip*> constClips;  // the same, as Kit::Clips hands them out
    std::vector<KitIcon> icons;
    TextureId iconTexture = 0;
    bool iconTextureMade = false;
    std::set<std::string, std::less<>> bodiesBuilt;  // cache keys of the bodies built so far
};
State& S();

// The shared materials: vertex-coloured and lit; vertex-coloured and unlit; additive glow
// on the renderer's soft dot; the blob shadow's darkening disc.
Material* LitMaterial();
Material* UnlitMaterial();
Material* GlowMaterial();
Material* ShadowMaterial();
Material* BlockShadowMaterial();
Material* SparkMaterial();

// A mesh asset by name, built by `build` the first time it is asked for.
Mesh* CachedMesh(const std::string& name, const std::function<void(Mesh&)>& build);
// A child object with a mesh renderer of `mesh` in the lit material.
GameObject* AddModel(GameObject* parent, const std::string& name, Mesh* mesh, Material* material = nullptr);

// Builds the primitives of a part list into `mesh` (shapes: block, frustum, ellipsoid,
// tube, torus, disc, bar, prism; "mirror": true adds the copy mirrored across x = 0).
void BuildParts(Mesh& mesh, const std::vector<JsonView>& parts, const Palette& palette);
// The same for one part.
void BuildPart(Mesh& mesh, const JsonView& part, const Palette& palette, bool mirrorX);

// The polylines of one glyph of the stroke font on a 4 × 6 grid (empty when unknown).
std::vector<std::vector<glm::vec2>> StrokeGlyph(char c);

// Body builders (bodies.cpp).
GameObject* BuildBody(const std::string& cacheKey, const JsonView& body, const JsonView& look, const std::string& name,
                      GameObject* parent);
// Loading steps (kit.cpp calls them).
bool LoadClips(std::string& errors);

}  // namespace KitInternal
