#include "helper/ControlLease.h"

#include <algorithm>

#include "hw/channel/Clock.h"

namespace corvane {

ControlLease::ControlLease(ControlledRegisters registers, Report report)
    : registers_(std::move(registers)), report_(std::move(report)) {}

bool ControlLease::Take(ClientId client, PortBus& board, const PortAllowList* allowed) {
  if (HeldBy(client)) return true;
  if (Held()) {
    if (report_ && std::find(told_.begin(), told_.end(), client) == told_.end()) {
      told_.push_back(client);
      report_("refused a write of a fan, GPIO, throttling or clock register: another client controls the board "
              "(further refusals of this client are not logged)");
    }
    return false;
  }
  snapshot_ = registers_.Snapshot(board, allowed);
  holder_ = client;
  lastHeardMs_ = CurrentClock().NowMs();
  told_.clear();
  return true;
}

void ControlLease::Heard(ClientId client) {
  if (HeldBy(client)) lastHeardMs_ = CurrentClock().NowMs();
}

std::vector<driver::RestoreWrite> ControlLease::Release(ClientId client) {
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

}  // namespace corvane
