/*
 * Carries out port, PCI and memory requests on one bus, one at a time under a single mutex. Port
 * accesses are decoded from the buffer and held against the allow-list, then against the control
 * lease where a write steers the board, and only then reach the hardware. Writes are judged on a
 * copy of the filtered registers' state, which replaces the shared one once the whole request has
 * passed. Restore lists are checked in advance by Permits and again, write by write, when
 * PerformLocked runs them. Private methods expect the mutex to be held already.
 */
#include "helper/RequestServer.h"

#include <cstdio>
#include <vector>

#include "helper/PortBatchServer.h"
#include "hw/channel/IOInterface.h"
#include "hw/channel/PortBatch.h"

namespace corvane {

using namespace driver;

namespace {
// The first number that is no port, and also the index of the last bit in reported_.
constexpr std::size_t kBeyondPorts = 0x10000;
}  // namespace

RequestServer::RequestServer(PortBus& ports, PortAllowList allowed, RefusalReport report,
                             std::optional<ControlledRegisters> controlled)
    : ports_(ports), allowed_(std::move(allowed)), report_(std::move(report)) {
  // Built from the member report_, since the parameter has been moved from by now.
  if (controlled) lease_.emplace(std::move(*controlled), report_);
}

bool RequestServer::Serve(std::uint32_t code, std::span<std::uint8_t> buffer) { return Serve(code, buffer, nullptr); }

namespace {
// The accesses of a batch, each served for the client that sent the batch.
class ClientSingles final : public DriverRequestSink {
 public:
  ClientSingles(RequestServer& server, ClientId client) : server_(server), client_(client) {}
  bool Serve(std::uint32_t code, std::span<std::uint8_t> buffer) override {
    return server_.Serve(code, buffer, client_);
  }

 private:
  RequestServer& server_;
  ClientId client_;
};
}  // namespace

bool RequestServer::Serve(std::uint32_t code, std::span<std::uint8_t> buffer, ClientId client) {
  // A batch is its accesses, each served here as a request of its own, so the
  // allow-list and the control lease decide each as they would alone.
  if (code == kPortBatch) {
    // The mutex is not taken here: each access locks it in its own Serve call, and a std::mutex
    // cannot be locked twice by one thread. Requests of other clients may therefore run between
    // two accesses of a batch.
    ClientSingles singles(*this, client);
    return ServePortBatch(buffer, singles);
  }
  std::lock_guard lock(mutex_);
  // Comes before the request itself, so that a lease whose holder fell silent is free for this
  // client to take with this very request.
  NoteRequestLocked(client);
  client_ = client;
  const bool served = ServeLocked(code, buffer);
  client_ = nullptr;
  return served;
}

bool RequestServer::ServeLocked(std::uint32_t code, std::span<std::uint8_t> buffer) {
  switch (code) {
    case kReadIndexed: return ReadIndexed(buffer);
    case kWriteIndexed: return WriteIndexed(buffer);
    case kCopyMemory: return CopyMemory(buffer);
    case kReadPciWord: return ReadPciWord(buffer);
    case kReadPort: return ReadPort(buffer);
    case kWritePort: return WritePort(buffer);
    default: return false;
  }
}

std::uint64_t RequestServer::PortRefusals() const {
  std::lock_guard lock(mutex_);
  return refusals_;
}

// Returns false in every case, so a check can end with it. Each refusal is counted, but only the
// first for a slot is reported; 0x12345 and 0x20000 share slot 0x10000, so the second of them is
// only counted.
bool RequestServer::Refuse(std::uint32_t port, const std::string& what) {
  ++refusals_;
  const std::size_t slot = port < kBeyondPorts ? port : kBeyondPorts;
  if (reported_.test(slot) || !report_) return false;
  reported_.set(slot);
  report_("refused " + what + " (further refusals on this port are not logged)");
  return false;
}

namespace {
std::string PortText(std::uint32_t port) {
  // Exactly large enough for any 32-bit value: 7 characters of text, up to 8 digits and the
  // closing zero.
  char text[16];
  std::snprintf(text, sizeof text, "port 0x%04X", port);
  return text;
}
}  // namespace

bool RequestServer::MayRead(std::uint32_t port) {
  if (!allowed_) return port < kBeyondPorts;
  return allowed_->MayRead(port) ||
         Refuse(port, "a read of " + PortText(port) + ": not a port the program uses on this board");
}

bool RequestServer::MayWrite(std::uint32_t port, std::uint32_t value, FilteredRegisters& held) {
  if (!allowed_) return port < kBeyondPorts;
  // Goes straight to the bus, not through MayRead, so a filter's own look at a chip is never
  // counted or reported as a client's refusal.
  const PortReader readNow = [this](std::uint16_t at) { return ports_.InByte(at); };
  if (allowed_->MayWrite(port, static_cast<std::uint8_t>(value), held, readNow)) return true;
  char what[32];
  std::snprintf(what, sizeof what, "a write of 0x%02X to ", value & 0xFF);
  return Refuse(port, what + PortText(port) +
                          (allowed_->ChecksValues(port) ? ": not a write the program makes there"
                                                        : ": not a port the program uses on this board"));
}

// Callers ask this after the allow-list has passed the whole request, because Take may hand the
// client a free lease, which a refused request must not gain. Writes that do not steer, a server
// without a lease and a null client pass at once. A refusal here is reported by the lease and does
// not add to refusals_.
bool RequestServer::MayControl(bool steers, std::uint32_t port, std::uint32_t value) {
  if (!steers || !lease_ || client_ == nullptr) return true;
  if (lease_->Take(client_, ports_, allowed_ ? &*allowed_ : nullptr)) return true;
  lease_->ReportRefusal(client_, port, value);
  return false;
}

bool RequestServer::MayControlPort(std::uint32_t port, std::uint32_t value) {
  return MayControl(lease_ && lease_->Registers().PortWrite(static_cast<std::uint16_t>(port),
                                                            static_cast<std::uint8_t>(value), ports_),
                    port, value);
}

bool RequestServer::ReadIndexed(std::span<std::uint8_t> b) {
  if (b.size() != indexed::kLength) return false;
  const std::uint32_t index = Get32(b, indexed::kIndexPort), data = Get32(b, indexed::kDataPort);
  const std::uint32_t reg = Get32(b, indexed::kRegister);
  FilteredRegisters held = held_;
  // Even a read has to pass as a write first, because selecting the register writes the index
  // port.
  if (!MayWrite(index, reg, held) || !MayRead(data) || !MayControlPort(index, reg)) return false;
  held_ = held;
  ports_.OutByte(static_cast<std::uint16_t>(index), static_cast<std::uint8_t>(reg));
  Put32(b, indexed::kReadValue, ports_.InByte(static_cast<std::uint16_t>(data)));
  return true;
}

bool RequestServer::WriteIndexed(std::span<std::uint8_t> b) {
  if (b.size() != indexed::kLength) return false;
  const std::uint32_t index = Get32(b, indexed::kIndexPort), data = Get32(b, indexed::kDataPort);
  const std::uint32_t reg = Get32(b, indexed::kRegister), value = Get32(b, indexed::kWriteValue);
  FilteredRegisters held = held_;
  // The second check sees the index the first one left in the copy, so the data write is judged as
  // if the index were already on the board.
  if (!MayWrite(index, reg, held) || !MayWrite(data, value, held)) return false;
  if (!MayControl(lease_ && lease_->Registers().IndexedWrite(
                                static_cast<std::uint16_t>(index), static_cast<std::uint16_t>(data),
                                static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(value), ports_),
                  index, reg))
    return false;
  held_ = held;
  ports_.OutByte(static_cast<std::uint16_t>(index), static_cast<std::uint8_t>(reg));
  ports_.OutByte(static_cast<std::uint16_t>(data), static_cast<std::uint8_t>(value));
  return true;
}

bool RequestServer::CopyMemory(std::span<std::uint8_t> b) {
  if (b.size() < memory::kHeaderLength) return false;
  const std::uint32_t address = Get32(b, memory::kAddress);
  const std::size_t count = Get16(b, memory::kCount);
  if (b.size() != memory::kHeaderLength + count) return false;
  // Summed in 64 bits: 0xFFFFFFFF plus a count of 2 would wrap to 1 in 32 bits and pass the test
  // against the end.
  const std::uint64_t end = static_cast<std::uint64_t>(address) + count;
  if (address < kServedMemoryStart || end > kServedMemoryEnd) return false;
  // Read into a separate buffer first, so the client's buffer stays untouched when the read fails.
  std::vector<std::uint8_t> bytes(count);
  if (!ports_.ReadPhysical(address, bytes)) return false;
  std::copy(bytes.begin(), bytes.end(), b.begin() + memory::kData);
  return true;
}

bool RequestServer::ReadPciWord(std::span<std::uint8_t> b) {
  if (b.size() != pci::kLength) return false;
  const std::uint32_t bus = Get32(b, pci::kBus), device = Get32(b, pci::kDevice), function = Get32(b, pci::kFunction);
  const std::uint32_t reg = Get32(b, pci::kRegister);
  if (allowed_ && !allowed_->MayReadPciWord(bus, device, function, reg)) {
    char what[112];
    std::snprintf(what, sizeof what,
                  "a read of PCI configuration register 0x%02X of %02x:%02x.%x: not one the program reads",
                  reg & 0xFF, bus & 0xFF, device & 0xFF, function & 0xFF);
    // All refused PCI reads share the slot of the address port, so only the first is logged,
    // whichever register it names.
    return Refuse(kPciConfigAddressPort, what);
  }
  const std::uint32_t address =
      PciConfigAddress(static_cast<std::uint8_t>(bus), static_cast<std::uint8_t>(device),
                       static_cast<std::uint8_t>(function), static_cast<std::uint8_t>(reg));
  // The data port shows four bytes at a time; register 0x42 is read two ports above its base.
  const auto dataPort = static_cast<std::uint16_t>(kPciConfigDataPort + (reg & 3));
  if (!MayRead(dataPort)) return false;
  ports_.OutDword(kPciConfigAddressPort, address);
  Put16(b, pci::kValue, ports_.InWord(dataPort));
  return true;
}

bool RequestServer::ReadPort(std::span<std::uint8_t> b) {
  if (b.size() != port::kLength) return false;
  const std::uint32_t at = Get32(b, port::kAddress);
  if (!MayRead(at)) return false;
  Put32(b, port::kReadValue, ports_.InByte(static_cast<std::uint16_t>(at)));
  return true;
}

bool RequestServer::WritePort(std::span<std::uint8_t> b) {
  if (b.size() != port::kLength) return false;
  const std::uint32_t at = Get32(b, port::kAddress), value = Get32(b, port::kWriteValue);
  FilteredRegisters held = held_;
  if (!MayWrite(at, value, held) || !MayControlPort(at, value)) return false;
  held_ = held;
  ports_.OutByte(static_cast<std::uint16_t>(at), static_cast<std::uint8_t>(value));
  return true;
}

// May leave `held` changed by the index write although the data write is refused, so callers pass
// a copy and drop it on false.
bool RequestServer::PermitsOne(const RestoreWrite& w, FilteredRegisters& held) {
  if (w.kind == restore::kIndexedWrite) return MayWrite(w.port, w.reg, held) && MayWrite(w.dataPort, w.value, held);
  return MayWrite(w.port, w.value, held);
}

bool RequestServer::Permits(std::span<const RestoreWrite> writes, ClientId client) {
  std::lock_guard lock(mutex_);
  NoteRequestLocked(client);
  FilteredRegisters held = held_;  // the list as it would run now; nothing is written yet
  // One copy runs through the whole list, so a later write is judged by what the earlier ones
  // would leave in the filtered registers.
  for (const RestoreWrite& w : writes)
    if (!PermitsOne(w, held)) return false;
  client_ = client;
  const bool steers = lease_ && lease_->Registers().AnyOf(writes, ports_);
  // A lease refusal is logged under the first write of the list, which need not be the one that
  // steers; an empty list has no first write and gives zeros.
  const bool permitted = MayControl(steers, writes.empty() ? 0 : writes.front().port,
                                    writes.empty() ? 0 : writes.front().value);
  client_ = nullptr;
  return permitted;
}

// Only tests who holds the lease: unlike Permits it neither takes it nor counts as a sign of life
// from the client. True means the lease did not stand in the way; PerformLocked may still pass
// over single writes.
bool RequestServer::Perform(std::span<const RestoreWrite> writes, ClientId client) {
  std::lock_guard lock(mutex_);
  if (lease_ && client != nullptr && !lease_->HeldBy(client) && lease_->Registers().AnyOf(writes, ports_))
    return false;
  PerformLocked(writes);
  return true;
}

std::optional<bool> RequestServer::KeepLease(ClientId client) {
  std::lock_guard lock(mutex_);
  if (!lease_ || client == nullptr) return std::nullopt;
  // A holder that was silent too long loses its lease here, with the board put back, and then
  // takes it afresh below.
  NoteRequestLocked(client);
  return lease_->Take(client, ports_, allowed_ ? &*allowed_ : nullptr);
}

void RequestServer::EndLease(ClientId client) {
  std::lock_guard lock(mutex_);
  if (lease_) PerformLocked(lease_->Release(client));
}

void RequestServer::NoteRequestLocked(ClientId client) {
  if (!lease_) return;
  // Must precede Heard, so that a holder returning too late finds its lease ended instead of
  // renewed.
  PerformLocked(lease_->ReleaseIfSilent());
  lease_->Heard(client);
}

void RequestServer::EndSilentLease() {
  std::lock_guard lock(mutex_);
  if (lease_) PerformLocked(lease_->ReleaseIfSilent());
}

std::optional<std::int64_t> RequestServer::MsUntilSilentLeaseEnds() const {
  std::lock_guard lock(mutex_);
  return lease_ ? lease_->MsUntilSilent() : std::nullopt;
}

// Asks for no lease, since it also puts the board back after one has ended.
void RequestServer::PerformLocked(std::span<const RestoreWrite> writes) {
  for (const RestoreWrite& w : writes) {
    // Checked when registered; checked again against what the registers hold now.
    FilteredRegisters held = held_;
    // A refused write is skipped, not the rest of the list, so one bad entry does not keep the
    // others from being restored. An indexed pair goes out whole or not at all.
    if (!PermitsOne(w, held)) continue;
    held_ = held;
    if (w.kind == restore::kIndexedWrite) {
      ports_.OutByte(static_cast<std::uint16_t>(w.port), static_cast<std::uint8_t>(w.reg));
      ports_.OutByte(static_cast<std::uint16_t>(w.dataPort), static_cast<std::uint8_t>(w.value));
    } else {
      ports_.OutByte(static_cast<std::uint16_t>(w.port), static_cast<std::uint8_t>(w.value));
    }
  }
}

}  // namespace corvane
