// The tray menu's mode items do what the mode buttons do, and tick the mode
// the buttons show.

#include <QAction>

#include "tests/window/WindowFixture.h"
#include "ui/MainWindowForm.h"
#include "ui/TrayIcon.h"

namespace corvane::testing {
namespace {

class TrayModesTest : public WindowFixture {};

int StoredDefault() { return ReadIniInt("QRS", "Default", 0); }

TEST_F(TrayModesTest, EachItemAppliesItsModeAsTheButtonDoes) {
  UseSampleSettings();
  TFormMain& form = StartSimulated("QRS");
  form.FormCreate();  // "Default" 1: Normal
  ui::TrayIcon& tray = form.Tray();
  EXPECT_TRUE(tray.Normal1->isChecked());

  tray.Quiet1->trigger();
  EXPECT_EQ(form.State().ModeCode, 1);
  EXPECT_EQ(StoredDefault(), 2);
  EXPECT_EQ(form.Form().AppliedModeShown(), 1);
  EXPECT_FALSE(form.State().AutoModeActive);  // Quiet's fixed duties
  EXPECT_TRUE(tray.Quiet1->isChecked());
  EXPECT_FALSE(tray.Normal1->isChecked());

  form.Form().ToolButton3->click();  // a button ticks the tray's item too
  EXPECT_TRUE(tray.Fuzzy1->isChecked());
  EXPECT_FALSE(tray.Quiet1->isChecked());

  tray.Normal1->trigger();
  EXPECT_EQ(form.State().ModeCode, 0);
  EXPECT_EQ(StoredDefault(), 1);
  EXPECT_TRUE(form.State().AutoModeActive);
  EXPECT_FALSE(form.Form().ProgressBarCPUUsage->isVisibleTo(&form.Form()));

  tray.Fuzzy1->trigger();
  EXPECT_EQ(form.State().ModeCode, 3);
  EXPECT_EQ(StoredDefault(), 3);
  EXPECT_TRUE(form.Form().ProgressBarCPUUsage->isVisibleTo(&form.Form()));
  EXPECT_TRUE(tray.Fuzzy1->isChecked());
}

// While the window is disabled (a calibration runs) its buttons cannot be
// pressed, and the items apply nothing either.
TEST_F(TrayModesTest, NothingWhileTheWindowIsDisabled) {
  UseSampleSettings();
  TFormMain& form = StartSimulated("QRS");
  form.FormCreate();
  form.Form().setEnabled(false);
  form.Tray().Quiet1->trigger();
  EXPECT_EQ(form.State().ModeCode, 0);
  EXPECT_EQ(StoredDefault(), 1);
  EXPECT_TRUE(form.Tray().Normal1->isChecked());
  EXPECT_FALSE(form.Tray().Quiet1->isChecked());
}

}  // namespace
}  // namespace corvane::testing
