/*
 * Formats an event as one line and writes it to stderr, with a priority prefix if stderr is found
 * to be the journal.
 */
#include "helper/HelperLog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace corvane {

std::string FormatLogLine(LogLevel level, const std::string& message, bool toJournal) {
  std::string line;
  if (toJournal) line = "<" + std::to_string(static_cast<int>(level)) + ">";
  line += "corvane-helper: " + message;
  // Runs before the final newline is added, so that one survives.
  std::replace_if(line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return line + "\n";
}

bool StderrIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr) return false;
  unsigned long long device = 0, inode = 0;
  // The variable can be inherited by a process whose stderr was redirected since, so its presence
  // alone proves nothing; device and inode must both match.
  if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
  struct stat status {};
  return ::fstat(STDERR_FILENO, &status) == 0 && status.st_dev == device && status.st_ino == inode;
}

void LogEvent(LogLevel level, const std::string& message) {
  // Determined once, at the first event; later changes to stderr or the environment are not
  // noticed.
  static const bool toJournal = StderrIsJournal();
  const std::string line = FormatLogLine(level, message, toJournal);
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace corvane
