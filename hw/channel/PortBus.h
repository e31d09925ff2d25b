#pragma once
// The seam below the direct back end and the request server: port instructions
// of every width and reads of physical memory. Real x86 ports or a simulated board.

#include <cstdint>
#include <span>

namespace corvane {

class PortBus {
 public:
  virtual ~PortBus() = default;
  virtual std::uint8_t InByte(std::uint16_t port) = 0;
  virtual std::uint16_t InWord(std::uint16_t port) = 0;
  virtual std::uint32_t InDword(std::uint16_t port) = 0;
  virtual void OutByte(std::uint16_t port, std::uint8_t value) = 0;
  virtual void OutWord(std::uint16_t port, std::uint16_t value) = 0;
  virtual void OutDword(std::uint16_t port, std::uint32_t value) = 0;
  // Copies physical memory starting at `address`; false when it cannot be read.
  virtual bool ReadPhysical(std::uint32_t address, std::span<std::uint8_t> out) = 0;
};

}  // namespace corvane
