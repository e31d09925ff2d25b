/*
 * Checks SMBus requests from the helper's clients against a fixed list of devices and kinds, and
 * passes the permitted ones to an i2c-dev adapter. Serve is the way in: it takes the mutex, asks
 * Permits, gets the adapter (opening it again if it was let go), notes the client as a user and
 * answers in the caller's buffer. Leave undoes that note, and with an opener set the last user to
 * go closes the adapter. The private methods change the adapter and the told-about flags without
 * locking, so they count on Serve holding the mutex.
 */
#include "helper/SmbusServer.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace corvane {
namespace {

namespace smbus = driver::smbus;

// The clock generator (0xD2 on the wire) and the LM90 (0x98).
constexpr std::uint8_t kProgramDevices[] = {0x69, 0x4C};
constexpr std::uint8_t kFirstEeprom = 0x50, kLastEeprom = 0x57;
// Keeps an index into the 128-bit sets in range, since set and test throw beyond it; 0xD2 becomes
// 0x52 and shares that address's bit.
constexpr std::uint8_t kAddressBits = 0x7F;

int SystemIoctl(int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); }

// The block's length for the kinds that carry one: 1 to 32.
bool BlockLengthFits(const driver::SmbusTransaction& t) {
  // A plain block read is left out because there the device supplies the length; an I2C block read
  // must say how many bytes it wants.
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
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<I2cDevAdapter>(fd);
}

std::uint32_t I2cDevAdapter::Functions() {
  // The kernel writes a whole unsigned long here, so a 32-bit variable would be overrun on a
  // 64-bit machine.
  unsigned long functions = 0;
  if (ioctl_(fd_, I2C_FUNCS, &functions) < 0) return 0;
  return static_cast<std::uint32_t>(functions);
}

SmbusOutcome I2cDevAdapter::Transfer(driver::SmbusTransaction& transaction) {
  // I2C_SLAVE takes the address itself as its argument, not a pointer to it, hence the casts.
  if (ioctl_(fd_, I2C_SLAVE, reinterpret_cast<void*>(static_cast<unsigned long>(transaction.address))) < 0)
    return errno == EBUSY ? SmbusOutcome::kAddressHeld : SmbusOutcome::kFailed;
  i2c_smbus_data data{};
  static_assert(sizeof data == smbus::kDataLength);
  std::memcpy(&data, transaction.data.data(), sizeof data);
  i2c_smbus_ioctl_data arguments{transaction.readWrite, transaction.command, transaction.size, &data};
  if (ioctl_(fd_, I2C_SMBUS, &arguments) < 0) return SmbusOutcome::kFailed;
  // Copied back only after success, so a failed transfer leaves the transaction's data as it was.
  std::memcpy(transaction.data.data(), &data, sizeof data);
  return SmbusOutcome::kDone;
}

SmbusServer::SmbusServer(std::unique_ptr<SmbusAdapter> adapter, std::uint32_t adapterNumber, RefusalReport report)
    : adapter_(std::move(adapter)), adapterNumber_(adapterNumber), report_(std::move(report)) {}

void SmbusServer::HoldOnlyWhileUsed(Opener open) {
  std::lock_guard lock(mutex_);
  open_ = std::move(open);
  if (users_.empty()) adapter_.reset();
}

void SmbusServer::Leave(const void* client) {
  std::lock_guard lock(mutex_);
  users_.erase(client);
  // Without an opener the adapter stays open, as nothing here could open it again.
  if (open_ && users_.empty()) adapter_.reset();
}

// Takes no lock: it reads only the request and the constant adapter number.
bool SmbusServer::Permits(std::uint32_t code, std::span<const std::uint8_t> buffer) const {
  if (code == driver::kSmbusFunctions)
    return buffer.size() == driver::smbus_functions::kLength &&
           driver::Get32(buffer, driver::smbus_functions::kAdapter) == adapterNumber_;
  if (code != driver::kSmbusTransaction) return false;
  const std::optional<driver::SmbusTransaction> t = driver::DecodeSmbusTransaction(buffer);
  if (!t || t->adapter != adapterNumber_ || !KnownKind(*t) || !BlockLengthFits(*t)) return false;
  if (std::find(std::begin(kProgramDevices), std::end(kProgramDevices), t->address) != std::end(kProgramDevices))
    return true;
  // Reading 0x57 passes; 0x58, or a write of whatever kind to 0x50, does not.
  return t->address >= kFirstEeprom && t->address <= kLastEeprom && t->readWrite == smbus::kRead;
}

bool SmbusServer::Writes(std::uint32_t code, std::span<const std::uint8_t> buffer) {
  return code == driver::kSmbusTransaction && buffer.size() == driver::smbus::kLength &&
         buffer[driver::smbus::kReadWrite] == driver::smbus::kWrite;
}

void SmbusServer::Refuse(const driver::SmbusTransaction& t) {
  const std::size_t bit = t.address & kAddressBits;
  // One line per address for the server's lifetime: a later refusal there stays silent even if its
  // kind or direction differs.
  if (!report_ || reported_.test(bit)) return;
  reported_.set(bit);
  report_("refused an SMBus " + std::string(t.readWrite == smbus::kRead ? "read" : "write") + " of kind " +
          std::to_string(t.size) + " at address " + std::to_string(t.address) + " on adapter " +
          std::to_string(t.adapter));
}

void SmbusServer::ReportHeld(const driver::SmbusTransaction& t) {
  const std::size_t bit = t.address & kAddressBits;
  if (!report_ || heldReported_.test(bit)) return;
  heldReported_.set(bit);
  char address[8];
  std::snprintf(address, sizeof address, "0x%02x", static_cast<unsigned>(t.address));
  report_("the kernel refuses SMBus address " + std::string(address) + " on adapter " + std::to_string(t.adapter) +
          ": one of its drivers is bound to the device there; its transactions are refused while it stays bound");
}

SmbusAdapter* SmbusServer::Adapter() {
  if (adapter_ || !open_) return adapter_.get();
  std::string error;
  adapter_ = open_(error);
  if (!adapter_ && report_ && !openFailureReported_)
    report_("cannot open the SMBus adapter " + std::to_string(adapterNumber_) + " for a transaction: " + error);
  // Success clears the flag, so a run of failed opens is told once and the next run is told again.
  openFailureReported_ = !adapter_;
  return adapter_.get();
}

bool SmbusServer::Transfer(SmbusAdapter& adapter, std::span<std::uint8_t> buffer) {
  // Dereferenced unchecked because Permits has already decoded this same buffer.
  driver::SmbusTransaction t = *driver::DecodeSmbusTransaction(buffer);
  switch (adapter.Transfer(t)) {
    case SmbusOutcome::kDone:
      // The address works again, so a driver bound to it later is reported anew.
      heldReported_.reset(t.address & kAddressBits);
      driver::EncodeSmbusTransaction(t, std::span<std::uint8_t, smbus::kLength>(buffer.data(), buffer.size()));
      return true;
    case SmbusOutcome::kAddressHeld: ReportHeld(t); return false;
    case SmbusOutcome::kFailed: return false;
  }
  return false;
}

bool SmbusServer::Serve(std::uint32_t code, std::span<std::uint8_t> buffer, const void* client) {
  // Held through the bus transfer too, so clients' transactions run one after another and Leave
  // cannot close the adapter midway.
  std::lock_guard lock(mutex_);
  if (!Permits(code, buffer)) {
    if (const auto t = driver::DecodeSmbusTransaction(buffer)) Refuse(*t);
    return false;
  }
  SmbusAdapter* adapter = Adapter();
  if (!adapter) return false;
  // Reached only with an open adapter: a refused request does not make its client a user, but a
  // transfer that then fails does.
  users_.insert(client);
  if (code == driver::kSmbusTransaction) return Transfer(*adapter, buffer);
  driver::Put32(buffer, driver::smbus_functions::kFunctions, adapter->Functions());
  return true;
}

}  // namespace corvane
