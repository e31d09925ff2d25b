/*
 * Works out where the user's settings live and, on first use, fills that place from the installed
 * sample. Environment variables come before the user database, and a path from either counts only
 * when absolute. PrepareUserSettings is given the config folder and the sample path, returns at
 * once when the settings file exists, and otherwise makes the folder before copying. A failure
 * there becomes a note beside the path, so the caller can carry on.
 */
#include "app/UserConfig.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace corvane {
namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0644;
constexpr const char* kSampleBesideProgram = "/../share/corvane/Corvane.ini";

bool Absolute(const char* path) { return path != nullptr && path[0] == '/'; }

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (Absolute(home)) return home;
  // The entry's strings are stored in this buffer, so pw_dir has to be copied out before the
  // buffer goes.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry gives a result of 0 with found left null, so both are tested.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && Absolute(found->pw_dir))
    return found->pw_dir;
  return {};
}

std::string ProgramFolder() {
  std::vector<char> buffer(4096);
  // readlink writes no terminating zero, so the string is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return {};
  std::string path(buffer.data(), static_cast<std::size_t>(length));
  return path.substr(0, path.rfind('/'));
}

bool Exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

bool MakeFolder(const std::string& path) {
  if (mkdir(path.c_str(), kFolderMode) == 0 || errno == EEXIST) return true;
  // Only a missing parent is worth another try: for /home/u/.config/corvane without .config, the
  // recursion makes /home/u/.config and the last mkdir then succeeds.
  if (errno != ENOENT) return false;
  const std::size_t slash = path.rfind('/');
  // The parents get the usual mode of a folder in a home; only the last is private.
  if (slash == 0 || slash == std::string::npos || !MakeFolder(path.substr(0, slash))) return false;
  return mkdir(path.c_str(), kFolderMode) == 0 || errno == EEXIST;
}

bool ReadFile(const std::string& path, std::string& text) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[8192];
  ssize_t count;
  // The loop ends with count at 0 at the end of the file and negative on an error, which is how
  // the return tells a whole read from a partial one.
  while ((count = read(fd, buffer, sizeof buffer)) != 0) {
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
  }
  close(fd);
  return count == 0;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // write may take fewer bytes than asked, so each round goes on from done.
    const ssize_t count = write(fd, text.data() + done, text.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    done += static_cast<std::size_t>(count);
  }
  return true;
}

// The copy appears whole or not at all, and never replaces a file another
// start made meanwhile: it is written beside the target and then linked in.
bool CopyIfAbsent(const std::string& from, const std::string& to) {
  std::string text;
  if (!ReadFile(from, text)) return false;
  const std::string temp = to + ".tmp-" + std::to_string(getpid());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, kFileMode);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, text) && fsync(fd) == 0;
  // close stands left of the && so that the descriptor is released even after a failed write.
  ok = close(fd) == 0 && ok;
  // Unlike rename, link fails with EEXIST when the target exists; that counts as success, since
  // settings are then in place.
  ok = ok && (link(temp.c_str(), to.c_str()) == 0 || errno == EEXIST);
  unlink(temp.c_str());
  return ok;
}

}  // namespace

std::string UserConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (Absolute(xdg)) return xdg;
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : home + "/.config";
}

std::string InstalledSampleSettings() {
  const std::string program = ProgramFolder();
  if (!program.empty() && Exists(program + kSampleBesideProgram)) return program + kSampleBesideProgram;
  return CORVANE_INSTALLED_SAMPLE_SETTINGS;
}

UserSettingsFile PrepareUserSettings(const std::string& configHome, const std::string& samplePath) {
  UserSettingsFile file;
  if (configHome.empty()) {
    file.note = "no config folder (neither XDG_CONFIG_HOME nor a home folder): using Corvane.ini in the current folder";
    return file;
  }
  const std::string folder = configHome + "/corvane";
  file.path = folder + "/Corvane.ini";
  if (Exists(file.path)) return file;
  if (!MakeFolder(folder)) {
    file.note = "cannot make " + folder + ": " + std::strerror(errno);
  } else if (!Exists(samplePath)) {
    file.note = "no sample settings at " + samplePath + ": starting with every setting at its default";
  } else if (!CopyIfAbsent(samplePath, file.path)) {
    file.note = "cannot copy " + samplePath + " to " + file.path + ": starting with every setting at its default";
  }
  return file;
}

}  // namespace corvane
