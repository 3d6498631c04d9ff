// The chaser's restart, path recording, near/far moves and end-of-run reactions.

#include "game/hero/EnemyController.h"

#include <algorithm>

#include "game/kit/kit.h"
#include "game/state/Modules.h"

// Splits the chaser's motion in two: sideways and height replay the hero's recorded path, while
// depth depends only on Modules::distanceEnemy. FixedUpdate queues the hero's position and state
// and publishes the delayed entry as pointNewEnemy and mesRunAniNow. Update then reacts to the end
// of a run, starts or advances a depth move, eases towards pointNewEnemy and starts the clip for a
// changed state. ReStart empties the queues and takes the hero's offset afresh, so the hero must
// already stand at its starting place.
TROLVANE_COMPONENT(EnemyController, aniEnemy, aniRun, aniJump, aniFall, aniStan, aniAttack, aniIdleStart, numEditSpeed,
                   mesRunAniNow, mesRunAniOld, detalPoint, timeDelayFollow, playAudio, stepHero, aniHero,
                   speedMoveNearFar, pointZNear, pointZFar, pointX, oldDistanceEnemy, mesMoveNearFar, overGame, myHero,
                   pointNewEnemy, speedMove, pointFinalMove, sightCheckMove);

namespace {
EnemyController* gInstance = nullptr;

// The last step returns `to` itself, so callers can compare against the target without rounding
// error. The zero length test keeps the division below from dividing by zero.
glm::vec3 MoveTowards(glm::vec3 from, glm::vec3 to, float maxStep) {
    const glm::vec3 d = to - from;
    const float length = glm::length(d);
    if (length <= maxStep || length == 0) return to;
    return from + d / length * maxStep;
}
}  // namespace

EnemyController* EnemyController::instance() { return gInstance; }

void EnemyController::Awake() {
    gInstance = this;
    // The path buffer never grows past its length: no allocation in a frame of play.
    stepHero.reserve(static_cast<size_t>(std::max(timeDelayFollow, 1)) + 1);
    aniHero.reserve(static_cast<size_t>(std::max(timeDelayFollow, 1)) + 1);
}

void EnemyController::Start() { CallAniNew(aniIdleStart, StatusHero::idle, true, 1, 0, -1); }

void EnemyController::OnDestroy() {
    // A newer chaser may have registered itself already; the old one's destruction must not clear
    // that entry.
    if (gInstance == this) gInstance = nullptr;
}

// The over and stop states do not count as frozen, since Update plays the end-of-run reaction in
// them.
bool EnemyController::Frozen() const {
    const StatusGame s = Modules::statusGame;
    return Time::timeScale == 0 || s == StatusGame::menu || s == StatusGame::start || s == StatusGame::pause;
}

bool EnemyController::shown() const {
    const GameObject& o = gameObject();
    for (int i = 0; i < o.childCount(); ++i)
        if (o.child(i)->activeSelf()) return true;
    return false;
}

// SetNearFarPoint has to come before detalPoint is measured, or the offset would hold the place
// where the last run ended. As it also copies the hero's height, the offset's y is 0 after a
// restart.
void EnemyController::ReStart(bool firstStart) {
    overGame = false;
    stepHero.clear();  // keeps the reserved room
    aniHero.clear();
    SetNearFarPoint(true);
    GameObject* hero = Modules::mainCharacter.Get();
    myHero = hero ? hero->GetComponent<HeroController>() : nullptr;
    detalPoint = hero ? hero->transform().position() - transform().position() : glm::vec3(0.0f);
    if (!firstStart) CallAniNew(aniRun, StatusHero::run, true, 1, Modules::moreSpeedAni, Modules::maxSpeedAni);
}

void EnemyController::SetNearFarPoint(bool newPointX) {
    const GameObject* hero = Modules::mainCharacter.Get();
    const glm::vec3 now = transform().position();
    const float y = hero ? hero->transform().position().y : now.y;
    // Level 0, the catch, counts as near too.
    const bool near = Modules::distanceEnemy < 2;
    const glm::vec3 p{newPointX ? pointX : now.x, y, near ? pointZNear : pointZFar};
    transform().SetPosition(p);
    // The easing target moves along with the position, otherwise Update would pull the chaser back
    // towards its old target.
    pointNewEnemy = p;
    if (near) ShowMesh();
    else HideMesh();
}

void EnemyController::ShowMesh() {
    if (Modules::useBonus) return;
    GameObject& o = gameObject();
    for (int i = 0; i < o.childCount(); ++i) o.child(i)->SetActive(true);
}

// Only the children are switched off; the root object that carries this component is left as it
// is, and shown() reads the same child flags.
void EnemyController::HideMesh() {
    GameObject& o = gameObject();
    for (int i = 0; i < o.childCount(); ++i) o.child(i)->SetActive(false);
}

void EnemyController::CallAniNew(const ClipRef& clip, StatusHero typeAni, bool loopAni, float speedMore, float speedAdd,
                                 float maxSpeed) {
    // Without a player or a clip the mirrored state stays as it was. With the default numEditSpeed
    // of 0.75, speedMore 1 and speedAdd 0.5 give 1.25, which a maxSpeed of 1.2 cuts to 1.2.
    Animation* player = aniEnemy.Get();
    if (!player || !clip) return;
    mesRunAniNow = typeAni;
    float speed = numEditSpeed * speedMore + speedAdd;
    if (maxSpeed != -1 && speed > maxSpeed) speed = maxSpeed;
    if (!PlayClipOn(*player, *clip, speed, loopAni ? WrapMode::loop : WrapMode::once, true)) return;
    clipNow = clip;
}

// Keeps the clip's own wrap mode and leaves mesRunAniNow alone. A clip of 2 s at speed 0.5 returns
// 4 s; a speed of 0 or less is refused before it can reach the division.
float EnemyController::CallAniMenu(const ClipRef& clip, float speedAni) {
    Animation* player = aniEnemy.Get();
    if (!player || !clip || speedAni <= 0) return 0;
    if (!PlayClipOn(*player, *clip, speedAni, clip->wrapMode, false)) return 0;
    clipNow = clip;
    return clip->length / speedAni;
}

void EnemyController::FixedUpdate() {
    if (Frozen()) return;
    const GameObject* hero = Modules::mainCharacter.Get();
    const HeroController* h = myHero.Get();
    if (!hero || !h) return;
    stepHero.push_back(hero->transform().position());
    aniHero.push_back(h->statusHero);
    // With a delay of 10, nothing is replayed for the first nine steps. The tenth uses the first
    // entry and removes it, so from then on each step replays the one nine steps back and the
    // queue rests at nine entries.
    if (stepHero.size() < static_cast<size_t>(timeDelayFollow)) return;
    const glm::vec3 p = stepHero.front() - detalPoint;
    // Once the run is over, the sideways target is the hero's oldPointBefore instead of the
    // delayed path; height still follows the path.
    const float x = Modules::statusGame == StatusGame::over ? h->oldPointBefore.x : p.x;
    pointNewEnemy = {x, p.y, transform().position().z};
    mesRunAniNow = aniHero.front();
    stepHero.erase(stepHero.begin());
    aniHero.erase(aniHero.begin());
}

void EnemyController::Update() {
    if (Frozen()) return;
    const StatusGame s = Modules::statusGame;
    // overGame lets the reaction start once per run, as this test would otherwise restart the clip
    // every frame; ReStart arms it again.
    if ((s == StatusGame::over || s == StatusGame::stop) && !overGame) {
        const StatusHero hs = myHero ? myHero->statusHero : StatusHero::run;
        if (hs == StatusHero::fallC) CallAniNew(aniAttack, StatusHero::fallC, false, 1, 0, -1);
        else if (hs == StatusHero::fallB || hs == StatusHero::fallA) CallAniNew(aniStan, hs, false, 1, 0, -1);
        // A fall out of the world plays nothing; the test repeats next frame.
        overGame = hs == StatusHero::fallA || hs == StatusHero::fallB || hs == StatusHero::fallC;
    }
    // Level 0 starts no depth move and is not remembered, so going from 1 to 0 and back to 1
    // triggers neither a move nor a sound.
    if (Modules::distanceEnemy != oldDistanceEnemy && Modules::distanceEnemy != 0) {
        oldDistanceEnemy = Modules::distanceEnemy;
        MoveNearFarFollow();
    }
    RunMoveNearFarFollow();
    // A frame longer than 1/20 s would overshoot the target with 20 × frame time: at most all the way.
    const float k = std::min(1.0f, 20.0f * Time::deltaTime);
    // Read after the depth move so that its new z is kept; the easing changes x and y only. At 60
    // frames a second k is about 0.33, a third of the remaining gap per frame.
    const glm::vec3 p = transform().position();
    transform().SetPosition({p.x + (pointNewEnemy.x - p.x) * k, p.y + (pointNewEnemy.y - p.y) * k, p.z});
    if (mesRunAniNow != mesRunAniOld && s == StatusGame::play) {
        PlayAnimation();
        mesRunAniOld = mesRunAniNow;
    }
    ReturnRunBasic();
}

void EnemyController::MoveNearFarFollow() {
    // Fixed for the whole move: a later change of speedGame affects only the next one. At
    // speedGame 1 and the default fields, the 10.8 units between near and far take 0.72 s.
    speedMove = static_cast<float>(speedMoveNearFar) * Modules::speedGame;
    if (oldDistanceEnemy == 2) {
        if (playAudio) Modules::PlayAudioClipFree(Modules::audioPoFar, false);
        lastSound = "audioPoFar";
        pointFinalMove = pointZFar;
        sightCheckMove = -1;
    } else if (oldDistanceEnemy == 1) {
        if (playAudio) Modules::PlayAudioClipFree(Modules::audioPoNear, false);
        lastSound = "audioPoNear";
        pointFinalMove = pointZNear;
        sightCheckMove = 1;
        // Shown before the approach begins, whereas a retreat hides the body only on arrival, so
        // both moves can be seen.
        ShowMesh();
    }
    mesMoveNearFar = true;
}

void EnemyController::RunMoveNearFarFollow() {
    if (!mesMoveNearFar) return;
    const glm::vec3 p = transform().position();
    const glm::vec3 target{p.x, p.y, pointFinalMove};
    const glm::vec3 next = MoveTowards(p, target, speedMove * Time::deltaTime);
    transform().SetPosition(next);
    // The distance left, signed by direction: moving near from z -5 to -3.2 gives 1.8 and goes on,
    // while 0 or a negative value, at or past the target, ends the move.
    if ((target.z - next.z) * static_cast<float>(sightCheckMove) <= 0) {
        mesMoveNearFar = false;
        if (oldDistanceEnemy == 2) HideMesh();
    }
}

void EnemyController::PlayAnimation() {
    switch (mesRunAniNow) {
        case StatusHero::fall: CallAniNew(aniFall, StatusHero::fall, false, 1, 0, -1); break;
        case StatusHero::jump: CallAniNew(aniJump, StatusHero::jump, false, 1, 0, -1); break;
        case StatusHero::run:
            CallAniNew(aniRun, StatusHero::run, true, 1, Modules::moreSpeedAni, Modules::maxSpeedAni);
            break;
        default: break;  // the other states keep the clip that plays
    }
}

// Restarts the clip of the mirrored state once nothing plays: a jump clip that ends while the
// state is still jump plays again. A finished fall is left alone.
void EnemyController::ReturnRunBasic() {
    if (Modules::statusGame == StatusGame::over || mesRunAniNow == StatusHero::fall) return;
    const Animation* player = aniEnemy.Get();
    if (player && player->isPlaying()) return;
    PlayAnimation();
}

EnemyController* CreateEnemy(GameObject* parent) {
    Kit::Load();
    GameObject* root = Kit::BuildChaser(parent);
    if (!root) return nullptr;
    root->SetName("Enemy");
    auto& enemy = root->AddComponent<EnemyController>();
    // The fields must be read before the placement below, which uses pointX and pointZNear.
    ReadFields(ComponentRegistry::Of(enemy)->fields, &enemy, Kit::ChaserFields(), ReadContext{root});
    enemy.aniEnemy = root->GetComponent<Animation>();
    const GameObject* hero = Modules::mainCharacter.Get();
    const float y = hero ? hero->transform().position().y : 0;
    root->transform().SetPosition({enemy.pointX, y, enemy.pointZNear});
    // Starts the easing target at the spawn place; its default of zero would draw the chaser away
    // before the first replayed step.
    enemy.pointNewEnemy = root->transform().position();
    return &enemy;
}

void DumpEnemy(Json& out) {
    const EnemyController* enemy = EnemyController::instance();
    if (!enemy) {
        out = nullptr;
        return;
    }
    WriteFields(ComponentRegistry::Of(*enemy)->fields, enemy, out, WriteContext{&enemy->gameObject()});
    const glm::vec3 p = enemy->transform().position();
    out["position"] = {p.x, p.y, p.z};
    out["shown"] = enemy->shown();
    out["lastSound"] = enemy->lastSound;
    const Animation* player = enemy->aniEnemy.Get();
    const AnimationState* playing = player ? player->playingState() : nullptr;
    // "clip" is what plays at this moment and is null when nothing does, while "clipNow" keeps the
    // last clip started even after it has ended.
    out["clip"] = playing && playing->clip ? Json(playing->clip->name) : Json(nullptr);
    out["clipNow"] = enemy->clipNow ? Json(enemy->clipNow->name) : Json(nullptr);
    out["clipSpeed"] = playing ? Json(playing->speed) : Json(nullptr);
}
