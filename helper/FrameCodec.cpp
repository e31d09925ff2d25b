/*
 * Turns a byte stream into served requests and reply frames. ServeFrames parses one frame at a
 * time, hands its buffer to the sink and moves on by the frame's size; it keeps nothing between
 * calls, so the caller must hold on to the unconsumed bytes and present them again with more
 * input.
 */
#include "helper/FrameCodec.h"

#include <algorithm>

#include "hw/channel/DriverProtocol.h"

namespace corvane {
namespace {

constexpr std::size_t kCodeAt = 0, kLengthAt = 4;
constexpr std::size_t kResultAt = 0;
constexpr std::uint32_t kServed = 1, kNotServed = 0;

// Serves one request into a reply appended to `replies`. The buffer is served
// in place inside the reply; where the request fails the reply carries the
// request's own bytes whatever the sink left behind.
void ServeOne(const RequestFrame& frame, DriverRequestSink& sink, std::vector<std::uint8_t>& replies) {
  // The reply is first appended as not served and turned to served only on success. The spans must
  // be taken after the append, because growing the vector can move its storage.
  const std::size_t at = replies.size();
  AppendReply(false, frame.buffer, replies);
  const std::span<std::uint8_t> reply(replies);
  const std::span<std::uint8_t> buffer = reply.subspan(at + driver::frame::kHeaderLength, frame.buffer.size());
  if (sink.Serve(frame.code, buffer)) {
    driver::Put32(reply, at + kResultAt, kServed);
  } else {
    std::copy(frame.buffer.begin(), frame.buffer.end(), buffer.begin());
  }
}

}  // namespace

FrameStatus ParseRequestFrame(std::span<const std::uint8_t> bytes, RequestFrame& frame,
                              std::size_t& size) {
  if (bytes.size() < driver::frame::kHeaderLength) return FrameStatus::kIncomplete;
  const std::uint32_t length = driver::Get32(bytes, kLengthAt);
  // Checked as soon as the header is in, so an oversized frame is refused without waiting for its
  // body, and the sum below stays small.
  if (length > driver::frame::kMaxBufferLength) return FrameStatus::kTooLong;
  const std::size_t total = driver::frame::kHeaderLength + length;
  if (bytes.size() < total) return FrameStatus::kIncomplete;
  frame.code = driver::Get32(bytes, kCodeAt);
  frame.buffer = bytes.subspan(driver::frame::kHeaderLength, length);
  size = total;
  return FrameStatus::kComplete;
}

void AppendReply(bool served, std::span<const std::uint8_t> buffer, std::vector<std::uint8_t>& out) {
  const std::size_t at = out.size();
  out.resize(at + driver::frame::kHeaderLength + buffer.size());
  const std::span<std::uint8_t> reply(out);
  driver::Put32(reply, at + kResultAt, served ? kServed : kNotServed);
  driver::Put32(reply, at + kLengthAt, static_cast<std::uint32_t>(buffer.size()));
  std::copy(buffer.begin(), buffer.end(), out.begin() + static_cast<std::ptrdiff_t>(at + driver::frame::kHeaderLength));
}

// Two whole frames of 12 and 20 bytes followed by 5 spare bytes give two replies and `consumed`
// 32. When a frame is too long, the replies to those before it are still in `replies`.
StreamStep ServeFrames(std::span<const std::uint8_t> input, DriverRequestSink& sink,
                       std::vector<std::uint8_t>& replies) {
  StreamStep step;
  for (;;) {
    RequestFrame frame;
    std::size_t size = 0;
    switch (ParseRequestFrame(input.subspan(step.consumed), frame, size)) {
      case FrameStatus::kIncomplete: return step;
      case FrameStatus::kTooLong: step.close = true; return step;
      case FrameStatus::kComplete: break;
    }
    ServeOne(frame, sink, replies);
    step.consumed += size;
  }
}

}  // namespace corvane
