/*
 * Decodes port accesses into configuration registers, guarded by an entry key, and monitor
 * registers, which answer whether or not configuration mode is on. A monitor access takes two
 * steps: the index port selects a register, then the data port reaches it through the derived
 * chip's ReadRegister or WriteRegister. One mutex covers both register spaces and the pins, and is
 * held during the virtual calls and while drives go to the machine. It is not recursive, so code
 * reached from there must not call a public method of the same chip.
 */
#include "sim/monitor/SuperIoChip.h"

namespace corvane::sim {

using namespace superio;

SuperIoChip::SuperIoChip(const SuperIoIdentity& identity) : identity_(identity) {}

std::uint8_t SuperIoChip::Read(std::uint16_t port) {
  std::lock_guard lock(mutex_);
  // The configuration ports must be tested before the modulo: 0x2E % 8 is 6, which would otherwise
  // count as the monitor's data port.
  if (port == kConfigIndexPort) return configMode_ ? configIndex_ : 0xFF;
  if (port == kConfigDataPort) return configMode_ ? ReadConfig() : 0xFF;
  switch (port % kMonitorPortCount) {
    case kMonitorIndexOffset:
      return monitorIndex_;
    case kMonitorDataOffset:
      return ReadRegister(monitorIndex_);
    default:
      return 0xFF;
  }
}

void SuperIoChip::Write(std::uint16_t port, std::uint8_t value) {
  std::lock_guard lock(mutex_);
  if (port == kConfigIndexPort) {
    WriteConfigIndex(value);
  } else if (port == kConfigDataPort) {
    if (configMode_) WriteConfig(value);
  } else if (port % kMonitorPortCount == kMonitorIndexOffset) {
    monitorIndex_ = value & 0x7F;  // bit 7 is the read-only busy flag
  } else if (port % kMonitorPortCount == kMonitorDataOffset) {
    WriteRegister(monitorIndex_, value);
  }
}

void SuperIoChip::Reset() {
  std::lock_guard lock(mutex_);
  ResetLocked();
}

void SuperIoChip::ResetLocked() {
  configMode_ = false;
  keyProgress_ = 0;
  configIndex_ = 0;
  global_.fill(0);
  for (auto& device : devices_) device.fill(0);
  // Makes the monitor device read as active at base 0x290, stored as 0x02 and 0x90. Port decoding
  // does not consult these registers; the addresses come from AttachSuperIo.
  auto& monitor = devices_[identity_.monitorDevice & 0x0F];
  monitor[kRegActivate - kFirstLogicalDeviceReg] = 0x01;
  monitor[kRegBaseHigh - kFirstLogicalDeviceReg] = static_cast<std::uint8_t>(kDefaultMonitorBase >> 8);
  monitor[kRegBaseLow - kFirstLogicalDeviceReg] = static_cast<std::uint8_t>(kDefaultMonitorBase & 0xFF);
  monitorIndex_ = 0;
  PowerOnRegisters();
  // Firmware writes go through WriteRegister in list order, so they have the same side effects as
  // writes from a program and can build on each other.
  for (const RegisterWrite& write : firmware_) WriteRegister(write.index & 0x7F, write.value);
  // Needed even without firmware writes, since PowerOnRegisters fills the registers without
  // driving the fans.
  UpdateDrives();
}

void SuperIoChip::ConnectMachine(std::shared_ptr<Machine> machine, const MonitorWiring& wiring) {
  std::lock_guard lock(mutex_);
  pins_.Connect(std::move(machine), wiring);
  UpdateDrives();
}

void SuperIoChip::SetFirmwareSetup(std::vector<RegisterWrite> writes) {
  std::lock_guard lock(mutex_);
  firmware_ = std::move(writes);
  for (const RegisterWrite& write : firmware_) WriteRegister(write.index & 0x7F, write.value);
  UpdateDrives();
}

void SuperIoChip::SetTemperature(int channel, double celsius) {
  std::lock_guard lock(mutex_);
  pins_.SetTemperature(channel, celsius);
  UpdateDrives();  // an automatic curve may follow this input
}

void SuperIoChip::SetFanRpm(int channel, double rpm) {
  std::lock_guard lock(mutex_);
  // No drive update is needed, as the curves depend on temperature and not on tachometers.
  pins_.SetFanRpm(channel, rpm);
}

void SuperIoChip::SetVoltage(Rail rail, double volts) {
  std::lock_guard lock(mutex_);
  pins_.SetRail(rail, volts);
}

bool SuperIoChip::InConfigurationMode() const {
  std::lock_guard lock(mutex_);
  return configMode_;
}

void SuperIoChip::UpdateDrives() const {
  // A channel without an output is skipped, which leaves any fan drive set earlier in the machine
  // alone.
  for (int channel = 1; channel <= 3; ++channel)
    if (const auto drive = OutputDrive(channel)) pins_.Drive(channel, *drive);
}

std::uint8_t SuperIoChip::ReadConfig() const {
  switch (configIndex_) {
    case kRegDeviceId:
      return identity_.deviceId;
    case kRegDeviceIdLow:
      return identity_.deviceIdLow;
    case kRegConfigControl:
      return 0x00;  // write-only control bits
    default:
      break;
  }
  if (configIndex_ < kFirstLogicalDeviceReg) return global_[configIndex_];
  // The selected logical device picks the row: with register 0x07 at 4, index 0x60 reads
  // devices_[4][0x30].
  return devices_[global_[kRegLogicalDevice] & 0x0F][configIndex_ - kFirstLogicalDeviceReg];
}

void SuperIoChip::WriteConfigIndex(std::uint8_t value) {
  if (configMode_) {
    // The exit key is taken before the index, so on a chip that has one, a register of that number
    // cannot be selected.
    if (identity_.exitKey && value == *identity_.exitKey)
      configMode_ = false;
    else
      configIndex_ = value;
    return;
  }
  // Waiting for the key: any byte out of sequence starts it over.
  if (value == identity_.key[keyProgress_])
    ++keyProgress_;
  else
    keyProgress_ = value == identity_.key[0] ? 1 : 0;
  // A wrong byte that equals the first key byte counts as a new start, so 0x87 0x01 0x87 0x01 0x55
  // 0x55 still opens an ITE chip. Clearing the progress keeps it inside the key array.
  if (keyProgress_ == identity_.keyLength) {
    configMode_ = true;
    keyProgress_ = 0;
  }
}

void SuperIoChip::WriteConfig(std::uint8_t value) {
  switch (configIndex_) {
    case kRegDeviceId:
    case kRegDeviceIdLow:
      return;  // read-only identity
    case kRegConfigControl:
      // The exit bit acts at once and nothing is stored, which matches ReadConfig returning 0 for
      // this register.
      if (identity_.exitByControlRegister && (value & kConfigControlExit)) configMode_ = false;
      return;
    default:
      break;
  }
  if (configIndex_ < kFirstLogicalDeviceReg)
    global_[configIndex_] = value;
  else
    devices_[global_[kRegLogicalDevice] & 0x0F][configIndex_ - kFirstLogicalDeviceReg] = value;
}

void AttachSuperIo(Board& board, const std::shared_ptr<SuperIoChip>& chip, std::uint16_t monitorBase) {
  board.AttachPortDevice(chip, kConfigIndexPort, 2);
  // Rounds down to a multiple of 8, as Read and Write find the offset by port % 8: a base of 0x295
  // attaches at 0x290.
  board.AttachPortDevice(chip, static_cast<std::uint16_t>(monitorBase & ~(kMonitorPortCount - 1)),
                         kMonitorPortCount);
}

}  // namespace corvane::sim
