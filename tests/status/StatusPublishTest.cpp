// Publishing the status file: where it goes, a reader never seeing half a sample,
// and no use of a folder that someone else could have planted in shared /tmp.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "status/StatusFile.h"
#include "tests/status/StatusSamples.h"
#include "tests/support/FileText.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using statustest::FuzzySample;

// Sets or clears an environment variable for one test and puts it back after.
class ScopedEnv {
 public:
  // A null value unsets the variable, while an empty string sets it to empty. The old value is
  // copied before setenv, which may invalidate the pointer that getenv returned.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }
  // A copy would restore the variable a second time, possibly after another test had set it.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; a string literal does.
  const char* name_;
  // Holds nothing if the variable was unset, which is different from having been empty.
  std::optional<std::string> old_;
};

using testing::ReadFile;

// Sorted because a directory iterator gives no fixed order. Hidden names are included, so a
// leftover temporary file would show up.
std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class StatusPublish : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's folder.
    folder_ = fs::path(::testing::TempDir()) / ("corvane-status-" + std::to_string(getpid()));
    fs::remove_all(folder_);
    ASSERT_TRUE(fs::create_directory(folder_));
    // Set explicitly because the mode from create_directory depends on the umask, and
    // PublishStatus refuses a folder that the group or others can write to.
    ASSERT_EQ(chmod(folder_.c_str(), 0700), 0);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
};

TEST(StatusPath, RuntimeFolderWhenSetElsePerUserFolderInTmp) {
  const std::string inTmp = "/tmp/corvane-" + std::to_string(getuid()) + "/status.json";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"/run/user/1000", "/run/user/1000/corvane/status.json"},
      {"", inTmp},
      {nullptr, inTmp},
  };
  for (const auto& [runtime, expected] : cases) {
    // Lives for one pass of the loop, so the variable is back to its old state before the next
    // case.
    ScopedEnv env("XDG_RUNTIME_DIR", runtime);
    EXPECT_EQ(DefaultStatusPath(), expected) << (runtime ? runtime : "(unset)");
  }
}

TEST_F(StatusPublish, CreatesAMissingFolderOnlyThisUserCanEnter) {
  const fs::path path = folder_ / "corvane" / "status.json";
  ASSERT_TRUE(PublishStatus(path, FuzzySample()));

  // lstat does not follow links, so a link in place of the folder would be seen as such. The mask
  // 07777 also covers the setuid, setgid and sticky bits.
  struct stat status {};
  ASSERT_EQ(lstat((folder_ / "corvane").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0700u);
  EXPECT_EQ(ReadFile(path), StatusToJson(FuzzySample()));
  EXPECT_EQ(Listing(folder_ / "corvane"), std::vector<std::string>{"status.json"});
}

TEST_F(StatusPublish, RefusesAFolderSomeoneElseCouldHavePlanted) {
  // A proper folder with mode 0700. The case that links to it can therefore be refused only for
  // being a link.
  const fs::path own = folder_ / "own";
  ASSERT_TRUE(fs::create_directory(own));
  ASSERT_EQ(chmod(own.c_str(), 0700), 0);
  struct Case {
    const char* name;
    std::function<bool(const fs::path&)> plant;  // makes the folder at the path
  };
  // The open modes are set with chmod because the umask would take bits away from those given to
  // mkdir.
  const std::vector<Case> cases = {
      {"link to a folder of ours", [&](const fs::path& p) { return symlink(own.c_str(), p.c_str()) == 0; }},
      {"writable by others", [](const fs::path& p) { return mkdir(p.c_str(), 0700) == 0 && chmod(p.c_str(), 0777) == 0; }},
      {"writable by the group", [](const fs::path& p) { return mkdir(p.c_str(), 0700) == 0 && chmod(p.c_str(), 0770) == 0; }},
      {"a file, not a folder", [](const fs::path& p) { return std::ofstream(p).good(); }},
      {"another user's", [](const fs::path& p) {
         // Only root can give a folder away; as anyone else nobody's folder stands in.
         if (geteuid() != 0) return symlink("/", p.c_str()) == 0;
         return mkdir(p.c_str(), 0700) == 0 && chown(p.c_str(), 65534, 65534) == 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name serves as the folder name, so the cases do not collide.
    const fs::path planted = folder_ / c.name;
    ASSERT_TRUE(c.plant(planted));
    EXPECT_FALSE(PublishStatus(planted / "status.json", FuzzySample()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(planted / "status.json")));
  }
  // Nothing, not even a temporary file, was written through the link.
  EXPECT_TRUE(fs::is_empty(own));
}

TEST_F(StatusPublish, AFailedPublicationLeavesNothingBehind) {
  // A folder in the way of the file: the rename fails after the write.
  ASSERT_TRUE(fs::create_directories(folder_ / "status.json" / "inside"));
  EXPECT_FALSE(PublishStatus(folder_ / "status.json", FuzzySample()));
  // The obstructing folder is all that remains, so the temporary file was removed after the failed
  // rename.
  EXPECT_EQ(Listing(folder_), std::vector<std::string>{"status.json"});
}

TEST_F(StatusPublish, AReaderAlwaysSeesOneWholeSample) {
  // The two samples differ only in boardModel, so a whole read holds one of these two texts and
  // nothing else.
  StatusSnapshot small = FuzzySample();
  StatusSnapshot large = FuzzySample();
  large.boardModel = std::string(64 * 1024, 'L');  // a write that takes time
  const fs::path path = folder_ / "status.json";
  // Published before the writer starts, so that the first read already finds a file.
  ASSERT_TRUE(PublishStatus(path, small));

  constexpr int kPublications = 300;
  std::atomic<bool> done{false};
  // Counted in the writer thread and checked after the join.
  std::atomic<int> failures{0};
  std::thread writer([&] {
    for (int i = 0; i < kPublications; ++i)
      if (!PublishStatus(path, i % 2 ? small : large)) ++failures;
    done = true;
  });
  int reads = 0;
  int torn = 0;
  // Reads at least once, even if the writer finishes first.
  do {
    StatusSnapshot read;
    std::string error;
    ++reads;
    if (!ParseStatusJson(ReadFile(path), read, error) ||
        (read.boardModel != small.boardModel && read.boardModel != large.boardModel))
      ++torn;
  } while (!done);
  writer.join();

  EXPECT_EQ(failures, 0);
  EXPECT_GT(reads, 0);
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  EXPECT_EQ(Listing(folder_), std::vector<std::string>{"status.json"});
}

}  // namespace
}  // namespace corvane
