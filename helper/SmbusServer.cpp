/*
 * Requests arrive at Serve as a code and a byte buffer, are checked against one adapter and a
 * short list of addresses, and are then carried out as ioctls on the i2c-dev file. Permits makes
 * the same decision without touching the bus, so Serve starts with it. One mutex covers the
 * adapter, which remembers the slave address it last selected, and the set of addresses already
 * reported as refused. Replies overwrite the request's buffer in place.
 */
#include "helper/SmbusServer.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "hw/channel/KernelSmbus.h"

namespace corvane {
namespace {

namespace smbus = driver::smbus;

// The clock generator (0xD2 on the wire) and the LM90 (0x98).
constexpr std::uint8_t kProgramDevices[] = {0x69, 0x4C};
constexpr std::uint8_t kFirstEeprom = 0x50, kLastEeprom = 0x57;

int SystemIoctl(int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); }

// The block's length for the kinds that carry one: 1 to 32.
bool BlockLengthFits(const driver::SmbusTransaction& t) {
  // An I2C block read states its length in data[0] too, while an SMBus block read gets its length
  // from the device, so that one is not checked. A block write with data[0] = 33 fails here.
  const bool carriesLength = t.size == smbus::kI2cBlockData || (t.size == smbus::kBlockData && t.readWrite == smbus::kWrite);
  return !carriesLength || (t.data[0] >= 1 && t.data[0] <= smbus::kBlockMax);
}

bool KnownKind(const driver::SmbusTransaction& t) {
  switch (t.size) {
    case smbus::kByte:
    case smbus::kByteData:
    case smbus::kWordData:
    case smbus::kBlockData:
    case smbus::kI2cBlockData: return t.readWrite == smbus::kRead || t.readWrite == smbus::kWrite;
    default: return false;
  }
}

}  // namespace

I2cDevAdapter::I2cDevAdapter(int fd, Ioctl ioctl) : fd_(fd), ioctl_(ioctl ? std::move(ioctl) : SystemIoctl) {}

I2cDevAdapter::~I2cDevAdapter() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<I2cDevAdapter> I2cDevAdapter::Open(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<I2cDevAdapter>(fd);
}

std::uint32_t I2cDevAdapter::Functions() {
  unsigned long functions = 0;
  if (ioctl_(fd_, I2C_FUNCS, &functions) < 0) return 0;
  return static_cast<std::uint32_t>(functions);
}

bool I2cDevAdapter::Transfer(driver::SmbusTransaction& transaction) {
  if (selected_ != transaction.address) {
    // Forgotten before the ioctl, so a refused selection leaves no address remembered and the next
    // transfer selects again instead of relying on a stale one.
    selected_.reset();
    if (ioctl_(fd_, I2C_SLAVE, reinterpret_cast<void*>(static_cast<unsigned long>(transaction.address))) < 0)
      return false;
    selected_ = transaction.address;
  }
  i2c_smbus_data data{};
  static_assert(sizeof data == smbus::kDataLength);
  std::memcpy(&data, transaction.data.data(), sizeof data);
  i2c_smbus_ioctl_data arguments{transaction.readWrite, transaction.command, transaction.size, &data};
  if (ioctl_(fd_, I2C_SMBUS, &arguments) < 0) return false;
  std::memcpy(transaction.data.data(), &data, sizeof data);
  return true;
}

std::vector<std::uint8_t> ServedSmbusDevices(const std::string& sysfsRoot, std::uint32_t adapter) {
  std::vector<std::uint8_t> served;
  for (const std::uint8_t address : kProgramDevices)
    if (!KernelDriverOwnsI2cDevice(sysfsRoot, adapter, address)) served.push_back(address);
  return served;
}

SmbusServer::SmbusServer(std::unique_ptr<SmbusAdapter> adapter, std::uint32_t adapterNumber,
                         std::vector<std::uint8_t> devices, RefusalReport report)
    : adapter_(std::move(adapter)),
      adapterNumber_(adapterNumber),
      devices_(std::move(devices)),
      report_(std::move(report)) {}

bool SmbusServer::Allowed(const driver::SmbusTransaction& t) const {
  // Adapter, kind and length are checked for every device, listed or not. After that a listed 0x4C
  // passes for reads and writes, while an unlisted 0x50 passes only as a read and an unlisted 0x58
  // not at all.
  if (t.adapter != adapterNumber_ || !KnownKind(t) || !BlockLengthFits(t)) return false;
  if (std::find(devices_.begin(), devices_.end(), t.address) != devices_.end()) return true;
  return t.address >= kFirstEeprom && t.address <= kLastEeprom && t.readWrite == smbus::kRead;
}

void SmbusServer::Refuse(const driver::SmbusTransaction& t) {
  // The mask keeps the index within the 128 bits, so 0xCC shares the bit of 0x4C. A bit once set
  // is never cleared, which limits the log to one line per address however often a client retries.
  const std::size_t bit = t.address & 0x7F;
  if (!report_ || reported_.test(bit)) return;
  reported_.set(bit);
  report_("refused an SMBus " + std::string(t.readWrite == smbus::kRead ? "read" : "write") + " of kind " +
          std::to_string(t.size) + " at address " + std::to_string(t.address) + " on adapter " +
          std::to_string(t.adapter));
}

bool SmbusServer::Permits(std::uint32_t code, std::span<const std::uint8_t> buffer) {
  if (code == driver::kSmbusFunctions)
    return buffer.size() == driver::smbus_functions::kLength &&
           driver::Get32(buffer, driver::smbus_functions::kAdapter) == adapterNumber_;
  if (code != driver::kSmbusTransaction) return false;
  const std::optional<driver::SmbusTransaction> t = driver::DecodeSmbusTransaction(buffer);
  return t && Allowed(*t);
}

bool SmbusServer::Writes(std::uint32_t code, std::span<const std::uint8_t> buffer) {
  return code == driver::kSmbusTransaction && buffer.size() == driver::smbus::kLength &&
         buffer[driver::smbus::kReadWrite] == driver::smbus::kWrite;
}

bool SmbusServer::Serve(std::uint32_t code, std::span<std::uint8_t> buffer) {
  if (!Permits(code, buffer)) {
    std::lock_guard lock(mutex_);
    if (const auto t = driver::DecodeSmbusTransaction(buffer)) Refuse(*t);
    return false;
  }
  // Held over the whole transfer: selecting the slave and running the transaction are two ioctls,
  // and another thread's request between them could redirect the second to its own device.
  std::lock_guard lock(mutex_);
  if (code == driver::kSmbusFunctions) {
    driver::Put32(buffer, driver::smbus_functions::kFunctions, adapter_->Functions());
    return true;
  }
  driver::SmbusTransaction t = *driver::DecodeSmbusTransaction(buffer);
  // A failed transfer returns before the encode, leaving the caller's buffer as it came.
  if (!adapter_->Transfer(t)) return false;
  driver::EncodeSmbusTransaction(t, std::span<std::uint8_t, driver::smbus::kLength>(buffer.data(), buffer.size()));
  return true;
}

}  // namespace corvane
