#pragma once
// Serves the driver's six requests on a port bus, as the kernel driver did:
// decodes each buffer exactly as laid out, runs it, and writes the results back
// into the same buffer. Each request is atomic with respect to every other.

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "helper/ControlLease.h"
#include "helper/PortAllowList.h"
#include "hw/channel/DriverProtocol.h"
#include "hw/channel/DriverTransport.h"
#include "hw/channel/PortBus.h"

namespace corvane {

namespace sim {
class Board;
}

// Physical memory the copy request may read: the BIOS area and nothing else.
constexpr std::uint32_t kServedMemoryStart = 0xC0000;
constexpr std::uint32_t kServedMemoryEnd = 0x100000;  // exclusive

class RequestServer final : public DriverRequestSink {
 public:
  // Told once per port the first time a request for it is refused.
  using RefusalReport = std::function<void(const std::string& line)>;

  // Serves only the ports `allowed` lets through; a request touching any other
  // port is refused whole, nothing done. With `controlled`, writes of those
  // registers from a client need the control lease.
  RequestServer(PortBus& ports, PortAllowList allowed, RefusalReport report,
                std::optional<ControlledRegisters> controlled = std::nullopt);

  // Also serves a batch of port accesses (helper/PortBatchServer.h).
  // False, with the buffer untouched, for an unknown code, a length that does
  // not fit the code's layout, memory outside the served range or a port the
  // allow-list refuses. Served for no client in particular: no lease applies.
  bool Serve(std::uint32_t code, std::span<std::uint8_t> buffer) override;
  // The same for `client`: also false when the request writes a controlled
  // register while another client holds the lease; such a write takes the
  // lease when nobody holds it. Every request of the holder keeps its lease.
  bool Serve(std::uint32_t code, std::span<std::uint8_t> buffer, ClientId client);

  // Whether every write of a restore list of `client` may be done: the
  // allow-list lets it through (refusals reported as for requests), and a list
  // with controlled registers takes or needs the lease as a request would.
  bool Permits(std::span<const driver::RestoreWrite> writes, ClientId client = nullptr);
  // Performs a restore list in order, as one step on the board. A list of
  // `client` with controlled registers only while it holds the lease: false,
  // nothing done, once its lease has passed to another client.
  bool Perform(std::span<const driver::RestoreWrite> writes, ClientId client = nullptr);

  // Takes the lease for `client` when nobody holds it, or keeps it: true when
  // it is the client's, false when another client holds it; none without a lease.
  std::optional<bool> KeepLease(ClientId client);
  // `client` is gone: if it held the lease, the board is put back.
  void EndLease(ClientId client);
  // Ends the lease of a holder silent for too long, putting the board back.
  void EndSilentLease();
  // Program-clock milliseconds until EndSilentLease would end the lease; none
  // while nobody holds it (or the server keeps no lease).
  std::optional<std::int64_t> MsUntilSilentLeaseEnds() const;

  // Requests refused for their ports since the start.
  std::uint64_t PortRefusals() const;

 private:
  // Serves every port: a simulated board's only (helper/EveryPort.h).
  explicit RequestServer(PortBus& ports) : ports_(ports) {}
  friend std::unique_ptr<RequestServer> ServeEveryPort(sim::Board& board);

  bool ReadIndexed(std::span<std::uint8_t> buffer);
  bool WriteIndexed(std::span<std::uint8_t> buffer);
  bool CopyMemory(std::span<std::uint8_t> buffer);
  bool ReadPciWord(std::span<std::uint8_t> buffer);
  bool ReadPort(std::span<std::uint8_t> buffer);
  bool WritePort(std::span<std::uint8_t> buffer);
  bool ServeLocked(std::uint32_t code, std::span<std::uint8_t> buffer);
  // A request of `client` came: a silent holder's lease ends, the client's runs on.
  void NoteRequestLocked(ClientId client);
  // Checks a restore write against what the filtered registers hold in `held`, which follows it.
  bool PermitsOne(const driver::RestoreWrite& write, FilteredRegisters& held);
  void PerformLocked(std::span<const driver::RestoreWrite> writes);
  // The lease check for a write that `steers` the board, for the client served
  // now; a refusal is logged as the write of `value` to `port`.
  bool MayControl(bool steers, std::uint32_t port, std::uint32_t value);
  bool MayControlPort(std::uint32_t port, std::uint32_t value);
  // Allow-list checks; a refusal is counted and reported once per port. A
  // write is checked against `held`, which follows it when it is allowed; a
  // request commits its writes' state to held_ only when all of it is allowed.
  bool MayRead(std::uint32_t port);
  bool MayWrite(std::uint32_t port, std::uint32_t value, FilteredRegisters& held);
  bool Refuse(std::uint32_t port, const std::string& what);

  PortBus& ports_;
  std::optional<PortAllowList> allowed_;  // none: every port
  FilteredRegisters held_;                // what the filtered registers hold after the writes served
  std::optional<ControlLease> lease_;      // none: no lease, writes open to all
  ClientId client_ = nullptr;              // whose request is served now
  RefusalReport report_;
  mutable std::mutex mutex_;
  std::bitset<0x10001> reported_;  // ports told about; the last bit stands for every port above 0xFFFF
  std::uint64_t refusals_ = 0;
};

}  // namespace corvane
