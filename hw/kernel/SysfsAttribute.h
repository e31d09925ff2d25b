#pragma once
// Reading the kernel's attribute files. A sensor is read once a second for as
// long as the program runs, so each attribute's file is opened once and read
// from offset 0 with pread; a sysfs attribute regenerates its text on every
// such read. Reads never block on other readers and may come from any thread.

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The folder the kernel's sysfs is found in: "/sys", or the tree --sysfs-root
// names (tests and the simulated kernel boards). Set once at start-up, before
// any device object exists.
const std::string& SysfsRoot();
void SetSysfsRoot(std::string root);
// `relative` (like "class/hwmon/hwmon0/name") below the sysfs root.
std::string SysfsPath(std::string_view relative);

// The decimal integer an attribute's text holds: optional sign, digits, then
// at most whitespace. Anything else is garbage: none.
std::optional<long long> ParseAttributeInteger(std::string_view text);

class SysfsAttribute {
 public:
  SysfsAttribute() = default;
  // Opens the file at `path` (absolute) for reading; an absent file leaves it closed.
  explicit SysfsAttribute(const std::string& path);
  ~SysfsAttribute();
  SysfsAttribute(SysfsAttribute&& other) noexcept;
  SysfsAttribute& operator=(SysfsAttribute&& other) noexcept;
  SysfsAttribute(const SysfsAttribute&) = delete;
  SysfsAttribute& operator=(const SysfsAttribute&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // The file's text, trailing newline removed; none when the kernel refuses the
  // read (EIO or ENODATA for a sensor fault, ENODEV once the driver is gone).
  std::optional<std::string> ReadText() const;
  // The text as an integer; none on a refused read or garbage.
  std::optional<long long> ReadInteger() const;
  // The device behind the file has gone (its driver was unloaded): the last
  // read was refused with ENODEV or the file no longer exists.
  bool Gone() const { return gone_; }

 private:
  int fd_ = -1;
  std::string path_;
  mutable bool gone_ = false;
};

// One read of a file by path (open, read, close): for discovery, not for sampling.
std::optional<std::string> ReadSysfsText(const std::string& path);

}  // namespace corvane
