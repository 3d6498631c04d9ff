/*
 * Runs the menu's two offer dialogs through one shared class, whose flag, fixed at construction,
 * picks the strings, texts and save calls of its kind; the subclasses only fill in the details.
 * StartShowMessage checks the stored active string, refreshes the offers, then shows the active
 * one with the cancel look or the next one with the apply look. A button press empties the active
 * string or copies the next one into it, and saves. The offer itself stays in the Modules strings,
 * so each step reads it from there again.
 */
#include "game/missions/MissionsDialogs.h"

#include "game/missions/Missions.h"
#include "game/missions/MissionsInternal.h"
#include "game/world/WorldHud.h"
#include "platform/anim/anim.h"
#include "platform/ui/ui.h"

TROLVANE_COMPONENT(OfferDialog, messageBox, parentContent, imageButApplyCancel, textApplyCancel, textTitle, textInfo,
                   textNote, textNoContent, colorApply, colorCancel);
TROLVANE_METHODS(OfferDialog, StartShowMessage, UpdateLanguage, HandleFailLoad, ButtonApplyCancelClick,
                 ButtonCloseClick);
TROLVANE_COMPONENT(MissionsController, iconRequire, numRequire, iconResult, numResult);
TROLVANE_BASE(MissionsController, OfferDialog);
TROLVANE_METHODS(MissionsController, GetNewMissions);
TROLVANE_COMPONENT(ChallengeController, textValueText);
TROLVANE_BASE(ChallengeController, OfferDialog);
TROLVANE_METHODS(ChallengeController, GetNewChallenge);

namespace {
// Sets the font for the current language, then the text. A label without a Text widget skips the
// font but still gets its text through SetLabel.
void SetFontText(const ObjectRef& label, FontRole role, const LangTexts& key) {
    if (!label) return;
    if (auto* widget = label->GetComponent<Text>()) widget->SetLanguageFont(Modules::indexLanguage, role);
    Missions::SetLabel(label.Get(), AllLanguages::Text(key));
}

// Looks at the object's own flag only, so a hidden parent does not matter here.
bool Showing(const ObjectRef& object) { return object && object->activeSelf(); }

void ButtonSound() { Modules::PlayAudioClipFree(Modules::audioButton, false); }
}  // namespace

std::string& OfferDialog::ActiveString() const {
    return challenge_ ? Modules::dataChallengeUse : Modules::dataMissionsUse;
}

std::string& OfferDialog::NextString() const {
    return challenge_ ? Modules::dataChallengeNew : Modules::dataMissionsNew;
}

namespace {
// Slot 0 is missions, slot 1 challenges; a later Awake of the same kind replaces the earlier
// dialog.
Ref<OfferDialog> current[2];
}

void OfferDialog::Awake() { current[challenge_ ? 1 : 0] = this; }

OfferDialog* OfferDialog::Current(bool challenge) { return current[challenge ? 1 : 0].Get(); }

void OfferDialog::OnEnable() { UpdateLanguage(); }

void OfferDialog::UpdateLanguage() {
    SetFontText(textTitle, FontRole::titles, challenge_ ? AllLanguages::menuChallenge : AllLanguages::menuMissions);
    SetFontText(textInfo, FontRole::descriptions,
                challenge_ ? AllLanguages::menuTitleChallenge : AllLanguages::menuTitleMissions);
    SetFontText(textNote, FontRole::descriptions,
                challenge_ ? AllLanguages::menuNoteChallenge : AllLanguages::menuNoteMissions);
    SetFontText(textNoContent, FontRole::titles,
                challenge_ ? AllLanguages::menuNoChallenge : AllLanguages::menuNoMissions);
    // The caption follows the active string, so a language change keeps the button's meaning.
    SetFontText(textApplyCancel, FontRole::titles,
                ActiveString().empty() ? AllLanguages::menuApply : AllLanguages::menuCancel);
}

// Caption and colour change together. The caption is more than decoration: ButtonApplyCancelClick
// reads it back to decide what a press does.
void OfferDialog::SetButton(bool cancel) {
    Missions::SetLabel(textApplyCancel.Get(), AllLanguages::Text(cancel ? AllLanguages::menuCancel : AllLanguages::menuApply));
    if (imageButApplyCancel)
        if (auto* image = imageButApplyCancel->GetComponent<Image>()) image->color = cancel ? colorCancel : colorApply;
}

// The empty look, also used as the starting point: StartShowMessage applies it first, so with
// neither an active nor a next offer nothing more has to be done.
void OfferDialog::HandleFailLoad() {
    SetButton(false);
    SceneOps::SetActive(textNoContent, true);
    SceneOps::SetActive(parentContent, false);
}

// The cast relies on the flag matching the real type, which the two subclass constructors ensure.
// A plain OfferDialog must not get here.
void OfferDialog::SetContent(std::string_view dataString) {
    if (challenge_) static_cast<ChallengeController*>(this)->SetValueContent(dataString);
    else static_cast<MissionsController*>(this)->SetValueContent(dataString);
}

void OfferDialog::ShowDetails(std::string_view dataString) {
    SceneOps::SetActive(textNoContent, false);
    SceneOps::SetActive(parentContent, true);
    SetContent(dataString);
}

void OfferDialog::StartShowMessage(bool updateLanguages) {
    if (updateLanguages) UpdateLanguage();
    // An invalid stored string is dropped before its details index anything.
    if (challenge_) Missions::ResetChallenge();
    else Missions::ResetMissions();
    // Comes after the reset because the next k is counted past the active string's own: with
    // "D;2;…" active today, the next mission offer has k of at least 3.
    Missions::RefreshOffers();
    HandleFailLoad();
    if (!ActiveString().empty()) {
        ShowDetails(ActiveString());
        SetButton(true);
    } else if (!NextString().empty()) {
        // No active one: today's next offer, which APPLY takes.
        ShowDetails(NextString());
    }
}

void OfferDialog::ButtonApplyCancelClick() {
    ButtonSound();
    // A label left in an earlier language still cancels.
    const std::string_view label = CaptionOps::Get(textApplyCancel.Get());
    // The menuCancel texts of all languages are compared, since the caption may date from before a
    // language change.
    const LangTexts& cancel = AllLanguages::menuCancel;
    if (std::find(cancel.begin(), cancel.end(), label) != cancel.end()) {
        SetButton(false);
        // Emptying the string is the whole cancellation. RefreshOffers had already counted past
        // this offer while it was active, so the next string holds a later k.
        ActiveString().clear();
        if (challenge_) Modules::SaveDataChallenge();
        else Modules::SaveDataMissions();
        return;
    }
    // With the empty look up there is no offer to take, so the press closes the dialog instead.
    if (Showing(textNoContent)) {
        ButtonCloseClick();
        return;
    }
    GetNew();
}

void OfferDialog::GetNew() {
    if (NextString().empty()) {
        HandleFailLoad();  // no offer: nothing to take
        return;
    }
    // Copied before RefreshOffers below overwrites the next string.
    ActiveString() = NextString();
    if (challenge_) {
        Modules::SaveDataChallenge();
        Missions::ResetChallenge();
    } else {
        Modules::SaveDataMissions();
        // Parses the string just taken into the run fields; an invalid one is emptied here, which
        // is why the active string is tested again further down.
        Missions::ResetMissions();
    }
    // Moves the next offer on: after taking k = 0, the next string holds k = 1 or later.
    Missions::RefreshOffers();
    // The dialog shows the one now active.
    if (!ActiveString().empty()) {
        ShowDetails(ActiveString());
        SetButton(true);
    } else {
        HandleFailLoad();
    }
}

void OfferDialog::ButtonCloseClick() {
    if (challenge_) Modules::SaveDataChallenge();
    else Modules::SaveDataMissions();
    ButtonSound();
    // Without a messageBox the dialog's own object is the one closed.
    GameObject* box = messageBox ? messageBox.Get() : &gameObject();
    // With an Animator only the closing trigger is sent and the object stays active here; without
    // one it is switched off at once.
    if (box->GetComponent<Animator>()) SceneOps::SetTrigger(ObjectRef(box), "TriClose");
    else box->SetActive(false);
}

// For "D;0;2;15;1;3" this shows the icon of item 2 with "x15" and the reward icon of kind 1 with
// "x3". An index outside its list leaves that icon as it was, while the numbers are still written.
void MissionsController::SetValueContent(std::string_view dataString) {
    const int item = Modules::IntParseFast(Missions::Field(dataString, 2));
    const int kind = Modules::IntParseFast(Missions::Field(dataString, 4));
    if (item >= 0 && item < static_cast<int>(Modules::listMissions.size()))
        PictureOps::Set(iconRequire.Get(), Modules::listMissions[static_cast<size_t>(item)].icon);
    if (kind >= 0 && kind < static_cast<int>(Modules::listIconBonus.size()))
        PictureOps::Set(iconResult.Get(), Modules::listIconBonus[static_cast<size_t>(kind)]);
    Missions::SetLabel(numRequire.Get(), "x" + std::string(Missions::Field(dataString, 3)));
    Missions::SetLabel(numResult.Get(), "x" + std::string(Missions::Field(dataString, 5)));
}

// For "D;0;STAR;1;2,4" the label reads "STAR"; the reward kind and its range are not shown.
void ChallengeController::SetValueContent(std::string_view dataString) {
    Missions::SetLabel(textValueText.Get(), Missions::Field(dataString, 2));
}
