#include "hw/channel/PlatformSeams.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace corvane {
namespace {

class MachineCounter final : public TimeStampCounter {
 public:
  std::uint64_t Read() override {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    // No time-stamp counter: a 1 GHz count from the steady clock stands in.
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
  }
};

// /proc/stat, kept open and read again from its start each time: opening it
// and asking sysfs for the processor count cost more than the read itself.
class ProcStat final : public CpuTimesSource {
 public:
  ~ProcStat() override {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Read(CpuTimes& times) override {
    if (fd_ < 0) fd_ = ::open("/proc/stat", O_RDONLY | O_CLOEXEC);
    if (fd_ < 0 || !ReadAll()) return false;
    return ParseProcStat(text_, ::sysconf(_SC_CLK_TCK), times);
  }

 private:
  // One read from the start gives the whole text when the buffer holds it (the
  // file is made afresh for every read at offset 0); a full buffer grows and
  // the read is made again.
  bool ReadAll() {
    text_.resize(std::max(text_.capacity(), kInitialSize));
    for (;;) {
      const ssize_t n = ::pread(fd_, text_.data(), text_.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (static_cast<std::size_t>(n) < text_.size()) {
        text_.resize(static_cast<std::size_t>(n));
        return true;
      }
      text_.resize(text_.size() * 2);
    }
  }

  static constexpr std::size_t kInitialSize = 8192;
  int fd_ = -1;
  std::string text_;
};

}  // namespace

// The first line sums every processor's time in clock ticks: user nice system
// idle iowait irq softirq steal (guest times are already in user and nice);
// one "cpuN" line follows for each processor online.
bool ParseProcStat(std::string_view text, long ticksPerSecond, CpuTimes& times) {
  if (ticksPerSecond <= 0 || !text.starts_with("cpu ")) return false;
  const std::string_view first = text.substr(0, text.find('\n'));
  unsigned long long total = 0, idle = 0;
  const char* p = first.data() + 4;
  const char* const end = first.data() + first.size();
  for (int i = 0; i < 8; ++i) {
    while (p < end && *p == ' ') ++p;
    unsigned long long value = 0;
    const auto [next, error] = std::from_chars(p, end, value);
    if (error != std::errc()) break;
    p = next;
    total += value;
    if (i == 3 || i == 4) idle += value;  // idle and waiting for I/O
  }
  int processors = 0;
  for (std::size_t at = text.find("\ncpu"); at != std::string_view::npos; at = text.find("\ncpu", at + 1)) {
    const std::size_t digit = at + 4;
    if (digit < text.size() && text[digit] >= '0' && text[digit] <= '9') ++processors;
  }
  if (total == 0 || processors == 0) return false;
  const auto ticks = static_cast<double>(ticksPerSecond);
  times.processors = processors;
  times.idleSeconds = static_cast<double>(idle) / ticks;
  times.timeSeconds = static_cast<double>(total) / ticks / processors;
  return true;
}

std::unique_ptr<TimeStampCounter> MakeMachineTimeStampCounter() { return std::make_unique<MachineCounter>(); }

std::unique_ptr<CpuTimesSource> MakeMachineCpuTimes() { return std::make_unique<ProcStat>(); }

void NameCurrentThread(std::string_view name) {
  constexpr std::size_t kMaxThreadName = 15;  // the kernel's limit, without the terminating NUL
  const std::string shortName(name.substr(0, kMaxThreadName));
  ::pthread_setname_np(::pthread_self(), shortName.c_str());
}

}  // namespace corvane
