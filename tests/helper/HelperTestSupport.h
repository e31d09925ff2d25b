#pragma once
// Small pieces the helper's tests share: raw frames, one exchange and a scratch folder.

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace corvane::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A request frame of any code and buffer; the header's length is the buffer's.
inline Bytes Frame(std::uint32_t code, const Bytes& buffer) {
  return Join({Le32(code), Le32(static_cast<std::uint32_t>(buffer.size())), buffer});
}

// Sends a frame and reads its whole reply; empty when the server closes first.
inline Bytes Exchange(int fd, const Bytes& frame, std::size_t replySize) {
  if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) return {};
  Bytes reply(replySize);
  const ssize_t got = ::recv(fd, reply.data(), replySize, MSG_WAITALL);
  reply.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return reply;
}

// A fresh folder under /tmp (or under `base`, made when missing), removed
// with everything in it at the end.
class TempFolder {
 public:
  explicit TempFolder(const std::string& base = "/tmp") {
    std::error_code failure;
    std::filesystem::create_directories(base, failure);
    std::string name = base + "/corvane-helper-test-XXXXXX";
    if (::mkdtemp(name.data()) != nullptr) path_ = name;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace corvane::testing
