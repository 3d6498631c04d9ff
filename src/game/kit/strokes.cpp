// A small stroke font (capital letters, digits and a few signs) on a 4 × 6 grid: the letter
// models and the text inside the icons are drawn from it.

#include <cctype>
#include <cstdlib>

#include "game/kit/kit_internal.h"

namespace KitInternal {

namespace {
// Each glyph: polylines separated by '|', points as "x,y" pairs separated by spaces.
const char* GlyphSource(char c) {
    // x grows to the right from 0 to 4 and y upwards from 0 to 6, though the tail of Q dips to
    // -0.3. The parser in StrokeGlyph expects exactly this notation, with no space around the
    // comma. A character without an entry, the space included, gives null.
    switch (c) {
        case 'A': return "0,0 2,6 4,0|0.7,2 3.3,2";
        case 'B': return "0,0 0,6 3,6 4,5 4,4 3,3 0,3|3,3 4,2 4,1 3,0 0,0";
        case 'C': return "4,5 3,6 1,6 0,5 0,1 1,0 3,0 4,1";
        case 'D': return "0,0 0,6 2.5,6 4,4.5 4,1.5 2.5,0 0,0";
        case 'E': return "4,6 0,6 0,0 4,0|0,3 3,3";
        case 'F': return "4,6 0,6 0,0|0,3 3,3";
        case 'G': return "4,5 3,6 1,6 0,5 0,1 1,0 3,0 4,1 4,3 2.2,3";
        case 'H': return "0,0 0,6|4,0 4,6|0,3 4,3";
        case 'I': return "1,6 3,6|2,6 2,0|1,0 3,0";
        case 'J': return "1.5,6 4,6|3,6 3,1 2,0 1,0 0,1";
        case 'K': return "0,0 0,6|4,6 0,2.5|1.3,3.6 4,0";
        case 'L': return "0,6 0,0 4,0";
        case 'M': return "0,0 0,6 2,3 4,6 4,0";
        case 'N': return "0,0 0,6 4,0 4,6";
        case 'O': return "1,0 0,1 0,5 1,6 3,6 4,5 4,1 3,0 1,0";
        case 'P': return "0,0 0,6 3,6 4,5 4,4 3,3 0,3";
        case 'Q': return "1,0 0,1 0,5 1,6 3,6 4,5 4,1 3,0 1,0|2.5,1.5 4,-0.3";
        case 'R': return "0,0 0,6 3,6 4,5 4,4 3,3 0,3|2,3 4,0";
        case 'S': return "4,5 3,6 1,6 0,5 0,4 1,3 3,3 4,2 4,1 3,0 1,0 0,1";
        case 'T': return "0,6 4,6|2,6 2,0";
        case 'U': return "0,6 0,1 1,0 3,0 4,1 4,6";
        case 'V': return "0,6 2,0 4,6";
        case 'W': return "0,6 1,0 2,4 3,0 4,6";
        case 'X': return "0,0 4,6|0,6 4,0";
        case 'Y': return "0,6 2,3 4,6|2,3 2,0";
        case 'Z': return "0,6 4,6 0,0 4,0";
        case '0': return "1,0 0,1 0,5 1,6 3,6 4,5 4,1 3,0 1,0";
        case '1': return "1,5 2,6 2,0|1,0 3,0";
        case '2': return "0,5 1,6 3,6 4,5 4,4 0,0 4,0";
        case '3': return "0,5 1,6 3,6 4,5 4,4 3,3 1.5,3|3,3 4,2 4,1 3,0 1,0 0,1";
        case '4': return "3,0 3,6 0,2 4,2";
        case '5': return "4,6 0,6 0,3.5 3,3.5 4,2.5 4,1 3,0 0,0";
        case '6': return "4,5 3,6 1,6 0,5 0,1 1,0 3,0 4,1 4,2 3,3 0,3";
        case '7': return "0,6 4,6 1.5,0";
        case '8': return "1,3 0,4 0,5 1,6 3,6 4,5 4,4 3,3 1,3 0,2 0,1 1,0 3,0 4,1 4,2 3,3";
        case '9': return "4,3 1,3 0,4 0,5 1,6 3,6 4,5 4,1 3,0 1,0";
        case '?': return "0,5 1,6 3,6 4,5 4,4 2,2.5 2,1.5|2,0.4 2,0";
        case '+': return "2,1 2,5|0,3 4,3";
        case '%': return "0,0 4,6|0.5,5 1,5.5|3,0.5 3.5,1";
        case '!': return "2,6 2,1.8|2,0.4 2,0";
        case '-': return "0.5,3 3.5,3";
        default: return nullptr;
    }
}
}  // namespace

std::vector<std::vector<glm::vec2>> StrokeGlyph(char c) {
    std::vector<std::vector<glm::vec2>> lines;
    // Small letters share the capitals' strokes. The cast to unsigned char is required because
    // toupper is undefined for negative values, which a plain char can hold.
    const char* src = GlyphSource(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    if (!src) return lines;
    // The first polyline is opened here and each '|' opens the next, so points always have a line
    // to go to. 'T' becomes two lines of two points each: (0,6), (4,6) and (2,6), (2,0).
    lines.emplace_back();
    const char* p = src;
    while (*p) {
        if (*p == '|') {
            lines.emplace_back();
            ++p;
            continue;
        }
        if (*p == ' ') {
            ++p;
            continue;
        }
        char* end = nullptr;
        const float x = std::strtof(p, &end);
        // strtof leaves `end` at `p` when it finds no number. Stopping there keeps the points read
        // so far and prevents the loop from standing still on the same character. The decimal mark
        // follows the C locale, so the table needs one that uses '.'.
        if (end == p || *end != ',') break;
        // For "4,6" the first call stops at the comma; stepping over it puts `p` on the 6, and the
        // second call stops at the space, the '|' or the end of the text.
        p = end + 1;
        const float y = std::strtof(p, &end);
        if (end == p) break;
        p = end;
        lines.back().push_back({x, y});
    }
    return lines;
}

}  // namespace KitInternal
