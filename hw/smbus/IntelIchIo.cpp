#include "hw/smbus/IntelIchIo.h"

#include <algorithm>

#include "hw/channel/PortBatch.h"

namespace corvane {
namespace {

constexpr std::uint32_t kStatus = 0, kHostControl = 2, kCommand = 3, kAddress = 4, kData0 = 5, kData1 = 6,
                        kBlockData = 7;
constexpr std::uint32_t kStatusBusy = 0x01, kStatusCompleted = 0x02, kStatusDeviceError = 0x04,
                        kStatusByteDone = 0x80, kStatusActive = 0x3F, kClearAll = 0xFF;
// Start with the byte-data protocol; start with the block protocol; the same
// with the last-byte flag, which marks the first byte as the last.
constexpr std::uint32_t kStartByteData = 0x48, kStartBlock = 0x54, kStartBlockLast = 0x74, kLastByte = 0x20;
constexpr std::uint32_t kClearDelayMs = 5, kByteReadDelayMs = 10;

}  // namespace

void IntelIchSmbusIo::ClearStatus() {
  Out(kStatus, kClearAll);
  DelayMs(kClearDelayMs);
}
bool IntelIchSmbusIo::IsByteDone() { return (In(kStatus) & kStatusByteDone) != 0; }
bool IntelIchSmbusIo::IsBusy() { return (In(kStatus) & kStatusBusy) != 0; }
bool IntelIchSmbusIo::IsCompleted() { return (In(kStatus) & kStatusCompleted) != 0; }
bool IntelIchSmbusIo::IsReady() { return (In(kStatus) & kStatusActive) == 0; }

bool IntelIchSmbusIo::ClearUntilReady() {
  return WaitUntil([&] { return IsReady(); }, [&] { ClearStatus(); });
}

bool IntelIchSmbusIo::ClearUntilReadyPaced() {
  return WaitUntil([&] { return IsReady(); }, [&] {
    ClearStatus();
    DelayMs(kClearDelayMs);
  });
}

bool IntelIchSmbusIo::WaitStatus(std::uint32_t bit) {
  bool failed = false;
  const bool shown = WaitUntil(
      [&] {
        const std::uint32_t status = In(kStatus);
        failed = (status & kStatusDeviceError) != 0;
        return failed || (status & bit) != 0;
      },
      [&] { Sleep1(); });
  return shown && !failed;
}

void IntelIchSmbusIo::SetLastByteFlag() {
  Out(kHostControl, In(kHostControl) | kLastByte);
  DelayMs(kClearDelayMs);
}

bool IntelIchSmbusIo::ReadByte(unsigned& value, unsigned command) { return ReadByteBatched(value, command, false); }

// The whole transfer goes to the board as one batch; where the controller shows
// other than a transfer that goes right (not ready at the start, no answer,
// not yet done after the settle wait, not idle after the closing clear), the
// transfer goes on one request at a time from that read, as it always went.
bool IntelIchSmbusIo::ReadByteBatched(unsigned& value, unsigned command, bool seenReady) {
  PortBatch batch;
  if (!seenReady) batch.Read(At(kStatus), kStatusActive, 0);  // step 0
  batch.Write(At(kAddress), SlaveAddress + 1u);
  batch.Write(At(kCommand), command);
  batch.Write(At(kStatus), kClearAll);
  batch.Write(At(kData0), 0xFF);
  batch.Write(At(kHostControl), kStartByteData);
  batch.Wait(kByteReadDelayMs);
  batch.Read(At(kStatus), kStatusDeviceError, 0);  // the device answered its address
  const std::size_t completed =
      batch.Read(At(kStatus), kStatusDeviceError | kStatusCompleted, kStatusCompleted);
  const std::size_t data = batch.Read(At(kData0));
  batch.Write(At(kStatus), kClearAll);
  batch.Wait(kClearDelayMs);
  const std::size_t idle = batch.Read(At(kStatus), kStatusActive, 0);
  RunPortBatch(batch);

  if (!seenReady && batch.StoppedAt(0)) {  // not ready
    ClearStatus();
    if (!ClearUntilReady()) return false;
    return ReadByteBatched(value, command, true);
  }
  if (batch.StoppedAt(completed) && !(batch.Value(completed) & kStatusDeviceError)) {
    Sleep1();  // answered, not done yet
    return FinishRead(value);
  }
  if (!batch.Complete() && !batch.StoppedAt(idle)) {  // no answer, or an error
    ClearStatus();
    return false;
  }
  value = batch.Value(data);
  if (batch.StoppedAt(idle)) {
    ClearStatus();
    ClearUntilReady();
  }
  return true;
}

bool IntelIchSmbusIo::FinishRead(unsigned& value) {
  if (!WaitStatus(kStatusCompleted)) {
    ClearStatus();
    return false;
  }
  value = In(kData0);
  ClearStatus();
  ClearUntilReady();
  return true;
}

void IntelIchSmbusIo::WriteByte(unsigned value, unsigned command) {
  if (!ClearUntilReady()) return;
  Out(kAddress, SlaveAddress);
  Out(kCommand, command);
  Out(kData0, value);
  Out(kData1, 0);
  Out(kStatus, kClearAll);
  Out(kHostControl, kStartByteData);
  WaitStatus(kStatusCompleted);
  ClearStatus();
  ClearUntilReady();
}

unsigned IntelIchSmbusIo::ReadBlock(std::span<int> buffer, unsigned command, unsigned count) {
  const unsigned room = Room(buffer.size(), command);
  if (room == 0 || !ClearUntilReadyPaced()) return 0;
  if (count > room) count = room;
  Out(kAddress, SlaveAddress + 1u);
  Out(kCommand, command);
  Out(kHostControl, count == 1 ? kStartBlockLast : kStartBlock);
  DelayMs(kClearDelayMs);
  // The device announces its count; a count past the buffer is cut to the room
  // left, and the last-byte flag then ends the transfer there.
  if (count == 0) count = std::min(In(kData0), room);
  unsigned i = 0;
  while (i < count) {
    if (count > 1 && i + 1 == count) SetLastByteFlag();
    if (!WaitStatus(kStatusByteDone)) break;
    buffer[command + i] = static_cast<int>(In(kBlockData));
    ++i;
    if (IsCompleted() || i == count) break;
    ClearStatus();
  }
  ClearStatus();
  ClearUntilReady();
  return i;
}

unsigned IntelIchSmbusIo::WriteBlock(std::span<const int> values, unsigned command, unsigned count) {
  count = std::min(count, Room(values.size(), command));
  if (count == 0 || !ClearUntilReadyPaced()) return 0;
  Out(kAddress, SlaveAddress);
  Out(kData0, count);
  Out(kCommand, command);
  Out(kData1, 0);
  Out(kBlockData, static_cast<std::uint32_t>(values[command]));
  Out(kHostControl, count == 1 ? kStartBlockLast : kStartBlock);
  DelayMs(kClearDelayMs);
  unsigned i = 1;
  bool confirmed = true;  // the byte handed over last went out
  while ((confirmed = WaitStatus(kStatusByteDone)) && !IsCompleted() && i < count) {
    Out(kBlockData, static_cast<std::uint32_t>(values[command + i]));
    ++i;
    if (count > 1 && i == count) SetLastByteFlag();
    ClearStatus();
  }
  ClearStatus();
  ClearUntilReadyPaced();
  return confirmed ? i : i - 1;
}

}  // namespace corvane
