// The kit viewer: `--viewer NAME` shows one kit item (or a whole set side by side) turning on
// a stage, `--clip NAME` plays one of its clips, and `--screenshot FILE` writes the last
// frame. Headless it draws with the offscreen GL path, so the pictures need no display.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "game/kit/kit.h"
#include "platform/core/core.h"
#include "platform/render/render.h"

namespace {

// Turns its object about the vertical axis.
class ViewerTurn : public Component {
public:
    float degreesPerSecond = 25;
    float startDegrees = 0;
    void Update() override {
        transform().SetLocalEulerAngles({0, startDegrees + degreesPerSecond * static_cast<float>(Time::time), 0});
    }
};

// Keeps a clip going on the body's player: a clip played once holds its end for a moment and
// starts again, so the viewer keeps showing it.
class ViewerReplay : public Component {
public:
    std::string clipName;
    float wait = 0;
    void Update() override {
        auto* player = gameObject().GetComponent<Animation>();
        if (!player || player->IsPlaying(clipName)) return;
        wait += Time::deltaTime;
        if (wait < 0.6f) return;
        wait = 0;
        player->Play(clipName);
    }
};

// Restarts its effect every `period` seconds.
class ViewerEffect : public Component {
public:
    float period = 1.2f;
    float next = 0;
    void Update() override {
        if (static_cast<float>(Time::time) < next) return;
        next = static_cast<float>(Time::time) + period;
        std::vector<ParticleSystem*> systems;
        gameObject().GetComponentsInChildren(systems);
        for (ParticleSystem* p : systems) {
            p->Stop(false, true);
            p->Play(false);
        }
    }
};

// The box around everything drawn under `root`, in root's parent space.
bool Bounds(GameObject& root, glm::vec3& lo, glm::vec3& hi) {
    std::vector<MeshRenderer*> renderers;
    root.GetComponentsInChildren(renderers);
    bool any = false;
    const glm::mat4 toLocal = root.parent() ? root.parent()->transform().worldToLocalMatrix() : glm::mat4(1.0f);
    for (MeshRenderer* r : renderers) {
        const Mesh* mesh = r->mesh.Get();
        if (!mesh || mesh->vertexCount() == 0) continue;
        const glm::mat4 m = toLocal * r->transform().localToWorldMatrix();
        const glm::vec3 a = mesh->boundsMin(), b = mesh->boundsMax();
        for (int i = 0; i < 8; ++i) {
            const glm::vec3 corner(i & 1 ? b.x : a.x, i & 2 ? b.y : a.y, i & 4 ? b.z : a.z);
            const glm::vec3 p(m * glm::vec4(corner, 1.0f));
            lo = any ? glm::min(lo, p) : p;
            hi = any ? glm::max(hi, p) : p;
            any = true;
        }
    }
    return any;
}

// Scales and moves `item` (a child of `slot`) so it fits a cube of `size`, standing on y = 0
// or centred on the slot.
void FitInto(GameObject* slot, GameObject* item, float size, bool standOnGround = true) {
    glm::vec3 lo, hi;
    if (!Bounds(*item, lo, hi)) return;
    const glm::vec3 extent = hi - lo;
    const float k = size / std::max({extent.x, extent.y, extent.z, 1e-3f});
    item->transform().SetLocalScale(item->transform().localScale() * k);
    const glm::vec3 centre = 0.5f * (lo + hi) * k;
    item->transform().SetLocalPosition(item->transform().localPosition() * k -
                                       glm::vec3(centre.x, standOnGround ? lo.y * k : centre.y, centre.z));
    (void)slot;
}

glm::quat LookRotation(glm::vec3 dir) {
    dir = glm::normalize(dir);
    const float pitch = std::asin(std::clamp(-dir.y, -1.0f, 1.0f));
    const float yaw = std::atan2(dir.x, dir.z);
    return glm::angleAxis(yaw, glm::vec3(0, 1, 0)) * glm::angleAxis(pitch, glm::vec3(1, 0, 0));
}

struct Stage {
    GameObject* root = nullptr;
    Camera* camera = nullptr;
    glm::ivec2 window{450, 800};
};

void PlaceCamera(Stage& stage, glm::vec3 eye, glm::vec3 target, float fov) {
    stage.camera->transform().SetPosition(eye);
    stage.camera->transform().SetRotation(LookRotation(target - eye));
    stage.camera->fieldOfView = fov;
}

void BuildStageBasics(Stage& stage, glm::vec2 groundSize) {
    stage.root = GameObject::Create("ViewerStage");
    GameObject* camera = GameObject::Create("MainCamera", stage.root);
    camera->SetTag("MainCamera");
    stage.camera = &camera->AddComponent<Camera>();
    stage.camera->clearFlags = CameraClear::solidColor;
    stage.camera->backgroundColor = {0.58f, 0.72f, 0.86f, 1.0f};
    stage.camera->nearClipPlane = 0.05f;
    GameObject* light = GameObject::Create("Light", stage.root);
    light->transform().SetLocalEulerAngles({52, 150, 0});
    light->AddComponent<Light>().intensity = 0.8f;
    RenderSettings::ambientLight = {0.5f, 0.52f, 0.58f};
    if (groundSize.x <= 0) return;  // items on a wall need no floor
    auto ground = Mesh::Plane(groundSize, glm::ivec2(1), glm::vec4(0.78f, 0.8f, 0.84f, 1.0f));
    ground->name = "viewer/ground";
    Mesh* groundMesh = Assets::Add(std::move(ground));
    auto groundMaterial = std::make_unique<Material>();
    groundMaterial->name = "viewer/groundMaterial";
    GameObject* floor = GameObject::Create("Ground", stage.root);
    auto& r = floor->AddComponent<MeshRenderer>();
    r.mesh = groundMesh;
    r.material = Assets::Add(std::move(groundMaterial));
}

// One slot of a layout: an object turned to face the camera, holding an item.
GameObject* Slot(Stage& stage, glm::vec3 position, float faceDegrees, bool turning) {
    GameObject* slot = GameObject::Create("Slot", stage.root);
    slot->transform().SetLocalPosition(position);
    slot->transform().SetLocalEulerAngles({0, faceDegrees, 0});
    if (turning) {
        auto& turn = slot->AddComponent<ViewerTurn>();
        turn.startDegrees = faceDegrees;
    }
    return slot;
}

// A slot of a grid standing upright in front of the camera: `index` counts along rows from the
// top left of the picture.
GameObject* GridSlot(Stage& stage, int index, int cols, float cellX, float cellY, bool turning, float face) {
    const int c = index % cols, r = index / cols;
    return Slot(stage, {(0.5f * static_cast<float>(cols - 1) - static_cast<float>(c)) * cellX, -static_cast<float>(r) * cellY, 0},
                face, turning);
}

// Puts the camera straight in front of a grid of GridSlot cells so that all of it shows.
void FrameGrid(Stage& stage, int cols, int rows, float cellX, float cellY) {
    const float fov = 30;
    const float aspect = static_cast<float>(stage.window.x) / static_cast<float>(stage.window.y);
    const float halfH = 0.5f * static_cast<float>(rows) * cellY, halfW = 0.5f * static_cast<float>(cols) * cellX;
    const float t = std::tan(glm::radians(0.5f * fov));
    const float distance = 1.08f * std::max(halfH / t, halfW / (t * aspect));
    const glm::vec3 centre(0, -0.5f * static_cast<float>(rows - 1) * cellY, 0);
    PlaceCamera(stage, centre + glm::vec3(0, 0.12f * distance, distance), centre, fov);
}

// Plays a clip on the body's own player from `offset` seconds, or holds the pose there.
void PlayClip(GameObject* body, const std::string& clipName, float offset = 0, bool frozen = false) {
    auto* player = body->GetComponent<Animation>();
    const AnimationClip* clip = Kit::FindClip(clipName);
    if (!player || !clip || !player->Play(clipName)) {
        LogWarning("viewer: no clip %s", QuoteInput(clipName).c_str());
        return;
    }
    if (frozen) {
        player->Stop();
        Kit::PoseAt(*body, *clip, offset);
        return;
    }
    if (AnimationState* state = player->GetState(clipName)) state->time = offset;
    body->AddComponent<ViewerReplay>().clipName = clipName;
}

// Attaches a carried model by its fitting entry for `codeBody`, as the hero does.
GameObject* Attach(GameObject* body, const std::string& codeBody, GameObject* model, const std::string& name) {
    if (!model) return nullptr;
    const ItemAddHero* fit = model->GetComponent<ItemAddHero>();
    const SetupItemBody* entry = fit ? fit->Find(codeBody) : nullptr;
    GameObject* bone = entry ? body->Find(entry->nameBoneAdd) : nullptr;
    if (!bone) {
        Destroy(model);
        return nullptr;
    }
    model->SetName(name);
    model->SetParent(bone, false);
    model->transform().SetLocalPosition(entry->localPoint);
    model->transform().SetLocalEulerAngles(entry->localAngle);
    model->transform().SetLocalScale(model->transform().localScale() * entry->localScale);
    return model;
}

// Which carried models a clip shows, so that riding clips have their board and so on.
void AttachForClip(GameObject* body, const std::string& codeBody, const std::string& clip) {
    const bool skis = clip.find("Skis") != std::string::npos || clip.find("wall") != std::string::npos;
    if (skis) Attach(body, codeBody, Kit::BuildBoard("001", nullptr), "Skis");
    if (clip.find("Magnet") != std::string::npos) Attach(body, codeBody, Kit::BuildCarried("Magnet"), "Magnet");
    if (clip.find("Rocket") != std::string::npos) Attach(body, codeBody, Kit::BuildCarried("Rocket"), "Rocket");
    if (clip.find("Cable") != std::string::npos) Attach(body, codeBody, Kit::BuildCarried("Cable"), "Cable");
    if (clip.find("Power") != std::string::npos) {
        Attach(body, codeBody, Kit::BuildCarried("ShoeLeft"), "ShoeLeft");
        Attach(body, codeBody, Kit::BuildCarried("ShoeRight"), "ShoeRight");
    }
}

std::string DefaultClip(const std::string& name) { return name == "chaser" ? "chaser/idleStart" : "hero/idleMenu"; }

void ShowCharacter(Stage& stage, const std::string& code, const std::string& clip, glm::vec3 at, float face,
                   bool turning, float offset = 0, bool frozen = false) {
    GameObject* slot = Slot(stage, at, face, turning);
    GameObject* body = code == "chaser" ? Kit::BuildChaser(slot) : Kit::BuildCharacter(code, slot);
    if (!body) return;
    Kit::BuildBlobShadow(slot)->transform().SetLocalPosition({0, 0.01f, 0});
    const KitCharacter* info = Kit::FindCharacter(code);
    AttachForClip(body, info ? info->codeBody : "N01", clip);
    PlayClip(body, clip.empty() ? DefaultClip(code) : clip, offset, frozen);
}

// Every layout a NAME can ask for; false for an unknown one.
bool BuildLayout(Stage& stage, const std::string& name, const std::string& clip) {
    auto after = [&](const char* prefix) { return name.substr(std::string(prefix).size()); };
    if (name == "characters") {
        stage.window = {1600, 640};
        BuildStageBasics(stage, {14, 6});
        const auto& all = Kit::Characters();
        const float spacing = 0.78f;
        for (size_t i = 0; i < all.size(); ++i) {
            // The camera looks along -z, so +x is on the left of the picture.
            const float x = (0.5f * static_cast<float>(all.size() - 1) - static_cast<float>(i)) * spacing;
            ShowCharacter(stage, all[i].code, clip, {x, 0, 0}, 0, false, 0.37f * static_cast<float>(i));
        }
        PlaceCamera(stage, {0, 1.05f, 6.6f}, {0, 0.78f, 0}, 26);
        return true;
    }
    if (name.rfind("clips:", 0) == 0) {
        // One character in its main clips, each shown at five moments (a film strip).
        const std::string code = after("clips:");
        if (!Kit::FindCharacter(code) && code != "chaser") return false;
        // --clip may list several clips, separated by commas: one row each.
        std::vector<std::string> rows;
        for (size_t at = 0; at < clip.size();) {
            const size_t comma = std::min(clip.find(',', at), clip.size());
            if (comma > at) rows.push_back(clip.substr(at, comma - at));
            at = comma + 1;
        }
        if (rows.empty()) rows = {"hero/runNormal", "hero/jumpNormalA", "hero/downNormal", "hero/runSkis"};
        if (code == "chaser" && clip.empty()) rows = {"chaser/run", "chaser/jump", "chaser/attack"};
        const int cols = 5;
        const float cellX = 1.0f, cellY = 1.95f;
        stage.window = {1400, std::max(400, static_cast<int>(1400.0f * cellY * static_cast<float>(rows.size()) /
                                                             (cellX * cols)))};
        BuildStageBasics(stage, {0, 0});
        for (size_t r = 0; r < rows.size(); ++r) {
            const AnimationClip* c = Kit::FindClip(rows[r]);
            if (!c) return false;
            for (int k = 0; k < cols; ++k) {
                // Loops at five even steps; clips played once from the first key to the last.
                const float t = c->length * (c->wrapMode == WrapMode::loop ? static_cast<float>(k) / cols
                                                                          : static_cast<float>(k) / (cols - 1));
                const glm::vec3 at((0.5f * (cols - 1) - static_cast<float>(k)) * cellX,
                                   -static_cast<float>(r) * cellY - 0.8f, 0);
                ShowCharacter(stage, code, rows[r], at, -62, false, t, true);
            }
        }
        FrameGrid(stage, cols, static_cast<int>(rows.size()), cellX, cellY);
        return true;
    }
    if (name == "boards") {
        stage.window = {1600, 760};
        BuildStageBasics(stage, {0, 0});
        const auto& all = Kit::Boards();
        std::vector<GameObject*> slots;
        for (size_t i = 0; i < all.size(); ++i) {
            GameObject* slot = GridSlot(stage, static_cast<int>(i), 5, 1.25f, 1.0f, false, 0);
            // Lengthwise across the picture, the deck tipped up towards the camera.
            slot->transform().SetLocalEulerAngles({62, 0, 0});
            GameObject* board = Kit::BuildBoard(all[i].code, slot);
            board->transform().SetLocalEulerAngles({0, -90, 0});
            FitInto(slot, board, 1.15f, false);
        }
        FrameGrid(stage, 5, 2, 1.25f, 1.0f);
        return true;
    }
    if (name == "items" || name == "letters" || name == "carried" || name == "missions" || name == "effects") {
        std::vector<std::function<GameObject*(GameObject*)>> makers;
        std::vector<bool> faceCamera;
        if (name == "items") {
            for (std::string_view kind : kTypeItemsNames)
                if (kind != "startTunner" && kind != "endTunner")
                    makers.push_back([kind](GameObject* p) { return Kit::BuildPickup(kind, p); });
            makers.push_back([](GameObject* p) { return Kit::BuildRoadPiece(p); });
        } else if (name == "letters") {
            for (char c = 'A'; c <= 'Z'; ++c) makers.push_back([c](GameObject* p) { return Kit::BuildLetter(c, p); });
        } else if (name == "carried") {
            for (std::string_view n : kCarriedNames)
                makers.push_back([n](GameObject* p) { return Kit::BuildCarried(n, p); });
        } else if (name == "missions") {
            for (int i = 0; i < Kit::MissionItemCount(); ++i)
                makers.push_back([i](GameObject* p) { return Kit::BuildMissionItem(i, p); });
        } else {
            for (std::string_view n : kEffectNames)
                makers.push_back([n](GameObject* p) {
                    GameObject* e = Kit::BuildEffect(n, p);
                    if (e) e->AddComponent<ViewerEffect>();
                    return e;
                });
        }
        const int count = static_cast<int>(makers.size());
        const int cols = count <= 7 ? count : count <= 24 ? 6 : 7;
        const int rows = (count + cols - 1) / cols;
        const float cell = 1.5f;
        stage.window = {1500, std::max(520, static_cast<int>(1500.0f * static_cast<float>(rows) / static_cast<float>(cols)))};
        BuildStageBasics(stage, {0, 0});
        // Glows show against a night sky.
        if (name == "effects") stage.camera->backgroundColor = {0.08f, 0.1f, 0.18f, 1};
        for (int i = 0; i < count; ++i) {
            GameObject* slot = GridSlot(stage, i, cols, cell, cell, name != "effects", name == "effects" ? 0.0f : 205.0f);
            GameObject* item = makers[static_cast<size_t>(i)](slot);
            if (!item) continue;
            if (name != "effects") FitInto(slot, item, 1.1f, false);
        }
        FrameGrid(stage, cols, rows, cell, cell);
        return true;
    }
    if (name == "icons") {
        stage.window = {900, 560};
        BuildStageBasics(stage, {0, 0});
        stage.camera->backgroundColor = {0.2f, 0.24f, 0.32f, 1};
        PlaceCamera(stage, {0, 2, 5}, {0, 0, 0}, 30);
        return true;
    }
    // Single items.
    stage.window = {450, 800};
    BuildStageBasics(stage, {8, 8});
    if (name == "chaser" || name.rfind("character:", 0) == 0) {
        const std::string code = name == "chaser" ? "chaser" : after("character:");
        if (code != "chaser" && !Kit::FindCharacter(code)) return false;
        // Turning while idle; a clip is shown from three quarters to see its motion.
        ShowCharacter(stage, code, clip, {0, 0, 0}, clip.empty() ? 0.0f : -55.0f, clip.empty());
        const float h = code == "chaser" ? 1.95f : 1.55f;
        PlaceCamera(stage, {0, 0.62f * h + 0.35f, 2.35f * h + 0.6f}, {0, 0.5f * h, 0}, 40);
        return true;
    }
    GameObject* slot = Slot(stage, {0, 0.25f, 0}, 180, true);
    GameObject* item = nullptr;
    if (name.rfind("board:", 0) == 0) item = Kit::BuildBoard(after("board:"), slot);
    else if (name.rfind("item:", 0) == 0) item = Kit::BuildPickup(after("item:"), slot);
    else if (name.rfind("carried:", 0) == 0) item = Kit::BuildCarried(after("carried:"), slot);
    else if (name.rfind("letter:", 0) == 0 && name.size() == 8) item = Kit::BuildLetter(name[7], slot);
    else if (name.rfind("effect:", 0) == 0) {
        item = Kit::BuildEffect(after("effect:"), slot);
        if (item) item->AddComponent<ViewerEffect>();
    }
    if (!item) return false;
    if (name.rfind("effect:", 0) != 0) FitInto(slot, item, 1.2f);
    else stage.camera->backgroundColor = {0.08f, 0.1f, 0.18f, 1};
    PlaceCamera(stage, {0, 1.6f, 3.2f}, {0, 0.75f, 0}, 36);
    return true;
}

// The icon sheet: every icon of the atlas on a grid, drawn through the UI path.
void DrawIconSheet() {
    const TextureId texture = Kit::IconTexture();
    const glm::ivec2 size = Renderer::windowSize();
    std::vector<UiVertex> quads;
    const auto names = Kit::IconNames();
    const int cols = 8;
    const float cell = std::min(static_cast<float>(size.x) / cols, 110.0f);
    const float icon = cell * 0.86f;
    for (size_t i = 0; i < names.size(); ++i) {
        const KitIcon* info = Kit::FindIcon(names[i]);
        if (!info) continue;
        const float x = 10 + cell * static_cast<float>(i % cols) + 0.5f * (cell - icon);
        const float y = 10 + cell * static_cast<float>(i / cols) + 0.5f * (cell - icon);
        const glm::vec4 uv = info->uv;
        const UiVertex a{{x, y}, {uv.x, uv.y}}, b{{x + icon, y}, {uv.z, uv.y}}, c{{x + icon, y + icon}, {uv.z, uv.w}},
            d{{x, y + icon}, {uv.x, uv.w}};
        quads.insert(quads.end(), {a, b, c, a, c, d});
    }
    if (!quads.empty()) Renderer::DrawUi(quads.data(), quads.size(), texture);
}

}  // namespace

namespace {
// The viewer's run: its stage and frame budget, kept across host frames.
class ViewerSession final : public AppSession {
public:
    explicit ViewerSession(const AppOptions& options) : options_(options) {}
    ~ViewerSession() override {
        if (started_ && !stopped_) Stop();
    }

    // Opens the renderer and builds the stage; false (with `status`) on a bad item or clip or
    // a missing GL.
    bool Start(int& status) {
        const bool offscreen = options_.headless;
        if (offscreen && !std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);

        Engine::Reset();
        Random::InitState(options_.seed);
        // The stage decides the window size, so the layout is planned once before the renderer
        // opens and built again after (effects and icons need the renderer's textures).
        Stage plan;
        if (!Kit::Load()) LogWarning("viewer: the kit loaded with errors");
        const bool known = BuildLayout(plan, options_.viewer, options_.clip);
        Engine::Reset();
        if (!known) {
            std::fprintf(stderr, "trolvane: --viewer: unknown kit item %s\n", QuoteInput(options_.viewer).c_str());
            status = 2;
            return false;
        }
        if (!options_.clip.empty() && options_.viewer.rfind("clips:", 0) != 0 && !Kit::FindClip(options_.clip)) {
            std::fprintf(stderr, "trolvane: --clip: no clip named %s\n", QuoteInput(options_.clip).c_str());
            status = 2;
            return false;
        }

        RenderOptions render;
        render.headless = false;
        render.width = plan.window.x;
        render.height = plan.window.y;
        render.title = "Trolvane kit viewer - " + options_.viewer;
        render.vsync = !offscreen;
        if (!Renderer::Init(render)) {
            std::fprintf(stderr, "trolvane: the viewer needs a GL renderer: %s\n", Renderer::lastError().c_str());
            status = 2;
            return false;
        }
        started_ = true;
        AnimationSystem::Install();
        BuildLayout(stage_, options_.viewer, options_.clip);
        if (options_.viewer == "icons") overlay_ = Renderer::AddOverlay(DrawIconSheet);
        frames_ = options_.frames ? *options_.frames : (offscreen ? 120 : -1);
        return true;
    }

    bool Frame() override {
        if (over_ || (frames_ >= 0 && frame_ >= frames_)) {
            over_ = true;
            return false;
        }
        Engine::Frame(options_.dt);
        ++frame_;
        // The frame that saw the window close still counts; the next one is not run.
        if (Renderer::quitRequested()) over_ = true;
        return true;
    }

    int Stop() override {
        if (stopped_) return status_;
        stopped_ = true;
        if (!options_.screenshotPath.empty()) {
            if (Renderer::SaveScreenshot(options_.screenshotPath)) {
                if (!options_.quiet) std::printf("trolvane: wrote %s\n", options_.screenshotPath.c_str());
            } else {
                std::fprintf(stderr, "trolvane: could not write the screenshot %s\n",
                             QuoteInput(options_.screenshotPath).c_str());
                status_ = 1;
            }
        }
        if (overlay_ >= 0) Renderer::RemoveOverlay(overlay_);
        Engine::Reset();
        Renderer::Shutdown();
        Kit::Unload();
        return status_;
    }

    // The viewer's window paces itself on the display's swap (vsync).
    bool paced() const override { return false; }

private:
    AppOptions options_;
    Stage stage_;
    int overlay_ = -1;
    long frames_ = -1;  // frames to run; -1: until the window closes
    long frame_ = 0;
    bool started_ = false;
    bool over_ = false;
    bool stopped_ = false;
    int status_ = 0;
};
}  // namespace

std::unique_ptr<AppSession> StartViewer(const AppOptions& options, int& status) {
    auto session = std::make_unique<ViewerSession>(options);
    if (!session->Start(status)) return nullptr;
    return session;
}

int RunViewer(const AppOptions& options) {
    int status = 0;
    auto session = StartViewer(options, status);
    return session ? RunSession(*session) : status;
}
