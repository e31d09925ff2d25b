// The program as a process: bad options, one instance per user, and an end
// by signal that counts as a confirmed exit.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/SingleInstance.h"

namespace corvane {
namespace {

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::path(::testing::TempDir()) / ("corvane-program-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    std::filesystem::copy_file(CORVANE_SAMPLE_INI, folder_ / "Corvane.ini",
                               std::filesystem::copy_options::overwrite_existing);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  void Prepare(QProcess& process) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(folder_.string()));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(QString::fromStdString(folder_.string()));
  }
  int RunToEnd(const QStringList& args, QString* errors = nullptr) const {
    QProcess process;
    Prepare(process);
    process.start(CORVANE_PROGRAM, args);
    EXPECT_TRUE(process.waitForFinished(30000));
    if (errors) *errors = QString::fromUtf8(process.readAllStandardError());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  }
  bool WaitUntilRunning() const {
    const std::string lock = (folder_ / "HalvernCorvane.lock").string();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (SingleInstance(lock).HeldElsewhere()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  std::filesystem::path folder_;
};

TEST_F(ProgramTest, BadOptionsExitWithStatusTwoBeforeAnythingStarts) {
  for (const QStringList& args : {QStringList{"--bogus"}, QStringList{"--simulate=NOPE"},
                                  QStringList{"--simulate", "--speed", "-3"}}) {
    QString errors;
    EXPECT_EQ(RunToEnd(args, &errors), 2) << args.join(' ').toStdString();
    EXPECT_FALSE(errors.isEmpty());
  }
}

TEST_F(ProgramTest, SecondInstanceExitsAtOnceAndSignalEndsTheFirst) {
  QProcess first;
  Prepare(first);
  first.start(CORVANE_PROGRAM, {"--simulate"});
  ASSERT_TRUE(first.waitForStarted(30000));
  ASSERT_TRUE(WaitUntilRunning());
  EXPECT_EQ(RunToEnd({"--simulate"}), 0);
  EXPECT_EQ(first.state(), QProcess::Running);
  first.terminate();  // SIGTERM: the session ends
  ASSERT_TRUE(first.waitForFinished(30000));
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.exitCode(), 0);
}

}  // namespace
}  // namespace corvane
