/*
 * Checks the device identifier, the mapping from locale variables to language names, and the
 * injectable clock. The identifier tests run through a fixture that owns a scratch directory: they
 * open or close SettingsStore on it, ask DeviceInfo for the identifier, and call ResetForTest
 * between steps so that the next answer has to come from the store or the file. The language tests
 * feed LanguageFromLocale from a table, then go through the real process environment. DeviceInfo
 * and SettingsStore are used through static calls, so each test must undo its overrides before the
 * next one runs.
 */
#include "platform/services/services.h"
#include "services/test_support.h"

#include <cctype>
#include <ctime>

namespace {

// Accepts exactly 32 lower-case hex digits: "0a" style digits pass, while one 'A' fails. The casts
// to unsigned char are needed because the cctype functions are undefined for negative char values.
bool IsHexId(const std::string& id) {
    if (id.size() != 32) return false;
    for (char c : id)
        if (!std::isxdigit(static_cast<unsigned char>(c)) || std::isupper(static_cast<unsigned char>(c))) return false;
    return true;
}

struct DeviceTest : testing::Test {
    // Runs before the dir member is destroyed, so the store is closed while its directory still
    // exists.
    void TearDown() override {
        SettingsStore::Close();
        DeviceInfo::ResetForTest();
    }
    ScratchDir dir;
};

}  // namespace

TEST_F(DeviceTest, IdentifierIsMadeOnceAndKeptInTheStore) {
    ASSERT_TRUE(SettingsStore::Open(dir.str()));
    const std::string id = DeviceInfo::DeviceUniqueIdentifier();
    EXPECT_TRUE(IsHexId(id)) << id;

    // A new start of the program: nothing remembered but the file.
    SettingsStore::Close();
    // Without this reset the second identifier could be answered from memory, and the comparison
    // below would say nothing about the file.
    DeviceInfo::ResetForTest();
    ASSERT_TRUE(SettingsStore::Open(dir.str()));
    EXPECT_EQ(id, DeviceInfo::DeviceUniqueIdentifier());

    // The game cannot see or overwrite the reserved entry.
    SettingsStore::SetString("__device_id", "00000");
    SettingsStore::DeleteKey("__device_id");
    EXPECT_FALSE(SettingsStore::HasKey("__device_id"));
    EXPECT_TRUE(SettingsStore::Keys().empty());
    // Asks again from the store after the SetString and DeleteKey calls above, so an overwritten
    // or deleted entry would show up as a different identifier.
    DeviceInfo::ResetForTest();
    EXPECT_EQ(id, DeviceInfo::DeviceUniqueIdentifier());

    ScratchDir otherDevice;
    SettingsStore::Close();
    DeviceInfo::ResetForTest();
    // The identifier belongs to the store's directory, not to the machine: a new directory on the
    // same host has to give a different one.
    ASSERT_TRUE(SettingsStore::Open(otherDevice / "data"));
    EXPECT_NE(id, DeviceInfo::DeviceUniqueIdentifier());
}

TEST_F(DeviceTest, WithoutAStoreTheIdentifierLivesInAFileAndMovesIntoTheStoreLater) {
    ASSERT_TRUE(SettingsStore::Open(dir.str()));
    SettingsStore::Close();  // the directory is known, no file is open
    const std::string id = DeviceInfo::DeviceUniqueIdentifier();
    EXPECT_TRUE(IsHexId(id)) << id;
    // The fallback file holds the 32 digits and one newline, so 33 bytes in all.
    EXPECT_EQ(id + "\n", ReadFile(dir / "device_id"));
    DeviceInfo::ResetForTest();
    EXPECT_EQ(id, DeviceInfo::DeviceUniqueIdentifier());

    // Reset comes before Open: the opened store has no identifier yet, so the same value can only
    // have come from the file. This request is also what moves it into the store.
    DeviceInfo::ResetForTest();
    ASSERT_TRUE(SettingsStore::Open(dir.str()));
    EXPECT_EQ(id, DeviceInfo::DeviceUniqueIdentifier());
    // With the file gone, the last comparison can succeed only if the value was stored by the
    // previous request.
    std::filesystem::remove(dir / "device_id");
    SettingsStore::Close();
    DeviceInfo::ResetForTest();
    ASSERT_TRUE(SettingsStore::Open(dir.str()));
    EXPECT_EQ(id, DeviceInfo::DeviceUniqueIdentifier()) << "the store now holds it";
}

// Each row gives the four variables in the order LANGUAGE, LC_ALL, LC_MESSAGES, LANG, with nullptr
// for an unset one. The first non-empty value of the last three decides the locale, so "",
// "es_ES.UTF-8", "de_DE.UTF-8" gives Spanish. LANGUAGE is a colon-separated list that goes first:
// "tlh:cs_CZ" skips the unknown entry and gives Czech. It is ignored when the locale is "C.UTF-8"
// or unset, which is why "fr" then gives Unknown.
TEST(SystemLanguage, EnvironmentValuesMapToLanguageNames) {
    struct Case {
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "en_US.UTF-8", "English"},
        {nullptr, nullptr, nullptr, "ru_RU.UTF-8", "Russian"},
        {nullptr, "fr_FR.UTF-8", "es_ES.UTF-8", "de_DE.UTF-8", "French"},
        {nullptr, "", "es_ES.UTF-8", "de_DE.UTF-8", "Spanish"},
        {nullptr, nullptr, nullptr, "de_AT", "German"},
        {"pt_BR:en", nullptr, nullptr, "en_US.UTF-8", "Portuguese"},
        {"tlh:cs_CZ", nullptr, nullptr, "en_US.UTF-8", "Czech"},
        {"tlh", nullptr, nullptr, "it_IT.UTF-8", "Italian"},
        {"fr", nullptr, nullptr, "C.UTF-8", "Unknown"},
        {"fr", nullptr, nullptr, nullptr, "Unknown"},
        {nullptr, nullptr, nullptr, "POSIX", "Unknown"},
        {nullptr, nullptr, nullptr, "", "Unknown"},
        {nullptr, nullptr, nullptr, "tlh_XX.UTF-8", "Unknown"},
        {nullptr, nullptr, nullptr, "zh_CN.UTF-8", "Chinese (simplified)"},
        {nullptr, nullptr, nullptr, "zh_SG", "Chinese (simplified)"},
        {"zh-Hans", nullptr, nullptr, "en_US.UTF-8", "Chinese (simplified)"},
        {nullptr, nullptr, nullptr, "zh_TW.UTF-8", "Chinese (traditional)"},
        {nullptr, nullptr, nullptr, "zh_HK", "Chinese (traditional)"},
        {nullptr, nullptr, nullptr, "zh", "Chinese"},
        {nullptr, nullptr, nullptr, "sr_RS@latin", "Serbo-Croatian"},
        {nullptr, nullptr, nullptr, "hr_HR.UTF-8", "Serbo-Croatian"},
        {nullptr, nullptr, nullptr, "nb_NO.UTF-8", "Norwegian"},
        {nullptr, nullptr, nullptr, "iw_IL", "Hebrew"},
        {nullptr, nullptr, nullptr, "he_IL.UTF-8", "Hebrew"},
        {nullptr, nullptr, nullptr, "in_ID", "Indonesian"},
        {nullptr, nullptr, nullptr, "ar_EG.UTF-8", "Arabic"},
        {nullptr, nullptr, nullptr, "ja_JP.eucJP", "Japanese"},
        {nullptr, nullptr, nullptr, "ko_KR.UTF-8", "Korean"},
        {nullptr, nullptr, nullptr, "vi_VN", "Vietnamese"},
        {nullptr, nullptr, nullptr, "fo_FO", "Faroese"},
        {nullptr, nullptr, nullptr, "EN_gb", "English"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, DeviceInfo::LanguageFromLocale(c.language, c.lcAll, c.lcMessages, c.lang))
            << "LANGUAGE=" << (c.language ? c.language : "(unset)") << " LC_ALL=" << (c.lcAll ? c.lcAll : "(unset)")
            << " LC_MESSAGES=" << (c.lcMessages ? c.lcMessages : "(unset)") << " LANG=" << (c.lang ? c.lang : "(unset)");
    }
}

TEST(SystemLanguage, ReadsTheProcessEnvironmentUnlessOverridden) {
    // Variables that were unset get no entry, so the restore loop can tell them from variables
    // that were set to an empty value.
    std::map<std::string, std::string> saved;
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(name)) saved[name] = value;
    unsetenv("LANGUAGE");
    unsetenv("LC_ALL");
    setenv("LC_MESSAGES", "ko_KR.UTF-8", 1);
    setenv("LANG", "en_US.UTF-8", 1);
    // LC_MESSAGES outranks LANG here because LC_ALL was unset above; a value left in LC_ALL by the
    // caller's shell would win over both.
    EXPECT_EQ("Korean", DeviceInfo::SystemLanguage());
    DeviceInfo::SetLanguageForTest("Czech");
    EXPECT_EQ("Czech", DeviceInfo::SystemLanguage());
    // Drops the "Czech" override, after which the environment is read again.
    DeviceInfo::ResetForTest();
    EXPECT_EQ("Korean", DeviceInfo::SystemLanguage());
    // Reached even when a check above fails, because EXPECT does not leave the test; an ASSERT
    // there would leak the changed environment into later tests.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (saved.count(name)) setenv(name, saved[name].c_str(), 1);
        else unsetenv(name);
    }
}

TEST(DeviceClock, NowIsTheLocalDateUnlessAClockIsInjected) {
    DeviceInfo::SetClockForTest([] { return DateTime{2030, 2, 28, 23, 59, 58, 4}; });
    const DateTime fixed = DeviceInfo::Now();
    EXPECT_EQ(2030, fixed.year);
    EXPECT_EQ(58, fixed.second);
    DeviceInfo::ResetForTest();

    // Compared with the C library's local time taken on both sides, to stand a change of day.
    auto local = [] {
        std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        return tm;
    };
    const std::tm before = local();
    const DateTime now = DeviceInfo::Now();
    const std::tm after = local();
    const auto same = [&](const std::tm& tm) {
        // The C library counts years from 1900 and months from 0, so February 2030 arrives as 130
        // and 1. Weekdays are compared as they are, which makes 0 Sunday.
        return now.year == tm.tm_year + 1900 && now.month == tm.tm_mon + 1 && now.day == tm.tm_mday &&
               now.dayOfWeek == tm.tm_wday && now.hour == tm.tm_hour;
    };
    // One match is enough: if the hour or day turns between the samples, now agrees with the later
    // one. Minutes and seconds are not compared.
    EXPECT_TRUE(same(before) || same(after)) << now.year << "-" << now.month << "-" << now.day << " " << now.hour;
}
