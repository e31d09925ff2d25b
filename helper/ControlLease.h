#pragma once
// One controller at a time. The first client that writes a register steering
// the board (ControlledRegisters) holds the control lease; such writes from
// any other client are refused while it lasts, reads stay open to all. When
// the lease is granted the helper notes those registers as they are; when it
// ends (the holder's connection closes, or the holder has sent nothing for
// 10 s) they are written back, so the board returns to how it was before any
// program steered it, whatever the clients registered themselves.
// Not locked itself: the request server calls it under the board's lock.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "helper/ControlledRegisters.h"
#include "hw/channel/DriverProtocol.h"
#include "hw/channel/PortBus.h"

namespace corvane {

class PortAllowList;

// Who sends a request: one connection of the helper's socket.
using ClientId = const void*;

class ControlLease {
 public:
  // A holder silent this long loses the lease.
  static constexpr std::int64_t kSilenceMs = 10'000;
  using Report = std::function<void(const std::string& line)>;

  ControlLease(ControlledRegisters registers, Report report);

  const ControlledRegisters& Registers() const { return registers_; }

  // `client` is about to write a register that steers the board, or asks for
  // the lease: true when the lease is (now) its own. A grant first notes the
  // registers on `board`.
  bool Take(ClientId client, PortBus& board, const PortAllowList* allowed);
  // Logs a refused write of `value` to `port`, once per client and holder.
  void ReportRefusal(ClientId client, std::uint32_t port, std::uint32_t value);
  // A request of `client` arrived: its lease, if it holds it, runs on.
  void Heard(ClientId client);
  bool HeldBy(ClientId client) const { return holder_ == client && client != nullptr; }
  bool Held() const { return holder_ != nullptr; }

  // Ends the lease if `client` holds it: the writes that put the board back
  // (none when it did not hold it).
  std::vector<driver::RestoreWrite> Release(ClientId client);
  // Ends the lease if its holder has been silent for kSilenceMs.
  std::vector<driver::RestoreWrite> ReleaseIfSilent();
  // Program-clock milliseconds until ReleaseIfSilent would end the lease (0
  // when it would now); none while nobody holds it.
  std::optional<std::int64_t> MsUntilSilent() const;

 private:
  ControlledRegisters registers_;
  Report report_;
  ClientId holder_ = nullptr;
  std::int64_t lastHeardMs_ = 0;
  std::vector<driver::RestoreWrite> snapshot_;
  std::vector<ClientId> told_;  // clients whose refusal under this holder was logged
};

}  // namespace corvane
