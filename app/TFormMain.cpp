/*
 * Drives the main window of a board monitor and fan controller: it finds the board's devices, lets
 * worker threads sample and steer them, and passes each sample on to the window, tray, status file
 * and history. BringUpBoard fills devices_, then channels_, then the board settings, and
 * CreateThreads builds on all three; FormCreate then takes over the fans unless another program
 * holds them. ShowSample formats a sample once and hands it to PublishSample and RecordHistory. On
 * the way out EndSession restores the hardware while the devices still exist, and the destructor
 * stops the threads before it frees what they use.
 */
#include "app/TFormMain.h"

#include <QApplication>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "app/BoardAccess.h"
#include "desktop/DesktopNotifier.h"
#include "app/KernelDiscovery.h"
#include "app/ProcessorName.h"
#include "app/SampleView.h"
#include "app/Settings.h"
#include "desktop/SleepWatcher.h"
#include "app/UserConfig.h"
#include "status/StatusFile.h"
#include "status/StatusSchedule.h"
#include "engine/AutoThread2.h"
#include "engine/CheckBalancedThread.h"
#include "engine/FanChannels.h"
#include "engine/HandOff.h"
#include "engine/HwMonitorThread.h"
#include "engine/ScanProgressThread.h"
#include "engine/SampleFormat.h"
#include "hw/channel/Channel.h"
#include "hw/channel/Clock.h"
#include "hw/channel/IOInterface.h"
#include "hw/channel/SettingsNumbers.h"
#include "hw/kernel/HwmonMonitorIo.h"
#include "sim/Simulation.h"
#include "ui/Dialogs.h"
#include "ui/ClassicLook.h"
#include "ui/MainWindowForm.h"
#include "ui/THistoryWindow.h"
#include "ui/TFormProgress.h"
#include "ui/TrayIcon.h"

namespace corvane {
namespace {

constexpr std::uint32_t kBiosIdAddress = 0xFE0C1;
constexpr int kBiosIdBufferLength = 200;
// Only this prefix of the BIOS string names the settings section. A shorter string is used whole
// and an empty one gives an empty section name, since substr from position 0 never throws.
constexpr std::size_t kModelCodeLength = 3;
constexpr const char* kAppSection = "APPCTRL";
// Only the value 1 counts as hidden. BtnHideClick writes 1 and LanuchUtility1Click writes 0, so
// the next start comes up the way the window was last left.
constexpr const char* kHiddenKey = "Hidden";
// Alerts are on when the key is absent (default 1) and off when it reads as 0, which includes text
// without leading digits. The setting is read each time alerts_ asks, so an edit of the file works
// without a restart.
constexpr const char* kNotifyKey = "Notify";

// The default for runExitDialog_. It blocks until the dialog is answered, and FormClose compares
// the result with ui::kMrOk.
int RunExitWarning(QWidget* owner) {
  ui::TExitWarningDlg dialog(owner);
  return dialog.Run();
}

}  // namespace

// Several members are built from others: cpuTimes_ points into machineCpuTimes_, historyFile_
// takes its path from statusPath_, and clockMeter_ refers to *machineCounter_. Members are
// initialised in the order the class declares them, not the order listed here, so each source must
// stay declared ahead of its user.
TFormMain::TFormMain(const StartOptions& options, std::optional<sim::Scenario> scenario)
    : runExitDialog_(RunExitWarning),
      machineCounter_(MakeMachineTimeStampCounter()),
      machineCpuTimes_(MakeMachineCpuTimes()),
      cpuTimes_(machineCpuTimes_.get()),
      statusPath_(options.statusPath.empty() ? DefaultStatusPath() : options.statusPath),
      historyFile_(HistoryPathFor(statusPath_)),
      modeFacesAhead_(ReadIniInt(kAppSection, kHiddenKey, 0) != 1),
      form_(std::make_unique<ui::MainWindowForm>()),
      tray_(std::make_unique<ui::TrayIcon>()),
      autostart_(UserConfigHome()),
      tooHighCpuTemp_(std::make_unique<ui::TFormTooHighCpuTemp>(form_.get())),
      notifier_(std::make_unique<DesktopNotifier>([this](const QString& text) { tray_->ShowMessage(text); })),
      sleepWatcher_(std::make_unique<SleepWatcher>()),
      alerts_([] { return ReadIniInt(kAppSection, kNotifyKey, 1) != 0; },
              [this](AlertKind, const std::string& text) { notifier_->Post(text); }),
      clockMeter_(*machineCounter_) {
  // Workers hand their window changes to this thread through the event loop.
  HandOff::SetUiThread();
  // The queued connection matters: RunPending runs later from this thread's event loop, even if
  // the waker is called from a worker. The lambda holds this, which is why the destructor clears
  // the waker.
  HandOff::SetWaker([this] { QMetaObject::invokeMethod(this, [] { HandOff::RunPending(); }, Qt::QueuedConnection); });
  ConnectEvents();
  tray_->StartAtLogin1->setChecked(autostart_.Enabled());
  form_->ShowProcessorName(QString::fromStdString(ReadProcessorName()));
  BringUpBoard(options, std::move(scenario));
}

// The simulated board's own processor stands in for this machine's: its name,
// its time-stamp counter and its load.
void TFormMain::StartSimulation(const StartOptions& options, std::optional<sim::Scenario> scenario) {
  // Needs SimulatedBoard() to be non-null, which the caller checks. It must also run before
  // CreateThreads, because the monitor thread is given *cpuTimes_ as a reference at construction
  // and would not notice a later change of the pointer.
  simulation_ = std::make_unique<sim::Simulation>(*SimulatedBoard(), std::move(scenario), options.simStatePath);
  clockMeter_.UseCounter(simulation_->Tsc());
  cpuTimes_ = &simulation_->CpuTimes();
  form_->ShowProcessorName(QString::fromStdString(simulation_->ProcessorName()));
  simulation_->Start();
}

// Returns early in two cases, both without worker threads: the board cannot be opened, or a
// temperature offset does not parse. Code that uses threads_ must therefore cope with null
// pointers.
void TFormMain::BringUpBoard(const StartOptions& options, std::optional<sim::Scenario> scenario) {
  std::string error;
  if (!connection_.Open(options.channel, error)) {
    // Without the board the window shows the processor name and why there is nothing else.
    qWarning("corvane: %s", error.c_str());
    ShowBoardNotice(NotConnectedNotice(GatherBoardAccessFacts(options.channel)), false);
    return;
  }
  // Set only once the connection is open; RestoreAfterResume does nothing without it.
  boardReached_ = true;
  // Before anything is written: the helper notes the board as it is now.
  controlledElsewhere_ = IOInterface().KeepControlLease() == ControlLeaseState::kAnotherProgram;
  // Before the threads exist: they measure the simulated processor, not this one.
  if (SimulatedBoard()) StartSimulation(options, std::move(scenario));

  // Zeroed first, so a call that writes nothing leaves an empty string rather than stray bytes.
  char buffer[kBiosIdBufferLength] = {};
  IOInterface().GetBiosModel(kBiosIdAddress, buffer, kBiosIdBufferLength);
  biosIdString_ = buffer;
  boardModelCode_ = biosIdString_.substr(0, kModelCodeLength);

  // Created before device discovery and released by the destructor only after the threads have
  // been joined.
  BusLock = std::make_unique<BusSemaphore>();

  // Uses the section named by the BIOS prefix. Discovery on the ports needs settings before it is
  // known whether the kernel's board name will replace that prefix, so a second object is made
  // further down.
  const IniBoardSettings portSettings(boardModelCode_);
  DiscoverKernelSmbus();
  devices_ = DiscoverDevices(portSettings, boardModelCode_, biosIdString_);
  DiscoverKernelLm90(devices_);
  // No monitor on the ports: a board the kernel's drivers serve, known by its name.
  const std::string boardName = KernelBoardName();
  // Both conditions count: a monitor found on the ports wins even when the kernel knows a board
  // name, and then the BIOS prefix stays the section name.
  const bool kernelBoard = !devices_.HwMonitor && !boardName.empty();
  if (kernelBoard) {
    boardModelCode_ = boardName;
    // Has to come before the channels and board settings are read, as those reads go to this same
    // section.
    FillKernelBoardSettings(boardModelCode_);
  }
  form_->PanelModel->setText(QString::fromStdString(ShortBoardName(boardModelCode_)));
  // Made anew because IniBoardSettings keeps its own copy of the section name; portSettings would
  // still point at the BIOS prefix after boardModelCode_ has changed.
  const IniBoardSettings settings(boardModelCode_);
  if (kernelBoard) DiscoverKernelDevices(settings, devices_);
  channels_ = ReadBoardChannels(settings);
  // The source gets a bare pointer while devices_ keeps ownership, so the destructor sets it back
  // to null before freeing the sensor. A null sensor is passed here when none was found.
  cpuTempSource_.SetSensor(devices_.TempSensor.get());
  cpuTempSource_.SetAlerts(&alerts_);
  ApplyBoardChannels();
  HideAbsentDevices();
  if (!devices_.HwMonitor) ShowBoardNotice(NoMonitorNotice(boardModelCode_), true);

  ReadBoardSettings();
  // A bad offset stops the start here: no sliders are refreshed and no thread is created, so no
  // temperature is shown with a wrong correction.
  if (!startupError_.empty()) return;
  engine_.AutoModeActive = false;
  if (devices_.HwMonitor) RefreshFanSliders();
  CreateThreads();
  // The window itself is not touched yet; ShowAtStart acts on startHidden_ later.
  if (ReadIniInt(kAppSection, kHiddenKey, 0) == 1) {
    AddTrayIcon();
    startHidden_ = true;
  }
}

// Publishes at once, past statusSchedule_, because there may be no monitor thread and so no sample
// to carry the notice. modesWork is false when the board was not reached and true when it merely
// lacks a monitor.
void TFormMain::ShowBoardNotice(const std::string& text, bool modesWork) {
  notices_.Set(WindowNotices::Source::kBoard, text);
  form_->EnableBoardControls(modesWork, false);
  StatusSnapshot s;
  s.time = StatusTime(std::chrono::system_clock::now());
  s.boardModel = boardModelCode_;
  s.notice = text;
  PublishStatus(statusPath_, s);
}

// Channel 0 means the board has no such fan or control. Sliders are disabled as well as hidden, so
// they cannot take input by any route.
void TFormMain::ApplyBoardChannels() {
  ui::MainWindowForm& f = *form_;
  if (channels_.CPUFan == 0) {
    for (QWidget* w : {static_cast<QWidget*>(f.Label1), static_cast<QWidget*>(f.PanelCpuFanRpm),
                       static_cast<QWidget*>(f.Label2), static_cast<QWidget*>(f.LblCpuFanPercent),
                       static_cast<QWidget*>(f.Label11)})
      w->hide();
    f.TrackBarCpuFan->hide();
    f.TrackBarCpuFan->setEnabled(false);
  }
  if (channels_.SYSFanCtrl == 0) {
    f.TrackBarSysFan->hide();
    f.TrackBarSysFan->setEnabled(false);
    f.LblSysFanPercent->hide();
    f.Label12->hide();
  }
}

void TFormMain::HideAbsentDevices() {
  ui::MainWindowForm& f = *form_;
  if (!devices_.GpioVolt) {
    f.PanelOvervoltage->hide();
    f.Label14->hide();
  }
  if (!devices_.ClockGen) {
    f.Label6->hide();
    f.PanelCpuClk->hide();
    f.Label9->hide();
  }
}

int TFormMain::ReadBoardInt(std::string_view key, int defaultValue) const {
  return ReadIniInt(boardModelCode_, key, defaultValue);
}

std::string TFormMain::ReadBoardString(std::string_view key) const {
  return ReadIniString(boardModelCode_, key);
}

// An absent or empty setting counts as success and leaves value untouched, so the member's initial
// offset stands. Text that does not parse sets value to 0.0, fills startupError_ and returns
// false, which makes BringUpBoard give up.
bool TFormMain::ReadTemperatureOffset(const char* key, double& value) {
  const std::string text = ReadBoardString(key);
  if (text.empty()) return true;
  // A point is the decimal separator on every locale, as in the file the board came with.
  const std::optional<double> parsed = ParseReal(text);
  value = parsed.value_or(0.0);
  if (!parsed) {
    startupError_ = "'" + text + "' is not a valid floating point value (setting \"" + key +
                    "\" of section [" + boardModelCode_ + "] in " + SettingsFilePath() + ")";
  }
  return parsed.has_value();
}

void TFormMain::ReadBoardSettings() {
  // Control needs both a nonzero AppControlFan and no other program in charge. CreateThreads reads
  // this flag to decide whether the two control threads exist at all, so it must be set first. The
  // limits below are read only when it is true; otherwise the engine keeps the values it had.
  fanControlEnabled_ = !controlledElsewhere_ && ReadBoardInt("AppControlFan", 0) != 0;
  if (fanControlEnabled_) {
    engine_.MinCpuFanCtrl = ReadBoardInt("MinCpuFanCtrl", 0);
    engine_.MinSysFanCtrl = ReadBoardInt("MinSysFanCtrl", 0);
    engine_.MinScanCpuFanRpm = ReadBoardInt("MinScanCpuFanRpm", 2000);
    engine_.MinScanSysFanRpm = ReadBoardInt("MinScanSysFanRpm", 2000);
    engine_.MaxCpuTemp = ReadBoardInt("MaxCpuTemp", 65);
  }
  amdK8_ = ReadBoardInt("AMDK8", 0) != 0;
  // The || stops at the first offset that fails, so startupError_ names that one, and the fan
  // offsets after it stay unread.
  if (!ReadTemperatureOffset("AMDK8TempOffset", amdK8TempOffset_) ||
      !ReadTemperatureOffset("TempOffset", tempOffset_))
    return;
  sysFanOffset_ = ReadBoardInt("SysFanOffset", 0);
  cpuFanOffset_ = ReadBoardInt("CpuFanOffset", 0);
}

// Without fan control only the monitor thread exists, and users of AutoFanThread and BalanceThread
// must test for null. BalanceThread is made first because AutoThread2 is handed a bare pointer to
// it, so it must also be destroyed last of the two.
void TFormMain::CreateThreads() {
  threads_.MonitorThread = std::make_unique<HwMonitorThread>(*this, *cpuTimes_);
  threads_.MonitorThread->SetPriority(WorkerThread::Priority::kHigher);
  if (!fanControlEnabled_) return;
  threads_.BalanceThread = std::make_unique<CheckBalancedThread>(*this);
  threads_.AutoFanThread = std::make_unique<AutoThread2>(*this, threads_.BalanceThread.get());
  threads_.AutoFanThread->SetPriority(WorkerThread::Priority::kHigher);
}

void TFormMain::ConnectEvents() {
  ui::MainWindowForm* f = form_.get();
  connect(f, &ui::MainWindowForm::closeRequested, this, &TFormMain::FormClose);
  connect(f->BtnHide, &QPushButton::clicked, this, &TFormMain::BtnHideClick);
  connect(f->ButtonExit, &QPushButton::clicked, this, &TFormMain::ButtonExitClick);
  connect(f->ButtonAbout, &QPushButton::clicked, this, &TFormMain::ButtonAboutClick);
  connect(f->ButtonCalibrate, &QPushButton::clicked, this, &TFormMain::ButtonCalibrateClick);
  connect(f->TrackBarCpuFan, &QSlider::valueChanged, this, &TFormMain::TrackBarCpuFanChange);
  connect(f->TrackBarSysFan, &QSlider::valueChanged, this, &TFormMain::TrackBarSysFanChange);
  connect(f->CheckBoxEnableAuto, &QCheckBox::toggled, this, &TFormMain::CheckBoxEnableAutoClick);
  connect(f->ToolButton1, &QToolButton::clicked, this, &TFormMain::ToolButton1Click);
  connect(f->ToolButton2, &QToolButton::clicked, this, &TFormMain::ToolButton2Click);
  connect(f->ToolButton3, &QToolButton::clicked, this, &TFormMain::ToolButton3Click);
  connect(tray_.get(), &ui::TrayIcon::modeRequested, this, &TFormMain::OnTrayModeRequested);
  connect(sleepWatcher_.get(), &SleepWatcher::resumed, this, &TFormMain::OnResume);
  connect(tray_.get(), &ui::TrayIcon::launchRequested, this, &TFormMain::LanuchUtility1Click);
  connect(tray_.get(), &ui::TrayIcon::exitRequested, this, &TFormMain::ButtonExitClick);
  connect(tray_.get(), &ui::TrayIcon::startAtLoginToggled, this, &TFormMain::StartAtLogin1Click);
  connect(tray_.get(), &ui::TrayIcon::historyRequested, this, &TFormMain::OpenHistory);
  connect(f, &ui::MainWindowForm::cpuTempDoubleClicked, this, &TFormMain::OpenHistory);
  connect(tray_.get(), &ui::TrayIcon::menuAboutToShow, this, [this, f] {
    // The entry may have been removed or switched off by the session's settings.
    tray_->StartAtLogin1->setChecked(autostart_.Enabled());
    f->raise();
    f->activateWindow();
  });
}

void TFormMain::UseNotificationBus(const QDBusConnection& bus) { notifier_->UseBus(bus); }

bool TFormMain::WatchSleep(const QDBusConnection& bus) { return sleepWatcher_->Watch(bus); }

void TFormMain::OnResume() { RestoreAfterResume(ResumeControl::kAttempts); }

// A calibration under way drives the fans itself and applies the mode at its end.
void TFormMain::RestoreAfterResume(int attemptsLeft) {
  // The conditions are tested again on each retry, since an exit or a calibration may have started
  // during the wait.
  if (exiting_ || !boardReached_ || controlledElsewhere_ || CalibrationRunning()) return;
  // attemptsLeft counts the current try. Starting from 3, the calls see 3, 2 and 1; the last one
  // returns whether or not it worked, so there are three tries and two waits.
  if (resume_.TryRestore() || attemptsLeft <= 1) return;
  // With this as the timer's context object, a pending retry is dropped if the form is destroyed
  // first.
  QTimer::singleShot(ResumeControl::kRetryMs, this, [this, attemptsLeft] { RestoreAfterResume(attemptsLeft - 1); });
}

// Relies on what the constructor found. When another program holds the fans it neither enables
// control nor loads tables nor presses a mode; it only releases the threads so that readings
// appear.
void TFormMain::FormCreate() {
  if (controlledElsewhere_) {
    form_->ShowReadingsOnly(QStringLiteral("Another program controls the fans: readings only"));
    ReleaseThreads();
    return;
  }
  if (devices_.HwMonitor) {
    devices_.HwMonitor->EnableFanControl();
    devices_.HwMonitor->ArmFanRestore();  // the helper restores the fans should this program die
    MarkUnsteerableFans();
    LoadRpmTables();
  }
  PressDefaultMode();
}

// A kernel pwm that kept its own mode cannot be steered: its slider says so.
void TFormMain::MarkUnsteerableFans() {
  // The cast yields null for a missing monitor and for one that is not a kernel hwmon device;
  // neither has sliders to mark.
  const auto* kernel = dynamic_cast<const HwmonMonitorIo*>(devices_.HwMonitor.get());
  if (!kernel) return;
  const QString why = QStringLiteral("not steerable: the driver keeps this fan under the chip's own control");
  for (const auto& [channel, slider] : {std::pair{channels_.CPUFanCtrl, form_->TrackBarCpuFan},
                                        std::pair{channels_.SYSFanCtrl, form_->TrackBarSysFan}}) {
    if (channel == 0 || kernel->Steerable(channel)) continue;
    slider->setEnabled(false);
    slider->setToolTip(why);
  }
}

void TFormMain::LoadRpmTables() {
  // The threads are released here only when the tables load. Otherwise calibration starts while
  // they are still held, so that they do not steer the fans it is measuring.
  if (!fanTables_.Load()) return StartCalibration();
  ReleaseThreads();
}

void TFormMain::DeriveMinDuties() { fanTables_.DeriveMinDuties(); }

void TFormMain::ShowAtStart() {
  if (startHidden_ && !ui::TrayIcon::Available()) {
    // No tray to come back from: keep the window reachable on the task bar.
    form_->ShowOnTaskbar(true);
    form_->showMinimized();
    return;
  }
  if (!startHidden_) form_->show();
}

void TFormMain::AddTrayIcon() { tray_->Add(); }

void TFormMain::RemoveTrayIcon() { tray_->Remove(); }

// The setting is saved before the tray is tried, so the next start is hidden even on a desktop
// without a tray, where ShowAtStart likewise minimises instead of hiding.
void TFormMain::BtnHideClick() {
  WriteIniString(kAppSection, kHiddenKey, "1");
  AddTrayIcon();
  if (ui::TrayIcon::Available()) {
    form_->hide();
    return;
  }
  // No tray: hiding would strand the window.
  form_->ShowOnTaskbar(true);
  form_->showMinimized();
}

void TFormMain::LanuchUtility1Click() {
  WriteIniString(kAppSection, kHiddenKey, "0");
  RemoveTrayIcon();
  form_->showNormal();
  form_->raise();
  form_->activateWindow();
}

void TFormMain::StartAtLogin1Click(bool checked) {
  // Set reports the state actually reached, not the one asked for. The menu entry is then put to
  // that state, so after a failed write it does not show a tick for an entry that is not there.
  const bool enabled = autostart_.Set(checked);
  if (enabled != checked)
    qWarning("corvane: could not %s the autostart entry %s", checked ? "write" : "remove", autostart_.Path().c_str());
  tray_->StartAtLogin1->setChecked(enabled);
}

void TFormMain::OpenHistory() {
  // The window deletes itself on close and the pointer then reads null, so the next call builds a
  // new one. The limits are fixed when it is built; an open window is only raised and keeps those
  // it has.
  if (!historyWindow_) {
    ui::HistoryLimits limits;
    limits.maxCpuTemp = engine_.MaxCpuTemp;
    // Without fan control there is no thread to ask, so the deadline comes from the board's
    // section, or from the thread's own default if the key is missing.
    limits.deadlineTemp = threads_.AutoFanThread ? threads_.AutoFanThread->DeadlineTemp
                                                 : ReadBoardInt("DeadlineTemp", AutoThread2::kDefaultDeadlineTemp);
    historyWindow_ = new ui::THistoryWindow(history_, limits);
    historyWindow_->setAttribute(Qt::WA_DeleteOnClose);
    ui::CentreOn(historyWindow_, form_->isVisible() ? form_.get() : nullptr);
  }
  historyWindow_->show();
  historyWindow_->raise();
  historyWindow_->activateWindow();
}

void TFormMain::ButtonAboutClick() {
  ui::TAboutDlg dialog(form_.get());
  dialog.exec();
}

void TFormMain::FormClose() {
  if (exiting_) return;
  if (runExitDialog_(form_.get()) == ui::kMrOk) EndSession();
}

// A confirmed exit: the fans and voltages go back to how the board had them
// while the devices still exist; the teardown follows when the loop ends.
void TFormMain::EndSession() {
  // Makes a second call harmless: hardware is restored and exitConfirmed emitted once. FormClose
  // tests the same flag so that it does not ask again during the exit.
  if (exiting_) return;
  exiting_ = true;
  // Nothing may write a duty or a voltage step after they are restored.
  if (calibration_) {
    // Calibration is ended first because it drives the fans itself. The object is kept;
    // StopThreads ends it again and frees it during teardown.
    calibration_->Terminate();
    calibration_->WaitFor();
  }
  ReleaseOrPause(false);
  RestoreHardware();
  emit exitConfirmed();
}

// Each device is restored only if it was found. The helper's own restore is disarmed last, so it
// still covers the fans should the program die partway through these steps.
void TFormMain::RestoreHardware() {
  if (controlledElsewhere_) return;  // nothing of the board was this program's
  if (devices_.HwMonitor) devices_.HwMonitor->RestoreFanControl();
  if (devices_.GpioVolt) {
    devices_.GpioVolt->RestoreVcore();
    devices_.GpioVolt->RestoreVdimm();
  }
  if (devices_.HwMonitor) devices_.HwMonitor->DisarmFanRestore();
}

void TFormMain::StopThreads() {
  if (calibration_) {
    calibration_->Terminate();
    calibration_->WaitFor();
    calibration_.reset();
  }
  // Both threads are joined before either is freed, because AutoFanThread holds a pointer to
  // BalanceThread.
  for (WorkerThread* thread : {static_cast<WorkerThread*>(threads_.AutoFanThread.get()),
                               static_cast<WorkerThread*>(threads_.BalanceThread.get())}) {
    if (!thread) continue;
    // The order is needed: a suspended thread would never see the request to end, so it is asked
    // first, then woken, then waited for. Waiting before Resume could block forever.
    thread->Terminate();
    thread->Resume();
    thread->WaitFor();
  }
  threads_.AutoFanThread.reset();
  threads_.BalanceThread.reset();
  // The monitor thread goes last. Once its pointer is null, ShowSample returns at once if a late
  // call still arrives.
  if (HwMonitorThread* monitor = threads_.MonitorThread.get()) {
    monitor->Terminate();
    monitor->Resume();
    monitor->WaitFor();
    threads_.MonitorThread.reset();
  }
}

// Works from users down to what they use: the history window, which refers to history_, then the
// threads, then the waker that holds this, then the devices, and last the connection beneath them.
// Every step copes with a start that ended early and left members null.
TFormMain::~TFormMain() {
  delete historyWindow_.data();
  RemoveTrayIcon();
  StopThreads();
  HandOff::SetWaker(nullptr);
  if (simulation_) simulation_->Stop();
  BusLock.reset();
  cpuTempSource_.SetSensor(nullptr);
  devices_.TempSensor.reset();
  devices_.HwMonitor.reset();
  devices_.ClockGen.reset();
  devices_.NorthBridge.reset();
  devices_.CpuThrottle.reset();
  devices_.GpioVolt.reset();
  connection_.Close();
  // The last sample must not outlive the program as if it were current.
  ::unlink(statusPath_.c_str());
  ::unlink(historyFile_.Path().c_str());
}

// --- board-channel operations ---

int TFormMain::ReadFanDuty(int channel, int current) {
  // The corvane:: prefix picks the free function; without it the name would find this method
  // instead. WriteFanDuty and ReadFanRpm do the same.
  return corvane::ReadFanDuty(devices_.HwMonitor.get(), channel, current);
}

void TFormMain::WriteFanDuty(int channel, int duty) {
  // The one gate for duties sent through this method: while another program is in control the
  // write is silently dropped, and the caller is not told.
  if (!controlledElsewhere_) corvane::WriteFanDuty(devices_.HwMonitor.get(), channel, duty);
}

void TFormMain::KeepControl() {
  if (!controlledElsewhere_) IOInterface().KeepControlLease();
}

int TFormMain::ReadFanRpm(int channel) { return corvane::ReadFanRpm(devices_.HwMonitor.get(), channel); }

// Prefers the value from cpuTempSource_ and falls back to the monitor's channel 1, 2 or 3. With
// any other channel and no sensor value the base stays 0.0, and the offsets are still added, so
// the result is then the corrections alone.
double TFormMain::ReadCpuTemperature(int channel) {
  double celsius = 0.0;
  ISAHwMonitorIo* monitor = devices_.HwMonitor.get();
  const bool monitorChannel = monitor && channel >= 1 && channel <= 3;
  if (const std::optional<double> sensor = cpuTempSource_.Read(monitorChannel)) {
    celsius = *sensor;
  } else if (monitorChannel) {
    switch (channel) {
      case 1: monitor->ReadTemperature1(celsius); break;
      case 2: monitor->ReadTemperature2(celsius); break;
      case 3: monitor->ReadTemperature3(celsius); break;
      default: break;
    }
  }
  celsius += tempOffset_;
  if (amdK8_) {
    // The K8's diode reads low under load: add a share of the last load.
    const int usage = CpuUsagePercent();
    // The share is cut to whole degrees toward zero: at 50 percent load and an offset of 7 the
    // product is 3.5, so 3 is added.
    celsius += static_cast<int>(usage * amdK8TempOffset_ * 0.01);
  }
  return celsius;
}

double TFormMain::MeasureCpuClockMhz() { return clockMeter_.MeasureMhz(); }

// False means there is no throttle device, and percent keeps whatever the caller had in it.
bool TFormMain::ReadThrottlePercent(double& percent) {
  if (!devices_.CpuThrottle) return false;
  percent = devices_.CpuThrottle->GetThrottlePercent();
  return true;
}

int TFormMain::CorrectFanRpm(Fan fan, int rpm, int duty) { return fanTables_.CorrectFanRpm(fan, rpm, duty); }

void TFormMain::ShowSample() {
  // The null test here also covers PublishSample and RecordHistory, which dereference the monitor
  // thread without a test of their own.
  if (!threads_.MonitorThread) return;
  const HwMonitorThread& t = *threads_.MonitorThread;
  SampleInputs in;
  in.nominalFsb = steps_.NominalFsb();
  in.overclockFsbText = steps_.OverclockFsbText();
  in.cpuClockMhz = t.CpuClockMhz;
  in.cpuTemperature = t.CpuTemperature;
  in.cpuUsagePercent = t.CpuUsagePercent;
  in.autoModeActive = engine_.AutoModeActive;
  in.fanControlEnabled = fanControlEnabled_;
  in.maxDuty = MaxDuty();
  in.sysFanDuty = t.SysFanDuty;
  in.cpuFanDuty = t.CpuFanDuty;
  in.sysFanRpm = t.SysFanRpm;
  in.cpuFanRpm = t.CpuFanRpm;
  in.sysFanOffset = sysFanOffset_;
  in.cpuFanOffset = cpuFanOffset_;
  in.hasSysFanCtrl = channels_.SYSFanCtrl != 0;
  in.sysFanRpmCeiling = fanTables_.SysFanRpmCeiling();
  in.cpuFanRpmCeiling = fanTables_.CpuFanRpmCeiling();
  in.sysFanMinPercent = t.SysFanMinPercent;
  in.cpuFanMinPercent = t.CpuFanMinPercent;
  in.throttlePercent = t.ThrottlePercent;
  // Formatted once, so the window, the tray and the status file show the same text for a sample.
  // The raw numbers in the status and history are read from the thread's fields again and may be
  // slightly newer.
  const ShownSample shown = FormatSample(in);

  ShowOnWindow(*form_, shown);
  const AutoThread2* control = threads_.AutoFanThread.get();
  notices_.ShowProtection(control ? Protection::ActiveText(control->FansFullActive, control->DeadlineActive,
                                                           engine_.MaxCpuTemp, control->DeadlineTemp)
                                  : std::string());
  tray_->SetReadings(QString::fromStdString(shown.panelCpuTemp),
                     channels_.CPUFan != 0 ? QString::fromStdString(shown.panelCpuFanRpm) : QString(),
                     QString::fromStdString(shown.panelSysFanRpm));
  PublishSample(shown);
  RecordHistory();
  emit sampleShown();
}

// A kernel hwmon device whose driver went: said once, in the window's model box
// tip and as an alert, and in every status.
void TFormMain::NoteKernelMonitor(StatusSnapshot& s) {
  const auto* kernel = dynamic_cast<const HwmonMonitorIo*>(devices_.HwMonitor.get());
  if (!kernel) return;
  s.kernelMonitor = kernel->Device().Identity();
  // The member latches the loss: once set, each later status reports the monitor as gone even if
  // the device answers again. The tip and the alert come only on the call where the flag first
  // turns true.
  s.kernelMonitorGone = kernelMonitorGone_ || kernel->Gone();
  if (!s.kernelMonitorGone || kernelMonitorGone_) return;
  kernelMonitorGone_ = true;
  const std::string text = AlertText(AlertKind::kMonitorGone, s.kernelMonitor);
  form_->PanelModel->setToolTip(QString::fromStdString(text));
  alerts_.Raise(AlertKind::kMonitorGone, s.kernelMonitor);
}

// Scripts and monitoring read the sample from the status file; a failure to
// publish only costs them this sample.
void TFormMain::PublishSample(const ShownSample& shown) {
  const HwMonitorThread& t = *threads_.MonitorThread;
  const ui::MainWindowForm& f = *form_;
  StatusSnapshot s;
  s.time = StatusTime(std::chrono::system_clock::now());
  s.boardModel = boardModelCode_;
  s.modeCode = engine_.ModeCode;
  s.autoMode = engine_.AutoModeActive;
  if (const AutoThread2* control = threads_.AutoFanThread.get()) {
    s.fansFullActive = control->FansFullActive;
    s.deadlineActive = control->DeadlineActive;
  }
  s.fanControl = fanControlEnabled_;
  s.cpuTempC = t.CpuTemperature;
  s.cpuTempSource = cpuTempSource_.Name();
  NoteKernelMonitor(s);
  s.cpuFanRpm = t.CpuFanRpm;
  s.sysFanRpm = t.SysFanRpm;
  // In manual mode the duty fields keep the snapshot's initial values, as the control is not
  // choosing duties then. RecordHistory follows the same rule.
  if (engine_.AutoModeActive) {
    s.cpuFanDuty = t.CpuFanDuty.load();
    s.sysFanDuty = t.SysFanDuty.load();
  }
  if (devices_.HwMonitor) s.maxDuty = devices_.HwMonitor->MaxDuty;
  s.cpuClockMhz = t.CpuClockMhz;
  s.nominalFsbMhz = steps_.NominalFsb();
  s.overclockFsbText = steps_.OverclockFsbText();
  s.cpuUsagePercent = t.CpuUsagePercent;
  s.throttlePercent = t.ThrottlePercent;
  s.panels = {{"PanelCpuFanRpm", shown.panelCpuFanRpm},
              {"PanelSysFanRpm", shown.panelSysFanRpm},
              {"PanelCpuTemp", shown.panelCpuTemp},
              {"PanelCpuClk", shown.panelCpuClk},
              {"PanelCPUSpeed", shown.panelCpuSpeed},
              {"PanelOvervoltage", f.PanelOvervoltage->text().toStdString()},
              {"PanelModel", f.PanelModel->text().toStdString()}};
  s.calibrationDrift = calibrationDrift_;
  for (const WorkerThread* thread : {static_cast<const WorkerThread*>(threads_.MonitorThread.get()),
                                     static_cast<const WorkerThread*>(threads_.AutoFanThread.get()),
                                     static_cast<const WorkerThread*>(threads_.BalanceThread.get())}) {
    if (thread) s.threads[thread->Name()] = {thread->Progress(), thread->Suspended()};
  }
  // The schedule decides whether this snapshot is worth writing, so many samples may end here. It
  // is told of a failed write, because it would otherwise go on as if the file held this snapshot.
  if (!statusSchedule_.Due(s, CurrentClock().NowMs())) return;
  if (!PublishStatus(statusPath_, s)) statusSchedule_.Missed();
}

// The sample as the History window and the history file keep it.
void TFormMain::RecordHistory() {
  const HwMonitorThread& t = *threads_.MonitorThread;
  HistorySample h;
  // Two times are kept: the program's own clock, which the status schedule uses too, and
  // wall-clock time since the Unix epoch, which can jump when the system time is set.
  h.clockMs = CurrentClock().NowMs();
  h.unixMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch()).count();
  h.cpuTempC = static_cast<float>(t.CpuTemperature.load());
  h.cpuClockMhz = static_cast<float>(t.CpuClockMhz.load());
  h.throttlePercent = static_cast<float>(t.ThrottlePercent.load());
  h.cpuFanRpm = t.CpuFanRpm;
  h.sysFanRpm = t.SysFanRpm;
  if (engine_.AutoModeActive) {
    h.cpuFanDuty = static_cast<std::int16_t>(t.CpuFanDuty.load());
    h.sysFanDuty = static_cast<std::int16_t>(t.SysFanDuty.load());
  }
  // Clamped before the narrowing to eight bits, where a value out of range would wrap: -1 would be
  // stored as 255 and 300 as 44, instead of 0 and 100.
  h.cpuUsagePercent = static_cast<std::uint8_t>(std::clamp(t.CpuUsagePercent.load(), 0, 100));
  if (const AutoThread2* control = threads_.AutoFanThread.get()) {
    h.fansFullActive = control->FansFullActive;
    h.deadlineActive = control->DeadlineActive;
  }
  history_.Add(h);
  historyFile_.Update(history_, std::chrono::steady_clock::now());
  // Null unless the History window is open; told only after the sample is in history_, so that it
  // finds the new entry there.
  if (historyWindow_) historyWindow_->SampleAdded();
}

void TFormMain::RefreshFanSliders() {
  if (!devices_.HwMonitor) return;
  auto refresh = [this](int channel, QLabel* label, QSlider* slider) {
    if (channel == 0) return;
    // Multiplies before dividing, because integer division first would give 0 for any duty below
    // the maximum. With a MaxDuty of 255, a duty of 128 gives 12800 / 255 = 50. The fraction is
    // dropped, so the percentage may read slightly low.
    const int percent = ReadFanDuty(channel, 0) * 100 / devices_.HwMonitor->MaxDuty;
    label->setText(QString::number(percent));
    // A changed value emits valueChanged, which ConnectEvents ties to the slider handlers, so this
    // runs them as a user's drag would. BringUpBoard therefore clears AutoModeActive before it
    // calls this method.
    slider->setValue(percent);
  };
  refresh(channels_.SYSFanCtrl, form_->LblSysFanPercent, form_->TrackBarSysFan);
  refresh(channels_.CPUFanCtrl, form_->LblCpuFanPercent, form_->TrackBarCpuFan);
}

}  // namespace corvane
