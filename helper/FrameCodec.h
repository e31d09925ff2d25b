#pragma once
// The helper socket's framing as pure functions over bytes, so the stream side
// can be tested and fuzzed without a socket. All fields are little-endian.
//   request: u32 control code, u32 length, then `length` bytes of buffer
//   reply:   u32 result (1 served, 0 not), u32 length, then the buffer as served
//            (the request's own bytes where it was not served)

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "hw/channel/DriverTransport.h"

namespace corvane {

struct RequestFrame {
  std::uint32_t code = 0;
  std::span<const std::uint8_t> buffer;
};

enum class FrameStatus : std::uint8_t {
  kIncomplete,  // the bytes so far are the start of a frame
  kComplete,    // one request frame is at the front
  kTooLong,     // the header announces more than any request carries: close
};

// Looks at the front of `bytes`. On kComplete fills `frame` (pointing into
// `bytes`) and `size`, the number of bytes the frame takes.
FrameStatus ParseRequestFrame(std::span<const std::uint8_t> bytes, RequestFrame& frame,
                              std::size_t& size);

// Appends one reply frame carrying `buffer`.
void AppendReply(bool served, std::span<const std::uint8_t> buffer, std::vector<std::uint8_t>& out);

struct StreamStep {
  std::size_t consumed = 0;  // bytes of input taken by the frames served
  bool close = false;        // a frame that cannot be a request was met
};

// Serves every complete request at the front of `input`, in order, through
// `sink`, appending one reply per request to `replies`. Stops at the first
// incomplete frame, or at a frame that cannot be a request (then `close`).
StreamStep ServeFrames(std::span<const std::uint8_t> input, DriverRequestSink& sink,
                       std::vector<std::uint8_t>& replies);

}  // namespace corvane
