// Local notifications on the desktop: a record in the settings store, and, when allowed, a
// transient user timer of the session's service manager that runs notify-send when due.

#include "platform/services/services.h"
#include "platform/core/core.h"
#include "platform/services/services_internal.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>

namespace {

// Off until SetSessionDelivery allows it; until then Schedule starts no timers and just keeps
// records.
bool sessionDelivery = false;

// Returned by reference so that SetProgramsForTest can replace the name.
std::string& SystemdRunProgram() {
    static std::string program = "systemd-run";
    return program;
}
std::string& SystemctlProgram() {
    static std::string program = "systemctl";
    return program;
}

// The store keys of notification id: "Notification1Due", ...
std::string RecordKey(int id, const char* field) { return "Notification" + std::to_string(id) + field; }
// Cancel deletes a record by walking this list, so a field that Schedule writes must also appear
// here or it would outlive the notification.
const char* const kFields[] = {"Due", "Delay", "Interval", "Title", "Message", "Style", "Delivery"};

// The name depends on the id alone, which lets a later run stop a timer that an earlier one
// started.
std::string UnitName(int id) { return "trolvane-reminder-" + std::to_string(id); }

// The whole text must be a number that fits: "1500" gives 1500, while "", "12x" and an overflowing
// value give 0.
int64_t ParseMs(const std::string& text) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// Now from the device clock (tests may set it), as milliseconds since 1970.
int64_t NowUnixMs() {
    const DateTime now = DeviceInfo::Now();
    std::tm local{};
    local.tm_year = now.year - 1900;
    local.tm_mon = now.month - 1;
    local.tm_mday = now.day;
    local.tm_hour = now.hour;
    local.tm_min = now.minute;
    local.tm_sec = now.second;
    // Minus one makes mktime work out itself whether daylight saving applies on that date. The
    // result has whole-second precision.
    local.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&local)) * 1000;
}

std::string LocalText(int64_t unixMs) {
    const time_t seconds = static_cast<time_t>(unixMs / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// The service manager would expand "$NAME" and "%x" inside the command's arguments.
bool SafeForCommandLine(const std::string& text) {
    // Newlines may pass, but tabs and other control characters may not. The unsigned cast keeps
    // UTF-8 bytes from 0x80 up from looking like control characters.
    return std::none_of(text.begin(), text.end(), [](char c) {
        return c == '$' || c == '%' || (static_cast<unsigned char>(c) < 0x20 && c != '\n');
    });
}

// Hands the notification to the session's service manager; true when a timer now runs.
bool StartSessionTimer(const NotificationRequest& r) {
    if (!SafeForCommandLine(r.title) || !SafeForCommandLine(r.message)) {
        LogWarning("notifications: %d has characters the session timer cannot carry; recorded only", r.id);
        return false;
    }
    // Each argument is its own element. The first delay counts from the timer's start, and the
    // optional interval from the last run of the command: 5000 and 60000 become
    // "--on-active=5000ms" and "--on-unit-active=60000ms".
    std::vector<std::string> argv = {SystemdRunProgram(), "--user", "--quiet", "--collect",
                                     "--unit=" + UnitName(r.id), "--description=Trolvane reminder",
                                     "--on-active=" + std::to_string(r.delayMs) + "ms",
                                     // inexact timing: the manager may group it with other wake-ups
                                     "--timer-property=AccuracySec=1min"};
    if (r.intervalMs > 0) argv.push_back("--on-unit-active=" + std::to_string(r.intervalMs) + "ms");
    // The service manager, not this process, launches notify-send, so the variables it needs to
    // find the display and session bus are passed along. Unset or empty ones are left out.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
        if (const char* value = std::getenv(name); value && *value && SafeForCommandLine(value))
            argv.push_back(std::string("--setenv=") + name + "=" + value);
    // The second "--" ends notify-send's options, so a title that begins with a dash is still
    // shown as text.
    argv.insert(argv.end(), {"--", "notify-send", "--app-name=Trolvane", "--urgency=normal", "--", r.title, r.message});
    return RunHelperProgram(argv);
}

// The result is ignored, so cancelling an id that has no running timer is not reported as an
// error.
void StopSessionTimer(int id) {
    RunHelperProgram({SystemctlProgram(), "--user", "--quiet", "stop", UnitName(id) + ".timer"});
}

std::string Style(const NotificationRequest& r) {
    // Indexed by the numeric value of the timing enum, so the order must match its enumerators,
    // and a new one needs an entry here.
    static const char* const kTimings[] = {"inexact", "exact", "exactWhileIdle"};
    return "color=" + std::to_string(r.red) + "," + std::to_string(r.green) + "," + std::to_string(r.blue) + "," +
           std::to_string(r.alpha) + ";sound=" + (r.sound ? "1" : "0") + ";vibrate=" + (r.vibrate ? "1" : "0") +
           ";lights=" + (r.lights ? "1" : "0") + ";largeIcon=" + r.largeIcon + ";smallIcon=" + r.smallIcon +
           ";timing=" + kTimings[static_cast<int>(r.timing)];
}

// The request is taken by value because a single showing has its interval zeroed. True means that
// the notification was accepted, even if no timer could be started and it was just recorded.
bool Schedule(NotificationRequest r, bool repeating) {
    if (!repeating) r.intervalMs = 0;
    if (r.delayMs <= 0 || (repeating && r.intervalMs <= 0)) {
        LogWarning("notifications: %d not scheduled: delay %lld ms, interval %lld ms", r.id,
                   static_cast<long long>(r.delayMs), static_cast<long long>(r.intervalMs));
        return false;
    }
    // Must come before the new timer and record: the unit name is reused, so the old timer has to
    // stop first, and a later call would erase the keys written below.
    LocalNotifications::Cancel(r.id);
    const bool session = sessionDelivery && StartSessionTimer(r);
    if (!session)
        LogInfo("notifications: %d recorded only (%s), due in %lld s", r.id,
                sessionDelivery ? "the session timer could not be started" : "no desktop session",
                static_cast<long long>(r.delayMs / 1000));
    SettingsStore::SetString(RecordKey(r.id, "Due"), std::to_string(NowUnixMs() + r.delayMs));
    SettingsStore::SetString(RecordKey(r.id, "Delay"), std::to_string(r.delayMs));
    SettingsStore::SetString(RecordKey(r.id, "Interval"), std::to_string(r.intervalMs));
    SettingsStore::SetString(RecordKey(r.id, "Title"), r.title);
    SettingsStore::SetString(RecordKey(r.id, "Message"), r.message);
    SettingsStore::SetString(RecordKey(r.id, "Style"), Style(r));
    SettingsStore::SetString(RecordKey(r.id, "Delivery"), session ? "session" : "record");
    return true;
}

}  // namespace

void LocalNotifications::Cancel(int id) {
    // A timer handed over by an earlier start goes too, whatever this start may do.
    if (sessionDelivery || SettingsStore::GetString(RecordKey(id, "Delivery")) == "session") StopSessionTimer(id);
    // Runs after the Delivery field has been consulted, since deleting the record first would lose
    // the sign that a session timer exists.
    for (const char* field : kFields)
        if (SettingsStore::HasKey(RecordKey(id, field))) SettingsStore::DeleteKey(RecordKey(id, field));
}

bool LocalNotifications::ScheduleOnce(const NotificationRequest& request) { return Schedule(request, false); }

bool LocalNotifications::ScheduleRepeating(const NotificationRequest& request) { return Schedule(request, true); }

// Rebuilds the list from the store's keys, so it includes records left by earlier runs. Finished
// single showings are left out but not deleted.
std::vector<PendingNotification> LocalNotifications::Pending() {
    std::vector<PendingNotification> pending;
    const int64_t now = NowUnixMs();
    for (const std::string& key : SettingsStore::Keys()) {
        constexpr std::string_view kPrefix = "Notification", kSuffix = "Due";
        // The strict length test demands at least one character between prefix and suffix.
        // "Notification12Due" leaves "12"; a key such as "Notification1xDue" passes here but fails
        // the number check below.
        if (key.size() <= kPrefix.size() + kSuffix.size() || key.rfind(kPrefix, 0) != 0 ||
            key.compare(key.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
            continue;
        const std::string digits = key.substr(kPrefix.size(), key.size() - kPrefix.size() - kSuffix.size());
        int id = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
        if (error != std::errc() || end != digits.data() + digits.size()) continue;
        PendingNotification p;
        p.id = id;
        p.dueUnixMs = ParseMs(SettingsStore::GetString(key));
        p.delayMs = ParseMs(SettingsStore::GetString(RecordKey(id, "Delay")));
        // A negative or unreadable interval counts as none. For a repeating record due at 10000
        // with interval 4000, at time 19000 the step is (9000 / 4000 + 1) * 4000 = 12000, so the
        // next showing is at 22000.
        p.intervalMs = std::max<int64_t>(0, ParseMs(SettingsStore::GetString(RecordKey(id, "Interval"))));
        // A repeating one that has shown since is next due one interval after its last showing.
        if (p.intervalMs > 0 && p.dueUnixMs <= now)
            p.dueUnixMs += ((now - p.dueUnixMs) / p.intervalMs + 1) * p.intervalMs;
        if (p.dueUnixMs <= now) continue;  // a single showing that is over
        p.dueLocal = LocalText(p.dueUnixMs);
        p.title = SettingsStore::GetString(RecordKey(id, "Title"));
        p.message = SettingsStore::GetString(RecordKey(id, "Message"));
        p.delivery = SettingsStore::GetString(RecordKey(id, "Delivery"), "record");
        pending.push_back(std::move(p));
    }
    // Sorting by id makes the result independent of the order in which the store lists its keys.
    std::sort(pending.begin(), pending.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return pending;
}

// Changes later calls; timers that are already running are not stopped.
void LocalNotifications::SetSessionDelivery(bool allowed) { sessionDelivery = allowed; }

// An empty name restores the default program.
void LocalNotifications::SetProgramsForTest(const std::string& systemdRun, const std::string& systemctl) {
    SystemdRunProgram() = systemdRun.empty() ? "systemd-run" : systemdRun;
    SystemctlProgram() = systemctl.empty() ? "systemctl" : systemctl;
}

void AddNotificationsDump() {
    Dump::AddProvider("notifications", [](Json& out) {
        // Starting from an array makes an empty list appear as [] in the dump. The list is read
        // when the provider runs, not when it is registered.
        out = Json::array();
        for (const PendingNotification& p : LocalNotifications::Pending())
            out.push_back({{"id", p.id},
                           {"due", p.dueLocal},
                           {"delayMs", p.delayMs},
                           {"intervalMs", p.intervalMs},
                           {"title", p.title},
                           {"message", p.message},
                           {"delivery", p.delivery}});
    });
}
