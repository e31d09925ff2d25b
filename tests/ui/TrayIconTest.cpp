// The status icon: its tip, its menu, and which clicks ask for what.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <utility>
#include <vector>

#include "ui/TrayIcon.h"

namespace corvane::ui {
namespace {

// The three mode items open the menu and "History" and "Start at login" follow them; the
// program's own two items and the separator between them close it, as they
// always were.
TEST(TrayIcon, HasTheTipAndTheMenu) {
  TrayIcon tray;
  EXPECT_EQ(tray.SystemIcon()->toolTip(), "Halvern Corvane Utility");
  EXPECT_FALSE(tray.SystemIcon()->icon().isNull());
  EXPECT_EQ(tray.SystemIcon()->contextMenu(), tray.PopupMenu1);
  EXPECT_EQ(tray.PopupMenu1->objectName(), "PopupMenu1");
  const QList<QAction*> items = tray.PopupMenu1->actions();
  ASSERT_EQ(items.size(), 10);
  const std::vector<std::pair<QString, QString>> modes = {{"Normal1", "Normal"}, {"Quiet1", "Quiet"}, {"Fuzzy1", "Fuzzy"}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(items[i]->objectName(), modes[static_cast<std::size_t>(i)].first);
    EXPECT_EQ(items[i]->text(), modes[static_cast<std::size_t>(i)].second);
    EXPECT_TRUE(items[i]->isCheckable());
    EXPECT_FALSE(items[i]->isChecked());
  }
  EXPECT_EQ(items[3]->objectName(), "N2");
  EXPECT_TRUE(items[3]->isSeparator());
  EXPECT_EQ(items[4]->objectName(), "History1");
  EXPECT_EQ(items[4]->text(), "History");
  const qsizetype login = 5;
  EXPECT_EQ(items[login]->objectName(), "StartAtLogin1");
  EXPECT_EQ(items[login]->text(), "Start at login");
  EXPECT_TRUE(items[login]->isCheckable());
  EXPECT_TRUE(items[login + 1]->isSeparator());
  EXPECT_EQ(items[login + 1], items[items.size() - 4]);
  const qsizetype last = items.size() - 1;
  EXPECT_EQ(items[last - 2]->objectName(), "LanuchUtility1");
  EXPECT_EQ(items[last - 2]->text(), "&Lanuch Utility");
  EXPECT_EQ(items[last - 1]->objectName(), "N1");
  EXPECT_TRUE(items[last - 1]->isSeparator());
  EXPECT_EQ(items[last]->objectName(), "Exit1");
  EXPECT_EQ(items[last]->text(), "E&xit");
}

TEST(TrayIcon, TipKeepsItsFirstLineAndAddsTheReadings) {
  TrayIcon tray;
  tray.SetReadings("45.50", "3375", "2596");
  EXPECT_EQ(tray.SystemIcon()->toolTip(), "Halvern Corvane Utility\nCPU 45.50 C, CPU fan 3375 RPM, System fan 2596 RPM");
  tray.SetReadings("51.00", "", "2100");  // a board without a CPU fan tachometer
  EXPECT_EQ(tray.SystemIcon()->toolTip(), "Halvern Corvane Utility\nCPU 51.00 C, System fan 2100 RPM");
}

// A click asks for the mode; the tick shows the mode applied, which only the
// window changes.
TEST(TrayIcon, ModeItemsAskForTheirButtonAndTickTheAppliedMode) {
  TrayIcon tray;
  QSignalSpy asked(&tray, &TrayIcon::modeRequested);
  tray.ShowAppliedMode(0);
  tray.Quiet1->trigger();
  ASSERT_EQ(asked.count(), 1);
  EXPECT_EQ(asked.at(0).at(0).toInt(), 1);
  EXPECT_TRUE(tray.Normal1->isChecked());
  EXPECT_FALSE(tray.Quiet1->isChecked());
  tray.ShowAppliedMode(1);
  EXPECT_FALSE(tray.Normal1->isChecked());
  EXPECT_TRUE(tray.Quiet1->isChecked());
  tray.Quiet1->trigger();  // the applied mode again: asked again, still ticked
  EXPECT_EQ(asked.count(), 2);
  EXPECT_TRUE(tray.Quiet1->isChecked());
  tray.Fuzzy1->trigger();
  EXPECT_EQ(asked.at(2).at(0).toInt(), 2);
}

TEST(TrayIcon, StartAtLoginReportsTheUsersChoiceOnly) {
  TrayIcon tray;
  QSignalSpy toggled(&tray, &TrayIcon::startAtLoginToggled);
  tray.StartAtLogin1->setChecked(true);  // the program showing the entry's state: no request
  EXPECT_EQ(toggled.count(), 0);
  tray.StartAtLogin1->trigger();  // the user unchecks it
  ASSERT_EQ(toggled.count(), 1);
  EXPECT_FALSE(toggled[0][0].toBool());
  tray.StartAtLogin1->trigger();
  EXPECT_TRUE(toggled[1][0].toBool());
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
