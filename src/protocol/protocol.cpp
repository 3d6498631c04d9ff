/*
 * Turns untrusted bytes into checked values, and values back into wire text. A score form runs
 * through ParseScoreForm into ParseFields and UrlDecode, then meets its per-field checks, and the
 * first failure ends it with a reason. JSON control messages pass a size cap, a flatness check and
 * a kind lookup before the fields of that kind are read. NextCodePoint does the UTF-8 decoding for
 * both SanitizeName and XmlEscape, but the first refuses bad input while the second skips it. The
 * encoders do not validate what they are given. XmlWriter alone keeps state between calls.
 */
#include "protocol/protocol.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace Protocol {
namespace {

// Returns -1 for a character that is not a hex digit, so callers must test the sign before they
// combine two digits.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes one UTF-8 sequence at text[i]; -1 on an invalid, overlong or surrogate sequence.
int32_t NextCodePoint(std::string_view text, size_t& i) {
    // The cast matters where char is signed: a byte such as 0xC3 would otherwise turn negative and
    // the mask tests and shifts below would work on the wrong value.
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) { ++i; return b0; }
    int len = 0;
    int32_t cp = 0;
    int32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
    else return -1;
    // The length is checked before a continuation byte is read, so a sequence cut off by the end
    // of the text is refused without reading past it. On every refusal i stays where it was, which
    // XmlEscape relies on to step over the bad byte.
    if (i + len > text.size()) return -1;
    for (int k = 1; k < len; ++k) {
        const unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (b & 0x3F);
    }
    // The minimum for each length catches overlong forms: 0xC0 0xAF decodes to 0x2F, which is
    // below 0x80 and so must not be written in two bytes.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    i += len;
    return cp;
}

// Expects a code point that NextCodePoint has accepted and does no range check itself. For example
// 0xE9 takes the two-byte branch: 0xC0 | 3 gives 0xC3 and 0x80 | 0x29 gives 0xA9.
void AppendUtf8(std::string& out, int32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Tab, line feed and carriage return satisfy IsDropped as well, so SanitizeName has to ask this
// function first. In the other order "A\tB" would become "AB" instead of "A B".
bool IsSpace(int32_t cp) {
    return cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r' || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Characters a name never keeps: controls, separators that break lines, bidi controls that
// reorder what follows, invisible ones that make look-alike names, and the markup brackets
// that the clients' labels would read as colour tags.
bool IsDropped(int32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
           cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069) || (cp >= 0x200B && cp <= 0x200D) || cp == 0xFEFF ||
           cp == '<' || cp == '>';
}

// Signs, spaces and the empty string all fail, so a caller can accumulate digits without further
// parsing checks.
bool AllDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The space character is refused too. An empty text passes, so callers that need content must test
// for that separately.
bool IsPrintableAscii(std::string_view s) {
    for (char c : s)
        if (c <= 0x20 || c >= 0x7F) return false;
    return true;
}

// The host part of an http(s) address, or "" when it is not one.
std::string_view HostOf(std::string_view url) {
    std::string_view rest;
    if (url.substr(0, 7) == "http://") rest = url.substr(7);
    else if (url.substr(0, 8) == "https://") rest = url.substr(8);
    else return {};
    const size_t end = rest.find_first_of("/?#");
    return rest.substr(0, end);
}

}  // namespace

std::optional<std::string> UrlDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Both digits must lie inside the text: "%41" has size 3 and passes at i = 0, while
            // "%4" has size 2 and is refused.
            if (i + 2 >= text.size()) return std::nullopt;
            const int hi = HexValue(text[i + 1]);
            const int lo = HexValue(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            // The decoded byte goes straight to the output and is not scanned again, so "%2B"
            // gives 2 * 16 + 11 = 43, a literal '+', and not a space. The result may hold any
            // byte, including zero or invalid UTF-8, which later checks must handle.
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string UrlEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Iterating as unsigned char keeps c >> 4 within 0 to 15 for the table lookup. The two bytes
    // 0xC3 0xA9 come out as "%C3%A9".
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

FieldsResult ParseFields(std::string_view text) {
    FieldsResult result;
    // An empty text is a success with no fields; without this exit the loop would see one empty
    // part and report a missing '='.
    if (text.empty()) return result;
    size_t start = 0;
    // The comparison includes the end so that "a=1&" still yields an empty last part, which is
    // then refused for having no '='. After the real last part, start becomes size + 1 and the
    // loop stops.
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view part = text.substr(start, end - start);
        // Only the first '=' separates, so "a=b=c" gives the name "a" and the value "b=c".
        const size_t eq = part.find('=');
        if (eq == std::string_view::npos) {
            result.error = "bad-encoding";
            // The cut bounds the echoed text, and it may fall inside an escape or the part may
            // hold a bad one; either way the field at fault is reported as empty.
            result.field = UrlDecode(part.substr(0, kFieldMax)).value_or("");
            result.fields.clear();
            return result;
        }
        auto name = UrlDecode(part.substr(0, eq));
        const std::string_view rawValue = part.substr(eq + 1);
        if (!name) {
            result.error = "bad-encoding";
            result.fields.clear();
            return result;
        }
        auto value = UrlDecode(rawValue);
        if (!value) {
            result.error = "bad-encoding";
            result.field = name->substr(0, kFieldMax);
            result.fields.clear();
            return result;
        }
        // Decoded sizes: what a value holds, whatever its encoding (the body cap bounds the work).
        if (name->size() > kFieldMax || value->size() > kFieldMax) {
            result.error = "too-long";
            result.field = name->substr(0, kFieldMax);
            result.fields.clear();
            return result;
        }
        // Tested before the insertion, so sixteen fields are kept and a seventeenth fails the
        // whole parse. As with the other errors, the fields collected so far are cleared and
        // callers never see a partial list.
        if (result.fields.size() == kFieldsMax) {
            result.error = "too-many";
            result.fields.clear();
            return result;
        }
        result.fields.emplace_back(std::move(*name), std::move(*value));
        start = end + 1;
    }
    return result;
}

// Walks the text once and delays each space until a kept character follows it, which collapses
// runs and trims both ends in the same pass. "  A \t B " becomes "A B". The limit counts code
// points and not bytes, so the result can take up to 96 bytes.
std::optional<std::string> SanitizeName(std::string_view raw) {
    std::string out;
    size_t points = 0;
    bool pendingSpace = false;
    for (size_t i = 0; i < raw.size();) {
        const int32_t cp = NextCodePoint(raw, i);
        if (cp < 0) return std::nullopt;
        if (IsSpace(cp)) {
            // White space before the first kept character leaves the flag false, so nothing
            // leading is written. A trailing run sets the flag, but no later character turns it
            // into output.
            pendingSpace = !out.empty();
            continue;
        }
        if (IsDropped(cp)) continue;
        if (points == kNameMax) continue;  // keep checking the rest for valid UTF-8
        if (pendingSpace) {
            // With 23 points written, the pending space would be the 24th and leave no room for
            // the character after it. Marking the name as full drops both, and the loop goes on
            // only to validate the remaining bytes.
            if (points + 1 == kNameMax) {
                pendingSpace = false;
                points = kNameMax;  // a space as the last point would be trimmed anyway
                continue;
            }
            out += ' ';
            ++points;
            pendingSpace = false;
        }
        AppendUtf8(out, cp);
        ++points;
    }
    return out;
}

int64_t RoundHalfEven(double value) {
    // Converting a NaN or an out-of-range double to an integer is undefined behaviour, so these
    // cases are settled before the cast. The 9.2e18 limit lies a little below INT64_MAX, about
    // 9.223e18, which a double cannot represent exactly.
    if (!std::isfinite(value)) return 0;
    if (value >= 9.2e18) return INT64_MAX;
    if (value <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(std::nearbyint(value));  // default rounding mode: half to even
}

FormResult ParseScoreForm(std::string_view body, std::string_view avatarHost) {
    FormResult result;
    // Clears any report and fills in the reason, so a failed result never carries a report
    // alongside its error.
    const auto fail = [&](std::string error, std::string field) {
        result.report.reset();
        result.error = std::move(error);
        result.field = std::move(field);
        return result;
    };
    FieldsResult fields = ParseFields(body);
    if (!fields.error.empty()) return fail(fields.error, fields.field);

    // Holds pointers into the strings of `fields`, indexed by position in kFormFields. `fields`
    // must therefore stay alive and unmodified until the last value has been read.
    std::array<const std::string*, kFormFields.size()> values{};
    for (const auto& [name, value] : fields.fields) {
        // The array size stands for "not found". The fields may arrive in any order, since each is
        // placed by its name.
        size_t index = kFormFields.size();
        for (size_t k = 0; k < kFormFields.size(); ++k)
            if (kFormFields[k] == name) index = k;
        // The name comes from the sender, so no more than 32 bytes of it are echoed back.
        if (index == kFormFields.size()) return fail("unknown", name.substr(0, 32));
        if (values[index]) return fail("repeated", name);
        values[index] = &value;
    }
    // Checks presence and content for all nine fields first, so the code below can dereference
    // each pointer and index it by its fixed position in kFormFields. Reordering that array would
    // require changing these indices too.
    for (size_t k = 0; k < kFormFields.size(); ++k) {
        if (!values[k]) return fail("missing", std::string(kFormFields[k]));
        if (values[k]->empty()) return fail("empty", std::string(kFormFields[k]));
    }

    ScoreReport report;
    report.table = *values[0];
    if (!IsPrintableAscii(report.table)) return fail("bad-encoding", "table");

    report.idUser = *values[1];
    if (report.idUser.size() > kIdUserMax) return fail("too-long", "idUser");
    // The placeholder "Null" is refused here although it is accepted for avatar and country,
    // because an identifier has to tell one sender from another.
    if (!IsPrintableAscii(report.idUser) || report.idUser == kNull) return fail("bad-id", "idUser");

    auto name = SanitizeName(*values[2]);
    if (!name) return fail("bad-encoding", "name");
    // A name can be non-empty on arrival and empty after cleaning, for example "<>", so the
    // earlier empty check does not cover this case.
    if (name->empty()) return fail("bad-name", "name");
    report.name = std::move(*name);

    // Unlike the other fields this one cannot fail the form: an address that is not accepted is
    // replaced by "Null" and the report still goes through.
    report.avatar = AcceptAvatar(*values[3], avatarHost);

    // The digit cap runs before the accumulation, so v cannot overflow: ten digits reach at most
    // 9999999999. The value limit then refuses 2147483648 for a score. Leading zeros count towards
    // the cap, and `out` is written only on success.
    const auto number = [&](size_t k, size_t maxDigits, int64_t max, int64_t& out) {
        const std::string& text = *values[k];
        if (!AllDigits(text) || text.size() > maxDigits) return false;
        int64_t v = 0;
        for (char c : text) v = v * 10 + (c - '0');
        if (v > max) return false;
        out = v;
        return true;
    };
    if (!number(4, 10, kScoreMax, report.score)) return fail("bad-number", "score");

    report.country = *values[5];
    if (report.country != kNull &&
        !(report.country.size() == 2 && report.country[0] >= 'A' && report.country[0] <= 'Z' &&
          report.country[1] >= 'A' && report.country[1] <= 'Z'))
        return fail("bad-country", "country");

    if (!number(6, kCountDigitsMax, 999999, report.win)) return fail("bad-number", "win");
    if (!number(7, kCountDigitsMax, 999999, report.lose)) return fail("bad-number", "lose");
    if (!number(8, kCountDigitsMax, 999999, report.fail)) return fail("bad-number", "fail");

    result.report = std::move(report);
    return result;
}

std::string AcceptAvatar(std::string_view avatar, std::string_view avatarHost) {
    // The host must match exactly, including letter case and any port. The quote and bracket
    // characters are refused as well, although they are printable ASCII.
    if (avatar != kNull && !avatarHost.empty() && avatar.size() <= kAvatarMax &&
        IsPrintableAscii(avatar) && avatar.find_first_of("<>\"'\\") == std::string_view::npos &&
        HostOf(avatar) == avatarHost)
        return std::string(avatar);
    return std::string(kNull);
}

std::string EncodeScoreForm(const ScoreReport& r) {
    std::string out;
    const auto add = [&](std::string_view name, std::string_view value) {
        if (!out.empty()) out += '&';
        out += name;
        out += '=';
        out += UrlEncode(value);
    };
    add("table", r.table);
    add("idUser", r.idUser);
    add("name", r.name);
    // ParseScoreForm refuses empty values, so an empty avatar or country is sent as "Null".
    add("avatar", r.avatar.empty() ? kNull : std::string_view(r.avatar));
    add("score", std::to_string(r.score));
    add("country", r.country.empty() ? kNull : std::string_view(r.country));
    add("win", std::to_string(r.win));
    add("lose", std::to_string(r.lose));
    add("fail", std::to_string(r.fail));
    return out;
}

bool ScorePlausible(int64_t score, int64_t lastBest, int64_t elapsedMs, double rate) {
    // A score that does not beat the best needs no allowance, so it passes even with no elapsed
    // time or a rate of zero.
    if (score <= lastBest) return true;
    // Written as !(rate > 0) so that a NaN rate is refused along with zero and negative ones.
    if (elapsedMs <= 0 || !(rate > 0)) return false;
    // Whole points only: the allowance is floored, so a boundary report is exact.
    const double allowance = std::floor(rate * static_cast<double>(elapsedMs) / 1000.0);
    return static_cast<double>(score - lastBest) <= allowance;
}

bool RaceScorePlausible(double score, double raceSeconds, double rate) {
    if (!std::isfinite(score) || score < 0) return false;
    // A race of 10 seconds at a rate of 2000 allows 2000 * 15 + 100 = 30100 points. A negative
    // duration counts as zero, which still leaves the fixed margin.
    return score <= rate * (std::max(raceSeconds, 0.0) + 5.0) + 100.0;
}

// Walks the JPEG segment by segment from just after SOI, and accepts only on reaching a scan that
// follows a valid frame header. The compressed data of the scan is not decoded, so a true result
// speaks for the structure and dimensions and not for whether the image decodes.
bool CheckPicture(std::string_view jpeg) {
    const auto at = [&](size_t k) { return static_cast<unsigned char>(jpeg[k]); };
    const size_t n = jpeg.size();
    if (n < 4 || n > kMessageMax) return false;
    if (at(0) != 0xFF || at(1) != 0xD8 || at(n - 2) != 0xFF || at(n - 1) != 0xD9) return false;
    bool frame = false;
    size_t i = 2;
    while (i + 4 <= n) {
        if (at(i) != 0xFF) return false;
        const unsigned char marker = at(i + 1);
        if (marker == 0xFF) { ++i; continue; }  // fill byte
        if (marker == 0xD8 || marker == 0xD9 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            return false;  // no second image, no early end, no restart outside a scan
        const size_t length = (static_cast<size_t>(at(i + 2)) << 8) | at(i + 3);
        // The length field counts its own two bytes, so less than 2 is malformed and would
        // misplace the next marker. The second test keeps the segment from running into the
        // closing EOI.
        if (length < 2 || i + 2 + length > n - 2) return false;
        if (marker == 0xC0) {
            // A second frame header is refused. A length of at least 8 guarantees that the bytes
            // up to i + 9, read below, belong to this segment.
            if (frame || length < 8) return false;
            const size_t precision = at(i + 4);
            const size_t height = (static_cast<size_t>(at(i + 5)) << 8) | at(i + 6);
            const size_t width = (static_cast<size_t>(at(i + 7)) << 8) | at(i + 8);
            const size_t components = at(i + 9);
            // The header takes 8 bytes plus 3 for each component, so the length must be 11 for one
            // component and 17 for three.
            if (precision != 8 || width != static_cast<size_t>(kPictureWidth) ||
                height != static_cast<size_t>(kPictureHeight) ||
                (components != 1 && components != 3) || length != 8 + 3 * components)
                return false;
            frame = true;
        } else if (marker >= 0xC1 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                   marker != 0xCC) {
            return false;  // progressive, lossless, arithmetic: not what the game encodes
        } else if (marker == 0xDA) {
            return frame;  // the scan's entropy data runs to the EOI checked above
        }
        i += 2 + length;
    }
    return false;
}

std::string EncodePictureFrame(uint16_t seq, std::string_view jpeg) {
    std::string out;
    out.reserve(kPictureHeader + jpeg.size());
    out += static_cast<char>(kPictureKind);
    out += '\0';
    // The sequence number goes out low byte first, whatever the byte order of the machine: 0x1234
    // is written as 0x34 0x12.
    out += static_cast<char>(seq & 0xFF);
    out += static_cast<char>(seq >> 8);
    out.append(jpeg);
    return out;
}

// Returns a view into `frame`, so the result is valid only while those bytes live. Only the header
// is checked; the payload may be empty and still has to go through CheckPicture. `seq` is left
// untouched when the frame is refused.
std::optional<std::string_view> PictureFromFrame(std::string_view frame, uint16_t* seq) {
    if (frame.size() < kPictureHeader || static_cast<uint8_t>(frame[0]) != kPictureKind || frame[1] != 0)
        return std::nullopt;
    if (seq)
        *seq = static_cast<uint16_t>(static_cast<uint8_t>(frame[2]) |
                                     (static_cast<uint8_t>(frame[3]) << 8));
    return frame.substr(kPictureHeader);
}

std::string XmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t start = i;
        const int32_t cp = NextCodePoint(text, i);
        // Resumes one byte after the start of the bad sequence, so valid text behind it survives:
        // 0xE9 followed by "a" gives "a".
        if (cp < 0) { i = start + 1; continue; }  // invalid UTF-8 byte: dropped
        switch (cp) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                if ((cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || cp == 0xFFFE || cp == 0xFFFF)
                    break;
                // Copies the original bytes of the code point, which NextCodePoint has already
                // moved i past.
                out.append(text.substr(start, i - start));
        }
    }
    return out;
}

// The name is written without escaping, so callers must pass a valid XML element name. A copy goes
// on the stack, so the argument need not outlive the call.
XmlWriter& XmlWriter::Open(std::string_view name) {
    out_ += '<';
    out_ += name;
    out_ += '>';
    open_.emplace_back(name);
    return *this;
}

XmlWriter& XmlWriter::Close() {
    // A surplus Close does nothing, which keeps the stack access below valid.
    if (open_.empty()) return *this;
    out_ += "</";
    out_ += open_.back();
    out_ += '>';
    open_.pop_back();
    return *this;
}

// Writes a complete element and leaves the stack of open elements alone, so it needs no matching
// Close. Only the text is escaped.
XmlWriter& XmlWriter::Text(std::string_view name, std::string_view text) {
    out_ += '<';
    out_ += name;
    out_ += '>';
    out_ += XmlEscape(text);
    out_ += "</";
    out_ += name;
    out_ += '>';
    return *this;
}

XmlWriter& XmlWriter::Number(std::string_view name, int64_t value) {
    return Text(name, std::to_string(value));
}

// Ends the life of the writer: the buffer is moved out, so call this once and write nothing
// afterwards.
std::string XmlWriter::Finish() {
    while (!open_.empty()) Close();
    out_ += '\n';
    return std::move(out_);
}

// ---- control messages -------------------------------------------------------------------------

namespace {

struct KindName {
    std::string_view name;
    Kind kind;
};
// The array size must equal the number of entries. A shortfall would leave a zero-initialised
// entry, whose empty name would let a message with an empty `t` pass as hello. A kind without an
// entry here is refused by ParseClientMessage.
constexpr std::array<KindName, 12> kKinds = {{
    {Msg::kHello, Kind::hello}, {Msg::kList, Kind::list}, {Msg::kCreate, Kind::create},
    {Msg::kJoin, Kind::join}, {Msg::kRandom, Kind::random}, {Msg::kLeave, Kind::leave},
    {Msg::kKick, Kind::kick}, {Msg::kStart, Kind::start}, {Msg::kBot, Kind::bot},
    {Msg::kProgress, Kind::progress}, {Msg::kOver, Kind::over}, {Msg::kPing, Kind::ping},
}};

// With `required` false only a missing key is tolerated; a value of the wrong type or over `max`
// bytes still fails. A missing optional key leaves `out` as it was.
bool GetString(const nlohmann::json& j, const char* key, size_t max, std::string& out, bool required = true) {
    const auto it = j.find(key);
    if (it == j.end()) return !required;
    if (!it->is_string()) return false;
    const auto& s = it->get_ref<const std::string&>();
    if (s.size() > max) return false;
    out = s;
    return true;
}

// Accepts integers as well as fractions, and refuses negative values, so callers can rely on a
// result from 0 to `max`.
bool GetNumber(const nlohmann::json& j, const char* key, double max, double& out) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number()) return false;
    const double v = it->get<double>();
    if (!std::isfinite(v) || v < 0 || v > max) return false;
    out = v;
    return true;
}

}  // namespace

std::optional<ClientMessage> ParseClientMessage(std::string_view text) {
    // The size is tested before parsing, which bounds the work that one message can cause.
    if (text.size() > kControlMax) return std::nullopt;
    // The false argument makes malformed JSON come back as a discarded value instead of an
    // exception.
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object() || j.size() > kFieldsMax) return std::nullopt;
    for (const auto& [key, value] : j.items()) {
        (void)key;
        if (value.is_object() || value.is_array()) return std::nullopt;  // flat only
    }
    const auto t = j.find("t");
    if (t == j.end() || !t->is_string()) return std::nullopt;
    ClientMessage m;
    bool known = false;
    for (const auto& k : kKinds)
        if (k.name == t->get_ref<const std::string&>()) { m.kind = k.kind; known = true; }
    if (!known) return std::nullopt;

    switch (m.kind) {
        case Kind::hello: {
            const auto v = j.find("v");
            // Only the type is checked here; comparing the version with kProtocolVersion is left
            // to the caller.
            if (v == j.end() || !v->is_number_integer()) return std::nullopt;
            m.v = v->get<int64_t>();
            if (!GetString(j, "table", 64, m.table) || !GetString(j, "idUser", kIdUserMax, m.idUser) ||
                !GetString(j, "name", 4 * kNameMax * 4, m.name) ||
                !GetString(j, "avatar", kAvatarMax, m.avatar) || !GetString(j, "country", 8, m.country) ||
                !GetString(j, "botKey", 128, m.botKey, false))
                return std::nullopt;
            if (m.idUser.empty()) return std::nullopt;
            break;
        }
        case Kind::create:
        case Kind::join:
            if (!GetString(j, "room", 4 * kNameMax * 4, m.room)) return std::nullopt;
            break;
        case Kind::progress:
        case Kind::over:
            if (!GetNumber(j, "score", 1e12, m.score) || !GetNumber(j, "seconds", 1e7, m.seconds))
                return std::nullopt;
            break;
        case Kind::ping: {
            const auto n = j.find("n");
            if (n != j.end()) {
                if (!n->is_number_integer()) return std::nullopt;
                m.n = n->get<int64_t>();
            }
            break;
        }
        // The remaining kinds need nothing beyond `t`. Surplus keys are ignored, for these kinds
        // and the others alike.
        default:
            break;
    }
    return m;
}

std::string Encode(const nlohmann::json& message) {
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Sends no `botKey`, which ParseClientMessage accepts because that key is optional.
std::string EncodeHello(std::string_view idUser, std::string_view name, std::string_view avatar,
                        std::string_view country) {
    return Encode({{"t", Msg::kHello},
                   {"v", kProtocolVersion},
                   {"table", kTable},
                   {"idUser", idUser},
                   {"name", name},
                   {"avatar", avatar},
                   {"country", country}});
}

std::string EncodeRoomMessage(std::string_view type, std::string_view room) {
    // An empty room leaves the key out, which suits kinds such as list or leave. For create and
    // join the key is required, so such a message would be refused by ParseClientMessage.
    if (room.empty()) return Encode({{"t", type}});
    return Encode({{"t", type}, {"room", room}});
}

// Pass finite values only: nlohmann writes NaN and infinity as null, which GetNumber refuses.
std::string EncodeScoreMessage(std::string_view type, double score, double seconds) {
    return Encode({{"t", type}, {"score", score}, {"seconds", seconds}});
}

}  // namespace Protocol
