/*
 * Runs the page where characters and hoverboards are viewed, bought and put in use.
 * BuildHeroRoster fills the lists in Modules that the page reads; CallStart then builds the
 * cameras and opens the hero tab. A tab has a grid, built one entry per FixedUpdate, and a large
 * preview shared by both tabs, so the hero must be loaded before a board can be put under it.
 * Clicks on entries return through ChangeImageClick. Buying reads the price back from the button's
 * label, so label texts are part of the logic, and a choice marks the game as over so that leaving
 * the page resets the run.
 */
#include "game/heropage/HeroPage.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "game/hero/HeroController.h"
#include "game/kit/kit.h"
#include "game/state/PageMainGame.h"
#include "game/state/PanelShowUseItem.h"
#include "game/ui/AllLanguages.h"
#include "game/world/MagnetController.h"
#include "game/world/WorldHud.h"
#include "game/world/WorldPresentation.h"
#include "platform/audio/audio.h"

TROLVANE_COMPONENT(SkisController, idSkis, costSkis, noteSkis, iconSale);
TROLVANE_COMPONENT(ListCharacterUse, listHero, listSkis);
TROLVANE_COMPONENT(ChangeImageClick, codeObject, nameFunction, spriteFrontButton, colorFontButton, spriteOriginButton,
                   colorOriginButton, imageThum, colorThumLit, colorThumNight, model);
TROLVANE_METHODS(ChangeImageClick, ButtonClick, OpenImageFront, CloseImageFront);
TROLVANE_COMPONENT(ButtonStatus, myBackground, myText, myIcon, enableColorBackground, disableColorBackground,
                   enableColorText, disableColorText);
TROLVANE_METHODS(ButtonStatus, Enable, Disable);
TROLVANE_COMPONENT(PageConstructHero, textKey, textCoin, textHighScore, panelBuyHero, panelBuySkis, textValueHero,
                   textValueSkis, textNoteHero, textNoteSkis, contentHero, contentSkis, itemTempHero, itemTempSkis,
                   pointShowHero, pointShowSkis, pointShowThumHero, pointShowThumSkis, scaleShowHero, scaleShowSkis,
                   scaleShowThumHero, scaleShowThumSkis, sizeCellThum, columnsThum, colorError, valueScrollHero,
                   valueScrollSkis, audioHero, iconHeroSale, iconSkisSale, colorOriginButBuyHero,
                   colorOriginButBuySkis, valueOriginButBuyHero, valueOriginButBuySkis, heroChooseShow,
                   codeHeroChoose, codeSkisChoose, indexChooseHero, indexChooseSkis, mesLoadListHero,
                   mesLoadListSkis, runLoadListHero, runLoadListSkis, showErrorHero, showErrorSkis, textCharactersA,
                   textCharactersB, textHoverboardA, textHoverboardB, textPlay, imageShow, pointViewShow, fovViewShow,
                   sizeViewShow, sizeCellView, distanceViewThum);
// ResetValueOriginHero and ResetValueOriginSkis are also asked for by string in Invoke, so a
// rename has to be made there too.
TROLVANE_METHODS(PageConstructHero, CallStart, ButtonBuyHeroClick, ButtonBuySkisClick, ButtonCoinHeroClick,
                 ButtonCoinSkisClick, ButtonPlayClick, ButtonGoHomeClick, ButtonRankClick, ResetValueOriginHero,
                 ResetValueOriginSkis, ChangeAllLanguage);

namespace {
constexpr glm::vec3 kAngleThumHero{0, 180, 0};
constexpr glm::vec3 kAngleThumSkis{50, -215, -10};
constexpr glm::vec3 kAngleShowHero{0, 180, 0};
constexpr glm::vec3 kAngleShowSkis{20, 180, 0};
constexpr glm::vec4 kBadgeOn{1, 1, 1, 1};
constexpr glm::vec4 kBadgeOff{1, 1, 1, 0};

void ButtonSound() { Modules::PlayAudioClipFree(Modules::audioButton, false); }

bool Showing(const Ref<GameObject>& object) { return object && object->activeInHierarchy(); }

template <class T>
T* On(GameObject* object) {
    // Accepts null, so callers can go straight from an optional reference to a component with one
    // check at the end.
    return object ? object->GetComponent<T>() : nullptr;
}

bool Contains(const StringList& list, std::string_view code) {
    return std::find(list.begin(), list.end(), code) != list.end();
}

std::string_view CodeOf(const GameObject* item) {
    if (!item) return {};
    // The view points into the component's own string, so it holds only while that item lives and
    // its code stays the same; BuildEntry makes a copy for this reason.
    if (const auto* hero = item->GetComponent<HeroController>()) return hero->idHero;
    if (const auto* skis = item->GetComponent<SkisController>()) return skis->idSkis;
    return {};
}

int IndexOf(const ObjectList& roster, std::string_view code) {
    // Empty slots are skipped but still counted, so the result is a direct index into the roster.
    // The first match wins, and -1 means none.
    for (size_t i = 0; i < roster.size(); ++i)
        if (roster[i] && CodeOf(roster[i].Get()) == code) return static_cast<int>(i);
    return -1;
}

// A sprite named by an asset reference ("@icon/sale" or "icon/sale"), or none.
Ref<Sprite> SpriteNamed(std::string_view name) {
    if (!name.empty() && name.front() == '@') name.remove_prefix(1);
    return name.empty() ? Ref<Sprite>() : Ref<Sprite>(Assets::Find<Sprite>(name));
}

// The price as a label shows it: the float's plain decimal text ("5000", "2500.5").
std::string PriceText(float cost) {
    char text[48];
    // Whole prices avoid %g because PriceOfLabel accepts nothing but digits: 1000000 must read
    // "1000000", while %g would write "1e+06" and the button would no longer buy.
    if (std::isfinite(cost) && cost == std::floor(cost) && std::fabs(cost) < 1e15f)
        std::snprintf(text, sizeof text, "%.0f", static_cast<double>(cost));
    else
        std::snprintf(text, sizeof text, "%g", static_cast<double>(cost));
    return text;
}

void SetNumber(const Ref<GameObject>& label, long long value) {
    // Room for the longest value: 19 digits, a sign and the end mark make 21.
    char text[24];
    std::snprintf(text, sizeof text, "%lld", value);
    CaptionOps::Set(label.Get(), text);
}

void SetBadge(const Ref<GameObject>& badge, const Ref<Sprite>& sprite) {
    if (auto* image = On<Image>(badge.Get())) {
        image->sprite = sprite;
        // Without a sprite the badge is made fully transparent rather than inactive, so the next
        // item can show it again by its colour alone.
        image->color = sprite ? kBadgeOn : kBadgeOff;
    }
}

void SetFont(const Ref<GameObject>& label, FontRole role) {
    if (auto* text = On<Text>(label.Get())) text->SetLanguageFont(Modules::indexLanguage, role);
}

void SetFontText(const Ref<GameObject>& label, FontRole role, const LangTexts& key) {
    SetFont(label, role);
    CaptionOps::Set(label.Get(), AllLanguages::Text(key));
}

// A display copy of a character template: no body, volume or shadow, its menu idle playing.
HeroController* MakeDisplayHero(const GameObject& source, glm::vec3 position, GameObject* parent) {
    GameObject* copy = Instantiate(source, position, glm::quat(1, 0, 0, 0), parent);
    copy->SetName("Model");  // the entries and buttons keep the script names
    copy->SetActive(true);
    // The body goes at the end of the frame; until then it must not fall.
    if (auto* body = copy->GetComponent<Rigidbody>()) body->isKinematic = true;
    auto* hero = copy->GetComponent<HeroController>();
    if (!hero) return nullptr;
    // Level 2 strips the body, the collider and the shadow, which a model standing on a menu page
    // has no use for.
    hero->SetupShowMenu(2);
    hero->CallAniMenu(hero->aniIdleMenu, 1.0f, true);
    return hero;
}

// The page that woke last, handed out by instance(); Awake sets it and OnDestroy clears it.
Ref<PageConstructHero> current;
}  // namespace

// ---------------------------------------------------------------------------------------
// Roster

void ListCharacterUse::Awake() {
    Modules::listHeroUse = listHero;
    Modules::listSkisUse = listSkis;
    // Has to follow the two assignments, since it checks the items in use against those lists.
    MendItemsInUse();
}

// Can be called again: the holder and its component are reused and both lists are refilled. On the
// first call the holder is inactive while it is filled, so its Awake publishes full lists.
void BuildHeroRoster() {
    BuildHeroTemplates();
    GameObject* holder = FindObject("ListCharacterUse");
    if (!holder) {
        holder = GameObject::Create("ListCharacterUse");
        holder->DontDestroyOnLoad();
        holder->SetActive(false);  // wakes once filled
    }
    auto* roster = holder->GetComponent<ListCharacterUse>();
    if (!roster) roster = &holder->AddComponent<ListCharacterUse>();
    roster->listHero.clear();
    // The outer loop runs over the kit, so the roster takes the kit's order and leaves out
    // templates whose code the kit does not know.
    for (const KitCharacter& c : Kit::Characters())
        for (const Ref<GameObject>& t : Modules::listHeroUse)
            if (t && CodeOf(t.Get()) == c.code) roster->listHero.push_back(t);
    roster->listSkis.clear();
    for (const KitBoard& b : Kit::Boards()) {
        GameObject* board = BuildBoardTemplate(b.code);
        // A board that cannot be built is left out, so an index into listSkis need not match one
        // into Kit::Boards.
        if (!board) continue;
        auto* skis = board->GetComponent<SkisController>();
        if (!skis) skis = &board->AddComponent<SkisController>();
        skis->idSkis = b.code;
        skis->costSkis = b.costSkis;
        skis->noteSkis = b.noteSkis;
        skis->iconSale = SpriteNamed(b.iconSale);
        roster->listSkis.emplace_back(board);
    }
    // An object that is already active does not wake a second time, so on a repeated call the new
    // lists are published by calling Awake directly.
    if (holder->activeSelf()) roster->Awake();
    else holder->SetActive(true);
}

// Keeps two rules for heroes and boards alike: 001 is owned, and the item in use is both owned and
// in the roster. An empty roster skips the second half, so a stored choice is not thrown away
// before the lists are filled. The result tells whether something changed; saving is not done
// here.
bool MendItemsInUse() {
    bool changed = false;
    auto mend = [&changed](StringList& unlocked, std::string& inUse, const ObjectList& roster) {
        if (!Contains(unlocked, "001")) {
            unlocked.insert(unlocked.begin(), "001");  // the free item is owned from the start
            changed = true;
        }
        // An item in use that cannot be shown or was never bought would show "SELECTED" on a
        // locked item and read that label as its price.
        if (!Contains(unlocked, inUse) || (!roster.empty() && IndexOf(roster, inUse) < 0)) {
            LogWarning("hero page: item in use %s is not owned or not in the roster; using 001", inUse.c_str());
            // The block above has made sure that 001 is owned, so this fallback meets the
            // ownership rule.
            inUse = "001";
            changed = true;
        }
    };
    mend(Modules::listHeroUnlock, Modules::codeHeroUse, Modules::listHeroUse);
    mend(Modules::listSkisUnlock, Modules::codeSkisUse, Modules::listSkisUse);
    return changed;
}

// Accepts a label made of digits alone and leaves price untouched on failure. "5000" grows as 5,
// 50, 500, 5000; "SELECTED" fails at its first letter.
bool PriceOfLabel(std::string_view label, int& price) {
    if (label.empty()) return false;
    long long value = 0;
    for (char c : label) {
        if (c < '0' || c > '9') return false;
        // Capped at each digit and not at the end, so a very long label cannot overflow: the
        // largest step is INT_MAX times ten plus nine, which fits in a long long, and the result
        // stays at INT_MAX.
        value = std::min<long long>(value * 10 + (c - '0'), INT_MAX);
    }
    price = static_cast<int>(value);
    return true;
}

// ---------------------------------------------------------------------------------------
// List entries and button looks

void ChangeImageClick::ButtonClick() { ButtonClick(nameFunction); }

void ChangeImageClick::ButtonClick(std::string_view name) {
    PageConstructHero* page = nullptr;
    // The page is looked for on the container's MainCamera first; the instance that woke last is
    // the fallback.
    if (GameObject* container = Modules::containHeroConstruct.Get())
        if (GameObject* camera = container->FindPath("MainCamera")) page = camera->GetComponent<PageConstructHero>();
    if (!page) page = PageConstructHero::instance();
    if (!page) return;
    // The entry template names its handler as text, so these strings must match the nameFunction
    // set there. An unknown name is logged and the entry still lights up.
    if (name == "ButtonHeroClick") page->ButtonHeroClick(codeObject);
    else if (name == "ButtonSkisClick") page->ButtonSkisClick(codeObject);
    else LogWarning("hero page: an entry calls %.*s, which the page does not have", static_cast<int>(name.size()), name.data());
    // The page's handlers dim the other entries but do not light this one. They also leave the
    // list standing, so this entry still exists here.
    OpenImageFront();
}

void ChangeImageClick::OpenImageFront() {
    if (auto* image = gameObject().GetComponent<Image>()) {
        image->sprite = spriteFrontButton;
        image->color = colorFontButton;
    }
    if (auto* thum = On<Image>(imageThum.Get())) thum->color = colorThumLit;
    if (GameObject* m = model.Get()) {
        // Both this layer and QZT-Night are in the thumbnail cameras' mask, so the model stays in
        // its picture whichever of the two it is on.
        Modules::SetLayer(*m, "Default", true);
        // BuildEntry adds RotateZModels to boards and not to heroes, so a missing one is normal.
        if (auto* turn = m->GetComponent<RotateZModels>()) turn->StartRotate();
    }
}

void ChangeImageClick::CloseImageFront() {
    if (auto* image = gameObject().GetComponent<Image>()) {
        image->sprite = spriteOriginButton;
        image->color = colorOriginButton;
    }
    if (auto* thum = On<Image>(imageThum.Get())) thum->color = colorThumNight;
    if (GameObject* m = model.Get()) {
        // Must stay a layer that the thumbnail cameras draw, or the entries that are not chosen
        // would lose their models.
        Modules::SetLayer(*m, "QZT-Night", true);
        if (auto* turn = m->GetComponent<RotateZModels>()) turn->StopRotate();
    }
}

void ButtonStatus::Enable() {
    if (auto* button = gameObject().GetComponent<Button>()) button->interactable = true;
    if (auto* g = On<Graphic>(myBackground.Get())) g->color = enableColorBackground;
    if (auto* g = On<Graphic>(myText.Get())) g->color = enableColorText;
    // The icon takes the text's colour; it has no colour field of its own.
    if (auto* g = On<Graphic>(myIcon.Get())) g->color = enableColorText;
}

void ButtonStatus::Disable() {
    if (auto* button = gameObject().GetComponent<Button>()) button->interactable = false;
    if (auto* g = On<Graphic>(myBackground.Get())) g->color = disableColorBackground;
    if (auto* g = On<Graphic>(myText.Get())) g->color = disableColorText;
    if (auto* g = On<Graphic>(myIcon.Get())) g->color = disableColorText;
}

// ---------------------------------------------------------------------------------------
// The page

PageConstructHero* PageConstructHero::instance() { return current.Get(); }

void PageConstructHero::Awake() {
    current = this;
    // Taken once: a label shown in the error colour when the page is left must not make red
    // its normal colour at the next opening.
    if (!colorsTaken_) {
        if (auto* t = On<Text>(textValueHero.Get())) colorOriginButBuyHero = t->color;
        if (auto* t = On<Text>(textValueSkis.Get())) colorOriginButBuySkis = t->color;
        colorsTaken_ = true;
    }
    // The page needs its own player for the hero voices in PlayAudioHero; the check keeps a second
    // Awake from adding another.
    if (!gameObject().GetComponent<AudioSource>()) gameObject().AddComponent<AudioSource>().playOnAwake = false;
}

void PageConstructHero::OnDestroy() {
    // A newer page may have taken over already, and its entry must not be cleared by the old one.
    if (current.Get() == this) current = nullptr;
}

void PageConstructHero::BuildViews() {
    // The cameras, pictures and cell sprites are made once per page. The grid therefore keeps the
    // roster size found at the first opening.
    if (viewShow_) return;
    auto target = [](const std::string& name, glm::ivec2 size) {
        // Textures are found by name, so a later page takes over the existing ones and resizes
        // them only when the size differs.
        auto* t = Assets::Find<RenderTexture>(name);
        if (!t) {
            auto made = std::make_unique<RenderTexture>(size.x, size.y);
            made->name = name;
            t = Assets::Add(std::move(made));
        }
        if (t->width() != size.x || t->height() != size.y) t->SetSize(size.x, size.y);
        return t;
    };
    // The page's cameras live under it: they draw only while it shows.
    auto camera = [this](const char* name, RenderTexture* picture, uint32_t mask, glm::vec3 at, float fov) {
        GameObject* object = GameObject::Create(name, &gameObject());
        object->transform().SetLocalPosition(at);
        // Looking along +z, at the fronts of the models turned (0, 180, 0).
        auto& view = object->AddComponent<Camera>();
        view.clearFlags = CameraClear::solidColor;
        // Alpha 0 leaves the picture transparent wherever no model is drawn.
        view.backgroundColor = {0, 0, 0, 0};
        view.cullingMask = mask;
        view.fieldOfView = fov;
        // Models have to stand between 1 and 100 units from their camera to be drawn, which limits
        // distanceViewThum and the show points.
        view.nearClipPlane = 1;
        view.farClipPlane = 100;
        view.targetTexture = picture;
        return Ref<Camera>(&view);
    };
    // The sizes come from editable fields; the limits keep a zero or huge value from reaching the
    // texture.
    const glm::ivec2 showSize = glm::clamp(glm::ivec2(sizeViewShow), glm::ivec2(16), glm::ivec2(2048));
    const glm::ivec2 cellSize = glm::clamp(glm::ivec2(sizeCellView), glm::ivec2(16), glm::ivec2(512));
    pictureShow_ = target("heroPage/show", showSize);
    // The unbent position is kept here because FollowBend works out the camera's place from it
    // anew each frame.
    viewPoint_[0] = pointViewShow;
    viewShow_ = camera("ViewShow", pictureShow_.Get(), Layers::Mask({"QZT-Hero"}), pointViewShow, fovViewShow);
    if (auto* image = On<Image>(imageShow.Get()))
        image->sprite = Sprite::FromTexture("heroPage/showSprite", pictureShow_->texture(), showSize);

    const int columns = std::clamp(columnsThum, 1, 16);
    for (int tab = 0; tab < 2; ++tab) {
        const bool skis = tab == 1;
        // At least one, so an empty roster still gives one row and neither the picture size nor
        // the divisions by rows see a zero.
        const int count = std::max<int>(1, static_cast<int>((skis ? Modules::listSkisUse : Modules::listHeroUse).size()));
        // Rounds up: 7 items in 3 columns give (7 + 2) / 3 = 3 rows, the last one partly filled.
        const int rows = (count + columns - 1) / columns;
        // The cap may make the picture smaller than the sum of its cells. The cells still find
        // their parts, because their rectangles below are fractions of the picture and not pixels.
        const glm::ivec2 size = glm::min(glm::ivec2(cellSize.x * columns, cellSize.y * rows), glm::ivec2(4096));
        pictureThum_[tab] = target(skis ? "heroPage/thumSkis" : "heroPage/thumHero", size);
        // Aimed at the middle of the grid, far enough that the outer cells are seen nearly
        // straight on.
        const glm::vec3 first = skis ? pointShowThumSkis : pointShowThumHero;
        const float raise = skis ? -0.3f : 1.1f;  // the middle of a model above its origin, metres
        // Half of the steps between the first and the last cell: with 3 columns the middle lies
        // one cell width to the right of the first model. Rows run downwards, hence the minus.
        const glm::vec3 middle = first + glm::vec3(0.5f * static_cast<float>(columns - 1) * sizeCellThum.x,
                                                   raise - 0.5f * static_cast<float>(rows - 1) * sizeCellThum.y, 0);
        // The angle whose view is exactly as high as the grid at that distance: 4 rows of height 2
        // seen from 4 away give 2 * atan(1), or 90 degrees.
        const float fov = glm::degrees(2.0f * std::atan(0.5f * static_cast<float>(rows) * sizeCellThum.y / distanceViewThum));
        viewPoint_[1 + tab] = middle - glm::vec3(0, 0, distanceViewThum);
        viewThum_[tab] = camera(skis ? "ViewThumSkis" : "ViewThumHero", pictureThum_[tab].Get(),
                                Layers::Mask({"Default", "QZT-Night"}), viewPoint_[1 + tab], fov);
        cellSprites_[tab].clear();
        const TextureId texture = pictureThum_[tab]->texture();
        for (int i = 0; i < columns * rows; ++i) {
            const float c = static_cast<float>(i % columns), r = static_cast<float>(i / columns);
            Sprite* cell = Sprite::FromTexture("heroPage/" + std::string(skis ? "skis" : "hero") + std::to_string(i),
                                               texture, cellSize);
            // In a grid of 3 columns and 2 rows, cell 4 has c = 1 and r = 1 and gets (1/3, 1/2,
            // 2/3, 1). The floats c and r keep the divisions from being cut to whole numbers. The
            // order must match the placing of the models in BuildEntry.
            cell->uvRect = {c / columns, r / rows, (c + 1) / columns, (r + 1) / rows};
            cellSprites_[tab].emplace_back(cell);
        }
    }
}

void PageConstructHero::CallStart() {
    // Comes first because the entries built later take their pictures from the cell sprites made
    // here; on later openings it returns at once.
    BuildViews();
    // The run's camera leaves the page's layers to the page's own cameras.
    if (Camera* main = Camera::main()) main->cullingMask &= ~Layers::Mask({"QZT-Hero", "QZT-Night"});
    ChangeAllLanguage();
    SetNumber(textKey, Modules::totalKey);
    SetNumber(textCoin, Modules::totalCoin);
    // The choice starts at the items in use and must be set before the hero tab opens below, since
    // the list and the preview both read it. A choice that was looked at but not taken last time
    // is dropped here.
    codeHeroChoose = Modules::codeHeroUse;
    codeSkisChoose = Modules::codeSkisUse;
    if (auto* effect = On<EffectUpScore>(textHighScore.Get())) effect->StartEffect(Modules::totalScore);
    else SetNumber(textHighScore, static_cast<long long>(Modules::totalScore));
    // Opens the hero tab without the click sound, as no button was pressed. This also makes the
    // preview that the board tab depends on.
    ButtonBuyHeroClick(false);
}

void PageConstructHero::ChangeAllLanguage() {
    SetFontText(textPlay, FontRole::titles, AllLanguages::menuPlay);
    for (const Ref<GameObject>* label : {&textCharactersA, &textCharactersB})
        SetFontText(*label, FontRole::titles, AllLanguages::heroCharacters);
    for (const Ref<GameObject>* label : {&textHoverboardA, &textHoverboardB})
        SetFontText(*label, FontRole::titles, AllLanguages::heroHoverboard);
    // The notes and price labels get just their font here; their texts depend on the chosen item
    // and are set by LoadHeroChoose and LoadSkisChoose.
    SetFont(textNoteHero, FontRole::descriptions);
    SetFont(textNoteSkis, FontRole::descriptions);
    SetFont(textValueHero, FontRole::titles);
    SetFont(textValueSkis, FontRole::titles);
}

void PageConstructHero::ButtonBuyHeroClick(bool playAudio) {
    if (playAudio) ButtonSound();
    SceneOps::SetActive(panelBuyHero, true);
    SceneOps::SetActive(panelBuySkis, false);
    LoadListHero();
    // Makes a new preview, so a hero left riding in the board tab stands idle again at the hero
    // tab's point.
    LoadHeroChoose();
}

void PageConstructHero::ButtonBuySkisClick(bool playAudio) {
    if (playAudio) ButtonSound();
    SceneOps::SetActive(panelBuyHero, false);
    SceneOps::SetActive(panelBuySkis, true);
    LoadListSkis();
    // Reuses the preview from the hero tab and does nothing without one; CallStart opens that tab
    // first for this reason.
    LoadSkisChoose();
}

namespace {
void ClearContent(const Ref<GameObject>& content) {
    if (!content) return;
    for (int i = 0; i < content->childCount(); ++i) {
        GameObject* entry = content->child(i);
        entry->SetName("");  // gone at the end of the frame; no script finds it meanwhile
        entry->SetActive(false);
        // The entry leaves its parent at the end of the frame, so the indices of this forward loop
        // stay right while it runs.
        Destroy(entry);
    }
}
}  // namespace

void PageConstructHero::LoadListHero() {
    ClearContent(contentHero);
    // Just asks for the list; FixedUpdate does the building. Calling it during a build is fine, as
    // the entries made so far are cleared and the count starts again at 0.
    mesLoadListHero = true;
    runLoadListHero = 0;
}

void PageConstructHero::LoadListSkis() {
    ClearContent(contentSkis);
    mesLoadListSkis = true;
    runLoadListSkis = 0;
}

void PageConstructHero::FixedUpdate() {
    if (mesLoadListHero) {
        // One entry per step spreads the cost of copying models: 12 heroes take 12 steps, and the
        // 13th calls EndList. The counter moves on even if BuildEntry gives up early, so a bad
        // item cannot stall the list.
        if (runLoadListHero < static_cast<int>(Modules::listHeroUse.size())) BuildEntry(false, runLoadListHero++);
        else EndList(false);
    }
    if (mesLoadListSkis) {
        if (runLoadListSkis < static_cast<int>(Modules::listSkisUse.size())) BuildEntry(true, runLoadListSkis++);
        else EndList(true);
    }
}

void PageConstructHero::BuildEntry(bool skis, int index) {
    const Ref<GameObject>& source = (skis ? Modules::listSkisUse : Modules::listHeroUse)[static_cast<size_t>(index)];
    GameObject* itemTemp = (skis ? itemTempSkis : itemTempHero).Get();
    GameObject* content = (skis ? contentSkis : contentHero).Get();
    // An early return leaves this item's cell empty; the following items keep their own places,
    // which depend on the index alone.
    if (!source || !itemTemp || !content) return;
    const std::string code(CodeOf(source.Get()));
    GameObject* entry = Instantiate(*itemTemp, content);
    entry->SetName((skis ? "Skis" : "Hero") + code);
    entry->SetActive(true);
    auto* click = entry->GetComponent<ChangeImageClick>();
    if (click) click->codeObject = code;

    const int columns = std::max(1, columnsThum);
    // Index 4 in 3 columns lands in column 1 and row 1, one cell to the right and one down.
    // BuildViews aims its camera and cuts its sprites by the same layout, so a change here has to
    // be made there too.
    const glm::vec3 cell{static_cast<float>(index % columns) * sizeCellThum.x,
                         -static_cast<float>(index / columns) * sizeCellThum.y, 0};
    GameObject* model = nullptr;
    Ref<Sprite> sale;
    if (skis) {
        model = Instantiate(*source, pointShowThumSkis + cell, glm::quat(1, 0, 0, 0), entry);
        model->SetName("Model");
        model->SetActive(true);
        // A thumbnail pulls no coins.
        if (auto* magnet = model->GetComponent<MagnetController>()) Destroy(magnet);
        model->transform().SetLocalScale(scaleShowThumSkis);
        model->transform().SetLocalEulerAngles(kAngleThumSkis);
        auto& turn = model->AddComponent<RotateZModels>();
        // Read after the angles are set, so the turning starts from the tilted pose of the
        // thumbnail and not from the template's.
        turn.originAngle = model->transform().localEulerAngles();
        if (const auto* board = source->GetComponent<SkisController>()) sale = board->iconSale;
    } else {
        HeroController* hero = MakeDisplayHero(*source, pointShowThumHero + cell, entry);
        // If no display hero can be made, the entry is still finished and can be clicked, but has
        // no model or sale badge.
        if (hero) {
            model = &hero->gameObject();
            model->transform().SetLocalScale(scaleShowThumHero);
            model->transform().SetLocalEulerAngles(kAngleThumHero);
            sale = SpriteNamed(hero->iconSale);
        }
    }
    // The badge is expected as the first child, so the order of children in the entry template
    // matters.
    if (entry->childCount() > 0) SetBadge(Ref<GameObject>(entry->child(0)), sale);
    if (click) {
        // Set before the entry is opened or closed below, because both calls change the model's
        // layer.
        click->model = model;
        const auto& cells = cellSprites_[skis ? 1 : 0];
        // The sprites were counted when BuildViews ran; an entry beyond them keeps the picture of
        // its template.
        if (auto* thum = On<Image>(click->imageThum.Get()); thum && index < static_cast<int>(cells.size()))
            thum->sprite = cells[static_cast<size_t>(index)];
        if (code == (skis ? codeSkisChoose : codeHeroChoose)) {
            // Lights the chosen entry, and its index is kept for EndList to scroll to; the others
            // start out dimmed.
            click->OpenImageFront();
            (skis ? indexChooseSkis : indexChooseHero) = index;
        } else {
            click->CloseImageFront();
        }
    }
}

void PageConstructHero::EndList(bool skis) {
    (skis ? mesLoadListSkis : mesLoadListHero) = false;
    const std::vector<float>& scroll = skis ? valueScrollSkis : valueScrollHero;
    // Set by BuildEntry when it met the chosen item, so the scroll position can be looked up only
    // now that the list is complete.
    const int index = skis ? indexChooseSkis : indexChooseHero;
    // A scroll list shorter than the roster leaves the list where it is.
    if (index < 0 || index >= static_cast<int>(scroll.size())) return;
    if (auto* rect = On<RectTransform>((skis ? contentSkis : contentHero).Get()))
        rect->anchoredPosition.x = scroll[static_cast<size_t>(index)];
    // The ScrollRect sits two levels above the content. Its movement is stopped, or a swing left
    // over from the last drag would carry the list away from the position just set.
    if (GameObject* content = (skis ? contentSkis : contentHero).Get())
        if (GameObject* view = content->parent() ? content->parent()->parent() : nullptr)
            if (auto* scroller = view->GetComponent<ScrollRect>()) scroller->StopMovement();
}

// Changes what the button shows but not the remembered label, which is how an error message can be
// taken back later.
void PageConstructHero::ShowButton(bool skis, std::string_view text, glm::vec4 color) {
    GameObject* label = (skis ? textValueSkis : textValueHero).Get();
    CaptionOps::Set(label, text);
    if (auto* t = On<Text>(label)) t->color = color;
}

void PageConstructHero::LoadHeroChoose() {
    // The old preview goes before the lookup, so a code that is not in the roster leaves the page
    // with no preview and not with the wrong one.
    if (heroChooseShow) Destroy(heroChooseShow.Get());
    heroChooseShow = nullptr;
    const int i = IndexOf(Modules::listHeroUse, codeHeroChoose);
    if (i < 0) return;
    HeroController* hero = MakeDisplayHero(*Modules::listHeroUse[static_cast<size_t>(i)], pointShowHero,
                                           Modules::containHeroConstruct.Get());
    if (!hero) return;
    GameObject& preview = hero->gameObject();
    preview.SetName("HeroChooseShow");
    heroChooseShow = &preview;
    // The preview camera draws this layer and nothing else, so a model left on its old layers
    // would be missing from the picture.
    Modules::SetLayer(preview, "QZT-Hero", true);
    preview.transform().SetLocalScale(scaleShowHero);
    preview.transform().SetLocalEulerAngles(kAngleShowHero);
    SetBadge(iconHeroSale, SpriteNamed(hero->iconSale));
    CaptionOps::Set(textNoteHero.Get(), AllLanguages::Card(AllLanguages::heroInfoHero, hero->noteHero));
    std::string label = PriceText(hero->costHero);
    // In use comes before owned, and owned before the price. BuyOrChoose reads this label back, so
    // an item that is not owned must show its bare price.
    if (codeHeroChoose == Modules::codeHeroUse) label = AllLanguages::Text(AllLanguages::heroSelected);
    else if (Contains(Modules::listHeroUnlock, codeHeroChoose)) label = AllLanguages::Text(AllLanguages::heroUnlocked);
    CaptionOps::Set(textValueHero.Get(), label);
    // Kept for the reset after an error message. If another hero is picked while the message
    // shows, the reset then writes that hero's label.
    valueOriginButBuyHero = label;
    // Fewer voices than characters: the others say nothing.
    if (i < static_cast<int>(audioHero.size())) PlayAudioHero(audioHero[static_cast<size_t>(i)]);
}

void PageConstructHero::LoadSkisChoose() {
    const int j = IndexOf(Modules::listSkisUse, codeSkisChoose);
    GameObject* preview = heroChooseShow.Get();
    auto* hero = On<HeroController>(preview);
    if (j < 0 || !hero) return;  // nothing to ride, or no one to ride it
    GameObject* board = Modules::listSkisUse[static_cast<size_t>(j)].Get();
    const auto* skis = board->GetComponent<SkisController>();
    preview->SetParent(Modules::containHeroConstruct.Get());
    preview->transform().SetLocalPosition(pointShowSkis);
    preview->transform().SetLocalScale(scaleShowSkis);
    preview->transform().SetLocalEulerAngles(kAngleShowSkis);
    // The template is noted on the hero; the board that is seen is attached by SetModelUseItem
    // below.
    hero->mySkis = board;
    hero->CallAniMenu(hero->aniRunSkis, 1.0f, true);
    SetBadge(iconSkisSale, skis ? skis->iconSale : Ref<Sprite>());
    // Takes off the board from the last choice first, since the same preview is used again and the
    // boards would pile up. Both calls must use the same name, "Skis".
    Modules::RemoveModelUseItem(preview, "Skis");
    Modules::SetModelUseItem(preview, hero->codeBody, board, "Skis", true);
    // Done again after the board is attached: the hero has the layer already, the new board does
    // not.
    Modules::SetLayer(*preview, "QZT-Hero", true);
    // Some characters have parts that are not shown on a board; the kit lists them by name, and a
    // name the preview does not have is skipped.
    if (const KitCharacter* kit = Kit::FindCharacter(hero->idHero))
        for (const std::string& part : kit->listObjectHide)
            if (GameObject* hidden = preview->Find(part)) hidden->SetActive(false);
    CaptionOps::Set(textNoteSkis.Get(), AllLanguages::Card(AllLanguages::heroInfoHoverboard, skis ? skis->noteSkis : 0));
    // A board without a SkisController is offered at 10000 and with note 0.
    std::string label = PriceText(skis ? skis->costSkis : 10000);
    if (codeSkisChoose == Modules::codeSkisUse) label = AllLanguages::Text(AllLanguages::heroSelected);
    else if (Contains(Modules::listSkisUnlock, codeSkisChoose)) label = AllLanguages::Text(AllLanguages::heroUnlocked);
    CaptionOps::Set(textValueSkis.Get(), label);
    valueOriginButBuySkis = label;
}

void PageConstructHero::ButtonHeroClick(std::string_view codeHero) {
    ButtonSound();
    // Stored first, because LoadHeroChoose takes the code from this field and not from an
    // argument.
    codeHeroChoose = codeHero;
    LoadHeroChoose();
    ResetButtonListHero(codeHero);
}

void PageConstructHero::ButtonSkisClick(std::string_view codeSkis) {
    ButtonSound();
    codeSkisChoose = codeSkis;
    LoadSkisChoose();
    // Dims the other entries; the clicked one is lit by ChangeImageClick after this returns.
    ResetButtonListSkis(codeSkis);
}

namespace {
void CloseOthers(const Ref<GameObject>& content, std::string_view code) {
    if (!content) return;
    // The entry with this code is passed over and not lit, and children without a ChangeImageClick
    // are ignored.
    for (int i = 0; i < content->childCount(); ++i)
        if (auto* entry = content->child(i)->GetComponent<ChangeImageClick>(); entry && entry->codeObject != code)
            entry->CloseImageFront();
}
}  // namespace

void PageConstructHero::ResetButtonListHero(std::string_view code) { CloseOthers(contentHero, code); }
void PageConstructHero::ResetButtonListSkis(std::string_view code) { CloseOthers(contentSkis, code); }

void PageConstructHero::ButtonCoinHeroClick() { BuyOrChoose(false); }
void PageConstructHero::ButtonCoinSkisClick() { BuyOrChoose(true); }

void PageConstructHero::BuyOrChoose(bool skis) {
    // While the error shows, the label holds the message and not a price, so clicks are ignored
    // until the reset puts the label back.
    if (skis ? showErrorSkis : showErrorHero) return;
    ButtonSound();
    StringList& unlocked = skis ? Modules::listSkisUnlock : Modules::listHeroUnlock;
    const std::string code = skis ? codeSkisChoose : codeHeroChoose;
    // Shared by both ways to an item, picking an owned one and buying a new one: it puts the code
    // in use, saves it and marks the run for a rebuild.
    auto choose = [&] {
        (skis ? Modules::codeSkisUse : Modules::codeHeroUse) = code;
        if (skis) Modules::SaveSkisHero();
        else Modules::SaveBodyHero();
        Modules::statusGame = StatusGame::over;  // the way back rebuilds the run with it
    };
    GameObject* label = (skis ? textValueSkis : textValueHero).Get();
    // An owned item is put in use without payment, and the label is not read as a price.
    if (Contains(unlocked, code)) {
        CaptionOps::Set(label, AllLanguages::Text(AllLanguages::heroSelected));
        choose();
        return;
    }
    int price = 0;
    // Only a price buys: "SELECTED", "UNLOCKED", a translation or an empty label never do.
    if (!PriceOfLabel(CaptionOps::Get(label), price)) return;
    // Checked before the coins are taken, so the total cannot fall below zero: with 5000 coins a
    // price of 5000 passes and leaves 0, while 4999 coins bring the message and change nothing.
    if (Modules::totalCoin < price) {
        if (skis) ShowMessageErrorSkis(AllLanguages::Text(AllLanguages::heroNotEnough));
        else ShowMessageErrorHero(AllLanguages::Text(AllLanguages::heroNotEnough));
        return;
    }
    Modules::totalCoin -= price;
    Modules::SaveCoin();
    SetNumber(textCoin, Modules::totalCoin);
    CaptionOps::Set(label, AllLanguages::Text(AllLanguages::heroSelected));
    // The code joins the owned list before choose() puts it in use, which keeps the rule that
    // MendItemsInUse enforces.
    unlocked.push_back(code);
    if (skis) Modules::SaveListSkisUnlock();
    else Modules::SaveListHeroUnlock();
    choose();
}

void PageConstructHero::ShowMessageErrorHero(std::string_view text) {
    // Blocks the button for the second until the timed reset; the flag is separate for each tab,
    // so the other one can still be used.
    showErrorHero = true;
    ShowButton(false, text, colorError);
    Invoke("ResetValueOriginHero", 1.0f);
}

void PageConstructHero::ShowMessageErrorSkis(std::string_view text) {
    showErrorSkis = true;
    ShowButton(true, text, colorError);
    Invoke("ResetValueOriginSkis", 1.0f);
}

void PageConstructHero::ResetValueOriginHero() {
    showErrorHero = false;
    // Brings back the remembered label and the colour taken in Awake, after which the button can
    // read a price again.
    ShowButton(false, valueOriginButBuyHero, colorOriginButBuyHero);
}

void PageConstructHero::ResetValueOriginSkis() {
    showErrorSkis = false;
    ShowButton(true, valueOriginButBuySkis, colorOriginButBuySkis);
}

void PageConstructHero::PlayAudioHero(const Ref<AudioClip>& clip) {
    // A volume below 1 counts as switched off, and the player's clip is then left alone.
    if (!clip || Modules::volumeAction < 1) return;
    if (auto* source = gameObject().GetComponent<AudioSource>()) {
        // The page has one player for voices, so a new voice replaces the one before it when
        // heroes are clicked quickly.
        source->clip = clip;
        source->Play();
    }
}

namespace {
void BackToMain() {
    // The game page is switched on before this one goes off, so at no point are both inactive.
    SceneOps::SetActive(Modules::containMainGame, true);
    SceneOps::SetActive(Modules::containHeroConstruct, false);
}
}  // namespace

void PageConstructHero::ButtonPlayClick() {
    ButtonSound();
    // Set before the game page is called below, so the wish to start at once is already in place
    // when the run is reset.
    Modules::autoTapPlay = true;
    BackToMain();
    PageMainGame* main = PageMainGame::instance();
    if (!main) return;
    // A new choice has set the status to over, and the run is rebuilt with it; otherwise the run
    // that is waiting is started as it stands.
    if (Modules::statusGame == StatusGame::over) main->ResetGame();
    else main->CheckTapNow();
}

void PageConstructHero::ButtonGoHomeClick() {
    ButtonSound();
    BackToMain();
    // Without a new choice the waiting run is kept, and the player comes back to it unchanged.
    if (Modules::statusGame == StatusGame::over)
        if (PageMainGame* main = PageMainGame::instance()) main->ResetGame();
}

void PageConstructHero::ButtonRankClick() {
    ButtonSound();
    SceneOps::SwitchPage(Modules::containAchievement, Modules::containHeroConstruct);
}

// The curved world bends the page's models as it bends the city (by their distance from the
// camera, drifting in the menu too): each camera moves with the bend at the distance of what it
// shows, so the models stay in the middle of their pictures.
void PageConstructHero::FollowBend() {
    const CurvedWorld* bend = CurvedWorld::active();
    // The three arrays share one index: 0 is the preview, 1 the heroes, 2 the boards. BuildViews
    // fills viewPoint_ in the same order.
    Camera* views[3] = {viewShow_.Get(), viewThum_[0].Get(), viewThum_[1].Get()};
    const float depth[3] = {std::fabs(pointViewShow.z - pointShowHero.z), distanceViewThum, distanceViewThum};
    for (int i = 0; i < 3; ++i) {
        if (!views[i]) continue;
        // Starts from the stored point each time and not from the camera's present place, or the
        // shifts would add up frame by frame. Without a bend the camera returns to this point.
        glm::vec3 at = viewPoint_[i];
        if (bend) {
            // View space looks along -z, so this is the point straight ahead at the model's
            // distance; what the bend adds to it is the shift to follow.
            const glm::vec3 ahead{0, 0, -depth[i]};
            const glm::vec3 moved = bend->BendViewPoint(ahead) - ahead;  // view space
            // The transposed rotation of the view matrix is its inverse and turns the shift from
            // view space back to the world. Its depth is dropped, so the camera keeps its distance
            // and the models their size.
            at += glm::transpose(glm::mat3(views[i]->viewMatrix())) * glm::vec3(moved.x, moved.y, 0);
        }
        views[i]->transform().SetLocalPosition(at);
    }
}

void PageConstructHero::LateUpdate() {
    FollowBend();
    // Late: the game page reads the key in its update and must find its menu still hidden.
    if (Input::GetKeyDown(Key::back) && Showing(Modules::containHeroConstruct)) ButtonGoHomeClick();
}
