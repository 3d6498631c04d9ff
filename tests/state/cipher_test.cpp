// The check cipher and the paired entries of the settings store.

#include "state_fixture.h"

namespace {

// Checks that deciphering undoes enciphering for each of the 9 texts under each of the 5 keys, 45
// pairs in all. The empty text and the empty key are among them, so neither may crash or change
// the result.
TEST(CheckCipher, DeciphersWhatItEnciphersUnderAnyKey) {
    const char* texts[] = {"0", "12345", "001;002;003", "-1500", "A00;N01;Z99", "1;2;WORD;3;100,200", "YES",
                           "John%20Smith", ""};
    // Keys shorter and longer than the text, with a character outside the alphabet, and none.
    const char* keys[] = {"3f9c2", "a", "0123456789abcdef", "ab cd", ""};
    for (const char* key : keys)
        for (const char* text : texts)
            EXPECT_EQ(text, SaveLoadData::Decipher(SaveLoadData::Encipher(text, key), key))
                << "text '" << text << "' key '" << key << "'";
}

// Compares exact output because a round trip cannot notice a change made alike in Encipher and
// Decipher. Such a change would still make entries that are already stored read as absent.
TEST(CheckCipher, MatchesTheDocumentedAlphabetAndKeyStream) {
    // Pinned against the reference decoder of README-save.md: outside checks compute the same.
    struct Case { const char* text; const char* key; const char* enciphered; };
    for (Case c : {Case{"0", "a1b2c", "A"}, {"12345", "a1b2c", ";SL3O"}, {"001;002", "3f9c2", "9doMi9G"},
                   {"-1500", "3f9c2", "Gi,ti"},
                   // A key symbol outside the alphabet adds no shift; the shorter stream repeats.
                   {"0123456789", "ab cd", "Aa%aBhVwmV"}})
        EXPECT_EQ(c.enciphered, SaveLoadData::Encipher(c.text, c.key)) << c.text << " under " << c.key;
}

// The space has no symbol, so three characters encipher to two and the original cannot be rebuilt.
// This loss is why the entry tests below reject such values and why names go through EncodeText.
TEST(CheckCipher, DropsCharactersOutsideTheAlphabet) {
    EXPECT_EQ(2u, SaveLoadData::Encipher("a b", "3f9c2").size());
    EXPECT_NE("a b", SaveLoadData::Decipher(SaveLoadData::Encipher("a b", "3f9c2"), "3f9c2"));
}

class PairedEntry : public StateTest {};

TEST_F(PairedEntry, ClearValueOutsideTheAlphabetIsRejected) {
    for (const char* value : {"John Smith", "tab\there", "Иван", "a_b"}) {
        // The third argument asks for the enciphered check copy beside the clear one. The clear
        // copy keeps the value unchanged, but the check copy cannot hold the foreign characters,
        // so the checked read returns an empty string.
        SaveLoadData::SaveData("Entry", value, true);
        EXPECT_EQ(value, SettingsStore::GetString("Entry")) << "the clear copy is stored as given";
        EXPECT_EQ("", SaveLoadData::LoadData("Entry", true)) << value;
        EXPECT_EQ(value, SaveLoadData::LoadData("Entry", false)) << "unchecked reads see it";
    }
}

TEST_F(PairedEntry, TamperedOrMissingCheckCopyReadsAsAbsent) {
    // Each row supplies its own damage as a callable, run between the save and the checked read.
    // The check copy lives under the entry's name with "mh" appended. The "Gi,ti" written there is
    // well-formed cipher text, pinned above for "-1500", so it fails for not matching "1234" and
    // not for being unreadable.
    struct Case { const char* what; std::function<void()> damage; const char* expected; };
    const Case cases[] = {
        {"intact", [] {}, "1234"},
        {"clear value edited", [] { SettingsStore::SetString("SaveCoin", "99999"); }, ""},
        {"check copy edited", [] { SettingsStore::SetString("SaveCoinmh", "Gi,ti"); }, ""},
        {"check copy deleted", [] { SettingsStore::DeleteKey("SaveCoinmh"); }, ""},
        {"clear value deleted", [] { SettingsStore::DeleteKey("SaveCoin"); }, ""},
        {"another device's key", [] { SaveLoadData::SetCipherKey("zzzzz"); }, ""},
    };
    for (const Case& c : cases) {
        // Rebuilding the key and saving again gives each row the same intact pair. Without it, a
        // row that swaps the key or deletes an entry would spoil the rows after it.
        SaveLoadData::BuildKey();
        SaveLoadData::SaveData("SaveCoin", "1234", true);
        c.damage();
        EXPECT_EQ(c.expected, SaveLoadData::LoadData("SaveCoin", true)) << c.what;
    }
}

// Both names are checked because a check copy left behind would not show in a read of the clear
// entry.
TEST_F(PairedEntry, DeleteVarRemovesBothCopies) {
    SaveLoadData::SaveData("SaveKey", "7", true);
    SaveLoadData::DeleteVar("SaveKey");
    EXPECT_FALSE(SettingsStore::HasKey("SaveKey"));
    EXPECT_FALSE(SettingsStore::HasKey("SaveKeymh"));
}

TEST(FreeText, NamesSurviveTheCipherThroughTheirEncoding) {
    for (const char* name : {"John Smith", "Иван", "50% off", "plain-name.1", "tab\t", "%41"}) {
        const std::string encoded = SaveLoadData::EncodeText(name);
        // A non-negative index means the character belongs to the cipher alphabet, so the cipher
        // will not drop it.
        for (char c : encoded) EXPECT_GE(SaveLoadData::SymbolIndex(c), 0) << name;
        // The name "%41" shows that a typed percent sign must itself be encoded. Left as it is,
        // decoding would turn it into "A".
        EXPECT_EQ(name, SaveLoadData::DecodeText(encoded));
    }
    EXPECT_EQ("plain-name.1", SaveLoadData::EncodeText("plain-name.1")) << "names in the alphabet stay as typed";
    EXPECT_EQ("John%20Smith", SaveLoadData::EncodeText("John Smith"));
}

}  // namespace
