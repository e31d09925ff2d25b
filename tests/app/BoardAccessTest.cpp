// Why the board was not reached, in the words the window, the status file and
// corvane-probe show: one case for each thing the system can tell.

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "app/BoardAccess.h"

namespace corvane {
namespace {

// Checks that a failed board connection is turned into the right advice. The first test fills
// BoardAccessFacts by hand, so each text from NotConnectedNotice depends on the values in its row
// and not on the machine's groups or services. The second goes the other way and lets
// GatherBoardAccessFacts look at a real path. Together they cover the two steps, gathering facts
// and wording them, without needing a board.
TEST(BoardAccess, EachFailureIsToldWithWhatToDo) {
  struct Case {
    const char* what;
    BoardAccessFacts facts;
    const char* notice;
  };
  // Leaves backend at its default, so these rows are worded as failures to reach corvane-helper.
  // The error alone does not settle the text: EACCES gives three different notices, depending on
  // the two group flags.
  auto helper = [](bool socket, bool installed, int error, bool inGroup, bool nextLogin) {
    BoardAccessFacts f;
    f.socketPath = "/run/corvane/HV_I2cIo";
    f.socketPresent = socket;
    f.helperInstalled = installed;
    f.connectErrno = error;
    f.inGroupNow = inGroup;
    f.inGroupNextLogin = nextLogin;
    f.userName = "ada";
    return f;
  };
  BoardAccessFacts simulated;
  simulated.backend = ChannelOptions::Backend::kSimulated;
  simulated.model = "ZZZ";
  // Neither of these two sets a socket or group fact, so the backend must be enough to choose the
  // notice.
  BoardAccessFacts direct;
  direct.backend = ChannelOptions::Backend::kDirect;
  const std::vector<Case> cases{
      {"nothing installed", helper(false, false, 0, false, false),
       "Not connected to the board: corvane-helper is not installed.\n"
       "Install the corvane package, then start Corvane Utility again."},
      {"installed, socket not set up", helper(false, true, 0, false, false),
       "Not connected to the board: corvane-helper is installed but not running.\n"
       "Start it with `sudo systemctl start corvane-helper.socket`."},
      {"not in the group", helper(true, true, EACCES, false, false),
       "Not connected to the board: you are not in the group corvane.\n"
       "Run `sudo adduser ada corvane`, then log in again."},
      {"added, not logged in again", helper(true, true, EACCES, false, true),
       "Not connected to the board: you are in the group corvane only from your next login.\n"
       "Log out and in again."},
      {"helper dead", helper(true, true, ECONNREFUSED, true, true),
       "Not connected to the board: corvane-helper does not answer at /run/corvane/HV_I2cIo.\n"
       "See `systemctl status corvane-helper.socket`."},
      {"refused by a member", helper(true, true, EACCES, true, true),
       "Not connected to the board: corvane-helper does not answer at /run/corvane/HV_I2cIo.\n"
       "See `systemctl status corvane-helper.socket`."},
      {"unknown simulated board", simulated,
       "Not connected to the board: no simulated board has the model code \"ZZZ\"."},
      {"direct without root", direct,
       "Not connected to the board: the direct port access needs root on an x86 machine.\n"
       "Start without --direct to go through corvane-helper."},
  };
  // The case name is printed because two rows expect the same text, and the notice alone would not
  // tell which one failed.
  for (const Case& c : cases) EXPECT_EQ(NotConnectedNotice(c.facts), c.notice) << c.what;
}

// What this machine says: a socket path where nothing is.
TEST(BoardAccess, AMissingSocketIsSeenAsSuch) {
  ChannelOptions options;
  options.socketPath = ::testing::TempDir() + "corvane-no-such-socket";
  const BoardAccessFacts facts = GatherBoardAccessFacts(options);
  EXPECT_FALSE(facts.socketPresent);
  // With no socket present there is no connect error to report, so the field stays 0.
  EXPECT_EQ(facts.connectErrno, 0);
  EXPECT_EQ(facts.socketPath, options.socketPath);
}

}  // namespace
}  // namespace corvane
