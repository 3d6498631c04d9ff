// The store thread: group commit, completions after the commit, one failing job undoing only
// itself, a bounded queue; and the queries. Every case runs on SQLite and on a PostgreSQL
// cluster of the test's own (skipped with the reason when PostgreSQL is not installed).
#include "store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "postgres_cluster.h"

namespace {

using Server::Db;
using Server::Store;

// Completions land here, as they would on the network thread, and run on the test's thread.
struct Inbox {
    // Guards posted, which is filled from whichever thread calls the poster and emptied by the
    // test's thread.
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::function<void()>> posted;

    // The returned function keeps a pointer to this Inbox, so the Inbox has to outlive the store
    // that posts through it.
    Store::Poster Poster() {
        return [this](std::function<void()> fn) {
            std::lock_guard lock(mutex);
            posted.push_back(std::move(fn));
            wake.notify_all();
        };
    }
    // Runs completions until `count` have run (or 10 s pass).
    size_t RunUntil(size_t count) {
        size_t ran = 0;
        // One deadline covers the whole call; it does not start again after each batch.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ran < count && std::chrono::steady_clock::now() < end) {
            std::vector<std::function<void()>> batch;
            {
                std::unique_lock lock(mutex);
                // The predicate handles spurious wakeups and completions posted before the wait
                // began. On a timeout the batch stays empty and the outer loop ends.
                wake.wait_until(lock, end, [&] { return !posted.empty(); });
                // Taking the whole list under the lock lets the completions run after it is
                // released, so a store thread can go on posting meanwhile, and a completion that
                // posts would not deadlock.
                batch.swap(posted);
            }
            for (auto& fn : batch) fn();
            // The whole batch counts, so the result can exceed count: with three completions
            // waiting, RunUntil(1) runs all three and returns 3. Tests that compare the result
            // exactly rely on nothing else being pending.
            ran += batch.size();
        }
        return ran;
    }
};

// The process id keeps parallel test processes apart, and what an earlier run left under the same
// name is removed. The directory itself is not created here.
std::string Dir(const std::string& name) {
    const char* root = std::getenv("TROLVANE_TEST_TMP");
    const auto dir = std::filesystem::path(root ? root : "/tmp") / ("store-" + name + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    return dir.string();
}

// Each case gets an empty store of the engine it is instantiated for.
class StoreTest : public ::testing::TestWithParam<const char*> {
protected:
    // Opens the store for the engine in the parameter. Both the skip and a failed ASSERT here keep
    // the test body from running, so the bodies can use store without checking it for null.
    void SetUp() override {
        const std::string engine = GetParam();
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A parameterized test is named like FailingJobUndoesOnlyItself/sqlite; the part before
        // the slash, in lower case, names the directory or database.
        std::string base = name.substr(0, name.find('/'));
        // The cast to unsigned char is needed because tolower is undefined for negative char
        // values.
        for (auto& c : base) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string error;
        if (engine == "postgres") {
            auto& cluster = TestServer::PostgresCluster::Shared();
            const std::string conninfo = cluster.FreshDatabase(base);
            if (conninfo.empty()) GTEST_SKIP() << "no PostgreSQL cluster: " << cluster.error();
            store = Store::Open("postgres:" + conninfo, "", inbox.Poster(), error);
        } else {
            store = Store::Open(Dir(base), inbox.Poster(), error);
        }
        ASSERT_TRUE(store) << error;
    }

    // Runs `job` as a write and waits for it; whether it committed.
    bool Write(Store::Job job) {
        bool ok = false;
        EXPECT_TRUE(store->Submit(std::move(job), [&ok](bool committed) { ok = committed; }));
        inbox.RunUntil(1);
        return ok;
    }

    // Declared before store so that it is destroyed after it: the store's poster points into this
    // inbox until the store is gone.
    Inbox inbox;
    std::unique_ptr<Store> store;
};

// A report differs between calls just in id, name and score; a test that needs another country
// changes it afterwards.
Protocol::ScoreReport Report(const std::string& id, int64_t score) {
    Protocol::ScoreReport r;
    r.table = "useTrolvane";
    r.idUser = id;
    r.name = "N" + id;
    r.avatar = "Null";
    r.country = "CZ";
    r.score = score;
    return r;
}

TEST_P(StoreTest, GroupCommitAnswersEveryJobAfterItsTransaction) {
    std::atomic<int> ok{0};
    // Four threads submit at once, as many connections would.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                // Each id is distinct, t0-0 to t3-99, so the jobs make 400 separate players. The
                // job copies r because it can run after this iteration has ended.
                const auto r = Report("t" + std::to_string(t) + "-" + std::to_string(i), i);
                EXPECT_TRUE(store->Submit([r](Db& db) { db.SaveReport(r, Server::Sha256Hex(r.idUser), 1); },
                                          [&ok](bool committed) { ok += committed; }));
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(inbox.RunUntil(400), 400u);
    EXPECT_EQ(ok.load(), 400);
    // One transaction per job would make 400, so a smaller number shows that some jobs were
    // committed together.
    EXPECT_LT(store->committedTransactions(), 400u) << "waiting writes share transactions";

    std::vector<Server::ScoreRow> rows;
    store->Submit([&rows](Db& db) { rows = db.List("useTrolvane", Server::ListKind::world, "", 100); }, [](bool) {});
    inbox.RunUntil(1);
    // The list holds 100 of the 400 players, highest first. Each thread used scores 0 to 99, so
    // four players share the top score of 99.
    EXPECT_EQ(rows.size(), 100u);
    EXPECT_EQ(rows.front().score, 99);
}

TEST_P(StoreTest, FailingJobUndoesOnlyItself) {
    // Starting from -1 tells a completion that never ran from one that reported a rollback (0) or
    // a commit (1).
    std::vector<int> results(3, -1);
    for (int i = 0; i < 3; ++i) {
        store->Submit(
            [i](Db& db) {
                db.SaveReport(Report("id" + std::to_string(i), 10 + i), Server::Sha256Hex("id" + std::to_string(i)), 1);
                // Thrown after the save, so the job has a row to undo. Its neighbours may share
                // its transaction and must still commit.
                if (i == 1) throw std::runtime_error("refused");
            },
            [&results, i](bool committed) { results[i] = committed; });
    }
    inbox.RunUntil(3);
    EXPECT_EQ(results, (std::vector<int>{1, 0, 1}));
    std::vector<Server::ScoreRow> rows;
    store->Submit([&rows](Db& db) { rows = db.List("useTrolvane", Server::ListKind::world, "", 10); }, [](bool) {});
    inbox.RunUntil(1);
    // The scores were 10, 11 and 12; the 11 belongs to the job that threw, which leaves 12 and 10.
    // The ASSERT protects the indexing below.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].score, 12);
    EXPECT_EQ(rows[1].score, 10);
}

TEST_P(StoreTest, FullQueueRefusesAndDrains) {
    std::mutex gate;
    // Locked before the first job is submitted, so that job blocks on the gate as soon as it has
    // set started.
    std::unique_lock hold(gate);
    std::atomic<bool> started{false};
    // The first job holds the store thread until the queue is full.
    store->Submit([&](Db&) { started = true; std::lock_guard wait(gate); }, [](bool) {});
    while (!started) std::this_thread::yield();
    // Counting starts once the first job is running and so no longer takes a place in the queue.
    // That is why the count can be compared with kQueueMax exactly; without the wait on started it
    // could come out one short.
    size_t queued = 0;
    while (store->Submit([](Db&) {}, [](bool) {})) ++queued;
    EXPECT_EQ(queued, Store::kQueueMax);
    hold.unlock();
    // The extra one is the completion of the job that held the gate. Refused submits must not post
    // a completion, or the count would be too high.
    EXPECT_EQ(inbox.RunUntil(queued + 1), queued + 1);
}

TEST_P(StoreTest, ReadsSeeTheLastCommitAndNeverWaitForAWrite) {
    const auto r = Report("reader", 42);
    // Committed before the writer is blocked, so the reader has a row to find.
    store->Submit([r](Db& db) { db.SaveReport(r, Server::Sha256Hex(r.idUser), 1); }, [](bool) {});
    inbox.RunUntil(1);
    std::mutex gate;
    std::unique_lock hold(gate);
    std::atomic<bool> started{false};
    store->Submit([&](Db&) { started = true; std::lock_guard wait(gate); }, [](bool) {});
    while (!started) std::this_thread::yield();
    // The writer is stuck; a list still comes back, with the committed row.
    std::vector<Server::ScoreRow> rows;
    bool readOk = false;
    ASSERT_TRUE(store->Read([&rows](Db& db) { rows = db.List("useTrolvane", Server::ListKind::world, "", 10); },
                            [&readOk](bool ok) { readOk = ok; }));
    // The blocked write cannot have completed yet, so the one completion is the read's.
    EXPECT_EQ(inbox.RunUntil(1), 1u);
    EXPECT_TRUE(readOk);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].score, 42);
    // A write through the reader fails instead of landing.
    bool writeOk = true;
    store->Read([r](Db& db) { db.SaveReport(r, "other", 1); }, [&writeOk](bool ok) { writeOk = ok; });
    inbox.RunUntil(1);
    EXPECT_FALSE(writeOk);
    // Lets the blocked write finish, and its completion is the last one outstanding. It is
    // collected while the locals it refers to are still alive.
    hold.unlock();
    EXPECT_EQ(inbox.RunUntil(1), 1u);
}

TEST_P(StoreTest, RaceCountsAndBotRacesCountNowhere) {
    Server::RaceRecord race;
    race.table = "useTrolvane";
    race.aHash = Server::Sha256Hex("a");
    race.bHash = Server::Sha256Hex("b");
    race.aName = "Ann";
    race.bName = "Bob";
    // Winner 1 stands for the b side: Bob is expected first with two wins, and Ann second with two
    // losses.
    race.winner = 1;
    race.reason = "crash";
    Server::RaceRecord bot = race;
    bot.bot = true;
    bot.winner = 0;
    std::vector<Server::ScoreRow> rows;
    // The list runs in the same job as the records, so it reads that job's own rows before they
    // are committed.
    store->Submit([&](Db& db) {
        db.RecordRace(race);
        db.RecordRace(race);
        db.RecordRace(bot);
        rows = db.List("useTrolvane", Server::ListKind::race, "", 10);
    }, [](bool) {});
    inbox.RunUntil(1);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "Bob");
    EXPECT_EQ(rows[0].raceWin, 2);
    EXPECT_EQ(rows[1].raceLose, 2);
}

// The queries on a small field of players: best = max, times past 32 bits, ranks, the country
// list, rivals nearest the asker's best.
TEST_P(StoreTest, QueriesAnswerTheSameOnEveryEngine) {
    const int64_t now = 1'800'000'000'000;  // milliseconds: more than 32 bits hold
    const struct {
        const char* id;
        int64_t score;
        const char* country;
    } players[] = {{"p1", 100, "CZ"}, {"p2", 200, "DE"}, {"p3", 300, "CZ"}, {"p4", 400, "DE"},
                   {"p5", 500, "CZ"}, {"p6", 600, "CZ"}};
    // All reports go into one job, so the field of players is committed as a whole or the test
    // stops here.
    ASSERT_TRUE(Write([&](Db& db) {
        for (const auto& p : players) {
            auto r = Report(p.id, p.score);
            r.country = p.country;
            db.SaveReport(r, Server::Sha256Hex(p.id), now);
        }
        // Sent 5 ms later with 50 against a best of 300: neither the best nor its time may move.
        db.SaveReport(Report("p3", 50), Server::Sha256Hex("p3"), now + 5);  // a lower score keeps the best
    }));
    Server::PlayerState p3;
    std::vector<Server::ScoreRow> world, czech, rivals;
    int64_t rankWorld = 0, rankCountry = 0;
    bool read = false;
    ASSERT_TRUE(store->Read([&](Db& db) {
        // Must come first: both ranks and the rivals below are computed from the p3.best it loads.
        p3 = db.LoadPlayer("useTrolvane", Server::Sha256Hex("p3"));
        world = db.List("useTrolvane", Server::ListKind::world, "", 3);
        czech = db.List("useTrolvane", Server::ListKind::country, "CZ", 10);
        // A rank is one more than the number of higher scores: 400, 500 and 600 beat 300, giving
        // 4. Within CZ just 500 and 600 do, giving 3.
        rankWorld = db.Rank("useTrolvane", Server::ListKind::world, "", p3.best);
        rankCountry = db.Rank("useTrolvane", Server::ListKind::country, "CZ", p3.best);
        // The hash leaves the asker out of the answer. The rivals are chosen by distance but come
        // back highest score first, as 500, 400, 200.
        rivals = db.Rivals("useTrolvane", p3.best, Server::Sha256Hex("p3"), 3);
    }, [&read](bool ok) { read = ok; }));
    inbox.RunUntil(1);
    // Stays false if any query threw, and then the values filled in above would mean nothing.
    ASSERT_TRUE(read);
    ASSERT_TRUE(p3.found);
    EXPECT_EQ(p3.best, 300);
    EXPECT_EQ(p3.bestAtMs, now) << "a lower report leaves the best's time";
    EXPECT_EQ(p3.firstSeenMs, now);
    const auto scores = [](const std::vector<Server::ScoreRow>& rows) {
        std::vector<int64_t> out;
        for (const auto& r : rows) out.push_back(r.score);
        return out;
    };
    EXPECT_EQ(scores(world), (std::vector<int64_t>{600, 500, 400}));
    EXPECT_EQ(scores(czech), (std::vector<int64_t>{600, 500, 300, 100}));
    EXPECT_EQ(rankWorld, 4);
    EXPECT_EQ(rankCountry, 3);
    // Nearest 300 without the asker: 400 and 200 (a tie goes above), then 500 before 100.
    EXPECT_EQ(scores(rivals), (std::vector<int64_t>{500, 400, 200}));
}

// Runs each StoreTest case once per engine. The generator turns the engine into the name's suffix,
// which SetUp cuts off again at the slash.
INSTANTIATE_TEST_SUITE_P(Engines, StoreTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
