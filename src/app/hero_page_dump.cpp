// The state dump's "heroPage" entry: the characters and hoverboards page as the player sees it.

#include "app/app.h"
#include "game/hero/HeroController.h"
#include "game/heropage/HeroPage.h"
#include "game/kit/kit.h"
#include "game/world/WorldHud.h"
#include "game/world/WorldPresentation.h"

namespace {
// Builds the JSON picture of the characters and hoverboards page for the state dump. DumpHeroPage
// is the entry point: it takes the current page instance, copies its selection, loading and error
// fields, and passes the page's objects to the small helpers. The helpers that take a pointer test
// it first, so a page with missing pieces still dumps. Entries walks one list's cells, and Preview
// describes the character object on show.
Json Caption(GameObject* label) { return label ? Json(std::string(CaptionOps::Get(label))) : Json(nullptr); }

Json Rgba(glm::vec4 c) { return Json::array({c.r, c.g, c.b, c.a}); }

Json Euler(const GameObject& object) {
    const glm::vec3 e = object.transform().localEulerAngles();
    return Json::array({e.x, e.y, e.z});
}

Json Label(GameObject* label) {
    const auto* text = label ? label->GetComponent<Text>() : nullptr;
    if (!text) return nullptr;
    return {{"text", text->text}, {"color", Rgba(text->color)}};
}

// Zero stands for a missing object, an object without an Image and a fully transparent image
// alike.
float Alpha(GameObject* image) {
    const auto* i = image ? image->GetComponent<Image>() : nullptr;
    return i ? i->color.a : 0.0f;
}

Json Entries(GameObject* content) {
    Json out = Json::array();
    // A null content ends the loop before its first pass, so a missing list gives an empty array,
    // not null.
    for (int i = 0; content && i < content->childCount(); ++i) {
        GameObject* entry = content->child(i);
        const auto* click = entry->GetComponent<ChangeImageClick>();
        // Tests the entry's own flag, not the hierarchy's, so the entries of a hidden page or tab
        // are still listed. Skipped children mean an index in the output need not match the child
        // index.
        if (!click || !entry->activeSelf()) continue;  // one removed this frame
        GameObject* model = click->model.Get();
        const auto* turn = model ? model->GetComponent<RotateZModels>() : nullptr;
        // Highlighting is read from the model's layer: layer 0 gives true, another layer false.
        // Without a model the fields read from it are null.
        out.push_back({{"name", entry->name()},
                       {"code", click->codeObject},
                       {"highlighted", model ? Json(model->layer() == 0) : Json(nullptr)},
                       {"layer", model ? Json(std::string(Layers::LayerToName(model->layer()))) : Json(nullptr)},
                       {"badgeAlpha", Alpha(entry->childCount() > 0 ? entry->child(0) : nullptr)},
                       {"rotation", model ? Euler(*model) : Json(nullptr)},
                       {"turning", turn ? Json(turn->startStatus) : Json(nullptr)}});
    }
    return out;
}

Json Preview(const PageConstructHero& page) {
    GameObject* preview = page.heroChooseShow.Get();
    // The code comes from the controller on the shown object, not from codeHeroChoose, so the dump
    // holds both and they can be compared.
    const auto* hero = preview ? preview->GetComponent<HeroController>() : nullptr;
    if (!hero) return nullptr;
    Json hidden = Json::array();
    if (const KitCharacter* kit = Kit::FindCharacter(hero->idHero))
        for (const std::string& part : kit->listObjectHide)
            if (GameObject* p = preview->Find(part); p && !p->activeSelf()) hidden.push_back(part);
    GameObject* skis = nullptr;
    // The ridden board is the carried model named "Skis" that is shown.
    std::vector<GameObject*> stack{preview};
    // Depth-first with an explicit stack, ending at the first match. Children of inactive objects
    // are searched too, since only the match itself must be active.
    while (!stack.empty() && !skis) {
        GameObject* o = stack.back();
        stack.pop_back();
        if (o != preview && o->name() == "Skis" && o->activeSelf()) skis = o;
        for (int i = 0; i < o->childCount(); ++i) stack.push_back(o->child(i));
    }
    const glm::vec3 p = preview->transform().position();
    // "board" comes from the controller and "ridesBoard" from the search above, so the two can
    // differ.
    return {{"code", hero->idHero},
            {"board", hero->mySkis ? Json(hero->mySkis->name()) : Json(nullptr)},
            {"ridesBoard", skis != nullptr},
            {"layer", std::string(Layers::LayerToName(preview->layer()))},
            {"position", Json::array({p.x, p.y, p.z})},
            {"rotation", Euler(*preview)},
            {"hidden", std::move(hidden)}};
}
}  // namespace

void DumpHeroPage(Json& out) {
    const PageConstructHero* page = PageConstructHero::instance();
    // No page gives null, while a page that exists but is hidden gives an object with "shown"
    // false.
    if (!page) {
        out = nullptr;
        return;
    }
    const auto& p = *page;
    out = Json::object();
    out["shown"] = p.gameObject().activeInHierarchy();
    // Only the hoverboard panel decides; if it is missing, the tab reads as "characters".
    out["tab"] = p.panelBuySkis && p.panelBuySkis->activeSelf() ? "hoverboard" : "characters";
    out["codeHeroChoose"] = p.codeHeroChoose;
    out["codeSkisChoose"] = p.codeSkisChoose;
    out["indexChooseHero"] = p.indexChooseHero;
    out["indexChooseSkis"] = p.indexChooseSkis;
    out["mesLoadListHero"] = p.mesLoadListHero;
    out["mesLoadListSkis"] = p.mesLoadListSkis;
    out["runLoadListHero"] = p.runLoadListHero;
    out["runLoadListSkis"] = p.runLoadListSkis;
    out["textValueHero"] = Label(p.textValueHero.Get());
    out["textValueSkis"] = Label(p.textValueSkis.Get());
    out["valueOriginButBuyHero"] = p.valueOriginButBuyHero;
    out["valueOriginButBuySkis"] = p.valueOriginButBuySkis;
    out["textNoteHero"] = Caption(p.textNoteHero.Get());
    out["textNoteSkis"] = Caption(p.textNoteSkis.Get());
    out["textCoin"] = Caption(p.textCoin.Get());
    out["textKey"] = Caption(p.textKey.Get());
    out["iconHeroSaleAlpha"] = Alpha(p.iconHeroSale.Get());
    out["iconSkisSaleAlpha"] = Alpha(p.iconSkisSale.Get());
    out["showErrorHero"] = p.showErrorHero;
    out["showErrorSkis"] = p.showErrorSkis;
    out["entriesHero"] = Entries(p.contentHero.Get());
    out["entriesSkis"] = Entries(p.contentSkis.Get());
    auto scrollX = [](GameObject* content) {
        const auto* rect = content ? content->GetComponent<RectTransform>() : nullptr;
        return rect ? Json(rect->anchoredPosition.x) : Json(nullptr);
    };
    out["scrollHero"] = scrollX(p.contentHero.Get());
    out["scrollSkis"] = scrollX(p.contentSkis.Get());
    out["preview"] = Preview(p);
}
