#pragma once
// Driver requests over the helper daemon's Unix stream socket.

#include <memory>
#include <mutex>
#include <string>

#include "hw/channel/DriverTransport.h"

namespace corvane {

constexpr const char* kDefaultHelperSocket = "/run/corvane/HV_I2cIo";

class SocketTransport final : public DriverTransport {
 public:
  // Connects to the helper; null with a message in `error` when it cannot.
  static std::unique_ptr<SocketTransport> Connect(const std::string& path, std::string& error);
  ~SocketTransport() override;

  // One request and its reply. A broken connection fails the request and is
  // opened again for the next one, so a restarted helper is picked up.
  bool DeviceIoControl(std::uint32_t code, std::span<std::uint8_t> buffer) override;

 private:
  explicit SocketTransport(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  bool Exchange(std::uint32_t code, std::span<std::uint8_t> buffer);
  void Disconnect();

  std::string path_;
  std::mutex mutex_;
  int fd_;
};

// Opens a connected stream socket to `path`; -1 with `error` set on failure.
int ConnectUnixSocket(const std::string& path, std::string& error);

}  // namespace corvane
