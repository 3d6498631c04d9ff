// libFuzzer target: XML answers as the game reads them (the reverse-geocoding answer, search by
// name, a walk over every element). Built and run by scripts/fuzz.
#include "platform/services/services.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {
// Reads every byte of a view into the document, so that the sanitizer sees any that lies
// outside it.
size_t Touch(std::string_view text) {
    size_t sum = text.size();
    for (char c : text) sum += static_cast<unsigned char>(c);
    return sum;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string country = CountryCodeFromGeocodeAnswer(text);
    if (country.size() > size) std::abort();

    XmlDocument document;
    if (!document.Parse(text)) {
        if (document.error().empty() || document.Root()) std::abort();
        return 0;
    }
    size_t textBytes = Touch(document.FindFirst("status").text());
    for (const XmlElement& component : document.FindAll("address_component"))
        textBytes += Touch(component.Child("short_name").text()) + Touch(component.FindFirst("type").text());
    // Every element once, depth first, without recursion: descend to the first child, else move
    // to the next sibling of the nearest ancestor that has one.
    size_t elements = 0;
    std::vector<XmlElement> path{document.Root()};
    while (!path.empty()) {
        const XmlElement current = path.back();
        ++elements;
        textBytes += Touch(current.name()) + Touch(current.text());
        if (XmlElement child = current.FirstChild()) {
            path.push_back(child);
            continue;
        }
        while (!path.empty()) {
            const XmlElement next = path.back().NextSibling();
            path.pop_back();
            if (next) {
                path.push_back(next);
                break;
            }
        }
    }
    volatile size_t sink = textBytes;
    (void)sink;
    if (elements == 0) std::abort();
    return 0;
}
