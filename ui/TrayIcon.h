#pragma once
// The status icon that stands for the hidden main window: a left click asks
// for the window back, the context menu offers the same and the exit.

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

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
  QMenu* PopupMenu1 = nullptr;
  QAction* History1 = nullptr;        // "History"
  QAction* N2 = nullptr;              // separator
  QAction* LanuchUtility1 = nullptr;  // "&Lanuch Utility"
  QAction* N1 = nullptr;              // separator
  QAction* Exit1 = nullptr;           // "E&xit"

 signals:
  void launchRequested();   // left click, or the menu's first item
  void exitRequested();     // the menu's "E&xit"
  void historyRequested();  // the menu's "History"
  void menuAboutToShow();   // right before the menu opens

 private:
  void OnActivated(QSystemTrayIcon::ActivationReason reason);
  QSystemTrayIcon* icon_ = nullptr;
};

}  // namespace corvane::ui
