#pragma once
// A game state at its class defaults over an empty settings store of its own, a fixed clock
// (13 June 2024, 10:00:00) and an English device.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "game/state/Modules.h"
#include "game/state/SaveLoadData.h"
#include "game/ui/AllLanguages.h"

inline DateTime TestDate(int day, int month, int year, int hour = 10, int minute = 0, int second = 0) {
    DateTime t;
    t.day = day;
    t.month = month;
    t.year = year;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    return t;
}

class StateTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetLogQuiet(true);
        StateResets::ResetAll();
        GameLayers::Register();  // as the app does at start-up
        const char* tmp = std::getenv("TROLVANE_TEST_TMP");
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dataDir = std::string(tmp ? tmp : "/tmp/trolvane-test") + "/state/" + info->test_suite_name() + "." +
                  info->name();
        std::filesystem::remove_all(dataDir);
        DeviceInfo::ResetForTest();
        now = TestDate(13, 6, 2024);
        DeviceInfo::SetClockForTest([this] { return now; });
        DeviceInfo::SetLanguageForTest("English");
        ASSERT_TRUE(SettingsStore::Open(dataDir));
        SaveLoadData::BuildKey();
        SceneOps::setText = nullptr;
        SceneOps::setTrigger = nullptr;
        SceneOps::playEffect = nullptr;
        Modules::ads = nullptr;
    }
    void TearDown() override {
        SettingsStore::Close();
        DeviceInfo::ResetForTest();
        StateResets::ResetAll();
    }

    // The program restarted over the same store: class defaults, then the start-up steps.
    void Restart() {
        SettingsStore::Close();
        Modules::ResetToDefaults();
        DeviceInfo::ResetForTest();
        DeviceInfo::SetClockForTest([this] { return now; });
        DeviceInfo::SetLanguageForTest(language);
        GameStateStartup(dataDir);
    }

    std::string dataDir;
    DateTime now;
    std::string language = "English";
};
