// Loading the kit's data, the shared materials and meshes, and the part interpreter.

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "game/kit/kit_internal.h"

namespace KitInternal {

// The kit's single shared state, built on the first call so that no order of static initialisation
// matters. The loaders fill it in place, the lookups in namespace Kit hand out references and
// pointers into it, and Unload swaps in an empty one.
State& S() {
    static State state;
    return state;
}

// All or nothing: a wrong length, a missing '#' or one bad digit returns the whole fallback, never
// a half-read colour. Both letter cases are accepted, and alpha stays 1 when only six digits are
// given.
glm::vec4 Hex(std::string_view text, glm::vec4 fallback) {
    if (text.size() != 7 && text.size() != 9) return fallback;
    if (text[0] != '#') return fallback;
    glm::vec4 c(1.0f);
    // Each pass reads the two digits after position i, so 7 characters give i = 0, 2, 4 and 9
    // characters add i = 6. "#ff8000" yields 255, 128 and 0, stored as 1.0, about 0.502 and 0.0 in
    // channels i / 2.
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        int v = 0;
        for (size_t k = 1; k <= 2; ++k) {
            const char ch = text[i + k];
            int d = 0;
            if (ch >= '0' && ch <= '9') d = ch - '0';
            else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
            else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
            else return fallback;
            v = v * 16 + d;
        }
        c[static_cast<int>(i / 2)] = static_cast<float>(v) / 255.0f;
    }
    return c;
}

namespace {
// Formats the replacement colour for problem reports, so the log shows which value took the place
// of the bad one.
std::string ColorText(glm::vec4 c) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "[%.2f, %.2f, %.2f, %.2f]", c.r, c.g, c.b, c.a);
    return buffer;
}
}  // namespace

// Turns any accepted spelling into a colour and always returns something usable. A null value
// takes the fallback silently, as an omitted key is normal; anything else that cannot be read is
// reported through `value` first.
glm::vec4 Color(const JsonView& value, const Palette& palette, glm::vec4 fallback) {
    const Json& j = value.json();
    if (j.is_null()) return fallback;
    if (j.is_string()) {
        const std::string text = j.get<std::string>();
        if (!text.empty() && text[0] == '#') {
            // Valid channels lie in 0 .. 1, so a negative red can only be this marker coming back.
            // It tells a malformed text apart from a real colour, which the caller's own fallback
            // could not.
            const glm::vec4 c = Hex(text, glm::vec4(-1));
            if (c.r >= 0) return c;
            value.Problem("", QuoteJson(j) + " is not #rrggbb or #rrggbbaa", ColorText(fallback));
            return fallback;
        }
        // "name*0.8" darkens (or brightens) a palette colour.
        const size_t star = text.find('*');
        // Without a star, `star` is npos and substr keeps the whole text, so plain and scaled
        // names share one lookup. Spaces are not trimmed: "red *0.8" looks for a colour named "red
        // ".
        const std::string key = text.substr(0, star);
        auto it = palette.find(key);
        if (it == palette.end()) {
            value.Problem("", QuoteJson(j) + " names no colour of the palette", ColorText(fallback));
            return fallback;
        }
        glm::vec4 c = it->second;
        if (star != std::string::npos) {
            char* end = nullptr;
            const float k = std::strtof(text.c_str() + star + 1, &end);
            // The three tests catch no number at all, text left over after it, and a factor out of
            // range. The range test is written as a negation so that NaN fails it too. The
            // unscaled palette colour is returned here, being closer to what was asked for than
            // the fallback.
            if (end == text.c_str() + star + 1 || *end != '\0' || !(k >= 0 && k <= 10)) {
                value.Problem("", QuoteJson(j) + " wants a factor 0 .. 10 after '*'", ColorText(c));
                return c;
            }
            // Only red, green and blue are scaled; alpha is kept. The clamp matters for factors
            // above 1: 0.8 * 1.5 would give 1.2 and is held at 1.
            c = glm::vec4(glm::clamp(glm::vec3(c) * k, 0.0f, 1.0f), c.a);
        }
        return c;
    }
    if (j.is_array() && (j.size() == 3 || j.size() == 4)) {
        glm::vec4 c(1.0f);
        bool ok = true;
        for (size_t i = 0; i < j.size(); ++i) {
            // Once false, `ok` stays false and cuts the rest of the expression short, so a number
            // is only extracted from an element already known to be one. With three elements,
            // alpha keeps the 1 set above.
            ok = ok && j[i].is_number() && j[i].get<double>() >= 0 && j[i].get<double>() <= 1;
            if (ok) c[static_cast<int>(i)] = j[i].get<float>();
        }
        if (ok) return c;
    }
    value.Problem("", "wants a colour (\"#rrggbb\", a palette name or [r, g, b] in 0 .. 1), not " + QuoteJson(j),
                  ColorText(fallback));
    return fallback;
}

namespace {
// The asset name is the identity: `setup` runs only when no material of that name exists, and
// every later call returns the same shared object. Assets takes ownership, so callers must not
// delete the result.
Material* MakeMaterial(const char* name, auto setup) {
    if (auto* m = Assets::Find<Material>(name)) return m;
    auto m = std::make_unique<Material>();
    m->name = name;
    setup(*m);
    return Assets::Add(std::move(m));
}
// Effect materials want the renderer's soft dot, which only exists once it has started.
void RefreshDot(Material* m) {
    // Fills only an empty texture slot. A material made before the renderer started therefore gets
    // its dot on a later request, and one that already has a texture keeps it.
    if (m && m->texture == 0 && Renderer::initialized()) m->texture = Renderer::softDotTexture();
}
}  // namespace

Material* LitMaterial() {
    return MakeMaterial("kit/Lit", [](Material&) {});
}
Material* UnlitMaterial() {
    return MakeMaterial("kit/Unlit", [](Material& m) { m.lit = false; });
}
// The dot is refreshed outside the setup function because setup runs once, possibly before the
// renderer exists, while this line runs on every request. SparkMaterial and ShadowMaterial follow
// the same pattern.
Material* GlowMaterial() {
    Material* m = MakeMaterial("kit/Glow", [](Material& m) {
        m.lit = false;
        m.transparent = true;
        m.additive = true;
        m.fog = false;
    });
    RefreshDot(m);
    return m;
}
Material* SparkMaterial() {
    Material* m = MakeMaterial("kit/Spark", [](Material& m) {
        m.lit = false;
        m.transparent = true;
        m.additive = true;
        m.color = glm::vec4(1.0f, 0.85f, 0.45f, 1.0f);
    });
    RefreshDot(m);
    return m;
}
// Blended rather than additive, since adding light could never darken the ground.
Material* ShadowMaterial() {
    Material* m = MakeMaterial("kit/Shadow", [](Material& m) {
        m.lit = false;
        m.transparent = true;
        m.color = glm::vec4(0.0f, 0.0f, 0.05f, 0.55f);
    });
    RefreshDot(m);
    return m;
}

Material* BlockShadowMaterial() {
    // No texture: the fade is in the vertex alpha of the block shadow's mesh.
    return MakeMaterial("kit/BlockShadow", [](Material& m) {
        m.lit = false;
        m.transparent = true;
        m.color = glm::vec4(0.02f, 0.02f, 0.08f, 0.78f);
    });
}

// A hit returns without calling `build`, so the name must encode everything the shape depends on;
// two different shapes under one name would both show the first. The mesh is registered only after
// it is filled, so `build` must not ask for its own name, or it would recurse without end.
Mesh* CachedMesh(const std::string& name, const std::function<void(Mesh&)>& build) {
    if (auto* mesh = Assets::Find<Mesh>(name)) return mesh;
    auto mesh = std::make_unique<Mesh>();
    mesh->name = name;
    build(*mesh);
    return Assets::Add(std::move(mesh));
}

GameObject* AddModel(GameObject* parent, const std::string& name, Mesh* mesh, Material* material) {
    GameObject* o = GameObject::Create(name, parent);
    auto& r = o->AddComponent<MeshRenderer>();
    r.mesh = mesh;
    r.material = material ? material : LitMaterial();
    return o;
}

// Adds one described part to `mesh`. Mirroring across the plane x = 0 is done on the inputs
// (points, angles, outline) instead of scaling the finished vertices by -1, which would reverse
// the triangles' winding. A part that cannot be understood is reported and leaves the mesh as it
// was.
void BuildPart(Mesh& mesh, const JsonView& part, const Palette& palette, bool mirrorX) {
    using namespace KitShapes;
    if (!part.IsObject()) {
        part.Problem("", "a part must be an object", "no part");
        return;
    }
    // Sizes in metres; segment counts bound the mesh a typo could make.
    constexpr float kSize = 10.0f;
    const std::string shape = part.Text("shape");
    const glm::vec4 color = Color(part["color"], palette);
    const glm::vec3 flip = mirrorX ? glm::vec3(-1, 1, 1) : glm::vec3(1);
    // For the mirrored twin, a point (0.2, 1, 0) becomes (-0.2, 1, 0). Sizes and radii are read
    // without the flip because they are extents, not positions.
    auto point = [&](const char* key) { return part.Vec3(key, glm::vec3(0.0f)) * flip; };
    auto rot = [&]() {
        glm::vec3 e = part.Vec3("rot", glm::vec3(0.0f));
        // A reflection in x keeps the turn about x and reverses the turns about y and z: (10, 20,
        // 30) becomes (10, -20, -30).
        if (mirrorX) e = {e.x, -e.y, -e.z};
        return Euler(e);
    };
    auto segments = [&](int fallback) { return part.Integer("seg", fallback, 3, 64); };
    auto length = [&](const char* key, float fallback) { return part.Number(key, fallback, 0.0f, kSize); };
    if (shape == "block") {
        Block(mesh, Place(point("at"), rot()), part.Vec3("size", glm::vec3(0.1f)), color);
    } else if (shape == "frustum") {
        // The far end takes the near end's size unless "size1" says otherwise, so leaving it out
        // gives a straight, untapered body. The tube's "r1" follows "r0" in the same way.
        const glm::vec2 s0 = part.Vec2("size0", glm::vec2(0.1f));
        Frustum(mesh, point("from"), s0, point("to"), part.Vec2("size1", s0), color, part.Number("bevel", 0.0f, 0.0f, 1.0f));
    } else if (shape == "ellipsoid") {
        Ellipsoid(mesh, point("at"), part.Vec3("radii", glm::vec3(0.1f)), color, segments(8), part.Integer("rings", 6, 2, 32),
                  rot());
    } else if (shape == "tube") {
        const float r0 = length("r0", 0.05f);
        Tube(mesh, point("from"), point("to"), r0, length("r1", r0), color, segments(8));
    } else if (shape == "torus") {
        Torus(mesh, Place(point("at"), rot()), length("R", 0.2f), length("r", 0.04f), color, segments(16),
              part.Integer("sides", 6, 3, 32), part.Number("arc", 360.0f, 0.0f, 360.0f));
    } else if (shape == "disc") {
        Disc(mesh, Place(point("at"), rot()), length("radius", 0.2f), length("depth", 0.05f), color, segments(16));
    } else if (shape == "bar") {
        Bar(mesh, point("from"), point("to"), length("thickness", 0.05f), color);
    } else if (shape == "prism") {
        // Negating x turns the counter-clockwise (0,0), (1,0), (0,1) into the clockwise (0,0),
        // (-1,0), (0,1). Reversing the list gives (0,1), (-1,0), (0,0), counter-clockwise again.
        std::vector<glm::vec2> outline;
        for (const JsonView& p : part.Elements("outline")) {
            const glm::vec2 v = p.AsVec2(glm::vec2(0.0f));
            outline.push_back({v.x * flip.x, v.y});
        }
        // A mirrored outline runs clockwise; turn it back.
        if (mirrorX) std::reverse(outline.begin(), outline.end());
        Prism(mesh, Place(point("at"), rot(), part.Vec3("scale", glm::vec3(1.0f))), outline, length("depth", 0.05f), color);
    } else {
        part.Problem("shape", "names no shape: " + QuoteJson(part["shape"].json()), "no part");
    }
}

// Puts all parts into one mesh, each mirrored twin right after its original. Setting "mirror" on a
// part that is already symmetric about x = 0 would lay the same surface down twice.
void BuildParts(Mesh& mesh, const std::vector<JsonView>& parts, const Palette& palette) {
    for (const JsonView& part : parts) {
        BuildPart(mesh, part, palette, false);
        if (part.Flag("mirror", false)) BuildPart(mesh, part, palette, true);
    }
}

}  // namespace KitInternal

using namespace KitInternal;

// ---------------------------------------------------------------------------------------

const SetupItemBody* ItemAddHero::Find(std::string_view codeBody) const {
    // The match is exact and case-sensitive. The pointer refers into `setupItem`, so it must not
    // be kept across a change to that list.
    for (const auto& e : setupItem)
        if (e.codeBody == codeBody) return &e;
    return nullptr;
}

// Replaces whatever `out` held and writes every field, including those at their defaults. The key
// names must match those in Read below, and ReadFitting uses the same ones for the content file.
void detail::FieldCodec<SetupItemBody>::Write(const SetupItemBody& v, Json& out, const WriteContext& context) {
    out = Json::object();
    out["codeBody"] = v.codeBody;
    out["nameBoneAdd"] = v.nameBoneAdd;
    FieldCodec<glm::vec3>::Write(v.localPoint, out["localPoint"], context);
    FieldCodec<glm::vec3>::Write(v.localAngle, out["localAngle"], context);
    FieldCodec<glm::vec3>::Write(v.localScale, out["localScale"], context);
}

// A missing key leaves that field of `v` as it was, so a partial object overrides only what it
// names. Anything but an object changes nothing.
void detail::FieldCodec<SetupItemBody>::Read(SetupItemBody& v, const Json& in, const ReadContext& context) {
    if (!in.is_object()) return;
    if (auto it = in.find("codeBody"); it != in.end()) FieldCodec<std::string>::Read(v.codeBody, *it, context);
    if (auto it = in.find("nameBoneAdd"); it != in.end()) FieldCodec<std::string>::Read(v.nameBoneAdd, *it, context);
    if (auto it = in.find("localPoint"); it != in.end()) FieldCodec<glm::vec3>::Read(v.localPoint, *it, context);
    if (auto it = in.find("localAngle"); it != in.end()) FieldCodec<glm::vec3>::Read(v.localAngle, *it, context);
    if (auto it = in.find("localScale"); it != in.end()) FieldCodec<glm::vec3>::Read(v.localScale, *it, context);
}

TROLVANE_COMPONENT(ItemAddHero, setupItem);

void PlaySparksSkis::PlayParticle(bool leftSide) {
    ParticleSystem* p = leftSide ? parLeft.Get() : parRight.Get();
    // A side with no effect assigned is skipped quietly.
    if (!p) return;
    p->Stop(true, true);
    p->Play(true);
}
TROLVANE_COMPONENT(PlaySparksSkis, parLeft, parRight);

// ---------------------------------------------------------------------------------------
// Loading

namespace {

// A bad entry is reported and dropped while the others keep their order; a value that is not a
// list gives an empty result.
std::vector<SetupItemBody> ReadFitting(const JsonView& list) {
    std::vector<SetupItemBody> out;
    if (!list.IsArray()) {
        list.Problem("", "wants a list of fittings, not " + QuoteJson(list.json()), "none");
        return out;
    }
    for (const JsonView& e : list.Elements()) {
        if (!e.IsObject()) {
            e.Problem("", "a fitting must be an object", "no fitting");
            continue;
        }
        SetupItemBody s;
        s.codeBody = e.Text("codeBody");
        s.nameBoneAdd = e.Text("nameBoneAdd");
        // The fresh entry's own defaults serve as fallbacks, so an omitted "localScale" stays at 1
        // on each axis and does not collapse to 0.
        s.localPoint = e.Vec3("localPoint", s.localPoint);
        s.localAngle = e.Vec3("localAngle", s.localAngle);
        s.localScale = e.Vec3("localScale", s.localScale);
        out.push_back(std::move(s));
    }
    return out;
}

// Template fields: the shared defaults, then the character's own values over them.
Json MergeFields(const Json& defaults, const Json& own) {
    // The merge is one level deep: an own value replaces the default whole, even when both are
    // objects. Defaults {a: 1, b: {x: 1, y: 2}} with own {b: {x: 5}} give {a: 1, b: {x: 5}},
    // without y. A side that is not an object counts as empty.
    Json out = defaults.is_object() ? defaults : Json::object();
    if (own.is_object())
        for (const auto& [key, value] : own.items()) out[key] = value;
    return out;
}

// Prices and card indexes the pages can show.
constexpr float kMaxCost = 1e9f;
constexpr int kMaxNote = 99;

// A file's root object, or nothing (logged) when the file is missing, broken or not an object.
Json ReadRoot(const char* file, const char* list, std::string& errors) {
    // A null `list` asks only for an object. On failure the caller gets an empty object, so its
    // loops find nothing and loading goes on with the next file, while the line added to `errors`
    // records the failure.
    Json root = ReadJsonFile(ContentPath(file));
    if (root.is_object() && (!list || (root.contains(list) && root[list].is_array()))) return root;
    errors += std::string(file) + (list ? std::string(" needs a \"") + list + "\" list\n" : " missing or broken\n");
    return Json::object();
}

// What is wrong with the code of a roster entry (empty when nothing): pages and saves find
// characters and boards by it, so it must be there and be unique.
template <class Entry>
std::string CodeProblem(const std::string& code, const Json& raw, const std::vector<Entry>& earlier) {
    // The raw value is quoted, not `code`, so that a number or null written in place of text shows
    // up as it stands. `earlier` holds accepted entries only, so the first entry with a code wins
    // and later ones are refused.
    if (code.empty()) return "wants the entry's code (text such as \"001\"), not " + QuoteJson(raw);
    for (const Entry& e : earlier)
        if (e.code == code) return "repeats the code " + QuoteJson(raw) + " of an earlier entry";
    return {};
}

// Fills the state from the four content files. The result is false only when a whole file could
// not be used; problems in single entries go through JsonView::Problem and do not change it.
bool LoadRosters(std::string& errors) {
    State& s = S();
    // `errors` may already hold text and is only ever appended to, so a change in its length means
    // a failure in here.
    const size_t errorsBefore = errors.size();

    // The bodies come first because each character's "codeBody" is checked against them below.
    s.bodies = ReadRoot(kBodiesFile, nullptr, errors);

    const Json roster = ReadRoot(kCharactersFile, "characters", errors);
    const JsonView rosterView(roster, kCharactersFile);
    s.templateDefaults = rosterView.Object("templateDefaults").json();
    s.presets = rosterView.Object("presets").json();
    const Json modelDefaults = rosterView.Object("modelDefaults").json();
    for (const JsonView& c : rosterView.Elements("characters")) {
        if (!c.IsObject()) {
            c.Problem("", "a character must be an object", "no character");
            continue;
        }
        KitCharacter k;
        k.source = c.path();
        // The template's own values go over the shared defaults; a bad one is named where it is.
        const Json fields = MergeFields(s.templateDefaults, c.Object("template").json());
        const JsonView f(fields, kCharactersFile, c.path() + ".template");
        // Read through Quiet() because CodeProblem reports a missing code further down, with a
        // fuller message.
        k.code = f.Quiet().Text("idHero");
        k.name = c.Text("name", k.code);
        k.codeBody = f.Text("codeBody", "N01");
        // An unknown body is reported but does not cost the character its place; `codeBody` keeps
        // the text as given.
        if (!s.bodies.contains(k.codeBody))
            f.Problem("codeBody", "names no body of " + std::string(kBodiesFile) + ": " + QuoteJson(Json(k.codeBody)),
                      "the default proportions");
        k.costHero = f.Number("costHero", 10000, 0, kMaxCost);
        k.noteHero = f.Integer("noteHero", 0, 0, kMaxNote);
        k.iconSale = f.Text("iconSale");
        const Json models = MergeFields(modelDefaults, c.Object("models").json());
        const JsonView m(models, kCharactersFile, c.path() + ".models");
        k.modelIdelStun = m.Text("modelIdelStun");
        k.modelIdelWin = m.Text("modelIdelWin");
        k.modelIdelLose = m.Text("modelIdelLose");
        for (const JsonView& n : c.Elements("listObjectHide"))
            if (std::string name = n.AsText(); !name.empty()) k.listObjectHide.push_back(std::move(name));
        k.heroFields = fields;
        k.look = c.Object("look").json();
        // Checked last, so that the other mistakes of an entry are reported in the same run even
        // when its code gets it dropped.
        if (const std::string why = CodeProblem(k.code, f["idHero"].json(), s.characters); !why.empty()) {
            f.Problem("idHero", why, "no character");
            continue;
        }
        s.characters.push_back(std::move(k));
    }
    s.chaser = rosterView.Object("chaser").json();

    const Json boards = ReadRoot(kBoardsFile, "boards", errors);
    for (const JsonView& b : JsonView(boards, kBoardsFile).Elements("boards")) {
        if (!b.IsObject()) {
            b.Problem("", "a board must be an object", "no board");
            continue;
        }
        KitBoard k;
        k.source = b.path();
        k.code = b.Quiet().Text("idSkis");
        k.name = b.Text("name", k.code);
        k.costSkis = b.Number("costSkis", 10000, 0, kMaxCost);
        k.noteSkis = b.Integer("noteSkis", 0, 0, kMaxNote);
        k.iconSale = b.Text("iconSale");
        const JsonView look = b.Object("look");
        // The clamped sizes go into the board's own fields, with the struct's defaults for missing
        // ones. `look` below is stored untouched, so code needing the deck's size should use
        // `length` and `width`: a "length" of 5 gives 2.0 here but still reads 5 there.
        k.length = look.Number("length", k.length, 0.3f, 2.0f);
        k.width = look.Number("width", k.width, 0.1f, 1.0f);
        k.look = look.json();
        if (const std::string why = CodeProblem(k.code, b["idSkis"].json(), s.boards); !why.empty()) {
            b.Problem("idSkis", why, "no board");
            continue;
        }
        s.boards.push_back(std::move(k));
    }

    const Json fittings = ReadRoot(kFittingsFile, nullptr, errors);
    for (const auto& [name, list] : JsonView(fittings, kFittingsFile).Members()) {
        // Every list is kept under its member name; "Skis" is also copied to `boardFitting`, so a
        // change to one must be made to both.
        s.fittings[name] = ReadFitting(list);
        if (name == "Skis") s.boardFitting = s.fittings[name];
    }

    return errors.size() == errorsBefore;
}

}  // namespace

namespace Kit {

// Only the first call can return false. `loaded` is set even after a failure, so later calls
// return true without reading again; Unload must come first to retry.
bool Load() {
    State& s = S();
    if (s.loaded) return true;
    std::string errors;
    bool ok = LoadRosters(errors);
    // LoadClips stands on the left of && so that it runs even when the rosters failed, and one log
    // entry covers both.
    ok = LoadClips(errors) && ok;
    // The sale badges and every other icon, as sprites the pages can name.
    for (const std::string& icon : IconNames()) IconSprite(icon);
    s.loaded = true;
    if (!ok) LogError("kit: %s", errors.c_str());
    return ok;
}

bool loaded() { return S().loaded; }

// Every reference or pointer got from Characters, FindBoard, Fitting and the like dangles after
// this call. The texture handle is copied out first, because resetting the state would lose it,
// and is destroyed only while the renderer is running.
void Unload() {
    State& s = S();
    const TextureId texture = s.iconTexture;
    s = State{};
    if (texture && Renderer::initialized()) Renderer::DestroyTexture(texture);
}

const std::vector<KitCharacter>& Characters() { return S().characters; }

// Loading refuses repeated codes, so the first match is the only one. FindBoard relies on the same
// rule.
const KitCharacter* FindCharacter(std::string_view code) {
    for (const auto& c : S().characters)
        if (c.code == code) return &c;
    return nullptr;
}

const std::vector<KitBoard>& Boards() { return S().boards; }

const KitBoard* FindBoard(std::string_view code) {
    for (const auto& b : S().boards)
        if (b.code == code) return &b;
    return nullptr;
}

const Json& ChaserFields() {
    static const Json empty = Json::object();
    const Json& c = S().chaser;
    auto it = c.find("template");
    return it != c.end() ? *it : empty;
}

const AnimationClip* FindClip(std::string_view name) {
    for (const AnimationClip* c : S().clips)
        if (c->name == name) return c;
    return nullptr;
}

// Hands out `constClips`, while FindClip walks `clips`; whatever changes the loaded clips must
// keep the two lists in step.
const std::vector<const AnimationClip*>& Clips() { return S().constClips; }

// Uses find rather than operator[], so asking for an unknown name does not add an empty list to
// the state.
const std::vector<SetupItemBody>& Fitting(std::string_view name) {
    static const std::vector<SetupItemBody> none;
    auto it = S().fittings.find(name);
    return it != S().fittings.end() ? it->second : none;
}

}  // namespace Kit
