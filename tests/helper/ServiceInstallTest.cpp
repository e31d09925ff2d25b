// corvane-helper --install / --uninstall into a scratch root: what is copied
// from the helper's own folder, the helper already in place that is never
// replaced, what is refused because someone besides root could have changed
// it, the administrator's own files, the commands run, and what --uninstall
// takes away again.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "helper/ServiceInstall.h"
#include "tests/helper/HelperTestSupport.h"
#include "tests/support/FileText.h"
#include "tests/support/RootsScratch.h"
#include "tests/support/ScopedEnv.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using Commands = std::vector<std::vector<std::string>>;

// Used as user id and as group id, and passed by number, so the tests need no account of that
// name.
constexpr uid_t kNobody = 65534;

// Takes the place of a runner that starts processes, so the install cases touch no real systemd.
// The command is recorded before its result is chosen, so a failing one also appears in ran.
class RecordingRunner final : public CommandRunner {
 public:
  int Run(const std::vector<std::string>& argv) override {
    ran.push_back(argv);
    // The whole argv has to match. While failing is empty, every non-empty command succeeds.
    return argv == failing ? 1 : 0;
  }
  Commands ran;
  std::vector<std::string> failing;
};

using testing::ReadFile;

// The folders come first because an ofstream creates none. An existing file is truncated, and the
// temporary stream closes at the end of its statement, so the text can be read back on the next
// line. Modes come from the process mask.
void WriteFile(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

// Compared as whole vectors, so order, count and every argument matter. The sysusers path carries
// no scratch root: commands get the path as the installed machine would see it.
const Commands kInstallCommands = {{"/bin/systemd-sysusers", "/etc/sysusers.d/corvane.conf"},
                                   {"/bin/systemctl", "daemon-reload"},
                                   {"/bin/systemctl", "enable", "--now", "corvane-helper.socket"}};
// The socket goes before the service, because a socket still listening could start the service
// again on the next connection.
const Commands kUninstallCommands = {{"/bin/systemctl", "disable", "--now", "corvane-helper.socket"},
                                     {"/bin/systemctl", "stop", "corvane-helper.service"},
                                     {"/bin/systemctl", "daemon-reload"}};
// Paths inside the machine root; they need InRoot before a test opens them.
const char* const kService = "/etc/systemd/system/corvane-helper.service";
const char* const kPolkitRule = "/etc/polkit-1/rules.d/50-corvane.rules";

// A machine root in a scratch folder only root can write to, with a package
// in its /opt/corvane (helper in libexec/corvane).
class ServiceInstall : public ::testing::Test {
 public:  // the refusal cases change the package from outside
  // GTEST_SKIP returns from here and the test body does not run, so no test sees a null folder_ or
  // an empty root.
  void SetUp() override {
    if (testing::RootsOnlyBase().empty()) GTEST_SKIP() << "needs root and a build tree only root can write to";
    folder_ = std::make_unique<TempFolder>(testing::RootsOnlyBase());
    layout_.root = folder_->path();
    MakePackage();
  }
  // Sets every layout field these tests change except the root, and rewrites the package's files.
  // It deletes nothing and resets no owner or mode, so a caller that changed those has to clear
  // the root first.
  void MakePackage() {
    // The source folder is written without the root, while the running image below is a real path
    // with the root in front.
    layout_.sourceFolder = "/opt/corvane/libexec/corvane";
    layout_.helperImage = InRoot("/opt/corvane/libexec/corvane/corvane-helper");
    // The three sources are relative to sourceFolder: from /opt/corvane/libexec/corvane, two steps
    // up and then lib/systemd/system gives /opt/corvane/lib/systemd/system.
    layout_.unitSource = "../../lib/systemd/system";
    layout_.sysusersSource = "../../lib/sysusers.d";
    layout_.polkitSource = "../../share/polkit-1/rules.d";
    layout_.helperTarget = "/usr/local/libexec/corvane/corvane-helper";
    WriteFile(InRoot("/opt/corvane/libexec/corvane/corvane-helper"), "new helper");
    WriteFile(InRoot("/opt/corvane/lib/systemd/system/corvane-helper.socket"),
              "[Socket]\nListenStream=/run/corvane/HV_I2cIo\n");
    // ExecStart names neither the package's place nor the target, so the install has to rewrite
    // the path to helperTarget. The argument after it and the other lines must survive.
    WriteFile(InRoot("/opt/corvane/lib/systemd/system/corvane-helper.service"),
              "[Service]\nExecStart=/opt/libexec/corvane/corvane-helper --group corvane\nNoNewPrivileges=yes\n");
    WriteFile(InRoot("/opt/corvane/lib/sysusers.d/corvane.conf"), "g corvane -\n");
    WriteFile(InRoot("/opt/corvane/share/polkit-1/rules.d/50-corvane.rules"), "polkit.addRule(function () {});\n");
  }
  // Plain concatenation, because fs::path's / operator would drop the root when the right side is
  // absolute.
  std::string InRoot(const std::string& path) const { return layout_.root + path; }
  // Looks for rules.d and not for /etc/polkit-1, since one refusal case creates that parent
  // itself.
  bool NothingInstalled() const {
    for (const char* written : {"/etc/systemd", "/etc/sysusers.d", "/etc/polkit-1/rules.d", "/var/lib/corvane"})
      if (fs::exists(InRoot(written))) return false;
    // Compared by content and not by existence, because a refusal case puts a user's helper at the
    // target; that file may stay, but the package's must not have arrived.
    return ReadFile(InRoot(layout_.helperTarget)) != "new helper";
  }

  std::unique_ptr<TempFolder> folder_;
  ServiceLayout layout_;
  // Commands pile up over all installs of a test, so a test clears ran before it compares a single
  // run.
  RecordingRunner runner_;
  std::vector<std::string> report_;
  std::string error_;
};

TEST_F(ServiceInstall, CopiesFromItsOwnFolderNeverReplacesAHelperInPlaceAndUninstallsWhatItAdded) {
  const std::string helper = "/usr/local/libexec/corvane/corvane-helper";
  for (const bool helperInPlace : {false, true}) {
    SCOPED_TRACE(helperInPlace ? "helper in place" : "fresh machine");
    // The round before leaves other.service in /etc and a two-line sysusers file in the package.
    // Removing these trees and making the package again gives both rounds the same start.
    fs::remove_all(InRoot("/usr"));
    fs::remove_all(InRoot("/etc"));
    fs::remove_all(InRoot("/var"));
    MakePackage();
    if (helperInPlace) WriteFile(InRoot(helper), "helper in place");
    runner_.ran.clear();
    // Whatever mask the administrator's shell had, nothing made is writable by others.
    const mode_t shellMask = ::umask(0);
    // The result is kept in a variable so that the mask, which belongs to the whole process, is
    // restored before an assertion can leave the test. With mask 0 a folder made with the default
    // mode would be 0777, so the 0755 checks below show that the install sets modes itself.
    const bool installed = InstallService(layout_, runner_, report_, error_);
    ::umask(shellMask);
    ASSERT_TRUE(installed) << error_;
    EXPECT_EQ(runner_.ran, kInstallCommands);
    EXPECT_EQ(ReadFile(InRoot(helper)), helperInPlace ? "helper in place" : "new helper");
    struct stat status {};
    ASSERT_EQ(::stat(InRoot(helper).c_str(), &status), 0);
    // A helper already in place got its mode from WriteFile, so it says nothing about the install.
    if (!helperInPlace) {
      // 07777 keeps the setuid, setgid and sticky bits in the comparison: a mode of 04755 would
      // fail too.
      EXPECT_EQ(status.st_mode & 07777, 0755u);
    }
    for (const char* folder : {"/etc/systemd/system", "/etc/polkit-1/rules.d", "/var/lib/corvane"}) {
      ASSERT_EQ(::stat(InRoot(folder).c_str(), &status), 0) << folder;
      EXPECT_EQ(status.st_mode & 07777, 0755u) << folder;
    }
    EXPECT_EQ(ReadFile(InRoot(kService)),
              "[Service]\nExecStart=/usr/local/libexec/corvane/corvane-helper --group corvane\nNoNewPrivileges=yes\n");
    EXPECT_EQ(ReadFile(InRoot("/etc/systemd/system/corvane-helper.socket")),
              "[Socket]\nListenStream=/run/corvane/HV_I2cIo\n");
    EXPECT_EQ(ReadFile(InRoot("/etc/sysusers.d/corvane.conf")), "g corvane -\n");
    EXPECT_EQ(ReadFile(InRoot(kPolkitRule)), "polkit.addRule(function () {});\n");
    // Installed twice: what it added the first time is its own and follows the package.
    WriteFile(InRoot("/opt/corvane/lib/sysusers.d/corvane.conf"), "g corvane -\nu corvane-helper -\n");
    ASSERT_TRUE(InstallService(layout_, runner_, report_, error_)) << error_;
    EXPECT_EQ(ReadFile(InRoot("/etc/sysusers.d/corvane.conf")), "g corvane -\nu corvane-helper -\n");

    // Drops the commands of both installs, so the comparison below sees the uninstall alone.
    runner_.ran.clear();
    // Lies in the same folder as the installed units, so the uninstall has to remove single files
    // and not the folder.
    WriteFile(InRoot("/etc/systemd/system/other.service"), "the administrator's");
    ASSERT_TRUE(UninstallService(layout_, runner_, report_, error_)) << error_;
    EXPECT_EQ(runner_.ran, kUninstallCommands);
    // In the first round the second install already found a helper at the target, yet it must
    // still go: it came from the first install and is not the administrator's.
    EXPECT_EQ(fs::exists(InRoot(helper)), helperInPlace);
    for (const char* gone : {kService, "/etc/systemd/system/corvane-helper.socket", "/etc/sysusers.d/corvane.conf",
                             kPolkitRule})
      EXPECT_FALSE(fs::exists(InRoot(gone))) << gone;
    EXPECT_EQ(ReadFile(InRoot("/etc/systemd/system/other.service")), "the administrator's");
  }
}

// Both files exist before the first install, which is what sets them apart from files the install
// added itself.
TEST_F(ServiceInstall, KeepsTheAdministratorsOwnUnitAndRuleAndUninstallLeavesThem) {
  WriteFile(InRoot(kService), "[Service]\nExecStart=/usr/sbin/administrators-choice\n");
  WriteFile(InRoot(kPolkitRule), "// the administrator's rule\n");
  ASSERT_TRUE(InstallService(layout_, runner_, report_, error_)) << error_;
  EXPECT_EQ(ReadFile(InRoot(kService)), "[Service]\nExecStart=/usr/sbin/administrators-choice\n");
  EXPECT_EQ(ReadFile(InRoot(kPolkitRule)), "// the administrator's rule\n");
  // A file that is kept does not stop the rest: the socket beside it is still installed, and the
  // uninstall below takes that one away.
  EXPECT_TRUE(fs::exists(InRoot("/etc/systemd/system/corvane-helper.socket")));
  ASSERT_TRUE(UninstallService(layout_, runner_, report_, error_)) << error_;
  EXPECT_EQ(ReadFile(InRoot(kService)), "[Service]\nExecStart=/usr/sbin/administrators-choice\n");
  EXPECT_EQ(ReadFile(InRoot(kPolkitRule)), "// the administrator's rule\n");
  EXPECT_FALSE(fs::exists(InRoot("/etc/systemd/system/corvane-helper.socket")));
}

// One way to spoil a good package. The reason is searched for within the error, so it can leave
// out the scratch root that stands before the paths.
struct Untrusted {
  const char* situation;
  std::function<void(ServiceInstall&)> make;
  const char* reason;  // a part of the error
};

TEST_F(ServiceInstall, RefusesAnythingSomeoneBesidesRootCouldHaveChanged) {
  // lchown changes the path itself and does not follow a link. A failed assertion in these lambdas
  // leaves the lambda and not the test; the failure is still recorded.
  const auto chown = [](const std::string& path) { ASSERT_EQ(::lchown(path.c_str(), kNobody, kNobody), 0) << path; };
  const auto chmod = [](const std::string& path, mode_t mode) { ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path; };
  const std::string units = "/opt/corvane/lib/systemd/system";
  const std::vector<Untrusted> cases = {
      {"the units' folder is writable by all",
       [&](ServiceInstall& t) { chmod(t.InRoot(units), 0777); }, "lib/systemd/system is writable by others"},
      {"a folder above the helper is writable by its group",
       [&](ServiceInstall& t) { chmod(t.InRoot("/opt/corvane"), 0775); }, "/opt/corvane is writable by others"},
      {"the service unit belongs to a user",
       [&](ServiceInstall& t) { chown(t.InRoot(units + "/corvane-helper.service")); },
       "corvane-helper.service is not owned by root"},
      {"the helper's folder belongs to a user",
       [&](ServiceInstall& t) { chown(t.InRoot("/opt/corvane/libexec/corvane")); },
       "libexec/corvane is not owned by root"},
      {"the polkit rule is a symbolic link",
       [&](ServiceInstall& t) {
         const std::string rule = t.InRoot("/opt/corvane/share/polkit-1/rules.d/50-corvane.rules");
         // The old file has to go first, as create_symlink fails on an existing path. The link
         // leads to another file of the package that root owns, so the link itself is the sole
         // ground for refusal.
         fs::remove(rule);
         fs::create_symlink(t.InRoot(units + "/corvane-helper.socket"), rule);
       },
       "50-corvane.rules is a symbolic link"},
      {"a helper in place belongs to a user",
       [&](ServiceInstall& t) {
         // A helper in place is kept and not replaced, so without this check the installed unit
         // would start a file its owner can rewrite.
         WriteFile(t.InRoot(t.layout_.helperTarget), "a user's");
         chown(t.InRoot(t.layout_.helperTarget));
       },
       "corvane-helper is not owned by root"},
      {"the rule's target folder belongs to a user",
       [&](ServiceInstall& t) {
         // The install would still have to create rules.d here, so the check has to reach the
         // nearest folder that already exists.
         fs::create_directories(t.InRoot("/etc/polkit-1"));
         chown(t.InRoot("/etc/polkit-1"));
       },
       "/etc/polkit-1 is not owned by root"},
      {"the running image is not the helper in its folder",
       [&](ServiceInstall& t) {
         // This file is root's own and lies below /opt, which leaves the mismatch with the source
         // folder as the cause.
         WriteFile(t.InRoot("/opt/other"), "another program");
         t.layout_.helperImage = t.InRoot("/opt/other");
       },
       "not the file in its folder"},
      {"the helper runs from a home folder",
       [&](ServiceInstall& t) { t.layout_.sourceFolder = "/home/user/corvane/libexec/corvane"; },
       "/home/user/corvane/libexec/corvane/corvane-helper is not below /usr or /opt"},
      {"the helper would go to a home folder",
       [&](ServiceInstall& t) { t.layout_.helperTarget = "/home/user/bin/corvane-helper"; },
       "/home/user/bin/corvane-helper is not below /usr or /opt"},
  };
  for (const Untrusted& c : cases) {
    SCOPED_TRACE(c.situation);
    // Owners, modes and links of the last case would outlive MakePackage, so the whole root is
    // made anew.
    fs::remove_all(layout_.root);
    fs::create_directory(layout_.root);
    MakePackage();
    c.make(*this);
    // An error left from the last case could otherwise satisfy the search below.
    error_.clear();
    EXPECT_FALSE(InstallService(layout_, runner_, report_, error_));
    EXPECT_NE(error_.find(c.reason), std::string::npos) << error_;
    EXPECT_TRUE(NothingInstalled());
    // Not cleared between cases: it has to stay empty over all of them.
    EXPECT_TRUE(runner_.ran.empty());
  }
}

// The other sources are in order, so finding nothing installed shows that a missing one is noticed
// before the first write. The second half then lets the copying succeed and fails a command.
TEST_F(ServiceInstall, AMissingSourceChangesNothingAndAFailedStepIsAFailure) {
  fs::remove(InRoot("/opt/corvane/lib/sysusers.d/corvane.conf"));
  EXPECT_FALSE(InstallService(layout_, runner_, report_, error_));
  EXPECT_NE(error_.find("/opt/corvane/lib/sysusers.d/corvane.conf"), std::string::npos) << error_;
  EXPECT_TRUE(NothingInstalled());
  EXPECT_TRUE(runner_.ran.empty());

  WriteFile(InRoot("/opt/corvane/lib/sysusers.d/corvane.conf"), "g corvane -\n");
  runner_.failing = {"/bin/systemctl", "daemon-reload"};
  EXPECT_FALSE(InstallService(layout_, runner_, report_, error_));
  // The message is the argv joined with spaces, followed by the runner's status.
  EXPECT_EQ(error_, "/bin/systemctl daemon-reload failed with status 1");
  EXPECT_EQ(runner_.ran.size(), 2u);  // the socket is not started after a failed reload
}

TEST(ServiceInstallRunner, RunsToolsByTheirAbsolutePathWithAnEnvironmentOfTheirOwn) {
  testing::ScopedEnv environment;
  environment.Set("CORVANE_LEAKED", "1");
  SpawnRunner runner;
  // The shell exits with 0 if the variable set above is absent or empty and PATH has a value, so
  // the child must get an environment of its own and not merely an empty one.
  EXPECT_EQ(runner.Run({"/bin/sh", "-c", "test -z \"$CORVANE_LEAKED\" && test -n \"$PATH\""}), 0);
  EXPECT_EQ(runner.Run({"sh", "-c", "true"}), 127);  // nothing is looked up on PATH
}

TEST(ServiceInstallCommand, RefusesAnyoneButRoot) {
  if (::geteuid() != 0) {
    // Already someone else: the refusal is what this user gets.
    const int status = std::system((std::string(CORVANE_HELPER_BINARY) + " --install 2>/dev/null").c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    return;
  }
  // The build tree may lie in a folder only its owner enters (a clone in a
  // mode-0700 folder): nobody runs a copy from a folder anyone may enter.
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string helper = folder / "corvane-helper";
  ASSERT_TRUE(fs::copy_file(CORVANE_HELPER_BINARY, helper));
  // The bits add up to 0755 and replace the folder's mode, so nobody can enter it and read the
  // copy.
  fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
  // Apart from the 1 a refusal gives and the 99 of a failed change of user, so the parent can tell
  // the three endings apart.
  constexpr int kNotStarted = 98;
  const pid_t child = ::fork();
  if (child == 0) {
    // The group has to change first, since the process may no longer do so once it has given up
    // root. _exit ends the child without running the test program's exit handlers or flushing
    // output buffers copied from the parent.
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(99);
    ::execl(helper.c_str(), helper.c_str(), "--install", static_cast<char*>(nullptr));
    ::_exit(kNotStarted);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNotStarted)
    GTEST_SKIP() << "nobody cannot run programs from " << folder.path() << " (a folder above it is closed to others"
                 << " or the file system does not allow running programs)";
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

// The helper a user built or unpacked in a folder of their own, run by root:
// the install stops before it reads or writes anything.
TEST(ServiceInstallCommand, RefusesAHelperInAFolderAUserOwns) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root gets as far as the install";
  TempFolder folder;
  const std::string helper = folder / "corvane-helper";
  fs::copy_file(CORVANE_HELPER_BINARY, helper);
  ASSERT_EQ(::chown(folder.path().c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chown(helper.c_str(), kNobody, kNobody), 0);
  // Errors are merged into the pipe, because popen reads standard output alone.
  FILE* run = ::popen((helper + " --install 2>&1").c_str(), "r");
  ASSERT_NE(run, nullptr);
  std::string said;
  char block[256];
  // Reads up to 256 bytes at a time until the end; 300 bytes would arrive as 256 and 44. The count
  // is passed to append because block has no terminating zero.
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, run)) > 0;) said.append(block, n);
  const int status = ::pclose(run);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // The folder also has the wrong owner, but the expected message names its place, so that check
  // has to come first.
  EXPECT_NE(said.find(helper + " is not below /usr or /opt"), std::string::npos) << said;
}

}  // namespace
}  // namespace corvane
