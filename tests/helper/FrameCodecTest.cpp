// The helper socket's framing: what a byte stream turns into, frame by frame.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helper/FrameCodec.h"
#include "tests/helper/HelperTestSupport.h"

namespace corvane {
namespace {

using testing::Bytes;
using testing::Frame;
using testing::Join;

// Serves port reads (code 0x22604C, 12 bytes) by putting 0xAB in the value
// word; refuses everything else after scribbling over the buffer, as a careless
// server might.
class ScriptedSink final : public DriverRequestSink {
 public:
  // The count goes up for refused requests too, so a test can tell a request that reached the sink
  // from a frame the codec held back or closed on.
  bool Serve(std::uint32_t code, std::span<std::uint8_t> buffer) override {
    ++calls;
    if (code == 0x22604C && buffer.size() == 12) {
      buffer[4] = 0xAB;
      return true;
    }
    // The scribble gives the refusal cases their force: their expected replies carry the request's
    // original bytes, so a codec that sent this buffer back after a refusal would return 0xEE and
    // fail.
    for (std::uint8_t& b : buffer) b = 0xEE;
    return false;
  }
  int calls = 0;
};

// Words are little-endian: the code 0x0022604C, the length 12, then the 12-byte buffer that starts
// with port 0x2E, which makes 20 bytes in all.
const Bytes kPortRead = {0x4C, 0x60, 0x22, 0x00, 0x0C, 0, 0, 0, 0x2E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// The reply has the same shape with the result in place of the code. The sink's buffer[4] lands at
// offset 8 + 4 = 12.
const Bytes kPortReadReply = {0x01, 0, 0, 0, 0x0C, 0, 0, 0, 0x2E, 0, 0, 0, 0xAB, 0, 0, 0, 0, 0, 0, 0};

struct StreamCase {
  std::string what;
  Bytes input;
  Bytes replies;
  std::size_t consumed;
  bool close;
  int calls;
};

TEST(HelperFrames, ByteStreamsBecomeRepliesOrACloseOrAWait) {
  const Bytes largest(65541, 0x5C);  // the longest memory copy: 6 + 0xFFFF bytes
  // The length bytes 05 00 01 00 read 0x10005 = 65541, so the longest frame consumes 8 + 65541 =
  // 65549 bytes. With 06 the header alone decides: nothing is consumed, and the sink is not
  // called.
  const std::vector<StreamCase> cases = {
      {"nothing yet", {}, {}, 0, false, 0},
      {"a header fragment", Bytes(kPortRead.begin(), kPortRead.begin() + 7), {}, 0, false, 0},
      {"a buffer still arriving", Bytes(kPortRead.begin(), kPortRead.end() - 1), {}, 0, false, 0},
      {"one port read", kPortRead, kPortReadReply, 20, false, 1},
      {"one frame and the start of the next", Join({kPortRead, Bytes(kPortRead.begin(), kPortRead.begin() + 3)}),
       kPortReadReply, 20, false, 1},
      {"two frames in one read", Join({kPortRead, kPortRead}), Join({kPortReadReply, kPortReadReply}), 40, false, 2},
      {"an unknown code gets 0 and its own bytes", Frame(0x226028, {1, 2, 3, 4}),
       {0, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4}, 12, false, 1},
      {"a port read of 13 bytes gets 0 and its own bytes", Frame(0x22604C, Bytes(13, 0x11)),
       Join({{0, 0, 0, 0, 0x0D, 0, 0, 0}, Bytes(13, 0x11)}), 21, false, 1},
      {"an empty buffer", Frame(0x22604C, {}), {0, 0, 0, 0, 0, 0, 0, 0}, 8, false, 1},
      {"the longest frame is still a request", Frame(0x226044, largest),
       Join({{0, 0, 0, 0, 0x05, 0x00, 0x01, 0x00}, largest}), 65549, false, 1},
      {"one byte longer closes", {0x44, 0x60, 0x22, 0x00, 0x06, 0x00, 0x01, 0x00}, {}, 0, true, 0},
      {"a length of 0xFFFFFFFF closes", {0x4C, 0x60, 0x22, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, {}, 0, true, 0},
      {"frames before an over-long one are answered",
       Join({kPortRead, {0x4C, 0x60, 0x22, 0x00, 0x06, 0x00, 0x01, 0x00}}), kPortReadReply, 20, true, 1},
  };
  for (const StreamCase& c : cases) {
    // A fresh sink and reply buffer per case keep the counts and bytes of one stream out of the
    // next.
    ScriptedSink sink;
    Bytes replies;
    const StreamStep step = ServeFrames(c.input, sink, replies);
    EXPECT_EQ(replies, c.replies) << c.what;
    EXPECT_EQ(step.consumed, c.consumed) << c.what;
    EXPECT_EQ(step.close, c.close) << c.what;
    EXPECT_EQ(sink.calls, c.calls) << c.what;
  }
}

}  // namespace
}  // namespace corvane
