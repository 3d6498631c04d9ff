// Purchases through the sandbox store: one grant per paid transaction whatever is delivered
// again, the grants' counters, restores, and what a bad catalogue or ledger leaves alone.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <climits>
#include <fstream>

#include "game/ads/Ads.h"
#include "state/state_fixture.h"

namespace {
// Drives the sandbox store together with the game's grant code. Purchase opens a dialog, Confirm
// makes it a paid transaction in the ledger under dataDir, and the next Purchases::BeginFrame
// hands that to the handler, where GrantTransaction pays and the row ends as finished. Ledger and
// settings are stored apart, so a test can end the process between two steps, or lose the settings
// alone, and then call StartStore on the same dataDir to see what a restore makes of it. With
// `grant` false the handler only keeps the transaction, which leaves it paid but not granted.
class PurchasesGlue : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        SetCatalogue(LoadCatalogue(ContentPath("shop/catalogue.json")));
        StartStore();
    }
    void TearDown() override {
        Purchases::Stop();
        // The handler holds a pointer to this fixture, so it is removed before the fixture goes
        // away.
        Purchases::SetTransactionHandler(nullptr);
        StateTest::TearDown();
    }
    void StartStore() {
        std::vector<StoreProduct> products;
        // Every catalogue entry is registered, with no look at `offered`; that is what lets the
        // tests buy double_coin and starter_pack.
        for (const ProductGrant& g : Catalogue()) products.push_back({g.productId, g.consumable, g.price, g.productId});
        // Takes up the ledger already in dataDir, so a start after a stop carries on with the
        // earlier transactions.
        ASSERT_TRUE(Purchases::Start("sandbox", dataDir, products));
        Purchases::SetTransactionHandler([this](const StoreTransaction& t) {
            // Counted before the choice below, so a transaction that is only held counts as a
            // delivery too.
            ++deliveries;
            if (grant) GrantTransaction(t);
            else held.push_back(t);
        });
    }
    // A failed ASSERT in here leaves only this helper; the calling test goes on.
    void Buy(const std::string& product) {
        ASSERT_TRUE(Purchases::Purchase(product)) << product;
        ASSERT_TRUE(Purchases::Confirm());
        Purchases::BeginFrame();
    }
    // An id without a row gives an empty string, which matches none of the states the tests
    // expect.
    std::string StateOf(const std::string& id) {
        for (const auto& row : Purchases::Ledger())
            if (row.id == id) return row.state;
        return "";
    }
    int deliveries = 0;
    bool grant = true;
    std::vector<StoreTransaction> held;  // delivered but not granted (grant == false)
};
}  // namespace

TEST_F(PurchasesGlue, AConfirmedPurchaseGrantsItsQuantityOnceAndFinishes) {
    const int coins = Modules::totalCoin, keys = Modules::totalKey;
    Buy("coins_small");
    Buy("keys_big");
    EXPECT_EQ(coins + 10000, Modules::totalCoin);
    EXPECT_EQ(keys + 60, Modules::totalKey);
    EXPECT_EQ(std::to_string(coins + 10000), SaveLoadData::LoadData("SaveCoin", true)) << "saved with the grant";
    // Ids count up from 1 in a new ledger, so the order of the purchases gives them.
    EXPECT_EQ("finished", StateOf("sandbox-000001"));
    EXPECT_EQ("finished", StateOf("sandbox-000002"));

    // A cancel pays nothing; a second buy while a dialog is open, an unknown product: refused.
    ASSERT_TRUE(Purchases::Purchase("coins_big"));
    EXPECT_FALSE(Purchases::Purchase("keys_small"));
    EXPECT_EQ("coins_big", Purchases::DialogProduct());
    EXPECT_TRUE(Purchases::Cancel());
    EXPECT_FALSE(Purchases::Confirm()) << "nothing open any more";
    EXPECT_FALSE(Purchases::Purchase("gems_huge"));
    Purchases::BeginFrame();
    EXPECT_EQ(coins + 10000, Modules::totalCoin);
    // Neither the cancelled nor the refused purchases left a row.
    EXPECT_EQ(2u, Purchases::Ledger().size());
}

TEST_F(PurchasesGlue, EveryCrashPointEndsInExactlyOneGrant) {
    // Where the process ends: before the game heard of the payment, after its grant but before
    // the store finished it, or not at all; each is followed by a start that restores.
    enum class Crash { none, afterPayment, afterGrant };
    // With none, the 60000 coins are granted and the row finished before the stop, and the
    // restores add nothing. With afterPayment nothing was delivered, so the first restore pays.
    // With afterGrant the coins are saved while the row is still paid, so the restore delivers it
    // again and the grant has to recognise a transaction it has already paid.
    for (Crash crash : {Crash::none, Crash::afterPayment, Crash::afterGrant}) {
        TearDown();
        SetUp();
        const int coins = Modules::totalCoin;
        grant = crash == Crash::none;
        ASSERT_TRUE(Purchases::Purchase("coins_big"));
        ASSERT_TRUE(Purchases::Confirm());
        if (crash != Crash::afterPayment) Purchases::BeginFrame();
        Purchases::Stop();  // the process ends here
        if (crash == Crash::afterGrant) {
            // SetUp does not empty `held`. One entry is right because only this last pass adds to
            // it; a pass placed after it would begin with that entry still there.
            ASSERT_EQ(1u, held.size());
            GrantTransaction(held[0]);  // granted; the store, gone, cannot finish it
        }
        Restart();
        // Read before the store starts again, so nothing restored can be in it yet.
        EXPECT_EQ(crash == Crash::afterPayment ? coins : coins + 60000, Modules::totalCoin)
            << static_cast<int>(crash) << ": what the settings held when the process ended";
        grant = true;
        StartStore();
        Purchases::Restore();
        Purchases::BeginFrame();
        Purchases::Restore();  // delivered again: nothing more
        Purchases::BeginFrame();
        EXPECT_EQ(coins + 60000, Modules::totalCoin) << static_cast<int>(crash);
        EXPECT_EQ("finished", StateOf("sandbox-000001")) << static_cast<int>(crash);
    }
}

TEST_F(PurchasesGlue, GrantsAddSaturateAndTheLoggingGrantsChangeNothing) {
    struct Case {
        const char* product;
        int coins, keys;           // before
        int coinsAfter, keysAfter;
    };
    // The coins_lavish row starts 100 below INT_MAX and must stop there instead of wrapping into a
    // negative balance; keys_small does the same for keys from 3 below.
    const Case cases[] = {
        {"coins_small", 5, 7, 10005, 7},
        {"keys_lavish", 5, 7, 5, 157},
        {"coins_lavish", INT_MAX - 100, 7, INT_MAX, 7},
        {"keys_small", 5, INT_MAX - 3, 5, INT_MAX},
        {"double_coin", 5, 7, 5, 7},
        {"starter_pack", 5, 7, 5, 7},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        Modules::totalCoin = c.coins, Modules::totalKey = c.keys;
        // Both counters are saved first because both saved values are checked at the end, while a
        // purchase changes at most one: the coins_small row expects a saved key count of 7 that
        // comes from here.
        Modules::SaveCoin(), Modules::SaveKey();
        Buy(c.product);
        EXPECT_EQ(c.coinsAfter, Modules::totalCoin) << c.product;
        EXPECT_EQ(c.keysAfter, Modules::totalKey) << c.product;
        EXPECT_EQ(std::to_string(c.coinsAfter), SaveLoadData::LoadData("SaveCoin", true)) << c.product;
        EXPECT_EQ(std::to_string(c.keysAfter), SaveLoadData::LoadData("SaveKey", true)) << c.product;
    }
}

TEST_F(PurchasesGlue, ARestoreAfterTheSettingsAreGoneGrantsEachNonConsumableOnceAndNoConsumable) {
    Buy("coins_small");
    Buy("double_coin");
    Buy("starter_pack");
    const int coins = Modules::totalCoin;
    // The ledger is a file of its own and survives this, so the store still knows all three
    // purchases.
    SettingsStore::DeleteAll();  // the settings file deleted
    Restart();
    StartStore();
    // Drops the three deliveries made by the purchases above.
    deliveries = 0;
    Purchases::Restore();
    Purchases::BeginFrame();
    EXPECT_EQ(2, deliveries) << "the two non-consumables, not the finished coins";
    EXPECT_TRUE(SettingsStore::HasKey("PurchaseOwned_double_coin"));
    EXPECT_TRUE(SettingsStore::HasKey("PurchaseOwned_starter_pack"));
    EXPECT_NE(coins, Modules::totalCoin) << "the coins of the deleted settings stay gone";
    const int keysOfStore = static_cast<int>(SettingsStore::Keys().size());
    Purchases::Restore();
    Purchases::BeginFrame();
    EXPECT_EQ(keysOfStore, static_cast<int>(SettingsStore::Keys().size())) << "owned already: nothing recorded again";
}

TEST_F(PurchasesGlue, BadLedgerRowsAndUnknownProductsGrantNothingAndStayUnfinished) {
    // The start in SetUp has already created the table. The store is stopped while rows are added
    // from outside, and reads them at its next start.
    Purchases::Stop();
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open((dataDir + "/purchases-sandbox.sqlite3").c_str(), &db));
    // Only t1 is well formed, though its product is not in the catalogue. t2 lacks a product, t3
    // has a state the store does not know, and the last row has no id.
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db,
                                      "INSERT INTO transactions VALUES('t1', 'gems_huge', 1, 'paid', 1);"
                                      "INSERT INTO transactions VALUES('t2', '', 1, 'paid', 2);"
                                      "INSERT INTO transactions VALUES('t3', 'coins_small', 1, 'refunded?', 3);"
                                      "INSERT INTO transactions VALUES('', 'coins_small', 1, 'paid', 4);",
                                      nullptr, nullptr, nullptr));
    sqlite3_close(db);
    const int coins = Modules::totalCoin;
    StartStore();
    EXPECT_EQ(1u, Purchases::Ledger().size()) << "the malformed rows are left out";
    Purchases::Restore();
    Purchases::BeginFrame();
    // t1 still reaches the handler; the grant pays nothing for it and does not finish it.
    EXPECT_EQ(1, deliveries);
    EXPECT_EQ(coins, Modules::totalCoin);
    EXPECT_EQ("paid", StateOf("t1")) << "a later build may know the product";
}

TEST_F(PurchasesGlue, ACatalogueEntryThatGrantsNothingIsNeverSold) {
    const std::string path = dataDir + "/catalogue.json";
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is loaded.
    std::ofstream(path) << R"({"products": [
        {"id": "ok", "type": "Coin", "quantity": 5},
        {"id": "zero", "type": "Coin", "quantity": 0},
        {"id": "negative", "type": "Key", "quantity": -5},
        {"id": "gems", "type": "Gem", "quantity": 5},
        {"type": "Key", "quantity": 5},
        {"id": "dc", "type": "DoubleCoin", "consumable": false}]})";
    const std::vector<ProductGrant> grants = LoadCatalogue(path);
    // Dropped are the zero and negative quantities, the unknown type and the entry without an id.
    // dc gives no quantity either but is kept, since its type does not need one.
    ASSERT_EQ(2u, grants.size());
    EXPECT_EQ("ok", grants[0].productId);
    EXPECT_TRUE(grants[0].offered);
    EXPECT_EQ("dc", grants[1].productId);
    EXPECT_FALSE(grants[1].offered) << "known for restores, never sold";
    int offered = 0;
    // LoadCatalogue returned its grants without installing them, so this is still the catalogue
    // set in SetUp.
    for (const ProductGrant& g : Catalogue()) offered += g.offered;
    EXPECT_EQ(6, offered) << "three coin and three key packages";
}

TEST_F(PurchasesGlue, ARestoreOverAThousandLedgerRowsIsQuick) {
    Purchases::Stop();
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open((dataDir + "/purchases-sandbox.sqlite3").c_str(), &db));
    // One transaction around all the inserts; committing 1000 rows one by one would be far slower.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < 1000; ++i) {
        // For i = 100 this gives VALUES('r100', 'double_coin', 0, 'finished', 101), for i = 1
        // VALUES('r1', 'coins_small', 1, 'finished', 2).
        const std::string sql = "INSERT INTO transactions VALUES('r" + std::to_string(i) + "', '" +
                                (i % 100 == 0 ? "double_coin', 0" : "coins_small', 1") + ", 'finished', " +
                                std::to_string(i + 1) + ")";
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // Marked as owned beforehand, so the deliveries below meet a product the player already has.
    SettingsStore::SetInt("PurchaseOwned_double_coin", 1);
    // The timed part covers starting on the full ledger, the restore and the delivery, but not the
    // filling.
    const auto start = std::chrono::steady_clock::now();
    StartStore();
    Purchases::Restore();
    Purchases::BeginFrame();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(1000u, Purchases::Ledger().size());
    // These are rows 0, 100 and so on up to 900. A finished non-consumable is delivered again for
    // each of its rows, not once per product, while the 990 finished coin rows stay silent.
    EXPECT_EQ(10, deliveries) << "the owned non-consumable's ten rows";
    std::printf("restore over 1000 rows: %.2f ms\n", ms);
    EXPECT_LT(ms, 20.0) << "about 2 ms typical under the sanitizers";
}
