// libFuzzer target: the score form as the server reads it. Whatever it accepts must be clean
// (names sanitised, numbers in range, country and avatar valid) and must survive the client's
// encoder unchanged. Built and run by scripts/fuzz.
#include "protocol/protocol.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto fields = Protocol::ParseFields(text);
    if (fields.error.empty() && fields.fields.size() > Protocol::kFieldsMax) std::abort();

    const auto result = Protocol::ParseScoreForm(text, "pics.example");
    if (!result.report) {
        if (result.error.empty()) std::abort();
        return 0;
    }
    const Protocol::ScoreReport& r = *result.report;
    const auto again = Protocol::SanitizeName(r.name);
    if (!again || *again != r.name || r.name.empty()) std::abort();
    if (r.score < 0 || r.score > Protocol::kScoreMax || r.win < 0 || r.win > 999999) std::abort();
    if (r.country != "Null" && (r.country.size() != 2 || r.country[0] < 'A' || r.country[0] > 'Z')) std::abort();
    if (r.avatar != "Null" && r.avatar.find("pics.example") == std::string::npos) std::abort();

    const auto round = Protocol::ParseScoreForm(Protocol::EncodeScoreForm(r), "pics.example");
    if (!round.report || round.report->idUser != r.idUser || round.report->name != r.name ||
        round.report->score != r.score || round.report->avatar != r.avatar || round.report->fail != r.fail)
        std::abort();
    return 0;
}
