#pragma once
// The power-up progress panels of the head-up display (two columns of pooled panels that count
// a timed power-up down in physics steps and end it on the hero), the floating "+N" number and
// the count-up of a score label; and the small in-run HUD that carries them until the game
// page builds its own.

#include "game/state/Modules.h"
#include "game/world/WorldTypes.h"

class PanelShowUseItem : public Component {
public:
    int numberSlot = 0;              // even: left column, odd: right; row = slot / 2
    TypeItems codeItemNow = TypeItems::coin;
    glm::vec2 timeUseItem{0, 0};     // duration range, seconds
    int totalTime = 0;               // duration, physics steps
    int runTimeCool = 0;             // physics steps counted so far
    Ref<GameObject> imgProgressBar;  // the child "RunTime"
    bool handleContent = true;       // closing also ends the power-up on the hero
    bool closing = false;            // "TriClose" given, DestroyPanel pending

    // The panel's start, when it opens: its duration drawn, dropped above its row to fall in.
    void StartPanel();
    void FixedUpdate() override;
    // Closes the panel at its next physics step; with handleContentInput the power-up ends too.
    void RemovePanel(bool handleContentInput);
    // Draws a new duration from `newTime` (seconds) and counts again from zero.
    void ResetTime(glm::vec2 newTime);
    void SetClosePanel();
    void DestroyPanel();
    // The bar's fill, 0..1 (0 for a panel without a duration).
    float Fill() const;
    // Where the panel rests: x of its column, y of its row.
    glm::vec2 RestPoint() const;
};

// The count-up of a score label: the number climbs to its target in `timeEffect` physics
// steps while the label swells towards `colorEffect` and back.
class EffectUpScore : public Component {
public:
    int timeEffect = 10;         // physics steps of the count
    int timeHalfEffect = 5;      // steps of the growing and of the shrinking half
    glm::vec4 colorEffect{255 / 255.0f, 235 / 255.0f, 4 / 255.0f, 1};
    int addSizeFont = 5;         // font size added at the peak
    bool mesEffect = false;      // running
    glm::vec4 oldColor{1.0f};    // rest colour
    float oldSize = 20;          // rest font size
    float stepScore = 0;
    glm::vec4 stepColor{0.0f};
    float stepSize = 0;
    bool runUp = true;
    float scoreNew = 0;
    float scoreRun = 0;
    int runTime = 0;
    float sizeNow = 20;

    void Awake() override;
    void FixedUpdate() override;
    // Counts the label up from 0 to `score`.
    void StartEffect(float score);
};

// Hides a floating number when its time is up (the copies are pooled).
class EffectAddPointLife : public Component {
public:
    void HidePoint();
};

// The in-run HUD stand-in: the coin and multiplier labels, the panel container, the floating
// number container and the two panel templates from content/ui, registered in the store, and
// the bonus road's cover and banner. Returns its root (a canvas).
GameObject* BuildItemsHud();

// Makes under `containMesItems` the panels a run can show at once (every timed kind in either
// column), where missing: a run then takes its power-ups without making one.
void PreparePanelsShowItem();

// The progress panels part of the state dump.
void DumpPanels(Json& out);
