#pragma once
// The game page's part of the rival indicator: seeds it when a run begins. It sits beside the
// game page's component on the page's "MainCamera" object; the page schedules
// "CheckAvatarEnemy" on it 1 s after the run goes into play. The per-frame passing logic is
// the track's (TerrainController).

#include <string>

#include "platform/core/core.h"

class RivalIndicator : public Component {
public:
    int maxTime = 5;  // one-second retries while the rival list is empty
    int Runtime = 0;  // retries made so far

    // Installs CancelRivalCheck for the menu reset.
    void Awake() override;
    void OnDestroy() override;
    // Waits (up to maxTime retries of 1 s) for the rival list, then seeds the indicator.
    void CheckAvatarEnemy();
    // Cancels a pending "CheckAvatarEnemy" and puts Runtime back to 0 (the menu reset).
    void CancelCheck();
    // Shows the indicator (or the race view) and sets its first target.
    void UpdateAvatarEnemy();
    // Downloads a rival picture into the indicator's "Avatar" (no throttle).
    Routine LoadImage(std::string url);
};

// The download both indicator parts use: fetches `url`, polls every 0.1 s and on success puts
// the picture (its lower-left 128 × 128 at most) into the "Avatar" of Modules::panelHighScoreNow.
// "Null", a failed request or an answer that is no picture changes nothing.
Routine DownloadRivalPicture(std::string url);
