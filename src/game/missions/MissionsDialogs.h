#pragma once
// The menu's mission and challenge dialogs (content/ui/missions_dialog.json and
// challenge_dialog.json): the active offer with CANCEL, or today's next offer with APPLY, or the
// empty look when there is none.

#include <string>
#include <string_view>

#include "game/state/Modules.h"
#include "game/ui/AllLanguages.h"

// What the two dialogs share; the kind's own strings and details come from the subclass.
class OfferDialog : public Component {
public:
    ObjectRef messageBox, parentContent, imageButApplyCancel, textApplyCancel;
    ObjectRef textTitle, textInfo, textNote, textNoContent;
    glm::vec4 colorApply{0.18f, 0.72f, 0.42f, 1};
    glm::vec4 colorCancel{0.86f, 0.3f, 0.25f, 1};

    void OnEnable() override;  // the menu button's language refresh as the dialog opens
    // The page reset's refresh (no language update): today's offers, then the look.
    void StartShowMessage() { StartShowMessage(false); }
    void StartShowMessage(bool updateLanguages);
    void UpdateLanguage();
    void HandleFailLoad();
    void ButtonApplyCancelClick();
    void ButtonCloseClick();

    // Takes the next offer and shows it, active, with CANCEL.
    void GetNew();
    explicit OfferDialog(bool challenge = false) : challenge_(challenge) {}
    void Awake() override;
    bool challenge() const { return challenge_; }
    // The dialog of a kind that woke last (null when none).
    static OfferDialog* Current(bool challenge);

private:
    std::string& ActiveString() const;
    std::string& NextString() const;
    void ShowDetails(std::string_view dataString);
    void SetButton(bool cancel);
    void SetContent(std::string_view dataString);
    bool challenge_;
};

class MissionsController : public OfferDialog {
public:
    ObjectRef iconRequire, numRequire, iconResult, numResult;
    MissionsController() : OfferDialog(false) {}
    void GetNewMissions() { GetNew(); }
    // The item icon, "x" + count, the reward icon, "x" + amount of `dataString`.
    void SetValueContent(std::string_view dataString);
};

class ChallengeController : public OfferDialog {
public:
    ObjectRef textValueText;
    ChallengeController() : OfferDialog(true) {}
    void GetNewChallenge() { GetNew(); }
    // The word of `dataString`.
    void SetValueContent(std::string_view dataString);
};
