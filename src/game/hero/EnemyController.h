#pragma once
// The chaser: it replays the hero's path and state a few physics steps late, and the store's
// distance level alone decides how close it runs: level 1 right behind and shown, level 2
// dropped back and hidden, level 0 the catch. Its body is its direct children.

#include <vector>

#include "game/hero/HeroController.h"
#include "platform/anim/anim.h"
#include "platform/core/core.h"

class EnemyController : public Component {
public:
    Ref<Animation> aniEnemy;
    ClipRef aniRun, aniJump, aniFall, aniStan, aniAttack, aniIdleStart;  // stan: stunned by a crash; attack: the catch
    float numEditSpeed = 0.75f;           // base animation speed factor
    StatusHero mesRunAniNow = StatusHero::run;   // hero state now mirrored
    StatusHero mesRunAniOld = StatusHero::run;   // last mirrored state a clip was started for
    glm::vec3 detalPoint{0.0f};           // hero position minus chaser position at the last restart
    int timeDelayFollow = 10;             // length of the path buffer, physics steps
    bool playAudio = true;                // play the near and far sounds
    std::vector<glm::vec3> stepHero;      // recorded hero positions, oldest first
    std::vector<StatusHero> aniHero;      // recorded hero states, parallel to stepHero
    int speedMoveNearFar = 15;            // the near/far move runs at this × speedGame units/s
    float pointZNear = -3.2f, pointZFar = -14;  // depth of the near and of the far place
    float pointX = 0;                     // lateral place at a restart
    int oldDistanceEnemy = 1;             // last distance level acted upon
    bool mesMoveNearFar = false;          // a forward/backward move runs
    bool overGame = false;                // the end-of-run reaction has been played
    Ref<HeroController> myHero;
    glm::vec3 pointNewEnemy{0.0f};        // current lateral and height target
    float speedMove = 1;                  // speed of the near/far move, units/s
    float pointFinalMove = 1;             // its target depth
    int sightCheckMove = 1;               // its direction: +1 forward (near), −1 backward (far)

    // The one chaser of the scene, or nullptr.
    static EnemyController* instance();

    void Awake() override;
    void Start() override;
    void OnDestroy() override;
    void FixedUpdate() override;
    void Update() override;

    // Restart for a run, after the hero's own restart (every caller passes false).
    void ReStart(bool firstStart);
    // At once at the place of the current distance level; with newPointX also at pointX.
    void SetNearFarPoint(bool newPointX);
    void ShowMesh();  // nothing while the bonus road runs
    void HideMesh();
    // Plays `clip` mirroring `typeAni`: speed numEditSpeed × speedMore + speedAdd, capped at
    // maxSpeed unless that is −1. Nothing without a player or a clip.
    void CallAniNew(const ClipRef& clip, StatusHero typeAni, bool loopAni, float speedMore, float speedAdd, float maxSpeed);
    // A menu clip at `speedAni`; returns its length ÷ speed, seconds (0 without it).
    float CallAniMenu(const ClipRef& clip, float speedAni);
    void PlayAnimation();
    void ReturnRunBasic();
    void MoveNearFarFollow();
    void RunMoveNearFarFollow();

    bool shown() const;  // the body is shown
    ClipRef clipNow;             // the clip last started, for the dump
    const char* lastSound = "";  // the last near/far sound started ("audioPoFar"), for the dump

private:
    bool Frozen() const;
};

// The chaser from the kit's template, behind the hero at the near place, shown; nullptr
// without the kit's chaser.
EnemyController* CreateEnemy(GameObject* parent = nullptr);

// The chaser part of the state dump: its fields, position and whether it shows (null without one).
void DumpEnemy(Json& out);
