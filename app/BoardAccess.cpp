/*
 * Explains to the user why the board could not be reached. GatherBoardAccessFacts asks the system
 * once and stores the answers in a BoardAccessFacts; NotConnectedNotice then words the notice from
 * those facts alone, without touching the system again. Only the helper backend has its socket,
 * installation and groups examined. For the other two backends the backend and the model code are
 * enough. HelperNotice runs through the causes in order, so each test may rely on the earlier ones
 * having failed.
 */
#include "app/BoardAccess.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "hw/driver_install/DriverInstall.h"

namespace corvane {
namespace {

constexpr const char* kNotConnected = "Not connected to the board: ";

// Where a package or `cmake --install` puts the helper's socket unit.
constexpr std::array<const char*, 4> kUnitFolders{"/etc/systemd/system/", "/usr/lib/systemd/system/",
                                                  "/lib/systemd/system/", "/usr/local/lib/systemd/system/"};

bool Exists(const std::string& path) {
  // lstat does not follow a symbolic link, so a link whose target is gone still counts as
  // existing.
  struct stat info {};
  return !path.empty() && ::lstat(path.c_str(), &info) == 0;
}

bool HelperInstalled() {
  // Either sign is enough: the helper program itself, or its socket unit in one of the folders
  // above.
  if (Exists(InstalledHelperPath())) return true;
  for (const char* folder : kUnitFolders)
    if (Exists(std::string(folder) + kHelperSocketUnit)) return true;
  return false;
}

int ConnectErrno(const std::string& socketPath) {
  std::string ignored;
  const int fd = ConnectUnixSocket(socketPath, ignored);
  // errno is read before close or anything else can overwrite it.
  const int error = errno;
  // Zero is kept for "connected", so a failure that left no errno is reported as ECONNREFUSED.
  if (fd < 0) return error == 0 ? ECONNREFUSED : error;
  ::close(fd);
  return 0;
}

// Whether this process carries `gid`, and whether the group file lists `user`.
void GroupMembership(const group& entry, const passwd* user, BoardAccessFacts& facts) {
  // The first call, with size 0, only returns the number of groups. The second fills the list,
  // which is used only if it returns that same number.
  const int count = ::getgroups(0, nullptr);
  std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0);
  if (count > 0 && ::getgroups(count, groups.data()) == count) {
    for (const gid_t gid : groups) facts.inGroupNow = facts.inGroupNow || gid == entry.gr_gid;
  }
  // POSIX leaves open whether getgroups includes the effective group, so that one is compared
  // separately.
  facts.inGroupNow = facts.inGroupNow || ::getegid() == entry.gr_gid;
  if (!user) return;
  // A user's primary group comes from the passwd entry and need not appear in the group's member
  // list, so both are checked.
  facts.inGroupNextLogin = user->pw_gid == entry.gr_gid;
  for (char** member = entry.gr_mem; member && *member; ++member)
    facts.inGroupNextLogin = facts.inGroupNextLogin || facts.userName == *member;
}

std::string HelperNotice(const BoardAccessFacts& f) {
  if (!f.socketPresent && !f.helperInstalled)
    return std::string(kNotConnected) + "corvane-helper is not installed.\n"
           "Install the corvane package, then start Corvane Utility again.";
  if (!f.socketPresent)
    return std::string(kNotConnected) + "corvane-helper is installed but not running.\n"
           "Start it with `sudo systemctl start " + kHelperSocketUnit + "`.";
  // An errno of 0 counts as refused too: the socket accepted this attempt although opening the
  // channel had failed, so membership is still worth checking. ECONNREFUSED, by contrast, goes
  // straight to the last notice.
  const bool refused = f.connectErrno == EACCES || f.connectErrno == EPERM || f.connectErrno == 0;
  // This must come before the next test, which would also match a user already listed in the group
  // and tell them to run adduser again.
  if (refused && !f.inGroupNow && f.inGroupNextLogin)
    return std::string(kNotConnected) + "you are in the group " + kHelperGroup + " only from your next login.\n"
           "Log out and in again.";
  if (refused && !f.inGroupNow)
    return std::string(kNotConnected) + "you are not in the group " + kHelperGroup + ".\n"
           "Run `sudo adduser " + (f.userName.empty() ? "$USER" : f.userName) + " " + kHelperGroup +
           "`, then log in again.";
  return std::string(kNotConnected) + "corvane-helper does not answer at " + f.socketPath + ".\n"
         "See `systemctl status " + kHelperSocketUnit + "`.";
}

}  // namespace

BoardAccessFacts GatherBoardAccessFacts(const ChannelOptions& options) {
  BoardAccessFacts facts;
  facts.backend = options.backend;
  facts.socketPath = options.socketPath;
  facts.model = options.model;
  if (options.backend != ChannelOptions::Backend::kHelper) return facts;
  facts.socketPresent = Exists(options.socketPath);
  facts.helperInstalled = HelperInstalled();
  // Without a socket connectErrno stays 0, which does not mean connected here; HelperNotice
  // returns on the missing socket before it reads the value.
  if (facts.socketPresent) facts.connectErrno = ConnectErrno(options.socketPath);
  const passwd* user = ::getpwuid(::getuid());
  if (user) facts.userName = user->pw_name;
  if (const group* entry = ::getgrnam(kHelperGroup)) GroupMembership(*entry, user, facts);
  return facts;
}

std::string NotConnectedNotice(const BoardAccessFacts& facts) {
  switch (facts.backend) {
    case ChannelOptions::Backend::kHelper:
      return HelperNotice(facts);
    case ChannelOptions::Backend::kSimulated:
      return std::string(kNotConnected) + "no simulated board has the model code \"" + facts.model + "\".";
    case ChannelOptions::Backend::kDirect:
      return std::string(kNotConnected) + "the direct port access needs root on an x86 machine.\n"
             "Start without --direct to go through corvane-helper.";
  }
  // The switch names each enumerator, so only a value outside them gets here.
  return kNotConnected;
}

std::string NoMonitorNotice(const std::string& modelCode) {
  return "No hardware monitor this program knows on the board \"" + modelCode + "\": no readings, no fan control.\n"
         "`corvane-probe` lists what was found.";
}

}  // namespace corvane
