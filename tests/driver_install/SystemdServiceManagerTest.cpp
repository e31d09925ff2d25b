// The service manager's D-Bus conversation, against a stand-in for systemd's
// manager on a private bus daemon used as the system bus: a start ends as its
// job (or, without word of the job, as the unit's state) says, a refusal is
// told apart from a failure, a unit's load state tells an installed unit from
// an absent one, and a bus without the service manager from both.

#include <gtest/gtest.h>
#include <cstdlib>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QThread>

#include <chrono>
#include <memory>
#include <map>
#include <thread>

#include "hw/driver_install/SystemServices.h"
#include "tests/helper/HelperTestSupport.h"
#include "tests/support/PrivateBus.h"

namespace corvane {
namespace {

struct FakeUnitState {
  QString loadState;
  QString jobResult;  // how its start job ends
  bool denied = false;
};

class FakeUnit : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.systemd1.Unit")
  Q_PROPERTY(QString LoadState READ LoadState)
  Q_PROPERTY(QString ActiveState READ ActiveState)

 public:
  FakeUnit(QString loadState, QString activeState)
      : loadState_(std::move(loadState)), activeState_(std::move(activeState)) {}
  QString LoadState() const { return loadState_; }
  QString ActiveState() const { return activeState_; }

 private:
  QString loadState_;
  QString activeState_;
};

class FakeManager : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.systemd1.Manager")

 public:
  FakeManager(QDBusConnection bus, std::map<QString, FakeUnitState> units) : bus_(bus), units_(std::move(units)) {}
  // Each unit's object, at the path LoadUnit answers.
  static QString PathOf(const QString& name) {
    return QStringLiteral("/org/freedesktop/systemd1/unit/") + QString(name).replace('.', '_');
  }

 public slots:
  void Subscribe() {}
  void Unsubscribe() {}
  QDBusObjectPath StartUnit(const QString& name, const QString&) {
    const auto unit = units_.find(name);
    if (unit == units_.end() || unit->second.loadState == "not-found" || unit->second.denied) {
      sendErrorReply(unit != units_.end() && unit->second.denied ? "org.freedesktop.DBus.Error.AccessDenied"
                                                                 : "org.freedesktop.systemd1.NoSuchUnit",
                     "no");
      return {};
    }
    const QDBusObjectPath job(QStringLiteral("/org/freedesktop/systemd1/job/%1").arg(++jobs_));
    // A quick job: it ends before the start's reply goes out.
    QDBusMessage removed = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/systemd1"),
                                                      QStringLiteral("org.freedesktop.systemd1.Manager"),
                                                      QStringLiteral("JobRemoved"));
    removed << jobs_ << QVariant::fromValue(job) << name << unit->second.jobResult;
    bus_.send(removed);
    return job;
  }
  QDBusObjectPath LoadUnit(const QString& name) { return QDBusObjectPath(PathOf(name)); }

 private:
  QDBusConnection bus_;
  std::map<QString, FakeUnitState> units_;
  uint jobs_ = 0;
};

TEST(SystemdServiceManager, StartsUnitsAndTellsInstalledFromAbsent) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  testing::TempFolder folder;
  // A bus of the test's own stands for the system bus.
  testing::PrivateBus bus(folder.path());
  ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon did not start";
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.Address().toStdString().c_str(), 1);
  SystemdServiceManager services(300);

  // The stand-in answers from a thread of its own, as systemd from its process.
  QThread thread;
  thread.start();
  QDBusConnection fakeBus = QDBusConnection::connectToBus(bus.Address(), "fake-systemd");
  ASSERT_TRUE(fakeBus.isConnected());
  const std::map<QString, FakeUnitState> units = {{"startable.socket", {"loaded", "done"}},
                                                  {"broken.socket", {"loaded", "failed"}},
                                                  {"masked.socket", {"masked", "failed"}},
                                                  {"forbidden.socket", {"loaded", "done", true}},
                                                  {"absent.socket", {"not-found", "failed"}}};
  // Registered first: the bus gives each object helpers of its own, which move with it.
  FakeManager manager(fakeBus, units);
  ASSERT_TRUE(fakeBus.registerObject("/org/freedesktop/systemd1", &manager, QDBusConnection::ExportAllSlots));
  manager.moveToThread(&thread);
  std::vector<std::unique_ptr<FakeUnit>> unitObjects;
  for (const auto& [unitName, state] : units) {
    unitObjects.push_back(std::make_unique<FakeUnit>(state.loadState, state.jobResult == "done" ? "active" : "failed"));
    ASSERT_TRUE(fakeBus.registerObject(FakeManager::PathOf(unitName), unitObjects.back().get(),
                                       QDBusConnection::ExportAllProperties));
    unitObjects.back()->moveToThread(&thread);
  }
  ASSERT_TRUE(fakeBus.registerService("org.freedesktop.systemd1"));

  const std::vector<std::tuple<const char*, UnitStart, UnitPresence>> cases = {
      {"startable.socket", UnitStart::kStarted, UnitPresence::kInstalled},
      {"broken.socket", UnitStart::kFailed, UnitPresence::kInstalled},
      {"masked.socket", UnitStart::kFailed, UnitPresence::kInstalled},
      {"forbidden.socket", UnitStart::kDenied, UnitPresence::kInstalled},
      {"absent.socket", UnitStart::kFailed, UnitPresence::kNotInstalled},
  };
  for (const auto& [unit, start, presence] : cases) {
    EXPECT_EQ(services.StartUnit(unit), start) << unit;
    EXPECT_EQ(services.FindUnit(unit), presence) << unit;
  }
  fakeBus.unregisterService("org.freedesktop.systemd1");
  // No service manager on the bus any more.
  EXPECT_EQ(services.StartUnit("startable.socket"), UnitStart::kUnreachable);
  EXPECT_EQ(services.FindUnit("startable.socket"), UnitPresence::kUnreachable);
  QDBusConnection::disconnectFromBus("fake-systemd");
  thread.quit();
  thread.wait();
}

}  // namespace
}  // namespace corvane

#include "SystemdServiceManagerTest.moc"
