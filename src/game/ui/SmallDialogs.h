#pragma once
// The small prompts of the menu (rating, share, invitation), the not-enough-keys dialog of a
// run and the developer overlay (content/ui/small_dialogs.json, debug_overlay.json).

#include <string>

#include "game/state/Modules.h"

// What the three prompts share: title, body and button texts, and closing.
class MessagePrompt : public Component {
public:
    ObjectRef textTitle, textNote, textButton;

    void OnEnable() override;  // opening fills the texts before the open animation
    void ButtonCloseClick();
    virtual void StartShowMessage() {}
    virtual ~MessagePrompt() = default;

protected:
    void Fill(const std::string& title, const std::string& note, const std::string& button);
};

class MessageRate : public MessagePrompt {
public:
    void StartShowMessage() override;
    void ButtonRateClick();  // records the rating ("SaveRateGame" "1"), then closes
};

class MessageShareFB : public MessagePrompt {
public:
    void StartShowMessage() override;
    void ButtonShareClick();  // only closes: nothing is shared
};

class MessageInviteFB : public MessagePrompt {
public:
    void StartShowMessage() override;
    // Opens the prompt as the menu does: nothing while no invitation coins are left.
    static void Open(const ObjectRef& box);
};

// Offered when a revive cannot be paid; no part of the game opens it today. Its buttons act
// only while a run waits in `over` and has not ended, so a late press cannot pay twice.
class MessageBuyKeys : public Component {
public:
    ObjectRef textNeedKeys, textKeys;

    void StartShowMessage();  // the price of the next revive and the keys owned
    void ButtonApply();
    void ButtonCancel();
};

// The frame-rate overlay of `--fps`: appends the rate each second, keeps the last 30 lines.
class DebugController : public Component {
public:
    ObjectRef textDebug;
    bool checkFPS = true;
    static constexpr int kMaxLines = 30;

    void Awake() override;
    void Start() override;
    void ShowFPS();
    void ClearText();
    // `text` cut to its last kMaxLines lines when it holds more.
    static std::string Trimmed(const std::string& text);
};
