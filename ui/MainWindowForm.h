#pragma once
// The main window as a window: its controls, their look and their places.
// It holds no behaviour of its own; the application wires every control to
// its handler. Controls carry the names the rest of the program uses and the
// same object names, so they can be found with findChild<>().

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QWidget>

#include "engine/ChannelLabels.h"

class QCloseEvent;
class QKeyEvent;

namespace corvane::ui {

class MainWindowForm : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 506;
  static constexpr int kClientHeight = 327;

  explicit MainWindowForm(QWidget* parent = nullptr);

  // The mode buttons are check-style buttons of one group whose applied mode
  // shows unmarked while the other two show marked. ShowAppliedMode(i) gives that
  // look for mode button i (0..2); AppliedModeShown() answers the one unmarked
  // button while exactly one is, else -1. A click on a mode button marks it
  // this way before the application's click handler runs.
  void ShowAppliedMode(int index);
  int AppliedModeShown() const;

  // A line or two of text in place of the fan sliders: why the window has no
  // readings, or what has taken the fans over. The sliders beneath are out of
  // sight and out of reach until the notice is cleared (an empty text).
  void ShowNotice(const QString& text);
  QString NoticeShown() const;
  // The mode buttons; the Auto Mode box and Calibrate: off where they can do nothing.
  void EnableBoardControls(bool modes, bool fans);
  // The temperature panel in its warning colour while a protection acts.
  void ShowTemperatureWarning(bool warning);
  // What the board has that the window shows; the rest leaves the window.
  struct BoardParts {
    bool cpuFan = true;         // the CPU fan's speed row and slider
    bool sysFanControl = true;  // the system fan's slider
    bool overvoltage = true;    // the overvoltage row
    bool clock = true;          // the clock generator's rows
  };
  void HideAbsentParts(const BoardParts& parts);
  // Where the kernel's driver labels the channel the CPU temperature or a fan
  // is read on, its caption's and readout's tip and the readout's description
  // for screen readers name it ("nct6799 fan2 "SYSFAN""); without a label
  // they are left without.
  void ShowChannelLabels(const ChannelLabels& labels);
  // The processor's name, ended in "…" where it does not fit its box; the
  // whole name is then in the tooltip.
  void ShowProcessorName(const QString& name);

  // A tool window (the usual frame) or, where no tray exists to come back
  // from, a plain window that the taskbar lists, so that it can be minimised.
  void ShowOnTaskbar(bool onTaskbar);
  // Where no tray exists: minimised on the taskbar, in place of hidden.
  void MinimiseToTaskbar();
  // Another program steers the board: the mode buttons, the fan sliders, the
  // Auto Mode box and calibration are disabled, and a line across the mode
  // buttons shows `text`.
  void ShowReadingsOnly(const QString& text);

  // Makes the close request being handled (or the next one) close the window.
  // Without it every close request is refused after closeRequested().
  void AcceptClose() { acceptClose_ = true; }

  // Left edge: CPU clock throttling in percent.
  QProgressBar* ProgressBarCpuThrottling = nullptr;
  QFrame* Panel1 = nullptr;

  QWidget* ToolBar1 = nullptr;
  QToolButton* ToolButton1 = nullptr;  // Normal
  QToolButton* ToolButton2 = nullptr;  // Quiet
  QToolButton* ToolButton3 = nullptr;  // Fuzzy
  QButtonGroup* ModeButtons = nullptr; // ids 0, 1, 2 for the three buttons

  // Holds both fan sliders with their percentages; hidden under a notice.
  QWidget* FanControls = nullptr;
  QLabel* LabelNotice = nullptr;

  QLabel* Label1 = nullptr;            // "CPU Fan"
  QLabel* PanelCpuFanRpm = nullptr;
  QLabel* Label2 = nullptr;            // "RPM"
  QSlider* TrackBarCpuFan = nullptr;
  QLabel* LblCpuFanPercent = nullptr;
  QLabel* Label11 = nullptr;           // "%"

  QLabel* Label3 = nullptr;            // "System Fan"
  QLabel* PanelSysFanRpm = nullptr;
  QLabel* Label4 = nullptr;            // "RPM"
  QSlider* TrackBarSysFan = nullptr;
  QLabel* LblSysFanPercent = nullptr;
  QLabel* Label12 = nullptr;           // "%"

  QLabel* Label5 = nullptr;            // "CPU Temperature"
  QLabel* PanelCpuTemp = nullptr;
  QLabel* Label8 = nullptr;            // "C"
  QCheckBox* CheckBoxEnableAuto = nullptr;

  QFrame* Bevel1 = nullptr;

  QLabel* Label6 = nullptr;            // "CPU Clock"
  QLabel* PanelCpuClk = nullptr;
  QLabel* Label9 = nullptr;            // "MHz"

  QLabel* Label15 = nullptr;           // "Processor"
  QFrame* PanelProcessorInfo = nullptr;
  QLabel* LabelProcessorInfo = nullptr;

  QLabel* Label7 = nullptr;            // "CPU Speed"
  QLabel* PanelCPUSpeed = nullptr;
  QLabel* Label10 = nullptr;           // "MHz"

  QLabel* Label14 = nullptr;           // "Overvoltage"
  QLabel* PanelOvervoltage = nullptr;

  QLabel* Label13 = nullptr;           // "M/B Model"
  QLabel* PanelModel = nullptr;

  QPushButton* ButtonAbout = nullptr;
  QPushButton* ButtonCalibrate = nullptr;
  QPushButton* BtnHide = nullptr;      // the default button (Enter)
  QPushButton* ButtonExit = nullptr;

  // Right edge: CPU load in percent.
  QProgressBar* ProgressBarCPUUsage = nullptr;

  // The readings-only line; none until ShowReadingsOnly.
  QLabel* LabelReadingsOnly = nullptr;

 signals:
  // The window manager, Alt+F4 or close() asked the window to close. The
  // request is refused unless AcceptClose() was called.
  void closeRequested();
  // A double click on the CPU temperature panel: the user asks for its history.
  void cpuTempDoubleClicked();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildSideBars();
  void BuildToolBar();
  void BuildFanRows();
  void BuildTemperatureRow();
  void BuildClockAndModelRows();
  void BuildProcessorRows();
  void BuildButtons();
  void DescribeForScreenReaders();

  bool acceptClose_ = false;
};

}  // namespace corvane::ui
