/*
 * Keeps players' scores and race results in an SQL database and runs the callers' jobs against it
 * on two background threads, one for writes and one for reads. A connection hides the engine, Db
 * holds the prepared queries on top of it, and Store gives each of its two lanes a Db, a queue and
 * a thread. A job goes from Submit or Read into a queue, Run executes it inside a transaction, and
 * its outcome goes back through the poster. The writer must be opened before the reader, because
 * only the writer creates the file and schema.
 */
#include "store.h"

#include <sqlite3.h>

#include <openssl/evp.h>

#include <filesystem>
#include <stdexcept>

namespace Server {
namespace {

// Written for SQLite; SchemaSql turns it into PostgreSQL's.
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

// ReadRows takes the cells by position, so this order must match its indexes 0 to 5. The race list
// selects race_name in place of name but keeps the same order.
constexpr const char* kRowColumns = "name, best, avatar, country, race_win, race_lose";

// sqlite3_errmsg describes the latest call on the handle, so call this straight after the failure,
// before another SQLite call replaces the message.
[[noreturn]] void Fail(sqlite3* db, const char* what) {
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// SQLite: one handle, statements kept prepared, values bound by position.
class SqliteConnection final : public Connection {
public:
    // Takes ownership of `db`; the destructor closes it.
    explicit SqliteConnection(sqlite3* db) : db_(db) {}
    ~SqliteConnection() override {
        // Statements go first: sqlite3_close refuses with SQLITE_BUSY and leaves the handle open
        // while any statement is unfinalized.
        for (auto* s : statements_) sqlite3_finalize(s);
        sqlite3_close(db_);
    }

    size_t Prepare(const std::string& sql) override {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
            Fail(db_, "prepare");
        // The handle is an index into a list that only grows, so it stays valid as long as the
        // connection.
        statements_.push_back(s);
        return statements_.size() - 1;
    }

    void Run(size_t statement, const std::vector<Value>& params, Rows* out) override {
        sqlite3_stmt* s = statements_.at(statement);
        // Resets on every way out, including a throw. A statement left in mid-step would keep its
        // read open, and bindings survive a reset, so old values would leak into the next run.
        struct Reset {
            sqlite3_stmt* s;
            ~Reset() {
                sqlite3_reset(s);
                sqlite3_clear_bindings(s);
            }
        } reset{s};
        for (size_t i = 0; i < params.size(); ++i) {
            const Value& v = params[i];
            // SQLite counts parameters from 1: params[0] is bound to ?1.
            const int at = static_cast<int>(i + 1);
            if (v.isNumber) sqlite3_bind_int64(s, at, v.number);
            else sqlite3_bind_text(s, at, v.text.data(), static_cast<int>(v.text.size()), SQLITE_TRANSIENT);
        }
        int rc;
        // Steps to the end even when the caller wants no rows, because only SQLITE_DONE shows that
        // the statement finished.
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            if (!out) continue;
            const int n = sqlite3_column_count(s);
            // Set only when a row arrives. With no rows it stays 0, and Rows::size() then returns
            // 0 without dividing.
            out->columns = static_cast<size_t>(n);
            for (int c = 0; c < n; ++c) {
                // The text call comes before the byte count, since it may convert the value: the
                // number 12 becomes "12" with length 2. NULL becomes an empty string.
                const auto* p = sqlite3_column_text(s, c);
                out->cells.emplace_back(p ? reinterpret_cast<const char*>(p) : "", p ? sqlite3_column_bytes(s, c) : 0);
            }
        }
        if (rc != SQLITE_DONE) Fail(db_, "step");
    }

    void Exec(const char* sql) override {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(db_, sql);
    }

    // BEGIN IMMEDIATE puts any wait for the write lock here, before a job has run, instead of at
    // the first write inside one. Plain BEGIN takes its snapshot at the first read.
    void Begin(bool writes) override {
        // The reader's handle is opened read-only, so its transactions refuse writes.
        Exec(writes ? "BEGIN IMMEDIATE" : "BEGIN");
    }

private:
    sqlite3* db_;
    std::vector<sqlite3_stmt*> statements_;
};

}  // namespace

std::string SchemaSql(bool postgres) {
    std::string sql = kSchema;
    if (!postgres) return sql;
    // PostgreSQL's INTEGER is 32 bits (times here are milliseconds); its row ids are a sequence.
    for (size_t at = 0; (at = sql.find("INTEGER", at)) != std::string::npos; at += 6) sql.replace(at, 7, "BIGINT");
    // Looks for BIGINT because the loop above has already rewritten the column. If this text in
    // kSchema changes, find returns npos and replace throws std::out_of_range.
    const std::string id = "id BIGINT PRIMARY KEY";
    sql.replace(sql.find(id), id.size(), "id BIGSERIAL PRIMARY KEY");
    return sql;
}

// Empty text, which is also how a NULL arrives from SQLite, reads as 0.
int64_t Rows::Int(size_t row, size_t column) const {
    return std::strtoll(Text(row, column).c_str(), nullptr, 10);
}

std::string Sha256Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: byte 0x3c gives "3c". The 32 bytes of SHA-256 make 64 digits.
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

Db::Db(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {
    Connection& c = *connection_;
    // The numbers ?1, ?2 and so on are positions in the list each method passes to Run, so a query
    // and its method must change together. A number may appear more than once and still takes one
    // value.
    load_ = c.Prepare("SELECT best, best_at, first_seen, country, race_win FROM players "
                      "WHERE table_name = ?1 AND id_hash = ?2");
    // ?7 is the report's time and fills best_at, first_seen and last_report of a new row; ?3 also
    // becomes its race_name. On conflict first_seen, race_name and the race counts are left out of
    // the update and so survive. Both CASEs see the row as it was before the update, so their
    // order does not matter. An equal score keeps the older best_at.
    save_ = c.Prepare(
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
    // Equal scores are ordered by who was seen first.
    world_ = c.Prepare("SELECT " + cols + " FROM players WHERE table_name = ?1 "
                       "ORDER BY best DESC, first_seen ASC LIMIT ?2");
    country_ = c.Prepare("SELECT " + cols + " FROM players WHERE table_name = ?1 AND country = ?3 "
                         "ORDER BY best DESC, first_seen ASC LIMIT ?2");
    // The race list shows the names players race under.
    race_ = c.Prepare("SELECT race_name, best, avatar, country, race_win, race_lose FROM players "
                      "WHERE table_name = ?1 AND race_win + race_lose > 0 "
                      "ORDER BY race_win DESC, race_lose ASC, first_seen ASC LIMIT ?2");
    // Counts strictly better players, so equals share a rank: with 900, 700, 700 and 500, a 700
    // ranks 2 and the 500 ranks 4.
    rankWorld_ = c.Prepare("SELECT count(*) + 1 FROM players WHERE table_name = ?1 AND best > ?2");
    rankCountry_ = c.Prepare("SELECT count(*) + 1 FROM players WHERE table_name = ?1 AND country = ?3 AND best > ?2");
    rankRace_ = c.Prepare("SELECT count(*) + 1 FROM players WHERE table_name = ?1 AND race_win > ?2");
    // Ascending, so LIMIT keeps the rows nearest the asker, not the top of the table. Other
    // players with the same best fall on this side; below_ takes strictly lower ones.
    above_ = c.Prepare("SELECT " + cols + " FROM players WHERE table_name = ?1 AND best >= ?2 "
                       "AND id_hash <> ?3 ORDER BY best ASC LIMIT ?4");
    below_ = c.Prepare("SELECT " + cols + " FROM players WHERE table_name = ?1 AND best < ?2 "
                       "AND id_hash <> ?3 ORDER BY best DESC LIMIT ?4");
    // The id is left out because both engines assign it.
    raceRow_ = c.Prepare("INSERT INTO races (table_name, started, ended, a, b, winner, reason, a_score, "
                         "b_score, bot) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    // A racer who never reported a score still gets a row: the race list shows race names.
    raceWin_ = c.Prepare(
        "INSERT INTO players (table_name, id_hash, name, avatar, country, best, best_at, first_seen, "
        "last_report, rep_win, rep_lose, rep_fail, race_name, race_win, race_lose) "
        "VALUES (?1, ?2, ?3, 'Null', 'Null', 0, ?4, ?4, ?4, 0, 0, 0, ?3, 1, 0) "
        "ON CONFLICT (table_name, id_hash) DO UPDATE SET race_win = players.race_win + 1, "
        "race_name = excluded.race_name");
    // Same as raceWin_, but counts a loss.
    raceLose_ = c.Prepare(
        "INSERT INTO players (table_name, id_hash, name, avatar, country, best, best_at, first_seen, "
        "last_report, rep_win, rep_lose, rep_fail, race_name, race_win, race_lose) "
        "VALUES (?1, ?2, ?3, 'Null', 'Null', 0, ?4, ?4, ?4, 0, 0, 0, ?3, 0, 1) "
        "ON CONFLICT (table_name, id_hash) DO UPDATE SET race_lose = players.race_lose + 1, "
        "race_name = excluded.race_name");
}

std::vector<ScoreRow> Db::ReadRows(size_t statement, const std::vector<Value>& params) {
    Rows rows;
    connection_->Run(statement, params, &rows);
    std::vector<ScoreRow> out;
    out.reserve(rows.size());
    for (size_t r = 0; r < rows.size(); ++r)
        out.push_back({rows.Text(r, 0), rows.Int(r, 1), rows.Text(r, 2), rows.Text(r, 3), rows.Int(r, 4), rows.Int(r, 5)});
    return out;
}

// An unknown player comes back with `found` false and zeros, not as an error.
PlayerState Db::LoadPlayer(const std::string& table, const std::string& idHash) {
    Rows rows;
    connection_->Run(load_, {table, idHash}, &rows);
    PlayerState p;
    if (rows.size() == 0) return p;
    p.found = true;
    p.best = rows.Int(0, 0);
    p.bestAtMs = rows.Int(0, 1);
    p.firstSeenMs = rows.Int(0, 2);
    p.country = rows.Text(0, 3);
    p.raceWin = rows.Int(0, 4);
    return p;
}

void Db::SaveReport(const Protocol::ScoreReport& report, const std::string& idHash, int64_t nowMs) {
    // Ten values for ?1 to ?10, in that order. The stored best is never lowered, because the
    // statement itself compares old and new.
    connection_->Run(save_, {report.table, idHash, report.name, report.avatar, report.country, report.score, nowMs,
                             report.win, report.lose, report.fail}, nullptr);
}

std::vector<ScoreRow> Db::List(const std::string& table, ListKind kind, const std::string& country,
                               size_t limit) {
    const auto n = static_cast<int64_t>(limit);
    // The country query has its country at ?3, so table and limit keep the same positions in all
    // three lists. The other two kinds ignore `country`.
    if (kind == ListKind::country) return ReadRows(country_, {table, n, country});
    return ReadRows(kind == ListKind::world ? world_ : race_, {table, n});
}

int64_t Db::Rank(const std::string& table, ListKind kind, const std::string& country, int64_t value) {
    Rows rows;
    if (kind == ListKind::country) connection_->Run(rankCountry_, {table, value, country}, &rows);
    else connection_->Run(kind == ListKind::world ? rankWorld_ : rankRace_, {table, value}, &rows);
    // A count without grouping gives exactly one row. The throw makes the surrounding job fail
    // instead of reporting a made-up rank.
    if (rows.size() != 1) throw std::runtime_error("rank: no row");
    return rows.Int(0, 0);
}

std::vector<ScoreRow> Db::Rivals(const std::string& table, int64_t best, const std::string& idHash,
                                 size_t limit) {
    const auto n = static_cast<int64_t>(limit);
    // Each side fetches up to `limit` rows, since one side may have to fill the whole answer when
    // the other is empty.
    const std::vector<ScoreRow> above = ReadRows(above_, {table, best, idHash, n});
    const std::vector<ScoreRow> below = ReadRows(below_, {table, best, idHash, n});
    // Merge outwards from the asker's best: nearest first on either side.
    std::vector<ScoreRow> picked;
    size_t a = 0, b = 0;
    while (picked.size() < limit && (a < above.size() || b < below.size())) {
        // Takes the closer side, and the upper one at equal distance. With best 500, above 520 and
        // 600, below 490 and 300, and limit 3: 490 (10 away), then 520 (20 against 200), then 600
        // (100 against 200).
        const bool takeAbove = b == below.size() ||
            (a < above.size() && above[a].score - best <= best - below[b].score);
        picked.push_back(takeAbove ? above[a++] : below[b++]);
    }
    // The merge leaves the sides interleaved; the example above becomes 600, 520, 490.
    std::stable_sort(picked.begin(), picked.end(),
                     [](const ScoreRow& x, const ScoreRow& y) { return x.score > y.score; });
    return picked;
}

// Runs up to three statements, so it belongs inside one job: the job's savepoint then keeps or
// undoes the race row and both counts together.
void Db::RecordRace(const RaceRecord& race) {
    connection_->Run(raceRow_, {race.table, race.startedMs, race.endedMs, race.aHash, race.bHash,
                                static_cast<int64_t>(race.winner), race.reason, race.aScore, race.bScore,
                                static_cast<int64_t>(race.bot ? 1 : 0)}, nullptr);
    if (race.bot) return;  // bot races count nowhere
    const auto count = [&](size_t statement, const std::string& hash, const std::string& name) {
        // endedMs is used only when the player has no row yet, as its best_at, first_seen and
        // last_report.
        connection_->Run(statement, {race.table, hash, name, race.endedMs}, nullptr);
    };
    count(race.winner == 0 ? raceWin_ : raceLose_, race.aHash, race.aName);
    count(race.winner == 1 ? raceWin_ : raceLose_, race.bHash, race.bName);
}

// NOMUTEX means SQLite does not lock the handle itself, so a connection may be used by only one
// thread at a time. Store keeps to this by giving each lane its own connection.
std::unique_ptr<Connection> OpenSqlite(const std::string& path, bool writes, std::string& error) {
    sqlite3* db = nullptr;
    const int flags = (writes ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        error = "cannot open " + path + (writes ? "" : " for reading") + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        // A failed open usually still yields a handle, which carries the message and has to be
        // closed. Closing null does nothing.
        sqlite3_close(db);
        return nullptr;
    }
    // Waits up to 5000 ms for another connection's lock before a call fails as busy.
    sqlite3_busy_timeout(db, 5000);
    // From here the connection owns the handle, so the early returns below close it.
    auto connection = std::make_unique<SqliteConnection>(db);
    // A read-only handle cannot create the schema, so the reader relies on the writer having done
    // so.
    if (!writes) return connection;
    try {
        connection->Exec("PRAGMA journal_mode=WAL");
        connection->Exec("PRAGMA synchronous=FULL");
        connection->Exec("PRAGMA foreign_keys=ON");
        // WAL must really be on: on a file system without shared memory it silently is not.
        const size_t mode = connection->Prepare("PRAGMA journal_mode");
        Rows rows;
        connection->Run(mode, {}, &rows);
        if (rows.size() != 1 || rows.Text(0, 0) != "wal") throw std::runtime_error("no WAL journal");
        // Runs at every open; IF NOT EXISTS and the guarded version insert make it harmless on an
        // existing database.
        connection->Exec(SchemaSql(false).c_str());
    } catch (const std::exception& e) {
        error = "cannot set up " + path + ": " + e.what();
        return nullptr;
    }
    return connection;
}

std::unique_ptr<Store> Store::Open(const std::string& dataDir, Poster poster, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    if (ec || !std::filesystem::is_directory(dataDir)) {
        error = "cannot use the data folder " + dataDir + (ec ? ": " + ec.message() : "");
        return nullptr;
    }
    const std::string path = (std::filesystem::path(dataDir) / "scores.sqlite").string();
    auto writer = OpenSqlite(path, true, error);
    // Tried only after the writer succeeded, so `error` keeps the writer's message.
    auto reader = writer ? OpenSqlite(path, false, error) : nullptr;
    return Make(std::move(writer), std::move(reader), std::move(poster), path, error);
}

std::unique_ptr<Store> Store::Make(std::unique_ptr<Connection> writer, std::unique_ptr<Connection> reader,
                                   Poster poster, const std::string& where, std::string& error) {
    // `error` was already set by the open that failed.
    if (!writer || !reader) return nullptr;
    try {
        // Preparing happens in Db's constructor, which throws on failure; here that becomes
        // nullptr and a message. Plain new is needed because Store's constructor is private.
        return std::unique_ptr<Store>(new Store(std::make_unique<Db>(std::move(writer)),
                                                std::make_unique<Db>(std::move(reader)), std::move(poster)));
    } catch (const std::exception& e) {
        error = "cannot prepare statements on " + where + ": " + e.what();
        return nullptr;
    }
}

std::unique_ptr<Store> Store::Open(const std::string& kind, const std::string& dataDir, Poster poster,
                                   std::string& error) {
    if (kind == "sqlite") return Open(dataDir, std::move(poster), error);
    constexpr std::string_view kPostgres = "postgres:";
    // A kind shorter than the prefix simply does not match. "postgres:dbname=scores" passes on
    // "dbname=scores".
    if (kind.compare(0, kPostgres.size(), kPostgres) != 0) {
        error = "unknown store " + kind + " (sqlite or postgres:CONNINFO)";
        return nullptr;
    }
    const std::string conninfo = kind.substr(kPostgres.size());
    auto writer = OpenPostgres(conninfo, true, error);
    auto reader = writer ? OpenPostgres(conninfo, false, error) : nullptr;
    return Make(std::move(writer), std::move(reader), std::move(poster), "PostgreSQL", error);
}

Store::Store(std::unique_ptr<Db> writer, std::unique_ptr<Db> reader, Poster poster) : poster_(std::move(poster)) {
    // Statements are prepared before this runs: a failure to prepare leaves nothing running.
    writer_.db = std::move(writer);
    writer_.writes = true;
    reader_.db = std::move(reader);
    // Threads start last, since Run reads the lane's db and writes flag and poster_ without a
    // lock.
    writer_.thread = std::thread([this] { Run(writer_); });
    reader_.thread = std::thread([this] { Run(reader_); });
}

// Blocks until the lane has run everything still queued, because Run returns only on an empty
// queue. Those jobs still post their completions, so the poster must work until the Store is
// destroyed.
void Store::Stop(Lane& lane) {
    {
        // Setting the flag under the mutex keeps the thread from missing it between testing its
        // condition and going to sleep.
        std::lock_guard lock(lane.mutex);
        lane.stopping = true;
    }
    lane.wake.notify_all();
    if (lane.thread.joinable()) lane.thread.join();
    // Only after the join, as Run holds a reference to this Db.
    lane.db.reset();
}

Store::~Store() {
    Stop(reader_);
    Stop(writer_);
}

bool Store::Queue(Lane& lane, Job job, Done done) {
    {
        std::lock_guard lock(lane.mutex);
        // On false neither the job nor `done` is ever called, so the caller must handle the
        // refusal itself. The batch now running does not count towards kQueueMax.
        if (lane.stopping || lane.queue.size() >= kQueueMax) return false;
        lane.queue.emplace_back(std::move(job), std::move(done));
    }
    // Notified after unlocking, so the woken thread does not run straight into a held mutex.
    lane.wake.notify_one();
    return true;
}

bool Store::Submit(Job job, Done done) { return Queue(writer_, std::move(job), std::move(done)); }
bool Store::Read(Job job, Done done) { return Queue(reader_, std::move(job), std::move(done)); }

// Locks one lane at a time, so the sum is not a single snapshot of both. Running jobs are added
// because Run has already taken them off the queue.
size_t Store::Pending() {
    size_t n = 0;
    for (Lane* lane : {&writer_, &reader_}) {
        std::lock_guard lock(lane->mutex);
        n += lane->queue.size() + lane->running;
    }
    return n;
}

// The loop of one lane's thread: take a batch under the lock, run it in one transaction without
// the lock, then post the outcomes. Callers can go on queueing during the database work, and what
// they add waits for the next round. Jobs must signal failure with a type derived from
// std::exception; others are not caught here and would end the process.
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
            // Set under the same lock as the removal, so Pending never sees these jobs in neither
            // place.
            lane.running = batch.size();
        }
        bool committed = false;
        jobOk.assign(batch.size(), 0);
        try {
            db.Begin(lane.writes);
            for (size_t i = 0; i < batch.size(); ++i) {
                // Each job in its own savepoint: one failing statement undoes only its job.
                db.Exec("SAVEPOINT job");
                try {
                    batch[i].first(db);
                    db.Exec("RELEASE job");
                    // Marked only after RELEASE succeeded; a throw there is handled like a failed
                    // job.
                    jobOk[i] = 1;
                } catch (const std::exception&) {
                    // ROLLBACK TO undoes the changes but leaves the savepoint open, so RELEASE
                    // must still remove it. If either throws, the outer catch gives up the whole
                    // batch.
                    db.Exec("ROLLBACK TO job");
                    db.Exec("RELEASE job");
                }
            }
            db.Exec("COMMIT");
            committed = true;
            ++lane.transactions;
        } catch (const std::exception&) {
            try {
                // Ends the failed transaction, so the next round's BEGIN does not find one still
                // open.
                db.Exec("ROLLBACK");
            } catch (const std::exception&) {
                // No transaction left to undo (the connection failed): nothing was committed.
            }
        }
        for (size_t i = 0; i < batch.size(); ++i) {
            if (!batch[i].second) continue;
            // A job counts only if it and the COMMIT both succeeded. When the second of three jobs
            // throws, the results are true, false, true; when COMMIT fails, all three are false.
            const bool ok = committed && jobOk[i];
            // The callback is handed to the poster, not called directly, and the lane's mutex is
            // not held here, so a completion may queue further jobs.
            poster_([d = std::move(batch[i].second), ok] { d(ok); });
        }
        batch.clear();
        std::lock_guard lock(lane.mutex);
        // Cleared only after posting, so Pending counts a job until its completion has been handed
        // over.
        lane.running = 0;
    }
}

}  // namespace Server
