#pragma once
// Serves the driver's six requests on a port bus, as the kernel driver did:
// decodes each buffer exactly as laid out, runs it, and writes the results back
// into the same buffer. Each request is atomic with respect to every other.

#include <bitset>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "helper/PortAllowList.h"
#include "hw/channel/DriverProtocol.h"
#include "hw/channel/DriverTransport.h"
#include "hw/channel/PortBus.h"

namespace corvane {

// Physical memory the copy request may read: the BIOS area and nothing else.
constexpr std::uint32_t kServedMemoryStart = 0xC0000;
constexpr std::uint32_t kServedMemoryEnd = 0x100000;  // exclusive

class RequestServer final : public DriverRequestSink {
 public:
  // Told once per port the first time a request for it is refused.
  using RefusalReport = std::function<void(const std::string& line)>;

  // Serves every port: the program's own in-process back end.
  explicit RequestServer(PortBus& ports) : ports_(ports) {}
  // Serves only the ports `allowed` lets through; a request touching any other
  // port is refused whole, nothing done.
  RequestServer(PortBus& ports, PortAllowList allowed, RefusalReport report);

  // Also serves a batch of port accesses (helper/PortBatchServer.h).
  // False, with the buffer untouched, for an unknown code, a length that does
  // not fit the code's layout, memory outside the served range or a port the
  // allow-list refuses.
  bool Serve(std::uint32_t code, std::span<std::uint8_t> buffer) override;

  // Whether the allow-list lets every write of a restore list through
  // (refusals are reported as for requests).
  bool Permits(std::span<const driver::RestoreWrite> writes);
  // Performs a restore list in order, as one step on the board.
  void Perform(std::span<const driver::RestoreWrite> writes);

  // Requests refused for their ports since the start.
  std::uint64_t PortRefusals() const;

 private:
  bool ReadIndexed(std::span<std::uint8_t> buffer);
  bool WriteIndexed(std::span<std::uint8_t> buffer);
  bool CopyMemory(std::span<std::uint8_t> buffer);
  bool ReadPciWord(std::span<std::uint8_t> buffer);
  bool ReadPort(std::span<std::uint8_t> buffer);
  bool WritePort(std::span<std::uint8_t> buffer);
  // Checks a restore write against what the filtered registers hold in `held`, which follows it.
  bool PermitsOne(const driver::RestoreWrite& write, FilteredRegisters& held);
  // Allow-list checks; a refusal is counted and reported once per port. A
  // write is checked against `held`, which follows it when it is allowed; a
  // request commits its writes' state to held_ only when all of it is allowed.
  bool MayRead(std::uint32_t port);
  bool MayWrite(std::uint32_t port, std::uint32_t value, FilteredRegisters& held);
  bool Refuse(std::uint32_t port, const std::string& what);

  PortBus& ports_;
  std::optional<PortAllowList> allowed_;  // none: every port
  FilteredRegisters held_;                // what the filtered registers hold after the writes served
  RefusalReport report_;
  mutable std::mutex mutex_;
  std::bitset<0x10001> reported_;  // ports told about; the last bit stands for every port above 0xFFFF
  std::uint64_t refusals_ = 0;
};

}  // namespace corvane
