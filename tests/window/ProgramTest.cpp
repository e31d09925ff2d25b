// The program as a process: bad options, one instance per user, and an end
// by signal that counts as a confirmed exit.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "desktop/SingleInstance.h"

namespace corvane {
namespace {

// Runs the built program as a child process and judges it from outside, by its exit status, its
// error output and the files it leaves. Each test has a scratch folder that is both the child's
// working directory and its runtime directory, so settings, lock and status file are looked for
// there and the user's own session stays out of it. Prepare has to come before start, because a
// process takes its environment and directory at launch. The tests that leave a child running end
// it with SIGTERM and wait for it before the folder is removed.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run side by side out of each other's folder.
    folder_ = std::filesystem::path(::testing::TempDir()) / ("corvane-program-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    std::filesystem::copy_file(CORVANE_SAMPLE_INI, folder_ / "Corvane.ini",
                               std::filesystem::copy_options::overwrite_existing);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  void Prepare(QProcess& process) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets Qt open its windows without a display.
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
    // A crash gives -1, which no exit code can equal, so it is never taken for an expected status.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  }
  // A started process does not hold the lock yet, and a second one launched too early could become
  // the first instance. Polling the lock closes that gap; after 30 seconds it gives up with false.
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
  // An unknown option, an unknown board and a negative speed. Were one accepted, the program would
  // keep running and RunToEnd would report the timeout.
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
  // An unhandled SIGTERM would count as a crash exit, so a normal exit with code 0 shows that the
  // program caught the signal and ended by itself.
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.exitCode(), 0);
}

TEST_F(ProgramTest, ADesktopStartUsesTheUsersSettingsSeededFromTheSample) {
  // No settings in the current folder: read from there, the board would run
  // on defaults, without fan control.
  std::filesystem::remove(folder_ / "Corvane.ini");
  QProcess program;
  Prepare(program);
  QProcessEnvironment env = program.processEnvironment();
  // Added to the environment Prepare has set, so the user's real configuration is neither read nor
  // written.
  env.insert("XDG_CONFIG_HOME", QString::fromStdString((folder_ / "config").string()));
  program.setProcessEnvironment(env);
  program.start(CORVANE_PROGRAM, {"--user-config", "--simulate"});
  ASSERT_TRUE(program.waitForStarted(30000));
  const std::filesystem::path status = folder_ / "corvane" / "status.json";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // If the file never appears, the loop ends at the deadline, the text read below stays empty and
  // the fanControl check fails.
  while (!std::filesystem::exists(status) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::ifstream published(status);
  const std::string sample((std::istreambuf_iterator<char>(published)), std::istreambuf_iterator<char>());
  EXPECT_NE(sample.find("\"fanControl\": true"), std::string::npos) << sample;
  program.terminate();
  ASSERT_TRUE(program.waitForFinished(30000));

  // Seeded from the sample: the same sections (the program may have stored
  // values of its own since).
  auto sections = [](const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line, found;
    while (std::getline(in, line))
      if (!line.empty() && line[0] == '[') found += line + "\n";
    return found;
  };
  EXPECT_EQ(sections(folder_ / "config" / "corvane" / "Corvane.ini"), sections(CORVANE_SAMPLE_INI));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "Corvane.ini"));
}

}  // namespace
}  // namespace corvane
