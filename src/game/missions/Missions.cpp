/*
 * Runs the collecting missions and the letter challenges, from the stored text to the reward.
 * Install fills the item, letter and icon lists and hooks the functions into Modules, which also
 * holds the state they share. A reset must come before play: it checks the stored text, splits it
 * into counters and letters, and prepares the letter row. Each pick-up then advances the progress
 * and refreshes its panel. The last one archives and clears the stored text, hides the panel and
 * hands over to BonusMissionsChallenge, which pays out and shows the reward.
 */
#include "game/missions/Missions.h"

#include <algorithm>
#include <charconv>
#include <climits>

#include "game/kit/kit.h"
#include "game/missions/MissionsInternal.h"
#include "game/state/Modules.h"
#include "game/state/PageMainGame.h"
#include "game/world/WorldHud.h"
#include "platform/ui/ui.h"

TROLVANE_COMPONENT(ChallengeAutoHide);
// TakeChallengeLetter schedules and cancels this method by its name as a string, so the spelling
// has to stay the same in all places.
TROLVANE_METHODS(ChallengeAutoHide, AudoHideChallenge);

void ChallengeAutoHide::AudoHideChallenge() { SceneOps::SetActive(Modules::panelChallenge, false); }

namespace Missions {

namespace {
constexpr glm::vec4 kLetterCollected{255 / 255.0f, 235 / 255.0f, 4 / 255.0f, 1};
constexpr glm::vec4 kLetterNeeded{0, 40 / 255.0f, 70 / 255.0f, 1};

// Empty text, signs and spaces are refused, so the callers pass only plain digits on to
// IntParseFast.
bool Digits(std::string_view s) {
    if (s.empty()) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One more than the number of separators, so empty text still counts as one field.
int FieldCount(std::string_view text) { return static_cast<int>(std::count(text.begin(), text.end(), ';')) + 1; }

// The sum is formed in 64 bits, where two ints cannot overflow, and then held between 0 and
// INT_MAX. A negative `add` can therefore bring a total down to 0 but not below.
int SaturatingAdd(int total, int add) {
    const long long sum = static_cast<long long>(total) + add;
    return static_cast<int>(std::clamp<long long>(sum, 0, INT_MAX));
}

// Adds to a capped count: at most `cap` after adding, but a count already above it stays.
int CappedAdd(int total, int add, int cap) { return std::max(total, std::min(SaturatingAdd(total, add), cap)); }

// Writes "x" + value into `buffer` and returns it (no allocation).
std::string_view TimesText(char (&buffer)[16], int value) {
    // An int takes at most 11 characters with its sign, so 16 bytes are enough. The returned view
    // points into the caller's buffer, has no terminating zero and must not outlive it.
    buffer[0] = 'x';
    const auto end = std::to_chars(buffer + 1, buffer + sizeof buffer, value).ptr;
    return {buffer, static_cast<size_t>(end - buffer)};
}

GameObject* ChildAt(GameObject* parent, int index) {
    // A null parent gives null as well, which lets callers chain lookups without testing each
    // step. The index must not be negative.
    return parent && index < parent->childCount() ? parent->child(index) : nullptr;
}

// The hero's timer for the letter row; added outside play (at a reset).
ChallengeAutoHide* AutoHide(bool add) {
    // Gives null when there is no hero, or when the timer is absent and `add` is false. Pick-ups
    // pass false, so no component is created during play.
    GameObject* hero = Modules::mainCharacter.Get();
    if (!hero) return nullptr;
    auto* timer = hero->GetComponent<ChallengeAutoHide>();
    if (!timer && add) timer = &hero->AddComponent<ChallengeAutoHide>();
    return timer;
}

// The letter labels of the row: the template "Text" first, then its copies, in child order.
GameObject* LetterRowContent() { return Modules::panelChallenge ? Modules::panelChallenge->Find("Content") : nullptr; }

// Grows the row to `count` labels, copies of the template named "Letter"; outside play only.
void GrowLetterRow(size_t count) {
    GameObject* content = LetterRowContent();
    GameObject* first = content ? content->Find("Text") : nullptr;
    if (!first) return;
    // The row grows but never shrinks: with three labels and a word of five, two copies are made.
    // Labels left over from a longer word stay and are hidden by UpdateValueChallenge.
    size_t have = 0;
    for (int i = 0; i < content->childCount(); ++i)
        if (content->child(i) == first || content->child(i)->name() == "Letter") ++have;
    for (; have < count; ++have) Instantiate(*first, content)->SetName("Letter");
}
}  // namespace

void SetLabel(GameObject* label, std::string_view text) {
    if (!label) return;
    // An installed setText hook takes precedence over everything else. Without it a Text component
    // is written directly, and a label that has none goes through CaptionOps.
    if (SceneOps::setText) {
        SceneOps::SetText(ObjectRef(label), text);
    } else if (auto* widget = label->GetComponent<Text>()) {
        // The string is assigned only when it differs, so refreshing an unchanged label costs just
        // a comparison.
        if (widget->text != text) widget->text.assign(text);
    } else {
        CaptionOps::Set(label, text);
    }
}

// Drops `index` leading fields and returns what precedes the next ';'. In "a;b;c" index 1 gives
// "b" and index 5 gives an empty view, the same as an empty field would. The result points into
// `text` and is valid only as long as that is unchanged.
std::string_view Field(std::string_view text, int index) {
    for (int i = 0; i < index; ++i) {
        const size_t cut = text.find(';');
        if (cut == std::string_view::npos) return {};
        text.remove_prefix(cut + 1);
    }
    return text.substr(0, text.find(';'));
}

bool ValidMission(std::string_view mission) {
    // Fields 2 to 5 are the item, the number to collect, the reward kind and the reward amount.
    // Further fields are allowed, and fields 0 and 1 are not looked at.
    if (FieldCount(mission) < 6) return false;
    for (int i = 2; i <= 5; ++i)
        if (!Digits(Field(mission, i))) return false;
    // The item and the reward kind are used as list positions later, so both are compared with the
    // size of the list they index.
    return Modules::IntParseFast(Field(mission, 2)) < static_cast<int>(Modules::listMissions.size()) &&
           Modules::IntParseFast(Field(mission, 4)) < static_cast<int>(Modules::listIconBonus.size());
}

bool ValidChallenge(std::string_view challenge) {
    if (FieldCount(challenge) < 5) return false;
    const std::string_view word = Field(challenge, 2);
    if (word.empty()) return false;
    for (char c : word) {
        // A view of one character can be compared with the stored letter without building a
        // string. Each letter of the word needs an entry in listChallenge.
        const std::string_view letter(&c, 1);
        if (std::none_of(Modules::listChallenge.begin(), Modules::listChallenge.end(),
                         [&](const ListChallengeClass& entry) { return entry.value == letter; }))
            return false;
    }
    // The amount is a range written "lower,upper"; both halves must be digits, so a missing bound
    // fails the check.
    const std::string_view range = Field(challenge, 4);
    const size_t comma = range.find(',');
    if (comma == std::string_view::npos) return false;
    return Digits(Field(challenge, 3)) && Digits(range.substr(0, comma)) && Digits(range.substr(comma + 1));
}

// ---- Missions ------------------------------------------------------------------------------------

void ResetMissions() {
    std::string& mission = Modules::dataMissionsUse;
    // Before the start-up registered the lists there is nothing to check a mission against.
    if (mission.empty() || Modules::listMissions.empty() || Modules::listIconBonus.empty()) return;
    if (!ValidMission(mission)) {
        LogWarning("missions: the stored mission \"%.60s\" is not valid; dropped", mission.c_str());
        // The log call reads the text, so clearing comes after it. Saving the empty text keeps the
        // same entry from being reported again at the next reset.
        mission.clear();
        Modules::SaveDataMissions();
        return;
    }
    Modules::indexItemMissions = Modules::IntParseFast(Field(mission, 2));
    Modules::totalItemMissions = Modules::IntParseFast(Field(mission, 3));
    Modules::indexBonusMissions = Modules::IntParseFast(Field(mission, 4));
    Modules::totalBonusMissions = Modules::IntParseFast(Field(mission, 5));
    // Progress goes back to zero at every reset, so the items have to be collected without one in
    // between.
    Modules::runItemMissions = 0;
}

void UpdateValueMissions() {
    GameObject* panel = Modules::panelMissions.Get();
    if (!panel) return;
    const int item = Modules::indexItemMissions;
    if (item >= 0 && item < static_cast<int>(Modules::listMissions.size()))
        PictureOps::Set(panel->Find("IconMissions"), Modules::listMissions[static_cast<size_t>(item)].icon);
    GameObject* outer = panel->Find("TextMissions");
    GameObject* label = outer ? outer->Find("TextMissions") : nullptr;
    char buffer[32];
    // The first number may use 12 bytes and needs at most 11, which leaves room for the slash and
    // another 11 within 32. Three of ten gives "3/10".
    char* end = std::to_chars(buffer, buffer + 12, Modules::runItemMissions).ptr;
    *end++ = '/';
    end = std::to_chars(end, buffer + sizeof buffer, Modules::totalItemMissions).ptr;
    SetLabel(label, std::string_view(buffer, static_cast<size_t>(end - buffer)));
}

void TakeMissionItem() {
    // A marker left on the track after the mission ended changes nothing.
    if (Modules::dataMissionsUse.empty()) return;
    Modules::runItemMissions = SaturatingAdd(Modules::runItemMissions, 1);
    if (Modules::runItemMissions == Modules::totalItemMissions) {
        Modules::newMissions = false;
        // The text is copied and saved as the old mission before it is cleared. It is empty by the
        // time the reward is paid, so further markers are ignored; the reward comes from its own
        // fields, which clearing does not touch.
        Modules::dataMissionsOld = Modules::dataMissionsUse;
        Modules::SaveDataMissionsOld();
        Modules::dataMissionsUse.clear();
        Modules::SaveDataMissions();
        SceneOps::SetActive(Modules::panelMissions, false);
        BonusMissionsChallenge(Modules::indexBonusMissions, "", Modules::totalBonusMissions);
        return;
    }
    UpdateValueMissions();
    SceneOps::SetActive(Modules::panelMissions, true);
}

// ---- Challenges ----------------------------------------------------------------------------------

void ResetChallenge() {
    std::string& challenge = Modules::dataChallengeUse;
    if (challenge.empty() || Modules::listChallenge.empty()) return;
    if (!ValidChallenge(challenge)) {
        LogWarning("missions: the stored challenge \"%.60s\" is not valid; dropped", challenge.c_str());
        challenge.clear();
        Modules::SaveDataChallenge();
        return;
    }
    // `word` and `range` are views into the stored text, so dataChallengeUse must not change until
    // this function is done with them.
    const std::string_view word = Field(challenge, 2);
    Modules::listTextRequire.clear();
    Modules::listTextColect.clear();
    // Letters are appended in play: room for all of them now.
    Modules::listTextColect.reserve(word.size());
    for (char c : word) Modules::listTextRequire.emplace_back(1, c);
    Modules::indexBonusChallenge = Modules::IntParseFast(Field(challenge, 3));
    const std::string_view range = Field(challenge, 4);
    const size_t comma = range.find(',');
    const int lower = Modules::IntParseFast(range.substr(0, comma));
    const int upper = Modules::IntParseFast(range.substr(comma + 1));
    // A range without width, such as "5,5", takes the lower bound directly and does not ask for a
    // random number.
    Modules::totalBonusChallenge = upper > lower ? Random::Range(lower, upper) : lower;
    GrowLetterRow(word.size());
    AutoHide(true);
}

void UpdateValueChallenge() {
    GameObject* content = LetterRowContent();
    GameObject* first = content ? content->Find("Text") : nullptr;
    if (!first) return;
    const size_t need = Modules::listTextRequire.size();
    const size_t have = Modules::listTextColect.size();
    size_t i = 0;
    for (int c = 0; c < content->childCount(); ++c) {
        GameObject* label = content->child(c);
        if (label != first && label->name() != "Letter") continue;
        // With four letters needed, two collected and six labels, the first two get the collected
        // colour, the next two the needed one, and the last two are hidden. Other children of the
        // row are skipped without using up a position.
        const bool used = i < need;
        if (label->activeSelf() != used) label->SetActive(used);
        if (used) {
            SetLabel(label, Modules::listTextRequire[i]);
            if (auto* widget = label->GetComponent<Text>()) widget->color = i < have ? kLetterCollected : kLetterNeeded;
        }
        ++i;
    }
}

void TakeChallengeLetter(std::string_view letter, int index) {
    if (Modules::dataChallengeUse.empty()) return;
    // Positions, not letters: a marker shown for an earlier position is stale.
    if (index != static_cast<int>(Modules::listTextColect.size())) return;
    // The position alone decides whether a pick-up counts. With two letters collected only index 2
    // is accepted, and UpdateValueChallenge then uses just the number of letters held here.
    Modules::listTextColect.emplace_back(letter);
    if (Modules::listTextColect.size() == Modules::listTextRequire.size()) {
        Modules::newChallenge = false;
        // Archive, clear, then reward, in the same order as for a finished mission, so letters
        // still on the track no longer count.
        Modules::dataChallengeOld = Modules::dataChallengeUse;
        Modules::SaveDataChallengeOld();
        Modules::dataChallengeUse.clear();
        Modules::SaveDataChallenge();
        SceneOps::SetActive(Modules::panelChallenge, false);
        BonusMissionsChallenge(Modules::indexBonusChallenge, "", Modules::totalBonusChallenge);
        return;
    }
    UpdateValueChallenge();
    SceneOps::SetActive(Modules::panelChallenge, true);
    if (ChallengeAutoHide* timer = AutoHide(false)) {
        // The pending call is cancelled first so that each letter restarts the full display time.
        // Otherwise the timer of an earlier letter would hide the panel too soon.
        timer->CancelInvoke("AudoHideChallenge");
        timer->Invoke("AudoHideChallenge", kChallengeShowSeconds);
    }
}

// ---- Rewards ----------------------------------------------------------------------------------------

int RoundCoinReward(int valueBonus) {
    // At least 100 coins are paid, so a value of 40 or even a negative one gives 100.
    const long long value = std::max(valueBonus, 100);
    long long hundreds = value / 100;
    const long long rest = value % 100;
    // Rounds to the nearest hundred, with an exact half going to the even one: 150 gives 200, 250
    // also gives 200, and 251 gives 300.
    if (rest > 50 || (rest == 50 && hundreds % 2 == 1)) ++hundreds;
    return static_cast<int>(std::min<long long>(hundreds * 100, INT_MAX));
}

void BonusMissionsChallenge(int indexBonus, std::string_view title, int valueBonus) {
    GameObject* panel = Modules::panelBonus.Get();
    SceneOps::SetActive(Modules::panelBonus, true);
    // The box is the panel's second child, and its own children are found by position: title,
    // icon, amount. Reordering them in the scene would put the values in the wrong places.
    GameObject* box = ChildAt(panel, 1);
    if (GameObject* titleText = ChildAt(box, 0)) {
        if (title.empty()) {
            titleText->SetActive(false);
        } else {
            if (auto* widget = titleText->GetComponent<Text>())
                widget->SetLanguageFont(Modules::indexLanguage, FontRole::titles);
            SetLabel(titleText, title);
        }
    }
    // Only the coin case changes this, so the panel shows the rounded sum that was really added.
    int shown = valueBonus;
    bool rebuildButtons = false;
    // The case numbers follow the order in which FillLists adds the reward icons, so both must
    // change together. An unknown kind adds nothing.
    switch (indexBonus) {
        case 0:
            shown = RoundCoinReward(valueBonus);
            Modules::totalCoin = SaturatingAdd(Modules::totalCoin, shown);
            Modules::SaveCoin();
            break;
        case 1:
            Modules::totalKey = SaturatingAdd(Modules::totalKey, valueBonus);
            Modules::SaveKey();
            break;
        case 2:
            // With a cap of 10, a stock of 8 plus 5 becomes 10, while a stock of 12 stays at 12.
            Modules::totalSkis = CappedAdd(Modules::totalSkis, valueBonus, Modules::maxHoverboard);
            Modules::SaveSkis();
            break;
        case 3:
            Modules::totalHeadStart = CappedAdd(Modules::totalHeadStart, valueBonus, Modules::maxHeadstart);
            Modules::SaveHeadStart();
            rebuildButtons = true;
            break;
        case 4:
            Modules::totalScoreBooster = CappedAdd(Modules::totalScoreBooster, valueBonus, Modules::maxScorebooster);
            Modules::SaveScoreBooster();
            rebuildButtons = true;
            break;
        default: break;
    }
    // The buttons are rebuilt after the new count is stored, and only if the page exists at this
    // moment.
    if (rebuildButtons)
        if (PageMainGame* page = PageMainGame::instance()) page->ReCreateButtonItemBuys();
    if (indexBonus >= 0 && indexBonus < static_cast<int>(Modules::listIconBonus.size()))
        PictureOps::Set(ChildAt(box, 1), Modules::listIconBonus[static_cast<size_t>(indexBonus)]);
    char buffer[16];
    SetLabel(ChildAt(box, 2), TimesText(buffer, shown));
}

// ---- Start-up ---------------------------------------------------------------------------------------

namespace {
// A marker model kept hidden across scene loads; markers take copies of it.
GameObject* Template(GameObject* model) {
    // A missing model stays null and still gets its list entry, so the positions of the others do
    // not shift.
    if (!model) return nullptr;
    model->SetActive(false);
    model->DontDestroyOnLoad();
    return model;
}
}  // namespace

// The kit's mission items, the letters A … Z and the reward icons in kind order.
static void FillLists() {
    // Missions refer to items by position, so the list has to follow the kit's own numbering.
    Modules::listMissions.clear();
    for (int i = 0; i < Kit::MissionItemCount(); ++i) {
        GameObject* model = Template(Kit::BuildMissionItem(i));
        Modules::listMissions.emplace_back(Ref<Asset>(Kit::IconSprite(Kit::MissionItemIcon(i))), ObjectRef(model));
    }
    Modules::listChallenge.clear();
    for (char c = 'A'; c <= 'Z'; ++c) {
        GameObject* model = Template(Kit::BuildLetter(c));
        Modules::listChallenge.emplace_back(std::string(1, c), ObjectRef(model));
    }
    Modules::listIconBonus.clear();
    for (const char* icon : {"reward/coin", "reward/key", "reward/hoverboard", "reward/headStart", "reward/scoreBooster"})
        Modules::listIconBonus.emplace_back(Kit::IconSprite(icon));
}

void Install() {
    // Once per program: the marker templates outlive scene loads.
    if (Modules::listMissions.empty()) FillLists();
    Modules::ResetMissions.Install(&ResetMissions);
    Modules::ResetChallenge.Install(&ResetChallenge);
    Modules::UpdateValueMissions.Install(&UpdateValueMissions);
    Modules::UpdateValueChallenge.Install(&UpdateValueChallenge);
    Modules::EatMissionItem.Install(&TakeMissionItem);
    Modules::EatChallengeLetter.Install(&TakeChallengeLetter);
    Modules::BonusMissionsChallenge.Install(
        [](int kind, std::string_view title, int value) { BonusMissionsChallenge(kind, title, value); });
    // The offers are loaded once but refreshed at every install.
    if (!OffersLoaded()) LoadOffers();
    RefreshOffers();
}

void Uninstall() {
    // Only the hooks are removed. The lists and their hidden templates remain, so a later Install
    // finds them filled and builds nothing twice.
    Modules::ResetMissions.Install(nullptr);
    Modules::ResetChallenge.Install(nullptr);
    Modules::UpdateValueMissions.Install(nullptr);
    Modules::UpdateValueChallenge.Install(nullptr);
    Modules::EatMissionItem.Install(nullptr);
    Modules::EatChallengeLetter.Install(nullptr);
    Modules::BonusMissionsChallenge.Install(nullptr);
}

}  // namespace Missions
