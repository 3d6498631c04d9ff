// The hero's pick-ups and power-ups: the trigger contact, what each kind does, the timed
// power-ups and their ends, the flights and how they drop each other, the hoverboard, the
// multiplier, the carried models and the hoverbike permission under a roof.

#include <cstdio>

#include "game/hero/CameraController.h"
#include "game/hero/HeroController.h"
#include "game/state/GameDialogs.h"
#include "game/kit/kit.h"
#include "game/state/PanelShowUseItem.h"
#include "game/world/HighItemsController.h"
#include "game/world/ItemInformation.h"
#include "game/world/MagnetController.h"
#include "game/world/WorldPresentation.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"

// Turns touched or bought items into game state. OnTriggerEnter filters a contact and passes the
// kind to RunFunctionItem, which sets flags in Modules, hangs a model on a hero bone, opens a
// progress panel and starts the animation. The Remove methods undo this, and a new flight first
// drops the one before it. RegisterCarriedModels fills the template slots that SetModelUseItem
// copies from, so it has to run before a pick-up can show its model. Models are found by name, so
// the strings used to attach, hide and remove one must agree.
TROLVANE_METHODS(HeroController, UpdateXPoint, CheckCeintBlock, SetBackObjectFollow);

namespace {
// One more of a counted pick-up, up to its cap; a count already above it stays as it is.
int OneMore(int count, int cap) { return count >= cap ? count : count + 1; }

// The pull of the carried magnets, units per physics step: 35 units a second, so a coin at the
// magnet's reach (10 units) arrives in about 0.3 s while the track runs at 31 to 60.
constexpr float kCarriedMagnetStep = 0.7f;

// Icons of the timed power-ups in listIconItem.
enum IconItem { iconHoverboard = 0, iconSneaker = 1, iconMagnet = 2, iconJetpack = 3, iconXPoint = 4, iconHoverbike = 5 };

// An index outside the list, or a list not yet filled, gives an empty picture instead of a read
// past the end.
PictureRef Icon(int index) {
    const auto& list = Modules::listIconItem;
    return index >= 0 && index < static_cast<int>(list.size()) ? list[static_cast<size_t>(index)] : PictureRef();
}

// Depth first: children in order, a matching child before the descendants of its elder siblings'
// later siblings.
GameObject* FindDeep(GameObject& root, std::string_view name) {
    // The root itself is not compared, and hidden objects are searched like shown ones.
    for (int i = 0; i < root.childCount(); ++i) {
        GameObject* c = root.child(i);
        if (c->name() == name) return c;
        if (GameObject* found = FindDeep(*c, name)) return found;
    }
    return nullptr;
}

// A carried model that was taken off: kept hidden on its bone for the next time, so a
// power-up taken again makes no new copy.
class CarriedModel : public Component {
public:
    // Compared with the requested template before reuse, so a kept copy of one board is not shown
    // in place of another.
    Ref<GameObject> source;  // the template it copies
    // True only after RemoveModelUseItem. HideModelUseItem leaves it false, so a board hidden for
    // a flight still counts as worn and can be found and taken off.
    bool removed = false;
};

// Searches depth first for a model in the wanted state, worn or taken off. An object of that name
// without the mark matches either way, which is how RemoveModelUseItem can meet one it has to
// destroy rather than keep.
GameObject* FindCarried(GameObject& root, std::string_view name, bool removed) {
    for (int i = 0; i < root.childCount(); ++i) {
        GameObject* c = root.child(i);
        if (c->name() == name) {
            const auto* mark = c->GetComponent<CarriedModel>();
            if (!mark || mark->removed == removed) return c;
        }
        if (GameObject* found = FindCarried(*c, name, removed)) return found;
    }
    return nullptr;
}

// The save function takes no argument, so the counter must hold the new value before the call.
void SetIntSaved(int& counter, int value, void (*save)()) {
    if (counter == value) return;  // at its cap: nothing to write
    counter = value;
    save();
}
}  // namespace

TROLVANE_COMPONENT(CarriedModel, source, removed);

// ---------------------------------------------------------------------------------------
// Store helpers

glm::vec2 Modules::GetTimeItemUse(TypeItems codeItem) {
    // The hoverboard's values are the starting point and also the answer for any kind without a
    // case below.
    glm::vec2 pair = timeUseSkis;
    int level = levelUpgradeSkis;
    switch (codeItem) {
        case TypeItems::sneaker: pair = timeUsePower, level = levelUpgradePower; break;
        case TypeItems::magnet: pair = timeUseMagnet, level = levelUpgradeMagnet; break;
        case TypeItems::jetpack: pair = timeUseRocket, level = levelUpgradeRocket; break;
        case TypeItems::xpoint: pair = timeUseXPoint, level = levelUpgradeXPoint; break;
        case TypeItems::hoverbike: pair = timeUseCable, level = levelUpgradeCable; break;
        default: break;
    }
    // Each upgrade level moves both numbers by the same amount: a pair of (10, 15) at level 3 with
    // 2 per level becomes (16, 21).
    const float add = static_cast<float>(level) * timeAddPerLevel;
    return {pair.x + add, pair.y + add};
}

// Looks up the fitting for this body, finds the bone it names, then reuses a kept copy or makes a
// new one there. Returns null and changes nothing when the hero, the template, the fitting entry
// or the bone is not there.
GameObject* Modules::SetModelUseItem(GameObject* tran, std::string_view codeBody, GameObject* itemAdd,
                                     std::string_view nameItem, bool autoScale) {
    if (!tran || !itemAdd) return nullptr;
    const auto* fitting = itemAdd->GetComponent<ItemAddHero>();
    const SetupItemBody* entry = fitting ? fitting->Find(codeBody) : nullptr;
    if (!entry) return nullptr;
    GameObject* bone = FindDeep(*tran, entry->nameBoneAdd);
    if (!bone) return nullptr;
    GameObject* copy = nullptr;
    // Only a copy marked as removed is taken up again. A call while the model is still worn would
    // add a second one, which is why the callers test their use flag first.
    if (GameObject* kept = FindCarried(*bone, nameItem, true)) {
        auto* mark = kept->GetComponent<CarriedModel>();
        if (mark->source == itemAdd) copy = kept, mark->removed = false;
        else Destroy(kept);  // another template (a new board): this one is not reused
    }
    if (!copy) {
        copy = Instantiate(*itemAdd, bone->transform().position(), glm::quat(1, 0, 0, 0), bone);
        copy->SetName(std::string(nameItem));
        copy->AddComponent<CarriedModel>().source = itemAdd;
    }
    // Set for a reused copy as well as a new one, since the entry depends on the body code. It
    // also replaces the world position and rotation given to Instantiate.
    copy->transform().SetLocalPosition(entry->localPoint);
    copy->transform().SetLocalEulerAngles(entry->localAngle);
    // Starts from the template's scale, not the copy's, so reuse does not multiply twice: a
    // template at 2 with an entry of 0.5 gives 1 every time, where scaling the copy would give 0.5
    // on the next use.
    glm::vec3 scale = itemAdd->transform().localScale();
    if (autoScale) scale *= entry->localScale;
    copy->transform().SetLocalScale(scale);
    // Templates are kept inactive and a kept copy was hidden when it was taken off, so either
    // would stay invisible without this.
    copy->SetActive(true);
    return copy;
}

// Looks only for a model not yet taken off, and one hidden for a flight is included. With nothing
// found it does nothing, so callers need not check whether the model is there.
void Modules::RemoveModelUseItem(GameObject* tran, std::string_view nameItem) {
    if (!tran) return;
    GameObject* found = FindCarried(*tran, nameItem, false);
    if (!found) return;
    if (auto* mark = found->GetComponent<CarriedModel>()) {
        mark->removed = true;
        found->SetActive(false);
    } else {
        Destroy(found);
    }
}

// Hides the model without marking it removed. The returned pointer is what RunFunctionItem keeps
// in skisHide to show the board again later; a board already hidden is returned too, so a second
// flight following the first still has it.
GameObject* Modules::HideModelUseItem(GameObject* tran, std::string_view nameItem) {
    if (!tran) return nullptr;
    GameObject* found = FindCarried(*tran, nameItem, false);
    if (found) found->SetActive(false);
    return found;
}

void Modules::SetAllowHoverbike(bool value) {
    // The buttons are walked only when the permission changes, so the roof check can repeat the
    // same answer cheaply.
    if (allowUseHoverbike == value) return;
    allowUseHoverbike = value;
    GameObject* buttons = containButtonBuy.Get();
    if (!buttons) return;
    for (int i = 0; i < buttons->childCount(); ++i) {
        GameObject* button = buttons->child(i);
        // The button's kind is its code; a bare stand-in without the component goes by its name.
        const auto* item = button->GetComponent<ButtonItemBuy>();
        // Skips every button except the head start's, whose lock follows the hoverbike permission.
        if (item ? item->codeItem != "headStart" : button->name() != "headStart") continue;
        GameObject* lock = button->Find("IconLock");
        if (!lock) continue;
        // The lock is shown and hidden through its image and its children, while the lock object
        // itself keeps its active state. A permission of true hides them.
        if (auto* image = lock->GetComponent<Image>()) image->SetEnabled(!value);
        for (int k = 0; k < lock->childCount(); ++k) lock->child(k)->SetActive(!value);
    }
}

// ---------------------------------------------------------------------------------------
// Trigger contact

void HeroController::OnTriggerEnter(Collider& other) {
    if (onlyShowMenu >= 1 || Modules::statusGame != StatusGame::play) return;
    GameObject& o = other.gameObject();
    auto* item = o.GetComponent<ItemInformation>();
    // The solid volume and the trigger volume both meet it: only a shown, untaken one counts.
    if (!item || !item->startNow || !o.activeInHierarchy()) return;
    const TypeItems k = item->typeItem;
    HighItemsController* high = HighItemsController::instance();
    switch (k) {
        case TypeItems::trampoline:
        case TypeItems::roadBonus: {
            glm::vec3 p = transform().position();
            const glm::vec3 at = o.transform().position();
            // Centres the hero on the item across the track, keeping the hero's own height and
            // depth.
            transform().SetPosition({at.x, p.y, p.z});
            break;
        }
        case TypeItems::challenge:
            // RunFunctionItem receives only the kind and the x, so the letter travels through
            // these two fields and must be stored before that call.
            valueChallenge = item->valueText;
            indexChallenge = item->indexText;
            break;
        case TypeItems::nextGate:
            if (item->pointFllow) {
                // The gate stays where it is while the track runs on, and the camera watches
                // the hero run away from its point for a moment.
                if (itemCamera) SetBackObjectFollow();
                itemCamera = &o;
                // The parent and the local position are read before the gate is detached, because
                // afterwards the parent is gone and the local position means a world position.
                gateChunk_ = o.parent();
                gatePoint_ = o.transform().localPosition();
                o.SetParent(nullptr, true);
                if (CameraController* camera = CameraController::Main()) {
                    camera->SetObjectFollow(item->pointFllow.Get());
                    camera->timeFollow = 0.5f;
                }
                Invoke<&HeroController::SetBackObjectFollow>(2.0f);
                // Leaves before the effect, the reset and the hiding below; SetBackObjectFollow
                // does the reset and the hiding when the two seconds are up.
                return;
            }
            RunFunctionItem(k, o.transform().position().x, false);
            return;
        case TypeItems::balloon: CarryBalloon(o); break;
        // The tunnel markers only switch the hoverbike permission. They return early, so they are
        // neither hidden nor reset and play no effect.
        case TypeItems::startTunner: Modules::SetAllowHoverbike(false); return;
        case TypeItems::endTunner: Modules::SetAllowHoverbike(true); return;
        default: break;
    }
    if (k == TypeItems::coin) {
        // A coin that MoveToMagnet reports as pulled, or whose first child is hidden, is left
        // alone here: not counted, not reset, no effect.
        if (MoveToMagnet::Pulled(o) || (o.childCount() > 0 && !o.child(0)->activeSelf())) return;
        if (high) high->PlayEffectEatCoins(o.transform().position());
    } else if (high) {
        high->PlayEffectEatItems(o.transform().position());
    }
    // Read before ResetItem, so the x passed on is where the item was touched, whatever the reset
    // does to the object.
    const float x = o.transform().position().x;
    item->ResetItem();
    // Hiding the item makes the hero's second volume fail the activeInHierarchy test above, so one
    // item is not taken twice. The trampoline and the road bonus stay visible on the track.
    if (k != TypeItems::trampoline && k != TypeItems::roadBonus) o.SetActive(false);
    RunFunctionItem(k, x, false);
}

// ---------------------------------------------------------------------------------------
// What each kind does

void HeroController::RunFunctionItem(TypeItems codeItem, float pointXItems, bool useBuy) {
    GameObject& self = gameObject();
    const float lane = pointXItems;  // SetLaneFollowItem takes the item's x
    switch (codeItem) {
        case TypeItems::coin:
            Modules::coinPlayer += 1;
            HighItemsController::ShowCoinCount();
            break;
        case TypeItems::key: Modules::totalKey += 1, Modules::SaveKey(); break;
        case TypeItems::sneaker:
            // The test comes before the flag is set: only the first pick-up attaches the shoes,
            // and another one while they are worn goes just to the panel.
            if (!Modules::usePower) {
                Modules::SetModelUseItem(&self, codeBody, Modules::itemShoeLeft.Get(), "ShoeLeft", true);
                Modules::SetModelUseItem(&self, codeBody, Modules::itemShoeRight.Get(), "ShoeRight", true);
            }
            Modules::usePower = true;
            Modules::SetPanelShowItem(TypeItems::sneaker, Icon(iconSneaker));
            break;
        case TypeItems::magnet:
            if (!Modules::useMagnet) Modules::SetModelUseItem(&self, codeBody, Modules::itemMagnet.Get(), "Magnet", true);
            Modules::useMagnet = true;
            Modules::SetPanelShowItem(TypeItems::magnet, Icon(iconMagnet));
            SetAniAddMagnet();
            break;
        case TypeItems::jetpack:
            if (!Modules::useRocket) Modules::SetModelUseItem(&self, codeBody, Modules::itemRocket.Get(), "Rocket", true);
            SetLaneFollowItem(lane);
            Modules::distanceEnemy = 2;
            // The other flights end first: their flags would otherwise outlive this one.
            RemoveProgress(TypeItems::hoverbike);
            if (Modules::useCable) Modules::useCable = false, Modules::RemoveModelUseItem(&self, "Cable");
            Modules::useJumper = false;
            // The board is hidden, not removed, and useSkis stays true, so RemoveEffectItemFly can
            // bring it back. skisHide is written only when a board was found, which keeps an
            // earlier value from being wiped.
            if (GameObject* skis = Modules::HideModelUseItem(&self, "Skis")) skisHide = skis;
            Modules::useRocket = true;
            Modules::SetPanelShowItem(TypeItems::jetpack, Icon(iconJetpack));
            CreateEffectItemFly(1);
            SetAniAddRocket();
            Modules::PlayAudioClipFree(Modules::audioRocket, false);
            JumpHero();
            break;
        case TypeItems::trampoline:
            SetLaneFollowItem(lane);
            Modules::distanceEnemy = 2;
            RemoveProgress(TypeItems::jetpack);
            RemoveProgress(TypeItems::hoverbike);
            // Passing false skips the removal animation and RemoveEffectItemFly, which would show
            // the board and reset speed and width just as the new flight sets them.
            if (Modules::useCable) RemoveCableItem(false);
            if (Modules::useRocket) RemoveRocketItem(false);
            if (GameObject* skis = Modules::HideModelUseItem(&self, "Skis")) skisHide = skis;
            Modules::useJumper = true;
            CreateEffectItemFly(0.75f);
            SetAniAddJumper();
            countTimeFallJumper = 0;
            Modules::PlayAudioClipFree(Modules::audioTrapoline, false);
            JumpHero();
            break;
        case TypeItems::xpoint:
            if (!Modules::useXPoint) {
                // The added amount is remembered so that the end can subtract exactly that. A
                // multiplier of 5 becomes 10; if a score booster then makes it 11, the end leaves
                // 6, where halving would lose part of the booster.
                Modules::numberXpoint = Modules::xPointPlayer;
                Modules::xPointPlayer += Modules::numberXpoint;
                Modules::ShowPanelEffectAddPoint(Modules::numberXpoint, glm::vec3(0.0f),
                                                 Modules::containEffectAddPoint.Get(), 0.3f);
                // The displayed multiplier is refreshed after the same 0.3 that is passed to the
                // add-point effect. The call goes by name, so the string must match the method
                // registered at the top.
                Invoke("UpdateXPoint", 0.3f);
            }
            Modules::useXPoint = true;
            Modules::SetPanelShowItem(TypeItems::xpoint, Icon(iconXPoint));
            break;
        case TypeItems::hoverboard:
            // At the cap OneMore returns the same count and SetIntSaved then writes nothing: with
            // a cap of 10, a count of 9 is saved as 10 and the next pick-up changes nothing.
            SetIntSaved(Modules::totalSkis, OneMore(Modules::totalSkis, Modules::maxHoverboard), &Modules::SaveSkis);
            break;
        case TypeItems::scoreBooster:
            // A booster found on the track goes into the saved stock. With useBuy set it acts at
            // once instead, raising the multiplier by one and leaving the stock count as it is.
            if (!useBuy) {
                SetIntSaved(Modules::totalScoreBooster, OneMore(Modules::totalScoreBooster, Modules::maxScorebooster),
                            &Modules::SaveScoreBooster);
            } else {
                Modules::xPointPlayer += 1;
                Modules::ShowPanelEffectAddPoint(1, glm::vec3(0.0f), Modules::containEffectAddPoint.Get(), 0.3f);
                Invoke("UpdateXPoint", 0.3f);
            }
            break;
        case TypeItems::headStart:
            SetIntSaved(Modules::totalHeadStart, OneMore(Modules::totalHeadStart, Modules::maxHeadstart),
                        &Modules::SaveHeadStart);
            break;
        case TypeItems::mysteryBox: Modules::totalMysteryBox += 1; break;
        case TypeItems::hoverbike:
            if (!Modules::useCable) Modules::SetModelUseItem(&self, codeBody, Modules::itemCable.Get(), "Cable", true);
            SetLaneFollowItem(lane);
            Modules::distanceEnemy = 2;
            RemoveProgress(TypeItems::jetpack);
            if (Modules::useRocket) Modules::useRocket = false, Modules::RemoveModelUseItem(&self, "Rocket");
            // The trampoline attaches no model and opens no panel, so only its flag has to be
            // cleared here.
            Modules::useJumper = false;
            if (GameObject* skis = Modules::HideModelUseItem(&self, "Skis")) skisHide = skis;
            Modules::useCable = true;
            Modules::SetPanelShowItem(TypeItems::hoverbike, Icon(iconHoverbike));
            CreateEffectItemFly(1);
            SetAniAddCable();
            Modules::PlayAudioClipFree(Modules::audioCable, false);
            JumpHero();
            break;
        case TypeItems::missions: Modules::EatMissionItem(); break;
        case TypeItems::challenge: Modules::EatChallengeLetter(valueChallenge, indexChallenge); break;
        case TypeItems::balloon: TakeBalloon(lane); break;
        case TypeItems::roadBonus: TakeRoadBonus(lane); break;
        case TypeItems::boxBonus: TakeBoxBonus(); break;
        default: break;
    }
}

// A member without arguments around the static call, so that Invoke can delay it.
void HeroController::UpdateXPoint() { Modules::ShowXPoint(); }

void HeroController::SetBackObjectFollow() {
    // When a new gate forces the return early, the old timer is still pending. Left running, it
    // would put the new gate back too soon.
    CancelInvoke<&HeroController::SetBackObjectFollow>();
    if (CameraController* camera = CameraController::Main()) {
        camera->SetObjectFollow(&gameObject());
        camera->ResetTimeFollow();
    }
    if (GameObject* gate = itemCamera.Get()) {
        if (auto* item = gate->GetComponent<ItemInformation>()) item->ResetItem();
        gate->SetActive(false);  // shown again when its chunk is laid again
        gate->SetParent(gateChunk_.Get(), false);
        // The saved point is relative to the chunk, so it may be set only after the gate is a
        // child of the chunk again.
        gate->transform().SetLocalPosition(gatePoint_);
    }
    // Cleared so the next gate contact does not take this one as still held.
    itemCamera = nullptr;
    gateChunk_ = nullptr;
}

// ---------------------------------------------------------------------------------------
// Ends


void HeroController::RemovePowerItem() {
    Modules::usePower = false;
    Modules::RemoveModelUseItem(&gameObject(), "ShoeLeft");
    Modules::RemoveModelUseItem(&gameObject(), "ShoeRight");
}

void HeroController::RemoveMagnetItem(bool setAni) {
    Modules::useMagnet = false;
    Modules::RemoveModelUseItem(&gameObject(), "Magnet");
    if (setAni) SetAniRemoveMagnet();
}

void HeroController::RemoveXPointItem() {
    // Makes a second end harmless; without it the remembered amount would be subtracted from the
    // multiplier twice.
    if (!Modules::useXPoint) return;
    Modules::xPointPlayer -= Modules::numberXpoint;
    Modules::ShowXPoint();
    Modules::useXPoint = false;
}

void HeroController::RemoveSkisItem(bool setAni) {
    Modules::useSkis = false;
    Modules::RemoveModelUseItem(&gameObject(), "Skis");
    skisNow = nullptr;
    // Forgotten as well, so a flight that ends later has no board to bring back.
    skisHide = nullptr;
    if (setAni) SetAniRemoveSkis();
}


// With setAni false only the flag and the model go, and the flight effect stays for the flight
// taking over. With true the removal animation runs and RemoveEffectItemFly restores speed, width
// and board. The jumper and cable versions follow the same pattern.
void HeroController::RemoveRocketItem(bool setAni) {
    Modules::useRocket = false;
    Modules::RemoveModelUseItem(&gameObject(), "Rocket");
    if (!setAni) return;
    SetAniRemoveJumperRocketCable();
    RemoveEffectItemFly();
}

void HeroController::RemoveJumperItem(bool setAni) {
    Modules::useJumper = false;
    if (!setAni) return;
    SetAniRemoveJumperRocketCable();
    RemoveEffectItemFly();
}

void HeroController::RemoveCableItem(bool setAni) {
    Modules::useCable = false;
    Modules::RemoveModelUseItem(&gameObject(), "Cable");
    if (!setAni) return;
    SetAniRemoveJumperRocketCable();
    RemoveEffectItemFly();
}

// Closes the panel with handleContent set to true; CloseProgress lets the caller choose.
void HeroController::RemoveProgress(TypeItems codeItem) { CloseProgress(codeItem, true); }

void HeroController::CloseProgress(TypeItems codeItem, bool handleContent) {
    GameObject* contain = Modules::containMesItems.Get();
    if (!contain) return;
    for (int i = 0; i < contain->childCount(); ++i) {
        GameObject* o = contain->child(i);
        // Only active panels are compared, so a hidden one still holding this code is left alone.
        auto* panel = o->activeSelf() ? o->GetComponent<PanelShowUseItem>() : nullptr;
        if (panel && panel->codeItemNow == codeItem) panel->RemovePanel(handleContent);
    }
}

// Takes off the carried models with no removal animation. The board references are dropped with
// them, since a model taken off is only hidden for reuse and could otherwise be shown again
// through skisHide.
void HeroController::ResetItemUse() {
    for (std::string_view name : kCarriedNames) Modules::RemoveModelUseItem(&gameObject(), name);
    skisNow = nullptr;
    skisHide = nullptr;
    if (Modules::useXPoint) {
        Modules::xPointPlayer -= Modules::numberXpoint;
        Modules::ShowXPoint();
    }
}

// ---------------------------------------------------------------------------------------
// Flight effect

void HeroController::CreateEffectItemFly(float factor) {
    // The factor scales the rocket's speed value: if that is 2, a jetpack or hoverbike gives 2 and
    // the trampoline, with 0.75, gives 1.5.
    Modules::speedAddMoreUse = Modules::speedAddUseRocket * factor;
    if (GameObject* lines = Modules::parSpeedFly.Get()) {
        lines->SetActive(true);
        if (auto* p = lines->GetComponent<ParticleSystem>()) p->Play();
    }
    if (GameObject* volume = myCollider.Get()) {
        glm::vec3 s = volume->transform().localScale();
        // Computed from the original width, not the current one, so a flight that takes over from
        // another keeps the double width instead of doubling it again.
        s.x = 2 * originScaleX;
        volume->transform().SetLocalScale(s);
    }
}

void HeroController::RemoveEffectItemFly() {
    Modules::speedAddMoreUse = 1;
    if (GameObject* lines = Modules::parSpeedFly.Get())
        if (auto* p = lines->GetComponent<ParticleSystem>()) p->Stop();
    if (GameObject* volume = myCollider.Get()) {
        glm::vec3 s = volume->transform().localScale();
        s.x = originScaleX;
        volume->transform().SetLocalScale(s);
    }
    // The hoverboard comes back from under the flight.
    if (GameObject* skis = skisHide.Get(); skis && Modules::useSkis) skis->SetActive(true);
    // Dropped even if the board ride ended during the flight and nothing was shown, so a later
    // flight's end cannot act on an old board.
    skisHide = nullptr;
}

// ---------------------------------------------------------------------------------------
// Hoverboard

namespace {
// The board template of codeSkisUse.
GameObject* ChosenBoard() { return BuildBoardTemplate(Modules::codeSkisUse); }
}  // namespace

// Returns the template already in listSkisUse for this code, or builds one and adds it. Handing
// out the same object for the same code matters, because SetModelUseItem reuses a kept board only
// if its source is the same template.
GameObject* BuildBoardTemplate(std::string_view code) {
    for (const auto& b : Modules::listSkisUse)
        if (b && b->name() == code) return b.Get();
    GameObject* board = Kit::BuildBoard(code);
    if (!board) return nullptr;
    // The name is the key the search above compares, so a board not named after its code would be
    // built anew on each call.
    board->SetName(std::string(code));
    board->SetActive(false);
    board->DontDestroyOnLoad();
    auto& m = board->AddComponent<MagnetController>();
    m.typeMagnet = TypeMagnet::hoverboard;
    m.speedMove = kCarriedMagnetStep;
    Modules::listSkisUse.emplace_back(board);
    return board;
}

void HeroController::UseSkisItem() {
    // All the refusals come before the first change, so a call outside play, during a bonus, while
    // riding or flying, or with no board left costs nothing.
    if (Modules::statusGame != StatusGame::play || Modules::useBonus) return;
    if (Modules::useSkis || Flying() || Modules::totalSkis < 1) return;
    Modules::PlayAudioClipFree(Modules::audioUpSkis, false);
    Modules::SetPanelShowItem(TypeItems::hoverboard, Icon(iconHoverboard));
    Modules::useSkis = true;
    Modules::totalSkis -= 1;
    Modules::SaveSkis();
    // The hero's own board, if set, goes before the chosen one. skisNow becomes null when that
    // board has no fitting for this body.
    GameObject* board = mySkis ? mySkis.Get() : ChosenBoard();
    skisNow = Modules::SetModelUseItem(&gameObject(), codeBody, board, "Skis", true);
    SetAniAddSkis();  // with the board's call clip; the roll ends
    ResetDown(false, false);
}

// ---------------------------------------------------------------------------------------
// Hoverbike permission

void HeroController::CheckCeintBlock() {
    // Leaves the permission untouched outside play, during the guide and during a bonus.
    if (Modules::statusGame != StatusGame::play || Modules::gameGuide == "YES" || Modules::useBonus) return;
    const GameObject* origin = pointCheckRay ? pointCheckRay.Get() : &gameObject();
    RaycastHit hit;
    static const int defaultLayer = Layers::NameToLayer("Default");
    // Looks straight up for a roof, ignoring triggers. The mask clears the hero's own layer bit,
    // for example bit 8 for layer 8, so the hero's colliders on that layer cannot pass for a roof.
    // With nothing overhead the hoverbike is allowed.
    if (!Physics::Raycast(origin->transform().position(), {0, 1, 0}, 1000.0f, hit, Layers::kAll & ~(1u << gameObject().layer()),
                          QueryTriggerInteraction::ignore)) {
        Modules::SetAllowHoverbike(true);
        return;
    }
    // A hit on the Default layer changes nothing: the permission keeps its last value, and only
    // another layer forbids the bike.
    if (hit.gameObject() && hit.gameObject()->layer() != defaultLayer) Modules::SetAllowHoverbike(false);
}

// ---------------------------------------------------------------------------------------
// Carried-model templates

void RegisterCarriedModels() {
    // Static, so a later call finds the templates already built and only fills the Modules slots
    // again. They are kept inactive and survive a scene load.
    static Ref<GameObject> shoeLeft, shoeRight, magnet, rocket, cable;
    auto build = [](Ref<GameObject>& slot, const char* name) {
        if (slot) return;
        GameObject* t = Kit::BuildCarried(name);
        if (!t) return;
        t->SetActive(false);
        t->DontDestroyOnLoad();
        slot = t;
    };
    build(shoeLeft, "ShoeLeft");
    build(shoeRight, "ShoeRight");
    build(magnet, "Magnet");
    build(rocket, "Rocket");
    build(cable, "Cable");
    // The magnets ride on their models: the magnet pulls everything near, a sneaker only what
    // lies under the hero (one of the pair scans).
    auto withMagnet = [](const Ref<GameObject>& model, TypeMagnet kind) {
        // On a repeated call the template already carries its magnet; without this test it would
        // get a second one.
        if (!model || model->GetComponent<MagnetController>()) return;
        auto& m = model->AddComponent<MagnetController>();
        m.typeMagnet = kind;
        m.speedMove = kCarriedMagnetStep;
    };
    withMagnet(magnet, TypeMagnet::magnet);
    withMagnet(shoeRight, TypeMagnet::sneaker);
    Modules::itemShoeLeft = shoeLeft;
    Modules::itemShoeRight = shoeRight;
    Modules::itemMagnet = magnet;
    Modules::itemRocket = rocket;
    Modules::itemCable = cable;
    // The board in use is built now, not at the first ride in a run.
    ChosenBoard();
    // Filled once. The order must follow IconItem, because Icon looks pictures up by position:
    // jetpack is 3 in both.
    if (Modules::listIconItem.empty())
        for (const char* icon : {"powerup/hoverboard", "powerup/sneaker", "powerup/magnet", "powerup/jetpack",
                                 "powerup/xpoint", "powerup/hoverbike"})
            Modules::listIconItem.emplace_back(Kit::IconSprite(icon));
    // The in-run consumable buttons show these.
    if (!Modules::iconHeadStart) Modules::iconHeadStart = Kit::IconSprite("consumable/headStart");
    if (!Modules::iconScoreBooster) Modules::iconScoreBooster = Kit::IconSprite("consumable/scoreBooster");
    if (!Modules::parSpeedFly) {
        // Ahead of the camera, streaking past it while a flight speeds the track up, at whatever
        // height the flight goes. The lines aim by the screen's shape (about −120° of turn); the
        // holder's −60° makes that straight back at the camera, the streaks fanning out around it.
        Camera* camera = Camera::main();
        GameObject* holder = GameObject::Create("SpeedLines", camera ? &camera->gameObject() : nullptr);
        // Under the camera this is a local place, 14 ahead and half a unit down. With no camera
        // the holder has no parent, so the other value is a fixed place in the world.
        holder->transform().SetLocalPosition(camera ? glm::vec3{0, -0.5f, 14} : glm::vec3{0, 3, 12});
        holder->transform().SetLocalEulerAngles({0, -60, 0});
        if (GameObject* lines = Kit::BuildEffect("speedLines", holder)) {
            lines->AddComponent<RotateParticleSpeed>();
            Modules::parSpeedFly = lines;
        }
    }
}

// Puts each model on and takes it off again, which leaves a hidden copy on its bone for the first
// pick-up to reuse. The templates must be registered first, since an empty slot attaches nothing.
// Boards are not in the list; their copy is made by UseSkisItem.
void PrepareCarriedModels(GameObject& hero) {
    const auto* controller = hero.GetComponent<HeroController>();
    if (!controller) return;
    const std::pair<const Ref<GameObject>*, std::string_view> carried[] = {
        {&Modules::itemShoeLeft, "ShoeLeft"}, {&Modules::itemShoeRight, "ShoeRight"}, {&Modules::itemMagnet, "Magnet"},
        {&Modules::itemRocket, "Rocket"},     {&Modules::itemCable, "Cable"},
    };
    // A model that is worn or already kept is skipped, so a repeated call makes no duplicates and
    // does not take off one in use.
    for (const auto& [item, name] : carried)
        if (!FindCarried(hero, name, false) && !FindCarried(hero, name, true) &&
            Modules::SetModelUseItem(&hero, controller->codeBody, item->Get(), name, true))
            Modules::RemoveModelUseItem(&hero, name);
}

// Lists the names of the models visibly worn. A board hidden during a flight fails the activeSelf
// test and is left out, and without a hero the result is an empty array.
void DumpCarried(Json& out) {
    out = Json::array();
    GameObject* hero = Modules::mainCharacter.Get();
    if (!hero) return;
    for (std::string_view name : kCarriedNames)
        if (GameObject* found = FindCarried(*hero, name, false); found && found->activeSelf()) out.push_back(name);
}
