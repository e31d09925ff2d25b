#pragma once
// The primitives through which every chip register is reached. They act on the
// process-wide channel state (Channel.h) and keep no state of their own, so they
// may be called from any thread. None of them takes BusLock.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "hw/channel/DriverProtocol.h"
#include "hw/channel/PortBatch.h"

namespace corvane {

// SMBus host controllers that DetectSmbusHost recognises.
namespace smbus_host {
constexpr std::int16_t kIntelIch2 = 101, kIntelIch4 = 102, kIntelIch5 = 103;
constexpr std::int16_t kViaVt8233A = 301, kViaVt8235 = 302, kViaVt8237 = 303;
constexpr std::int16_t kSis962 = 501;
constexpr std::int16_t kNvidia0064 = 901, kNvidia00D4 = 902;
}  // namespace smbus_host

// The SMBus host controller DetectSmbusHost settles on, and where it sits.
struct SmbusHostIdentity {
  std::int16_t code = 0;
  std::uint16_t base = 0;
  std::uint8_t device = 0, function = 0;  // on bus 0
};
using PciWordReader =
    std::function<std::uint16_t(std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint8_t reg)>;
// The driver line's identification over any reader of PCI configuration words:
// the first location whose vendor answers decides. False when no supported
// controller is found there. The helper uses it to learn the same base.
bool IdentifySmbusHost(const PciWordReader& readPciWord, SmbusHostIdentity& found);

// Who may steer the board, as the helper's control lease says.
enum class ControlLeaseState {
  kNoLease,         // the channel has none (in-process, direct, or no helper answering)
  kThisProgram,     // taken or kept for this program
  kAnotherProgram,  // another program steers the board: read only
};

class IOInterface {
 public:
  // One byte from an I/O port into the low 8 bits of `value`; `value` is left
  // untouched when the request fails.
  bool ReadPortByte(std::uint32_t port, std::uint32_t& value) const;
  // The low byte of `value` to an I/O port (the whole word travels in the request).
  bool WritePortByte(std::uint32_t port, std::uint32_t value) const;
  // A 16-bit PCI configuration register; 0 when the request fails.
  std::uint16_t ReadPciConfigWord(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                                  std::uint8_t reg) const;
  // Copies length - 1 bytes of physical memory into `buffer`, never touching its
  // last byte, so a zeroed buffer always ends in a NUL. Unchanged on failure.
  bool GetBiosModel(std::uint32_t physicalAddress, char* buffer, int length) const;
  // Fills `bytes` (at most 65535 of them) from physical memory, every byte of
  // it. False, with `bytes` unchanged, when the request fails.
  bool ReadPhysicalMemory(std::uint32_t physicalAddress, std::span<std::uint8_t> bytes) const;
  // Waits at least `ms` milliseconds on the program's clock.
  void DelayMs(std::uint32_t ms) const;
  // Identifies the SMBus host controller and its I/O base into SmbusHostChipset
  // and SmbusBaseAddress. Cached after the first success.
  bool DetectSmbusHost() const;
  // Hands the helper a list of writes to perform should this program's
  // connection close before it clears them (an empty list clears). False where
  // the channel has no such switch: the in-process and direct back ends.
  bool SetRestoreWrites(std::span<const driver::RestoreWrite> writes) const;
  // Performs a batch of port accesses and waits: as one request on the driver
  // line; one access at a time on the direct line, and on the driver line
  // when the request is not served (a helper that does not know batches, a
  // refused port), where a failed read gives 0 as ReadPortByte's callers take it.
  void RunPortBatch(PortBatch& batch) const;
  // Takes the helper's control lease when nobody holds it, or keeps it: the
  // helper ends the lease of a program silent for 10 s and refuses writes of
  // fan, GPIO, throttling and clock registers from everyone but the holder.
  ControlLeaseState KeepControlLease() const;

 protected:
  // Direct back end only.
  static void SelectPciConfigAddress(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                                     std::uint8_t reg);
  static std::uint16_t ReadPciConfigWordDirect(std::uint8_t bus, std::uint8_t device,
                                               std::uint8_t function, std::uint8_t reg);
  static std::uint32_t ReadPciConfigDwordDirect(std::uint8_t bus, std::uint8_t device,
                                                std::uint8_t function, std::uint8_t reg);
};

// An index/data port pair (a Super I/O monitor's register window).
class ISAIo : public IOInterface {
 public:
  std::int32_t IndexPort = 0;
  std::int32_t DataPort = 0;

  // Writes the index, then reads the data port, as one indivisible step; a
  // register this thread read ahead (ReadAhead) answers at once.
  bool ReadIndexedRegister(std::uint32_t index, std::uint32_t& value) const;
  // Writes the index, then the value to the data port, as one indivisible step.
  // What this thread read ahead from the pair is dropped: the write may change
  // what its registers show (a bank, a duty).
  bool WriteIndexedRegister(std::uint32_t index, std::uint32_t value) const;
};

// Registers of one index/data pair and single ports, read ahead by the calling
// thread for a sample: while the scope lives, that thread's reads of them are
// answered with the values read for it. On the driver line the reads travel
// together, each the single read it stands for, with the thread's first
// request after the scope began: at the head of its port batch (a sample's
// SMBus transfer carries them), joined by its read of another register of the
// pair, or on their own before any other request or at the first reading they
// answer. So they cost no round trip of their own when a batch follows. When
// the request carrying them is not served (a helper that does not know it, a
// refused register), and on the direct line, nothing is read ahead and every
// read goes out on its own as before. A write of this thread to the pair or a
// port drops what was read ahead from it, and so does a write by any thread to
// any index/data pair (another thread's fan duty) for the pair's registers.
// Other threads' reads are not affected. The scopes of a thread end in the
// reverse order they began.
class ReadAhead {
 public:
  ReadAhead(const ISAIo* pair, std::span<const std::uint32_t> registers, std::span<const std::uint32_t> ports);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The value read ahead for `reg` of the pair at these ports, if any.
  std::optional<std::uint32_t> Register(std::int32_t indexPort, std::int32_t dataPort, std::uint32_t reg);
  // The value read ahead from a single port, if any.
  std::optional<std::uint32_t> Port(std::uint32_t port);
  // Drops what was read ahead from the pair at these ports, or from a port.
  void ForgetPair(std::int32_t indexPort, std::int32_t dataPort);
  void ForgetPort(std::uint32_t port);

  // Whether the reads still wait for a request to carry them.
  bool Pending() const { return pending_; }
  bool OfPair(std::int32_t indexPort, std::int32_t dataPort) const {
    return indexPort == indexPort_ && dataPort == dataPort_ && !registers_.empty();
  }
  // The pending reads as batch steps (none when there are none or more than a
  // batch holds with `room` steps of another); they are no longer pending.
  std::vector<BatchStep> TakePendingSteps(std::size_t room);
  // Their values out of the steps as performed (none when not served).
  void SetResults(std::span<const BatchStep> steps, bool served);
  // Sends the pending reads on their own, as one batch.
  void PerformPending();

 private:
  std::int32_t indexPort_ = 0, dataPort_ = 0;
  std::vector<std::uint32_t> registers_, ports_;  // wanted, each once
  std::vector<std::pair<std::uint32_t, std::uint32_t>> registerValues_, portValues_;  // what, value
  bool pending_ = false;
  std::uint64_t pairWritesSeen_ = 0;  // all threads' indexed writes when the reads were sent
  ReadAhead* outer_;
};

// PCI configuration mechanism #1: the address written to port 0xCF8.
constexpr std::uint32_t PciConfigAddress(std::uint8_t bus, std::uint8_t device,
                                         std::uint8_t function, std::uint8_t reg) {
  return 0x80000000u | static_cast<std::uint32_t>(bus) << 16 |
         static_cast<std::uint32_t>(device & 0x1F) << 11 |
         static_cast<std::uint32_t>(function & 7) << 8 | static_cast<std::uint32_t>(reg & 0xFC);
}
constexpr std::uint16_t kPciConfigAddressPort = 0xCF8;
constexpr std::uint16_t kPciConfigDataPort = 0xCFC;

}  // namespace corvane
