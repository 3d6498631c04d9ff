/*
 * Builds the text tables in layers and looks texts up in them. Construct first puts English in
 * every language's column, then LoadTextFiles lets ApplyFile overwrite the columns with usable
 * file entries, and last the composed rows and the invitation bonus are written. The static
 * initialiser kConstructed runs this once, and a registered state reset runs it again. Text and
 * Card then read the column that CurrentIndex picks.
 */
#include "game/ui/AllLanguages.h"

#include "game/state/Modules.h"

namespace {

// Must equal the position of "VN" in listLangShort, since Construct uses it to pick the Vietnamese
// wording of the composed rows.
constexpr int kVietnamese = 10;

// English texts of the card keys, the fallback of every language.
const std::vector<std::string> kHeroInfoHero = {
    "Name: Max\nMale\nEuropian\n14 years old\nHeight: 145 cm\nWeight: 45 kg\nHobbies: Parkour",
    "Name: Tom\nMale\nEuropian\n14 years old\nHeight: 145 cm\nWeight: 45 kg\nHobbies: Talk",
    "Name: Finn\nMale\nEuropian\n14 years old\nHeight: 145 cm\nWeight: 45 kg\nHobbies: Parkour",
    "Name: Stella\nFemale\nHispanic\n13 years old\nHeight: 140 cm\nWeight: 40 kg\nHobbies: Dancing",
    "Name: Tadita\nFemale\nNative American\n13 years old\nHeight: 148 cm\nWeight: 43 kg\nHobbies: Running",
    "Name: Akio\nMale\nJapanese\n14 years old\nHeight: 138 cm\nWeight: 38 kg\nHobbies: Martial Arts",
    "Name: Runubis\nOrigin Egypt\nHeight: 150 cm\nWeight: 48 kg\nHobbies: Mystical Adventures",
    "Name: Rock Star\nAmerican\nHeight: 140 cm\nWeight: 40 kg\nHobbies: Rock music",
    "Name: Kiki\nAmerican\nHeight: 145 cm\nWeight: 42 kg\nHobbies: Loves to Party",
};
// The number of cards here is binding for the files: with ten cards, a language's list of nine or
// eleven is rejected whole.
const std::vector<std::string> kHeroInfoHoverboard = {
    "Tourister 2000\nLength: 75 cm\nWidth: 24 cm\nWeight: 2.0 kg",
    "Outspace SL\nLength: 70 cm\nWidth: 22 cm\nWeight: 2.5 kg",
    "Splitex G Force\nLength: 65 cm\nWidth: 20 cm\nWeight: 1.5 kg",
    "Speedster\nLength: 80 cm\nWidth: 26 cm\nWeight: 2.2 kg",
    "Impedus Magnus\nLength: 82 cm\nWidth: 30 cm\nWeight: 2.5 kg",
    "Hunny Bunny\nLength: 78 cm\nWidth: 25 cm\nWeight: 1.8 kg",
    "Rock Guitar\nLength: 88 cm\nWidth: 23 cm\nWeight: 2.1 kg",
    "Gold Wings of Horus\nLength: 80 cm\nWidth: 28 cm\nWeight: 0.5 kg",
    "Kareta\nLength: 75 cm\nWidth: 40 cm\nWeight: 3.5 kg",
    "Turbo GX Sport\nLength: 80 cm\nWidth: 50 cm\nWeight: 3.8 kg",
};
const std::vector<std::string> kShopPackage = {"SMALL PACKAGE", "BIG PACKAGE", "LAVISH PACKAGE"};
const std::vector<std::string> kOtherNameItemBonus = {"COIN PACKAGE", "KEY PACKAGE", "HOVERBOARD",
                                                      "HEADSTART", "SCOREBOOSTER"};
const std::vector<std::string> kOtherInfoItemBonus = {
    "You can use it to shop for items and upgrades.", "Helps you revive when you crash.",
    "Double-click to use when you are running.", "Lets you use HOVERBIKE at any time.",
    "Boost your score on the go."};

// Filling every column is what makes the fallback work: a column that no file overwrites still
// holds English.
LangTexts AllSame(const std::string& text) {
    LangTexts texts;
    texts.fill(text);
    return texts;
}

// The card index is the outer one and the language the inner one, so three package names become
// three rows of eleven equal texts.
LangCards Cards(const std::vector<std::string>& english) {
    LangCards cards;
    cards.reserve(english.size());
    for (const std::string& text : english) cards.push_back(AllSame(text));
    return cards;
}

// Card returns a reference, so its "" needs an object that outlives the call.
const std::string kEmpty;
constexpr std::string_view kCoinsPlaceholder = "{coins}";

// Rows built here from the title; a file's entry for them is ignored.
bool IsComposed(std::string_view key) {
    // These four names are the 4 that LoadTextFiles subtracts, so both change together.
    // menuNoteInvite is not among them because its wording does come from the files.
    return key == "menuInforDetail" || key == "menuInforStart" || key == "menuInforEnd" || key == "notifiTitle";
}

// What one language's file did not give.
struct FileReport {
    std::vector<std::string_view> missing;  // entries that stay English
    int unknown = 0;                        // names that are no key of the table
};

// Takes the texts of language `index` from `file` (an object), leaving English where an entry
// is missing, empty, of the wrong kind or, for a card key, of the wrong card count.
void ApplyFile(const Json& file, size_t index, FileReport& report) {
    for (std::string_view name : AllLanguages::KeyNames()) {
        if (IsComposed(name)) continue;
        const auto entry = file.find(name);
        // The type test comes before get_ref, which needs a string. An invitation text without
        // "{coins}" is refused because Construct replaces the placeholder without testing that it
        // was found.
        const bool usable = entry != file.end() && entry->is_string() && !entry->get_ref<const std::string&>().empty() &&
                            (name != "menuNoteInvite" ||
                             entry->get_ref<const std::string&>().find(kCoinsPlaceholder) != std::string::npos);
        if (usable) (*AllLanguages::FindKey(name))[index] = entry->get<std::string>();
        else report.missing.push_back(name);
    }
    for (std::string_view name : AllLanguages::CardKeyNames()) {
        LangCards& cards = *AllLanguages::FindCards(name);
        const auto entry = file.find(name);
        // A card list is taken whole or not at all: one blank or non-string card keeps the entire
        // list English, so a language never mixes the two within a key.
        bool usable = entry != file.end() && entry->is_array() && entry->size() == cards.size();
        for (size_t c = 0; usable && c < cards.size(); ++c)
            usable = (*entry)[c].is_string() && !(*entry)[c].get_ref<const std::string&>().empty();
        if (!usable) {
            report.missing.push_back(name);
            continue;
        }
        for (size_t c = 0; c < cards.size(); ++c) cards[c][index] = (*entry)[c].get<std::string>();
    }
    // A composed name in a file is skipped above but is still found by FindKey, so it counts
    // neither as missing nor as unknown.
    for (const auto& [name, value] : file.items())
        if (!AllLanguages::FindKey(name) && !AllLanguages::FindCards(name)) ++report.unknown;
}

// Reads every language's file; returns the number of entries left in English.
int LoadTextFiles(const std::string& folder) {
    int fallbacks = 0;
    // The count for a file that gives nothing, equal to what ApplyFile would report for an empty
    // object.
    const int entries = static_cast<int>(AllLanguages::KeyNames().size() + AllLanguages::CardKeyNames().size()) - 4;
    // The position of the code is the column written. EN.json is read too, but it changes column 0
    // only; gaps in other languages keep the built-in English.
    for (size_t i = 0; i < AllLanguages::listLangShort.size(); ++i) {
        const std::string path = folder + "/" + AllLanguages::listLangShort[i] + ".json";
        const Json file = ReadJsonFile(path);  // logs a missing or malformed file itself
        if (!file.is_object()) {
            if (!file.is_null()) LogError("texts: %s is not an object of texts; it shows in English", path.c_str());
            fallbacks += entries;
            continue;
        }
        FileReport report;
        ApplyFile(file, i, report);
        fallbacks += static_cast<int>(report.missing.size());
        if (report.missing.empty() && report.unknown == 0) continue;
        std::string names;
        // Names at most five entries to keep the log line short; seven missing ones show five and
        // then "...".
        for (size_t m = 0; m < report.missing.size() && m < 5; ++m) names += (m ? ", " : "") + std::string(report.missing[m]);
        if (report.missing.size() > 5) names += ", ...";
        LogWarning("texts: %s lacks %zu usable entries (%s), shown in English; %d unknown names ignored", path.c_str(),
                   report.missing.size(), names.c_str(), report.unknown);
    }
    return fallbacks;
}

// Built before main so that every page finds its texts; Construct() may rebuild them (tests).
[[maybe_unused]] const bool kConstructed = (AllLanguages::Construct(), true);
// The tables go back to their start with every other module's state (registered icons, fonts).
[[maybe_unused]] const bool kResetRegistered = (StateResets::Register("AllLanguages", [] { AllLanguages::Construct(); }), true);

}  // namespace

// The steps depend on their order: the codes must be set before the files are looked up, and
// English must be in place before the files overwrite it. Icons and fonts are emptied here and not
// refilled.
int AllLanguages::Construct(const std::string& textsFolder) {
    gameName = "Trolvane - Multiplayer Runner";
    listIconLang.clear();
    listFontLangA.clear();
    listFontLangB.clear();
    listSupport.assign(kLanguageCount, true);
    listLanguage = {"English", "Русский", "Français", "Deutsche", "Español", "Português",
                    "عربى", "日本語", "한국어", "中文", "Tiếng Việt"};
    listLangShort = {"EN", "RU", "FR", "DE", "ES", "PT", "SA", "JP", "KR", "CN", "VN"};

// Also undoes the previous run: menuNoteInvite gets its "{coins}" back, which the replacement
// below needs on a rebuild.
#define TRV_FILL_TEXT_KEY(key, english) key = AllSame(english);
    TROLVANE_TEXT_KEYS(TRV_FILL_TEXT_KEY)
#undef TRV_FILL_TEXT_KEY

    heroInfoHero = Cards(kHeroInfoHero);
    heroInfoHoverboard = Cards(kHeroInfoHoverboard);
    shopPackage = Cards(kShopPackage);
    otherNameItemBonus = Cards(kOtherNameItemBonus);
    otherInfoItemBonus = Cards(kOtherInfoItemBonus);

    const int fallbacks = LoadTextFiles(textsFolder);

    // Rows composed around the title and the invitation bonus.
    const std::string bonus = std::to_string(Modules::coinBonusInvite);
    for (int i = 0; i < kLanguageCount; ++i) {
        const bool vietnamese = i == kVietnamese;
        menuInforDetail[i] = gameName + (vietnamese ? " rat vui. hap dan, mot the loai tro choi chay vo han."
                                                    : " is a fun, addicting, endless running game.");
        menuInforEnd[i] = vietnamese ? "diem, trong tro choi " + gameName + ", con ban thi sao?"
                                     : "points, in " + gameName + ", what about you?";
        menuInforStart[i] = vietnamese ? "Toi dat duoc" : "I scored";
        notifiTitle[i] = gameName;
        std::string& invite = menuNoteInvite[i];
        // The placeholder is present in each column, from the English default or from a file entry
        // that ApplyFile checked. With a bonus of 500, "({coins} coins/ friend)" becomes "(500
        // coins/ friend)"; only the first occurrence is replaced.
        invite.replace(invite.find(kCoinsPlaceholder), kCoinsPlaceholder.size(), bonus);
    }
    return fallbacks;
}

int AllLanguages::CurrentIndex() {
    // An index of -1 or 11 gives 0, so Text and Card can subscript without a check of their own.
    const int index = Modules::indexLanguage;
    return index >= 0 && index < kLanguageCount ? index : 0;
}

const std::string& AllLanguages::Text(const LangTexts& key) { return key[static_cast<size_t>(CurrentIndex())]; }

const std::string& AllLanguages::Card(const LangCards& key, int card) {
    // The sign is tested first, because a negative card cast to size_t would turn into a huge
    // number.
    if (card < 0 || static_cast<size_t>(card) >= key.size()) return kEmpty;
    return key[static_cast<size_t>(card)][static_cast<size_t>(CurrentIndex())];
}

LangTexts* AllLanguages::FindKey(std::string_view name) {
// Expands to one comparison per key, tried in list order. The pointer leads to the live table,
// which is how ApplyFile writes through it.
#define TRV_FIND_TEXT_KEY(key, english) \
    if (name == #key) return &key;
    TROLVANE_TEXT_KEYS(TRV_FIND_TEXT_KEY)
#undef TRV_FIND_TEXT_KEY
    return nullptr;
}

LangCards* AllLanguages::FindCards(std::string_view name) {
#define TRV_FIND_CARD_KEY(key) \
    if (name == #key) return &key;
    TROLVANE_CARD_KEYS(TRV_FIND_CARD_KEY)
#undef TRV_FIND_CARD_KEY
    return nullptr;
}

std::vector<std::string_view> AllLanguages::KeyNames() {
    // The views refer to string literals, so they stay valid after the returned vector is gone;
    // FileReport relies on that.
    return {
#define TRV_NAME_TEXT_KEY(key, english) #key,
        TROLVANE_TEXT_KEYS(TRV_NAME_TEXT_KEY)
#undef TRV_NAME_TEXT_KEY
    };
}

std::vector<std::string_view> AllLanguages::CardKeyNames() {
    return {
#define TRV_NAME_CARD_KEY(key) #key,
        TROLVANE_CARD_KEYS(TRV_NAME_CARD_KEY)
#undef TRV_NAME_CARD_KEY
    };
}

int AllLanguages::IndexOfShort(std::string_view code) {
    // The match is exact, case included: "VN" gives 10 and "vn" gives -1.
    for (size_t i = 0; i < listLangShort.size(); ++i)
        if (listLangShort[i] == code) return static_cast<int>(i);
    return -1;
}
