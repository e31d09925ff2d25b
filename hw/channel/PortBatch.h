#pragma once
// A batch of port accesses with the fixed waits between them, carried by one
// request (kPortBatch) so that a whole SMBus byte transaction is one round trip
// to the helper instead of eleven. A batch is nothing but its steps: each
// access is served as the single port request it stands for (the same checks,
// each atomic on its own), in order, with the waits between them; other
// requests may come between two steps, as between single requests.
//
// A read may carry the value it is expected to show ((value & mask) == expect).
// When it shows another, the batch ends after that read, so a controller that
// is not ready or not done leaves the rest of the transaction undone and the
// program goes on step by step from there.
//
// An indexed read is the indexed-register read request it stands for (index
// written and data read as one indivisible step), so that a monitor's
// registers of one sample are one round trip too.
//
// Wire format, little-endian, the reply in the request's own buffer:
//   u32 count, u32 performed (out: steps done, the stopping read included),
//   then `count` steps of 16 bytes: u32 kind, u32 port (a wait: milliseconds;
//   an indexed read: the index port in bits 0-15, the data port in bits
//   16-31), u32 value (a write: in; a read: out; an indexed read: the register
//   in, its value out), u32 check (mask in bits 0-7, the expected value in
//   bits 8-15; mask 0 expects nothing).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "hw/channel/DriverProtocol.h"

namespace corvane {

namespace driver {
constexpr std::uint32_t kPortBatch = ControlCode(0x824);
static_assert(kPortBatch == 0x226090);

namespace batch {
constexpr std::size_t kHeaderLength = 8;
constexpr std::size_t kCount = 0, kPerformed = 4;
constexpr std::size_t kStepLength = 16;
constexpr std::size_t kKind = 0, kPort = 4, kValue = 8, kCheck = 12;  // within a step
constexpr std::uint32_t kRead = 1, kWrite = 2, kWait = 3, kIndexedRead = 4;
constexpr std::uint32_t kDataPortShift = 16;  // an indexed read's data port within `port`
constexpr std::size_t kMaxSteps = 32;
// The longest wait one step may ask for, and all the waits of a batch together:
// settle times of a controller, never a sleep of the program's cycles.
constexpr std::uint32_t kMaxWaitMs = 50;
constexpr std::uint32_t kMaxTotalWaitMs = 100;
}  // namespace batch
}  // namespace driver

struct BatchStep {
  std::uint32_t kind = driver::batch::kRead;
  std::uint32_t port = 0;  // a wait: its milliseconds
  std::uint32_t value = 0;
  std::uint8_t mask = 0, expect = 0;
  bool operator==(const BatchStep&) const = default;
};

// The steps as the request carries them, `performed` 0.
std::vector<std::uint8_t> EncodePortBatch(std::span<const BatchStep> steps);
// The steps a request carries; none when the length does not match the count,
// the count is 0 or over the bound, a step is of an unknown kind, or the waits
// are over their bounds.
std::optional<std::vector<BatchStep>> DecodePortBatch(std::span<const std::uint8_t> buffer);
// Writes the results back into the request: each read's value, and `performed`.
void PutBatchResults(std::span<std::uint8_t> buffer, std::span<const BatchStep> steps, std::size_t performed);
// Reads them out of a served request into `steps`; the number of steps performed.
std::size_t GetBatchResults(std::span<const std::uint8_t> buffer, std::span<BatchStep> steps);

// How the steps reach the board.
struct PortSteps {
  // False when the access was not served.
  std::function<bool(std::uint32_t port, std::uint32_t& value)> read;
  std::function<bool(std::uint32_t port, std::uint32_t value)> write;
  std::function<void(std::uint32_t ms)> wait;
  std::function<bool(std::uint32_t indexPort, std::uint32_t dataPort, std::uint32_t reg, std::uint32_t& value)>
      indexedRead;
};

// Performs the steps in order, each read's value into its step, until a read
// shows a value other than the one expected. The number of steps performed;
// none as soon as an access is not served.
std::optional<std::size_t> PerformSteps(std::span<BatchStep> steps, const PortSteps& access);

// A batch as a device class builds it, runs it and reads its results.
class PortBatch {
 public:
  // A read; the batch ends after it unless (value & mask) == expect. Its
  // position, for Value() and StoppedAt().
  std::size_t Read(std::uint32_t port, std::uint8_t mask = 0, std::uint8_t expect = 0);
  void Write(std::uint32_t port, std::uint32_t value);
  void Wait(std::uint32_t ms);
  // A register behind an index/data port pair; its position, as for Read().
  std::size_t ReadIndexed(std::uint32_t indexPort, std::uint32_t dataPort, std::uint32_t reg);

  // The value step `at` read (low 8 bits).
  std::uint32_t Value(std::size_t at) const { return steps_[at].value & 0xFF; }
  // Whether every step was performed.
  bool Complete() const { return performed_ == steps_.size(); }
  // Whether the batch ended at the read at `at` (it was performed, showing an
  // unexpected value, and nothing after it was).
  bool StoppedAt(std::size_t at) const { return !Complete() && performed_ == at + 1; }

  std::span<BatchStep> Steps() { return steps_; }
  void SetPerformed(std::size_t performed) { performed_ = performed; }

 private:
  std::vector<BatchStep> steps_;
  std::size_t performed_ = 0;
};

}  // namespace corvane
