#pragma once
// A simulated motherboard seen from the bus: I/O ports decoded by chip models,
// PCI configuration mechanism #1 over the devices' configuration spaces, and
// low physical memory with the BIOS identification. It answers port traffic as
// the hardware does and never calls the program's device classes.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "hw/channel/PortBus.h"
#include "sim/smbus/SmbusDevice.h"

namespace corvane::sim {

class Machine;
class SmbusController;
class VoltageRegulators;

// A chip model that decodes a range of I/O ports, one byte at a time.
// Called with the board's lock held: it must not call back into the board.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual std::uint8_t Read(std::uint16_t port) = 0;
  virtual void Write(std::uint16_t port, std::uint8_t value) = 0;
  // Back to the power-on state.
  virtual void Reset() {}
};

struct PciLocation {
  std::uint8_t bus = 0, device = 0, function = 0;
  auto operator<=>(const PciLocation&) const = default;
};

struct PortAccess {
  enum class Direction : std::uint8_t { kIn, kOut };
  Direction direction;
  std::uint8_t width;  // bytes: 1, 2 or 4
  std::uint16_t port;
  std::uint32_t value;
  bool operator==(const PortAccess&) const = default;
};

// Physical address of the BIOS identification string.
constexpr std::uint32_t kBiosIdAddress = 0xFE0C1;
// Low memory the board holds: the option ROM and BIOS area.
constexpr std::uint32_t kLowMemoryStart = 0xC0000;
constexpr std::uint32_t kLowMemoryEnd = 0x100000;  // exclusive

class Board final : public PortBus {
 public:
  explicit Board(std::string model = {});
  ~Board() override;

  const std::string& Model() const { return model_; }

  // --- assembly (back doors for tests and presets) ---
  // Adds a PCI function with its identity; the rest of its space reads 0.
  void AddPciDevice(PciLocation at, std::uint16_t vendorId, std::uint16_t deviceId);
  void SetPciConfig8(PciLocation at, std::uint8_t reg, std::uint8_t value);
  void SetPciConfig16(PciLocation at, std::uint8_t reg, std::uint16_t value);
  void SetPciConfig32(PciLocation at, std::uint8_t reg, std::uint32_t value);
  // Writes bytes of low memory; addresses outside it are ignored.
  void WriteMemory(std::uint32_t address, std::string_view bytes);
  // The identification string at 0xFE0C1, NUL-terminated.
  void SetBiosId(std::string_view text);
  // Attaches a chip model decoding ports [first, first + count).
  void AttachPortDevice(std::shared_ptr<PortDevice> device, std::uint16_t first, std::uint16_t count);
  // Resets every chip model to its power-on state.
  void ResetDevices();
  // The physics behind the chip models (fans, heat), kept alive with the board.
  void AttachMachine(std::shared_ptr<Machine> machine);
  // The board's machine; null when it has none.
  std::shared_ptr<Machine> GetMachine() const;
  // The core and memory voltage regulators that GPIO pins steer, kept with the board.
  void AttachRegulators(std::shared_ptr<VoltageRegulators> regulators);
  // Null when the board's regulators have no GPIO control.
  std::shared_ptr<VoltageRegulators> GetRegulators() const;
  // The south bridge's SMBus: devices attach here by address, and the host
  // controller model (a port device) reaches them through it. Touched only
  // during assembly or with the board's lock held.
  SmbusBus& Smbus() { return smbus_; }
  // Runs `use` on the SMBus with the board's lock held: whole transactions
  // from outside the ports (the kernel's adapter) between port accesses.
  template <class Use>
  decltype(auto) WithSmbus(Use&& use) {
    std::lock_guard lock(mutex_);
    return use(smbus_);
  }
  // The model of the south bridge's SMBus host controller; null when the board has none.
  void SetSmbusHost(std::shared_ptr<SmbusController> host) { smbusHost_ = std::move(host); }
  std::shared_ptr<SmbusController> SmbusHost() const { return smbusHost_; }

  // --- record of port traffic ---
  void SetTracing(bool on);
  std::vector<PortAccess> Trace() const;
  void ClearTrace();
  // Number of port instructions served since construction.
  std::uint64_t AccessCount() const;

  // --- PortBus ---
  std::uint8_t InByte(std::uint16_t port) override;
  std::uint16_t InWord(std::uint16_t port) override;
  std::uint32_t InDword(std::uint16_t port) override;
  void OutByte(std::uint16_t port, std::uint8_t value) override;
  void OutWord(std::uint16_t port, std::uint16_t value) override;
  void OutDword(std::uint16_t port, std::uint32_t value) override;
  bool ReadPhysical(std::uint32_t address, std::span<std::uint8_t> out) override;

 private:
  using ConfigSpace = std::array<std::uint8_t, 256>;
  std::uint32_t In(std::uint16_t port, std::uint8_t width);
  void Out(std::uint16_t port, std::uint8_t width, std::uint32_t value);
  std::uint8_t InByteLocked(std::uint16_t port);
  void OutByteLocked(std::uint16_t port, std::uint8_t value);
  ConfigSpace& Space(PciLocation at);
  void Record(PortAccess::Direction direction, std::uint8_t width, std::uint16_t port, std::uint32_t value);

  std::string model_;
  mutable std::mutex mutex_;
  std::map<PciLocation, ConfigSpace> pci_;
  std::uint32_t pciAddress_ = 0;
  std::vector<std::uint8_t> memory_;
  std::vector<std::shared_ptr<PortDevice>> devices_;
  std::shared_ptr<Machine> machine_;
  std::shared_ptr<VoltageRegulators> regulators_;
  SmbusBus smbus_;
  std::shared_ptr<SmbusController> smbusHost_;
  // Which device decodes each port (index into devices_ + 1; 0 = nothing).
  std::vector<std::uint16_t> decode_;
  bool tracing_ = false;
  std::vector<PortAccess> trace_;
  std::uint64_t accesses_ = 0;
};

}  // namespace corvane::sim
