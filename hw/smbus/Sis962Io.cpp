/*
 * Runs SMBus block transfers by polling the status register. Both block calls clamp the count to
 * the caller's span, wait for a zero status, load the registers, start, wait for the end and clear
 * the status again. A read first sends the count through WriteBlock, so one read is two bus
 * transfers with up to four bounded waits.
 */
#include "hw/smbus/Sis962Io.h"

#include <algorithm>
#include <array>

namespace corvane {
namespace {

constexpr std::uint32_t kStatus = 0, kHostControl = 3, kAddress = 4, kCommand = 5, kBlockCount = 7, kBlockData = 8;
constexpr std::uint32_t kStatusDeviceError = 0x02, kStatusCompleted = 0x08, kStatusByteDone = 0x10, kClearAll = 0xFF;
constexpr std::uint32_t kStartBlock = 0x15;
// The device command that takes the count of the next block read.
constexpr unsigned kCountCommand = 8;
constexpr std::uint32_t kClearDelayMs = 5, kStartDelayMs = 10;

}  // namespace

void Sis962Io::ClearStatus() {
  Out(kStatus, kClearAll);
  DelayMs(kClearDelayMs);
}
bool Sis962Io::IsReady() { return In(kStatus) == 0; }
bool Sis962Io::IsBusy() { return In(kStatus) != 0; }
bool Sis962Io::IsByteDone() { return (In(kStatus) & kStatusByteDone) != 0; }
bool Sis962Io::IsCompleted() { return (In(kStatus) & kStatusCompleted) != 0; }

bool Sis962Io::ClearUntilReadyPaced() {
  return WaitUntil([&] { return IsReady(); }, [&] {
    // ClearStatus already pauses 5 ms, so each retry waits 10 ms in all.
    ClearStatus();
    DelayMs(kClearDelayMs);
  });
}

bool Sis962Io::StartAndWait() {
  Out(kHostControl, kStartBlock);
  DelayMs(kStartDelayMs);
  bool failed = false;
  const bool completed = WaitUntil(
      [&] {
        // One sample serves both tests. A device error ends the wait at once instead of using up
        // the bound, and `failed` then tells it from a real completion.
        const std::uint32_t status = In(kStatus);
        failed = (status & kStatusDeviceError) != 0;
        return failed || (status & kStatusCompleted) != 0;
      },
      [&] { Sleep1(); });
  return completed && !failed;
}

unsigned Sis962Io::WriteBlock(std::span<const int> values, unsigned command, unsigned count) {
  count = std::min(count, Room(values.size(), command));
  if (count == 0 || !ClearUntilReadyPaced()) return 0;
  Out(kAddress, SlaveAddress);
  Out(kCommand, command);
  Out(kBlockCount, count);
  for (unsigned k = 0; k < count; ++k) Out(kBlockData + k, static_cast<std::uint32_t>(values[command + k]));
  const bool completed = StartAndWait();
  ClearStatus();
  return completed ? count : 0;
}

unsigned Sis962Io::ReadBlock(std::span<int> buffer, unsigned command, unsigned count) {
  count = std::min(count, Room(buffer.size(), command));
  if (count == 0) return 0;
  // WriteBlock indexes its values by command, so the count must sit at index 8 of nine elements;
  // Room(9, 8) = 1 lets just that byte through.
  std::array<int, kCountCommand + 1> countBlock{};
  countBlock[kCountCommand] = static_cast<int>(count);
  if (WriteBlock(countBlock, kCountCommand, 1) != 1 || !ClearUntilReadyPaced()) return 0;
  // The start code is the same for both directions; the low address bit asks for a read.
  Out(kAddress, SlaveAddress + 1u);
  Out(kCommand, command);
  const bool completed = StartAndWait();
  if (completed)
    for (unsigned k = 0; k < count; ++k) buffer[command + k] = static_cast<int>(In(kBlockData + k));
  ClearStatus();
  return completed ? count : 0;
}

bool Sis962Io::ReadByte(unsigned&, unsigned) { return false; }
void Sis962Io::WriteByte(unsigned, unsigned) {}

}  // namespace corvane
