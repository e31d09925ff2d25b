// The helper's bring-up against a stand-in service manager that starts a real
// helper socket (serving a simulated board) when its unit starts: what is
// asked of the service manager and the installer, the messages shown, and
// whether the channel ends connected.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "helper/EveryPort.h"
#include "helper/HelperSocketServer.h"
#include "hw/channel/Channel.h"
#include "hw/channel/IOInterface.h"
#include "hw/driver_install/DriverInstall.h"
#include "sim/Board.h"
#include "sim/ReferenceBoards.h"
#include "tests/helper/HelperTestSupport.h"
#include "tests/support/RootsScratch.h"

namespace corvane {
namespace {

using testing::TempFolder;
using Calls = std::vector<std::string>;

// The machine as the stand-in service manager sees it.
struct Machine {
  bool reachable = true;       // a service manager answers
  bool installed = false;      // the unit files are there
  bool startable = true;       // the unit starts once installed
  bool mayManage = true;       // this user may start the unit
  bool helperRunning = false;  // the socket is served already
  int installStatus = 0;       // exit status of pkexec corvane-helper --install
};

// One object plays all three roles, so requests to the service manager and runs of the installer
// land in one list in their true order. It works on its own copy of the machine, which Run changes
// and later calls see.
class StandInSystem final : public ServiceManager, public ProgramRunner, public ErrorMessageBox {
 public:
  StandInSystem(Machine machine, std::string socket) : machine_(machine), socket_(std::move(socket)) {
    // The socket is served before the installer exists, so the first connection attempt can
    // succeed with no call recorded.
    if (machine_.helperRunning) ServeSocket();
  }
  ~StandInSystem() override {
    if (server_) server_->Stop();
  }

  UnitStart StartUnit(const std::string& unit) override {
    calls.push_back("start " + unit);
    // The first obstacle decides the answer. An absent unit and one that will not start both give
    // kFailed; only FindUnit tells them apart.
    if (!machine_.reachable) return UnitStart::kUnreachable;
    if (!machine_.mayManage) return UnitStart::kDenied;
    if (!machine_.installed || !machine_.startable) return UnitStart::kFailed;
    if (!server_) ServeSocket();
    return UnitStart::kStarted;
  }
  UnitPresence FindUnit(const std::string& unit) override {
    calls.push_back("find " + unit);
    if (!machine_.reachable) return UnitPresence::kUnreachable;
    return machine_.installed ? UnitPresence::kInstalled : UnitPresence::kNotInstalled;
  }
  int Run(const std::vector<std::string>& argv) override {
    std::string command;
    // Words are joined by single spaces with none in front, which gives one entry such as "pkexec
    // HELPER --install" once the path is put in.
    for (const std::string& word : argv) command += (command.empty() ? "" : " ") + word;
    calls.push_back(command);
    // Only exit status 0 installs the unit. That is what turns the first start's kFailed into
    // kStarted on the second; with 126 the unit stays absent.
    if (machine_.installStatus == 0) machine_.installed = true;
    return machine_.installStatus;
  }
  void ShowError(const std::string& text, const std::string& title) override {
    messages.push_back(title + ": " + text);
  }

  Calls calls;
  std::vector<std::string> messages;

 private:
  void ServeSocket() {
    board_ = sim::MakeReferenceBoard("QRS");
    server_ = std::make_unique<HelperSocketServer>(ServeEveryPort(*board_), AccessPolicy{::getgid()});
    std::string error;
    // A server that cannot start is recorded as a test failure, with its error text, and the case
    // carries on.
    if (!server_->Start(socket_, error)) ADD_FAILURE() << error;
  }

  Machine machine_;
  std::string socket_;
  // Declared before the server, so it is destroyed after it: the server is built on this board's
  // ports.
  std::unique_ptr<sim::Board> board_;
  std::unique_ptr<HelperSocketServer> server_;
};

// The helper beside the program: none, root's alone, or in a folder a user owns.
enum class Helper { kAbsent, kRoots, kUsers };

// The machine is given by designated initializers, and what a case leaves out keeps its default.
// An empty {} is therefore a reachable, manageable machine whose unit is not installed but would
// start.
struct BringUpCase {
  const char* situation;
  Machine machine;
  Helper helper;
  bool connected;
  Calls calls;  // "HELPER" stands for the helper's path
  std::vector<std::string> messages;
};

TEST(OpenDriver, FollowsTheBringUpForEachSituation) {
  // Each of these four lists begins with the one before it, so the length of the list shows how
  // far the bring-up went before it stopped.
  const Calls startOnly = {"start corvane-helper.socket"};
  const Calls startAndFind = {"start corvane-helper.socket", "find corvane-helper.socket"};
  const Calls install = {"start corvane-helper.socket", "find corvane-helper.socket", "pkexec HELPER --install"};
  Calls installAndStart = install;
  installAndStart.push_back("start corvane-helper.socket");
  // An unconnected end is not always announced: with no service manager, a denied start, no helper
  // file, or a failed start after a successful install, no message is expected.
  const std::vector<BringUpCase> cases = {
      {"helper running: only the connection", {.installed = true, .helperRunning = true}, Helper::kRoots, true,
       {}, {}},
      {"stopped but startable: started, nothing installed", {.installed = true}, Helper::kRoots, true, startOnly, {}},
      {"absent: installed, then started", {}, Helper::kRoots, true, installAndStart, {}},
      {"exists but will not start", {.installed = true, .startable = false}, Helper::kRoots, false, startAndFind,
       {"Error: failure: CreateService, ERROR_SERVICE_EXISTS !"}},
      {"install refused or failed", {.installStatus = 126}, Helper::kRoots, false, install,
       {"Error: CreateService failure!"}},
      {"installed but will not start", {.startable = false}, Helper::kRoots, false, installAndStart, {}},
      {"absent and no helper installed beside the program", {}, Helper::kAbsent, false, startAndFind, {}},
      {"absent, and the helper lies in a folder a user owns: nobody is asked", {}, Helper::kUsers, false,
       startAndFind, {"Error: CreateService failure!"}},
      {"this user may not start the unit", {.installed = true, .mayManage = false}, Helper::kRoots, false,
       startAndFind, {}},
      {"no service manager", {.reachable = false}, Helper::kRoots, false, startAndFind, {}},
  };
  if (testing::RootsOnlyBase().empty()) GTEST_SKIP() << "needs root and a build tree only root can write to";
  IsNtPlatform = true;
  for (const BringUpCase& c : cases) {
    SCOPED_TRACE(c.situation);
    TempFolder folder;
    // This folder serves as the root of the file system for the installer and lies under a base
    // that only root can write to. A new one for each case keeps a changed owner from reaching the
    // next.
    TempFolder machine(testing::RootsOnlyBase());
    const std::string socket = folder / "HV_I2cIo";
    const std::string helper = machine / "usr/libexec/corvane/corvane-helper";
    if (c.helper != Helper::kAbsent) {
      std::filesystem::create_directories(machine / "usr/libexec/corvane");
      // The content does not matter, since Run only records the command and never executes the
      // file.
      std::ofstream(helper) << "helper";
    }
    if (c.helper == Helper::kUsers) {
      constexpr uid_t kNobody = 65534;
      // Only the folder changes hands; the file in it still belongs to root. The case thus turns
      // on the folder's owner alone.
      ASSERT_EQ(::chown((machine / "usr/libexec/corvane").c_str(), kNobody, kNobody), 0);
    }
    StandInSystem system(c.machine, socket);
    DriverInstaller installer(system, system, system, machine.path());
    EXPECT_EQ(installer.OpenDriver(socket, helper, "corvane-helper.socket"), c.connected);
    Calls expected = c.calls;
    // The helper's path differs in each case because its folder is temporary, so the six letters
    // of HELPER are replaced only now.
    for (std::string& call : expected)
      if (const auto at = call.find("HELPER"); at != std::string::npos) call.replace(at, 6, helper);
    EXPECT_EQ(system.calls, expected);
    EXPECT_EQ(system.messages, c.messages);
    EXPECT_EQ(DriverHandle != nullptr, c.connected);
    if (c.connected) {
      char bios[9] = {};
      // A read through the channel proves that it reaches the simulated board, beyond the handle
      // being set. The eight characters of "QRS-2003" and the closing null just fill the nine
      // bytes.
      EXPECT_TRUE(IOInterface().GetBiosModel(0xFE0C1, bios, sizeof bios));
      EXPECT_STREQ(bios, "QRS-2003");
    }
    // The handle is global: it is dropped while the server still runs, and the next case starts
    // without a connection.
    DriverHandle.reset();
  }
}

TEST(OpenDriver, TheHelperComesFromTheProgramsOwnInstalledFolderNeverTheCurrentOne) {
  // An installed program in <prefix>/bin finds the helper in <prefix>/libexec/corvane.
  char own[4096] = {};
  // readlink adds no closing null. The zeroed array and the one byte held back keep the path
  // terminated.
  ASSERT_GT(::readlink("/proc/self/exe", own, sizeof own - 1), 0);
  const std::filesystem::path prefix = std::filesystem::path(own).parent_path().parent_path();
  TempFolder elsewhere;
  const std::filesystem::path before = std::filesystem::current_path();
  // The working folder is changed around this one call, so a path built from it would differ from
  // the expected one. It is restored before the temporary folder goes.
  std::filesystem::current_path(elsewhere.path());
  const std::string path = InstalledHelperPath();
  std::filesystem::current_path(before);
  EXPECT_EQ(path, (prefix / "libexec/corvane/corvane-helper").string());
}

}  // namespace
}  // namespace corvane
