#pragma once
// How a second start reaches the copy already running: that copy listens on a
// Unix socket beside its lock (HalvernCorvane.sock in $XDG_RUNTIME_DIR, else
// /tmp/HalvernCorvane-UID.sock); a start that finds the lock held connects to
// it and ends, and the running copy brings its window back. Only connections
// of the same user count.

#include <QObject>
#include <QSocketNotifier>

#include <memory>
#include <string>

namespace corvane {

class InstanceBeacon : public QObject {
  Q_OBJECT

 public:
  // Listens at `path` (DefaultPath() when empty). The caller holds the
  // single-instance lock, so a socket left there by a copy that died is
  // replaced. Listening() is false when the socket cannot be made.
  explicit InstanceBeacon(std::string path = {});
  ~InstanceBeacon() override;
  InstanceBeacon(const InstanceBeacon&) = delete;
  InstanceBeacon& operator=(const InstanceBeacon&) = delete;

  bool Listening() const { return fd_ >= 0; }

  // The second start: tells the copy listening at `path` to show its window.
  // False when nobody listens there.
  static bool CallFirst(std::string path = {});

  static std::string DefaultPath();

 signals:
  // Another start of this user's asked for the window.
  void showRequested();

 private:
  void Accept();

  std::string path_;
  int fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace corvane
