#include "helper/ClientSession.h"

namespace corvane {

bool ClientSession::ServeAttributes(std::uint32_t code, std::span<std::uint8_t> buffer) {
  if (!attributes_) return false;
  if (code == driver::kWriteAttribute) return attributes_->Serve(code, buffer);
  auto writes = driver::DecodeAttributeRestore(buffer);
  if (!writes || !attributes_->Permits(*writes)) return false;
  attributeRestore_ = std::move(*writes);
  return true;
}

bool ClientSession::Serve(std::uint32_t code, std::span<std::uint8_t> buffer) {
  if (code == driver::kWriteAttribute || code == driver::kSetAttributeRestore) return ServeAttributes(code, buffer);
  if (code != driver::kSetRestoreWrites) return requests_.Serve(code, buffer);
  auto writes = driver::DecodeRestoreWrites(buffer);
  if (!writes || !requests_.Permits(*writes)) return false;
  restore_ = std::move(*writes);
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
  if (restore_.empty()) return;
  requests_.Perform(restore_);
  if (report_)
    report_("a client closed its connection without clearing its restore list: performed its " +
            std::to_string(restore_.size()) + " writes");
  restore_.clear();
}

}  // namespace corvane
