// What a start loads from the settings store, and what each save writes.

#include <sqlite3.h>

#include <fstream>

#include "state_fixture.h"

namespace {

// Most tests here follow one cycle: start the game with Restart(), change Modules or write raw
// entries into the store, start again, then compare the Modules statics. Restart() puts the
// statics back to their class defaults but keeps the store, so what is seen afterwards came
// through loading and not from memory. Entries therefore pile up between the rounds of a loop, and
// each round has to write or delete the keys it depends on.
class Persistence : public StateTest {
protected:
    // Goes through SaveData, so the entry gets its matching check copy under the key plus "mh" and
    // counts as genuine at load. SettingsStore::SetString alone would leave the check copy stale.
    void Pair(const std::string& key, const std::string& value) { SaveLoadData::SaveData(key, value, true); }
};

// SetUp leaves an empty store, so every value below is one the load puts in place when its entry
// is absent. That can differ from the class default, as it does for totalKey.
TEST_F(Persistence, FreshInstallStartsFromTheLoadDefaults) {
    Restart();
    EXPECT_EQ(100.0f, Modules::totalScore);
    EXPECT_EQ(0, Modules::totalCoin);
    EXPECT_EQ(0, Modules::totalKey) << "the class default is 10, the load default 0";
    EXPECT_EQ(5, Modules::totalSkis);
    EXPECT_EQ(3, Modules::totalHeadStart);
    EXPECT_EQ(0, Modules::totalScoreBooster);
    EXPECT_EQ("001", Modules::codeHeroUse);
    EXPECT_EQ("001", Modules::codeSkisUse);
    EXPECT_EQ(StringList{"001"}, Modules::listHeroUnlock);
    EXPECT_EQ(StringList{"001"}, Modules::listSkisUnlock);
    EXPECT_EQ("YES", Modules::gameGuide);
    EXPECT_EQ(1, Modules::totalUseGame);
    EXPECT_EQ(0, Modules::indexLanguage);
    EXPECT_EQ(1, Modules::autoCheckLang) << "English maps to US, which is no language code";
    EXPECT_EQ(5000, Modules::coinMaxInvite);
    EXPECT_EQ("No name", Modules::fbName);
    EXPECT_EQ(0, Modules::bonusFirst);
    EXPECT_TRUE(Modules::newMissions);
    // rfind with position 0 returns 0 only when the string begins with the prefix. The rest of the
    // name is left open, so the check holds whatever follows it.
    EXPECT_EQ(0, Modules::namePlayOnline.rfind("Play", 0)) << Modules::namePlayOnline;
    EXPECT_EQ(0, Modules::nameRoomOnline.rfind("Room", 0)) << Modules::nameRoomOnline;
    EXPECT_EQ(2, SettingsStore::GetInt("SaveVersionCode"));
}

TEST_F(Persistence, EverySavedValueComesBackAtTheNextStart) {
    Restart();
    // The values are picked to differ from the known load defaults, so a save or load that is
    // skipped shows up as the default. The six upgrade levels also differ from each other, which
    // exposes two levels that swap their keys.
    Modules::totalScore = 4321.4f;
    Modules::totalCoin = 12345;
    Modules::totalKey = 17;
    Modules::totalSkis = 9;
    Modules::totalHeadStart = 4;
    Modules::totalScoreBooster = 2;
    Modules::codeHeroUse = "004";
    Modules::codeSkisUse = "007";
    Modules::levelUpgradeRocket = 1;
    Modules::levelUpgradePower = 2;
    Modules::levelUpgradeMagnet = 3;
    Modules::levelUpgradeXPoint = 4;
    Modules::levelUpgradeCable = 5;
    Modules::levelUpgradeSkis = 10;
    Modules::listHeroUnlock = {"001", "003", "008"};
    Modules::listSkisUnlock = {"001", "002"};
    Modules::volumeBackground = 0;
    Modules::volumeAction = 0;
    Modules::reducedEffect = 2;
    Modules::skyEffect = 1;
    Modules::valueSensitivity = 85;
    Modules::countryEnemy = 0;
    Modules::curvedWorld = 0;
    Modules::indexLanguage = 4;
    Modules::clickRate = 1;
    Modules::gameGuide = "NO";
    Modules::dataMissionsUse = "0;0;1;25;2;300";
    Modules::dataChallengeUse = "0;0;RUN;1;100,200";
    Modules::dataMissionsOld = "1;1;0;5;0;50";
    Modules::dataChallengeOld = "1;1;GO;0;10,20";
    Modules::indexTypeTerrain = 3;
    Modules::indexRunTerrain = 12;
    // Terrain points are stored in thousandths, and -37.125 is exact both as a float and as -37125
    // thousandths. That is why the comparison after the restart can be exact.
    Modules::pointRunTerrain = -37.125f;
    Modules::pointHeroTerrain = 2.5f;
    Modules::listCodeTerrain = "A00;N01";
    Modules::namePlayOnline = "Runner";
    Modules::nameRoomOnline = "Room42";
    Modules::bonusFirst = 1;
    Modules::bonusWin = 3;
    Modules::totalWin = 11;
    // Each save function writes its own part of the state, so a value whose function is not in
    // this list would come back as its default. A new saved field needs its function here, a value
    // above and a check below.
    for (auto save : {Modules::SaveScore, Modules::SaveCoin, Modules::SaveKey, Modules::SaveSkis,
                      Modules::SaveHeadStart, Modules::SaveScoreBooster, Modules::SaveBodyHero, Modules::SaveSkisHero,
                      Modules::SaveLevelRocket, Modules::SaveLevelPower, Modules::SaveLevelMagnet,
                      Modules::SaveLevelXPoint, Modules::SaveLevelCable, Modules::SaveLevelSkis,
                      Modules::SaveListHeroUnlock, Modules::SaveListSkisUnlock, Modules::SaveSettingValue,
                      Modules::SaveRateGame, Modules::SaveGameGuide, Modules::SaveDataMissions,
                      Modules::SaveDataChallenge, Modules::SaveDataMissionsOld, Modules::SaveDataChallengeOld,
                      Modules::SaveIndexTypeTerrain, Modules::SaveIndexRunTerrain, Modules::SavePointRunTerrain,
                      Modules::SavePointHeroTerrain, Modules::SaveCodeRunTerrain, Modules::SaveNetworkNamePlay,
                      Modules::SaveNetworkNameRoom, Modules::SaveBonusWinFirst})
        save();

    // Without this reset the checks would only see the values just assigned.
    Restart();
    EXPECT_EQ(4321.0f, Modules::totalScore) << "the best score is kept rounded";
    EXPECT_EQ(12345, Modules::totalCoin);
    EXPECT_EQ(17, Modules::totalKey);
    EXPECT_EQ(9, Modules::totalSkis);
    EXPECT_EQ(4, Modules::totalHeadStart);
    EXPECT_EQ(2, Modules::totalScoreBooster);
    EXPECT_EQ("004", Modules::codeHeroUse);
    EXPECT_EQ("007", Modules::codeSkisUse);
    EXPECT_EQ(1, Modules::levelUpgradeRocket);
    EXPECT_EQ(2, Modules::levelUpgradePower);
    EXPECT_EQ(3, Modules::levelUpgradeMagnet);
    EXPECT_EQ(4, Modules::levelUpgradeXPoint);
    EXPECT_EQ(5, Modules::levelUpgradeCable);
    EXPECT_EQ(10, Modules::levelUpgradeSkis);
    EXPECT_EQ((StringList{"001", "003", "008"}), Modules::listHeroUnlock);
    EXPECT_EQ((StringList{"001", "002"}), Modules::listSkisUnlock);
    EXPECT_EQ(0, Modules::volumeBackground);
    EXPECT_EQ(0, Modules::volumeAction);
    EXPECT_EQ(2, Modules::reducedEffect);
    EXPECT_EQ(1, Modules::skyEffect) << "the sky-effects setting is read back";
    EXPECT_EQ(85, Modules::valueSensitivity);
    EXPECT_EQ(0, Modules::countryEnemy);
    EXPECT_EQ(0, Modules::curvedWorld);
    // The language is kept as a code, not as a number: index 4 is saved as "ES" and turned back
    // into 4. The device is English here, which maps to no language code, so the saved code
    // decides.
    EXPECT_EQ(4, Modules::indexLanguage);
    EXPECT_EQ("ES", SettingsStore::GetString("SaveSetLanguage"));
    EXPECT_EQ(1, Modules::clickRate);
    EXPECT_EQ("NO", Modules::gameGuide);
    EXPECT_EQ("0;0;1;25;2;300", Modules::dataMissionsUse);
    EXPECT_EQ("0;0;RUN;1;100,200", Modules::dataChallengeUse) << "',' is a symbol of the cipher";
    EXPECT_EQ("1;1;0;5;0;50", Modules::dataMissionsOld);
    EXPECT_EQ("1;1;GO;0;10,20", Modules::dataChallengeOld);
    EXPECT_EQ(3, Modules::indexTypeTerrain);
    EXPECT_EQ(12, Modules::indexRunTerrain);
    EXPECT_EQ(-37.125f, Modules::pointRunTerrain);
    EXPECT_EQ(2.5f, Modules::pointHeroTerrain);
    EXPECT_EQ("A00;N01", Modules::listCodeTerrain);
    EXPECT_EQ("Runner", Modules::namePlayOnline);
    EXPECT_EQ("Room42", Modules::nameRoomOnline);
    EXPECT_EQ(1, Modules::bonusFirst);
    EXPECT_EQ(3, Modules::bonusWin);
    EXPECT_EQ(11, Modules::totalWin);
    // The two starts of this test, one before the saves and one after, are both counted.
    EXPECT_EQ(2, Modules::totalUseGame);
}

TEST_F(Persistence, ATamperedEntryLoadsItsDefault) {
    // atDefault asks whether the loaded value equals the load default, which lets number, text and
    // list entries share one loop.
    struct Case { const char* key; const char* stored; std::function<bool()> atDefault; };
    // Each stored value must be in range and differ from its default. Otherwise the intact round
    // would load the default for another reason and could not be told from a rejected entry.
    const Case cases[] = {
        {"SaveCoin", "900", [] { return Modules::totalCoin == 0; }},
        {"SaveKey", "50", [] { return Modules::totalKey == 0; }},
        {"SaveSkis", "40", [] { return Modules::totalSkis == 5; }},
        {"SaveHeadStart", "8", [] { return Modules::totalHeadStart == 3; }},
        {"SaveScore", "5000", [] { return Modules::totalScore == 100; }},
        {"SaveBodyHero", "003", [] { return Modules::codeHeroUse == "001"; }},
        {"SaveGameGuide", "NO", [] { return Modules::gameGuide == "YES"; }},
        {"SaveSensitivity", "10", [] { return Modules::valueSensitivity == 60; }},
        {"SaveHeroUnlock", "001;002", [] { return Modules::listHeroUnlock == StringList{"001"}; }},
    };
    for (const Case& c : cases) {
        // The intact round is the control: it must load the stored value, while the tampered one
        // must not. For SaveCoin, "900" loads as 900, but "9001" beside the check copy of "900"
        // loads as 0.
        for (bool tamper : {false, true}) {
            Restart();
            Pair(c.key, c.stored);
            if (tamper) SettingsStore::SetString(c.key, std::string(c.stored) + "1");  // no new check copy
            Restart();
            // One comparison covers both directions: atDefault() has to be false for the intact
            // entry and true for the edited one.
            EXPECT_EQ(tamper, c.atDefault()) << c.key << (tamper ? " edited without its check copy" : " intact");
        }
        Restart();
        Pair(c.key, c.stored);
        // Here the value itself is untouched and only its check copy is gone. A missing copy must
        // count as a mismatch, or deleting it would be enough to get an edited value accepted.
        SettingsStore::DeleteKey(std::string(c.key) + "mh");
        Restart();
        EXPECT_TRUE(c.atDefault()) << c.key << " without its check copy";
    }
}

TEST_F(Persistence, ALoadedValueOutsideItsRangeTakesTheNearestBoundOrItsDefault) {
    // The loaded value is read as an int so that all rows fit one type. Scores and terrain points
    // are truncated by the cast, and a list is represented by its size.
    struct Case { const char* key; const char* stored; std::function<int()> loaded; int expected; };
    // Quantities are clamped to the nearest bound: 999 becomes 100 and a level of 14 becomes 10.
    // Settings with a few fixed choices and terrain points fall back to a default instead, so
    // reducedEffect 3 gives 0, not 2. The bonus row packs three numbers: 5 becomes 1, -1 becomes 0
    // and 400 becomes 100, which makes 10000 + 0 + 100 = 10100. In the hero list the empty part,
    // the letters, the repeat and the four-digit code must not add entries, which leaves one.
    const Case cases[] = {
        {"SaveSensitivity", "999", [] { return Modules::valueSensitivity; }, 100},  // every touch a swipe otherwise
        {"SaveSensitivity", "-5", [] { return Modules::valueSensitivity; }, 0},
        {"SaveCoin", "-250", [] { return Modules::totalCoin; }, 0},
        {"SaveKey", "-1", [] { return Modules::totalKey; }, 0},
        {"SaveSkis", "-3", [] { return Modules::totalSkis; }, 0},
        {"SaveScore", "-40", [] { return static_cast<int>(Modules::totalScore); }, 0},
        {"SaveLevelMagnet", "14", [] { return Modules::levelUpgradeMagnet; }, 10},
        {"SaveLevelSkis", "-2", [] { return Modules::levelUpgradeSkis; }, 0},
        {"SaveCheckInviteFB", "90000", [] { return Modules::coinMaxInvite; }, 5000},
        {"SaveSetVolumeBG", "7", [] { return Modules::volumeBackground; }, 1},          // a switch: its default
        {"SaveReducedEffect", "3", [] { return Modules::reducedEffect; }, 0},
        {"SaveSkyEffect", "-1", [] { return Modules::skyEffect; }, 0},
        {"SaveCurvedWorld", "2", [] { return Modules::curvedWorld; }, 1},
        {"SaveCountryEnemy", "5", [] { return Modules::countryEnemy; }, 1},
        {"SaveRateGame", "9", [] { return Modules::clickRate; }, 0},
        {"SaveIndexRunTerrain", "-4", [] { return Modules::indexRunTerrain; }, 0},
        {"SavePointRunTerrain", "2000000000", [] { return static_cast<int>(Modules::pointRunTerrain); }, 0},
        {"SavePointHeroTerrain", "-900000", [] { return static_cast<int>(Modules::pointHeroTerrain); }, 0},
        {"SaveBonusWinFirst", "5;-1;400", [] { return Modules::bonusFirst * 10000 + Modules::bonusWin * 1000 + Modules::totalWin; }, 10100},
        {"SaveBodyHero", "0x1", [] { return Modules::IntParseFast(Modules::codeHeroUse); }, 1},
        {"SaveHeroUnlock", "003;;abc;003;1234", [] { return static_cast<int>(Modules::listHeroUnlock.size()); }, 1},
    };
    for (const Case& c : cases) {
        Restart();
        // The check copy matches here, so the entry passes the tamper check and it is the range
        // check that has to deal with the value.
        Pair(c.key, c.stored);
        Restart();
        EXPECT_EQ(c.expected, c.loaded()) << c.key << " = " << c.stored;
    }
    Restart();
    // A text setting has no nearest bound, so a word other than the known ones gives the default.
    Pair("SaveGameGuide", "MAYBE");
    Restart();
    EXPECT_EQ("YES", Modules::gameGuide);
}

TEST_F(Persistence, TerrainPointsAreThousandthsWithASign) {
    struct Case { const char* stored; float loaded; };
    // "-25" is the delicate row: its whole part is 0, so a load that takes the sign from the whole
    // part would give +0.025. "-0" has to compare equal to plain zero.
    for (Case c : {Case{"-1500", -1.5f}, {"1500", 1.5f}, {"0", 0.0f}, {"-0", 0.0f}, {"-25", -0.025f}}) {
        Restart();
        Pair("SavePointRunTerrain", c.stored);
        Pair("SavePointHeroTerrain", c.stored);
        Restart();
        EXPECT_FLOAT_EQ(c.loaded, Modules::pointRunTerrain) << c.stored;
        EXPECT_FLOAT_EQ(c.loaded, Modules::pointHeroTerrain) << c.stored;
    }
    struct Save { float value; const char* stored; };
    // The values are exact in binary, so the ties are real: 2062.5 goes down to 2062 and 2187.5 up
    // to 2188, each to the even neighbour. The last value is about -0.24 thousandths and must be
    // written as "0", without a minus sign.
    for (Save s : {Save{-1.5f, "-1500"}, {2.0625f, "2062"}, {2.1875f, "2188"}, {-0.000244140625f, "0"}}) {
        Modules::pointRunTerrain = s.value;
        Modules::SavePointRunTerrain();
        // The stored text is read straight from the store, which the last Restart() left open, so
        // the format is checked without the load smoothing over a difference.
        EXPECT_EQ(s.stored, SettingsStore::GetString("SavePointRunTerrain")) << s.value;
    }
}

TEST_F(Persistence, ANewDayBringsNewMissionsAndTheInvitationAllowance) {
    // storedDay is null when the entry should be absent altogether.
    struct Case { const char* storedDay; bool newDay; };
    // The clock stands at 13 June 2024. Three rows each change only the day, the month or the
    // year, so a comparison that ignores one of them fails. An entry that is absent, too short or
    // unreadable counts as a new day.
    const Case cases[] = {{"13;6;2024", false}, {"12;6;2024", true}, {"13;7;2024", true}, {"13;6;2023", true},
                          {nullptr, true}, {"13;6", true}, {"garbage", true}};
    for (const Case& c : cases) {
        Restart();
        // The start just above has already written today's date. Unless it is deleted, the absent
        // case would find that date and look like the same day.
        SaveLoadData::DeleteVar("SaveOldDay");
        if (c.storedDay) Pair("SaveOldDay", c.storedDay);
        // 300 stands for an allowance partly used up: the same day must keep it, and a new day
        // must bring it back to 5000.
        Modules::coinMaxInvite = 300;
        Modules::SaveCheckInviteFB();
        Restart();
        const char* label = c.storedDay ? c.storedDay : "(absent)";
        EXPECT_EQ(c.newDay, Modules::newMissions) << label;
        EXPECT_EQ(c.newDay, Modules::newChallenge) << label;
        EXPECT_EQ(c.newDay ? 5000 : 300, Modules::coinMaxInvite) << label;
        // The start writes today's date in all cases, so a second start on the same day no longer
        // counts as new.
        EXPECT_EQ("13;6;2024", SaveLoadData::LoadData("SaveOldDay", true)) << label;
    }
}

TEST_F(Persistence, ANewDataVersionForgetsTheResumePointButNotTheHeroHeight) {
    // Version 1 is older than the current data version and triggers the migration. Version 2 is
    // the control, where everything has to survive.
    for (int storedVersion : {1, 2}) {
        Restart();
        // Set after Restart(), because each start writes the current version and would overwrite
        // the 1.
        SettingsStore::SetInt("SaveVersionCode", storedVersion);
        Pair("SaveIndexTypeTerrain", "3");
        Pair("SaveIndexRunTerrain", "14");
        Pair("SavePointRunTerrain", "-1500");
        Pair("SavePointHeroTerrain", "2500");
        Pair("SaveCodeRunTerrain", "A00;B01");
        Restart();
        const bool migrated = storedVersion != Modules::versionCode;
        EXPECT_EQ(migrated ? 0 : 3, Modules::indexTypeTerrain) << storedVersion;
        EXPECT_EQ(migrated ? 0 : 14, Modules::indexRunTerrain) << storedVersion;
        EXPECT_FLOAT_EQ(migrated ? 0.0f : -1.5f, Modules::pointRunTerrain) << storedVersion;
        EXPECT_EQ(migrated ? "" : "A00;B01", Modules::listCodeTerrain) << storedVersion;
        // The hero height is written beside the resume point but does not belong to it, so 2500
        // loads as 2.5 at both versions.
        EXPECT_FLOAT_EQ(2.5f, Modules::pointHeroTerrain) << "kept at version " << storedVersion;
        // The check copy has to go along with its entry. HasKey on the "mh" key shows that the
        // migration leaves no orphan behind.
        EXPECT_EQ(!migrated, SettingsStore::HasKey("SaveCodeRunTerrainmh")) << storedVersion;
        EXPECT_EQ(2, SettingsStore::GetInt("SaveVersionCode"));
    }
}

TEST_F(Persistence, TheLanguageComesFromTheDeviceOnceThenFromTheSavedCode) {
    // index is the language expected after the start. autoCheckAfter is 0 once the device language
    // has been accepted and 1 while later starts should ask the device again.
    struct Case { const char* device; const char* savedCode; int index; int autoCheckAfter; };
    const Case cases[] = {
        {"Russian", nullptr, 1, 0},      // a supported device language is taken and remembered
        {"Vietnamese", "FR", 10, 0},     // ... over the saved code
        {"English", "FR", 2, 1},         // English maps to "US": the saved code, asked again next time
        {"Czech", nullptr, 0, 1},        // "HK" is no language code: the default "EN"
        {"Unknown", "XX", 0, 1},         // a saved code that is no language: 0
    };
    for (const Case& c : cases) {
        Restart();
        // Both entries are removed so that the start asks the device again and no code from the
        // previous case is found.
        SaveLoadData::DeleteVar("SaveCheckLanguage");
        SaveLoadData::DeleteVar("SaveSetLanguage");
        if (c.savedCode) Pair("SaveSetLanguage", c.savedCode);
        language = c.device;
        Restart();
        EXPECT_EQ(c.index, Modules::indexLanguage) << c.device;
        EXPECT_EQ(c.autoCheckAfter, Modules::autoCheckLang) << c.device;
        // Only an accepted device language is written back, so the stored flag and code are
        // checked for those rows alone.
        if (c.autoCheckAfter == 0) {
            EXPECT_EQ("0", SaveLoadData::LoadData("SaveCheckLanguage", true)) << c.device;
            EXPECT_EQ(AllLanguages::listLangShort[static_cast<size_t>(c.index)],
                      SaveLoadData::LoadData("SaveSetLanguage", true)) << c.device;
        }
    }
    // Once chosen from the device, a later device language no longer changes it.
    language = "German";
    // The last case above left autoCheckLang at 1, so this start still asks the device and accepts
    // German. From then on the stored flag stops Japanese from being taken.
    Restart();
    EXPECT_EQ(3, Modules::indexLanguage);
    language = "Japanese";
    Restart();
    EXPECT_EQ(3, Modules::indexLanguage) << "German stays";
}

TEST_F(Persistence, ChoosingTheLanguageFromTheDeviceKeepsThePlayersSettings) {
    Restart();  // an English device: the language is not taken from it
    Modules::volumeBackground = 0;
    Modules::valueSensitivity = 90;
    Modules::curvedWorld = 0;
    // All three values differ from what a fresh load gives. If the language choice saved the
    // settings before they were loaded, the defaults would overwrite them here.
    Modules::SaveSettingValue();
    language = "Korean";  // the device changes language: the choice saves every setting
    Restart();
    EXPECT_EQ(8, Modules::indexLanguage);
    EXPECT_EQ(0, Modules::volumeBackground);
    EXPECT_EQ(90, Modules::valueSensitivity);
    EXPECT_EQ(0, Modules::curvedWorld);
    // The previous start could show the right values in memory and still have written wrong ones.
    // Loading once more shows what the store really holds.
    Restart();
    EXPECT_EQ(0, Modules::volumeBackground) << "and they are still saved";
}

TEST_F(Persistence, TheNoNameTextFollowsTheChosenLanguage) {
    // Index 1 is Russian. The text has to be in place before the start, because fbName is filled
    // in while loading.
    AllLanguages::topNoName[1] = "Без имени";
    language = "Russian";
    Restart();
    EXPECT_EQ("Без имени", Modules::fbName);
}

TEST_F(Persistence, PlayerAndRoomNamesSurviveARestart) {
    struct Case { const char* typed; const char* loaded; };
    // Spaces are dropped, while letters of several bytes must come back whole. Names are stored
    // with percent escapes, so a bare "%" typed by the player has to survive being encoded and
    // decoded.
    for (Case c : {Case{"Runner", "Runner"}, {"John Smith", "JohnSmith"}, {"Иван", "Иван"}, {"50%", "50%"}}) {
        Restart();
        Modules::namePlayOnline = c.typed;
        Modules::nameRoomOnline = c.typed;
        Modules::SaveNetworkNamePlay();
        Modules::SaveNetworkNameRoom();
        Restart();
        EXPECT_EQ(c.loaded, Modules::namePlayOnline) << c.typed;
        EXPECT_EQ(c.loaded, Modules::nameRoomOnline) << c.typed;
    }
}

TEST_F(Persistence, StartsAreCountedUpTo1000AndTheFirstStampsTheFreeRewards) {
    Restart();
    EXPECT_EQ(1, SettingsStore::GetInt("SaveTotalUseGame"));
    for (const char* prefix : {"GetSkis", "GetKey"}) {
        const DateTime stamp = Modules::LoadOldDateTime(prefix);
        // The year is read straight from the store with 0 as its fallback. LoadOldDateTime would
        // fill a missing year from the clock, which is also 2024, and so hide a stamp that was
        // never written.
        EXPECT_EQ(2024, SettingsStore::GetInt(std::string(prefix) + "Year", 0)) << prefix;
        EXPECT_EQ(13, stamp.day);
        EXPECT_EQ(10, stamp.hour);
    }

    // The clock moves to another year, so a start that stamped the rewards again would show 2025
    // below.
    now = TestDate(20, 7, 2025, 18, 30, 5);
    Restart();
    EXPECT_EQ(2, Modules::totalUseGame);
    EXPECT_EQ(2024, Modules::LoadOldDateTime("GetKey").year) << "later starts keep the first stamps";

    // From 999 the next start reaches 1000, and the one after it must stay there.
    SettingsStore::SetInt("SaveTotalUseGame", 999);
    Restart();
    EXPECT_EQ(1000, Modules::totalUseGame);
    Restart();
    EXPECT_EQ(1000, Modules::totalUseGame);
    EXPECT_EQ(1000, SettingsStore::GetInt("SaveTotalUseGame"));
}

TEST_F(Persistence, TimeStampsRoundTripAndMissingPartsAreNow) {
    // A leap day just before midnight, with each part different from the clock set two lines
    // below, so a part taken from now and not from the stamp is noticed.
    now = TestDate(29, 2, 2024, 23, 59, 58);
    Modules::SaveNewDateTime("GetKey");
    now = TestDate(1, 3, 2024, 0, 0, 1);
    const DateTime stored = Modules::LoadOldDateTime("GetKey");
    EXPECT_EQ(2024, stored.year);
    EXPECT_EQ(2, stored.month);
    EXPECT_EQ(29, stored.day);
    EXPECT_EQ(23, stored.hour);
    EXPECT_EQ(59, stored.minute);
    EXPECT_EQ(58, stored.second);
    // The weekday counts from Sunday as 0. TestDate does not set it, so it has to be worked out
    // from the date.
    EXPECT_EQ(4, stored.dayOfWeek) << "29 February 2024 was a Thursday";

    // Missing and out-of-range parts are replaced one at a time, not by dropping the whole stamp:
    // the hour becomes 0 and the month 3 while the rest stays stored.
    SettingsStore::DeleteKey("GetKeyHour");
    SettingsStore::SetInt("GetKeyMonth", 13);  // out of range: now's month
    const DateTime mixed = Modules::LoadOldDateTime("GetKey");
    EXPECT_EQ(0, mixed.hour);
    EXPECT_EQ(3, mixed.month);

    // No entry has this prefix, so all parts come from the clock, 1 March at 00:00:01.
    const DateTime none = Modules::LoadOldDateTime("GetNothing");
    EXPECT_EQ(1, none.day);
    EXPECT_EQ(1, none.second);
}

TEST_F(Persistence, WinCountersAndTheFirstBonusShareOneEntry) {
    struct Case { const char* stored; int bonusFirst, bonusWin, totalWin; };
    // The order in the entry is first bonus, wins, total wins. "1" alone sets the first and leaves
    // the other two at 0.
    for (Case c : {Case{"1;3;12", 1, 3, 12}, {"1", 1, 0, 0}, {"0;0;0", 0, 0, 0}}) {
        Restart();
        Pair("SaveBonusWinFirst", c.stored);
        Restart();
        EXPECT_EQ(c.bonusFirst, Modules::bonusFirst) << c.stored;
        EXPECT_EQ(c.bonusWin, Modules::bonusWin) << c.stored;
        EXPECT_EQ(c.totalWin, Modules::totalWin) << c.stored;
    }
}

TEST_F(Persistence, AStoreThatCannotOpenLeavesTheGameOnDefaults) {
    SettingsStore::Close();
    // A regular file stands where a parent folder would be needed, so the store's folder cannot be
    // created beneath it.
    const std::string blocked = dataDir + "/file";
    std::filesystem::create_directories(dataDir);
    { std::FILE* f = std::fopen(blocked.c_str(), "w"); std::fclose(f); }
    // The start reports the failure but still has to run to its end: the use counter reads 1 as
    // after any first start.
    EXPECT_FALSE(GameStateStartup(blocked + "/inside"));
    EXPECT_EQ(0, Modules::totalCoin);
    EXPECT_EQ(5, Modules::totalSkis);
    EXPECT_EQ(1, Modules::totalUseGame);
}

}  // namespace

namespace {

// The save file edited from outside, as a player or a check would do it with the sqlite3 tool.
void EditFile(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    // An ASSERT leaves only this helper, not the calling test, and it needs a function that
    // returns void.
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
    char* error = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, sql, nullptr, nullptr, &error)) << (error ? error : "");
    // sqlite3_free does nothing on a null pointer, so it needs no test for the case without an
    // error.
    sqlite3_free(error);
    sqlite3_close(db);
}

TEST_F(Persistence, ACoinCountEditedInTheFileLoadsAsNoCoins) {
    Restart();
    Modules::totalCoin = 250;
    Modules::SaveCoin();
    // The game's connection is closed before the file is edited, so the change comes from a
    // separate connection and the next start reads it from disk.
    SettingsStore::Close();
    // Only the value row changes and its check copy still belongs to 250. The load can trust
    // neither number and gives 0.
    EditFile(dataDir + "/settings.sqlite3", "UPDATE prefs SET text='9999' WHERE key='SaveCoin'");
    Restart();
    EXPECT_EQ(0, Modules::totalCoin);
    // The use count still went from 1 to 2, so the one bad entry did not make the load discard the
    // rest of the save.
    EXPECT_EQ(2, Modules::totalUseGame);
}

}  // namespace

// The whole program over a data folder it cannot use, and a dump of names that are not UTF-8.
#include "app/app.h"

namespace {

class ProgramTest : public StateTest {
protected:
    // Runs the app headless on a script and returns its exit code. The folder handed to the app
    // and the place of the script are separate, so the folder can be unusable while the script
    // stays readable.
    int Run(const std::string& folder, const std::string& script) {
        SettingsStore::Close();
        std::filesystem::create_directories(dataDir);
        const std::string scriptPath = dataDir + "/script.txt";
        // The temporary stream is closed at the end of this statement, so the script is fully on
        // disk before RunApp reads it.
        std::ofstream(scriptPath) << script;
        AppOptions options;
        options.headless = true;
        options.quiet = true;
        options.dataDir = folder;
        options.scriptPath = scriptPath;
        return RunApp(options);
    }
};

TEST_F(ProgramTest, ADataFolderThatCannotBeUsedMeansMemoryOnlyNeverThePlayersOwnSave) {
    const std::string home = dataDir + "/xdg";
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    // Points the per-user data folder into the test's own directory. A fallback to it would then
    // create this path, where it can be detected, and would not touch a real save.
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    std::filesystem::create_directories(dataDir);
    const std::string file = dataDir + "/a-file";
    std::ofstream(file) << "not a folder";
    // Nothing can hold the consent, so the player gives it again and the game loads on defaults.
    EXPECT_EQ(0, Run(file, "at 0.2 click GDmenu/ButtonAccept\nat 1.5 dump " + dataDir + "/dump.json\nat 1.6 quit\n"));
    // The environment belongs to the whole process, so it is put back before the checks. The old
    // value was copied into a string because setenv may invalidate the pointer from getenv; old
    // only tells whether the variable was set.
    if (old) setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    EXPECT_FALSE(std::filesystem::exists(home)) << "the per-user folder was created or changed";
    std::ifstream in(file);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ("not a folder", content);
    const Json dump = Json::parse(std::ifstream(dataDir + "/dump.json"));
    EXPECT_EQ(1, dump["modules"]["totalUseGame"]) << "the game ran on defaults";
}

TEST_F(ProgramTest, ANameThatIsNotUtf8IsDumpedWithReplacementCharacters) {
    const std::string folder = dataDir + "/data";
    ASSERT_TRUE(SettingsStore::Open(folder));
    DeviceInfo::ResetForTest();
    SaveLoadData::BuildKey();
    // Written with SaveData and not through SaveNetworkNamePlay, which would escape the percent
    // signs and bring them back as plain text.
    SaveLoadData::SaveData("NetworkNamePlay", "Ann%FF%FE", true);  // decodes to bytes that are no UTF-8
    SettingsStore::SetInt("dialog_save", 1);  // consent given: the game goes on to load the save
    SettingsStore::Close();
    const std::string dump = dataDir + "/dump.json";
    EXPECT_EQ(0, Run(folder, "at 0.5 dump " + dump + "\nat 0.6 quit\n"));
    const Json parsed = Json::parse(std::ifstream(dump));
    // FF and FE can never occur in UTF-8. Each becomes its own U+FFFD, the bytes EF BF BD, so two
    // of them follow "Ann".
    EXPECT_EQ("Ann\xEF\xBF\xBD\xEF\xBF\xBD", parsed["modules"]["namePlayOnline"].get<std::string>());
}

}  // namespace
