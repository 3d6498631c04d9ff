/*
 * Shows the consent panel or skips it, then loads the next scene: Start, or a button by way of
 * Gdchoice, ends in LoadNextScene, whose answered_ flag stops a second answer.
 */
#include "game/state/Scriptgd.h"

#include "game/state/Modules.h"
#include "platform/services/services.h"

TROLVANE_COMPONENT(Scriptgd, GDmenu, nameSceneLoad, urlPrivacy);
TROLVANE_METHODS(Scriptgd, GdchoiceAccept, GdchoiceRefuse, Openurl);

void Scriptgd::Start() {
    // A refusal is stored as 0, the same value as no answer, so the panel returns on the next
    // start.
    const bool given = SettingsStore::GetInt(kKey, 0) == 1;
    if (GDmenu) GDmenu->SetActive(!given);
    if (given) LoadNextScene();
}

void Scriptgd::Gdchoice(bool b) {
    if (answered_) return;
    SettingsStore::SetInt(kKey, b ? 1 : 0);  // durable when it returns
    Modules::PlayAudioClipFree(Modules::audioButton, false);
    if (GDmenu) GDmenu->SetActive(false);
    LoadNextScene();
}

void Scriptgd::GdchoiceAccept() { Gdchoice(true); }
void Scriptgd::GdchoiceRefuse() { Gdchoice(false); }

void Scriptgd::Openurl() {
    Modules::PlayAudioClipFree(Modules::audioButton, false);
    if (!OpenUrl(urlPrivacy)) LogWarning("consent: cannot open the privacy policy at %s", urlPrivacy.c_str());
}

void Scriptgd::LoadNextScene() {
    answered_ = true;
    SceneManager::LoadScene(nameSceneLoad);
}
