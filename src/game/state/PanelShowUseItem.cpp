// Power-up progress panels, floating numbers, the score count-up and the in-run HUD stand-in.

#include "game/state/PanelShowUseItem.h"

#include <algorithm>
#include <cstdio>

#include "game/hero/HeroController.h"
#include "game/world/WorldHud.h"
#include "platform/anim/anim.h"
#include "platform/ui/ui.h"

TROLVANE_COMPONENT(PanelShowUseItem, numberSlot, codeItemNow, timeUseItem, totalTime, runTimeCool, imgProgressBar,
                   handleContent, closing);
TROLVANE_METHODS(PanelShowUseItem, SetClosePanel, DestroyPanel);
TROLVANE_COMPONENT(EffectUpScore, timeEffect, timeHalfEffect, colorEffect, addSizeFont, mesEffect, oldColor, oldSize,
                   stepScore, stepColor, stepSize, runUp, scoreNew, scoreRun, runTime);
TROLVANE_COMPONENT(EffectAddPointLife);
TROLVANE_METHODS(EffectAddPointLife, HidePoint);

namespace {
constexpr float kRowHeight = 60;        // container units between rows
constexpr float kFallSpeed = 3000;      // container units per second a panel falls into place
constexpr float kDropFrom = 2 * kRowHeight;  // a new panel falls from this high above its row

void SetPlace(GameObject& o, glm::vec2 p) {
    if (auto* rect = o.GetComponent<RectTransform>()) rect->anchoredPosition = p;
    else o.transform().SetLocalPosition({p.x, p.y, 0});
}

glm::vec2 Place(const GameObject& o) {
    if (const auto* rect = o.GetComponent<RectTransform>()) return rect->anchoredPosition;
    const glm::vec3 p = o.transform().localPosition();
    return {p.x, p.y};
}

void SetFill(GameObject* bar, float fill) {
    if (!bar) return;
    if (auto* image = bar->GetComponent<Image>()) {
        image->fillAmount = fill;
        image->SetVerticesDirty();
    }
}

// A panel object of the kind's column: the template's copy, or a bare panel with the same
// children when the scene has no template (the power-up keeps its time either way).
GameObject* NewPanel(GameObject& contain, bool left) {
    const ObjectRef& tmpl = left ? Modules::panelShowEatItemsLeft : Modules::panelShowEatItemsRight;
    GameObject* panel = nullptr;
    if (tmpl) {
        panel = Instantiate(*tmpl, &contain);
    } else {
        panel = GameObject::Create(left ? "PanelLeft" : "PanelRight", &contain);
        for (const char* child : {"Icon", "RunTime", "Number"}) GameObject::Create(child, panel);
    }
    panel->SetActive(false);
    panel->AddComponent<PanelShowUseItem>();
    return panel;
}
}  // namespace

// ---------------------------------------------------------------------------------------
// Progress panel

glm::vec2 PanelShowUseItem::RestPoint() const {
    const float x = numberSlot % 2 == 0 ? -490.0f : 250.0f;
    return {x, kRowHeight * static_cast<float>(numberSlot / 2)};
}

float PanelShowUseItem::Fill() const {
    if (totalTime <= 0) return 0;
    return std::clamp(static_cast<float>(totalTime - runTimeCool) / static_cast<float>(totalTime), 0.0f, 1.0f);
}

void PanelShowUseItem::StartPanel() {
    // The panel drops onto the one below it (or the column's floor).
    const glm::vec2 rest = RestPoint();
    SetPlace(gameObject(), {rest.x, rest.y + kDropFrom});
    ResetTime(timeUseItem);
    imgProgressBar = gameObject().Find("RunTime");
    closing = false;
    handleContent = true;
}

void PanelShowUseItem::ResetTime(glm::vec2 newTime) {
    timeUseItem = newTime;
    const int seconds = RoundToInt(Random::Range(newTime.x, newTime.y));
    totalTime = Modules::SecondsToTimePerFrame(seconds);
    runTimeCool = 0;
}

void PanelShowUseItem::FixedUpdate() {
    GameObject& self = gameObject();
    if (Modules::statusGame == StatusGame::over) {
        // Gone at once: nothing ends on the hero and the others stay where they are.
        CancelInvoke();
        self.SetActive(false);
        return;
    }
    // Falling into place.
    const glm::vec2 rest = RestPoint();
    glm::vec2 at = Place(self);
    if (at.y > rest.y || at.x != rest.x) {
        at.x = rest.x;
        at.y = std::max(rest.y, at.y - kFallSpeed * Time::fixedDeltaTime);
        SetPlace(self, at);
    }
    if (runTimeCool >= totalTime) {
        // A panel without a duration shows empty and closes here rather than divide by zero.
        SetFill(imgProgressBar.Get(), 0);
        if (!closing) SetClosePanel();
        return;
    }
    const bool flightKind = codeItemNow == TypeItems::jetpack || codeItemNow == TypeItems::hoverbike;
    const bool flying = Modules::useRocket || Modules::useJumper || Modules::useCable;
    if (flightKind || (Modules::statusGame == StatusGame::play && !flying)) runTimeCool += 1;
    SetFill(imgProgressBar.Get(), Fill());
}

void PanelShowUseItem::RemovePanel(bool handleContentInput) {
    handleContent = handleContentInput;
    runTimeCool = totalTime;
}

void PanelShowUseItem::SetClosePanel() {
    closing = true;
    SceneOps::SetTrigger(&gameObject(), "TriClose");
    Invoke("DestroyPanel", 0.3f);
}

void PanelShowUseItem::DestroyPanel() {
    HeroController* hero = Modules::mainCharacter ? Modules::mainCharacter->GetComponent<HeroController>() : nullptr;
    if (handleContent && hero) {
        switch (codeItemNow) {
            case TypeItems::sneaker: hero->RemovePowerItem(); break;
            case TypeItems::magnet: hero->RemoveMagnetItem(true); break;
            case TypeItems::xpoint: hero->RemoveXPointItem(); break;
            case TypeItems::hoverboard: hero->RemoveSkisItem(true); break;
            default: break;
        }
    }
    // The jetpack and the hoverbike fly while their panel shows: the hero falls from its next
    // frame on, and the flight ends (a panel closed by a trampoline finds its flight dropped).
    if (hero && codeItemNow == TypeItems::jetpack && Modules::useRocket) hero->RemoveRocketItem(true);
    if (hero && codeItemNow == TypeItems::hoverbike && Modules::useCable) hero->RemoveCableItem(true);
    if (GameObject* contain = gameObject().parent()) {
        for (int i = 0; i < contain->childCount(); ++i) {
            GameObject* other = contain->child(i);
            auto* panel = other->activeSelf() ? other->GetComponent<PanelShowUseItem>() : nullptr;
            if (!panel || panel == this) continue;
            if (panel->numberSlot % 2 == numberSlot % 2 && panel->numberSlot > numberSlot) panel->numberSlot -= 2;
        }
    }
    // Kept for the next power-up of this column: taking one allocates nothing then.
    gameObject().SetActive(false);
}

// ---------------------------------------------------------------------------------------
// Showing a panel

void PreparePanelsShowItem() {
    GameObject* contain = Modules::containMesItems.Get();
    if (!contain) return;
    // Six timed kinds (sneaker, magnet, jetpack, multiplier, hoverbike, hoverboard), each with
    // one panel at most, and a column may hold all six: the head start's owners use only the
    // right one.
    constexpr int kKinds = 6;
    int have[2] = {0, 0};
    for (int i = 0; i < contain->childCount(); ++i)
        if (const auto* panel = contain->child(i)->GetComponent<PanelShowUseItem>()) ++have[panel->numberSlot % 2 != 0];
    std::vector<Graphic*> graphics;
    for (int column = 0; column < 2; ++column)
        for (; have[column] < kKinds; ++have[column]) {
            GameObject* panel = NewPanel(*contain, column == 0);
            panel->GetComponent<PanelShowUseItem>()->numberSlot = column;
            // What a panel's first showing would otherwise make in play, made now: the
            // animator's bindings (a trigger binds the graph) and each graphic's mesh buffers,
            // built for a stand-in rect and rebuilt for the real one when shown.
            if (auto* animator = panel->GetComponent<Animator>()) {
                animator->SetTrigger("TriOpen");
                animator->ResetTrigger("TriOpen");
            }
            graphics.clear();
            panel->GetComponentsInChildren<Graphic>(graphics, true);
            for (Graphic* g : graphics) g->RebuildIfNeeded(1, {0, 0, 1, 1});
        }
}

void Modules::SetPanelShowItem(TypeItems codeItem, const PictureRef& icon) {
    GameObject* contain = containMesItems.Get();
    if (!contain) return;
    bool used[64] = {};
    bool any = false;
    int maxSlot = -1;
    for (int i = 0; i < contain->childCount(); ++i) {
        GameObject* o = contain->child(i);
        auto* panel = o->activeSelf() ? o->GetComponent<PanelShowUseItem>() : nullptr;
        if (!panel) continue;
        if (panel->codeItemNow == codeItem) {
            // A panel that is closing is opened again instead of lost with its power-up.
            panel->CancelInvoke("DestroyPanel");
            panel->closing = false;
            panel->handleContent = true;
            // A close given but not yet taken would shrink the panel again right after it opens.
            if (auto* animator = o->GetComponent<Animator>()) {
                animator->ResetTrigger("TriOpen");
                animator->ResetTrigger("TriClose");
            }
            SceneOps::SetTrigger(o, "TriOpen");
            panel->ResetTime(GetTimeItemUse(codeItem));
            return;
        }
        any = true;
        if (panel->numberSlot >= 0 && panel->numberSlot < 64) used[panel->numberSlot] = true;
        maxSlot = std::max(maxSlot, panel->numberSlot);
    }
    const bool owned = totalHeadStart != 0 || totalScoreBooster != 0;
    int slot = owned ? 1 : 0;
    if (any) {
        for (int s = 0; s <= maxSlot + 2 && s < 64; ++s) {
            if (used[s] || (owned && s % 2 == 0)) continue;
            slot = s;
            break;
        }
    }
    const bool left = slot % 2 == 0;
    GameObject* object = nullptr;
    for (int i = 0; i < contain->childCount() && !object; ++i) {
        GameObject* o = contain->child(i);
        auto* panel = o->GetComponent<PanelShowUseItem>();
        if (panel && !o->activeSelf() && (panel->numberSlot % 2 == 0) == left) object = o;
    }
    if (!object) object = NewPanel(*contain, left);
    auto* panel = object->GetComponent<PanelShowUseItem>();
    panel->numberSlot = slot;
    panel->codeItemNow = codeItem;
    panel->timeUseItem = GetTimeItemUse(codeItem);
    PictureOps::Set(object->Find("Icon"), icon);
    SetFill(object->Find("RunTime"), 1);
    char number[16] = "";
    if (codeItem == TypeItems::hoverboard) std::snprintf(number, sizeof number, "%d", totalSkis - 1);
    CaptionOps::Set(object->Find("Number"), number);
    object->SetActive(true);
    panel->StartPanel();
    SceneOps::SetTrigger(object, "TriOpen");
}

// ---------------------------------------------------------------------------------------
// Floating number

namespace {
std::vector<Ref<GameObject>>& PointPool() {
    static std::vector<Ref<GameObject>> pool;
    return pool;
}
}  // namespace

void EffectAddPointLife::HidePoint() { gameObject().SetActive(false); }

void Modules::ShowPanelEffectAddPoint(int pointAdd, glm::vec3 location, GameObject* parent, float timeDestroy) {
    GameObject* copy = nullptr;
    auto& pool = PointPool();
    for (auto& ref : pool)
        if (ref && !ref->activeSelf()) {
            copy = ref.Get();
            break;
        }
    if (!copy) {
        if (!panelEffectAddPoint) return;
        copy = Instantiate(*panelEffectAddPoint, parent);
        copy->AddComponent<EffectAddPointLife>();
        if (pool.size() == pool.capacity()) pool.reserve(pool.size() * 2 + 8);
        pool.emplace_back(copy);
    }
    copy->SetParent(parent, false);
    copy->transform().SetLocalRotation(glm::quat(1, 0, 0, 0));
    SetPlace(*copy, {location.x, location.y});
    char text[16];
    std::snprintf(text, sizeof text, "+%d", pointAdd);
    CaptionOps::Set(copy->Find("TextXPoint"), text);
    copy->SetActive(true);
    auto* life = copy->GetComponent<EffectAddPointLife>();
    life->CancelInvoke("HidePoint");
    life->Invoke("HidePoint", timeDestroy);
}

void Modules::ShowXPoint() {
    char text[16];
    std::snprintf(text, sizeof text, "x%d", xPointPlayer);
    CaptionOps::Set(textXPointPlay.Get(), text);
}

// ---------------------------------------------------------------------------------------
// Count-up of a score label

void EffectUpScore::Awake() {
    timeHalfEffect = timeEffect / 2;
    if (const auto* text = gameObject().GetComponent<Text>()) {
        oldColor = text->color;
        oldSize = static_cast<float>(text->fontSize);
    }
    sizeNow = oldSize;
}

void EffectUpScore::StartEffect(float score) {
    scoreNew = score;
    stepScore = timeEffect > 0 ? score / static_cast<float>(timeEffect) : score;
    const float half = static_cast<float>(std::max(1, timeHalfEffect));
    stepColor = (colorEffect - oldColor) / half;
    stepSize = static_cast<float>(addSizeFont) / half;
    scoreRun = 0;
    runTime = 0;
    mesEffect = true;
    runUp = true;
    sizeNow = oldSize;
}

void EffectUpScore::FixedUpdate() {
    if (!mesEffect) return;
    Text* text = gameObject().GetComponent<Text>();
    char shown[24];
    // The count stops at its number rather than run past it while the label shrinks back.
    scoreRun = std::min(scoreRun + stepScore, scoreNew);
    std::snprintf(shown, sizeof shown, "%d", RoundToInt(scoreRun));
    CaptionOps::Set(&gameObject(), shown);
    if (runTime < timeHalfEffect) {
        runTime += 1;
        const float sign = runUp ? 1.0f : -1.0f;
        sizeNow += sign * stepSize;
        if (text) {
            text->color += sign * stepColor;
            text->fontSize = RoundToInt(sizeNow);
            text->SetVerticesDirty();
        }
    } else if (runUp) {
        runUp = false;
        runTime = 0;
    } else {
        mesEffect = false;
        std::snprintf(shown, sizeof shown, "%d", RoundToInt(scoreNew));
        CaptionOps::Set(&gameObject(), shown);
        sizeNow = oldSize;
        if (text) {
            text->color = oldColor;
            text->fontSize = RoundToInt(oldSize);
            text->SetVerticesDirty();
        }
    }
}

// ---------------------------------------------------------------------------------------
// In-run HUD stand-in

namespace {
// Until the game page schedules it, the hoverbike check under a roof runs from here every
// 0.5 s of game time.
class ItemsHudStandIn : public Component {
public:
    float lastCheck = 0;  // game time of the last check, seconds
    void FixedUpdate() override {
        const float now = static_cast<float>(Time::time);
        if (now - lastCheck < 0.5f - 1e-4f) return;
        lastCheck = now;
        if (GameObject* hero = Modules::mainCharacter.Get())
            if (auto* controller = hero->GetComponent<HeroController>()) controller->CheckCeintBlock();
    }
};
TROLVANE_COMPONENT(ItemsHudStandIn, lastCheck);
}  // namespace

GameObject* BuildItemsHud() {
    if (!Modules::panelShowEatItemsLeft) Modules::panelShowEatItemsLeft = Prefab::LoadTemplate("ui/panel_item_left.json");
    if (!Modules::panelShowEatItemsRight)
        Modules::panelShowEatItemsRight = Prefab::LoadTemplate("ui/panel_item_right.json");
    if (!Modules::panelEffectAddPoint) Modules::panelEffectAddPoint = Prefab::LoadTemplate("ui/effect_add_point.json");
    // The bonus road's cover and banner, unless the page brings its own.
    if (!Modules::panelBGEffectBonus || !Modules::panelTextEffectBonus) {
        if (GameObject* road = Prefab::LoadFile("ui/bonus_road.json")) {
            if (!Modules::panelBGEffectBonus) Modules::panelBGEffectBonus = road->Find("PanelBGEffectBonus");
            if (!Modules::panelTextEffectBonus) Modules::panelTextEffectBonus = road->Find("PanelTextEffectBonus");
        }
    }
    // The game page's HUD, when it is there, carries the labels and containers.
    if (Modules::containMesItems && Modules::textCoinPlay) {
        GameObject* checks = GameObject::Create("ItemsHud");
        checks->AddComponent<ItemsHudStandIn>();
        return checks;
    }
    GameObject* hud = Prefab::LoadFile("ui/hud_items.json");
    if (!hud) return nullptr;
    Modules::textCoinPlay = hud->FindPath("TopBar/TextCoin");
    Modules::textXPointPlay = hud->FindPath("TopBar/TextXPoint");
    Modules::containMesItems = hud->Find("ContainMesItems");
    Modules::containEffectAddPoint = hud->Find("ContainEffectAddPoint");
    char coins[16];
    std::snprintf(coins, sizeof coins, "%d", Modules::coinPlayer);
    CaptionOps::Set(Modules::textCoinPlay.Get(), coins);
    Modules::ShowXPoint();
    hud->AddComponent<ItemsHudStandIn>();
    return hud;
}

void DumpPanels(Json& out) {
    out = Json::array();
    GameObject* contain = Modules::containMesItems.Get();
    if (!contain) return;
    for (int i = 0; i < contain->childCount(); ++i) {
        GameObject* o = contain->child(i);
        auto* panel = o->activeSelf() ? o->GetComponent<PanelShowUseItem>() : nullptr;
        if (!panel) continue;
        out.push_back({{"codeItemNow", TypeItemsName(panel->codeItemNow)},
                       {"numberSlot", panel->numberSlot},
                       {"totalTime", panel->totalTime},
                       {"runTimeCool", panel->runTimeCool},
                       {"handleContent", panel->handleContent},
                       {"fill", panel->Fill()},
                       {"Number", std::string(CaptionOps::Get(o->Find("Number")))}});
    }
}
