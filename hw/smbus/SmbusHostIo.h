#pragma once
// What the host controller classes share: register access at the controller's
// I/O base, the one-millisecond pause between polls, and the bound on every
// wait. A controller that never gets ready or never completes (a stuck bus, a
// driver that is not open) ends the wait after kWaitBoundMs of the program
// clock instead of holding the calling thread, and the operation then gives
// its failure result.

#include <cstdint>

#include "hw/channel/Channel.h"
#include "hw/channel/Clock.h"
#include "hw/smbus/I2CIo.h"

namespace corvane {

class SmbusHostIo : public I2CIo {
 public:
  using I2CIo::I2CIo;

  // Longest any one wait on the controller lasts, in milliseconds of the program clock.
  static constexpr std::int64_t kWaitBoundMs = 250;

 protected:
  // A controller register (offset from SmbusBaseAddress); 0 when the read fails.
  std::uint32_t In(std::uint32_t offset) const {
    std::uint32_t value = 0;
    ReadPortByte(At(offset), value);
    return value;
  }
  void Out(std::uint32_t offset, std::uint32_t value) const { WritePortByte(At(offset), value); }
  // The port of a controller register.
  static std::uint32_t At(std::uint32_t offset) { return SmbusBaseAddress + offset; }
  // The pause between completion polls: the thread sleeps.
  void Sleep1() const { CurrentClock().SleepMs(1); }

  // Polls `done`, running `between` after each false answer, until `done`
  // answers true (true) or the bound passes (false).
  template <class Done, class Between>
  static bool WaitUntil(Done&& done, Between&& between) {
    const std::int64_t deadline = CurrentClock().NowMs() + kWaitBoundMs;
    while (!done()) {
      if (CurrentClock().NowMs() >= deadline) return false;
      between();
    }
    return true;
  }
  // Elements of `buffer` from `command` on: the most a block transfer may touch.
  static unsigned Room(std::size_t bufferSize, unsigned command) {
    return command < bufferSize ? static_cast<unsigned>(bufferSize - command) : 0u;
  }
};

}  // namespace corvane
