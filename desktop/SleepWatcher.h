#pragma once
// Tells when the machine has come back from suspend: logind's PrepareForSleep
// signal (org.freedesktop.login1.Manager on the system bus) with false.

#include <QDBusConnection>
#include <QObject>

namespace corvane {

class SleepWatcher : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Subscribes on `bus` (the system bus normally); false when it is not reachable.
  bool Watch(const QDBusConnection& bus);

  static constexpr const char* kService = "org.freedesktop.login1";
  static constexpr const char* kPath = "/org/freedesktop/login1";
  static constexpr const char* kInterface = "org.freedesktop.login1.Manager";
  static constexpr const char* kSignal = "PrepareForSleep";

 signals:
  void resumed();

 private slots:
  void PrepareForSleep(bool start);
};

}  // namespace corvane
