#include "hw/kernel/SysfsAttribute.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <utility>

namespace corvane {
namespace {

std::string& Root() {
  static std::string root = "/sys";
  return root;
}

// An attribute's text is a short line; a longer file is not an attribute read here.
constexpr std::size_t kMaxAttributeText = 4096;

bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

std::string_view TrimmedEnd(std::string_view text) {
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

const std::string& SysfsRoot() { return Root(); }

void SetSysfsRoot(std::string root) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  Root() = root.empty() ? "/sys" : std::move(root);
}

std::string SysfsPath(std::string_view relative) { return Root() + "/" + std::string(relative); }

std::optional<long long> ParseAttributeInteger(std::string_view text) {
  // A writer may leave a newline and the tail of a longer old value behind the
  // line (the simulated tree rewrites in place): only the first line counts.
  if (const std::size_t end = text.find('\n'); end != std::string_view::npos) text = text.substr(0, end);
  text = TrimmedEnd(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

SysfsAttribute::SysfsAttribute(const std::string& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

SysfsAttribute::~SysfsAttribute() {
  if (fd_ >= 0) ::close(fd_);
}

SysfsAttribute::SysfsAttribute(SysfsAttribute&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), gone_(other.gone_) {}

SysfsAttribute& SysfsAttribute::operator=(SysfsAttribute&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    gone_ = other.gone_;
  }
  return *this;
}

std::optional<std::string> SysfsAttribute::ReadText() const {
  if (fd_ < 0) return std::nullopt;
  std::array<char, kMaxAttributeText> buffer{};
  const ssize_t got = ::pread(fd_, buffer.data(), buffer.size(), 0);
  if (got < 0) {
    gone_ = errno == ENODEV;
    return std::nullopt;
  }
  // A removed device's files vanish from the tree (a simulated tree keeps the
  // open file readable); its name no longer leads to this file.
  struct stat byDescriptor {}, byName {};
  if (got == 0 && (::fstat(fd_, &byDescriptor) != 0 || ::stat(path_.c_str(), &byName) != 0 ||
                   byDescriptor.st_ino != byName.st_ino)) {
    gone_ = true;
    return std::nullopt;
  }
  gone_ = false;
  return std::string(TrimmedEnd(std::string_view(buffer.data(), static_cast<std::size_t>(got))));
}

std::optional<long long> SysfsAttribute::ReadInteger() const {
  const std::optional<std::string> text = ReadText();
  if (!text) return std::nullopt;
  return ParseAttributeInteger(*text);
}

std::optional<std::string> ReadSysfsText(const std::string& path) { return SysfsAttribute(path).ReadText(); }

}  // namespace corvane
