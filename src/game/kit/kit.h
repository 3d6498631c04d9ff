#pragma once
// The kit: everything a player sees of the hero, the chaser and the pick-ups, made by our own
// code from the data in content/kit/. Nine characters and the chaser (low-poly bodies on one
// shared skeleton of named bones), their keyframed clips, ten hoverboards, the carried models
// with their fitting per body, the pick-up and marker models, the particle effects, the blob
// shadow and the icons (drawn by a small vector rasteriser into RGBA pictures).
//
// Call Kit::Load() once (after Renderer::Init when effects and icons should get textures);
// the Build* functions then make fresh object trees. Meshes and materials are shared assets
// named "kit/..."; nothing is built twice. The clips (content/kit/clips/, the animation
// module's format) are AnimationClip assets named "hero/runNormal", "chaser/run" and so on;
// they address the bones by their paths from the character's root ("Motion/Hips/Spine").

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/anim/anim.h"
#include "platform/core/core.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"

// The pick-up and marker kinds and their names (kTypeItemsNames) are the track's.
#include "game/world/WorldTypes.h"

// ---------------------------------------------------------------------------------------
// Carried-model fitting (on each carried-model template and each hoverboard)

// Where a carried model sits on one body: the bone of that body that receives it and the
// placement relative to the bone.
struct SetupItemBody {
    std::string codeBody;          // body code of the characters this entry fits, e.g. "N01"
    std::string nameBoneAdd;       // the bone (a descendant of the character) to attach to
    glm::vec3 localPoint{0.0f};    // position relative to the bone, metres
    glm::vec3 localAngle{0.0f};    // Euler angles relative to the bone, degrees
    glm::vec3 localScale{1.0f};    // factors on the model's own scale when scaling is asked for
};

// The fitting list of a carried-model template.
class ItemAddHero : public Component {
public:
    std::vector<SetupItemBody> setupItem;
    // The first entry for `codeBody`, or nullptr.
    const SetupItemBody* Find(std::string_view codeBody) const;
};

template <>
struct detail::FieldCodec<SetupItemBody> {
    static constexpr bool kHasRefs = false;
    static void Write(const SetupItemBody& v, Json& out, const WriteContext& context);
    static void Read(SetupItemBody& v, const Json& in, const ReadContext& context);
};

// The sparks of a hoverboard wall ride, one effect on each side of the board.
class PlaySparksSkis : public Component {
public:
    Ref<ParticleSystem> parLeft;
    Ref<ParticleSystem> parRight;
    // Restarts the effect of one side from its beginning, with its child effects.
    void PlayParticle(bool leftSide);
};

// ---------------------------------------------------------------------------------------
// Rosters

// A playable character as the character pages and the hero see it.
struct KitCharacter {
    std::string code;              // "001" … "009", the order of the information cards
    std::string name;              // short name for logs and the viewer
    std::string codeBody;          // the body its carried models fit, e.g. "N01"
    float costHero = 10000;        // price in coins
    int noteHero = 0;              // card index in heroInfoHero
    std::string iconSale;          // icon name of the sale badge, empty for none
    std::string modelIdelStun;     // clip each result-page model holds
    std::string modelIdelWin;
    std::string modelIdelLose;
    std::vector<std::string> listObjectHide;  // parts hidden while riding on the board page
    Json heroFields;               // HeroController field values in prefab form ("@clip" refs)
    Json look;                     // palette, style and extra parts of the model
    std::string source;            // its entry in kit/characters.json ("characters[3]"), for log lines
};

// A hoverboard as the board page sees it.
struct KitBoard {
    std::string code;              // "001" … "010"
    std::string name;
    float costSkis = 10000;
    int noteSkis = 0;              // card index in heroInfoHoverboard
    std::string iconSale;
    float length = 0.75f;          // the deck, metres
    float width = 0.24f;
    Json look;
    std::string source;            // its entry in kit/boards.json ("boards[3]")
};

// The carried models by the names the hero attaches them under.
inline constexpr std::array<std::string_view, 7> kCarriedNames = {"Skis", "ShoeLeft", "ShoeRight", "Magnet",
                                                                  "Rocket", "Cable", "Parasol"};

// The effects the kit makes.
inline constexpr std::array<std::string_view, 9> kEffectNames = {
    "coinSparkle", "eatCoin", "eatItem", "revive", "boardCrash", "speedLines", "wallSparks", "balloonPuff",
    "letterSparkle"};

// ---------------------------------------------------------------------------------------
// An RGBA picture drawn by the kit (icons).

struct KitImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // rows from the top, 4 bytes a pixel, straight alpha
};

// One icon in the atlas: its place in pixels and in texture coordinates.
struct KitIcon {
    std::string name;
    glm::ivec4 rect{0};          // x, y, width, height in the atlas, origin top-left
    glm::vec4 uv{0.0f};          // u0, v0, u1, v1
};

namespace Kit {

// Reads content/kit and builds every mesh, material and clip. Safe to call again (does
// nothing once loaded). False, with the reasons logged, when a file is missing or broken;
// what could be read stays usable.
bool Load();
bool loaded();
// Forgets the rosters and clips (the assets stay until Assets::Clear).
void Unload();

const std::vector<KitCharacter>& Characters();
const KitCharacter* FindCharacter(std::string_view code);
const std::vector<KitBoard>& Boards();
const KitBoard* FindBoard(std::string_view code);
// The chaser's template fields (EnemyController values in prefab form).
const Json& ChaserFields();

// A kit clip by asset name ("hero/runNormal"), or nullptr.
const AnimationClip* FindClip(std::string_view name);
// Every kit clip loaded, in file order.
const std::vector<const AnimationClip*>& Clips();
// The menu graph of a character ("heroMenu/CODE"): the idle loops, trigger "TriPlay" plays
// its action once, "TriOhNo" the startle; both return to the idle. nullptr when unknown.
AnimatorController* MenuController(std::string_view code);
// Puts the bones under `root` in the pose of `clip` at `seconds` (clamped to the clip), at
// once and without a player (result-page models, film strips).
void PoseAt(GameObject& root, const AnimationClip& clip, float seconds);
// Puts every bone of a kit body back in its rest pose.
void ResetPose(GameObject& root);

// The bones every body has, in hierarchy order, and a bone's path from the body's root.
std::span<const std::string_view> BoneNames();
std::string BonePath(std::string_view bone);

// A character by code: bones with their meshes, the spare board on the back (inactive), the
// board bone, and an Animation player holding every hero clip (default: the menu idle).
// nullptr for an unknown code.
GameObject* BuildCharacter(std::string_view code, GameObject* parent = nullptr);
// The chaser, with a player of its six clips (default: its menu idle). Its body is the
// subtree of its direct children, so hiding them hides it.
GameObject* BuildChaser(GameObject* parent = nullptr);
// A result-page model: the character in the pose of `clipName` (its first key at once),
// playing that clip in a loop.
GameObject* BuildCharacterPose(std::string_view code, std::string_view clipName, GameObject* parent = nullptr);

// A hoverboard by code, with its fitting list and its wall-ride sparks.
GameObject* BuildBoard(std::string_view code, GameObject* parent = nullptr);
// The mesh of a board skin ("kit/board/001"), or nullptr.
Mesh* BoardMesh(std::string_view code);
// A carried model by its name ("ShoeLeft", "Magnet", "Rocket", "Cable", "Parasol"; "Skis"
// gives board 001), with its fitting list.
GameObject* BuildCarried(std::string_view name, GameObject* parent = nullptr);
// The fitting list of a carried model (for "Skis": every board's), empty when unknown.
const std::vector<SetupItemBody>& Fitting(std::string_view name);

// The model of a pick-up or marker kind (a kTypeItemsNames entry): an object whose child
// "Model" is the turning part. "missions" gives mission item 0 and "challenge" letter A.
// nullptr for the invisible markers and unknown names.
GameObject* BuildPickup(std::string_view kind, GameObject* parent = nullptr);
// A challenge letter 'A' … 'Z' (other characters: nullptr).
GameObject* BuildLetter(char letter, GameObject* parent = nullptr);
// The mission item models and their icon names, by index.
int MissionItemCount();
GameObject* BuildMissionItem(int index, GameObject* parent = nullptr);
std::string MissionItemIcon(int index);
// One sinking piece of the bonus road.
GameObject* BuildRoadPiece(GameObject* parent = nullptr);
// The patrol car of the menu scene (about 1.8 × 1.6 × 4 m, nose to +z, wheels on y = 0), its
// light bar in two unlit halves "LightLeft" and "LightRight"; it has no collider.
GameObject* BuildPatrolCar(GameObject* parent = nullptr);

// An effect by name (kEffectNames): an object with particle systems, not playing until
// Play(); nullptr for unknown names.
GameObject* BuildEffect(std::string_view name, GameObject* parent = nullptr);
// The blob shadow: a soft dark disc lying flat, 1 m across at scale 1.
GameObject* BuildBlobShadow(GameObject* parent = nullptr);
// The shadow of a long or square body (a train, a barrier): a dark rectangle lying flat,
// `size` (x, z) metres solid and fading out over `fade` metres around it. Darker than the blob,
// so it reads on the light and the dark ground of every district; one mesh per size.
GameObject* BuildBlockShadow(GameObject* parent, glm::vec2 size, float fade);

// ---------------------------------------------------------------------------------------
// Icons

// Every icon name: power-ups, consumables, rewards, flags of the eleven languages (in
// language order), the avatar placeholder, the sale badge and the mission items.
std::span<const std::string> IconNames();
// The eleven flag icon names in language order (English … Vietnamese).
std::span<const std::string> FlagNames();
// Draws one icon into a `size` × `size` picture; empty for an unknown name.
KitImage DrawIcon(std::string_view name, int size = 128);
// Packs every icon at `size` pixels into one square atlas (cells with a 2-pixel margin).
KitImage BuildIconAtlas(int size, std::vector<KitIcon>& icons);
// The atlas as a texture (made on first use; 0 without a renderer) and its icons.
TextureId IconTexture();
const KitIcon* FindIcon(std::string_view name);
// The icons as UI sprites named "icon/NAME" (e.g. "icon/powerup/magnet", "icon/flag/ja"),
// 128 pixels square; Kit::Load makes them, so prefabs can name them as "@icon/NAME".
Sprite* IconSprite(std::string_view name);

}  // namespace Kit
