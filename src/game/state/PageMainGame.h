#pragma once
// The main game page. For now it holds the touch surface of a run: a touch becomes a swipe
// (left, right, up, down) or a double tap for the hero, the desktop keys and the gamepad feed
// the same moves, and a tap in the menu starts the run.

#include <string>

#include "platform/core/core.h"

class HeroController;

class PageMainGame : public Component {
public:
    glm::vec2 startPos{0.0f};              // where the current touch went down, window pixels
    glm::vec2 oldTap{-1000.0f, -1000.0f};  // the previous press, for the double tap
    float minSwipeDistX = 50, minSwipeDistY = 50;        // reference pixels after the sensitivity
    float originSwipeDistX = 50, originSwipeDistY = 50;  // as configured
    bool firstSwipe = false;  // a touch is down and has not made a swipe yet
    std::string oldSwipe;     // the last swipe of this touch: "left", "right", "up", "down" or empty

    // The one page of the scene (or null).
    static PageMainGame* instance();

    void Awake() override;
    void OnDestroy() override;
    void Start() override;
    void Update() override;

    // The touch surface: finger down, held (each frame), up; positions in window pixels.
    void InputButtonDown(glm::vec2 position);
    void InputButtonStay(glm::vec2 position);
    void InputButtonUp();
    void ResetDoubleTap();  // timed call: the previous press no longer counts for a double tap

    // The run starts at once (until the intro exists): play, the hero restarted, and with the
    // tutorial pending its first step.
    void StartRun();
    // Timed call at the tutorial's end: hides the tutorial panel.
    void RemoveGuide();

private:
    void Swipe(const char* direction, bool checkMoreMove);
    void DoubleTap();
};

// The page's part of the state dump: its swipe fields.
void DumpPage(Json& out);
