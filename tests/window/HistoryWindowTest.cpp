// The History window as the program opens it, the samples it is fed, the
// history file beside the status file, and the control pipe a script drives
// the program through.

#include <QSignalSpy>

#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include "app/ControlChannel.h"
#include "tests/window/WindowFixture.h"
#include "ui/MainWindowForm.h"
#include "ui/TrayIcon.h"

namespace corvane {
namespace {

using HistoryFixture = testing::FastWindowFixture<2>;

TEST_F(HistoryFixture, OpensFromTheTrayAndTheTemperaturePanelOnlyWhenAskedFor) {
  UseSampleSettings();
  TFormMain& form = StartSimulated("QRS");
  form.FormCreate();
  QSignalSpy shown(&form, &TFormMain::sampleShown);
  QTRY_VERIFY_WITH_TIMEOUT(shown.count() >= 2, 30000);
  EXPECT_EQ(form.HistoryWindow(), nullptr);  // nothing made while nobody looks
  EXPECT_EQ(form.History().Size(), static_cast<std::size_t>(shown.count()));
  EXPECT_GT(form.History().Newest().cpuTempC, 20.0F);
  const std::filesystem::path history = folder_ / "history.csv";
  EXPECT_TRUE(std::filesystem::exists(history));  // the first sample writes it

  QTest::mouseDClick(form.Form().PanelCpuTemp, Qt::LeftButton);
  ASSERT_NE(form.HistoryWindow(), nullptr);
  EXPECT_TRUE(form.HistoryWindow()->isVisible());
  EXPECT_EQ(form.HistoryWindow()->windowTitle(), "History");
  form.HistoryWindow()->close();
  QTRY_VERIFY_WITH_TIMEOUT(form.HistoryWindow() == nullptr, 5000);  // closed is gone

  form.Tray().History1->trigger();
  ASSERT_NE(form.HistoryWindow(), nullptr);
  EXPECT_TRUE(form.HistoryWindow()->isVisible());
  form_.reset();
  EXPECT_FALSE(std::filesystem::exists(history));  // gone with the program
}

TEST_F(HistoryFixture, AControlPipeClicksTheButtons) {
  UseSampleSettings();
  TFormMain& form = StartSimulated("QRS");
  form.FormCreate();
  const std::string pipe = (folder_ / "control").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  ControlChannel control(ControlChannel::ButtonCommands(form));
  std::string error;
  ASSERT_TRUE(control.Open(pipe, error)) << error;
  const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  const std::string lines = "quiet\nno such command\n" + std::string(100, 'x') + "\nhistory\n";
  ASSERT_EQ(::write(writer, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  ::close(writer);  // the program keeps reading after a writer leaves
  QTRY_VERIFY_WITH_TIMEOUT(form.HistoryWindow() != nullptr, 5000);
  EXPECT_EQ(form.ModeCode(), 1);  // Quiet, as its button gives it
  EXPECT_EQ(form.Form().AppliedModeShown(), 1);
  const int again = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(again, 0);
  ASSERT_EQ(::write(again, "normal\n", 7), 7);
  ::close(again);
  QTRY_COMPARE_WITH_TIMEOUT(form.ModeCode(), 0, 5000);

  ControlChannel refused(ControlChannel::ButtonCommands(form));
  EXPECT_FALSE(refused.Open((folder_ / "Corvane.ini").string(), error));
  EXPECT_NE(error.find("not a named pipe"), std::string::npos) << error;
}

}  // namespace
}  // namespace corvane
