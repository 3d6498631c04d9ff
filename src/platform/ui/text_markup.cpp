// UTF-8 decoding and the inline colour markup of labels.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "platform/ui/text_internal.h"

// Turns label text from UTF-8 into code points with one colour each, and turns single code points
// back into UTF-8. ParseMarkup drives the work: it decodes the whole string with DecodeUtf8, then
// scans the code points for tags, passes colour values to ParseMarkupColor and squeezes the tags
// out of the same buffer. ShownTextUnits16 runs that same pass to measure what is left, so its
// count follows the same tag rules. Malformed input never stops decoding: it becomes U+FFFD and
// the loop moves on by at least one byte.
void DecodeUtf8(std::string_view text, std::vector<char32_t>& out) {
    out.clear();
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        int extra = 0;
        char32_t cp = 0;
        // Smallest value that really needs this sequence length, used to catch overlong forms: C0
        // 80 decodes to 0, below 0x80, and so becomes U+FFFD.
        char32_t minimum = 0;
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            extra = 1, cp = c & 0x1f, minimum = 0x80;
        } else if ((c & 0xf0) == 0xe0) {
            extra = 2, cp = c & 0x0f, minimum = 0x800;
        } else if ((c & 0xf8) == 0xf0) {
            extra = 3, cp = c & 0x07, minimum = 0x10000;
        } else {
            // A stray continuation byte or a lead of F8 and above; each such byte gives its own
            // U+FFFD.
            out.push_back(0xfffd);
            ++i;
            continue;
        }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            // The bounds test comes first so that a sequence cut off by the end of the text is not
            // read past it.
            if (i + size_t(k) >= n || (s[i + size_t(k)] & 0xc0) != 0x80) {
                ok = false;
                break;
            }
            // Each continuation byte adds six low bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            cp = cp << 6 | (s[i + size_t(k)] & 0x3f);
        }
        // Overlong forms, surrogates and values past U+10FFFF are rejected as a whole
        // sequence; a broken continuation consumes only the lead byte.
        if (!ok) {
            out.push_back(0xfffd);
            // The byte that broke the sequence is decoded again on its own, so C3 41 gives U+FFFD
            // and then 'A'.
            ++i;
            continue;
        }
        if (cp < minimum || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) cp = 0xfffd;
        out.push_back(cp);
        i += size_t(extra) + 1;
    }
}

void AppendUtf8(char32_t cp, std::string& out) {
    // Replaced before the length is chosen, so an invalid value is written as the three bytes of
    // U+FFFD.
    if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) cp = 0xfffd;
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xc0 | cp >> 6));
        out.push_back(char(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xe0 | cp >> 12));
        out.push_back(char(0x80 | (cp >> 6 & 0x3f)));
        out.push_back(char(0x80 | (cp & 0x3f)));
    } else {
        out.push_back(char(0xf0 | cp >> 18));
        out.push_back(char(0x80 | (cp >> 12 & 0x3f)));
        out.push_back(char(0x80 | (cp >> 6 & 0x3f)));
        out.push_back(char(0x80 | (cp & 0x3f)));
    }
}

namespace {

struct NamedColor {
    const char* name;
    uint32_t rgb;  // 0xRRGGBB as written
};

// The colour names labels may use, with their usual web values.
constexpr NamedColor kNamedColors[] = {
    {"aqua", 0x00ffff},     {"black", 0x000000},   {"blue", 0x0000ff},     {"brown", 0xa52a2a},
    {"cyan", 0x00ffff},     {"darkblue", 0x0000a0}, {"fuchsia", 0xff00ff},  {"green", 0x008000},
    {"grey", 0x808080},     {"gray", 0x808080},    {"lightblue", 0xadd8e6}, {"lime", 0x00ff00},
    {"magenta", 0xff00ff},  {"maroon", 0x800000},  {"navy", 0x000080},     {"olive", 0x808000},
    {"orange", 0xffa500},   {"purple", 0x800080},  {"red", 0xff0000},      {"silver", 0xc0c0c0},
    {"teal", 0x008080},     {"white", 0xffffff},   {"yellow", 0xffff00},
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Swaps red and blue, since packed colours keep red in the lowest byte: 0xffa500 with alpha 255
// becomes 0xff00a5ff.
uint32_t FromRgb(uint32_t rgb, uint32_t alpha) {
    return (rgb >> 16 & 0xff) | (rgb & 0xff00) | (rgb & 0xff) << 16 | alpha << 24;
}

}  // namespace

// Accepts one matching pair of quotes around the value; the size check keeps a lone quote from
// being stripped. On false, rgba is left untouched.
bool ParseMarkupColor(std::string_view value, uint32_t& rgba) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    if (!value.empty() && value[0] == '#') {
        const std::string_view hex = value.substr(1);
        uint32_t digits[8] = {};
        // Also keeps the loop below within the eight entries of digits.
        if (hex.size() != 3 && hex.size() != 4 && hex.size() != 6 && hex.size() != 8) return false;
        for (size_t i = 0; i < hex.size(); ++i) {
            const int d = HexDigit(hex[i]);
            if (d < 0) return false;
            digits[i] = uint32_t(d);
        }
        uint32_t r = 0, g = 0, b = 0, a = 255;
        if (hex.size() <= 4) {
            // Times 17 repeats a short-form digit: f gives 255 and 8 gives 0x88.
            r = digits[0] * 17, g = digits[1] * 17, b = digits[2] * 17;
            if (hex.size() == 4) a = digits[3] * 17;
        } else {
            r = digits[0] << 4 | digits[1], g = digits[2] << 4 | digits[3], b = digits[4] << 4 | digits[5];
            if (hex.size() == 8) a = digits[6] << 4 | digits[7];
        }
        rgba = r | g << 8 | b << 16 | a << 24;
        return true;
    }
    for (const NamedColor& c : kNamedColors) {
        // Equal lengths must be checked first because std::equal reads as many characters of the
        // name as value has. Only value is lowercased, so names in the table have to be lowercase.
        if (value.size() == std::strlen(c.name) &&
            std::equal(value.begin(), value.end(), c.name,
                       [](char x, char y) { return char(std::tolower((unsigned char)x)) == y; })) {
            rgba = FromRgb(c.rgb, 255);
            return true;
        }
    }
    return false;
}

// chars and colors end with equal length. A colour left unclosed runs to the end of the text, and
// a surplus closing tag is removed without effect.
void ParseMarkup(std::string_view utf8, uint32_t baseRgba, bool richText, std::vector<char32_t>& chars,
                 std::vector<uint32_t>& colors) {
    DecodeUtf8(utf8, chars);
    colors.clear();
    constexpr int kMaxDepth = 16;
    uint32_t stack[kMaxDepth] = {};
    int depth = 0;
    // Tags deeper than the stack still parse (and close) but keep the colour they are in.
    int overflow = 0;
    const uint32_t baseAlpha = baseRgba >> 24;
    // Write position in chars, which is compacted in place; it never passes i, so no unread code
    // point is overwritten.
    size_t out = 0;
    const size_t n = chars.size();
    auto current = [&] { return depth > 0 ? stack[depth - 1] : baseRgba; };
    for (size_t i = 0; i < n; ++i) {
        const char32_t c = chars[i];
        if (richText && c == '<') {
            // The scan stops at another '<', so in "<<color=red>" the first one stays literal and
            // the second starts a tag. The limit of 40 leaves at most 39 characters, which fit in
            // tag.
            size_t close = i + 1;
            while (close < n && chars[close] != '>' && chars[close] != '<' && close - i < 40) ++close;
            if (close < n && chars[close] == '>') {
                char tag[48] = {};
                size_t len = 0;
                bool ascii = true;
                for (size_t k = i + 1; k < close; ++k) {
                    // The cast to char drops high bits, so U+0163 would pass for 'c'; the flag
                    // keeps such text from matching a tag.
                    if (chars[k] > 0x7e) ascii = false;
                    tag[len++] = char(chars[k]);
                }
                const std::string_view t(tag, len);
                bool handled = false;
                if (ascii && t == "/color") {
                    // The innermost tags are the overflowed ones, so they close first: with 18
                    // open, two closings pass before the stack pops.
                    if (overflow > 0) --overflow;
                    else if (depth > 0) --depth;
                    handled = true;
                } else if (ascii && t.size() > 6 && t.substr(0, 6) == "color=") {
                    uint32_t rgba = 0;
                    if (ParseMarkupColor(t.substr(6), rgba)) {
                        // Adding 127 rounds to nearest: alphas 128 and 127 give 64, where plain
                        // division would give 63.
                        const uint32_t alpha = ((rgba >> 24) * baseAlpha + 127) / 255;
                        rgba = (rgba & 0x00ffffffu) | alpha << 24;
                        if (depth < kMaxDepth) stack[depth++] = rgba;
                        else ++overflow;
                        handled = true;
                    }
                }
                if (handled) {
                    // Lands on '>', and the loop's increment steps past it.
                    i = close;
                    continue;
                }
            }
        }
        // Tabs become spaces and other control characters vanish, except the newline, which stays
        // as a line break. A dropped character gets no colour either, which keeps both arrays in
        // step.
        char32_t keep = c;
        if (c == '\t') keep = ' ';
        else if (c == '\r' || (c < 0x20 && c != '\n') || c == 0x7f) continue;
        chars[out++] = keep;
        colors.push_back(current());
    }
    chars.resize(out);
}

// Counts the visible text in UTF-16 units, so a code point above U+FFFF counts as two. The base
// colour passed here has no influence on the result.
int ShownTextUnits16(std::string_view utf8, bool richText) {
    // Reused between calls: labels ask every frame.
    static std::vector<char32_t> chars;
    static std::vector<uint32_t> colors;
    ParseMarkup(utf8, 0xffffffffu, richText, chars, colors);
    int units = 0;
    for (char32_t c : chars) units += c > 0xffff ? 2 : 1;
    return units;
}
