// The purchasing service's facade and its local sandbox: a payment dialog and the store's own
// ledger (purchases-sandbox.sqlite3 in the data folder), kept apart from the game's settings.
//
// Ledger schema: transactions(id TEXT PRIMARY KEY, product TEXT NOT NULL, consumable INTEGER
// NOT NULL, state TEXT NOT NULL -- 'paid' or 'finished', seq INTEGER NOT NULL).

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "platform/core/core.h"
#include "platform/services/services.h"

namespace {

// Everything the store holds lives in this one struct, and the static methods below all work on
// its single instance. Purchase only notes a product as the open dialog; Confirm writes a paid row
// to SQLite, mirrors it in memory and queues the transaction. BeginFrame later hands the queue to
// the game's handler, and Finish turns the row from paid to finished. Restore rebuilds the queue
// from the in-memory rows, so Start has to load the ledger before it. A null database handle is
// how most methods recognise that no store is running.
struct PurchasesState {
    std::string provider = "none";
    std::vector<StoreProduct> catalogue;
    sqlite3* db = nullptr;
    std::vector<Purchases::LedgerRow> rows;             // the ledger, oldest first
    // Holds positions, not pointers, so entries stay valid when the vector reallocates. Rows are
    // only appended or cleared together with this map.
    std::unordered_map<std::string, size_t> rowIndex;   // id -> rows
    std::string dialogProduct;
    // Two lists, so that a handler can cause new entries in the first while the second is being
    // walked.
    std::vector<StoreTransaction> queue, delivering;
    std::function<void(const StoreTransaction&)> handler;
    PurchaseCrash crash = PurchaseCrash::none;
};

PurchasesState& S() {
    static PurchasesState state;
    return state;
}

// The pointer refers into the catalogue and is valid until Start or Stop replaces it.
const StoreProduct* FindProduct(const std::string& id) {
    for (const StoreProduct& p : S().catalogue)
        if (p.id == id) return &p;
    return nullptr;
}

// For SQL without parameters; several statements may be given, separated by semicolons.
bool Exec(const char* sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(S().db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) LogError("purchases sandbox: %s", message ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    return rc == SQLITE_OK;
}

// Runs one statement with text and integer parameters (in order); true when it completed.
bool Run(const char* sql, std::initializer_list<std::string> texts, int integer = -1) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(S().db, sql, -1, &st, nullptr) != SQLITE_OK) {
        LogError("purchases sandbox: %s", sqlite3_errmsg(S().db));
        return false;
    }
    // SQLite numbers parameters from 1. Texts take the first places and the integer the next, so
    // in Confirm's insert the id is 1, the product 2 and the consumable flag 3. A negative integer
    // means there is none to bind.
    int i = 1;
    for (const std::string& t : texts) sqlite3_bind_text(st, i++, t.c_str(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    if (integer >= 0) sqlite3_bind_int(st, i, integer);
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) LogError("purchases sandbox: %s", sqlite3_errmsg(S().db));
    return rc == SQLITE_DONE;
}

// Loads every row; a malformed one (no id, no product, an unknown state) is logged and left out.
void LoadLedger() {
    PurchasesState& s = S();
    s.rows.clear();
    s.rowIndex.clear();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(s.db, "SELECT id, product, consumable, state FROM transactions ORDER BY seq", -1, &st,
                           nullptr) != SQLITE_OK) {
        LogError("purchases sandbox: %s", sqlite3_errmsg(s.db));
        return;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
        // A NULL column comes out as an empty string, which the check below rejects.
        auto text = [&](int column) {
            const unsigned char* v = sqlite3_column_text(st, column);
            return v && sqlite3_column_type(st, column) == SQLITE_TEXT ? std::string(reinterpret_cast<const char*>(v))
                                                                      : std::string();
        };
        Purchases::LedgerRow row{text(0), text(1), text(3), sqlite3_column_int(st, 2) != 0};
        if (row.id.empty() || row.productId.empty() || (row.state != "paid" && row.state != "finished")) {
            LogError("purchases sandbox: ledger row \"%.40s\" is malformed; left alone", row.id.c_str());
            continue;
        }
        // The size before the push is the new row's position. Skipped rows take no position: if
        // the second of three is malformed, the third gets index 1.
        s.rowIndex[row.id] = s.rows.size();
        s.rows.push_back(std::move(row));
    }
    sqlite3_finalize(st);
}

[[noreturn]] void CrashHere(const char* where) {
    LogWarning("purchases sandbox: ending the process %s (--sandbox-crash)", where);
    // _Exit runs no destructors or exit handlers and need not flush streams, so buffered log
    // output is written first. The database is left unclosed, as in a real crash.
    std::fflush(nullptr);
    std::_Exit(86);
}

}  // namespace

bool Purchases::Start(std::string_view provider, const std::string& dataDir, std::vector<StoreProduct> catalogue) {
    // Resetting first means every failure below leaves the provider at "none".
    Stop();
    if (provider == "none") return true;
    if (provider != "sandbox") {
        LogError("purchases: unknown provider \"%.40s\"; none is used", std::string(provider).c_str());
        return false;
    }
    PurchasesState& s = S();
    const std::string path = (dataDir.empty() ? std::string(".") : dataDir) + "/purchases-sandbox.sqlite3";
    if (sqlite3_open_v2(path.c_str(), &s.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails, and it carries the error text;
        // Stop then closes it. The handle is null only when memory ran out.
        LogError("purchases sandbox: cannot open %s: %s", path.c_str(), s.db ? sqlite3_errmsg(s.db) : "no memory");
        Stop();
        return false;
    }
    // Waits up to 2 seconds for another connection's lock before a statement fails as busy.
    sqlite3_busy_timeout(s.db, 2000);
    // With synchronous=FULL each commit is synced in WAL mode, which Confirm relies on when it
    // treats a completed insert as recorded. An existing table and its rows are kept.
    if (!Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
              "CREATE TABLE IF NOT EXISTS transactions(id TEXT PRIMARY KEY, product TEXT NOT NULL,"
              " consumable INTEGER NOT NULL, state TEXT NOT NULL, seq INTEGER NOT NULL)")) {
        Stop();
        return false;
    }
    s.provider = "sandbox";
    s.catalogue = std::move(catalogue);
    LoadLedger();
    LogInfo("purchases: sandbox provider, %zu products, %zu ledger rows in %s", s.catalogue.size(), s.rows.size(),
            path.c_str());
    return true;
}

const std::string& Purchases::ProviderName() { return S().provider; }

void Purchases::Stop() {
    PurchasesState& s = S();
    if (s.db) sqlite3_close(s.db);
    // The handler and crash point outlive the reset. Start calls Stop, so without this a handler
    // set before Start would be lost.
    auto handler = std::move(s.handler);
    const PurchaseCrash crash = s.crash;
    s = PurchasesState{};
    s.handler = std::move(handler);
    s.crash = crash;
}

const std::vector<StoreProduct>& Purchases::Catalogue() { return S().catalogue; }

void Purchases::SetTransactionHandler(std::function<void(const StoreTransaction&)> handler) {
    S().handler = std::move(handler);
}

bool Purchases::Purchase(const std::string& productId) {
    PurchasesState& s = S();
    if (!s.db) {
        LogInfo("purchases: no store here; %.40s not bought", productId.c_str());
        return false;
    }
    if (!s.dialogProduct.empty()) {
        LogInfo("purchases: a payment for %s is open; %.40s refused", s.dialogProduct.c_str(), productId.c_str());
        return false;
    }
    if (!FindProduct(productId)) {
        LogError("purchases: unknown product \"%.40s\"", productId.c_str());
        return false;
    }
    // Nothing reaches the ledger yet; a non-empty product here is what marks the dialog as open.
    s.dialogProduct = productId;
    LogInfo("purchases sandbox: payment dialog for %s", productId.c_str());
    return true;
}

const std::string& Purchases::DialogProduct() { return S().dialogProduct; }

bool Purchases::Confirm() {
    PurchasesState& s = S();
    if (s.dialogProduct.empty() || !s.db) return false;
    const StoreProduct* product = FindProduct(s.dialogProduct);
    // The dialog closes whether or not the insert succeeds. The product pointer refers to the
    // catalogue, so clearing this string does not affect it. In the insert, MAX(seq) is NULL for
    // an empty table, so COALESCE makes the first seq 1.
    s.dialogProduct.clear();
    if (!product) return false;
    char id[32];
    std::snprintf(id, sizeof id, "sandbox-%06zu", s.rows.size() + 1);
    // Paid is on disk before the game hears of it: a crash from here on re-delivers at start.
    if (!Run("INSERT INTO transactions(id, product, consumable, state, seq) VALUES(?, ?, ?, 'paid',"
             " (SELECT COALESCE(MAX(seq), 0) + 1 FROM transactions))",
             {id, product->id}, product->consumable ? 1 : 0)) {
        LogError("purchases sandbox: the payment for %s was not recorded; nothing charged", product->id.c_str());
        return false;
    }
    s.rowIndex[id] = s.rows.size();
    s.rows.push_back({id, product->id, "paid", product->consumable});
    LogInfo("purchases sandbox: %s paid for %s", id, product->id.c_str());
    // The row is paid but not yet queued, so only a Restore in the next run can deliver it.
    if (s.crash == PurchaseCrash::afterPayment) CrashHere("after the payment");
    s.queue.push_back({id, product->id, false});
    return true;
}

bool Purchases::Cancel() {
    if (S().dialogProduct.empty()) return false;
    LogInfo("purchases sandbox: payment for %s cancelled", S().dialogProduct.c_str());
    S().dialogProduct.clear();
    return true;
}

void Purchases::Finish(const std::string& transactionId) {
    PurchasesState& s = S();
    auto it = s.rowIndex.find(transactionId);
    if (!s.db || it == s.rowIndex.end()) return;
    // Comes before the update, so a paid row stays paid on disk and is delivered again by Restore
    // although the game has already granted it.
    if (s.crash == PurchaseCrash::afterGrant) CrashHere("after the grant");
    LedgerRow& row = s.rows[it->second];
    if (row.state == "finished") return;  // a restored non-consumable
    // Memory follows the disk: if the update fails, the row stays paid here too and Restore still
    // includes it.
    if (Run("UPDATE transactions SET state = 'finished' WHERE id = ?", {transactionId})) row.state = "finished";
}

void Purchases::Restore() {
    PurchasesState& s = S();
    if (!s.db) return;
    size_t queued = 0;
    for (const LedgerRow& row : s.rows) {
        // Skips only finished consumables. Of a finished consumable, a paid consumable and a
        // finished non-consumable, the last two are queued.
        if (row.state != "paid" && row.consumable) continue;
        s.queue.push_back({row.id, row.productId, true});
        ++queued;
    }
    LogInfo("purchases sandbox: restore re-delivers %zu transactions", queued);
}

void Purchases::BeginFrame() {
    PurchasesState& s = S();
    if (s.queue.empty()) return;
    // The delivering list is empty here, so the swap also empties the queue. Anything a handler
    // queues, say through Confirm, waits for the next frame and cannot disturb the loop.
    std::swap(s.queue, s.delivering);
    for (const StoreTransaction& t : s.delivering)
        if (s.handler) s.handler(t);
    s.delivering.clear();
}

void Purchases::SetCrashPoint(PurchaseCrash crash) { S().crash = crash; }

// Returns a copy, so later payments do not show up in it.
std::vector<Purchases::LedgerRow> Purchases::Ledger() { return S().rows; }
