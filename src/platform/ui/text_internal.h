#pragma once
// Text engine internals: font faces (FreeType + HarfBuzz), fallback chains, markup, shaping
// with bidi ordering (FriBidi), line breaking and the glyph atlases. Single-threaded.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/ui.h"

// Whether the renderer takes textures and draws now (false before it starts: the UI still
// lays out and counts, and uploads once it is up).
bool UiRendererReady();

constexpr int kLanguageCount = 11;  // English ... Vietnamese, in the fixed index order
constexpr int kMaxFontFallbacks = 4;

// Decodes UTF-8 into code points; malformed bytes become U+FFFD.
void DecodeUtf8(std::string_view text, std::vector<char32_t>& out);
// Appends the UTF-8 encoding of one code point.
void AppendUtf8(char32_t cp, std::string& out);

// Splits text with <color=name|#rgb|#rrggbb|#rrggbbaa> ... </color> tags into plain code
// points and one colour per code point; tags that do not parse stay as literal text. The
// tag colour's alpha is multiplied by the base colour's.
void ParseMarkup(std::string_view utf8, uint32_t baseRgba, bool richText, std::vector<char32_t>& chars,
                 std::vector<uint32_t>& colors);
// Looks up a colour name of the markup ("lime", "orange", ...) or a #hex value; false if unknown.
bool ParseMarkupColor(std::string_view value, uint32_t& rgba);

// One glyph placed by the layout, pen position on its baseline in pixels from the block's
// top-left corner.
struct LaidGlyph {
    float x = 0;
    float y = 0;
    float advance = 0;
    uint32_t glyph = 0;  // glyph index in its face; 0 is the missing glyph
    uint32_t rgba = 0xffffffffu;
    int cluster = 0;  // index of the first code point it renders
    uint16_t face = 0;
    uint16_t line = 0;
};

struct TextLine {
    int firstGlyph = 0;
    int glyphCount = 0;
    int firstChar = 0;
    int endChar = 0;  // one past the last code point, the line break excluded
    float width = 0;  // pixels, trailing spaces of a wrapped line excluded
    float baseline = 0;  // pixels from the top of the block
};

struct TextSettings {
    int font = 0;  // font chain id
    int pixelSize = 20;
    float maxWidth = 0;  // pixels; <= 0 never wraps
    float lineSpacing = 1;
    uint32_t rgba = 0xffffffffu;
    bool richText = true;
    int language = -1;  // language index for shaping rules, -1 = guess from the font
};

// The shaped and broken text: glyphs in visual order per line.
struct TextLayout {
    std::vector<LaidGlyph> glyphs;
    std::vector<TextLine> lines;
    std::vector<char32_t> chars;  // the plain text (markup removed)
    std::vector<uint32_t> colors;
    std::vector<float> caretLead;  // per code point: x of its logical leading edge
    std::vector<float> caretTrail;  // per code point: x of its logical trailing edge
    float width = 0;  // widest line, pixels
    float height = 0;  // line count x line height, pixels
    float lineHeight = 0;
    float ascender = 0;
    int missingGlyphs = 0;  // glyphs that no face of the chain had
    int pixelSize = 0;

    void Clear();
};

// A rasterised glyph in an atlas page.
struct GlyphSlot {
    int page = -1;  // atlas page, -1 for an empty glyph (space)
    int x = 0, y = 0, width = 0, height = 0;  // pixels in the page
    int left = 0, top = 0;  // bitmap offset from the pen position (top is up)
};

struct AtlasPage {
    int pixelSize = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // R8 copy kept for uploads and CPU previews
    int shelfX = 0, shelfY = 0, shelfHeight = 0;
    int dirtyX0 = 0, dirtyY0 = 0, dirtyX1 = 0, dirtyY1 = 0;  // region not uploaded yet
    TextureId texture = 0;
    bool full = false;
};

struct FontFace;

class TextEngine {
public:
    // The process-wide engine; fonts load lazily on first use.
    static TextEngine& Get();

    // The font chain for a language (0..10) and role; out-of-range languages give English.
    int FontForLanguage(int language, FontRole role);
    // A font chain by name ("NotoSans-Bold", "NotoSansCJKjp-Regular", ...); -1 if unknown.
    int FindFont(std::string_view name);
    // Name of a font chain, empty for an unknown id.
    const std::string& FontName(int font) const;
    // Whether a chain's own language writes right to left (Arabic): its left-aligned labels
    // align right.
    bool WritesRightToLeft(int font) const;
    int FontCount() const { return int(fonts_.size()); }
    // Faces of a chain in fallback order (face ids), loading them on demand.
    int FontFaceCount(int font) const;
    int FontFaceAt(int font, int i) const;
    // Family and style names the face was matched by; empty when it failed to load.
    std::string FaceDescription(int face);

    // Shapes, orders and breaks text (UTF-8, optional markup) into out, reusing its buffers.
    void Layout(std::string_view utf8, const TextSettings& settings, TextLayout& out);
    // Shapes plain code points without markup or wrapping; for measuring and tests.
    void LayoutChars(const char32_t* chars, const uint32_t* colors, int count, const TextSettings& settings,
                     TextLayout& out);

    // The atlas slot of a glyph at a pixel size, rasterising it into the size's atlas if needed.
    const GlyphSlot& Glyph(int face, uint32_t glyph, int pixelSize);
    AtlasPage& Page(int page) { return pages_[size_t(page)]; }
    int PageCount() const { return int(pages_.size()); }
    // Creates the textures of new pages and uploads the dirty parts of every page.
    void UploadPages();
    // Forgets every page's texture (the renderer restarted); the next upload sends them whole.
    void ForgetTextures();
    // uv of the white block every page keeps at its corner (plain colour in a glyph run).
    static glm::vec2 WhiteUv(const AtlasPage& page) { return {2.0f / float(page.width), 2.0f / float(page.height)}; }
    int glyphsRasterised() const { return glyphsRasterised_; }
    // A font file arrived or grew (`file` relative to the font folders): its faces open again
    // from it, their cached glyphs go, and labels lay out again when faceGeneration() moves.
    void FontFileArrived(std::string_view file);
    uint32_t faceGeneration() const { return faceGeneration_; }

    ~TextEngine();

private:
    TextEngine();
    struct FontChain {
        std::string name;
        int faces[kMaxFontFallbacks] = {};
        int faceCount = 0;
        int defaultLanguage = 0;
    };
    struct Impl;
    FontFace* EnsureFace(int face);
    void ShapeParagraph(int begin, int end, const TextSettings& settings, TextLayout& out);

    std::vector<FontFace*> faces_;
    std::vector<FontChain> fonts_;
    std::vector<AtlasPage> pages_;
    Impl* impl_ = nullptr;
    int glyphsRasterised_ = 0;
    uint32_t faceGeneration_ = 0;
};

// Asks for a font file (`file` relative to the font folders) that is missing or lacks a
// character a label shows. True when a fuller one may come, and then
// TextEngine::FontFileArrived runs: the browser's page holds only the few symbols of the CJK
// faces and fetches the whole faces when a label needs them. Natively never.
bool RequestFontFile(const char* file);
