#pragma once
// The reminder: at every start the pending one is replaced by a new local notification due a
// few days later, at the time of day of the weekday table.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/core.h"

// One day of the weekday table.
struct DayOfWeek {
    std::string dayName;      // for people reading the scene only
    bool alowRemind = false;  // a reminder may fall on this day
    std::string time;         // time of day, "HH:MM:SS"; anything else counts as midnight
};

class CallNotifications : public Component {
public:
    static constexpr int kReminderId = 1;

    std::vector<DayOfWeek> dayOfWeek;  // one entry per day of the week, Sunday first
    int minDate = 4;                   // least number of days before the reminder
    int64_t timeDelay = 10;            // seconds until the reminder; set by the scheduling
    bool loopRemind = true;            // the reminder repeats every timeDelay seconds

    // Cancels the pending reminder and schedules the new one.
    void Start() override;
    // Days to add so that the reminder falls on an allowed day, counted over the table from
    // entry minDateRemind - 1 (minDateRemind of 8 or more counts a week less).
    int CountToDate(int minDateRemind) const;
    // Seconds from now (local time of day) to the time of entry `index`; negative when that
    // time of day has passed. 0 for an index outside the table.
    int SecondOnDate(int index) const;

    // The week of seven allowed days, Sunday first, each at `time`.
    static std::vector<DayOfWeek> EveryDayAt(const std::string& time);
    // Seconds since midnight of "HH:MM:SS" (hours 0-23, minutes and seconds 0-59), else 0.
    static int ParseTimeOfDay(std::string_view text);
};
