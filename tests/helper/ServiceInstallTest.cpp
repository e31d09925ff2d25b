// corvane-helper --install / --uninstall into a scratch root: what is copied
// from the helper's own folder, the helper already in place that is never
// replaced, the commands run, and what --uninstall takes away again.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "helper/ServiceInstall.h"
#include "tests/helper/HelperTestSupport.h"
#include "tests/support/FileText.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using Commands = std::vector<std::vector<std::string>>;

class RecordingRunner final : public CommandRunner {
 public:
  int Run(const std::vector<std::string>& argv) override {
    ran.push_back(argv);
    return argv == failing ? 1 : 0;
  }
  Commands ran;
  std::vector<std::string> failing;
};

using testing::ReadFile;

void WriteFile(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

const Commands kInstallCommands = {{"systemd-sysusers", "/etc/sysusers.d/corvane.conf"},
                                   {"systemctl", "daemon-reload"},
                                   {"systemctl", "enable", "--now", "corvane-helper.socket"}};
const Commands kUninstallCommands = {{"systemctl", "disable", "--now", "corvane-helper.socket"},
                                     {"systemctl", "stop", "corvane-helper.service"},
                                     {"systemctl", "daemon-reload"}};

// A package's folders in <scratch>/opt (helper in libexec/corvane), and a
// machine root in <scratch>/root.
class ServiceInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    layout_.root = folder_ / "root";
    layout_.sourceFolder = folder_ / "opt/libexec/corvane";
    layout_.unitSource = "../../lib/systemd/system";
    layout_.sysusersSource = "../../lib/sysusers.d";
    layout_.polkitSource = "../../share/polkit-1/rules.d";
    layout_.helperTarget = "/usr/local/libexec/corvane/corvane-helper";
    WriteFile(folder_ / "opt/libexec/corvane/corvane-helper", "new helper");
    WriteFile(folder_ / "opt/lib/systemd/system/corvane-helper.socket", "[Socket]\nListenStream=/run/corvane/HV_I2cIo\n");
    WriteFile(folder_ / "opt/lib/systemd/system/corvane-helper.service",
              "[Service]\nExecStart=/opt/libexec/corvane/corvane-helper --group corvane\nNoNewPrivileges=yes\n");
    WriteFile(folder_ / "opt/lib/sysusers.d/corvane.conf", "g corvane -\n");
    WriteFile(folder_ / "opt/share/polkit-1/rules.d/50-corvane.rules", "polkit.addRule(function () {});\n");
  }
  std::string InRoot(const std::string& path) const { return layout_.root + path; }

  TempFolder folder_;
  ServiceLayout layout_;
  RecordingRunner runner_;
  std::vector<std::string> report_;
  std::string error_;
};

TEST_F(ServiceInstall, CopiesFromItsOwnFolderNeverReplacesAHelperInPlaceAndUninstallsWhatItAdded) {
  const std::string helper = "/usr/local/libexec/corvane/corvane-helper";
  for (const bool helperInPlace : {false, true}) {
    SCOPED_TRACE(helperInPlace ? "helper in place" : "fresh machine");
    fs::remove_all(layout_.root);
    if (helperInPlace) WriteFile(InRoot(helper), "helper in place");
    runner_.ran.clear();
    ASSERT_TRUE(InstallService(layout_, runner_, report_, error_)) << error_;
    EXPECT_EQ(runner_.ran, kInstallCommands);
    EXPECT_EQ(ReadFile(InRoot(helper)), helperInPlace ? "helper in place" : "new helper");
    struct stat status {};
    ASSERT_EQ(::stat(InRoot(helper).c_str(), &status), 0);
    if (!helperInPlace) {
      EXPECT_EQ(status.st_mode & 07777, 0755u);
    }
    EXPECT_EQ(ReadFile(InRoot("/etc/systemd/system/corvane-helper.service")),
              "[Service]\nExecStart=/usr/local/libexec/corvane/corvane-helper --group corvane\nNoNewPrivileges=yes\n");
    EXPECT_EQ(ReadFile(InRoot("/etc/systemd/system/corvane-helper.socket")),
              "[Socket]\nListenStream=/run/corvane/HV_I2cIo\n");
    EXPECT_EQ(ReadFile(InRoot("/etc/sysusers.d/corvane.conf")), "g corvane -\n");
    EXPECT_EQ(ReadFile(InRoot("/etc/polkit-1/rules.d/50-corvane.rules")), "polkit.addRule(function () {});\n");
    // Installed twice: the helper it copied the first time is still its own.
    ASSERT_TRUE(InstallService(layout_, runner_, report_, error_)) << error_;

    runner_.ran.clear();
    WriteFile(InRoot("/etc/systemd/system/other.service"), "the administrator's");
    ASSERT_TRUE(UninstallService(layout_, runner_, report_, error_)) << error_;
    EXPECT_EQ(runner_.ran, kUninstallCommands);
    EXPECT_EQ(fs::exists(InRoot(helper)), helperInPlace);
    for (const char* gone : {"/etc/systemd/system/corvane-helper.service", "/etc/systemd/system/corvane-helper.socket",
                             "/etc/sysusers.d/corvane.conf", "/etc/polkit-1/rules.d/50-corvane.rules"})
      EXPECT_FALSE(fs::exists(InRoot(gone))) << gone;
    EXPECT_EQ(ReadFile(InRoot("/etc/systemd/system/other.service")), "the administrator's");
  }
}

TEST_F(ServiceInstall, AMissingSourceChangesNothingAndAFailedStepIsAFailure) {
  fs::remove(folder_ / "opt/lib/sysusers.d/corvane.conf");
  EXPECT_FALSE(InstallService(layout_, runner_, report_, error_));
  EXPECT_NE(error_.find("cannot read " + (folder_ / "opt/libexec/corvane") + "/../../lib/sysusers.d/corvane.conf"),
            std::string::npos) << error_;
  EXPECT_FALSE(fs::exists(layout_.root));
  EXPECT_TRUE(runner_.ran.empty());

  WriteFile(folder_ / "opt/lib/sysusers.d/corvane.conf", "g corvane -\n");
  runner_.failing = {"systemctl", "daemon-reload"};
  EXPECT_FALSE(InstallService(layout_, runner_, report_, error_));
  EXPECT_EQ(error_, "systemctl daemon-reload failed with status 1");
  EXPECT_EQ(runner_.ran.size(), 2u);  // the socket is not started after a failed reload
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
  fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
  constexpr int kNotStarted = 98;
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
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

}  // namespace
}  // namespace corvane
