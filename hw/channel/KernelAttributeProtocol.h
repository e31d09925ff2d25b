#pragma once
// Requests beside the driver's six for the kernel's own drivers: a write of one
// sysfs attribute (a fan's pwm or its enable, a cpufreq cap), and a
// connection's list of such writes that the helper performs should the
// connection close without clearing it. The program reads these files itself;
// only writes need the helper's privilege.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hw/channel/DriverProtocol.h"

namespace corvane::driver {

constexpr std::uint32_t kWriteAttribute = ControlCode(0x822);
constexpr std::uint32_t kSetAttributeRestore = ControlCode(0x823);
static_assert(kWriteAttribute == 0x226088 && kSetAttributeRestore == 0x22608C);

namespace attribute {
// One entry: u32 value, then the attribute's path relative to the sysfs root,
// NUL-padded to a fixed field. kWriteAttribute carries exactly one entry;
// kSetAttributeRestore a u32 count, then that many entries.
constexpr std::size_t kValue = 0, kPath = 4;
constexpr std::size_t kPathField = 124;
constexpr std::size_t kEntryLength = kPath + kPathField;
constexpr std::size_t kHeaderLength = 4;
constexpr std::size_t kMaxEntries = 24;
}  // namespace attribute

struct AttributeWrite {
  std::string path;  // relative to the sysfs root, e.g. "class/hwmon/hwmon2/pwm1"
  std::uint32_t value = 0;
  bool operator==(const AttributeWrite&) const = default;
};

// The entry of one write; false when the path is empty, too long or holds a NUL.
inline bool EncodeAttributeWrite(const AttributeWrite& write, std::span<std::uint8_t> entry) {
  if (entry.size() != attribute::kEntryLength || write.path.empty() || write.path.size() >= attribute::kPathField ||
      write.path.find('\0') != std::string::npos)
    return false;
  std::fill(entry.begin(), entry.end(), std::uint8_t{0});
  Put32(entry, attribute::kValue, write.value);
  std::copy(write.path.begin(), write.path.end(), entry.begin() + attribute::kPath);
  return true;
}

// The write an entry carries; none for a wrong length or a path not ended by a NUL.
inline std::optional<AttributeWrite> DecodeAttributeWrite(std::span<const std::uint8_t> entry) {
  if (entry.size() != attribute::kEntryLength) return std::nullopt;
  const auto field = entry.subspan(attribute::kPath);
  const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  if (end == field.end() || end == field.begin()) return std::nullopt;
  return AttributeWrite{std::string(field.begin(), end), Get32(entry, attribute::kValue)};
}

inline std::optional<std::vector<std::uint8_t>> EncodeAttributeRestore(std::span<const AttributeWrite> writes) {
  if (writes.size() > attribute::kMaxEntries) return std::nullopt;
  std::vector<std::uint8_t> buffer(attribute::kHeaderLength + writes.size() * attribute::kEntryLength);
  Put32(buffer, 0, static_cast<std::uint32_t>(writes.size()));
  for (std::size_t i = 0; i < writes.size(); ++i)
    if (!EncodeAttributeWrite(writes[i], std::span(buffer).subspan(attribute::kHeaderLength + i * attribute::kEntryLength,
                                                                    attribute::kEntryLength)))
      return std::nullopt;
  return buffer;
}

inline std::optional<std::vector<AttributeWrite>> DecodeAttributeRestore(std::span<const std::uint8_t> buffer) {
  if (buffer.size() < attribute::kHeaderLength) return std::nullopt;
  const std::uint32_t count = Get32(buffer, 0);
  if (count > attribute::kMaxEntries || buffer.size() != attribute::kHeaderLength + count * attribute::kEntryLength)
    return std::nullopt;
  std::vector<AttributeWrite> writes;
  for (std::size_t i = 0; i < count; ++i) {
    auto write = DecodeAttributeWrite(buffer.subspan(attribute::kHeaderLength + i * attribute::kEntryLength,
                                                     attribute::kEntryLength));
    if (!write) return std::nullopt;
    writes.push_back(std::move(*write));
  }
  return writes;
}

}  // namespace corvane::driver
