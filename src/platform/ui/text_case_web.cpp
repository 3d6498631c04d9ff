// Upper-casing of text in any script, through the browser's own case mapping (the page has no
// ICU; String.prototype.toUpperCase follows the same Unicode tables).

#include "platform/ui/ui.h"

#include <emscripten.h>

#include <cstdlib>

// Returns a malloc'ed UTF-8 copy of the text in upper case; broken bytes become U+FFFD.
EM_JS(char*, trolvane_upper_case, (const char* text, int length), {
    const upper = new TextDecoder().decode(HEAPU8.subarray(text, text + length)).toUpperCase();
    const size = lengthBytesUTF8(upper) + 1;
    const out = _malloc(size);
    if (out) stringToUTF8(upper, out, size);
    return out;
});

std::string UpperCaseText(std::string_view utf8) {
    if (utf8.empty()) return {};
    char* upper = trolvane_upper_case(utf8.data(), static_cast<int>(utf8.size()));
    if (!upper) return std::string(utf8);
    std::string out(upper);
    std::free(upper);
    return out;
}
