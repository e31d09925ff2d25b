// The calibration's progress window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWindow>

#include "ui/MainWindowForm.h"
#include "ui/TFormProgress.h"

namespace corvane::ui {
namespace {

// The drift report follows the ten lines after an empty one, the last of
// them in view; an empty report adds nothing.
TEST(FormProgress, ReportLinesGoUnderTheMemoText) {
  MainWindowForm mainWindow;
  TFormProgress progress(&mainWindow);
  // An empty list must leave the text alone entirely, without even the separating blank line. This
  // runs first because the next call changes the memo for good.
  progress.AddReportLines({});
  EXPECT_EQ(progress.Memo1->toPlainText(), TFormProgress::MemoText());
  progress.AddReportLines({"CPU fan: 3120 -> 2810 RPM at full duty (-10 %)",
                           "CPU fan: lowest turning duty 47 -> 57 of 127"});
  // The first newline ends the last memo line and the second makes the empty one. Report lines are
  // joined by single newlines, with none after the last.
  EXPECT_EQ(progress.Memo1->toPlainText(), TFormProgress::MemoText() +
                                               "\n\nCPU fan: 3120 -> 2810 RPM at full duty (-10 %)\n"
                                               "CPU fan: lowest turning duty 47 -> 57 of 127");
  EXPECT_TRUE(progress.Memo1->textCursor().atEnd());
}

TEST(FormProgress, CarriesTheCalibrationTexts) {
  MainWindowForm mainWindow;
  TFormProgress progress(&mainWindow);
  EXPECT_EQ(progress.windowTitle(), "Calibrate");
  // The comparison is exact, so the space before some of the line breaks is part of the expected
  // text.
  EXPECT_EQ(progress.Memo1->toPlainText(),
            "When you first time to run this utility, the utility will \n"
            "automatically create a new internal table. The table \n"
            "will record the important information of fan control \n"
            "and will affect the accuracy of Fan/Temperature \n"
            "control.\n"
            "\n"
            "So if your system configuration has been changed (\n"
            "for example, you may use a bigger CPU fan instead \n"
            "of the old one), we strongly recommend you to do \n"
            "calibration again.");
  EXPECT_TRUE(progress.Memo1->isReadOnly());
  EXPECT_EQ(progress.Memo1->frameShape(), QFrame::NoFrame);
  EXPECT_TRUE(progress.Memo1->font().bold());
  EXPECT_EQ(progress.Memo1->palette().color(QPalette::Text), QColor(0x00, 0x80, 0x80));
  EXPECT_EQ(progress.Label1->text(), "This procedure cannot be aborted. Please wait...");
  EXPECT_TRUE(progress.Label1->font().bold());
  EXPECT_EQ(progress.CGauge1->orientation(), Qt::Horizontal);
  EXPECT_EQ(progress.CGauge1->palette().color(QPalette::Highlight), QColor(0x00, 0x00, 0x80));
  // The gauge must also be reachable by its object name, as the same widget the member points to.
  EXPECT_EQ(progress.findChild<QProgressBar*>("CGauge1"), progress.CGauge1);
  EXPECT_FALSE(progress.isVisible());
}

TEST(FormProgress, GaugeRunsFromZeroToAHundred) {
  MainWindowForm mainWindow;
  TFormProgress progress(&mainWindow);
  EXPECT_EQ(progress.CGauge1->minimum(), 0);
  EXPECT_EQ(progress.CGauge1->maximum(), 100);
  // A QProgressBar that was never given a value reports -1, so 0 here means the form sets it
  // explicitly.
  EXPECT_EQ(progress.CGauge1->value(), 0);
  // Ending on 0 after 100 checks that the gauge can also go back, as a second run would need.
  for (const int percent : {5, 100, 0}) {
    progress.SetProgress(percent);
    EXPECT_EQ(progress.CGauge1->value(), percent);
  }
}

TEST(FormProgress, FixedOnTopWindowWithoutCloseBox) {
  MainWindowForm mainWindow;
  TFormProgress progress(&mainWindow);
  const Qt::WindowFlags flags = progress.windowFlags();
  EXPECT_TRUE(flags.testFlags(Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint));
  // testFlags above needs all three hints present, while this mask is non-zero as soon as one of
  // the unwanted hints is set, so each of them is ruled out.
  EXPECT_FALSE(flags & (Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint));
  // Equal minimum and maximum sizes are what keep the user from resizing the window.
  EXPECT_EQ(progress.minimumSize(), progress.maximumSize());
  EXPECT_EQ(progress.size(), QSize(TFormProgress::kClientWidth, TFormProgress::kClientHeight));
}

TEST(FormProgress, ShownCentredBesideTheDisabledMainWindow) {
  MainWindowForm mainWindow;
  mainWindow.move(100, 80);
  mainWindow.show();
  TFormProgress progress(&mainWindow);
  mainWindow.setEnabled(false);  // as while the calibration runs
  progress.ShowCentred();
  EXPECT_TRUE(progress.isVisible());
  // The progress window must not be modal: input to the main window is held off by disabling that
  // window instead.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // Integer halving can put a centre one pixel off. The Manhattan length adds both axes, so an
  // offset of (1, 0) passes and (1, 1), which gives 2, fails.
  EXPECT_LE((progress.geometry().center() - mainWindow.geometry().center()).manhattanLength(), 1);
  // Disabling a widget reaches its child widgets but not separate windows, so the progress window
  // and its label must stay enabled here.
  EXPECT_TRUE(progress.isEnabled());
  EXPECT_TRUE(progress.Label1->isEnabled());
}

TEST(FormProgress, RefusesToClose) {
  MainWindowForm mainWindow;
  TFormProgress progress(&mainWindow);
  progress.ShowCentred();
  EXPECT_FALSE(progress.close());
  // A widget has no window handle until its native window is created, so ShowCentred has to come
  // first. The assertion stops the test before a null handle is used below.
  ASSERT_NE(progress.windowHandle(), nullptr);
  // Closing through the QWindow takes the route of a close request from the window system, besides
  // the direct QWidget::close above. Events are processed before the check so that a late hide
  // would be noticed.
  progress.windowHandle()->close();
  QApplication::processEvents();
  EXPECT_TRUE(progress.isVisible());
}

// Once the calibration is over its report stays readable: a Close button
// (default, or Escape) closes the window, which now accepts closing.
TEST(FormProgress, AReportStaysUpWithACloseButton) {
  MainWindowForm mainWindow;
  TFormProgress progress(&mainWindow);
  progress.ShowCentred();
  EXPECT_FALSE(progress.ReportShown());
  progress.AddReportLines({"CPU fan: 3120 -> 2810 RPM at full duty (-10 %)"});
  EXPECT_TRUE(progress.ReportShown());
  EXPECT_EQ(progress.ButtonClose, nullptr);
  progress.OfferClose();
  ASSERT_NE(progress.ButtonClose, nullptr);
  EXPECT_EQ(progress.ButtonClose->text(), "&Close");
  EXPECT_TRUE(progress.ButtonClose->isVisible());
  EXPECT_FALSE(progress.Label1->isVisible());  // nothing to wait for
  EXPECT_TRUE(progress.Memo1->toPlainText().endsWith("(-10 %)"));
  // The key goes to the window, not to the button, so Escape has to work wherever the focus is.
  QTest::keyClick(&progress, Qt::Key_Escape);
  EXPECT_FALSE(progress.isVisible());
  // Closing only hid the window, so the same object can be shown again to try the button itself.
  progress.ShowCentred();
  progress.ButtonClose->click();
  EXPECT_FALSE(progress.isVisible());
}

}  // namespace
}  // namespace corvane::ui
