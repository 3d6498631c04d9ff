#include "platform/core/core.h"
#include "platform/services/services.h"

namespace {

class Services final : public EngineSystem {
public:
    void BeginFrame() override {
        WebRequest::PollAll();
        // The networks' timers run on the frame clock, also while a card holds the game.
        Ads::BeginFrame(Time::unscaledDeltaTime);
        Purchases::BeginFrame();
    }
    void Reset() override {
        WebRequest::ReleaseAll();
        Ads::Stop();
        Purchases::Stop();
    }
};

// The JSON writer refuses bytes that are not UTF-8; a value written by something else than
// the game (or damaged) must not make the whole dump fail.
std::string ValidUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
        const unsigned char lead = byte(i);
        size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
        bool ok = length > 0 && i + length <= text.size();
        for (size_t k = 1; ok && k < length; ++k) ok = (byte(i + k) & 0xc0) == 0x80;
        if (ok && length > 1) {
            // Over-long forms, surrogates and values past U+10FFFF are not UTF-8 either.
            uint32_t code = lead & (0x7f >> length);
            for (size_t k = 1; k < length; ++k) code = (code << 6) | (byte(i + k) & 0x3f);
            const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
            ok = code >= smallest[length] && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
        }
        if (ok) {
            out.append(text, i, length);
            i += length;
        } else {
            out += "\xef\xbf\xbd";
            ++i;
        }
    }
    return out;
}

}  // namespace

EngineSystem* ServicesSystem() {
    static Services services;
    return &services;
}

void AddStoreDump() {
    Dump::AddProvider("store", [](Json& out) {
        out = Json::object();
        for (const std::string& key : SettingsStore::Keys()) {
            if (SettingsStore::KindOf(key) == SettingKind::integer) out[ValidUtf8(key)] = SettingsStore::GetInt(key);
            else out[ValidUtf8(key)] = ValidUtf8(SettingsStore::GetString(key));
        }
    });
}
