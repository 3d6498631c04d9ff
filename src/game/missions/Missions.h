#pragma once
// Missions (pick up a number of one mission item in one run) and challenges (pick up the letters
// of a word in order in one run): their run progress and panels, the shared reward, the daily
// offers and the two menu dialogs.

#include <string>
#include <string_view>

#include "platform/core/core.h"

// Hides the challenge's letter row: the timed call "AudoHideChallenge" on the hero, 2 s after a
// letter.
class ChallengeAutoHide : public Component {
public:
    void AudoHideChallenge();
};

namespace Missions {

// Fills the store's listMissions (the kit's five mission items), listChallenge (letters A … Z)
// and listIconBonus (reward icons in kind order) and installs every store operation of this
// module; also loads the offer tables. Called once at start-up, after the kit is loaded.
void Install();
// Removes the store operations again (tests).
void Uninstall();

// ---- Strings ---------------------------------------------------------------------------------
// "D;k;item;count;kind;amount": six or more fields, fields 2 … 5 non-empty digits, the item
// below listMissions' length and the kind below listIconBonus' length.
bool ValidMission(std::string_view mission);
// "D;k;WORD;kind;lo,hi": five or more fields, a non-empty word of letters of listChallenge,
// non-empty digits for the kind and both bounds, a ',' between the bounds.
bool ValidChallenge(std::string_view challenge);
// Field `index` of a ';'-separated string ("" past the end).
std::string_view Field(std::string_view text, int index);

// ---- Missions ----------------------------------------------------------------------------------
// Parses the active mission into the run fields and zeroes the count; an invalid one is dropped
// (emptied, saved, one log line) before anything indexes with it.
void ResetMissions();
// The run panel: the item's icon and "taken/required".
void UpdateValueMissions();
// One mission item taken: counts it, and exactly at the required count completes the mission
// (saved, moved to dataMissionsOld) and pays its reward.
void TakeMissionItem();

// ---- Challenges ----------------------------------------------------------------------------------
// Parses the active challenge (an invalid one is dropped), empties the collected letters and
// draws the reward amount, lower <= amount < upper (lower when the range is empty).
void ResetChallenge();
// The letter row: collected letters yellow (255, 235, 4), the rest dark blue (0, 40, 70). It
// reuses labels grown outside play.
void UpdateValueChallenge();
// One letter taken from the marker for position `index`: a marker of an earlier position does
// nothing; the last letter completes the challenge and pays its reward.
void TakeChallengeLetter(std::string_view letter, int index);
// Seconds the letter row stays after a letter.
inline constexpr float kChallengeShowSeconds = 2.0f;

// ---- Rewards ---------------------------------------------------------------------------------------
// Coins rounded as the reward pays them: at least 100, then to the nearest hundred, halves to
// the even hundred (150 → 200, 250 → 200).
int RoundCoinReward(int valueBonus);
// Grants reward kind `indexBonus` (0 coins, 1 keys, 2 hoverboards, 3 head starts, 4 score
// boosters, other nothing), saves it and shows it on panelBonus as "x" + the amount passed (for
// coins the rounded one). Totals saturate; a cap never lowers a count already above it.
void BonusMissionsChallenge(int indexBonus, std::string_view title, int valueBonus);

// ---- Daily offers ------------------------------------------------------------------------------------
// Reads the offer tables (content/missions/offers.json); false, and no offers, when unusable.
bool LoadOffers(const std::string& path = "missions/offers.json");
// Offer `k` of the local date `date` (yyyymmdd): a pure function of both ("" without tables).
std::string OfferMission(int date, int k);
std::string OfferChallenge(int date, int k);
// The local date of the game's clock as yyyymmdd.
int Today();
// Puts today's next offers in dataMissionsNew and dataChallengeNew: k counts up through the
// day, past every offer of today already active or completed.
void RefreshOffers();
// Forgets the offers handed out today (tests, a fresh start).
void ResetOfferCounters();

}  // namespace Missions
