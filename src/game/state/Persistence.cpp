// Every save operation of the store, the full load at start-up, the time stamps and the
// loading scene's start-up steps. Key names and encodings are the save file's format
// (README-save.md describes it for outside checks).

#include <algorithm>
#include <climits>
#include <cmath>

#include "game/online/ToCountryCode.h"
#include "game/state/Modules.h"
#include "game/state/SaveLoadData.h"
#include "game/ui/AllLanguages.h"

namespace {

constexpr int kMaxUseGame = 1000;

void SavePair(const std::string& key, const std::string& value) { SaveLoadData::SaveData(key, value, true); }
void SavePair(const std::string& key, int value) { SavePair(key, std::to_string(value)); }

// The checked value of a paired entry, or `absent` when it is missing or rejected.
std::string LoadPair(const std::string& key, const std::string& absent) {
    std::string value = SaveLoadData::LoadData(key, true);
    return value.empty() ? absent : value;
}

// A stored decimal integer; a leading '-' negates (only the terrain points are written with
// one, but a sign is never read as a digit).
int ParseSigned(const std::string& text) {
    if (!text.empty() && text[0] == '-') {
        std::string digits = text;
        std::erase(digits, '-');
        const int magnitude = Modules::IntParseFast(digits);
        return magnitude == INT_MIN ? INT_MAX : -magnitude;
    }
    return Modules::IntParseFast(text);
}

int LoadInt(const std::string& key, const std::string& absent) { return ParseSigned(LoadPair(key, absent)); }

// value × 1000 rounded (halves to even), kept inside an int.
std::string Thousandths(float value) {
    if (!std::isfinite(value)) value = 0;  // a NaN would convert to garbage and be saved as such
    const double scaled = RoundHalfEven(static_cast<double>(value) * 1000.0);
    return std::to_string(static_cast<long long>(std::clamp(scaled, double(INT_MIN), double(INT_MAX))));
}

// The inverse of Thousandths: "-1500" → −1.5.
float LoadThousandths(const std::string& key) { return static_cast<float>(LoadInt(key, "0")) / 1000.0f; }

std::string Join(const StringList& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ';';
        out += items[i];
    }
    return out;
}

StringList Split(const std::string& text, char separator) {
    StringList parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

// A stored player or room name: encoded to cipher symbols, spaces removed on load; an empty
// one becomes `prefix` and a number 0..999 (not saved).
std::string LoadName(const std::string& key, const char* prefix) {
    std::string name = SaveLoadData::DecodeText(SaveLoadData::LoadData(key, true));
    std::erase(name, ' ');
    if (name.empty()) name = prefix + std::to_string(Random::Range(0, 1000));
    return name;
}

bool IsSupported(int index) {
    return index >= 0 && static_cast<size_t>(index) < AllLanguages::listSupport.size() &&
           AllLanguages::listSupport[static_cast<size_t>(index)];
}

// The interface language: from the device until it matched once, else the saved code.
void ChooseLanguage() {
    if (Modules::autoCheckLang == 1) {
        const int index = AllLanguages::IndexOfShort(ToCountryCode(DeviceInfo::SystemLanguage()));
        if (index >= 0 && IsSupported(index)) {
            Modules::indexLanguage = index;
            Modules::autoCheckLang = 0;
            Modules::SaveCheckLanguage();
            Modules::SaveSettingValue();
            return;
        }
    }
    const int index = std::max(0, AllLanguages::IndexOfShort(LoadPair("SaveSetLanguage", "EN")));
    if (IsSupported(index)) Modules::indexLanguage = index;
    if (Modules::indexLanguage < 0) Modules::indexLanguage = 0;
}

// The day change: new missions and challenges and a fresh invitation allowance each day.
void CheckNewDay() {
    const StringList parts = Split(LoadPair("SaveOldDay", "1;1;2000"), ';');
    const DateTime today = DeviceInfo::Now();
    // A malformed entry (fewer than three parts) counts as another day.
    const bool sameDay = parts.size() >= 3 && Modules::IntParseFast(parts[0]) == today.day &&
                         Modules::IntParseFast(parts[1]) == today.month &&
                         Modules::IntParseFast(parts[2]) == today.year;
    if (sameDay) {
        Modules::newMissions = false;
        Modules::newChallenge = false;
        return;
    }
    Modules::newMissions = true;
    Modules::newChallenge = true;
    SavePair("SaveOldDay", std::to_string(today.day) + ";" + std::to_string(today.month) + ";" +
                               std::to_string(today.year));
    Modules::coinMaxInvite = 5000;
    Modules::SaveCheckInviteFB();
}

int DayOfWeek(int year, int month, int day) {
    static constexpr int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 3) year -= 1;
    return (year + year / 4 - year / 100 + year / 400 + kOffsets[month - 1] + day) % 7;
}

int LoadStampPart(const std::string& key, int now, int low, int high) {
    const int value = SettingsStore::GetInt(key, now);
    return value >= low && value <= high ? value : now;  // a part out of range is now's
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Save operations, one per paired entry

void Modules::SaveScore() {
    const double best = RoundHalfEven(static_cast<double>(totalScore));
    SavePair("SaveScore", std::to_string(static_cast<long long>(std::clamp(best, 0.0, double(INT_MAX)))));
}
void Modules::SaveCoin() { SavePair("SaveCoin", totalCoin); }
void Modules::SaveKey() { SavePair("SaveKey", totalKey); }
void Modules::SaveSkis() { SavePair("SaveSkis", totalSkis); }
void Modules::SaveHeadStart() { SavePair("SaveHeadStart", totalHeadStart); }
void Modules::SaveScoreBooster() { SavePair("SaveScoreBooster", totalScoreBooster); }
void Modules::SaveBodyHero() { SavePair("SaveBodyHero", codeHeroUse); }
void Modules::SaveSkisHero() { SavePair("SaveSkisHero", codeSkisUse); }
void Modules::SaveLevelRocket() { SavePair("SaveLevelRocket", levelUpgradeRocket); }
void Modules::SaveLevelPower() { SavePair("SaveLevelPower", levelUpgradePower); }
void Modules::SaveLevelMagnet() { SavePair("SaveLevelMagnet", levelUpgradeMagnet); }
void Modules::SaveLevelXPoint() { SavePair("SaveLevelXPoint", levelUpgradeXPoint); }
void Modules::SaveLevelCable() { SavePair("SaveLevelCable", levelUpgradeCable); }
void Modules::SaveLevelSkis() { SavePair("SaveLevelSkis", levelUpgradeSkis); }
void Modules::SaveListHeroUnlock() { SavePair("SaveHeroUnlock", Join(listHeroUnlock)); }
void Modules::SaveListSkisUnlock() { SavePair("SaveSkisUnlock", Join(listSkisUnlock)); }

void Modules::SaveSettingValue() {
    const bool known = indexLanguage >= 0 && static_cast<size_t>(indexLanguage) < AllLanguages::listLangShort.size();
    SavePair("SaveSetLanguage", known ? AllLanguages::listLangShort[static_cast<size_t>(indexLanguage)] : "EN");
    SavePair("SaveSetVolumeBG", volumeBackground);
    SavePair("SaveSetVolumeAT", volumeAction);
    SavePair("SaveReducedEffect", reducedEffect);
    SavePair("SaveSkyEffect", skyEffect);
    SavePair("SaveSensitivity", valueSensitivity);
    SavePair("SaveCountryEnemy", countryEnemy);
    SavePair("SaveCurvedWorld", curvedWorld);
}

void Modules::SaveCheckLanguage() { SavePair("SaveCheckLanguage", autoCheckLang); }
void Modules::SaveRateGame() { SavePair("SaveRateGame", clickRate); }
void Modules::SaveCheckInviteFB() { SavePair("SaveCheckInviteFB", coinMaxInvite); }
void Modules::SaveGameGuide() { SavePair("SaveGameGuide", gameGuide); }
void Modules::SaveDataMissions() { SavePair("SaveDataMissions", dataMissionsUse); }
void Modules::SaveDataChallenge() { SavePair("SaveDataChallenge", dataChallengeUse); }
void Modules::SaveDataMissionsOld() { SavePair("SaveDataMissionsOld", dataMissionsOld); }
void Modules::SaveDataChallengeOld() { SavePair("SaveDataChallengeOld", dataChallengeOld); }
void Modules::SaveIndexTypeTerrain() { SavePair("SaveIndexTypeTerrain", indexTypeTerrain); }
void Modules::SaveIndexRunTerrain() { SavePair("SaveIndexRunTerrain", indexRunTerrain); }
void Modules::SavePointRunTerrain() { SavePair("SavePointRunTerrain", Thousandths(pointRunTerrain)); }
void Modules::SavePointHeroTerrain() { SavePair("SavePointHeroTerrain", Thousandths(pointHeroTerrain)); }
void Modules::SaveCodeRunTerrain() { SavePair("SaveCodeRunTerrain", listCodeTerrain); }
void Modules::SaveNetworkNamePlay() { SavePair("NetworkNamePlay", SaveLoadData::EncodeText(namePlayOnline)); }
void Modules::SaveNetworkNameRoom() { SavePair("NetworkNameRoom", SaveLoadData::EncodeText(nameRoomOnline)); }

void Modules::SaveBonusWinFirst() {
    SavePair("SaveBonusWinFirst",
             std::to_string(bonusFirst) + ";" + std::to_string(bonusWin) + ";" + std::to_string(totalWin));
}

// ---------------------------------------------------------------------------------------
// The full load

void Modules::LoadDataSave() {
    SaveLoadData::BuildKey();

    const double best = RoundHalfEven(static_cast<double>(totalScore));
    totalScore = static_cast<float>(LoadInt("SaveScore", std::to_string(static_cast<long long>(best))));

    totalCoin = LoadInt("SaveCoin", "0");
    totalKey = LoadInt("SaveKey", "0");
    totalSkis = LoadInt("SaveSkis", "5");
    totalHeadStart = LoadInt("SaveHeadStart", "3");
    totalScoreBooster = LoadInt("SaveScoreBooster", "0");

    codeHeroUse = LoadPair("SaveBodyHero", "001");
    codeSkisUse = LoadPair("SaveSkisHero", "001");

    levelUpgradeRocket = LoadInt("SaveLevelRocket", "0");
    levelUpgradePower = LoadInt("SaveLevelPower", "0");
    levelUpgradeMagnet = LoadInt("SaveLevelMagnet", "0");
    levelUpgradeXPoint = LoadInt("SaveLevelXPoint", "0");
    levelUpgradeCable = LoadInt("SaveLevelCable", "0");
    levelUpgradeSkis = LoadInt("SaveLevelSkis", "0");

    listHeroUnlock = Split(LoadPair("SaveHeroUnlock", "001"), ';');
    listSkisUnlock = Split(LoadPair("SaveSkisUnlock", "001"), ';');

    // The settings are read before the language is chosen: choosing it from the device saves
    // every setting, which must not write the class defaults over the player's choices.
    volumeBackground = LoadInt("SaveSetVolumeBG", "1");
    volumeAction = LoadInt("SaveSetVolumeAT", "1");
    reducedEffect = LoadInt("SaveReducedEffect", "0");
    valueSensitivity = LoadInt("SaveSensitivity", "60");
    countryEnemy = LoadInt("SaveCountryEnemy", "1");
    curvedWorld = LoadInt("SaveCurvedWorld", "1");

    autoCheckLang = LoadInt("SaveCheckLanguage", "1");
    ChooseLanguage();
    if (fbName == "Null") fbName = AllLanguages::Text(AllLanguages::topNoName);

    clickRate = LoadInt("SaveRateGame", "0");
    coinMaxInvite = LoadInt("SaveCheckInviteFB", "5000");

    // A new data version forgets where the track was (its chunks may have changed), but keeps
    // the hero's height there. A fresh install takes this branch too.
    if (SettingsStore::GetInt("SaveVersionCode", 0) != versionCode) {
        SettingsStore::SetInt("SaveVersionCode", versionCode);
        SaveLoadData::DeleteVar("SaveIndexTypeTerrain");
        SaveLoadData::DeleteVar("SaveIndexRunTerrain");
        SaveLoadData::DeleteVar("SavePointRunTerrain");
        SaveLoadData::DeleteVar("SaveCodeRunTerrain");
    }
    indexTypeTerrain = LoadInt("SaveIndexTypeTerrain", "0");
    indexRunTerrain = LoadInt("SaveIndexRunTerrain", "0");
    pointRunTerrain = LoadThousandths("SavePointRunTerrain");
    pointHeroTerrain = LoadThousandths("SavePointHeroTerrain");
    listCodeTerrain = SaveLoadData::LoadData("SaveCodeRunTerrain", true);

    gameGuide = LoadPair("SaveGameGuide", "YES");

    CheckNewDay();

    dataMissionsUse = SaveLoadData::LoadData("SaveDataMissions", true);
    dataChallengeUse = SaveLoadData::LoadData("SaveDataChallenge", true);
    dataMissionsOld = SaveLoadData::LoadData("SaveDataMissionsOld", true);
    dataChallengeOld = SaveLoadData::LoadData("SaveDataChallengeOld", true);

    namePlayOnline = LoadName("NetworkNamePlay", "Play");
    nameRoomOnline = LoadName("NetworkNameRoom", "Room");

    const StringList wins = Split(LoadPair("SaveBonusWinFirst", "0;0;0"), ';');
    bonusFirst = wins.size() > 0 ? ParseSigned(wins[0]) : 0;
    bonusWin = wins.size() > 1 ? ParseSigned(wins[1]) : 0;
    totalWin = wins.size() > 2 ? ParseSigned(wins[2]) : 0;
}

// ---------------------------------------------------------------------------------------
// Time stamps

DateTime Modules::LoadOldDateTime(const std::string& prefix) {
    const DateTime now = DeviceInfo::Now();
    DateTime stamp;
    stamp.year = LoadStampPart(prefix + "Year", now.year, 1, 9999);
    stamp.month = LoadStampPart(prefix + "Month", now.month, 1, 12);
    stamp.day = LoadStampPart(prefix + "Day", now.day, 1, 31);
    stamp.hour = LoadStampPart(prefix + "Hour", now.hour, 0, 23);
    stamp.minute = LoadStampPart(prefix + "Minute", now.minute, 0, 59);
    stamp.second = LoadStampPart(prefix + "Second", now.second, 0, 60);
    stamp.dayOfWeek = DayOfWeek(stamp.year, stamp.month, stamp.day);
    return stamp;
}

void Modules::SaveNewDateTime(const std::string& prefix) {
    const DateTime now = DeviceInfo::Now();
    SettingsStore::SetInt(prefix + "Year", now.year);
    SettingsStore::SetInt(prefix + "Month", now.month);
    SettingsStore::SetInt(prefix + "Day", now.day);
    SettingsStore::SetInt(prefix + "Hour", now.hour);
    SettingsStore::SetInt(prefix + "Minute", now.minute);
    SettingsStore::SetInt(prefix + "Second", now.second);
    SettingsStore::Save();
}

// ---------------------------------------------------------------------------------------
// Start-up

void Modules::LoadDataGameStart() {
    Time::timeScale = 1;
    totalUseGame = SettingsStore::GetInt("SaveTotalUseGame", 0);
    if (totalUseGame == 0) {
        // First start ever: the free hoverboard and free key timers start now.
        SaveNewDateTime("GetSkis");
        SaveNewDateTime("GetKey");
    }
    totalUseGame = std::clamp(totalUseGame, 0, kMaxUseGame - 1) + 1;
    SettingsStore::SetInt("SaveTotalUseGame", totalUseGame);
    SettingsStore::Save();
    LoadDataSave();
}

bool GameStateStartup(const std::string& dataDir, const ObjectRef& listResources) {
    bool opened = SettingsStore::IsOpen();
    if (!dataDir.empty() || !opened) {
        const std::string directory = dataDir.empty() ? SettingsStore::DefaultDirectory() : dataDir;
        if (opened) SettingsStore::Close();
        opened = SettingsStore::Open(directory);
        if (!opened)
            LogError("settings store: cannot open %s; progress is kept in memory only", directory.c_str());
    }

    Dump::AddProvider("modules", [](Json& out) { out = Modules::DumpFields(); });
    Modules::LoadDataGameStart();
    if (listResources) Modules::listResources = listResources;
    return opened;
}
