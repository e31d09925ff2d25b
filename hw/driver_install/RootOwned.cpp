/*
 * Walks a path from / downwards, opening each part relative to the descriptor of its parent, so
 * ownership and mode are read from the object opened, not from a name looked up again. The helper
 * check tests the path's text first, then maps it below the root folder and walks it. A refusal
 * leaves its reason in `error`.
 */
#include "hw/driver_install/RootOwned.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Mode 0755 passes; 0775 leaves 0020 under this mask and is refused.
constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;

// Closes the descriptor it holds when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

bool Trusted(const struct stat& status, const std::string& shown, std::string& error) {
  // Tested first because a link's own mode is normally 0777 on Linux and would be reported as
  // writable.
  if (S_ISLNK(status.st_mode)) error = shown + " is a symbolic link";
  else if (status.st_uid != 0) error = shown + " is not owned by root";
  else if ((status.st_mode & kWritableByOthers) != 0) error = shown + " is writable by others than root";
  else return true;
  return false;
}

}  // namespace

bool CheckRootOwned(const std::string& path, bool mayBeMissing, std::string& error, struct stat* found) {
  const fs::path whole(path);
  // Refuses "/usr/../etc", whose normal form is "/etc".
  if (!whole.is_absolute() || whole.lexically_normal() != whole) {
    error = "'" + path + "' is not a plain absolute path";
    return false;
  }
  Descriptor at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat status {};
  if (at.get() < 0 || ::fstat(at.get(), &status) != 0) {
    error = std::string("cannot look at /: ") + std::strerror(errno);
    return false;
  }
  if (!Trusted(status, "/", error)) return false;
  fs::path shown("/");
  for (const fs::path& part : whole.relative_path()) {
    if (part.empty()) continue;  // a trailing slash
    shown /= part;
    // O_PATH with O_NOFOLLOW opens a link itself instead of failing, which lets Trusted see and
    // name it.
    const int next = ::openat(at.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    // Every existing parent has passed by now; `found` stays unwritten.
    if (next < 0 && errno == ENOENT && mayBeMissing) return true;
    at.Reset(next);
    if (next < 0 || ::fstat(next, &status) != 0) {
      error = "cannot look at " + shown.string() + ": " + std::strerror(errno);
      return false;
    }
    if (!Trusted(status, shown.string(), error)) return false;
  }
  if (found != nullptr) *found = status;
  return true;
}

bool InPackagedPrefix(const std::string& path) {
  // The closing slash keeps "/usrlocal/x" out.
  for (const char* prefix : {"/usr/", "/opt/"})
    if (path.rfind(prefix, 0) == 0 && fs::path(path).lexically_normal() == fs::path(path)) return true;
  return false;
}

std::string BelowRoot(const std::string& root, const std::string& path) {
  // Without relative_path, joining an absolute path would discard `root`.
  return root == "/" ? path : (fs::path(root) / fs::path(path).relative_path()).string();
}

bool HelperTrustedForInstall(const std::string& root, const std::string& path, std::string& error) {
  if (!InPackagedPrefix(path)) {
    error = path + " is not below /usr or /opt, where the package installs it";
    return false;
  }
  return CheckRootOwned(BelowRoot(root, path), false, error);
}

}  // namespace corvane
