#pragma once
// The country guessed from the device's interface language, as the score server groups
// players ("Null" when the language is not in the table).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The 43 entries (language name → code) of the language-to-country table, in table order.
const std::vector<std::pair<std::string_view, std::string_view>>& CountryCodeTable();

// The code of an English language name such as "Czech" ("HK"), or "Null" when the name is
// not in the table. Names compare exactly.
std::string ToCountryCode(std::string_view language);
