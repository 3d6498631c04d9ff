/*
 * Checks the score protocol by its results: text goes through a parser, sanitiser, limit check or
 * encoder, and the value, or the error code and field name, that comes back is compared. Form
 * tests start from one good body, of which With swaps or drops a single field, so a failing row
 * points at one rule. Encoders are tested by feeding their output to the matching parser, and
 * picture bytes are built by hand around a frame header. The tests share a constant and pure
 * helpers, so they can run in any order. Several limits are tested from both sides: the last value
 * that passes and the first that does not.
 */
#include "protocol/protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Protocol::ParseScoreForm;

// Holds each of the nine fields once, with values that pass. The fault table appends to it and
// counts on that number: nine fields and eight more make 17, one over the limit of 16.
const std::string kGood =
    "table=useTrolvane&idUser=dev-42&name=Ann+Lee&avatar=Null&score=1234&country=CZ&win=1&lose=2&fail=0";

// Replaces (or removes, with value nullptr) one field of the good form.
std::string With(const std::string& field, const char* value) {
    // Rebuilds the form piece by piece between the & signs. The value goes in as given, without
    // encoding, so callers pass text that is already escaped, such as Ann%20Lee. A field name the
    // good form lacks gives the form back unchanged.
    std::string out;
    size_t start = 0;
    // The last piece has no & after it, so end becomes the size and start then becomes size + 1,
    // which ends the loop.
    while (start <= kGood.size()) {
        size_t end = kGood.find('&', start);
        if (end == std::string::npos) end = kGood.size();
        const std::string part = kGood.substr(start, end - start);
        const std::string name = part.substr(0, part.find('='));
        std::string piece = part;
        // A null value empties the whole piece, name included, while an empty string leaves
        // "score=". That difference lets the fault table tell a missing field from an empty one.
        if (name == field) piece = value ? name + "=" + value : "";
        // The & goes in only once something has been written, so dropping the first field, table,
        // gives a body that starts with idUser and has no stray separator.
        if (!piece.empty()) out += (out.empty() ? "" : "&") + piece;
        start = end + 1;
    }
    return out;
}

// The second argument is the host whose avatar links are kept. It is empty here, which does not
// matter to this form because its avatar is already Null.
TEST(ScoreForm, GoodFormParsesEveryField) {
    const auto r = ParseScoreForm(kGood, "");
    ASSERT_TRUE(r.report) << r.error;
    EXPECT_EQ(r.report->table, "useTrolvane");
    EXPECT_EQ(r.report->idUser, "dev-42");
    EXPECT_EQ(r.report->name, "Ann Lee");
    EXPECT_EQ(r.report->avatar, "Null");
    EXPECT_EQ(r.report->score, 1234);
    EXPECT_EQ(r.report->country, "CZ");
    EXPECT_EQ(r.report->win, 1);
    EXPECT_EQ(r.report->lose, 2);
    EXPECT_EQ(r.report->fail, 0);
}

// Shows that decoding comes before the clean-up of spaces: "+Ann%20+Lee+" decodes to a name with a
// space at each end and two in the middle, and these are then trimmed and collapsed to one.
TEST(ScoreForm, PlusAndPercent20AreBothSpaces) {
    for (const char* name : {"Ann+Lee", "Ann%20Lee", "Ann++Lee", "+Ann%20+Lee+"}) {
        const auto r = ParseScoreForm(With("name", name), "");
        ASSERT_TRUE(r.report) << name;
        EXPECT_EQ(r.report->name, "Ann Lee") << name;
    }
}

// The id holds the form's own separators, so it survives only if the encoder escapes them. Empty
// avatar and country come back as Null; the test sees encoder and parser together and does not say
// which of them fills that in.
TEST(ScoreForm, EncoderRoundTrips) {
    Protocol::ScoreReport in;
    in.table = "useTrolvane";
    in.idUser = "a/b=c&d";
    in.name = "Zoë & Max";
    in.avatar = "";
    in.country = "";
    in.score = 99;
    in.win = 3;
    const auto r = ParseScoreForm(Protocol::EncodeScoreForm(in), "");
    ASSERT_TRUE(r.report) << r.error << " " << r.field;
    EXPECT_EQ(r.report->idUser, "a/b=c&d");
    EXPECT_EQ(r.report->name, "Zoë & Max");
    EXPECT_EQ(r.report->avatar, "Null");
    EXPECT_EQ(r.report->country, "Null");
    EXPECT_EQ(r.report->win, 3);
}

// One broken form with the error code and field name the parser must report for it. The label
// names the row when a check fails, since the loop goes on to the next one.
struct FormCase {
    const char* what;
    std::string body;
    const char* error;
    const char* field;
};

// Some rows also fix the order of the checks. The body with 17 fields has unknown names too, yet
// must report too-many with no field, so the count wins over the names. An empty body lacks all
// the fields and must name table, the first. The overlong bytes C0 BC are a second spelling of '<'
// (0x3C), so they have to be refused as bad encoding and not decoded into markup.
TEST(ScoreForm, RefusesEachFault) {
    // One byte over the general limit of 512. The idUser row needs just 129 bytes, because that
    // field has a lower limit of its own, 128.
    const std::string longValue(513, 'a');
    const FormCase cases[] = {
        {"table missing", With("table", nullptr), "missing", "table"},
        {"idUser missing", With("idUser", nullptr), "missing", "idUser"},
        {"name missing", With("name", nullptr), "missing", "name"},
        {"avatar missing", With("avatar", nullptr), "missing", "avatar"},
        {"score missing", With("score", nullptr), "missing", "score"},
        {"country missing", With("country", nullptr), "missing", "country"},
        {"win missing", With("win", nullptr), "missing", "win"},
        {"lose missing", With("lose", nullptr), "missing", "lose"},
        {"fail missing", With("fail", nullptr), "missing", "fail"},
        {"repeated score", kGood + "&score=5", "repeated", "score"},
        {"repeated name", kGood + "&name=X", "repeated", "name"},
        {"unknown field", kGood + "&extra=1", "unknown", "extra"},
        {"empty score", With("score", ""), "empty", "score"},
        {"empty name", With("name", ""), "empty", "name"},
        {"empty idUser", With("idUser", ""), "empty", "idUser"},
        {"value over 512 bytes", With("avatar", longValue.c_str()), "too-long", "avatar"},
        {"idUser over 128 bytes", With("idUser", std::string(129, 'i').c_str()), "too-long", "idUser"},
        {"score with a fraction", With("score", "12.5"), "bad-number", "score"},
        {"negative score", With("score", "-1"), "bad-number", "score"},
        {"score with a sign", With("score", "+1"), "bad-number", "score"},
        {"score over 2^31-1", With("score", "2147483648"), "bad-number", "score"},
        {"score of letters", With("score", "12a"), "bad-number", "score"},
        {"win of 7 digits", With("win", "1000000"), "bad-number", "win"},
        {"lose as hex", With("lose", "0x1"), "bad-number", "lose"},
        {"fail as a word", With("fail", "none"), "bad-number", "fail"},
        {"lower-case country", With("country", "cz"), "bad-country", "country"},
        {"three-letter country", With("country", "CZE"), "bad-country", "country"},
        {"truncated escape", With("name", "Ann%2"), "bad-encoding", "name"},
        {"bad hex escape", With("name", "Ann%zz"), "bad-encoding", "name"},
        {"invalid UTF-8 name", With("name", "%C3%28"), "bad-encoding", "name"},
        {"overlong UTF-8 name", With("name", "%C0%BC"), "bad-encoding", "name"},
        {"name of markup only", With("name", "%3C%3E"), "bad-name", "name"},
        {"idUser Null", With("idUser", "Null"), "bad-id", "idUser"},
        {"idUser with a control", With("idUser", "a%01b"), "bad-id", "idUser"},
        {"field without =", kGood + "&junk", "bad-encoding", "junk"},
        {"more than 16 fields", kGood + "&a=1&b=2&c=3&d=4&e=5&f=6&g=7&h=8", "too-many", ""},
        {"empty body", "", "missing", "table"},
    };
    for (const auto& c : cases) {
        const auto r = ParseScoreForm(c.body, "");
        EXPECT_FALSE(r.report) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
        EXPECT_EQ(r.field, c.field) << c.what;
    }
}

// The accepted side of the limits in the fault table: 2147483647 is 2^31-1, and 999999 is the
// largest win of six digits. The name of 512 letters passes although names are cut to 24 code
// points, because a long name is shortened while a value over 512 bytes is refused.
TEST(ScoreForm, BoundaryValuesPass) {
    EXPECT_EQ(ParseScoreForm(With("score", "2147483647"), "").report->score, 2147483647);
    EXPECT_EQ(ParseScoreForm(With("score", "0"), "").report->score, 0);
    EXPECT_EQ(ParseScoreForm(With("win", "999999"), "").report->win, 999999);
    EXPECT_TRUE(ParseScoreForm(With("country", "Null"), "").report);
    EXPECT_TRUE(ParseScoreForm(With("country", "FU"), "").report);  // the game's odd codes stay
    EXPECT_TRUE(ParseScoreForm(With("idUser", std::string(128, 'i').c_str()), "").report);
    EXPECT_TRUE(ParseScoreForm(With("name", std::string(512, 'n').c_str()), "").report);
}

TEST(ScoreForm, AvatarKeptOnlyOnTheConfiguredHost) {
    const struct {
        const char* avatar;
        const char* host;
        const char* stored;
    } cases[] = {
        {"https%3A%2F%2Fpics.example%2Fa.png", "pics.example", "https://pics.example/a.png"},
        {"http%3A%2F%2Fpics.example%2Fa.png", "pics.example", "http://pics.example/a.png"},
        {"https%3A%2F%2Fpics.example%2Fa.png", "", "Null"},
        {"https%3A%2F%2Fevil.example%2Fa.png", "pics.example", "Null"},
        {"https%3A%2F%2Fpics.example.evil%2Fa.png", "pics.example", "Null"},
        {"ftp%3A%2F%2Fpics.example%2Fa.png", "pics.example", "Null"},
        {"https%3A%2F%2Fpics.example%2F%3Cb%3E", "pics.example", "Null"},
        {"Null", "pics.example", "Null"},
    };
    for (const auto& c : cases) {
        const auto r = ParseScoreForm(With("avatar", c.avatar), c.host);
        ASSERT_TRUE(r.report) << c.avatar;
        EXPECT_EQ(r.report->avatar, c.stored) << c.avatar;
    }
}

// Just the angle brackets go from markup, so the text of a tag stays in the name. In the row with
// the tail, the 24th code point is the space; the cut keeps it and the trim after the cut takes it
// off, leaving 23 letters. Some literals are split after a hex escape, because a following A or b
// would be read as one more hex digit.
TEST(Names, SanitisingTable) {
    const struct {
        const char* what;
        std::string raw;
        const char* clean;
    } cases[] = {
        {"plain", "Ann", "Ann"},
        {"colour markup", "<color=red>Ann</color>", "color=redAnn/color"},
        {"bidi override", "Ann\xE2\x80\xAE" "nnA", "AnnnnA"},
        {"bidi isolate", "\xE2\x81\xA6" "Ann\xE2\x81\xA9", "Ann"},
        {"zero-width", "A\xE2\x80\x8B" "n\xEF\xBB\xBFn", "Ann"},
        {"controls", "A\x01n\x7Fn\xC2\x85", "Ann"},
        {"line separator", "Ann\xE2\x80\xA8Lee", "AnnLee"},
        {"spaces collapsed and trimmed", "  Ann \t\n Lee  ", "Ann Lee"},
        {"no-break space is a space", "Ann\xC2\xA0Lee", "Ann Lee"},
        {"24 code points kept", std::string(24, 'x'), "xxxxxxxxxxxxxxxxxxxxxxxx"},
        {"25 code points cut to 24", std::string(25, 'y'), "yyyyyyyyyyyyyyyyyyyyyyyy"},
        {"no trailing space after a cut", std::string(23, 'z') + " tail", "zzzzzzzzzzzzzzzzzzzzzzz"},
        {"Cyrillic kept", "\xD0\x90\xD0\xBD\xD1\x8F", "\xD0\x90\xD0\xBD\xD1\x8F"},
        {"only markup", "<<>>", ""},
    };
    // A name of nothing but markup gives an empty string and not a missing result; a missing
    // result means invalid UTF-8. ParseScoreForm is what turns the empty name into bad-name.
    for (const auto& c : cases) {
        const auto r = Protocol::SanitizeName(c.raw);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(*r, c.clean) << c.what;
    }
}

// 50 bytes go in and 24 letters of two bytes, 48 bytes, come out. A cut at 24 bytes would leave 12
// letters.
TEST(Names, CutCountsCodePointsNotBytes) {
    std::string e;
    for (int i = 0; i < 25; ++i) e += "\xC3\xA9";  // 25 x U+00E9, two bytes each
    const auto r = Protocol::SanitizeName(e);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 48u);
}

// Covers a sequence cut short, a wrong second byte, a surrogate (U+D800), a value above U+10FFFF,
// an overlong slash and a byte UTF-8 never uses. In the last string the stray byte comes after 30
// letters, beyond the cut at 24, so the whole input must be validated before it is shortened.
TEST(Names, InvalidUtf8IsRefused) {
    for (const std::string& bad : {std::string("\xC3"), std::string("\xC3\x28"), std::string("\xED\xA0\x80"),
                                  std::string("\xF4\x90\x80\x80"), std::string("\xE0\x80\xAF"),
                                  std::string("ok\xFF"), std::string(30, 'a') + "\x80"}) {
        EXPECT_FALSE(Protocol::SanitizeName(bad)) << bad;
    }
}

// A tie goes to the even neighbour: 12.5 gives 12 and 13.5 gives 14. 1e30 does not fit and must be
// held at INT64_MAX, because casting a double that is out of range is undefined in C++.
TEST(Score, RoundsHalfToEven) {
    const struct {
        double in;
        int64_t out;
    } cases[] = {{12.5, 12}, {13.5, 14}, {0.5, 0}, {1.5, 2}, {12.49, 12}, {12.51, 13}, {-0.5, 0}, {1e30, INT64_MAX}};
    for (const auto& c : cases) EXPECT_EQ(Protocol::RoundHalfEven(c.in), c.out) << c.in;
}

// A gain passes when it is at most rate x elapsed seconds: 499 ms at 2000 a second allows 998, so
// 1998 after 1000 passes and 2000 does not. A score no higher than the last one passes whatever
// the time.
TEST(Score, PlausibilityBoundaries) {
    const struct {
        int64_t score, last, elapsedMs;
        double rate;
        bool ok;
    } cases[] = {
        {1000, 1000, 0, 2000, true},          // no gain needs no time
        {500, 1000, 0, 2000, true},           // a lower report is no gain
        {1001, 1000, 0, 2000, false},         // a gain in no time
        {3000, 1000, 1000, 2000, true},       // exactly R x 1 s
        {3001, 1000, 1000, 2000, false},      // one point over
        {2000, 1000, 499, 2000, false},       // 998 allowed
        {1998, 1000, 499, 2000, true},
        {7200100, 100, 3600000, 2000, true},  // a new installation: 100 points an hour back
        {7200101, 100, 3600000, 2000, false},
        {1100, 1000, -5000, 2000, false},     // the clock went back: no gain
        {1100, 1000, 1000, 100, true},        // another rate
        {1101, 1000, 1000, 100, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Protocol::ScorePlausible(c.score, c.last, c.elapsedMs, c.rate), c.ok)
            << c.score << " after " << c.last << " in " << c.elapsedMs << " ms";
    // For these arguments 30,100 is the highest score that passes. The pair fixes that total alone
    // and does not show how the allowance over 2000 x 10 grows with other times. A negative score
    // is refused although it lies below the limit.
    EXPECT_TRUE(Protocol::RaceScorePlausible(2000 * 15 + 100, 10, 2000));
    EXPECT_FALSE(Protocol::RaceScorePlausible(2000 * 15 + 101, 10, 2000));
    EXPECT_FALSE(Protocol::RaceScorePlausible(-1, 10, 2000));
}

// A picture as the check wants it: SOI, APP0-like filler, SOF0 w x h, a scan, EOI.
std::string Jpeg(int width, int height, unsigned char sof = 0xC0, bool scan = true, int components = 3) {
    // Zero bytes are appended as single characters throughout, because appending a string literal
    // stops at its first zero.
    std::string j = "\xFF\xD8";
    j += "\xFF\xE0";
    j += '\0';
    j += '\x04';
    j += "ab";
    j += '\xFF';
    j += static_cast<char>(sof);
    // The length counts its own two bytes, one of precision, two each for height and width and one
    // for the component count, then three per component: 17 for colour, 11 for grey.
    const int length = 8 + 3 * components;
    j += '\0';
    j += static_cast<char>(length);
    j += '\x08';
    // JPEG stores the height before the width, high byte first, the reverse of this function's
    // parameters.
    j += static_cast<char>(height >> 8);
    j += static_cast<char>(height & 255);
    j += static_cast<char>(width >> 8);
    j += static_cast<char>(width & 255);
    j += static_cast<char>(components);
    // The braces build the string from a list of three characters, so the zero at the end is kept.
    for (int c = 0; c < components; ++c) j += std::string{static_cast<char>(c + 1), '\x11', '\0'};
    if (scan) {
        // The scan header's length, 8, is its own two bytes and six of filler. The 40 data bytes
        // after it hold no FF, so nothing in them can be taken for a marker.
        j += "\xFF\xDA";
        j += '\0';
        j += '\x08';
        j += std::string(6, '\x01');
        j += std::string(40, '\x33');
    }
    j += "\xFF\xD9";
    return j;
}

// Broken pictures keep the rest of their structure so that one rule decides. The first 12 bytes
// end just after the frame header's length, and the end marker is put back so that the missing
// dimensions are the fault. The oversized picture gets its 17,000 extra bytes before the end
// marker for the same reason.
TEST(Picture, CheckTable) {
    const std::string good = Jpeg(60, 80);
    const struct {
        const char* what;
        std::string bytes;
        bool ok;
    } cases[] = {
        {"60 x 80 baseline colour", good, true},
        {"60 x 80 grey", Jpeg(60, 80, 0xC0, true, 1), true},
        {"80 x 60 (turned)", Jpeg(80, 60), false},
        {"61 x 80", Jpeg(61, 80), false},
        {"progressive frame", Jpeg(60, 80, 0xC2), false},
        {"no scan", Jpeg(60, 80, 0xC0, false), false},
        {"no SOI", good.substr(2), false},
        {"no EOI", good.substr(0, good.size() - 2), false},
        {"truncated in the frame header", good.substr(0, 12) + "\xFF\xD9", false},
        {"two components", Jpeg(60, 80, 0xC0, true, 2), false},
        {"empty", "", false},
        {"over 16 KiB", good.substr(0, good.size() - 2) + std::string(17000, '\x33') + "\xFF\xD9", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Protocol::CheckPicture(c.bytes), c.ok) << c.what;
}

// The explicit length of 8 is needed because the literal holds zero bytes. Without it the string
// would be one byte long and would just repeat the short frame tested below it.
TEST(Picture, FrameHeaderCarriesSequence) {
    const std::string frame = Protocol::EncodePictureFrame(0x1234, "JPEG");
    uint16_t seq = 0;
    const auto jpeg = Protocol::PictureFromFrame(frame, &seq);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(*jpeg, "JPEG");
    EXPECT_EQ(seq, 0x1234);
    EXPECT_FALSE(Protocol::PictureFromFrame(std::string("\x02\x00\x01\x00JPEG", 8)));
    EXPECT_FALSE(Protocol::PictureFromFrame("\x01"));
}

// Neither row nor scores is closed by the test, so Finish has to close what is still open,
// innermost first. The control character vanishes from the text, while the five special characters
// become entities.
TEST(Xml, ElementsOnlyAndEscaped) {
    Protocol::XmlWriter xml;
    xml.Open("scores").Text("status", "OK").Open("row").Text("name", "<b>&\"'\x01").Number("score", 5);
    const std::string out = xml.Finish();
    EXPECT_NE(out.find("<scores><status>OK</status><row><name>&lt;b&gt;&amp;&quot;&apos;</name>"
                       "<score>5</score></row></scores>"), std::string::npos)
        << out;
    // The search starts at the end of the XML declaration, whose own version attribute would
    // otherwise match.
    EXPECT_EQ(out.substr(out.find("?>")).find('='), std::string::npos) << "no attribute after the declaration";
    EXPECT_EQ(Protocol::XmlEscape("a\xFF" "b"), "ab");
}

// Messages made by the encoders must be accepted by the parser, so the two sides cannot drift
// apart unnoticed. A score here may have a fraction, 123.5, which the score form refuses.
TEST(Control, ParsesValidMessages) {
    auto m = Protocol::ParseClientMessage(Protocol::EncodeHello("dev", "Ann", "Null", "CZ"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, Protocol::Kind::hello);
    EXPECT_EQ(m->idUser, "dev");
    EXPECT_EQ(m->country, "CZ");
    m = Protocol::ParseClientMessage(Protocol::EncodeRoomMessage("join", "Room1"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, Protocol::Kind::join);
    EXPECT_EQ(m->room, "Room1");
    m = Protocol::ParseClientMessage(Protocol::EncodeScoreMessage("over", 123.5, 40));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, Protocol::Kind::over);
    EXPECT_DOUBLE_EQ(m->score, 123.5);
    m = Protocol::ParseClientMessage(R"({"t":"ping","n":7})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->n, 7);
}

// Each text breaks a rule of shape or type: an unknown or non-text kind, a field that is missing,
// nested or of the wrong type, a negative score, a fractional ping number, an empty id, a hello
// without its version.
TEST(Control, RefusesBadMessages) {
    // Well-formed JSON of over 1,100 bytes, so it is the size that must get it refused.
    const std::string big = R"({"t":"join","room":")" + std::string(1100, 'r') + "\"}";
    for (const std::string& bad : {
             std::string("not json"), std::string("[]"), std::string(R"({"t":"fly"})"), std::string(R"({"x":1})"),
             std::string(R"({"t":5})"), std::string(R"({"t":"join"})"), std::string(R"({"t":"join","room":5})"),
             std::string(R"({"t":"join","room":{"a":1}})"), std::string(R"({"t":"list","extra":[1]})"),
             std::string(R"({"t":"over","score":-1,"seconds":1})"), std::string(R"({"t":"over","score":"1","seconds":1})"),
             std::string(R"({"t":"progress","score":1})"), std::string(R"({"t":"ping","n":1.5})"),
             std::string(R"({"t":"hello","v":1,"table":"useTrolvane","idUser":"","name":"a","avatar":"Null","country":"CZ"})"),
             std::string(R"({"t":"hello","table":"useTrolvane","idUser":"d","name":"a","avatar":"Null","country":"CZ"})"),
             big}) {
        EXPECT_FALSE(Protocol::ParseClientMessage(bad)) << bad.substr(0, 80);
    }
}

}  // namespace
