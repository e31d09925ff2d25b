/*
 * Carries out one kind of request, writing a number to a sysfs attribute, and only for fan duties,
 * fan modes and processor frequency limits. The path is matched against fixed patterns and
 * resolved below the canonical root, the value is checked against the range for its kind, and the
 * number is written as decimal text. Matching files are opened at construction; a write uses such
 * a descriptor while it still refers to the file at that path, and otherwise opens the file anew.
 * Serve() and Perform() hold the mutex while they write.
 */
#include "helper/AttributeServer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <system_error>
#include <vector>

namespace corvane {
namespace fs = std::filesystem;

namespace {

// The names in `folder`; none where it cannot be read, and a folder that
// fails while it is read (a driver unloading) ends its list, not the helper.
std::vector<std::string> NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
    names.push_back(entry->path().filename().string());
  return names;
}

// What may be written, by the path as the client writes it.
enum class Kind { kNone, kPwm, kPwmEnable, kScalingMaxFreq, kMaxPerfPct };

constexpr int kMaxPwm = 255;
// pwmN_enable: 0 full speed, 1 manual, 2 and above the chip's automatic modes.
constexpr int kMaxPwmEnable = 5;
constexpr int kMaxPerfPct = 100;

// The whole path must match, so extra components or ".." give kNone. For example pwm1 and pwm10
// pass, while pwm0, pwm100 and pwm1_mode do not.
Kind KindOf(const std::string& path) {
  static const std::regex pwm(R"(class/hwmon/hwmon[0-9]+/(device/)?pwm[1-9][0-9]?)");
  static const std::regex enable(R"(class/hwmon/hwmon[0-9]+/(device/)?pwm[1-9][0-9]?_enable)");
  static const std::regex cap(R"(devices/system/cpu/cpufreq/policy[0-9]+/scaling_max_freq)");
  if (std::regex_match(path, pwm)) return Kind::kPwm;
  if (std::regex_match(path, enable)) return Kind::kPwmEnable;
  if (std::regex_match(path, cap)) return Kind::kScalingMaxFreq;
  if (path == "devices/system/cpu/intel_pstate/max_perf_pct") return Kind::kMaxPerfPct;
  return Kind::kNone;
}

std::optional<long long> ReadNumber(const fs::path& file) {
  std::ifstream in(file);
  long long value = 0;
  if (!(in >> value)) return std::nullopt;
  return value;
}

// The slash test keeps out siblings that share the prefix: with root /sys, the path /sysfoo/x has
// 'f' at index 4. The root itself fails the size test.
bool Inside(const std::string& path, const std::string& root) {
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

}  // namespace

AttributeServer::AttributeServer(std::string sysfsRoot, RefusalReport report) : report_(std::move(report)) {
  std::error_code error;
  const fs::path root = fs::canonical(sysfsRoot, error);
  // Canonical because Resolve() compares resolved paths with it as text. If the root cannot be
  // resolved it stays empty, and every path is then refused.
  root_ = error ? std::string() : root.string();
  HoldWritableFiles();
}

AttributeServer::~AttributeServer() {
  for (const auto& [file, fd] : held_) ::close(fd);
}

// Write permission is checked when a file is opened, so these descriptors stay usable even if the
// process later loses the right to open the files.
void AttributeServer::HoldWritableFiles() {
  if (root_.empty()) return;
  std::vector<std::string> folders{"devices/system/cpu/intel_pstate"};
  for (const std::string& device : NamesIn(fs::path(root_) / "class/hwmon")) {
    const std::string hwmon = "class/hwmon/" + device;
    folders.insert(folders.end(), {hwmon, hwmon + "/device"});
  }
  for (const std::string& policy : NamesIn(fs::path(root_) / "devices/system/cpu/cpufreq"))
    folders.push_back("devices/system/cpu/cpufreq/" + policy);
  for (const std::string& folder : folders) {
    for (const std::string& name : NamesIn(fs::path(root_) / folder)) {
      const std::string file = Resolve({folder + "/" + name, 0});
      // Symbolic links can lead from several folders to one canonical file. It is opened once,
      // since a second descriptor would not enter the map and would never be closed.
      if (file.empty() || held_.contains(file)) continue;
      const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
      if (fd >= 0) held_.emplace(file, fd);
    }
  }
}

// A driver that is unloaded and loaded again can put a new file at the same path while the held
// descriptor still refers to the old one. Device and inode numbers tell them apart, and -1 makes
// Write() open the path instead.
int AttributeServer::HeldDescriptor(const std::string& file) const {
  const auto held = held_.find(file);
  struct stat opened {}, now {};
  if (held == held_.end() || ::fstat(held->second, &opened) != 0 || ::stat(file.c_str(), &now) != 0) return -1;
  return opened.st_dev == now.st_dev && opened.st_ino == now.st_ino ? held->second : -1;
}

std::string AttributeServer::Resolve(const driver::AttributeWrite& write) const {
  if (root_.empty() || KindOf(write.path) == Kind::kNone) return {};
  std::error_code error;
  // The entries under class/hwmon are usually links into the devices tree, so the pattern is
  // tested on the path as sent and the containment on the resolved one.
  const fs::path resolved = fs::canonical(fs::path(root_) / write.path, error);
  if (error || !Inside(resolved.string(), root_) || !fs::is_regular_file(resolved, error)) return {};
  return resolved.string();
}

bool AttributeServer::ValueAllowed(const driver::AttributeWrite& write) const {
  const long long value = write.value;
  switch (KindOf(write.path)) {
    case Kind::kPwm: return value <= kMaxPwm;
    case Kind::kPwmEnable: return value <= kMaxPwmEnable;
    case Kind::kMaxPerfPct: return value >= 1 && value <= kMaxPerfPct;
    case Kind::kScalingMaxFreq: {
      // Between the policy's own limits.
      const fs::path policy = fs::path(root_) / fs::path(write.path).parent_path();
      // With limits of 800000 and 4200000, 800000 passes and 799999 is refused. An unreadable
      // maximum refuses every value, while an unreadable minimum counts as 1.
      const std::optional<long long> top = ReadNumber(policy / "cpuinfo_max_freq");
      const long long bottom = ReadNumber(policy / "cpuinfo_min_freq").value_or(1);
      return top && value >= bottom && value <= *top;
    }
    case Kind::kNone: return false;
  }
  return false;
}

bool AttributeServer::Write(const driver::AttributeWrite& write) {
  const std::string file = Resolve(write);
  if (file.empty() || !ValueAllowed(write)) {
    if (report_) report_("refused a write of " + std::to_string(write.value) + " to '" + write.path + "'");
    return false;
  }
  char text[16];
  const auto [end, failure] = std::to_chars(text, text + sizeof text, write.value);
  // to_chars adds no terminating zero, so the length comes from its end pointer.
  const auto length = static_cast<std::size_t>(end - text);
  if (failure != std::errc{}) return false;
  const int held = HeldDescriptor(file);
  if (held >= 0) {
    // A kernel attribute takes the value whole at offset 0; a plain file (a
    // stand-in tree) is cut to it, which an attribute ignores.
    const bool written = ::pwrite(held, text, length, 0) == static_cast<ssize_t>(length);
    // Without the cut, writing 80 over 255 in a plain file would leave 805.
    if (written) (void)::ftruncate(held, static_cast<off_t>(length));
    return written;
  }
  // The path is already canonical, so a link in its last place means it changed after Resolve(),
  // and the open fails.
  const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool written = ::write(fd, text, length) == static_cast<ssize_t>(length);
  ::close(fd);
  return written;
}

bool AttributeServer::Serve(std::uint32_t code, std::span<std::uint8_t> buffer) {
  if (code != driver::kWriteAttribute) return false;
  const std::optional<driver::AttributeWrite> write = driver::DecodeAttributeWrite(buffer);
  if (!write) return false;
  std::lock_guard lock(mutex_);
  return Write(*write);
}

// One write that would be refused rejects the whole list; an empty list is permitted. Nothing is
// written or reported here.
bool AttributeServer::Permits(std::span<const driver::AttributeWrite> writes) {
  for (const driver::AttributeWrite& write : writes)
    if (Resolve(write).empty() || !ValueAllowed(write)) return false;
  return true;
}

void AttributeServer::Perform(std::span<const driver::AttributeWrite> writes) {
  std::lock_guard lock(mutex_);
  // Write() checks path and value again, and a failed write does not keep the later ones from
  // being tried.
  for (const driver::AttributeWrite& write : writes) Write(write);
}

}  // namespace corvane
