// The PostgreSQL connection: libpq, every statement prepared on the server, values sent as
// parameters. The SQL text is the SQLite text with ?N turned into $N.
#include <libpq-fe.h>

#include <stdexcept>

#include "store.h"

namespace Server {
namespace {

// SQLite's ?N parameters as PostgreSQL's $N; returns the highest N in `count`.
std::string Dollars(const std::string& sql, int& count) {
    std::string out = sql;
    count = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        // The rewrite is done in place, since ? and $ are both one character and the digits stay
        // put: "a = ?2 AND b = ?1" becomes "a = $2 AND b = $1" with count 2. Every question mark
        // is taken for a parameter, so the SQL must use it for nothing else.
        if (out[i] != '?') continue;
        out[i] = '$';
        int n = 0;
        for (size_t j = i + 1; j < out.size() && out[j] >= '0' && out[j] <= '9'; ++j) n = n * 10 + (out[j] - '0');
        // The highest number counts, not the occurrences: "?1, ?2, ?1" needs two values, because a
        // repeated number reuses its value.
        count = std::max(count, n);
    }
    return out;
}

class PostgresConnection final : public Connection {
public:
    // Takes ownership of conn; the destructor closes it.
    PostgresConnection(PGconn* conn, bool writes) : conn_(conn), writes_(writes) {}
    ~PostgresConnection() override { PQfinish(conn_); }

    size_t Prepare(const std::string& sql) override {
        int count = 0;
        // The braces evaluate left to right, so Dollars has set count before it is copied. The
        // text is kept because Begin needs it to prepare the statement again after a reconnect.
        statements_.push_back({Dollars(sql, count), count});
        PrepareOne(statements_.size() - 1);
        return statements_.size() - 1;
    }

    void Run(size_t statement, const std::vector<Value>& params, Rows* out) override {
        const Statement& s = statements_.at(statement);
        if (static_cast<int>(params.size()) != s.params) throw std::runtime_error("run: wrong parameter count");
        // texts owns the bytes that values points to, so it must outlive the call below. It has
        // its full size from the start, as growing it could move the strings and leave the
        // pointers dangling.
        std::vector<std::string> texts(params.size());
        std::vector<const char*> values(params.size());
        std::vector<int> lengths(params.size());
        for (size_t i = 0; i < params.size(); ++i) {
            texts[i] = params[i].isNumber ? std::to_string(params[i].number) : params[i].text;
            values[i] = texts[i].c_str();
            lengths[i] = static_cast<int>(texts[i].size());
        }
        const std::string name = Name(statement);
        // The null formats argument sends every parameter as text, and the final 0 asks for text
        // results, so numbers travel as decimal digits both ways.
        Result r(PQexecPrepared(conn_, name.c_str(), s.params, values.data(), lengths.data(), nullptr, 0));
        const ExecStatusType status = PQresultStatus(r.get());
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) Fail("run", r.get());
        if (!out || status != PGRES_TUPLES_OK) return;
        const int rows = PQntuples(r.get()), columns = PQnfields(r.get());
        // Cells are appended row by row: with 3 columns and an initially empty list, row 1, column
        // 2 is cell 5. An SQL NULL arrives as an empty string.
        out->columns = static_cast<size_t>(columns);
        for (int row = 0; row < rows; ++row)
            for (int c = 0; c < columns; ++c)
                out->cells.emplace_back(PQgetvalue(r.get(), row, c), PQgetlength(r.get(), row, c));
    }

    void Exec(const char* sql) override {
        // PQexec accepts several statements separated by semicolons, which a prepared statement
        // cannot hold.
        Result r(PQexec(conn_, sql));
        const ExecStatusType status = PQresultStatus(r.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Fail(sql, r.get());
    }

    void Begin(bool writes) override {
        // A connection lost since the last transaction (a server restart) is made anew, with
        // its statements; until that works every transaction fails and the caller answers 503.
        if (PQstatus(conn_) != CONNECTION_OK) {
            // libpq notices a lost connection only when a call on it fails, so the transaction
            // that hits the loss still fails and the next Begin reconnects.
            PQreset(conn_);
            if (PQstatus(conn_) != CONNECTION_OK) throw std::runtime_error(std::string("reconnect: ") + PQerrorMessage(conn_));
            Setup();
            // Settings and prepared statements die with the server session. Preparing under the
            // same indexes keeps the numbers returned by Prepare valid.
            for (size_t i = 0; i < statements_.size(); ++i) PrepareOne(i);
        }
        Exec(writes ? "BEGIN" : "BEGIN READ ONLY");
    }

    // Session settings: UTF-8 text, commits that wait for the disk, a read-only reader.
    void Setup() {
        if (PQsetClientEncoding(conn_, "UTF8") != 0) throw std::runtime_error("client encoding UTF8 refused");
        Exec("SET synchronous_commit = on");
        if (!writes_) Exec("SET default_transaction_read_only = on");
    }

private:
    struct Statement {
        std::string sql;
        int params = 0;
    };
    struct Clear {
        void operator()(PGresult* r) const { PQclear(r); }
    };
    using Result = std::unique_ptr<PGresult, Clear>;

    // Index 3 gives "s3". Names stay unique within a session because statements_ only grows.
    static std::string Name(size_t statement) { return "s" + std::to_string(statement); }

    void PrepareOne(size_t statement) {
        const Statement& s = statements_[statement];
        Result r(PQprepare(conn_, Name(statement).c_str(), s.sql.c_str(), s.params, nullptr));
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) Fail("prepare", r.get());
    }

    [[noreturn]] void Fail(const char* what, const PGresult* r) {
        // Without a result object, the reason is found only on the connection.
        std::string message = r ? PQresultErrorMessage(r) : "";
        if (message.empty()) message = PQerrorMessage(conn_);
        while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
        throw std::runtime_error(std::string(what) + ": " + message);
    }

    PGconn* conn_;
    bool writes_;
    std::vector<Statement> statements_;
};

}  // namespace

std::unique_ptr<Connection> OpenPostgres(const std::string& conninfo, bool writes, std::string& error) {
    PGconn* conn = PQconnectdb(conninfo.c_str());
    // A failed connection still yields an object, which holds the error text and must be freed;
    // null means libpq could not allocate one.
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        error = std::string("cannot connect to PostgreSQL: ") + (conn ? PQerrorMessage(conn) : "out of memory");
        while (!error.empty() && error.back() == '\n') error.pop_back();
        PQfinish(conn);
        return nullptr;
    }
    auto connection = std::make_unique<PostgresConnection>(conn, writes);
    try {
        connection->Setup();
        // Only the writer creates the schema, as Setup has made a reader's transactions read-only.
        if (writes) connection->Exec(SchemaSql(true).c_str());
    } catch (const std::exception& e) {
        error = std::string("cannot set up PostgreSQL: ") + e.what();
        return nullptr;
    }
    return connection;
}

}  // namespace Server
