// Character and chaser bodies: one skeleton of named bones shared by every body, the
// anatomy built from a body's proportions, clothes from its style, extras from data.

#include <algorithm>

#include "game/kit/kit_internal.h"

namespace {

using namespace KitInternal;
using namespace KitShapes;

// Hierarchy order; each entry names its parent (empty: the character's root).
struct BoneDef {
    std::string_view name;
    // The parent must stand earlier in the table: BuildBody looks it up among the bones it has
    // already made, and a later one would come back as a null pointer.
    std::string_view parent;
};
// The names are matched as text by RestPosition, BuildAnatomy and the parts in the data, and the
// final L or R picks the side, so renaming a bone means changing all of those together.
constexpr BoneDef kBones[] = {
    {"Motion", ""},           {"Hips", "Motion"},       {"Spine", "Hips"},         {"Chest", "Spine"},
    {"Neck", "Chest"},        {"Head", "Neck"},         {"BoneHead", "Head"},      {"ArmUpperL", "Chest"},
    {"ArmLowerL", "ArmUpperL"}, {"HandL", "ArmLowerL"}, {"BoneHandL", "HandL"},    {"ArmUpperR", "Chest"},
    {"ArmLowerR", "ArmUpperR"}, {"HandR", "ArmLowerR"}, {"BoneHandR", "HandR"},    {"BoneBack", "Chest"},
    {"LegUpperL", "Hips"},    {"LegLowerL", "LegUpperL"}, {"FootL", "LegLowerL"}, {"BoneShoeL", "FootL"},
    {"LegUpperR", "Hips"},    {"LegLowerR", "LegUpperR"}, {"FootR", "LegLowerR"}, {"BoneShoeR", "FootR"},
    {"BoneSkis", ""},
};
// The same 25 names as kBones, in the same order, kept in step by hand. ResetPose walks this list,
// so a bone added only to kBones would be built but never reset.
constexpr std::string_view kBoneNames[] = {
    "Motion", "Hips", "Spine", "Chest", "Neck", "Head", "BoneHead", "ArmUpperL", "ArmLowerL", "HandL", "BoneHandL",
    "ArmUpperR", "ArmLowerR", "HandR", "BoneHandR", "BoneBack", "LegUpperL", "LegLowerL", "FootL", "BoneShoeL",
    "LegUpperR", "LegLowerR", "FootR", "BoneShoeR", "BoneSkis"};

// The longest bone or part a body may have, metres.
constexpr float kMaxLength = 2.0f;

// A body's proportions in metres (content/kit/bodies.json), with a teen's defaults.
struct Proportions {
    float legUpper, legLower, ankle, hipWidth, spine, chest, chestWidth, chestDepth, waistWidth, neck;
    // Width, height and depth of the head, in that order.
    glm::vec3 head;
    float armUpper, armLower, hand, armThickness, legThickness, footLength, footWidth;
    // Height of the Hips bone above the root, with the legs straight. The defaults give 0.36 +
    // 0.34 + 0.07 = 0.77.
    float hipHeight() const { return legUpper + legLower + ankle; }
    static Proportions From(const JsonView& j) {
        Proportions p{};
        p.legUpper = j.Number("legUpper", 0.36f, 0.0f, kMaxLength);
        p.legLower = j.Number("legLower", 0.34f, 0.0f, kMaxLength);
        p.ankle = j.Number("ankle", 0.07f, 0.0f, kMaxLength);
        p.hipWidth = j.Number("hipWidth", 0.26f, 0.0f, kMaxLength);
        p.spine = j.Number("spine", 0.13f, 0.0f, kMaxLength);
        p.chest = j.Number("chest", 0.24f, 0.0f, kMaxLength);
        p.chestWidth = j.Number("chestWidth", 0.34f, 0.0f, kMaxLength);
        p.chestDepth = j.Number("chestDepth", 0.19f, 0.0f, kMaxLength);
        p.waistWidth = j.Number("waistWidth", 0.27f, 0.0f, kMaxLength);
        p.neck = j.Number("neck", 0.05f, 0.0f, kMaxLength);
        // The head is the one measure read without a range.
        p.head = j.Vec3("head", glm::vec3(0.25f, 0.26f, 0.24f));
        p.armUpper = j.Number("armUpper", 0.24f, 0.0f, kMaxLength);
        p.armLower = j.Number("armLower", 0.22f, 0.0f, kMaxLength);
        p.hand = j.Number("hand", 0.08f, 0.0f, kMaxLength);
        p.armThickness = j.Number("armThickness", 0.085f, 0.0f, kMaxLength);
        p.legThickness = j.Number("legThickness", 0.115f, 0.0f, kMaxLength);
        p.footLength = j.Number("footLength", 0.22f, 0.0f, kMaxLength);
        p.footWidth = j.Number("footWidth", 0.1f, 0.0f, kMaxLength);
        return p;
    }
};

// Offsets are from the parent bone, not from the root, so a change to one length carries
// everything below it along.
glm::vec3 RestPosition(std::string_view bone, const Proportions& p) {
    // Left is -x and right is +x. Centre bones also get 1 here, but their rules don't use it.
    const float side = bone.ends_with('L') ? -1.0f : 1.0f;
    if (bone == "Hips") return {0, p.hipHeight(), 0};
    if (bone == "Spine") return {0, 0.07f, 0};
    if (bone == "Chest") return {0, p.spine, 0};
    if (bone == "Neck") return {0, p.chest, 0};
    if (bone == "Head") return {0, p.neck, 0};
    if (bone == "BoneHead") return {0, p.head.y, 0};
    if (bone == "ArmUpperL" || bone == "ArmUpperR")
        return {side * (0.5f * p.chestWidth + 0.3f * p.armThickness), p.chest - 0.6f * p.armThickness, 0};
    // Limbs hang along -y at rest, so each joint lies one segment length below the joint before
    // it.
    if (bone == "ArmLowerL" || bone == "ArmLowerR") return {0, -p.armUpper, 0};
    if (bone == "HandL" || bone == "HandR") return {0, -p.armLower, 0};
    if (bone == "BoneHandL" || bone == "BoneHandR") return {0, -0.55f * p.hand, 0.01f};
    if (bone == "BoneBack") return {0, 0.45f * p.chest, -0.5f * p.chestDepth};
    // The leg joints sit inside the hip block: with the default width of 0.26 they are 0.0676 to
    // either side of the centre.
    if (bone == "LegUpperL" || bone == "LegUpperR") return {side * 0.26f * p.hipWidth, -0.03f, 0};
    if (bone == "LegLowerL" || bone == "LegLowerR") return {0, -p.legUpper, 0};
    if (bone == "FootL" || bone == "FootR") return {0, -p.legLower, 0};
    if (bone == "BoneShoeL" || bone == "BoneShoeR") return {0, -0.5f * p.ankle, 0.18f * p.footLength};
    // Motion and BoneSkis have no rule above and rest at their parent's origin; ResetPose relies
    // on that when it zeroes their positions.
    return {0, 0, 0};
}

// The palette a look starts from; the look's own colours go over it.
Palette MakePalette(const JsonView& look) {
    Palette pal = {
        {"skin", Hex("#e9b996")}, {"hair", Hex("#4a3020")}, {"top", Hex("#3d7fd6")},   {"top2", Hex("#ffffff")},
        {"bottom", Hex("#2f4466")}, {"shoe", Hex("#f2f2f2")}, {"sole", Hex("#33333a")}, {"eye", Hex("#1e1a24")},
        {"white", Hex("#fafafa")}, {"mouth", Hex("#9a3a3a")}, {"belt", Hex("#2a2a2a")}, {"glove", Hex("#e9b996")},
    };
    pal["glove"] = pal["skin"];
    const JsonView own = look.Object("palette");
    // A key outside the defaults becomes a new entry. That is how "lace" gets in, and BuildAnatomy
    // draws laces only when it is there.
    for (const auto& [key, value] : own.Members()) pal[key] = Color(value, pal, pal[key]);
    // Done again after the look's colours, so a look that changes only "skin" gets bare hands of
    // the same tone instead of the default one.
    if (!own.Has("glove")) pal["glove"] = pal["skin"];
    // Skirt and sock have no default above, so a missing entry means the look gave none. Filling
    // them here lets BuildAnatomy fetch both without a check.
    if (!pal.count("skirt")) pal["skirt"] = pal["bottom"];
    if (!pal.count("sock")) pal["sock"] = pal["skin"];
    return pal;
}

// The anatomy and clothes of one bone, in the bone's own space.
void BuildAnatomy(Mesh& m, std::string_view bone, const Proportions& p, const JsonView& style, const Palette& pal) {
    // at() throws on a missing name, so colours that MakePalette doesn't guarantee, such as
    // "lace", need a count() check first.
    auto c = [&](const char* name) { return pal.at(name); };
    const std::string sleeve = style.Text("sleeve", "long");
    // "long" clothes the whole leg, "shorts" part of the upper leg, "bare" none of it. "socks"
    // clothes the upper leg and colours the lower leg as sock; any other text leaves the lower leg
    // in skin.
    const std::string legs = style.Text("legs", "long");
    const bool onePiece = style.Flag("onePiece", false);
    const bool boots = style.Flag("boots", false);
    const float at = p.armThickness, lt = p.legThickness;
    // A one-piece suit takes the top's colour for hips and legs, whatever "bottom" says.
    const glm::vec4 top = c("top"), bottom = onePiece ? top : c("bottom"), skin = c("skin");
    const std::string headKey = style.Text("headColor", "skin");
    // "headColor" is a palette key, not a colour. An unknown key falls back to skin; the neck,
    // ears and nose stay in skin either way.
    const glm::vec4 headSkin = pal.count(headKey) ? pal.at(headKey) : skin;

    if (bone == "Hips") {
        Frustum(m, {0, -0.1f, 0}, {p.hipWidth, 0.85f * p.chestDepth}, {0, 0.075f, 0},
                {p.waistWidth, 0.88f * p.chestDepth}, bottom, 0.22f);
        // The belt is 4% wider than the waist, so it stands out from the cloth instead of sharing
        // its surface.
        if (style.Flag("belt", false))
            Frustum(m, {0, 0.035f, 0}, {1.04f * p.waistWidth, 0.92f * p.chestDepth}, {0, 0.08f, 0},
                    {1.04f * p.waistWidth, 0.92f * p.chestDepth}, c("belt"), 0.22f);
        // The skirt belongs to the hips and doesn't bend with the legs, hence the wide hem. With
        // the default leg it hangs 0.05 + 0.55 * 0.36 = 0.248 below the Hips bone.
        if (style.Flag("skirt", false))
            Frustum(m, {0, -0.05f - 0.55f * p.legUpper, 0}, {1.7f * p.hipWidth, 1.6f * p.chestDepth}, {0, 0.06f, 0},
                    {1.02f * p.waistWidth, 0.95f * p.chestDepth}, c("skirt"), 0.3f);
    } else if (bone == "Spine") {
        // The lower end repeats the size of the hips' top and the upper end that of the chest's
        // bottom, so the torso has no step at its joints. Change these factors in pairs.
        Frustum(m, {0, 0, 0}, {p.waistWidth, 0.88f * p.chestDepth}, {0, p.spine, 0},
                {0.92f * p.chestWidth, 0.95f * p.chestDepth}, top, 0.22f);
    } else if (bone == "Chest") {
        Frustum(m, {0, 0, 0}, {0.92f * p.chestWidth, 0.95f * p.chestDepth}, {0, 0.75f * p.chest, 0},
                {p.chestWidth, p.chestDepth}, top, 0.22f);
        // The shoulders start at the size where the piece below ends, then narrow towards the
        // neck.
        Frustum(m, {0, 0.75f * p.chest, 0}, {p.chestWidth, p.chestDepth}, {0, p.chest + 0.01f, 0},
                {0.7f * p.chestWidth, 0.78f * p.chestDepth}, top, 0.28f);
    } else if (bone == "Neck") {
        // The neck runs 0.03 past both of its ends, into chest and head, which keeps the joints
        // covered when the head turns.
        Tube(m, {0, -0.03f, 0}, {0, p.neck + 0.03f, 0}, 0.22f * p.head.x, 0.2f * p.head.x, skin, 7);
    } else if (bone == "Head") {
        const glm::vec3 h = p.head;
        // The jaw widens up to 0.3 of the head's height, where the skull takes over at the same
        // size.
        Frustum(m, {0, 0, 0.01f}, {0.72f * h.x, 0.78f * h.z}, {0, 0.3f * h.y, 0}, {h.x, h.z}, headSkin, 0.25f);
        Frustum(m, {0, 0.3f * h.y, 0}, {h.x, h.z}, {0, h.y, 0}, {0.9f * h.x, 0.88f * h.z}, headSkin, 0.3f);
        // The front of the head is at +z, half its depth from the centre: 0.12 by default. The
        // eyes, nose and mouth are placed from this plane.
        const float face = 0.5f * h.z;
        if (!style.Flag("noFace", false)) {
            for (float sx : {-1.0f, 1.0f}) {
                const glm::vec3 eye(sx * 0.21f * h.x, 0.5f * h.y, face);
                Block(m, Place(eye), {0.2f * h.x, 0.22f * h.y, 0.02f}, c("white"));
                // The pupil is as thick as the white but 0.008 further forward, so its front isn't
                // hidden in it. The sideways shift is towards the nose on both sides.
                Block(m, Place(eye + glm::vec3(-sx * 0.01f, -0.005f, 0.008f)), {0.11f * h.x, 0.15f * h.y, 0.02f},
                      c("eye"));
                // Multiplying the tilt by sx mirrors the brows, so they slope in opposite
                // directions.
                Block(m, Place(eye + glm::vec3(0, 0.16f * h.y, 0.0f), Euler({0, 0, sx * -6.0f})),
                      {0.24f * h.x, 0.045f * h.y, 0.03f}, c("hair"));
                // Ears.
                Ellipsoid(m, {sx * 0.5f * h.x, 0.47f * h.y, -0.02f}, {0.03f, 0.055f, 0.04f}, skin, 6, 4);
            }
            // The nose is skin darkened a little per channel, so that it shows against the face;
            // alpha stays as it was.
            Block(m, Place({0, 0.36f * h.y, face + 0.01f}), {0.1f * h.x, 0.16f * h.y, 0.05f}, skin * glm::vec4(0.92f, 0.88f, 0.86f, 1));
            Block(m, Place({0, 0.2f * h.y, face - 0.005f}), {0.26f * h.x, 0.04f * h.y, 0.02f}, c("mouth"));
        }
    } else if (bone == "ArmUpperL" || bone == "ArmUpperR") {
        // Only "none" bares the upper arm, while the lower arm is covered only by "long". Any
        // other value, "short" for instance, therefore gives a short sleeve. The shoulder ball
        // keeps the top's colour in every case.
        const glm::vec4 cloth = sleeve == "none" ? skin : top;
        Ellipsoid(m, {0, -0.01f, 0}, {0.62f * at, 0.6f * at, 0.62f * at}, top, 7, 5);
        Frustum(m, {0, -p.armUpper, 0}, {0.82f * at, 0.82f * at}, {0, 0.01f, 0}, {at, at}, cloth, 0.3f);
    } else if (bone == "ArmLowerL" || bone == "ArmLowerR") {
        const glm::vec4 cloth = sleeve == "long" ? top : skin;
        Frustum(m, {0, -p.armLower, 0}, {0.7f * at, 0.7f * at}, {0, 0.01f, 0}, {0.84f * at, 0.84f * at}, cloth, 0.3f);
        // The cuff is wider than the arm's end, 0.78 against 0.7 of the thickness, so it wraps
        // around the sleeve. It is skipped on shorter sleeves, where it would circle bare skin.
        if (sleeve == "long" && style.Has("cuff"))
            Frustum(m, {0, -p.armLower, 0}, {0.78f * at, 0.78f * at}, {0, -p.armLower + 0.035f, 0},
                    {0.78f * at, 0.78f * at}, Color(style["cuff"], pal, top), 0.3f);
    } else if (bone == "HandL" || bone == "HandR") {
        const float side = bone == "HandL" ? -1.0f : 1.0f;
        Ellipsoid(m, {0, -0.5f * p.hand, 0.005f}, {0.5f * at, 0.62f * p.hand, 0.58f * at}, c("glove"), 6, 5);
        // The thumb: -side moves it towards the body on both hands, and +z puts it in front.
        Ellipsoid(m, {-side * 0.35f * at, -0.35f * p.hand, 0.35f * at}, {0.18f * at, 0.3f * p.hand, 0.18f * at},
                  c("glove"), 5, 4);
    } else if (bone == "LegUpperL" || bone == "LegUpperR") {
        if (legs == "shorts") {
            // The cloth ends 0.55 of the way down, 0.198 on a default leg of 0.36. At that height
            // it is wider than the skin piece, 0.99 against 0.9, so the hem overhangs the leg.
            const float cut = 0.55f * p.legUpper;
            Frustum(m, {0, -cut, 0}, {0.99f * lt, 1.04f * lt}, {0, 0.03f, 0}, {1.08f * lt, 1.12f * lt}, bottom, 0.3f);
            Frustum(m, {0, -p.legUpper, 0}, {0.84f * lt, 0.88f * lt}, {0, -cut, 0}, {0.9f * lt, 0.94f * lt}, skin, 0.3f);
        } else {
            Frustum(m, {0, -p.legUpper, 0}, {0.86f * lt, 0.9f * lt}, {0, 0.03f, 0}, {1.05f * lt, 1.1f * lt},
                    legs == "bare" ? skin : bottom, 0.3f);
        }
    } else if (bone == "LegLowerL" || bone == "LegLowerR") {
        const glm::vec4 cloth = legs == "long" ? bottom : (legs == "socks" ? c("sock") : skin);
        Frustum(m, {0, -p.legLower, 0}, {0.68f * lt, 0.72f * lt}, {0, 0.01f, 0}, {0.86f * lt, 0.9f * lt}, cloth, 0.3f);
        // The "socks" flag is separate from legs == "socks": it adds a slightly wider tube over
        // the lowest 45% of the shin instead of colouring all of it.
        if (legs != "long" && pal.count("sock") && style.Flag("socks", false))
            Frustum(m, {0, -p.legLower, 0}, {0.72f * lt, 0.76f * lt}, {0, -0.55f * p.legLower, 0},
                    {0.76f * lt, 0.8f * lt}, c("sock"), 0.3f);
    } else if (bone == "FootL" || bone == "FootR") {
        const float len = p.footLength, w = p.footWidth, h = p.ankle + 0.02f;
        // Moves the shoe forward so that the heel is only a little behind the ankle: with a length
        // of 0.22 it runs from about -0.057 to 0.163.
        const float zc = 0.24f * len;
        Frustum(m, {0, -p.ankle + 0.02f, zc}, {w, len}, {0, -p.ankle + h, zc - 0.1f * len}, {0.86f * w, 0.6f * len},
                c("shoe"), 0.3f);
        // The sole is a little larger than the shoe and reaches 0.005 up into it, which leaves no
        // gap between them.
        Frustum(m, {0, -p.ankle, zc}, {1.06f * w, 1.04f * len}, {0, -p.ankle + 0.025f, zc}, {1.06f * w, 1.04f * len},
                c("sole"), 0.3f);
        // Boots add a shaft up the shin, sized from the leg's thickness, and take the place of
        // laces.
        if (boots)
            Frustum(m, {0, -p.ankle + 0.02f, -0.02f}, {0.95f * w, 0.5f * len}, {0, 0.16f, -0.01f},
                    {0.82f * lt, 0.86f * lt}, c("shoe"), 0.3f);
        else if (pal.count("lace"))
            Block(m, Place({0, -p.ankle + h - 0.01f, zc + 0.05f * len}, Euler({-25, 0, 0})), {0.6f * w, 0.012f, 0.3f * len},
                  c("lace"));
    }
}

// "@hero/idleMenu" → "hero/idleMenu"; `fallback` for anything else.
std::string AssetName(const JsonView& fields, const char* key, const char* fallback) {
    const std::string ref = fields.Text(key);
    // A lone "@" names nothing, so it fails the size test and is reported below; an empty
    // reference takes the fallback without a report.
    if (ref.size() > 1 && ref[0] == '@') return ref.substr(1);
    if (!ref.empty()) fields.Problem(key, "wants an asset reference \"@name\", not " + QuoteJson(Json(ref)), fallback);
    return fallback;
}

// Expands {"preset": "name"} entries from the roster's presets (each part keeps its place in
// the file for log lines). A preset naming itself stops after a few levels.
void ExpandParts(const std::vector<JsonView>& parts, const JsonView& presets, std::vector<JsonView>& out, int depth = 0) {
    for (const JsonView& part : parts) {
        if (part.Has("preset")) {
            const std::string name = part.Text("preset");
            // Entries at depths 0 to 7 may expand, so a preset that names itself is followed eight
            // times and then reported instead of recursing forever.
            if (presets.Has(name) && depth < 8) ExpandParts(presets[name].Elements(), presets, out, depth + 1);
            else part.Problem("preset", "names no preset (or presets nest too deep): " + QuoteJson(Json(name)), "no parts");
            // An entry with "preset" stands only for the preset's parts; its other fields are not
            // applied to them.
            continue;
        }
        out.push_back(part);
    }
}

// A player holding every kit clip whose name starts with `prefix`, `idle` by default. The
// clips go in its saved list, so copies of a template keep them.
Animation& AddPlayer(GameObject* root, std::string_view prefix, std::string_view idle) {
    auto& player = root->AddComponent<Animation>();
    player.animateHidden = false;  // a hidden body (the chaser far behind) is posed when shown
    for (AnimationClip* clip : S().clips) {
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        if (clip->name.rfind(prefix, 0) != 0) continue;
        player.clips.push_back(clip);
        // The idle must itself start with `prefix`; otherwise the line above skips it and no
        // default clip is set here.
        if (clip->name == idle) player.clip = clip;
    }
    // It woke before it had clips; start the idle now as it would have then.
    if (player.playAutomatically && root->activeInHierarchy()) player.Play();
    return player;
}

}  // namespace

namespace KitInternal {

GameObject* BuildBody(const std::string& cacheKey, const JsonView& bodyData, const JsonView& lookData,
                      const std::string& name, GameObject* parent) {
    // A bad value is reported the first time a model is built, not at every copy.
    const bool reported = !S().bodiesBuilt.insert(cacheKey).second;
    const JsonView body = reported ? bodyData.Quiet() : bodyData;
    const JsonView look = reported ? lookData.Quiet() : lookData;
    const Proportions p = Proportions::From(body);
    const Palette pal = MakePalette(look);
    const JsonView style = look.Object("style");
    std::vector<JsonView> parts;
    const JsonView presets = reported ? S().Presets().Quiet() : S().Presets();
    // Presets are expanded once up front, because the list is walked again for every bone.
    ExpandParts(look.Elements("parts"), presets, parts);

    GameObject* root = GameObject::Create(name, parent);
    // The string_view keys point at the literals in kBones, so they outlive the map.
    std::map<std::string_view, GameObject*> bones;
    for (const BoneDef& def : kBones) {
        GameObject* up = def.parent.empty() ? root : bones[def.parent];
        GameObject* bone = GameObject::Create(std::string(def.name), up);
        bone->transform().SetLocalPosition(RestPosition(def.name, p));
        // A cartoon head: the bone's scale enlarges the head with its hair and hats alike.
        if (def.name == "Head") bone->transform().SetLocalScale(glm::vec3(body.Number("headScale", 1.0f, 0.2f, 4.0f)));
        bones[def.name] = bone;
        // The key holds only cacheKey and the bone's name, not proportions or colours, so callers
        // must use a different cacheKey for every different body and look.
        Mesh* mesh = CachedMesh("kit/body/" + cacheKey + "/" + std::string(def.name), [&](Mesh& m) {
            BuildAnatomy(m, def.name, p, style, pal);
            for (const JsonView& part : parts) {
                // Parts are picked by exact bone name; one that names an unknown bone matches
                // nothing and is left out without a report.
                if (part.Text("bone") != def.name) continue;
                BuildPart(m, part, pal, false);
                // "mirror" adds the reflected copy on the same bone, such as a pair of things on
                // the head; "bothSides" below adds it on the opposite bone.
                if (part.Flag("mirror", false)) BuildPart(m, part, pal, true);
            }
            // Parts authored once for the left side, copied onto the right bone mirrored.
            const std::string_view n = def.name;
            if (n.ends_with('R') && n.size() > 1) {
                // HandR looks for parts on HandL, and so on. The copying goes only from left to
                // right: "bothSides" on a right-hand part has no effect.
                const std::string left = std::string(n.substr(0, n.size() - 1)) + "L";
                for (const JsonView& part : parts)
                    if (part.Text("bone") == left && part.Flag("bothSides", false)) BuildPart(m, part, pal, true);
            }
        });
        // Bones that are pure anchors, such as Motion, usually end up with no geometry and get no
        // renderer.
        if (mesh->vertexCount() > 0) {
            auto& r = bone->AddComponent<MeshRenderer>();
            r.mesh = mesh;
            r.material = LitMaterial();
        }
    }
    // Named pieces of their own (capes, a guitar on the back): separate objects so a page
    // can hide them.
    for (const JsonView& o : look.Elements("objects")) {
        // The name is also part of the mesh key below, so pieces in one look need names that
        // differ from each other and from the bones'.
        const std::string objName = o.Text("name", "Piece");
        const std::string boneName = o.Text("bone", "Chest");
        auto it = bones.find(boneName);
        if (it == bones.end()) {
            o.Problem("bone", "names no bone: " + QuoteJson(Json(boneName)), "no piece");
            continue;
        }
        std::vector<JsonView> objParts;
        ExpandParts(o.Elements("parts"), presets, objParts);
        Mesh* mesh = CachedMesh("kit/body/" + cacheKey + "/" + objName, [&](Mesh& m) { BuildParts(m, objParts, pal); });
        AddModel(it->second, objName, mesh);
    }
    return root;
}

}  // namespace KitInternal

namespace Kit {

std::span<const std::string_view> BoneNames() { return kBoneNames; }

// Climbs to the root by recursion: "Spine" gives "Motion/Hips/Spine". An unknown bone gives an
// empty string.
std::string BonePath(std::string_view bone) {
    for (const BoneDef& def : kBones) {
        if (def.name != bone) continue;
        return def.parent.empty() ? std::string(bone) : BonePath(def.parent) + "/" + std::string(bone);
    }
    return {};
}

void ResetPose(GameObject& root) {
    for (std::string_view name : kBoneNames) {
        GameObject* bone = root.Find(name);
        if (!bone) continue;
        // Identity, as glm's constructor takes w first. Scale is left alone, so an enlarged head
        // stays enlarged.
        bone->transform().SetLocalRotation(glm::quat(1, 0, 0, 0));
        // These two rest at zero on every body. The other bones' offsets depend on proportions
        // that aren't at hand here, so their positions are not restored.
        if (name == "Motion" || name == "BoneSkis") bone->transform().SetLocalPosition(glm::vec3(0.0f));
    }
}

GameObject* BuildCharacter(std::string_view code, GameObject* parent) {
    const KitCharacter* c = FindCharacter(code);
    if (!c) return nullptr;
    // The key uses the character's code, not its body's, so characters that share a body still get
    // meshes with their own look.
    GameObject* root = BuildBody("character" + c->code, S().Bodies().Object(c->codeBody),
                                 JsonView(c->look, kCharactersFile, c->source + ".look"), "Character" + c->code, parent);
    // The spare board rides on the back while the hero is on foot; the hero's own board
    // check shows it when one is owned.
    if (GameObject* back = root->Find("BoneBack")) {
        if (Mesh* board = BoardMesh("001")) {
            GameObject* spare = AddModel(back, "MeshShowSkis", board);
            // Slightly behind the BoneBack anchor, since -z is the back of the body.
            spare->transform().SetLocalPosition({0, 0.0f, -0.06f});
            spare->transform().SetLocalRotation(KitShapes::Euler({-82, 0, 0}));
            spare->transform().SetLocalScale(glm::vec3(0.55f));
            spare->SetActive(false);
        }
    }
    // Menus show the idle; the hero's own code plays the rest by name.
    const std::string idle =
        AssetName(JsonView(c->heroFields, kCharactersFile, c->source + ".template"), "aniIdleMenu", "hero/idleMenu");
    AddPlayer(root, "hero/", idle);
    return root;
}

GameObject* BuildChaser(GameObject* parent) {
    const JsonView chaser = S().Chaser();
    const JsonView body = S().Bodies().Object(chaser.Text("codeBody", "P01"));
    // One fixed key, so every chaser shares the same meshes.
    GameObject* root = BuildBody("chaser", body, chaser.Object("look"), "Chaser", parent);
    AddPlayer(root, "chaser/", AssetName(chaser.Object("template"), "aniIdleStart", "chaser/idleStart"));
    return root;
}

GameObject* BuildCharacterPose(std::string_view code, std::string_view clipName, GameObject* parent) {
    GameObject* root = BuildCharacter(code, parent);
    if (!root) return nullptr;
    // Searches all the kit's clips, not just the "hero/" ones the player already holds. If none
    // has the name, the character is returned with its idle.
    for (AnimationClip* clip : S().clips) {
        if (clip->name != clipName) continue;
        // Poses the bones at once, so the body is right even before the player first updates.
        PoseAt(*root, *clip, 0.0f);
        if (auto* player = root->GetComponent<Animation>()) {
            player->clip = clip;
            // "hero/" clips are already in the player's list; others are added once, before Play
            // asks for the clip by name.
            if (std::find(player->clips.begin(), player->clips.end(), Ref<AnimationClip>(clip)) == player->clips.end())
                player->clips.push_back(clip);
            player->Play(clip->name);
        }
    }
    return root;
}

}  // namespace Kit
