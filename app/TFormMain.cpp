#include "app/TFormMain.h"

#include <QApplication>
#include <QLocale>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "app/ProcessorName.h"
#include "app/Settings.h"
#include "app/StatusFile.h"
#include "engine/AutoThread2.h"
#include "engine/CheckBalancedThread.h"
#include "engine/HandOff.h"
#include "engine/HwMonitorThread.h"
#include "engine/ScanProgressThread.h"
#include "engine/SampleFormat.h"
#include "hw/channel/Clock.h"
#include "hw/channel/Channel.h"
#include "hw/channel/IOInterface.h"
#include "sim/Simulation.h"
#include "ui/Dialogs.h"
#include "ui/MainWindowForm.h"
#include "ui/TFormProgress.h"
#include "ui/TrayIcon.h"

namespace corvane {
namespace {

constexpr std::uint32_t kBiosIdAddress = 0xFE0C1;
constexpr int kBiosIdBufferLength = 200;
constexpr std::size_t kModelCodeLength = 3;
constexpr const char* kAppSection = "APPCTRL";
constexpr const char* kHiddenKey = "Hidden";
// The CPU clock: counter ticks over 500 ms after a 10 ms settle; ticks per
// microsecond are MHz.
constexpr std::int64_t kClockSettleMs = 10;
constexpr std::int64_t kClockMeasureMs = 500;
constexpr double kTicksPerMhzOverMeasure = 500000.0;
constexpr int kClockMeasureNice = -20;

int RunExitWarning(QWidget* owner) {
  ui::TExitWarningDlg dialog(owner);
  return dialog.Run();
}

}  // namespace

TFormMain::TFormMain(const StartOptions& options, std::optional<sim::Scenario> scenario)
    : RunExitDialog(RunExitWarning),
      machineCounter_(MakeMachineTimeStampCounter()),
      machineCpuTimes_(MakeMachineCpuTimes()),
      timeStampCounter_(machineCounter_.get()),
      cpuTimes_(machineCpuTimes_.get()),
      statusPath_(options.statusPath.empty() ? DefaultStatusPath() : options.statusPath),
      modeFacesAhead_(ReadIniInt(kAppSection, kHiddenKey, 0) != 1),
      form_(std::make_unique<ui::MainWindowForm>()),
      tray_(std::make_unique<ui::TrayIcon>()),
      tooHighCpuTemp_(std::make_unique<ui::TFormTooHighCpuTemp>(form_.get())) {
  // Workers hand their window changes to this thread through the event loop.
  HandOff::SetUiThread();
  HandOff::SetWaker([this] { QMetaObject::invokeMethod(this, [] { HandOff::RunPending(); }, Qt::QueuedConnection); });
  ConnectEvents();
  form_->LabelProcessorInfo->setText(QString::fromStdString(ReadProcessorName()));
  BringUpBoard(options, std::move(scenario));
}

// The simulated board's own processor stands in for this machine's: its name,
// its time-stamp counter and its load.
void TFormMain::StartSimulation(const StartOptions& options, std::optional<sim::Scenario> scenario) {
  simulation_ = std::make_unique<sim::Simulation>(*SimulatedBoard(), std::move(scenario), options.simStatePath);
  timeStampCounter_ = &simulation_->Tsc();
  cpuTimes_ = &simulation_->CpuTimes();
  form_->LabelProcessorInfo->setText(QString::fromStdString(simulation_->ProcessorName()));
  simulation_->Start();
}

void TFormMain::BringUpBoard(const StartOptions& options, std::optional<sim::Scenario> scenario) {
  std::string error;
  if (!connection_.Open(options.channel, error)) {
    // Without the board the window shows the processor name and nothing else.
    qWarning("corvane: %s", error.c_str());
    return;
  }
  boardReached_ = true;
  // Before the threads exist: they measure the simulated processor, not this one.
  if (SimulatedBoard()) StartSimulation(options, std::move(scenario));

  char buffer[kBiosIdBufferLength] = {};
  IOInterface().GetBiosModel(kBiosIdAddress, buffer, kBiosIdBufferLength);
  BiosIdString = buffer;
  BoardModelCode = BiosIdString.substr(0, kModelCodeLength);
  form_->PanelModel->setText(QString::fromStdString(BoardModelCode));

  BusLock = std::make_unique<BusSemaphore>();

  const IniBoardSettings settings(BoardModelCode);
  DiscoveredDevices found = DiscoverDevices(settings, BoardModelCode, BiosIdString);
  NorthBridge = std::move(found.NorthBridge);
  HwMonitor = std::move(found.HwMonitor);
  ClockGen = std::move(found.ClockGen);
  TempSensor = std::move(found.TempSensor);
  CpuTempSource.SetSensor(TempSensor.get());
  CpuThrottle = std::move(found.CpuThrottle);
  GpioVolt = std::move(found.GpioVolt);
  Channels_ = ReadBoardChannels(settings);
  ApplyBoardChannels();
  HideAbsentDevices();

  ReadBoardSettings();
  if (!startupError_.empty()) return;
  Engine.AutoModeActive = false;
  if (HwMonitor) RefreshFanSliders();
  DutyStepTable_ = MakeDutyStepTable();
  CreateThreads();
  if (ReadIniInt(kAppSection, kHiddenKey, 0) == 1) {
    AddTrayIcon();
    startHidden_ = true;
  }
}

void TFormMain::ApplyBoardChannels() {
  ui::MainWindowForm& f = *form_;
  if (Channels_.CPUFan == 0) {
    for (QWidget* w : {static_cast<QWidget*>(f.Label1), static_cast<QWidget*>(f.PanelCpuFanRpm),
                       static_cast<QWidget*>(f.Label2), static_cast<QWidget*>(f.LblCpuFanPercent),
                       static_cast<QWidget*>(f.Label11)})
      w->hide();
    f.TrackBarCpuFan->hide();
    f.TrackBarCpuFan->setEnabled(false);
  }
  if (Channels_.SYSFanCtrl == 0) {
    f.TrackBarSysFan->hide();
    f.TrackBarSysFan->setEnabled(false);
    f.LblSysFanPercent->hide();
    f.Label12->hide();
  }
}

void TFormMain::HideAbsentDevices() {
  ui::MainWindowForm& f = *form_;
  if (!GpioVolt) {
    f.PanelOvervoltage->hide();
    f.Label14->hide();
  }
  if (!ClockGen) {
    f.Label6->hide();
    f.PanelCpuClk->hide();
    f.Label9->hide();
  }
}

int TFormMain::ReadBoardInt(std::string_view key, int defaultValue) const {
  return ReadIniInt(BoardModelCode, key, defaultValue);
}

std::string TFormMain::ReadBoardString(std::string_view key) const {
  return ReadIniString(BoardModelCode, key);
}

bool TFormMain::ReadTemperatureOffset(const char* key, double& value) {
  const std::string text = ReadBoardString(key);
  if (text.empty()) return true;
  bool ok = false;
  // The decimal separator is the user's, as every number the window shows.
  value = QLocale::system().toDouble(QString::fromStdString(text), &ok);
  if (!ok) {
    value = 0.0;
    startupError_ = "'" + text + "' is not a valid floating point value (setting \"" + key +
                    "\" of section [" + BoardModelCode + "] in " + SettingsFilePath() + ")";
  }
  return ok;
}

void TFormMain::ReadBoardSettings() {
  FanControlEnabled = ReadBoardInt("AppControlFan", 0) != 0;
  if (FanControlEnabled) {
    Engine.MinCpuFanCtrl = ReadBoardInt("MinCpuFanCtrl", 0);
    Engine.MinSysFanCtrl = ReadBoardInt("MinSysFanCtrl", 0);
    Engine.MinScanCpuFanRpm = ReadBoardInt("MinScanCpuFanRpm", 2000);
    Engine.MinScanSysFanRpm = ReadBoardInt("MinScanSysFanRpm", 2000);
    Engine.MaxCpuTemp = ReadBoardInt("MaxCpuTemp", 65);
  }
  AMDK8 = ReadBoardInt("AMDK8", 0) != 0;
  if (!ReadTemperatureOffset("AMDK8TempOffset", AMDK8TempOffset) ||
      !ReadTemperatureOffset("TempOffset", TempOffset))
    return;
  SysFanOffset = ReadBoardInt("SysFanOffset", 0);
  CpuFanOffset = ReadBoardInt("CpuFanOffset", 0);
}

void TFormMain::CreateThreads() {
  MonitorThread = std::make_unique<HwMonitorThread>(*this, *cpuTimes_);
  MonitorThread->SetPriority(WorkerThread::Priority::kHigher);
  if (!FanControlEnabled) return;
  BalanceThread = std::make_unique<CheckBalancedThread>(*this);
  AutoFanThread = std::make_unique<AutoThread2>(*this, BalanceThread.get());
  AutoFanThread->SetPriority(WorkerThread::Priority::kHigher);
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
  connect(tray_.get(), &ui::TrayIcon::launchRequested, this, &TFormMain::LanuchUtility1Click);
  connect(tray_.get(), &ui::TrayIcon::exitRequested, this, &TFormMain::ButtonExitClick);
  connect(tray_.get(), &ui::TrayIcon::menuAboutToShow, this, [f] {
    f->raise();
    f->activateWindow();
  });
}

void TFormMain::FormCreate() {
  if (HwMonitor) {
    HwMonitor->EnableFanControl();
    LoadRpmTables();
  }
  PressDefaultMode();
}

void TFormMain::LoadRpmTables() {
  const std::string cpuText = ReadBoardString("FanCpuCtrlCntRPMTable");
  if (cpuText.empty()) return StartCalibration();
  const std::string sysText = ReadBoardString("FanCorvaneCntRPMTable");
  if (sysText.empty()) return StartCalibration();
  CpuFanRpmTable = ParseRpmTable(cpuText);
  SysFanRpmTable = ParseRpmTable(sysText);
  DutyStepScale_ = DutyStepScale(MaxDuty());
  CpuFanRpmCeiling = RpmCeiling(CpuFanRpmTable);
  SysFanRpmCeiling = RpmCeiling(SysFanRpmTable);
  DeriveMinDuties();
  ReleaseThreads();
}

void TFormMain::DeriveMinDuties() {
  const FanLimits cpu = DeriveFanLimits(CpuFanRpmTable, DutyStepTable_, DutyStepScale_, MaxDuty(), CpuFanStartDuty,
                                        Engine.MinCpuFanCtrl);
  CpuFanStartDuty = cpu.startDuty;
  Engine.MinCpuFanCtrl = cpu.minDuty;
  const FanLimits sys = DeriveFanLimits(SysFanRpmTable, DutyStepTable_, DutyStepScale_, MaxDuty(), SysFanStartDuty,
                                        Engine.MinSysFanCtrl);
  SysFanStartDuty = sys.startDuty;
  Engine.MinSysFanCtrl = sys.minDuty;
  if (MonitorThread) MonitorThread->SetFanCtrlLowValues(sys.minPercent, 0, cpu.minPercent, 0);
  HandOff::Run([&] {
    form_->TrackBarCpuFan->setMinimum(cpu.sliderMinimum);
    form_->TrackBarSysFan->setMinimum(sys.sliderMinimum);
  });
  WriteBoardString("Qui_CpuFanctrlValue", std::to_string(Engine.MinCpuFanCtrl));
  WriteBoardString("Qui_SysFanctrlValue", std::to_string(Engine.MinSysFanCtrl));
}

void TFormMain::ShowAtStart() {
  if (startHidden_ && !ui::TrayIcon::Available()) {
    // No tray to come back from: keep the window reachable on the task bar.
    form_->showMinimized();
    return;
  }
  if (!startHidden_) form_->show();
}

void TFormMain::AddTrayIcon() { tray_->Add(); }

void TFormMain::RemoveTrayIcon() { tray_->Remove(); }

void TFormMain::BtnHideClick() {
  WriteIniString(kAppSection, kHiddenKey, "1");
  AddTrayIcon();
  if (ui::TrayIcon::Available())
    form_->hide();
  else
    form_->showMinimized();  // no tray: hiding would strand the window
}

void TFormMain::LanuchUtility1Click() {
  WriteIniString(kAppSection, kHiddenKey, "0");
  RemoveTrayIcon();
  form_->showNormal();
  form_->raise();
  form_->activateWindow();
}

void TFormMain::ButtonAboutClick() {
  ui::TAboutDlg dialog(form_.get());
  dialog.exec();
}

void TFormMain::FormClose() {
  if (exiting_) return;
  if (RunExitDialog(form_.get()) == ui::kMrOk) EndSession();
}

// A confirmed exit: the fans and voltages go back to how the board had them
// while the devices still exist; the teardown follows when the loop ends.
void TFormMain::EndSession() {
  if (exiting_) return;
  exiting_ = true;
  // Nothing may write a duty or a voltage step after they are restored.
  if (calibration_) {
    calibration_->Terminate();
    calibration_->WaitFor();
  }
  ReleaseOrPause(false);
  RestoreHardware();
  emit exitConfirmed();
}

void TFormMain::RestoreHardware() {
  if (HwMonitor) HwMonitor->RestoreFanControl();
  if (GpioVolt) {
    GpioVolt->RestoreVcore();
    GpioVolt->RestoreVdimm();
  }
}

void TFormMain::StopThreads() {
  if (calibration_) {
    calibration_->Terminate();
    calibration_->WaitFor();
    calibration_.reset();
  }
  for (WorkerThread* thread : {static_cast<WorkerThread*>(AutoFanThread.get()),
                               static_cast<WorkerThread*>(BalanceThread.get())}) {
    if (!thread) continue;
    thread->Terminate();
    thread->Resume();
    thread->WaitFor();
  }
  AutoFanThread.reset();
  BalanceThread.reset();
  if (MonitorThread) {
    MonitorThread->Terminate();
    MonitorThread->Resume();
    MonitorThread->WaitFor();
    MonitorThread.reset();
  }
}

TFormMain::~TFormMain() {
  RemoveTrayIcon();
  StopThreads();
  HandOff::SetWaker(nullptr);
  if (simulation_) simulation_->Stop();
  BusLock.reset();
  CpuTempSource.SetSensor(nullptr);
  TempSensor.reset();
  HwMonitor.reset();
  ClockGen.reset();
  NorthBridge.reset();
  CpuThrottle.reset();
  GpioVolt.reset();
  connection_.Close();
  // The last sample must not outlive the program as if it were current.
  ::unlink(statusPath_.c_str());
}

// --- board-channel operations ---

int TFormMain::ReadFanDuty(int channel, int current) {
  if (!HwMonitor) return current;
  int duty = current;
  switch (channel) {
    case 1: HwMonitor->GetFanDuty1(duty); break;
    case 2: HwMonitor->GetFanDuty2(duty); break;
    case 3: HwMonitor->GetFanDuty3(duty); break;
    default: break;
  }
  return duty;
}

void TFormMain::WriteFanDuty(int channel, int duty) {
  if (!HwMonitor) return;
  switch (channel) {
    case 1: HwMonitor->SetFanDuty1(duty); break;
    case 2: HwMonitor->SetFanDuty2(duty); break;
    case 3: HwMonitor->SetFanDuty3(duty); break;
    default: break;
  }
}

int TFormMain::ReadFanRpm(int channel) {
  int rpm = 0;
  if (!HwMonitor) return rpm;
  switch (channel) {
    case 1: HwMonitor->ReadFanRpm1(rpm); break;
    case 2: HwMonitor->ReadFanRpm2(rpm); break;
    case 3: HwMonitor->ReadFanRpm3(rpm); break;
    default: break;
  }
  return rpm;
}

double TFormMain::ReadCpuTemperature(int channel) {
  double celsius = 0.0;
  if (const std::optional<double> sensor = CpuTempSource.Read()) {
    celsius = *sensor;
  } else if (HwMonitor) {
    switch (channel) {
      case 1: HwMonitor->ReadTemperature1(celsius); break;
      case 2: HwMonitor->ReadTemperature2(celsius); break;
      case 3: HwMonitor->ReadTemperature3(celsius); break;
      default: break;
    }
  }
  celsius += TempOffset;
  if (AMDK8) {
    // The K8's diode reads low under load: add a share of the last load.
    const int usage = MonitorThread ? MonitorThread->CpuUsagePercent.load() : 0;
    celsius += static_cast<int>(usage * AMDK8TempOffset * 0.01);
  }
  return celsius;
}

double TFormMain::MeasureCpuClockMhz() {
  // Ask for the best priority the system grants for the measurement; a refusal
  // only makes the figure a little less exact.
  const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  const int niceBefore = ::getpriority(PRIO_PROCESS, thread);
  const bool raised = errno == 0 && ::setpriority(PRIO_PROCESS, thread, kClockMeasureNice) == 0;
  Clock& clock = CurrentClock();
  clock.SleepMs(kClockSettleMs);
  const std::uint64_t start = timeStampCounter_->Read();
  clock.SleepMs(kClockMeasureMs);
  const std::uint64_t end = timeStampCounter_->Read();
  if (raised) ::setpriority(PRIO_PROCESS, thread, niceBefore);
  return static_cast<double>(end - start) / kTicksPerMhzOverMeasure;
}

bool TFormMain::ReadThrottlePercent(double& percent) {
  if (!CpuThrottle) return false;
  percent = CpuThrottle->GetThrottlePercent();
  return true;
}

// Below its start duty a fan turns too slowly for a steady tachometer reading:
// its table knows better.
int TFormMain::CorrectFanRpm(Fan fan, int rpm, int duty) {
  const bool cpu = fan == Fan::kCpu;
  if (duty >= (cpu ? CpuFanStartDuty : SysFanStartDuty)) return rpm;
  return RpmForDuty(cpu ? CpuFanRpmTable : SysFanRpmTable, DutyStepTable_, DutyStepScale_, MaxDuty(), duty)
      .value_or(rpm);
}

void TFormMain::ShowSample() {
  if (!MonitorThread) return;
  const HwMonitorThread& t = *MonitorThread;
  SampleInputs in;
  in.nominalFsb = NominalFsb.load();
  in.overclockFsbText = OverclockFsbText;
  in.cpuClockMhz = t.CpuClockMhz;
  in.cpuTemperature = t.CpuTemperature;
  in.cpuUsagePercent = t.CpuUsagePercent;
  in.autoModeActive = Engine.AutoModeActive;
  in.fanControlEnabled = FanControlEnabled;
  in.maxDuty = MaxDuty();
  in.sysFanDuty = t.SysFanDuty;
  in.cpuFanDuty = t.CpuFanDuty;
  in.sysFanRpm = t.SysFanRpm;
  in.cpuFanRpm = t.CpuFanRpm;
  in.sysFanOffset = SysFanOffset;
  in.cpuFanOffset = CpuFanOffset;
  in.hasSysFanCtrl = Channels_.SYSFanCtrl != 0;
  in.sysFanRpmCeiling = SysFanRpmCeiling;
  in.cpuFanRpmCeiling = CpuFanRpmCeiling;
  in.sysFanMinPercent = t.SysFanMinPercent;
  in.cpuFanMinPercent = t.CpuFanMinPercent;
  in.throttlePercent = t.ThrottlePercent;
  const ShownSample shown = FormatSample(in);

  ui::MainWindowForm& f = *form_;
  f.PanelCpuClk->setText(QString::fromStdString(shown.panelCpuClk));
  f.PanelCPUSpeed->setText(QString::fromStdString(shown.panelCpuSpeed));
  f.PanelCpuTemp->setText(QString::fromStdString(shown.panelCpuTemp));
  if (shown.sysFanPercent) {
    f.LblSysFanPercent->setText(QString::number(*shown.sysFanPercent));
    f.TrackBarSysFan->setValue(*shown.sysFanPercent);
  }
  if (shown.cpuFanPercent) {
    f.LblCpuFanPercent->setText(QString::number(*shown.cpuFanPercent));
    f.TrackBarCpuFan->setValue(*shown.cpuFanPercent);
  }
  f.PanelSysFanRpm->setText(QString::fromStdString(shown.panelSysFanRpm));
  f.PanelCpuFanRpm->setText(QString::fromStdString(shown.panelCpuFanRpm));
  f.ProgressBarCpuThrottling->setValue(shown.throttlePosition);
  f.ProgressBarCpuThrottling->setToolTip(QString::fromStdString(shown.throttleHint));
  f.ProgressBarCPUUsage->setValue(shown.usagePosition);
  f.ProgressBarCPUUsage->setToolTip(QString::fromStdString(shown.usageHint));
  PublishSample(shown);
  emit sampleShown();
}

// Scripts and monitoring read the sample from the status file; a failure to
// publish only costs them this sample.
void TFormMain::PublishSample(const ShownSample& shown) {
  const HwMonitorThread& t = *MonitorThread;
  const ui::MainWindowForm& f = *form_;
  StatusSnapshot s;
  s.time = StatusTime(std::chrono::system_clock::now());
  s.boardModel = BoardModelCode;
  s.modeCode = Engine.ModeCode;
  s.autoMode = Engine.AutoModeActive;
  if (AutoFanThread) {
    s.fansFullActive = AutoFanThread->FansFullActive;
    s.deadlineActive = AutoFanThread->DeadlineActive;
  }
  s.fanControl = FanControlEnabled;
  s.cpuTempC = t.CpuTemperature;
  s.cpuTempSource = CpuTempSource.Name();
  s.cpuFanRpm = t.CpuFanRpm;
  s.sysFanRpm = t.SysFanRpm;
  if (Engine.AutoModeActive) {
    s.cpuFanDuty = t.CpuFanDuty.load();
    s.sysFanDuty = t.SysFanDuty.load();
  }
  if (HwMonitor) s.maxDuty = HwMonitor->MaxDuty;
  s.cpuClockMhz = t.CpuClockMhz;
  s.nominalFsbMhz = NominalFsb;
  s.overclockFsbText = OverclockFsbText;
  s.cpuUsagePercent = t.CpuUsagePercent;
  s.throttlePercent = t.ThrottlePercent;
  s.panels = {{"PanelCpuFanRpm", shown.panelCpuFanRpm},
              {"PanelSysFanRpm", shown.panelSysFanRpm},
              {"PanelCpuTemp", shown.panelCpuTemp},
              {"PanelCpuClk", shown.panelCpuClk},
              {"PanelCPUSpeed", shown.panelCpuSpeed},
              {"PanelOvervoltage", f.PanelOvervoltage->text().toStdString()},
              {"PanelModel", f.PanelModel->text().toStdString()}};
  PublishStatus(statusPath_, s);
}

void TFormMain::RefreshFanSliders() {
  if (!HwMonitor) return;
  auto refresh = [this](int channel, QLabel* label, QSlider* slider) {
    if (channel == 0) return;
    const int percent = ReadFanDuty(channel, 0) * 100 / HwMonitor->MaxDuty;
    label->setText(QString::number(percent));
    slider->setValue(percent);
  };
  refresh(Channels_.SYSFanCtrl, form_->LblSysFanPercent, form_->TrackBarSysFan);
  refresh(Channels_.CPUFanCtrl, form_->LblCpuFanPercent, form_->TrackBarCpuFan);
}

}  // namespace corvane
