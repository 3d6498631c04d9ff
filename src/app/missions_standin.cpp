// Until the menu carries its own missions and challenge buttons: two buttons that open the two
// dialogs as the menu does, and the three run panels, loaded with the game scene. Removing the
// one call in scenes.cpp removes all of it.

#include "app/app.h"
#include "game/missions/MissionsDialogs.h"
#include "game/state/PageMainGame.h"
#include "game/state/Modules.h"

namespace {
class MissionsMenuStandIn : public Component {
public:
    ObjectRef missionsBox, challengeBox, panelMissions, panelChallenge, panelBonus;

    void Awake() override {
        Modules::panelMissions = panelMissions;
        Modules::panelChallenge = panelChallenge;
        Modules::panelBonus = panelBonus;
    }
    // The menu page's reset refreshes both dialogs.
    void Start() override {
        for (const ObjectRef& box : {missionsBox, challengeBox})
            if (auto* dialog = box ? box->GetComponent<OfferDialog>() : nullptr) dialog->StartShowMessage(false);
    }
    void ButtonMissionsClick() { Open(missionsBox); }
    void ButtonChallengeClick() { Open(challengeBox); }

private:
    static void Open(const ObjectRef& box) {
        Modules::PlayAudioClipFree(Modules::audioButton, false);
        if (!box) return;
        box->SetActive(true);  // the dialog refreshes its texts as it opens
        SceneOps::SetTrigger(box, "TriOpen");
    }
};
TROLVANE_COMPONENT(MissionsMenuStandIn, missionsBox, challengeBox, panelMissions, panelChallenge, panelBonus);
TROLVANE_METHODS(MissionsMenuStandIn, ButtonMissionsClick, ButtonChallengeClick);
}  // namespace

void BuildMissionsStandIn() {
    GameObject* missions = Prefab::LoadFile("ui/missions_dialog.json");
    GameObject* challenge = Prefab::LoadFile("ui/challenge_dialog.json");
    GameObject* menu = Prefab::LoadFile("ui/missions_standin.json");
    if (auto* standIn = menu ? menu->GetComponent<MissionsMenuStandIn>() : nullptr) {
        standIn->missionsBox = missions;
        standIn->challengeBox = challenge;
    }
    // With the game page, its menu buttons open these dialogs in place of its placeholders,
    // and the stand-in keeps only the run panels.
    if (PageMainGame* page = PageMainGame::instance()) {
        for (auto [slot, dialog] : {std::pair{&page->missionsBox, missions}, std::pair{&page->challengeBox, challenge}}) {
            if (!dialog) continue;
            if (GameObject* placeholder = slot->Get()) Destroy(placeholder);
            *slot = dialog;
        }
        if (menu)
            for (const char* button : {"ButtonMissions", "ButtonChallenge"})
                if (GameObject* b = menu->Find(button)) {
                    b->SetName(std::string(button) + "StandIn");  // the menu's own button keeps the script name
                    b->SetActive(false);
                }
    }
}
