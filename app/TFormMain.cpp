/*
 * Starts, runs and ends the fan-control program around its main window. The constructor reaches
 * the board, finds its devices, reads its settings and creates the worker threads; FormCreate then
 * enables fan control, loads the fan tables and presses the default mode. The threads' calls come
 * in through the overridden methods, which read or write the board, while ShowSample carries each
 * sample to the window, the tray, the status file and the history. The flags boardReached_,
 * controlledElsewhere_ and exiting_ decide what may still touch the hardware. EndSession restores
 * the board while its devices exist, and the destructor then takes everything down in dependency
 * order.
 */
#include "app/TFormMain.h"

#include <QApplication>
#include <QTimer>

#include "app/BoardAccess.h"
#include "app/BoardBringUp.h"
#include "desktop/DesktopNotifier.h"
#include "app/KernelDiscovery.h"
#include "app/ProcessorName.h"
#include "app/SampleView.h"
#include "app/Settings.h"
#include "desktop/SleepWatcher.h"
#include "app/UserConfig.h"
#include "status/StatusFile.h"
#include "engine/SampleSnapshot.h"
#include "engine/AutoThread2.h"
#include "engine/CheckBalancedThread.h"
#include "engine/FanChannels.h"
#include "engine/HandOff.h"
#include "engine/HwMonitorThread.h"
#include "engine/ScanProgressThread.h"
#include "engine/SampleFormat.h"
#include "hw/channel/Channel.h"
#include "hw/channel/IOInterface.h"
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

constexpr const char* kAppSection = "APPCTRL";
// "1" makes the next start go to the tray; a missing key reads as 0, a visible start.
constexpr const char* kHiddenKey = "Hidden";
// A missing key reads as 1, so alerts are on by default. The number 0 switches them off, and so
// does text without leading digits, which reads as 0. The file is read whenever the alert limiter
// asks, so an edit takes effect without a restart.
constexpr const char* kNotifyKey = "Notify";

int RunExitWarning(QWidget* owner) {
  ui::TExitWarningDlg dialog(owner);
  return dialog.Run();
}

}  // namespace

// Members are built in the order the header declares them, not in the order of this list. That
// order matters: cpuTimes_ points into machineCpuTimes_, clockMeter_ refers to machineCounter_,
// and the alert callbacks reach the tray through notifier_.
TFormMain::TFormMain(const StartOptions& options, std::optional<sim::Scenario> scenario)
    : runExitDialog_(RunExitWarning),
      machineCounter_(MakeMachineTimeStampCounter()),
      machineCpuTimes_(MakeMachineCpuTimes()),
      cpuTimes_(machineCpuTimes_.get()),
      publisher_(options.statusPath.empty() ? DefaultStatusPath() : options.statusPath),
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
  // A queued call returns to the worker at once and runs the pending work later from this thread's
  // event loop, where widgets may be touched. With this object as context, Qt drops calls still
  // queued when it is destroyed.
  HandOff::SetWaker([this] { QMetaObject::invokeMethod(this, [] { HandOff::RunPending(); }, Qt::QueuedConnection); });
  // Connected before the board is brought up, so slider values set by RefreshFanSliders during
  // start-up already reach the track bar handlers.
  ConnectEvents();
  tray_->StartAtLogin1->setChecked(autostart_.Enabled());
  form_->ShowProcessorName(QString::fromStdString(ReadProcessorName()));
  BringUpBoard(options, std::move(scenario));
}

// The simulated board's own processor stands in for this machine's: its name,
// its time-stamp counter and its load.
void TFormMain::StartSimulation(const StartOptions& options, std::optional<sim::Scenario> scenario) {
  // Needs a simulated board: SimulatedBoard() is dereferenced unchecked, and BringUpBoard tests it
  // before calling.
  simulation_ = std::make_unique<sim::Simulation>(*SimulatedBoard(), std::move(scenario), options.simStatePath);
  clockMeter_.UseCounter(simulation_->Tsc());
  // Must be switched before CreateThreads, which hands *cpuTimes_ to the threads.
  cpuTimes_ = &simulation_->CpuTimes();
  form_->ShowProcessorName(QString::fromStdString(simulation_->ProcessorName()));
  simulation_->Start();
}

// Can stop early in two ways. If the board cannot be opened, boardReached_ stays false and no
// devices are looked for; if a setting is malformed, startupError_ is set. In both cases no worker
// threads exist, so later code has to cope with empty thread pointers.
void TFormMain::BringUpBoard(const StartOptions& options, std::optional<sim::Scenario> scenario) {
  std::string error;
  if (!connection_.Open(options.channel, error)) {
    // Without the board the window shows the processor name and why there is nothing else.
    qWarning("corvane: %s", error.c_str());
    ShowBoardNotice(NotConnectedNotice(GatherBoardAccessFacts(options.channel)), false);
    return;
  }
  boardReached_ = true;
  // Before anything is written: the helper notes the board as it is now.
  controlledElsewhere_ = IOInterface().KeepControlLease() == ControlLeaseState::kAnotherProgram;
  // Before the threads exist: they measure the simulated processor, not this one.
  if (SimulatedBoard()) StartSimulation(options, std::move(scenario));

  FoundBoard board = FindBoard();
  biosIdString_ = std::move(board.biosIdString);
  // The model code names this board's section in the settings file, so it has to be known before
  // ReadBoardSettings.
  boardModelCode_ = std::move(board.modelCode);
  devices_ = std::move(board.devices);
  channels_ = board.channels;
  form_->PanelModel->setText(QString::fromStdString(ShortBoardName(boardModelCode_)));
  // A borrowed pointer: devices_ keeps ownership, and the destructor clears it here before the
  // devices are released.
  cpuTempSource_.SetSensor(devices_.TempSensor.get());
  cpuTempSource_.SetAlerts(&alerts_);
  labels_ = ReadChannelLabels(devices_, channels_);
  ShowChannelLabels();
  HideAbsentParts();
  if (!devices_.HwMonitor) ShowBoardNotice(NoMonitorNotice(boardModelCode_), true);

  ReadBoardSettings();
  if (!startupError_.empty()) return;
  engine_.AutoModeActive = false;
  if (devices_.HwMonitor) RefreshFanSliders();
  CreateThreads();
  if (ReadIniInt(kAppSection, kHiddenKey, 0) == 1) {
    AddTrayIcon();
    startHidden_ = true;
  }
}

// Tells the user in the window and other programs through the status file. The model code is still
// empty when the board could not be opened.
void TFormMain::ShowBoardNotice(const std::string& text, bool modesWork) {
  notices_.Set(WindowNotices::Source::kBoard, text);
  form_->EnableBoardControls(modesWork, false);
  publisher_.PublishNotice(boardModelCode_, text);
}

// Channel number 0 means the board has no such fan or control; a null device pointer says the same
// for the voltage and clock chips.
void TFormMain::HideAbsentParts() {
  form_->HideAbsentParts({.cpuFan = channels_.CPUFan != 0,
                          .sysFanControl = channels_.SYSFanCtrl != 0,
                          .overvoltage = devices_.GpioVolt != nullptr,
                          .clock = devices_.ClockGen != nullptr});
}

int TFormMain::ReadBoardInt(std::string_view key, int defaultValue) const {
  return ReadIniInt(boardModelCode_, key, defaultValue);
}

std::string TFormMain::ReadBoardString(std::string_view key) const {
  return ReadIniString(boardModelCode_, key);
}

// A temperature offset that is no number stops the start: the window would
// show a temperature the board does not have.
void TFormMain::ReadBoardSettings() {
  // An empty badKey means the settings were accepted; otherwise badKey and badValue name the entry
  // to report.
  settings_ = ReadStartSettings(*this, !controlledElsewhere_, engine_);
  if (settings_.badKey.empty()) return;
  startupError_ = "'" + settings_.badValue + "' is not a valid floating point value (setting \"" + settings_.badKey +
                  "\" of section [" + boardModelCode_ + "] in " + SettingsFilePath() + ")";
}

void TFormMain::CreateThreads() {
  // The corvane:: qualifier is needed here and in the methods below that share a name with a free
  // function: without it the lookup would stop at the member.
  corvane::CreateThreads(threads_, *this, *cpuTimes_, settings_.fanControl);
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
  // Checked again on every retry, because an exit or a calibration may have begun while the timer
  // was running.
  if (exiting_ || !boardReached_ || controlledElsewhere_ || CalibrationRunning()) return;
  // attemptsLeft counts the current try. Started with 3, it runs with 3, 2 and 1: at most three
  // tries with two waits between them.
  if (resume_.TryRestore() || attemptsLeft <= 1) return;
  // A timer instead of a sleep keeps the window responsive, and the context object cancels the
  // retry if this object is gone by then.
  QTimer::singleShot(ResumeControl::kRetryMs, this, [this, attemptsLeft] { RestoreAfterResume(attemptsLeft - 1); });
}

void TFormMain::FormCreate() {
  // The threads are released so that readings appear, but fan control is not enabled and no mode
  // is pressed.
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
  // The cast gives null for a missing monitor as well as for one of another kind; in both cases
  // the sliders stay as they are.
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
  // Without stored tables the threads are not released here, so they do not start working beside
  // the calibration.
  if (!fanTables_.Load()) return StartCalibration();
  ReleaseThreads();
}

void TFormMain::DeriveMinDuties() { fanTables_.DeriveMinDuties(); }

void TFormMain::ShowAtStart() {
  // Available() is asked at show time: a hidden start without a tray would leave the user no way
  // to reach the window.
  if (startHidden_ && !ui::TrayIcon::Available()) {
    form_->MinimiseToTaskbar();  // no tray to come back from
    return;
  }
  if (!startHidden_) form_->show();
}

void TFormMain::AddTrayIcon() { tray_->Add(); }

void TFormMain::RemoveTrayIcon() { tray_->Remove(); }

void TFormMain::BtnHideClick() {
  // Stored even when there is no tray and the window is only minimised, so the next start is
  // hidden too.
  WriteIniString(kAppSection, kHiddenKey, "1");
  AddTrayIcon();
  if (ui::TrayIcon::Available()) {
    form_->hide();
    return;
  }
  form_->MinimiseToTaskbar();  // no tray: hiding would strand the window
}

void TFormMain::LanuchUtility1Click() {
  WriteIniString(kAppSection, kHiddenKey, "0");
  RemoveTrayIcon();
  form_->showNormal();
  form_->raise();
  form_->activateWindow();
}

void TFormMain::StartAtLogin1Click(bool checked) {
  // Set answers with the resulting state, not the wish. If writing the entry fails, checked is
  // true and enabled false, and the menu item goes back to unchecked.
  const bool enabled = autostart_.Set(checked);
  if (enabled != checked)
    qWarning("corvane: could not %s the autostart entry %s", checked ? "write" : "remove", autostart_.Path().c_str());
  tray_->StartAtLogin1->setChecked(enabled);
}

void TFormMain::OpenHistory() {
  // The pointer becomes null by itself when the window is closed and deleted, so the next opening
  // builds a new one with the limits of that moment.
  if (!historyWindow_) {
    ui::HistoryLimits limits;
    limits.maxCpuTemp = engine_.MaxCpuTemp;
    limits.deadlineTemp = settings_.deadlineTemp;
    historyWindow_ = new ui::THistoryWindow(publisher_.History(), limits);
    historyWindow_->setAttribute(Qt::WA_DeleteOnClose);
    ui::CentreOn(historyWindow_, form_->isVisible() ? form_.get() : nullptr);
    historyWindow_->SetChannelLabels(labels_.For(labelledTempSource_));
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
  // Any other answer leaves the program running. EndSession tests exiting_ again, so a session
  // that ended while the question was open is not ended twice.
  if (runExitDialog_(form_.get()) == ui::kMrOk) EndSession();
}

// A confirmed exit: the fans and voltages go back to how the board had them
// while the devices still exist; the teardown follows when the loop ends.
void TFormMain::EndSession() {
  if (exiting_) return;
  // Set first, so that a resume retry still waiting on its timer gives up instead of taking the
  // fans back.
  exiting_ = true;
  // Nothing may write a duty or a voltage step after they are restored.
  StopCalibration();
  ReleaseOrPause(false);
  RestoreHardware();
  emit exitConfirmed();
}

void TFormMain::RestoreHardware() {
  if (!controlledElsewhere_) RestoreBoard(devices_);  // else nothing of the board was this program's
}

void TFormMain::StopThreads() {
  // The calibration goes first because it works with the same engine state and devices as the
  // worker threads.
  StopCalibration();
  calibration_.reset();
  corvane::StopThreads(threads_);
}

TFormMain::~TFormMain() {
  // Has no parent to delete it and shows publisher_'s history, so it must go before the members
  // do. Deleting null is harmless.
  delete historyWindow_.data();
  RemoveTrayIcon();
  StopThreads();
  // The waker captures this object, so it is removed once the threads that could call it have been
  // stopped.
  HandOff::SetWaker(nullptr);
  if (simulation_) simulation_->Stop();
  BusLock.reset();
  cpuTempSource_.SetSensor(nullptr);
  ReleaseDevices(devices_);
  // Closed after the devices, which were found over this connection.
  connection_.Close();
}

// --- board-channel operations ---

int TFormMain::ReadFanDuty(int channel, int current) {
  return corvane::ReadFanDuty(devices_.HwMonitor.get(), channel, current, &devices_.FanDuties);
}

void TFormMain::WriteFanDuty(int channel, int duty) {
  // The one guard for duties written through this object: while another program has control, the
  // request is dropped silently.
  if (!controlledElsewhere_) corvane::WriteFanDuty(devices_.HwMonitor.get(), channel, duty, &devices_.FanDuties);
}

bool TFormMain::FanDutyHeld(int channel, int duty) const { return devices_.FanDuties.Holds(channel, duty); }

void TFormMain::KeepControl() {
  if (!controlledElsewhere_) IOInterface().KeepControlLease();
}

int TFormMain::ReadFanRpm(int channel) { return corvane::ReadFanRpm(devices_.HwMonitor.get(), channel); }

std::unique_ptr<ReadAhead> TFormMain::ReadSampleAhead() {
  return corvane::ReadSampleAhead(devices_.HwMonitor.get(), channels_, devices_.CpuThrottle.get());
}

double TFormMain::ReadCpuTemperature(int channel) {
  // The source may be the sensor or the monitor chip; the board's offsets are then applied, given
  // the current CPU load.
  return settings_.cpuTemp.Apply(cpuTempSource_.ReadCelsius(devices_.HwMonitor.get(), channel), CpuUsagePercent());
}

double TFormMain::MeasureCpuClockMhz() { return clockMeter_.MeasureMhz(); }

bool TFormMain::ReadThrottlePercent(double& percent) {
  // Without a throttle device the caller's percent is left untouched.
  if (!devices_.CpuThrottle) return false;
  percent = devices_.CpuThrottle->GetThrottlePercent();
  return true;
}

int TFormMain::CorrectFanRpm(Fan fan, int rpm, int duty) { return fanTables_.CorrectFanRpm(fan, rpm, duty); }

void TFormMain::ShowSample() {
  if (!threads_.MonitorThread) return;
  SampleInputs in = TakeSampleInputs(threads_, engine_, settings_);
  in.nominalFsb = steps_.NominalFsb();
  in.overclockFsbText = steps_.OverclockFsbText();
  in.maxDuty = MaxDuty();
  in.hasSysFanCtrl = channels_.SYSFanCtrl != 0;
  in.sysFanRpmCeiling = fanTables_.SysFanRpmCeiling();
  in.cpuFanRpmCeiling = fanTables_.CpuFanRpmCeiling();
  const ShownSample shown = FormatSample(in);
  // The source can change between samples, for example when the sensor stops answering; the labels
  // then have to follow.
  if (cpuTempSource_.Name() != labelledTempSource_) ShowChannelLabels();

  ShowOnWindow(*form_, shown);
  // Null when there is no automatic control thread; the empty text then means no protection is
  // active.
  const AutoThread2* control = threads_.AutoFanThread.get();
  notices_.ShowProtection(control ? Protection::ActiveText(control->FansFullActive, control->DeadlineActive,
                                                           engine_.MaxCpuTemp, control->DeadlineTemp)
                                  : std::string());
  tray_->SetReadings(QString::fromStdString(shown.panelCpuTemp),
                     channels_.CPUFan != 0 ? QString::fromStdString(shown.panelCpuFanRpm) : QString(),
                     QString::fromStdString(shown.panelSysFanRpm));
  PublishSample(shown);
  emit sampleShown();
}

void TFormMain::ShowChannelLabels() {
  labelledTempSource_ = cpuTempSource_.Name();
  const ChannelLabels labels = labels_.For(labelledTempSource_);
  form_->ShowChannelLabels(labels);
  tray_->SetChannelLabels(labels);
  if (historyWindow_) historyWindow_->SetChannelLabels(labels);
}

// A kernel hwmon device whose driver went: said in the window's notice and the
// model box's tip.
void TFormMain::NoteKernelMonitor(StatusSnapshot& s) {
  if (!monitorWatch_.Note(devices_.HwMonitor.get(), s)) return;
  form_->PanelModel->setToolTip(QString::fromStdString(AlertText(AlertKind::kMonitorGone, s.kernelMonitor)));
  notices_.Set(WindowNotices::Source::kDevice, KernelMonitorWatch::GoneNotice(s.kernelMonitor));
}

// The sample with what only the window object knows, to the status file and the history.
void TFormMain::PublishSample(const ShownSample& shown) {
  const ui::MainWindowForm& f = *form_;
  StatusSnapshot s = TakeSampleSnapshot(threads_, engine_);
  s.boardModel = boardModelCode_;
  s.fanControl = settings_.fanControl;
  s.cpuTempSource = cpuTempSource_.Name();
  s.channelLabels = labels_.For(s.cpuTempSource);
  NoteKernelMonitor(s);
  // Without a monitor the snapshot keeps the value it came with.
  if (devices_.HwMonitor) s.maxDuty = devices_.HwMonitor->MaxDuty;
  s.nominalFsbMhz = steps_.NominalFsb();
  s.overclockFsbText = steps_.OverclockFsbText();
  s.panels = {{"PanelCpuFanRpm", shown.panelCpuFanRpm},
              {"PanelSysFanRpm", shown.panelSysFanRpm},
              {"PanelCpuTemp", shown.panelCpuTemp},
              {"PanelCpuClk", shown.panelCpuClk},
              {"PanelCPUSpeed", shown.panelCpuSpeed},
              {"PanelOvervoltage", f.PanelOvervoltage->text().toStdString()},
              {"PanelModel", f.PanelModel->text().toStdString()}};
  s.calibrationDrift = calibrationDrift_;
  // s is moved from here and must not be used afterwards. The history window is told only after
  // this, so that the new sample is already there to draw.
  publisher_.Publish(std::move(s));
  if (historyWindow_) historyWindow_->SampleAdded();
}

void TFormMain::RefreshFanSliders() {
  if (!devices_.HwMonitor) return;
  auto refresh = [this](int channel, QLabel* label, QSlider* slider) {
    if (channel == 0) return;
    // Multiplied before dividing, since integer division would turn every duty below the maximum
    // into 0. With a MaxDuty of 127, a duty of 64 gives 6400 / 127 = 50.
    const int percent = ReadFanDuty(channel, 0) * 100 / devices_.HwMonitor->MaxDuty;
    label->setText(QString::number(percent));
    // Qt bounds the value to the slider's range and emits valueChanged if it differs, which runs
    // the track bar handler.
    slider->setValue(percent);
  };
  refresh(channels_.SYSFanCtrl, form_->LblSysFanPercent, form_->TrackBarSysFan);
  refresh(channels_.CPUFanCtrl, form_->LblCpuFanPercent, form_->TrackBarCpuFan);
}

}  // namespace corvane
