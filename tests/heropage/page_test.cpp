// The characters and hoverboards page in-process: the button label rule, buying and choosing,
// the "NOT ENOUGH" second, list building a step at a time, the entries' look, the items in use
// mended at load and the price-label rule.

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <set>

#include "alloc_counter.h"
#include "app/app.h"
#include "game/hero/HeroController.h"
#include "game/heropage/HeroPage.h"
#include "game/kit/kit.h"
#include "game/state/Modules.h"
#include "game/state/SaveLoadData.h"
#include "game/ui/AllLanguages.h"
#include "game/ui/SettingsDialogs.h"
#include "game/world/WorldHud.h"
#include "game/world/WorldPresentation.h"
#include "platform/physics/physics.h"
#include "platform/services/services.h"

namespace {
namespace fs = std::filesystem;

constexpr double kStep = 0.02;  // one physics step a frame

// Each test gets a fresh engine, an empty store and the page under its own root. A test sets
// Modules first, then calls Open, because the tests expect the page's lists and labels to match
// what Modules held when it opened. Then it presses through Show and Buy and reads the outcome
// with Label, LabelColor and Entries.
class HeroPageTest : public ::testing::Test {
public:
    // An ASSERT that fails in here ends the set-up and GoogleTest skips the test body, so tests
    // may use `root` and `page` without checking them. TearDown still runs in that case.
    void SetUp() override {
        SetLogQuiet(true);
        StateResets::ResetAll();
        GameLayers::Register();
        InstallSceneOps();
        // The null renderer and the UI as in a headless run: the scroll list clamps by the
        // laid-out sizes.
        RenderOptions render;
        render.headless = true;
        ASSERT_TRUE(Renderer::Init(render));
        Ui::Init();
        Physics::Init();
        Kit::Load();
        const char* base = std::getenv("TROLVANE_TEST_TMP");
        // The folder carries the test's name, so two tests of this fixture never share a store. It
        // is emptied before use, or the saves of an earlier run would be read back as this run's.
        const fs::path dir = fs::path(base ? base : "/tmp") / ("heropage-" + std::string(
            ::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        DeviceInfo::ResetForTest();
        ASSERT_TRUE(SettingsStore::Open(dir.string()));
        Modules::ResetToDefaults();
        Modules::statusGame = StatusGame::menu;
        BuildHeroRoster();
        // The page under a root, as the game page's file holds it (its references start there).
        root = Prefab::Load(Json::parse(R"({"name": "Root", "components": [{"type": "Canvas"}, {"type": "RectTransform"}], "children": [{"name": "ContainHeroConstruct", "prefab": "ui/hero_construct.json"}]})"));
        ASSERT_NE(nullptr, root);
        Modules::containHeroConstruct = root->Find("ContainHeroConstruct");
        Modules::containMainGame = GameObject::Create("ContainMainGame", root);
        Modules::containHeroConstruct->SetActive(true);
        page = PageConstructHero::instance();
        ASSERT_NE(nullptr, page);
    }
    // State is reset while physics and the renderer are still up, and those two are shut down
    // last.
    void TearDown() override {
        SettingsStore::Close();
        StateResets::ResetAll();
        Physics::Shutdown();
        Renderer::Shutdown();
    }

    // Time passes only through here: n steps are n × 0.02 s, so 25 steps are half a second.
    static void Steps(int n) {
        for (int i = 0; i < n; ++i) Engine::Frame(kStep);
    }
    // Opens the page and lets both lists finish.
    void Open() {
        // A list takes one step per entry and one more to clear its loading flag: 10 steps for the
        // nine characters, 11 for the ten boards. Twelve covers either.
        page->CallStart();
        Steps(12);
    }
    std::string Label(bool skis) const {
        return std::string(CaptionOps::Get((skis ? page->textValueSkis : page->textValueHero).Get()));
    }
    glm::vec4 LabelColor(bool skis) const {
        return (skis ? page->textValueSkis : page->textValueHero)->GetComponent<Text>()->color;
    }
    // Shows `code` on a tab as a press on its entry does.
    void Show(bool skis, const std::string& code) {
        // A board is chosen only after its tab is opened, and that press also starts the board
        // list again. The character branch opens no tab, so it relies on the one showing after
        // Open.
        if (skis) {
            page->ButtonBuySkisClick(false);
            page->ButtonSkisClick(code);
        } else {
            page->ButtonHeroClick(code);
        }
    }
    // One button both buys and chooses; which of the two a press does depends on the item's state
    // when it comes.
    void Buy(bool skis) {
        if (skis) page->ButtonCoinSkisClick();
        else page->ButtonCoinHeroClick();
    }
    // The active entries in child order, so index 3 is code "004". Inactive children and those
    // without a ChangeImageClick are left out, so the result can be shorter than childCount().
    std::vector<ChangeImageClick*> Entries(bool skis) const {
        std::vector<ChangeImageClick*> out;
        GameObject* content = (skis ? page->contentSkis : page->contentHero).Get();
        for (int i = 0; i < content->childCount(); ++i)
            if (content->child(i)->activeSelf())
                if (auto* e = content->child(i)->GetComponent<ChangeImageClick>()) out.push_back(e);
        return out;
    }

    GameObject* root = nullptr;
    PageConstructHero* page = nullptr;
};

// What differs between the two tabs, so that one test body can run for both.
struct Tab {
    bool skis;
    const char* code;  // a locked item
    int price;
    // Store keys: the first holds the owned codes joined by ";", the second the code in use.
    const char* unlockKey;
    const char* useKey;
};
// Both rows use code "002" but at different prices, so a label or a purchase that took the other
// tab's item would show.
constexpr Tab kTabs[] = {{false, "002", 5000, "SaveHeroUnlock", "SaveBodyHero"},
                         {true, "002", 3000, "SaveSkisUnlock", "SaveSkisHero"}};

// Both helpers return references, so a test can set the state through them as well as read it.
StringList& Unlocked(bool skis) { return skis ? Modules::listSkisUnlock : Modules::listHeroUnlock; }
std::string& InUse(bool skis) { return skis ? Modules::codeSkisUse : Modules::codeHeroUse; }
}  // namespace

TEST_F(HeroPageTest, TheButtonShowsThePriceUnlockedOrSelected) {
    struct Case {
        bool unlocked, inUse;
        std::string label;
    };
    for (const Tab& tab : kTabs)
        for (const Case& c : {Case{false, false, std::to_string(tab.price)}, Case{true, false, "UNLOCKED"},
                              Case{true, true, "SELECTED"}}) {
            SCOPED_TRACE(std::string(tab.skis ? "board " : "character ") + tab.code + " -> " + c.label);
            // The state is set before Open in every case. For the locked character this gives the
            // label "5000", for the locked board "3000".
            Unlocked(tab.skis) = c.unlocked ? StringList{"001", tab.code} : StringList{"001"};
            InUse(tab.skis) = c.inUse ? tab.code : "001";
            Open();
            Show(tab.skis, tab.code);
            EXPECT_EQ(c.label, Label(tab.skis));
            // The page's own copy of the label must agree with the text on screen.
            EXPECT_EQ(c.label, tab.skis ? page->valueOriginButBuySkis : page->valueOriginButBuyHero);
        }
}

TEST_F(HeroPageTest, TheExactPriceBuysChoosesAndSavesTheItem) {
    for (const Tab& tab : kTabs) {
        SCOPED_TRACE(tab.unlockKey);
        // Both tabs are put back, since the pass before has bought an item and left the status at
        // `over`.
        Modules::listHeroUnlock = Modules::listSkisUnlock = {"001"};
        Modules::codeHeroUse = Modules::codeSkisUse = "001";
        Modules::statusGame = StatusGame::menu;
        // The boundary case: coins equal to the price are enough, and 5000 − 5000 leaves 0.
        Modules::totalCoin = tab.price;
        Open();
        Show(tab.skis, tab.code);
        Buy(tab.skis);
        EXPECT_EQ(0, Modules::totalCoin);
        EXPECT_EQ(StringList({"001", tab.code}), Unlocked(tab.skis));
        EXPECT_EQ(tab.code, InUse(tab.skis));
        EXPECT_EQ("SELECTED", Label(tab.skis));
        EXPECT_EQ("0", CaptionOps::Get(page->textCoin.Get()));
        EXPECT_EQ(StatusGame::over, Modules::statusGame) << "the way back rebuilds the run";
        // The next three checks read the values back through SaveLoadData, so a purchase that
        // changed only Modules would fail here.
        EXPECT_EQ("0", SaveLoadData::LoadData("SaveCoin", true));
        EXPECT_EQ(std::string("001;") + tab.code, SaveLoadData::LoadData(tab.unlockKey, true));
        EXPECT_EQ(tab.code, SaveLoadData::LoadData(tab.useKey, true));
        // A second press only chooses: nothing more is paid or appended.
        Modules::totalCoin = 100;
        Buy(tab.skis);
        EXPECT_EQ(100, Modules::totalCoin);
        EXPECT_EQ(2u, Unlocked(tab.skis).size());
    }
}

TEST_F(HeroPageTest, OneCoinShortShowsNotEnoughForOneSecondAndIgnoresPressesMeanwhile) {
    for (const Tab& tab : kTabs) {
        SCOPED_TRACE(tab.unlockKey);
        // The other side of the boundary: 4999 coins for the character, 2999 for the board.
        Modules::totalCoin = tab.price - 1;
        Open();
        Show(tab.skis, tab.code);
        const glm::vec4 normal = LabelColor(tab.skis);
        Buy(tab.skis);
        EXPECT_EQ("NOT ENOUGH", Label(tab.skis));
        EXPECT_EQ(glm::vec4(1, 0, 0, 1), LabelColor(tab.skis));
        Steps(25);
        Modules::totalCoin = tab.price;  // enough now, but the press falls within the second
        Buy(tab.skis);
        EXPECT_EQ(tab.price, Modules::totalCoin);
        EXPECT_EQ(1u, Unlocked(tab.skis).size());
        EXPECT_EQ("NOT ENOUGH", Label(tab.skis));
        // The ignored press must not restart the second either: it came at 0.5 s, so a restarted
        // error would still be showing at 1.06 s.
        Steps(28);  // 1.06 s after the first press
        EXPECT_EQ(std::to_string(tab.price), Label(tab.skis));
        EXPECT_EQ(normal, LabelColor(tab.skis));
    }
}

TEST_F(HeroPageTest, LeavingDuringTheErrorKeepsTheLabelsNormalColour) {
    // Read before anything is pressed, so it cannot already be the error's red.
    const glm::vec4 normal = LabelColor(false);
    Open();
    Show(false, "009");
    Buy(false);
    ASSERT_EQ("NOT ENOUGH", Label(false));
    page->ButtonGoHomeClick();
    Modules::containHeroConstruct->SetActive(true);
    page->CallStart();  // reopened while the label is still red
    // 1.2 s, long enough for the error from before the page was left to have run out.
    Steps(60);
    Show(false, "009");
    EXPECT_EQ("25000", Label(false));
    EXPECT_EQ(normal, LabelColor(false));
}

TEST_F(HeroPageTest, ListsBuildOneEntryPerStepAndScrollToTheItemInUse) {
    Modules::listHeroUnlock = {"001", "006"};
    Modules::codeHeroUse = "006";
    page->CallStart();
    for (int k = 1; k <= 9; ++k) {
        Steps(1);
        ASSERT_EQ(static_cast<size_t>(k), Entries(false).size()) << "after step " << k;
    }
    // The ninth step adds the last entry but the list still counts as loading; the tenth only
    // clears the flag.
    EXPECT_TRUE(page->mesLoadListHero);
    Steps(1);
    EXPECT_FALSE(page->mesLoadListHero);
    // Indexes start at 0, so code "006" is index 5.
    EXPECT_EQ(5, page->indexChooseHero);
    EXPECT_FLOAT_EQ(page->valueScrollHero[5], page->contentHero->GetComponent<RectTransform>()->anchoredPosition.x);
    int lit = 0;
    for (ChangeImageClick* e : Entries(false))
        if (e->model->layer() == 0) {
            ++lit;
            EXPECT_EQ("006", e->codeObject);
        }
    EXPECT_EQ(1, lit);

    // Both lists in one step: the board tab opened while the characters still build.
    page->ButtonBuyHeroClick(false);
    Steps(3);
    page->ButtonBuySkisClick(false);
    Steps(4);
    // The characters have had 3 + 4 steps and the boards 4, so one list's progress does not hold
    // up the other.
    EXPECT_EQ(7u, Entries(false).size());
    EXPECT_EQ(4u, Entries(true).size());
    Steps(7);
    EXPECT_EQ(10u, Entries(true).size());
    EXPECT_FALSE(page->mesLoadListSkis);

    // A switch mid-build starts that list again with nothing left of the first.
    page->ButtonBuySkisClick(false);
    // Stops with five of the ten boards built.
    Steps(5);
    page->ButtonBuySkisClick(false);
    Steps(11);
    std::set<std::string> names;
    for (ChangeImageClick* e : Entries(true)) names.insert(e->gameObject().name());
    // childCount() also counts inactive children, so leftovers cannot hide. The set of names
    // catches an entry built twice, which a plain count of ten could miss.
    EXPECT_EQ(10u, page->contentSkis->childCount());
    EXPECT_EQ(10u, names.size());
    EXPECT_EQ(1u, names.count("Skis010"));
}

TEST_F(HeroPageTest, OnlyTheHighlightedBoardTurnsAndComesBackToItsStartAngle) {
    Open();
    page->ButtonBuySkisClick(false);
    Steps(12);
    std::vector<ChangeImageClick*> boards = Entries(true);
    ASSERT_EQ(10u, boards.size());
    auto rotation = [](ChangeImageClick* e) { return e->model->transform().localRotation(); };
    const glm::quat start = rotation(boards[3]);
    Steps(10);
    // The absolute dot product of two unit quaternions is the cosine of half the angle between
    // them; the sign is dropped because q and −q are the same rotation. Above 0.9999 means within
    // about 1.6°, below 0.999 means more than about 5° apart.
    EXPECT_GT(std::abs(glm::dot(rotation(boards[3]), start)), 0.9999f) << "a dimmed board stands still";
    EXPECT_EQ("QZT-Night", Layers::LayerToName(boards[3]->model->layer()));

    boards[3]->ButtonClick();  // as its button does
    Steps(10);
    EXPECT_EQ("004", page->codeSkisChoose);
    EXPECT_EQ("Default", Layers::LayerToName(boards[3]->model->layer()));
    EXPECT_LT(std::abs(glm::dot(rotation(boards[3]), start)), 0.999f) << "the highlighted board turns";
    EXPECT_EQ("QZT-Night", Layers::LayerToName(boards[0]->model->layer())) << "the one before is dimmed";

    // No step runs between this press and the checks, so the press itself must stop the old board
    // and turn it back.
    boards[5]->ButtonClick();
    EXPECT_GT(std::abs(glm::dot(rotation(boards[3]), start)), 0.9999f) << "back at its start angle";
    EXPECT_FALSE(boards[3]->model->GetComponent<RotateZModels>()->startStatus);
}

TEST_F(HeroPageTest, TheHoverboardTabRidesThePreviewWithoutItsHiddenParts) {
    Modules::listHeroUnlock = {"001", "007"};
    Modules::codeHeroUse = "007";
    Open();
    page->ButtonBuySkisClick(false);
    page->ButtonSkisClick("004");
    GameObject* preview = page->heroChooseShow.Get();
    ASSERT_NE(nullptr, preview);
    auto* hero = preview->GetComponent<HeroController>();
    EXPECT_EQ("007", hero->idHero);
    EXPECT_EQ("004", hero->mySkis->name());
    EXPECT_EQ("QZT-Hero", Layers::LayerToName(preview->layer()));
    GameObject* cape = preview->Find("Cape");
    ASSERT_NE(nullptr, cape);
    EXPECT_FALSE(cape->activeSelf());
    EXPECT_EQ("Speedster\nLength: 80 cm\nWidth: 26 cm\nWeight: 2.2 kg", CaptionOps::Get(page->textNoteSkis.Get()));
    // Back on the characters tab the preview is made again, cape and all.
    page->ButtonBuyHeroClick(false);
    Steps(1);
    // Fetched again from the page: `preview` pointed at the object from the board tab, which has
    // been replaced.
    ASSERT_NE(nullptr, page->heroChooseShow.Get());
    EXPECT_TRUE(page->heroChooseShow->Find("Cape")->activeSelf());
}

TEST_F(HeroPageTest, AnItemInUseThatCannotBeShownOrWasNotBoughtFallsBackAtLoad) {
    struct Case {
        StringList unlocked;
        std::string inUse;
        StringList unlockedAfter;
        std::string inUseAfter;
    };
    // The last row traced: "001" is missing, so it is put in front of "005"; "006" is not owned,
    // so the item in use becomes "001". An owned code without a template stays in the list and
    // only stops being the one in use.
    for (const Case& c : {Case{{"001", "007"}, "007", {"001", "007"}, "007"},
                          Case{{"001"}, "007", {"001"}, "001"},          // in use, never bought
                          Case{{"001", "999"}, "999", {"001", "999"}, "001"},  // no such template
                          Case{{"004"}, "004", {"001", "004"}, "004"},   // the free one is always owned
                          Case{{"005"}, "006", {"001", "005"}, "001"}}) {
        SCOPED_TRACE(c.inUse);
        Modules::listHeroUnlock = c.unlocked;
        Modules::codeHeroUse = c.inUse;
        Modules::listSkisUnlock = c.unlocked;
        Modules::codeSkisUse = c.inUse;
        MendItemsInUse();
        EXPECT_EQ(c.unlockedAfter, Modules::listHeroUnlock);
        EXPECT_EQ(c.inUseAfter, Modules::codeHeroUse);
        EXPECT_EQ(c.unlockedAfter, Modules::listSkisUnlock);
        EXPECT_EQ(c.inUseAfter, Modules::codeSkisUse);
    }
    // Once mended, the page never shows "SELECTED" on a locked item, and its press buys nothing.
    Modules::listHeroUnlock = {"001"};
    Modules::codeHeroUse = "007";
    Modules::totalCoin = 1000000;
    MendItemsInUse();
    Open();
    Show(false, "007");
    // The mend has put "001" in use, so "007" shows its price like any other locked item.
    EXPECT_EQ("40000", Label(false));
}

TEST_F(HeroPageTest, OnlyADigitLabelBuys) {
    struct Case {
        const char* label;
        bool buys;
        int price;
    };
    // A price is one or more digits and nothing else. " 5" and "-5" are listed because common
    // number parsers accept them, and the twenty-digit label because it must stop at INT_MAX
    // instead of overflowing.
    for (const Case& c : {Case{"5000", true, 5000}, Case{"0", true, 0}, Case{"", false, 0}, Case{"SELECTED", false, 0},
                          Case{"ВЫБРАНО", false, 0}, Case{"選択済み", false, 0}, Case{"-5", false, 0},
                          Case{" 5", false, 0}, Case{"12a", false, 0},
                          Case{"99999999999999999999", true, INT_MAX}}) {
        SCOPED_TRACE(c.label);
        int price = -1;
        EXPECT_EQ(c.buys, PriceOfLabel(c.label, price));
        // The price is checked only for accepted labels; nothing is required of it after a
        // refusal.
        if (c.buys) {
            EXPECT_EQ(c.price, price);
        }
    }
    // On the page: a locked item whose label was left in another text buys nothing (read as
    // a number, these bytes come out negative and the "purchase" would wrap the coins).
    Modules::totalCoin = 100000;
    Open();
    Show(false, "003");
    CaptionOps::Set(page->textValueHero.Get(), "ВЫБРАНО");
    page->ButtonCoinHeroClick();
    EXPECT_EQ(100000, Modules::totalCoin);
    EXPECT_EQ(StringList({"001"}), Modules::listHeroUnlock);
    EXPECT_EQ("001", Modules::codeHeroUse);
}

TEST_F(HeroPageTest, AShortVoiceOrScrollListReadsNothingPastItsEnd) {
    // Character "008" has index 7, well past the two values left in each list.
    page->valueScrollHero.resize(2);
    page->audioHero.resize(2);
    Modules::listHeroUnlock = {"001", "008"};
    Modules::codeHeroUse = "008";
    Open();
    EXPECT_EQ(7, page->indexChooseHero);
    // Where the growing list left it (its start), not read from past the end of the list.
    EXPECT_FLOAT_EQ(0, page->contentHero->GetComponent<RectTransform>()->anchoredPosition.x);
    // The missing scroll and voice values must not keep the character itself from being shown.
    EXPECT_EQ("008", page->heroChooseShow->GetComponent<HeroController>()->idHero);
}

TEST_F(HeroPageTest, ThumbnailsShareTheKitsMeshesAndAnIdlePageAllocatesNothing) {
    Open();
    const ChangeImageClick* first = Entries(false).front();
    std::vector<MeshRenderer*> copy, source;
    first->model->GetComponentsInChildren<MeshRenderer>(copy, true);
    Modules::listHeroUse.front()->GetComponentsInChildren<MeshRenderer>(source, true);
    // Without this the loop below would pass on two empty lists.
    ASSERT_FALSE(copy.empty());
    ASSERT_EQ(source.size(), copy.size());
    for (size_t i = 0; i < copy.size(); ++i) {
        // Pointers are compared, so an equal but separate copy of a mesh or material fails.
        EXPECT_EQ(source[i]->mesh.Get(), copy[i]->mesh.Get());
        EXPECT_EQ(source[i]->material.Get(), copy[i]->material.Get());
    }
    // Lets the page settle first, so that work left over from opening is not counted as idle.
    Steps(5);
    alloc_counter::Scope scope;
    Steps(120);
    EXPECT_EQ(0, scope.allocations());
}

TEST_F(HeroPageTest, TheBackKeyGoesHome) {
    Open();
    Input::QueueKey(Key::back);
    Steps(2);
    EXPECT_FALSE(Modules::containHeroConstruct->activeSelf());
    EXPECT_TRUE(Modules::containMainGame->activeSelf());
}

TEST_F(HeroPageTest, ALanguageChangedWhileOpenRewritesItsTexts) {
    Open();
    // If both languages had the same text, the last check would pass even with nothing rewritten.
    ASSERT_NE(AllLanguages::menuPlay[0], AllLanguages::menuPlay[1]);
    Modules::indexLanguage = 1;  // Russian, as the language list sets it
    Settings::ChangeAllLanguage();
    EXPECT_EQ(AllLanguages::menuPlay[1], CaptionOps::Get(page->textPlay.Get()));
}
