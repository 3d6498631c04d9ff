// The program's scenes: the consent scene, the loading scene "LoadData" and "MainGame".

#include "app/app.h"

#include <algorithm>

#include "game/hero/HeroController.h"
#include "game/state/Modules.h"
#include "game/state/PageMainGame.h"
#include "game/state/PanelShowUseItem.h"
#include "game/world/HighItemsController.h"
#include "game/world/WorldHud.h"
#include "game/ui/CallNotifications.h"
#include "game/world/CityBuilder.h"
#include "game/world/TerrainController.h"
#include "platform/core/core.h"

namespace {
// Stands in for a scene's content until its own components exist: it names the scene and
// moves on to the next one, as the real scene does when its work is done.
class SceneStage : public Component {
public:
    std::string nextScene;
    bool background = false;
    void Start() override {
        if (nextScene.empty()) return;
        if (background) SceneManager::LoadSceneAsync(nextScene);
        else SceneManager::LoadScene(nextScene);
    }
};
TROLVANE_COMPONENT(SceneStage, nextScene, background);

// Keeps the hero in view until the camera has its own controller: the view slides with the
// hero's lane and rises with it, so a train in the middle lane does not fill the screen.
class HeroViewStandIn : public Component {
public:
    glm::vec3 offset{0, 8.5f, -13.5f};  // from the hero's lane at ground level, units
    float follow = 8;                   // how fast the view catches up, per second
    void LateUpdate() override {
        const GameObject* hero = Modules::mainCharacter.Get();
        if (!hero) return;
        const glm::vec3 h = hero->transform().position();
        const glm::vec3 target = offset + glm::vec3(h.x, 0.7f * std::max(0.0f, h.y), 0);
        const float k = std::min(1.0f, follow * Time::deltaTime);
        transform().SetPosition(glm::mix(transform().position(), target, k));
    }
};
TROLVANE_COMPONENT(HeroViewStandIn, offset, follow);

void BuildStage(const char* name, std::string next, bool background) {
    GameObject* root = GameObject::Create(name);
    auto& stage = root->AddComponent<SceneStage>();
    stage.nextScene = std::move(next);
    stage.background = background;
}
}  // namespace

void RegisterScenes(const AppOptions& options) {
    SceneManager::Register("Consent", [] {
        // The page is data; without it the program still goes on rather than wait for ever.
        if (!Prefab::LoadFile("ui/consent.json")) BuildStage("Consent", "LoadData", false);
    });
    SceneManager::Register("LoadData", [] {
        // The saved state is in the store before any object of the scene starts; the store
        // itself was opened by the program (an empty folder means "the one already open").
        GameStateStartup("");
        RegisterGameSounds();
        BuildStage("LoadData", "", true);
        // After the load the reminder is replaced, in the language just chosen.
        GameObject::Create("CallNotifications")->AddComponent<CallNotifications>().dayOfWeek =
            CallNotifications::EveryDayAt("19:00:00");
        // The city's chunk pool is built while the loading scene shows; it moves on when done.
        BuildCityLoading("MainGame");
    });
    SceneManager::Register("MainGame", [] {
        BuildStage("MainGame", "", false);
        RegisterGameSounds();  // again when the scene is started on its own
        // The page first: a swipe it reads moves the hero in the same frame.
        GameObject::Create("PageMainGame")->AddComponent<PageMainGame>();
        TerrainController* track = BuildCityMain();
        track->gameObject().AddComponent<HeroViewStandIn>();
        // The sky pool outlives the scene; the carried models and the pick-ups' HUD come first,
        // so the hero finds them.
        BuildHighItems();
        RegisterCarriedModels();
        BuildItemsHud();
        // Until the game page builds the menu scene, the hero stands at the start point.
        CreateHero();
        Dump::AddProvider("hero", [](Json& out) {
            DumpHero(out);
            DumpCarried(out["carried"]);
        });
        Dump::AddProvider("panels", &DumpPanels);
        Dump::AddProvider("highItems", &DumpHighItems);
        Dump::AddProvider("labels", [](Json& out) {
            out = {{"textCoinPlay", std::string(CaptionOps::Get(Modules::textCoinPlay.Get()))},
                   {"textXPointPlay", std::string(CaptionOps::Get(Modules::textXPointPlay.Get()))}};
        });
    });
    const int viewScene = options.viewTrackScene;
    SceneManager::Register("ViewTrack", [viewScene] { BuildTrackView(viewScene); });
}
