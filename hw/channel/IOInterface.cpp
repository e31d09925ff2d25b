/*
 * Reaches I/O ports, index/data registers, PCI configuration space and physical memory over one of
 * two lines: directly through DirectPorts, or, when IsNtPlatform is set, as requests on
 * DriverHandle. On the driver line a thread's ReadAhead scope holds back a list of reads until a
 * batch or another request takes them along or sends them first, and later reads are answered from
 * the values it stored. A read that no scope can answer goes out on its own. Scopes are linked per
 * thread through CurrentReadAhead, while PairWrites is shared between threads so that an indexed
 * write in one retires register values held in another. The SMBus host search runs on the same PCI
 * reads and leaves its result in SmbusBaseAddress and SmbusHostChipset.
 */
#include "hw/channel/IOInterface.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <vector>

#include "hw/channel/Channel.h"
#include "hw/channel/Clock.h"
#include "hw/channel/DriverProtocol.h"

namespace corvane {
namespace {

bool DriverOpen() { return DriverHandle != nullptr; }

// Precondition: DirectPorts is set. The callers here reach it only on the direct line, when
// IsNtPlatform is false.
PortBus& Ports() { return *DirectPorts; }

// The innermost read-ahead scope of the calling thread.
thread_local ReadAhead* CurrentReadAhead = nullptr;
// Indexed writes of every thread on the driver line, counted once served: a
// read-ahead sent before one no longer answers for its pair.
std::atomic<std::uint64_t> PairWrites{0};

// The calling thread's pending read-ahead, if any: the next request carries
// it. Only the innermost scope can be pending: a scope that begins sends what
// its outer one still holds back.
ReadAhead* PendingReadAhead() { return CurrentReadAhead && CurrentReadAhead->Pending() ? CurrentReadAhead : nullptr; }

// One driver request on a buffer laid out by the caller. Reserved words go out
// as zeros: nothing uninitialised ever leaves the process. Reads this thread
// has pending go first, on their own.
bool Request(std::uint32_t code, std::span<std::uint8_t> buffer) {
  // PerformPending sends through SendBatch, which calls DeviceIoControl itself and not Request, so
  // this does not recurse.
  if (ReadAhead* ahead = PendingReadAhead()) ahead->PerformPending();
  return DriverOpen() && DriverHandle->DeviceIoControl(code, buffer);
}

// A batch request of `steps`, served or not; the results are in the steps.
bool SendBatch(std::span<BatchStep> steps, std::size_t& performed) {
  std::vector<std::uint8_t> request = EncodePortBatch(steps);
  if (!DriverOpen() || !DriverHandle->DeviceIoControl(driver::kPortBatch, request)) return false;
  performed = GetBatchResults(request, steps);
  return true;
}

// Sends the thread's pending reads ahead at the head of `own`, as one batch.
// False, with nothing sent, when they do not fit beside it; false too when the
// batch is not served or ends inside them, and the reads ahead are then given
// up. Otherwise `own` holds its results and `performed` how many of its steps ran.
bool SendAfterPending(ReadAhead& ahead, std::span<BatchStep> own, std::size_t& performed) {
  // When the two lists together exceed one batch, the result is empty and the reads stay pending;
  // the caller's own Request then sends them first, as a separate batch.
  std::vector<BatchStep> steps = ahead.TakePendingSteps(own.size());
  if (steps.empty()) return false;
  const std::size_t lead = steps.size();
  steps.insert(steps.end(), own.begin(), own.end());
  std::size_t all = 0;
  // The driver may stop partway. With 3 reads ahead and 5 own steps, a count of 6 means the reads
  // ahead are complete and 3 own steps ran; a count of 2 means it stopped inside the reads ahead,
  // so no own step ran and the caller can still send them.
  const bool served = SendBatch(steps, all) && all >= lead;
  // Called on failure too, where it stores nothing. The reads are no longer pending by then, so
  // they are not tried a second time.
  ahead.SetResults(std::span(steps).first(lead), served);
  if (!served) return false;
  // `own` is overwritten only here, after success, so on a false return the caller still has its
  // steps as it laid them out.
  std::copy(steps.begin() + static_cast<std::ptrdiff_t>(lead), steps.end(), own.begin());
  performed = all - lead;
  return true;
}

// A port batch goes with the reads this thread has pending: one request.
bool CarryReadAhead(PortBatch& batch) {
  ReadAhead* ahead = PendingReadAhead();
  std::size_t performed = 0;
  if (!ahead || !SendAfterPending(*ahead, batch.Steps(), performed)) return false;
  batch.SetPerformed(performed);
  return true;
}

// So does a read of the pair whose registers are pending.
bool ReadWithPending(std::uint32_t indexPort, std::uint32_t dataPort, std::uint32_t index, std::uint32_t& value) {
  ReadAhead* ahead = PendingReadAhead();
  if (!ahead || !ahead->OfPair(static_cast<std::int32_t>(indexPort), static_cast<std::int32_t>(dataPort)))
    return false;
  PortBatch own;
  own.ReadIndexed(indexPort, dataPort, index);
  std::size_t performed = 0;
  // If the batch ended before the own read, the values read ahead are already stored and only this
  // register is asked for again, by the single request in ReadIndexedPair.
  if (!SendAfterPending(*ahead, own.Steps(), performed) || performed != 1) return false;
  value = own.Value(0);
  return true;
}

// One register behind an index/data pair, as one indivisible step on either line.
bool ReadIndexedPair(std::uint32_t indexPort, std::uint32_t dataPort, std::uint32_t index, std::uint32_t& value) {
  if (!IsNtPlatform) {
    // The index port keeps its last selection, so another thread writing it between these two
    // accesses would make the data port answer for the wrong register. The driver line needs no
    // lock here because index and data travel in one request.
    std::lock_guard pair(DirectPairLock);
    Ports().OutByte(static_cast<std::uint16_t>(indexPort), static_cast<std::uint8_t>(index));
    value = Ports().InByte(static_cast<std::uint16_t>(dataPort));
    return true;
  }
  if (ReadWithPending(indexPort, dataPort, index, value)) return true;
  std::array<std::uint8_t, driver::indexed::kLength> buffer{};
  driver::Put32(buffer, driver::indexed::kIndexPort, indexPort);
  driver::Put32(buffer, driver::indexed::kDataPort, dataPort);
  driver::Put32(buffer, driver::indexed::kRegister, index);
  if (!Request(driver::kReadIndexed, buffer)) return false;
  value = driver::Get32(buffer, driver::indexed::kReadValue) & 0xFF;
  return true;
}

}  // namespace

bool IOInterface::ReadPortByte(std::uint32_t port, std::uint32_t& value) const {
  // Asking the scope may itself send the pending reads, when this port is among them. On the
  // direct line scopes hold no values, so the port is read below.
  if (CurrentReadAhead) {
    if (const auto ahead = CurrentReadAhead->Port(port)) {
      value = *ahead;
      return true;
    }
  }
  if (!IsNtPlatform) {
    value = Ports().InByte(static_cast<std::uint16_t>(port));
    return true;
  }
  std::array<std::uint8_t, driver::port::kLength> buffer{};
  driver::Put32(buffer, driver::port::kAddress, port);
  if (!Request(driver::kReadPort, buffer)) return false;
  value = driver::Get32(buffer, driver::port::kReadValue) & 0xFF;
  return true;
}

bool IOInterface::WritePortByte(std::uint32_t port, std::uint32_t value) const {
  // This must come before the request: Request first sends what is pending, and a read of this
  // port still in the list would run ahead of the write and leave its old value stored.
  if (CurrentReadAhead) CurrentReadAhead->ForgetPort(port);
  if (!IsNtPlatform) {
    Ports().OutByte(static_cast<std::uint16_t>(port), static_cast<std::uint8_t>(value));
    return true;
  }
  std::array<std::uint8_t, driver::port::kLength> buffer{};
  driver::Put32(buffer, driver::port::kAddress, port);
  driver::Put32(buffer, driver::port::kWriteValue, value);
  return Request(driver::kWritePort, buffer);
}

// A result of 0 can mean either a failed request or a register that holds 0; the caller cannot
// tell them apart.
std::uint16_t IOInterface::ReadPciConfigWord(std::uint8_t bus, std::uint8_t device,
                                             std::uint8_t function, std::uint8_t reg) const {
  if (!IsNtPlatform) return ReadPciConfigWordDirect(bus, device, function, reg);
  std::array<std::uint8_t, driver::pci::kLength> buffer{};
  driver::Put32(buffer, driver::pci::kBus, bus);
  driver::Put32(buffer, driver::pci::kDevice, device);
  driver::Put32(buffer, driver::pci::kFunction, function);
  driver::Put32(buffer, driver::pci::kRegister, reg);
  if (!Request(driver::kReadPciWord, buffer)) return 0;
  return driver::Get16(buffer, driver::pci::kValue);
}

bool IOInterface::GetBiosModel(std::uint32_t physicalAddress, char* buffer, int length) const {
  // For a length of 16, 15 bytes are copied and buffer[15] is left alone; a length of 1 or less
  // copies nothing.
  const std::size_t wanted = length > 1 ? static_cast<std::size_t>(length - 1) : 0;
  if (!IsNtPlatform) {
    std::vector<std::uint8_t> bytes(wanted);
    if (Ports().ReadPhysical(physicalAddress, bytes) && wanted > 0)
      std::memcpy(buffer, bytes.data(), wanted);
    return true;
  }
  // The request asks for `length` bytes; only the first length - 1 are kept.
  std::vector<std::uint8_t> bytes(static_cast<std::uint16_t>(length > 0 ? length : 0));
  if (!ReadPhysicalMemory(physicalAddress, bytes)) return false;
  // The two sizes differ by design: a length of 16 requests 16 bytes and keeps 15. Taking the
  // smaller one keeps the copy inside `bytes` when its 16-bit size is below `wanted`.
  if (wanted > 0) std::memcpy(buffer, bytes.data(), std::min(wanted, bytes.size()));
  return true;
}

// On the driver line the request's count field has 16 bits, hence the limit of 0xFFFF bytes. The
// reply comes back in the request's own buffer, behind the header, and is copied out only after
// success, which leaves `bytes` unchanged on failure.
bool IOInterface::ReadPhysicalMemory(std::uint32_t physicalAddress, std::span<std::uint8_t> bytes) const {
  if (!IsNtPlatform) return Ports().ReadPhysical(physicalAddress, bytes);
  if (!DriverOpen() || bytes.size() > 0xFFFF) return false;
  std::vector<std::uint8_t> request(driver::memory::kHeaderLength + bytes.size());
  driver::Put32(request, driver::memory::kAddress, physicalAddress);
  driver::Put16(request, driver::memory::kCount, static_cast<std::uint16_t>(bytes.size()));
  if (!Request(driver::kCopyMemory, request)) return false;
  std::copy_n(request.begin() + driver::memory::kData, bytes.size(), bytes.begin());
  return true;
}

bool IOInterface::SetRestoreWrites(std::span<const driver::RestoreWrite> writes) const {
  if (!IsNtPlatform) return false;
  std::vector<std::uint8_t> buffer = driver::EncodeRestoreWrites(writes);
  return Request(driver::kSetRestoreWrites, buffer);
}

// Tries up to three ways in order: together with the thread's pending reads, as a batch of its
// own, then step by step. A batch that was served but stopped early is not continued step by step;
// its count is handed to SetPerformed as it is.
void IOInterface::RunPortBatch(PortBatch& batch) const {
  std::span<BatchStep> steps = batch.Steps();
  if (steps.empty()) return;
  if (IsNtPlatform && CarryReadAhead(batch)) return;
  if (IsNtPlatform) {
    std::vector<std::uint8_t> request = EncodePortBatch(steps);
    if (Request(driver::kPortBatch, request)) {
      batch.SetPerformed(GetBatchResults(request, steps));
      return;
    }
  }
  const PortSteps oneByOne{
      [this](std::uint32_t port, std::uint32_t& value) {
        // ReadPortByte leaves the value untouched when it fails, so it is zeroed first. The step
        // reports success regardless, so one failed access does not end the batch.
        value = 0;
        ReadPortByte(port, value);
        return true;
      },
      [this](std::uint32_t port, std::uint32_t value) {
        WritePortByte(port, value);
        return true;
      },
      [this](std::uint32_t ms) { DelayMs(ms); },
      [](std::uint32_t indexPort, std::uint32_t dataPort, std::uint32_t reg, std::uint32_t& value) {
        // Goes through ReadIndexedPair, so the index write and the data read stay one indivisible
        // step here as well.
        value = 0;
        ReadIndexedPair(indexPort, dataPort, reg, value);
        return true;
      }};
  batch.SetPerformed(PerformSteps(steps, oneByOne).value_or(0));
}

// A request that fails counts as no lease, and any holder other than kAnotherClient counts as this
// program.
ControlLeaseState IOInterface::KeepControlLease() const {
  if (!IsNtPlatform) return ControlLeaseState::kNoLease;
  std::array<std::uint8_t, driver::lease::kLength> buffer{};
  if (!Request(driver::kKeepControlLease, buffer)) return ControlLeaseState::kNoLease;
  return driver::Get32(buffer, driver::lease::kHolder) == driver::lease::kAnotherClient
             ? ControlLeaseState::kAnotherProgram
             : ControlLeaseState::kThisProgram;
}

void IOInterface::DelayMs(std::uint32_t ms) const { CurrentClock().SleepMs(ms); }

// The caller must hold DirectPairLock until it has read the data port: the address and data ports
// form a pair just as a chip's index and data ports do. Both callers below do so.
void IOInterface::SelectPciConfigAddress(std::uint8_t bus, std::uint8_t device,
                                         std::uint8_t function, std::uint8_t reg) {
  Ports().OutDword(kPciConfigAddressPort, PciConfigAddress(bus, device, function, reg));
}

std::uint16_t IOInterface::ReadPciConfigWordDirect(std::uint8_t bus, std::uint8_t device,
                                                   std::uint8_t function, std::uint8_t reg) {
  std::lock_guard pair(DirectPairLock);
  SelectPciConfigAddress(bus, device, function, reg);
  // The address selects a whole dword, so the low two bits of `reg` move the data port instead.
  // For reg 0xD2 the address carries 0xD0 and the word is read from 0xCFC + 2 = 0xCFE.
  return Ports().InWord(static_cast<std::uint16_t>(kPciConfigDataPort + (reg & 3)));
}

// Builds the dword from two word reads under one address selection, so the lock covers both. For
// register 0 of an ICH5, low is 0x8086 and high is 0x24D3, which gives 0x24D38086. `reg` is
// expected to be a multiple of 4; the callers here pass 0x00 and 0x54.
std::uint32_t IOInterface::ReadPciConfigDwordDirect(std::uint8_t bus, std::uint8_t device,
                                                    std::uint8_t function, std::uint8_t reg) {
  std::lock_guard pair(DirectPairLock);
  SelectPciConfigAddress(bus, device, function, reg);
  const std::uint32_t low = Ports().InWord(static_cast<std::uint16_t>(kPciConfigDataPort + (reg & 3)));
  const std::uint32_t high = Ports().InWord(static_cast<std::uint16_t>(kPciConfigDataPort + 2 + (reg & 3)));
  return high << 16 | low;
}

namespace {

// One supported controller. Rows that share a device and function must stay adjacent and have the
// same vendor: IdentifySmbusHost compares a row only with the one before it and checks the vendor
// once per location.
struct SmbusHostRow {
  std::uint8_t device, function;
  std::uint16_t vendorId, deviceId;
  std::int16_t code;
  // Set when only the direct scan in DetectSmbusHost may match the row; IdentifySmbusHost passes
  // over it.
  bool directOnly;
  // Base register, or 0 for a fixed base.
  std::uint8_t baseRegister;
  // Used as it stands when baseRegister is 0, as in the kSis962 row; the other rows leave it 0.
  std::uint16_t fixedBase;
};

constexpr std::uint16_t kIntel = 0x8086, kVia = 0x1106, kNvidia = 0x10DE, kSis = 0x1039;
constexpr std::uint8_t kPciVendorId = 0x00, kPciDeviceId = 0x02;
constexpr std::uint16_t kSisSmbusBase = 0x10C0;

// Tried in this order; all on bus 0. ICH9's SMBus controller keeps the ICH5's
// registers and base register, so it is driven as one.
constexpr std::array<SmbusHostRow, 10> kSmbusHosts{{
    {31, 3, kIntel, 0x24D3, smbus_host::kIntelIch5, false, 0x20, 0},
    {31, 3, kIntel, 0x2930, smbus_host::kIntelIch5, false, 0x20, 0},
    {31, 3, kIntel, 0x24C3, smbus_host::kIntelIch4, false, 0x20, 0},
    {31, 3, kIntel, 0x2443, smbus_host::kIntelIch2, false, 0x20, 0},
    {17, 0, kVia, 0x3147, smbus_host::kViaVt8233A, false, 0xD0, 0},
    {17, 0, kVia, 0x3177, smbus_host::kViaVt8235, false, 0xD0, 0},
    {17, 0, kVia, 0x3227, smbus_host::kViaVt8237, false, 0xD0, 0},
    {1, 1, kNvidia, 0x0064, smbus_host::kNvidia0064, true, 0x54, 0},
    {1, 1, kNvidia, 0x00D4, smbus_host::kNvidia00D4, false, 0x54, 0},
    {2, 0, kSis, 0x0008, smbus_host::kSis962, false, 0, kSisSmbusBase},
}};

}  // namespace

// Finds the first location with the expected vendor, then looks up its device ID among the rows
// for that location. With 0x8086 at device 31 function 3 and device ID 0x24C3, the code is
// kIntelIch4 and the base comes from register 0x20. `found` is written only on success.
bool IdentifySmbusHost(const PciWordReader& readPciWord, SmbusHostIdentity& found) {
  const SmbusHostRow* previous = nullptr;
  for (const SmbusHostRow& row : kSmbusHosts) {
    const bool sameLocation = previous && previous->device == row.device && previous->function == row.function;
    previous = &row;
    if (sameLocation) continue;  // each location is asked once
    // A different vendor moves the search on to the next location, and so does the 0 that a failed
    // ReadPciConfigWord returns.
    if (readPciWord(0, row.device, row.function, kPciVendorId) != row.vendorId) continue;
    const std::uint16_t deviceId = readPciWord(0, row.device, row.function, kPciDeviceId);
    for (const SmbusHostRow& candidate : kSmbusHosts) {
      if (!candidate.directOnly && candidate.device == row.device && candidate.function == row.function &&
          candidate.deviceId == deviceId) {
        // Bit 0 of the base register is not part of the address and is cleared: a register reading
        // 0x0501 gives base 0x0500. A fixed base skips this.
        std::uint16_t base = candidate.fixedBase;
        if (candidate.baseRegister != 0)
          base = static_cast<std::uint16_t>(readPciWord(0, row.device, row.function, candidate.baseRegister) & 0xFFFE);
        found = {candidate.code, base, candidate.device, candidate.function};
        return true;
      }
    }
    // The vendor matched but the device is not a usable row, so the search ends here and later
    // locations are not asked.
    return false;
  }
  return false;
}

// A nonzero SmbusHostChipset marks the search as done. A failure is not remembered, so the next
// call searches again.
bool IOInterface::DetectSmbusHost() const {
  if (SmbusHostChipset != 0) return true;
  if (IsNtPlatform && !DriverOpen()) return false;

  if (IsNtPlatform) {
    SmbusHostIdentity identity;
    const bool known = IdentifySmbusHost(
        [this](std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint8_t reg) {
          return ReadPciConfigWord(bus, device, function, reg);
        },
        identity);
    if (!known) return false;
    // The base is stored before the code because the code is what later calls take as the sign
    // that both are set.
    SmbusBaseAddress = identity.base;
    SmbusHostChipset = identity.code;
    return true;
  }

  const SmbusHostRow* found = nullptr;
  for (const SmbusHostRow& row : kSmbusHosts) {
    // Vendor and device ID as they appear in the dword at register 0: vendor 0x10DE with device
    // 0x0064 gives 0x006410DE. Each row is compared in full, so unlike IdentifySmbusHost an
    // unknown device at one location does not stop the scan, and rows marked directOnly take part.
    const std::uint32_t identity = static_cast<std::uint32_t>(row.deviceId) << 16 | row.vendorId;
    if (ReadPciConfigDwordDirect(0, row.device, row.function, kPciVendorId) == identity) {
      found = &row;
      break;
    }
  }
  if (!found) return false;

  std::uint16_t base = found->fixedBase;
  // The NVIDIA rows read their base as a dword and keep its low 16 bits; the others read a word.
  // Both then have bit 0 cleared.
  if (found->baseRegister != 0) {
    if (found->vendorId == kNvidia)
      base = static_cast<std::uint16_t>(ReadPciConfigDwordDirect(0, found->device, found->function, found->baseRegister));
    else
      base = ReadPciConfigWordDirect(0, found->device, found->function, found->baseRegister);
    base &= 0xFFFE;
  }
  SmbusBaseAddress = base;
  SmbusHostChipset = found->code;
  return true;
}

// Asks the thread's scopes first, which may send the pending reads if this register is among them,
// and otherwise reads the pair itself.
bool ISAIo::ReadIndexedRegister(std::uint32_t index, std::uint32_t& value) const {
  if (CurrentReadAhead) {
    if (const auto ahead = CurrentReadAhead->Register(IndexPort, DataPort, index)) {
      value = *ahead;
      return true;
    }
  }
  return ReadIndexedPair(static_cast<std::uint32_t>(IndexPort), static_cast<std::uint32_t>(DataPort), index, value);
}

bool ISAIo::WriteIndexedRegister(std::uint32_t index, std::uint32_t value) const {
  // Done before the write for the same reason as in WritePortByte: Request sends pending reads
  // first, and this pair's registers would be read just before the write changes them.
  if (CurrentReadAhead) CurrentReadAhead->ForgetPair(IndexPort, DataPort);
  if (!IsNtPlatform) {
    std::lock_guard pair(DirectPairLock);
    Ports().OutByte(static_cast<std::uint16_t>(IndexPort), static_cast<std::uint8_t>(index));
    Ports().OutByte(static_cast<std::uint16_t>(DataPort), static_cast<std::uint8_t>(value));
    return true;
  }
  std::array<std::uint8_t, driver::indexed::kLength> buffer{};
  driver::Put32(buffer, driver::indexed::kIndexPort, static_cast<std::uint32_t>(IndexPort));
  driver::Put32(buffer, driver::indexed::kDataPort, static_cast<std::uint32_t>(DataPort));
  driver::Put32(buffer, driver::indexed::kRegister, index);
  driver::Put32(buffer, driver::indexed::kWriteValue, value);
  const bool written = Request(driver::kWriteIndexed, buffer);
  // Counted once done: a read ahead sent before it was served no longer answers.
  PairWrites.fetch_add(1);
  return written;
}

ReadAhead::ReadAhead(const ISAIo* pair, std::span<const std::uint32_t> registers,
                     std::span<const std::uint32_t> ports)
    : outer_(CurrentReadAhead) {
  // This has to run while the outer scope is still the current one. PendingReadAhead looks only at
  // the innermost scope, so reads left in the outer one would no longer be carried by a request.
  if (ReadAhead* outer = PendingReadAhead()) outer->PerformPending();
  CurrentReadAhead = this;
  if (pair) {
    indexPort_ = pair->IndexPort;
    dataPort_ = pair->DataPort;
    registers_.assign(registers.begin(), registers.end());
  }
  ports_.assign(ports.begin(), ports.end());
  // Sorting allows the binary searches in Register and Port, and removing duplicates keeps one
  // batch step per entry: {0x29, 0x20, 0x29} becomes {0x20, 0x29}.
  for (auto* wanted : {&registers_, &ports_}) {
    std::sort(wanted->begin(), wanted->end());
    wanted->erase(std::unique(wanted->begin(), wanted->end()), wanted->end());
  }
  const std::size_t count = registers_.size() + ports_.size();
  // On the direct line, with nothing wanted, or with more than one batch can hold, the scope stays
  // idle and reads go out one by one.
  pending_ = IsNtPlatform && count > 0 && count <= driver::batch::kMaxSteps;
}

// Reads still pending at this point are never sent, as nothing needed them. The scope must end on
// the thread that began it, because CurrentReadAhead is per thread.
ReadAhead::~ReadAhead() { CurrentReadAhead = outer_; }

// Lays out registers first and then ports, both in sorted order; SetResults relies on that order
// to match values to entries. When the steps do not fit beside `room` others, pending_ stays set
// so they can still go on their own.
std::vector<BatchStep> ReadAhead::TakePendingSteps(std::size_t room) {
  if (!pending_ || registers_.size() + ports_.size() + room > driver::batch::kMaxSteps) return {};
  pending_ = false;
  PortBatch batch;
  for (const std::uint32_t reg : registers_)
    batch.ReadIndexed(static_cast<std::uint32_t>(indexPort_), static_cast<std::uint32_t>(dataPort_), reg);
  for (const std::uint32_t port : ports_) batch.Read(port);
  // Taken before the batch is sent. A write by another thread that is counted while the batch is
  // under way then makes the counts differ, and Register drops the values; a count taken after the
  // reply would miss that write.
  pairWritesSeen_ = PairWrites.load();
  const std::span<BatchStep> steps = batch.Steps();
  return {steps.begin(), steps.end()};
}

// Matches by position: with registers {0x20, 0x29} and one port, steps 0 and 1 are the registers
// and step 2 is the port. When the batch was not served nothing is stored, so reads fall back to
// single requests.
void ReadAhead::SetResults(std::span<const BatchStep> steps, bool served) {
  if (!served || steps.size() != registers_.size() + ports_.size()) return;
  for (std::size_t i = 0; i < registers_.size(); ++i) registerValues_.emplace_back(registers_[i], steps[i].value & 0xFF);
  for (std::size_t i = 0; i < ports_.size(); ++i)
    portValues_.emplace_back(ports_[i], steps[registers_.size() + i].value & 0xFF);
}

// Passes no steps of its own, and the constructor has already limited the list to one batch, so it
// fits. The result is not needed: after a failure the scope simply holds no values.
void ReadAhead::PerformPending() {
  std::size_t performed = 0;
  SendAfterPending(*this, {}, performed);
}

// Looks in this scope first and then outwards. Only the innermost scope can still send reads; an
// outer one answers from what it has stored, after the same check against PairWrites.
std::optional<std::uint32_t> ReadAhead::Register(std::int32_t indexPort, std::int32_t dataPort, std::uint32_t reg) {
  if (indexPort == indexPort_ && dataPort == dataPort_) {
    if (pending_ && std::binary_search(registers_.begin(), registers_.end(), reg)) PerformPending();
    // Another thread wrote to an index/data pair since: a duty may have changed.
    if (!registerValues_.empty() && PairWrites.load() != pairWritesSeen_) registerValues_.clear();
    for (const auto& [at, value] : registerValues_)
      if (at == reg) return value;
  }
  return outer_ ? outer_->Register(indexPort, dataPort, reg) : std::nullopt;
}

// Unlike register values, port values are not checked against PairWrites, so only this thread's
// own writes to the port through ForgetPort drop them.
std::optional<std::uint32_t> ReadAhead::Port(std::uint32_t port) {
  if (pending_ && std::binary_search(ports_.begin(), ports_.end(), port)) PerformPending();
  for (const auto& [at, value] : portValues_)
    if (at == port) return value;
  return outer_ ? outer_->Port(port) : std::nullopt;
}

void ReadAhead::ForgetPair(std::int32_t indexPort, std::int32_t dataPort) {
  if (indexPort == indexPort_ && dataPort == dataPort_) {
    registerValues_.clear();
    // Reads not yet sent are taken off the list as well. The scope stays pending for its ports,
    // and the registers of this pair are read singly from now on.
    if (pending_) registers_.clear();
  }
  // Outer scopes must forget too, since Register falls through to them and would otherwise return
  // a value from before the write.
  if (outer_) outer_->ForgetPair(indexPort, dataPort);
}

// Removes both the stored value and the unsent read of this port, in this scope and the outer
// ones; other ports keep theirs.
void ReadAhead::ForgetPort(std::uint32_t port) {
  std::erase_if(portValues_, [port](const auto& entry) { return entry.first == port; });
  if (pending_) std::erase(ports_, port);
  if (outer_) outer_->ForgetPort(port);
}

}  // namespace corvane
