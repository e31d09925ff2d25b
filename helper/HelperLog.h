#pragma once
// The helper's log: one line per event on stderr, without a timestamp of its
// own. When stderr is the journal (systemd sets JOURNAL_STREAM to its device
// and inode), each line starts with its syslog priority, "<3>" to "<6>".

#include <string>

namespace corvane {

enum class LogLevel { kError = 3, kWarning = 4, kInfo = 6 };

// The line as written, ending in a newline; line breaks inside the message
// become spaces so an event stays one line.
std::string FormatLogLine(LogLevel level, const std::string& message, bool toJournal);

// Whether stderr is the stream JOURNAL_STREAM names.
bool StderrIsJournal();

// Writes one event with a single write, so lines of several threads never mix.
void LogEvent(LogLevel level, const std::string& message);

}  // namespace corvane
