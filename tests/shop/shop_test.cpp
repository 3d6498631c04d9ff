// The shop's rules and widgets on small stand-in entries over a store of their own: the price
// ladder, upgrade and consumable purchases with their messages, the expanding rows, the box
// prize and the bought box that is paid before it is opened.

#include <climits>

#include "alloc_counter.h"
#include "game/shop/Shop.h"
#include "game/world/WorldTypes.h"
#include "platform/ui/ui.h"
#include "state/state_fixture.h"

namespace {
// With a null parent the object simply stays at the top level.
GameObject* Node(const char* name, GameObject* parent) {
    GameObject* o = GameObject::Create(name);
    if (parent) o->SetParent(parent, false);
    return o;
}

// The default colour equals kNoteColour, which the tests expect once a message has ended; change
// one and the other has to follow.
GameObject* Label(const char* name, GameObject* parent, std::string text = "", glm::vec4 colour = {0.2f, 0.45f, 0.75f, 1}) {
    GameObject* o = Node(name, parent);
    auto& t = o->AddComponent<Text>();
    t.text = std::move(text);
    t.color = colour;
    return o;
}

// What the store holds under a paired key (its check copy verified).
std::string Stored(const char* key) { return SaveLoadData::LoadData(key, true); }

std::string TextOf(const ObjectRef& o) { return o ? o->GetComponent<Text>()->text : "<none>"; }
// Unlike TextOf this has no test for an empty reference, so the label must exist.
glm::vec4 ColourOf(const ObjectRef& o) { return o->GetComponent<Text>()->color; }

constexpr glm::vec4 kNoteColour{0.2f, 0.45f, 0.75f, 1};
constexpr glm::vec4 kRed{1, 0, 0, 1};

class ShopTest : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        AllLanguages::Construct();
        Modules::statusGame = StatusGame::menu;
        // One coin label serves the buttons that MakeUpgrade and MakeItem build. A test that calls
        // Engine::Reset has to make it again before building entries, because they are handed this
        // pointer.
        coin = Label("TextCoin", nullptr);
    }

    // An upgrade entry as the page lays it out: row / Bar / Fill, price, message and buy button.
    struct Upgrade {
        // These are plain pointers into the scene and own nothing, so an Upgrade must not be used
        // after Engine::Reset.
        GameObject* row;
        UpgradesController* entry;
        ButtonUpgradesItem* button;
    };
    Upgrade MakeUpgrade(int code) {
        GameObject* row = Node("Upgrade", nullptr);
        row->SetActive(false);  // fields first, then Awake and OnEnable, as a prefab loads
        GameObject* bar = Node("Bar", row);
        GameObject* fill = Node("Fill", bar);
        // Half full matches none of the fills the tests expect, so a right value shows that the
        // entry wrote it.
        fill->AddComponent<Image>().fillAmount = 0.5f;
        GameObject* cost = Label("Cost", row);
        GameObject* note = Label("Message", row);
        auto& entry = row->AddComponent<UpgradesController>();
        // The two components use the field name progressBox for different nodes: the entry gets
        // the inner fill, whose amount it sets, while the button gets the whole bar, which it
        // hides behind a message.
        entry.codeItem = code, entry.progressBox = fill, entry.textCost = cost, entry.textNote = note;
        auto& button = Node("ButtonBuy", row)->AddComponent<ButtonUpgradesItem>();
        button.codeItem = code, button.progressBox = bar, button.textCost = cost, button.textNote = note;
        button.textCoin = coin;
        row->SetActive(true);
        return {row, &entry, &button};
    }

    // A consumable entry: price label, count label and buy button.
    ButtonBuyItem* MakeItem(int code, std::string price) {
        // The price is passed as label text because the button charges what the label says; this
        // is how the tests hand it labels that are not numbers.
        GameObject* row = Node("BuyItem", nullptr);
        row->SetActive(false);
        GameObject* cost = Label("Cost", row, std::move(price));
        GameObject* total = Label("Total", row);
        auto& entry = row->AddComponent<BuyItemController>();
        entry.codeItem = code, entry.textTotal = total;
        auto& button = Node("ButtonBuy", row)->AddComponent<ButtonBuyItem>();
        // The count label doubles as the message label, so a refusal replaces "Total: 4" for a
        // second and the count must then be written back.
        button.codeItem = code, button.textCost = cost, button.textNote = total, button.textCoin = coin;
        row->SetActive(true);
        return &button;
    }

    // The box page with one prize template per kind, each paying exactly `amounts[i]`.
    PageOpenMysteryBox* MakeBoxPage(std::array<float, 5> amounts = {150, 2, 2, 2, 2}) {
        GameObject* contain = Node("ContainOpenBox", nullptr);
        // The page starts hidden. Some tests show it and call CallStart themselves, while in
        // others buying a box has to bring it up.
        contain->SetActive(false);
        Modules::containOpenBox = contain;
        GameObject* templates = Node("Templates", contain);
        // The prizes and the box below are models to copy from, kept under an inactive parent so
        // that they do not take part in the scene.
        templates->SetActive(false);
        auto& page = Node("MainCamera", contain)->AddComponent<PageOpenMysteryBox>();
        for (int i = 0; i < 5; ++i) {
            auto& info = Node("Prize", templates)->AddComponent<ItemBonusInformation>();
            info.indexInfo = i;
            // Lowest and highest value are equal, which takes chance out of the amount. The
            // default of 150 coins still pays 200, because coin prizes are rounded to hundreds.
            info.valueItem = {amounts[static_cast<size_t>(i)], amounts[static_cast<size_t>(i)]};
            // The position in this list has to match indexInfo, so the prizes are added in the
            // order 0 to 4.
            page.listItemBonus.push_back(&info.gameObject());
        }
        page.mysteryBox = Node("Box", templates);
        page.containItemBonus = Node("ContainItemBonus", contain);
        page.textKey = Label("Key", contain), page.textCoin = Label("Coin", contain), page.textBox = Label("Boxes", contain);
        page.textStatus = Label("Status", contain);
        page.textTitleItem = Label("Title", contain), page.textNoteItem = Label("Note", contain);
        return &page;
    }

    // A seed whose first roll lands on prize `index`.
    static uint64_t SeedRolling(int index) {
        // Tries seeds until one fits, so the index must be from 0 to 4 or the loop does not end.
        // The trial has already drawn once, so the caller must pass the returned seed to InitState
        // again; the roll must then be the first draw that follows.
        for (uint64_t seed = 1;; ++seed) {
            Random::InitState(seed);
            if (Shop::PrizeIndex(Random::Range(0, 100)) == index) return seed;
        }
    }

    static void Seconds(double s) {
        // Rounding keeps the frame count exact where division falls just short of a whole number:
        // 0.52 s is 26 frames and 0.22 s is 11.
        for (int i = 0, n = static_cast<int>(std::lround(s / 0.02)); i < n; ++i) Engine::Frame(0.02);
    }

    GameObject* coin = nullptr;
};
}  // namespace

TEST_F(ShopTest, UpgradePricesDoubleFromFiveHundredUpToTheCap) {
    // The price is 500 doubled once per level, which gives 256000 at level 9; level 10 would be
    // 512000 and is held at the cap.
    const int ladder[] = {500, 1000, 2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 256000};
    for (int level = 0; level <= 10; ++level) EXPECT_EQ(ladder[level], Shop::UpgradePrice(level)) << "level " << level;
    // Level 5 would cost 16000 without the lower cap.
    EXPECT_EQ(1000, Shop::UpgradePrice(5, 1000)) << "a lower cap of the entry";
    // An edited store's level prices as the nearest real one.
    EXPECT_EQ(500, Shop::UpgradePrice(-3));
    // Doubling 25 times from 500 would not fit in an int, so the level has to be limited before
    // the price is worked out.
    EXPECT_EQ(256000, Shop::UpgradePrice(25));
    EXPECT_EQ(256000, Shop::UpgradePrice(INT_MAX));
}

TEST_F(ShopTest, OnlyPlainDigitStringsArePrices) {
    struct Case { const char* label; int price; };
    // -1 means that the label holds no price, while 0 is a valid one. 2147483647 is the largest
    // accepted number and the next one up is refused, not wrapped.
    for (Case c : {Case{"500", 500}, {"0", 0}, {"2147483647", INT_MAX}, {"", -1}, {"1,000", -1}, {"62.5", -1},
                   {"-3", -1}, {" 500", -1}, {"\xce\xa9", -1}, {"99999999999999999999", -1}, {"2147483648", -1}})
        EXPECT_EQ(c.price, Shop::PriceOfLabel(c.label)) << '"' << c.label << '"';
}

TEST_F(ShopTest, AnUpgradeChargesTheShownPriceAndSavesCoinsAndLevel) {
    struct Case {
        int coins, level;
        int coinsAfter, levelAfter;
        const char* price;  // the label afterwards
        float fill;
        const char* message;
    };
    // The rows pair an exact payment with a refusal: 500 coins buy level 1, 499 do not. Level 9 is
    // the last that can be bought from. At level 10 the coins decide which message appears, even
    // though neither amount could buy anything.
    for (Case c : {Case{500, 0, 0, 1, "1000", 0.1f, ""},
                   {256000, 9, 0, 10, "256000", 1.0f, ""},
                   {256000, 10, 256000, 10, "256000", 1.0f, "Maximum level"},
                   {255999, 10, 255999, 10, "256000", 1.0f, "Not enough coin"},  // coins are tested first
                   {499, 0, 499, 0, "500", 0.0f, "Not enough coin"}}) {
        SCOPED_TRACE(testing::Message() << c.coins << " coins at level " << c.level);
        // The cases run in one test body, so the scene is emptied and the coin label built again
        // before each.
        Engine::Reset();
        coin = Label("TextCoin", nullptr);
        Modules::totalCoin = c.coins;
        Modules::levelUpgradeMagnet = c.level;
        // Both values are saved up front, so the store can also be checked in the rows where
        // nothing is bought.
        Modules::SaveCoin(), Modules::SaveLevelMagnet();
        // The entry is made after the globals are set, since it takes its price and fill from them
        // when it wakes.
        Upgrade u = MakeUpgrade(2);
        u.button->ButtonClick();
        EXPECT_EQ(c.coinsAfter, Modules::totalCoin);
        EXPECT_EQ(c.levelAfter, Modules::levelUpgradeMagnet);
        EXPECT_EQ(c.price, TextOf(u.entry->textCost));
        EXPECT_FLOAT_EQ(c.fill, u.entry->progressBox->GetComponent<Image>()->fillAmount);
        EXPECT_EQ(c.message, TextOf(u.entry->textNote));
        EXPECT_EQ(*c.message == 0, u.button->progressBox->activeSelf()) << "the bar hides while a message shows";
        // The coin label starts out empty and is compared only after a purchase; a refused press
        // gives it no new balance to show.
        if (*c.message == 0) {
            EXPECT_EQ(std::to_string(c.coinsAfter), TextOf(coin));
        }
        EXPECT_EQ(std::to_string(c.coinsAfter), Stored("SaveCoin"));
        EXPECT_EQ(std::to_string(c.levelAfter), Stored("SaveLevelMagnet"));
    }
}

TEST_F(ShopTest, BoughtLevelsLengthenThePowerUp) {
    Modules::totalCoin = 511500;  // all ten levels of one upgrade
    Upgrade u = MakeUpgrade(2);
    EXPECT_EQ(glm::vec2(5, 10), Modules::GetTimeItemUse(TypeItems::magnet));
    // The ten prices add up to 511500, so the last press leaves nothing and both ends of the time
    // range have grown by 30.
    for (int i = 0; i < 10; ++i) u.button->ButtonClick();
    EXPECT_EQ(0, Modules::totalCoin);
    EXPECT_EQ(glm::vec2(35, 40), Modules::GetTimeItemUse(TypeItems::magnet));
}

TEST_F(ShopTest, AMessageLastsOneSecondFromItsFirstPressAndKeepsTheEntrysColour) {
    Upgrade u = MakeUpgrade(0);
    u.button->ButtonClick();  // 0 coins
    EXPECT_EQ("Not enough coin", TextOf(u.entry->textNote));
    EXPECT_EQ(kRed, ColourOf(u.entry->textNote));
    EXPECT_TRUE(u.entry->textNote->activeSelf());
    Seconds(0.5);
    // Leaving the tab and coming back during the message, then a second press.
    u.row->SetActive(false);
    u.row->SetActive(true);
    u.button->ButtonClick();
    // 1.02 s have now passed since the first press but only 0.52 s since the second, so a message
    // that the second press had prolonged would still be showing.
    Seconds(0.52);
    EXPECT_FALSE(u.entry->textNote->activeSelf()) << "the first restore ends the message";
    EXPECT_TRUE(u.button->progressBox->activeSelf());
    EXPECT_EQ("", TextOf(u.entry->textNote));
    // The second press came while the label was red. Had it taken that as the colour to go back
    // to, the label would stay red.
    EXPECT_EQ(kNoteColour, ColourOf(u.entry->textNote)) << "the entry's own colour, not the message's red";
}

TEST_F(ShopTest, AConsumableTestsCoinsThenItsLimit) {
    struct Case {
        int code;
        // Points at the global count the row is about, so that the loop can set it and read it
        // back without knowing which item it is.
        int* count;
        int owned, coins;
        const char* price;
        int ownedAfter, coinsAfter;
        const char* label;
    };
    // The head start stops at 10, the booster at 7 and the hoverboard at 9999. With 10 head starts
    // and 1799 coins both reasons to refuse apply, and the coin message is the one shown. The last
    // two rows have coins to spare, yet they change nothing and give no message.
    const Case cases[] = {
        {4, &Modules::totalHeadStart, 3, 1800, "1800", 4, 0, "Total: 4"},
        {4, &Modules::totalHeadStart, 10, 1800, "1800", 10, 1800, "Maximum number"},
        {4, &Modules::totalHeadStart, 10, 1799, "1800", 10, 1799, "Not enough coin"},
        {5, &Modules::totalScoreBooster, 7, 5000, "2500", 7, 5000, "Maximum number"},
        {5, &Modules::totalScoreBooster, 6, 2500, "2500", 7, 0, "Total: 7"},
        {2, &Modules::totalSkis, 9999, 400, "400", 9999, 400, "Maximum number"},
        {2, &Modules::totalSkis, 12000, 400, "400", 12000, 400, "Maximum number"},  // an edited store
        // A label that is not a plain number sells nothing, whatever it would parse as.
        {2, &Modules::totalSkis, 5, 9000, "1,000", 5, 9000, "Total: 5"},
        {2, &Modules::totalSkis, 5, 9000, "\xce\xa9", 5, 9000, "Total: 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << ", " << c.owned << " owned, " << c.coins << " coins, label "
                                        << c.price);
        Engine::Reset();
        coin = Label("TextCoin", nullptr);
        *c.count = c.owned;
        Modules::totalCoin = c.coins;
        Modules::SaveCoin();
        ButtonBuyItem* button = MakeItem(c.code, c.price);
        button->ButtonClick();
        EXPECT_EQ(c.ownedAfter, *c.count);
        EXPECT_EQ(c.coinsAfter, Modules::totalCoin);
        EXPECT_EQ(c.label, TextOf(button->textNote));
        // A label that starts with "Total" is the plain count; the other expected labels are
        // messages and must be red.
        const bool message = std::string(c.label).rfind("Total", 0) != 0;
        EXPECT_EQ(message ? kRed : kNoteColour, ColourOf(button->textNote));
        // 51 frames, just past the one second that a message lasts.
        Seconds(1.02);
        EXPECT_EQ("Total: " + std::to_string(c.ownedAfter), TextOf(button->textNote)) << "after the message";
        EXPECT_EQ(kNoteColour, ColourOf(button->textNote));
        EXPECT_EQ(std::to_string(c.coinsAfter), Stored("SaveCoin"));
        // The setup saves the coins but not the count, so the stored count is compared only where
        // a purchase has written it.
        if (c.ownedAfter != c.owned) {
            EXPECT_EQ(std::to_string(c.ownedAfter), Stored(c.code == 4 ? "SaveHeadStart" : c.code == 5 ? "SaveScoreBooster" : "SaveSkis"));
        }
    }
}

TEST_F(ShopTest, TheBoxRollMapsToKindsAndCoinsPayInEvenHundreds) {
    struct Roll { int roll, index; };
    // Both edges of each band are tested. Out of 100 rolls, 40 give coins, 20 keys, 15
    // hoverboards, 15 head starts and 10 boosters.
    for (Roll r : {Roll{0, 0}, {39, 0}, {40, 1}, {59, 1}, {60, 2}, {74, 2}, {75, 3}, {89, 3}, {90, 4}, {99, 4}})
        EXPECT_EQ(r.index, Shop::PrizeIndex(r.roll)) << "roll " << r.roll;
    struct Coins { int drawn, paid; };
    // Amounts go to the nearest hundred and a half goes to the even one: 150 and 250 both pay 200,
    // 350 pays 400. Less than 100 is lifted to 100, so a coin prize is not empty.
    for (Coins c : {Coins{40, 100}, {0, 100}, {150, 200}, {250, 200}, {350, 400}, {1450, 1400}, {1500, 1500}, {149, 100}})
        EXPECT_EQ(c.paid, Shop::CoinPrize(c.drawn)) << "drawn " << c.drawn;
    EXPECT_EQ("200 COIN PACKAGE", Shop::PrizeTitle(0, 200, 0));
    EXPECT_EQ("3x HOVERBOARD", Shop::PrizeTitle(2, 3, 2));
}

TEST_F(ShopTest, AGrantStopsAtItsLimitButNeverLowersACount) {
    struct Case { int count; long long add; int limit; int after; };
    // A limit of -1 means no limit of the item's own, and then INT_MAX still holds. A count of 12
    // over a limit of 10 stays at 12, and a negative amount takes nothing away.
    for (Case c : {Case{8, 2, 10, 10}, {10, 2, 10, 10}, {9, 2, 10, 10}, {12, 2, 10, 12}, {0, 5, -1, 5},
                   {INT_MAX - 1, 5, -1, INT_MAX}, {5, -3, 10, 5}})
        EXPECT_EQ(c.after, Shop::AddCapped(c.count, c.add, c.limit)) << c.count << " + " << c.add << " of " << c.limit;
}

TEST_F(ShopTest, ABoxPrizeIsCreditedCappedAndTitledAsRolled) {
    struct Case { int index; int* count; int owned; int after; const char* title; };
    // In the first two rows the title still says 2x although the count is full and gains nothing:
    // it tells what was rolled, not what was credited. In the last row 150 drawn coins are paid as
    // 200, so 50 becomes 250.
    for (Case c : {Case{3, &Modules::totalHeadStart, 10, 10, "2x HEADSTART"},
                   {3, &Modules::totalHeadStart, 12, 12, "2x HEADSTART"},
                   {4, &Modules::totalScoreBooster, 1, 3, "2x SCOREBOOSTER"},
                   {1, &Modules::totalKey, 4, 6, "2 KEY PACKAGE"},
                   {0, &Modules::totalCoin, 50, 250, "200 COIN PACKAGE"}}) {
        SCOPED_TRACE(c.title);
        Engine::Reset();
        *c.count = c.owned;
        Modules::totalMysteryBox = 1;
        PageOpenMysteryBox* page = MakeBoxPage();
        Modules::containOpenBox->SetActive(true);
        // Seeded once the page is built and shown, so that the next draw is the roll.
        Random::InitState(SeedRolling(c.index));
        page->CallStart();
        EXPECT_EQ("Tap to open!", TextOf(page->textStatus));
        page->TapScene();
        EXPECT_FALSE(page->allowTap);
        Seconds(0.3);
        // Comes 0.3 s after the first tap, with the prize still 0.2 s away; it must neither open
        // the box early nor leave the page.
        page->TapScene();  // blocked for 1 s
        EXPECT_FALSE(page->openDone);
        Seconds(0.22);
        EXPECT_TRUE(page->openDone) << "the prize 0.5 s after the tap";
        EXPECT_EQ(c.after, *c.count);
        EXPECT_EQ(c.title, TextOf(page->textTitleItem));
        EXPECT_TRUE(page->textTitleItem->activeSelf());
        EXPECT_EQ("Tap to continue", TextOf(page->textStatus));
        EXPECT_EQ(0, Modules::totalMysteryBox);
        if (c.after != c.owned) {
            // Head starts need no key here, because both of their rows leave the count as it was.
            EXPECT_EQ(std::to_string(c.after), Stored(c.index == 0 ? "SaveCoin" : c.index == 1 ? "SaveKey" : "SaveScoreBooster"));
        }
    }
}

TEST_F(ShopTest, ABoughtBoxIsPaidAndCreditedAtThePurchaseAndOnlyRevealedLater) {
    Modules::totalCoin = 1000;
    Modules::totalKey = 4;
    PageOpenMysteryBox* page = MakeBoxPage();
    GameObject* shop = Node("ContainShopItem", nullptr);
    Modules::containShopItem = shop;
    // Seeded before the click, because the prize of a bought box is drawn during the purchase and
    // not at the tap.
    Random::InitState(SeedRolling(1));  // keys
    ButtonBuyItem* box = MakeItem(3, "800");
    EXPECT_EQ("Use right after purchase", TextOf(box->textNote));
    box->ButtonClick();
    // The price of 800 comes off at once, and the key prize of 2 is added in the same press.
    EXPECT_EQ(200, Modules::totalCoin);
    EXPECT_EQ(6, Modules::totalKey) << "credited with the payment";
    EXPECT_EQ("ShopItems", Modules::nextPageOpenBox);
    EXPECT_TRUE(Modules::containOpenBox->activeSelf());
    EXPECT_FALSE(shop->activeSelf());
    EXPECT_EQ("4", TextOf(page->textKey)) << "the page shows the old balance until the prize";
    EXPECT_EQ("200", TextOf(page->textCoin));
    // Quitting here loses nothing.
    EXPECT_EQ("200", Stored("SaveCoin"));
    EXPECT_EQ("6", Stored("SaveKey"));
    page->TapScene();
    Seconds(0.52);
    EXPECT_EQ(6, Modules::totalKey) << "revealed, not credited twice";
    EXPECT_EQ("6", TextOf(page->textKey));
    EXPECT_EQ("2 KEY PACKAGE", TextOf(page->textTitleItem));
    EXPECT_EQ(0, Modules::totalMysteryBox) << "a bought box is not counted";
    // With the 0.52 s above this makes 1.02 s since the tap, so the one-second lock is over and
    // the next tap is accepted.
    Seconds(0.5);
    page->TapScene();
    EXPECT_TRUE(shop->activeSelf()) << "back to the shop";
    EXPECT_FALSE(Modules::containOpenBox->activeSelf());
}

TEST_F(ShopTest, ABoxWithTooFewCoinsIsNotBought) {
    // One coin short of the price, the nearest amount that must be refused.
    Modules::totalCoin = 799;
    // The page is built even though it must stay hidden; without it the check that it is inactive
    // would have nothing to look at.
    MakeBoxPage();
    ButtonBuyItem* box = MakeItem(3, "800");
    box->ButtonClick();
    EXPECT_EQ(799, Modules::totalCoin);
    EXPECT_FALSE(Modules::containOpenBox->activeSelf());
    EXPECT_EQ("Not enough coin", TextOf(box->textNote));
    Seconds(1.02);
    EXPECT_EQ("Use right after purchase", TextOf(box->textNote));
}

TEST_F(ShopTest, ARowOpensInTenStepsAndClosesTheOpenOne) {
    GameObject* list = Node("List", nullptr);
    // Kept inactive until the rows are filled in, so that their buttons find list and scroll view
    // already set when they wake.
    list->SetActive(false);
    auto& scroll = list->AddComponent<ScrollRect>();
    scroll.elasticity = 0.1f;
    std::vector<ButtonDownItem*> rows;
    std::vector<LayoutElement*> heights;
    for (int i = 0; i < 3; ++i) {
        GameObject* row = Node("Row", list);
        auto& element = row->AddComponent<LayoutElement>();
        element.preferredHeight = 80;
        auto& button = Node("ButDown", Node("AllElements", row))->AddComponent<ButtonDownItem>();
        button.listItems = list;
        button.myScrollrect = &scroll;
        rows.push_back(&button);
        heights.push_back(&element);
    }
    list->SetActive(true);
    auto step = [] { Engine::Frame(Time::fixedDeltaTime); };
    rows[0]->ButtonClick();
    // The elasticity is set to 0 for the length of the movement and has to return to the 0.1 set
    // above once the row is open.
    EXPECT_EQ(0, scroll.elasticity) << "no spring while a row opens";
    struct After { int steps; float height; };
    int done = 0;
    // The height grows by 8 a step, from 80 to 160 in ten. The steps are counted from the click,
    // so done carries on from one row of the table to the next.
    for (After a : {After{1, 88}, {5, 120}, {10, 160}}) {
        for (; done < a.steps; ++done) step();
        EXPECT_FLOAT_EQ(a.height, heights[0]->preferredHeight) << a.steps << " steps";
    }
    EXPECT_TRUE(rows[0]->statusOpen);
    EXPECT_FLOAT_EQ(0.1f, scroll.elasticity);

    rows[1]->ButtonClick();
    step();
    // If this press counted, the row would turn back or start again and would not be at 160 after
    // the tenth step.
    rows[1]->ButtonClick();  // ignored while it moves
    // Starts at 1 because one step was already taken before the ignored press; together they make
    // ten.
    for (int i = 1; i < 10; ++i) step();
    EXPECT_FLOAT_EQ(160, heights[1]->preferredHeight);
    EXPECT_TRUE(rows[1]->statusOpen);
    // The open row closes within the same ten steps in which the new one opens.
    EXPECT_FLOAT_EQ(80, heights[0]->preferredHeight) << "the other row closed";
    EXPECT_FALSE(rows[0]->statusOpen);
    EXPECT_FLOAT_EQ(80, heights[2]->preferredHeight);
}

TEST_F(ShopTest, IdleEntriesAllocateNothingAndAPressWritesOnlyWhatChanged) {
    Modules::totalCoin = 100000;
    Modules::totalHeadStart = 3;
    Upgrade u = MakeUpgrade(1);
    ButtonBuyItem* item = MakeItem(4, "1800");
    // A few frames run first, so that what the entries do once after waking is not counted as idle
    // work.
    Seconds(0.1);
    {
        // Counts while it is in scope; the braces keep the purchases below out of it.
        alloc_counter::Scope idle;
        Seconds(1);
        EXPECT_EQ(0, idle.allocations()) << "idle frames of the entries";
    }
    u.button->ButtonClick();
    item->ButtonClick();
    EXPECT_EQ("1000", TextOf(u.entry->textCost));
    EXPECT_EQ("Total: 4", TextOf(item->textNote));
}

TEST_F(ShopTest, RunBoxesOpenOneAfterAnotherThenTheLeaderboardShows) {
    GameObject* board = Node("ContainAchievement", nullptr);
    board->SetActive(false);
    Modules::containAchievement = board;
    Modules::totalMysteryBox = 3;
    PageOpenMysteryBox* page = MakeBoxPage();
    Modules::containOpenBox->SetActive(true);
    // Called once for the first box. The later boxes are brought up by the tap that leaves an
    // opened one.
    page->CallStart();
    for (int box = 3; box >= 1; --box) {
        SCOPED_TRACE(testing::Message() << box << " boxes left");
        EXPECT_EQ(std::to_string(box), TextOf(page->textBox));
        EXPECT_TRUE(page->mysteryBoxUse) << "a closed box";
        page->TapScene();
        // Long enough for the prize at 0.5 s and for the one-second tap lock, so that the second
        // tap of the round is accepted.
        Seconds(1.02);
        EXPECT_TRUE(page->openDone);
        // A box counts as used when it is opened, not when the player moves on to the next.
        EXPECT_EQ(box - 1, Modules::totalMysteryBox);
        page->TapScene();
    }
    EXPECT_TRUE(board->activeSelf()) << "after the last box";
    EXPECT_FALSE(Modules::containOpenBox->activeSelf());
}
