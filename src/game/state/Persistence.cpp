// Every save operation of the store, the full load at start-up, the time stamps and the
// loading scene's start-up steps. Key names, encodings and the range each loaded value is
// kept to are the save file's format (docs/save-file.md describes it for outside checks).

#include <algorithm>
#include <climits>
#include <cmath>

#include "game/online/ToCountryCode.h"
#include "game/state/Modules.h"
#include "game/state/SaveLoadData.h"
#include "game/ui/AllLanguages.h"

namespace {

constexpr int kMaxUseGame = 1000;
constexpr int kMaxSceneIndex = 999;
constexpr int kMaxChunkIndex = 9999;
constexpr float kMaxRunOffset = 1000;  // units
constexpr float kMaxHeroHeight = 100;  // units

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

// A loaded count or level outside what its meaning allows (edited, or from another build)
// becomes the nearest bound: a negative coin count is 0 coins, level 14 is the top level.
int LoadClamped(const std::string& key, const std::string& absent, int low, int high) {
    const int value = LoadInt(key, absent);
    if (value >= low && value <= high) return value;
    LogWarning("save: %s = %d is outside %d..%d; using %d", key.c_str(), value, low, high, value < low ? low : high);
    return std::clamp(value, low, high);
}

// A loaded choice (a switch, an effects level) outside its values means nothing: the key's
// default.
int LoadChoice(const std::string& key, const std::string& absent, int low, int high) {
    const int value = LoadInt(key, absent);
    if (value >= low && value <= high) return value;
    const int fallback = ParseSigned(absent);
    LogWarning("save: %s = %d is outside %d..%d; using %d", key.c_str(), value, low, high, fallback);
    return fallback;
}

// A character or hoverboard code: three digits.
bool IsItemCode(const std::string& code) {
    return code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// value × 1000 rounded (halves to even), kept inside an int.
std::string Thousandths(float value) {
    if (!std::isfinite(value)) value = 0;  // a NaN would convert to garbage and be saved as such
    const double scaled = RoundHalfEven(static_cast<double>(value) * 1000.0);
    return std::to_string(static_cast<long long>(std::clamp(scaled, double(INT_MIN), double(INT_MAX))));
}

// The inverse of Thousandths: "-1500" → −1.5. A value beyond ±limit (in units) is 0.
float LoadThousandths(const std::string& key, float limit) {
    const float value = static_cast<float>(LoadInt(key, "0")) / 1000.0f;
    if (std::fabs(value) <= limit) return value;
    LogWarning("save: %s = %g is beyond +-%g; using 0", key.c_str(), static_cast<double>(value), static_cast<double>(limit));
    return 0;
}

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

// An unlock list: its well-formed codes, in order, without repeats; "001" (always owned) when
// none is left.
StringList LoadCodeList(const std::string& key) {
    StringList codes;
    for (std::string& code : Split(LoadPair(key, "001"), ';'))
        if (IsItemCode(code) && std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(std::move(code));
    if (codes.empty()) codes.push_back("001");
    return codes;
}

// A chosen character or hoverboard: its code, or "001" when it is no code.
std::string LoadCode(const std::string& key) {
    std::string code = LoadPair(key, "001");
    return IsItemCode(code) ? code : "001";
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
    SettingsStore::Batch batch;  // the eight settings are one save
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
    totalScore = static_cast<float>(LoadClamped("SaveScore", std::to_string(static_cast<long long>(best)), 0, INT_MAX));

    totalCoin = LoadClamped("SaveCoin", "0", 0, INT_MAX);
    totalKey = LoadClamped("SaveKey", "0", 0, INT_MAX);
    totalSkis = LoadClamped("SaveSkis", "5", 0, INT_MAX);
    totalHeadStart = LoadClamped("SaveHeadStart", "3", 0, INT_MAX);
    totalScoreBooster = LoadClamped("SaveScoreBooster", "0", 0, INT_MAX);

    codeHeroUse = LoadCode("SaveBodyHero");
    codeSkisUse = LoadCode("SaveSkisHero");

    levelUpgradeRocket = LoadClamped("SaveLevelRocket", "0", 0, maxLevelItem);
    levelUpgradePower = LoadClamped("SaveLevelPower", "0", 0, maxLevelItem);
    levelUpgradeMagnet = LoadClamped("SaveLevelMagnet", "0", 0, maxLevelItem);
    levelUpgradeXPoint = LoadClamped("SaveLevelXPoint", "0", 0, maxLevelItem);
    levelUpgradeCable = LoadClamped("SaveLevelCable", "0", 0, maxLevelItem);
    levelUpgradeSkis = LoadClamped("SaveLevelSkis", "0", 0, maxLevelItem);

    listHeroUnlock = LoadCodeList("SaveHeroUnlock");
    listSkisUnlock = LoadCodeList("SaveSkisUnlock");

    // The settings are read before the language is chosen: choosing it from the device saves
    // every setting, which must not write the class defaults over the player's choices.
    volumeBackground = LoadChoice("SaveSetVolumeBG", "1", 0, 1);
    volumeAction = LoadChoice("SaveSetVolumeAT", "1", 0, 1);
    reducedEffect = LoadChoice("SaveReducedEffect", "0", 0, 2);
    skyEffect = LoadChoice("SaveSkyEffect", "0", 0, 1);
    valueSensitivity = LoadClamped("SaveSensitivity", "60", 0, 100);
    countryEnemy = LoadChoice("SaveCountryEnemy", "1", 0, 1);
    curvedWorld = LoadChoice("SaveCurvedWorld", "1", 0, 1);

    autoCheckLang = LoadChoice("SaveCheckLanguage", "1", 0, 1);
    ChooseLanguage();
    if (fbName == "Null") fbName = AllLanguages::Text(AllLanguages::topNoName);

    clickRate = LoadChoice("SaveRateGame", "0", 0, 1);
    coinMaxInvite = LoadClamped("SaveCheckInviteFB", "5000", 0, 5000);

    // A new data version forgets where the track was (its chunks may have changed), but keeps
    // the hero's height there. A fresh install takes this branch too.
    if (SettingsStore::GetInt("SaveVersionCode", 0) != versionCode) {
        SettingsStore::SetInt("SaveVersionCode", versionCode);
        SaveLoadData::DeleteVar("SaveIndexTypeTerrain");
        SaveLoadData::DeleteVar("SaveIndexRunTerrain");
        SaveLoadData::DeleteVar("SavePointRunTerrain");
        SaveLoadData::DeleteVar("SaveCodeRunTerrain");
    }
    // The track checks the scene index against its content; these bounds only keep out what
    // no content can mean (a chunk is about 60 units long, the hero stands a few units high).
    indexTypeTerrain = LoadChoice("SaveIndexTypeTerrain", "0", 0, kMaxSceneIndex);
    indexRunTerrain = LoadChoice("SaveIndexRunTerrain", "0", 0, kMaxChunkIndex);
    pointRunTerrain = LoadThousandths("SavePointRunTerrain", kMaxRunOffset);
    pointHeroTerrain = LoadThousandths("SavePointHeroTerrain", kMaxHeroHeight);
    listCodeTerrain = SaveLoadData::LoadData("SaveCodeRunTerrain", true);

    gameGuide = LoadPair("SaveGameGuide", "YES");
    if (gameGuide != "YES" && gameGuide != "NO") gameGuide = "YES";

    CheckNewDay();

    dataMissionsUse = SaveLoadData::LoadData("SaveDataMissions", true);
    dataChallengeUse = SaveLoadData::LoadData("SaveDataChallenge", true);
    dataMissionsOld = SaveLoadData::LoadData("SaveDataMissionsOld", true);
    dataChallengeOld = SaveLoadData::LoadData("SaveDataChallengeOld", true);

    namePlayOnline = LoadName("NetworkNamePlay", "Play");
    nameRoomOnline = LoadName("NetworkNameRoom", "Room");

    // bonusFirst is 0 or 1 (given); bonusWin the tier paid, 0..3; totalWin stops at 100.
    const StringList wins = Split(LoadPair("SaveBonusWinFirst", "0;0;0"), ';');
    bonusFirst = std::clamp(wins.size() > 0 ? ParseSigned(wins[0]) : 0, 0, 1);
    bonusWin = std::clamp(wins.size() > 1 ? ParseSigned(wins[1]) : 0, 0, 3);
    totalWin = std::clamp(wins.size() > 2 ? ParseSigned(wins[2]) : 0, 0, 100);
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
    SettingsStore::Batch batch;  // half a time stamp would be a wrong time
    const DateTime now = DeviceInfo::Now();
    SettingsStore::SetInt(prefix + "Year", now.year);
    SettingsStore::SetInt(prefix + "Month", now.month);
    SettingsStore::SetInt(prefix + "Day", now.day);
    SettingsStore::SetInt(prefix + "Hour", now.hour);
    SettingsStore::SetInt(prefix + "Minute", now.minute);
    SettingsStore::SetInt(prefix + "Second", now.second);
}

// ---------------------------------------------------------------------------------------
// Start-up

void Modules::LoadDataGameStart() {
    // Everything a start writes is one transaction: the start count and first stamps, the data
    // version with the resume point it forgets, the new day with its invitation allowance, the
    // language taken from the device with the settings. A crash keeps the last start or this one.
    SettingsStore::Batch batch;
    Time::timeScale = 1;
    totalUseGame = SettingsStore::GetInt("SaveTotalUseGame", 0);
    if (totalUseGame == 0) {
        // First start ever: the free hoverboard and free key timers start now.
        SaveNewDateTime("GetSkis");
        SaveNewDateTime("GetKey");
    }
    totalUseGame = std::clamp(totalUseGame, 0, kMaxUseGame - 1) + 1;
    SettingsStore::SetInt("SaveTotalUseGame", totalUseGame);
    LoadDataSave();
}

bool GameStateStartup(const std::string& dataDir, const ObjectRef& listResources) {
    // "" takes the store as the program left it. A folder the program was given and could not
    // use means memory only: opening another one here (the player's own save) would change a
    // save nobody asked for.
    bool opened = SettingsStore::IsOpen();
    if (!dataDir.empty()) opened = SettingsStore::Open(dataDir);  // logs why when it cannot

    Dump::AddProvider("modules", [](Json& out) { out = Modules::DumpFields(); });
    Modules::LoadDataGameStart();
    if (listResources) Modules::listResources = listResources;
    return opened;
}
