#pragma once
// The characters and hoverboards page (content/ui/hero_construct.json): the roster of
// playable characters and boards, two tabs of thumbnails built one entry per physics step, a
// large turning preview of the item on show, its card, sale badge and the buy/select button.
//
// The 3D of the page is drawn into render targets shown by UI images, so the models sit in
// the page's layout, scroll and clip with it and stay above its background: one target and
// camera for the preview (layer "QZT-Hero"), one per tab for its thumbnails, laid out as a
// grid of cells in a part of the world the run never reaches (layers "Default" for the
// highlighted entry, "QZT-Night" for the dimmed others).

#include <string>
#include <string_view>
#include <vector>

#include "game/state/Modules.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"

// A hoverboard template's page values.
class SkisController : public Component {
public:
    std::string idSkis = "001";
    float costSkis = 10000;  // coins
    int noteSkis = 0;        // card index in heroInfoHoverboard
    Ref<Sprite> iconSale;    // sale badge, none without
};

// The roster: the character and board templates in page order, copied to Modules.listHeroUse
// and Modules.listSkisUse when the game scene starts.
class ListCharacterUse : public Component {
public:
    ObjectList listHero;
    ObjectList listSkis;
    void Awake() override;  // copies the lists, then mends the items in use
};

// The roster from the kit: every character template (with its board) and a board template per
// kit board carrying a SkisController, in code order, registered on a ListCharacterUse.
void BuildHeroRoster();

// The items in use after a load: one that no template has, or that is not unlocked, is "001";
// "001" is always in both unlock lists. True when something changed (in memory only).
bool MendItemsInUse();

// A price label as the buy buttons read it: a non-empty string of decimal digits (saturating
// at INT_MAX); false for anything else, which buys nothing.
bool PriceOfLabel(std::string_view label, int& price);

// A list entry: a thumbnail with its badge; a press shows its item on the page.
class ChangeImageClick : public Component {
public:
    std::string codeObject;
    std::string nameFunction;  // the page handler its press calls: "ButtonHeroClick" or "ButtonSkisClick"
    Ref<Sprite> spriteFrontButton;
    glm::vec4 colorFontButton{1, 0.84f, 0.3f, 1};
    Ref<Sprite> spriteOriginButton;
    glm::vec4 colorOriginButton{1, 1, 1, 1};
    Ref<GameObject> imageThum;  // shows the entry's cell of its tab's thumbnail picture
    glm::vec4 colorThumLit{1, 1, 1, 1};
    glm::vec4 colorThumNight{0.42f, 0.44f, 0.55f, 1};  // the night layer's tint
    Ref<GameObject> model;      // the 3D copy of the entry's item

    void ButtonClick();  // the entry button's press
    void ButtonClick(std::string_view nameFunction);
    void OpenImageFront();   // highlighted: front look, model on "Default", a board turns
    void CloseImageFront();  // normal: origin look, model on "QZT-Night", a board back at its start angle
};

// The enabled/disabled look of a button.
class ButtonStatus : public Component {
public:
    Ref<GameObject> myBackground, myText, myIcon;
    glm::vec4 enableColorBackground{1, 1, 1, 1};
    glm::vec4 disableColorBackground{0.5f, 0.5f, 0.5f, 1};
    glm::vec4 enableColorText{1, 1, 1, 1};
    glm::vec4 disableColorText{0.7f, 0.7f, 0.7f, 1};
    void Enable();
    void Disable();
};

class PageConstructHero : public Component {
public:
    Ref<GameObject> textKey, textCoin, textHighScore;
    Ref<GameObject> panelBuyHero, panelBuySkis;
    Ref<GameObject> textValueHero, textValueSkis;
    Ref<GameObject> textNoteHero, textNoteSkis;
    Ref<GameObject> contentHero, contentSkis;
    Ref<GameObject> itemTempHero, itemTempSkis;
    glm::vec3 pointShowHero{0, -401.6f, 0}, pointShowSkis{0, -402.0f, 0};        // world, metres
    glm::vec3 pointShowThumHero{0, -301.1f, 0}, pointShowThumSkis{0, -290, 0};   // entry 0's model
    glm::vec3 scaleShowHero{1.0f}, scaleShowSkis{0.9f};
    glm::vec3 scaleShowThumHero{0.7f}, scaleShowThumSkis{2.6f};
    glm::vec2 sizeCellThum{2.0f, 2.5f};  // metres between entries' models: column, row
    int columnsThum = 10;  // one row: no model reaches into the cell below it
    glm::vec4 colorError{1, 0, 0, 1};
    std::vector<float> valueScrollHero, valueScrollSkis;  // list x for entry i
    std::vector<Ref<AudioClip>> audioHero;               // voice per character index
    Ref<GameObject> iconHeroSale, iconSkisSale;
    glm::vec4 colorOriginButBuyHero{1, 1, 1, 1}, colorOriginButBuySkis{1, 1, 1, 1};
    std::string valueOriginButBuyHero = "10000", valueOriginButBuySkis = "10000";
    Ref<GameObject> heroChooseShow;
    std::string codeHeroChoose = "001", codeSkisChoose = "001";
    int indexChooseHero = 0, indexChooseSkis = 0;
    bool mesLoadListHero = false, mesLoadListSkis = false;
    int runLoadListHero = 0, runLoadListSkis = 0;
    bool showErrorHero = false, showErrorSkis = false;
    Ref<GameObject> textCharactersA, textCharactersB, textHoverboardA, textHoverboardB, textPlay;
    Ref<GameObject> imageShow;                 // shows the preview's picture
    glm::vec3 pointViewShow{0, -400, -9};      // the preview camera, looking along +z
    float fovViewShow = 24;                    // degrees
    glm::vec2 sizeViewShow{400, 520};          // pixels
    glm::vec2 sizeCellView{160, 200};          // pixels of one thumbnail cell
    float distanceViewThum = 50;               // metres from the cells' plane: the outer cells seen nearly straight on

    void Awake() override;
    void OnDestroy() override;
    void LateUpdate() override;   // the back key, after the game page has read it
    void FixedUpdate() override;  // list building

    void CallStart();
    void ButtonBuyHeroClick() { ButtonBuyHeroClick(true); }
    void ButtonBuySkisClick() { ButtonBuySkisClick(true); }
    void ButtonBuyHeroClick(bool playAudio);
    void ButtonBuySkisClick(bool playAudio);
    void ButtonHeroClick(std::string_view codeHero);
    void ButtonSkisClick(std::string_view codeSkis);
    void ButtonCoinHeroClick();
    void ButtonCoinSkisClick();
    void ButtonPlayClick();
    void ButtonGoHomeClick();
    void ButtonRankClick();
    void ResetValueOriginHero();
    void ResetValueOriginSkis();
    void ChangeAllLanguage();

    // The page of the scene (the last one woken), or nullptr.
    static PageConstructHero* instance();
    // The cameras of the page's pictures: preview, characters, boards (null before Awake).
    Camera* viewShow() const { return viewShow_.Get(); }
    Camera* viewThum(bool skis) const { return viewThum_[skis ? 1 : 0].Get(); }

private:
    void LoadListHero();
    void LoadListSkis();
    void LoadHeroChoose();
    void LoadSkisChoose();
    void ResetButtonListHero(std::string_view code);
    void ResetButtonListSkis(std::string_view code);
    void ShowMessageErrorHero(std::string_view text);
    void ShowMessageErrorSkis(std::string_view text);
    void PlayAudioHero(const Ref<AudioClip>& clip);
    void BuildViews();
    void BuildEntry(bool skis, int index);
    void EndList(bool skis);
    void BuyOrChoose(bool skis);
    void ShowButton(bool skis, std::string_view text, glm::vec4 color);

    void FollowBend();

    Ref<Camera> viewShow_;
    Ref<Camera> viewThum_[2];
    glm::vec3 viewPoint_[3]{};  // where the three cameras stand without the bend
    Ref<RenderTexture> pictureShow_;
    Ref<RenderTexture> pictureThum_[2];
    std::vector<Ref<Sprite>> cellSprites_[2];
    bool colorsTaken_ = false;
};
