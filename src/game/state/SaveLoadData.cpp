#include "game/state/SaveLoadData.h"

#include <array>

#include "platform/services/services.h"

namespace {

constexpr int kSymbolCount = static_cast<int>(SaveLoadData::kAlphabet.size());
static_assert(kSymbolCount == 67, "the check cipher has 67 symbols");

constexpr std::array<signed char, 256> MakeSymbolTable() {
    std::array<signed char, 256> table{};
    for (auto& entry : table) entry = -1;
    for (int i = 0; i < kSymbolCount; ++i)
        table[static_cast<unsigned char>(SaveLoadData::kAlphabet[static_cast<size_t>(i)])] =
            static_cast<signed char>(i);
    return table;
}
constexpr std::array<signed char, 256> kSymbolTable = MakeSymbolTable();

constexpr bool AlphabetIsValid() {
    int count = 0;
    for (int c = 0; c < 256; ++c)
        if (kSymbolTable[static_cast<size_t>(c)] >= 0) ++count;
    if (count != kSymbolCount) return false;  // a repeated symbol
    for (char c = 'a'; c <= 'z'; ++c)
        if (kSymbolTable[static_cast<unsigned char>(c)] < 0) return false;
    for (char c = 'A'; c <= 'Z'; ++c)
        if (kSymbolTable[static_cast<unsigned char>(c)] < 0) return false;
    for (char c = '0'; c <= '9'; ++c)
        if (kSymbolTable[static_cast<unsigned char>(c)] < 0) return false;
    return kSymbolTable[';'] >= 0 && kSymbolTable['-'] >= 0 && kSymbolTable['.'] >= 0 &&
           kSymbolTable[' '] < 0;
}
static_assert(AlphabetIsValid(), "letters, digits, ';', '-', '.', two more, no space, none twice");

// The key's shifts (its alphabet symbols' indexes, others skipped) for a text of
// `textLength` characters: the key repeats over the text, and when symbols were skipped the
// shorter stream repeats from its first shift. Computed in place: a save in a frame of play
// builds no list.
class KeyShifts {
public:
    KeyShifts(size_t textLength, std::string_view key) : key_(key) {
        size_t perKey = 0, inTail = 0;
        for (size_t i = 0; i < key.size(); ++i)
            if (SaveLoadData::SymbolIndex(key[i]) >= 0) ++perKey, inTail += i < textLength % key.size() ? 1 : 0;
        perKey_ = perKey;
        length_ = key.empty() ? 0 : textLength / key.size() * perKey + inTail;
    }
    // The shift for text position i; 0 when the key has no symbol at all.
    int At(size_t i) const {
        if (length_ == 0) return 0;
        size_t n = i % length_ % perKey_;  // the n-th symbol of the key
        for (char c : key_)
            if (const int index = SaveLoadData::SymbolIndex(c); index >= 0 && n-- == 0) return index;
        return 0;
    }

private:
    std::string_view key_;
    size_t perKey_ = 0;  // symbols in one round of the key
    size_t length_ = 0;  // shifts in the stream before it repeats
};

std::string Transform(std::string_view text, std::string_view key, bool encipher) {
    const KeyShifts shifts(text.size(), key);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const int j = SaveLoadData::SymbolIndex(text[i]);
        if (j < 0) continue;  // outside the alphabet: dropped, so the two copies cannot match
        int k = encipher ? j + shifts.At(i) : j - shifts.At(i);
        k = ((k % kSymbolCount) + kSymbolCount) % kSymbolCount;
        out.push_back(SaveLoadData::kAlphabet[static_cast<size_t>(k)]);
    }
    return out;
}

std::string& KeyStorage() {
    static std::string key;
    return key;
}
bool& KeyBuilt() {
    static bool built = false;
    return built;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

int SaveLoadData::SymbolIndex(char c) { return kSymbolTable[static_cast<unsigned char>(c)]; }

std::string SaveLoadData::Encipher(std::string_view text, std::string_view key) {
    return Transform(text, key, true);
}

std::string SaveLoadData::Decipher(std::string_view text, std::string_view key) {
    return Transform(text, key, false);
}

void SaveLoadData::BuildKey() {
    SetCipherKey(DeviceInfo::DeviceUniqueIdentifier().substr(0, kKeyLength));
}

const std::string& SaveLoadData::CipherKey() {
    if (!KeyBuilt()) BuildKey();
    return KeyStorage();
}

void SaveLoadData::SetCipherKey(std::string key) {
    KeyStorage() = std::move(key);
    KeyBuilt() = true;
}

void SaveLoadData::SaveData(const std::string& varName, const std::string& data, bool MaHoa) {
    // Both copies in one transaction: a crash between them would leave a pair that disagrees,
    // which loads as the default and loses the old value and the new one.
    SettingsStore::Batch batch;
    SettingsStore::SetString(varName, data);
    if (MaHoa) SettingsStore::SetString(varName + std::string(kCheckSuffix), Encipher(data, CipherKey()));
}

std::string SaveLoadData::LoadData(const std::string& varName, bool MaHoa) {
    std::string clear = SettingsStore::GetString(varName, "");
    if (!MaHoa) return clear;
    const std::string check = SettingsStore::GetString(varName + std::string(kCheckSuffix), "");
    if (clear.empty() || check.empty()) return "";
    if (Decipher(check, CipherKey()) != clear) return "";
    return clear;
}

void SaveLoadData::DeleteVar(const std::string& varName) {
    SettingsStore::Batch batch;
    SettingsStore::DeleteKey(varName);
    SettingsStore::DeleteKey(varName + std::string(kCheckSuffix));
}

void SaveLoadData::DeleteAllVar() { SettingsStore::DeleteAll(); }

std::string SaveLoadData::EncodeText(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '%' && SymbolIndex(c) >= 0) {
            out.push_back(c);
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        out.push_back('%');
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0xF]);
    }
    return out;
}

std::string SaveLoadData::DecodeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}
