#pragma once
// Serves SMBus transactions on the one i2c-dev adapter the helper found for
// the south bridge's SMBus function, where a kernel driver owns that
// controller. Only the devices the program drives are reached: the clock
// generator (0x69) and the LM90 (0x4C), unless a kernel driver has bound one;
// the memory modules' EEPROMs (0x50-0x57) may be read, never written.
// Everything else is refused, nothing done on the bus.

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hw/channel/DriverTransport.h"
#include "hw/channel/SmbusAdapter.h"

namespace corvane {

// /dev/i2c-N through the kernel's ioctls; the ioctl itself is a seam so the
// layer can be tested without the device file.
class I2cDevAdapter final : public SmbusAdapter {
 public:
  using Ioctl = std::function<int(int fd, unsigned long request, void* argument)>;
  // Takes `fd` (an open /dev/i2c-N) and closes it.
  explicit I2cDevAdapter(int fd, Ioctl ioctl = {});
  ~I2cDevAdapter() override;
  I2cDevAdapter(const I2cDevAdapter&) = delete;
  I2cDevAdapter& operator=(const I2cDevAdapter&) = delete;
  // Opens the device file; null with `error` set when it cannot be opened.
  static std::unique_ptr<I2cDevAdapter> Open(const std::string& path, std::string& error);

  // I2C_FUNCS; 0 when the kernel refuses it.
  std::uint32_t Functions() override;
  // I2C_SLAVE (without force: a device a kernel driver has bound stays its
  // own), then I2C_SMBUS.
  bool Transfer(driver::SmbusTransaction& transaction) override;

 private:
  int fd_;
  Ioctl ioctl_;
  std::optional<std::uint8_t> selected_;  // the slave address set last
};

// The 7-bit addresses of the devices the program drives on adapter N that no
// kernel driver has bound (below `sysfsRoot`).
std::vector<std::uint8_t> ServedSmbusDevices(const std::string& sysfsRoot, std::uint32_t adapter);

class SmbusServer final : public DriverRequestSink {
 public:
  using RefusalReport = std::function<void(const std::string& line)>;
  // Reads and writes reach `devices` (7-bit addresses); reads the EEPROMs.
  SmbusServer(std::unique_ptr<SmbusAdapter> adapter, std::uint32_t adapterNumber, std::vector<std::uint8_t> devices,
              RefusalReport report = {});

  // kSmbusTransaction and kSmbusFunctions for the served adapter. False for
  // any other code, a malformed or refused request, or a failed transaction.
  bool Serve(std::uint32_t code, std::span<std::uint8_t> buffer) override;
  // The request would be served (what the bus then answers aside).
  bool Permits(std::uint32_t code, std::span<const std::uint8_t> buffer);
  // The request is a transaction that writes to its device.
  static bool Writes(std::uint32_t code, std::span<const std::uint8_t> buffer);

  std::uint32_t AdapterNumber() const { return adapterNumber_; }

 private:
  bool Allowed(const driver::SmbusTransaction& t) const;
  void Refuse(const driver::SmbusTransaction& t);

  std::unique_ptr<SmbusAdapter> adapter_;
  std::uint32_t adapterNumber_;
  std::vector<std::uint8_t> devices_;
  RefusalReport report_;
  std::mutex mutex_;
  std::bitset<128> reported_;  // addresses told about
};

}  // namespace corvane
