/*
 * Passes attribute writes to the driver channel, either to be done at once or as a list the server
 * holds for later. Each owner's held list sits in one map under one mutex. Changing a list
 * re-encodes and sends the lists of all owners as a single request.
 */
#include "hw/kernel/AttributeWrites.h"

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hw/channel/Channel.h"

namespace corvane {

bool WriteKernelAttribute(std::string_view relative, std::uint32_t value) {
  std::array<std::uint8_t, driver::attribute::kEntryLength> entry{};
  if (!DriverHandle || !driver::EncodeAttributeWrite({std::string(relative), value}, entry)) return false;
  return DriverHandle->DeviceIoControl(driver::kWriteAttribute, entry);
}

namespace {
// The server keeps one list a connection: the fans' and the caps' travel together.
std::mutex restoreMutex;
std::map<const void*, std::vector<driver::AttributeWrite>> restoreLists;
}  // namespace

void ForgetKernelRestoreWrites(const void* owner) {
  std::lock_guard lock(restoreMutex);
  restoreLists.erase(owner);
}

bool SetKernelRestoreWrites(const void* owner, std::span<const driver::AttributeWrite> writes) {
  std::lock_guard lock(restoreMutex);
  // The change is made on a copy that replaces restoreLists only after the request succeeds. The
  // lock stays held throughout, so two owners cannot each send a merge that lacks the other's
  // change.
  std::map<const void*, std::vector<driver::AttributeWrite>> next = restoreLists;
  if (writes.empty())
    next.erase(owner);
  else
    next[owner].assign(writes.begin(), writes.end());
  std::vector<driver::AttributeWrite> all;
  for (const auto& [who, list] : next) all.insert(all.end(), list.begin(), list.end());
  std::optional<std::vector<std::uint8_t>> buffer = driver::EncodeAttributeRestore(all);
  if (!DriverHandle || !buffer || !DriverHandle->DeviceIoControl(driver::kSetAttributeRestore, *buffer)) return false;
  restoreLists = std::move(next);
  return true;
}

}  // namespace corvane
