// The daily offers: our own supplier of dataMissionsNew and dataChallengeNew.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "game/missions/Missions.h"
#include "game/missions/MissionsInternal.h"
#include "game/state/Modules.h"
#include "platform/services/services.h"

namespace Missions {

namespace {
struct MissionReward {
    int kind = 0;
    std::vector<int> amounts;
};
struct ChallengeReward {
    int kind = 0;
    int lower = 0, upper = 0;
};
// Loaded tables and the day's counters live together, so LoadOffers clears both at once.
struct Tables {
    bool loaded = false;
    std::vector<int> counts;
    std::vector<MissionReward> missionRewards;
    std::vector<std::string> words;
    std::vector<ChallengeReward> challengeRewards;
    // The offers handed out on `day`: the next k of each kind.
    int day = 0;
    int nextMission = 0, nextChallenge = 0;
};
// Built on first use, so no start-up order between source files matters.
Tables& T() {
    static Tables t;
    return t;
}

// A fixed integer mix (splitmix64's finaliser): the same (date, k, salt) on every install.
uint64_t Mix(int date, int k, uint64_t salt) {
    // The date fills the upper 32 bits and k the lower, so two different pairs never start from
    // the same value: date 1 with k 2 gives 0x0000000100000002. Casting k to 32 bits first keeps a
    // negative k out of the date's half.
    uint64_t z = (static_cast<uint64_t>(static_cast<uint32_t>(date)) << 32) ^ static_cast<uint32_t>(k);
    // The salt gives each field of an offer its own draw from the same date and k.
    z += 0x9E3779B97F4A7C15ull * (salt + 1);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The size must not be 0, as the remainder would divide by it; the offer functions check their
// lists first.
size_t Pick(uint64_t hash, size_t size) { return static_cast<size_t>(hash % size); }

// Fractions are cut off (2.9 gives 2), and anything negative, not finite or above 1e9 gives the
// fallback. The upper bound keeps the cast within int. Going through float, whole numbers are
// exact only up to 16777216.
int AsInt(const JsonView& v, int fallback) {
    const float f = v.AsNumber(static_cast<float>(fallback));
    return std::isfinite(f) && f >= 0 && f <= 1e9f ? static_cast<int>(f) : fallback;
}

bool Word(const std::string& word) {
    return word.size() >= 3 && word.size() <= 8 &&
           std::all_of(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// k past every offer of today already active or completed, so a restart never hands one out twice.
int NextAfter(int next, int day, std::initializer_list<const std::string*> strings) {
    // Strings of another day are passed over, and max never lowers the counter. With next 0, an
    // active "D;2;…" and a completed "D;4;…" of today give 3, then 5.
    for (const std::string* s : strings)
        if (Modules::IntParseFast(Field(*s, 0)) == day && !Field(*s, 0).empty())
            next = std::max(next, Modules::IntParseFast(Field(*s, 1)) + 1);
    return next;
}
}  // namespace

bool OffersLoaded() { return T().loaded; }

bool LoadOffers(const std::string& path) {
    Tables& t = T();
    // Cleared before reading, so a failed load leaves no offers from an earlier one.
    t = Tables{};
    const Json json = ReadJsonFile(ContentPath(path));
    if (!json.is_object()) return false;
    const JsonView root(json, path);
    const JsonView missions = root.Object("missions");
    for (const JsonView& c : missions.Elements("counts")) {
        const int count = AsInt(c, 0);
        if (count >= 1) t.counts.push_back(count);
        else c.Problem("", "wants a count of at least 1", "leaves it out");
    }
    for (const JsonView& r : missions.Elements("rewards")) {
        MissionReward reward;
        reward.kind = r.Integer("kind", -1, 0, 4);
        for (const JsonView& a : r.Elements("amounts"))
            if (const int amount = AsInt(a, 0); amount >= 1) reward.amounts.push_back(amount);
        // A reward without amounts is left out, because OfferMission picks one by remainder.
        if (reward.kind >= 0 && !reward.amounts.empty()) t.missionRewards.push_back(std::move(reward));
    }
    const JsonView challenges = root.Object("challenges");
    for (const JsonView& w : challenges.Elements("words")) {
        std::string word = w.AsText();
        if (Word(word)) t.words.push_back(std::move(word));
        else w.Problem("", "wants 3 to 8 letters A-Z", "leaves it out");
    }
    for (const JsonView& r : challenges.Elements("rewards")) {
        ChallengeReward reward;
        reward.kind = r.Integer("kind", -1, 0, 4);
        const glm::vec2 range = r.Vec2("range", {0, 0});
        reward.lower = static_cast<int>(range.x);
        reward.upper = static_cast<int>(range.y);
        // Equal bounds are accepted and mean a fixed amount. Both were cut to whole numbers first,
        // so 0.5 becomes 0 and fails the lower test.
        if (reward.kind >= 0 && reward.lower >= 1 && reward.upper >= reward.lower) t.challengeRewards.push_back(reward);
    }
    // All four lists must have an entry; one empty list turns off missions and challenges alike,
    // so the offer functions can pick without checking each list.
    t.loaded = !t.counts.empty() && !t.missionRewards.empty() && !t.words.empty() && !t.challengeRewards.empty();
    if (!t.loaded) LogWarning("missions: %s has no usable offers; the dialogs offer none", path.c_str());
    return t.loaded;
}

std::string OfferMission(int date, int k) {
    const Tables& t = T();
    // The item list is filled outside these tables, so it needs its own test.
    if (!t.loaded || Modules::listMissions.empty()) return {};
    // The pick depends on the length and order of each list: changing either can change the offers
    // of a date, even for the same k.
    const size_t item = Pick(Mix(date, k, 1), Modules::listMissions.size());
    const int count = t.counts[Pick(Mix(date, k, 2), t.counts.size())];
    const MissionReward& reward = t.missionRewards[Pick(Mix(date, k, 3), t.missionRewards.size())];
    const int amount = reward.amounts[Pick(Mix(date, k, 4), reward.amounts.size())];
    // The field order is a contract with ValidMission and the dialogs, which read by position:
    // day, k, item, count, kind, amount.
    return std::to_string(date) + ";" + std::to_string(k) + ";" + std::to_string(item) + ";" + std::to_string(count) +
           ";" + std::to_string(reward.kind) + ";" + std::to_string(amount);
}

std::string OfferChallenge(int date, int k) {
    const Tables& t = T();
    if (!t.loaded) return {};
    const std::string& word = t.words[Pick(Mix(date, k, 5), t.words.size())];
    const ChallengeReward& reward = t.challengeRewards[Pick(Mix(date, k, 6), t.challengeRewards.size())];
    // Both bounds share one field, split by a comma; ResetChallenge draws the amount from them
    // later.
    return std::to_string(date) + ";" + std::to_string(k) + ";" + word + ";" + std::to_string(reward.kind) + ";" +
           std::to_string(reward.lower) + "," + std::to_string(reward.upper);
}

int Today() {
    const DateTime now = DeviceInfo::Now();
    return now.year * 10000 + now.month * 100 + now.day;
}

void RefreshOffers() {
    Tables& t = T();
    const int day = Today();
    // Any change of day counts, also a clock set back, and starts both counters at 0.
    if (t.day != day) {
        t.day = day;
        t.nextMission = t.nextChallenge = 0;
    }
    // Showing an offer does not use up its k. Repeated calls give the same offer until it becomes
    // active or completed, and only then does the counter rise.
    t.nextMission = NextAfter(t.nextMission, day, {&Modules::dataMissionsUse, &Modules::dataMissionsOld});
    t.nextChallenge = NextAfter(t.nextChallenge, day, {&Modules::dataChallengeUse, &Modules::dataChallengeOld});
    Modules::dataMissionsNew = OfferMission(day, t.nextMission);
    Modules::dataChallengeNew = OfferChallenge(day, t.nextChallenge);
}

void ResetOfferCounters() {
    Tables& t = T();
    // No real date equals 0, so the next RefreshOffers starts the day anew; active and completed
    // strings of today still push the counters up.
    t.day = 0;
    t.nextMission = t.nextChallenge = 0;
}

}  // namespace Missions
