#include "helper/ClientSession.h"

namespace corvane {

bool ClientSession::ServeAttributes(std::uint32_t code, std::span<std::uint8_t> buffer) {
  if (!attributes_) return false;
  if (code == driver::kWriteAttribute) return HoldsOrTakesLease() && attributes_->Serve(code, buffer);
  auto writes = driver::DecodeAttributeRestore(buffer);
  if (!writes || !attributes_->Permits(*writes)) return false;
  if (!writes->empty() && !HoldsOrTakesLease()) return false;
  attributeRestore_ = std::move(*writes);
  return true;
}

// The clock generator's writes steer the bus clock: only the lease's holder
// makes them. Nothing on this bus is put back when a connection closes: the
// modes restore the clock themselves.
bool ClientSession::ServeSmbus(std::uint32_t code, std::span<std::uint8_t> buffer) {
  if (!smbus_) return false;
  if (SmbusServer::Writes(code, buffer) && smbus_->Permits(code, buffer) && !HoldsOrTakesLease()) return false;
  return smbus_->Serve(code, buffer, this);
}

bool ClientSession::Serve(std::uint32_t code, std::span<std::uint8_t> buffer) {
  if (code == driver::kSmbusTransaction || code == driver::kSmbusFunctions) return ServeSmbus(code, buffer);
  if (code == driver::kKeepControlLease) return KeepLease(buffer);
  if (code == driver::kWriteAttribute || code == driver::kSetAttributeRestore) return ServeAttributes(code, buffer);
  if (code != driver::kSetRestoreWrites) return requests_.Serve(code, buffer, this);
  auto writes = driver::DecodeRestoreWrites(buffer);
  if (!writes || !requests_.Permits(*writes, this)) return false;
  restore_ = std::move(*writes);
  return true;
}

// Fan and cap attributes steer the board as the fan registers do: only the
// control lease's holder writes them (a client takes the lease when free).
bool ClientSession::HoldsOrTakesLease() {
  const std::optional<bool> mine = requests_.KeepLease(this);
  return !mine || *mine;
}

bool ClientSession::KeepLease(std::span<std::uint8_t> buffer) {
  if (buffer.size() != driver::lease::kLength) return false;
  const std::optional<bool> mine = requests_.KeepLease(this);
  if (!mine) return false;
  driver::Put32(buffer, driver::lease::kHolder, *mine ? driver::lease::kThisClient : driver::lease::kAnotherClient);
  return true;
}

void ClientSession::Close() {
  if (!attributeRestore_.empty()) {
    attributes_->Perform(attributeRestore_);
    if (report_)
      report_("a client closed its connection without clearing its restore list: performed its " +
              std::to_string(attributeRestore_.size()) + " attribute writes");
    attributeRestore_.clear();
  }
  if (!restore_.empty()) {
    const bool performed = requests_.Perform(restore_, this);
    if (report_)
      report_(performed ? "a client closed its connection without clearing its restore list: performed its " +
                              std::to_string(restore_.size()) + " writes"
                        : "a client closed its connection without clearing its restore list; another client "
                          "controls the board now, so its writes were left undone");
    restore_.clear();
  }
  requests_.EndLease(this);
  if (smbus_) smbus_->Leave(this);
}

}  // namespace corvane
