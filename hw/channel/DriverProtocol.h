#pragma once
// The driver's request protocol: six buffered device-control requests whose
// input and output share one little-endian buffer. Whatever stands in the
// driver's place (the helper daemon, the in-process server) speaks exactly this.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace corvane::driver {

// Device type FILE_DEVICE_UNKNOWN, FILE_READ_ACCESS, METHOD_BUFFERED.
constexpr std::uint32_t ControlCode(std::uint32_t function) {
  return (0x22u << 16) | (1u << 14) | (function << 2) | 0u;
}

constexpr std::uint32_t kReadIndexed = ControlCode(0x809);
constexpr std::uint32_t kWriteIndexed = ControlCode(0x810);
constexpr std::uint32_t kCopyMemory = ControlCode(0x811);
constexpr std::uint32_t kReadPciWord = ControlCode(0x812);
constexpr std::uint32_t kReadPort = ControlCode(0x813);
constexpr std::uint32_t kWritePort = ControlCode(0x814);
static_assert(kReadIndexed == 0x226024 && kWriteIndexed == 0x226040 && kCopyMemory == 0x226044 &&
              kReadPciWord == 0x226048 && kReadPort == 0x22604C && kWritePort == 0x226050);

// Beyond the driver's six: a connection's restore list, the writes the helper
// performs when that connection closes without clearing it (an empty list clears).
constexpr std::uint32_t kSetRestoreWrites = ControlCode(0x820);
static_assert(kSetRestoreWrites == 0x226080);
// The control lease: taken when nobody holds it, kept when the sender holds it
// (a keep-alive); the reply says who holds it. Only one connection at a time
// may write the registers that steer the board.
constexpr std::uint32_t kKeepControlLease = ControlCode(0x821);
static_assert(kKeepControlLease == 0x226084);
// The SMBus where a kernel driver owns the host controller: one transaction on
// the adapter (/dev/i2c-N) the helper serves, and that adapter's functionality word.
constexpr std::uint32_t kSmbusTransaction = ControlCode(0x825);
constexpr std::uint32_t kSmbusFunctions = ControlCode(0x826);
static_assert(kSmbusTransaction == 0x226094 && kSmbusFunctions == 0x226098);

// Buffer layouts: byte offsets of each field.
namespace indexed {  // 0x226024 and 0x226040
constexpr std::size_t kLength = 20;
constexpr std::size_t kIndexPort = 0, kDataPort = 4, kRegister = 8;
constexpr std::size_t kReadValue = 12;   // out, read request
constexpr std::size_t kWriteValue = 16;  // in, write request
}  // namespace indexed

namespace memory {  // 0x226044
constexpr std::size_t kHeaderLength = 6;
constexpr std::size_t kAddress = 0, kCount = 4, kData = 6;
constexpr std::size_t kMaxLength = kHeaderLength + 0xFFFF;
}  // namespace memory

namespace pci {  // 0x226048
constexpr std::size_t kLength = 20;
constexpr std::size_t kBus = 0, kDevice = 4, kFunction = 8, kRegister = 12, kValue = 16;
}  // namespace pci

namespace port {  // 0x22604C and 0x226050
constexpr std::size_t kLength = 12;
constexpr std::size_t kAddress = 0;
constexpr std::size_t kReadValue = 4;   // out, read request
constexpr std::size_t kWriteValue = 8;  // in, write request
}  // namespace port

namespace restore {  // 0x226080: u32 count, then count entries
constexpr std::size_t kHeaderLength = 4;
constexpr std::size_t kCount = 0;
constexpr std::size_t kEntryLength = 20;
constexpr std::size_t kKind = 0, kPort = 4, kDataPort = 8, kRegister = 12, kValue = 16;  // within an entry
constexpr std::uint32_t kPortWrite = 1;     // value to port
constexpr std::uint32_t kIndexedWrite = 2;  // register to port (index), then value to data port
constexpr std::size_t kMaxEntries = 32;
}  // namespace restore

namespace lease {  // 0x226084: u32 out, who holds the lease
constexpr std::size_t kLength = 4;
constexpr std::size_t kHolder = 0;
constexpr std::uint32_t kThisClient = 1;
constexpr std::uint32_t kAnotherClient = 2;
}  // namespace lease

namespace smbus {  // 0x226094: in and out, the fields of the kernel's I2C_SMBUS ioctl
constexpr std::size_t kAdapter = 0;    // u32: N of /dev/i2c-N
constexpr std::size_t kAddress = 4;    // u8: 7-bit slave address
constexpr std::size_t kReadWrite = 5;  // u8: kRead or kWrite
constexpr std::size_t kCommand = 6;    // u8
constexpr std::size_t kSize = 7;       // u8: the transaction's kind, numbered as the kernel numbers it
constexpr std::size_t kData = 8;       // the kernel's union i2c_smbus_data: byte, word, or count then block
constexpr std::size_t kDataLength = 34;
constexpr std::size_t kLength = kData + kDataLength;
constexpr std::uint8_t kWrite = 0, kRead = 1;
constexpr std::uint8_t kByte = 1, kByteData = 2, kWordData = 3, kBlockData = 5, kI2cBlockData = 8;
constexpr std::size_t kBlockMax = 32;
// Bits of the functionality word (0x226098) the transactions depend on.
constexpr std::uint32_t kFuncByte = 0x00060000, kFuncByteData = 0x00180000, kFuncWordData = 0x00600000,
                        kFuncReadBlock = 0x01000000, kFuncWriteBlock = 0x02000000,
                        kFuncReadI2cBlock = 0x04000000, kFuncWriteI2cBlock = 0x08000000;
}  // namespace smbus

namespace smbus_functions {  // 0x226098: u32 adapter in, u32 functionality word out
constexpr std::size_t kLength = 8;
constexpr std::size_t kAdapter = 0, kFunctions = 4;
}  // namespace smbus_functions

// The largest buffer any request can carry.
constexpr std::size_t kMaxBufferLength = memory::kMaxLength;

inline void Put16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint16_t Get16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::uint32_t Get32(std::span<const std::uint8_t> b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
  return v;
}

// One write of a restore list.
struct RestoreWrite {
  std::uint32_t kind = restore::kPortWrite;
  std::uint32_t port = 0;      // the port, or the index port
  std::uint32_t dataPort = 0;  // indexed writes only
  std::uint32_t reg = 0;       // indexed writes only
  std::uint32_t value = 0;
  bool operator==(const RestoreWrite&) const = default;
};

inline std::vector<std::uint8_t> EncodeRestoreWrites(std::span<const RestoreWrite> writes) {
  std::vector<std::uint8_t> buffer(restore::kHeaderLength + writes.size() * restore::kEntryLength);
  Put32(buffer, restore::kCount, static_cast<std::uint32_t>(writes.size()));
  std::size_t at = restore::kHeaderLength;
  for (const RestoreWrite& w : writes) {
    Put32(buffer, at + restore::kKind, w.kind);
    Put32(buffer, at + restore::kPort, w.port);
    Put32(buffer, at + restore::kDataPort, w.dataPort);
    Put32(buffer, at + restore::kRegister, w.reg);
    Put32(buffer, at + restore::kValue, w.value);
    at += restore::kEntryLength;
  }
  return buffer;
}

// The list a buffer carries; none when its length does not match its count,
// the count is over the bound, or an entry is of an unknown kind.
inline std::optional<std::vector<RestoreWrite>> DecodeRestoreWrites(std::span<const std::uint8_t> buffer) {
  if (buffer.size() < restore::kHeaderLength) return std::nullopt;
  const std::uint32_t count = Get32(buffer, restore::kCount);
  if (count > restore::kMaxEntries || buffer.size() != restore::kHeaderLength + count * restore::kEntryLength)
    return std::nullopt;
  std::vector<RestoreWrite> writes(count);
  std::size_t at = restore::kHeaderLength;
  for (RestoreWrite& w : writes) {
    w = {Get32(buffer, at + restore::kKind), Get32(buffer, at + restore::kPort), Get32(buffer, at + restore::kDataPort),
         Get32(buffer, at + restore::kRegister), Get32(buffer, at + restore::kValue)};
    if (w.kind != restore::kPortWrite && w.kind != restore::kIndexedWrite) return std::nullopt;
    at += restore::kEntryLength;
  }
  return writes;
}

// One SMBus transaction as the request carries it.
struct SmbusTransaction {
  std::uint32_t adapter = 0;
  std::uint8_t address = 0;  // 7-bit
  std::uint8_t readWrite = smbus::kRead;
  std::uint8_t command = 0;
  std::uint8_t size = smbus::kByteData;
  std::array<std::uint8_t, smbus::kDataLength> data{};
  bool operator==(const SmbusTransaction&) const = default;
};

inline void EncodeSmbusTransaction(const SmbusTransaction& t, std::span<std::uint8_t, smbus::kLength> buffer) {
  Put32(buffer, smbus::kAdapter, t.adapter);
  buffer[smbus::kAddress] = t.address;
  buffer[smbus::kReadWrite] = t.readWrite;
  buffer[smbus::kCommand] = t.command;
  buffer[smbus::kSize] = t.size;
  std::copy(t.data.begin(), t.data.end(), buffer.begin() + smbus::kData);
}

// The transaction a buffer carries; none for a wrong length.
inline std::optional<SmbusTransaction> DecodeSmbusTransaction(std::span<const std::uint8_t> buffer) {
  if (buffer.size() != smbus::kLength) return std::nullopt;
  SmbusTransaction t{Get32(buffer, smbus::kAdapter), buffer[smbus::kAddress], buffer[smbus::kReadWrite],
                     buffer[smbus::kCommand], buffer[smbus::kSize], {}};
  std::copy_n(buffer.begin() + smbus::kData, smbus::kDataLength, t.data.begin());
  return t;
}

}  // namespace corvane::driver

namespace corvane::driver::frame {
// On the helper's socket each request travels as u32 code, u32 length, then the
// buffer; each reply as u32 result (1 served, 0 not), u32 length, then the buffer.
constexpr std::size_t kHeaderLength = 8;
// A frame longer than this cannot be a request: the connection is closed.
constexpr std::size_t kMaxBufferLength = corvane::driver::kMaxBufferLength;
}  // namespace corvane::driver::frame
