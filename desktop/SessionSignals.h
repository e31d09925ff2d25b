#pragma once
// SIGTERM, SIGINT and SIGHUP (logout, shutdown, Ctrl+C) delivered to the Qt
// event loop as one signal, so the program can end as after a confirmed exit.

#include <QObject>

class QSocketNotifier;

namespace corvane {

class SessionSignals : public QObject {
  Q_OBJECT

 public:
  // Catches the signals from now on; call first thing in main, so a signal that
  // comes during start-up is kept and delivered once the event loop runs.
  static void Install();

  // Delivers the caught signals (Install() must have run).
  explicit SessionSignals(QObject* parent = nullptr);
  ~SessionSignals() override;

 signals:
  void sessionEnding();

 private:
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace corvane
