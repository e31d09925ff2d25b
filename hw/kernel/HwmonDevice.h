#pragma once
// A hardware monitoring device the kernel registered under class/hwmon. The
// hwmonN number is handed out in probe order and changes between boots, so a
// device is known by its `name` and the device it hangs off, as
// "nct6799@nct6775.656" (name alone for a device with no parent).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The longest label taken: drivers name a channel in a few words ("Package id
// 0", "PECI Agent 0 Calibration", "Processor Fan").
constexpr std::size_t kMaxLabelLength = 40;

struct HwmonDevice {
  std::string classPath;      // relative to the sysfs root: "class/hwmon/hwmon3"
  std::string attributePath;  // where its attributes are: classPath, or classPath + "/device"
  std::string name;           // the `name` attribute
  std::string parent;         // the parent device's folder name ("nct6775.656"), empty for none
  std::string Identity() const { return parent.empty() ? name : name + "@" + parent; }
  // An attribute's path relative to the sysfs root.
  std::string Attribute(std::string_view attribute) const { return attributePath + "/" + std::string(attribute); }
  // `kind`N_label ("temp", 2 -> temp2_label), trimmed; empty when the driver
  // gives none, or when the file does not read or holds no label (a character
  // that is not printable ASCII, more than kMaxLabelLength). One read of the
  // file: a driver's labels stay as they are while it is bound.
  std::string Label(std::string_view kind, int index) const;
  // `kind`N_`item` exists ("fan", 2, "input" -> fan2_input).
  bool Has(std::string_view kind, int index, std::string_view item) const;
  // The highest N of its pwmN and fanN_input attributes (0 for none): a fan
  // controller may have more than three outputs.
  int FanChannels() const;
};

// `kind`N_`item`, as "temp1_input"; `item` empty gives just `kind`N ("pwm1").
std::string ChannelAttribute(std::string_view kind, int index, std::string_view item);

// The devices under class/hwmon of the sysfs root, by hwmon number.
std::vector<HwmonDevice> ListHwmonDevices();
// The device of that identity, wherever it is numbered this boot.
std::optional<HwmonDevice> FindHwmonDevice(std::string_view identity);

}  // namespace corvane
