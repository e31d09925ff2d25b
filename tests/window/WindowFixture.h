#pragma once
// A main window on a simulated board, with its settings in a file of its own.

#include <gtest/gtest.h>

#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/Settings.h"
#include "app/TFormMain.h"
#include "engine/HandOff.h"
#include "sim/Board.h"
#include "sim/Scenario.h"
#include "sim/kernel/KernelTree.h"
#include "hw/channel/Clock.h"

// QTest's waiting macros report a timed-out wait to QTest's own log, which a
// GoogleTest program never reads: the test went on and passed. These wait the
// same way and fail the GoogleTest test instead.
#undef QTRY_VERIFY_WITH_TIMEOUT
#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeoutMs) \
  ASSERT_TRUE(QTest::qWaitFor([&]() { return static_cast<bool>(expr); }, timeoutMs)) << "waited for " #expr
#undef QTRY_COMPARE_WITH_TIMEOUT
#define QTRY_COMPARE_WITH_TIMEOUT(actual, expected, timeoutMs)                                      \
  do {                                                                                              \
    static_cast<void>(QTest::qWaitFor([&]() { return (actual) == (expected); }, timeoutMs));       \
    ASSERT_EQ(actual, expected) << "waited for " #actual " to become " #expected;                  \
  } while (false)

namespace corvane::testing {

// A simulated board the whole program is tried on: its model code, the settings
// section it keeps its keys in and its fans' full duty.
struct BoardRow {
  std::string model;
  std::string section;
  int maxDuty;
};
// A board of chips on raw ports (7-bit fan duty), and one the kernel's drivers serve.
inline const BoardRow kQrsBoard{"QRS", "QRS", 127};
inline const BoardRow kKernelBoard{std::string(sim::kKernelBoardModel), std::string(sim::kKernelBoardName), 255};
inline std::string PrintBoard(const ::testing::TestParamInfo<BoardRow>& info) { return info.param.model; }
inline void PrintTo(const BoardRow& row, std::ostream* out) { *out << row.model; }

class WindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    HandOff::SetUiThread();
    folder_ = std::filesystem::path(::testing::TempDir()) /
              ("corvane-window-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    SetSettingsFilePath((folder_ / "Corvane.ini").string());
  }
  void TearDown() override {
    form_.reset();
    SetSettingsFilePath({});
    std::filesystem::remove_all(folder_);
  }

  // Settings: the sample file, with extra text appended.
  void UseSampleSettings(const std::string& extra = {}) {
    std::ifstream in(CORVANE_SAMPLE_INI);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    WriteSettings(text + extra);
  }
  void WriteSettings(const std::string& text) { std::ofstream(SettingsFilePath()) << text; }

  TFormMain& Start(ChannelOptions channel, std::optional<sim::Scenario> scenario = std::nullopt) {
    StartOptions options;
    options.channel = std::move(channel);
    options.statusPath = (folder_ / "status.json").string();
    form_ = std::make_unique<TFormMain>(options, std::move(scenario));
    return *form_;
  }
  // A board assembled by the test, simulated in place of a reference board.
  TFormMain& StartBoard(std::shared_ptr<sim::Board> board) {
    ChannelOptions channel;
    channel.backend = ChannelOptions::Backend::kSimulated;
    channel.customBoard = std::move(board);
    return Start(channel);
  }
  // A simulated board (QRS unless told) running a scenario given as its JSON text.
  TFormMain& StartScenario(const std::string& json, const std::string& model = "QRS") {
    sim::Scenario scenario;
    std::string error;
    EXPECT_TRUE(sim::ParseScenario(json, "scenario", scenario, error)) << error;
    ChannelOptions channel;
    channel.backend = ChannelOptions::Backend::kSimulated;
    channel.model = model;
    return Start(channel, scenario);
  }
  // A simulated board whose processor idles at 5 % in a 25 C room, whatever
  // this machine running the tests is busy with (without a scenario the
  // simulated load would follow it, and a busy build could heat the simulated
  // processor into a protection).
  TFormMain& StartSimulated(const std::string& model = "QRS") {
    ChannelOptions channel;
    channel.backend = ChannelOptions::Backend::kSimulated;
    channel.model = model;
    sim::Scenario idle;
    idle.points = {{0, 5, 25, {}}};
    return Start(channel, idle);
  }

  std::unique_ptr<TFormMain> form_;
  std::filesystem::path folder_;
};

// The same with every wait and the simulated physics running `Speed` times faster.
template <int Speed>
class FastWindowFixture : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    SetCurrentClock(&clock_);
  }
  void TearDown() override {
    WindowFixture::TearDown();
    SetCurrentClock(nullptr);
  }
  SteadyClock clock_{static_cast<double>(Speed)};
};

}  // namespace corvane::testing
