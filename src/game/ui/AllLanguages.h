/*
 * Declares the game's text tables as static data generated from two macro lists. One line in
 * TROLVANE_TEXT_KEYS or TROLVANE_CARD_KEYS yields the member, its lookup by name and its place in
 * the list of names; a text key's line carries its English default as well. Construct has to fill
 * the tables before anything reads them. After that a caller hands a member such as menuPlay to
 * Text, or a card key and a card number to Card, and the column follows from
 * Modules::indexLanguage at the moment of the call, so a change of language needs no rebuild.
 */
#pragma once
// Every text the player reads, in eleven languages, indexed by Modules::indexLanguage in the
// order English, Russian, French, German, Spanish, Portuguese, Arabic, Japanese, Korean,
// Chinese, Vietnamese. Static tables, built once before first use.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/core.h"

// The width of every text row. A new language needs this raised together with a name in
// listLanguage and a code in listLangShort, both at the same position. The code list must never be
// longer than this number, because the loader uses a code's position as the column: a twelfth code
// with the count still at 11 would write past the end of the array. Appending at the end keeps the
// existing columns, and with them the fixed Vietnamese index 10, where they are.
constexpr int kLanguageCount = 11;
using LangTexts = std::array<std::string, kLanguageCount>;  // one text per language
using LangCards = std::vector<LangTexts>;                   // information cards

// Every text key with its English text, the fallback of every language; the other languages
// come from content/texts/<code>.json. The composed rows (menuInforDetail, menuInforStart,
// menuInforEnd, notifiTitle) are built at construction; menuNoteInvite takes the coins per
// friend in place of "{coins}".
#define TROLVANE_TEXT_KEYS(X)                                                                   \
    X(menuWaitMoment, "Wait a moment...")                                                       \
    X(menuTapToPlay, "Tap to play")                                                             \
    X(menuGetFree, "Get free Keys, Hoverboard")                                                 \
    X(menuOn, "On")                                                                             \
    X(menuOff, "Off")                                                                           \
    X(menuLow, "Low")                                                                           \
    X(menuMedium, "Medium")                                                                     \
    X(menuHigh, "High")                                                                         \
    X(menuFriend, "Friend")                                                                     \
    X(menuCountry, "Country")                                                                   \
    X(menuApply, "APPLY")                                                                       \
    X(menuCancel, "CANCEL")                                                                     \
    X(menuUpVideo, "CONTINUE")                                                                  \
    X(menuMissions, "MISSIONS")                                                                 \
    X(menuChallenge, "CHALLENGE")                                                               \
    X(menuTitleMissions, "Finish the mission to win a reward")                                  \
    X(menuTitleChallenge, "Collect the letters in order to win a reward")                       \
    X(menuNoMissions, "No mission right now")                                                   \
    X(menuNoChallenge, "No challenge right now")                                                \
    X(menuNoteMissions, "Pick up the mission items in one run.")                                \
    X(menuNoteChallenge, "Pick up the letters of the word in one run, in order.")               \
    X(menuTopRun, "TOP RUN")                                                                    \
    X(menuHero, "CHARACTERS")                                                                   \
    X(menuShop, "SHOP")                                                                         \
    X(menuOnline, "ONLINE")                                                                     \
    X(menuPlay, "PLAY")                                                                         \
    X(menuGetHoverboard, "FREE HOVERBOARD")                                                     \
    X(menuGetKeys, "FREE KEYS")                                                                 \
    X(menuShare, "SHARE")                                                                       \
    X(menuButtonShare, "SHARE NOW")                                                             \
    X(menuNoteShare,                                                                            \
      "Share this game with your friends on your Facebook page to unlock <color=green>Stela</color> for free.") \
    X(menuInvite, "INVITE")                                                                     \
    X(menuButtonInvite, "INVITE NOW")                                                           \
    X(menuNoteInvite, "Send out invitations to your friends <color=green>({coins} coins/ friend)</color>. The more friends you invite, the more coins you will get.") \
    X(menuFindOpponents, "FIND OPPONENTS")                                                      \
    X(menuRate, "REVIEW")                                                                       \
    X(menuButtonRate, "RATE")                                                                   \
    X(menuNoteRate, "<color=green>Rate</color> and review.")                                    \
    X(menuNoteHoverboard, "Click the button below to get free <color=green>HOVERBOARD</color>.") \
    X(menuNoteKeys, "Click the button below to get free <color=orange>KEYS</color>.")           \
    X(menuPleaseWait, "Please wait...")                                                         \
    X(menuClickView, "Tap to get it!")                                                          \
    X(menuSetting, "SETTINGS")                                                                  \
    X(menuLanguage, "LANGUAGE")                                                                 \
    X(menuBGMusic, "BACKGROUND MUSIC")                                                          \
    X(menuActionSound, "GAME SOUNDS")                                                           \
    X(menuLevelEffect, "LEVEL OF EFFECTS")                                                      \
    X(menuSkyEffect, "SKY EFFECTS")                                                             \
    X(menuSensitivity, "SENSITIVITY")                                                           \
    X(menuSpeedJump, "JUMP SPEED")                                                              \
    X(menuCompititor, "COMPETITOR\n(Need to reset)")                                            \
    X(menuCurvedWorld, "CURVED WORLD")                                                          \
    X(menuPrivacyPolicy, "PRIVACY POLICY")                                                      \
    X(menuQuitGame, "QUIT GAME")                                                                \
    X(menuInforDetail, "")                                                                      \
    X(menuInforStart, "")                                                                       \
    X(menuInforEnd, "")                                                                         \
    X(menuMessageInvite, "Come play this great game!")                                          \
    X(menuTitleInvite, "INVITE FRIENDS")                                                        \
    X(playBonus, "BONUS")                                                                       \
    X(playRoad, "ROAD")                                                                         \
    X(playWinTop, "YOU")                                                                        \
    X(playLoseTop, "YOU")                                                                       \
    X(playWinDown, "WIN")                                                                       \
    X(playLoseDown, "LOSE")                                                                     \
    X(playYouWin, "YOU WIN")                                                                    \
    X(playYouLose, "YOU LOSE")                                                                  \
    X(playCoins, "coins")                                                                       \
    X(playWinXTimes, "WIN ? TIMES")                                                             \
    X(playBonusTitle, "FIRST GAME BONUS")                                                       \
    X(playBonusButton, "OKAY")                                                                  \
    X(playBonusContent,                                                                         \
      "You get <color=orange>5000</color> coins and unlock the <color=green>Outspace SL</color> for the first time play.") \
    X(playHighScore, "HIGH SCORE")                                                              \
    X(playSwipeLeft, "Swipe left")                                                              \
    X(playSwipeRight, "Swipe right")                                                            \
    X(playSwipeUp, "Swipe up")                                                                  \
    X(playSwipeDown, "Swipe down")                                                              \
    X(playUseHoverboard, "Double tap to\nuse <color=lime>HOVERBOARD</color>")                   \
    X(playUseHoverbike, "To use <color=lime>HOVERBIKE</color>\nTap the button with the icon")   \
    X(playBeginMove, "Gorgeous moves!\n<color=lime>Let's GO!</color>")                          \
    X(playSaveMe, "SAVE ME!")                                                                   \
    X(playSetting, "PAUSE")                                                                     \
    X(playGoHome, "HOME")                                                                       \
    X(playStartIn, "START IN")                                                                  \
    X(playKeyNeed, "NEED KEYS:")                                                                \
    X(heroCharacters, "CHARACTERS")                                                             \
    X(heroHoverboard, "HOVERBOARD")                                                             \
    X(heroNotEnough, "NOT ENOUGH")                                                              \
    X(heroSelected, "SELECTED")                                                                 \
    X(heroUnlocked, "UNLOCKED")                                                                 \
    X(topScore, "SCORE")                                                                        \
    X(topNoName, "No name")                                                                     \
    X(topDoubleCoin, "Double coins")                                                            \
    X(topLoading, "Loading")                                                                    \
    X(topTopFriend, "TOP FRIEND")                                                               \
    X(topTopCountry, "TOP COUNTRY")                                                             \
    X(topTopWorld, "TOP WORLD")                                                                 \
    X(topTopMultiplayer, "MULTIPLAYER")                                                         \
    X(topLoginFacebook, "FACEBOOK LOG IN")                                                      \
    X(topNoteGetStart, "GET")                                                                   \
    X(topNoteGetEnd, "COINS IMMEDIATELY")                                                       \
    X(shopbuttonwatch, "WATCH")                                                                 \
    X(shopButtonBuy, "BUY")                                                                     \
    X(shopRank, "RANK")                                                                         \
    X(shopBuyItem, "BUY ITEMS")                                                                 \
    X(shopUpgrades, "UPGRADES")                                                                 \
    X(shopwatchcoin, "Watch video")                                                             \
    X(shopBuyCoin, "BUY COINS")                                                                 \
    X(shopBuyKey, "BUY KEYS")                                                                   \
    X(shopSingleUse, "SINGLE USE")                                                              \
    X(shopTotal, "Total:")                                                                      \
    X(shopUseRight, "Use right after purchase")                                                 \
    X(shopNotEnough, "Not enough coin")                                                         \
    X(shopMaxLevel, "Maximum level")                                                            \
    X(shopMaxNumber, "Maximum number")                                                          \
    X(shopStartPurchase, "You will have")                                                       \
    X(shopEndCoinPurchase, "coins right after the purchase.")                                   \
    X(shopEndKeysPurchase, "keys right after the purchase.")                                    \
    X(shopHoverboard, "HOVERBOARD")                                                             \
    X(shopChestBox, "CHEST BOX")                                                                \
    X(shopHeadStart, "HEADSTART")                                                               \
    X(shopScoreBooster, "SCOREBOOSTER")                                                         \
    X(shopJetpack, "JETPACK")                                                                   \
    X(shopSneaker, "SUPER SNEAKER")                                                             \
    X(shopCoinMagnet, "COIN MAGNET")                                                            \
    X(shop2xMultiplier, "2X MULTIPLIER")                                                        \
    X(shopHoverbike, "HOVERBIKE")                                                               \
    X(shopDetailUpgrades, "Increase time to use")                                               \
    X(shopDetailHoverboard, "Double tap while running to ride it. It saves you from one crash.") \
    X(shopDetailChestbox, "Open it for a surprise: coins, keys, hoverboards and more.")         \
    X(shopDetailHeadstart, "Starts the run with a flight on the hoverbike.")                    \
    X(shopDetailScoreBooster, "Starts the run with a higher score multiplier.")                 \
    X(otherNewHighScore, "NEW HIGH SCORE")                                                      \
    X(otherTapContinue, "Tap to continue")                                                      \
    X(otherTapOpen, "Tap to open!")                                                             \
    X(notifiTitle, "")                                                                          \
    X(notifiContent, "You can be the best! Hurry back and put your skills at test!")

// Keys that hold lists of information cards, each card one text per language.
#define TROLVANE_CARD_KEYS(X) \
    X(heroInfoHero)           \
    X(heroInfoHoverboard)     \
    X(shopPackage)            \
    X(otherNameItemBonus)     \
    X(otherInfoItemBonus)

// All state is shared by the whole program and replaced as a whole by Construct. Before its first
// run the text rows hold empty strings and the card lists no cards. The order of static
// initialisers across source files is not fixed, so one in another file may still find the tables
// empty; reads belong after main has begun. A rebuild assigns new card lists, so a reference
// obtained from Card must not be kept across it. A reference from Text stays attached to its row,
// but the string behind it changes.
class AllLanguages {
public:
    // No object is ever needed, since each member is static; deleting the constructor turns an
    // attempt to create one into a compile error.
    AllLanguages() = delete;

    // Construct sets this again from its own copy of the literal, so a new title has to be changed
    // in both places. The title is copied into menuInforDetail, menuInforEnd and notifiTitle while
    // they are built: assigning another name later leaves those rows with the old one, and the
    // next rebuild discards the assignment. The English detail row, for example, reads "Trolvane -
    // Multiplayer Runner is a fun, addicting, endless running game."
    static inline std::string gameName = "Trolvane - Multiplayer Runner";
    // Construct only empties this list, so it has to be filled afterwards, and again after each
    // reset. Until then its size is 0 and a language index must not be used as a subscript without
    // a check. The entries follow the same language order as the texts, so entry 10 belongs to
    // Vietnamese.
    static inline std::vector<Ref<Asset>> listIconLang;   // flag per language (start-up)
    // Emptied by Construct like the icons. Unlike the texts it has no built-in fallback, so a
    // reader must compare the language index with the size first.
    static inline std::vector<Ref<Asset>> listFontLangA;  // titles, buttons, values (start-up)
    // Cleared in the same step as listFontLangA; after a rebuild both font lists need filling
    // again, not just one.
    static inline std::vector<Ref<Asset>> listFontLangB;  // descriptions, messages (start-up)
    // Construct marks all eleven languages as supported, so a restriction has to be applied after
    // it and is lost on a rebuild. CurrentIndex, Text and Card do not consult this list: whoever
    // sets Modules::indexLanguage must check it, or a language switched off here is still shown.
    // Elements of a vector<bool> are proxies, so copy one into a bool, not into an auto variable,
    // when the value must outlast a change to the list.
    static inline std::vector<bool> listSupport;          // languages that may be chosen
    // Runs parallel to listLangShort, so the same index gives both: entry 3 is "Deutsche" here and
    // "DE" there. The names are set in Construct and are not read from the text files, so a
    // translation file cannot change them.
    static inline std::vector<std::string> listLanguage;  // each name in its own language
    // A code does several jobs. Its position is the column of the language, its spelling names the
    // text file, and IndexOfShort turns it back into an index: "VN" stands at 10, loads VN.json
    // into column 10 and is found again as 10. Renaming a code therefore means renaming the file,
    // and a setting saved under the old code is no longer found, as IndexOfShort then returns -1.
    static inline std::vector<std::string> listLangShort;  // codes kept by the settings store

// The key list calls whatever macro it is given once per key, and this one turns X(menuPlay,
// "PLAY") into the declaration of a LangTexts named menuPlay. The English text is ignored here and
// assigned later by Construct, which passes a different macro to the same list. A key must be a
// valid identifier, and a name used twice fails to compile as a repeated member. The inline
// keyword lets the header define the tables even though several source files include it.
#define TRV_DECLARE_TEXT_KEY(key, english) static inline LangTexts key;
    // A key's place in the list decides only its order in KeyNames and in the log of missing
    // entries, so lines can be moved freely. Two kinds of default carry a duty. The one of
    // menuNoteInvite must contain "{coins}", as Construct replaces it without a test. An empty
    // default suits only a row that Construct composes; another composed row has to be added to
    // IsComposed and to the count of 4 subtracted in LoadTextFiles.
    TROLVANE_TEXT_KEYS(TRV_DECLARE_TEXT_KEY)
#undef TRV_DECLARE_TEXT_KEY
#define TRV_DECLARE_CARD_KEY(key) static inline LangCards key;
    TROLVANE_CARD_KEYS(TRV_DECLARE_CARD_KEY)
#undef TRV_DECLARE_CARD_KEY

    // (Re)builds every table: English everywhere, then each language's file of `textsFolder`
    // (<code>.json: key name to text, or to the list of card texts), then the composed rows.
    // A missing or bad file or entry keeps English and is logged in one line per file. Runs
    // once before main; returns the number of entries that fell back to English.
    static int Construct(const std::string& textsFolder = ContentPath("texts"));
    // The text of `key` in the current language (English when the index is out of range).
    static const std::string& Text(const LangTexts& key);
    // Card `card` of `key` in the current language; "" when there is no such card.
    static const std::string& Card(const LangCards& key, int card);
    // A text key by its name (content files, tests), or nullptr.
    static LangTexts* FindKey(std::string_view name);
    // The counterpart of FindKey for card lists, with nullptr for any other name: "shopPackage"
    // gives the list of three packages, while "menuPlay" gives nullptr because it is a text key.
    // The pointer itself stays valid across a rebuild, but pointers to single cards do not. Adding
    // or removing cards through it also moves the limit that Card checks.
    static LangCards* FindCards(std::string_view name);
    // Every key name, text keys first, in declaration order.
    static std::vector<std::string_view> KeyNames();
    // Holds the card keys alone, and KeyNames the text keys alone, so a walk over everything needs
    // both calls, as the loader does. Each name returned here is accepted by FindCards, because
    // both come from the same macro list. A new vector is built on each call, so keep the result
    // when it is needed repeatedly.
    static std::vector<std::string_view> CardKeyNames();
    // Index of a two-letter code in listLangShort, or -1.
    static int IndexOfShort(std::string_view code);
    // The current language index clamped into the table (0 when out of range).
    static int CurrentIndex();
};
