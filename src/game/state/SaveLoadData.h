#pragma once
// The access layer of the settings store for the game's progress: a value V under key K is
// stored twice, V in clear under K and V enciphered under K + "mh"; a value whose two copies
// disagree reads as absent.

#include <string>
#include <string_view>

class SaveLoadData {
public:
    // The cipher's 67 symbols, in cipher order: letters, digits, ';', '-', '.', ',' and '%'.
    static constexpr std::string_view kAlphabet =
        ",6xrUgl.PE;94KhutN2TqdWYOb1Z-n37AmscVoJCfDkXSMQI08Faw%RL5pGejHyBzvi";
    static constexpr std::string_view kCheckSuffix = "mh";
    static constexpr size_t kKeyLength = 5;  // characters of the device identifier used as key

    // Index of `c` in kAlphabet, or -1 when it is not a symbol of the cipher.
    static int SymbolIndex(char c);
    // Polyalphabetic substitution of `text` under `key`; characters outside the alphabet are
    // dropped. Key characters outside the alphabet add no shift (the later shifts move up);
    // when the key gives fewer shifts than the text has characters they repeat from the first,
    // and a key without any alphabet symbol shifts by 0.
    static std::string Encipher(std::string_view text, std::string_view key);
    static std::string Decipher(std::string_view text, std::string_view key);

    // Takes the cipher key from the device identifier (its first five characters).
    static void BuildKey();
    // The cipher key in use; built from the device identifier on first use.
    static const std::string& CipherKey();
    // Sets the cipher key directly (tests).
    static void SetCipherKey(std::string key);

    // Stores `data` under `varName` and, when `MaHoa`, its check copy under varName + "mh", in
    // one store transaction (on disk when it returns, or with the enclosing batch).
    static void SaveData(const std::string& varName, const std::string& data, bool MaHoa);
    // The clear value ("" when absent). With `MaHoa`, "" also when the check copy is missing
    // or does not decipher to exactly the clear value.
    static std::string LoadData(const std::string& varName, bool MaHoa);
    // Deletes `varName` and its check copy in one transaction.
    static void DeleteVar(const std::string& varName);
    // Deletes every entry in one transaction.
    static void DeleteAllVar();

    // Free text (a player or room name) as cipher symbols: letters, digits, ';', '-', '.' and
    // ',' stay, every other byte becomes '%' and two upper-case hex digits, so that a name
    // with spaces or non-Latin letters survives its check copy.
    static std::string EncodeText(std::string_view text);
    // The inverse of EncodeText; a '%' not followed by two hex digits stays as it is.
    static std::string DecodeText(std::string_view text);
};
