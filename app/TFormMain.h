#pragma once
// The main window object: the root of the running system. It brings the board
// up, owns the devices found, the worker threads and the board's settings,
// shows the window with its tray icon, and tears everything down in a fixed
// order after a confirmed exit.

#include <QObject>

#include <atomic>
#include <functional>
#include <optional>
#include <span>
#include <memory>
#include <string>

#include "app/BoardConnection.h"
#include "app/Discovery.h"
#include "app/Options.h"
#include "engine/FanSpeedTables.h"
#include "engine/SampleFormat.h"
#include "sim/Scenario.h"
#include "engine/CpuTemperatureSource.h"
#include "engine/EngineHost.h"
#include "hw/channel/PlatformSeams.h"
#include "ui/Artwork.h"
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
namespace ui {
class TFormProgress;
}  // namespace ui
class HwMonitorThread;
class AutoThread2;
class CheckBalancedThread;
class ScanProgressThread;

class TFormMain : public QObject, public EngineHost {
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
  void WriteFanDuty(int channel, int duty) override;
  int ReadFanRpm(int channel) override;
  double ReadCpuTemperature(int channel) override;
  double MeasureCpuClockMhz() override;
  void RefreshFanSliders();

  // What the sampling thread reads and calls.
  bool ReadThrottlePercent(double& percent) override;
  const BoardChannels& Channels() const override { return Channels_; }
  bool AutoModeActive() const override { return Engine.AutoModeActive; }
  int ModeCode() const override { return Engine.ModeCode; }
  int CorrectFanRpm(Fan fan, int rpm, int duty) override;
  void ApplyFuzzyLevel(bool high) override;
  void ShowSample() override;

  // What the automatic control, the balance check and the calibration reach.
  int MaxDuty() const override;
  EngineState& State() override { return Engine; }
  int CpuUsagePercent() const override;
  void WriteBoardString(std::string_view key, const std::string& value) override;
  int DutyForFanRpm(Fan fan, int rpm) override;
  void ReapplyCurrentMode() override;
  void ShowFansFull() override;
  void EnterDeadlineProtection() override;
  void ShowProgress() override;
  void UpdateProgress(int percent) override;
  void CloseProgress() override;
  void StoreCalibration(const CalibrationResult& result) override;
  void ReleaseThreads() override;
  void PressDefaultMode() override;

  // Fan speed tables: loaded at start (or a calibration is started when none is
  // stored), minimum duties derived, then the worker threads released.
  void LoadRpmTables();
  void SaveRpmTables();
  void DeriveMinDuties();
  // Measures both fans' tables in a thread of its own, behind a progress window.
  void StartCalibration();
  bool CalibrationRunning() const;
  void ButtonCalibrateClick();

  // Manual and automatic fan control.
  void TrackBarCpuFanChange(int position);
  void TrackBarSysFanChange(int position);
  void CheckBoxEnableAutoClick();
  // A fan that stood still too long: full duty, the mode again, a higher minimum.
  void RecoverStalledFan(Fan fan) override;

  // The operating modes: Normal, Quiet, Fuzzy.
  void ToolButton1Click();
  void ToolButton2Click();
  void ToolButton3Click();

  // Settings of this board's section.
  int ReadBoardInt(std::string_view key, int defaultValue) const override;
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
  CpuTemperatureSource CpuTempSource;  // reads TempSensor while it answers
  std::unique_ptr<PciCPUThrottIo> CpuThrottle;
  std::unique_ptr<GpioVoltIo> GpioVolt;
  std::unique_ptr<HwMonitorThread> MonitorThread;
  std::unique_ptr<AutoThread2> AutoFanThread;
  std::unique_ptr<CheckBalancedThread> BalanceThread;
  BoardChannels Channels_;
  bool FanControlEnabled = false;
  // Mode, set point, balance speeds, Auto Mode, minimum duties and limits.
  EngineState Engine;
  bool AMDK8 = false;
  double AMDK8TempOffset = 0.0, TempOffset = 0.0;
  int SysFanOffset = 0, CpuFanOffset = 0;
  std::atomic<double> NominalFsb{0.0};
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
  void BringUpBoard(const StartOptions& options, std::optional<sim::Scenario> scenario);
  void ApplyBoardChannels();
  void HideAbsentDevices();
  void ReadBoardSettings();
  bool ReadTemperatureOffset(const char* key, double& value);
  void CreateThreads();
  void ConnectEvents();
  void RestoreHardware();
  void StopThreads();

  // Mode steps shared by the three modes.
  struct VoltagePlan {
    bool vcoreApplied = false;
    bool restoreVcore = false;
    bool restoreVdimm = false;
  };
  void ClickModeButton(int button);
  void BeginMode(int buttonIndex);
  void EndMode(const char* defaultValue);
  void ReadStandardTemp(const std::string& key);
  void ApplyThrottling(const std::string& text);
  void SetAutoModeBox(bool checked);
  VoltagePlan ApplyVoltageSteps(const std::string& prefix, bool restoreAtOnce);
  void FinishVoltageSteps(const VoltagePlan& plan, int modeCode);
  void ApplyModeFsb(const std::string& prefix, std::span<const int> classes);
  void ApplyQuietFanDuties();
  void OnTrackBarChange(Fan fan, int position);
  void SetOverclockFsbText(const std::string& text);
  void SetOvervoltageText(const char* text);
  void ReleaseOrPause(bool release);

  BoardConnection connection_;
  void StartSimulation(const StartOptions& options, std::optional<sim::Scenario> scenario);
  void PublishSample(const ShownSample& shown);

  std::unique_ptr<TimeStampCounter> machineCounter_;
  std::unique_ptr<CpuTimesSource> machineCpuTimes_;
  std::unique_ptr<sim::Simulation> simulation_;
  TimeStampCounter* timeStampCounter_ = nullptr;
  CpuTimesSource* cpuTimes_ = nullptr;
  std::string statusPath_;
  ui::ModeFacesAhead modeFacesAhead_;  // before the window: drawn while it is built
  std::unique_ptr<ui::MainWindowForm> form_;
  std::unique_ptr<ui::TrayIcon> tray_;
  std::unique_ptr<ui::TFormTooHighCpuTemp> tooHighCpuTemp_;
  std::unique_ptr<ui::TFormProgress> progress_;
  std::unique_ptr<ScanProgressThread> calibration_;
  std::string startupError_;
  bool boardReached_ = false;
  bool startHidden_ = false;
  bool exiting_ = false;
};

}  // namespace corvane
