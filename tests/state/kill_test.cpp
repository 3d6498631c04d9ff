// The game killed right after each sync of the store in turn (a phone ending the app, a power
// cut): whatever the moment, every saved pair still agrees with its check copy and holds its
// old value or its new one, and a run's end is saved whole or not at all.

#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <set>

#include "game/state/MessageBonusFirst.h"
#include "services/sync_fault.h"
#include "state_fixture.h"

namespace fs = std::filesystem;

namespace {

using Entries = std::map<std::string, std::string>;  // key → value ("#n" for integers)

class KillTest : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        root = dataDir;
    }
    std::string root;
    // Every entry of the store in `dir`, read through a fresh open of its files.
    Entries Read(const std::string& dir) {
        SettingsStore::Close();
        EXPECT_TRUE(SettingsStore::Open(dir));
        Entries entries;
        for (const std::string& key : SettingsStore::Keys())
            entries[key] = SettingsStore::KindOf(key) == SettingKind::integer
                               ? "#" + std::to_string(SettingsStore::GetInt(key))
                               : SettingsStore::GetString(key);
        DeviceInfo::ResetForTest();
        SaveLoadData::BuildKey();  // the identifier of that store
        SettingsStore::Close();
        return entries;
    }

    // Runs `scenario` in a child over a copy of `baseline` in `work`, killed right after its
    // killAfter-th sync counted from the moment the scenario calls Arm (0: never). True when
    // it was killed.
    template <typename Scenario>
    bool RunChild(const std::string& baseline, const std::string& work, int killAfter, Scenario scenario) {
        SettingsStore::Close();
        fs::remove_all(work);
        fs::copy(baseline, work, fs::copy_options::recursive);
        const pid_t child = fork();
        if (child == 0) {
            dataDir = work;  // Restart opens the copy
            SyncFault::Install();
            armAt = killAfter;
            scenario();
            SettingsStore::Close();
            _exit(0);
        }
        int status = 0;
        EXPECT_EQ(child, waitpid(child, &status, 0));
        EXPECT_TRUE(WIFSIGNALED(status) || WEXITSTATUS(status) == 0) << "exit " << WEXITSTATUS(status);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }
    // In the child: from now on, die after the armAt-th sync.
    static void Arm() { SyncFault::killAfter = armAt > 0 ? SyncFault::syncs + armAt : 0; }
    static inline int armAt = 0;

    std::string Dir(const std::string& name) const { return root + "-" + name; }
    // The program started over the store in `dir`.
    void StartIn(const std::string& dir) {
        dataDir = dir;
        Restart();
    }
};

// Each paired entry (K with K+"mh") of `entries`: its two copies agree (or both are absent).
void ExpectPairsAgree(const Entries& entries, const std::string& label) {
    for (const auto& [key, value] : entries) {
        if (key.size() > 2 && key.ends_with("mh") && entries.count(key.substr(0, key.size() - 2))) continue;
        auto check = entries.find(key + "mh");
        if (check == entries.end()) continue;
        EXPECT_EQ(value, SaveLoadData::Decipher(check->second, SaveLoadData::CipherKey())) << label << ": " << key;
    }
    for (const auto& [key, value] : entries)
        if (key.ends_with("mh") && !entries.count(key.substr(0, key.size() - 2)))
            ADD_FAILURE() << label << ": check copy " << key << " without its value";
}

TEST_F(KillTest, AStartKilledAtAnySyncKeepsEveryPairWholeAndOldOrNew) {
    // A save whose next start rewrites pairs: the saved day is in the past (new day, invitation
    // allowance), the data version is old (the resume point is forgotten) and the device
    // language is now one the game has (the language and all eight settings are saved).
    const std::string baseline = Dir("baseline");
    StartIn(baseline);
    SaveLoadData::SaveData("SaveOldDay", "2;1;2020", true);
    Modules::coinMaxInvite = 300;
    Modules::SaveCheckInviteFB();
    SettingsStore::SetInt("SaveVersionCode", 1);
    for (const char* key : {"SaveIndexTypeTerrain", "SaveIndexRunTerrain", "SavePointRunTerrain", "SaveCodeRunTerrain"})
        SaveLoadData::SaveData(key, "3", true);
    Modules::totalCoin = 777;
    Modules::SaveCoin();
    const Entries before = Read(baseline);

    auto start = [this] {
        language = "Russian";
        Arm();
        Restart();
    };
    const std::string work = Dir("work");
    ASSERT_FALSE(RunChild(baseline, work, 0, start));
    const Entries after = Read(work);
    ASSERT_NE(before, after);
    EXPECT_EQ("RU", after.at("SaveSetLanguage"));
    EXPECT_FALSE(after.count("SaveCodeRunTerrain"));

    int commitPoints = 0;
    for (int k = 1; RunChild(baseline, work, k, start); ++k) {
        commitPoints = k;
        const std::string label = "killed after sync " + std::to_string(k);
        const Entries found = Read(work);
        ExpectPairsAgree(found, label);
        std::set<std::string> keys;
        for (const Entries* e : {&before, &after, &found})
            for (const auto& entry : *e) keys.insert(entry.first);
        for (const std::string& key : keys) {
            auto value = [&](const Entries& e) { return e.count(key) ? e.at(key) : "(absent)"; };
            EXPECT_TRUE(value(found) == value(before) || value(found) == value(after))
                << label << ": " << key << " = " << value(found);
        }
        // The start is one transaction: the file holds the last start or this one, whole.
        EXPECT_TRUE(found == before || found == after) << label;
        ASSERT_LT(k, 50) << "the start never ends";
    }
    EXPECT_GE(commitPoints, 1);
    std::printf("a start that rewrites pairs: %d sync points walked\n", commitPoints);
}

TEST_F(KillTest, ARunEndKilledAtAnySyncSavesItsResultsWholeAndPaysTheFirstBonusOnce) {
    const std::string baseline = Dir("baseline");
    StartIn(baseline);
    Modules::totalCoin = 1000;
    Modules::SaveCoin();
    Modules::totalScore = 400;
    Modules::SaveScore();
    SettingsStore::Close();
    constexpr int kRunCoins = 120;

    // The run of a first game over: crash, revive declined, the bonus dialog, its close.
    auto runEnd = [this] {
        Restart();
        GameObject* page = GameObject::Create("MainGame");
        GameObject::Create("MainCamera", page);
        Modules::containMainGame = page;
        Modules::containAchievement = GameObject::Create("Achievement");
        Modules::containHighScore = GameObject::Create("HighScore");
        GameObject* dialog = GameObject::Create("BonusFirst");
        dialog->AddComponent<MessageBonusFirst>();
        Modules::bonusFirstBox = dialog;
        Modules::UpdateIndexRunTerrain.Install([] {
            Modules::indexRunTerrain = 7;
            Modules::SaveIndexRunTerrain();
            Modules::pointRunTerrain = -1.5f;
            Modules::SavePointRunTerrain();
        });
        Modules::statusGame = StatusGame::over;
        Modules::coinPlayer = kRunCoins;
        Modules::scorePlayer = Modules::totalScore + 500;
        Arm();
        if (Modules::bonusFirst <= 0) {  // as the revive dialog decides when its bar runs out
            Modules::ShowBonusFirst();
            dialog->GetComponent<MessageBonusFirst>()->ButtonCloseBox();
        } else {
            Modules::HandleGameOver();
        }
        Modules::UpdateIndexRunTerrain.Install(nullptr);
    };

    int commitPoints = 0;
    for (int k = 1;; ++k) {
        const std::string work = Dir("work");
        const bool killed = RunChild(baseline, work, k, runEnd);
        const std::string label = "killed after sync " + std::to_string(k);
        ExpectPairsAgree(Read(work), label);
        StartIn(work);  // the next start
        const bool saved = Modules::bonusFirst == 1;
        if (saved) {
            EXPECT_EQ(1000 + 5000 + kRunCoins, Modules::totalCoin) << label;
            EXPECT_EQ(900.0f, Modules::totalScore) << label;
            EXPECT_EQ((StringList{"001", "002"}), Modules::listSkisUnlock) << label;
            EXPECT_EQ(7, Modules::indexRunTerrain) << label;
        } else {
            EXPECT_TRUE(killed) << "a run that ended was saved";
            EXPECT_EQ(1000, Modules::totalCoin) << label;
            EXPECT_EQ(400.0f, Modules::totalScore) << label;
            EXPECT_EQ(StringList{"001"}, Modules::listSkisUnlock) << label;
            EXPECT_EQ(0, Modules::indexRunTerrain) << label;
        }
        // The next run ends without a kill: over both runs the bonus is paid exactly once.
        SettingsStore::Close();
        const std::string next = Dir("next");
        EXPECT_FALSE(RunChild(work, next, 0, runEnd));
        StartIn(next);
        EXPECT_EQ(1000 + 5000 + (saved ? 2 : 1) * kRunCoins, Modules::totalCoin) << label;
        EXPECT_EQ(1, Modules::bonusFirst) << label;
        if (!killed) break;
        commitPoints = k;
        ASSERT_LT(k, 50) << "the run end never ends";
    }
    EXPECT_GE(commitPoints, 1);
    std::printf("a first game over with its bonus: %d sync points walked\n", commitPoints);
}

}  // namespace
