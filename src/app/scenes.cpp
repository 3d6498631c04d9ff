// The program's scenes: the consent scene, the loading scene "LoadData" and "MainGame".

#include "app/app.h"

#include "game/ads/Ads.h"
#include "game/hero/CameraController.h"
#include "game/hero/EnemyController.h"
#include "game/hero/HeroController.h"
#include "game/hero/HeroModels.h"
#include "game/heropage/HeroPage.h"
#include "game/kit/kit.h"
#include "game/state/Modules.h"
#include "game/state/PageMainGame.h"
#include "game/state/PanelShowUseItem.h"
#include "game/world/HighItemsController.h"
#include "game/world/WorldHud.h"
#include "game/ui/CallNotifications.h"
#include "game/ui/SettingsDialogs.h"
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

// Until the game page runs the intro: when a run starts (or goes on after a revive) the camera
// plays its run-in, after which its controller follows, and the chaser restarts after the hero.
class ChaseStandIn : public Component {
public:
    StatusGame lastStatus = StatusGame::menu;
    void Update() override {
        const StatusGame now = Modules::statusGame;
        // The camera's run-in starts with the intro (or with the run, without the page's intro).
        const bool leftMenu = lastStatus == StatusGame::menu && (now == StatusGame::start || now == StatusGame::play);
        if (leftMenu)
            if (CameraController* camera = CameraController::Main())
                if (auto* animator = camera->gameObject().GetComponent<Animator>()) animator->SetTrigger("TriPlay");
        if (now == StatusGame::play && (lastStatus == StatusGame::menu || lastStatus == StatusGame::start ||
                                        lastStatus == StatusGame::over))
            if (EnemyController* enemy = EnemyController::instance()) enemy->ReStart(false);
        lastStatus = now;
    }
};
TROLVANE_COMPONENT(ChaseStandIn, lastStatus);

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
        // Purchases paid but not granted (a crash) and owned products come back now: a grant
        // before the load would be overwritten by it.
        EnsureMonetizationObjects();
        Purchases::Restore();
        RegisterMissions();
        RegisterGameSounds();
        // After the load the reminder is replaced, in the language just chosen.
        GameObject::Create("CallNotifications")->AddComponent<CallNotifications>().dayOfWeek =
            CallNotifications::EveryDayAt("19:00:00");
        // The kit's icons are pictures the loading page registers.
        Kit::Load();
        // The city's chunk pool is built while the loading page's bar fills; it moves on when done.
        if (!Prefab::LoadFile("ui/loading.json")) BuildCityLoading("MainGame");
    });
    // Headless runs log the privacy policy's address instead of starting a browser.
    MessageSetting::openBrowser = !options.headless;
    AddUiDump();
    const bool showFps = options.showFps;
    SceneManager::Register("MainGame", [showFps] {
        RegisterGameSounds();  // again when the scene is started on its own
        RegisterMissions();
        EnsureMonetizationObjects();
        // The roster before the pages and the hero: it mends an item in use it cannot show.
        BuildHeroRoster();
        RegisterShop();
        // The page first: a swipe it reads moves the hero in the same frame.
        if (!Prefab::LoadFile("ui/main_game.json")) GameObject::Create("PageMainGame")->AddComponent<PageMainGame>();
        TerrainController* track = BuildCityMain();
        // The sky pool outlives the scene; the carried models and the pick-ups' HUD parts come
        // first, so the hero finds them.
        BuildHighItems();
        RegisterCarriedModels();
        BuildItemsHud();
        // The hero stands at the start point with the chaser behind it, and the camera shows
        // them from the front. Without the page file a root stands in for the page's
        // container, so the shadow shows.
        if (!Modules::containMainGame) Modules::containMainGame = GameObject::Create("ContainMainGame");
        if (HeroController* hero = CreateHero()) AddHeroModels(hero->gameObject());
        CreateEnemy();
        SetUpCameraController(track->gameObject());
        GameObject::Create("ChaseStandIn")->AddComponent<ChaseStandIn>();
        BuildMissionsStandIn();  // until the menu carries the missions and challenge buttons
        BindShopPage();  // the coin video and the packages on the shop page
        BuildUiDialogs(showFps);
        Dump::AddProvider("hero", [](Json& out) {
            DumpHero(out);
            DumpCarried(out["carried"]);
        });
        Dump::AddProvider("chaser", &DumpEnemy);
        Dump::AddProvider("camera", &DumpCamera);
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
