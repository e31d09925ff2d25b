#include "sim/HostIdle.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <string>

namespace corvane::sim {
namespace {

// The processors running now. The idle sum of /proc/uptime runs over every
// possible processor, but one that is offline adds no idle time: dividing by
// the possible ones would show a load of at least offline / possible on an
// idle machine (virtual machines often list spare processors as possible).
constexpr const char* kOnlineCpus = "/sys/devices/system/cpu/online";

const char* SkipSpaces(const char* p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  return p;
}

// A non-negative decimal with an optional fraction, as /proc/uptime writes them.
const char* ParseSeconds(const char* p, const char* end, double& seconds) {
  const auto [next, error] = std::from_chars(p, end, seconds, std::chars_format::fixed);
  if (error != std::errc() || seconds < 0.0) return nullptr;
  return next;
}

class HostIdle final : public CpuTimesSource {
 public:
  HostIdle() : processors_(ReadProcessors()) {}
  ~HostIdle() override {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Read(CpuTimes& times) override {
    if (fd_ < 0) fd_ = ::open("/proc/uptime", O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    std::array<char, 128> text{};
    ssize_t n = -1;
    do {
      n = ::pread(fd_, text.data(), text.size(), 0);
    } while (n < 0 && errno == EINTR);
    return n > 0 && ParseUptime({text.data(), static_cast<std::size_t>(n)}, processors_, times);
  }

 private:
  static int ReadProcessors() {
    std::ifstream in(kOnlineCpus);
    std::string list;
    std::getline(in, list);
    const int counted = CountCpuList(list);
    return counted > 0 ? counted : static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN));
  }
  int processors_;
  int fd_ = -1;
};

}  // namespace

std::unique_ptr<CpuTimesSource> MakeHostIdle() { return std::make_unique<HostIdle>(); }

bool ParseUptime(std::string_view text, int processors, CpuTimes& times) {
  if (processors <= 0) return false;
  const char* const end = text.data() + text.size();
  double uptime = 0.0, idle = 0.0;
  const char* p = ParseSeconds(text.data(), end, uptime);
  if (!p || p == end || (*p != ' ' && *p != '\t')) return false;
  p = ParseSeconds(SkipSpaces(p, end), end, idle);
  if (!p) return false;
  times.processors = processors;
  times.idleSeconds = idle;
  times.timeSeconds = uptime;
  return true;
}

int CountCpuList(std::string_view list) {
  while (!list.empty() && (list.back() == '\n' || list.back() == ' ')) list.remove_suffix(1);
  int count = 0;
  const char* p = list.data();
  const char* const end = p + list.size();
  while (p < end) {
    unsigned first = 0, last = 0;
    const char* next = std::from_chars(p, end, first).ptr;
    if (next == p) return 0;
    last = first;
    if (next < end && *next == '-') {
      p = next + 1;
      next = std::from_chars(p, end, last).ptr;
      if (next == p || last < first) return 0;
    }
    count += static_cast<int>(last - first + 1);
    if (next == end) return count;
    if (*next != ',' || next + 1 == end) return 0;
    p = next + 1;
  }
  return count;
}

}  // namespace corvane::sim
