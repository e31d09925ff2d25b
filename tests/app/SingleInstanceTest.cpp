// One copy per user: a second holder of the lock is turned away.

#include <gtest/gtest.h>

#include <unistd.h>

#include "desktop/SingleInstance.h"

namespace corvane {
namespace {

TEST(SingleInstance, SecondHolderIsRefusedUntilTheFirstEnds) {
  const std::string path = ::testing::TempDir() + "corvane-lock-" + std::to_string(::getpid());
  {
    SingleInstance first(path);
    EXPECT_FALSE(first.HeldElsewhere());
    const SingleInstance second(path);
    EXPECT_TRUE(second.HeldElsewhere());
  }
  const SingleInstance again(path);
  EXPECT_FALSE(again.HeldElsewhere());
  ::unlink(path.c_str());
}

TEST(SingleInstance, AnUnopenableLockDoesNotStopTheProgram) {
  const SingleInstance nowhere("/nonexistent-folder/HalvernCorvane.lock");
  EXPECT_FALSE(nowhere.HeldElsewhere());
}

}  // namespace
}  // namespace corvane
