// The reminder: the day count over the weekday table, the delay, what is handed to the
// notification service, and one pending reminder however often the game starts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "app/app.h"
#include "game/state/Modules.h"
#include "game/ui/AllLanguages.h"
#include "temp_dir.h"
#include "game/ui/CallNotifications.h"
#include "platform/services/services.h"

namespace {

// Checks when the reminder falls due, worked out from a table of weekdays and the time of day, and
// what then reaches the notification service. The fixture's clock reads its `now` member, so a
// test moves time by assigning it, and global state such as the settings, language and program
// paths is put back after each test. Delivery through the desktop session runs against small shell
// scripts that write their arguments to a file, which is read back line by line. The last test
// runs the whole program twice on one data directory and inspects the state it dumps.
std::vector<std::string> Lines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A stand-in for a program: writes its arguments one per line to `argsFile`, exits `status`.
std::string FakeProgram(const std::filesystem::path& dir, const std::string& name, int status) {
    const auto path = dir / name;
    // The quoted "$@" keeps an argument with spaces on one line, and the redirection truncates, so
    // the file holds the arguments of the latest run only. They are written before the exit, hence
    // also when `status` reports a failure.
    std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << (dir / (name + ".args")).string()
                        << "'\nexit " << status << "\n";
    // The script is started as a program, which needs the execute bit.
    chmod(path.c_str(), 0755);
    return path.string();
}

// Wednesday 23 December 2026, 10:00:00 local time.
constexpr DateTime kWednesdayMorning{2026, 12, 23, 10, 0, 0, 3};

class Reminder : public ::testing::Test {
protected:
    void SetUp() override {
        SetLogQuiet(true);
        SettingsStore::DeleteAll();
        // The callback holds a pointer to this fixture and reads `now` at each call, so later
        // assignments take effect at once. TearDown resets DeviceInfo before the fixture is gone.
        DeviceInfo::SetClockForTest([this] { return now; });
        Modules::indexLanguage = 0;
    }
    void TearDown() override {
        LocalNotifications::SetSessionDelivery(false);
        LocalNotifications::SetProgramsForTest("", "");
        DeviceInfo::ResetForTest();
        SettingsStore::DeleteAll();
        Modules::indexLanguage = 0;
        Engine::Reset();
        SetLogQuiet(false);
    }
    // The component is added but not started: a test can still set its fields, then either calls
    // Start itself or runs a frame.
    CallNotifications& Make(std::vector<DayOfWeek> week = CallNotifications::EveryDayAt("19:00:00")) {
        auto& call = GameObject::Create("CallNotifications")->AddComponent<CallNotifications>();
        call.dayOfWeek = std::move(week);
        return call;
    }
    DateTime now = kWednesdayMorning;
};

std::vector<DayOfWeek> Week(const std::string& allowed) {  // '1' allowed, '0' not, one per day
    std::vector<DayOfWeek> week;
    // Any character but '1' gives a disallowed day, and an empty string an empty table.
    for (char c : allowed) week.push_back({"day", c == '1', "19:00:00"});
    return week;
}

}  // namespace

// Refused text gives 0, the same value as midnight. The hour may have one digit, as in 7:05:09 =
// 25200 + 300 + 9 = 25509, but minutes and seconds need two, so 1:2:3 is refused.
TEST(TimeOfDay, OnlyHoursMinutesAndSecondsParse) {
    struct Case { const char* text; int seconds; };
    for (Case c : {Case{"19:00:00", 68400}, {"00:00:01", 1}, {"7:05:09", 25509}, {"23:59:59", 86399},
                   {"24:00:00", 0}, {"12:60:00", 0}, {"12:00", 0}, {"19:00:00 PM", 0}, {"", 0}, {"ab:cd:ef", 0},
                   {"-1:00:00", 0}, {"1:2:3", 0}})
        EXPECT_EQ(c.seconds, CallNotifications::ParseTimeOfDay(c.text)) << c.text;
}

// The result is the number of disallowed entries stepped over, not the number of days to wait. For
// "1110011" and 4 the walk starts at index 3, passes indices 3 and 4, and stops at the allowed
// index 5, which gives 2.
TEST_F(Reminder, CountToDateCountsTheDisallowedDaysPassed) {
    struct Case { const char* week; int a; int days; };
    for (Case c : {Case{"1111111", 4, 0}, {"1111111", 1, 0}, {"1111111", 10, 0},  // every day allowed
                   {"1110111", 4, 1},                                             // one disallowed, then allowed
                   {"1110011", 4, 2},
                   {"0010111", 5, 2},   // entry a-1 allowed: walks again from 0 over two disallowed
                   {"1111110", 14, 1},  // 14 counts as 7: entry 6 is not allowed and ends the table
                   {"0111111", 15, 1},  // 15 counts as 8: entry 7 lies beyond, walk from 0
                   {"1111111", 0, 0},   // no entry before the first: the walk starts at it
                   {"", 4, 0}})
        EXPECT_EQ(c.days, Make(Week(c.week)).CountToDate(c.a)) << c.week << " from " << c.a;
}

TEST_F(Reminder, EveryDayAllowedDueInFourDaysAtSevenInTheEvening) {
    Modules::indexLanguage = 1;
    CallNotifications& call = Make();
    // From 10:00 to 19:00 is nine hours. The argument is an index into the table, so 3 is the
    // entry for a reminder four days ahead.
    EXPECT_EQ(9 * 3600, call.SecondOnDate(3));
    Engine::Frame(1.0 / 60);  // Start
    // 345600 + 32400 = 378000 seconds, which leads from the 23rd at 10:00 to the 27th at 19:00.
    EXPECT_EQ(4 * 86400 + 9 * 3600, call.timeDelay);
    const auto pending = LocalNotifications::Pending();
    // Fatal on failure, because the next line indexes the list.
    ASSERT_EQ(1u, pending.size());
    const PendingNotification& p = pending[0];
    EXPECT_EQ(1, p.id);
    EXPECT_EQ("2026-12-27 19:00:00", p.dueLocal);
    EXPECT_EQ(int64_t(378000) * 1000, p.delayMs);
    EXPECT_EQ(p.delayMs, p.intervalMs) << "repeats at the interval of its first delay";
    EXPECT_EQ("Trolvane - Multiplayer Runner", p.title);
    EXPECT_EQ(AllLanguages::notifiContent[1], p.message) << "in the language of the start";
    // Session delivery is off in this test, so the reminder is only recorded.
    EXPECT_EQ("record", p.delivery);
    EXPECT_NE(std::string::npos, SettingsStore::GetString("Notification1Style").find("color=255,68,68,255"));
}

TEST_F(Reminder, DelaysAndRepeats) {
    struct Case { DateTime now; int minDate; bool loop; size_t tableDays; int64_t delay; };
    const DateTime evening{2026, 12, 23, 21, 30, 0, 3};
    const DateTime sunday{2026, 12, 20, 10, 0, 0, 0};
    // In the evening case 19:00 lies two and a half hours back, which takes 9000 seconds off the
    // four days. Thirty days and nine hours are 2624400000 ms, more than a signed 32-bit integer
    // holds. A delay of -1 marks the cases that expect no reminder.
    for (Case c : {Case{kWednesdayMorning, 4, false, 7, 4 * 86400 + 9 * 3600},
                   {evening, 4, true, 7, 4 * 86400 - 9000},  // the time of day has passed: less than four days
                   {kWednesdayMorning, 30, true, 31, int64_t(30) * 86400 + 9 * 3600},  // past 2^31 milliseconds
                   {kWednesdayMorning, 8, true, 7, -1},  // days - 1 lies beyond the table: none
                   {sunday, 0, true, 7, -1}}) {          // no day at all: none
        // Drops what the previous case scheduled, so that the counts below concern this case
        // alone.
        SettingsStore::DeleteAll();
        now = c.now;
        CallNotifications& call = Make(Week(std::string(c.tableDays, '1')));
        call.minDate = c.minDate;
        call.loopRemind = c.loop;
        // Called directly, after the fields are set; no frame runs in this test, so the engine
        // does not start the component as well.
        call.Start();
        const auto pending = LocalNotifications::Pending();
        if (c.delay < 0) {
            EXPECT_TRUE(pending.empty()) << c.minDate;
            continue;
        }
        ASSERT_EQ(1u, pending.size()) << c.minDate;
        EXPECT_EQ(c.delay * 1000, pending[0].delayMs) << c.minDate;
        // Without looping the interval is 0; with it, the interval equals the first delay.
        EXPECT_EQ(c.loop ? c.delay * 1000 : 0, pending[0].intervalMs) << c.minDate;
    }
    // A delay that is not positive schedules nothing and says so.
    NotificationRequest request;
    // Differs from the reminder's id 1, so the check at the end can single this request out.
    request.id = 2;
    request.delayMs = 0;
    EXPECT_FALSE(LocalNotifications::ScheduleOnce(request));
    request.delayMs = 1000;
    // The delay is valid by now, so the refusal comes from the interval that was never set.
    EXPECT_FALSE(LocalNotifications::ScheduleRepeating(request)) << "no interval";
    EXPECT_TRUE(LocalNotifications::ScheduleOnce(request));
    // The request was due after one second. The last case left the clock at 10:00:00, so adding
    // two keeps the seconds field in range.
    now.second += 2;  // shown since: no longer pending
    for (const PendingNotification& p : LocalNotifications::Pending()) EXPECT_NE(2, p.id);
}

TEST_F(Reminder, TheDesktopSessionGetsATimerRunningNotifySend) {
    const auto dir = FreshTempDir("reminder-session");
    LocalNotifications::SetProgramsForTest(FakeProgram(dir, "systemd-run", 0), FakeProgram(dir, "systemctl", 0));
    LocalNotifications::SetSessionDelivery(true);
    Make().Start();
    const std::vector<std::string> args = Lines(dir / "systemd-run.args");
    // Looks for an argument anywhere in the list; the order is left open.
    auto has = [&](const std::string& a) { return std::find(args.begin(), args.end(), a) != args.end(); };
    for (const char* a : {"--user", "--unit=trolvane-reminder-1", "--on-active=378000000ms",
                          "--on-unit-active=378000000ms", "notify-send", "Trolvane - Multiplayer Runner",
                          "You can be the best! Hurry back and put your skills at test!"})
        EXPECT_TRUE(has(a)) << a;
    ASSERT_EQ(1u, LocalNotifications::Pending().size());
    EXPECT_EQ("session", LocalNotifications::Pending()[0].delivery);

    // The next start stops the old timer first; so would a headless one.
    LocalNotifications::SetSessionDelivery(false);
    LocalNotifications::Cancel(1);
    // The unit to stop is the one named when the timer was started, with .timer added. Session
    // delivery is already off at this point, and the stop is expected all the same.
    EXPECT_EQ((std::vector<std::string>{"--user", "--quiet", "stop", "trolvane-reminder-1.timer"}),
              Lines(dir / "systemctl.args"));
    EXPECT_TRUE(LocalNotifications::Pending().empty());

    // A session that refuses the timer, or texts the manager would expand: kept as a record.
    LocalNotifications::SetSessionDelivery(true);
    // Exit status 1 plays a session that refuses the timer; the reminder must then still be
    // pending, as a record.
    LocalNotifications::SetProgramsForTest(FakeProgram(dir, "systemd-run", 1), FakeProgram(dir, "systemctl", 0));
    Make().Start();
    EXPECT_EQ("record", LocalNotifications::Pending().at(0).delivery);
    std::filesystem::remove(dir / "systemd-run.args");
    // This one would succeed, so ending up as a record can only come from the text of the request.
    LocalNotifications::SetProgramsForTest(FakeProgram(dir, "systemd-run", 0), FakeProgram(dir, "systemctl", 0));
    NotificationRequest request;
    request.id = 1;
    // systemd expands both % specifiers and $ variables in a command line, so this title would not
    // arrive as written.
    request.title = "100% $HOME";
    request.delayMs = 60000;
    EXPECT_TRUE(LocalNotifications::ScheduleOnce(request));
    EXPECT_FALSE(std::filesystem::exists(dir / "systemd-run.args")) << "nothing was run";
    EXPECT_EQ("record", LocalNotifications::Pending().at(0).delivery);
}

TEST(ReminderStarts, TwoStartsLeaveOneReminder) {
    const auto dir = FreshTempDir("reminder-two-starts");
    // Both starts see the same instant, so both must arrive at the same due time.
    DeviceInfo::SetClockForTest([] { return kWednesdayMorning; });
    Json dumps[2];
    for (int start = 0; start < 2; ++start) {
        const auto dump = dir / ("dump" + std::to_string(start) + ".json");
        // The first start waits for the consent; the second passes straight through.
        std::ofstream(dir / "script.txt") << (start == 0 ? "at 0.2 click GDmenu/ButtonAccept\n" : "") << "at 1 dump "
                                          << dump.string() << "\nat 1.1 quit\n";
        AppOptions o;
        o.headless = true;
        o.quiet = true;
        // Shared by both starts, so the second finds the consent and the reminder that the first
        // one stored.
        o.dataDir = (dir / "data").string();
        o.scriptPath = (dir / "script.txt").string();
        ASSERT_EQ(0, RunApp(o));
        std::ifstream in(dump);
        std::stringstream text;
        text << in.rdbuf();
        // With exceptions off, broken JSON gives a discarded value. That contains no
        // "notifications", so the check below fails with a message instead of a throw.
        dumps[start] = Json::parse(text.str(), nullptr, false);
    }
    DeviceInfo::ResetForTest();
    for (const Json& d : dumps) {
        ASSERT_TRUE(d.contains("notifications")) << d.dump();
        ASSERT_EQ(1u, d["notifications"].size());
        EXPECT_EQ(1, d["notifications"][0]["id"]);
        EXPECT_EQ("2026-12-27 19:00:00", d["notifications"][0]["due"]);
        EXPECT_EQ("record", d["notifications"][0]["delivery"]);
    }
    int entries = 0;
    // rfind with position 0 can match only at the start of the key, so this counts the keys that
    // begin with "Notification".
    for (const auto& [key, value] : dumps[1]["store"].items()) entries += key.rfind("Notification", 0) == 0;
    // One reminder is stored as seven entries; a second one left under another id would raise the
    // count.
    EXPECT_EQ(7, entries) << "one set of entries";
}
