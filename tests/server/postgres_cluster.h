// Test support: a private PostgreSQL cluster for one test program, made with initdb and
// pg_ctl in a temporary folder, reachable only through a unix socket there. As root the
// cluster runs as the user postgres (PostgreSQL refuses to run as root).
#pragma once

#include <libpq-fe.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace TestServer {

class PostgresCluster {
public:
    // The program's cluster, started on first use; check `error()` before use.
    static PostgresCluster& Shared() {
        static PostgresCluster cluster;
        return cluster;
    }
    ~PostgresCluster() {
        if (started_) Run({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-m", "immediate", "-w", "stop"});
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    // Why there is no cluster ("" when there is one).
    const std::string& error() const { return error_; }

    // A new, empty database named `name`; its libpq connection string, or "" with error().
    std::string FreshDatabase(const std::string& name) {
        if (!error_.empty()) return "";
        PGconn* admin = PQconnectdb(Conninfo("postgres").c_str());
        const bool ok = PQstatus(admin) == CONNECTION_OK && Exec(admin, "SET client_min_messages = warning") &&
                        Exec(admin, "DROP DATABASE IF EXISTS " + name) &&
                        Exec(admin, "CREATE DATABASE " + name);
        if (!ok) error_ = std::string("cannot make database ") + name + ": " + PQerrorMessage(admin);
        PQfinish(admin);
        return ok ? Conninfo(name) : "";
    }

    std::string Conninfo(const std::string& db) const {
        return "host=" + dir_ + " port=5432 user=postgres dbname=" + db;
    }

private:
    PostgresCluster() {
        bin_ = FindBin();
        if (bin_.empty()) {
            error_ = "PostgreSQL's initdb and pg_ctl are not installed (apt-get install postgresql)";
            return;
        }
        if (geteuid() == 0) {
            const passwd* pw = getpwnam("postgres");
            if (!pw) {
                error_ = "running as root and there is no user postgres to run the cluster as";
                return;
            }
            uid_ = pw->pw_uid;
            gid_ = pw->pw_gid;
        }
        char tmpl[] = "/tmp/trolvane-pg-XXXXXX";
        if (!mkdtemp(tmpl)) {
            error_ = "mkdtemp failed";
            return;
        }
        dir_ = tmpl;
        if (uid_ != static_cast<uid_t>(-1) && chown(dir_.c_str(), uid_, gid_) != 0) {
            error_ = "cannot hand " + dir_ + " to postgres";
            return;
        }
        const std::string data = dir_ + "/data";
        if (Run({bin_ + "/initdb", "-D", data, "-U", "postgres", "-A", "trust", "-E", "UTF8", "--no-sync"}) != 0) {
            error_ = "initdb failed, see " + dir_ + "/log";
            return;
        }
        // No TCP at all: the socket lives in the private folder.
        if (Run({bin_ + "/pg_ctl", "-D", data, "-l", dir_ + "/server.log", "-w", "-o",
                 "-c listen_addresses='' -k " + dir_, "start"}) != 0) {
            error_ = "pg_ctl start failed, see " + dir_ + "/server.log";
            return;
        }
        started_ = true;
    }

    static std::string FindBin() {
        std::vector<std::filesystem::path> found;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec))
            if (std::filesystem::exists(e.path() / "bin" / "pg_ctl")) found.push_back(e.path() / "bin");
        if (!found.empty()) {
            std::sort(found.begin(), found.end());
            return found.back().string();
        }
        for (const char* dir : {"/usr/local/bin", "/usr/bin"})
            if (std::filesystem::exists(std::string(dir) + "/pg_ctl") && std::filesystem::exists(std::string(dir) + "/initdb"))
                return dir;
        return "";
    }

    static bool Exec(PGconn* conn, const std::string& sql) {
        PGresult* r = PQexec(conn, sql.c_str());
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        return ok;
    }

    // Runs argv as the cluster's user, output to DIR/log; its exit code.
    int Run(const std::vector<std::string>& argv) const {
        const pid_t pid = fork();
        if (pid == 0) {
            const std::string log = dir_ + "/log";
            FILE* out = std::fopen(log.c_str(), "a");
            if (out) {
                dup2(fileno(out), 1);
                dup2(fileno(out), 2);
            }
            if (uid_ != static_cast<uid_t>(-1) && (setgid(gid_) != 0 || setuid(uid_) != 0)) _exit(126);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string bin_, dir_, error_;
    uid_t uid_ = static_cast<uid_t>(-1);
    gid_t gid_ = static_cast<gid_t>(-1);
    bool started_ = false;
};

}  // namespace TestServer
