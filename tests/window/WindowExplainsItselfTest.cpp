// The window tells the user what it cannot do and why: no board reached, no
// monitor known, a protection acting, a calibration's report; a second start
// brings it back, and without a tray Hide keeps it on the taskbar.

#include <QApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "desktop/InstanceBeacon.h"
#include "desktop/SingleInstance.h"
#include "status/StatusFile.h"
#include "engine/FanSpeedTables.h"
#include "sim/Board.h"
#include "tests/support/FileText.h"
#include "tests/window/WindowFixture.h"
#include "ui/MainWindowForm.h"
#include "ui/TFormProgress.h"
#include "ui/TrayIcon.h"

namespace corvane::testing {
namespace {

class WindowExplainsItself : public WindowFixture {
 protected:
  StatusSnapshot Status() {
    StatusSnapshot status;
    std::string error;
    EXPECT_TRUE(ParseStatusJson(ReadFile(folder_ / "status.json"), status, error)) << error;
    return status;
  }
};

ui::TFormProgress* ShownProgress() {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* progress = qobject_cast<ui::TFormProgress*>(top); progress && progress->isVisible()) return progress;
  return nullptr;
}

// A socket file nobody listens on, as a helper that died leaves it.
void LeaveDeadSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

TEST_F(WindowExplainsItself, AnUnreachableBoardIsExplainedAndItsControlsAreOff) {
  struct Case {
    bool deadSocket;
    const char* says;
  };
  for (const Case& c : {Case{false, "corvane-helper is "}, Case{true, "corvane-helper does not answer at "}}) {
    SCOPED_TRACE(c.says);
    UseSampleSettings();
    ChannelOptions channel;
    channel.socketPath = (folder_ / "HV_I2cIo").string();
    std::filesystem::remove(channel.socketPath);
    if (c.deadSocket) LeaveDeadSocket(channel.socketPath);
    TFormMain& form = Start(channel);
    form.FormCreate();
    form.ShowAtStart();
    ui::MainWindowForm& f = form.Form();
    ASSERT_FALSE(form.BoardReached());
    const QString notice = f.NoticeShown();
    EXPECT_TRUE(notice.startsWith("Not connected to the board: " + QString(c.says))) << notice.toStdString();
    EXPECT_TRUE(f.LabelNotice->isVisible());
    EXPECT_FALSE(f.TrackBarCpuFan->isVisible());
    EXPECT_FALSE(f.TrackBarSysFan->isVisible());
    for (QWidget* off : {static_cast<QWidget*>(f.ToolButton1), static_cast<QWidget*>(f.ToolButton3),
                         static_cast<QWidget*>(f.CheckBoxEnableAuto), static_cast<QWidget*>(f.ButtonCalibrate)})
      EXPECT_FALSE(off->isEnabled()) << off->objectName().toStdString();
    for (QWidget* on : {static_cast<QWidget*>(f.ButtonAbout), static_cast<QWidget*>(f.BtnHide),
                        static_cast<QWidget*>(f.ButtonExit)})
      EXPECT_TRUE(on->isEnabled()) << on->objectName().toStdString();
    // The same words for scripts.
    EXPECT_EQ(Status().notice, notice.toStdString());
    form_.reset();
  }
}

// A board that answers without a monitor this program knows: no readings and
// no fan control, but the modes still reach the other chips.
TEST_F(WindowExplainsItself, ABoardWithoutAKnownMonitorSaysSo) {
  auto board = std::make_shared<sim::Board>("XYZ");
  board->SetBiosId("XYZ-2003");
  TFormMain& form = StartBoard(board);
  ui::MainWindowForm& f = form.Form();
  EXPECT_TRUE(f.NoticeShown().startsWith("No hardware monitor this program knows on the board \"XYZ\""));
  EXPECT_TRUE(f.ToolButton1->isEnabled());
  EXPECT_FALSE(f.CheckBoxEnableAuto->isEnabled());
  EXPECT_FALSE(f.ButtonCalibrate->isEnabled());
  EXPECT_EQ(Status().boardModel, "XYZ");
  EXPECT_EQ(Status().notice, f.NoticeShown().toStdString());
}

// The report against the stored tables stays up after the calibration, with a
// Close button; the main window is usable again meanwhile.
TEST_F(WindowExplainsItself, ACalibrationsReportStaysReadableUntilClosed) {
  UseSampleSettings();
  TFormMain& form = StartSimulated("QRS");
  CalibrationResult result;
  result.dutyStepScale = 1;
  result.cpuFanRpmTable = ParseRpmTable(ReadIniString("QRS", "FanCpuCtrlCntRPMTable"));
  result.sysFanRpmTable = ParseRpmTable(ReadIniString("QRS", "FanCorvaneCntRPMTable"));
  form.ShowProgress();
  form.ReportCalibration(result);
  form.CloseProgress();
  EXPECT_TRUE(form.Form().isEnabled());
  ui::TFormProgress* progress = ShownProgress();
  ASSERT_NE(progress, nullptr);
  ASSERT_NE(progress->ButtonClose, nullptr);
  EXPECT_TRUE(progress->Memo1->toPlainText().contains("CPU fan: 4800 -> 4800 RPM at full duty (0 %)"));
  progress->ButtonClose->click();
  EXPECT_FALSE(progress->isVisible());

  // Without a report the window goes as soon as the calibration ends.
  form.ShowProgress();
  form.CloseProgress();
  EXPECT_EQ(ShownProgress(), nullptr);
}

// Where no tray exists, Hide minimises the window to the taskbar, listed
// there as an ordinary window.
TEST_F(WindowExplainsItself, WithoutATrayHideMinimisesToTheTaskbar) {
  if (ui::TrayIcon::Available()) GTEST_SKIP() << "this desktop has a tray";
  UseSampleSettings();
  TFormMain& form = StartSimulated("QRS");
  form.ShowAtStart();
  form.BtnHideClick();
  EXPECT_TRUE(form.Form().isMinimized());
  EXPECT_EQ(form.Form().windowFlags() & Qt::WindowType_Mask, Qt::Window);
  form.LanuchUtility1Click();
  EXPECT_FALSE(form.Form().isMinimized());
  EXPECT_TRUE(form.Form().isVisible());
}

// A second start of the program finds the first one's lock, tells it to show
// its window and ends with status 0.
TEST_F(WindowExplainsItself, ASecondStartCallsTheFirstAndEnds) {
  const SingleInstance first((folder_ / "HalvernCorvane.lock").string());
  ASSERT_FALSE(first.HeldElsewhere());
  InstanceBeacon beacon((folder_ / "HalvernCorvane.sock").string());
  ASSERT_TRUE(beacon.Listening());
  QSignalSpy asked(&beacon, &InstanceBeacon::showRequested);

  QProcess second;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(folder_.string()));
  second.setProcessEnvironment(env);
  second.setWorkingDirectory(QString::fromStdString(folder_.string()));
  second.start(CORVANE_PROGRAM, {"--simulate"});
  ASSERT_TRUE(second.waitForFinished(30000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  QTRY_COMPARE_WITH_TIMEOUT(asked.count(), 1, 5000);
}

}  // namespace
}  // namespace corvane::testing
