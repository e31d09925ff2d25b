// corvane-helper: stands in for the board's kernel driver. Owns the I/O ports
// (or a simulated board) and serves the driver's six requests on a Unix socket
// to root and the members of one group.

#include <CLI/CLI.hpp>

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "helper/HelperSocketServer.h"
#include "helper/PeerAccess.h"
#include "hw/channel/SocketTransport.h"
#include "hw/channel/X86PortBus.h"
#include "sim/ReferenceBoards.h"

using namespace corvane;

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct HelperOptions {
  std::string socketPath = kDefaultHelperSocket;
  std::string group = "corvane";
  bool simulate = false;  // false: the real ports
  std::string model;
};

// Parses the command line; false with `exitCode` set when the program ends here.
bool ParseOptions(int argc, char** argv, HelperOptions& options, int& exitCode) {
  CLI::App cli{"corvane-helper: serves the Corvane hardware channel on a Unix socket"};
  cli.add_option("--socket", options.socketPath, "path of the socket to serve on")->capture_default_str();
  cli.add_option("--group", options.group, "group whose members may connect (besides root)")
      ->capture_default_str();
  cli.add_option("--simulate", options.model,
                 "serve a simulated board of this model code instead of the real ports");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = cli.exit(e);
    exitCode = code == 0 ? 0 : kExitUsage;
    return false;
  }
  options.simulate = cli.count("--simulate") > 0;
  return true;
}

std::string KnownModels() {
  std::string list;
  for (const std::string& model : sim::ReferenceBoardModels()) list += (list.empty() ? "" : ", ") + model;
  return list;
}

// The simulated board or the real ports; null with the exit code set on failure.
std::unique_ptr<PortBus> OpenPorts(const HelperOptions& options, int& exitCode) {
  if (options.simulate) {
    auto board = sim::MakeReferenceBoard(options.model);
    if (!board) {
      std::fprintf(stderr, "corvane-helper: unknown board model '%s' (known: %s)\n",
                   options.model.c_str(), KnownModels().c_str());
      exitCode = kExitUsage;
    }
    return board;
  }
  std::string error;
  auto ports = X86PortBus::Open(error);
  if (!ports) {
    std::fprintf(stderr, "corvane-helper: %s\n", error.c_str());
    exitCode = kExitFailure;
  }
  return ports;
}

AccessPolicy PolicyFor(const std::string& group) {
  AccessPolicy policy;
  policy.group = LookUpGroup(group);
  if (!policy.group)
    std::fprintf(stderr, "corvane-helper: group '%s' does not exist; serving root only\n", group.c_str());
  return policy;
}

bool MakeParentFolder(const std::string& socketPath) {
  const std::filesystem::path parent = std::filesystem::path(socketPath).parent_path();
  if (parent.empty()) return true;
  std::error_code failure;
  std::filesystem::create_directories(parent, failure);
  if (!failure) return true;
  std::fprintf(stderr, "corvane-helper: cannot create %s: %s\n", parent.c_str(), failure.message().c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  HelperOptions options;
  int exitCode = 0;
  if (!ParseOptions(argc, argv, options, exitCode)) return exitCode;
  const std::unique_ptr<PortBus> ports = OpenPorts(options, exitCode);
  if (!ports) return exitCode;
  if (!MakeParentFolder(options.socketPath)) return kExitFailure;

  // The server's threads inherit this mask, so the signals reach only sigwait below.
  sigset_t endSignals;
  sigemptyset(&endSignals);
  sigaddset(&endSignals, SIGTERM);
  sigaddset(&endSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);

  HelperSocketServer server(*ports, PolicyFor(options.group));
  std::string error;
  if (!server.Start(options.socketPath, error)) {
    std::fprintf(stderr, "corvane-helper: %s\n", error.c_str());
    return kExitFailure;
  }
  int received = 0;
  while (sigwait(&endSignals, &received) != 0) {
  }
  server.Stop();
  return 0;
}
