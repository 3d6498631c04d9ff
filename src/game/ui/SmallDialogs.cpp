/*
 * Fills small dialogs with texts in the current language, handles their buttons and runs a debug
 * text overlay. When a prompt becomes active, OnEnable calls its own StartShowMessage, which
 * passes the texts to Fill; the rate and share buttons finish through ButtonCloseClick. The keys
 * dialog works on the run state held in Modules: it tries a revive and otherwise gives the run up.
 * The overlay has repeating calls on one label, where ShowFPS appends lines and ClearText cuts the
 * oldest.
 */
#include "game/ui/SmallDialogs.h"

#include <cstdio>

#include "game/ui/AllLanguages.h"
#include "game/world/WorldHud.h"
#include "platform/anim/anim.h"
#include "platform/ui/ui.h"

TROLVANE_COMPONENT(MessagePrompt, textTitle, textNote, textButton);
TROLVANE_METHODS(MessagePrompt, StartShowMessage, ButtonCloseClick);
TROLVANE_COMPONENT(MessageRate);
TROLVANE_BASE(MessageRate, MessagePrompt);
TROLVANE_METHODS(MessageRate, ButtonRateClick);
TROLVANE_COMPONENT(MessageShareFB);
TROLVANE_BASE(MessageShareFB, MessagePrompt);
TROLVANE_METHODS(MessageShareFB, ButtonShareClick);
TROLVANE_COMPONENT(MessageInviteFB);
TROLVANE_BASE(MessageInviteFB, MessagePrompt);
TROLVANE_COMPONENT(MessageBuyKeys, textNeedKeys, textKeys);
TROLVANE_METHODS(MessageBuyKeys, StartShowMessage, ButtonApply, ButtonCancel);
TROLVANE_COMPONENT(DebugController, textDebug, checkFPS);
TROLVANE_METHODS(DebugController, ShowFPS, ClearText);

namespace {
void ButtonSound() { Modules::PlayAudioClipFree(Modules::audioButton, false); }

void SetFontText(const ObjectRef& label, const std::string& text, FontRole role) {
    if (!label) return;
    // The font depends on the current language, so it is set again on each fill; a label without a
    // Text component still gets its caption.
    if (auto* widget = label->GetComponent<Text>()) widget->SetLanguageFont(AllLanguages::CurrentIndex(), role);
    SceneOps::SetText(label, text);
}
}  // namespace

// ---------------------------------------------------------------------------------------
// The prompts

void MessagePrompt::OnEnable() { StartShowMessage(); }

void MessagePrompt::Fill(const std::string& title, const std::string& note, const std::string& button) {
    SetFontText(textTitle, title, FontRole::titles);
    SetFontText(textNote, note, FontRole::descriptions);
    SetFontText(textButton, button, FontRole::titles);
}

void MessagePrompt::ButtonCloseClick() {
    // With an Animator the object stays active here and only the close trigger fires; without one
    // it is hidden at once.
    if (gameObject().GetComponent<Animator>()) SceneOps::SetTrigger(ObjectRef(&gameObject()), "TriClose");
    else gameObject().SetActive(false);
    ButtonSound();
}

void MessageRate::StartShowMessage() {
    using L = AllLanguages;
    Fill(L::Text(L::menuRate), L::Text(L::menuNoteRate), L::Text(L::menuButtonRate));
}

void MessageRate::ButtonRateClick() {
    // Recorded before the close animation starts; no store page is opened.
    Modules::clickRate = 1;
    Modules::SaveRateGame();
    ButtonCloseClick();
}

void MessageShareFB::StartShowMessage() {
    using L = AllLanguages;
    Fill(L::Text(L::menuShare), L::Text(L::menuNoteShare), L::Text(L::menuButtonShare));
}

void MessageShareFB::ButtonShareClick() { ButtonCloseClick(); }

void MessageInviteFB::StartShowMessage() {
    using L = AllLanguages;
    Fill(L::Text(L::menuInvite), L::Text(L::menuNoteInvite), L::Text(L::menuButtonInvite));
}

void MessageInviteFB::Open(const ObjectRef& box) {
    ButtonSound();
    // The click has already sounded, so a refused press is still heard.
    if (Modules::coinMaxInvite < 1 || !box) return;
    box->SetActive(true);  // fills its texts as it becomes active
    SceneOps::SetTrigger(box, "TriOpen");
}

// ---------------------------------------------------------------------------------------
// Not enough keys

namespace {
// A revive is still open: the run waits at its crash and has not been ended.
bool RunWaits() { return Modules::statusGame == StatusGame::over && !Modules::gameOverDone && !Modules::runEndSaved; }

// With bonusFirst at 1 or more the run goes straight to HandleGameOver; below that, ShowBonusFirst
// comes first.
void GiveUp() {
    if (Modules::bonusFirst >= 1) Modules::HandleGameOver();
    else Modules::ShowBonusFirst();
}
}  // namespace

// Unlike the prompts, this class has no OnEnable that calls it, so activating the object alone
// does not refresh the numbers.
void MessageBuyKeys::StartShowMessage() {
    char text[96];
    std::snprintf(text, sizeof text, "%s %d", AllLanguages::Text(AllLanguages::playKeyNeed).c_str(), Modules::RevivePrice());
    SetFontText(textNeedKeys, text, FontRole::titles);
    std::snprintf(text, sizeof text, "%d", Modules::totalKey);
    SetFontText(textKeys, text, FontRole::titles);
}

void MessageBuyKeys::ButtonApply() {
    // A press outside a waiting run leaves the dialog as it is, without a sound.
    if (!RunWaits()) return;
    if (Modules::HandleReborn()) {
        gameObject().SetActive(false);  // paid: the run goes on, without a sound
        return;
    }
    GiveUp();
    ButtonSound();
    gameObject().SetActive(false);
}

void MessageBuyKeys::ButtonCancel() {
    if (!RunWaits()) return;
    GiveUp();
    gameObject().SetActive(false);
    ButtonSound();
}

// ---------------------------------------------------------------------------------------
// The developer overlay

void DebugController::Awake() { Modules::textDebug = textDebug; }

void DebugController::Start() {
    if (checkFPS) InvokeRepeating("ShowFPS", 1.0f, 1.0f);
    // Runs even with checkFPS off, so text others write through Modules::textDebug is cut too.
    // Both methods are named by string here, so a rename must change these as well.
    InvokeRepeating("ClearText", 3.0f, 3.0f);
}

void DebugController::ShowFPS() {
    const float frame = Time::smoothDeltaTime;
    char line[48];
    // The leading newline puts each reading on its own line: a frame of 0.02 s appends "FPS:50.0".
    // A zero frame time gives 0.0 instead of a division by zero.
    std::snprintf(line, sizeof line, "\nFPS:%.1f", frame > 0 ? 1.0f / frame : 0.0f);
    std::string text(CaptionOps::Get(textDebug.Get()));
    SceneOps::SetText(textDebug, text + line);
}

void DebugController::ClearText() {
    const std::string text(CaptionOps::Get(textDebug.Get()));
    const std::string trimmed = Trimmed(text);
    // Trimmed only ever removes text, so equal sizes mean nothing changed and the label is left
    // alone.
    if (trimmed.size() != text.size()) SceneOps::SetText(textDebug, trimmed);
}

std::string DebugController::Trimmed(const std::string& text) {
    int lines = 1;
    for (char c : text) lines += c == '\n';
    if (lines <= kMaxLines) return text;
    size_t start = 0;
    // Each pass moves start just past the next newline. With 32 newlines there are 33 lines, so
    // cut is 3 and the text after the third newline, 30 lines, remains. The find cannot fail,
    // since cut is always smaller than the number of newlines.
    for (int cut = lines - kMaxLines; cut > 0; --cut) start = text.find('\n', start) + 1;
    return text.substr(start);
}
