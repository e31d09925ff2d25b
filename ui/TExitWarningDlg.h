#pragma once
// Asks before the utility closes, because closing ends the fan and temperature
// guard. Run() answers kMrOk (OK) or kMrCancel (Cancel, Enter, Esc, or the
// window closed any other way).

#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>

namespace corvane::ui {

class TExitWarningDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 339;
  static constexpr int kClientHeight = 214;

  // `owner` is the main window; the dialog is centred on it.
  explicit TExitWarningDlg(QWidget* owner = nullptr);

  // Shows the dialog modally and answers kMrOk or kMrCancel.
  int Run();

  // The memo's text: six lines, the fifth empty, some with trailing blanks.
  static QString MemoText();

  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;  // default (Enter) and cancel (Esc) button

 public slots:
  void reject() override;

 private:
  void OKBtnClick();
  void CancelBtnClick();
};

}  // namespace corvane::ui
