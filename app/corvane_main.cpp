// corvane: the utility's process entry.

#include <QApplication>
#include <QDBusConnection>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/ControlChannel.h"
#include "app/HelperBringUp.h"
#include "desktop/InstanceBeacon.h"
#include "app/MemoryPolicy.h"
#include "app/Options.h"
#include "desktop/SessionSignals.h"
#include "app/Settings.h"
#include "desktop/SingleInstance.h"
#include "app/TFormMain.h"
#include "app/UserConfig.h"
#include "engine/WorkerThread.h"
#include "hw/channel/Clock.h"
#include "hw/kernel/SysfsAttribute.h"
#include "sim/Scenario.h"
#include "ui/ClassicLook.h"

using namespace corvane;

namespace {

// CORVANE_TEST_STALL=NAME:SECONDS stalls the worker thread NAME once the program
// clock reaches SECONDS: the soak run's test that its checks catch a stuck thread.
void StallThreadForTests() {
  const char* stall = std::getenv("CORVANE_TEST_STALL");
  if (!stall) return;
  const std::string text = stall;
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return;
  const long seconds = std::strtol(text.c_str() + colon + 1, nullptr, 10);
  WorkerThread::StallForTests(text.substr(0, colon), static_cast<std::int64_t>(seconds) * 1000);
}

}  // namespace

int main(int argc, char** argv) {
  ReturnLargeBlocksWhenFreed();
  SessionSignals::Install();
  ParsedOptions parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.outcome == ParsedOptions::Outcome::kExit) {
    std::fputs(parsed.message.c_str(), parsed.exitCode == 0 ? stdout : stderr);
    return parsed.exitCode;
  }
  std::optional<sim::Scenario> scenario;
  if (!parsed.options.scenarioPath.empty()) {
    sim::Scenario loaded;
    std::string error;
    if (!sim::LoadScenarioFile(parsed.options.scenarioPath, loaded, error)) {
      std::fprintf(stderr, "corvane: %s\n", error.c_str());
      return 2;
    }
    scenario = std::move(loaded);
  }
  const SingleInstance instance;
  if (instance.HeldElsewhere()) {
    // The copy running brings its window back; this one ends as it always did.
    InstanceBeacon::CallFirst();
    return 0;
  }
  if (parsed.options.userConfig) {
    const UserSettingsFile file = PrepareUserSettings(UserConfigHome(), InstalledSampleSettings());
    if (!file.note.empty()) std::fprintf(stderr, "corvane: %s\n", file.note.c_str());
    if (!file.path.empty()) SetSettingsFilePath(file.path);
  }

  QApplication app(argc, argv);
  // Listening from here on: a second start meanwhile is answered once the loop runs.
  InstanceBeacon beacon;
  QApplication::setApplicationName("Corvane Utility");
  // No display name: it would be appended to every window's caption
  // ("Calibrate", "Warning!"), which must read exactly as they are.
  QApplication::setQuitOnLastWindowClosed(false);
  // Fonts find their installed face when a window is first shown, so that a
  // start in the tray never reads the font database.
  ui::SettleFontsOnShow();

  // The system's own helper socket is brought up when it does not answer (its
  // service started, or installed first); a socket named on the command line
  // is only connected to.
  if (parsed.options.channel.backend == ChannelOptions::Backend::kHelper && !parsed.options.socketGiven)
    parsed.options.channel.bringUpHelper = BringUpHelper;

  StallThreadForTests();
  std::unique_ptr<SteadyClock> fastClock;
  if (!parsed.options.sysfsRoot.empty()) SetSysfsRoot(parsed.options.sysfsRoot);
  if (parsed.options.speed != 1.0) {
    fastClock = std::make_unique<SteadyClock>(parsed.options.speed);
    SetCurrentClock(fastClock.get());
  }

  int status = 0;
  {
    TFormMain form(parsed.options, std::move(scenario));
    if (!form.StartupError().empty()) {
      QMessageBox::critical(nullptr, "Corvane Utility", QString::fromStdString(form.StartupError()));
      return 0;
    }
    ControlChannel control(ControlChannel::ButtonCommands(form));
    if (!parsed.options.controlPath.empty()) {
      std::string error;
      if (!control.Open(parsed.options.controlPath, error)) {
        std::fprintf(stderr, "corvane: --control %s\n", error.c_str());
        return 2;
      }
    }
    QObject::connect(&beacon, &InstanceBeacon::showRequested, &form, &TFormMain::LanuchUtility1Click);
    SessionSignals session;
    QObject::connect(&session, &SessionSignals::sessionEnding, &form, &TFormMain::EndSession);
    QObject::connect(&form, &TFormMain::exitConfirmed, &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    form.WatchSleep(QDBusConnection::systemBus());
    form.FormCreate();
    form.ShowAtStart();
    status = QApplication::exec();
  }
  SetCurrentClock(nullptr);
  return status == 0 ? 0 : status;
}
