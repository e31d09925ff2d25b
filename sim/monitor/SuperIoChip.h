#pragma once
// What every simulated Super I/O chip with a hardware monitor shares: the
// configuration ports 0x2E/0x2F with their entry key, chip identity, logical
// devices and exit, and the monitor's index/data pair at base + 5 / base + 6.
// Each chip supplies its monitor register file.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/Board.h"
#include "sim/monitor/MonitorPins.h"

namespace corvane::sim {

namespace superio {
constexpr std::uint16_t kConfigIndexPort = 0x2E;
constexpr std::uint16_t kConfigDataPort = 0x2F;
// The monitor's ports relative to its 8-aligned base.
constexpr std::uint16_t kMonitorIndexOffset = 5;
constexpr std::uint16_t kMonitorDataOffset = 6;
constexpr std::uint16_t kMonitorPortCount = 8;
constexpr std::uint16_t kDefaultMonitorBase = 0x290;

constexpr std::uint8_t kRegConfigControl = 0x02;
constexpr std::uint8_t kConfigControlExit = 0x02;  // bit 1: back to waiting for the key
constexpr std::uint8_t kRegLogicalDevice = 0x07;
constexpr std::uint8_t kRegDeviceId = 0x20;
constexpr std::uint8_t kRegDeviceIdLow = 0x21;
constexpr std::uint8_t kFirstLogicalDeviceReg = 0x30;
constexpr std::uint8_t kRegActivate = 0x30;
constexpr std::uint8_t kRegBaseHigh = 0x60;
constexpr std::uint8_t kRegBaseLow = 0x61;
}  // namespace superio

// A chip's configuration identity: the data in which the vendors differ.
struct SuperIoIdentity {
  std::array<std::uint8_t, 4> key;  // written in order to the index port to enter configuration mode
  std::size_t keyLength;
  std::optional<std::uint8_t> exitKey;  // written to the index port, leaves configuration mode
  bool exitByControlRegister;           // setting bit 1 of register 0x02 leaves configuration mode
  std::uint8_t deviceId;                // configuration register 0x20
  std::uint8_t deviceIdLow;             // configuration register 0x21
  std::uint8_t monitorDevice;           // logical device number of the hardware monitor
};

// One write of the board firmware to the monitor's index/data pair.
struct RegisterWrite {
  std::uint8_t index;
  std::uint8_t value;
};

class SuperIoChip : public PortDevice {
 public:
  std::uint8_t Read(std::uint16_t port) override;
  void Write(std::uint16_t port, std::uint8_t value) override;
  // Power-on registers, then the firmware setup; configuration mode is left.
  void Reset() override;

  // Wires the chip's inputs and outputs to the machine and hands it the outputs' drives.
  void ConnectMachine(std::shared_ptr<Machine> machine, const MonitorWiring& wiring);
  // What the board's firmware writes to the monitor at every start: applied now and after each reset.
  void SetFirmwareSetup(std::vector<RegisterWrite> writes);

  // Back doors in physical units; a channel is 1..3. Each holds that input at
  // the value given, off the machine.
  void SetTemperature(int channel, double celsius);
  void SetFanRpm(int channel, double rpm);
  void SetVoltage(Rail rail, double volts);

  bool InConfigurationMode() const;

 protected:
  explicit SuperIoChip(const SuperIoIdentity& identity);

  // The monitor's register file; called with the chip's lock held.
  virtual std::uint8_t ReadRegister(std::uint8_t index) = 0;
  virtual void WriteRegister(std::uint8_t index, std::uint8_t value) = 0;
  virtual void PowerOnRegisters() = 0;
  // What fan output `channel` (1..3) drives per the registers; none when the chip has no such output.
  virtual std::optional<FanDrive> OutputDrive(int channel) const = 0;

  // Hands every output's drive to the machine; after any change that can move one.
  void UpdateDrives() const;
  MonitorPins& Pins() { return pins_; }
  const MonitorPins& Pins() const { return pins_; }

 private:
  std::uint8_t ReadConfig() const;
  void WriteConfigIndex(std::uint8_t value);
  void WriteConfig(std::uint8_t value);
  void ResetLocked();

  const SuperIoIdentity identity_;
  mutable std::mutex mutex_;
  MonitorPins pins_;
  std::vector<RegisterWrite> firmware_;
  // Configuration space: global registers below 0x30, logical-device registers from 0x30.
  bool configMode_ = false;
  std::size_t keyProgress_ = 0;
  std::uint8_t configIndex_ = 0;
  std::array<std::uint8_t, superio::kFirstLogicalDeviceReg> global_{};
  std::array<std::array<std::uint8_t, 0x100 - superio::kFirstLogicalDeviceReg>, 16> devices_{};
  std::uint8_t monitorIndex_ = 0;
};

// Attaches the chip at the configuration ports and at its monitor's eight ports.
void AttachSuperIo(Board& board, const std::shared_ptr<SuperIoChip>& chip,
                   std::uint16_t monitorBase = superio::kDefaultMonitorBase);

}  // namespace corvane::sim
