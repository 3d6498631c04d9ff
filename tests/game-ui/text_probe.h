#pragma once
// What the text engine makes of a text, in plain types, for tests that also need the game's
// tables (whose headers and the engine's internals do not mix in one file).
#include <string>
#include <vector>

struct TextProbe {
    int missingGlyphs = 0;
    int glyphs = 0;
    bool clustersFallLeftToRight = true;  // visual order follows the text's order
    bool clustersFallRightToLeft = true;  // visual order is the text's order reversed
    int joinedForms = 0;                  // glyphs unlike the letter shaped alone
    std::vector<std::string> faces;       // family and style of the face of each glyph
};

// Lays out UTF-8 text (markup allowed, unwrapped) in a language's font of a role (titles
// true: the font of titles, buttons and values; false: descriptions) at 24 px. With `forms`,
// also counts the glyphs shaped unlike their letter alone (slower).
TextProbe ProbeText(const std::string& text, int language, bool titles, bool forms = false);
