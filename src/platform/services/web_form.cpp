// What every web request backend shares: form encoding and the first checks of an address.

#include "platform/services/services_internal.h"

namespace {
// The characters a form value keeps as they are; std::isalnum would follow the C locale.
bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}
}  // namespace

std::string EncodeWebForm(const std::vector<std::pair<std::string, std::string>>& fields) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string form;
    for (const auto& [name, value] : fields) {
        if (!form.empty()) form += '&';
        for (const std::string* part : {&name, &value}) {
            for (unsigned char c : *part) {
                if (IsUnreserved(c)) {
                    form += static_cast<char>(c);
                } else {
                    form += '%';
                    form += kHex[c >> 4];
                    form += kHex[c & 15];
                }
            }
            if (part == &name) form += '=';
        }
    }
    return form;
}

bool HasWebScheme(std::string_view url) {
    const auto startsWith = [url](std::string_view prefix) {
        if (url.size() < prefix.size()) return false;
        for (size_t i = 0; i < prefix.size(); ++i) {
            const char c = url[i] >= 'A' && url[i] <= 'Z' ? static_cast<char>(url[i] - 'A' + 'a') : url[i];
            if (c != prefix[i]) return false;
        }
        return true;
    };
    if (!startsWith("http://") && !startsWith("https://")) return false;
    // Parsers accept some of these in lenient modes; the game never needs them.
    for (char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
    return true;
}
