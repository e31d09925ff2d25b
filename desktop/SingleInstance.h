#pragma once
// One running copy per user: a lock named HalvernCorvane, held for the process's life.

#include <string>

namespace corvane {

class SingleInstance {
 public:
  // Takes the lock at `path` (DefaultLockPath() when empty).
  explicit SingleInstance(std::string path = {});
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True when another process of this user already holds the lock. A lock file
  // that cannot be opened at all does not stop the program.
  bool HeldElsewhere() const { return heldElsewhere_; }

  // $XDG_RUNTIME_DIR/HalvernCorvane.lock, else /tmp/HalvernCorvane-UID.lock.
  static std::string DefaultLockPath();

 private:
  int fd_ = -1;
  bool heldElsewhere_ = false;
};

}  // namespace corvane
