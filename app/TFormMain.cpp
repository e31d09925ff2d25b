#include "app/TFormMain.h"

#include <QApplication>
#include <QLocale>

#include "app/ProcessorName.h"
#include "app/Settings.h"
#include "engine/AutoThread2.h"
#include "engine/CheckBalancedThread.h"
#include "engine/HwMonitorThread.h"
#include "hw/channel/Channel.h"
#include "hw/channel/IOInterface.h"
#include "ui/Dialogs.h"
#include "ui/MainWindowForm.h"
#include "ui/TrayIcon.h"

namespace corvane {
namespace {

constexpr std::uint32_t kBiosIdAddress = 0xFE0C1;
constexpr int kBiosIdBufferLength = 200;
constexpr std::size_t kModelCodeLength = 3;
constexpr const char* kAppSection = "APPCTRL";
constexpr const char* kHiddenKey = "Hidden";

// 13 steps of 1, 10 of 3, 10 of 5 and 5 of 7: 128 duty steps in all.
void FillDutyStepTable(int (&table)[38]) {
  for (int i = 0; i < 38; ++i) table[i] = i < 13 ? 1 : i < 23 ? 3 : i < 33 ? 5 : 7;
}

int RunExitWarning(QWidget* owner) {
  ui::TExitWarningDlg dialog(owner);
  return dialog.Run();
}

}  // namespace

TFormMain::TFormMain(const StartOptions& options)
    : RunExitDialog(RunExitWarning),
      form_(std::make_unique<ui::MainWindowForm>()),
      tray_(std::make_unique<ui::TrayIcon>()),
      tooHighCpuTemp_(std::make_unique<ui::TFormTooHighCpuTemp>(form_.get())) {
  ConnectEvents();
  form_->LabelProcessorInfo->setText(QString::fromStdString(ReadProcessorName()));
  BringUpBoard(options);
}

void TFormMain::BringUpBoard(const StartOptions& options) {
  std::string error;
  if (!connection_.Open(options.channel, error)) {
    // Without the board the window shows the processor name and nothing else.
    qWarning("corvane: %s", error.c_str());
    return;
  }
  boardReached_ = true;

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
  CpuThrottle = std::move(found.CpuThrottle);
  GpioVolt = std::move(found.GpioVolt);
  Channels = ReadBoardChannels(settings);
  ApplyBoardChannels();
  HideAbsentDevices();

  ReadBoardSettings();
  if (!startupError_.empty()) return;
  AutoModeActive = false;
  if (HwMonitor) RefreshFanSliders();
  FillDutyStepTable(DutyStepTable);
  CreateThreads();
  if (ReadIniInt(kAppSection, kHiddenKey, 0) == 1) {
    AddTrayIcon();
    startHidden_ = true;
  }
}

void TFormMain::ApplyBoardChannels() {
  ui::MainWindowForm& f = *form_;
  if (Channels.CPUFan == 0) {
    for (QWidget* w : {static_cast<QWidget*>(f.Label1), static_cast<QWidget*>(f.PanelCpuFanRpm),
                       static_cast<QWidget*>(f.Label2), static_cast<QWidget*>(f.LblCpuFanPercent),
                       static_cast<QWidget*>(f.Label11)})
      w->hide();
    f.TrackBarCpuFan->hide();
    f.TrackBarCpuFan->setEnabled(false);
  }
  if (Channels.SYSFanCtrl == 0) {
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
    MinCpuFanCtrl = ReadBoardInt("MinCpuFanCtrl", 0);
    MinSysFanCtrl = ReadBoardInt("MinSysFanCtrl", 0);
    MinScanCpuFanRpm = ReadBoardInt("MinScanCpuFanRpm", 2000);
    MinScanSysFanRpm = ReadBoardInt("MinScanSysFanRpm", 2000);
    MaxCpuTemp = ReadBoardInt("MaxCpuTemp", 65);
  }
  AMDK8 = ReadBoardInt("AMDK8", 0) != 0;
  if (!ReadTemperatureOffset("AMDK8TempOffset", AMDK8TempOffset) ||
      !ReadTemperatureOffset("TempOffset", TempOffset))
    return;
  SysFanOffset = ReadBoardInt("SysFanOffset", 0);
  CpuFanOffset = ReadBoardInt("CpuFanOffset", 0);
}

void TFormMain::CreateThreads() {
  MonitorThread = std::make_unique<HwMonitorThread>();
  MonitorThread->SetPriority(WorkerThread::Priority::kHigher);
  if (!FanControlEnabled) return;
  AutoFanThread = std::make_unique<AutoThread2>();
  AutoFanThread->SetPriority(WorkerThread::Priority::kHigher);
  BalanceThread = std::make_unique<CheckBalancedThread>();
}

void TFormMain::ConnectEvents() {
  ui::MainWindowForm* f = form_.get();
  connect(f, &ui::MainWindowForm::closeRequested, this, &TFormMain::FormClose);
  connect(f->BtnHide, &QPushButton::clicked, this, &TFormMain::BtnHideClick);
  connect(f->ButtonExit, &QPushButton::clicked, this, &TFormMain::ButtonExitClick);
  connect(f->ButtonAbout, &QPushButton::clicked, this, &TFormMain::ButtonAboutClick);
  connect(tray_.get(), &ui::TrayIcon::launchRequested, this, &TFormMain::LanuchUtility1Click);
  connect(tray_.get(), &ui::TrayIcon::exitRequested, this, &TFormMain::ButtonExitClick);
  connect(tray_.get(), &ui::TrayIcon::menuAboutToShow, this, [f] {
    f->raise();
    f->activateWindow();
  });
}

void TFormMain::FormCreate() {
  if (HwMonitor) HwMonitor->EnableFanControl();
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
  if (RunExitDialog(form_.get()) != ui::kMrOk) return;
  exiting_ = true;
  RestoreHardware();
  emit exitConfirmed();
}

void TFormMain::EndSession() {
  if (exiting_) return;
  exiting_ = true;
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
  BusLock.reset();
  TempSensor.reset();
  HwMonitor.reset();
  ClockGen.reset();
  NorthBridge.reset();
  CpuThrottle.reset();
  GpioVolt.reset();
  connection_.Close();
}

// --- board-channel operations ---

int TFormMain::ReadFanDuty(int channel, int current) const {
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

void TFormMain::WriteFanDuty(int channel, int duty) const {
  if (!HwMonitor) return;
  switch (channel) {
    case 1: HwMonitor->SetFanDuty1(duty); break;
    case 2: HwMonitor->SetFanDuty2(duty); break;
    case 3: HwMonitor->SetFanDuty3(duty); break;
    default: break;
  }
}

int TFormMain::ReadFanRpm(int channel) const {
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

double TFormMain::ReadCpuTemperature(int channel) const {
  double celsius = 0.0;
  if (TempSensor) {
    celsius = TempSensor->ReadRemoteTemperature();
  } else if (HwMonitor) {
    switch (channel) {
      case 1: HwMonitor->ReadTemperature1(celsius); break;
      case 2: HwMonitor->ReadTemperature2(celsius); break;
      case 3: HwMonitor->ReadTemperature3(celsius); break;
      default: break;
    }
  }
  return celsius + TempOffset;
}

void TFormMain::RefreshFanSliders() {
  if (!HwMonitor) return;
  auto refresh = [this](int channel, QLabel* label, QSlider* slider) {
    if (channel == 0) return;
    const int percent = ReadFanDuty(channel, 0) * 100 / HwMonitor->MaxDuty;
    label->setText(QString::number(percent));
    slider->setValue(percent);
  };
  refresh(Channels.SYSFanCtrl, form_->LblSysFanPercent, form_->TrackBarSysFan);
  refresh(Channels.CPUFanCtrl, form_->LblCpuFanPercent, form_->TrackBarCpuFan);
}

}  // namespace corvane
