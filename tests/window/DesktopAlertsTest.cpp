// Alerts from the window object to a stand-in notification service on a bus
// of the test's own: once a minute per kind, never while "Notify" says no, the
// tray's balloon where no service answers, and the calibration's drift report.

#include <QDBusConnection>

#include <vector>

#include "desktop/DesktopNotifier.h"
#include "status/StatusFile.h"
#include "engine/FanSpeedTables.h"
#include "tests/window/BusWindowFixture.h"
#include "tests/support/FileText.h"

namespace corvane::testing {
namespace {

constexpr int kBusWaitMs = 5000;

class DesktopAlertsTest : public BusWindowFixture {
 protected:
  // The notification service's stand-in, answering every Notify with id 1.
  void StartService() {
    QDBusConnection service = bus_->Connect(QStringLiteral("notifications"));
    ASSERT_TRUE(service.registerService(DesktopNotifier::kService));
    ASSERT_TRUE(service.registerVirtualObject(DesktopNotifier::kPath, &service_));
  }
  // The body of every notification the service got, in order.
  std::vector<QString> Bodies() const {
    std::vector<QString> bodies;
    for (const QDBusMessage& call : service_.Calls()) bodies.push_back(call.arguments().value(4).toString());
    return bodies;
  }
  TFormMain& StartWithService() {
    UseSampleSettings();
    TFormMain& form = StartSimulated("QRS");
    StartService();
    form.UseNotificationBus(bus_->Connect(QStringLiteral("program")));
    return form;
  }

  StandInObject service_{[](const QDBusMessage&) { return QVariantList{QVariant::fromValue(1u)}; }};
};

const QString kEnded = QStringLiteral("The CPU has cooled down: the protection has ended and the mode applies again.");
const QString kFansFull = QStringLiteral("The CPU reached its temperature limit: both fans run at full speed.");

TEST_F(DesktopAlertsTest, OneNotificationOfAKindPerMinute) {
  TFormMain& form = StartWithService();
  form.ProtectionEnded();
  form.ProtectionEnded();  // the same kind within the minute: dropped
  form.ShowFansFull();
  QTRY_COMPARE_WITH_TIMEOUT(service_.Calls().size(), 2u, kBusWaitMs);
  EXPECT_EQ(Bodies(), (std::vector<QString>{kEnded, kFansFull}));
  const QList<QVariant> notify = service_.Calls()[0].arguments();
  ASSERT_EQ(notify.size(), 8);
  EXPECT_EQ(service_.Calls()[0].member(), "Notify");
  EXPECT_EQ(notify[0].toString(), "Corvane Utility");  // application
  EXPECT_EQ(notify[2].toString(), "corvane");          // icon
  EXPECT_EQ(notify[3].toString(), "Corvane Utility");  // summary
}

// "Notify" reads as the settings read every whole number: 0 and text that is
// not a number switch the alerts off; a dropped alert does not count against
// its minute.
TEST_F(DesktopAlertsTest, NoNotificationWhileNotifyIsOff) {
  TFormMain& form = StartWithService();
  WriteIniString("APPCTRL", "Notify", "abc");
  form.ProtectionEnded();
  WriteIniString("APPCTRL", "Notify", "0");
  form.ShowFansFull();
  WriteIniString("APPCTRL", "Notify", "1");
  form.ShowFansFull();
  form.ProtectionEnded();
  QTRY_COMPARE_WITH_TIMEOUT(service_.Calls().size(), 2u, kBusWaitMs);
  EXPECT_EQ(Bodies(), (std::vector<QString>{kFansFull, kEnded}));
}

TEST_F(DesktopAlertsTest, WithoutAServiceTheTextGoesToTheFallback) {
  std::vector<QString> shown;
  DesktopNotifier notifier([&](const QString& text) { shown.push_back(text); });
  notifier.UseBus(bus_->Connect(QStringLiteral("lonely")));  // nobody owns the service's name
  notifier.Post("The CPU fan had stopped and was restarted at full speed.");
  QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1u, kBusWaitMs);
  EXPECT_EQ(shown[0], "The CPU fan had stopped and was restarted at full speed.");
}

StatusSnapshot ReadStatus(const std::filesystem::path& path) {
  StatusSnapshot status;
  std::string error;
  EXPECT_TRUE(ParseStatusJson(testing::ReadFile(path), status, error)) << error;
  return status;
}

// QRS's sample tables: the CPU fan tops at 4800 RPM and turns from point 23
// (duty 47), the system fan 2900 RPM from point 31 (duty 87). A new CPU table
// at 80 % of the old one is a worn fan.
TEST_F(DesktopAlertsTest, CalibrationDriftInTheStatusFileAndAWornFanAlerts) {
  TFormMain& form = StartWithService();
  CalibrationResult result;
  result.dutyStepScale = 1;
  result.cpuFanRpmTable = ParseRpmTable(ReadIniString("QRS", "FanCpuCtrlCntRPMTable"));
  result.sysFanRpmTable = ParseRpmTable(ReadIniString("QRS", "FanCorvaneCntRPMTable"));
  for (int& rpm : result.cpuFanRpmTable) rpm = rpm * 8 / 10;

  form.ReportCalibration(result);
  form.ShowSample();
  EXPECT_EQ(ReadStatus(folder_ / "status.json").calibrationDrift,
            (std::vector<std::string>{"CPU fan: 4800 -> 3840 RPM at full duty (-20 %)",
                                      "CPU fan: lowest turning duty 47 -> 47 of 127",
                                      "System fan: 2900 -> 2900 RPM at full duty (0 %)",
                                      "System fan: lowest turning duty 87 -> 87 of 127"}));
  QTRY_COMPARE_WITH_TIMEOUT(service_.Calls().size(), 1u, kBusWaitMs);
  EXPECT_EQ(Bodies()[0], "CPU fan: 4800 -> 3840 RPM at full duty (-20 %): fan may be wearing out or clogged");
}

// Nothing stored yet: nothing to compare, nothing reported.
TEST_F(DesktopAlertsTest, TheFirstCalibrationReportsNothing) {
  WriteSettings("[QRS]\nAppControlFan=1\nCPUTemp=2\nCPUFan=1\nSYSFan=2\nCPUFanCtrl=1\nSYSFanCtrl=2\n");
  TFormMain& form = StartSimulated("QRS");
  CalibrationResult result;
  result.dutyStepScale = 1;
  result.cpuFanRpmTable.back() = 4800;
  form.ReportCalibration(result);
  form.ShowSample();
  EXPECT_TRUE(ReadStatus(folder_ / "status.json").calibrationDrift.empty());
}

}  // namespace
}  // namespace corvane::testing
