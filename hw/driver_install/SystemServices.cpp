#include "hw/driver_install/SystemServices.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QEventLoop>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <map>

namespace corvane {
namespace {

const QString kSystemd = QStringLiteral("org.freedesktop.systemd1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/systemd1");
const QString kManager = QStringLiteral("org.freedesktop.systemd1.Manager");
const QString kUnit = QStringLiteral("org.freedesktop.systemd1.Unit");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kNoSuchUnit = QStringLiteral("org.freedesktop.systemd1.NoSuchUnit");
const QString kJobDone = QStringLiteral("done");
const QString kJob = QStringLiteral("org.freedesktop.systemd1.Job");
constexpr int kJobPollMs = 250;

// Answers of a bus that cannot be reached, or whose service manager is absent.
bool Unreachable(const QString& errorName) {
  static const QStringList names = {
      QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"), QStringLiteral("org.freedesktop.DBus.Error.NoReply"),
      QStringLiteral("org.freedesktop.DBus.Error.Disconnected"), QStringLiteral("org.freedesktop.DBus.Error.NoServer"),
      QStringLiteral("org.freedesktop.DBus.Error.Timeout")};
  // A bus that tried to start the service manager on demand and failed.
  return names.contains(errorName) || errorName.startsWith(QStringLiteral("org.freedesktop.DBus.Error.Spawn."));
}

bool Denied(const QString& errorName) {
  return errorName == QStringLiteral("org.freedesktop.DBus.Error.AccessDenied") ||
         errorName == QStringLiteral("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired");
}

QDBusMessage CallManager(QDBusConnection& bus, const QString& method, const QVariantList& arguments) {
  QDBusMessage call = QDBusMessage::createMethodCall(kSystemd, kManagerPath, kManager, method);
  call.setArguments(arguments);
  return bus.call(call);
}

// A text property of the unit (loaded for the asking); empty with the bus's
// error name in `error` when it cannot be read.
QString UnitProperty(QDBusConnection& bus, const std::string& unit, const QString& property,
                     QString* error = nullptr) {
  const QDBusMessage loaded = CallManager(bus, QStringLiteral("LoadUnit"), {QString::fromStdString(unit)});
  const bool loadFailed = loaded.type() == QDBusMessage::ErrorMessage || loaded.arguments().isEmpty();
  QDBusMessage answer = loaded;
  if (!loadFailed) {
    const QString path = loaded.arguments().at(0).value<QDBusObjectPath>().path();
    QDBusMessage get = QDBusMessage::createMethodCall(kSystemd, path, kProperties, QStringLiteral("Get"));
    get.setArguments({kUnit, property});
    answer = bus.call(get);
  }
  if (answer.type() == QDBusMessage::ErrorMessage || answer.arguments().isEmpty()) {
    if (error != nullptr) *error = answer.errorName().isEmpty() ? QStringLiteral("no answer") : answer.errorName();
    return {};
  }
  return answer.arguments().at(0).value<QDBusVariant>().variant().toString();
}

// Whether the job object is gone: the service manager drops it when the job ends.
bool JobGone(QDBusConnection& bus, const QString& job) {
  QDBusMessage get = QDBusMessage::createMethodCall(kSystemd, job, kProperties, QStringLiteral("Get"));
  get.setArguments({kJob, QStringLiteral("State")});
  return bus.call(get).type() == QDBusMessage::ErrorMessage;
}

}  // namespace

// Collects the results of finished jobs (the manager's JobRemoved signal).
class JobResults : public QObject {
  Q_OBJECT

 public:
  // The result of `job` ("done" when it succeeded); empty when it did not end
  // in time or ended unseen. `ended` is asked now and then, so a job whose end
  // signal never comes stops the wait once it is gone.
  QString WaitFor(const QString& job, int timeoutMs, const std::function<bool()>& ended) {
    if (results_.count(job) == 0) {
      QEventLoop loop;
      waiting_ = job;
      loop_ = &loop;
      QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
      QTimer poll;
      connect(&poll, &QTimer::timeout, &loop, [&] {
        if (ended()) loop.quit();
      });
      poll.start(kJobPollMs);
      loop.exec();
      loop_ = nullptr;
    }
    const auto found = results_.find(job);
    return found == results_.end() ? QString() : found->second;
  }

 public slots:
  void Removed(uint, const QDBusObjectPath& job, const QString&, const QString& result) {
    results_[job.path()] = result;
    if (loop_ != nullptr && job.path() == waiting_) loop_->quit();
  }

 private:
  std::map<QString, QString> results_;
  QString waiting_;
  QEventLoop* loop_ = nullptr;
};

UnitStart SystemdServiceManager::StartUnit(const std::string& unit) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return UnitStart::kUnreachable;
  // Listening before the start: a quick job may end before its path is known.
  JobResults jobs;
  bus.connect(kSystemd, kManagerPath, kManager, QStringLiteral("JobRemoved"), &jobs,
              SLOT(Removed(uint, QDBusObjectPath, QString, QString)));
  CallManager(bus, QStringLiteral("Subscribe"), {});
  const QDBusMessage reply =
      CallManager(bus, QStringLiteral("StartUnit"), {QString::fromStdString(unit), QStringLiteral("replace")});
  UnitStart outcome = UnitStart::kFailed;
  if (reply.type() == QDBusMessage::ErrorMessage) {
    if (Unreachable(reply.errorName())) outcome = UnitStart::kUnreachable;
    else if (Denied(reply.errorName())) outcome = UnitStart::kDenied;
  } else if (!reply.arguments().isEmpty()) {
    const QString job = reply.arguments().at(0).value<QDBusObjectPath>().path();
    const QString result = jobs.WaitFor(job, jobTimeoutMs_, [&bus, &job] { return JobGone(bus, job); });
    // No word of the job's end: the unit's state tells.
    const bool started = result.isEmpty() ? UnitProperty(bus, unit, QStringLiteral("ActiveState")) == "active"
                                          : result == kJobDone;
    if (started) outcome = UnitStart::kStarted;
  }
  CallManager(bus, QStringLiteral("Unsubscribe"), {});
  bus.disconnect(kSystemd, kManagerPath, kManager, QStringLiteral("JobRemoved"), &jobs,
                 SLOT(Removed(uint, QDBusObjectPath, QString, QString)));
  return outcome;
}

UnitPresence SystemdServiceManager::FindUnit(const std::string& unit) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return UnitPresence::kUnreachable;
  QString error;
  const QString loadState = UnitProperty(bus, unit, QStringLiteral("LoadState"), &error);
  if (!error.isEmpty()) return error == kNoSuchUnit ? UnitPresence::kNotInstalled : UnitPresence::kUnreachable;
  // "loaded", "masked", "error" or "bad-setting": the unit is there, started or not.
  return loadState == QStringLiteral("not-found") ? UnitPresence::kNotInstalled : UnitPresence::kInstalled;
}

int ChildProcessRunner::Run(const std::vector<std::string>& argv) {
  constexpr int kCannotRun = 127;
  if (argv.empty()) return kCannotRun;
  QStringList arguments;
  for (std::size_t i = 1; i < argv.size(); ++i) arguments << QString::fromStdString(argv[i]);
  const int status = QProcess::execute(QString::fromStdString(argv[0]), arguments);
  return status < 0 ? kCannotRun : status;
}

}  // namespace corvane

#include "SystemServices.moc"
