#pragma once
// Platform services: the settings store, device information, web requests, picture decoding
// and JPEG encoding, XML answers, local notifications, the system browser and the quit request.
// Everything here runs on the main thread. Nothing in it waits on the network; a store write
// costs one small SQLite transaction with fsync (about 0.2 ms on a desktop disk) at the moment
// the game saves.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Settings store
// ---------------------------------------------------------------------------------------------

// What a key holds in the settings store.
enum class SettingKind { none, string, integer };

// Persistent key-value store of strings and integers: one SQLite file, settings.sqlite3, in the
// data directory (WAL journal, synchronous=FULL). A write outside a Batch is its own transaction
// and is on disk when the call returns; writes inside a Batch reach the disk together when it
// ends. Reads come from an in-memory copy. A file SQLite reports as corrupt or not a database is
// moved aside and the game starts from defaults. While no file is open (Open not called or
// failed), values live in memory only, so the game keeps running.
//
// Kinds do not convert: GetString of an integer entry returns its default, and GetInt of a
// string entry returns its default, as if the key were absent. Setting a key of the other kind
// replaces the entry and its kind.
class SettingsStore {
public:
    // Groups every write and deletion made while it lives into one transaction with one sync,
    // made when the outermost batch ends: after a crash the file holds all of them or none.
    // Batches nest; an inner one joins the outer. Reads see the new values at once.
    class Batch {
    public:
        Batch();
        ~Batch();  // commits, unless Commit already did
        // Ends the batch now; true when its writes are on disk (or it is an inner batch).
        bool Commit();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        bool open_ = true;
    };

    // Opens (creating the directory and file as needed) the store in directory. A file that
    // SQLite reports as corrupt or not a database (or a prefs table of another shape) is renamed
    // to settings.sqlite3.broken-<timestamp> and a fresh one created. Any other failure (no
    // permission, a locked file, a full disk, no descriptors) leaves the files as they are.
    // False when no file could be opened; the store then works in memory only.
    static bool Open(const std::string& directory);
    // Writes out the journal and closes the file; later reads return defaults.
    static void Close();
    // True while a database file is open.
    static bool IsOpen();
    // Full path of the database file ("" before the first Open).
    static std::string FilePath();
    // The per-user data directory: SDL's pref path (~/.local/share/Trolvane), or
    // $HOME/.local/share/Trolvane when SDL cannot name one. No trailing slash.
    static std::string DefaultDirectory();

    // Stores a string value under key (durable when the call returns).
    static void SetString(const std::string& key, const std::string& value);
    // The string under key; defaultValue when absent or when the entry is an integer.
    static std::string GetString(const std::string& key, const std::string& defaultValue = "");
    // Stores an integer value under key (durable when the call returns).
    static void SetInt(const std::string& key, int value);
    // The integer under key; defaultValue when absent or when the entry is a string.
    static int GetInt(const std::string& key, int defaultValue = 0);
    // True when key holds a value of either kind.
    static bool HasKey(const std::string& key);
    // What key holds (none when absent).
    static SettingKind KindOf(const std::string& key);
    // Removes key and its value.
    static void DeleteKey(const std::string& key);
    // Removes every entry of the game (the device identifier stays: it belongs to the device).
    static void DeleteAll();
    // Every key of the game, sorted (for the state dump).
    static std::vector<std::string> Keys();
    // Flushes: every write is already on disk when it returns, so this retries what failed
    // (disk full, file locked by another process). True when everything is on disk. Inside a
    // batch it does nothing (the batch's end writes).
    static bool Save();
};

// ---------------------------------------------------------------------------------------------
// Device information
// ---------------------------------------------------------------------------------------------

// A local calendar date and time.
struct DateTime {
    int year = 2000;
    int month = 1;      // 1..12
    int day = 1;        // 1..31
    int hour = 0;       // 0..23
    int minute = 0;     // 0..59
    int second = 0;     // 0..60 (60 only on a leap second)
    int dayOfWeek = 6;  // 0 Sunday .. 6 Saturday
};

class DeviceInfo {
public:
    // 32 lower-case hex digits made once from the system's random source and kept in the store
    // (or, while no store is open, in the file device_id of the data directory); the same on
    // every start. "Null" only when no random source works.
    static std::string DeviceUniqueIdentifier();
    // The interface language as an English name ("English", "Russian", "Chinese (simplified)",
    // ...), "Unknown" when the environment names none we know.
    static std::string SystemLanguage();
    // The language named by these environment values (any may be null), with gettext's
    // precedence: the locale is LC_ALL, else LC_MESSAGES, else LANG; LANGUAGE (a ':' list, its
    // first known entry) overrides it unless the locale is C or POSIX.
    static std::string LanguageFromLocale(const char* language, const char* lcAll,
                                          const char* lcMessages, const char* lang);
    // The local date and time now.
    static DateTime Now();
    // Makes Now() `start` advanced by the engine's unscaled time (whole seconds), the same clock
    // on every run (--date); nullopt goes back to the system clock.
    static void StartClockAt(std::optional<DateTime> start);
    // Makes an identifier that has to be made come from `seed` instead of the random source
    // (repeatable runs); nullopt goes back to the random source. Forgets the remembered one.
    static void DeriveIdentifierFrom(std::optional<uint64_t> seed);
    // Whether the user allows location access: never on the desktop.
    static bool LocationServiceEnabled();

    // Makes Now() return clock() (tests). An empty function restores the system clock.
    static void SetClockForTest(std::function<DateTime()> clock);
    // Makes SystemLanguage() return language (tests). "" restores the environment.
    static void SetLanguageForTest(const std::string& language);
    // Drops the clock and language overrides and the remembered device identifier.
    static void ResetForTest();
};

// ---------------------------------------------------------------------------------------------
// Web requests
// ---------------------------------------------------------------------------------------------

struct WebRequestOptions {
    double timeoutSeconds = 10;             // whole request, connection included
    size_t maxBodyBytes = 4 * 1024 * 1024;  // a longer answer fails with "too large"
};

// One HTTP(S) request, run by libcurl's multi interface and advanced by PollAll once per frame;
// nothing here waits on the network. Requests belong to a pool: the caller polls isDone() and
// hands the request back with Release(), which also cancels one still running.
class WebRequest {
public:
    // Starts a GET of url. Never null; an address that is not http(s) gives a request that is
    // already done with the error "unsupported address".
    static WebRequest* Get(const std::string& url, const WebRequestOptions& options = {});
    // Starts a POST of fields as an application/x-www-form-urlencoded form (names and values
    // percent-encoded, in the given order).
    static WebRequest* PostForm(const std::string& url,
                                const std::vector<std::pair<std::string, std::string>>& fields,
                                const WebRequestOptions& options = {});
    // Advances every running request without waiting; called once per frame.
    static void PollAll();
    // Requests handed out and not yet released.
    static size_t ActiveCount();
    // Cancels and releases every request (shutdown, tests). Earlier pointers become invalid.
    static void ReleaseAll();

    // True once the request has finished, successfully or not.
    bool isDone() const { return done_; }
    // "" on success; otherwise "timeout", "too large", "unsupported address", "HTTP <code>"
    // for an answer of 400 or more, or libcurl's description of the failure.
    const std::string& error() const { return error_; }
    // The HTTP status code of the answer (0 when none arrived).
    int status() const { return status_; }
    // The answer's body (bytes; also kept for an HTTP error answer).
    const std::string& body() const { return body_; }
    // The address asked for.
    const std::string& url() const { return url_; }
    // Hands the request back to the pool; the pointer is invalid afterwards.
    void Release();

    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

private:
    friend struct WebRequestPool;
    WebRequest() = default;

    std::string url_;
    std::string body_;
    std::string error_;
    std::string postFields_;
    WebRequestOptions options_;
    int status_ = 0;
    bool done_ = false;
    bool tooLarge_ = false;
    bool paused_ = false;  // the frame's share of incoming bytes is used up
    bool inUse_ = false;
    void* easy_ = nullptr;  // CURL*
    char curlError_[256] = {};
};

// True for an absolute http:// or https:// address with a host and no spaces or control
// characters: the only addresses the game requests or opens.
bool IsWebAddress(std::string_view url);

// ---------------------------------------------------------------------------------------------
// Pictures
// ---------------------------------------------------------------------------------------------

// 8-bit pixels, rows from top to bottom, channels 3 (RGB) or 4 (RGBA).
struct Picture {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint8_t> pixels;
};

// Bounds for decoding untrusted bytes (pictures from the network or a peer).
struct PictureLimits {
    size_t maxBytes = 4 * 1024 * 1024;
    int maxWidth = 2048;
    int maxHeight = 2048;
};

// Decodes a PNG or JPEG picture. PNG keeps an alpha channel when it has one (4 channels),
// everything else becomes RGB. False on anything malformed, unsupported or beyond limits, with
// out emptied and the reason in *error.
bool DecodeImage(const uint8_t* data, size_t size, Picture& out, const PictureLimits& limits = {},
                 std::string* error = nullptr);
// The same for bytes held in a string (a web request's body).
bool DecodeImage(std::string_view bytes, Picture& out, const PictureLimits& limits = {},
                 std::string* error = nullptr);
// Cuts image down to at most maxWidth x maxHeight pixels, keeping its lower-left corner (the
// first columns of the last rows); a smaller side is left alone. Cuts, never scales.
void CropTo(Picture& image, int maxWidth, int maxHeight);
// Encodes an RGB or RGBA image (alpha dropped) as a baseline JPEG; quality 1..100 (75 usual).
// False, with out emptied, when the image is empty or inconsistent.
bool EncodeJpeg(const Picture& image, int quality, std::vector<uint8_t>& out);

// ---------------------------------------------------------------------------------------------
// XML answers
// ---------------------------------------------------------------------------------------------

namespace pugi {
struct xml_node_struct;
class xml_document;
}  // namespace pugi

// A handle to one element of an XmlDocument; valid while the document lives. An empty handle
// (not found) tests false and answers "" and further empty handles.
class XmlElement {
public:
    XmlElement() = default;
    explicit operator bool() const { return node_ != nullptr; }
    // The element's tag name.
    std::string_view name() const;
    // The element's own text (its first text or CDATA child), without surrounding white space.
    std::string_view text() const;
    // The first child element, or the first one named name.
    XmlElement FirstChild() const;
    XmlElement Child(std::string_view name) const;
    // The next sibling element.
    XmlElement NextSibling() const;
    // The first descendant named name, in document order (not this element itself).
    XmlElement FindFirst(std::string_view name) const;
    // Every descendant named name, in document order.
    std::vector<XmlElement> FindAll(std::string_view name) const;

private:
    friend class XmlDocument;
    explicit XmlElement(pugi::xml_node_struct* node) : node_(node) {}
    pugi::xml_node_struct* node_ = nullptr;
};

// A parsed XML text. Entities of a document type are not expanded and nothing outside the text
// is ever read.
class XmlDocument {
public:
    XmlDocument();
    ~XmlDocument();
    XmlDocument(XmlDocument&&) noexcept;
    XmlDocument& operator=(XmlDocument&&) noexcept;

    // Parses text (at most 4 MiB). False for malformed XML; error() says where.
    bool Parse(std::string_view text);
    // Why the last Parse failed ("" after a success).
    const std::string& error() const { return error_; }
    // The document (outermost) element.
    XmlElement Root() const;
    // The first element named name anywhere in the document, in document order.
    XmlElement FindFirst(std::string_view name) const;
    // Every element named name, in document order.
    std::vector<XmlElement> FindAll(std::string_view name) const;

private:
    pugi::xml_document* document_ = nullptr;
    std::string error_;
};

// The country code of a reverse-geocoding answer: the text of the first "status" element must
// be "OK"; then, among the "address_component" children of the first "result" element, the
// first one with a "type" child whose text is "country" gives the text of its own
// "short_name" child, in whichever order the two come. "" when the answer is malformed, not
// OK, has no country component or that component has no short name.
std::string CountryCodeFromGeocodeAnswer(std::string_view xml);

// ---------------------------------------------------------------------------------------------
// Local notifications
// ---------------------------------------------------------------------------------------------

// How exactly the device may time a notification (the game asks for inexact only).
enum class NotificationTiming { inexact, exact, exactWhileIdle };

// A notification as the game hands it to the device.
struct NotificationRequest {
    int id = 0;
    std::string title;
    std::string message;
    int64_t delayMs = 0;     // until the first showing; not positive: nothing is scheduled
    int64_t intervalMs = 0;  // between showings of a repeating one
    uint8_t red = 255, green = 255, blue = 255, alpha = 255;  // accent colour
    bool sound = true;
    bool vibrate = true;
    bool lights = true;
    std::string largeIcon;  // app resource names
    std::string smallIcon;
    NotificationTiming timing = NotificationTiming::inexact;
};

// A notification still to be shown.
struct PendingNotification {
    int id = 0;
    std::string title;
    std::string message;
    int64_t dueUnixMs = 0;   // its next showing, milliseconds since 1970 (UTC)
    std::string dueLocal;    // the same in local time, "YYYY-MM-DD HH:MM:SS"
    int64_t delayMs = 0;     // as scheduled
    int64_t intervalMs = 0;  // 0 for a single showing
    std::string delivery;    // "session": a user timer of the desktop session shows it; "record": kept only
};

// The device's local notifications. Every scheduled notification is recorded in the settings
// store (entries Notification<id>..., listed in docs/save-file.md), so what is pending survives
// restarts. When session delivery is allowed (a window on a Linux desktop), it is also handed
// to the session's service manager: a transient user timer trolvane-reminder-<id> (systemd-run
// --user) that runs notify-send when due, with the game closed too. Colour, sound, vibration,
// light and icons are recorded only. Times come from DeviceInfo::Now().
class LocalNotifications {
public:
    // Removes notification id (its record and its session timer); nothing when there is none.
    static void Cancel(int id);
    // Schedules id to show once after delayMs, replacing a pending one of that id. False, and
    // nothing scheduled, for a delay that is not positive.
    static bool ScheduleOnce(const NotificationRequest& request);
    // Schedules id to show after delayMs and then every intervalMs. False, and nothing
    // scheduled, when either is not positive.
    static bool ScheduleRepeating(const NotificationRequest& request);
    // Every recorded notification still to be shown, by id.
    static std::vector<PendingNotification> Pending();
    // Whether scheduling may hand notifications to the desktop session (off by default; the
    // program turns it on when it opens a window).
    static void SetSessionDelivery(bool allowed);
    // Programs run in place of systemd-run and systemctl (tests); "" restores them.
    static void SetProgramsForTest(const std::string& systemdRun, const std::string& systemctl);
};

// Adds the part "notifications" of the state dump: every pending notification.
void AddNotificationsDump();

// ---------------------------------------------------------------------------------------------
// Place in the frame

class EngineSystem;

// The services' part of the frame: its BeginFrame advances the web requests (PollAll) and its
// Reset (Engine::Reset) releases them all. Add it once: Engine::AddSystem(ServicesSystem()).
EngineSystem* ServicesSystem();
// Adds the part "store" of the state dump: every key of the game with its value, strings as
// JSON strings (bytes that are not UTF-8 shown as U+FFFD) and integers as numbers.
void AddStoreDump();

// ---------------------------------------------------------------------------------------------
// Browser and quitting
// ---------------------------------------------------------------------------------------------

// Opens url in the system browser (xdg-open, started with an argument vector, no shell). Waits
// only until the program has started (milliseconds), not for it to finish. False, and nothing
// started, when url is not an http(s) address or the program could not be started.
bool OpenUrl(const std::string& url);
// Starts program instead of xdg-open, with the address as its only argument (tests). "" restores
// xdg-open.
void SetBrowserProgramForTest(const std::string& program);
// Asks the application to end after the current frame.
void RequestQuit();
// True once RequestQuit has been called; the host loop reads it.
bool QuitRequested();
// Forgets a quit request (tests).
void ClearQuitRequest();

// ---------------------------------------------------------------------------------------------
// Advertising networks
// ---------------------------------------------------------------------------------------------

// The three networks: ad units (interstitials, rewarded videos, banners, native views), zones
// (interstitials and rewarded interstitials) and named video placements (with a show result).
enum class AdNetwork { adUnit, zone, video };
// What a placement shows: a full-screen interstitial, closable after a while, or a rewarded
// video that pays only when watched to its end.
enum class AdKind { interstitial, rewarded };
// A video placement's show result.
enum class VideoShowResult { failed = 0, skipped = 1, finished = 2 };

// An event of a network, queued where it happens and delivered on the main thread at the start
// of the next frame (Ads::BeginFrame).
struct AdEvent {
    enum class Kind { loaded, failedToLoad, opened, started, rewarded, closed, leftApplication, result };
    AdNetwork network = AdNetwork::adUnit;
    AdKind adKind = AdKind::interstitial;
    Kind kind = Kind::loaded;
    std::string placement;  // ad unit, zone ("" the default zone) or placement name
    VideoShowResult result = VideoShowResult::failed;  // kind result only
};

// How the sandbox behaves (--ads-config FILE, a JSON object with these names).
struct AdSandboxConfig {
    bool fillAdUnit = true, fillZone = true, fillVideo = true;  // a load without fill fails
    double readySeconds = 1.0;              // from a load request to ready
    double interstitialCloseSeconds = 5.0;  // until an interstitial's close is usable
    double rewardedSeconds = 15.0;          // a rewarded video's length
    bool showFails = false;                 // every show fails (video: result failed)
};
// Reads an --ads-config file; false, with the reason in error, for a missing file, malformed
// JSON, an unknown name or a value of the wrong kind or out of range (seconds 0..600).
bool ReadAdSandboxConfig(const std::string& path, AdSandboxConfig& config, std::string& error);

// The sandbox's full-screen card, marked as a stand-in, while one is up.
struct AdCard {
    AdNetwork network = AdNetwork::adUnit;
    AdKind kind = AdKind::interstitial;
    std::string placement;
    double elapsed = 0;      // seconds of frame clock since it opened
    double closeAfter = 0;   // the close button is usable from here on
    bool skippable = false;  // a rewarded card's skip works at any time
};

// The networks as the game calls them, over the provider chosen at start: "none" (nothing is
// ever ready, every show does nothing) or "sandbox" (placements ready readySeconds after their
// load request, shows open AdCards one at a time). Not thread-safe: the main thread only.
class Ads {
public:
    // Starts a provider by name; false (and "none" in use) for an unknown name.
    static bool Start(std::string_view provider, const AdSandboxConfig& config = {});
    // The provider in use ("none" before Start).
    static const std::string& ProviderName();
    // Back to "none": open cards, loads and queued events dropped.
    static void Stop();
    // Receives every event; set once by the game. Video results also reach their show's callback.
    static void SetEventHandler(std::function<void(const AdEvent&)> handler);
    // Advances the sandbox's timers by seconds of frame clock, then delivers the queued events.
    static void BeginFrame(double seconds);

    // Ad-unit network. Interstitials: load, ask, show (events loaded, failedToLoad, opened,
    // closed, leftApplication).
    static void LoadInterstitial(const std::string& adUnit);
    static bool IsInterstitialLoaded(const std::string& adUnit);
    static void ShowInterstitial(const std::string& adUnit);
    // The rewarded-video singleton (events loaded, failedToLoad, opened, started, rewarded,
    // closed, leftApplication).
    static void LoadRewardedVideo(const std::string& adUnit);
    static bool IsRewardedVideoLoaded(const std::string& adUnit);
    static void ShowRewardedVideo(const std::string& adUnit);
    // Banners and native views exist on the network; the game never calls them and the
    // sandbox shows nothing for them.
    static void RequestBanner(const std::string& adUnit);
    static void ShowBanner();
    static void HideBanner();
    static void DestroyBanner();
    static void RequestNativeExpress(const std::string& adUnit, float x, float y, float width, float height);
    static void ShowNativeExpress();
    static void HideNativeExpress();
    static void DestroyNativeExpress();

    // Zone network ("" is the default zone): interstitials preloaded and shown; rewarded
    // interstitials per zone (events opened, started, rewarded at its end, closed).
    static void PreloadZoneInterstitial(const std::string& zone);
    static bool IsZoneInterstitialPreloaded(const std::string& zone);
    static void ShowZoneInterstitial(const std::string& zone);
    static void LoadZoneRewarded(const std::string& zone);
    static bool IsZoneRewardedReady(const std::string& zone);
    static void ShowZoneRewarded(const std::string& zone);

    // Placement video network ("" is the default placement); its placements load when the
    // provider starts and again after each of their shows.
    static bool IsVideoReady(const std::string& placement = "");
    // Shows a placement; done (may be empty) receives its result once, at a frame's start.
    static void ShowVideo(const std::string& placement, std::function<void(VideoShowResult)> done = {});

    // The sandbox card up now (nullptr: none), for its view and the dump.
    static const AdCard* OpenCard();
    // The card's close button: true when taken (after closeAfter), false when refused or no card.
    static bool CloseCard();
    // A rewarded card's skip: true when taken.
    static bool SkipCard();
    // Shows waiting for the open card to close.
    static size_t WaitingShows();
    // Per placement "network/kind/name": "idle", "loading", "ready" or "noFill" (dump, tests).
    static std::vector<std::pair<std::string, std::string>> PlacementStates();
    static const AdSandboxConfig& Config();
};

// ---------------------------------------------------------------------------------------------
// In-app purchases
// ---------------------------------------------------------------------------------------------

// A product of the store's catalogue.
struct StoreProduct {
    std::string id;
    bool consumable = true;  // false: owned for ever once bought, served again by a restore
    std::string price;       // as the store shows it ("$0.99")
    std::string title;
};

// A paid transaction handed to the game: it grants, then calls Purchases::Finish.
struct StoreTransaction {
    std::string id;
    std::string productId;
    bool restored = false;  // re-delivered at start (paid, unfinished, or an owned non-consumable)
};

// Where the sandbox ends the process, for crash tests (--sandbox-crash).
enum class PurchaseCrash { none, afterPayment, afterGrant };

// The purchasing service over the provider chosen at start: "none" (no catalogue, every
// purchase refused) or "sandbox" (a payment dialog the player confirms or cancels, and the
// store's ledger in purchases-sandbox.sqlite3 of the data folder: a confirm records the
// transaction as paid before it is delivered; Finish marks it finished).
class Purchases {
public:
    // Starts a provider by name with its catalogue; false (and "none") for an unknown name or a
    // ledger that cannot be opened.
    static bool Start(std::string_view provider, const std::string& dataDir, std::vector<StoreProduct> catalogue);
    static const std::string& ProviderName();
    // Back to "none"; closes the ledger.
    static void Stop();
    static const std::vector<StoreProduct>& Catalogue();
    // Receives every paid transaction, at a frame's start; set once by the game.
    static void SetTransactionHandler(std::function<void(const StoreTransaction&)> handler);
    // Opens the payment dialog for a product; false (logged) when refused: no provider, an
    // unknown product, a dialog already open.
    static bool Purchase(const std::string& productId);
    // The product of the open payment dialog ("" when none).
    static const std::string& DialogProduct();
    // The dialog's buttons: a confirm records the payment and queues the delivery.
    static bool Confirm();
    static bool Cancel();
    // The game has granted the transaction: the ledger marks it finished.
    static void Finish(const std::string& transactionId);
    // Re-delivers every paid, unfinished transaction and every owned non-consumable (at start,
    // once the saved state is loaded).
    static void Restore();
    // Delivers queued transactions; called at each frame's start.
    static void BeginFrame();
    static void SetCrashPoint(PurchaseCrash crash);
    // The ledger's rows, oldest first.
    struct LedgerRow {
        std::string id, productId, state;  // state "paid" or "finished"
        bool consumable = true;
    };
    static std::vector<LedgerRow> Ledger();
};
