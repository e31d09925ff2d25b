/*
 * Turns lines arriving on a named pipe into calls of named functions. Open hooks a socket notifier
 * to the pipe, ReadLines drains it and collects bytes in pending_ until a newline, and Run looks
 * the finished line up in the command map.
 */
#include "app/ControlChannel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/TFormMain.h"
#include "ui/MainWindowForm.h"

namespace corvane {
namespace {

// Longer lines are no command: they are dropped, not kept growing.
constexpr std::size_t kMaxLine = 64;

}  // namespace

// The functions hold `form` by reference, so the form must outlive any channel that uses them.
ControlChannel::Commands ControlChannel::ButtonCommands(TFormMain& form) {
  return {{"normal", [&form] { form.Form().ToolButton1->click(); }},
          {"quiet", [&form] { form.Form().ToolButton2->click(); }},
          {"fuzzy", [&form] { form.Form().ToolButton3->click(); }},
          {"calibrate", [&form] { form.Form().ButtonCalibrate->click(); }},
          {"history", [&form] { form.OpenHistory(); }}};
}

ControlChannel::ControlChannel(Commands commands, QObject* parent) : QObject(parent), commands_(std::move(commands)) {}

ControlChannel::~ControlChannel() {
  // The notifier goes before the descriptor is closed, so it never watches a closed or reused
  // number.
  notifier_.reset();
  if (fd_ >= 0) ::close(fd_);
}

bool ControlChannel::Open(const std::string& path, std::string& error) {
  // Read and write: the pipe then always has a writer, so a script closing its
  // end gives no end of file to wake on over and over.
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat status {};
  // Opening for read and write also succeeds on an ordinary file, so the type is checked, on the
  // descriptor just opened rather than on the path.
  if (::fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode)) {
    ::close(fd);
    error = path + ": not a named pipe (make one with mkfifo)";
    return false;
  }
  fd_ = fd;
  notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &ControlChannel::ReadLines);
  return true;
}

void ControlChannel::ReadLines() {
  char buffer[256];
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // The pipe is non-blocking, so once it is drained read returns -1 and the loop ends. An
    // unfinished line stays in pending_ for the next wake-up.
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] != '\n') {
        // pending_ stops growing at 65 characters, one over the limit, which marks the line as too
        // long. A line of 64 characters is still run; one of 65 or more is dropped at its newline.
        if (pending_.size() <= kMaxLine) pending_ += buffer[i];
        continue;
      }
      if (pending_.size() <= kMaxLine) Run(pending_);
      pending_.clear();
    }
  }
}

void ControlChannel::Run(const std::string& line) {
  // The match is exact: "quiet" runs, while "Quiet", "quiet " and an empty line are reported as
  // unknown.
  const auto found = commands_.find(line);
  if (found == commands_.end()) {
    std::fprintf(stderr, "corvane: unknown control command '%.64s'\n", line.c_str());
    return;
  }
  found->second();
}

}  // namespace corvane
