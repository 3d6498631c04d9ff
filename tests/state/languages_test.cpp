// The localisation table's structure and the language-to-country table.

#include "game/online/ToCountryCode.h"
#include "state_fixture.h"

namespace {

// Checks the texts that AllLanguages holds and the separate lookup from a language name to a
// country code. The Languages tests use the state fixture because they write shared static state:
// the language index, one table row and the invitation bonus. Text and Card read the row of the
// current language, so a test sets Modules::indexLanguage before it reads. The country code test
// needs no fixture, as ToCountryCode works from its argument.
class Languages : public StateTest {};

TEST_F(Languages, TheTableHasEveryKeyInElevenLanguages) {
    EXPECT_EQ(137u, AllLanguages::KeyNames().size());
    for (std::string_view name : AllLanguages::KeyNames()) {
        const LangTexts* key = AllLanguages::FindKey(name);
        // ASSERT, not EXPECT: the loop below dereferences the pointer, so a listed name without
        // its table has to stop the test here.
        ASSERT_NE(nullptr, key) << name;
        for (const std::string& text : *key) EXPECT_FALSE(text.empty()) << name;
    }
    struct Cards { const char* key; size_t count; };
    // The first entry names its type so that the compiler can deduce the list; the bare braces
    // after it then convert to Cards.
    for (Cards c : {Cards{"heroInfoHero", 9}, {"heroInfoHoverboard", 10}, {"shopPackage", 3},
                    {"otherNameItemBonus", 5}, {"otherInfoItemBonus", 5}}) {
        const LangCards* cards = AllLanguages::FindCards(c.key);
        ASSERT_NE(nullptr, cards) << c.key;
        EXPECT_EQ(c.count, cards->size()) << c.key;
        for (const LangTexts& card : *cards)
            for (const std::string& text : card) EXPECT_FALSE(text.empty()) << c.key;
    }
    EXPECT_EQ(nullptr, AllLanguages::FindKey("noSuchKey"));
}

TEST_F(Languages, LanguagesAreListedInTheirFixedOrder) {
    // The position in this list is the number kept in indexLanguage (2 is French, 10 Vietnamese),
    // so reordering it would switch players to another language.
    EXPECT_EQ((std::vector<std::string>{"EN", "RU", "FR", "DE", "ES", "PT", "SA", "JP", "KR", "CN", "VN"}),
              AllLanguages::listLangShort);
    EXPECT_EQ(11u, AllLanguages::listLanguage.size());
    EXPECT_EQ("Tiếng Việt", AllLanguages::listLanguage[10]);
    EXPECT_EQ(std::vector<bool>(11, true), AllLanguages::listSupport);
    EXPECT_EQ(6, AllLanguages::IndexOfShort("SA"));
    EXPECT_EQ(-1, AllLanguages::IndexOfShort("US"));
}

TEST_F(Languages, TextsFollowTheCurrentLanguage) {
    AllLanguages::menuPlay[2] = "JOUER";
    struct Case { int index; const char* play; const char* start; };
    // Index 11 is one past the last row and -1 is below the first; both must read row 0. Index 2
    // has its own play text but the English start text.
    for (Case c : {Case{0, "PLAY", "I scored"}, {2, "JOUER", "I scored"}, {10, "CHƠI", "Toi dat duoc"},
                   {11, "PLAY", "I scored"}, {-1, "PLAY", "I scored"}}) {  // out of range: English
        Modules::indexLanguage = c.index;
        EXPECT_EQ(c.play, AllLanguages::Text(AllLanguages::menuPlay)) << c.index;
        EXPECT_EQ(c.start, AllLanguages::Text(AllLanguages::menuInforStart)) << c.index;
    }
    Modules::indexLanguage = 0;
    EXPECT_EQ("HOVERBOARD", AllLanguages::Card(AllLanguages::otherNameItemBonus, 2));
    // The table has five cards, so 5 is one past the end and gives an empty text instead of a read
    // out of bounds.
    EXPECT_EQ("", AllLanguages::Card(AllLanguages::otherNameItemBonus, 5));
}

TEST_F(Languages, ComposedRowsCarryTheTitleAndTheInvitationBonus) {
    const std::string title = "Trolvane - Multiplayer Runner";
    EXPECT_EQ(title + " is a fun, addicting, endless running game.", AllLanguages::menuInforDetail[0]);
    EXPECT_EQ(title + " rat vui. hap dan, mot the loai tro choi chay vo han.", AllLanguages::menuInforDetail[10]);
    EXPECT_EQ("points, in " + title + ", what about you?", AllLanguages::menuInforEnd[9]);
    EXPECT_EQ("diem, trong tro choi " + title + ", con ban thi sao?", AllLanguages::menuInforEnd[10]);
    LangTexts everyLanguage;
    everyLanguage.fill(title);
    EXPECT_EQ(everyLanguage, AllLanguages::notifiTitle);
    EXPECT_EQ("Send out invitations to your friends <color=green>(300 coins/ friend)</color>. The more friends you "
              "invite, the more coins you will get.",
              AllLanguages::menuNoteInvite[0]);
    Modules::coinBonusInvite = 450;
    // The amount is written into the rows as text, so a new coinBonusInvite shows after Construct
    // has composed them again.
    AllLanguages::Construct();
    EXPECT_NE(std::string::npos, AllLanguages::menuNoteInvite[0].find("(450 coins/ friend)"));
    EXPECT_NE(std::string::npos, AllLanguages::menuNoteInvite[5].find("(450 moedas por amigo)"));
}

TEST(CountryCode, TheLanguageTableHas43EntriesAndKeepsItsOddCodes) {
    EXPECT_EQ(43u, CountryCodeTable().size());
    struct Case { const char* language; const char* code; };
    // The match is exact, including case: "english" finds nothing. A failed lookup gives the text
    // "Null", not a null pointer.
    for (Case c : {Case{"English", "US"}, {"Czech", "HK"}, {"Faroese", "FU"}, {"Bulgarian", "BJ"}, {"Greek", "JR"},
                   {"Serbo-Croatian", "SP"}, {"Basque", "US"}, {"Dutch", "BE"}, {"Chinese (traditional)", "CN"},
                   {"Vietnamese", "VN"}, {"Arabic", "SA"}, {"Unknown", "Null"}, {"Klingon", "Null"}, {"", "Null"},
                   {"english", "Null"}})
        EXPECT_EQ(c.code, ToCountryCode(c.language)) << c.language;
}

}  // namespace
