#pragma once
// A device on the simulated SMBus, seen at the level of whole transfers: the
// host controller models turn their register traffic into these calls. A device
// answers only the transfer types it speaks; for any other it does not
// acknowledge (false / nullopt), as a real slave leaves the bus alone.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace corvane::sim {

class SmbusDevice {
 public:
  virtual ~SmbusDevice() = default;
  // Write byte data: `value` to register `command`.
  virtual bool WriteByteData(std::uint8_t /*command*/, std::uint8_t /*value*/) { return false; }
  // Read byte data from register `command`.
  virtual std::optional<std::uint8_t> ReadByteData(std::uint8_t /*command*/) { return std::nullopt; }
  // Block write: the data bytes that follow the count byte on the wire.
  virtual bool WriteBlockData(std::uint8_t /*command*/, std::span<const std::uint8_t> /*bytes*/) {
    return false;
  }
  // Block read: the bytes the device sends, the count byte first.
  virtual std::optional<std::vector<std::uint8_t>> ReadBlockData(std::uint8_t /*command*/) {
    return std::nullopt;
  }
  // Back to the power-on state.
  virtual void Reset() {}
};

// The wire between a host controller and its devices, by 7-bit address.
class SmbusBus {
 public:
  void Attach(std::uint8_t address7, std::shared_ptr<SmbusDevice> device) {
    devices_[address7] = std::move(device);
  }
  void Detach(std::uint8_t address7) { devices_.erase(address7); }
  // The device answering at the address; null when nobody does (a NACK).
  SmbusDevice* Find(std::uint8_t address7) const {
    auto it = devices_.find(address7);
    return it == devices_.end() ? nullptr : it->second.get();
  }
  // The same, shared: for holding on to a device model.
  std::shared_ptr<SmbusDevice> Shared(std::uint8_t address7) const {
    auto it = devices_.find(address7);
    return it == devices_.end() ? nullptr : it->second;
  }
  void Reset() {
    for (auto& [address, device] : devices_) device->Reset();
  }

 private:
  std::map<std::uint8_t, std::shared_ptr<SmbusDevice>> devices_;
};

}  // namespace corvane::sim
