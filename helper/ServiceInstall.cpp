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

#include "hw/driver_install/RootOwned.h"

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
// Folders and files made here are root's, readable by all, writable by none else.
constexpr mode_t kInstallUmask = 022;
// The tools, as Debian installs them; nothing is looked up on PATH.
constexpr const char* kSystemctl = "/bin/systemctl";
constexpr const char* kSysusers = "/bin/systemd-sysusers";
constexpr const char* kToolPath = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";

std::string Below(const ServiceLayout& layout, const std::string& path) { return BelowRoot(layout.root, path); }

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

// The running image's bytes, provided it is the very file checked as
// `checked`. (/proc/self/exe always opens the image this process runs,
// whatever has since been put under its name.)
bool ReadImage(const std::string& image, const struct stat& checked, std::string& text, std::string& error) {
  struct stat status {};
  if (::stat(image.c_str(), &status) != 0) {
    error = "cannot read " + image + ": " + std::strerror(errno);
    return false;
  }
  if (status.st_dev != checked.st_dev || status.st_ino != checked.st_ino) {
    error = "the running helper is not the file in its folder any more";
    return false;
  }
  return ReadWhole(image, text, error);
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

// What the install reads, by path on the machine: the helper, the units, the
// sysusers entry and the polkit rule.
struct SourcePaths {
  std::string helper, socket, service, sysusers, polkit;
};

SourcePaths SourcesOf(const ServiceLayout& layout) {
  const fs::path from(layout.sourceFolder);
  const auto at = [](const fs::path& path) { return path.lexically_normal().string(); };
  return {at(from / kHelperName), at(from / layout.unitSource / kSocketUnit),
          at(from / layout.unitSource / kServiceUnit), at(from / layout.sysusersSource / kSysusersName),
          at(from / layout.polkitSource / kPolkitName)};
}

// Everything read and every place written must be root's alone, below the
// packaged prefixes for what becomes the service; else the service would run
// what someone else put there. `helper` gets the checked helper's status.
bool CheckTrust(const ServiceLayout& layout, const SourcePaths& sources, struct stat& helper, std::string& error) {
  for (const std::string& path :
       {sources.helper, sources.socket, sources.service, sources.sysusers, sources.polkit, layout.helperTarget}) {
    if (!InPackagedPrefix(path)) {
      error = path + " is not below /usr or /opt; install from the package's own folders";
      return false;
    }
  }
  if (!CheckRootOwned(Below(layout, sources.helper), false, error, &helper)) return false;
  for (const std::string& path : {sources.socket, sources.service, sources.sysusers, sources.polkit})
    if (!CheckRootOwned(Below(layout, path), false, error)) return false;
  std::vector<std::string> targets = KnownTargets(layout);
  targets.push_back(kManifest);
  for (const std::string& path : targets)
    if (!CheckRootOwned(Below(layout, path), true, error)) return false;
  return true;
}

bool ReadSources(const ServiceLayout& layout, const SourcePaths& from, const struct stat& helper, SourceFiles& files,
                 std::string& error) {
  return ReadImage(layout.helperImage, helper, files.helper, error) &&
         ReadWhole(Below(layout, from.socket), files.socket, error) &&
         ReadWhole(Below(layout, from.service), files.service, error) &&
         ReadWhole(Below(layout, from.sysusers), files.sysusers, error) &&
         ReadWhole(Below(layout, from.polkit), files.polkit, error);
}

// Sets the file mode mask for as long as it lives.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

struct Placement {
  std::string path;
  std::string text;
  mode_t mode;
  bool mayReplace;  // a file an earlier install added
};

Placed Place(const std::string& path, const Placement& file, std::string& error) {
  if (!file.mayReplace) return AddFileOnce(path, file.text, file.mode, error);
  return ReplaceFile(path, file.text, file.mode, error) ? Placed::kAdded : Placed::kFailed;
}

}  // namespace

int SpawnRunner::Run(const std::vector<std::string>& argv) {
  constexpr int kCannotRun = 127;
  if (argv.empty() || argv[0].rfind('/', 0) != 0) return kCannotRun;
  std::vector<std::string> words = argv;
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  std::string path = kToolPath;
  char* environment[] = {path.data(), nullptr};
  pid_t child = -1;
  if (::posix_spawn(&child, pointers[0], nullptr, nullptr, pointers.data(), environment) != 0) return kCannotRun;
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
  const ScopedUmask mask(kInstallUmask);
  if (layout.sourceFolder.empty()) {
    error = "cannot tell where the helper runs from";
    return false;
  }
  const SourcePaths sources = SourcesOf(layout);
  struct stat helper {};
  SourceFiles files;
  if (!CheckTrust(layout, sources, helper, error) || !ReadSources(layout, sources, helper, files, error)) return false;
  const std::vector<std::string> earlier = ReadManifest(layout);
  const auto ours = [&earlier](const std::string& path) {
    return std::find(earlier.begin(), earlier.end(), path) != earlier.end();
  };
  const std::vector<Placement> placements = {
      {layout.helperTarget, files.helper, kProgramMode, false},
      {UnitTarget(kSocketUnit), files.socket, kDataMode, ours(UnitTarget(kSocketUnit))},
      {UnitTarget(kServiceUnit), PointAtHelper(files.service, layout.helperTarget), kDataMode,
       ours(UnitTarget(kServiceUnit))},
      {kSysusersTarget, files.sysusers, kDataMode, ours(kSysusersTarget)},
      {kPolkitTarget, files.polkit, kDataMode, ours(kPolkitTarget)}};
  std::vector<std::string> added;
  for (const Placement& file : placements) {
    const Placed placed = Place(Below(layout, file.path), file, error);
    if (placed == Placed::kFailed) return false;
    // What was there before belongs to the package or the administrator: it
    // stays, and is not recorded, so --uninstall leaves it alone.
    report.push_back(placed == Placed::kAdded ? "wrote " + file.path : "kept " + file.path + ", which was there before");
    if (placed == Placed::kAdded) added.push_back(file.path);
  }
  if (!WriteManifest(layout, added, error)) return false;
  return RunStep(runner, {kSysusers, kSysusersTarget}, report, error) &&
         RunStep(runner, {kSystemctl, "daemon-reload"}, report, error) &&
         RunStep(runner, {kSystemctl, "enable", "--now", kSocketUnit}, report, error);
}

bool UninstallService(const ServiceLayout& layout, CommandRunner& runner, std::vector<std::string>& report,
                      std::string& error) {
  // Either may be stopped or unknown already; what matters is what follows.
  std::string ignored;
  RunStep(runner, {kSystemctl, "disable", "--now", kSocketUnit}, report, ignored);
  RunStep(runner, {kSystemctl, "stop", kServiceUnit}, report, ignored);
  const std::vector<std::string> known = KnownTargets(layout);
  for (const std::string& path : ReadManifest(layout)) {
    if (std::find(known.begin(), known.end(), path) == known.end()) continue;
    std::error_code failure;
    if (fs::remove(Below(layout, path), failure)) report.push_back("removed " + path);
  }
  std::error_code failure;
  fs::remove(Below(layout, kManifest), failure);
  return RunStep(runner, {kSystemctl, "daemon-reload"}, report, error);
}

}  // namespace corvane
