#pragma once
// The consent scene: on the very first start it asks for consent to data use and stores the
// answer in "dialog_save" (1 consent, 0 refused); whatever the answer, the program goes on to
// the loading scene. Once consent is stored, later starts pass straight through. The page is
// content/ui/consent.json.

#include <string>

#include "platform/core/core.h"

class Scriptgd : public Component {
public:
    Ref<GameObject> GDmenu;                  // the consent panel
    std::string nameSceneLoad = "LoadData";  // where the program goes on
    std::string urlPrivacy = "https://trolvane.example/privacy";

    // Stored answer 1: passes straight on. Otherwise shows the panel and waits.
    void Start() override;
    // Stores the answer (1 for consent, 0 for refusal), hides the panel and goes on.
    void Gdchoice(bool b);
    // The panel's buttons (a button calls an operation without arguments).
    void GdchoiceAccept();
    void GdchoiceRefuse();
    // The privacy-policy link: the policy page in the system browser.
    void Openurl();

    static constexpr const char* kKey = "dialog_save";

private:
    // The single hand-over to the next scene.
    void LoadNextScene();
    bool answered_ = false;  // a second press while the scene changes does nothing
};
