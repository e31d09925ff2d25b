#include "hw/kernel/HwmonDevice.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "hw/kernel/SysfsAttribute.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHwmonClass = "class/hwmon";

// The number of "hwmonN"; none for another folder name.
std::optional<int> HwmonNumber(std::string_view folder) {
  constexpr std::string_view kPrefix = "hwmon";
  if (!folder.starts_with(kPrefix)) return std::nullopt;
  // The whole suffix has to parse: "hwmon12" gives 12, while "hwmon3x" and a bare "hwmon" give
  // none.
  const std::optional<long long> n = ParseAttributeInteger(folder.substr(kPrefix.size()));
  if (!n || *n < 0 || folder.size() == kPrefix.size()) return std::nullopt;
  return static_cast<int>(*n);
}

// A failed read and a blank text both become the empty string, so callers have one case to test.
// Trailing whitespace is already gone after ReadSysfsText.
std::string Trimmed(std::optional<std::string> text) {
  if (!text) return {};
  const auto first = text->find_first_not_of(" \t");
  return first == std::string::npos ? std::string() : text->substr(first);
}

// A channel's name as a driver writes it: printable ASCII, short. Anything else
// is taken for no label rather than shown.
bool IsLabel(std::string_view text) {
  constexpr char kFirstPrintable = ' ', kLastPrintable = '~';
  return !text.empty() && text.size() <= kMaxLabelLength &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= kFirstPrintable && c <= kLastPrintable; });
}

// Drivers of old keep `name` and the attributes in the device's own folder.
std::optional<HwmonDevice> ReadDevice(const std::string& folder) {
  HwmonDevice device;
  device.classPath = std::string(kHwmonClass) + "/" + folder;
  // The first folder with a non-empty name wins, and every later attribute path is built on it.
  for (const std::string& at : {device.classPath, device.classPath + "/device"}) {
    std::string name = Trimmed(ReadSysfsText(SysfsPath(at + "/name")));
    if (name.empty()) continue;
    device.attributePath = at;
    device.name = std::move(name);
    break;
  }
  if (device.name.empty()) return std::nullopt;
  std::error_code error;
  // Resolving the link yields the real device's folder name instead of "device". On an error the
  // parent stays empty and Identity falls back to the name alone.
  const fs::path parent = fs::canonical(SysfsPath(device.classPath + "/device"), error);
  if (!error) device.parent = parent.filename().string();
  return device;
}

}  // namespace

std::string ChannelAttribute(std::string_view kind, int index, std::string_view item) {
  std::string attribute = std::string(kind) + std::to_string(index);
  if (!item.empty()) attribute += "_" + std::string(item);
  return attribute;
}

std::string HwmonDevice::Label(std::string_view kind, int index) const {
  std::string label = Trimmed(ReadSysfsText(SysfsPath(Attribute(ChannelAttribute(kind, index, "label")))));
  return IsLabel(label) ? label : std::string();
}

bool HwmonDevice::Has(std::string_view kind, int index, std::string_view item) const {
  std::error_code error;
  return fs::exists(SysfsPath(Attribute(ChannelAttribute(kind, index, item))), error);
}

int HwmonDevice::FanChannels() const {
  // The driver numbers from 1 without gaps, but a board may leave some
  // unconnected: any pwmN or fanN_input counts. Two digits, as the helper writes.
  constexpr int kMostChannels = 99;
  // The loop does not stop at a gap: with pwm1, pwm2 and fan5_input it returns 5.
  int highest = 0;
  for (int channel = 1; channel <= kMostChannels; ++channel)
    if (Has("pwm", channel, "") || Has("fan", channel, "input")) highest = channel;
  return highest;
}

std::vector<HwmonDevice> ListHwmonDevices() {
  std::vector<std::pair<int, std::string>> folders;
  std::error_code error;
  // If the folder cannot be opened, the iterator starts at its end and the list comes out empty.
  for (const fs::directory_entry& entry : fs::directory_iterator(SysfsPath(kHwmonClass), error)) {
    const std::string folder = entry.path().filename().string();
    if (const std::optional<int> n = HwmonNumber(folder)) folders.emplace_back(*n, folder);
  }
  // Pairs compare by number first, so hwmon2 precedes hwmon10, which sorting by name would
  // reverse.
  std::sort(folders.begin(), folders.end());
  std::vector<HwmonDevice> devices;
  for (const auto& [number, folder] : folders)
    if (std::optional<HwmonDevice> device = ReadDevice(folder)) devices.push_back(std::move(*device));
  return devices;
}

std::optional<HwmonDevice> FindHwmonDevice(std::string_view identity) {
  // Should two devices share an identity, the lowest hwmon number is returned.
  for (HwmonDevice& device : ListHwmonDevices())
    if (device.Identity() == identity) return std::move(device);
  return std::nullopt;
}

}  // namespace corvane
