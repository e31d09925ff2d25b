// The status icon: its tip, its menu, and which clicks ask for what.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <vector>

#include "ui/TrayIcon.h"

namespace corvane::ui {
namespace {

TEST(TrayIcon, HasTheTipAndTheMenu) {
  TrayIcon tray;
  EXPECT_EQ(tray.SystemIcon()->toolTip(), "Halvern Corvane Utility");
  EXPECT_FALSE(tray.SystemIcon()->icon().isNull());
  EXPECT_EQ(tray.SystemIcon()->contextMenu(), tray.PopupMenu1);
  EXPECT_EQ(tray.PopupMenu1->objectName(), "PopupMenu1");
  const QList<QAction*> items = tray.PopupMenu1->actions();
  ASSERT_EQ(items.size(), 5);
  EXPECT_EQ(items[0]->objectName(), "History1");
  EXPECT_EQ(items[0]->text(), "History");
  EXPECT_TRUE(items[1]->isSeparator());
  // The two items of old keep their texts and order at the bottom.
  EXPECT_EQ(items[2]->objectName(), "LanuchUtility1");
  EXPECT_EQ(items[2]->text(), "&Lanuch Utility");
  EXPECT_EQ(items[3]->objectName(), "N1");
  EXPECT_TRUE(items[3]->isSeparator());
  EXPECT_EQ(items[4]->objectName(), "Exit1");
  EXPECT_EQ(items[4]->text(), "E&xit");
}

TEST(TrayIcon, LeftClickAndFirstItemLaunchExitItemExits) {
  TrayIcon tray;
  QSignalSpy launch(&tray, &TrayIcon::launchRequested);
  QSignalSpy exit(&tray, &TrayIcon::exitRequested);
  QSignalSpy menu(&tray, &TrayIcon::menuAboutToShow);

  emit tray.SystemIcon()->activated(QSystemTrayIcon::Trigger);
  EXPECT_EQ(launch.count(), 1);
  tray.LanuchUtility1->trigger();
  EXPECT_EQ(launch.count(), 2);
  EXPECT_EQ(exit.count(), 0);
  tray.Exit1->trigger();
  EXPECT_EQ(exit.count(), 1);
  EXPECT_EQ(launch.count(), 2);

  emit tray.PopupMenu1->aboutToShow();
  EXPECT_EQ(menu.count(), 1);

  QSignalSpy history(&tray, &TrayIcon::historyRequested);
  tray.History1->trigger();
  EXPECT_EQ(history.count(), 1);
  EXPECT_EQ(launch.count(), 2);
}

TEST(TrayIcon, OtherActivationsDoNothing) {
  TrayIcon tray;
  QSignalSpy launch(&tray, &TrayIcon::launchRequested);
  QSignalSpy exit(&tray, &TrayIcon::exitRequested);
  for (const auto reason : {QSystemTrayIcon::Context, QSystemTrayIcon::DoubleClick, QSystemTrayIcon::MiddleClick,
                            QSystemTrayIcon::Unknown}) {
    emit tray.SystemIcon()->activated(reason);
  }
  EXPECT_EQ(launch.count(), 0);
  EXPECT_EQ(exit.count(), 0);
}

TEST(TrayIcon, AddAndRemove) {
  TrayIcon tray;
  EXPECT_FALSE(tray.IsAdded());
  tray.Add();
  EXPECT_TRUE(tray.IsAdded());
  tray.Remove();
  EXPECT_FALSE(tray.IsAdded());
  tray.Remove();  // harmless when not added
  EXPECT_FALSE(tray.IsAdded());
}

}  // namespace
}  // namespace corvane::ui
