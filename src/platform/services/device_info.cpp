/*
 * Supplies a device identifier, the user's language and the current date and time, each of which
 * can be overridden for the process. One static state object holds the overrides and the
 * identifier already found, so setters act by changing that object and the next query sees the
 * change. The identifier is looked up in memory, then in the open settings store or else a small
 * file, and is generated when none of these holds a valid one. Language comes from the locale
 * environment variables. Time comes from an injected clock, a fixed start advanced by unscaled
 * game time, or the system clock, in that order.
 */
#include "platform/services/services.h"
#include "platform/core/core.h"
#include "platform/services/services_internal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* kIdFileName = "device_id";
constexpr size_t kIdBytes = 16;

struct DeviceState {
    std::string deviceId;  // remembered for the process once made or read
    // When set, this wins over both clockStart and the system clock.
    std::function<DateTime()> clock;
    std::optional<DateTime> clockStart;  // --date: the clock at unscaled time 0
    std::optional<uint64_t> idSeed;      // new identifiers from this seed, not the random source
    // A non-empty value replaces whatever the environment says.
    std::string language;
};

// The object is built on the first call, so it does not depend on the initialisation order of
// other globals.
DeviceState& State() {
    static DeviceState state;
    return state;
}

// Valid means exactly 32 hex digits, in either case. The cast matters because isxdigit is
// undefined for negative char values.
bool IsValidId(const std::string& id) {
    return id.size() == 2 * kIdBytes &&
           std::all_of(id.begin(), id.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Fills buffer from /dev/urandom, falling back to getentropy(3) (a system without /dev).
bool RandomBytes(unsigned char* buffer, size_t size) {
    // The count carries over between the two sources. If the device yields 10 of 16 bytes and then
    // fails, getentropy fills the remaining 6 from offset 10.
    size_t got = 0;
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        while (got < size) {
            const ssize_t n = read(fd, buffer + got, size - got);
            // An interrupted read is tried again, while end of file or another error leaves the
            // rest to getentropy.
            if (n > 0) got += static_cast<size_t>(n);
            else if (n < 0 && errno == EINTR) continue;
            else break;
        }
        close(fd);
    }
    // getentropy hands out at most 256 bytes a call; in a browser it is the page's crypto source.
    while (got < size) {
        const size_t n = std::min<size_t>(size - got, 256);
        if (getentropy(buffer + got, n) != 0) return false;
        got += n;
    }
    return true;
}

// SplitMix64: spreads a small seed over every bit of the identifier.
uint64_t NextMixed(uint64_t& state) {
    // The caller's state moves on by a fixed odd step, so repeated calls give a sequence of
    // different words. Unsigned overflow wraps by definition and is part of the algorithm.
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Returns 32 lowercase hex digits, or an empty string when no random source answers. With a seed
// set the random source is not touched and the result depends on the seed alone.
std::string NewId() {
    unsigned char bytes[kIdBytes] = {};
    if (const std::optional<uint64_t> seed = State().idSeed) {
        uint64_t state = *seed;
        for (size_t i = 0; i < kIdBytes; i += 8) {
            const uint64_t word = NextMixed(state);
            // Shifting takes the low byte first whatever the host's byte order, so one seed gives
            // the same identifier on every machine.
            for (size_t b = 0; b < 8; ++b) bytes[i + b] = static_cast<unsigned char>(word >> (8 * b));
        }
    } else if (!RandomBytes(bytes, sizeof bytes)) {
        return {};
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    for (unsigned char b : bytes) {
        // High half first: the byte 0x3f becomes "3f".
        id += kHex[b >> 4];
        id += kHex[b & 15];
    }
    return id;
}

std::string IdFilePath() {
    std::string directory = StoreInternal::Directory();
    if (directory.empty()) directory = SettingsStore::DefaultDirectory();
    return (fs::path(directory) / kIdFileName).string();
}

// A missing, unreadable or malformed file gives an empty string, which the caller takes as a cue
// to make a new identifier. Only the first line counts, and even a trailing carriage return makes
// it invalid because the length is then 33.
std::string ReadIdFile(const std::string& path) {
    std::ifstream in(path);
    std::string id;
    if (in) std::getline(in, id);
    return IsValidId(id) ? id : std::string();
}

// Writes the file whole or not at all (temporary file, then rename).
bool WriteIdFile(const std::string& path, const std::string& id) {
    std::error_code ec;
    // The error code is not checked here: if the directory is absent, opening the temporary file
    // fails and reports it. The file sits beside its target so that the rename stays within one
    // file system.
    fs::create_directories(fs::path(path).parent_path(), ec);
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << id << '\n';
        // Buffered output may fail only when it reaches the system, so the flush must precede the
        // test of the stream. The enclosing block then closes the file before it is renamed.
        out.flush();
        if (!out) return false;
    }
    fs::rename(temporary, path, ec);
    return !ec;
}

// Language codes (ISO 639-1, plus the older codes still found in locales) to the names the
// game's tables use.
struct LanguageName {
    // Both views point at string literals, so a name taken from the table stays valid after the
    // lookup returns.
    std::string_view code;
    std::string_view name;
};
constexpr LanguageName kLanguages[] = {
    {"af", "Afrikaans"},  {"ar", "Arabic"},     {"eu", "Basque"},     {"be", "Belarusian"},
    {"bg", "Bulgarian"},  {"ca", "Catalan"},    {"cs", "Czech"},      {"da", "Danish"},
    {"nl", "Dutch"},      {"en", "English"},    {"et", "Estonian"},   {"fo", "Faroese"},
    {"fi", "Finnish"},    {"fr", "French"},     {"de", "German"},     {"el", "Greek"},
    {"he", "Hebrew"},     {"iw", "Hebrew"},     {"hu", "Hungarian"},  {"is", "Icelandic"},
    {"id", "Indonesian"}, {"in", "Indonesian"}, {"it", "Italian"},    {"ja", "Japanese"},
    {"ko", "Korean"},     {"lv", "Latvian"},    {"lt", "Lithuanian"}, {"no", "Norwegian"},
    {"nb", "Norwegian"},  {"nn", "Norwegian"},  {"pl", "Polish"},     {"pt", "Portuguese"},
    {"ro", "Romanian"},   {"ru", "Russian"},    {"sh", "Serbo-Croatian"}, {"sr", "Serbo-Croatian"},
    {"hr", "Serbo-Croatian"}, {"bs", "Serbo-Croatian"}, {"sk", "Slovak"}, {"sl", "Slovenian"},
    {"es", "Spanish"},    {"sv", "Swedish"},    {"th", "Thai"},       {"tr", "Turkish"},
    {"uk", "Ukrainian"},  {"vi", "Vietnamese"}, {"zh", "Chinese"},
};
constexpr std::string_view kUnknown = "Unknown";

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Encoding and modifier are cut off first, so "C.UTF-8" counts as the C locale, and so does a bare
// "@euro", whose base is empty. The comparison is case-sensitive.
bool IsCLocale(std::string_view locale) {
    const std::string_view base = locale.substr(0, locale.find_first_of(".@"));
    return base.empty() || base == "C" || base == "POSIX";
}

// "pt_BR.UTF-8", "zh_TW", "zh-Hans", "sr@latin" → a language name ("" when unknown).
std::string_view NameOfLocale(std::string_view locale) {
    // Lowering the case here lets the comparisons below use lowercase codes. "pt_BR.UTF-8" becomes
    // "pt_br", then language "pt" and region "br", and the table gives "Portuguese".
    const std::string lower = Lower(locale.substr(0, locale.find_first_of(".@")));
    const size_t split = lower.find_first_of("_-");
    const std::string language = lower.substr(0, split);
    const std::string region = split == std::string::npos ? "" : lower.substr(split + 1);
    // Chinese is settled before the table because its name depends on the region or script. The
    // prefix tests accept a script followed by a region: "zh-Hant-HK" leaves "hant-hk" and is
    // traditional. An unlisted region falls back to plain "Chinese".
    if (language == "zh") {
        if (region == "cn" || region == "sg" || region == "hans" || region.rfind("hans", 0) == 0)
            return "Chinese (simplified)";
        if (region == "tw" || region == "hk" || region == "mo" || region.rfind("hant", 0) == 0)
            return "Chinese (traditional)";
        return "Chinese";
    }
    for (const LanguageName& entry : kLanguages)
        if (entry.code == language) return entry.name;
    return {};
}

// An environment variable set to nothing is treated like one that is not set.
const char* NonEmpty(const char* value) { return value && *value ? value : nullptr; }

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back
// (H. Hinnant's civil-day algorithms), so the --date clock needs no time zone.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Years are counted from March, which puts the leap day at the very end. For 1970-01-01, y
    // becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

DateTime CivilFromSeconds(int64_t seconds) {
    // Rounds down for times before 1970 too, so inDay stays within 0 to 86399. Second -1 gives day
    // -1 and inDay 86399, which is 23:59:59 on 1969-12-31.
    const int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    const int64_t inDay = seconds - days * 86400;
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month number counted from March: 0 is March, 10 is January and 11 is February. The last two
    // belong to the next civil year, hence the extra year added below.
    const int64_t mp = (5 * doy + 2) / 153;
    DateTime t;
    t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2));
    t.hour = static_cast<int>(inDay / 3600);
    t.minute = static_cast<int>(inDay / 60 % 60);
    t.second = static_cast<int>(inDay % 60);
    // Sunday is 0. The second remainder keeps dates before 1970 in range: day -5 gives -1, then 6,
    // a Saturday.
    t.dayOfWeek = static_cast<int>(((days + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
    return t;
}

// The --date clock: its start plus the whole seconds of unscaled time run so far.
DateTime ClockFrom(const DateTime& start) {
    // Going through seconds carries over midnight, month and year ends: a start at 23:59:58 with
    // 3.2 s elapsed reads 00:00:01 on the next day. Negative game time counts as zero.
    const int64_t startSeconds = DaysFromCivil(start.year, start.month, start.day) * 86400 +
                                 start.hour * 3600 + start.minute * 60 + start.second;
    // 600 frames of 1/60 s add up to a hair under 10 s; they are 10 s on the clock.
    const auto elapsed = static_cast<int64_t>(std::floor(std::max(0.0, Time::unscaledTime) + 1e-6));
    return CivilFromSeconds(startSeconds + elapsed);
}

}  // namespace

// An identifier that could not be saved is still returned and remembered, so it holds for the life
// of the process. Saved identifiers take precedence over a seed, which matters only once NewId is
// called.
std::string DeviceInfo::DeviceUniqueIdentifier() {
    DeviceState& state = State();
    if (!state.deviceId.empty()) return state.deviceId;

    std::string id;
    const std::string filePath = IdFilePath();
    if (SettingsStore::IsOpen()) {
        if (!StoreInternal::GetDeviceId(id) || !IsValidId(id)) {
            // An identifier made while no store was open moves into the store, so that it does
            // not change under the game.
            id = ReadIdFile(filePath);
            if (id.empty()) id = NewId();
            if (!id.empty() && !StoreInternal::SetDeviceId(id))
                LogWarning("device: identifier could not be saved; it may change next start");
        }
    } else {
        id = ReadIdFile(filePath);
        if (id.empty()) {
            id = NewId();
            if (!id.empty() && !WriteIdFile(filePath, id))
                LogWarning("device: cannot write %s; the identifier may change next start", filePath.c_str());
        }
    }
    if (id.empty()) {
        LogError("device: no random source; no device identifier");
        // This result is not remembered, so the next call tries all the sources again.
        return "Null";
    }
    state.deviceId = id;
    return id;
}

// The first non-empty value of lcAll, lcMessages and lang decides the locale. The language list is
// tried before that locale's own name: "xx:de:fr" with lang "en_US.UTF-8" gives "German", since
// "xx" is not in the table.
std::string DeviceInfo::LanguageFromLocale(const char* language, const char* lcAll, const char* lcMessages,
                                           const char* lang) {
    const char* locale = NonEmpty(lcAll);
    if (!locale) locale = NonEmpty(lcMessages);
    if (!locale) locale = NonEmpty(lang);
    // As gettext does: with no locale, or the C locale, programs speak untranslated and the
    // LANGUAGE list is not consulted.
    if (!locale || IsCLocale(locale)) return std::string(kUnknown);
    if (NonEmpty(language)) {
        std::string_view list = language;
        while (!list.empty()) {
            const size_t colon = list.find(':');
            // Without a colon the count is npos, which takes the whole remainder. Empty or unknown
            // entries yield an empty name and are passed over.
            const std::string_view name = NameOfLocale(list.substr(0, colon));
            if (!name.empty()) return std::string(name);
            list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
        }
    }
    const std::string_view name = NameOfLocale(locale);
    return std::string(name.empty() ? kUnknown : name);
}

std::string DeviceInfo::SystemLanguage() {
    if (!State().language.empty()) return State().language;
    return LanguageFromLocale(std::getenv("LANGUAGE"), std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                              std::getenv("LANG"));
}

DateTime DeviceInfo::Now() {
    if (State().clock) return State().clock();
    if (State().clockStart) return ClockFrom(*State().clockStart);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    DateTime result;
    // The C structure counts years from 1900 and months from 0; its weekday already has Sunday as
    // 0, matching CivilFromSeconds.
    result.year = local.tm_year + 1900;
    result.month = local.tm_mon + 1;
    result.day = local.tm_mday;
    result.hour = local.tm_hour;
    result.minute = local.tm_min;
    result.second = local.tm_sec;
    result.dayOfWeek = local.tm_wday;
    return result;
}

bool DeviceInfo::LocationServiceEnabled() { return false; }

// Passing nullopt goes back to the system clock, unless a test clock is set.
void DeviceInfo::StartClockAt(std::optional<DateTime> start) { State().clockStart = start; }

void DeviceInfo::DeriveIdentifierFrom(std::optional<uint64_t> seed) {
    // The remembered identifier must be dropped as well, or the next query would return it without
    // looking at the seed.
    State().idSeed = seed;
    State().deviceId.clear();
}

void DeviceInfo::SetClockForTest(std::function<DateTime()> clock) { State().clock = std::move(clock); }

void DeviceInfo::SetLanguageForTest(const std::string& language) { State().language = language; }

// Saved identifiers are left in place, so the next query can read the same one back.
void DeviceInfo::ResetForTest() { State() = DeviceState{}; }
