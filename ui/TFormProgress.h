#pragma once
// The calibration's progress window: what the calibration is for, that it
// cannot be stopped, and how far it has got. It has no close box and refuses
// every close request (Alt+F4 included) while the calibration runs; the
// program takes it down by destroying it, or, when the calibration reported
// something, leaves it for the user to close. It stays on top of every window and is not disabled with the
// main window, which is disabled while the calibration runs.

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

class QCloseEvent;

namespace corvane::ui {

class TFormProgress : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 416;
  static constexpr int kClientHeight = 264;

  // `mainWindow` is where the window is centred. It is not the widget parent,
  // since a child window is disabled with its parent; the main window keeps
  // the progress window as a member and destroys it.
  explicit TFormProgress(QWidget* mainWindow);

  // Shows the window without making it modal, centred on the main window, and
  // paints it before returning.
  void ShowCentred();
  // Puts `percent` (0..100) on the gauge and paints it before returning.
  void SetProgress(int percent);
  // Adds `lines` under the memo's text, scrolled into view and painted
  // before returning: what the calibration found.
  void AddReportLines(const QStringList& lines);
  // The calibration is over but its report wants reading: the waiting line
  // gives way to a Close button (Enter or Escape), the memo scrolls, and the
  // window may be closed.
  void OfferClose();
  bool ReportShown() const { return reportShown_; }

  // The memo's text: ten lines, the sixth empty, most with a trailing blank.
  static QString MemoText();

  QPlainTextEdit* Memo1 = nullptr;
  QLabel* Label1 = nullptr;  // "This procedure cannot be aborted. Please wait..."
  QProgressBar* CGauge1 = nullptr;
  QPushButton* ButtonClose = nullptr;  // "&Close", once the calibration is over

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QPointer<QWidget> mainWindow_;
  bool reportShown_ = false;
  bool closable_ = false;
};

}  // namespace corvane::ui
