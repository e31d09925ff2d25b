/*
 * Post() copies the text and queues Send() onto the notifier's own thread, so bus_ and the
 * fallback are used there. Send() makes an asynchronous Notify call, and the text goes to the
 * fallback when the bus is not connected or the call ends in an error.
 */
#include "desktop/DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace corvane {
namespace {

const QString kAppName = QStringLiteral("Corvane Utility");
const QString kIconName = QStringLiteral("corvane");
constexpr int kServerDefaultTimeout = -1;

}  // namespace

DesktopNotifier::DesktopNotifier(std::function<void(const QString& text)> fallback, QObject* parent)
    : QObject(parent), fallback_(std::move(fallback)) {}

void DesktopNotifier::Post(const std::string& text) {
  QMetaObject::invokeMethod(this, [this, line = QString::fromStdString(text)] { Send(line); }, Qt::QueuedConnection);
}

// Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout).
void DesktopNotifier::Send(const QString& text) {
  // Opened at the first alert unless UseBus() has set one before.
  if (!bus_) bus_ = QDBusConnection::sessionBus();
  if (!bus_->isConnected()) return fallback_(text);
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  // The 0 must be unsigned to match the D-Bus signature; it asks for a new notification instead of
  // replacing one.
  call << kAppName << 0u << kIconName << kAppName << text << QStringList() << QVariantMap() << kServerDefaultTimeout;
  auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, text](QDBusPendingCallWatcher* finished) {
    if (finished->isError()) fallback_(text);
    finished->deleteLater();
  });
}

}  // namespace corvane
