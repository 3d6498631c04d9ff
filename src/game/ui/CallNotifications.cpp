/*
 * Turns the weekday table into a delay in seconds and hands a request with that delay to
 * LocalNotifications. Start drives the work: CountToDate and minDate give a number of days,
 * SecondOnDate gives the difference between an entry's time of day and the clock, and both add up
 * to timeDelay. Entries are picked by their position in dayOfWeek, so the order of the table
 * matters and dayName has no effect. The codec at the top reads and writes the entries as JSON.
 */
#include "game/ui/CallNotifications.h"

#include <algorithm>
#include <cstdio>

#include "game/ui/AllLanguages.h"
#include "platform/services/services.h"

namespace detail {
template <>
struct FieldCodec<DayOfWeek> {
    static constexpr bool kHasRefs = false;
    static void Write(const DayOfWeek& v, Json& out, const WriteContext&) {
        out = {{"dayName", v.dayName}, {"alowRemind", v.alowRemind}, {"time", v.time}};
    }
    // Keys that are absent leave their field as it was, so a new entry keeps its defaults, and a
    // value that is no object changes nothing. The key names must match those in Write, spelling
    // included.
    static void Read(DayOfWeek& v, const Json& in, const ReadContext& context) {
        if (!in.is_object()) return;
        if (in.contains("dayName")) FieldCodec<std::string>::Read(v.dayName, in["dayName"], context);
        if (in.contains("alowRemind")) FieldCodec<bool>::Read(v.alowRemind, in["alowRemind"], context);
        if (in.contains("time")) FieldCodec<std::string>::Read(v.time, in["time"], context);
    }
};
}  // namespace detail

TROLVANE_COMPONENT(CallNotifications, dayOfWeek, minDate, timeDelay, loopRemind);

namespace {
constexpr int64_t kSecondsPerDay = 86400;

// Gives -1 when fewer than two characters are left or one is no digit; ParseTimeOfDay catches that
// with its tests for values below 0.
int TwoDigits(std::string_view text, size_t at) {
    if (at + 2 > text.size() || text[at] < '0' || text[at] > '9' || text[at + 1] < '0' || text[at + 1] > '9')
        return -1;
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}
}  // namespace

int CallNotifications::ParseTimeOfDay(std::string_view text) {
    // "7:05:00" has a one-digit hour; the minutes and seconds always have two.
    const size_t hourDigits = text.size() == 7 ? 1 : 2;
    // The length is tested first, so the colon lookups stay inside the text. "7:05:00" passes as 1
    // + 6 = 7 characters and yields 7 * 3600 + 5 * 60 = 25500.
    if (text.size() != hourDigits + 6 || text[hourDigits] != ':' || text[hourDigits + 3] != ':') return 0;
    int hours = 0;
    for (size_t i = 0; i < hourDigits; ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        hours = hours * 10 + (text[i] - '0');
    }
    const int minutes = TwoDigits(text, hourDigits + 1), seconds = TwoDigits(text, hourDigits + 4);
    if (hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59) return 0;
    return hours * 3600 + minutes * 60 + seconds;
}

std::vector<DayOfWeek> CallNotifications::EveryDayAt(const std::string& time) {
    std::vector<DayOfWeek> week;
    for (const char* name : {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"})
        week.push_back({name, true, time});
    return week;
}

int CallNotifications::CountToDate(int minDateRemind) const {
    int a = minDateRemind;
    // One week is taken off at most: 10 becomes 3, and the walk then starts at index 2.
    if (a >= 8) a -= 7;
    const int size = static_cast<int>(dayOfWeek.size());
    int n = -1;
    // A table entry before the first (a of 0 or less) does not exist: the walk starts at the first.
    for (int i = std::max(a - 1, 0); i < size; ++i) {
        if (dayOfWeek[static_cast<size_t>(i)].alowRemind) break;
        ++n;
    }
    if (n == -1)
        for (int i = 0; i < a - 1 && i < size; ++i) {
            if (dayOfWeek[static_cast<size_t>(i)].alowRemind) break;
            ++n;
        }
    return n + 1;
}

int CallNotifications::SecondOnDate(int index) const {
    if (index < 0 || index >= static_cast<int>(dayOfWeek.size())) return 0;
    const DateTime now = DeviceInfo::Now();
    return ParseTimeOfDay(dayOfWeek[static_cast<size_t>(index)].time) - (now.hour * 3600 + now.minute * 60 + now.second);
}

void CallNotifications::Start() {
    LocalNotifications::Cancel(kReminderId);
    const int weekday = DeviceInfo::Now().dayOfWeek;
    const int64_t days = static_cast<int64_t>(CountToDate(minDate + weekday)) + minDate;
    // This also covers an empty table. The old reminder is already cancelled by now, so leaving
    // here means none is pending.
    if (days - 1 < 0 || days - 1 >= static_cast<int64_t>(dayOfWeek.size())) {
        LogWarning("reminder: day %lld is outside the weekday table of %zu days; none scheduled",
                   static_cast<long long>(days), dayOfWeek.size());
        return;
    }
    // The difference may be negative: 4 days ahead, with an entry at 19:00 and the clock at 20:00,
    // gives 345600 - 3600 = 342000 seconds.
    const int seconds = SecondOnDate(static_cast<int>(days - 1));
    timeDelay = days * kSecondsPerDay + seconds;
    LogInfo("=====\nRimind after: %lld days count down: %lld secs\n======", static_cast<long long>(days),
            static_cast<long long>(timeDelay));

    NotificationRequest request;
    request.id = kReminderId;
    request.title = AllLanguages::Text(AllLanguages::notifiTitle);
    request.message = AllLanguages::Text(AllLanguages::notifiContent);
    // Milliseconds pass 32 bits after 24 days: 64 bits throughout.
    request.delayMs = timeDelay * 1000;
    request.intervalMs = loopRemind ? request.delayMs : 0;
    request.red = 255;
    request.green = 68;
    request.blue = 68;
    request.alpha = 255;
    request.sound = request.vibrate = request.lights = true;
    request.largeIcon = "app_icon";
    request.smallIcon = "notify_icon_small";
    request.timing = NotificationTiming::inexact;
    if (loopRemind) LocalNotifications::ScheduleRepeating(request);
    else LocalNotifications::ScheduleOnce(request);
}
