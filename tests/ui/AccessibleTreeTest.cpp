// The main window as a screen reader sees it: the accessible tree walked in
// process, with the names, roles and states it announces; and the warning,
// announced as an alert.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <map>
#include <vector>

#include "ui/MainWindowForm.h"
#include "ui/TFormTooHighCpuTemp.h"

namespace corvane::ui {
namespace {

struct Node {
  QAccessible::Role role;
  QAccessible::State state;
  QString description;
};

// Every accessible object under `root`, by its announced name.
std::map<QString, Node> Walk(QAccessibleInterface* root) {
  std::map<QString, Node> found;
  std::vector<QAccessibleInterface*> open{root};
  while (!open.empty()) {
    QAccessibleInterface* node = open.back();
    open.pop_back();
    found[node->text(QAccessible::Name)] = {node->role(), node->state(), node->text(QAccessible::Description)};
    for (int i = 0; i < node->childCount(); ++i) open.push_back(node->child(i));
  }
  return found;
}

void FillReadings(MainWindowForm& form) {
  form.PanelCpuFanRpm->setText("2100");
  form.PanelSysFanRpm->setText("2064");
  form.PanelCpuTemp->setText("71");
  form.PanelCpuClk->setText("200+");
  form.PanelCPUSpeed->setText("2868.7");
  form.PanelOvervoltage->setText("No");
  form.PanelModel->setText("QRS");
  form.LblCpuFanPercent->setText("37");
  form.ProgressBarCPUUsage->setToolTip("CPU Usage: 35%");
  form.ShowProcessorName("Intel(R) Pentium(R) 4 CPU 2.80GHz");
}

TEST(AccessibleTree, ReadoutsModesSlidersAndBarsAreNamedWithTheirRolesAndStates) {
  MainWindowForm form;
  FillReadings(form);
  form.ShowAppliedMode(1);  // Quiet applied: drawn unmarked, the other two marked
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const std::map<QString, Node> tree = Walk(QAccessible::queryAccessibleInterface(&form));

  struct Expected {
    const char* name;
    QAccessible::Role role;
  };
  const std::vector<Expected> named{
      {"CPU Fan 2100 RPM", QAccessible::StaticText},
      {"System Fan 2064 RPM", QAccessible::StaticText},
      {"CPU Temperature 71 \u00B0C", QAccessible::StaticText},
      {"CPU Clock 200+ MHz", QAccessible::StaticText},
      {"CPU Speed 2868.7 MHz", QAccessible::StaticText},
      {"Overvoltage No", QAccessible::StaticText},
      {"M/B Model QRS", QAccessible::StaticText},
      {"CPU Fan duty 37 %", QAccessible::StaticText},
      {"Processor Intel(R) Pentium(R) 4 CPU 2.80GHz", QAccessible::StaticText},
      {"CPU Fan duty in percent", QAccessible::Slider},
      {"System Fan duty in percent", QAccessible::Slider},
      {"CPU Throttling", QAccessible::ProgressBar},
      {"CPU Usage", QAccessible::ProgressBar},
      {"Normal", QAccessible::RadioButton},
      {"Quiet", QAccessible::RadioButton},
      {"Fuzzy", QAccessible::RadioButton},
  };
  for (const Expected& e : named) {
    SCOPED_TRACE(e.name);
    const auto node = tree.find(QString::fromUtf8(e.name));
    ASSERT_NE(node, tree.end());
    EXPECT_EQ(node->second.role, e.role);
  }
  EXPECT_EQ(tree.at("CPU Usage").description, "CPU Usage: 35%");  // the bar's text alternative

  // The applied mode is the selected one; all three are reached by Tab.
  for (const char* mode : {"Normal", "Quiet", "Fuzzy"}) {
    SCOPED_TRACE(mode);
    const QAccessible::State state = tree.at(mode).state;
    EXPECT_TRUE(state.checkable);
    EXPECT_EQ(static_cast<bool>(state.checked), QString(mode) == "Quiet");
    EXPECT_TRUE(state.focusable);
  }
}

// The screen reader's default action on a mode button applies that mode, and
// the new choice is what it hears next.
TEST(AccessibleTree, PressingAModeButtonThroughItsActionSelectsIt) {
  MainWindowForm form;
  QAccessibleInterface* fuzzy = QAccessible::queryAccessibleInterface(form.ToolButton3);
  ASSERT_NE(fuzzy->actionInterface(), nullptr);
  fuzzy->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(form.AppliedModeShown(), 2);
  EXPECT_TRUE(fuzzy->state().checked);
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(form.ToolButton1)->state().checked);
}

TEST(AccessibleTree, TheOverTemperatureWarningIsAnAlert) {
  TFormTooHighCpuTemp warning;
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&warning);
  EXPECT_EQ(window->role(), QAccessible::AlertMessage);
  EXPECT_EQ(window->text(QAccessible::Name), "Warning!");
}

}  // namespace
}  // namespace corvane::ui
