#pragma once
// Delivers the program's alerts as desktop notifications: the freedesktop.org
// notification service on the session bus, or, where none answers, another
// way the caller gives (the tray icon's balloon).

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace corvane {

class DesktopNotifier : public QObject {
  Q_OBJECT

 public:
  explicit DesktopNotifier(std::function<void(const QString& text)> fallback, QObject* parent = nullptr);

  // The bus the service is asked on; the session bus unless set.
  void UseBus(const QDBusConnection& bus) { bus_ = bus; }
  // Any thread: the notification goes out from this object's thread, and the
  // caller never waits for the service.
  void Post(const std::string& text);

  static constexpr const char* kService = "org.freedesktop.Notifications";
  static constexpr const char* kPath = "/org/freedesktop/Notifications";
  static constexpr const char* kInterface = "org.freedesktop.Notifications";

 private:
  void Send(const QString& text);

  std::function<void(const QString& text)> fallback_;
  std::optional<QDBusConnection> bus_;
};

}  // namespace corvane
