/*
 * Runs byte and block transfers by polling one status register. A transfer passes through Open,
 * loads its registers, clears the status, writes the start code, waits in WaitCompleted and
 * normally ends in Close. The status queries are not plain reads: they go through IsReady, which
 * pauses and writes the register, so every poll takes time and touches the controller.
 */
#include "hw/smbus/ViaI2CIo.h"

#include <algorithm>

namespace corvane {
namespace {

constexpr std::uint32_t kStatus = 0, kHostControl = 2, kCommand = 3, kAddress = 4, kData0 = 5, kData1 = 6,
                        kBlockData = 7;
constexpr std::uint32_t kStatusBusy = 0x01, kStatusCompleted = 0x02, kStatusDeviceError = 0x04,
                        kStatusByteDone = 0x80, kStatusErrors = 0x3C, kStatusInUse = 0x40, kClearAll = 0xFF;
constexpr std::uint32_t kStartByteData = 0x48, kStartBlock = 0x54, kStop = 0x02;
constexpr std::uint32_t kClearDelayMs = 5, kBlockReadDelayMs = 15;

}  // namespace

void ViaSmbusIo::ClearStatus() {
  Out(kStatus, kClearAll);
  DelayMs(kClearDelayMs);
}

bool ViaSmbusIo::IsReady() {
  // The answer comes from the value sampled before the write below. Busy is not an error here:
  // 0x01 gives true, 0x04 gives false.
  const std::uint32_t status = In(kStatus);
  DelayMs(kClearDelayMs);
  Out(kStatus, kStatusInUse);
  return (status & kStatusErrors) == 0;
}

// Reads the status a second time after IsReady. An error bit makes the answer false whatever `bit`
// holds, so false from IsBusy means idle or in error.
bool ViaSmbusIo::ReadyAndStatusBit(std::uint32_t bit) { return IsReady() && (In(kStatus) & bit) != 0; }
bool ViaSmbusIo::IsBusy() { return ReadyAndStatusBit(kStatusBusy); }
bool ViaSmbusIo::IsByteDone() { return ReadyAndStatusBit(kStatusByteDone); }
bool ViaSmbusIo::IsCompleted() { return ReadyAndStatusBit(kStatusCompleted); }

bool ViaSmbusIo::Open(Transfer transfer) {
  ClearStatus();
  return WaitUntil([&] { return !IsBusy(); }, [&] {
    Out(kHostControl, kStop);
    if (transfer == Transfer::kBlock) {
      DelayMs(kClearDelayMs);
    } else {
      ClearStatus();
      Sleep1();
    }
  });
}

void ViaSmbusIo::Close() {
  ClearStatus();
  // No pause is needed between polls, since IsBusy delays inside IsReady. The result is dropped: a
  // controller that stays busy uses up the bound but does not change the transfer's answer.
  WaitUntil([&] { return !IsBusy(); }, [] {});
}

bool ViaSmbusIo::WaitCompleted() {
  bool failed = false;
  const bool completed = WaitUntil(
      [&] {
        // Must be looked at apart from IsCompleted, which answers false on any error bit; without
        // this test a device error would last until the bound passes.
        failed = (In(kStatus) & kStatusDeviceError) != 0;
        return failed || IsCompleted();
      },
      [&] { Sleep1(); });
  return completed && !failed;
}

bool ViaSmbusIo::ReadByte(unsigned& value, unsigned command) {
  if (!Open(Transfer::kByte)) return false;
  Out(kAddress, SlaveAddress + 1u);
  Out(kCommand, command);
  // Cleared right before the start, so that a completion bit left from earlier is not taken for
  // this transfer's.
  Out(kStatus, kClearAll);
  Out(kData0, 0xFF);
  Out(kHostControl, kStartByteData);
  DelayMs(kClearDelayMs);
  if (In(kStatus) & kStatusDeviceError) {
    ClearStatus();
    return false;
  }
  const bool completed = WaitCompleted();
  if (completed) value = In(kData0);
  Close();
  return completed;
}

void ViaSmbusIo::WriteByte(unsigned value, unsigned command) {
  if (!Open(Transfer::kByte)) return;
  Out(kAddress, SlaveAddress);
  Out(kCommand, command);
  Out(kData0, value);
  Out(kData1, 0);
  Out(kStatus, kClearAll);
  Out(kHostControl, kStartByteData);
  DelayMs(kClearDelayMs);
  WaitCompleted();
  Close();
}

unsigned ViaSmbusIo::ReadBlock(std::span<int> buffer, unsigned command, unsigned count) {
  const unsigned room = Room(buffer.size(), command);
  if (room == 0 || !Open(Transfer::kBlock)) return 0;
  // Reading host control also rewinds the controller's block buffer.
  buffer[0] = static_cast<int>(In(kHostControl));
  Out(kAddress, SlaveAddress + 1u);
  Out(kCommand, command);
  Out(kStatus, kClearAll);
  Out(kData0, 0xFF);
  Out(kHostControl, kStartBlock);
  DelayMs(kBlockReadDelayMs);
  if (!WaitCompleted()) {
    Close();
    return 0;
  }
  // With count 0 the controller's data 0 register supplies the length, which is then clamped: 32
  // reported, a 40-element buffer and command 16 give 24.
  if (count == 0) count = In(kData0);
  count = std::min(count, room);
  for (unsigned k = 0; k < count; ++k) buffer[command + k] = static_cast<int>(In(kBlockData));
  Close();
  return count;
}

unsigned ViaSmbusIo::WriteBlock(std::span<const int> values, unsigned command, unsigned count) {
  count = std::min(count, Room(values.size(), command));
  if (count == 0 || !Open(Transfer::kBlock)) return 0;
  In(kHostControl);  // rewinds the block buffer
  Out(kAddress, SlaveAddress);
  Out(kCommand, command);
  Out(kData0, count);
  Out(kData1, 0);
  // All bytes go through one port, so the rewind above has to come before this loop.
  for (unsigned k = 0; k < count; ++k) Out(kBlockData, static_cast<std::uint32_t>(values[command + k]));
  Out(kStatus, kClearAll);
  Out(kHostControl, kStartBlock);
  DelayMs(kClearDelayMs);
  const bool completed = WaitCompleted();
  Close();
  return completed ? count : 0;
}

}  // namespace corvane
