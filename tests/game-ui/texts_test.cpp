// Every text of the table in every language: present, translated, in its own script, with the
// markup, numbers and placeholders of the English; and the fallbacks of broken text files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <utility>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "game/state/Modules.h"
#include "game/ui/AllLanguages.h"
#include "temp_dir.h"

namespace {

// One text of the table: a key, or a card of a card key.
struct Entry {
    std::string name;
    const LangTexts* texts;
};

// Single texts come first, then the cards of each card key, named like "shopPackage#0". The
// pointers lead into the tables of AllLanguages, so a later Construct changes what they show; a
// test that needs the old texts has to copy the strings first.
std::vector<Entry> Entries() {
    std::vector<Entry> entries;
    for (std::string_view key : AllLanguages::KeyNames()) entries.push_back({std::string(key), AllLanguages::FindKey(key)});
    for (std::string_view key : AllLanguages::CardKeyNames()) {
        const LangCards& cards = *AllLanguages::FindCards(key);
        for (size_t c = 0; c < cards.size(); ++c) entries.push_back({std::string(key) + "#" + std::to_string(c), &cards[c]});
    }
    return entries;
}

// These four rows are built by the game and not read from the text files, so the translation check
// skips them and the fallback count leaves them out.
bool IsComposed(const std::string& name) {
    return name == "menuInforDetail" || name == "menuInforStart" || name == "menuInforEnd" || name == "notifiTitle";
}

std::u32string Decode(const std::string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The first byte gives the length of the sequence, and 0x7f >> n keeps the bits of it that
        // belong to the character. "И" is D0 98: n is 2, 0xd0 & 0x1f is 0x10, and shifted by 6
        // with 0x18 added that makes 0x418.
        const int n = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
        char32_t cp = n == 1 ? c : c & (0x7f >> n);
        // The bound on s.size() keeps a sequence cut off at the end of the text from reading past
        // it.
        for (int k = 1; k < n && i + static_cast<size_t>(k) < s.size(); ++k) cp = cp << 6 | (s[i + static_cast<size_t>(k)] & 0x3f);
        out.push_back(cp);
        i += static_cast<size_t>(n);
    }
    return out;
}

// The colour tags of a text in order, and the text without them.
std::vector<std::string> Tags(const std::string& s) {
    std::vector<std::string> tags;
    for (size_t at = s.find('<'); at != std::string::npos; at = s.find('<', at + 1)) {
        // A '<' with no '>' after it ends the search. Other tags, such as <b>, are passed over and
        // stay in the text.
        const size_t end = s.find('>', at);
        if (end == std::string::npos) break;
        const std::string tag = s.substr(at, end - at + 1);
        if (tag.rfind("<color=", 0) == 0 || tag == "</color>") tags.push_back(tag);
    }
    return tags;
}
std::string WithoutTags(std::string s) {
    // The tags are collected before the first erase and removed in the same order, so each find
    // hits a tag that is still there. Without this step, digits in a colour value would count as
    // numbers and the word "color" as Latin letters.
    for (const std::string& tag : Tags(s)) s.erase(s.find(tag), tag.size());
    return s;
}
// Runs of characters that pass `test` ("2,0 kg" has the numbers 2 and 0).
template <class Test>
std::vector<std::string> Runs(const std::string& s, Test test) {
    std::vector<std::string> runs;
    std::string run;
    // The added zero character ends a run that reaches the end of the text; it never passes
    // itself, because of the check on c. The cast to unsigned char keeps the bytes of non-ASCII
    // letters in the range that isdigit accepts.
    for (char c : s + '\0') {
        if (c && test(static_cast<unsigned char>(c))) run += c;
        else if (!run.empty()) runs.push_back(std::exchange(run, ""));
    }
    return runs;
}
// Numbers stay strings of digits and are compared as such, so "05" is not the same number as "5".
std::vector<std::string> Numbers(const std::string& s) { return Runs(WithoutTags(s), [](int c) { return std::isdigit(c); }); }

bool InRange(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

// Whether a text has a letter of its language's script.
bool HasLettersOfItsScript(int language, const std::string& text) {
    // One letter of the right script is enough, so a foreign name inside a translated text does no
    // harm. The tags go first, or their Latin letters would pass for a translation.
    const std::u32string s = Decode(WithoutTags(text));
    auto any = [&](auto&& test) { return std::any_of(s.begin(), s.end(), test); };
    switch (language) {
        case 1: return any([](char32_t c) { return InRange(c, 0x400, 0x4ff); });
        case 6: return any([](char32_t c) { return InRange(c, 0x600, 0x6ff); });
        // Japanese passes with kana or with Chinese characters, because a short title may have no
        // kana at all.
        case 7: return any([](char32_t c) { return InRange(c, 0x3040, 0x30ff) || InRange(c, 0x4e00, 0x9fff); });
        case 8: return any([](char32_t c) { return InRange(c, 0xac00, 0xd7af); });
        case 9: return any([](char32_t c) { return InRange(c, 0x4e00, 0x9fff); });
        case 10: {
            // Letters with Vietnamese marks are spread over several Unicode blocks: the common
            // ones are listed here and the rest lie in 0x1ea0 to 0x1ef9. One of them is enough.
            static const std::u32string kMarked = U"đĐơƠưƯăĂâÂêÊôÔàÀáÁèÈéÉìÌíÍòÒóÓùÙúÚýÝãÃõÕĩĨũŨ";
            if (any([](char32_t c) { return kMarked.find(c) != std::u32string::npos || InRange(c, 0x1ea0, 0x1ef9); }))
                return true;
            // Vietnamese words that carry no mark at all ("MUA XU": buy coins).
            static const std::vector<std::string> kUnmarked = {"cao", "thua", "xu", "xem", "mua", "video",
                                                                "xe", "bay", "ngay", "sau", "khi"};
            std::string lower;
            for (char c : WithoutTags(text)) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // Reached only when no marked letter was found, so splitting at anything outside a to
            // z cannot cut a Vietnamese word in two. All words must be on the list: "MUA XU"
            // passes, while a single unlisted word fails the text. A text with no such letters has
            // no words and passes.
            for (const std::string& word : Runs(lower, [](int c) { return c >= 'a' && c <= 'z'; }))
                if (std::find(kUnmarked.begin(), kUnmarked.end(), word) == kUnmarked.end()) return false;
            return true;
        }
        // English words pass here as well. For the languages in Latin script it is the comparison
        // with the English text that finds an untranslated entry.
        default: return any([](char32_t c) { return InRange(c, 'A', 'Z') || InRange(c, 'a', 'z') || InRange(c, 0xc0, 0x24f); });
    }
}

// Texts that are the same as English on purpose (see content/texts/GLOSSARY.md).
bool MayEqualEnglish(int language, const std::string& text) {
    struct Allowed { const char* text; std::vector<int> languages; };
    static const Allowed kAllowed[] = {
        {"HOVERBOARD", {2, 3, 4, 5}},  // the loanword is the item's name
        {"JETPACK", {2, 3}},           // the usual word
        {"PAUSE", {2, 3}},             // the same word
        {"MISSIONS", {2}},             // the same word
    };
    // The whole text has to match, with its case and any markup, so "PAUSE" is allowed in French
    // and German but a longer text containing it is not.
    for (const Allowed& a : kAllowed)
        if (text == a.text && std::count(a.languages.begin(), a.languages.end(), language)) return true;
    return false;
}

class Texts : public ::testing::Test {
protected:
    void SetUp() override {
        SetLogQuiet(true);
        // Construct returns how many entries fell back to English. This check is fatal, and
        // googletest then skips the test body, so no test runs on incomplete tables.
        ASSERT_EQ(0, AllLanguages::Construct()) << "every shipped file is complete";
    }
    void TearDown() override {
        // The tables are static and some tests load broken folders into them, so the shipped files
        // are loaded again for whatever runs next.
        AllLanguages::Construct();
        SetLogQuiet(false);
    }
};

}  // namespace

TEST_F(Texts, EveryKeyAndCardHasATextInEveryLanguage) {
    const std::vector<Entry> entries = Entries();
    // 137 single texts and 32 cards of the five card keys make 169. A key or card added to the
    // table needs this sum changed, and `perLanguage` further down too if the number of keys
    // changes.
    EXPECT_EQ(137u + 9 + 10 + 3 + 5 + 5, entries.size());
    for (const Entry& e : entries)
        for (int i = 0; i < kLanguageCount; ++i) EXPECT_FALSE((*e.texts)[size_t(i)].empty()) << e.name << " " << i;
}

TEST_F(Texts, EveryLanguageIsTranslatedInItsOwnScript) {
    for (const Entry& e : Entries()) {
        // The composed rows are in Latin letters in every language, so Russian or Arabic would
        // fail the script check on them.
        if (IsComposed(e.name)) continue;
        const std::string& english = (*e.texts)[0];
        for (int i = 1; i < kLanguageCount; ++i) {
            const std::string& text = (*e.texts)[size_t(i)];
            const std::string& code = AllLanguages::listLangShort[size_t(i)];
            if (text == english) {
                EXPECT_TRUE(MayEqualEnglish(i, text)) << code << " " << e.name << " is still English: " << text;
            }
            EXPECT_TRUE(HasLettersOfItsScript(i, text)) << code << " " << e.name << ": " << text;
        }
    }
}

TEST_F(Texts, MarkupNumbersAndPlaceholdersSurviveTranslation) {
    for (const Entry& e : Entries()) {
        const std::string& english = (*e.texts)[0];
        std::vector<std::string> englishNumbers = Numbers(english);
        // std::includes needs both lists sorted. It also respects repeats: an English text with
        // two 2s needs two in the translation.
        std::sort(englishNumbers.begin(), englishNumbers.end());
        for (int i = 1; i < kLanguageCount; ++i) {
            const std::string& text = (*e.texts)[size_t(i)];
            const std::string where = AllLanguages::listLangShort[size_t(i)] + " " + e.name;
            // Colour values are part of the tags, so a translation cannot swap two parts of
            // different colours, even where its word order would suggest it.
            EXPECT_EQ(Tags(english), Tags(text)) << where << ": the same colour tags in the same order";
            // Every number of the English is there (a translation may add one: "1回").
            std::vector<std::string> numbers = Numbers(text);
            std::sort(numbers.begin(), numbers.end());
            EXPECT_TRUE(std::includes(numbers.begin(), numbers.end(), englishNumbers.begin(), englishNumbers.end()))
                << where << ": " << text;
            if (e.name == "playWinXTimes") {
                EXPECT_EQ(1, std::count(text.begin(), text.end(), '?')) << where;
            }
        }
    }
    // Starts at 0, so English is checked as well. The 5000 has to stand directly between two tags,
    // and {coins} has to be replaced by the 300 in the loaded text.
    for (int i = 0; i < kLanguageCount; ++i) {
        EXPECT_NE(std::string::npos, AllLanguages::playBonusContent[size_t(i)].find(">5000<")) << i;
        EXPECT_NE(std::string::npos, AllLanguages::menuNoteInvite[size_t(i)].find("300")) << i;
        EXPECT_EQ(std::string::npos, AllLanguages::menuNoteInvite[size_t(i)].find("{coins}")) << i;
    }
}

TEST_F(Texts, TheEnglishFileIsTheBuiltInEnglish) {
    // Copies of the strings, since the next Construct overwrites the tables they come from.
    std::vector<std::string> shipped;
    for (const Entry& e : Entries()) shipped.push_back((*e.texts)[0]);
    EXPECT_GT(AllLanguages::Construct(FreshTempDir("texts-none").string()), 0) << "no files: everything in English";
    const std::vector<Entry> entries = Entries();
    // Both lists come from Entries, which gives the same order each time, so position k is the
    // same text in both. Index 7 stands for the languages that have lost their file.
    for (size_t k = 0; k < entries.size(); ++k) {
        EXPECT_EQ(shipped[k], (*entries[k].texts)[0]) << entries[k].name;
        EXPECT_EQ(shipped[k], (*entries[k].texts)[7]) << entries[k].name << " falls back to English";
    }
    // The rows the game keeps exactly as they are.
    EXPECT_EQ("Wait a moment...", AllLanguages::menuWaitMoment[0]);
    EXPECT_EQ("WIN ? TIMES", AllLanguages::playWinXTimes[0]);
    EXPECT_EQ("Trolvane - Multiplayer Runner", AllLanguages::notifiTitle[6]);
}

TEST_F(Texts, ComposedRowsStayAsBuiltInEveryLanguage) {
    const std::string title = "Trolvane - Multiplayer Runner";
    for (int i = 0; i < kLanguageCount; ++i) {
        const bool vietnamese = i == 10;
        EXPECT_EQ(vietnamese ? "Toi dat duoc" : "I scored", AllLanguages::menuInforStart[size_t(i)]);
        EXPECT_EQ(vietnamese ? title + " rat vui. hap dan, mot the loai tro choi chay vo han."
                             : title + " is a fun, addicting, endless running game.",
                  AllLanguages::menuInforDetail[size_t(i)]);
        EXPECT_EQ(title, AllLanguages::notifiTitle[size_t(i)]);
    }
}

TEST_F(Texts, BrokenOrIncompleteFilesFallBackToEnglishEntryByEntry) {
    const auto dir = FreshTempDir("texts-broken");
    const auto shipped = std::filesystem::path(ContentPath("texts"));
    // The four whole files show that a broken neighbour does not stop the others from loading.
    for (const char* code : {"EN", "FR", "DE", "ES"}) std::filesystem::copy(shipped / (std::string(code) + ".json"), dir);
    std::ofstream(dir / "RU.json") << "{ \"menuPlay\": \"ИГРАТЬ\", ";  // cut off
    std::ofstream(dir / "PT.json") << "[\"not\", \"an object\"]";
    // One usable entry among several kinds of bad ones: a number, an empty text, a card list that
    // is too short and an invitation without its {coins}. The unknown key is ignored and adds
    // nothing to the count.
    std::ofstream(dir / "SA.json") << R"({"menuPlay": "العب", "menuShop": 7, "menuHero": "",
        "shopPackage": ["حزمة صغيرة"], "menuNoteInvite": "بلا عدد", "noSuchKey": "x"})";
    // JP, KR, CN, VN: no file at all.
    const int fallbacks = AllLanguages::Construct(dir.string());

    // A card key counts once, however many cards it has, because its list is taken or refused as a
    // whole: 133 single texts and 5 lists make 138.
    const int perLanguage = 137 - 4 + 5;  // the composed rows never come from a file
    // RU, PT and the four languages without a file lose all 138 entries, and SA keeps only
    // menuPlay: 828 + 137 = 965.
    EXPECT_EQ(perLanguage * 6 + (perLanguage - 1), fallbacks);
    EXPECT_EQ("JOUER", AllLanguages::menuPlay[2]) << "whole files still load";
    EXPECT_EQ("PLAY", AllLanguages::menuPlay[1]) << "a cut-off file";
    EXPECT_EQ("PLAY", AllLanguages::menuPlay[5]) << "not an object";
    EXPECT_EQ("العب", AllLanguages::menuPlay[6]) << "a usable entry of a partial file";
    EXPECT_EQ("SHOP", AllLanguages::menuShop[6]) << "a number is no text";
    EXPECT_EQ("CHARACTERS", AllLanguages::menuHero[6]) << "an empty text";
    // The file did have a text for this first card, but the list's length is wrong, so even that
    // card stays English.
    EXPECT_EQ("SMALL PACKAGE", AllLanguages::shopPackage[0][6]) << "a card list of the wrong length";
    EXPECT_NE(std::string::npos, AllLanguages::menuNoteInvite[6].find("(300 coins/ friend)")) << "no {coins}";
    EXPECT_EQ("PLAY", AllLanguages::menuPlay[9]) << "a missing file";
}

TEST_F(Texts, AnUnknownOrOutOfRangeLanguageReadsEnglish) {
    // The valid indexes run from 0 to 10, so -1 and 11 are the nearest values outside them on
    // either side.
    for (int index : {-1, 11, 1000}) {
        Modules::indexLanguage = index;
        EXPECT_EQ("PLAY", AllLanguages::Text(AllLanguages::menuPlay)) << index;
    }
    // -1 is also an index that Text reads as English, so an unknown code needs no special case
    // there.
    EXPECT_EQ(-1, AllLanguages::IndexOfShort("XX"));
    EXPECT_EQ(-1, AllLanguages::IndexOfShort("ru")) << "codes are compared exactly";
    Modules::indexLanguage = 1;
    EXPECT_EQ("ИГРАТЬ", AllLanguages::Text(AllLanguages::menuPlay));
    // The index is static and TearDown does not restore it, so it is set back to English here.
    Modules::indexLanguage = 0;
}
