// A settings file edited by hand as for the Windows profile functions (quoted
// values, blanks, other case, CRLF) starts the simulated board in its stored
// mode, with its real numbers read alike under a point and a comma locale.

#include <fstream>
#include <iterator>

#include "app/IniFile.h"
#include "app/Settings.h"
#include "tests/support/ScopedLocale.h"
#include "tests/window/FakeDevices.h"
#include "tests/window/WindowFixture.h"
#include "ui/MainWindowForm.h"

namespace corvane {
namespace {

using Log = std::vector<std::string>;

class HandEditedSettings : public testing::WindowFixture,
                           public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    locale_.emplace(GetParam());
  }
  // The window and its threads go before the locale changes back.
  void TearDown() override {
    WindowFixture::TearDown();
    locale_.reset();
  }

  // The QRS board's stored fan tables, from the sample settings.
  static std::string SampleTable(std::string_view key) {
    std::ifstream in(CORVANE_SAMPLE_INI);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return std::string(FindIniValue(text, "QRS", key).value_or(""));
  }

  std::optional<testing::ScopedLocale> locale_;
  testing::DeviceLog log_;
};

TEST_P(HandEditedSettings, QuotedValuesStartTheStoredMode) {
  if (!locale_->Available()) GTEST_SKIP() << "locale " << GetParam() << " is not generated on this system";
  WriteSettings(
      "; edited by hand\r\n"
      "[ qrs ]\r\n"
      "AppControlFan = '1'\r\n"
      "CPUTemp = \"2\"\r\nCPUFan=1\r\nSYSFan=2\r\nCPUFanCtrl=1\r\nSYSFanCtrl=2\r\n"
      "maxcputemp = \"65\"\r\n"
      "TempOffset = \"1.5\"\r\n"
      "AMDK8TempOffset = '-0.25'\r\n"
      "default = \"3\"\r\n"
      "Fuz_LoStandardTemp = \"55.5\"\r\n"
      "Fuz_LoCPUThrottlingPercent = '87.5'\r\n"
      "FanCpuCtrlCntRPMTable = \"" + SampleTable("FanCpuCtrlCntRPMTable") + "\"\r\n"
      "FanCorvaneCntRPMTable = '" + SampleTable("FanCorvaneCntRPMTable") + "'\r\n");
  TFormMain& form = StartSimulated("QRS");
  // No FSB key for class 166: the nominal FSB, whatever the locale writes it as.
  form.Devices().ClockGen = std::make_unique<testing::FakeClockGen>(log_, 166.6);
  form.Devices().CpuThrottle = std::make_unique<testing::FakeThrottle>(log_);
  form.Devices().GpioVolt = std::make_unique<testing::FakeGpioVolt>(log_);
  ASSERT_TRUE(form.StartupError().empty()) << form.StartupError();
  EXPECT_TRUE(form.FanControlEnabled());
  EXPECT_EQ(form.State().MaxCpuTemp, 65);
  EXPECT_EQ(form.TempOffset(), 1.5);
  EXPECT_EQ(form.AMDK8TempOffset(), -0.25);

  form.FormCreate();
  EXPECT_EQ(form.State().ModeCode, 3);
  EXPECT_EQ(form.Form().AppliedModeShown(), 2);
  EXPECT_EQ(form.State().StandardTemp, 55.5);
  EXPECT_EQ(log_.Take(), (Log{"throttle 87.5", "restore vcore", "restore vdimm", "fsb 166.6"}));
  EXPECT_EQ(ReadIniString("QRS", "Default"), "3");
}

// A group separator in an offset is malformed on every locale: the start-up error.
TEST_P(HandEditedSettings, GroupSeparatorInAnOffsetEndsTheStart) {
  if (!locale_->Available()) GTEST_SKIP() << "locale " << GetParam() << " is not generated on this system";
  for (const char* offset : {"1,5", "1,500", "'1.500,0'"}) {
    WriteSettings(std::string("[QRS]\nTempOffset=") + offset + "\n");
    TFormMain& form = StartSimulated("QRS");
    EXPECT_NE(form.StartupError().find("TempOffset"), std::string::npos) << offset;
    EXPECT_EQ(form.Threads().MonitorThread, nullptr) << offset;
    form_.reset();
  }
}

std::string LocaleTestName(const ::testing::TestParamInfo<const char*>& locale) {
  return locale.index == 0 ? "PointLocale" : "CommaLocale";
}

INSTANTIATE_TEST_SUITE_P(Locales, HandEditedSettings,
                         ::testing::Values(testing::kPointLocale, testing::kCommaLocale), LocaleTestName);

}  // namespace
}  // namespace corvane
