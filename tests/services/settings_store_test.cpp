/*
 * Tests the SQLite-backed settings store: round trips, kinds, durability, damaged or locked files,
 * and batches. The fixture opens a store in a scratch directory, and Reopen drops everything held
 * in memory so that later reads come from the file. Other processes are played either by a second
 * SQLite connection or by a forked child that opens the store itself, and the parent then inspects
 * what reached the disk. A recurring rule is that a file is moved aside only when its content is
 * damaged; in other failures it stays and values live in memory. The store must be closed before
 * each fork.
 */
#include "alloc_counter.h"
#include "platform/services/services.h"
#include "services/test_support.h"

#include <sqlite3.h>
#include <sys/wait.h>

#include <climits>
#include <csignal>

namespace fs = std::filesystem;

namespace {

// A store opened in a scratch directory, closed afterwards.
class StoreTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SettingsStore::Open(dir.str())); }
    void TearDown() override {
        SettingsStore::Close();
        DeviceInfo::ResetForTest();
    }
    // A failed ASSERT in here leaves only this helper, not the test that called it; the test is
    // still marked as failed and runs on.
    void Reopen() {
        SettingsStore::Close();
        ASSERT_TRUE(SettingsStore::Open(dir.str()));
    }
    // Finds files that the store has moved aside, by the ".broken-" in their names. Names come
    // without the directory and in no fixed order.
    std::vector<std::string> BrokenFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.str()))
            if (entry.path().filename().string().find(".broken-") != std::string::npos)
                names.push_back(entry.path().filename().string());
        return names;
    }
    ScratchDir dir;
};

// A second connection to the store's file, as another process would hold it.
struct OtherConnection {
    explicit OtherConnection(const std::string& path) { sqlite3_open(path.c_str(), &db); }
    // Closing rolls back a transaction that is still open and releases its locks, so the end of a
    // scope is what frees the file for the store in the tests below.
    ~OtherConnection() { sqlite3_close(db); }
    bool Exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    sqlite3* db = nullptr;
};

}  // namespace

TEST_F(StoreTest, StringsAndIntegersRoundTripThroughTheFile) {
    // Chosen to break careless storage: an empty value must differ from a missing key, SQL in a
    // key must stay text, and the value with an embedded zero byte is built with its length of 3
    // so that it is not cut after "a".
    const std::vector<std::pair<std::string, std::string>> strings = {
        {"SaveCoin", "1250"},
        {"Empty", ""},
        {"Unicode", "Привет ; é 中文 مرحبا"},
        {"'; DROP TABLE prefs; --", "\"quoted\" 'single' ?1 %s"},
        {"WithNul", std::string("a\0b", 3)},
        {"Long", std::string(200000, 'z')},
    };
    const std::vector<std::pair<std::string, int>> integers = {
        {"dialog_save", 1}, {"Zero", 0}, {"Negative", -1}, {"Max", INT_MAX}, {"Min", INT_MIN}};
    for (const auto& [key, value] : strings) SettingsStore::SetString(key, value);
    for (const auto& [key, value] : integers) SettingsStore::SetInt(key, value);

    // The first pass reads what was just set and then reopens, so the second pass sees only what
    // the file gave back.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "from memory" : "after reopening");
        for (const auto& [key, value] : strings) {
            EXPECT_EQ(value, SettingsStore::GetString(key, "default")) << key;
            EXPECT_EQ(SettingKind::string, SettingsStore::KindOf(key)) << key;
        }
        for (const auto& [key, value] : integers) {
            EXPECT_EQ(value, SettingsStore::GetInt(key, 7)) << key;
            EXPECT_EQ(SettingKind::integer, SettingsStore::KindOf(key)) << key;
        }
        EXPECT_EQ(strings.size() + integers.size(), SettingsStore::Keys().size());
        Reopen();
    }
    // The fallback is returned as given and is not stored: the key is still absent afterwards.
    EXPECT_EQ("fallback", SettingsStore::GetString("Absent", "fallback"));
    EXPECT_EQ(-5, SettingsStore::GetInt("Absent", -5));
    EXPECT_FALSE(SettingsStore::HasKey("Absent"));
}

TEST_F(StoreTest, KeysFirstSavedInARunAllocateNothing) {
    // A fresh store's first key pick-up saves a count and its check copy; a deleted key's entry
    // serves the next new one.
    const std::string key = "SaveKey", check = "SaveKeymh", count = "1", other = "SaveSkis", number = "12";
    {
        alloc_counter::Scope scope;
        {
            // The inner block ends the batch inside the counted scope, so its commit must not
            // allocate either.
            SettingsStore::Batch batch;
            SettingsStore::SetString(key, count);
            SettingsStore::SetString(check, count);
        }
        SettingsStore::SetInt(other, 3);
        SettingsStore::SetString(key, number);
        SettingsStore::DeleteKey(other);
        SettingsStore::SetString(other, number);
        EXPECT_EQ(0, scope.allocations());
    }
    // The writes counted above must also have reached the file, otherwise avoiding allocations
    // would prove little.
    Reopen();
    EXPECT_EQ((std::vector<std::string>{key, check, other}), SettingsStore::Keys());
    EXPECT_EQ(number, SettingsStore::GetString(key));
    EXPECT_EQ(count, SettingsStore::GetString(check));
    EXPECT_EQ(number, SettingsStore::GetString(other));
}

TEST_F(StoreTest, KindsDoNotConvertAndTheLastWriteDecidesTheKind) {
    SettingsStore::SetInt("SaveVersionCode", 2);
    // A stored integer 2 is not turned into "2": asking for the wrong kind gives the default, just
    // as for a missing key.
    EXPECT_EQ("none", SettingsStore::GetString("SaveVersionCode", "none"));
    SettingsStore::SetString("SaveVersionCode", "2");
    EXPECT_EQ(9, SettingsStore::GetInt("SaveVersionCode", 9));
    Reopen();
    EXPECT_EQ("2", SettingsStore::GetString("SaveVersionCode"));
    // There is one entry per key, so the string write replaced the integer in the file as well.
    EXPECT_EQ(SettingKind::string, SettingsStore::KindOf("SaveVersionCode"));
}

TEST_F(StoreTest, EveryWriteIsOnDiskWhenTheCallReturns) {
    SettingsStore::SetString("SaveKey", "old");
    SettingsStore::SetString("Doomed", "x");
    // The parent lets go of its connection before fork, because an SQLite connection must not be
    // carried into a child process.
    SettingsStore::Close();
    // The child writes and then dies without closing or saving, as a crash would end it.
    const pid_t child = fork();
    if (child == 0) {
        // The child leaves with _exit, since a normal exit or a failed ASSERT would run the
        // parent's test machinery a second time. Status 2 then fails the signal check below.
        if (!SettingsStore::Open(dir.str())) _exit(2);
        SettingsStore::SetString("SaveKey", "7");
        SettingsStore::SetInt("GetKeyYear", 2031);
        SettingsStore::DeleteKey("Doomed");
        // SIGKILL cannot be caught, so no destructor or exit handler gets a chance to write late.
        // This proves that the data left the process; that it was also synced is counted in the
        // batch test.
        raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(SettingsStore::Open(dir.str()));
    EXPECT_EQ("7", SettingsStore::GetString("SaveKey"));
    EXPECT_EQ(2031, SettingsStore::GetInt("GetKeyYear"));
    EXPECT_FALSE(SettingsStore::HasKey("Doomed"));
}

TEST_F(StoreTest, DeletionsPersistAndDeleteAllKeepsTheDeviceIdentifier) {
    // Asked for while the store is open, so the identifier is kept in the store and DeleteAll has
    // something to spare.
    const std::string id = DeviceInfo::DeviceUniqueIdentifier();
    for (const char* key : {"a", "b", "c"}) SettingsStore::SetString(key, key);
    SettingsStore::DeleteKey("b");
    // Deleting an unknown key must do nothing and leave the other entries alone.
    SettingsStore::DeleteKey("never-there");
    Reopen();
    EXPECT_EQ((std::vector<std::string>{"a", "c"}), SettingsStore::Keys());

    SettingsStore::DeleteAll();
    EXPECT_TRUE(SettingsStore::Keys().empty());
    Reopen();
    EXPECT_TRUE(SettingsStore::Keys().empty());
    // Forces the identifier to be read from the store again, after DeleteAll and a reopening.
    DeviceInfo::ResetForTest();
    EXPECT_EQ(id, DeviceInfo::DeviceUniqueIdentifier());
}

TEST_F(StoreTest, DamagedFileIsMovedAsideAndTheGameStartsFromDefaults) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*damage)(const std::string& path);
    };
    const Case cases[] = {
        {"garbage", [](const std::string& path) { WriteFile(path, std::string(10000, '\x5a') + "not a database"); }},
        {"cut short", [](const std::string& path) { fs::resize_file(path, 60); }},
        {"damaged page header",
         [](const std::string& path) {
             std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(4096);  // page 2: the table's first b-tree page
             file.write("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 12);
         }},
        {"table of another shape",
         [](const std::string& path) {
             fs::remove(path);
             OtherConnection other(path);
             other.Exec("CREATE TABLE prefs(name TEXT, value BLOB)");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // About 12000 bytes of values spread the table beyond the first 4096-byte page, so that
        // damage at offset 4096 hits real content.
        for (int i = 0; i < 40; ++i) SettingsStore::SetString("filler" + std::to_string(i), std::string(300, 'f'));
        SettingsStore::SetString("SaveCoin", "900");
        SettingsStore::Close();  // folds the journal into the main file
        c.damage(SettingsStore::FilePath());
        // Read before Open, because opening moves the file away; the copy is later compared with
        // the one that was set aside.
        const std::string damaged = ReadFile(SettingsStore::FilePath());

        ASSERT_TRUE(SettingsStore::Open(dir.str()));
        // The default instead of "900" shows that the store started fresh and did not salvage
        // parts of the damaged file.
        EXPECT_EQ("0", SettingsStore::GetString("SaveCoin", "0"));
        const std::vector<std::string> broken = BrokenFiles();
        ASSERT_EQ(1u, broken.size());
        EXPECT_TRUE(damaged == ReadFile(dir / broken[0])) << "the damaged file is kept as it was";

        SettingsStore::SetString("SaveCoin", "5");  // the fresh file works
        Reopen();
        EXPECT_EQ("5", SettingsStore::GetString("SaveCoin"));
        EXPECT_EQ(1u, SettingsStore::Keys().size());
        // Cleared away so that the next case can again expect exactly one broken file. Removing
        // the "-wal" companion is no error when there is none.
        fs::remove(dir / broken[0]);
        fs::remove(dir / (broken[0] + "-wal"));
    }
}

TEST_F(StoreTest, FileLockedByAnotherProcessIsNeitherMovedNorLost) {
    SettingsStore::SetString("SaveScore", "4200");
    SettingsStore::Close();
    {
        // Another process holding the file exclusively: opening fails, but the file is theirs
        // to finish, not ours to throw away.
        OtherConnection other(dir / "settings.sqlite3");
        ASSERT_TRUE(other.Exec("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; SELECT * FROM prefs;"));
        EXPECT_FALSE(SettingsStore::Open(dir.str()));
        EXPECT_FALSE(SettingsStore::IsOpen());
        EXPECT_TRUE(BrokenFiles().empty());
        SettingsStore::SetString("session", "kept in memory");
        EXPECT_EQ("kept in memory", SettingsStore::GetString("session"));
        // Save reports whether the values are on disk, and without an open file they cannot be.
        EXPECT_FALSE(SettingsStore::Save());
    }
    // The other connection was closed at the end of the block, so the same file opens now with its
    // old content.
    ASSERT_TRUE(SettingsStore::Open(dir.str()));
    EXPECT_EQ("4200", SettingsStore::GetString("SaveScore"));
}

TEST_F(StoreTest, SaveRewritesWhatAFailedWriteLeftInMemory) {
    SettingsStore::SetString("SaveCoin", "10");
    {
        OtherConnection other(SettingsStore::FilePath());
        ASSERT_TRUE(other.Exec("BEGIN IMMEDIATE"));  // holds the write lock
        // These four writes fail on disk but count in memory. SaveCoin is set and then deleted, so
        // what has to be caught up later is the final state, not each step.
        SettingsStore::SetString("SaveCoin", "20");
        SettingsStore::SetInt("dialog_save", 1);
        SettingsStore::DeleteKey("SaveCoin");
        SettingsStore::SetString("SaveKey", "3");
        EXPECT_FALSE(SettingsStore::Save()) << "the file is still locked";
        EXPECT_EQ("3", SettingsStore::GetString("SaveKey"));
    }
    // Must also carry out the missed deletion: the file still holds "10" for SaveCoin, and
    // rewriting only existing keys would bring it back.
    EXPECT_TRUE(SettingsStore::Save());
    Reopen();
    EXPECT_FALSE(SettingsStore::HasKey("SaveCoin"));
    EXPECT_EQ(1, SettingsStore::GetInt("dialog_save"));
    EXPECT_EQ("3", SettingsStore::GetString("SaveKey"));
}

TEST(StoreWithoutFile, ValuesLiveInMemoryWhenNoFileCanBeMade) {
    ScratchDir dir;
    WriteFile(dir / "plain-file", "x");
    // The parent of "sub" is a regular file, so creating the directory fails even for root, unlike
    // a test based on permissions.
    EXPECT_FALSE(SettingsStore::Open(dir / "plain-file/sub"));  // a directory cannot go there
    EXPECT_FALSE(SettingsStore::IsOpen());
    SettingsStore::SetInt("dialog_save", 1);
    EXPECT_EQ(1, SettingsStore::GetInt("dialog_save"));
    EXPECT_FALSE(SettingsStore::Save());
    SettingsStore::Close();
    // Close forgets values that were never written, so nothing leaks into the next store that is
    // opened.
    EXPECT_FALSE(SettingsStore::HasKey("dialog_save"));
}

TEST(StoreLocation, DefaultDirectoryIsThePerUserDataDirectory) {
    ScratchDir dir;
    const char* oldHome = std::getenv("HOME");
    const char* oldData = std::getenv("XDG_DATA_HOME");
    // Copied before setenv, which may invalidate the pointers that getenv returned.
    const std::string savedHome = oldHome ? oldHome : "";
    const std::string savedData = oldData ? oldData : "";
    setenv("HOME", dir.str().c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(dir / ".local/share/Trolvane", SettingsStore::DefaultDirectory());
    if (oldHome) setenv("HOME", savedHome.c_str(), 1);
    else unsetenv("HOME");
    // No else is needed: when the variable was unset at the start, the unsetenv above already left
    // it that way.
    if (oldData) setenv("XDG_DATA_HOME", savedData.c_str(), 1);
}

// ---------------------------------------------------------------------------------------------
// Batches: one transaction, one sync

#include "services/sync_fault.h"

#include <fcntl.h>
#include <sys/resource.h>

namespace {

// Runs `body` in a child process and returns its exit status (-signal when it was killed). The
// store must be closed: the child opens its own.
template <typename Body>
int InChild(Body body) {
    // A body that returns normally gives 0. Bodies report failures through distinct _exit codes,
    // because a failed expectation in the child would not reach the parent's results.
    const pid_t child = fork();
    if (child == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    // This value lies outside both real ranges, 0 to 255 for exit codes and small negative numbers
    // for signals, so a failed wait is not mistaken for either.
    if (waitpid(child, &status, 0) != child) return -1000;
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace

TEST_F(StoreTest, ABatchIsOneCommitWithOneSyncAndReadsSeeItAtOnce) {
    SettingsStore::Close();
    const int status = InChild([&] {
        // Installed in the child only, so the parent's own file access is not affected, and before
        // Open so that the count covers the store's file from the start.
        SyncFault::Install();
        if (!SettingsStore::Open(dir.str())) _exit(10);
        SettingsStore::SetString("first", "v");  // the journal's first commit also syncs its header
        const int before = SyncFault::syncs;
        for (int i = 0; i < 8; ++i) SettingsStore::SetString("plain" + std::to_string(i), "v");
        if (SyncFault::syncs - before != 8) _exit(11);  // outside a batch: one sync per write
        const int start = SyncFault::syncs;
        {
            SettingsStore::Batch outer;
            for (int i = 0; i < 8; ++i) SettingsStore::SetString("batched" + std::to_string(i), "v");
            {
                SettingsStore::Batch inner;  // joins the outer one
                SettingsStore::SetInt("inner", 3);
                SettingsStore::DeleteKey("plain0");
                // Committing the inner batch succeeds without touching the disk; the sync check a
                // few lines below would catch a write here.
                if (!inner.Commit()) _exit(12);
            }
            if (SettingsStore::GetInt("inner") != 3 || SettingsStore::HasKey("plain0")) _exit(13);
            if (SyncFault::syncs != start) _exit(14);  // nothing written before the outer end
        }
        // The end of the outer scope commits ten changes together, eight strings, one integer and
        // one deletion, at the price of one sync.
        if (SyncFault::syncs - start != 1) _exit(15);
        _exit(0);
    });
    EXPECT_EQ(0, status) << "10 open, 11 unbatched syncs, 12 inner commit, 13 reads, 14 early write, 15 batch syncs";
    ASSERT_TRUE(SettingsStore::Open(dir.str()));
    EXPECT_EQ(3, SettingsStore::GetInt("inner"));
    EXPECT_EQ("v", SettingsStore::GetString("batched7"));
    EXPECT_FALSE(SettingsStore::HasKey("plain0"));
}

TEST_F(StoreTest, AKillInsideABatchLeavesNoneOfItsWrites) {
    SettingsStore::SetString("SaveCoin", "100");
    SettingsStore::SetString("SaveCoinmh", "old check");
    SettingsStore::Close();
    // The batch is still alive when the signal arrives, so its destructor never commits. DeleteAll
    // inside it has to be undone with the rest, which leaves both old values in place and shows
    // that a value and its check copy change together or not at all.
    EXPECT_EQ(-SIGKILL, InChild([&] {
        if (!SettingsStore::Open(dir.str())) _exit(10);
        SettingsStore::Batch batch;
        SettingsStore::SetString("SaveCoin", "250");
        SettingsStore::SetString("SaveCoinmh", "new check");
        SettingsStore::DeleteAll();
        SettingsStore::SetInt("after", 1);
        raise(SIGKILL);
    }));
    ASSERT_TRUE(SettingsStore::Open(dir.str()));
    EXPECT_EQ("100", SettingsStore::GetString("SaveCoin"));
    EXPECT_EQ("old check", SettingsStore::GetString("SaveCoinmh"));
    EXPECT_FALSE(SettingsStore::HasKey("after"));
}

TEST_F(StoreTest, AFileThatMerelyCannotBeOpenedIsLeftAsItIs) {
    struct Case {
        const char* name;
        bool needsNonRoot;  // root reads any file
        void (*makeFault)(const std::string& dir);
        void (*removeFault)(const std::string& dir);
    };
    const Case cases[] = {
        {"its journal is a directory", false,
         [](const std::string& d) { fs::create_directory(d + "/settings.sqlite3-wal"); },
         [](const std::string& d) { fs::remove(d + "/settings.sqlite3-wal"); }},
        {"no read permission", true,
         [](const std::string& d) { fs::permissions(d + "/settings.sqlite3", fs::perms::none); },
         [](const std::string& d) { fs::permissions(d + "/settings.sqlite3", fs::perms::owner_read | fs::perms::owner_write); }},
    };
    SettingsStore::SetString("SaveScore", "4200");
    SettingsStore::Close();
    const std::string file = dir / "settings.sqlite3";
    // The exact bytes are kept, because a store that rewrote the file with equal values would
    // still have touched it.
    const std::string saved = ReadFile(file);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsNonRoot && geteuid() == 0) continue;
        c.makeFault(dir.str());
        testing::internal::CaptureStderr();
        EXPECT_FALSE(SettingsStore::Open(dir.str()));
        const std::string log = testing::internal::GetCapturedStderr();
        // The log must name the right cause: the wording for damage belongs to files that are
        // moved aside, and this one is not.
        EXPECT_NE(std::string::npos, log.find("left as it is")) << log;
        EXPECT_EQ(std::string::npos, log.find("damaged")) << log;
        EXPECT_TRUE(BrokenFiles().empty());
        SettingsStore::SetString("session", "memory");  // plays on from memory
        EXPECT_EQ("memory", SettingsStore::GetString("session"));
        // Closing before the fault is removed drops the value held in memory, so "session" must
        // not turn up in the real file afterwards.
        SettingsStore::Close();
        c.removeFault(dir.str());
        EXPECT_TRUE(saved == ReadFile(file)) << "the save is untouched";
        ASSERT_TRUE(SettingsStore::Open(dir.str()));
        EXPECT_EQ("4200", SettingsStore::GetString("SaveScore"));
        EXPECT_FALSE(SettingsStore::HasKey("session"));
        // Leaves the store closed for the next case's fault and for the forked child below.
        SettingsStore::Close();
    }
    // No descriptors left: the child uses them all up before it opens the store.
    EXPECT_EQ(0, InChild([&] {
        // A low limit keeps the loop that uses up the descriptors short. The limit applies to the
        // child alone and ends with it.
        const rlimit limit{32, 32};
        setrlimit(RLIMIT_NOFILE, &limit);
        while (open("/dev/null", O_RDONLY) >= 0) {
        }
        if (SettingsStore::Open(dir.str())) _exit(10);
        _exit(0);
    }));
    EXPECT_TRUE(BrokenFiles().empty());
    EXPECT_TRUE(saved == ReadFile(file));
    // Confirms that the save still opens in the parent after the child's failed attempt.
    ASSERT_TRUE(SettingsStore::Open(dir.str()));
}

TEST_F(StoreTest, AFullDiskIsReportedAsSuchAndTheWriteStaysInMemory) {
    SettingsStore::SetString("small", "1");
    SettingsStore::Close();
    const std::string logPath = dir / "log.txt";
    EXPECT_EQ(0, InChild([&] {
        // The child's messages go to a file, since the parent has to read them after the child has
        // ended.
        if (!freopen(logPath.c_str(), "w", stderr)) _exit(10);
        // Unbuffered, because _exit does not flush the stdio buffers and the messages would be
        // lost.
        setvbuf(stderr, nullptr, _IONBF, 0);
        if (!SettingsStore::Open(dir.str())) _exit(11);
        // A file-size limit stands in for a full disk: writes past it fail as on a full one.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        // 256 KiB cannot fit under the 64 KiB limit, so the write to disk must fail while memory
        // keeps the whole value.
        SettingsStore::SetString("big", std::string(256 * 1024, 'x'));
        if (SettingsStore::GetString("big").size() != 256 * 1024) _exit(12);
        if (SettingsStore::Save()) _exit(13);
        _exit(0);
    }));
    const std::string log = ReadFile(logPath);
    EXPECT_NE(std::string::npos, log.find("not written")) << "log: " << log;
    EXPECT_TRUE(log.find("full") != std::string::npos || log.find("I/O") != std::string::npos) << log;
    // "not an error" is SQLite's text for a success code, so finding it would mean that the cause
    // was read too late, after another call had replaced it.
    EXPECT_EQ(std::string::npos, log.find("not an error")) << log;
    // SQLite may roll back by itself after such a failure, and a second rollback then produces
    // this message.
    EXPECT_EQ(std::string::npos, log.find("cannot rollback")) << log;
    ASSERT_TRUE(SettingsStore::Open(dir.str()));
    // The failed write left the earlier commit intact, and nothing of "big" is visible.
    EXPECT_EQ("1", SettingsStore::GetString("small"));
    EXPECT_FALSE(SettingsStore::HasKey("big"));
}
