#pragma once
// How a driver request reaches whatever serves it. The buffer is sent and the
// served buffer comes back in its place, as one buffered device-control call.

#include <cstdint>
#include <span>

namespace corvane {

class DriverTransport {
 public:
  virtual ~DriverTransport() = default;
  // True when the request was served (the device-control call's non-zero result).
  virtual bool DeviceIoControl(std::uint32_t code, std::span<std::uint8_t> buffer) = 0;
};

// Serves requests: the helper daemon's request server implements this.
class DriverRequestSink {
 public:
  virtual ~DriverRequestSink() = default;
  virtual bool Serve(std::uint32_t code, std::span<std::uint8_t> buffer) = 0;
};

// Hands each request straight to a server in this process (the simulated board).
class InProcessTransport final : public DriverTransport {
 public:
  explicit InProcessTransport(DriverRequestSink& sink) : sink_(sink) {}
  bool DeviceIoControl(std::uint32_t code, std::span<std::uint8_t> buffer) override {
    return sink_.Serve(code, buffer);
  }

 private:
  DriverRequestSink& sink_;
};

}  // namespace corvane
