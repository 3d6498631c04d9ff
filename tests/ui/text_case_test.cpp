#include <gtest/gtest.h>

#include "platform/ui/ui.h"

TEST(UpperCaseText, NamesInEveryScriptWithCaseAreCapitalised) {
    struct Case { const char* name; const char* upper; };
    const Case cases[] = {
        {"élodie müller", "ÉLODIE MÜLLER"},          // Latin with diacritics
        {"straße", "STRASSE"},                       // one letter becomes two
        {"иван петров", "ИВАН ПЕТРОВ"},              // Cyrillic
        {"νίκος", "ΝΊΚΟΣ"},                          // Greek, final sigma
        {"nguyễn văn đức", "NGUYỄN VĂN ĐỨC"},        // Vietnamese, stacked marks
        {"王小明", "王小明"},                          // CJK: no case, unchanged
        {"محمد", "محمد"},                            // Arabic: no case
        {"player42", "PLAYER42"},
        {"", ""},
        {"bad\xff", "BAD\xEF\xBF\xBD"},              // a byte that is no UTF-8 becomes U+FFFD
    };
    for (const Case& c : cases) EXPECT_EQ(c.upper, UpperCaseText(c.name)) << c.name;
}
