/*
 * Turns a list of port steps into one request buffer and back, and runs the steps against the
 * board. PortBatch collects the steps, EncodePortBatch lays them out, DecodePortBatch checks and
 * unpacks them, PerformSteps runs them through the given callbacks, and PutBatchResults and
 * GetBatchResults carry the values and the performed count back. A result is found by its step's
 * index alone, so both ends must hold the same steps in the same order.
 */
#include "hw/channel/PortBatch.h"

namespace corvane {

using namespace driver;

namespace {

constexpr std::uint32_t kExpectShift = 8;

// Doubles as the length of a batch of `index` steps: two steps end at 8 + 2 * 16 = 40 bytes.
std::size_t StepAt(std::size_t index) { return batch::kHeaderLength + index * batch::kStepLength; }

// With mask 0 and expect 0 any value passes; an expect bit outside the mask can never match.
bool Shows(const BatchStep& step) { return (step.value & step.mask) == step.expect; }

// The steps whose value goes out with the request, and those whose value comes back.
bool Sends(const BatchStep& step) { return step.kind == batch::kWrite || step.kind == batch::kIndexedRead; }
bool Answers(const BatchStep& step) { return step.kind == batch::kRead || step.kind == batch::kIndexedRead; }

}  // namespace

std::vector<std::uint8_t> EncodePortBatch(std::span<const BatchStep> steps) {
  std::vector<std::uint8_t> buffer(StepAt(steps.size()));
  // The step bound and an empty list are not checked here; DecodePortBatch refuses both.
  Put32(buffer, batch::kCount, static_cast<std::uint32_t>(steps.size()));
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const BatchStep& s = steps[i];
    const std::size_t at = StepAt(i);
    Put32(buffer, at + batch::kKind, s.kind);
    Put32(buffer, at + batch::kPort, s.port);
    Put32(buffer, at + batch::kValue, Sends(s) ? s.value : 0);
    // Mask 0x41 with expect 0x40 travels as 0x4041.
    Put32(buffer, at + batch::kCheck, static_cast<std::uint32_t>(s.mask) | static_cast<std::uint32_t>(s.expect) << kExpectShift);
  }
  return buffer;
}

std::optional<std::vector<BatchStep>> DecodePortBatch(std::span<const std::uint8_t> buffer) {
  if (buffer.size() < batch::kHeaderLength) return std::nullopt;
  const std::uint32_t count = Get32(buffer, batch::kCount);
  // The count is bounded before it sizes the vector, so a bad request cannot ask for a huge
  // allocation.
  if (count == 0 || count > batch::kMaxSteps || buffer.size() != StepAt(count)) return std::nullopt;
  std::vector<BatchStep> steps(count);
  std::uint32_t totalWaitMs = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = StepAt(i);
    const std::uint32_t check = Get32(buffer, at + batch::kCheck);
    BatchStep& s = steps[i];
    s = {Get32(buffer, at + batch::kKind), Get32(buffer, at + batch::kPort), Get32(buffer, at + batch::kValue),
         static_cast<std::uint8_t>(check), static_cast<std::uint8_t>(check >> kExpectShift)};
    if (s.kind == batch::kWait) {
      if (s.port > batch::kMaxWaitMs) return std::nullopt;
      // At most 32 steps of 50 ms add up to 1600, so the sum cannot overflow. Three waits of 40 ms
      // pass one by one but fail together, 120 being over 100.
      totalWaitMs += s.port;
    } else if (s.kind != batch::kRead && s.kind != batch::kWrite && s.kind != batch::kIndexedRead) {
      return std::nullopt;
    }
  }
  if (totalWaitMs > batch::kMaxTotalWaitMs) return std::nullopt;
  return steps;
}

// The buffer must be the request these steps were decoded from, as its length is not checked here.
void PutBatchResults(std::span<std::uint8_t> buffer, std::span<const BatchStep> steps, std::size_t performed) {
  Put32(buffer, batch::kPerformed, static_cast<std::uint32_t>(performed));
  for (std::size_t i = 0; i < steps.size(); ++i)
    if (Answers(steps[i])) Put32(buffer, StepAt(i) + batch::kValue, steps[i].value);
}

std::size_t GetBatchResults(std::span<const std::uint8_t> buffer, std::span<BatchStep> steps) {
  if (buffer.size() != StepAt(steps.size())) return 0;
  for (std::size_t i = 0; i < steps.size(); ++i)
    if (Answers(steps[i])) steps[i].value = Get32(buffer, StepAt(i) + batch::kValue);
  const std::size_t performed = Get32(buffer, batch::kPerformed);
  // A count beyond the steps sent is taken as nothing performed.
  return performed <= steps.size() ? performed : 0;
}

std::optional<std::size_t> PerformSteps(std::span<BatchStep> steps, const PortSteps& access) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    BatchStep& s = steps[i];
    switch (s.kind) {
      case batch::kRead:
        if (!access.read(s.port, s.value)) return std::nullopt;
        // The stopping read counts as performed: a mismatch at index 1 of five steps returns 2,
        // and steps 2 to 4 never reach the board.
        if (!Shows(s)) return i + 1;
        break;
      case batch::kWrite:
        if (!access.write(s.port, s.value)) return std::nullopt;
        break;
      case batch::kIndexedRead: {
        // The result overwrites the register number in `value`, so a step that has run cannot be
        // run again as it stands.
        const std::uint32_t reg = s.value;
        if (!access.indexedRead(s.port & 0xFFFF, s.port >> batch::kDataPortShift, reg, s.value)) return std::nullopt;
        if (!Shows(s)) return i + 1;
        break;
      }
      default: access.wait(s.port); break;
    }
  }
  return steps.size();
}

std::size_t PortBatch::Read(std::uint32_t port, std::uint8_t mask, std::uint8_t expect) {
  steps_.push_back({batch::kRead, port, 0, mask, expect});
  return steps_.size() - 1;
}

void PortBatch::Write(std::uint32_t port, std::uint32_t value) { steps_.push_back({batch::kWrite, port, value}); }

void PortBatch::Wait(std::uint32_t ms) { steps_.push_back({batch::kWait, ms}); }

std::size_t PortBatch::ReadIndexed(std::uint32_t indexPort, std::uint32_t dataPort, std::uint32_t reg) {
  // Index port 0x295 and data port 0x296 pack into 0x02960295.
  steps_.push_back({batch::kIndexedRead, (indexPort & 0xFFFF) | dataPort << batch::kDataPortShift, reg});
  return steps_.size() - 1;
}

}  // namespace corvane
