/*
 * Drives the host through paced register writes. A transfer waits for ready, loads address and
 * command, and starts with the write to the protocol register, which therefore comes last;
 * ClearStatus writes zero to that same register. WriteBlock repeats WriteByteData per byte, and
 * ReadBlock starts a new block read for each element.
 */
#include "hw/smbus/nVidiaCK8Io.h"

#include <algorithm>

namespace corvane {
namespace {

constexpr std::uint32_t kProtocol = 0, kStatus = 1, kAddress = 2, kCommand = 3, kData = 4;
constexpr std::uint32_t kStatusBusy = 0x1A, kStatusDone = 0x80, kStatusCode = 0x1F, kStatusErrors = 0x7F;
constexpr std::uint32_t kClear = 0x00, kWriteByteData = 0x06, kReadByteData = 0x07, kReadBlock = 0x0B;
constexpr std::uint32_t kPauseMs = 5, kByteReadDelayMs = 10;

}  // namespace

void nVidiaCK8Io::ClearStatus() {
  Out(kProtocol, kClear);
  DelayMs(kPauseMs);
}
// Only the low five bits count, so a finished transfer (0x80) is ready while busy (0x1A) is not.
bool nVidiaCK8Io::IsReady() { return (In(kStatus) & kStatusCode) == 0; }
bool nVidiaCK8Io::IsBusy() { return In(kStatus) == kStatusBusy; }
bool nVidiaCK8Io::IsCompleted() { return In(kStatus) == kStatusDone; }
// The controller hands over no single bytes: a byte is there once its transfer is.
bool nVidiaCK8Io::IsByteDone() { return true; }

bool nVidiaCK8Io::ClearUntilReady() {
  return WaitUntil([&] { return IsReady(); }, [&] { ClearStatus(); });
}

void nVidiaCK8Io::OutPaced(std::uint32_t offset, std::uint32_t value) {
  Out(offset, value);
  DelayMs(kPauseMs);
}

bool nVidiaCK8Io::ReadByte(unsigned& value, unsigned command) {
  if (!ClearUntilReady()) return false;
  OutPaced(kAddress, SlaveAddress);
  OutPaced(kCommand, command);
  Out(kProtocol, kReadByteData);
  DelayMs(kByteReadDelayMs);
  // The mask leaves out the done bit: 0x80 passes, 0x1A fails at once, and 0x00 goes on to poll
  // until the whole value is 0x80.
  if ((In(kStatus) & kStatusErrors) || !WaitUntil([&] { return IsCompleted(); }, [&] { Sleep1(); })) {
    ClearStatus();
    return false;
  }
  value = In(kData);
  ClearStatus();
  ClearUntilReady();
  return true;
}

void nVidiaCK8Io::WriteByte(unsigned value, unsigned command) { WriteByteData(value, command); }

// True means the controller got ready and the registers were written; the wait at the end does not
// affect the result.
bool nVidiaCK8Io::WriteByteData(unsigned value, unsigned command) {
  if (!ClearUntilReady()) return false;
  OutPaced(kAddress, SlaveAddress);
  OutPaced(kCommand, command);
  OutPaced(kData, value);
  OutPaced(kProtocol, kWriteByteData);
  ClearStatus();
  ClearUntilReady();
  return true;
}

unsigned nVidiaCK8Io::ReadBlock(std::span<int> buffer, unsigned command, unsigned count) {
  const unsigned room = Room(buffer.size(), command);
  if (room == 0 || !WaitUntil([&] { return IsReady(); }, [&] {
        ClearStatus();
        DelayMs(kPauseMs);
      }))
    return 0;
  OutPaced(kAddress, SlaveAddress);
  OutPaced(kCommand, command);
  OutPaced(kProtocol, kReadBlock);
  // The transfer just started supplies the length when count is 0.
  if (count == 0) count = In(kData);
  count = std::min(count, room);
  // Each byte is fetched by a block transfer of its own from its command on.
  for (unsigned i = 0; i < count; ++i) {
    OutPaced(kCommand, command + i);
    OutPaced(kProtocol, kReadBlock);
    buffer[command + i] = static_cast<int>(In(kData));
    // Skipped after the last byte, because the clear behind the loop covers it.
    if (i + 1 < count) ClearStatus();
  }
  ClearStatus();
  ClearUntilReady();
  return count;
}

unsigned nVidiaCK8Io::WriteBlock(std::span<const int> values, unsigned command, unsigned count) {
  count = std::min(count, Room(values.size(), command));
  unsigned written = 0;
  // Index and device command advance together: command 8 and count 3 write values[8] to values[10]
  // to commands 8 to 10. The first failure stops the loop, so failing on the third returns 2.
  while (written < count && WriteByteData(static_cast<unsigned>(values[command + written]), command + written))
    ++written;
  return written;
}

}  // namespace corvane
