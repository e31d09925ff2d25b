#pragma once
// Counts the driver requests that pass through a transport, by the thread that
// made them and by what they touch, for measuring what the program asks of the
// board. A thread's requests come in bursts, one per cycle of the thread, with
// its sleep between them: a request that comes more than a gap after the
// thread's previous one starts a new burst.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "hw/channel/Clock.h"
#include "hw/channel/DriverTransport.h"

namespace corvane {

class CountingTransport final : public DriverTransport {
 public:
  static constexpr Nanos kDefaultBurstGap = std::chrono::milliseconds(300);

  explicit CountingTransport(std::unique_ptr<DriverTransport> inner, Nanos burstGap = kDefaultBurstGap);

  bool DeviceIoControl(std::uint32_t code, std::span<std::uint8_t> buffer) override;

  // One section per thread (by its name): its bursts, then one line per kind
  // of request with its count and its count per burst.
  std::string Report() const;

  // What one request touches, as the report names it, e.g.
  // "indexed read 0x295/0x296 register 0x29".
  static std::string Describe(std::uint32_t code, std::span<const std::uint8_t> buffer);

 private:
  struct ThreadCounts {
    std::uint64_t bursts = 0;
    Nanos last{0};
    std::map<std::string, std::uint64_t> requests;
  };

  std::unique_ptr<DriverTransport> inner_;
  Nanos burstGap_;
  mutable std::mutex mutex_;
  std::map<std::string, ThreadCounts> threads_;
};

}  // namespace corvane
