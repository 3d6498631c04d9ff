// Font faces, fallback chains, shaping (HarfBuzz), bidi ordering (FriBidi), line breaking
// and glyph atlases (FreeType). Everything the layout needs per call lives in buffers that
// are reused, so laying out a text again allocates nothing once they have grown.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <fribidi.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "platform/ui/text_internal.h"

// Turns text into positioned glyphs, and glyphs into atlas cells. Layout() parses markup into
// characters and colours, LayoutChars() splits them at newlines, and ShapeParagraph() gives each
// character a bidi level, face and script, shapes runs of equal values and breaks them into lines.
// Glyph() rasterises a face, glyph and size once and packs it into an atlas page, which
// UploadPages() sends to the renderer. Faces open at first use, and a failure is remembered until
// FontFileArrived() resets the face. The HarfBuzz and FreeType handles of one FontFace must come
// from the same face of the same file, since glyph numbers pass between them.
struct FontFace {
    std::string path;
    std::string family;
    std::string style;
    bool tried = false;
    bool loaded = false;
    bool asked = false;  // a fuller file was asked for (RequestFontFile)
    FT_Face ft = nullptr;
    hb_blob_t* blob = nullptr;
    hb_face_t* hbFace = nullptr;
    hb_font_t* hbFont = nullptr;
    int ftPixelSize = 0;
    int hbPixelSize = 0;
};

namespace {

// One entry per face. The position in kFaceSpecs is the face index used throughout, because the
// constructor fills faces_ in the same order and EnsureFace() reads both with one index.
struct FaceSpec {
    const char* file;  // under a font directory
    const char* family;
    const char* style;
    int indexHint;  // face index in a collection when the names do not match
};

// Debian's Noto fonts. The CJK collection holds one face per region; the face is picked
// by its family name, so a reordered collection still gives the right glyph forms.
constexpr FaceSpec kFaceSpecs[] = {
    {"truetype/noto/NotoSans-Regular.ttf", "Noto Sans", "Regular", 0},
    {"truetype/noto/NotoSans-Bold.ttf", "Noto Sans", "Bold", 0},
    {"truetype/noto/NotoSansArabicUI-Regular.ttf", "Noto Sans Arabic UI", "Regular", 0},
    {"truetype/noto/NotoSansArabicUI-Bold.ttf", "Noto Sans Arabic UI", "Bold", 0},
    {"opentype/noto/NotoSansCJK-Regular.ttc", "Noto Sans CJK JP", "Regular", 0},
    {"opentype/noto/NotoSansCJK-Bold.ttc", "Noto Sans CJK JP", "Bold", 0},
    {"opentype/noto/NotoSansCJK-Regular.ttc", "Noto Sans CJK KR", "Regular", 1},
    {"opentype/noto/NotoSansCJK-Bold.ttc", "Noto Sans CJK KR", "Bold", 1},
    {"opentype/noto/NotoSansCJK-Regular.ttc", "Noto Sans CJK SC", "Regular", 2},
    {"opentype/noto/NotoSansCJK-Bold.ttc", "Noto Sans CJK SC", "Bold", 2},
};
// Must follow the order of kFaceSpecs, since the chains use these values as indices: kJp is 4, the
// fifth entry there.
enum FaceIndex { kSans, kSansBold, kArabic, kArabicBold, kJp, kJpBold, kKr, kKrBold, kSc, kScBold };

// The faces are tried from left to right for each character. Chains come in pairs, regular then
// bold, which FontForLanguage() relies on when it adds 1 for titles.
struct ChainSpec {
    const char* name;
    int faces[3];
    int language;  // shaping language when the label does not say
};

// Each chain: its own face first, then the faces that cover the other scripts.
constexpr ChainSpec kChainSpecs[] = {
    {"NotoSans-Regular", {kSans, kArabic, kJp}, 0},
    {"NotoSans-Bold", {kSansBold, kArabicBold, kJpBold}, 0},
    {"NotoSansArabicUI-Regular", {kArabic, kSans, kJp}, 6},
    {"NotoSansArabicUI-Bold", {kArabicBold, kSansBold, kJpBold}, 6},
    {"NotoSansCJKjp-Regular", {kJp, kSans, kArabic}, 7},
    {"NotoSansCJKjp-Bold", {kJpBold, kSansBold, kArabicBold}, 7},
    {"NotoSansCJKkr-Regular", {kKr, kSans, kArabic}, 8},
    {"NotoSansCJKkr-Bold", {kKrBold, kSansBold, kArabicBold}, 8},
    {"NotoSansCJKsc-Regular", {kSc, kSans, kArabic}, 9},
    {"NotoSansCJKsc-Bold", {kScBold, kSansBold, kArabicBold}, 9},
};

// Per language: the chain of its descriptions font; the titles font is the next one.
constexpr int kLanguageChain[kLanguageCount] = {0, 0, 0, 0, 0, 0, 2, 4, 6, 8, 0};
// The position is the language number, shared with kLanguageChain and the language fields of the
// chains. Number 6, Arabic, is also tested literally in WritesRightToLeft() and ShapeParagraph(),
// so a change of order has to reach those places too.
constexpr const char* kLanguageTags[kLanguageCount] = {"en", "ru", "fr", "de", "es", "pt",
                                                       "ar", "ja", "ko", "zh-Hans", "vi"};

bool IsSpace(char32_t c) { return c == ' ' || c == 0x3000 || c == 0xa0 || (c >= 0x2000 && c <= 0x200a); }

// Invisible characters such as joiners, direction marks and variation selectors. They keep the
// face of the character before them, because a change of face would cut the run and break the join
// or the variant they ask for.
bool IsDefaultIgnorable(char32_t c) {
    return c == 0xad || c == 0x34f || (c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2060 && c <= 0x206f) || (c >= 0xfe00 && c <= 0xfe0f) || c == 0xfeff ||
           (c >= 0xe0100 && c <= 0xe01ef);
}

// Characters between which a line may break without a space: ideographs and kana.
bool IsIdeographic(char32_t c) {
    // Hangul syllables are not in these ranges, so Korean text breaks at its spaces and not
    // between syllables.
    return (c >= 0x2e80 && c <= 0x2fff) || (c >= 0x3040 && c <= 0x30ff) || (c >= 0x3100 && c <= 0x31ff) ||
           (c >= 0x3400 && c <= 0x4dbf) || (c >= 0x4e00 && c <= 0x9fff) || (c >= 0xf900 && c <= 0xfaff) ||
           (c >= 0xff01 && c <= 0xff60) || (c >= 0x20000 && c <= 0x3ffff) || (c >= 0x3000 && c <= 0x303f);
}

// Closing punctuation and small kana never start a line; opening punctuation never ends one.
bool NoBreakBefore(char32_t c) {
    // Asked only for a break next to an ideograph. A break after a space or a hyphen does not
    // consult this list, so the ASCII marks here matter where they follow an ideograph directly.
    static constexpr char32_t kList[] = {0x3001, 0x3002, 0xff0c, 0xff0e, 0xff01, 0xff1f, 0xff09, 0x300d,
                                         0x300f, 0x3011, 0x3015, 0x3009, 0x300b, 0x30fc, 0x30fb, 0x3063,
                                         0x30c3, 0x3083, 0x3085, 0x3087, 0x30e3, 0x30e5, 0x30e7, 0x3041,
                                         0x3043, 0x3045, 0x3047, 0x3049, 0x30a1, 0x30a3, 0x30a5, 0x30a7,
                                         0x30a9, ',',    '.',    '!',    '?',    ')',    ']',    '}',
                                         ':',    ';',    0x2026};
    for (char32_t k : kList)
        if (k == c) return true;
    return false;
}
bool NoBreakAfter(char32_t c) {
    return c == 0x300c || c == 0x300e || c == 0x3010 || c == 0x3014 || c == 0x3008 || c == 0x300a ||
           c == 0xff08 || c == '(' || c == '[' || c == '{';
}

std::vector<std::string> FontDirectories() {
    std::vector<std::string> dirs;
    // Comes first, so a file found here wins over the same file in the system directories. A
    // variable that is set but empty is ignored.
    if (const char* env = std::getenv("TROLVANE_FONT_DIR"); env && *env) dirs.emplace_back(env);
    dirs.emplace_back("/usr/share/fonts");
    dirs.emplace_back("/usr/local/share/fonts");
    return dirs;
}

}  // namespace

struct TextEngine::Impl {
    FT_Library ft = nullptr;
    // Glyph() hands out references into this map. They survive its growth, because an
    // unordered_map does not move its elements, but not the erasing in FontFileArrived().
    std::unordered_map<uint64_t, GlyphSlot> glyphs;
    std::vector<std::pair<int, int>> openPage;  // pixel size -> page being filled
    hb_buffer_t* buffer = nullptr;
    hb_language_t languages[kLanguageCount] = {};
    GlyphSlot empty;

    // Scratch of one paragraph, reused between calls.
    struct Run {
        int begin = 0, end = 0;  // code points, paragraph-relative
        // Odd levels run right to left, even ones left to right.
        int level = 0;
        int face = 0;
        hb_script_t script = HB_SCRIPT_COMMON;
        int glyphBegin = 0, glyphEnd = 0;  // into shaped, visual order within the run
    };
    struct Shaped {
        uint32_t glyph = 0;
        // The first character the glyph stands for. Several glyphs can share one cluster, and a
        // ligature covers several characters with one.
        int cluster = 0;  // paragraph-relative
        float advance = 0, offsetX = 0, offsetY = 0;
        int face = 0;
    };
    std::vector<FriBidiCharType> types;
    std::vector<FriBidiBracketType> brackets;
    std::vector<FriBidiLevel> levels;
    std::vector<int> charFace;
    std::vector<hb_script_t> scripts;
    std::vector<Run> runs;
    std::vector<Shaped> shaped;
    // Width per character, with the whole width of a cluster on its first character.
    std::vector<float> advance;
    // Holds one entry more than the paragraph has characters, so the end counts as a cluster start
    // too.
    std::vector<uint8_t> clusterStart;
    // Indices into runs for the line being emitted. This and pieceLevel are reordered together.
    std::vector<int> pieces;
    std::vector<int> pieceLevel;
    std::vector<float> clusterMin, clusterMax;
};

namespace {
TextEngine* gTextEngine = nullptr;  // lives as long as the program
}  // namespace

TextEngine& TextEngine::Get() {
    if (!gTextEngine) gTextEngine = new TextEngine();
    return *gTextEngine;
}

TextEngine::TextEngine() : impl_(new Impl) {
    // With no library EnsureFace() returns null for each face, and layouts fall back to estimated
    // line heights and empty glyphs.
    if (FT_Init_FreeType(&impl_->ft) != 0) {
        std::fprintf(stderr, "text: FreeType failed to start; labels will be empty\n");
        impl_->ft = nullptr;
    }
    impl_->buffer = hb_buffer_create();
    for (int i = 0; i < kLanguageCount; ++i) impl_->languages[i] = hb_language_from_string(kLanguageTags[i], -1);
    // Only names are recorded here. The files are looked for when EnsureFace() is first asked for
    // a face, so faces that no text needs cost nothing.
    for (const FaceSpec& spec : kFaceSpecs) {
        auto* face = new FontFace;
        face->family = spec.family;
        face->style = spec.style;
        face->path = spec.file;
        faces_.push_back(face);
    }
    for (const ChainSpec& spec : kChainSpecs) {
        FontChain chain;
        chain.name = spec.name;
        for (int f : spec.faces) chain.faces[chain.faceCount++] = f;
        chain.defaultLanguage = spec.language;
        fonts_.push_back(chain);
    }
    impl_->glyphs.reserve(1024);
}

TextEngine::~TextEngine() {
    for (AtlasPage& page : pages_)
        if (page.texture != 0 && UiRendererReady()) Renderer::DestroyTexture(page.texture);
    // The faces have to go before the library, because FT_Done_FreeType destroys the faces still
    // open and a later FT_Done_Face would touch freed memory.
    for (FontFace* face : faces_) {
        if (face->hbFont) hb_font_destroy(face->hbFont);
        if (face->hbFace) hb_face_destroy(face->hbFace);
        if (face->blob) hb_blob_destroy(face->blob);
        if (face->ft) FT_Done_Face(face->ft);
        delete face;
    }
    hb_buffer_destroy(impl_->buffer);
    if (impl_->ft) FT_Done_FreeType(impl_->ft);
    delete impl_;
}

// Returns the opened face, or null for a bad index or a face that cannot be used. The first call
// does the work; later ones answer from the tried and loaded flags.
FontFace* TextEngine::EnsureFace(int index) {
    if (index < 0 || index >= int(faces_.size())) return nullptr;
    FontFace* face = faces_[size_t(index)];
    if (face->tried) return face->loaded ? face : nullptr;
    // Set before anything can fail, so a missing or broken file is not searched for again with
    // each character of each layout. FontFileArrived() clears it.
    face->tried = true;
    if (!impl_->ft) return nullptr;
    const FaceSpec& spec = kFaceSpecs[index];
    std::string path;
    for (const std::string& dir : FontDirectories()) {
        std::error_code ec;
        const std::string candidate = dir + "/" + spec.file;
        if (std::filesystem::is_regular_file(candidate, ec)) {
            path = candidate;
            break;
        }
    }
    if (path.empty()) {
        // Marked even when the request is refused, so ShapeParagraph() does not ask for the same
        // file again.
        face->asked = true;
        if (RequestFontFile(spec.file))
            std::fprintf(stderr, "text: font file %s asked for; its text shows once it arrives\n", spec.file);
        else
            std::fprintf(stderr, "text: font file %s not found (install fonts-noto-core, fonts-noto-ui-core, "
                                 "fonts-noto-cjk)\n", spec.file);
        return nullptr;
    }
    // Pick the face of a collection by its names; fall back to the usual index.
    FT_Face probe = nullptr;
    // Index -1 opens no particular face; it only lets FreeType report how many faces the file
    // holds.
    if (FT_New_Face(impl_->ft, path.c_str(), -1, &probe) != 0) {
        std::fprintf(stderr, "text: cannot open font %s\n", path.c_str());
        return nullptr;
    }
    const long faceCount = probe->num_faces;
    FT_Done_Face(probe);
    long chosen = -1;
    // Stops at the first face whose family and style both match. Faces that fail to open are
    // skipped and do not end the search.
    for (long i = 0; i < faceCount && chosen < 0; ++i) {
        FT_Face f = nullptr;
        if (FT_New_Face(impl_->ft, path.c_str(), i, &f) != 0) continue;
        if (f->family_name && f->style_name && face->family == f->family_name && face->style == f->style_name)
            chosen = i;
        FT_Done_Face(f);
    }
    if (chosen < 0) {
        std::fprintf(stderr, "text: no face \"%s %s\" in %s; using face %d\n", spec.family, spec.style,
                     path.c_str(), spec.indexHint);
        // The hint may lie beyond the end of a smaller collection; then the first face is used.
        chosen = spec.indexHint < faceCount ? spec.indexHint : 0;
    }
    if (FT_New_Face(impl_->ft, path.c_str(), chosen, &face->ft) != 0) {
        face->ft = nullptr;
        return nullptr;
    }
    face->blob = hb_blob_create_from_file_or_fail(path.c_str());
    if (!face->blob) {
        FT_Done_Face(face->ft);
        face->ft = nullptr;
        return nullptr;
    }
    // The same index that FreeType opened. With another one, the glyph numbers that shaping yields
    // would name different shapes when Glyph() passes them to FreeType.
    face->hbFace = hb_face_create(face->blob, unsigned(chosen));
    face->hbFont = hb_font_create(face->hbFace);
    face->family = face->ft->family_name ? face->ft->family_name : spec.family;
    face->style = face->ft->style_name ? face->ft->style_name : spec.style;
    face->path = path + "#" + std::to_string(chosen);
    face->loaded = true;
    return face;
}

// Closes the faces that use the file, so that their next use opens it afresh. The name must be
// spelled as in kFaceSpecs, without the font directory.
void TextEngine::FontFileArrived(std::string_view file) {
    for (size_t i = 0; i < faces_.size(); ++i) {
        // The loop goes on after a match, because the Japanese, Korean and Chinese faces share one
        // collection file.
        if (file != kFaceSpecs[i].file) continue;
        FontFace* face = faces_[i];
        if (face->hbFont) hb_font_destroy(face->hbFont);
        if (face->hbFace) hb_face_destroy(face->hbFace);
        if (face->blob) hb_blob_destroy(face->blob);
        if (face->ft) FT_Done_Face(face->ft);
        face->hbFont = nullptr;
        face->hbFace = nullptr;
        face->blob = nullptr;
        face->ft = nullptr;
        // Glyph() skips FT_Set_Pixel_Sizes when the size equals the remembered one. An old value
        // here would leave the newly opened face without a size.
        face->ftPixelSize = face->hbPixelSize = 0;
        face->loaded = face->tried = false;
        // Glyph numbers differ between two cuts of one font: the face's cached glyphs go (their
        // atlas cells stay unused).
        std::erase_if(impl_->glyphs, [i](const auto& entry) { return (entry.first >> 48) == i; });
    }
    // Raised on each call, also when no face uses the file.
    ++faceGeneration_;
}

std::string TextEngine::FaceDescription(int face) {
    FontFace* f = EnsureFace(face);
    if (!f) return {};
    return f->family + " " + f->style;
}

bool TextEngine::WritesRightToLeft(int font) const {
    return font >= 0 && font < int(fonts_.size()) && fonts_[size_t(font)].defaultLanguage == 6;
}

int TextEngine::FontForLanguage(int language, FontRole role) {
    if (language < 0 || language >= kLanguageCount) language = 0;
    // Adding 1 steps from the regular to the bold chain of a pair: Japanese is language 7, its
    // descriptions use chain 4 and its titles chain 5. An unknown language has become 0 above.
    return kLanguageChain[language] + (role == FontRole::titles ? 1 : 0);
}

int TextEngine::FindFont(std::string_view name) {
    for (size_t i = 0; i < fonts_.size(); ++i)
        if (fonts_[i].name == name) return int(i);
    return -1;
}

const std::string& TextEngine::FontName(int font) const {
    // The function returns a reference, so a bad font number needs a string that outlives the
    // call.
    static const std::string kNone;
    if (font < 0 || font >= int(fonts_.size())) return kNone;
    return fonts_[size_t(font)].name;
}

int TextEngine::FontFaceCount(int font) const {
    if (font < 0 || font >= int(fonts_.size())) return 0;
    return fonts_[size_t(font)].faceCount;
}

// Checks nothing: font must be valid and i below FontFaceCount(font).
int TextEngine::FontFaceAt(int font, int i) const { return fonts_[size_t(font)].faces[i]; }

// Clearing the vectors keeps their capacity, which is what makes a repeated layout into the same
// object free of allocations.
void TextLayout::Clear() {
    glyphs.clear();
    lines.clear();
    chars.clear();
    colors.clear();
    caretLead.clear();
    caretTrail.clear();
    // Room for a short label from the first layout on: a counter that gains a digit in play
    // (coins 999 to 1000) is laid out again without a reallocation.
    constexpr size_t kShortLabel = 32;
    if (chars.capacity() < kShortLabel) {
        glyphs.reserve(kShortLabel);
        lines.reserve(4);
        chars.reserve(kShortLabel);
        colors.reserve(kShortLabel);
        caretLead.reserve(kShortLabel);
        caretTrail.reserve(kShortLabel);
    }
    width = height = lineHeight = ascender = 0;
    missingGlyphs = 0;
    pixelSize = 0;
}

void TextEngine::Layout(std::string_view utf8, const TextSettings& settings, TextLayout& out) {
    out.Clear();
    ParseMarkup(utf8, settings.rgba, settings.richText, out.chars, out.colors);
    // Null tells LayoutChars() that the characters and colours already lie in out, put there by
    // ParseMarkup().
    LayoutChars(nullptr, nullptr, int(out.chars.size()), settings, out);
}

void TextEngine::LayoutChars(const char32_t* chars, const uint32_t* colors, int count,
                             const TextSettings& settings, TextLayout& out) {
    // The input must not point into out, whose vectors are cleared before the copy. With null,
    // out.chars and out.colors are used as they stand and must be equally long.
    if (chars) {
        out.Clear();
        out.chars.assign(chars, chars + count);
        if (colors) out.colors.assign(colors, colors + count);
        else out.colors.assign(size_t(count), settings.rgba);
    }
    out.glyphs.clear();
    out.lines.clear();
    out.missingGlyphs = 0;
    // The same limits as in Glyph(), so the size laid out is the size rasterised.
    const int px = std::clamp(settings.pixelSize, 1, 256);
    out.pixelSize = px;
    const int fontId = settings.font >= 0 && settings.font < int(fonts_.size()) ? settings.font : 0;
    const FontChain& chain = fonts_[size_t(fontId)];
    FontFace* primary = nullptr;
    // The first face that opens sets the line metrics for the whole text, even where characters
    // come from other faces of the chain. If the chain's own face is absent, the next one decides.
    for (int i = 0; i < chain.faceCount && !primary; ++i) primary = EnsureFace(chain.faces[i]);
    if (primary) {
        // HarfBuzz works in whole numbers, so lengths are kept in 64ths of a pixel. At 20 pixels
        // the scale is 1280, and an advance of half an em comes back as 640, which is 10 pixels.
        hb_font_set_scale(primary->hbFont, px * 64, px * 64);
        hb_font_extents_t extents{};
        hb_font_get_h_extents(primary->hbFont, &extents);
        out.ascender = float(extents.ascender) / 64.0f;
        // The descender is negative below the baseline, so subtracting it adds its depth. Ascender
        // 1280, descender -320 and no gap give 1600, or 25 pixels at a line spacing of 1.
        out.lineHeight = float(extents.ascender - extents.descender + extents.line_gap) / 64.0f *
                         std::max(settings.lineSpacing, 0.0f);
    } else {
        out.ascender = float(px);
        out.lineHeight = float(px) * 1.2f * std::max(settings.lineSpacing, 0.0f);
    }
    const int n = int(out.chars.size());
    // The newline characters belong to no paragraph and keep these zeros.
    out.caretLead.assign(size_t(n), 0.0f);
    out.caretTrail.assign(size_t(n), 0.0f);
    int begin = 0;
    // Runs one step past the last character to close the last paragraph. An empty text thus gives
    // one empty line, and a text ending in a newline gets an empty line after it.
    for (int i = 0; i <= n; ++i) {
        if (i == n || out.chars[size_t(i)] == '\n') {
            ShapeParagraph(begin, i, settings, out);
            begin = i + 1;
        }
    }
    out.width = 0;
    for (const TextLine& line : out.lines) out.width = std::max(out.width, line.width);
    out.height = float(out.lines.size()) * out.lineHeight;
}

// Works in stages on the scratch vectors of Impl, whose indices count from the start of the
// paragraph; begin is added wherever something is written to out. The order is fixed: levels,
// faces and scripts define the runs, shaping gives the widths, and only these allow line breaking.
void TextEngine::ShapeParagraph(int begin, int end, const TextSettings& settings, TextLayout& out) {
    Impl& m = *impl_;
    const int n = end - begin;
    const char32_t* text = out.chars.data() + begin;
    const int fontId = settings.font >= 0 && settings.font < int(fonts_.size()) ? settings.font : 0;
    const FontChain& chain = fonts_[size_t(fontId)];
    const int px = out.pixelSize;
    const int language = settings.language >= 0 && settings.language < kLanguageCount ? settings.language
                                                                                       : chain.defaultLanguage;
    auto newLine = [&](int firstChar, int endChar) -> TextLine& {
        TextLine& line = out.lines.emplace_back();
        line.firstGlyph = int(out.glyphs.size());
        line.firstChar = begin + firstChar;
        line.endChar = begin + endChar;
        // The new line is already counted, hence the -1. With ascender 20 and line height 25, the
        // third line has its baseline at 70.
        line.baseline = out.ascender + float(out.lines.size() - 1) * out.lineHeight;
        return line;
    };
    // An empty paragraph still takes a line, so blank lines keep their height.
    if (n == 0) {
        newLine(0, 0);
        return;
    }

    // Bidi levels. A paragraph without right-to-left characters is all level 0, which
    // spares FriBidi (it allocates its run lists) for most labels.
    m.types.resize(size_t(n));
    m.levels.assign(size_t(n), 0);
    fribidi_get_bidi_types(reinterpret_cast<const FriBidiChar*>(text), n, m.types.data());
    bool needsBidi = false;
    for (int i = 0; i < n && !needsBidi; ++i) {
        const FriBidiCharType t = m.types[size_t(i)];
        needsBidi = FRIBIDI_IS_RTL(t) || FRIBIDI_IS_ARABIC(t) || FRIBIDI_IS_EXPLICIT_OR_BN(t) ||
                    FRIBIDI_IS_ISOLATE(t);
    }
    if (needsBidi) {
        m.brackets.resize(size_t(n));
        fribidi_get_bracket_types(reinterpret_cast<const FriBidiChar*>(text), n, m.types.data(), m.brackets.data());
        // Both values let the first strongly directed character decide. They differ when there is
        // none: Arabic then falls back to right to left, other languages to left to right.
        FriBidiParType base = language == 6 ? FRIBIDI_PAR_WRTL : FRIBIDI_PAR_ON;
        // Zero means failure; the paragraph is then laid out left to right throughout.
        if (!fribidi_get_par_embedding_levels_ex(m.types.data(), m.brackets.data(), n, &base, m.levels.data()))
            std::fill(m.levels.begin(), m.levels.end(), FriBidiLevel(0));
    }

    // Face per character: the first face of the chain that has it; marks, joiners and
    // neutral characters stay with their neighbour's face so runs are not cut needlessly.
    hb_unicode_funcs_t* ucd = hb_unicode_funcs_get_default();
    m.charFace.resize(size_t(n));
    m.scripts.resize(size_t(n));
    int previousFace = -1;
    int primaryFace = -1;
    for (int k = 0; k < chain.faceCount && primaryFace < 0; ++k)
        if (EnsureFace(chain.faces[k])) primaryFace = chain.faces[k];
    if (primaryFace < 0) primaryFace = chain.faces[0];
    for (int i = 0; i < n; ++i) {
        const char32_t c = text[i];
        const hb_unicode_general_category_t cat = hb_unicode_general_category(ucd, c);
        const bool mark = cat == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
                          cat == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK ||
                          cat == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK;
        hb_script_t script = hb_unicode_script(ucd, c);
        m.scripts[size_t(i)] = script;
        int face = -1;
        hb_codepoint_t g = 0;
        // Taken without asking whether the face has the character. An accent moved to another face
        // would be shaped in a run of its own and could not be placed on its base letter.
        if ((mark || IsDefaultIgnorable(c)) && previousFace >= 0) {
            face = previousFace;
        } else if (previousFace >= 0 && (script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED) &&
                   hb_font_get_nominal_glyph(faces_[size_t(previousFace)]->hbFont, c, &g)) {
            face = previousFace;
        } else {
            for (int k = 0; k < chain.faceCount && face < 0; ++k) {
                FontFace* f = EnsureFace(chain.faces[k]);
                if (f && hb_font_get_nominal_glyph(f->hbFont, c, &g)) face = chain.faces[k];
            }
            if (face < 0) {
                // No face has it: a fuller file may (the browser's whole CJK faces).
                for (int k = 0; k < chain.faceCount; ++k) {
                    FontFace* f = faces_[size_t(chain.faces[k])];
                    if (f->asked) continue;
                    // One request per face, not one per character or layout. The flag is not
                    // cleared when a file arrives, so a character that the fuller file lacks too
                    // starts no further request.
                    f->asked = true;
                    RequestFontFile(kFaceSpecs[chain.faces[k]].file);
                }
                // The primary face has no glyph for it either, so shaping yields glyph 0, which
                // counts in missingGlyphs.
                face = primaryFace;
            }
        }
        m.charFace[size_t(i)] = face;
        previousFace = face;
    }
    // Common and inherited characters take the script of what precedes them (or follows,
    // at the start).
    hb_script_t last = HB_SCRIPT_INVALID;
    // Forward pass: in "(abc)" the closing bracket becomes Latin here, while the opening one has
    // nothing before it and waits for the backward pass.
    for (int i = 0; i < n; ++i) {
        hb_script_t& s = m.scripts[size_t(i)];
        if (s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN) {
            if (last != HB_SCRIPT_INVALID) s = last;
        } else {
            last = s;
        }
    }
    // Only characters at the start can still be open now. They take the script that follows, and a
    // paragraph with no script of its own, such as "123", becomes Latin.
    last = HB_SCRIPT_INVALID;
    for (int i = n - 1; i >= 0; --i) {
        hb_script_t& s = m.scripts[size_t(i)];
        if (s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN) {
            s = last != HB_SCRIPT_INVALID ? last : HB_SCRIPT_LATIN;
        } else {
            last = s;
        }
    }

    // Runs of one level, face and script, shaped with the whole paragraph as context so
    // Arabic letters join across run edges.
    m.runs.clear();
    // Runs are built in logical order and cover the paragraph without gaps. The visual order is
    // made later for each line, since it depends on where the lines break.
    for (int i = 0; i < n; ++i) {
        if (m.runs.empty() || m.runs.back().level != m.levels[size_t(i)] ||
            m.runs.back().face != m.charFace[size_t(i)] || m.runs.back().script != m.scripts[size_t(i)]) {
            Impl::Run run;
            run.begin = i;
            run.level = m.levels[size_t(i)];
            run.face = m.charFace[size_t(i)];
            run.script = m.scripts[size_t(i)];
            m.runs.push_back(run);
        }
        m.runs.back().end = i + 1;
    }
    m.shaped.clear();
    for (Impl::Run& run : m.runs) {
        run.glyphBegin = int(m.shaped.size());
        FontFace* face = EnsureFace(run.face);
        if (!face) {
            // No font at all: one empty, missing glyph per character keeps the layout sane.
            for (int i = run.begin; i < run.end; ++i) {
                Impl::Shaped s;
                s.cluster = i;
                s.face = run.face;
                // Half the pixel size per character, so wrapping and carets still have widths to
                // work with.
                s.advance = float(px) * 0.5f;
                m.shaped.push_back(s);
            }
            run.glyphEnd = int(m.shaped.size());
            continue;
        }
        // Set for each run, because the font object is shared and an earlier layout may have left
        // another size in it.
        hb_font_set_scale(face->hbFont, px * 64, px * 64);
        hb_buffer_t* buf = m.buffer;
        hb_buffer_clear_contents(buf);  // also resets the cluster level
        // Combining marks keep clusters of their own instead of joining that of their base, so
        // colours and carets are tracked per character where the font allows it.
        hb_buffer_set_cluster_level(buf, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
        // The whole paragraph is passed and only the run is shaped. Cluster values therefore count
        // from the start of the paragraph, which the indexing by s.cluster below depends on.
        hb_buffer_add_codepoints(buf, reinterpret_cast<const hb_codepoint_t*>(text), n, unsigned(run.begin),
                                 run.end - run.begin);
        // For right to left HarfBuzz returns the glyphs already in visual order, from left to
        // right, so emitLine can place each run with a pen that only moves forward.
        hb_buffer_set_direction(buf, (run.level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script(buf, run.script);
        hb_buffer_set_language(buf, m.languages[language]);
        hb_shape(face->hbFont, buf, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, nullptr);
        for (unsigned g = 0; g < count; ++g) {
            Impl::Shaped s;
            s.glyph = info[g].codepoint;
            s.cluster = int(info[g].cluster);
            s.advance = float(pos[g].x_advance) / 64.0f;
            s.offsetX = float(pos[g].x_offset) / 64.0f;
            s.offsetY = float(pos[g].y_offset) / 64.0f;
            s.face = run.face;
            m.shaped.push_back(s);
        }
        run.glyphEnd = int(m.shaped.size());
    }
    m.advance.assign(size_t(n), 0.0f);
    m.clusterStart.assign(size_t(n) + 1, 0);
    // The end of the paragraph is a valid place to cut.
    m.clusterStart[size_t(n)] = 1;
    // If "fi" becomes one glyph, f holds its whole width and i has width 0 and no cluster start,
    // so no line break can fall between them.
    for (const Impl::Shaped& s : m.shaped) {
        m.advance[size_t(s.cluster)] += s.advance;
        m.clusterStart[size_t(s.cluster)] = 1;
    }

    // Greedy line breaking in logical order: at spaces, after hyphens, between ideographs;
    // a word longer than the line is cut at a character.
    auto emitLine = [&](int ls, int le, bool wrapped) {
        // le is where the next line starts and te is where the visible part ends. Spaces at a
        // wrapped end are left out of the glyphs and the width; the last line of a paragraph keeps
        // its own.
        int te = le;
        if (wrapped)
            while (te > ls && IsSpace(text[te - 1])) --te;
        TextLine& line = newLine(ls, te);
        const int lineIndex = int(out.lines.size()) - 1;
        // Pieces of runs on this line, put in visual order by reversing, from the highest
        // level down to the lowest odd one, every sequence at that level or above.
        m.pieces.clear();
        m.pieceLevel.clear();
        // 255 stands for no odd level. The reordering loop below then does not run, and the pieces
        // stay in logical order.
        int maxLevel = 0, minOdd = 255;
        for (size_t r = 0; r < m.runs.size(); ++r) {
            const Impl::Run& run = m.runs[r];
            // A run that crosses a line break appears on both lines; the cluster test further down
            // picks the glyphs that belong to each.
            if (run.end <= ls || run.begin >= te) continue;
            m.pieces.push_back(int(r));
            m.pieceLevel.push_back(run.level);
            maxLevel = std::max(maxLevel, run.level);
            if (run.level & 1) minOdd = std::min(minOdd, run.level);
        }
        // Runs A B C D E with levels 0 1 2 1 0: level 2 reverses C alone, level 1 reverses B C D,
        // and the line reads A D C B E.
        for (int level = maxLevel; level >= minOdd && level > 0; --level) {
            size_t i = 0;
            while (i < m.pieces.size()) {
                if (m.pieceLevel[i] < level) {
                    ++i;
                    continue;
                }
                size_t j = i;
                while (j < m.pieces.size() && m.pieceLevel[j] >= level) ++j;
                std::reverse(m.pieces.begin() + long(i), m.pieces.begin() + long(j));
                std::reverse(m.pieceLevel.begin() + long(i), m.pieceLevel.begin() + long(j));
                i = j;
            }
        }
        // A minimum above the maximum marks a character that has no glyph of its own on this line.
        m.clusterMin.assign(size_t(te - ls), 1e30f);
        m.clusterMax.assign(size_t(te - ls), -1e30f);
        float pen = 0;
        for (int r : m.pieces) {
            const Impl::Run& run = m.runs[size_t(r)];
            for (int g = run.glyphBegin; g < run.glyphEnd; ++g) {
                const Impl::Shaped& s = m.shaped[size_t(g)];
                if (s.cluster < ls || s.cluster >= te) continue;
                LaidGlyph laid;
                laid.x = pen + s.offsetX;
                // HarfBuzz offsets point up while y grows downwards here, hence the minus.
                laid.y = line.baseline - s.offsetY;
                laid.advance = s.advance;
                laid.glyph = s.glyph;
                laid.face = uint16_t(s.face);
                laid.cluster = begin + s.cluster;
                laid.line = uint16_t(lineIndex);
                // A glyph has one colour, so a ligature takes that of its first character.
                laid.rgba = out.colors[size_t(begin + s.cluster)];
                if (s.glyph == 0) ++out.missingGlyphs;
                out.glyphs.push_back(laid);
                const size_t c = size_t(s.cluster - ls);
                // A cluster can have several glyphs; its caret edges enclose them all.
                m.clusterMin[c] = std::min(m.clusterMin[c], pen);
                m.clusterMax[c] = std::max(m.clusterMax[c], pen + s.advance);
                pen += s.advance;
            }
        }
        line.glyphCount = int(out.glyphs.size()) - line.firstGlyph;
        line.width = pen;
        // Caret edges per character: leading edge is left for left-to-right text, right for
        // right-to-left; characters inside a cluster sit at the end of the one before.
        float carry = 0;
        // Goes to le and not te, so the trimmed spaces get carets too, all at the end of the pen's
        // path.
        for (int i = ls; i < le; ++i) {
            float lead = carry, trail = carry;
            // With an "fi" glyph 10 pixels wide at the line start, f leads at 0 and trails at 10.
            // The i fails this test and takes the carried 10 for both edges.
            if (i < te && m.clusterMin[size_t(i - ls)] <= m.clusterMax[size_t(i - ls)]) {
                const bool rtl = m.levels[size_t(i)] & 1;
                lead = rtl ? m.clusterMax[size_t(i - ls)] : m.clusterMin[size_t(i - ls)];
                trail = rtl ? m.clusterMin[size_t(i - ls)] : m.clusterMax[size_t(i - ls)];
            } else if (i >= te) {
                lead = trail = pen;
            }
            out.caretLead[size_t(begin + i)] = lead;
            out.caretTrail[size_t(begin + i)] = trail;
            carry = trail;
        }
    };

    const float maxWidth = settings.maxWidth;
    int lineStart = 0;
    // Zero or less means no limit: the paragraph becomes one line.
    if (maxWidth <= 0) {
        emitLine(0, n, false);
        return;
    }
    float width = 0;
    int lastBreak = -1;
    for (int i = 0; i < n; ++i) {
        const char32_t c = text[i];
        if (i > lineStart && m.clusterStart[size_t(i)]) {
            const char32_t p = text[i - 1];
            // The break falls before c. In "well-known" the second line would start with the k,
            // and after several spaces it starts with the first character that is not one.
            const bool breakable = (IsSpace(p) && !IsSpace(c)) ||
                                   (p == '-' && !IsSpace(c)) ||
                                   ((IsIdeographic(c) || IsIdeographic(p)) && !NoBreakBefore(c) &&
                                    !NoBreakAfter(p) && !IsSpace(c));
            if (breakable) lastBreak = i;
        }
        const float w = m.advance[size_t(i)];
        // Spaces never start a new line; they may hang over the edge and are trimmed there.
        // Requiring i to lie past lineStart puts at least one character on each line, so a width
        // below that of a single character still moves forward.
        if (!IsSpace(c) && width + w > maxWidth && i > lineStart) {
            int cut = lastBreak > lineStart ? lastBreak : -1;
            // No break point on this line, so the word is cut before the character that did not
            // fit, moved back to a cluster start where there is one after the first character.
            if (cut < 0) {
                cut = i;
                while (cut > lineStart + 1 && !m.clusterStart[size_t(cut)]) --cut;
            }
            emitLine(lineStart, cut, true);
            lineStart = cut;
            lastBreak = -1;
            width = 0;
            // The characters between the cut and i move to the new line and are measured again.
            // With a limit of 50 and 10 per character, "abc defg" overflows at e; the cut is
            // before d, and the new line starts with width 10.
            for (int k = lineStart; k < i; ++k) width += m.advance[size_t(k)];
        }
        width += w;
    }
    // Each cut lies at or before a character still to be placed, so something is left for this
    // last line.
    emitLine(lineStart, n, false);
}

const GlyphSlot& TextEngine::Glyph(int faceIndex, uint32_t glyph, int pixelSize) {
    Impl& m = *impl_;
    pixelSize = std::clamp(pixelSize, 1, 256);
    // Face in the top 16 bits, size in the next 16, glyph in the low 32. Face 4, size 32 and glyph
    // 7 give 0x0004002000000007. FontFileArrived() reads the face back from the top bits.
    const uint64_t key = uint64_t(uint16_t(faceIndex)) << 48 | uint64_t(pixelSize) << 32 | glyph;
    if (auto it = m.glyphs.find(key); it != m.glyphs.end()) return it->second;
    // Stored whatever happens below, so a glyph that fails to load is not tried again on each
    // call.
    GlyphSlot slot;
    FontFace* face = EnsureFace(faceIndex);
    if (face && face->ft) {
        if (face->ftPixelSize != pixelSize) {
            FT_Set_Pixel_Sizes(face->ft, 0, FT_UInt(pixelSize));
            face->ftPixelSize = pixelSize;
        }
        if (FT_Load_Glyph(face->ft, glyph, FT_LOAD_TARGET_LIGHT) == 0 &&
            FT_Render_Glyph(face->ft->glyph, FT_RENDER_MODE_NORMAL) == 0) {
            // The bitmap belongs to the FreeType face and is overwritten by the next glyph loaded,
            // so its pixels are copied into the page right away.
            const FT_Bitmap& bitmap = face->ft->glyph->bitmap;
            const int w = int(bitmap.width), h = int(bitmap.rows);
            slot.left = face->ft->glyph->bitmap_left;
            slot.top = face->ft->glyph->bitmap_top;
            // A space has no pixels; it keeps a slot without an atlas cell.
            if (w > 0 && h > 0 && bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
                // Shelf packing into the open page of this size; a full page opens a new one.
                int pageIndex = -1;
                for (auto& [size, page] : m.openPage)
                    if (size == pixelSize) pageIndex = page;
                const int pad = 1;
                // Either the current shelf has room, growing in height if it must, or a new shelf
                // fits below it. The pad leaves a one-pixel gap so that neighbouring glyphs do not
                // bleed into each other when sampled.
                auto fits = [&](const AtlasPage& p) {
                    if (p.shelfX + w + pad <= p.width && p.shelfY + std::max(p.shelfHeight, h + pad) <= p.height)
                        return true;
                    return p.shelfY + p.shelfHeight + h + pad <= p.height && w + pad <= p.width;
                };
                if (pageIndex < 0 || !fits(pages_[size_t(pageIndex)])) {
                    // The full page stays in pages_, because earlier slots still refer to it by
                    // index.
                    if (pageIndex >= 0) pages_[size_t(pageIndex)].full = true;
                    AtlasPage page;
                    page.pixelSize = pixelSize;
                    page.width = page.height = pixelSize <= 24 ? 512 : 1024;
                    page.pixels.assign(size_t(page.width) * size_t(page.height), 0);
                    // A white 4×4 block at the corner draws plain colour within the page's run.
                    for (int y = 0; y < 4; ++y)
                        std::memset(&page.pixels[size_t(y) * size_t(page.width)], 255, 4);
                    // The first shelf begins to the right of the white block, at x = 5, so no
                    // glyph overwrites it.
                    page.shelfX = 4 + pad;
                    page.shelfY = 0;
                    page.shelfHeight = 4 + pad;
                    // A start beyond the end means nothing is dirty. The white block needs no
                    // mark, because the first upload sends the whole page.
                    page.dirtyY0 = page.height, page.dirtyY1 = 0;
                    page.dirtyX0 = page.width, page.dirtyX1 = 0;
                    pages_.push_back(std::move(page));
                    pageIndex = int(pages_.size()) - 1;
                    bool found = false;
                    for (auto& [size, open] : m.openPage)
                        if (size == pixelSize) open = pageIndex, found = true;
                    if (!found) m.openPage.emplace_back(pixelSize, pageIndex);
                }
                // Taken only now, since adding a page above may have moved the others in memory.
                AtlasPage& page = pages_[size_t(pageIndex)];
                if (page.shelfX + w + pad > page.width) {
                    page.shelfX = pad;
                    page.shelfY += page.shelfHeight;
                    page.shelfHeight = 0;
                }
                // A glyph too large even for a fresh page gets no cell, only its bearings.
                if (w + pad <= page.width && page.shelfY + h + pad <= page.height) {
                    slot.page = pageIndex;
                    slot.x = page.shelfX;
                    slot.y = page.shelfY;
                    slot.width = w;
                    slot.height = h;
                    // Row by row, because the bitmap's pitch can be larger than its width.
                    for (int row = 0; row < h; ++row)
                        std::memcpy(&page.pixels[size_t(slot.y + row) * size_t(page.width) + size_t(slot.x)],
                                    bitmap.buffer + long(row) * bitmap.pitch, size_t(w));
                    page.shelfX += w + pad;
                    page.shelfHeight = std::max(page.shelfHeight, h + pad);
                    page.dirtyX0 = std::min(page.dirtyX0, slot.x);
                    page.dirtyY0 = std::min(page.dirtyY0, slot.y);
                    page.dirtyX1 = std::max(page.dirtyX1, slot.x + w);
                    page.dirtyY1 = std::max(page.dirtyY1, slot.y + h);
                }
            }
        }
        ++glyphsRasterised_;
    }
    return m.glyphs.emplace(key, slot).first->second;
}

// Drops the handles without destroying them. The pixels remain in memory, so the next
// UploadPages() builds each texture anew and the slots keep their places.
void TextEngine::ForgetTextures() {
    for (AtlasPage& page : pages_) {
        page.texture = 0;
        page.dirtyX0 = page.dirtyY0 = 0;
        page.dirtyX1 = page.width, page.dirtyY1 = page.height;
    }
}

void TextEngine::UploadPages() {
    // The dirty ranges stay as they are, so the changes go up once the renderer is ready.
    if (!UiRendererReady()) return;
    for (AtlasPage& page : pages_) {
        if (page.texture == 0) {
            page.texture = Renderer::CreateTexture(page.width, page.height, TextureFormat::r8, page.pixels.data());
        } else if (page.dirtyY1 > page.dirtyY0) {
            // Whole rows: the band is contiguous in the CPU copy, so no staging copy is needed.
            Renderer::UpdateTexture(page.texture, 0, page.dirtyY0, page.width, page.dirtyY1 - page.dirtyY0,
                                    &page.pixels[size_t(page.dirtyY0) * size_t(page.width)]);
        }
        // Back to the empty range; a page without new glyphs is then skipped next time.
        page.dirtyY0 = page.height, page.dirtyY1 = 0;
        page.dirtyX0 = page.width, page.dirtyX1 = 0;
    }
}
