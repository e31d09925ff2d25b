#pragma once
// A named pipe through which a script drives the running program (the soak
// run's driver): one command a line, "normal", "quiet" and "fuzzy" press a mode
// button, "calibrate" the Calibrate button, "history" opens the History window.
// Read on the user-interface thread when a line arrives; no thread, no timer.

#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace corvane {

class TFormMain;

class ControlChannel : public QObject {
  Q_OBJECT

 public:
  using Commands = std::map<std::string, std::function<void()>>;

  explicit ControlChannel(Commands commands, QObject* parent = nullptr);
  // The commands above, each clicking its button of `form`'s window (a button
  // the window has disabled, as during a calibration, does nothing).
  static Commands ButtonCommands(TFormMain& form);
  ~ControlChannel() override;

  // Opens the pipe at `path` (which must be a named pipe); false with `error`.
  bool Open(const std::string& path, std::string& error);

 private:
  void ReadLines();
  void Run(const std::string& line);

  Commands commands_;
  int fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::string pending_;
};

}  // namespace corvane
