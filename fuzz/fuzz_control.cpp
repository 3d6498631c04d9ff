// libFuzzer target: room control messages and the names in them. A message that parses is of
// a known kind within its caps; a sanitised name is idempotent, short and free of markup; the
// XML escaper leaves no markup either. Built and run by scripts/fuzz.
#include "protocol/protocol.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {
size_t CodePoints(std::string_view s) {
    size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

void CheckName(std::string_view raw) {
    const auto clean = Protocol::SanitizeName(raw);
    if (!clean) return;
    if (CodePoints(*clean) > Protocol::kNameMax) std::abort();
    if (clean->find_first_of("<>\n\r\t") != std::string::npos) std::abort();
    if (!clean->empty() && (clean->front() == ' ' || clean->back() == ' ')) std::abort();
    const auto twice = Protocol::SanitizeName(*clean);
    if (!twice || *twice != *clean) std::abort();
    if (Protocol::XmlEscape(*clean).find_first_of("<>") != std::string::npos) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckName(text);
    if (Protocol::XmlEscape(text).find_first_of("<>") != std::string::npos) std::abort();
    const auto m = Protocol::ParseClientMessage(text);
    if (!m) return 0;
    if (size > Protocol::kControlMax) std::abort();
    if (m->kind == Protocol::Kind::hello && (m->idUser.empty() || m->idUser.size() > Protocol::kIdUserMax)) std::abort();
    if ((m->kind == Protocol::Kind::progress || m->kind == Protocol::Kind::over) && !(m->score >= 0 && m->seconds >= 0))
        std::abort();
    CheckName(m->name);
    CheckName(m->room);
    // What the server sends back is valid JSON whatever the names held.
    const std::string out = Protocol::Encode({{"t", "players"}, {"players", {m->name, m->room}}});
    if (nlohmann::json::parse(out, nullptr, false).is_discarded()) std::abort();
    return 0;
}
