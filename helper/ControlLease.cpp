/*
 * Grants one client at a time control of the board and, when that ends, hands back the writes that
 * undo it. Take stores a register snapshot; Release and ReleaseIfSilent return it for the caller
 * to perform, since nothing is written to the board here.
 */
#include "helper/ControlLease.h"

#include <algorithm>
#include <cstdio>

#include "hw/channel/Clock.h"

namespace corvane {

ControlLease::ControlLease(ControlledRegisters registers, Report report)
    : registers_(std::move(registers)), report_(std::move(report)) {}

bool ControlLease::Take(ClientId client, PortBus& board, const PortAllowList* allowed) {
  // A repeated call by the holder must not take a new snapshot, which would record its own changes
  // as the state to restore.
  if (HeldBy(client)) return true;
  if (Held()) return false;
  snapshot_ = registers_.Snapshot(board, allowed);
  holder_ = client;
  lastHeardMs_ = CurrentClock().NowMs();
  told_.clear();
  return true;
}

void ControlLease::ReportRefusal(ClientId client, std::uint32_t port, std::uint32_t value) {
  if (!report_ || std::find(told_.begin(), told_.end(), client) != told_.end()) return;
  told_.push_back(client);
  char line[200];
  std::snprintf(line, sizeof line,
                "refused a write of 0x%02X to port 0x%04X: another client controls the fans, GPIO, throttling and "
                "clock (further refusals of this client are not logged)",
                value & 0xFF, port);
  report_(line);
}

void ControlLease::Heard(ClientId client) {
  if (HeldBy(client)) lastHeardMs_ = CurrentClock().NowMs();
}

std::vector<driver::RestoreWrite> ControlLease::Release(ClientId client) {
  // Done for non-holders too: a later connection could reuse this address and would otherwise have
  // its first refusal go unlogged.
  std::erase(told_, client);
  if (!HeldBy(client)) return {};
  holder_ = nullptr;
  told_.clear();
  return std::move(snapshot_);
}

std::vector<driver::RestoreWrite> ControlLease::ReleaseIfSilent() {
  if (!Held() || CurrentClock().NowMs() - lastHeardMs_ < kSilenceMs) return {};
  if (report_) report_("the client controlling the board sent nothing for 10 s: its control ends, the board is put back");
  return Release(holder_);
}

std::optional<std::int64_t> ControlLease::MsUntilSilent() const {
  if (!Held()) return std::nullopt;
  // Last heard at 5000, this gives 3000 at 12000 and 0, not -1000, at 16000.
  return std::max<std::int64_t>(0, lastHeardMs_ + kSilenceMs - CurrentClock().NowMs());
}

}  // namespace corvane
