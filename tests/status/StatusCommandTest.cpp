// corvane-status as a process: each way of printing, and its exit status for a
// missing status, a malformed one and a bad option.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "status/StatusFile.h"
#include "tests/status/StatusSamples.h"
#include "tests/support/FileText.h"

// Starts the real corvane-status program in a child process and checks its output, error text and
// exit status. The fixture gives each test a fresh private folder with a published sample status,
// and Run executes the program with its two output streams sent to files there and its runtime
// folder redirected. Tests add or remove files in that folder before a run to set up the case they
// need. The expected output comes from the same formatting functions or from the file on disk, so
// the program is held to the library's own forms.
extern char** environ;

namespace corvane {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  // Stays -1 if the program could not be started or was ended by a signal, so neither can pass for
  // a real exit status.
  int exitCode = -1;
  std::string out;
  std::string err;
};

using testing::ReadFile;

// The temporary stream is closed at the end of the statement, so the text is on disk before a
// program is run on it.
void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class StatusCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(::testing::TempDir()) / ("corvane-status-cmd-" + std::to_string(getpid()));
    fs::remove_all(folder_);
    ASSERT_TRUE(fs::create_directory(folder_));
    ASSERT_EQ(chmod(folder_.c_str(), 0700), 0);
    status_ = folder_ / "status.json";
    ASSERT_TRUE(PublishStatus(status_, statustest::FuzzySample()));
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Runs the program with XDG_RUNTIME_DIR pointing into the test folder.
  Outcome Run(const std::vector<std::string>& args) const {
    // Files take the place of pipes, so the child can never block on a full pipe while the parent
    // waits for it to end.
    const fs::path outPath = folder_ / "stdout", errPath = folder_ / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::vector<std::string> words = {CORVANE_STATUS_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + (folder_ / "runtime").string()};
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0) env.emplace_back(*e);
    // The pointers refer into the strings of the vector passed in, so `words` and `env` must stay
    // alive and unchanged until the spawn. Both lists have to end with a null pointer.
    auto pointers = [](std::vector<std::string>& v) {
      std::vector<char*> p;
      for (std::string& s : v) p.push_back(s.data());
      p.push_back(nullptr);
      return p;
    };
    std::vector<char*> argv = pointers(words), envp = pointers(env);

    Outcome outcome;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, CORVANE_STATUS_PROGRAM, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so it is that result and not errno that is
    // turned into text.
    EXPECT_EQ(spawned, 0) << std::strerror(spawned);
    int status = 0;
    // The wait comes before the files are read, since their content is complete only once the
    // child has ended.
    if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    outcome.out = ReadFile(outPath);
    outcome.err = ReadFile(errPath);
    return outcome;
  }

  fs::path folder_;
  fs::path status_;
};

TEST_F(StatusCommand, PrintsTheStatusInEachForm) {
  const std::string file = status_.string();
  const Outcome text = Run({"--status", file});
  EXPECT_EQ(text.exitCode, 0) << text.err;
  EXPECT_EQ(text.out, StatusToText(statustest::FuzzySample()));
  EXPECT_NE(text.out.find("Board:            QRS\n"), std::string::npos);

  const Outcome json = Run({"--json", "--status", file});
  EXPECT_EQ(json.exitCode, 0) << json.err;
  // The JSON form must equal the file byte for byte.
  EXPECT_EQ(json.out, ReadFile(status_));

  const Outcome prometheus = Run({"--status", file, "--prometheus"});
  EXPECT_EQ(prometheus.exitCode, 0) << prometheus.err;
  EXPECT_NE(prometheus.out.find("\ncorvane_cpu_temperature_celsius 45.5\n"), std::string::npos);
  EXPECT_NE(prometheus.out.find("\ncorvane_board_info{board=\"QRS\"} 1\n"), std::string::npos);
}

TEST_F(StatusCommand, ReadsTheDefaultPathInTheRuntimeFolder) {
  const fs::path runtime = folder_ / "runtime";
  // Only the outer folder is made here; publishing has to create the `corvane` folder below it.
  ASSERT_TRUE(fs::create_directory(runtime));
  ASSERT_EQ(chmod(runtime.c_str(), 0700), 0);
  ASSERT_TRUE(PublishStatus(runtime / "corvane" / "status.json", statustest::FuzzySample()));
  const Outcome outcome = Run({"--json"});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(outcome.out, StatusToJson(statustest::FuzzySample()));
}

TEST_F(StatusCommand, ExitStatusTellsWhatWentWrong) {
  const fs::path missing = folder_ / "absent.json";
  const fs::path malformed = folder_ / "malformed.json";
  const fs::path incomplete = folder_ / "incomplete.json";
  WriteFile(malformed, "{\"time\": ");
  // Valid JSON with a single field, so it gets past the parser and fails on the first field
  // missing.
  WriteFile(incomplete, "{\"time\": \"2024-05-01T14:03:07+02:00\"}");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string stderrHas;
  };
  // Status 1 means that the options were fine but no status could be read, and 2 that the options
  // themselves were wrong. The case without options looks under the runtime folder, which the
  // fixture does not create, so it finds nothing there.
  const std::vector<Case> cases = {
      {{"--status", missing}, 1, "no status at " + missing.string() + ": is corvane running?"},
      {{}, 1, "no status at " + (folder_ / "runtime/corvane/status.json").string() + ": is corvane running?"},
      {{"--status", malformed, "--json"}, 1, malformed.string() + ": not valid JSON"},
      {{"--status", incomplete, "--prometheus"}, 1, incomplete.string() + ": missing field \"boardModel\""},
      {{"--status", folder_}, 1, "cannot read " + folder_.string()},
      {{"--bogus"}, 2, "--bogus"},
      {{"--json", "--prometheus"}, 2, "--json"},
      {{"--status"}, 2, "--status"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Run(c.args);
    SCOPED_TRACE(c.args.empty() ? "(no options)" : c.args.front());
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_NE(outcome.err.find(c.stderrHas), std::string::npos) << outcome.err;
    // A failed run must print nothing on standard output, so that a script reading it never takes
    // an error for data.
    EXPECT_EQ(outcome.out, "");
  }
}

TEST_F(StatusCommand, PrintsTheHistoryBesideTheStatus) {
  // Only two columns, fewer than the real history has: the file is passed on as it stands.
  const std::string csv = "time,uptimeS\n2024-05-01T14:03:07.250+02:00,90.5\n";
  WriteFile(folder_ / "history.csv", csv);
  // The history is looked for in the folder of the given status file, not in the runtime folder.
  const Outcome history = Run({"--history", "--status", status_.string()});
  EXPECT_EQ(history.exitCode, 0) << history.err;
  EXPECT_EQ(history.out, csv);
  fs::remove(folder_ / "history.csv");
  const Outcome missing = Run({"--history", "--status", status_.string()});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("no history at " + (folder_ / "history.csv").string()), std::string::npos)
      << missing.err;
  // The two ask for different output, so together they are an option error, 2, and not a missing
  // file, 1.
  EXPECT_EQ(Run({"--history", "--json"}).exitCode, 2);
}

TEST_F(StatusCommand, HelpNamesTheOptions) {
  const Outcome outcome = Run({"--help"});
  EXPECT_EQ(outcome.exitCode, 0);
  for (const char* option : {"--status", "--json", "--prometheus", "--history"})
    EXPECT_NE(outcome.out.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace corvane
