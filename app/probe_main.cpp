// corvane-probe: shows what the hardware channel reaches on this board: the BIOS
// identification, the board model code, the SMBus host controller, where the
// CPU temperature comes from, and kernel drivers bound to the chips the helper
// would serve.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "app/BoardConnection.h"
#include "helper/KernelDrivers.h"
#include "hw/channel/Channel.h"
#include "hw/channel/IOInterface.h"
#include "hw/monitor/NSLM90Io.h"

using namespace corvane;

int main(int argc, char** argv) {
  CLI::App cli{"corvane-probe: what the hardware channel reaches on this board"};
  ChannelOptions options;
  std::string simulate;
  bool direct = false;
  cli.add_option("--simulate", simulate, "use the in-process simulated board of this model code")
      ->expected(0, 1)
      ->default_str("QRS");
  cli.add_flag("--direct", direct, "use port instructions directly (root, x86)");
  cli.add_option("--socket", options.socketPath, "corvane-helper's socket")->capture_default_str();
  std::string sysfs = "/sys";
  cli.add_option("--sysfs-root", sysfs, "where sysfs is mounted (for tests)")->capture_default_str();
  CLI11_PARSE(cli, argc, argv);
  if (cli.count("--simulate")) {
    options.backend = ChannelOptions::Backend::kSimulated;
    if (!simulate.empty()) options.model = simulate;
  }
  if (direct) options.backend = ChannelOptions::Backend::kDirect;

  BoardConnection connection;
  std::string error;
  if (!connection.Open(options, error)) {
    std::fprintf(stderr, "corvane-probe: %s\n", error.c_str());
    return 1;
  }
  char buffer[200] = {};
  IOInterface io;
  const bool read = io.GetBiosModel(0xFE0C1, buffer, sizeof buffer);
  const std::string biosId(buffer);
  std::printf("BIOS identification: %s\n", read ? biosId.c_str() : "(not readable)");
  std::printf("Board model code:    %s\n", biosId.substr(0, 3).c_str());
  if (io.DetectSmbusHost())
    std::printf("SMBus host:          code %d, I/O base 0x%04X\n", SmbusHostChipset, SmbusBaseAddress);
  else
    std::printf("SMBus host:          none recognised\n");
  // The CPU temperature comes from an SMBus sensor when one answers, otherwise
  // from the hardware monitor's channel.
  const bool sensor = NSLM90Io().Detect();
  std::printf("Temperature sensor:  %s\n", sensor ? "LM90 at 0x98" : "none");
  std::printf("cpuTempSource:       %s\n", sensor ? "sensor" : "monitor");
  // A simulated board is looked up only in a stand-in sysfs: this machine's drivers do not drive it.
  if (options.backend == ChannelOptions::Backend::kSimulated && !cli.count("--sysfs-root")) return 0;
  SmbusHostIdentity host;
  const bool known = IdentifySmbusHost(
      [&io](std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint8_t reg) {
        return io.ReadPciConfigWord(bus, device, function, reg);
      },
      host);
  constexpr std::uint16_t kDefaultMonitorBase = 0x290;
  const auto findings = FindKernelDrivers(sysfs, {kDefaultMonitorBase}, known ? std::optional(host) : std::nullopt);
  if (findings.empty()) std::printf("Kernel drivers:      none bound to these chips\n");
  for (const KernelDriverFinding& finding : findings) std::printf("Kernel driver:       %s\n", DescribeFinding(finding).c_str());
  return 0;
}
