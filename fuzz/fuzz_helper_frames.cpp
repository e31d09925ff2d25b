// Feeds a byte stream, as a client might send it, through the helper's frame
// reader, a connection's session (with its restore list) and the request
// server with the board's allow-list, on a simulated board; then closes the
// connection, performing whatever restore list it left. Whatever arrives, every
// reply has the length of its request and a result of 0 or 1, nothing is read
// past the input, the stream is only closed at an over-long frame, and a
// restore list never holds more than 32 writes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "helper/BoardPorts.h"
#include "helper/ClientSession.h"
#include "helper/FrameCodec.h"
#include "helper/RequestServer.h"
#include "hw/channel/DriverProtocol.h"
#include "sim/ReferenceBoards.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

// Walks the replies in step with the requests they answer.
void CheckReplies(std::span<const std::uint8_t> input, std::span<const std::uint8_t> replies) {
  using namespace corvane;
  std::size_t in = 0, out = 0;
  while (out < replies.size()) {
    RequestFrame frame;
    std::size_t size = 0;
    Require(ParseRequestFrame(input.subspan(in), frame, size) == FrameStatus::kComplete);
    Require(replies.size() - out >= driver::frame::kHeaderLength + frame.buffer.size());
    Require(driver::Get32(replies, out) <= 1);
    Require(driver::Get32(replies, out + 4) == frame.buffer.size());
    in += size;
    out += driver::frame::kHeaderLength + frame.buffer.size();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  static const std::unique_ptr<sim::Board> board = sim::MakeReferenceBoard("QRS");
  static RequestServer server(*board, PortsForBoard(SurveyBoard(*board), *board), {});
  ClientSession session(server);
  const std::span<const std::uint8_t> input(data, size);
  std::vector<std::uint8_t> replies;
  const StreamStep step = ServeFrames(input, session, replies);
  Require(session.RestoreList().size() <= driver::restore::kMaxEntries);
  session.Close();
  Require(session.RestoreList().empty());
  Require(step.consumed <= size);
  CheckReplies(input.first(step.consumed), replies);
  RequestFrame frame;
  std::size_t frameSize = 0;
  const FrameStatus rest = ParseRequestFrame(input.subspan(step.consumed), frame, frameSize);
  Require(rest == (step.close ? FrameStatus::kTooLong : FrameStatus::kIncomplete));
  return 0;
}
