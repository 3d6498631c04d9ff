#pragma once
// The loading scene "LoadData": the saved state is in the store, the chunk pool is built one
// chunk per physics step while a bar fills, a transition panel covers the screen and the main
// scene loads in the background. Also the animated "Loading..." text and the switch that shows
// the chunk pool only with the main page. The page is content/ui/loading.json.

#include <string>
#include <vector>

#include "platform/core/core.h"

// Registers the opponent list's object in the store when the scene wakes.
class LoadDataGame : public Component {
public:
    Ref<GameObject> listResources;  // carries the opponent list loader
    void Awake() override;
};

// The resources authored in the loading scene; registers them once the scene starts: the
// pictures below in the store (the flags in the language tables), each language's two fonts,
// and the sounds, mission items and challenge letters the loading scene has made by then.
class ListResourcesGame : public Component {
public:
    std::vector<Ref<Asset>> listIconLang;  // flag per language, in language order
    std::vector<Ref<Asset>> listIconItem;  // power-up icons in progress-panel order
    Ref<Asset> iconHeadStart, iconScoreBooster, iconAvatarNull;
    Ref<GameObject> textWaitAMoment;  // the loading scene's label
    void Start() override;
};

// What the start-up registered, for the loading scene's dump: list sizes and pictures set.
void DumpResources(Json& out);

// The loading chain: wait 1 s, build the pool (bar checked every 0.02 s), transition, next scene.
class LoadController : public Component {
public:
    std::string nameSceneLoad = "MainGame";
    Ref<GameObject> imgProgress;  // a filled image
    glm::vec4 colorStart{0.95f, 0.45f, 0.15f, 1}, colorEnd{0.2f, 0.8f, 0.35f, 1};
    Ref<GameObject> effectPanel;  // the transition panel (RunEffectPanel)
    float fill = 0;               // the bar's fill last shown, 0..1

    void Start() override;  // the scene triggers CallStart
    void CallStart();
    void CallRun();
    void CheckProgress();
    void NextScene();
};

// The transition panel: CallClose fades it in over `timeClose` seconds of real time.
class RunEffectPanel : public Component {
public:
    float timeClose = 1;  // seconds
    float runTime = -1;   // seconds since CallClose; < 0 while idle
    void CallClose();
    void Update() override;
};

// "Loading", "Loading.", "Loading..", "Loading..." cycling once a second.
class TextLoading : public Component {
public:
    Ref<GameObject> textLoading;
    std::string originText = "Loading";
    int numDots = 0;
    void Start() override { CallStart(); }
    void CallStart();
    void UpdateText();
};

// On the main page: shows the chunk pool while the page is active, hides it otherwise.
class CheckActiveMain : public Component {
public:
    void OnEnable() override;
    void OnDisable() override;
};

// The loading scene's part of the page dump: the bar's fill (-1 outside the loading scene).
float LoadingFill();
