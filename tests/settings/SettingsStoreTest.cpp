// The settings file on disk: defaults, the 255-character limit, hand-edited
// snippets, reads that see every edit, writes that replace the file whole or
// not at all, and writers on several threads.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/Settings.h"
#include "tests/support/FileText.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

using testing::ReadFile;

// Truncating matters because tests put a shorter text over a longer one. The stream closes on
// return, so the text is on disk before the next read.
void PutFile(const fs::path& path, std::string_view text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
}

// The directory order is unspecified; callers only compare against no entry or a single one, which
// is enough to reveal a leftover temporary file.
std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// Each test gets a folder of its own holding (or not) its Corvane.ini.
class SettingsStore : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "corvane-settings-XXXXXX").string();
    // mkdtemp overwrites the X characters in place, so it needs the string's writable buffer, and
    // the pattern holds the real folder name afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    file_ = folder_ / "Corvane.ini";
    SetSettingsFilePath(file_.string());
  }
  // The path and the fault hook are set for the whole process, not per fixture, so both are reset
  // here or they would carry over into the next test.
  void TearDown() override {
    SetSettingsWriteFault({});
    SetSettingsFilePath("");
    fs::remove_all(folder_);
  }

  fs::path folder_;
  // SetUp only names this file and does not create it, so a test starts without a settings file
  // until it puts one there.
  fs::path file_;
};

TEST_F(SettingsStore, MissingFileSectionOrKeyGivesTheDefault) {
  EXPECT_EQ(ReadIniInt("QRS", "MinScanCpuFanRpm", 2000), 2000);
  EXPECT_EQ(ReadIniString("QRS", "GPIOOverVcoreList"), "");
  EXPECT_FALSE(fs::exists(file_));

  // MaxCpuTemp stands only under [PLK], so asking for it under QRS must give the default 65 and
  // not 60.
  PutFile(file_, "[PLK]\nMaxCpuTemp=60\n[QRS]\nDeadlineTemp=\n");
  EXPECT_EQ(ReadIniInt("QRS", "MaxCpuTemp", 65), 65);
  EXPECT_EQ(ReadIniInt("KTV", "MaxCpuTemp", 65), 65);
  EXPECT_EQ(ReadIniInt("QRS", "DeadlineTemp", 70), 70);  // empty value: as if unset
  EXPECT_EQ(ReadIniInt("plk", "maxcputemp", 65), 60);
}

// The default stands in for a missing or empty value, not for an unreadable one: "abc" gives 0
// although the default is 1. ISAIndexPort holds 0x295, which is 661, yet it reads as 0 because the
// digits end at the x. ISADataPort is missing and so gives its default 662.
TEST_F(SettingsStore, BoardSectionReadsIntegersAndTextAsTheDevicesUseThem) {
  PutFile(file_,
          "[QRS]\r\nAppControlFan=2\r\nAMDK8=abc\r\nTempOffset= -3.5 \r\nCPUFanOffset=-150\r\n"
          "[]\r\nCPUTemp=1\r\nISAIndexPort=0x295\r\n");
  const IniBoardSettings board("QRS");
  EXPECT_EQ(board.ReadInt("AppControlFan", 0), 2);
  EXPECT_EQ(board.ReadInt("AMDK8", 1), 0);
  EXPECT_EQ(board.ReadString("TempOffset"), "-3.5");
  EXPECT_EQ(board.ReadInt("CPUFanOffset", 0), -150);
  EXPECT_EQ(board.ReadInt("CPUTemp", 0), 0);

  const IniBoardSettings unnamed("");  // a BIOS string without a model code
  EXPECT_EQ(unnamed.ReadInt("CPUTemp", 0), 1);
  EXPECT_EQ(unnamed.ReadInt("ISAIndexPort", 661), 0);
  EXPECT_EQ(unnamed.ReadInt("ISADataPort", 662), 662);
}

// Snippets of hand-edited files, read as the Windows profile functions read
// them: text and integer reads alike lose one pair of matching quotes.
TEST_F(SettingsStore, HandEditedSnippetsReadAsTheProfileFunctionsReadThem) {
  struct Case {
    std::string_view file;
    std::string_view text;  // ReadIniString("QRS", "Default")
    int number;             // ReadIniInt("QRS", "Default", -7)
  };
  // No snippet spells -7, so that number always means the default was used. The integer is read
  // from the text after the quotes are gone: "\"2" keeps its quote and gives 0, while "1\"2" gives
  // 1 because reading stops at the inner quote.
  const Case cases[] = {
      {"[QRS]\r\nDefault = \"2\"\r\n", "2", 2},
      {"[QRS]\nDefault='3'\n", "3", 3},
      {"[QRS]\nDefault=\" 2 \"\n", " 2 ", 2},  // blanks inside the quotes stay
      {"[QRS]\nDefault= \"-1\" \n", "-1", -1},
      {"[QRS]\nDefault=\"\"\n", "", -7},         // quoted nothing: as if empty
      {"[QRS]\nDefault=''\n", "", -7},
      {"[QRS]\nDefault=\"2\n", "\"2", 0},         // no pair: the quote is text
      {"[QRS]\nDefault='2\"\n", "'2\"", 0},
      {"[QRS]\nDefault=\"\n", "\"", 0},
      {"[QRS]\nDefault=\"1\"2\"\n", "1\"2", 1},  // only the outer pair goes
      {"[QRS]\nDefault=2 \"x\"\n", "2 \"x\"", 2},
      {"[ QRS ]\nDefault=1\n", "1", 1},            // blanks around the section name
      {"[\tqrs\t]\n\tdefault\t=\t3\t\n", "3", 3},
      {"[QRS]\nDefault\n", "", -7},                // a line without "=" is no entry
      {"[QRS]\nDefault\nDefault=2\n", "2", 2},
      {"[QRS]\nDefault=\n", "", -7},
      {"[QRS]\rDefault=3\r[APPCTRL]\rHidden=1\r", "3", 3},  // lines ending in CR alone
      {"[QRS]\r\nX=1\rDefault=2\r\n", "2", 2},
  };
  for (const Case& c : cases) {
    PutFile(file_, c.file);
    EXPECT_EQ(ReadIniString("QRS", "Default"), c.text) << c.file;
    EXPECT_EQ(ReadIniInt("QRS", "Default", -7), c.number) << c.file;
  }
}

// A new or empty file gets what the Windows profile functions write: CRLF.
TEST_F(SettingsStore, KeysWrittenToANewOrEmptyFileEndInCrLf) {
  ASSERT_TRUE(WriteIniString("QRS", "Default", "2"));
  ASSERT_TRUE(WriteIniString("APPCTRL", "Hidden", "1"));
  EXPECT_EQ(ReadFile(file_), "[QRS]\r\nDefault=2\r\n[APPCTRL]\r\nHidden=1\r\n");
  // An existing file of no bytes has no line end to copy, so it is treated like a new one.
  PutFile(file_, "");
  ASSERT_TRUE(WriteIniString("QRS", "Default", "3"));
  EXPECT_EQ(ReadFile(file_), "[QRS]\r\nDefault=3\r\n");
}

TEST_F(SettingsStore, LongValueReadsBackAsItsFirst255Characters) {
  std::string value;
  for (int i = 0; i < 300; ++i) value += static_cast<char>('a' + i % 26);
  // The write accepts all 300 characters; the limit belongs to reading.
  ASSERT_TRUE(WriteIniString("QRS", "FanCpuCtrlCntRPMTable", value));
  const std::string read = ReadIniString("QRS", "FanCpuCtrlCntRPMTable");
  EXPECT_EQ(read.size(), 255u);
  EXPECT_EQ(read, value.substr(0, 255));
  // Index 250 is 16 past a multiple of 26, which is "q", so the five characters kept at the end
  // run from q to u at index 254.
  EXPECT_EQ(read.substr(250), "qrstu");
}

TEST_F(SettingsStore, EveryReadSeesTheFileAsItIsNow) {
  PutFile(file_, "[QRS]\nDefault=1\n");
  EXPECT_EQ(ReadIniInt("QRS", "Default", 0), 1);
  // The new text has the same length as the old and follows at once, so a cached copy checked by
  // size or a coarse timestamp could miss the edit.
  PutFile(file_, "[QRS]\nDefault=3\n");
  EXPECT_EQ(ReadIniInt("QRS", "Default", 0), 3);
  ASSERT_TRUE(WriteIniString("QRS", "Default", "2"));
  EXPECT_EQ(ReadIniInt("QRS", "Default", 0), 2);
  fs::remove(file_);
  // With the file gone the default 0 comes back, not the 2 read just before.
  EXPECT_EQ(ReadIniInt("QRS", "Default", 0), 0);
}

TEST_F(SettingsStore, DefaultFileFollowsTheCurrentDirectory) {
  // The current directory belongs to the whole process, so it is kept here and restored before
  // TearDown deletes the folder the test has moved into.
  const fs::path start = fs::current_path();
  fs::create_directory(folder_ / "elsewhere");
  PutFile(file_, "[QRS]\nAppControlFan=1\n");
  // An empty path selects the default relative name, which is resolved at each read or write and
  // not when it is set. That is why the same call gives 1 in one folder and 0 in the next.
  SetSettingsFilePath("");
  EXPECT_EQ(SettingsFilePath(), "Corvane.ini");

  fs::current_path(folder_);
  EXPECT_EQ(ReadIniInt("QRS", "AppControlFan", 0), 1);
  fs::current_path(folder_ / "elsewhere");
  EXPECT_EQ(ReadIniInt("QRS", "AppControlFan", 0), 0);
  // An EXPECT lets the test go on after a failure, so the directory is still restored on the next
  // line.
  EXPECT_TRUE(WriteIniString("APPCTRL", "Hidden", "1"));
  fs::current_path(start);

  EXPECT_EQ(ReadFile(folder_ / "elsewhere" / "Corvane.ini"), "[APPCTRL]\r\nHidden=1\r\n");
  EXPECT_EQ(ReadFile(file_), "[QRS]\nAppControlFan=1\n");
}

TEST_F(SettingsStore, WriteKeepsEveryOtherByteAndTheFilesPermissions) {
  PutFile(file_, "; Corvane settings\r\n[QRS]\r\nDefault=1\r\nNor_BalCpuFanRPM = 2000\r\n\r\n[APPCTRL]\r\nHidden=0\r\n");
  ASSERT_EQ(chmod(file_.c_str(), 0640), 0);
  // The first write changes a line in place and keeps the blanks around its "="; the second adds a
  // line after the section's last entry, ahead of the blank line.
  ASSERT_TRUE(WriteIniString("QRS", "Nor_BalCpuFanRPM", "2450"));
  ASSERT_TRUE(WriteIniString("QRS", "MinCpuFanCtrl", "40"));
  EXPECT_EQ(ReadFile(file_),
            "; Corvane settings\r\n[QRS]\r\nDefault=1\r\nNor_BalCpuFanRPM = 2450\r\nMinCpuFanCtrl=40\r\n"
            "\r\n[APPCTRL]\r\nHidden=0\r\n");
  struct stat status {};
  ASSERT_EQ(stat(file_.c_str(), &status), 0);
  // The mask drops the file type bits that st_mode also holds, leaving only the permissions. A
  // file put in place of the old one has to be given them explicitly.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"Corvane.ini"});
}

TEST_F(SettingsStore, InterruptedWriteLeavesTheOldFileAndNoTemporaryFile) {
  const std::string original = "[QRS]\r\nDefault=1\r\n";
  for (SettingsWriteStep failing : {SettingsWriteStep::kCreateTemp, SettingsWriteStep::kWriteTemp,
                                    SettingsWriteStep::kSyncTemp, SettingsWriteStep::kRename}) {
    SCOPED_TRACE(static_cast<int>(failing));
    PutFile(file_, original);
    // The hook is asked at each step and makes that step fail by returning false, so each pass
    // breaks exactly one of the four.
    SetSettingsWriteFault([failing](SettingsWriteStep step) { return step != failing; });
    EXPECT_FALSE(WriteIniString("QRS", "Default", "3"));
    EXPECT_EQ(ReadFile(file_), original);
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"Corvane.ini"});

    // The same failure without an old file must leave the folder empty, with neither a partial
    // settings file nor a temporary one.
    fs::remove(file_);
    EXPECT_FALSE(WriteIniString("QRS", "Default", "3"));
    EXPECT_TRUE(FolderEntries(folder_).empty());
  }
  SetSettingsWriteFault({});
  EXPECT_TRUE(WriteIniString("QRS", "Default", "3"));
  EXPECT_EQ(ReadFile(file_), "[QRS]\r\nDefault=3\r\n");
}

TEST_F(SettingsStore, RefusedOrImpossibleWritesChangeNothing) {
  EXPECT_FALSE(WriteIniString("QRS", "Default", "1\n[APPCTRL]\nHidden=1"));
  EXPECT_FALSE(WriteIniString("QRS]\n[APPCTRL", "Hidden", "1"));
  EXPECT_TRUE(FolderEntries(folder_).empty());

  // A folder at the path reads like a missing file, giving the default, and the write must fail
  // without removing it or leaving a temporary file beside it.
  fs::create_directory(file_);  // a folder where the file should be
  EXPECT_EQ(ReadIniInt("QRS", "Default", 7), 7);
  EXPECT_FALSE(WriteIniString("QRS", "Default", "1"));
  EXPECT_TRUE(fs::is_directory(file_));
  EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"Corvane.ini"});
}

TEST_F(SettingsStore, ReadOnlyFileIsNotReplaced) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  PutFile(file_, "[QRS]\nDefault=1\n");
  // Renaming over a file needs write permission on the folder only, so the file's own read-only
  // mode must be respected separately or the replacement would succeed.
  ASSERT_EQ(chmod(file_.c_str(), 0444), 0);
  EXPECT_FALSE(WriteIniString("QRS", "Default", "2"));
  EXPECT_EQ(ReadFile(file_), "[QRS]\nDefault=1\n");
}

TEST_F(SettingsStore, WriteThroughALinkReplacesItsTarget) {
  fs::create_directory(folder_ / "shared");
  PutFile(folder_ / "shared" / "board.ini", "[QRS]\nDefault=1\n");
  fs::create_symlink(folder_ / "shared" / "board.ini", file_);
  ASSERT_TRUE(WriteIniString("QRS", "Default", "2"));
  // A rename onto the link's own path would turn it into a plain file and leave board.ini
  // unchanged, so the write has to go to the link's target.
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_EQ(ReadFile(folder_ / "shared" / "board.ini"), "[QRS]\nDefault=2\n");
}

TEST_F(SettingsStore, WritersOnSeveralThreadsLoseNothing) {
  PutFile(file_, "[QRS]\nDefault=1\n");
  constexpr int kThreads = 4;
  constexpr int kKeysPerThread = 25;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      for (int k = 0; k < kKeysPerThread; ++k) {
        const std::string key = "T" + std::to_string(t) + "K" + std::to_string(k);
        // Each write reads the whole file, changes one entry and replaces the file. Unless writers
        // take turns, one replacement would drop a key another thread had just added, even in a
        // different section. The values are unique, for example T2K7 holds 207, so a mixed-up
        // entry shows too.
        EXPECT_TRUE(WriteIniString(t % 2 == 0 ? "QRS" : "APPCTRL", key, std::to_string(t * 100 + k)));
        EXPECT_EQ(ReadIniInt("QRS", "Default", 0), 1);  // readers never see a half-written file
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kKeysPerThread; ++k) {
      const std::string key = "T" + std::to_string(t) + "K" + std::to_string(k);
      EXPECT_EQ(ReadIniInt(t % 2 == 0 ? "QRS" : "APPCTRL", key, -1), t * 100 + k) << key;
    }
  }
  EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"Corvane.ini"});
}

}  // namespace
}  // namespace corvane
