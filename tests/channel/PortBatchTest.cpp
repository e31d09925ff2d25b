// The batch of port accesses: its wire format, what the request server refuses,
// where a batch stops, and the allow-list applied to every access inside it.

#include <gtest/gtest.h>

#include <vector>

#include "helper/BoardPorts.h"
#include "helper/EveryPort.h"
#include "helper/RequestServer.h"
#include "hw/channel/PortBatch.h"
#include "sim/ReferenceBoards.h"

namespace corvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
using driver::kPortBatch;
namespace batch = driver::batch;

// Offsets 0, 4 and 5 from 0x500, the base at which the SMBus host of the QRS board is found.
constexpr std::uint32_t kHostStatus = 0x500, kHostAddress = 0x504, kHostData0 = 0x505;

std::vector<BatchStep> Steps(std::initializer_list<BatchStep> steps) { return steps; }
// The value starts at 0 and is filled in by the results. With the default mask and expect of 0 any
// byte matches, so such a read never ends a batch.
BatchStep Read(std::uint32_t port, std::uint8_t mask = 0, std::uint8_t expect = 0) {
  return {batch::kRead, port, 0, mask, expect};
}
BatchStep Write(std::uint32_t port, std::uint32_t value) { return {batch::kWrite, port, value}; }
// A wait has no port, so its milliseconds travel in the port field.
BatchStep Wait(std::uint32_t ms) { return {batch::kWait, ms}; }
// Built through PortBatch itself, so the tests use its packing of two ports into one field instead
// of repeating it. The value field carries the register number in and the reading out.
BatchStep ReadIndexed(std::uint32_t indexPort, std::uint32_t dataPort, std::uint32_t reg) {
  PortBatch one;
  one.ReadIndexed(indexPort, dataPort, reg);
  return one.Steps()[0];
}

TEST(PortBatch, WireFormatRoundTripsAndCarriesTheResultsBack) {
  // Each step kind appears, and both compared and plain reads, so a field lost in encoding shows
  // up in the comparison of the decoded steps.
  std::vector<BatchStep> steps = Steps({Read(0x500, 0x3F, 0x00), Write(0x504, 0x1FF), Wait(10), Read(0x505, 0xFF, 0xA0),
                                        ReadIndexed(0x295, 0x296, 0x0D)});
  Bytes buffer = EncodePortBatch(steps);
  ASSERT_EQ(buffer.size(), batch::kHeaderLength + 5 * batch::kStepLength);
  EXPECT_EQ(driver::Get32(buffer, batch::kCount), 5u);
  // The fifth step holds the data port 0x296 in the upper 16 bits and the index port 0x295 in the
  // lower ones.
  EXPECT_EQ(driver::Get32(buffer, batch::kHeaderLength + 4 * batch::kStepLength + batch::kPort), 0x02960295u);
  EXPECT_EQ(DecodePortBatch(buffer), steps);

  // Plays the server's part: readings go into the three read steps, then all five steps are
  // reported as done.
  steps[0].value = 0x41;
  steps[3].value = 0xA0;
  steps[4].value = 0x87;
  PutBatchResults(buffer, steps, 5);
  // The caller's own list is filled from the buffer. Its reads start at 0 and its indexed read
  // still holds register 0x0D, so the values checked below can only come from the results.
  std::vector<BatchStep> back = Steps({Read(0x500), Write(0x504, 0x1FF), Wait(10), Read(0x505), ReadIndexed(0x295, 0x296, 0x0D)});
  EXPECT_EQ(GetBatchResults(buffer, back), 5u);
  EXPECT_EQ(back[0].value, 0x41u);
  EXPECT_EQ(back[3].value, 0xA0u);
  EXPECT_EQ(back[4].value, 0x87u);  // the register out
  EXPECT_EQ(back[1].value, 0x1FFu);  // a write's value is the caller's own
}

// Count and carried steps are set separately so that they can disagree. The steps are otherwise
// valid reads, which leaves the count or the length as the reason for a refusal.
Bytes Malformed(std::uint32_t count, std::size_t steps) {
  Bytes b(batch::kHeaderLength + steps * batch::kStepLength, 0);
  driver::Put32(b, batch::kCount, count);
  for (std::size_t i = 0; i < steps; ++i)
    driver::Put32(b, batch::kHeaderLength + i * batch::kStepLength + batch::kKind, batch::kRead);
  return b;
}

TEST(PortBatch, MalformedBatchesAreRefusedWholeWithoutTouchingTheBoard) {
  auto board = sim::MakeReferenceBoard("QRS");
  const std::unique_ptr<RequestServer> server = ServeEveryPort(*board);
  Bytes unknownKind = EncodePortBatch(Steps({Read(kHostStatus), Write(kHostAddress, 1)}));
  // Only the second step is spoilt. The valid read before it must not run either, which the access
  // count at the end proves.
  driver::Put32(unknownKind, batch::kHeaderLength + batch::kStepLength + batch::kKind, 5);
  struct Case {
    const char* what;
    Bytes buffer;
  };
  // The oversized batch carries as many steps as it claims, so only the bound can refuse it. The
  // wrapping count aims at 32-bit arithmetic: with a step length that is a multiple of 16,
  // 0x10000001 steps come to the length of one step, just what the buffer carries. The last case
  // waits 50 + 50 + 1 = 101 ms in all.
  const std::vector<Case> cases = {
      {"shorter than the header", Bytes(7, 0)},
      {"no steps", Malformed(0, 0)},
      {"more steps than the bound", Malformed(batch::kMaxSteps + 1, batch::kMaxSteps + 1)},
      {"count above the steps carried", Malformed(3, 2)},
      {"count below the steps carried", Malformed(1, 2)},
      {"count that wraps the length", Malformed(0x10000001, 1)},
      {"unknown step kind", unknownKind},
      {"one wait over its bound", EncodePortBatch(Steps({Read(kHostStatus), Wait(batch::kMaxWaitMs + 1)}))},
      {"waits over their total", EncodePortBatch(Steps({Wait(50), Read(kHostStatus), Wait(50), Wait(1)}))},
  };
  for (const Case& c : cases) {
    // Serve works in place, so each case is served from a copy and compared with the original.
    Bytes buffer = c.buffer;
    EXPECT_FALSE(server->Serve(kPortBatch, buffer)) << c.what;
    EXPECT_EQ(buffer, c.buffer) << c.what;
  }
  // Counted once over all cases: a single access by any of them fails here.
  EXPECT_EQ(board->AccessCount(), 0u);
}

TEST(PortBatch, EndsAfterTheFirstReadShowingAnotherValue) {
  auto board = sim::MakeReferenceBoard("QRS");
  const std::unique_ptr<RequestServer> server = ServeEveryPort(*board);
  // The address register reads back what was written to it.
  Bytes buffer = EncodePortBatch(Steps({Write(kHostAddress, 0x99), Read(kHostAddress, 0xFF, 0x99),
                                        Read(kHostAddress, 0x0F, 0x00), Write(kHostAddress, 0x31)}));
  // The first read matches its 0x99. The second shows 0x99 & 0x0F = 0x09 where 0x00 is expected
  // and ends the batch. That is an early end and not a refusal, so the request still counts as
  // served.
  ASSERT_TRUE(server->Serve(kPortBatch, buffer));
  std::vector<BatchStep> steps = *DecodePortBatch(buffer);
  // Three steps are done: the read that ended the batch is included and its value is reported.
  EXPECT_EQ(GetBatchResults(buffer, steps), 3u);
  EXPECT_EQ(steps[1].value, 0x99u);
  EXPECT_EQ(steps[2].value, 0x99u);
  EXPECT_EQ(board->InByte(kHostAddress), 0x99);  // the last write was never made
}

// Turns a batch step into the single request with the same effect, unpacking the two ports of an
// indexed read. It takes reads, writes and indexed reads only; a wait would go out as a port
// write.
bool ServeAlone(RequestServer& server, const BatchStep& step) {
  if (step.kind == batch::kIndexedRead) {
    Bytes request(driver::indexed::kLength, 0);
    driver::Put32(request, driver::indexed::kIndexPort, step.port & 0xFFFF);
    driver::Put32(request, driver::indexed::kDataPort, step.port >> batch::kDataPortShift);
    driver::Put32(request, driver::indexed::kRegister, step.value);
    return server.Serve(driver::kReadIndexed, request);
  }
  Bytes request(driver::port::kLength, 0);
  driver::Put32(request, driver::port::kAddress, step.port);
  driver::Put32(request, driver::port::kWriteValue, step.value);
  return server.Serve(step.kind == batch::kRead ? driver::kReadPort : driver::kWritePort, request);
}

// Every access inside a batch meets the allow-list as the single request it
// stands for; the batch stops at the first refused one and is not served.
TEST(PortBatch, AllowListRefusesInsideABatchAsForSingleRequests) {
  auto board = sim::MakeReferenceBoard("QRS");
  RequestServer server(*board, PortsForBoard(SurveyBoard(*board), *board), {});
  struct Case {
    const char* what;
    BatchStep refused;
  };
  // Port 0x10500 would become the listed 0x500 if it were cut to 16 bits. The 0xB2 case is refused
  // for its byte, since 0x89 to the same port is served at the end of the test.
  const std::vector<Case> cases = {
      {"a port the program never uses", Write(0x70, 0x0F)},
      {"a byte the throttling port does not take", Write(0xB2, 0x42)},
      {"a read of an unlisted port", Read(0x60)},
      {"a port above 0xFFFF", Read(0x10500)},
      {"an indexed read of a pair the program never uses", ReadIndexed(0x70, 0x71, 0x0A)},
  };
  for (const Case& c : cases) {
    // Set directly on the board, past the server, so that each case starts with a known byte that
    // the batch's last write would change to 0x22.
    board->OutByte(kHostData0, 0x11);
    const std::uint64_t refusalsBefore = server.PortRefusals();
    // The refused step stands between two allowed writes, which show how far the batch came.
    const Bytes sent = EncodePortBatch(Steps({Write(kHostAddress, 0x98), c.refused, Write(kHostData0, 0x22)}));
    Bytes buffer = sent;
    EXPECT_FALSE(server.Serve(kPortBatch, buffer)) << c.what;
    EXPECT_EQ(buffer, sent) << c.what;
    // Exactly one more refusal, so nothing after the refused step was tried.
    EXPECT_EQ(server.PortRefusals(), refusalsBefore + 1) << c.what;
    EXPECT_EQ(board->InByte(kHostAddress), 0x98) << c.what;  // done before the refusal
    EXPECT_EQ(board->InByte(kHostData0), 0x11) << c.what;    // never reached

    // The same access as a single request is refused the same way.
    EXPECT_FALSE(ServeAlone(server, c.refused)) << c.what;
    EXPECT_EQ(server.PortRefusals(), refusalsBefore + 2) << c.what;
  }
  Bytes allowed = EncodePortBatch(Steps({Write(0xB2, 0x89), Read(kHostStatus)}));
  EXPECT_TRUE(server.Serve(kPortBatch, allowed));
}

// An indexed read in a batch shows what the indexed read it stands for shows.
TEST(PortBatch, IndexedReadsShowWhatTheSingleRequestShows) {
  auto board = sim::MakeReferenceBoard("QRS");
  RequestServer server(*board, PortsForBoard(SurveyBoard(*board), *board), {});
  const std::vector<std::uint32_t> registers{0x0B, 0x0D, 0x0E, 0x15, 0x16, 0x29};
  // The results overwrite the register number in each step, so the registers stay in their own
  // list for the single requests.
  std::vector<BatchStep> steps;
  for (const std::uint32_t reg : registers) steps.push_back(ReadIndexed(0x295, 0x296, reg));
  Bytes buffer = EncodePortBatch(steps);
  ASSERT_TRUE(server.Serve(kPortBatch, buffer));
  ASSERT_EQ(GetBatchResults(buffer, steps), steps.size());
  for (std::size_t i = 0; i < registers.size(); ++i) {
    Bytes single(driver::indexed::kLength, 0);
    driver::Put32(single, driver::indexed::kIndexPort, 0x295);
    driver::Put32(single, driver::indexed::kDataPort, 0x296);
    driver::Put32(single, driver::indexed::kRegister, registers[i]);
    ASSERT_TRUE(server.Serve(driver::kReadIndexed, single));
    EXPECT_EQ(steps[i].value, driver::Get32(single, driver::indexed::kReadValue)) << registers[i];
  }
}

}  // namespace
}  // namespace corvane
