// Recording and restoring a chunk's content.

#include "game/world/TerrainInformation.h"

#include "game/state/Modules.h"
#include "game/world/BarrierController.h"
#include "game/world/ContentDecision.h"
#include "game/world/ItemInformation.h"

TROLVANE_COMPONENT(TerrainInformation, codeTerrain, lengthTerrain, listTerrainRan, percentRan, supportMenu,
                   objectTwoSide, containDisplays, containInsteads, coinDisplays, coinInsteads, listObjectChilds,
                   listDisplays, listInsteads, listOriginPointDisplays, listOriginPointInsteads, runReset, typeReset,
                   startReset, handelPerTime);
TROLVANE_METHODS(TerrainInformation, GetStart);

namespace {
void AppendChildren(const GameObject& parent, std::vector<Ref<GameObject>>& out) {
    for (int i = 0; i < parent.childCount(); ++i) out.emplace_back(parent.child(i));
}
// The group objects themselves are not recorded, only what hangs under them, so a restore leaves
// the groups' own active state alone.
void AppendGrandchildren(const GameObject& parent, std::vector<Ref<GameObject>>& out) {
    for (int i = 0; i < parent.childCount(); ++i) AppendChildren(*parent.child(i), out);
}
bool IsContent(const GameObject& object) {
    return object.GetComponent<BarrierController>() || object.GetComponent<ItemInformation>();
}
}  // namespace

// Rebuilds both lists and their positions from the containers, so the chunk must still be in its
// authored layout when this runs: the position an object has now is the one every later restore
// puts back. A second call starts from cleared lists and doubles nothing.
void TerrainInformation::GetStart() {
    listDisplays.clear();
    listInsteads.clear();
    if (!coinDisplays || !coinInsteads)
        LogWarning("chunk %s: no coin container%s; its other content is still recorded", codeTerrain.c_str(),
                   !coinDisplays && !coinInsteads ? "s" : "");
    if (containDisplays) AppendChildren(*containDisplays, listDisplays);
    if (containInsteads) AppendChildren(*containInsteads, listInsteads);
    if (coinDisplays) AppendGrandchildren(*coinDisplays, listDisplays);
    if (coinInsteads) AppendGrandchildren(*coinInsteads, listInsteads);
    for (const Ref<GameObject>& extra : listObjectChilds) {
        if (!extra) continue;
        // An extra that is itself a barrier or an item is recorded as one object; anything else
        // counts as a group, and its direct children are recorded.
        if (IsContent(*extra)) listDisplays.push_back(extra);
        else AppendChildren(*extra, listDisplays);
    }
    listOriginPointDisplays.clear();
    listOriginPointInsteads.clear();
    for (const Ref<GameObject>& o : listDisplays) listOriginPointDisplays.push_back(o->transform().localPosition());
    for (const Ref<GameObject>& o : listInsteads) listOriginPointInsteads.push_back(o->transform().localPosition());
    runReset = 0;
    typeReset = 0;
    startReset = false;
}

// An entry that no longer refers to an object is skipped, not erased, which keeps objects and
// positions matched by index.
void TerrainInformation::RestoreSubstitute(size_t index) {
    GameObject* o = listInsteads[index].Get();
    if (!o) return;
    o->SetActive(false);
    if (index < listOriginPointInsteads.size()) o->transform().SetLocalPosition(listOriginPointInsteads[index]);
}

void TerrainInformation::RestoreDefault(size_t index) {
    GameObject* o = listDisplays[index].Get();
    if (!o) return;
    // Back in its slot first, so the decision sees where it stands (moved trains return).
    if (index < listOriginPointDisplays.size()) o->transform().SetLocalPosition(listOriginPointDisplays[index]);
    o->SetActive(true);
    DecideContent(*o);
}

// The spread form only rewinds the cursor and arms Update; calling it again halfway starts over
// from the first substitute. The immediate form disarms a spread restore still under way and does
// all the work here.
void TerrainInformation::Restart(bool handleSafe) {
    if (objectTwoSide) objectTwoSide->SetActive(Modules::reducedEffect != 2);
    if (handleSafe) {
        runReset = 0;
        typeReset = 0;
        startReset = true;
        return;
    }
    startReset = false;
    // Substitutes go first, because hiding them after the defaults would undo any substitute that
    // DecideContent had switched on.
    for (size_t i = 0; i < listInsteads.size(); ++i) RestoreSubstitute(i);
    for (size_t i = 0; i < listDisplays.size(); ++i) RestoreDefault(i);
}

// Each step restores one object or changes phase. With 10 steps per frame, 4 substitutes and 12
// defaults, the first frame does 4 substitutes, the change of phase and 5 defaults; the second
// does the other 7 defaults and the closing step, which disarms it.
void TerrainInformation::Update() {
    if (!startReset) return;
    const int steps = handelPerTime > 0 ? handelPerTime : 1;  // a restore always moves on
    for (int step = 0; step < steps; ++step) {
        if (typeReset == 0) {
            if (runReset < static_cast<int>(listInsteads.size())) {
                RestoreSubstitute(static_cast<size_t>(runReset));
                ++runReset;
            } else {
                runReset = 0;
                typeReset = 1;
            }
        } else {
            if (runReset < static_cast<int>(listDisplays.size())) {
                RestoreDefault(static_cast<size_t>(runReset));
                ++runReset;
            } else {
                runReset = 0;
                typeReset = 0;
                startReset = false;
                return;
            }
        }
    }
}
