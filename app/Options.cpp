/*
 * Turns the command line into StartOptions in three stages. CLI11 first writes the values straight
 * into the result's own fields, then combinations it was not told about are checked by hand, and
 * last the backend is chosen. A result that ends the program carries kExit, an exit code and the
 * text to print; otherwise the outcome keeps its default, kRun. Nothing is printed here, so the
 * caller has to show the message.
 */
#include "app/Options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <sstream>

#include "sim/ReferenceBoards.h"
#include "sim/kernel/KernelTree.h"

namespace corvane {
namespace {

// Upper end of --speed; with the lower end of 0.01, a zero or negative factor is refused while
// parsing.
constexpr double kMaxSpeed = 1000.0;

std::string ModelList() {
  std::string list;
  for (const std::string& model : sim::ReferenceBoardModels()) list += (list.empty() ? "" : ", ") + model;
  return list + ", " + std::string(sim::kKernelBoardModel) + " (the kernel's drivers)";
}

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  // A reference, because the options registered below are bound to these fields and parse writes
  // through them into the result.
  StartOptions& o = parsed.options;
  CLI::App cli{"Corvane Utility: board hardware monitoring and fan control", "corvane"};
  std::string model;
  bool direct = false;
  // The expected(0, 1) lets --simulate stand alone; model then stays empty and the channel's
  // default model is used.
  cli.add_option("--simulate", model,
                 "run on the simulated board of this model code (" + ModelList() + "; default QRS)")
      ->expected(0, 1);
  cli.add_flag("--direct", direct, "reach the ports directly instead of through corvane-helper (root, x86)");
  cli.add_option("--socket", o.channel.socketPath, "corvane-helper's socket")->capture_default_str();
  cli.add_option("--speed", o.speed,
                 "simulation only (--simulate, or --socket of a helper serving a simulated board): "
                 "run time this many times faster")
      ->check(CLI::Range(0.01, kMaxSpeed));
  cli.add_option("--scenario", o.scenarioPath,
                 "simulation only: a scenario file (JSON) of load, ambient, stuck fans and SMBus faults");
  cli.add_option("--sim-state", o.simStatePath, "simulation only: append the simulated machine's state to FILE every simulated second");
  cli.add_flag("--kernel-smbus", o.channel.kernelOwnsSmbus,
               "simulation only: a kernel driver owns the simulated board's SMBus controller; the program goes "
               "through its i2c-dev adapter");
  cli.add_option("--count-requests", o.channel.countRequestsPath,
                 "count the driver requests by thread and by what they touch; write the counts to FILE at exit");
  cli.add_flag("--user-config", o.userConfig,
               "use $XDG_CONFIG_HOME/corvane/Corvane.ini (default ~/.config/corvane), made from the installed "
               "sample on first use, instead of Corvane.ini in the current folder (the desktop menu's start)");
  cli.add_option("--status", o.statusPath, "publish each sample as JSON to FILE (default: $XDG_RUNTIME_DIR/corvane/status.json)");
  cli.add_option("--control", o.controlPath,
                 "read commands (normal, quiet, fuzzy, calibrate, history) a line each from this named pipe");
  cli.add_option("--sysfs-root", o.sysfsRoot,
                 "read the kernel's hwmon, cpufreq and DMI files below DIR instead of /sys (the helper must "
                 "serve the same tree)");
  cli.set_version_flag("--version", "corvane " CORVANE_VERSION);

  // CLI11's vector overload of parse takes arguments from the back, so they are handed over in
  // reverse: "--speed", "2" becomes "2", "--speed".
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    cli.parse(reversed);
  } catch (const CLI::ParseError& e) {
    std::ostringstream out, err;
    parsed.outcome = ParsedOptions::Outcome::kExit;
    // Help and version arrive as a ParseError too, with exit code 0; the library's various error
    // codes all become 2.
    parsed.exitCode = cli.exit(e, out, err) == 0 ? 0 : 2;
    parsed.message = out.str() + err.str();
    return parsed;
  }

  // Returns a copy of parsed, so each check below can return its result directly; the options read
  // so far stay in it.
  auto refuse = [&](const std::string& why) {
    parsed.outcome = ParsedOptions::Outcome::kExit;
    parsed.exitCode = 2;
    parsed.message = "corvane: " + why + "\nRun with --help for more information.\n";
    return parsed;
  };
  // Counted rather than judged from model, which is empty after a bare --simulate as well.
  const bool simulate = cli.count("--simulate") > 0;
  o.socketGiven = cli.count("--socket") > 0;
  if (simulate && direct) return refuse("--simulate and --direct exclude each other");
  if (simulate && cli.count("--socket")) return refuse("--socket has no use with --simulate");
  if (simulate && cli.count("--sysfs-root")) return refuse("--sysfs-root has no use with --simulate");
  for (const char* option : {"--scenario", "--sim-state", "--kernel-smbus"})
    if (!simulate && cli.count(option)) return refuse(std::string(option) + " works only with --simulate");
  // A helper the user started on a simulated board (corvane-helper --simulate
  // MODEL --speed F) runs its time faster too; never the default one on real ports.
  if (!simulate && !cli.count("--socket") && cli.count("--speed"))
    return refuse("--speed works only with --simulate, or with --socket of a helper serving a simulated board");
  // Without --simulate or --direct, the backend keeps the default that ChannelOptions gives it.
  if (simulate) {
    o.channel.backend = ChannelOptions::Backend::kSimulated;
    if (!model.empty()) o.channel.model = model;
    const auto models = sim::ReferenceBoardModels();
    // The default model goes through this check as well. The kernel board's model is compared
    // separately, just as ModelList appends it to the reference boards.
    if (std::find(models.begin(), models.end(), o.channel.model) == models.end() &&
        o.channel.model != sim::kKernelBoardModel)
      return refuse("unknown board model '" + o.channel.model + "' (known: " + ModelList() + ")");
  } else if (direct) {
    o.channel.backend = ChannelOptions::Backend::kDirect;
  }
  return parsed;
}

}  // namespace corvane
