#include "game/online/ToCountryCode.h"

// Some codes differ from the usual country of their language ("FU", "BJ", "HK", "JR", "SP"):
// the score server has always grouped players under these, so they are kept as they are.
const std::vector<std::pair<std::string_view, std::string_view>>& CountryCodeTable() {
    static const std::vector<std::pair<std::string_view, std::string_view>> kTable = {
        {"Afrikaans", "ZA"},  {"Arabic", "SA"},     {"Basque", "US"},
        {"Belarusian", "BY"}, {"Bulgarian", "BJ"},  {"Catalan", "ES"},
        {"Chinese", "CN"},    {"Czech", "HK"},      {"Danish", "DK"},
        {"Dutch", "BE"},      {"English", "US"},    {"Estonian", "EE"},
        {"Faroese", "FU"},    {"Finnish", "FI"},    {"French", "FR"},
        {"German", "DE"},     {"Greek", "JR"},      {"Hebrew", "IL"},
        {"Hungarian", "HU"},  {"Icelandic", "IS"},  {"Indonesian", "ID"},
        {"Italian", "IT"},    {"Japanese", "JP"},   {"Korean", "KR"},
        {"Latvian", "LV"},    {"Lithuanian", "LT"}, {"Norwegian", "NO"},
        {"Polish", "PL"},     {"Portuguese", "PT"}, {"Romanian", "RO"},
        {"Russian", "RU"},    {"Serbo-Croatian", "SP"}, {"Slovak", "SK"},
        {"Slovenian", "SI"},  {"Spanish", "ES"},    {"Swedish", "SE"},
        {"Thai", "TH"},       {"Turkish", "TR"},    {"Ukrainian", "UA"},
        {"Vietnamese", "VN"}, {"Chinese (simplified)", "CN"}, {"Chinese (traditional)", "CN"},
        {"Unknown", "Null"},
    };
    return kTable;
}

std::string ToCountryCode(std::string_view language) {
    for (const auto& [name, code] : CountryCodeTable())
        if (name == language) return std::string(code);
    return "Null";
}
