#pragma once
// The main window object: the root of the running system. It brings the board
// up, owns the devices found, the worker threads and the board's settings,
// shows the window with its tray icon, and tears everything down in a fixed
// order after a confirmed exit.

#include <QObject>

#include <atomic>
#include <functional>
#include <optional>
#include <memory>
#include <string>

#include "app/BoardConnection.h"
#include "app/Discovery.h"
#include "app/Options.h"
#include "engine/FanSpeedTables.h"
#include "engine/SampleFormat.h"
#include "sim/Scenario.h"
#include "engine/SamplingHost.h"
#include "hw/channel/PlatformSeams.h"
#include "ui/ModalResult.h"

namespace corvane {

namespace sim {
class Simulation;
}  // namespace sim
namespace ui {
class MainWindowForm;
class TrayIcon;
class TFormTooHighCpuTemp;
}  // namespace ui
class HwMonitorThread;
class AutoThread2;
class CheckBalancedThread;

class TFormMain : public QObject, public SamplingHost {
  Q_OBJECT

 public:
  // Construction: the board is reached, identified and probed; settings read;
  // threads created paused. Check StartupError() before going on.
  // `scenario`: the simulation's schedule, already read (simulation only).
  explicit TFormMain(const StartOptions& options, std::optional<sim::Scenario> scenario = std::nullopt);
  ~TFormMain() override;

  // Non-empty when the board's settings hold a value the program cannot run
  // with (a malformed temperature offset); the window must not be shown then.
  const std::string& StartupError() const { return startupError_; }

  // The window's creation step: fan control enabled, stored mode applied.
  void FormCreate();
  // Shows the window unless the start is hidden in the tray.
  void ShowAtStart();

  // Window events.
  void FormClose();  // close requested: asks for confirmation
  void BtnHideClick();
  void LanuchUtility1Click();
  void ButtonAboutClick();
  void ButtonExitClick() { FormClose(); }
  void AddTrayIcon();
  void RemoveTrayIcon();
  // The session ends (logout, shutdown, a signal): nobody is there to confirm,
  // so it is a confirmed exit without the question.
  void EndSession();

  // The exit confirmation; replaceable so tests can answer it.
  std::function<int(QWidget* owner)> RunExitDialog;

  // Board-channel operations, callable from any thread.
  int ReadFanDuty(int channel, int current) override;
  void WriteFanDuty(int channel, int duty);
  int ReadFanRpm(int channel) override;
  double ReadCpuTemperature(int channel) override;
  double MeasureCpuClockMhz() override;
  void RefreshFanSliders();

  // What the sampling thread reads and calls.
  bool ReadThrottlePercent(double& percent) override;
  const BoardChannels& Channels() const override { return Channels_; }
  bool AutoModeActive() const override { return AutoModeActive_; }
  int ModeCode() const override { return ModeCode_; }
  int CorrectFanRpm(Fan fan, int rpm, int duty) override;
  void DetectStalledFan(Fan fan, int rpm) override;
  void ApplyFuzzyLevel(bool high) override;
  void ShowSample() override;

  // Fan speed tables: loaded at start (or a calibration is started when none is
  // stored), minimum duties derived, then the worker threads released.
  void LoadRpmTables();
  void DeriveMinDuties();
  // Measures both fans' tables. The calibration is not part of this build yet:
  // without stored tables the threads stay paused.
  void StartCalibration() {}

  // Settings of this board's section.
  int ReadBoardInt(std::string_view key, int defaultValue) const;
  std::string ReadBoardString(std::string_view key) const;

  ui::MainWindowForm& Form() { return *form_; }
  ui::TrayIcon& Tray() { return *tray_; }
  ui::TFormTooHighCpuTemp& TooHighCpuTemp() { return *tooHighCpuTemp_; }
  sim::Board* SimulatedBoard() const { return connection_.SimulatedBoard(); }
  bool BoardReached() const { return boardReached_; }
  bool StartsHidden() const { return startHidden_; }

  // --- state filled at construction ---
  std::string BiosIdString;
  std::string BoardModelCode;
  std::string OverclockFsbText;
  std::unique_ptr<PciMchIo> NorthBridge;
  std::unique_ptr<ISAHwMonitorIo> HwMonitor;
  std::unique_ptr<I2cClockGenIo> ClockGen;
  std::unique_ptr<I2cTempSensorIo> TempSensor;
  std::unique_ptr<PciCPUThrottIo> CpuThrottle;
  std::unique_ptr<GpioVoltIo> GpioVolt;
  std::unique_ptr<HwMonitorThread> MonitorThread;
  std::unique_ptr<AutoThread2> AutoFanThread;
  std::unique_ptr<CheckBalancedThread> BalanceThread;
  BoardChannels Channels_;
  bool FanControlEnabled = false;
  int MinCpuFanCtrl = 0, MinSysFanCtrl = 0;
  int MinScanCpuFanRpm = 0, MinScanSysFanRpm = 0;
  int MaxCpuTemp = 0;
  bool AMDK8 = false;
  double AMDK8TempOffset = 0.0, TempOffset = 0.0;
  int SysFanOffset = 0, CpuFanOffset = 0;
  std::atomic<bool> AutoModeActive_{false};
  std::atomic<int> ModeCode_{0};
  double NominalFsb = 0.0;
  int SysFanRpmCeiling = 0, CpuFanRpmCeiling = 0;
  DutyStepTable DutyStepTable_{};
  int DutyStepScale_ = 0;
  RpmTable CpuFanRpmTable{}, SysFanRpmTable{};
  int CpuFanStartDuty = 0, SysFanStartDuty = 0;

 signals:
  // The exit was confirmed and the fans and voltages restored: the program ends.
  void exitConfirmed();
  // A sample has been put into the window.
  void sampleShown();

 private:
  void BringUpBoard(const StartOptions& options);
  void ApplyBoardChannels();
  void HideAbsentDevices();
  void ReadBoardSettings();
  bool ReadTemperatureOffset(const char* key, double& value);
  void CreateThreads();
  void ConnectEvents();
  void RestoreHardware();
  void StopThreads();

  int MaxDuty() const;

  BoardConnection connection_;
  void StartSimulation(const StartOptions& options, std::optional<sim::Scenario> scenario);
  void PublishSample(const ShownSample& shown);

  std::unique_ptr<TimeStampCounter> machineCounter_;
  std::unique_ptr<CpuTimesSource> machineCpuTimes_;
  std::unique_ptr<sim::Simulation> simulation_;
  TimeStampCounter* timeStampCounter_ = nullptr;
  CpuTimesSource* cpuTimes_ = nullptr;
  std::string statusPath_;
  std::unique_ptr<ui::MainWindowForm> form_;
  std::unique_ptr<ui::TrayIcon> tray_;
  std::unique_ptr<ui::TFormTooHighCpuTemp> tooHighCpuTemp_;
  std::string startupError_;
  bool boardReached_ = false;
  bool startHidden_ = false;
  bool exiting_ = false;
};

}  // namespace corvane
