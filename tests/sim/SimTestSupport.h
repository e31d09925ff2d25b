#pragma once
// Raw port traffic to a Super I/O chip on a simulated board, and the program
// clock replaced by a virtual one for the life of a test.

#include <chrono>
#include <cstdint>
#include <initializer_list>

#include "hw/channel/Clock.h"
#include "sim/Board.h"

namespace corvane::testing {

class SuperIoPorts {
 public:
  explicit SuperIoPorts(sim::Board& board) : board_(board) {}

  void Key(std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) board_.OutByte(0x2E, b);
  }
  void EnterIte() { Key({0x87, 0x01, 0x55, 0x55}); }
  void EnterWinbond() { Key({0x87, 0x87}); }
  // The exit the ITE probe writes: register 0x02 read back with bit 1 set.
  void ExitIte() {
    board_.OutByte(0x2E, 0x02);
    board_.OutByte(0x2F, static_cast<std::uint8_t>(board_.InByte(0x2F) | 0x02));
  }
  void ExitWinbond() { board_.OutByte(0x2E, 0xAA); }

  std::uint8_t Config(std::uint8_t reg) {
    board_.OutByte(0x2E, reg);
    return board_.InByte(0x2F);
  }
  void SetConfig(std::uint8_t reg, std::uint8_t value) {
    board_.OutByte(0x2E, reg);
    board_.OutByte(0x2F, value);
  }
  std::uint8_t Monitor(std::uint8_t reg) {
    board_.OutByte(0x295, reg);
    return board_.InByte(0x296);
  }
  void SetMonitor(std::uint8_t reg, std::uint8_t value) {
    board_.OutByte(0x295, reg);
    board_.OutByte(0x296, value);
  }

 private:
  sim::Board& board_;
};

// Install before the machine is made: the machine keeps the time it was made at.
class VirtualTime {
 public:
  VirtualTime() { SetCurrentClock(&clock_); }
  ~VirtualTime() { SetCurrentClock(nullptr); }
  VirtualTime(const VirtualTime&) = delete;
  VirtualTime& operator=(const VirtualTime&) = delete;
  void Run(double seconds) {
    clock_.Advance(std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(seconds)));
  }
  VirtualClock& clock() { return clock_; }

 private:
  VirtualClock clock_;
};

}  // namespace corvane::testing
