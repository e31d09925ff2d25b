#pragma once
// The status icon that stands for the hidden main window: a left click asks
// for the window back, the context menu offers the three modes, whether the
// program starts at login, the same and the exit. Its tip names the program
// and gives the latest readings.

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include <array>

#include "engine/ChannelLabels.h"

namespace corvane::ui {

class TrayIcon : public QObject {
  Q_OBJECT

 public:
  explicit TrayIcon(QObject* parent = nullptr);
  ~TrayIcon() override;

  // Whether the desktop offers a notification area at all.
  static bool Available();

  void Add();
  void Remove();
  bool IsAdded() const;

  // The notification-area icon, made on first use: making it asks the desktop
  // session for its tray, which a window that is never hidden need not pay.
  QSystemTrayIcon* SystemIcon();

  // Ticks the item of mode button 0, 1 or 2 (Normal, Quiet, Fuzzy) alone.
  void ShowAppliedMode(int button);
  // The tip's second line: CPU temperature and fan speeds as the panels show
  // them; an empty CPU fan text leaves that fan out.
  void SetReadings(const QString& cpuTemp, const QString& cpuFanRpm, const QString& sysFanRpm);
  // The kernel's labels of their channels, each after its reading's name
  // ("CPU fan (CPUFAN) 1800 RPM") from the next readings on.
  void SetChannelLabels(const ChannelLabels& labels);
  // A balloon at the icon, where no desktop notification service answers.
  void ShowMessage(const QString& text);

  static constexpr const char* kTip = "Halvern Corvane Utility";

  QMenu* PopupMenu1 = nullptr;
  QAction* Normal1 = nullptr;         // "Normal", checkable
  QAction* Quiet1 = nullptr;          // "Quiet", checkable
  QAction* Fuzzy1 = nullptr;          // "Fuzzy", checkable
  QAction* N2 = nullptr;              // separator
  QAction* History1 = nullptr;        // "History"
  QAction* StartAtLogin1 = nullptr;   // "Start at login", checkable
  QAction* N3 = nullptr;              // separator
  QAction* LanuchUtility1 = nullptr;  // "&Lanuch Utility"
  QAction* N1 = nullptr;              // separator
  QAction* Exit1 = nullptr;           // "E&xit"

 signals:
  void modeRequested(int button);  // a mode item: the click of mode button 0, 1 or 2
  void launchRequested();   // left click, or "&Lanuch Utility"
  void exitRequested();     // the menu's "E&xit"
  void historyRequested();  // the menu's "History"
  void menuAboutToShow();   // right before the menu opens
  void startAtLoginToggled(bool checked);  // the user checked or unchecked "Start at login"

 private:
  void OnActivated(QSystemTrayIcon::ActivationReason reason);
  QString Tip() const;

  QSystemTrayIcon* icon_ = nullptr;
  std::array<QAction*, 3> modeItems_{};
  int appliedMode_ = -1;
  QString readings_;
  ChannelLabels labels_;
};

}  // namespace corvane::ui
