#include "store.h"

#include <openssl/evp.h>

#include <filesystem>
#include <stdexcept>

namespace Server {
namespace {

constexpr const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS players (
  table_name TEXT NOT NULL, id_hash TEXT NOT NULL, name TEXT NOT NULL, avatar TEXT NOT NULL,
  country TEXT NOT NULL, best INTEGER NOT NULL, best_at INTEGER NOT NULL,
  first_seen INTEGER NOT NULL, last_report INTEGER NOT NULL,
  rep_win INTEGER NOT NULL, rep_lose INTEGER NOT NULL, rep_fail INTEGER NOT NULL,
  race_name TEXT NOT NULL, race_win INTEGER NOT NULL, race_lose INTEGER NOT NULL,
  PRIMARY KEY (table_name, id_hash));
CREATE INDEX IF NOT EXISTS players_best ON players (table_name, best DESC);
CREATE INDEX IF NOT EXISTS players_country ON players (table_name, country, best DESC);
CREATE INDEX IF NOT EXISTS players_race ON players (table_name, race_win DESC);
CREATE TABLE IF NOT EXISTS races (
  id INTEGER PRIMARY KEY, table_name TEXT NOT NULL, started INTEGER NOT NULL, ended INTEGER NOT NULL,
  a TEXT NOT NULL, b TEXT NOT NULL, winner INTEGER NOT NULL, reason TEXT NOT NULL,
  a_score INTEGER NOT NULL, b_score INTEGER NOT NULL, bot INTEGER NOT NULL);
INSERT INTO schema_version (version) SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM schema_version);
)SQL";

constexpr const char* kRowColumns = "name, best, avatar, country, race_win, race_lose";

struct Reset {
    sqlite3_stmt* s;
    ~Reset() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
};

void Bind(sqlite3_stmt* s, int i, const std::string& v) {
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}
void Bind(sqlite3_stmt* s, int i, int64_t v) { sqlite3_bind_int64(s, i, v); }

std::string Column(sqlite3_stmt* s, int i) {
    const auto* p = sqlite3_column_text(s, i);
    return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(s, i)) : std::string();
}

[[noreturn]] void Fail(sqlite3* db, const char* what) {
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

void StepDone(sqlite3* db, sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) Fail(db, "step");
}

std::vector<ScoreRow> ReadRows(sqlite3* db, sqlite3_stmt* s) {
    std::vector<ScoreRow> rows;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        rows.push_back({Column(s, 0), sqlite3_column_int64(s, 1), Column(s, 2), Column(s, 3),
                        sqlite3_column_int64(s, 4), sqlite3_column_int64(s, 5)});
    }
    if (rc != SQLITE_DONE) Fail(db, "list");
    return rows;
}

}  // namespace

std::string Sha256Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

Db::Db(sqlite3* db) : db_(db) {
    load_ = Prepare("SELECT best, best_at, first_seen, country, race_win FROM players "
                    "WHERE table_name = ?1 AND id_hash = ?2");
    save_ = Prepare(
        "INSERT INTO players (table_name, id_hash, name, avatar, country, best, best_at, first_seen, "
        "last_report, rep_win, rep_lose, rep_fail, race_name, race_win, race_lose) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7, ?7, ?8, ?9, ?10, ?3, 0, 0) "
        "ON CONFLICT (table_name, id_hash) DO UPDATE SET name = excluded.name, "
        "avatar = excluded.avatar, country = excluded.country, "
        "best_at = CASE WHEN excluded.best > players.best THEN excluded.best_at ELSE players.best_at END, "
        "best = CASE WHEN excluded.best > players.best THEN excluded.best ELSE players.best END, "
        "last_report = excluded.last_report, rep_win = excluded.rep_win, "
        "rep_lose = excluded.rep_lose, rep_fail = excluded.rep_fail");
    const std::string cols = kRowColumns;
    world_ = Prepare(("SELECT " + cols + " FROM players WHERE table_name = ?1 "
                      "ORDER BY best DESC, first_seen ASC LIMIT ?2").c_str());
    country_ = Prepare(("SELECT " + cols + " FROM players WHERE table_name = ?1 AND country = ?3 "
                        "ORDER BY best DESC, first_seen ASC LIMIT ?2").c_str());
    // The race list shows the names players race under.
    race_ = Prepare("SELECT race_name, best, avatar, country, race_win, race_lose FROM players "
                    "WHERE table_name = ?1 AND race_win + race_lose > 0 "
                    "ORDER BY race_win DESC, race_lose ASC, first_seen ASC LIMIT ?2");
    rankWorld_ = Prepare("SELECT count(*) + 1 FROM players WHERE table_name = ?1 AND best > ?2");
    rankCountry_ = Prepare("SELECT count(*) + 1 FROM players WHERE table_name = ?1 AND country = ?3 AND best > ?2");
    rankRace_ = Prepare("SELECT count(*) + 1 FROM players WHERE table_name = ?1 AND race_win > ?2");
    above_ = Prepare(("SELECT " + cols + " FROM players WHERE table_name = ?1 AND best >= ?2 "
                      "AND id_hash <> ?3 ORDER BY best ASC LIMIT ?4").c_str());
    below_ = Prepare(("SELECT " + cols + " FROM players WHERE table_name = ?1 AND best < ?2 "
                      "AND id_hash <> ?3 ORDER BY best DESC LIMIT ?4").c_str());
    raceRow_ = Prepare("INSERT INTO races (table_name, started, ended, a, b, winner, reason, a_score, "
                       "b_score, bot) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    // A racer who never reported a score still gets a row: the race list shows race names.
    raceWin_ = Prepare(
        "INSERT INTO players (table_name, id_hash, name, avatar, country, best, best_at, first_seen, "
        "last_report, rep_win, rep_lose, rep_fail, race_name, race_win, race_lose) "
        "VALUES (?1, ?2, ?3, 'Null', 'Null', 0, ?4, ?4, ?4, 0, 0, 0, ?3, 1, 0) "
        "ON CONFLICT (table_name, id_hash) DO UPDATE SET race_win = players.race_win + 1, "
        "race_name = excluded.race_name");
    raceLose_ = Prepare(
        "INSERT INTO players (table_name, id_hash, name, avatar, country, best, best_at, first_seen, "
        "last_report, rep_win, rep_lose, rep_fail, race_name, race_win, race_lose) "
        "VALUES (?1, ?2, ?3, 'Null', 'Null', 0, ?4, ?4, ?4, 0, 0, 0, ?3, 0, 1) "
        "ON CONFLICT (table_name, id_hash) DO UPDATE SET race_lose = players.race_lose + 1, "
        "race_name = excluded.race_name");
}

Db::~Db() {
    for (auto* s : statements_) sqlite3_finalize(s);
}

sqlite3_stmt* Db::Prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
        Fail(db_, "prepare");
    statements_.push_back(s);
    return s;
}

void Db::Exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(db_, sql);
}

PlayerState Db::LoadPlayer(const std::string& table, const std::string& idHash) {
    Reset r{load_};
    Bind(load_, 1, table);
    Bind(load_, 2, idHash);
    PlayerState p;
    const int rc = sqlite3_step(load_);
    if (rc == SQLITE_ROW) {
        p.found = true;
        p.best = sqlite3_column_int64(load_, 0);
        p.bestAtMs = sqlite3_column_int64(load_, 1);
        p.firstSeenMs = sqlite3_column_int64(load_, 2);
        p.country = Column(load_, 3);
        p.raceWin = sqlite3_column_int64(load_, 4);
    } else if (rc != SQLITE_DONE) {
        Fail(db_, "load");
    }
    return p;
}

void Db::SaveReport(const Protocol::ScoreReport& report, const std::string& idHash, int64_t nowMs) {
    Reset r{save_};
    Bind(save_, 1, report.table);
    Bind(save_, 2, idHash);
    Bind(save_, 3, report.name);
    Bind(save_, 4, report.avatar);
    Bind(save_, 5, report.country);
    Bind(save_, 6, report.score);
    Bind(save_, 7, nowMs);
    Bind(save_, 8, report.win);
    Bind(save_, 9, report.lose);
    Bind(save_, 10, report.fail);
    StepDone(db_, save_);
}

std::vector<ScoreRow> Db::List(const std::string& table, ListKind kind, const std::string& country,
                               size_t limit) {
    sqlite3_stmt* s = kind == ListKind::world ? world_ : kind == ListKind::country ? country_ : race_;
    Reset r{s};
    Bind(s, 1, table);
    Bind(s, 2, static_cast<int64_t>(limit));
    if (kind == ListKind::country) Bind(s, 3, country);
    return ReadRows(db_, s);
}

int64_t Db::Rank(const std::string& table, ListKind kind, const std::string& country, int64_t value) {
    sqlite3_stmt* s = kind == ListKind::world ? rankWorld_ : kind == ListKind::country ? rankCountry_ : rankRace_;
    Reset r{s};
    Bind(s, 1, table);
    Bind(s, 2, value);
    if (kind == ListKind::country) Bind(s, 3, country);
    if (sqlite3_step(s) != SQLITE_ROW) Fail(db_, "rank");
    return sqlite3_column_int64(s, 0);
}

std::vector<ScoreRow> Db::Rivals(const std::string& table, int64_t best, const std::string& idHash,
                                 size_t limit) {
    std::vector<ScoreRow> above, below;
    for (auto* s : {above_, below_}) {
        Reset r{s};
        Bind(s, 1, table);
        Bind(s, 2, best);
        Bind(s, 3, idHash);
        Bind(s, 4, static_cast<int64_t>(limit));
        (s == above_ ? above : below) = ReadRows(db_, s);
    }
    // Merge outwards from the asker's best: nearest first on either side.
    std::vector<ScoreRow> picked;
    size_t a = 0, b = 0;
    while (picked.size() < limit && (a < above.size() || b < below.size())) {
        const bool takeAbove = b == below.size() ||
            (a < above.size() && above[a].score - best <= best - below[b].score);
        picked.push_back(takeAbove ? above[a++] : below[b++]);
    }
    std::stable_sort(picked.begin(), picked.end(),
                     [](const ScoreRow& x, const ScoreRow& y) { return x.score > y.score; });
    return picked;
}

void Db::RecordRace(const RaceRecord& race) {
    {
        Reset r{raceRow_};
        Bind(raceRow_, 1, race.table);
        Bind(raceRow_, 2, race.startedMs);
        Bind(raceRow_, 3, race.endedMs);
        Bind(raceRow_, 4, race.aHash);
        Bind(raceRow_, 5, race.bHash);
        Bind(raceRow_, 6, static_cast<int64_t>(race.winner));
        Bind(raceRow_, 7, race.reason);
        Bind(raceRow_, 8, race.aScore);
        Bind(raceRow_, 9, race.bScore);
        Bind(raceRow_, 10, static_cast<int64_t>(race.bot ? 1 : 0));
        StepDone(db_, raceRow_);
    }
    if (race.bot) return;  // bot races count nowhere
    const auto count = [&](sqlite3_stmt* s, const std::string& hash, const std::string& name) {
        Reset r{s};
        Bind(s, 1, race.table);
        Bind(s, 2, hash);
        Bind(s, 3, name);
        Bind(s, 4, race.endedMs);
        StepDone(db_, s);
    };
    count(race.winner == 0 ? raceWin_ : raceLose_, race.aHash, race.aName);
    count(race.winner == 1 ? raceWin_ : raceLose_, race.bHash, race.bName);
}

std::unique_ptr<Store> Store::Open(const std::string& dataDir, Poster poster, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    if (ec || !std::filesystem::is_directory(dataDir)) {
        error = "cannot use the data folder " + dataDir + (ec ? ": " + ec.message() : "");
        return nullptr;
    }
    const std::string path = (std::filesystem::path(dataDir) / "scores.sqlite").string();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        error = "cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 5000);
    const char* setup[] = {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON"};
    for (const char* sql : setup) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            error = "cannot set up " + path + ": " + sqlite3_errmsg(db);
            sqlite3_close(db);
            return nullptr;
        }
    }
    // WAL must really be on: on a file system without shared memory it silently is not.
    sqlite3_stmt* mode = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &mode, nullptr);
    const bool wal = mode && sqlite3_step(mode) == SQLITE_ROW && Column(mode, 0) == "wal";
    sqlite3_finalize(mode);
    if (!wal || sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        error = "cannot set up " + path + ": " + (wal ? sqlite3_errmsg(db) : "no WAL journal");
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3* reader = nullptr;
    if (sqlite3_open_v2(path.c_str(), &reader, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        error = "cannot open " + path + " for reading: " + (reader ? sqlite3_errmsg(reader) : "out of memory");
        sqlite3_close(reader);
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(reader, 5000);
    try {
        return std::unique_ptr<Store>(new Store(db, reader, std::move(poster)));
    } catch (const std::exception& e) {
        error = "cannot prepare statements on " + path + ": " + e.what();
        sqlite3_close(reader);
        sqlite3_close(db);
        return nullptr;
    }
}

Store::Store(sqlite3* writer, sqlite3* reader, Poster poster) : poster_(std::move(poster)) {
    writer_.handle = writer;
    writer_.writes = true;
    reader_.handle = reader;
    // Statements first, threads after: a failure to prepare leaves nothing running.
    writer_.db = std::make_unique<Db>(writer);
    reader_.db = std::make_unique<Db>(reader);
    writer_.thread = std::thread([this] { Run(writer_); });
    reader_.thread = std::thread([this] { Run(reader_); });
}

void Store::Stop(Lane& lane) {
    {
        std::lock_guard lock(lane.mutex);
        lane.stopping = true;
    }
    lane.wake.notify_all();
    if (lane.thread.joinable()) lane.thread.join();
    lane.db.reset();
    sqlite3_close(lane.handle);
}

Store::~Store() {
    Stop(reader_);
    Stop(writer_);
}

bool Store::Queue(Lane& lane, Job job, Done done) {
    {
        std::lock_guard lock(lane.mutex);
        if (lane.stopping || lane.queue.size() >= kQueueMax) return false;
        lane.queue.emplace_back(std::move(job), std::move(done));
    }
    lane.wake.notify_one();
    return true;
}

bool Store::Submit(Job job, Done done) { return Queue(writer_, std::move(job), std::move(done)); }
bool Store::Read(Job job, Done done) { return Queue(reader_, std::move(job), std::move(done)); }

size_t Store::Pending() {
    size_t n = 0;
    for (Lane* lane : {&writer_, &reader_}) {
        std::lock_guard lock(lane->mutex);
        n += lane->queue.size() + lane->running;
    }
    return n;
}

void Store::Run(Lane& lane) {
    std::vector<std::pair<Job, Done>> batch;
    std::vector<char> jobOk;
    Db& db = *lane.db;
    for (;;) {
        {
            std::unique_lock lock(lane.mutex);
            lane.wake.wait(lock, [&] { return lane.stopping || !lane.queue.empty(); });
            if (lane.queue.empty()) return;  // stopping, and every queued job has run
            // Writes share one transaction; reads go one by one, so a slow list never holds
            // back the next answer's snapshot.
            const size_t max = lane.writes ? 512 : 1;
            while (!lane.queue.empty() && batch.size() < max) {
                batch.push_back(std::move(lane.queue.front()));
                lane.queue.pop_front();
            }
            lane.running = batch.size();
        }
        bool committed = false;
        jobOk.assign(batch.size(), 0);
        try {
            db.Exec(lane.writes ? "BEGIN IMMEDIATE" : "BEGIN");
            for (size_t i = 0; i < batch.size(); ++i) {
                // Each job in its own savepoint: one failing statement undoes only its job.
                db.Exec("SAVEPOINT job");
                try {
                    batch[i].first(db);
                    db.Exec("RELEASE job");
                    jobOk[i] = 1;
                } catch (const std::exception&) {
                    db.Exec("ROLLBACK TO job");
                    db.Exec("RELEASE job");
                }
            }
            db.Exec("COMMIT");
            committed = true;
            ++lane.transactions;
        } catch (const std::exception&) {
            sqlite3_exec(lane.handle, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        for (size_t i = 0; i < batch.size(); ++i) {
            if (!batch[i].second) continue;
            const bool ok = committed && jobOk[i];
            poster_([d = std::move(batch[i].second), ok] { d(ok); });
        }
        batch.clear();
        std::lock_guard lock(lane.mutex);
        lane.running = 0;
    }
}

}  // namespace Server
