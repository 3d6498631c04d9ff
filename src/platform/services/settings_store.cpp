#include "platform/services/services.h"
#include "platform/core/core.h"
#include "platform/services/services_internal.h"

#include <SDL.h>
#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <unordered_map>

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileName = "settings.sqlite3";
constexpr int kKindString = 0;
constexpr int kKindInt = 1;
// A writer of another process (a second copy of the game) holds the lock only for one short
// transaction; wait that long, not more, so that a save never stalls the game for long.
constexpr int kBusyTimeoutMs = 100;
// The journal is folded into the main file once it holds this many pages (of 4 KiB), keeping
// it small: the store is a few pages and every save adds one or two.
constexpr int kCheckpointPages = 64;

struct Entry {
    int kind = kKindString;
    std::string text;
    int number = 0;
};

using Cache = std::unordered_map<std::string, Entry>;
// Entries made at open and kept aside, so that a key first saved in a run (the keys collected)
// takes one of them and allocates nothing; a deleted key gives its entry back. A fresh store's
// first load saves about 35 keys, so 64 leave room for those a run saves later.
constexpr size_t kSpareEntries = 64;
constexpr size_t kSpareKeyChars = 32;   // key capacity of a spare entry
constexpr size_t kSpareTextChars = 32;  // value capacity of a spare entry

struct Store {
    sqlite3* db = nullptr;
    sqlite3_stmt* upsert = nullptr;
    sqlite3_stmt* remove = nullptr;
    sqlite3_stmt* removeAll = nullptr;
    std::string directory;
    std::string path;
    Cache cache;                       // the truth; the file follows it
    std::vector<Cache::node_type> spares;  // entries for new keys, made ahead
    std::vector<std::string> pending;  // keys changed since the last commit (may repeat)
    bool pendingClear = false;         // every entry was deleted since the last commit
    int batchDepth = 0;                // open batches; the outermost one commits
    bool dirty = false;                // a commit failed: the file lags behind the cache
    bool warnedMemoryOnly = false;
    std::string lastError;             // why the last statement failed
};

Store& TheStore() {
    static Store store;
    return store;
}

bool IsReserved(const std::string& key) { return key == StoreInternal::kDeviceIdKey; }

// SQLite's message for the last failure, with the system's reason when there is one ("disk
// I/O error (File too large)").
std::string SystemReason(sqlite3* db) {
    const int systemError = sqlite3_system_errno(db);
    return systemError ? std::string(" (") + std::strerror(systemError) + ")" : std::string();
}
std::string ErrorText(sqlite3* db) { return sqlite3_errmsg(db) + SystemReason(db); }

// Runs a statement that returns no rows we need. False on failure, with the reason kept in
// lastError for the caller's one log line.
bool Exec(Store& s, const char* sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(s.db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        s.lastError = message ? message + SystemReason(s.db) : ErrorText(s.db);
        sqlite3_free(message);
        return false;
    }
    return true;
}

// Runs a PRAGMA that answers one text row and returns that row ("" when it answered none).
std::string PragmaText(sqlite3* db, const char* sql, int& rc) {
    sqlite3_stmt* stmt = nullptr;
    std::string result;
    rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(stmt, 0);
            result = text ? reinterpret_cast<const char*>(text) : "";
            rc = SQLITE_OK;
        } else if (rc == SQLITE_DONE) {
            rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(stmt);
    return result;
}

void FinalizeStatements(Store& s) {
    sqlite3_finalize(s.upsert);
    sqlite3_finalize(s.remove);
    sqlite3_finalize(s.removeAll);
    s.upsert = s.remove = s.removeAll = nullptr;
}

void CloseDatabase(Store& s) {
    FinalizeStatements(s);
    if (s.db) sqlite3_close(s.db);
    s.db = nullptr;
}

enum class OpenResult { ok, damaged, failed };

// Whether an SQLite result code means the file itself is damaged. Everything else (no
// permission, a journal that cannot be opened, a lock held by another process, a full disk, no
// descriptors left) says nothing about the file, which must then be left as it is.
bool MeansDamaged(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Opens path, checks it and loads every entry into the cache.
OpenResult TryOpen(Store& s, std::string& reason) {
    int rc = sqlite3_open_v2(s.path.c_str(), &s.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    auto fail = [&](int code) {
        // The system's reason says what is wrong ("Is a directory", "Too many open files").
        reason = s.db ? ErrorText(s.db) : sqlite3_errstr(code);
        CloseDatabase(s);
        return MeansDamaged(code) ? OpenResult::damaged : OpenResult::failed;
    };
    if (rc != SQLITE_OK) return fail(rc);
    sqlite3_extended_result_codes(s.db, 1);
    sqlite3_busy_timeout(s.db, kBusyTimeoutMs);

    // The integrity check reads every page: the file is a few pages, and a damaged one must be
    // caught now, not by a later write that would fail or spread the damage.
    const std::string check = PragmaText(s.db, "PRAGMA quick_check", rc);
    if (rc != SQLITE_OK) return fail(rc);
    if (check != "ok") {
        reason = "integrity check: " + check;
        std::replace(reason.begin(), reason.end(), '\n', ' ');  // one log line
        CloseDatabase(s);
        return OpenResult::damaged;
    }
    // A prefs table of some other shape is damage too; find out before anything is written,
    // so that the file moved aside is exactly the one found.
    const std::string tables =
        PragmaText(s.db, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'prefs'", rc);
    if (rc != SQLITE_OK) return fail(rc);
    if (tables != "0") {
        sqlite3_stmt* probe = nullptr;
        rc = sqlite3_prepare_v2(s.db, "SELECT key, kind, text, number FROM prefs", -1, &probe, nullptr);
        sqlite3_finalize(probe);
        if ((rc & 0xff) == SQLITE_ERROR) {  // the columns are not ours: a table of another shape
            reason = "a prefs table of another shape";
            CloseDatabase(s);
            return OpenResult::damaged;
        }
        if (rc != SQLITE_OK) return fail(rc);
    }

    const std::string journal = PragmaText(s.db, "PRAGMA journal_mode=WAL", rc);
    if (rc != SQLITE_OK) return fail(rc);
    if (journal != "wal") LogWarning("settings store: journal mode is %s, not wal", journal.c_str());
    sqlite3_wal_autocheckpoint(s.db, kCheckpointPages);
    PragmaText(s.db, "PRAGMA synchronous=FULL", rc);
    if (rc != SQLITE_OK) return fail(rc);

    rc = sqlite3_exec(s.db,
                      "CREATE TABLE IF NOT EXISTS prefs("
                      "key TEXT PRIMARY KEY, kind INTEGER NOT NULL, text TEXT, number INTEGER)",
                      nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return fail(rc);

    rc = sqlite3_prepare_v2(s.db,
                            "INSERT INTO prefs(key, kind, text, number) VALUES(?1, ?2, ?3, ?4) "
                            "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, "
                            "text = excluded.text, number = excluded.number",
                            -1, &s.upsert, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(s.db, "DELETE FROM prefs WHERE key = ?1", -1, &s.remove, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v2(s.db, "DELETE FROM prefs WHERE key <> ?1", -1, &s.removeAll, nullptr);
    if (rc != SQLITE_OK) return fail(rc);

    sqlite3_stmt* select = nullptr;
    rc = sqlite3_prepare_v2(s.db, "SELECT key, kind, text, number FROM prefs", -1, &select, nullptr);
    if (rc != SQLITE_OK) return fail(rc);
    s.cache.clear();
    while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
        const char* key = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
        const int keyBytes = sqlite3_column_bytes(select, 0);
        if (!key) continue;
        Entry entry;
        entry.kind = sqlite3_column_int(select, 1);
        if (entry.kind == kKindString) {
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(select, 2));
            if (text) entry.text.assign(text, static_cast<size_t>(sqlite3_column_bytes(select, 2)));
        } else if (entry.kind == kKindInt) {
            // The column holds 64 bits; a value edited in from outside is clamped to an int.
            const sqlite3_int64 number = sqlite3_column_int64(select, 3);
            entry.number = static_cast<int>(std::clamp<sqlite3_int64>(number, INT_MIN, INT_MAX));
        } else {
            LogWarning("settings store: entry of unknown kind %d ignored", entry.kind);
            continue;
        }
        s.cache[std::string(key, static_cast<size_t>(keyBytes))] = std::move(entry);
    }
    sqlite3_finalize(select);
    if (rc != SQLITE_DONE) {
        s.cache.clear();
        return fail(rc);
    }
    s.cache.reserve(s.cache.size() + kSpareEntries);  // room for the spare entries
    s.dirty = false;
    return OpenResult::ok;
}

std::string Timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Renames the database and its journal out of the way so that a fresh file can take their
// place; the journal must go too, or SQLite would replay it into the new file. brokenPath is
// left empty when there was no main file to move. False (with the reason in `why`) when a
// file stays in the way.
bool MoveAside(const Store& s, std::string& brokenPath, std::string& why) {
    std::error_code ec;
    brokenPath.clear();
    if (fs::exists(s.path, ec)) {
        const std::string base = s.path + ".broken-" + Timestamp();
        brokenPath = base;
        for (int n = 1; fs::exists(brokenPath, ec); ++n) brokenPath = base + "-" + std::to_string(n);
        fs::rename(s.path, brokenPath, ec);
        if (ec) {
            why = "cannot rename it: " + ec.message();
            brokenPath.clear();
            return false;
        }
    }
    const std::string wal = s.path + "-wal";
    if (fs::exists(wal, ec)) {
        if (!brokenPath.empty()) fs::rename(wal, brokenPath + "-wal", ec);
        if (brokenPath.empty() || ec) fs::remove(wal, ec);
    }
    fs::remove(s.path + "-shm", ec);
    if (fs::exists(wal, ec)) {
        why = "cannot move its journal " + wal + " out of the way";
        return false;
    }
    return true;
}

bool Step(Store& s, sqlite3_stmt* stmt) {
    const int rc = sqlite3_step(stmt);
    // The message now, before the reset: later calls would replace it ("not an error").
    if (rc != SQLITE_DONE) s.lastError = ErrorText(s.db);
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return rc == SQLITE_DONE;
}

bool WriteEntry(Store& s, const std::string& key, const Entry& entry) {
    sqlite3_bind_text(s.upsert, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(s.upsert, 2, entry.kind);
    if (entry.kind == kKindString) {
        sqlite3_bind_text(s.upsert, 3, entry.text.data(), static_cast<int>(entry.text.size()), SQLITE_TRANSIENT);
        sqlite3_bind_null(s.upsert, 4);
    } else {
        sqlite3_bind_null(s.upsert, 3);
        sqlite3_bind_int(s.upsert, 4, entry.number);
    }
    return Step(s, s.upsert);
}

bool RemoveEntry(Store& s, const std::string& key) {
    sqlite3_bind_text(s.remove, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    return Step(s, s.remove);
}

bool RemoveAllEntries(Store& s) {
    sqlite3_bind_text(s.removeAll, 1, StoreInternal::kDeviceIdKey, -1, SQLITE_STATIC);
    return Step(s, s.removeAll);
}

// Runs `apply` inside one transaction: BEGIN IMMEDIATE takes the write lock first, so that a
// lock held elsewhere fails here and not half-way; COMMIT is the one sync. False on failure,
// with nothing of it in the file and the reason in lastError.
template <typename Apply>
bool InTransaction(Store& s, Apply apply) {
    if (!Exec(s, "BEGIN IMMEDIATE")) return false;
    if (apply() && Exec(s, "COMMIT")) {
        SyncStoreFolder();
        return true;
    }
    // SQLite may have rolled back by itself (a full disk does): only roll back an open one, so
    // that "cannot rollback" never hides the real reason.
    if (!sqlite3_get_autocommit(s.db)) sqlite3_exec(s.db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

// The file's entries replaced by the cache's (inside a transaction).
bool RewriteAllEntriesInside(Store& s) {
    bool ok = RemoveAllEntries(s);
    for (const auto& [key, entry] : s.cache) ok = ok && WriteEntry(s, key, entry);
    return ok;
}

// Rewrites the file from the cache in one transaction.
bool RewriteAll(Store& s) { return InTransaction(s, [&] { return RewriteAllEntriesInside(s); }); }

// Writes every change since the last commit in one transaction. A failure leaves the changes
// in memory and marks the file as behind; Save (or Close) writes the whole cache again.
bool CommitPending(Store& s) {
    if (s.pending.empty() && !s.pendingClear) return true;
    if (!s.db) {
        s.pending.clear();
        s.pendingClear = false;
        if (!s.warnedMemoryOnly) {
            s.warnedMemoryOnly = true;
            LogWarning("settings store: no file open; settings are kept for this session only");
        }
        return false;
    }
    std::sort(s.pending.begin(), s.pending.end());
    s.pending.erase(std::unique(s.pending.begin(), s.pending.end()), s.pending.end());
    const bool ok = s.dirty ? RewriteAll(s) : InTransaction(s, [&] {
        if (s.pendingClear) return RewriteAllEntriesInside(s);
        for (const std::string& key : s.pending) {
            auto it = s.cache.find(key);
            if (!(it != s.cache.end() ? WriteEntry(s, key, it->second) : RemoveEntry(s, key))) return false;
        }
        return true;
    });
    if (ok) {
        s.dirty = false;
    } else {
        if (!s.dirty)
            LogWarning("settings store: %zu change(s) not written to %s: %s; kept in memory, retried at the next save",
                       s.pendingClear ? s.cache.size() : s.pending.size(), s.path.c_str(), s.lastError.c_str());
        s.dirty = true;
    }
    s.pending.clear();
    s.pendingClear = false;
    return ok;
}

// A changed key: written now, or at the end of the open batch.
void Changed(Store& s, const std::string& key) {
    s.pending.push_back(key);
    if (s.batchDepth == 0) CommitPending(s);
}

// Stores one entry. An unchanged value is already on disk (or marked behind): no transaction.
void Put(const std::string& key, Entry entry) {
    Store& s = TheStore();
    auto it = s.cache.find(key);
    const bool same = it != s.cache.end() && it->second.kind == entry.kind &&
                      it->second.number == entry.number && it->second.text == entry.text;
    if (same) return;
    if (it != s.cache.end()) {
        it->second = std::move(entry);
    } else if (!s.spares.empty()) {
        Cache::node_type spare = std::move(s.spares.back());
        s.spares.pop_back();
        spare.key() = key;  // within the capacity made ahead for all but long keys
        spare.mapped() = std::move(entry);
        s.cache.insert(std::move(spare));
    } else {
        s.cache.emplace(key, std::move(entry));
    }
    Changed(s, key);
}

// Makes the spare entries up to kSpareEntries and room in the table for them and the pending
// list, so that taking one rehashes and grows nothing.
void MakeSpares(Store& s) {
    s.spares.reserve(kSpareEntries);
    Cache maker;
    while (s.spares.size() < kSpareEntries) {
        std::string key;
        key.reserve(kSpareKeyChars);
        key = std::to_string(s.spares.size());
        auto made = maker.emplace(std::move(key), Entry{}).first;
        made->second.text.reserve(kSpareTextChars);
        s.spares.push_back(maker.extract(made));
    }
    s.cache.reserve(s.cache.size() + kSpareEntries);
    s.pending.reserve(kSpareEntries);
}

}  // namespace

bool SettingsStore::Open(const std::string& directory) {
    Store& s = TheStore();
    Close();
    MakeSpares(s);
    s.directory = directory;
    s.path = (fs::path(directory) / kFileName).string();
    s.warnedMemoryOnly = true;  // every failure below says "memory only" in its one line

    std::error_code ec;
    if (fs::exists(directory, ec) && !fs::is_directory(directory, ec)) {
        LogError("settings store: %s is a file, not a folder; progress is kept in memory only", directory.c_str());
        return false;
    }
    fs::create_directories(directory, ec);
    if (ec) {
        LogError("settings store: cannot use the folder %s (%s); progress is kept in memory only",
                 directory.c_str(), ec.message().c_str());
        return false;
    }
    std::string reason;
    OpenResult result = TryOpen(s, reason);
    if (result == OpenResult::damaged) {
        std::string brokenPath;
        std::string why;
        if (!MoveAside(s, brokenPath, why)) {
            LogError("settings store: %s is damaged (%s) and %s; progress is kept in memory only", s.path.c_str(),
                     reason.c_str(), why.c_str());
            s.cache.clear();
            return false;
        }
        if (brokenPath.empty())
            LogWarning("settings store: the journal of %s was damaged (%s) and is removed", s.path.c_str(), reason.c_str());
        else
            LogWarning("settings store: %s is damaged (%s); moved it to %s and starting from defaults", s.path.c_str(),
                       reason.c_str(), brokenPath.c_str());
        result = TryOpen(s, reason);
    }
    if (result != OpenResult::ok) {
        // No permission, a lock held by another process, a full disk or no descriptors left
        // are no reason to throw the file away: leave it as it is and play on from memory.
        LogError("settings store: cannot open %s (%s); the file is left as it is and progress is kept in memory only",
                 s.path.c_str(), reason.c_str());
        s.cache.clear();
        return false;
    }
    s.warnedMemoryOnly = false;
    return true;
}

SettingsStore::Batch::Batch() { ++TheStore().batchDepth; }

SettingsStore::Batch::~Batch() { Commit(); }

bool SettingsStore::Batch::Commit() {
    if (!open_) return true;
    open_ = false;
    Store& s = TheStore();
    if (s.batchDepth > 0) --s.batchDepth;
    if (s.batchDepth > 0) return true;  // the outer batch commits
    return CommitPending(s);
}

void SettingsStore::Close() {
    Store& s = TheStore();
    if (s.db) {
        CommitPending(s);  // a batch still open when the store closes
        if (s.dirty && !RewriteAll(s))
            LogError("settings store: the last changes could not be written to %s: %s", s.path.c_str(),
                     s.lastError.c_str());
        // Fold the journal into the main file so that the file alone carries everything.
        sqlite3_wal_checkpoint_v2(s.db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    }
    CloseDatabase(s);
    SyncStoreFolder();
    s.cache.clear();
    s.pending.clear();
    s.pendingClear = false;
    s.dirty = false;
}

bool SettingsStore::IsOpen() { return TheStore().db != nullptr; }

std::string SettingsStore::FilePath() { return TheStore().path; }

std::string SettingsStore::DefaultDirectory() {
    std::string directory;
    if (char* pref = SDL_GetPrefPath("", "Trolvane")) {
        directory = pref;
        SDL_free(pref);
    }
    if (directory.empty()) {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* entry = getpwuid(getuid());
            home = entry ? entry->pw_dir : nullptr;
        }
        directory = std::string(home && *home ? home : ".") + "/.local/share/Trolvane";
    }
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    return directory;
}

void SettingsStore::SetString(const std::string& key, const std::string& value) {
    if (IsReserved(key)) {
        LogWarning("settings store: key \"%s\" is reserved", key.c_str());
        return;
    }
    Put(key, Entry{kKindString, value, 0});
}

std::string SettingsStore::GetString(const std::string& key, const std::string& defaultValue) {
    const Store& s = TheStore();
    auto it = s.cache.find(key);
    if (it == s.cache.end() || it->second.kind != kKindString || IsReserved(key)) return defaultValue;
    return it->second.text;
}

void SettingsStore::SetInt(const std::string& key, int value) {
    if (IsReserved(key)) {
        LogWarning("settings store: key \"%s\" is reserved", key.c_str());
        return;
    }
    Put(key, Entry{kKindInt, {}, value});
}

int SettingsStore::GetInt(const std::string& key, int defaultValue) {
    const Store& s = TheStore();
    auto it = s.cache.find(key);
    if (it == s.cache.end() || it->second.kind != kKindInt || IsReserved(key)) return defaultValue;
    return it->second.number;
}

bool SettingsStore::HasKey(const std::string& key) { return KindOf(key) != SettingKind::none; }

SettingKind SettingsStore::KindOf(const std::string& key) {
    const Store& s = TheStore();
    auto it = s.cache.find(key);
    if (it == s.cache.end() || IsReserved(key)) return SettingKind::none;
    return it->second.kind == kKindInt ? SettingKind::integer : SettingKind::string;
}

void SettingsStore::DeleteKey(const std::string& key) {
    Store& s = TheStore();
    if (IsReserved(key)) return;
    auto it = s.cache.find(key);
    if (it == s.cache.end()) return;
    if (s.spares.size() < kSpareEntries) s.spares.push_back(s.cache.extract(it));
    else s.cache.erase(it);
    Changed(s, key);
}

void SettingsStore::DeleteAll() {
    Store& s = TheStore();
    for (auto it = s.cache.begin(); it != s.cache.end();) {
        if (IsReserved(it->first)) ++it;
        else it = s.cache.erase(it);
    }
    s.pending.clear();
    s.pendingClear = true;
    if (s.batchDepth == 0) CommitPending(s);
}

std::vector<std::string> SettingsStore::Keys() {
    std::vector<std::string> keys;
    for (const auto& [key, entry] : TheStore().cache)
        if (!IsReserved(key)) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

bool SettingsStore::Save() {
    Store& s = TheStore();
    if (!s.db) return false;
    if (s.batchDepth > 0) return true;  // the batch's end writes
    if (s.dirty) {
        if (!RewriteAll(s)) {
            LogWarning("settings store: save failed: %s", s.lastError.c_str());
            return false;
        }
        s.dirty = false;
    }
    // Nothing else to do: each commit was synced to the journal when it was made. Copying the
    // journal into the main file on every save would triple the syncs; SQLite does it every
    // kCheckpointPages pages, and Close does it at the end.
    return true;
}

std::string StoreInternal::Directory() { return TheStore().directory; }

bool StoreInternal::GetDeviceId(std::string& id) {
    const Store& s = TheStore();
    if (!s.db) return false;
    auto it = s.cache.find(kDeviceIdKey);
    if (it == s.cache.end() || it->second.kind != kKindString) return false;
    id = it->second.text;
    return true;
}

bool StoreInternal::SetDeviceId(const std::string& id) {
    Store& s = TheStore();
    if (!s.db) return false;
    s.cache[kDeviceIdKey] = Entry{kKindString, id, 0};
    s.pending.push_back(kDeviceIdKey);
    // Inside a batch the identifier is written with it; it is the cipher key, so a crash must
    // not keep check copies made with an identifier that never reached the file.
    return s.batchDepth > 0 || CommitPending(s);
}
