// The store thread: group commit, completions after the commit, one failing job undoing only
// itself, a bounded queue. Under ThreadSanitizer too: g++ -std=c++20 -fsanitize=thread
// -Iserver -Isrc tests/server/store_test.cpp server/store.cpp src/protocol/protocol.cpp
// -lgtest -lgtest_main -lsqlite3 -lcrypto -lpthread
#include "store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Server::Db;
using Server::Store;

// Completions land here, as they would on the network thread, and run on the test's thread.
struct Inbox {
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::function<void()>> posted;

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
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ran < count && std::chrono::steady_clock::now() < end) {
            std::vector<std::function<void()>> batch;
            {
                std::unique_lock lock(mutex);
                wake.wait_until(lock, end, [&] { return !posted.empty(); });
                batch.swap(posted);
            }
            for (auto& fn : batch) fn();
            ran += batch.size();
        }
        return ran;
    }
};

std::string Dir(const char* name) {
    const char* root = std::getenv("TROLVANE_TEST_TMP");
    const auto dir = std::filesystem::path(root ? root : "/tmp") / (std::string("store-") + name);
    std::filesystem::remove_all(dir);
    return dir.string();
}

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

TEST(Store, GroupCommitAnswersEveryJobAfterItsTransaction) {
    Inbox inbox;
    std::string error;
    auto store = Store::Open(Dir("group"), inbox.Poster(), error);
    ASSERT_TRUE(store) << error;
    std::atomic<int> ok{0};
    // Four threads submit at once, as many connections would.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                const auto r = Report("t" + std::to_string(t) + "-" + std::to_string(i), i);
                EXPECT_TRUE(store->Submit([r](Db& db) { db.SaveReport(r, Server::Sha256Hex(r.idUser), 1); },
                                          [&ok](bool committed) { ok += committed; }));
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(inbox.RunUntil(400), 400u);
    EXPECT_EQ(ok.load(), 400);
    EXPECT_LT(store->committedTransactions(), 400u) << "waiting writes share transactions";

    std::vector<Server::ScoreRow> rows;
    store->Submit([&rows](Db& db) { rows = db.List("useTrolvane", Server::ListKind::world, "", 100); }, [](bool) {});
    inbox.RunUntil(1);
    EXPECT_EQ(rows.size(), 100u);
    EXPECT_EQ(rows.front().score, 99);
}

TEST(Store, FailingJobUndoesOnlyItself) {
    Inbox inbox;
    std::string error;
    auto store = Store::Open(Dir("savepoint"), inbox.Poster(), error);
    ASSERT_TRUE(store) << error;
    std::vector<int> results(3, -1);
    for (int i = 0; i < 3; ++i) {
        store->Submit(
            [i](Db& db) {
                db.SaveReport(Report("id" + std::to_string(i), 10 + i), Server::Sha256Hex("id" + std::to_string(i)), 1);
                if (i == 1) throw std::runtime_error("refused");
            },
            [&results, i](bool committed) { results[i] = committed; });
    }
    inbox.RunUntil(3);
    EXPECT_EQ(results, (std::vector<int>{1, 0, 1}));
    std::vector<Server::ScoreRow> rows;
    store->Submit([&rows](Db& db) { rows = db.List("useTrolvane", Server::ListKind::world, "", 10); }, [](bool) {});
    inbox.RunUntil(1);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].score, 12);
    EXPECT_EQ(rows[1].score, 10);
}

TEST(Store, FullQueueRefusesAndDrains) {
    Inbox inbox;
    std::string error;
    auto store = Store::Open(Dir("full"), inbox.Poster(), error);
    ASSERT_TRUE(store) << error;
    std::mutex gate;
    std::unique_lock hold(gate);
    std::atomic<bool> started{false};
    // The first job holds the store thread until the queue is full.
    store->Submit([&](Db&) { started = true; std::lock_guard wait(gate); }, [](bool) {});
    while (!started) std::this_thread::yield();
    size_t queued = 0;
    while (store->Submit([](Db&) {}, [](bool) {})) ++queued;
    EXPECT_EQ(queued, Store::kQueueMax);
    hold.unlock();
    EXPECT_EQ(inbox.RunUntil(queued + 1), queued + 1);
}

TEST(Store, ReadsSeeTheLastCommitAndNeverWaitForAWrite) {
    Inbox inbox;
    std::string error;
    auto store = Store::Open(Dir("reads"), inbox.Poster(), error);
    ASSERT_TRUE(store) << error;
    const auto r = Report("reader", 42);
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
    EXPECT_EQ(inbox.RunUntil(1), 1u);
    EXPECT_TRUE(readOk);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].score, 42);
    // A write through the reader fails instead of landing.
    bool writeOk = true;
    store->Read([r](Db& db) { db.SaveReport(r, "other", 1); }, [&writeOk](bool ok) { writeOk = ok; });
    inbox.RunUntil(1);
    EXPECT_FALSE(writeOk);
    hold.unlock();
    EXPECT_EQ(inbox.RunUntil(1), 1u);
}

TEST(Store, RaceCountsAndBotRacesCountNowhere) {
    Inbox inbox;
    std::string error;
    auto store = Store::Open(Dir("races"), inbox.Poster(), error);
    ASSERT_TRUE(store) << error;
    Server::RaceRecord race;
    race.table = "useTrolvane";
    race.aHash = Server::Sha256Hex("a");
    race.bHash = Server::Sha256Hex("b");
    race.aName = "Ann";
    race.bName = "Bob";
    race.winner = 1;
    race.reason = "crash";
    Server::RaceRecord bot = race;
    bot.bot = true;
    bot.winner = 0;
    std::vector<Server::ScoreRow> rows;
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

}  // namespace
