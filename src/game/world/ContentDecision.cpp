// The show-or-substitute decision of obstacles and collectibles, and the collectible's look
// when shown.

#include "game/world/ContentDecision.h"

#include "game/state/Modules.h"
#include "game/world/BarrierController.h"
#include "game/world/ItemInformation.h"

TROLVANE_COMPONENT(BarrierController, lengthBarrier, percentShow, speedMove, objectOther, farMoreHide, listLights,
                   audioHorn, percentPlay, distancePlay, statusPlay, startNow);
TROLVANE_METHODS(BarrierController, CallStart, ResetBarrier);
TROLVANE_COMPONENT(BarrierInformation, supportSkis, typeBarrier, typeFalling, isWallLeft, isWallRight, neverDestroy,
                   parentBarrier);
TROLVANE_COMPONENT(ItemInformation, typeItem, percentShow, objectOther, pointFllow, meshShow, speedRotate, heightItem,
                   valueText, indexText, checkShowItems, startNow);
TROLVANE_METHODS(ItemInformation, CallStart, ResetItem);
TROLVANE_COMPONENT(BonusRoadDown, parentTran, timeFall, timeDownStart, timeDownEnd, timeDownTrap, speedDownStart,
                   speedDownEnd, speedDownTrap, statusRun, runStart, runEnd, runTrap, startRunStart, startRunEnd,
                   startRunTrap, percentPlay);

namespace {

int substituteDepth = 0;  // how deep the current chain of substitutes runs

// Steps 1 and 2 of the decision: the tutorial hides everything; outside play only content
// beyond the take-off range shows, so nothing pops up next to the idle hero. `nearEnd` is
// the world z of the object's near end (the hero stands at z = 0).
bool PassesTutorialAndState(float nearEnd) {
    if (Modules::gameGuide == "YES") return false;
    const bool farEnough = nearEnd > Modules::rangeTakeOff;
    switch (Modules::statusGame) {
        case StatusGame::play: return true;
        case StatusGame::menu:
        case StatusGame::start:
        case StatusGame::flyScene: return farEnough;
        case StatusGame::bonusEffect: return Modules::useBonus || farEnough;
        case StatusGame::over:
        case StatusGame::pause:
        case StatusGame::stop: return false;
    }
    return false;
}

bool Flying() { return Modules::useRocket || Modules::useCable; }

// A fresh copy of `model` as the marker's turning model, replacing the old one.
void BuildMarkerModel(ItemInformation& item, const Ref<GameObject>& model) {
    if (item.meshShow) Destroy(item.meshShow.Get());
    GameObject* copy = Instantiate(*model, &item.gameObject());
    copy->transform().SetLocalPosition(glm::vec3(0.0f));
    copy->transform().SetLocalScale(model->transform().localScale() * kPickupScale);  // kit models at track size
    copy->SetActive(true);
    item.meshShow = copy;
}

// Prepares the look of a shown collectible; false when the marker has nothing to show.
bool PrepareLook(ItemInformation& item) {
    GameObject& self = item.gameObject();
    if (item.typeItem == TypeItems::coin || item.heightItem) {
        for (int i = 0; i < self.childCount(); ++i) self.child(i)->SetActive(false);
        item.checkShowItems = true;
    } else if (item.typeItem == TypeItems::challenge) {
        // The next letter to collect; with every letter collected there is none to show.
        const size_t n = Modules::listTextColect.size();
        if (n >= Modules::listTextRequire.size()) return false;
        item.valueText = Modules::listTextRequire[n];
        item.indexText = static_cast<int>(n);
        const ListChallengeClass* letter = nullptr;
        for (const ListChallengeClass& c : Modules::listChallenge)
            if (c.value == item.valueText) {
                letter = &c;
                break;
            }
        if (!letter || !letter->model) return false;
        BuildMarkerModel(item, letter->model);
    } else if (item.typeItem == TypeItems::missions) {
        const int index = Modules::indexItemMissions;
        if (index < 0 || index >= static_cast<int>(Modules::listMissions.size()) ||
            !Modules::listMissions[static_cast<size_t>(index)].model)
            return false;
        BuildMarkerModel(item, Modules::listMissions[static_cast<size_t>(index)].model);
    }
    item.startNow = true;
    return true;
}

}  // namespace

bool DecideContent(GameObject& object) {
    if (auto* barrier = object.GetComponent<BarrierController>()) {
        barrier->CallStart();
        return true;
    }
    if (auto* item = object.GetComponent<ItemInformation>()) {
        item->CallStart();
        return true;
    }
    return false;
}

void ShowSubstitute(GameObject* substitute) {
    if (!substitute) return;
    if (substituteDepth >= kMaxSubstituteDepth) {
        LogError("content: the substitutes of %s run deeper than %d (a loop?); the chain is cut here",
                 substitute->Path().c_str(), kMaxSubstituteDepth);
        return;
    }
    ++substituteDepth;
    substitute->SetActive(true);
    if (!DecideContent(*substitute)) {
        // A group of collectibles (a coin row): each member shows and decides.
        for (int i = 0; i < substitute->childCount(); ++i) {
            GameObject* member = substitute->child(i);
            member->SetActive(true);
            DecideContent(*member);
        }
    }
    --substituteDepth;
}

void BarrierController::CallStart() {
    GameObject& self = gameObject();
    const float nearEnd = transform().position().z - 0.5f * lengthBarrier;
    if (!PassesTutorialAndState(nearEnd) || (Flying() && lengthBarrier <= 3)) {
        self.SetActive(false);
        return;
    }
    if (Random::Range(0, 100) < percentShow) {
        self.SetActive(true);
        if (listLights) listLights->SetActive(false);
        statusPlay = false;
        startNow = true;
        return;
    }
    self.SetActive(false);
    ShowSubstitute(objectOther.Get());
}

void BarrierController::ResetBarrier() { startNow = false; }

void BarrierInformation::Awake() {
    if (!parentBarrier) parentBarrier = &gameObject();
}

void ItemInformation::CallStart() {
    GameObject& self = gameObject();
    const bool markerWithoutTask = (typeItem == TypeItems::missions && Modules::dataMissionsUse.empty()) ||
                                   (typeItem == TypeItems::challenge && Modules::dataChallengeUse.empty());
    if (!PassesTutorialAndState(transform().position().z) || (Flying() && !heightItem) || markerWithoutTask) {
        self.SetActive(false);
        return;
    }
    if (Random::Range(0, 100) < percentShow) {
        self.SetActive(true);
        if (!PrepareLook(*this)) self.SetActive(false);
        return;
    }
    self.SetActive(false);
    ShowSubstitute(objectOther.Get());
}

void ItemInformation::ResetItem() {
    startNow = false;
    if (meshShow) meshShow->transform().SetLocalEulerAngles(glm::vec3(0.0f));
}
