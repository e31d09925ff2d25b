#include "hw/kernel/HwmonMonitorIo.h"

#include <algorithm>

#include "hw/kernel/AttributeWrites.h"

namespace corvane {

using namespace kernel_hwmon;

namespace {
constexpr double kMilli = 1000.0;
}  // namespace

HwmonMonitorIo::HwmonMonitorIo(const BoardSettings& settings, HwmonDevice device)
    : IndexedHwMonitorIo(settings), device_(std::move(device)) {
  ChipName = device_.name;
  ChipDescription = device_.Identity();
  MaxDuty = kMaxPwm;
  name_ = SysfsAttribute(SysfsPath(device_.Attribute("name")));
  const int channels = std::max(kNumberedChannels, device_.FanChannels());
  for (int channel = 1; channel <= channels; ++channel) {
    temps_.push_back(Open("temp", channel, "input"));
    fans_.push_back(Open("fan", channel, "input"));
    tempLabels_.push_back(device_.Label("temp", channel));
    fanLabels_.push_back(device_.Label("fan", channel));
    Output& output = outputs_.emplace_back();
    output.pwm = Open("pwm", channel, "");
    output.enable = Open("pwm", channel, "enable");
  }
  for (std::size_t input = 0; input < volts_.size(); ++input) volts_[input] = Open("in", static_cast<int>(input), "input");
}

// The fans are not handed back here; the owner has to call RestoreFanControl beforehand.
HwmonMonitorIo::~HwmonMonitorIo() { ForgetKernelRestoreWrites(this); }

SysfsAttribute HwmonMonitorIo::Open(std::string_view kind, int index, std::string_view item) const {
  return SysfsAttribute(SysfsPath(device_.Attribute(ChannelAttribute(kind, index, item))));
}

bool HwmonMonitorIo::Detect() { return name_.ReadText().has_value(); }

bool HwmonMonitorIo::Steerable(int channel) const {
  return HasChannel(channel) && outputs_[Slot(channel)].steerable;
}

bool HwmonMonitorIo::Gone() const {
  // The read must come first, as SysfsAttribute::Gone only reports what the latest read found. A
  // read refused for another reason, such as EIO, does not count as gone.
  if (name_.ReadText()) return false;
  return name_.Gone();
}

bool HwmonMonitorIo::ReadTemperature(int channel, double& celsius) const {
  celsius = 0.0;  // a failed read counts as 0
  if (!HasChannel(channel)) return false;
  const std::optional<long long> milli = temps_[Slot(channel)].ReadInteger();
  if (!milli) return false;
  // A raw 45678 becomes 45.678 and is returned as 45.68.
  celsius = hwmon::RoundToHundredths(static_cast<double>(*milli) / kMilli);
  return true;
}

bool HwmonMonitorIo::ReadFanRpm(int channel, int& rpm) const {
  rpm = 0;  // a fan whose speed cannot be read is taken for standing
  if (!HasChannel(channel)) return false;
  const std::optional<long long> value = fans_[Slot(channel)].ReadInteger();
  if (!value || *value < 0) return false;
  // The cap keeps a huge driver value within int.
  rpm = static_cast<int>(std::min<long long>(*value, 1'000'000));
  return true;
}

bool HwmonMonitorIo::ReadVolts(hwmon::VoltageInput input, double& volts) const {
  volts = 0.0;
  const std::optional<long long> milli = volts_[input].ReadInteger();
  if (!milli) return false;
  // The kernel's inN_input already carries the board's scaling.
  volts = hwmon::RoundToHundredths(static_cast<double>(*milli) / kMilli);
  return true;
}

bool HwmonMonitorIo::GetFanDuty(int channel, int& duty) const {
  if (!HasChannel(channel)) return false;
  const std::optional<long long> value = outputs_[Slot(channel)].pwm.ReadInteger();
  // On failure `duty` keeps the caller's value, unlike the temperature, speed and voltage reads,
  // which zero theirs first.
  if (!value || *value < 0 || *value > kMaxPwm) return false;
  duty = static_cast<int>(*value);
  return true;
}

bool HwmonMonitorIo::SetFanDuty(int channel, int duty) {
  if (!Steerable(channel)) return false;
  // A duty of 300 is written as 255 and -5 as 0, so the unsigned cast never sees a negative
  // number.
  const int clamped = std::clamp(duty, 0, kMaxPwm);
  return WriteKernelAttribute(device_.Attribute(ChannelAttribute("pwm", channel, "")),
                              static_cast<std::uint32_t>(clamped));
}

bool HwmonMonitorIo::TakeControl(int channel, Output& output) {
  if (!output.pwm.IsOpen()) return false;
  // Taken again after a resume: what the firmware had stays what is put back.
  if (!output.saved) {
    // Both reads come before the first write, or they would return this program's own values.
    // Either may be none, and SavedWrites then leaves that attribute out.
    output.savedPwm = output.pwm.ReadInteger();
    output.savedEnable = output.enable.ReadInteger();
    output.saved = true;
  }
  // A pwm without an enable is always under software control.
  if (output.enable.IsOpen()) {
    if (!WriteKernelAttribute(device_.Attribute(ChannelAttribute("pwm", channel, "enable")), kEnableSoftware))
      return false;
    // Some drivers accept the write and keep their own mode.
    if (output.enable.ReadInteger() != kEnableSoftware) return false;
  }
  // The flag has to be set before the next call, because SetFanDuty refuses a channel that is not
  // steerable.
  output.steerable = true;
  SetFanDuty(channel, kMaxPwm);
  return true;
}

void HwmonMonitorIo::EnableFanControl() {
  // The result is ignored, so a channel that refuses control does not keep the later ones from
  // being taken.
  for (int channel = 1; channel <= ChannelCount(); ++channel) TakeControl(channel, outputs_[Slot(channel)]);
}

std::vector<driver::AttributeWrite> HwmonMonitorIo::SavedWrites() const {
  // The duty first, while software control still holds it; then the mode.
  std::vector<driver::AttributeWrite> writes;
  for (int channel = 1; channel <= ChannelCount(); ++channel) {
    const Output& output = outputs_[Slot(channel)];
    if (!output.steerable) continue;
    // The two values are judged separately: an unreadable duty still lets the mode be put back.
    // With 120 and mode 5 saved for channel 1, the list holds pwm1 = 120, then pwm1_enable = 5.
    if (output.savedPwm && *output.savedPwm >= 0 && *output.savedPwm <= kMaxPwm)
      writes.push_back({device_.Attribute(ChannelAttribute("pwm", channel, "")),
                        static_cast<std::uint32_t>(*output.savedPwm)});
    if (output.savedEnable && *output.savedEnable >= 0)
      writes.push_back({device_.Attribute(ChannelAttribute("pwm", channel, "enable")),
                        static_cast<std::uint32_t>(*output.savedEnable)});
  }
  return writes;
}

void HwmonMonitorIo::RestoreFanControl() {
  if (Gone()) return;  // the driver went with its device: the chip runs its fans itself
  // A refused write does not stop the remaining ones.
  for (const driver::AttributeWrite& write : SavedWrites()) WriteKernelAttribute(write.path, write.value);
}

// The list is built at the time of the call, from the outputs steerable by then, and registered
// under this object's address.
bool HwmonMonitorIo::ArmFanRestore() { return SetKernelRestoreWrites(this, SavedWrites()); }

bool HwmonMonitorIo::DisarmFanRestore() const { return SetKernelRestoreWrites(this, {}); }

}  // namespace corvane
