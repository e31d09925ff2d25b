// corvane-status: prints the sample the running program published last, readably,
// as Prometheus text, or as the JSON of the status file itself; or the last
// hour of samples as CSV (--history).
// Exit status: 0 printed, 1 no status or a malformed one, 2 bad option.

#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "status/HistoryFile.h"
#include "status/StatusFile.h"

using namespace corvane;

namespace {

// A status file is about a kilobyte and the history a few hundred; anything far
// larger is neither.
constexpr std::size_t kMaxStatusBytes = std::size_t{1} << 20;

bool ReadFd(int fd, const std::string& path, std::string& text, std::string& error) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = "cannot read " + path + ": " + std::strerror(errno);
      return false;
    }
    if (got == 0) return true;
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > kMaxStatusBytes) {
      error = path + ": larger than 1 MiB, not written by corvane";
      return false;
    }
  }
}

// `what`: "status" or "history", for the message when the file is missing.
bool ReadStatusFile(const std::string& path, const char* what, std::string& text, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno == ENOENT ? std::string("no ") + what + " at " + path + ": is corvane running?"
                            : "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  const bool ok = ReadFd(fd, path, text, error);
  close(fd);
  return ok;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "corvane-status: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"corvane-status: the sample Corvane Utility published last", "corvane-status"};
  std::string path = DefaultStatusPath();
  bool json = false;
  bool prometheus = false;
  bool history = false;
  cli.add_option("--status", path, "the status file")->type_name("FILE")->capture_default_str();
  CLI::Option* jsonFlag = cli.add_flag("--json", json, "print the file's JSON as it is");
  CLI::Option* prometheusFlag =
      cli.add_flag("--prometheus", prometheus, "print the Prometheus text exposition (format 0.0.4)")
          ->excludes(jsonFlag);
  cli.add_flag("--history", history,
               "print the last hour of samples as CSV (from history.csv beside the status file, "
               "renewed once a minute)")
      ->excludes(jsonFlag)
      ->excludes(prometheusFlag);
  cli.set_version_flag("--version", "corvane-status " CORVANE_VERSION);
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return cli.exit(e) == 0 ? 0 : 2;
  }

  std::string text;
  std::string error;
  if (history) {
    const std::string historyPath = HistoryPathFor(path);
    if (!ReadStatusFile(historyPath, "history", text, error)) return Fail(error);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  if (!ReadStatusFile(path, "status", text, error)) return Fail(error);
  StatusSnapshot snapshot;
  if (!ParseStatusJson(text, snapshot, error)) return Fail(path + ": " + error);

  const std::string shown = json ? text : prometheus ? StatusToPrometheus(snapshot) : StatusToText(snapshot);
  std::fwrite(shown.data(), 1, shown.size(), stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
