// Every text drawn with the fonts of its language: no missing glyph, Arabic joined and right
// to left, Chinese, Japanese and Korean in their own regional faces.
#include <gtest/gtest.h>

#include "game/ui/AllLanguages.h"
#include "text_probe.h"

namespace {
std::vector<std::pair<std::string, const LangTexts*>> AllTexts() {
    std::vector<std::pair<std::string, const LangTexts*>> all;
    for (std::string_view key : AllLanguages::KeyNames()) all.emplace_back(std::string(key), AllLanguages::FindKey(key));
    for (std::string_view key : AllLanguages::CardKeyNames())
        for (const LangTexts& card : *AllLanguages::FindCards(key)) all.emplace_back(std::string(key), &card);
    return all;
}
}  // namespace

TEST(Glyphs, EveryTextHasEveryGlyphInBothFontsOfItsLanguage) {
    for (const auto& [name, texts] : AllTexts())
        for (int language = 0; language < kLanguageCount; ++language)
            for (bool titles : {true, false}) {
                const TextProbe probe = ProbeText((*texts)[size_t(language)], language, titles);
                EXPECT_EQ(0, probe.missingGlyphs) << AllLanguages::listLangShort[size_t(language)] << " " << name
                                                  << (titles ? " (titles)" : " (descriptions)");
                EXPECT_GT(probe.glyphs, 0) << name;
            }
    // The language list writes each name in its own language's titles font.
    for (int language = 0; language < kLanguageCount; ++language)
        EXPECT_EQ(0, ProbeText(AllLanguages::listLanguage[size_t(language)], language, true).missingGlyphs);
}

TEST(Glyphs, ArabicIsJoinedAndRunsRightToLeft) {
    for (const LangTexts* key : {&AllLanguages::menuPlay, &AllLanguages::menuShop, &AllLanguages::menuSetting,
                                 &AllLanguages::menuLanguage}) {
        const std::string& arabic = (*key)[6];
        const TextProbe probe = ProbeText(arabic, 6, true, true);
        EXPECT_TRUE(probe.clustersFallRightToLeft) << arabic;
        EXPECT_FALSE(probe.clustersFallLeftToRight) << arabic;
        EXPECT_GE(probe.joinedForms * 3, probe.glyphs) << arabic << ": the joining letters take their joined forms";
        for (const std::string& face : probe.faces) EXPECT_EQ("Noto Sans Arabic UI Bold", face) << arabic;
    }
    // English stays left to right.
    EXPECT_TRUE(ProbeText(AllLanguages::menuSetting[0], 0, true).clustersFallLeftToRight);
}

TEST(Glyphs, ChineseJapaneseAndKoreanUseTheirRegionalFaces) {
    struct Case { int language; const char* family; };
    for (Case c : {Case{7, "Noto Sans CJK JP"}, {8, "Noto Sans CJK KR"}, {9, "Noto Sans CJK SC"}}) {
        // The shared ideographs differ in shape by region: 設定 / 设置 must come from the region's face.
        for (const LangTexts* key : {&AllLanguages::menuSetting, &AllLanguages::shopChestBox, &AllLanguages::notifiContent}) {
            const TextProbe probe = ProbeText((*key)[size_t(c.language)], c.language, false);
            for (const std::string& face : probe.faces) EXPECT_EQ(std::string(c.family) + " Regular", face) << c.language;
        }
    }
}
