// The text engine: markup, shaping with fallback faces, bidi order, line breaking, atlases.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/text_internal.h"

namespace {

// Checks the text engine from bytes to bitmaps. Most tests go through LayoutOf, which takes the
// engine from TextEngine::Get() and returns a TextLayout whose chars, glyphs and lines refer to
// each other by index: a glyph's cluster points into chars, and a line holds ranges of both. The
// markup and UTF-8 tests also call the parser and decoder directly. The atlas tests take a glyph's
// face and id from a layout and ask the engine for its slot and page at a pixel size.
constexpr uint32_t kWhite = 0xffffffffu;
constexpr uint32_t kLime = 0xff00ff00u;  // 0xAABBGGRR

// A maxWidth of 0 means no wrapping, so lines then end only at newlines.
TextLayout LayoutOf(std::string_view text, int font, float maxWidth = 0, int px = 24) {
    TextSettings settings;
    settings.font = font;
    settings.pixelSize = px;
    settings.maxWidth = maxWidth;
    TextLayout layout;
    TextEngine::Get().Layout(text, settings, layout);
    return layout;
}

// The characters as code points, after recognised tags have been taken out.
std::u32string PlainOf(const TextLayout& layout) { return {layout.chars.begin(), layout.chars.end()}; }

}  // namespace

TEST(Markup, ColourTagsGiveColouredCharactersAndLineBreaks) {
    const TextLayout layout = LayoutOf("Gorgeous moves!\n<color=lime>Let's GO!</color>",
                                       TextEngine::Get().FontForLanguage(0, FontRole::titles));
    EXPECT_EQ(U"Gorgeous moves!\nLet's GO!", PlainOf(layout));
    ASSERT_EQ(2u, layout.lines.size());
    const TextLine& second = layout.lines[1];
    EXPECT_GT(second.baseline, layout.lines[0].baseline);
    // "Let's GO!" has nine characters including the space, and each gives one glyph.
    ASSERT_EQ(9, second.glyphCount);
    for (int g = 0; g < layout.lines[0].glyphCount; ++g)
        EXPECT_EQ(kWhite, layout.glyphs[size_t(g)].rgba) << "glyph " << g;
    // firstGlyph indexes the glyph array of the whole layout, not of the line, so the range has to
    // start from it.
    for (int g = second.firstGlyph; g < second.firstGlyph + second.glyphCount; ++g)
        EXPECT_EQ(kLime, layout.glyphs[size_t(g)].rgba) << "glyph " << g;
    EXPECT_EQ(0, layout.missingGlyphs);
}

TEST(Markup, ParsesHexNestingAndLeavesBrokenTagsAsText) {
    struct Case {
        const char* input;
        const char32_t* plain;
        uint32_t colorOfLastChar;
    };
    // A base alpha below 255 shows that tag colours are combined with it instead of replacing it.
    const uint32_t half = 0x80ffffffu;  // the base: white at alpha 128
    // Colours are packed with red in the low byte. A tag's alpha is multiplied by the base:
    // #00ff0080 gives 128 * 128 / 255, about 64, hence 0x40. Short hex doubles each digit, so #00f
    // is full blue. A closing tag returns to the colour before the matching opening one, which is
    // why d in the nested case is back at the base.
    const Case cases[] = {
        {"<color=#ff0000>R</color>", U"R", 0x80000000u | 0x0000ffu},
        {"<color=#00f>B</color>", U"B", 0x80000000u | 0xff0000u},
        {"<color=#00ff0080>G</color>", U"G", 0x40000000u | 0x00ff00u},
        {"<color=red>a<color=lime>b</color>c</color>d", U"abcd", half},
        {"<color=red>ab", U"ab", 0x80000000u | 0x0000ffu},          // unclosed: stays red
        {"x</color>y", U"xy", half},                                  // stray close is dropped
        {"<color=nosuch>z</color>", U"<color=nosuch>z", half},        // unknown colour: literal
        {"a < b > c", U"a < b > c", half},
        {"<color=#12345>q", U"<color=#12345>q", half},
        {"tab\there\r\n", U"tab here\n", half},
    };
    for (const Case& c : cases) {
        std::vector<char32_t> chars;
        std::vector<uint32_t> colors;
        ParseMarkup(c.input, half, true, chars, colors);
        EXPECT_EQ(std::u32string(c.plain), std::u32string(chars.begin(), chars.end())) << c.input;
        // Both arrays run in parallel, one colour per character, and the index below depends on
        // that.
        ASSERT_EQ(chars.size(), colors.size()) << c.input;
        // Subtracting 1 needs a non-empty result, which each case provides. The loop then steps
        // back over a trailing newline to the last visible character.
        size_t last = chars.size() - 1;
        while (last > 0 && chars[last] == '\n') --last;
        EXPECT_EQ(c.colorOfLastChar, colors[last]) << c.input;
    }
    std::vector<char32_t> chars;
    std::vector<uint32_t> colors;
    // With the flag off, even a well-formed tag is plain text.
    ParseMarkup("<color=red>x</color>", kWhite, false, chars, colors);
    EXPECT_EQ(U"<color=red>x</color>", std::u32string(chars.begin(), chars.end())) << "rich text off";
}

TEST(Utf8, MalformedBytesBecomeReplacementCharacters) {
    std::vector<char32_t> out;
    // The lengths are 1, 2, 3 and 4 bytes, 10 together, so each UTF-8 sequence size is covered
    // once.
    DecodeUtf8(std::string_view("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", 10), out);
    EXPECT_EQ(U"a\u00e9\u20ac\U0001F600", std::u32string(out.begin(), out.end()));
    // The literal is split because a and b are hex digits and would otherwise be read as part of
    // the escape before them. The cut-off pair e2 82 yields two replacements, one per byte. The
    // decoder also replaces the old contents of out, or the earlier characters would show up here.
    DecodeUtf8(std::string_view("\xff" "a\xc3" "b\xe2\x82", 6), out);
    EXPECT_EQ(U"\ufffda\ufffdb\ufffd\ufffd", std::u32string(out.begin(), out.end()));
    // Here each complete but forbidden sequence collapses into a single replacement: two for five
    // bytes.
    DecodeUtf8(std::string_view("\xc0\xaf\xed\xa0\x80", 5), out);  // overlong '/', a surrogate
    EXPECT_EQ(U"\ufffd\ufffd", std::u32string(out.begin(), out.end()));
    std::string back;
    // AppendUtf8 adds to the string it is given, so encoding one character at a time rebuilds the
    // whole text.
    for (char32_t c : std::u32string(U"Tiếng Việt 日本 \U0001F600")) AppendUtf8(c, back);
    EXPECT_EQ("Tiếng Việt 日本 \U0001F600", back);
}

TEST(Fonts, EachCjkLanguageGetsItsOwnRegionalFace) {
    TextEngine& engine = TextEngine::Get();
    struct Case {
        int language;
        const char* family;
    };
    // Chinese, Japanese and Korean share code points whose preferred shapes differ by region, so
    // picking any one CJK face for all three would draw the wrong forms without a missing glyph to
    // reveal it.
    for (Case c : {Case{7, "Noto Sans CJK JP"}, {8, "Noto Sans CJK KR"}, {9, "Noto Sans CJK SC"},
                   {6, "Noto Sans Arabic UI"}, {0, "Noto Sans"}, {1, "Noto Sans"}, {10, "Noto Sans"}}) {
        for (FontRole role : {FontRole::titles, FontRole::descriptions}) {
            const int font = engine.FontForLanguage(c.language, role);
            // Index 0 is the first face of the font's chain, the one tried before any fallback.
            const std::string face = engine.FaceDescription(engine.FontFaceAt(font, 0));
            const std::string expected =
                std::string(c.family) + (role == FontRole::titles ? " Bold" : " Regular");
            EXPECT_EQ(expected, face) << "language " << c.language;
        }
    }
    // An index outside the language list falls back to the font of language 0.
    EXPECT_EQ(engine.FontForLanguage(0, FontRole::titles), engine.FontForLanguage(99, FontRole::titles));
    // Lookup by name and lookup by language give the same id for the same font.
    EXPECT_EQ(engine.FindFont("NotoSansCJKkr-Bold"), engine.FontForLanguage(8, FontRole::titles));
    EXPECT_EQ(-1, engine.FindFont("Comic"));
}

TEST(Shaping, EveryLanguageSampleHasNoMissingGlyphInBothOfItsFonts) {
    // Language names as listed in the language menu, then a line of ordinary text.
    const char* samples[kLanguageCount] = {
        "English: Tap to play, WIN 3 TIMES!",
        "Русский: Нажмите, чтобы играть. Ёж, щука, съешь!",
        "Français: Touchez pour jouer — déjà prêt ? Ça, c'est génial !",
        "Deutsche: Tippen zum Spielen – Größe, Übung, Äpfel.",
        "Español: Toca para jugar. ¡Año niño! ¿Qué tal?",
        "Português: Toque para jogar — ação, coração, você.",
        "عربى: اضغط للعب، واجمع 300 قطعة!",
        "日本語：タップしてプレイ、ゲームを始めよう！",
        "한국어: 탭하여 플레이하세요! 최고 점수",
        "中文：点击开始游戏，继续前进！",
        "Tiếng Việt: Chạm để chơi — rất đẹp, được không?",
    };
    TextEngine& engine = TextEngine::Get();
    for (int language = 0; language < kLanguageCount; ++language) {
        for (FontRole role : {FontRole::titles, FontRole::descriptions}) {
            const TextLayout layout = LayoutOf(samples[language], engine.FontForLanguage(language, role));
            EXPECT_EQ(0, layout.missingGlyphs) << samples[language];
            // Guards against a layout that came back empty, which would pass the other two checks.
            EXPECT_GT(layout.glyphs.size(), 10u);
            // Glyph 0 is the missing-glyph slot of a font, so this tests the ids themselves, apart
            // from the engine's own counter.
            for (const LaidGlyph& g : layout.glyphs) EXPECT_NE(0u, g.glyph) << samples[language];
        }
    }
}

TEST(Shaping, MissingCharactersComeFromTheNextFaceOfTheChain) {
    TextEngine& engine = TextEngine::Get();
    const int latin = engine.FontForLanguage(0, FontRole::descriptions);
    const TextLayout layout = LayoutOf("Go 日本語 عربى", latin);
    EXPECT_EQ(0, layout.missingGlyphs);
    const int sansFace = engine.FontFaceAt(latin, 0);
    bool sawOther = false;
    for (const LaidGlyph& g : layout.glyphs) {
        // Glyphs may stand in visual order, so the character is found through cluster and not
        // through the glyph's position.
        const char32_t c = layout.chars[size_t(g.cluster)];
        if (c == 'G' || c == 'o') {
            EXPECT_EQ(sansFace, g.face);
        }
        // Above the Latin and Arabic ranges in this string, so it picks out the three ideographs.
        if (c >= 0x3000) {
            EXPECT_NE(sansFace, g.face);
            sawOther = true;
        }
        if (c >= 0x600 && c < 0x700) {
            EXPECT_NE(sansFace, g.face);
        }
    }
    // Without this, a layout that had dropped the ideographs would pass the loop unnoticed.
    EXPECT_TRUE(sawOther);
    // A character no face has is drawn as the missing glyph, and counted.
    EXPECT_EQ(1, LayoutOf("a\U0001D11Eb", latin).missingGlyphs);
}

TEST(Shaping, ArabicJoinsAndRunsRightToLeft) {
    TextEngine& engine = TextEngine::Get();
    const int arabic = engine.FontForLanguage(6, FontRole::titles);
    // The word in logical order, so a cluster value indexes it directly.
    const std::u32string word = U"عربى";
    const TextLayout joined = LayoutOf("عربى", arabic);
    ASSERT_EQ(4u, joined.glyphs.size());
    EXPECT_EQ(0, joined.missingGlyphs);
    int contextual = 0;
    for (const LaidGlyph& g : joined.glyphs) {
        std::string letter;
        AppendUtf8(word[size_t(g.cluster)], letter);
        // Laid out alone, a letter has no neighbours to join and gives its isolated form; a
        // different glyph id inside the word proves that joining took place.
        const TextLayout isolated = LayoutOf(letter, arabic);
        ASSERT_EQ(1u, isolated.glyphs.size());
        if (isolated.glyphs[0].glyph != g.glyph) ++contextual;
    }
    // Ain initial, reh final, beh initial, alef maksura final: every letter takes a joined form.
    EXPECT_EQ(4, contextual);
    // Right to left: the first letter is drawn rightmost, the last leftmost.
    for (size_t i = 1; i < joined.glyphs.size(); ++i)
        EXPECT_GT(joined.glyphs[i - 1].cluster, joined.glyphs[i].cluster) << "visual order";
    for (const LaidGlyph& g : joined.glyphs)
        if (g.cluster == 0) {
            // The first letter's right edge, x plus advance, is the right end of the line.
            EXPECT_NEAR(joined.width, g.x + g.advance, 0.01f);
        }

    // Digits inside Arabic stay left to right and sit to the left of the word before them.
    const TextLayout mixed = LayoutOf("العب 123", arabic);
    float xDigit1 = -1, xDigit3 = -1, xFirstLetter = -1;
    for (const LaidGlyph& g : mixed.glyphs) {
        const char32_t c = mixed.chars[size_t(g.cluster)];
        if (c == '1') xDigit1 = g.x;
        if (c == '3') xDigit3 = g.x;
        // Cluster 0 is the first letter typed, which in a right-to-left line is the rightmost
        // glyph, so both digits must lie left of it.
        if (g.cluster == 0) xFirstLetter = g.x;
    }
    EXPECT_LT(xDigit1, xDigit3);
    EXPECT_LT(xDigit3, xFirstLetter);
    // The caret of the first character is at its right edge.
    EXPECT_NEAR(mixed.width, mixed.caretLead[0], 0.01f);
}

TEST(LineBreaking, WrapsAtSpacesBetweenIdeographsAndCutsLongWords) {
    TextEngine& engine = TextEngine::Get();
    const int latin = engine.FontForLanguage(0, FontRole::descriptions);
    // Measuring a real word keeps the limit independent of the font's metrics: 1.3 times its width
    // holds "Gorgeous" but not "Gorgeous moves".
    const float spaceless = LayoutOf("Gorgeous", latin).width;
    const TextLayout words = LayoutOf("Gorgeous moves and more", latin, spaceless * 1.3f);
    ASSERT_GE(words.lines.size(), 2u);
    for (const TextLine& line : words.lines) {
        EXPECT_LE(line.width, spaceless * 1.3f + 0.01f);
        const char32_t first = words.chars[size_t(line.firstChar)];
        EXPECT_NE(U' ', first);
        if (line.firstChar > 0) {
            // The space at a break belongs to neither line's text: the first line ends at 8, the
            // space is character 8 and the next line starts at 9.
            EXPECT_EQ(U' ', words.chars[size_t(line.firstChar - 1)]) << "break at a space";
        }
    }
    EXPECT_EQ(U"Gorgeous", std::u32string(words.chars.begin(), words.chars.begin() + words.lines[0].endChar));

    const int chinese = engine.FontForLanguage(9, FontRole::descriptions);
    // The limit is 108 pixels. At one em of 24 each, four characters take 96 and five would take
    // 120, so the twelve characters fill three lines.
    const TextLayout han = LayoutOf("点击开始游戏，继续前进！", chinese, 24 * 4.5f);
    ASSERT_EQ(3u, han.lines.size());
    for (const TextLine& line : han.lines) {
        EXPECT_LE(line.width, 24 * 4.5f + 0.01f);
        EXPECT_NE(U'，', han.chars[size_t(line.firstChar)]) << "no line starts with a comma";
        EXPECT_NE(U'！', han.chars[size_t(line.firstChar)]);
    }

    // There is no space to break at, so the word itself has to be cut to stay within 60 pixels.
    const TextLayout longWord = LayoutOf("Supercalifragilistic", latin, 60);
    ASSERT_GE(longWord.lines.size(), 3u);
    int chars = 0;
    for (const TextLine& line : longWord.lines) {
        EXPECT_LE(line.width, 60.01f);
        EXPECT_GT(line.glyphCount, 0);
        // No separator is swallowed when a word is cut, so the line ranges must add up to all 20
        // letters.
        chars += line.endChar - line.firstChar;
    }
    EXPECT_EQ(20, chars) << "no character lost or doubled";

    // Even a line too narrow for one glyph still shows every glyph, one per line.
    EXPECT_EQ(3u, LayoutOf("WWW", latin, 1).lines.size());
    // Empty text and empty paragraphs keep their lines.
    EXPECT_EQ(1u, LayoutOf("", latin).lines.size());
    // The newline pair encloses an empty paragraph, which counts as a line between a and b.
    EXPECT_EQ(3u, LayoutOf("a\n\nb", latin).lines.size());
}

TEST(Atlas, GlyphsRasteriseOnceIntoAnR8PagePerPixelSize) {
    TextEngine& engine = TextEngine::Get();
    const int latin = engine.FontForLanguage(0, FontRole::titles);
    const TextLayout a = LayoutOf("Hello", latin, 0, 19);
    // Kept as a copy, so it can still be compared after further glyphs have been requested.
    const GlyphSlot h1 = engine.Glyph(a.glyphs[0].face, a.glyphs[0].glyph, 19);
    // Read after the first request, so glyphs that were already cached or rasterised earlier do
    // not affect the comparison.
    const int rasterised = engine.glyphsRasterised();
    const GlyphSlot h2 = engine.Glyph(a.glyphs[0].face, a.glyphs[0].glyph, 19);
    EXPECT_EQ(rasterised, engine.glyphsRasterised()) << "cached";
    EXPECT_EQ(h1.page, h2.page);
    EXPECT_EQ(h1.x, h2.x);
    ASSERT_GE(h1.page, 0);
    // The pixel size is part of the cache key: the same face and glyph at 41 gets its own bitmap
    // on a page of that size.
    const GlyphSlot big = engine.Glyph(a.glyphs[0].face, a.glyphs[0].glyph, 41);
    ASSERT_GE(big.page, 0);
    EXPECT_NE(h1.page, big.page) << "one atlas per size";
    EXPECT_EQ(19, engine.Page(h1.page).pixelSize);
    EXPECT_GT(big.height, h1.height);
    // The glyph's pixels are in the page: 'H' has ink.
    const AtlasPage& page = engine.Page(h1.page);
    // Pages hold one coverage byte per pixel in row order, so y * width + x finds a pixel, and
    // values above 128 count as ink.
    int ink = 0;
    for (int y = h1.y; y < h1.y + h1.height; ++y)
        for (int x = h1.x; x < h1.x + h1.width; ++x) ink += page.pixels[size_t(y * page.width + x)] > 128;
    // The two stems of an H cross nearly every row, so more than two inked pixels per row is a low
    // bar: a height of 14 needs over 28.
    EXPECT_GT(ink, h1.height * 2);
    // A space has no bitmap.
    const TextLayout space = LayoutOf(" ", latin, 0, 19);
    // A page of -1 marks a glyph with nothing to draw, so page must be checked before it is used
    // as an index.
    EXPECT_EQ(-1, engine.Glyph(space.glyphs[0].face, space.glyphs[0].glyph, 19).page);
}

TEST(Atlas, AFullPageOpensAnotherOfTheSameSize) {
    TextEngine& engine = TextEngine::Get();
    const int chinese = engine.FontForLanguage(9, FontRole::descriptions);
    std::string many;
    // 900 consecutive ideographs, U+4E00 to U+5183, are all different, so none is served from a
    // slot made for another.
    for (char32_t c = 0x4e00; c < 0x4e00 + 900; ++c) AppendUtf8(c, many);
    const TextLayout layout = LayoutOf(many, chinese, 0, 22);
    int first = -1, last = -1;
    for (const LaidGlyph& g : layout.glyphs) {
        const GlyphSlot& slot = engine.Glyph(g.face, g.glyph, 22);
        ASSERT_GE(slot.page, 0);
        EXPECT_EQ(22, engine.Page(slot.page).pixelSize);
        // A slot must end within its page, also for the glyphs placed just before the page runs
        // full.
        EXPECT_LE(slot.x + slot.width, engine.Page(slot.page).width);
        EXPECT_LE(slot.y + slot.height, engine.Page(slot.page).height);
        if (first < 0) first = slot.page;
        last = slot.page;
    }
    // Different pages for the first and last glyph show that a second page was opened, and the
    // size check in the loop shows that it too is for 22 pixels.
    EXPECT_NE(first, last);
}
