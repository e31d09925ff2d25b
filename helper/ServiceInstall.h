#pragma once
// `corvane-helper --install` / `--uninstall`: puts the helper where its service
// unit starts it, and the units, the group's sysusers entry and the polkit rule
// where the service manager reads them; then creates the group, reloads the
// service manager and starts the socket. Everything is copied from the
// helper's own installed folder, never from the current one: whatever is
// copied becomes a root service, so the install refuses unless the running
// helper, every file it copies, every place it writes and all their folders
// are root's alone, below /usr or /opt. A helper already in place is never
// replaced, nor an administrator's own units or rule in /etc.

#include <string>
#include <vector>

namespace corvane {

// Runs one command and answers its exit status (non-zero when it cannot run).
class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  virtual int Run(const std::vector<std::string>& argv) = 0;
};

// Runs the real command, named by its absolute path, with an environment of
// its own (nothing of the caller's), and waits for it.
class SpawnRunner final : public CommandRunner {
 public:
  int Run(const std::vector<std::string>& argv) override;
};

struct ServiceLayout {
  // Every file read, written or removed lies below this folder ("/" on a machine).
  std::string root = "/";
  // The running helper's image, whose bytes are copied: the file the program
  // was started from even if its name has been replaced since.
  std::string helperImage = "/proc/self/exe";
  // The helper's own folder (absolute, below `root`) and where the installed
  // units, sysusers entry and polkit rule lie, relative to it.
  std::string sourceFolder;
  std::string unitSource;
  std::string sysusersSource;
  std::string polkitSource;
  // Where the service unit starts the helper from (absolute, below `root`).
  std::string helperTarget;
};

// The layout of this build's installation, with the helper's folder taken
// from the running program's own path (/proc/self/exe).
ServiceLayout InstalledLayout();

// False with the reason in `error`; `report` gets one line per step.
bool InstallService(const ServiceLayout& layout, CommandRunner& runner, std::vector<std::string>& report,
                    std::string& error);
// Stops and disables the socket and removes what InstallService added.
bool UninstallService(const ServiceLayout& layout, CommandRunner& runner, std::vector<std::string>& report,
                      std::string& error);

}  // namespace corvane
