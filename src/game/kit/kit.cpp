// Loading the kit's data, the shared materials and meshes, and the part interpreter.

#include <algorithm>
#include <cstdlib>

#include "game/kit/kit_internal.h"

namespace KitInternal {

State& S() {
    static State state;
    return state;
}

glm::vec4 Hex(std::string_view text, glm::vec4 fallback) {
    if (text.size() != 7 && text.size() != 9) return fallback;
    if (text[0] != '#') return fallback;
    glm::vec4 c(1.0f);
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

glm::vec4 Color(const Json& value, const Palette& palette, glm::vec4 fallback) {
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        if (!text.empty() && text[0] == '#') return Hex(text, fallback);
        // "name*0.8" darkens (or brightens) a palette colour.
        const size_t star = text.find('*');
        const std::string key = text.substr(0, star);
        auto it = palette.find(key);
        if (it == palette.end()) return fallback;
        glm::vec4 c = it->second;
        if (star != std::string::npos) {
            const float k = std::strtof(text.c_str() + star + 1, nullptr);
            c = glm::vec4(glm::clamp(glm::vec3(c) * k, 0.0f, 1.0f), c.a);
        }
        return c;
    }
    if (value.is_array() && value.size() >= 3) {
        glm::vec4 c(1.0f);
        for (size_t i = 0; i < std::min<size_t>(value.size(), 4); ++i)
            if (value[i].is_number()) c[static_cast<int>(i)] = value[i].get<float>();
        return c;
    }
    return fallback;
}

glm::vec3 Vec3(const Json& value, glm::vec3 fallback) {
    if (!value.is_array() || value.size() < 3) return fallback;
    glm::vec3 v = fallback;
    for (int i = 0; i < 3; ++i)
        if (value[static_cast<size_t>(i)].is_number()) v[i] = value[static_cast<size_t>(i)].get<float>();
    return v;
}

float Number(const Json& object, const char* key, float fallback) {
    if (!object.is_object()) return fallback;
    auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<float>() : fallback;
}

namespace {
Material* MakeMaterial(const char* name, auto setup) {
    if (auto* m = Assets::Find<Material>(name)) return m;
    auto m = std::make_unique<Material>();
    m->name = name;
    setup(*m);
    return Assets::Add(std::move(m));
}
// Effect materials want the renderer's soft dot, which only exists once it has started.
void RefreshDot(Material* m) {
    if (m && m->texture == 0 && Renderer::initialized()) m->texture = Renderer::softDotTexture();
}
}  // namespace

Material* LitMaterial() {
    return MakeMaterial("kit/Lit", [](Material&) {});
}
Material* UnlitMaterial() {
    return MakeMaterial("kit/Unlit", [](Material& m) { m.lit = false; });
}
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
Material* ShadowMaterial() {
    Material* m = MakeMaterial("kit/Shadow", [](Material& m) {
        m.lit = false;
        m.transparent = true;
        m.color = glm::vec4(0.0f, 0.0f, 0.05f, 0.55f);
    });
    RefreshDot(m);
    return m;
}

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

void BuildPart(Mesh& mesh, const Json& part, const Palette& palette, bool mirrorX) {
    using namespace KitShapes;
    if (!part.is_object()) return;
    const std::string shape = part.value("shape", std::string());
    const glm::vec4 color = Color(part.contains("color") ? part["color"] : Json(), palette);
    const glm::vec3 flip = mirrorX ? glm::vec3(-1, 1, 1) : glm::vec3(1);
    auto point = [&](const char* key) { return Vec3(part.contains(key) ? part[key] : Json()) * flip; };
    auto rot = [&]() {
        glm::vec3 e = Vec3(part.contains("rot") ? part["rot"] : Json());
        if (mirrorX) e = {e.x, -e.y, -e.z};
        return Euler(e);
    };
    const int seg = part.value("seg", 8);
    if (shape == "block") {
        Block(mesh, Place(point("at"), rot()), Vec3(part.value("size", Json()), glm::vec3(0.1f)), color);
    } else if (shape == "frustum") {
        const Json s0 = part.value("size0", Json::array({0.1, 0.1}));
        const Json s1 = part.value("size1", s0);
        auto size2 = [](const Json& s) {
            return s.is_array() && s.size() >= 2 && s[0].is_number() && s[1].is_number()
                       ? glm::vec2(s[0].get<float>(), s[1].get<float>())
                       : glm::vec2(0.1f);
        };
        Frustum(mesh, point("from"), size2(s0), point("to"), size2(s1), color, Number(part, "bevel", 0.0f));
    } else if (shape == "ellipsoid") {
        Ellipsoid(mesh, point("at"), Vec3(part.value("radii", Json()), glm::vec3(0.1f)), color, seg,
                  part.value("rings", 6), rot());
    } else if (shape == "tube") {
        const float r0 = Number(part, "r0", 0.05f);
        Tube(mesh, point("from"), point("to"), r0, Number(part, "r1", r0), color, seg);
    } else if (shape == "torus") {
        Torus(mesh, Place(point("at"), rot()), Number(part, "R", 0.2f), Number(part, "r", 0.04f), color,
              part.value("seg", 16), part.value("sides", 6), Number(part, "arc", 360.0f));
    } else if (shape == "disc") {
        Disc(mesh, Place(point("at"), rot()), Number(part, "radius", 0.2f), Number(part, "depth", 0.05f), color,
             part.value("seg", 16));
    } else if (shape == "bar") {
        Bar(mesh, point("from"), point("to"), Number(part, "thickness", 0.05f), color);
    } else if (shape == "prism") {
        std::vector<glm::vec2> outline;
        if (part.contains("outline") && part["outline"].is_array())
            for (const Json& p : part["outline"])
                if (p.is_array() && p.size() >= 2 && p[0].is_number() && p[1].is_number())
                    outline.push_back({p[0].get<float>() * flip.x, p[1].get<float>()});
        // A mirrored outline runs clockwise; turn it back.
        if (mirrorX) std::reverse(outline.begin(), outline.end());
        Prism(mesh, Place(point("at"), rot(), Vec3(part.value("scale", Json()), glm::vec3(1.0f))), outline,
              Number(part, "depth", 0.05f), color);
    } else {
        LogWarning("kit: unknown part shape '%s'", shape.c_str());
    }
}

void BuildParts(Mesh& mesh, const Json& parts, const Palette& palette) {
    if (!parts.is_array()) return;
    for (const Json& part : parts) {
        BuildPart(mesh, part, palette, false);
        if (part.is_object() && part.value("mirror", false)) BuildPart(mesh, part, palette, true);
    }
}

}  // namespace KitInternal

using namespace KitInternal;

// ---------------------------------------------------------------------------------------

const SetupItemBody* ItemAddHero::Find(std::string_view codeBody) const {
    for (const auto& e : setupItem)
        if (e.codeBody == codeBody) return &e;
    return nullptr;
}

void detail::FieldCodec<SetupItemBody>::Write(const SetupItemBody& v, Json& out, const WriteContext& context) {
    out = Json::object();
    out["codeBody"] = v.codeBody;
    out["nameBoneAdd"] = v.nameBoneAdd;
    FieldCodec<glm::vec3>::Write(v.localPoint, out["localPoint"], context);
    FieldCodec<glm::vec3>::Write(v.localAngle, out["localAngle"], context);
    FieldCodec<glm::vec3>::Write(v.localScale, out["localScale"], context);
}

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
    if (!p) return;
    p->Stop(true, true);
    p->Play(true);
}
TROLVANE_COMPONENT(PlaySparksSkis, parLeft, parRight);

// ---------------------------------------------------------------------------------------
// Loading

namespace {

std::vector<SetupItemBody> ReadFitting(const Json& list) {
    std::vector<SetupItemBody> out;
    if (!list.is_array()) return out;
    for (const Json& e : list) {
        SetupItemBody s;
        detail::FieldCodec<SetupItemBody>::Read(s, e, ReadContext{});
        out.push_back(std::move(s));
    }
    return out;
}

// Template fields: the shared defaults, then the character's own values over them.
Json MergeFields(const Json& defaults, const Json& own) {
    Json out = defaults.is_object() ? defaults : Json::object();
    if (own.is_object())
        for (const auto& [key, value] : own.items()) out[key] = value;
    return out;
}

bool LoadRosters(std::string& errors) {
    State& s = S();
    bool ok = true;

    const Json bodies = ReadJsonFile(ContentPath("kit/bodies.json"));
    if (bodies.is_object()) s.bodies = bodies;
    else {
        errors += "kit/bodies.json missing or broken\n";
        ok = false;
    }

    const Json roster = ReadJsonFile(ContentPath("kit/characters.json"));
    if (!roster.is_object() || !roster.contains("characters") || !roster["characters"].is_array()) {
        errors += "kit/characters.json missing or broken\n";
        return false;
    }
    s.templateDefaults = roster.value("templateDefaults", Json::object());
    s.presets = roster.value("presets", Json::object());
    for (const Json& c : roster["characters"]) {
        if (!c.is_object()) continue;
        KitCharacter k;
        const Json fields = MergeFields(s.templateDefaults, c.value("template", Json::object()));
        k.code = fields.value("idHero", std::string());
        k.name = c.value("name", k.code);
        k.codeBody = fields.value("codeBody", std::string("N01"));
        k.costHero = Number(fields, "costHero", 10000);
        k.noteHero = fields.value("noteHero", 0);
        if (fields.contains("iconSale") && fields["iconSale"].is_string()) k.iconSale = fields["iconSale"];
        const Json models = MergeFields(roster.value("modelDefaults", Json::object()), c.value("models", Json::object()));
        k.modelIdelStun = models.value("modelIdelStun", std::string());
        k.modelIdelWin = models.value("modelIdelWin", std::string());
        k.modelIdelLose = models.value("modelIdelLose", std::string());
        if (c.contains("listObjectHide") && c["listObjectHide"].is_array())
            for (const Json& n : c["listObjectHide"])
                if (n.is_string()) k.listObjectHide.push_back(n);
        k.heroFields = fields;
        k.look = c.value("look", Json::object());
        if (k.code.empty()) {
            errors += "kit/characters.json: a character without idHero\n";
            ok = false;
            continue;
        }
        s.characters.push_back(std::move(k));
    }
    s.chaser = roster.value("chaser", Json::object());

    const Json boards = ReadJsonFile(ContentPath("kit/boards.json"));
    if (!boards.is_object() || !boards.contains("boards") || !boards["boards"].is_array()) {
        errors += "kit/boards.json missing or broken\n";
        ok = false;
    } else {
        for (const Json& b : boards["boards"]) {
            if (!b.is_object()) continue;
            KitBoard k;
            k.code = b.value("idSkis", std::string());
            k.name = b.value("name", k.code);
            k.costSkis = Number(b, "costSkis", 10000);
            k.noteSkis = b.value("noteSkis", 0);
            if (b.contains("iconSale") && b["iconSale"].is_string()) k.iconSale = b["iconSale"];
            k.look = b.value("look", Json::object());
            s.boards.push_back(std::move(k));
        }
    }

    const Json fittings = ReadJsonFile(ContentPath("kit/fittings.json"));
    if (!fittings.is_object()) {
        errors += "kit/fittings.json missing or broken\n";
        ok = false;
    } else {
        for (const auto& [name, list] : fittings.items()) {
            if (name == "Skis") s.boardFitting = ReadFitting(list);
            s.fittings[name] = ReadFitting(list);
        }
    }

    return ok;
}

}  // namespace

namespace Kit {

bool Load() {
    State& s = S();
    if (s.loaded) return true;
    std::string errors;
    bool ok = LoadRosters(errors);
    ok = LoadClips(errors) && ok;
    // The sale badges and every other icon, as sprites the pages can name.
    for (const std::string& icon : IconNames()) IconSprite(icon);
    s.loaded = true;
    if (!ok) LogError("kit: %s", errors.c_str());
    return ok;
}

bool loaded() { return S().loaded; }

void Unload() {
    State& s = S();
    const TextureId texture = s.iconTexture;
    s = State{};
    if (texture && Renderer::initialized()) Renderer::DestroyTexture(texture);
}

const std::vector<KitCharacter>& Characters() { return S().characters; }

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

const std::vector<const AnimationClip*>& Clips() { return S().constClips; }

const std::vector<SetupItemBody>& Fitting(std::string_view name) {
    static const std::vector<SetupItemBody> none;
    auto it = S().fittings.find(name);
    return it != S().fittings.end() ? it->second : none;
}

}  // namespace Kit
