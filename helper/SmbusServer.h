#pragma once
// Serves SMBus transactions on the one i2c-dev adapter the helper found for
// the south bridge's SMBus function, where a kernel driver owns that
// controller. Only the devices the program drives are reached: the clock
// generator (0x69) and the LM90 (0x4C); the memory modules' EEPROMs
// (0x50-0x57) may be read, never written. Everything else is refused, nothing
// done on the bus. A device a kernel driver is bound to (now, not only when
// the helper started) is the kernel's: it refuses the address, and so the
// transaction is refused and said.

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>

#include "hw/channel/DriverProtocol.h"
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
  // I2C_SLAVE, for every transaction (a driver bound to the device since the
  // last one is noticed), without force: the kernel refuses with EBUSY an
  // address whose device one of its drivers is bound to. Then I2C_SMBUS.
  SmbusOutcome Transfer(driver::SmbusTransaction& transaction) override;

 private:
  int fd_;
  Ioctl ioctl_;
};

class SmbusServer final {
 public:
  using RefusalReport = std::function<void(const std::string& line)>;
  // Opens the adapter anew; null with the reason in `error`.
  using Opener = std::function<std::unique_ptr<SmbusAdapter>(std::string& error)>;
  // Serves through `adapter`, the adapter numbered `adapterNumber`, held
  // until told otherwise. Refusals and the kernel's refusals go to `report`.
  SmbusServer(std::unique_ptr<SmbusAdapter> adapter, std::uint32_t adapterNumber, RefusalReport report = {});

  // From now on the adapter is held only while a client that has used it is
  // connected: let go at once when none is, and opened through `open` for
  // the next request (a transaction refused when that fails).
  void HoldOnlyWhileUsed(Opener open);

  // kSmbusTransaction and kSmbusFunctions for the served adapter, on behalf of
  // `client` (whatever names its connection). False for any other code, a
  // malformed or refused request, an address the kernel refuses, or a failed
  // transaction.
  bool Serve(std::uint32_t code, std::span<std::uint8_t> buffer, const void* client);
  // `client`'s connection has closed.
  void Leave(const void* client);
  // The request would be served (what the kernel and the bus then answer aside).
  bool Permits(std::uint32_t code, std::span<const std::uint8_t> buffer) const;
  // The request is a transaction that writes to its device.
  static bool Writes(std::uint32_t code, std::span<const std::uint8_t> buffer);

  std::uint32_t AdapterNumber() const { return adapterNumber_; }

 private:
  void Refuse(const driver::SmbusTransaction& t);
  void ReportHeld(const driver::SmbusTransaction& t);
  // The adapter, opened when it is not held; null when it cannot be.
  SmbusAdapter* Adapter();
  // Performs the transaction `buffer` holds; its data back into `buffer`.
  bool Transfer(SmbusAdapter& adapter, std::span<std::uint8_t> buffer);

  std::unique_ptr<SmbusAdapter> adapter_;
  const std::uint32_t adapterNumber_;
  RefusalReport report_;
  Opener open_;  // set: the adapter is held only while used
  std::mutex mutex_;
  std::set<const void*> users_;    // clients whose requests the adapter served since they connected
  std::bitset<128> reported_;      // addresses told about
  std::bitset<128> heldReported_;  // addresses the kernel's refusal was told about, until served again
  bool openFailureReported_ = false;
};

}  // namespace corvane
