// Upper-casing of text in any script, through ICU's case mapping.

#include "platform/ui/ui.h"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <climits>

std::string UpperCaseText(std::string_view utf8) {
    if (utf8.empty()) return {};
    if (utf8.size() > static_cast<size_t>(INT_MAX / 4)) return std::string(utf8);  // beyond ICU's lengths
    const int32_t length = static_cast<int32_t>(utf8.size());

    // UTF-8 → UTF-16 (a UTF-8 byte is at most one UTF-16 unit), broken bytes as U+FFFD.
    std::u16string wide(static_cast<size_t>(length), u'\0');
    int32_t wideLength = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(wide.data(), length, &wideLength, utf8.data(), length, 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return std::string(utf8);

    // Upper case may grow the text ("ß" → "SS", "ŉ" → "ʼN"): ask again with the length needed.
    std::u16string upper(static_cast<size_t>(wideLength) + 16, u'\0');
    int32_t upperLength = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        upperLength = u_strToUpper(upper.data(), static_cast<int32_t>(upper.size()), wide.data(), wideLength, "", &status);
        if (status != U_BUFFER_OVERFLOW_ERROR) break;
        upper.assign(static_cast<size_t>(upperLength), u'\0');
    }
    if (U_FAILURE(status)) return std::string(utf8);

    std::string out(static_cast<size_t>(upperLength) * 3, '\0');
    int32_t outLength = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &outLength, upper.data(), upperLength, &status);
    if (U_FAILURE(status)) return std::string(utf8);
    out.resize(static_cast<size_t>(outLength));
    return out;
}
