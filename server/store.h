// The score store: one database (SQLite in WAL mode, or PostgreSQL) behind one writing thread. Jobs queue up; every job
// waiting when a transaction starts shares it (group commit), and each job's completion runs
// only after that transaction is durable (synchronous=FULL).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/protocol.h"

namespace Server {

// One list row as the answers show it.
struct ScoreRow {
    std::string name;
    int64_t score = 0;
    std::string avatar;
    std::string country;
    int64_t raceWin = 0;
    int64_t raceLose = 0;
};

// What the store knows of one installation before a report.
struct PlayerState {
    bool found = false;
    int64_t best = 0;
    int64_t bestAtMs = 0;    // wall clock of the report that set `best`
    int64_t firstSeenMs = 0;
    std::string country;
    int64_t raceWin = 0;
};

// One refereed race.
struct RaceRecord {
    std::string table;
    int64_t startedMs = 0;
    int64_t endedMs = 0;
    std::string aHash, bHash;    // SHA-256 hex of the players' idUser
    std::string aName, bName;    // sanitised race names
    int winner = 0;              // 0 = a, 1 = b
    std::string reason;
    int64_t aScore = 0, bScore = 0;
    bool bot = false;
};

enum class ListKind { world, country, race };

// A value bound to a statement parameter: text or a whole number.
struct Value {
    Value(std::string t) : text(std::move(t)) {}
    Value(const char* t) : text(t) {}
    Value(int64_t n) : number(n), isNumber(true) {}
    std::string text;
    int64_t number = 0;
    bool isNumber = false;
};

// The rows a statement returned, every cell as the database's text.
struct Rows {
    size_t columns = 0;
    std::vector<std::string> cells;
    size_t size() const { return columns ? cells.size() / columns : 0; }
    const std::string& Text(size_t row, size_t column) const { return cells[row * columns + column]; }
    int64_t Int(size_t row, size_t column) const;
};

// One connection to a database engine. Statements are written once with ?N parameters and
// prepared once; every value is bound, never spliced into SQL.
class Connection {
public:
    virtual ~Connection() = default;
    // Prepares `sql` and returns its handle for Run; throws on failure.
    virtual size_t Prepare(const std::string& sql) = 0;
    // Runs a prepared statement with `params` (as many as it uses), appending any rows to
    // `out` when given; throws on failure.
    virtual void Run(size_t statement, const std::vector<Value>& params, Rows* out) = 0;
    // Runs SQL without parameters or results (schema, SAVEPOINT ...); throws on failure.
    virtual void Exec(const char* sql) = 0;
    // Starts a transaction: a writing one takes the write lock at once, a reading one
    // refuses writes.
    virtual void Begin(bool writes) = 0;
};

// The schema's SQL for SQLite or for PostgreSQL: the same tables, columns and indexes.
std::string SchemaSql(bool postgres);
// SQLite in WAL mode with synchronous=FULL; the file is created with the schema when missing.
std::unique_ptr<Connection> OpenSqlite(const std::string& path, bool writes, std::string& error);
// PostgreSQL through libpq (CONNINFO as libpq takes it); the schema is created when missing.
std::unique_ptr<Connection> OpenPostgres(const std::string& conninfo, bool writes, std::string& error);

// The store thread's view of the database: the queries of the score server, the same SQL
// text on every engine, each statement prepared once.
class Db {
public:
    explicit Db(std::unique_ptr<Connection> connection);
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    PlayerState LoadPlayer(const std::string& table, const std::string& idHash);
    // Stores a report: name, avatar, country and reported counts replaced, best = max.
    void SaveReport(const Protocol::ScoreReport& report, const std::string& idHash, int64_t nowMs);
    std::vector<ScoreRow> List(const std::string& table, ListKind kind, const std::string& country,
                               size_t limit);
    // 1-based rank of a player with `value` (best, or race wins for the race list).
    int64_t Rank(const std::string& table, ListKind kind, const std::string& country, int64_t value);
    // Up to `limit` rows nearest `best`, the asker (`idHash`) excluded, highest first.
    std::vector<ScoreRow> Rivals(const std::string& table, int64_t best, const std::string& idHash,
                                 size_t limit);
    void RecordRace(const RaceRecord& race);
    // Runs one statement without results (SAVEPOINT, COMMIT ...); throws on failure.
    void Exec(const char* sql) { connection_->Exec(sql); }
    void Begin(bool writes) { connection_->Begin(writes); }

private:
    std::vector<ScoreRow> ReadRows(size_t statement, const std::vector<Value>& params);
    std::unique_ptr<Connection> connection_;
    size_t load_, save_, world_, country_, race_, rankWorld_, rankCountry_, rankRace_, above_, below_,
        raceRow_, raceWin_, raceLose_;
};

class Store {
public:
    // A job runs on a store thread inside a transaction (it throws to undo its own part); its
    // completion is posted to the caller once that transaction is committed (true) or when the
    // job or the transaction failed (false).
    using Job = std::function<void(Db&)>;
    using Done = std::function<void(bool committed)>;
    using Poster = std::function<void(std::function<void()>)>;

    // Opens (creating if needed) DIR/scores.sqlite. nullptr with `error` set when it cannot.
    static std::unique_ptr<Store> Open(const std::string& dataDir, Poster poster, std::string& error);
    // Opens the store that `--store` names: "sqlite" (in `dataDir`) or "postgres:CONNINFO".
    static std::unique_ptr<Store> Open(const std::string& kind, const std::string& dataDir, Poster poster,
                                       std::string& error);
    ~Store();

    // Queues a writing job: all writes waiting share one transaction (group commit). False when
    // the queue is full (the caller answers 503).
    bool Submit(Job job, Done done);
    // Queues a reading job on the reader connection, which sees the last commit and never
    // waits for a write's disk flush. False when its queue is full.
    bool Read(Job job, Done done);
    // Jobs queued and not yet finished, both kinds.
    size_t Pending();
    size_t committedTransactions() const { return writer_.transactions; }

    static constexpr size_t kQueueMax = 4096;

private:
    // One connection with its own thread and queue.
    struct Lane {
        std::unique_ptr<Db> db;
        bool writes = false;
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::pair<Job, Done>> queue;
        size_t running = 0;
        bool stopping = false;
        std::atomic<size_t> transactions{0};
        std::thread thread;
    };

    Store(std::unique_ptr<Db> writer, std::unique_ptr<Db> reader, Poster poster);
    // The store over two open connections (nullptr when either is missing or cannot prepare).
    static std::unique_ptr<Store> Make(std::unique_ptr<Connection> writer, std::unique_ptr<Connection> reader,
                                       Poster poster, const std::string& where, std::string& error);
    bool Queue(Lane& lane, Job job, Done done);
    void Run(Lane& lane);
    void Stop(Lane& lane);

    Poster poster_;
    Lane writer_, reader_;
};

// SHA-256 of `text` as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view text);

}  // namespace Server
