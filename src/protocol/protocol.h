// The online protocol shared by the score server, the room service and their clients: caps,
// message names, the score form, names, pictures, XML answers and room control messages.
// Standard library and nlohmann only; every parser here takes untrusted bytes.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Protocol {

// ---- caps (bytes unless named otherwise) ------------------------------------------------------

inline constexpr size_t kHeaderMax = 8 * 1024;      // HTTP request header
inline constexpr size_t kBodyMax = 4 * 1024;        // HTTP request body
inline constexpr size_t kFieldsMax = 16;            // form or query fields
inline constexpr size_t kFieldMax = 512;            // one field value, decoded
inline constexpr size_t kMessageMax = 16 * 1024;    // one WebSocket message
inline constexpr size_t kControlMax = 1024;         // one control (text) message
inline constexpr size_t kSendQueueMax = 256 * 1024; // pending output per connection
inline constexpr size_t kNameMax = 24;              // code points of a record, race or room name
inline constexpr size_t kIdUserMax = 128;           // device identifier
inline constexpr size_t kAvatarMax = 512;           // picture address
inline constexpr int kPictureWidth = 60;            // pixels
inline constexpr int kPictureHeight = 80;           // pixels
inline constexpr int64_t kScoreMax = 2147483647;    // 2^31 - 1
inline constexpr size_t kCountDigitsMax = 6;        // win / lose / fail
inline constexpr size_t kListMax = 100;             // rows of /scores
inline constexpr size_t kRivalsMax = 10;            // rows of /rivals
inline constexpr size_t kRoomListMax = 50;          // rooms of one `rooms` message
inline constexpr int kCountdownSeconds = 3;         // match to race start
inline constexpr double kDefaultMaxScoreRate = 2000; // points per second the content can score

inline constexpr std::string_view kTable = "useTrolvane";
inline constexpr std::string_view kNull = "Null";
inline constexpr std::string_view kSubprotocol = "trolvane.room.1";
inline constexpr int kProtocolVersion = 1;

// The score form's fields in the order the game sends them.
inline constexpr std::array<std::string_view, 9> kFormFields = {
    "table", "idUser", "name", "avatar", "score", "country", "win", "lose", "fail"};

// ---- text helpers -----------------------------------------------------------------------------

// Decodes one urlencoded component: '+' and %20 are spaces; nullopt on a bad %-escape.
std::optional<std::string> UrlDecode(std::string_view text);
// Encodes one form component (unreserved characters kept, space as '+').
std::string UrlEncode(std::string_view text);

// Splits "a=1&b=2" into decoded pairs in order. nullopt on a bad escape, a field without '=',
// more than kFieldsMax fields or a decoded value over kFieldMax bytes; `error` names the fault.
struct FieldsResult {
    std::vector<std::pair<std::string, std::string>> fields;
    std::string error;  // "" on success, else a short reason
    std::string field;  // the field at fault, when known
};
FieldsResult ParseFields(std::string_view text);

// Cleans a record, race or room name: valid UTF-8 required (else nullopt); controls, line and
// paragraph separators, bidi controls, zero-width characters and '<' '>' removed; white space
// collapsed to one space and trimmed; cut to kNameMax code points. May return "".
std::optional<std::string> SanitizeName(std::string_view raw);

// Rounds half to even (12.5 -> 12, 13.5 -> 14), as the game rounds its best score.
int64_t RoundHalfEven(double value);

// ---- the score form ---------------------------------------------------------------------------

struct ScoreReport {
    std::string table;
    std::string idUser;
    std::string name;     // sanitised
    std::string avatar;   // an accepted address or "Null"
    std::string country;  // two A-Z letters or "Null"
    int64_t score = 0;
    int64_t win = 0;
    int64_t lose = 0;
    int64_t fail = 0;
};

struct FormResult {
    std::optional<ScoreReport> report;
    std::string error;  // "" when report is set: missing, repeated, unknown, empty, too-long,
                        // too-many, bad-encoding, bad-number, bad-name, bad-country, bad-id
    std::string field;  // the field at fault
};

// Parses a urlencoded score form. Every field of kFormFields exactly once, nothing else.
// An avatar not on `avatarHost` (an "http(s)://HOST/..." prefix; "" accepts none) becomes "Null".
FormResult ParseScoreForm(std::string_view body, std::string_view avatarHost);

// `avatar` when it is an http(s) address of at most kAvatarMax printable bytes on `avatarHost`
// ("" accepts none), else "Null". The server never fetches it.
std::string AcceptAvatar(std::string_view avatar, std::string_view avatarHost);

// Builds the form the game sends for `report`, fields in kFormFields order.
std::string EncodeScoreForm(const ScoreReport& report);

// Score plausibility: `score` may exceed the last accepted best `lastBest` by at most
// `rate` points per second of the `elapsedMs` since that best was accepted.
bool ScorePlausible(int64_t score, int64_t lastBest, int64_t elapsedMs, double rate);
// A race score is plausible up to rate x (race seconds + 5) + 100.
bool RaceScorePlausible(double score, double raceSeconds, double rate);

// ---- pictures ---------------------------------------------------------------------------------

// True when `jpeg` starts with SOI, ends with EOI and carries a baseline SOF0 of 60 x 80 pixels
// before its first scan; any other frame kind, a truncated segment or a missing part refuses.
bool CheckPicture(std::string_view jpeg);

inline constexpr uint8_t kPictureKind = 0x01;
inline constexpr size_t kPictureHeader = 4;  // [0x01][0x00][seq lo][seq hi]
// A picture message: header then the JPEG bytes.
std::string EncodePictureFrame(uint16_t seq, std::string_view jpeg);
// The JPEG of a picture message, or nullopt when the header is not a picture's.
std::optional<std::string_view> PictureFromFrame(std::string_view frame, uint16_t* seq = nullptr);

// ---- XML answers (elements only: the game's reader has no attributes) ------------------------

// Escapes &, <, >, " and ' and drops bytes XML 1.0 cannot carry.
std::string XmlEscape(std::string_view text);

class XmlWriter {
public:
    // Opens <name>.
    XmlWriter& Open(std::string_view name);
    // Closes the innermost open element.
    XmlWriter& Close();
    // Writes <name>text</name>.
    XmlWriter& Text(std::string_view name, std::string_view text);
    XmlWriter& Number(std::string_view name, int64_t value);
    // The document with every open element closed.
    std::string Finish();

private:
    std::string out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    std::vector<std::string> open_;
};

// ---- room control messages --------------------------------------------------------------------

namespace Msg {
// client -> server
inline constexpr std::string_view kHello = "hello", kList = "list", kCreate = "create",
    kJoin = "join", kRandom = "random", kLeave = "leave", kKick = "kick", kStart = "start",
    kBot = "bot", kProgress = "progress", kOver = "over", kPing = "ping";
// server -> client
inline constexpr std::string_view kWelcome = "welcome", kRooms = "rooms", kJoined = "joined",
    kPlayers = "players", kMatch = "match", kOutcome = "outcome", kOpponentLeft = "opponent-left",
    kKicked = "kicked", kLeft = "left", kPong = "pong", kError = "error";
}  // namespace Msg

namespace Err {
inline constexpr std::string_view kBadName = "bad-name", kRoomTaken = "room-taken",
    kNoRoom = "no-room", kRoomFull = "room-full", kNotOwner = "not-owner", kRate = "rate",
    kNoBots = "no-bots", kProtocol = "protocol";
}  // namespace Err

// Outcome reasons.
namespace Reason {
inline constexpr std::string_view kCrash = "crash", kOpponentCrash = "opponent-crash",
    kOpponentLeft = "opponent-left", kLeft = "left", kImplausible = "implausible",
    kOpponentImplausible = "opponent-implausible", kTimeLimit = "time-limit";
}  // namespace Reason

enum class Kind { hello, list, create, join, random, leave, kick, start, bot, progress, over, ping };

// One validated client message; only the fields of its kind are meaningful.
struct ClientMessage {
    Kind kind = Kind::ping;
    int64_t v = 0;            // hello
    std::string table;        // hello
    std::string idUser;       // hello
    std::string name;         // hello (raw; the server sanitises)
    std::string avatar;       // hello
    std::string country;      // hello
    std::string botKey;       // hello, optional
    std::string room;         // create, join (raw)
    double score = 0;         // progress, over (>= 0)
    double seconds = 0;       // progress, over (>= 0)
    int64_t n = 0;            // ping
};

// Parses a text frame: one flat JSON object of at most kControlMax bytes with a known `t` and
// the fields its kind needs, each of the right type and size. nullopt otherwise.
std::optional<ClientMessage> ParseClientMessage(std::string_view text);

// Encodes a server (or client) message; invalid UTF-8 in strings is replaced, never thrown.
std::string Encode(const nlohmann::json& message);

// Client-side encoders.
std::string EncodeHello(std::string_view idUser, std::string_view name, std::string_view avatar,
                        std::string_view country);
std::string EncodeRoomMessage(std::string_view type, std::string_view room);
std::string EncodeScoreMessage(std::string_view type, double score, double seconds);

}  // namespace Protocol
