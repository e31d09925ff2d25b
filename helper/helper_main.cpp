// corvane-helper: stands in for the board's kernel driver. Owns the I/O ports
// (or a simulated board) and serves the driver's six requests on a Unix socket
// to root and the members of one group.

#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "helper/BoardPorts.h"
#include "helper/DevPortBus.h"
#include "helper/EveryPort.h"
#include "helper/HelperLog.h"
#include "helper/HelperSocketServer.h"
#include "helper/KernelDrivers.h"
#include "helper/PeerAccess.h"
#include "helper/Privileges.h"
#include "helper/ServiceInstall.h"
#include "helper/SmbusServer.h"
#include "helper/SocketActivation.h"
#include "hw/channel/Clock.h"
#include "hw/channel/KernelSmbus.h"
#include "hw/channel/SocketTransport.h"
#include "sim/ReferenceBoards.h"
#include "sim/Scenario.h"
#include "sim/Simulation.h"
#include "sim/kernel/KernelTree.h"
#include "sim/smbus/KernelAdapter.h"

using namespace corvane;

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct HelperOptions {
  std::string socketPath = kDefaultHelperSocket;
  std::string group = "corvane";
  bool simulate = false;  // false: the real ports
  std::string model;
  bool allowAnyPort = false;  // development on a simulated board only
  std::string user;           // becomes this user once the files are open
  std::string deviceRoot = "/dev";
  std::string sysfsRoot = "/sys";
  bool sysfsGiven = false;     // a simulated board is checked only against a stand-in sysfs
  bool deviceRootGiven = false;
  bool shareWithKernel = false;
  bool install = false;    // install the service and end
  bool uninstall = false;  // remove what --install added and end
  // Simulation only: time runs this many times faster; a scenario; a state file.
  double speed = 1.0;
  std::string scenarioPath;
  std::string simStatePath;
};

constexpr double kMaxSpeed = 1000.0;
// How long a helper the service manager started stays without a client.
constexpr std::int64_t kIdleEndMs = 10'000;

// Parses the command line; false with `exitCode` set when the program ends here.
bool ParseOptions(int argc, char** argv, HelperOptions& options, int& exitCode) {
  CLI::App cli{"corvane-helper: serves the Corvane hardware channel on a Unix socket"};
  cli.add_option("--socket", options.socketPath, "path of the socket to serve on")->capture_default_str();
  cli.add_option("--group", options.group, "group whose members may connect (besides root)")
      ->capture_default_str();
  cli.add_option("--simulate", options.model,
                 "serve a simulated board of this model code instead of the real ports");
  cli.add_flag("--allow-any-port", options.allowAnyPort,
               "serve every port, not only those the program uses (with --simulate only)");
  cli.add_option("--user", options.user, "become this unprivileged user once the ports are open");
  cli.add_option("--device-root", options.deviceRoot, "folder holding port, mem and i2c-N (for tests)")
      ->capture_default_str();
  cli.add_option("--sysfs-root", options.sysfsRoot, "where sysfs is mounted (for tests)")->capture_default_str();
  cli.add_flag("--share-with-kernel-drivers", options.shareWithKernel,
               "serve chips a kernel driver is bound to as well (the user accepts two masters)");
  auto* install = cli.add_flag("--install", options.install,
                               "as root: install the helper's units, group and polkit rule from this "
                               "program's own folder, and start its socket");
  cli.add_flag("--uninstall", options.uninstall, "as root: stop the helper's socket and remove what --install added")
      ->excludes(install);
  cli.add_option("--speed", options.speed, "with --simulate: run the simulated time this many times faster")
      ->check(CLI::Range(0.01, kMaxSpeed));
  cli.add_option("--scenario", options.scenarioPath,
                 "with --simulate: a scenario file (JSON) of load, ambient, stuck fans and SMBus faults");
  cli.add_option("--sim-state", options.simStatePath,
                 "with --simulate: append the simulated machine's state to FILE every simulated second");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = cli.exit(e);
    exitCode = code == 0 ? 0 : kExitUsage;
    return false;
  }
  options.simulate = cli.count("--simulate") > 0;
  options.sysfsGiven = cli.count("--sysfs-root") > 0;
  options.deviceRootGiven = cli.count("--device-root") > 0;
  if (options.simulate && options.model == sim::kKernelBoardModel && !options.sysfsGiven) {
    LogEvent(LogLevel::kError, "--simulate " + options.model + " needs --sysfs-root DIR for its tree");
    exitCode = kExitUsage;
    return false;
  }
  if (options.allowAnyPort && !options.simulate) {
    LogEvent(LogLevel::kError, "--allow-any-port is refused on real hardware; it needs --simulate");
    exitCode = kExitUsage;
    return false;
  }
  for (const char* simulationOnly : {"--speed", "--scenario", "--sim-state"}) {
    if (!options.simulate && cli.count(simulationOnly)) {
      LogEvent(LogLevel::kError, std::string(simulationOnly) + " works only with --simulate");
      exitCode = kExitUsage;
      return false;
    }
  }
  return true;
}

// The simulated board's life: its machine's inputs (the scenario's, else this
// computer's load) and the state file; time on the helper's clock. Made here,
// started once the helper holds no capability.
std::unique_ptr<sim::Simulation> MakeSimulation(const HelperOptions& options, PortBus& ports, int& exitCode) {
  auto* board = dynamic_cast<sim::Board*>(&ports);
  if (!board) return nullptr;
  std::optional<sim::Scenario> scenario;
  if (!options.scenarioPath.empty()) {
    sim::Scenario loaded;
    std::string error;
    if (!sim::LoadScenarioFile(options.scenarioPath, loaded, error)) {
      LogEvent(LogLevel::kError, error);
      exitCode = kExitUsage;
      return nullptr;
    }
    scenario = std::move(loaded);
  }
  return std::make_unique<sim::Simulation>(*board, std::move(scenario), options.simStatePath);
}

std::string KnownModels() {
  std::string list;
  for (const std::string& model : sim::ReferenceBoardModels()) list += (list.empty() ? "" : ", ") + model;
  return list + ", " + std::string(sim::kKernelBoardModel);
}

// Only the kernel's attributes below --sysfs-root are served: no port, no device file.
bool KernelOnly(const HelperOptions& options) {
  return options.sysfsGiven && !options.deviceRootGiven && (!options.simulate || options.model == sim::kKernelBoardModel);
}

// The simulated board or the real ports; null with the exit code set on failure.
std::unique_ptr<PortBus> OpenPorts(const HelperOptions& options, int& exitCode) {
  if (options.simulate && options.model == sim::kKernelBoardModel) return sim::MakeKernelBoard();
  if (KernelOnly(options)) return std::make_unique<sim::Board>();  // a bus with nothing on it
  if (options.simulate) {
    auto board = sim::MakeReferenceBoard(options.model);
    if (!board) {
      LogEvent(LogLevel::kError, "unknown board model '" + options.model + "' (known: " + KnownModels() + ")");
      exitCode = kExitUsage;
    }
    return board;
  }
  std::string error;
  auto ports = DevPortBus::Open({options.deviceRoot + "/port", options.deviceRoot + "/mem", options.sysfsRoot}, error);
  if (!ports) {
    LogEvent(LogLevel::kError, error);
    exitCode = kExitFailure;
  }
  return ports;
}

AccessPolicy PolicyFor(const std::string& group) {
  AccessPolicy policy;
  policy.group = LookUpGroup(group);
  if (!policy.group) LogEvent(LogLevel::kWarning, "group '" + group + "' does not exist; serving root only");
  return policy;
}

// A socket of the helper's own goes only into a folder nobody else can
// change, or someone could put a socket or a link of theirs in its place
// between its bind and its chown: a folder owned by root (or by whoever runs
// the helper by hand) and writable by no one else, made when missing.
bool MakeSocketFolder(const std::string& socketPath) {
  std::filesystem::path parent = std::filesystem::path(socketPath).parent_path();
  if (parent.empty()) parent = ".";
  std::error_code failure;
  std::filesystem::create_directories(parent, failure);
  if (failure) {
    LogEvent(LogLevel::kError, "cannot create " + parent.string() + ": " + failure.message());
    return false;
  }
  const int fd = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat status {};
  const bool looked = fd >= 0 && ::fstat(fd, &status) == 0;
  if (fd >= 0) ::close(fd);
  if (!looked) {
    LogEvent(LogLevel::kError, "cannot look at " + parent.string() + ": " + std::strerror(errno));
    return false;
  }
  if ((status.st_uid == 0 || status.st_uid == ::geteuid()) && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0)
    return true;
  LogEvent(LogLevel::kError, "the socket's folder " + parent.string() +
                                 " may be changed by others than root; give it to root, mode 0755");
  return false;
}

constexpr std::uint16_t kDefaultMonitorBase = 0x290;

// Takes the ports of chips a kernel driver is bound to off the list (unless
// the user accepts sharing), and says so.
void WithholdKernelDriversPorts(const HelperOptions& options, const BoardSurvey& survey, PortAllowList& allowed) {
  std::vector<std::uint16_t> bases = {kDefaultMonitorBase};
  if (survey.monitorBase && *survey.monitorBase != kDefaultMonitorBase) bases.push_back(*survey.monitorBase);
  for (const KernelDriverFinding& finding : FindKernelDrivers(options.sysfsRoot, bases, survey.smbus)) {
    if (options.shareWithKernel) {
      LogEvent(LogLevel::kWarning, "the kernel driver '" + finding.driver + "' is bound to " + finding.chip +
                                       "; serving it anyway (--share-with-kernel-drivers)");
      continue;
    }
    for (const std::uint16_t port : finding.ports) allowed.Remove(port);
    LogEvent(LogLevel::kWarning, DescribeFinding(finding));
  }
}

// The ports the program may touch on this board, told to the log with the
// board, and the registers among them that steer it; `smbusHost`: the SMBus
// host controller found there.
BoardAccess AllowedPorts(const HelperOptions& options, PortBus& ports, std::optional<SmbusHostIdentity>& smbusHost) {
  if (KernelOnly(options)) {
    LogEvent(LogLevel::kInfo, "serving no ports: only kernel attributes below " + options.sysfsRoot);
    return {};
  }
  // A kernel driver on the monitor at its usual base: the helper does not
  // enter the chip's configuration mode behind its back either.
  const bool checkKernel = !options.simulate || options.sysfsGiven;
  const bool superIoHeld = checkKernel && !options.shareWithKernel &&
                           !FindKernelDrivers(options.sysfsRoot, {kDefaultMonitorBase}, std::nullopt).empty();
  const BoardSurvey survey = SurveyBoard(ports, !superIoHeld);
  smbusHost = survey.smbus;
  std::string found = "board '" + survey.modelCode + "'";
  for (const std::string& chip : survey.chips) found += "; " + chip;
  LogEvent(LogLevel::kInfo, found);
  BoardAccess access = AccessForBoard(survey, ports);
  if (options.allowAnyPort) access.allowed = AnyPortOf(static_cast<sim::Board&>(ports));  // only with --simulate
  if (checkKernel) WithholdKernelDriversPorts(options, survey, access.allowed);
  LogEvent(LogLevel::kInfo, options.allowAnyPort ? std::string("serving every port (--allow-any-port)")
                                                 : "serving " + std::to_string(access.allowed.Size()) + " ports");
  return access;
}

void Warn(const std::string& line) { LogEvent(LogLevel::kWarning, line); }

// Opens the SMBus adapter numbered `adapter` for `host`'s controller, only
// while sysfs still shows it as that controller's (after the driver is
// unloaded and loaded again the number may be another bus's): /dev/i2c-N, or
// a simulated board's own adapter.
SmbusServer::Opener SmbusOpener(const HelperOptions& options, const SmbusHostIdentity& host, std::uint32_t adapter,
                                PortBus& ports) {
  return [sysfs = options.sysfsRoot, devices = options.deviceRoot, simulate = options.simulate, host, adapter,
          &ports](std::string& error) -> std::unique_ptr<SmbusAdapter> {
    const std::string name = "i2c-" + std::to_string(adapter);
    if (FindKernelSmbusAdapter(sysfs, devices, host) != adapter) {
      error = name + " is no longer the adapter of the SMBus controller at " + PciFunctionName(host) +
              " (its driver or i2c-dev was unloaded, or the driver unbound); should the driver come back under another "
              "number, restart the helper";
      return nullptr;
    }
    if (simulate) return std::make_unique<sim::KernelAdapter>(static_cast<sim::Board&>(ports), sysfs, adapter);
    return I2cDevAdapter::Open(devices + "/" + name, error);
  };
}

// Where a kernel driver owns the SMBus host controller and i2c-dev shows its
// adapter: that adapter's transactions, through /dev/i2c-N (a simulated
// board's through its own adapter), opened now while the helper holds its
// privileges. Null elsewhere; `open` then opens it again.
std::unique_ptr<SmbusServer> KernelSmbus(const HelperOptions& options, const std::optional<SmbusHostIdentity>& host,
                                         PortBus& ports, SmbusServer::Opener& open) {
  const bool checkKernel = !options.simulate || options.sysfsGiven;
  if (!host || !checkKernel || KernelOnly(options)) return nullptr;
  const std::optional<std::uint32_t> adapter = FindKernelSmbusAdapter(options.sysfsRoot, options.deviceRoot, *host);
  if (!adapter) {
    if (!FindKernelDrivers(options.sysfsRoot, {}, host).empty())
      Warn("no i2c-dev adapter for the SMBus controller at " + PciFunctionName(*host) +
           ": load i2c-dev (modprobe i2c-dev) for the clock generator and the LM90 to be reached through the kernel");
    return nullptr;
  }
  open = SmbusOpener(options, *host, *adapter, ports);
  std::string error;
  std::unique_ptr<SmbusAdapter> bus = open(error);
  if (!bus) {
    LogEvent(LogLevel::kError, error);
    return nullptr;
  }
  LogEvent(LogLevel::kInfo, "serving SMBus transactions on " + options.deviceRoot + "/i2c-" + std::to_string(*adapter) +
                                " (its kernel driver owns the controller)");
  return std::make_unique<SmbusServer>(std::move(bus), *adapter, Warn);
}

// Once the privileges are gone: where the adapter opens again without them
// (a helper running as root, the device file being root's), it is held only
// while a client uses it, so the SMBus driver can be unloaded or unbound in
// between. Elsewhere (the installed helper, its own user with no capability
// left, cannot open the root-only device file) it stays open.
void HoldSmbusOnlyWhileUsed(SmbusServer& smbus, const SmbusServer::Opener& open, bool ending) {
  const std::string file = "i2c-" + std::to_string(smbus.AdapterNumber());
  std::string error;
  if (open(error)) {
    smbus.HoldOnlyWhileUsed(open);
    LogEvent(LogLevel::kInfo, "holds " + file + " only while a client uses it");
    return;
  }
  LogEvent(LogLevel::kInfo,
           "keeps " + file + " open while it runs: without its privileges it cannot open it again (" + error + "); " +
               (ending ? "it ends " + std::to_string(kIdleEndMs / 1000) + " s after its last client has gone, and lets it go"
                       : "stop the helper before unloading or unbinding the SMBus driver"));
}

// --install or --uninstall: root only, as what they copy becomes a root service.
int ManageService(const HelperOptions& options) {
  const char* action = options.install ? "--install" : "--uninstall";
  if (::geteuid() != 0) {
    LogEvent(LogLevel::kError, std::string(action) + " must run as root (for example: pkexec corvane-helper " + action +
                                   "); nothing was changed");
    return kExitFailure;
  }
  SpawnRunner runner;
  std::vector<std::string> report;
  std::string error;
  const ServiceLayout layout = InstalledLayout();
  const bool done = options.install ? InstallService(layout, runner, report, error)
                                    : UninstallService(layout, runner, report, error);
  for (const std::string& line : report) LogEvent(LogLevel::kInfo, line);
  if (done) return 0;
  LogEvent(LogLevel::kError, error);
  return kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  // Blocked from the start: a signal that comes while the helper is still
  // opening its files and socket waits for sigwait below instead of killing it
  // with its socket left behind. Every thread inherits this mask.
  sigset_t endSignals;
  sigemptyset(&endSignals);
  sigaddset(&endSignals, SIGTERM);
  sigaddset(&endSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);
  HelperOptions options;
  int exitCode = 0;
  if (!ParseOptions(argc, argv, options, exitCode)) return exitCode;
  if (options.install || options.uninstall) return ManageService(options);
  std::unique_ptr<SteadyClock> fastClock;
  if (options.speed != 1.0) {
    fastClock = std::make_unique<SteadyClock>(options.speed);
    SetCurrentClock(fastClock.get());
  }
  const std::unique_ptr<PortBus> ports = OpenPorts(options, exitCode);
  if (!ports) return exitCode;
  std::unique_ptr<sim::Simulation> simulation;
  if (options.simulate) {
    simulation = MakeSimulation(options, *ports, exitCode);
    if (!simulation) return exitCode;
  }
  // Started by the service manager on a first connection: its socket is served
  // (its mode and group are the socket unit's); started by hand: our own.
  const PassedSocket passed = TakePassedSocket();
  if (passed.passed && passed.fd < 0) {
    LogEvent(LogLevel::kError, passed.error);
    return kExitFailure;
  }
  if (!passed.passed && !MakeSocketFolder(options.socketPath)) return kExitFailure;

  // The simulated kernel board's tree is laid out now and kept current by a
  // thread started with the simulation's, once the capabilities are gone.
  std::unique_ptr<sim::KernelTree> kernelTree;
  if (options.simulate && options.model == sim::kKernelBoardModel)
    kernelTree = std::make_unique<sim::KernelTree>(options.sysfsRoot, static_cast<sim::Board&>(*ports).GetMachine());
  std::optional<SmbusHostIdentity> smbusHost;
  BoardAccess access = AllowedPorts(options, *ports, smbusHost);
  RequestServer requests(*ports, std::move(access.allowed), Warn, std::move(access.controlled));
  AttributeServer attributes(options.sysfsRoot, Warn);
  HelperSocketServer server(requests, PolicyFor(options.group), Warn);
  server.ServeAttributes(attributes);
  SmbusServer::Opener openSmbus;
  const std::unique_ptr<SmbusServer> smbus = KernelSmbus(options, smbusHost, *ports, openSmbus);
  if (smbus) server.ServeSmbus(*smbus);
  std::string error;
  if (passed.passed ? !server.Adopt(passed.fd, error) : !server.Open(options.socketPath, error)) {
    LogEvent(LogLevel::kError, error);
    return kExitFailure;
  }
  // Files and socket are held: nothing privileged is left to do. Capabilities
  // belong to each thread: they go before any thread is started.
  if (!DropPrivileges(options.user, error)) {
    LogEvent(LogLevel::kError, error);
    return kExitFailure;
  }
  if (smbus) HoldSmbusOnlyWhileUsed(*smbus, openSmbus, passed.passed);
  // Started by the service manager, it is started again for the next
  // connection: it ends once no client has been connected for a while, and
  // what it holds (ports, SMBus adapter) goes with it.
  if (passed.passed)
    server.EndWhenIdle(kIdleEndMs, [] {
      LogEvent(LogLevel::kInfo, "no client for " + std::to_string(kIdleEndMs / 1000) +
                                    " s: ending; the service manager starts the helper again for the next connection");
      ::kill(::getpid(), SIGTERM);
    });
  if (simulation) simulation->Start();
  if (kernelTree) kernelTree->Start();
  server.StartAccepting();
  int received = 0;
  while (sigwait(&endSignals, &received) != 0) {
  }
  server.Stop();
  kernelTree.reset();
  simulation.reset();
  SetCurrentClock(nullptr);
  return 0;
}
