#include "sim/smbus/KernelAdapter.h"

#include <algorithm>
#include <span>
#include <utility>

#include "hw/channel/KernelSmbus.h"
#include "sim/smbus/SmbusControllers.h"

namespace corvane::sim {
namespace {

namespace smbus = driver::smbus;
using Data = std::array<std::uint8_t, smbus::kDataLength>;

// A byte nobody drives reads as all ones.
constexpr std::uint8_t kIdleBus = 0xFF;

// Copies `bytes` into data[1..length], the bus's idle level past their end.
void Deliver(std::span<const std::uint8_t> bytes, std::size_t length, Data& data) {
  for (std::size_t i = 0; i < length; ++i) data[1 + i] = i < bytes.size() ? bytes[i] : kIdleBus;
}

bool Read(SmbusDevice& device, const driver::SmbusTransaction& t, Data& data) {
  if (t.size == smbus::kByteData) {
    const std::optional<std::uint8_t> value = device.ReadByteData(t.command);
    if (value) data[0] = *value;
    return value.has_value();
  }
  const std::optional<std::vector<std::uint8_t>> wire = device.ReadBlockData(t.command);
  if (!wire || wire->empty()) return false;
  if (t.size == smbus::kI2cBlockData) {
    Deliver(*wire, data[0], data);
    return true;
  }
  // SMBus block: the kernel refuses a count of 0 or past 32.
  const std::uint8_t count = (*wire)[0];
  if (count == 0 || count > smbus::kBlockMax) return false;
  data[0] = count;
  Deliver(std::span(*wire).subspan(1), count, data);
  return true;
}

// The bytes of a block transfer after its length byte; a byte-data write's
// first byte is its value, not a length.
std::span<const std::uint8_t> BlockOf(const driver::SmbusTransaction& t) {
  return std::span(t.data).subspan(1, std::min<std::size_t>(t.data[0], t.data.size() - 1));
}

bool Write(SmbusDevice& device, const driver::SmbusTransaction& t) {
  switch (t.size) {
    case smbus::kByteData: return device.WriteByteData(t.command, t.data[0]);
    case smbus::kBlockData: return device.WriteBlockData(t.command, BlockOf(t));
    default: {  // I2C block: the device takes the first byte as the count of those after it
      const std::span<const std::uint8_t> block = BlockOf(t);
      if (block.empty()) return false;
      return device.WriteBlockData(t.command, block.subspan(1, std::min<std::size_t>(block[0], block.size() - 1)));
    }
  }
}

}  // namespace

bool KernelAdapter::Supports(const driver::SmbusTransaction& t) const {
  const bool read = t.readWrite == smbus::kRead;
  std::uint32_t needed = 0;
  switch (t.size) {
    case smbus::kByteData: needed = smbus::kFuncByteData; break;
    case smbus::kBlockData: needed = read ? smbus::kFuncReadBlock : smbus::kFuncWriteBlock; break;
    case smbus::kI2cBlockData: needed = read ? smbus::kFuncReadI2cBlock : smbus::kFuncWriteI2cBlock; break;
    default: return false;  // the board's devices speak neither plain bytes nor words
  }
  const bool lengthFits = t.size == smbus::kByteData || (read && t.size == smbus::kBlockData) ||
                          (t.data[0] >= 1 && t.data[0] <= smbus::kBlockMax);
  return (functions_ & needed) == needed && lengthFits;
}

KernelAdapter::KernelAdapter(Board& board, std::string sysfsRoot, std::uint32_t number, std::uint32_t functions)
    : board_(board),
      sysfsRoot_(std::move(sysfsRoot)),
      number_(number),
      functions_(functions),
      reachesBoard_(board.SmbusHost() && KernelAdapterBase(sysfsRoot_, number_) == board.SmbusHost()->Base()) {}

SmbusOutcome KernelAdapter::Transfer(driver::SmbusTransaction& transaction) {
  if (KernelDriverOwnsI2cDevice(sysfsRoot_, number_, transaction.address)) return SmbusOutcome::kAddressHeld;
  if (!reachesBoard_ || !Supports(transaction)) return SmbusOutcome::kFailed;
  const bool done = board_.WithSmbus([&](SmbusBus& bus) {
    SmbusDevice* device = bus.Find(transaction.address);
    if (device == nullptr) return false;  // no acknowledge: the kernel answers ENXIO
    if (transaction.readWrite == smbus::kWrite) return Write(*device, transaction);
    Data data = transaction.data;
    if (!Read(*device, transaction, data)) return false;
    transaction.data = data;
    return true;
  });
  return done ? SmbusOutcome::kDone : SmbusOutcome::kFailed;
}

}  // namespace corvane::sim
