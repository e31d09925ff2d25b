#pragma once
// The main window object: the root of the running system. It brings the board
// up, owns the devices found, the worker threads and the board's settings,
// shows the window with its tray icon, and tears everything down in a fixed
// order after a confirmed exit. The operating modes, the protections, the fan
// tables and the stalled-fan recovery are the engine's units; the window's
// events and the threads' calls reach them through this object.

#include <QDBusConnection>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/Autostart.h"
#include "app/BoardConnection.h"
#include "app/Discovery.h"
#include "app/Options.h"
#include "status/SamplePublisher.h"
#include "app/WindowNotices.h"
#include "engine/Alerts.h"
#include "engine/BoardDevices.h"
#include "engine/BoardStore.h"
#include "engine/ChannelLabels.h"
#include "engine/CpuClockMeter.h"
#include "engine/CpuTemperatureSource.h"
#include "engine/EngineHost.h"
#include "engine/EngineThreads.h"
#include "engine/EngineWindow.h"
#include "engine/FanCalibration.h"
#include "engine/KernelMonitorWatch.h"
#include "engine/ModeControl.h"
#include "engine/ModeSteps.h"
#include "engine/Protection.h"
#include "engine/ResumeControl.h"
#include "engine/SampleFormat.h"
#include "engine/SampleHistory.h"
#include "engine/StalledFanRecovery.h"
#include "engine/StartSettings.h"
#include "engine/StatusSnapshot.h"
#include "sim/Scenario.h"
#include "hw/channel/PlatformSeams.h"
#include "ui/Artwork.h"
#include "ui/ModalResult.h"
#include "ui/THistoryWindow.h"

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
class ScanProgressThread;
class DesktopNotifier;
class SleepWatcher;

class TFormMain : public QObject, public EngineHost, private BoardStore, private EngineWindow {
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
  // The tray menu's "Start at login": writes or removes the autostart entry.
  void StartAtLogin1Click(bool checked);
  void AddTrayIcon();
  void RemoveTrayIcon();
  // The History window (tray item "History", or a double click on the CPU
  // temperature): made on first use, then shown and raised.
  void OpenHistory();
  // The session ends (logout, shutdown, a signal): nobody is there to confirm,
  // so it is a confirmed exit without the question.
  void EndSession();

  // The exit confirmation; replaceable so tests can answer it.
  void SetExitDialog(std::function<int(QWidget* owner)> dialog) { runExitDialog_ = std::move(dialog); }

  // Desktop alerts go to the notification service on `bus` (the session bus
  // unless set).
  void UseNotificationBus(const QDBusConnection& bus);
  // Listens on `bus` (the system bus) for the machine coming back from
  // suspend; false when the bus is not reachable.
  bool WatchSleep(const QDBusConnection& bus);
  // Back from suspend: fan control and the mode again, once the board answers.
  void OnResume();

  // Another program held the helper's control lease when this one started:
  // this window shows readings and steers nothing for as long as it runs.
  bool ControlledElsewhere() const { return controlledElsewhere_; }

  // Board-channel operations, callable from any thread.
  int ReadFanDuty(int channel, int current) override;
  void WriteFanDuty(int channel, int duty) override;
  int ReadFanRpm(int channel) override;
  std::unique_ptr<ReadAhead> ReadSampleAhead() override;
  double ReadCpuTemperature(int channel) override;
  double MeasureCpuClockMhz() override;
  void RefreshFanSliders() override;

  // What the sampling thread reads and calls.
  void KeepControl() override;
  bool FanDutyHeld(int channel, int duty) const override;
  bool ReadThrottlePercent(double& percent) override;
  const BoardChannels& Channels() const override { return channels_; }
  bool AutoModeActive() const override { return engine_.AutoModeActive; }
  int ModeCode() const override { return engine_.ModeCode; }
  int CorrectFanRpm(Fan fan, int rpm, int duty) override;
  void ApplyFuzzyLevel(bool high) override;
  void ShowSample() override;

  // What the automatic control, the balance check and the calibration reach.
  int MaxDuty() const override;
  EngineState& State() override { return engine_; }
  int CpuUsagePercent() const override;
  void WriteBoardString(std::string_view key, const std::string& value) override;
  int DutyForFanRpm(Fan fan, int rpm) override;
  void ReapplyCurrentMode() override;
  void ShowFansFull() override;
  void EnterDeadlineProtection() override;
  void ProtectionEnded() override;
  void ShowProgress() override;
  void UpdateProgress(int percent) override;
  void CloseProgress() override;
  void ReportCalibration(const CalibrationResult& result) override;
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
  std::string ReadBoardString(std::string_view key) const override;

  ui::MainWindowForm& Form() { return *form_; }
  ui::TrayIcon& Tray() { return *tray_; }
  ui::TFormTooHighCpuTemp& TooHighCpuTemp() { return *tooHighCpuTemp_; }
  // Null until the History window is first opened, and again once it is closed.
  ui::THistoryWindow* HistoryWindow() const { return historyWindow_.data(); }
  const SampleHistory& History() const { return publisher_.History(); }
  sim::Board* SimulatedBoard() const { return connection_.SimulatedBoard(); }
  sim::KernelTree* SimulatedKernelTree() const { return connection_.SimulatedKernelTree(); }
  bool BoardReached() const { return boardReached_; }
  bool StartsHidden() const { return startHidden_; }

  // What start-up found and read.
  const std::string& BiosIdString() const { return biosIdString_; }
  const std::string& BoardModelCode() const { return boardModelCode_; }
  bool FanControlEnabled() const { return settings_.fanControl; }
  double TempOffset() const { return settings_.cpuTemp.offset; }
  double AMDK8TempOffset() const { return settings_.cpuTemp.amdK8Offset; }
  // Where the CPU temperature comes from now: "sensor" or "monitor".
  std::string_view CpuTempSourceName() const { return cpuTempSource_.Name(); }
  // The devices and threads this object owns; a test may put a device of its
  // own in place of one found.
  BoardDevices& Devices() { return devices_; }
  const EngineThreads& Threads() const { return threads_; }
  const ModeSteps& Steps() const { return steps_; }
  const FanCalibration& FanTables() const { return fanTables_; }

 signals:
  // The exit was confirmed and the fans and voltages restored: the program ends.
  void exitConfirmed();
  // A sample has been put into the window.
  void sampleShown();

 private:
  void BringUpBoard(const StartOptions& options, std::optional<sim::Scenario> scenario);
  void HideAbsentParts();
  void ReadBoardSettings();
  void CreateThreads();
  void ConnectEvents();
  void RestoreHardware();
  void StopThreads();
  void StopCalibration();
  void OnTrackBarChange(Fan fan, int position);
  void ReleaseOrPause(bool release);
  void OnTrayModeRequested(int button);
  void RestoreAfterResume(int attemptsLeft);
  // No board, or none this program can read: the window, with the controls
  // that can do nothing switched off, and the status file say why.
  void ShowBoardNotice(const std::string& text, bool modesWork);

  // What the engine's units show in the window.
  bool Exiting() const override { return exiting_; }
  bool ShowWaitCursor() override;
  void RestoreCursor() override;
  void ShowAppliedMode(int button) override;
  void ShowUsageBar(bool shown) override;
  void SetAutoModeBox(bool checked) override;
  void ShowOvervoltage(const char* text) override;
  void SetFanSliderMinimum(Fan fan, int percent) override;
  void SetFanSlidersFull() override;
  void ShowTooHighCpuTemp() override;

  BoardConnection connection_;
  void StartSimulation(const StartOptions& options, std::optional<sim::Scenario> scenario);
  void PublishSample(const ShownSample& shown);
  void NoteKernelMonitor(StatusSnapshot& s);
  // The kernel's labels of the channels on the window, the tray tip and the
  // History window; again when the CPU temperature's source changes.
  void ShowChannelLabels();
  void MarkUnsteerableFans();

  std::function<int(QWidget* owner)> runExitDialog_;
  std::unique_ptr<TimeStampCounter> machineCounter_;
  std::unique_ptr<CpuTimesSource> machineCpuTimes_;
  std::unique_ptr<sim::Simulation> simulation_;
  CpuTimesSource* cpuTimes_ = nullptr;
  SamplePublisher publisher_;  // the status file and the history
  QPointer<ui::THistoryWindow> historyWindow_;  // deletes itself when closed
  ui::ModeFacesAhead modeFacesAhead_;  // before the window: drawn while it is built
  std::unique_ptr<ui::MainWindowForm> form_;
  WindowNotices notices_{*form_};  // what the window says in place of the fan sliders
  std::unique_ptr<ui::TrayIcon> tray_;
  AutostartEntry autostart_;  // "Start at login"
  std::unique_ptr<ui::TFormTooHighCpuTemp> tooHighCpuTemp_;
  std::unique_ptr<ui::TFormProgress> progress_;
  std::unique_ptr<ScanProgressThread> calibration_;
  std::unique_ptr<DesktopNotifier> notifier_;
  std::unique_ptr<SleepWatcher> sleepWatcher_;
  // Alerts, at most one of a kind a minute, while "Notify" allows them.
  AlertLimiter alerts_;
  // What the latest calibration found against the tables stored before.
  std::vector<std::string> calibrationDrift_;
  std::string startupError_;
  bool boardReached_ = false;
  bool startHidden_ = false;
  bool exiting_ = false;

  // --- state filled at construction ---
  std::string biosIdString_;
  std::string boardModelCode_;
  BoardDevices devices_;
  CpuTemperatureSource cpuTempSource_;  // reads the temperature sensor while it answers
  EngineThreads threads_;
  BoardChannels channels_;
  BoardChannelLabels labels_;
  std::string_view labelledTempSource_;  // the CPU temperature's source the labels shown are for
  bool controlledElsewhere_ = false;
  // Mode, set point, balance speeds, Auto Mode, minimum duties and limits.
  EngineState engine_;
  StartSettings settings_;

  // --- the engine's units ---
  CpuClockMeter clockMeter_;
  ModeSteps steps_{devices_, engine_, *this, *this, clockMeter_};
  ModeControl modes_{steps_, devices_, channels_, engine_, threads_, *this, *this};
  Protection protection_{steps_, *this, *this, alerts_};
  FanCalibration fanTables_{devices_, engine_, threads_, *this, *this, alerts_};
  StalledFanRecovery stalledFans_{devices_, channels_, engine_, modes_, *this, *this, alerts_};
  ResumeControl resume_{devices_, modes_};
  KernelMonitorWatch monitorWatch_{alerts_};
};

}  // namespace corvane
