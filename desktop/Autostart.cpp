/*
 * Keeps the login entry as a file, which is the only record of the setting: Enabled() reads it
 * afresh at each call, and Set() answers with what Enabled() then finds. Switching on makes the
 * folders, then writes the text under a temporary name and renames it into place. With an empty
 * config home the path stays empty and both answer false.
 */
#include "desktop/Autostart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

namespace corvane {
namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0644;

// Cuts blanks and carriage returns at the end only: "Hidden=true \r" matches, " Hidden=true" does
// not.
bool Trimmed(std::string line, const char* wanted) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
  return line == wanted;
}

// The folder of the entry and the config folder above it, each made when missing.
bool MakeFolders(const std::string& file) {
  const std::string folder = file.substr(0, file.rfind('/'));
  const std::string parent = folder.substr(0, folder.rfind('/'));
  // Parent first, since mkdir makes a single level; a folder already there (EEXIST) counts as
  // made.
  for (const std::string& path : {parent, folder})
    if (mkdir(path.c_str(), kFolderMode) != 0 && errno != EEXIST) return false;
  return true;
}

// The whole entry or nothing: written beside it, then renamed over it.
bool WriteWhole(const std::string& path, const std::string& text) {
  const std::string temp = path + ".tmp-" + std::to_string(getpid());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, kFileMode);
  if (fd < 0) return false;
  // A short write counts as a failure, and the data is synced before the rename gives it the real
  // name.
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
  // close() stands first so that the descriptor is released even after a failed write.
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace

AutostartEntry::AutostartEntry(const std::string& configHome)
    : path_(configHome.empty() ? std::string() : configHome + "/autostart/corvane.desktop") {}

std::string AutostartEntry::Text() {
  return std::string(
             "[Desktop Entry]\n"
             "Type=Application\n"
             "Name=Corvane Utility\n"
             "Comment=Watch the board's temperatures and fans and steer the fans\n"
             "Exec=") +
         kDesktopExec +
         "\n"
         "Icon=corvane\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool AutostartEntry::Enabled() const {
  if (path_.empty()) return false;
  std::ifstream in(path_);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line))
    if (Trimmed(line, "Hidden=true") || Trimmed(line, "X-GNOME-Autostart-enabled=false")) return false;
  return true;
}

bool AutostartEntry::Set(bool enabled) const {
  if (path_.empty()) return false;
  if (!enabled)
    unlink(path_.c_str());
  else if (MakeFolders(path_))
    WriteWhole(path_, Text());
  // After a failed write the old entry is still in place, so the answer comes from that one.
  return Enabled();
}

}  // namespace corvane
