// The state dump's "missions" part: both dialogs and the three run panels as the player sees them.

#include "app/app.h"
#include "game/missions/Missions.h"
#include "game/missions/MissionsDialogs.h"
#include "game/world/ItemInformation.h"
#include "game/world/WorldHud.h"
#include "platform/ui/ui.h"

namespace {
// Describes the missions and challenge dialogs, the three run panels and the markers on the track
// for the state dump. RegisterMissions installs the missions code and registers DumpMissionsPart
// as the provider of the "missions" part. That function gets the dialogs from OfferDialog and the
// panels and run data from the shared fields of Modules, and the helpers turn absent objects into
// null.
Json Shown(GameObject* object) { return object ? Json(object->activeInHierarchy()) : Json(nullptr); }

Json Caption(GameObject* label) { return label ? Json(std::string(CaptionOps::Get(label))) : Json(nullptr); }

Json Icon(GameObject* image) {
    const Ref<Asset> picture = PictureOps::Get(image);
    return picture ? Json(picture->name) : Json(nullptr);
}

// Gives null for a null parent or an index past the last child, so calls can be chained. Only the
// upper bound is tested: the index must not be negative.
GameObject* ChildAt(GameObject* parent, int index) {
    return parent && index < parent->childCount() ? parent->child(index) : nullptr;
}

Json Dialog(bool challenge) {
    OfferDialog* dialog = OfferDialog::Current(challenge);
    if (!dialog) return nullptr;
    Json out = Json::object();
    out["shown"] = dialog->gameObject().activeInHierarchy();
    out["parentContent"] = Shown(dialog->parentContent.Get());
    out["textNoContent"] = Shown(dialog->textNoContent.Get());
    out["textApplyCancel"] = Caption(dialog->textApplyCancel.Get());
    // The keys above are common to both dialogs; the concrete type decides which are added. A
    // dialog of neither type keeps just the common ones.
    if (auto* m = dynamic_cast<MissionsController*>(dialog)) {
        out["iconRequire"] = Icon(m->iconRequire.Get());
        out["numRequire"] = Caption(m->numRequire.Get());
        out["iconResult"] = Icon(m->iconResult.Get());
        out["numResult"] = Caption(m->numResult.Get());
    } else if (auto* c = dynamic_cast<ChallengeController*>(dialog)) {
        out["textValueText"] = Caption(c->textValueText.Get());
    }
    return out;
}

Json ColourOf(GameObject* label) {
    const auto* text = label ? label->GetComponent<Text>() : nullptr;
    if (!text) return nullptr;
    // Scales each channel to 0..255 and rounds to the nearest whole number: 0.5 gives 127.5,
    // dumped as 128. Alpha is left out.
    return Json::array({static_cast<int>(std::lround(text->color.r * 255)), static_cast<int>(std::lround(text->color.g * 255)),
                        static_cast<int>(std::lround(text->color.b * 255))});
}

// Mission item and letter markers shown on the track.
int ShownMarkers(const GameObject& object) {
    int count = 0;
    // The comparison adds 1 or 0 for this object itself; its children are counted below.
    if (const auto* item = object.GetComponent<ItemInformation>())
        count += item->typeItem == TypeItems::missions || item->typeItem == TypeItems::challenge;
    // Only active children are entered, so an inactive object hides its whole subtree. The object
    // passed in is not tested here, which is why the caller tests each root.
    for (int i = 0; i < object.childCount(); ++i)
        if (const GameObject* child = object.child(i); child->activeInHierarchy()) count += ShownMarkers(*child);
    return count;
}

void DumpMissionsPart(Json& out) {
    out = Json::object();
    out["missionsDialog"] = Dialog(false);
    out["challengeDialog"] = Dialog(true);
    GameObject* missions = Modules::panelMissions.Get();
    // The caption sits on an inner object with the same name as its parent, so it takes two
    // lookups, one inside the other.
    GameObject* outer = missions ? missions->Find("TextMissions") : nullptr;
    out["panelMissions"] = {{"shown", Shown(missions)},
                            {"icon", Icon(missions ? missions->Find("IconMissions") : nullptr)},
                            {"text", Caption(outer ? outer->Find("TextMissions") : nullptr)}};
    GameObject* challenge = Modules::panelChallenge.Get();
    GameObject* content = challenge ? challenge->Find("Content") : nullptr;
    Json letters = Json::array();
    for (int i = 0; content && i < content->childCount(); ++i) {
        GameObject* label = content->child(i);
        // Hidden labels are skipped, so the array holds just the active letters, in child order.
        if (!label->activeSelf()) continue;
        letters.push_back({{"text", Caption(label)}, {"color", ColourOf(label)}});
    }
    out["panelChallenge"] = {{"shown", Shown(challenge)}, {"letters", std::move(letters)}};
    GameObject* bonus = Modules::panelBonus.Get();
    // This panel is read by position: its second child is the box, whose second and third children
    // give the icon and the text. Reordering them changes what is dumped.
    GameObject* box = ChildAt(bonus, 1);
    out["panelBonus"] = {{"shown", Shown(bonus)}, {"icon", Icon(ChildAt(box, 1))}, {"text", Caption(ChildAt(box, 2))}};
    out["dataMissionsUse"] = Modules::dataMissionsUse;
    out["dataMissionsNew"] = Modules::dataMissionsNew;
    out["dataChallengeUse"] = Modules::dataChallengeUse;
    out["dataChallengeNew"] = Modules::dataChallengeNew;
    out["runItemMissions"] = Modules::runItemMissions;
    out["listTextColect"] = Modules::listTextColect.size();
    int markers = 0;
    for (const auto& root : SceneRoots())
        if (root->activeInHierarchy()) markers += ShownMarkers(*root);
    out["markersShown"] = markers;
}
}  // namespace

void RegisterMissions() {
    Missions::Install();
    Dump::AddProvider("missions", &DumpMissionsPart);
}
