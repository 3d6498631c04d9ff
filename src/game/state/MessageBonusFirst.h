#pragma once
// The first-game-over bonus dialog: shown once, after the first declined revive.

#include "platform/core/core.h"

class MessageBonusFirst : public Component {
public:
    // Close button: hides the dialog, ends the run (HandleGameOver: the advertisement and the
    // next page; the run was saved when the dialog opened), then the button sound.
    void ButtonCloseBox();
};
