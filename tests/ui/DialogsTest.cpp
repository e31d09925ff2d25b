// The exit confirmation, the About box and the over-temperature warning.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <vector>

#include "ui/MainWindowForm.h"
#include "ui/TAboutDlg.h"
#include "ui/TExitWarningDlg.h"
#include "ui/TFormTooHighCpuTemp.h"

namespace corvane::ui {
namespace {

// Runs `answer` on the modal dialog once exec() has started, and returns exec()'s
// result; -1 when the dialog never became the active modal window.
int ExecAnswering(QDialog& dialog, const std::function<void(QDialog&)>& answer) {
  // The zero timer waits for an event loop, and the next one to run is the loop exec() starts
  // below, so the answer finds the dialog already open. The captured references stay valid because
  // exec() returns before this function does.
  QTimer::singleShot(0, &dialog, [&] {
    if (QApplication::activeModalWidget() == &dialog) {
      answer(dialog);
    } else {
      // Ending the dialog here keeps exec() from blocking the whole test run; the caller sees -1
      // where it expected a real result.
      dialog.done(-1);
    }
  });
  return dialog.exec();
}

// keyClick delivers to exactly the widget it is given, so the key is sent to the dialog's focus
// widget, as a real key press would be, and to the dialog itself when nothing in it has the focus.
void PressKey(QDialog& dialog, Qt::Key key) {
  QWidget* focus = dialog.focusWidget();
  QTest::keyClick(focus != nullptr ? focus : &dialog, key);
}

TEST(ExitWarningDlg, ShowsTheSixLinesOfTheWarning) {
  TExitWarningDlg dialog;
  EXPECT_EQ(dialog.windowTitle(), "Warning");
  EXPECT_EQ(dialog.size(), QSize(339, 214));
  // The comparison is exact, including the trailing blanks after "that is", "protected" and "any
  // more.", so tidying the text in the dialog breaks this test.
  EXPECT_EQ(dialog.Memo1->toPlainText(),
            "If you close this utility, the feature that is \n"
            "guarding fan speed and temperature will be\n"
            "disabled. Your system will not be protected \n"
            "any more.  \n"
            "\n"
            "Are you sure to exit?");
  EXPECT_TRUE(dialog.Memo1->isReadOnly());
  EXPECT_EQ(dialog.Memo1->geometry(), QRect(16, 16, 305, 145));
  EXPECT_EQ(dialog.OKBtn->text(), "OK");
  EXPECT_EQ(dialog.OKBtn->geometry(), QRect(80, 180, 75, 25));
  EXPECT_EQ(dialog.CancelBtn->text(), "Cancel");
  EXPECT_EQ(dialog.CancelBtn->geometry(), QRect(184, 180, 75, 25));
}

TEST(ExitWarningDlg, OnlyTheOkButtonConfirms) {
  struct Case {
    const char* how;
    std::function<void(TExitWarningDlg&)> act;
    int result;
  };
  // Result 1 means confirmed and 2 means refused. QDialog's own rejection code is 0, so the Esc
  // and close rows also check that the dialog turns it into 2.
  const std::vector<Case> cases{
      {"Enter", [](TExitWarningDlg& d) { PressKey(d, Qt::Key_Return); }, 2},
      {"keypad Enter", [](TExitWarningDlg& d) { PressKey(d, Qt::Key_Enter); }, 2},
      {"Esc", [](TExitWarningDlg& d) { PressKey(d, Qt::Key_Escape); }, 2},
      {"Cancel", [](TExitWarningDlg& d) { QTest::mouseClick(d.CancelBtn, Qt::LeftButton); }, 2},
      {"window closed", [](TExitWarningDlg& d) { d.close(); }, 2},
      {"OK", [](TExitWarningDlg& d) { QTest::mouseClick(d.OKBtn, Qt::LeftButton); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    TExitWarningDlg dialog;
    dialog.show();
    // Shown without exec(), the dialog lets each action run straight from the loop. It must be
    // active first, or the key rows could miss the button that would hold the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    c.act(dialog);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), c.result);
  }
}

TEST(ExitWarningDlg, RunAnswersEvenWhileTheMainWindowIsHidden) {
  MainWindowForm owner;  // hidden, as in the tray
  struct Case {
    const char* how;
    std::function<void(TExitWarningDlg&)> act;
    int result;
  };
  // The last row ends the dialog with 7, which is neither answer; Run() must report it as 2, so
  // that nothing but an explicit 1 lets the program exit.
  const std::vector<Case> cases{
      {"Enter", [](TExitWarningDlg& d) { PressKey(d, Qt::Key_Return); }, 2},
      {"OK", [](TExitWarningDlg& d) { d.OKBtn->click(); }, 1},
      {"unknown answer", [](TExitWarningDlg& d) { d.done(7); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    TExitWarningDlg dialog(&owner);
    bool wasModal = false;
    // Queued before Run() because Run() blocks until the dialog is answered. The modal state is
    // noted inside the callback, since it is gone once Run() has returned.
    QTimer::singleShot(0, &dialog, [&] {
      wasModal = QApplication::activeModalWidget() == &dialog;
      c.act(dialog);
    });
    EXPECT_EQ(dialog.Run(), c.result);
    EXPECT_TRUE(wasModal);
  }
}

TEST(AboutDlg, NamesVersionAndDateAndAnswersOk) {
  TAboutDlg dialog;
  EXPECT_EQ(dialog.windowTitle(), "About");
  EXPECT_EQ(dialog.size(), QSize(313, 223));
  EXPECT_EQ(dialog.Label1->text(), "Corvane Utility");
  EXPECT_EQ(dialog.Label3->text(), "Ver: 2.198");
  EXPECT_EQ(dialog.Label4->text(), "Release Date: 2003/11/27");
  EXPECT_EQ(dialog.OKBtn->text(), "OK");
  EXPECT_TRUE(dialog.OKBtn->isDefault());
  // The 1 also shows that the dialog really ran modally, because ExecAnswering would have given -1
  // otherwise.
  EXPECT_EQ(ExecAnswering(dialog, [](QDialog& d) { PressKey(d, Qt::Key_Return); }), 1);
}

// Counts over the whole application rather than looking at one object, so a second warning window
// opened by mistake would raise the count to 2.
int VisibleWarnings() {
  int count = 0;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (qobject_cast<TFormTooHighCpuTemp*>(window) != nullptr && window->isVisible()) ++count;
  }
  return count;
}

TEST(FormTooHighCpuTemp, CarriesTheWarningTexts) {
  TFormTooHighCpuTemp warning;
  EXPECT_EQ(warning.windowTitle(), "Warning!");
  EXPECT_EQ(warning.Label2->text(), "Protection has been enabled! ");
  EXPECT_EQ(warning.Label1->text(),
            "CPU Temperature is too high! Please check CPU fan and System fan in this system.");
  EXPECT_TRUE(warning.Label1->wordWrap());
  EXPECT_EQ(warning.Label1->size(), QSize(257, 65));
  EXPECT_EQ(warning.Button1->text(), "&OK");
  EXPECT_FALSE(warning.isVisible());  // made hidden, shown only when needed
}

TEST(FormTooHighCpuTemp, ShownTwiceIsOneWindowAndOkHidesIt) {
  MainWindowForm mainWindow;
  mainWindow.move(100, 80);
  mainWindow.show();
  TFormTooHighCpuTemp warning(&mainWindow);
  warning.ShowWarning();
  warning.ShowWarning();
  EXPECT_EQ(VisibleWarnings(), 1);
  EXPECT_FALSE(warning.Image1->pixmap().isNull());
  // The centres may differ by one pixel in total, horizontal and vertical together, which leaves
  // room for integer rounding when the sizes are odd or even.
  EXPECT_LE((warning.geometry().center() - mainWindow.geometry().center()).manhattanLength(), 1);

  QTest::mouseClick(warning.Button1, Qt::LeftButton);
  EXPECT_FALSE(warning.isVisible());
  EXPECT_EQ(VisibleWarnings(), 0);
  // The same object is shown again, so OK and Esc must only hide the window and leave it usable.
  warning.ShowWarning();  // the next protection event
  EXPECT_EQ(VisibleWarnings(), 1);
  QTest::keyClick(&warning, Qt::Key_Escape);  // as OK
  EXPECT_EQ(VisibleWarnings(), 0);
}

}  // namespace
}  // namespace corvane::ui
