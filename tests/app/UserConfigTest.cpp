// A desktop start's settings: which config folder, and the first use that
// seeds the file from the installed sample without ever replacing one.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/Options.h"
#include "app/UserConfig.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/FileText.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

using testing::ReadFile;

class UserConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(::testing::TempDir()) / ("corvane-userconfig-" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    sample_ = folder_ / "sample.ini";
    std::ofstream(sample_, std::ios::binary) << "[APPCTRL]\r\nHidden=1\r\n\r\n[QRS]\r\nDefault=2\r\n";
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
  fs::path sample_;
};

TEST_F(UserConfig, TheConfigFolderFollowsXdgThenHome) {
  struct Case {
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::string expected;
  };
  const Case cases[] = {
      {"/x/cfg", "/home/ann", "/x/cfg"},
      {std::nullopt, "/home/ann", "/home/ann/.config"},
      {"", "/home/ann", "/home/ann/.config"},
      {"relative/cfg", "/home/ann", "/home/ann/.config"},  // not absolute: ignored, as the XDG rules say
  };
  for (const Case& c : cases) {
    testing::ScopedEnv env;
    env.Set("XDG_CONFIG_HOME", c.xdg);
    env.Set("HOME", c.home);
    EXPECT_EQ(UserConfigHome(), c.expected) << c.xdg.value_or("(unset)");
  }
}

TEST_F(UserConfig, FirstUseMakesThePrivateFolderAndCopiesTheSample) {
  const fs::path home = folder_ / "config";  // not there yet, nor its parents' last part
  const UserSettingsFile file = PrepareUserSettings(home.string(), sample_.string());
  EXPECT_EQ(file.path, (home / "corvane" / "Corvane.ini").string());
  EXPECT_EQ(file.note, "");
  EXPECT_EQ(ReadFile(file.path), ReadFile(sample_));  // byte for byte, CRLF kept
  struct stat info {};
  ASSERT_EQ(stat((home / "corvane").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // No temporary file left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(home / "corvane"), fs::directory_iterator()), 1);
}

TEST_F(UserConfig, AFileAlreadyThereIsNeverReplaced) {
  const fs::path home = folder_ / "config";
  fs::create_directories(home / "corvane");
  std::ofstream(home / "corvane" / "Corvane.ini") << "[APPCTRL]\nHidden=0\n";
  const UserSettingsFile file = PrepareUserSettings(home.string(), sample_.string());
  EXPECT_EQ(file.note, "");
  EXPECT_EQ(ReadFile(file.path), "[APPCTRL]\nHidden=0\n");
}

TEST_F(UserConfig, WithoutASampleOrAFolderTheStartGoesOnOnDefaults) {
  const fs::path home = folder_ / "config";
  UserSettingsFile file = PrepareUserSettings(home.string(), (folder_ / "absent.ini").string());
  EXPECT_EQ(file.path, (home / "corvane" / "Corvane.ini").string());
  EXPECT_NE(file.note.find("no sample settings"), std::string::npos) << file.note;
  EXPECT_FALSE(fs::exists(file.path));

  // A config "folder" that is a file: nothing can be made under it.
  std::ofstream(folder_ / "plainfile") << "x";
  file = PrepareUserSettings((folder_ / "plainfile").string(), sample_.string());
  EXPECT_NE(file.note.find("cannot make"), std::string::npos) << file.note;

  file = PrepareUserSettings("", sample_.string());
  EXPECT_EQ(file.path, "");  // the current folder's Corvane.ini, as without the option
  EXPECT_FALSE(file.note.empty());
}

TEST_F(UserConfig, TheOptionChoosesTheUserFolder) {
  EXPECT_FALSE(ParseOptions({}).options.userConfig);
  EXPECT_TRUE(ParseOptions({"--user-config"}).options.userConfig);
  EXPECT_TRUE(ParseOptions({"--user-config", "--simulate=KTV"}).options.userConfig);
  EXPECT_NE(ParseOptions({"--help"}).message.find("--user-config"), std::string::npos);
}

}  // namespace
}  // namespace corvane
