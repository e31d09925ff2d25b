#include "hw/smbus/KernelSmbusIo.h"

#include <algorithm>

#include "hw/channel/KernelSmbus.h"

namespace corvane {
namespace {

namespace smbus = driver::smbus;
constexpr unsigned kMaxCommand = 0xFF;

// Elements of `bufferSize` from `command` on, and no more than one transaction carries.
unsigned Room(std::size_t bufferSize, unsigned command, std::size_t most) {
  return command < bufferSize ? static_cast<unsigned>(std::min(bufferSize - command, most)) : 0u;
}

}  // namespace

std::optional<driver::SmbusTransaction> KernelSmbusIo::Transaction(std::uint8_t readWrite, unsigned command,
                                                                   std::uint8_t size) const {
  if (command > kMaxCommand) return std::nullopt;
  return driver::SmbusTransaction{adapter_, static_cast<std::uint8_t>(SlaveAddress >> 1), readWrite,
                                  static_cast<std::uint8_t>(command), size, {}};
}

std::uint32_t KernelSmbusIo::Functions() {
  if (!functions_) functions_ = ReadSmbusFunctions(adapter_);
  return functions_.value_or(0);
}

bool KernelSmbusIo::ReadByte(unsigned& value, unsigned command) {
  std::optional<driver::SmbusTransaction> t = Transaction(smbus::kRead, command, smbus::kByteData);
  if (!t || !RunSmbusTransaction(*t)) return false;
  value = t->data[0];
  return true;
}

void KernelSmbusIo::WriteByte(unsigned value, unsigned command) {
  std::optional<driver::SmbusTransaction> t = Transaction(smbus::kWrite, command, smbus::kByteData);
  if (!t) return;
  t->data[0] = static_cast<std::uint8_t>(value);
  RunSmbusTransaction(*t);
}

// An SMBus block read delivers the device's count and its bytes. Without it,
// an I2C block read of the count byte and the bytes wanted brings the same
// bytes off the wire. Either way no more than the device sent, the caller
// asked for and the buffer holds is stored.
unsigned KernelSmbusIo::ReadBlock(std::span<int> buffer, unsigned command, unsigned count) {
  const bool smbusBlock = (Functions() & smbus::kFuncReadBlock) != 0;
  if (!smbusBlock && !(Functions() & smbus::kFuncReadI2cBlock)) return 0;
  // The I2C block read spends one byte of the transaction on the count.
  unsigned room = Room(buffer.size(), command, smbusBlock ? smbus::kBlockMax : smbus::kBlockMax - 1);
  if (count != 0) room = std::min(room, count);
  std::optional<driver::SmbusTransaction> t =
      Transaction(smbus::kRead, command, smbusBlock ? smbus::kBlockData : smbus::kI2cBlockData);
  if (room == 0 || !t) return 0;
  if (!smbusBlock) t->data[0] = static_cast<std::uint8_t>(count == 0 ? smbus::kBlockMax : room + 1);
  if (!RunSmbusTransaction(*t)) return 0;
  // SMBus block: data[0] the count, data[1..] the bytes. I2C block: data[0]
  // the length read, data[1] the device's count, data[2..] the bytes.
  const std::size_t first = smbusBlock ? 1 : 2;
  const unsigned sent = smbusBlock ? t->data[0] : std::min<unsigned>(t->data[1], t->data[0] > 0 ? t->data[0] - 1u : 0u);
  const unsigned stored = std::min(sent, room);
  for (unsigned i = 0; i < stored; ++i) buffer[command + i] = t->data[first + i];
  return stored;
}

unsigned KernelSmbusIo::WriteBlock(std::span<const int> values, unsigned command, unsigned count) {
  const bool smbusBlock = (Functions() & smbus::kFuncWriteBlock) != 0;
  if (!smbusBlock && !(Functions() & smbus::kFuncWriteI2cBlock)) return 0;
  count = std::min(count, Room(values.size(), command, smbusBlock ? smbus::kBlockMax : smbus::kBlockMax - 1));
  std::optional<driver::SmbusTransaction> t =
      Transaction(smbus::kWrite, command, smbusBlock ? smbus::kBlockData : smbus::kI2cBlockData);
  if (count == 0 || !t) return 0;
  // SMBus block: data[0] the count, then the bytes. I2C block: the count byte
  // goes on the wire as the first data byte.
  const std::size_t first = smbusBlock ? 1 : 2;
  t->data[0] = static_cast<std::uint8_t>(smbusBlock ? count : count + 1);
  if (!smbusBlock) t->data[1] = static_cast<std::uint8_t>(count);
  for (unsigned i = 0; i < count; ++i) t->data[first + i] = static_cast<std::uint8_t>(values[command + i]);
  return RunSmbusTransaction(*t) ? count : 0;
}

}  // namespace corvane
