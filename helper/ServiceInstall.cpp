#include "helper/ServiceInstall.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHelperName = "corvane-helper";
constexpr const char* kSocketUnit = "corvane-helper.socket";
constexpr const char* kServiceUnit = "corvane-helper.service";
constexpr const char* kSysusersName = "corvane.conf";
constexpr const char* kPolkitName = "50-corvane.rules";
// The administrator's folders, which the service manager, systemd-sysusers
// and polkit read whatever prefix the program was built for.
constexpr const char* kUnitFolder = "/etc/systemd/system";
constexpr const char* kSysusersTarget = "/etc/sysusers.d/corvane.conf";
constexpr const char* kPolkitTarget = "/etc/polkit-1/rules.d/50-corvane.rules";
// The files the install added, so that --uninstall removes those and no other.
constexpr const char* kManifest = "/var/lib/corvane/installed-files";
constexpr mode_t kProgramMode = 0755;
constexpr mode_t kDataMode = 0644;

std::string Below(const ServiceLayout& layout, const std::string& path) {
  return layout.root == "/" ? path : (fs::path(layout.root) / fs::path(path).relative_path()).string();
}

std::string UnitTarget(const char* unit) { return std::string(kUnitFolder) + "/" + unit; }

// The files an install may add, by absolute path: nothing else is ever removed.
std::vector<std::string> KnownTargets(const ServiceLayout& layout) {
  return {layout.helperTarget, UnitTarget(kSocketUnit), UnitTarget(kServiceUnit), kSysusersTarget, kPolkitTarget};
}

bool ReadWhole(const std::string& path, std::string& text, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return true;
}

// The unit starts the helper from where it was put, wherever the program was built for.
std::string PointAtHelper(const std::string& service, const std::string& helper) {
  std::istringstream lines(service);
  std::string result;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("ExecStart=", 0) == 0) {
      const auto arguments = line.find(' ');
      line = "ExecStart=" + helper + (arguments == std::string::npos ? "" : line.substr(arguments));
    }
    result += line + "\n";
  }
  return result;
}

// Writes `text` to a new temporary file beside `path`; its name, or empty on failure.
std::string WriteTemporary(const std::string& path, const std::string& text, mode_t mode, std::string& error) {
  std::error_code failure;
  fs::create_directories(fs::path(path).parent_path(), failure);
  std::string name = path + ".corvane-XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    error = "cannot create a file beside " + path + ": " + std::strerror(errno);
    return {};
  }
  bool written = ::fchmod(fd, mode) == 0;
  for (std::size_t done = 0; written && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<std::size_t>(n);
  }
  written = written && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !written) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    ::unlink(name.c_str());
    return {};
  }
  return name;
}

bool ReplaceFile(const std::string& path, const std::string& text, mode_t mode, std::string& error) {
  const std::string temporary = WriteTemporary(path, text, mode, error);
  if (temporary.empty()) return false;
  if (::rename(temporary.c_str(), path.c_str()) == 0) return true;
  error = "cannot put " + path + " in place: " + std::strerror(errno);
  ::unlink(temporary.c_str());
  return false;
}

enum class Placed { kAdded, kAlreadyThere, kFailed };

// Puts `text` at `path` only when nothing is there (link() never replaces).
Placed AddFileOnce(const std::string& path, const std::string& text, mode_t mode, std::string& error) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0) return Placed::kAlreadyThere;
  const std::string temporary = WriteTemporary(path, text, mode, error);
  if (temporary.empty()) return Placed::kFailed;
  const bool linked = ::link(temporary.c_str(), path.c_str()) == 0;
  const int reason = errno;
  ::unlink(temporary.c_str());
  if (linked) return Placed::kAdded;
  if (reason == EEXIST) return Placed::kAlreadyThere;
  error = "cannot put " + path + " in place: " + std::strerror(reason);
  return Placed::kFailed;
}

std::vector<std::string> ReadManifest(const ServiceLayout& layout) {
  std::ifstream in(Below(layout, kManifest));
  std::vector<std::string> paths;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) paths.push_back(line);
  return paths;
}

bool WriteManifest(const ServiceLayout& layout, std::vector<std::string> added, std::string& error) {
  for (const std::string& earlier : ReadManifest(layout))
    if (std::find(added.begin(), added.end(), earlier) == added.end()) added.push_back(earlier);
  std::string text;
  for (const std::string& path : added) text += path + "\n";
  return ReplaceFile(Below(layout, kManifest), text, kDataMode, error);
}

bool RunStep(CommandRunner& runner, const std::vector<std::string>& argv, std::vector<std::string>& report,
             std::string& error) {
  std::string command;
  for (const std::string& word : argv) command += (command.empty() ? "" : " ") + word;
  const int status = runner.Run(argv);
  report.push_back("ran " + command + (status == 0 ? "" : " (status " + std::to_string(status) + ")"));
  if (status == 0) return true;
  error = command + " failed with status " + std::to_string(status);
  return false;
}

struct SourceFiles {
  std::string helper, socket, service, sysusers, polkit;
};

bool ReadSources(const ServiceLayout& layout, SourceFiles& files, std::string& error) {
  const fs::path from(layout.sourceFolder);
  return ReadWhole((from / kHelperName).string(), files.helper, error) &&
         ReadWhole((from / layout.unitSource / kSocketUnit).string(), files.socket, error) &&
         ReadWhole((from / layout.unitSource / kServiceUnit).string(), files.service, error) &&
         ReadWhole((from / layout.sysusersSource / kSysusersName).string(), files.sysusers, error) &&
         ReadWhole((from / layout.polkitSource / kPolkitName).string(), files.polkit, error);
}

}  // namespace

int SpawnRunner::Run(const std::vector<std::string>& argv) {
  constexpr int kCannotRun = 127;
  std::vector<std::string> words = argv;
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  pid_t child = -1;
  if (argv.empty() || ::posix_spawnp(&child, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0)
    return kCannotRun;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return kCannotRun;
  return WIFEXITED(status) ? WEXITSTATUS(status) : kCannotRun;
}

ServiceLayout InstalledLayout() {
  ServiceLayout layout;
  std::error_code failure;
  layout.sourceFolder = fs::read_symlink("/proc/self/exe", failure).parent_path().string();
  layout.unitSource = CORVANE_UNIT_SOURCE;
  layout.sysusersSource = CORVANE_SYSUSERS_SOURCE;
  layout.polkitSource = CORVANE_POLKIT_SOURCE;
  layout.helperTarget = CORVANE_HELPER_TARGET;
  return layout;
}

bool InstallService(const ServiceLayout& layout, CommandRunner& runner, std::vector<std::string>& report,
                    std::string& error) {
  SourceFiles files;
  if (layout.sourceFolder.empty() || !ReadSources(layout, files, error)) return false;
  std::vector<std::string> added;
  switch (AddFileOnce(Below(layout, layout.helperTarget), files.helper, kProgramMode, error)) {
    case Placed::kFailed:
      return false;
    case Placed::kAlreadyThere:
      report.push_back("kept the helper already at " + layout.helperTarget);
      break;
    case Placed::kAdded:
      report.push_back("copied the helper to " + layout.helperTarget);
      added.push_back(layout.helperTarget);
      break;
  }
  const std::vector<std::pair<std::string, std::string>> data = {
      {UnitTarget(kSocketUnit), files.socket},
      {UnitTarget(kServiceUnit), PointAtHelper(files.service, layout.helperTarget)},
      {kSysusersTarget, files.sysusers},
      {kPolkitTarget, files.polkit}};
  for (const auto& [path, text] : data) {
    if (!ReplaceFile(Below(layout, path), text, kDataMode, error)) return false;
    report.push_back("wrote " + path);
    added.push_back(path);
  }
  if (!WriteManifest(layout, added, error)) return false;
  return RunStep(runner, {"systemd-sysusers", kSysusersTarget}, report, error) &&
         RunStep(runner, {"systemctl", "daemon-reload"}, report, error) &&
         RunStep(runner, {"systemctl", "enable", "--now", kSocketUnit}, report, error);
}

bool UninstallService(const ServiceLayout& layout, CommandRunner& runner, std::vector<std::string>& report,
                      std::string& error) {
  // Either may be stopped or unknown already; what matters is what follows.
  std::string ignored;
  RunStep(runner, {"systemctl", "disable", "--now", kSocketUnit}, report, ignored);
  RunStep(runner, {"systemctl", "stop", kServiceUnit}, report, ignored);
  const std::vector<std::string> known = KnownTargets(layout);
  for (const std::string& path : ReadManifest(layout)) {
    if (std::find(known.begin(), known.end(), path) == known.end()) continue;
    std::error_code failure;
    if (fs::remove(Below(layout, path), failure)) report.push_back("removed " + path);
  }
  std::error_code failure;
  fs::remove(Below(layout, kManifest), failure);
  return RunStep(runner, {"systemctl", "daemon-reload"}, report, error);
}

}  // namespace corvane
