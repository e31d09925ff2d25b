#pragma once
// Real port instructions (needs I/O privilege: root) and /dev/mem for physical memory.

#include <memory>
#include <string>

#include "hw/channel/PortBus.h"

namespace corvane {

class X86PortBus final : public PortBus {
 public:
  // Raises the I/O privilege level and opens /dev/mem. On failure returns null
  // and puts a message for the user into `error`.
  static std::unique_ptr<X86PortBus> Open(std::string& error);
  ~X86PortBus() override;

  std::uint8_t InByte(std::uint16_t port) override;
  std::uint16_t InWord(std::uint16_t port) override;
  std::uint32_t InDword(std::uint16_t port) override;
  void OutByte(std::uint16_t port, std::uint8_t value) override;
  void OutWord(std::uint16_t port, std::uint16_t value) override;
  void OutDword(std::uint16_t port, std::uint32_t value) override;
  bool ReadPhysical(std::uint32_t address, std::span<std::uint8_t> out) override;

 private:
  explicit X86PortBus(int memFd) : memFd_(memFd) {}
  int memFd_;
};

}  // namespace corvane
