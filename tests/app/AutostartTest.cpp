// "Start at login": the autostart entry written and removed in a config folder
// of the test's own, and read back the way a desktop session reads it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "desktop/Autostart.h"
#include "tests/support/FileText.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

std::string ExecLine(std::istream& in) {
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Exec=", 0) == 0) return line;
  return {};
}

class Autostart : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::path(::testing::TempDir()) / ("corvane-autostart-" + std::to_string(getpid()));
    fs::remove_all(home_);
  }
  void TearDown() override { fs::remove_all(home_); }
  fs::path home_;
};

TEST_F(Autostart, CheckingWritesTheEntryAndUncheckingRemovesIt) {
  const AutostartEntry entry(home_.string());  // the config folder itself is not there yet
  EXPECT_EQ(entry.Path(), (home_ / "autostart" / "corvane.desktop").string());
  EXPECT_FALSE(entry.Enabled());
  EXPECT_TRUE(entry.Set(true));
  EXPECT_TRUE(entry.Enabled());
  EXPECT_EQ(testing::ReadFile(entry.Path()), AutostartEntry::Text());
  EXPECT_TRUE(entry.Set(true));  // again: replaced whole, still one file
  EXPECT_EQ(std::distance(fs::directory_iterator(home_ / "autostart"), fs::directory_iterator()), 1);
  EXPECT_FALSE(entry.Set(false));
  EXPECT_FALSE(fs::exists(entry.Path()));
  EXPECT_FALSE(entry.Set(false));  // nothing to remove: still off
}

TEST_F(Autostart, AnEntrySwitchedOffByTheSessionReadsAsOff) {
  const AutostartEntry entry(home_.string());
  fs::create_directories(home_ / "autostart");
  for (const char* off : {"Hidden=true\n", "Hidden=true\r\n", "X-GNOME-Autostart-enabled=false\n"}) {
    std::ofstream(entry.Path()) << "[Desktop Entry]\nType=Application\nExec=corvane --user-config\n" << off;
    EXPECT_FALSE(entry.Enabled()) << off;
    EXPECT_TRUE(entry.Set(true)) << off;  // checking the item again switches it back on
  }
}

TEST_F(Autostart, WithoutAConfigFolderNothingIsWritten) {
  const AutostartEntry entry("");
  EXPECT_FALSE(entry.Set(true));
  EXPECT_FALSE(entry.Enabled());
  // A config "folder" that is a plain file.
  fs::create_directories(home_);
  std::ofstream(home_ / "file") << "x";
  EXPECT_FALSE(AutostartEntry((home_ / "file").string()).Set(true));
}

TEST_F(Autostart, TheSessionStartsItAsTheDesktopMenuDoes) {
  std::ifstream menuEntry(CORVANE_DESKTOP_ENTRY);
  ASSERT_TRUE(menuEntry) << CORVANE_DESKTOP_ENTRY;
  std::istringstream autostart(AutostartEntry::Text());
  EXPECT_EQ(ExecLine(autostart), "Exec=corvane --user-config");
  EXPECT_EQ(ExecLine(menuEntry), "Exec=corvane --user-config");
}

}  // namespace
}  // namespace corvane
