// The command line: how the board is reached, and clear refusals of bad input.

#include <gtest/gtest.h>

#include "app/Options.h"

namespace corvane {
namespace {

using Backend = ChannelOptions::Backend;

// Passes argument lists to ParseOptions and checks the outcome: run with the chosen backend,
// model, socket and speed, or exit with a status and a message. Nothing is opened, so a wrong
// combination is caught from the arguments alone. Help and version also exit, but with status 0.
TEST(Options, ChooseHowTheBoardIsReached) {
  struct Case {
    std::vector<std::string> args;
    Backend backend;
    std::string model;
    std::string socket;
    double speed;
  };
  // Each row states every field, so an option must also leave the others at their defaults. With
  // --direct, for example, the model stays QRS.
  const std::vector<Case> cases = {
      {{}, Backend::kHelper, "QRS", "/run/corvane/HV_I2cIo", 1.0},
      {{"--simulate"}, Backend::kSimulated, "QRS", "/run/corvane/HV_I2cIo", 1.0},
      {{"--simulate=KTV"}, Backend::kSimulated, "KTV", "/run/corvane/HV_I2cIo", 1.0},
      {{"--simulate", "PLK", "--speed", "20"}, Backend::kSimulated, "PLK", "/run/corvane/HV_I2cIo", 20.0},
      {{"--direct"}, Backend::kDirect, "QRS", "/run/corvane/HV_I2cIo", 1.0},
      {{"--socket", "/tmp/h.sock"}, Backend::kHelper, "QRS", "/tmp/h.sock", 1.0},
      // A helper serving a simulated board at the same speed.
      {{"--socket", "/tmp/h.sock", "--speed", "50"}, Backend::kHelper, "QRS", "/tmp/h.sock", 50.0},
  };
  for (const Case& c : cases) {
    const ParsedOptions parsed = ParseOptions(c.args);
    ASSERT_EQ(parsed.outcome, ParsedOptions::Outcome::kRun) << parsed.message;
    EXPECT_EQ(parsed.options.channel.backend, c.backend);
    EXPECT_EQ(parsed.options.channel.model, c.model);
    EXPECT_EQ(parsed.options.channel.socketPath, c.socket);
    // An exact comparison is enough, as 1, 20 and 50 have exact double values.
    EXPECT_EQ(parsed.options.speed, c.speed);
  }
}

TEST(Options, BadInputExitsWithStatusTwoAndAMessage) {
  // Several of these options are valid alone and refused for their company. A speed needs
  // --simulate or --socket beside it: --speed 5 fails here, while --socket with --speed 50 is
  // accepted above. A speed of 0 is refused even with --simulate.
  const std::vector<std::vector<std::string>> cases = {
      {"--frobnicate"},          {"--simulate=XYZ"},          {"--speed", "fast", "--simulate"},
      {"--simulate", "--speed", "0"}, {"--speed", "5"},      {"--simulate", "--direct"},
      {"--socket"},              {"--simulate", "--socket", "/tmp/x"}, {"stray"},
      {"--direct", "--speed", "5"}, {"--socket", "/tmp/x", "--scenario", "s.json"},
      {"--kernel-smbus"},
  };
  for (const auto& args : cases) {
    const ParsedOptions parsed = ParseOptions(args);
    EXPECT_EQ(parsed.outcome, ParsedOptions::Outcome::kExit) << args[0];
    EXPECT_EQ(parsed.exitCode, 2) << args[0];
    EXPECT_FALSE(parsed.message.empty()) << args[0];
  }
}

TEST(Options, HelpAndVersionExitWithZero) {
  for (const char* flag : {"--help", "--version"}) {
    const ParsedOptions parsed = ParseOptions({flag});
    EXPECT_EQ(parsed.outcome, ParsedOptions::Outcome::kExit);
    EXPECT_EQ(parsed.exitCode, 0);
    EXPECT_FALSE(parsed.message.empty());
  }
  EXPECT_NE(ParseOptions({"--version"}).message.find("2.198"), std::string::npos);
}

}  // namespace
}  // namespace corvane
