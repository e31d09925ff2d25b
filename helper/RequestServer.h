#pragma once
// Serves the driver's six requests on a port bus, as the kernel driver did:
// decodes each buffer exactly as laid out, runs it, and writes the results back
// into the same buffer. Each request is atomic with respect to every other.

#include <cstdint>
#include <mutex>
#include <span>

#include "hw/channel/DriverTransport.h"
#include "hw/channel/PortBus.h"

namespace corvane {

// Physical memory the copy request may read: the BIOS area and nothing else.
constexpr std::uint32_t kServedMemoryStart = 0xC0000;
constexpr std::uint32_t kServedMemoryEnd = 0x100000;  // exclusive

class RequestServer final : public DriverRequestSink {
 public:
  explicit RequestServer(PortBus& ports) : ports_(ports) {}
  // False, with the buffer untouched, for an unknown code, a length that does
  // not fit the code's layout, or memory outside the served range.
  bool Serve(std::uint32_t code, std::span<std::uint8_t> buffer) override;

 private:
  bool ReadIndexed(std::span<std::uint8_t> buffer);
  bool WriteIndexed(std::span<std::uint8_t> buffer);
  bool CopyMemory(std::span<std::uint8_t> buffer);
  bool ReadPciWord(std::span<std::uint8_t> buffer);
  bool ReadPort(std::span<std::uint8_t> buffer);
  bool WritePort(std::span<std::uint8_t> buffer);

  PortBus& ports_;
  std::mutex mutex_;
};

}  // namespace corvane
