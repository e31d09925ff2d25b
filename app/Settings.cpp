#include "app/Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "app/IniFile.h"

namespace corvane {
namespace {

constexpr const char* kDefaultSettingsFile = "Corvane.ini";
// Temporary names already taken (left by a crashed run with the same pid) are skipped.
constexpr int kTempNameAttempts = 100;
constexpr mode_t kPermissionBits = 07777;

struct Store {
  std::mutex pathMutex;
  std::string path = kDefaultSettingsFile;
  std::mutex writeMutex;     // one read-modify-write at a time
  SettingsWriteFault fault;  // guarded by writeMutex
};

Store& TheStore() {
  static Store store;
  return store;
}

// Closes its descriptor when it goes out of scope, unless closed before.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

 private:
  int fd_;
};

bool ReadAll(int fd, std::string& text) {
  char buffer[8192];
  for (;;) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count == 0) return true;
    if (count < 0 && errno != EINTR) return false;
    if (count > 0) text.append(buffer, static_cast<std::size_t>(count));
  }
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t count = write(fd, text.data(), text.size());
    if (count < 0 && errno != EINTR) return false;
    if (count > 0) text.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

// The file's text as it is now; empty when it is missing or unreadable.
std::string CurrentText() {
  FileDescriptor fd(open(SettingsFilePath().c_str(), O_RDONLY | O_CLOEXEC));
  std::string text;
  if (fd.get() < 0 || !ReadAll(fd.get(), text)) return {};
  return text;
}

std::optional<std::string> CurrentValue(std::string_view section, std::string_view key) {
  const std::string text = CurrentText();
  const std::optional<std::string_view> value = FindIniValue(text, section, key);
  if (!value) return std::nullopt;
  return std::string(*value);
}

struct ExistingFile {
  bool exists = false;
  struct stat status {};
  std::string text;
};

// Reads the file about to be replaced. A missing file is an empty one; a file
// that cannot be read or written (read-only, a folder) refuses the write.
bool LoadForUpdate(const std::string& path, ExistingFile& file) {
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errno == ENOENT;
  file.exists = true;
  return fstat(fd.get(), &file.status) == 0 && S_ISREG(file.status.st_mode) &&
         faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 && ReadAll(fd.get(), file.text);
}

// A symbolic link is followed, so that the rename replaces its target, not the link.
std::string FollowLink(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string target(resolved);
  std::free(resolved);
  return target;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool StepAllowed(SettingsWriteStep step) {
  const SettingsWriteFault& fault = TheStore().fault;
  return !fault || fault(step);
}

// A new file beside `path`, created with the usual 0666 less the umask.
int CreateTempBeside(const std::string& path, std::string& tempPath) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    tempPath = path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    const int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Gives the new file the old one's permission bits and, where the system lets
// us (root), its owner; anyone else may only own what they write.
bool KeepOwnerAndMode(int fd, const struct stat& old) {
  if (fchown(fd, old.st_uid, old.st_gid) != 0 && errno != EPERM) return false;
  return fchmod(fd, old.st_mode & kPermissionBits) == 0;
}

// Makes the rename itself durable; the file is already replaced, so a failure
// here changes nothing the caller could act on.
void SyncFolder(const std::string& folder) {
  FileDescriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) static_cast<void>(fsync(fd.get()));
}

// Writes `text` to a temporary file, flushes it and renames it over `path`.
// On failure the temporary file is removed and `path` is untouched.
bool ReplaceFile(const std::string& path, std::string_view text, const ExistingFile& old) {
  if (!StepAllowed(SettingsWriteStep::kCreateTemp)) return false;
  std::string tempPath;
  FileDescriptor fd(CreateTempBeside(path, tempPath));
  if (fd.get() < 0) return false;
  bool ok = StepAllowed(SettingsWriteStep::kWriteTemp) && WriteAll(fd.get(), text) &&
            (!old.exists || KeepOwnerAndMode(fd.get(), old.status)) &&
            StepAllowed(SettingsWriteStep::kSyncTemp) && fsync(fd.get()) == 0;
  ok = fd.Close() && ok;
  ok = ok && StepAllowed(SettingsWriteStep::kRename) && rename(tempPath.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(tempPath.c_str());
    return false;
  }
  SyncFolder(FolderOf(path));
  return true;
}

}  // namespace

void SetSettingsFilePath(std::string path) {
  Store& store = TheStore();
  std::lock_guard lock(store.pathMutex);
  store.path = path.empty() ? kDefaultSettingsFile : std::move(path);
}

std::string SettingsFilePath() {
  Store& store = TheStore();
  std::lock_guard lock(store.pathMutex);
  return store.path;
}

int ReadIniInt(std::string_view section, std::string_view key, int defaultValue) {
  const std::optional<std::string> value = CurrentValue(section, key);
  if (!value || value->empty()) return defaultValue;
  return ParseIniInt(*value);
}

std::string ReadIniString(std::string_view section, std::string_view key) {
  std::string value = CurrentValue(section, key).value_or(std::string());
  if (value.size() > kMaxIniStringLength) value.resize(kMaxIniStringLength);
  return value;
}

bool WriteIniString(std::string_view section, std::string_view key, std::string_view value) {
  Store& store = TheStore();
  std::lock_guard lock(store.writeMutex);
  const std::string path = FollowLink(SettingsFilePath());
  ExistingFile old;
  std::string updated;
  if (!LoadForUpdate(path, old) || !SetIniValue(old.text, section, key, value, updated)) return false;
  if (old.exists && updated == old.text) return true;
  return ReplaceFile(path, updated, old);
}

void SetSettingsWriteFault(SettingsWriteFault fault) {
  Store& store = TheStore();
  std::lock_guard lock(store.writeMutex);
  store.fault = std::move(fault);
}

int IniBoardSettings::ReadInt(std::string_view key, int defaultValue) const {
  return ReadIniInt(section_, key, defaultValue);
}

std::string IniBoardSettings::ReadString(std::string_view key) const {
  return ReadIniString(section_, key);
}

}  // namespace corvane
