#pragma once
// A D-Bus bus of the test's own (dbus-daemon with a throw-away configuration),
// for stand-ins of the desktop's services: nothing on the machine's buses is
// touched. Address() is empty when the daemon could not be started.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace corvane::testing {

class PrivateBus {
 public:
  explicit PrivateBus(const std::filesystem::path& folder) {
    const std::filesystem::path config = folder / "bus.xml";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:tmpdir="
                          << folder.string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                             "<allow own=\"*\"/></policy></busconfig>\n";
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    daemon_.setArguments({QStringLiteral("--config-file=") + QString::fromStdString(config.string()),
                          QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    daemon_.setProcessChannelMode(QProcess::SeparateChannels);
    daemon_.start();
    if (!daemon_.waitForStarted(kStartMs)) return;
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(kStartMs)) {
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  }
  ~PrivateBus() {
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
    daemon_.kill();
    daemon_.waitForFinished(kStartMs);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const QString& Address() const { return address_; }
  // A connection of its own under `name`.
  QDBusConnection Connect(const QString& name) {
    names_ << name;
    return QDBusConnection::connectToBus(address_, name);
  }

 private:
  static constexpr int kStartMs = 5000;
  QProcess daemon_;
  QString address_;
  QStringList names_;
};

// A service object that answers every method call on its path with `reply`'s
// arguments and keeps the calls it got.
class StandInObject final : public QDBusVirtualObject {
 public:
  explicit StandInObject(std::function<QVariantList(const QDBusMessage&)> reply) : reply_(std::move(reply)) {}
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(message);
    }
    QDBusMessage answer = message.createReply(reply_(message));
    return QDBusConnection(connection).send(answer);
  }
  std::vector<QDBusMessage> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::function<QVariantList(const QDBusMessage&)> reply_;
  mutable std::mutex mutex_;
  std::vector<QDBusMessage> calls_;
};

}  // namespace corvane::testing
