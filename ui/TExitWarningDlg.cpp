/*
 * Asks a yes-or-no question and makes sure the caller gets one of exactly two answers. The OK slot
 * ends the dialog with kMrOk; the Cancel slot and reject() end it with kMrCancel. Run() wraps
 * exec() and folds whatever else might come back into kMrCancel.
 */
#include "ui/TExitWarningDlg.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>

#include "ui/Artwork.h"
#include "ui/ClassicLook.h"
#include "ui/ModalResult.h"

namespace corvane::ui {

TExitWarningDlg::TExitWarningDlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("ExitWarningDlg"));
  setWindowTitle(QStringLiteral("Warning"));
  setWindowIcon(AppIcon());
  setFont(ClassicFont());
  setFixedSize(kClientWidth, kClientHeight);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setGeometry(16, 16, 305, 145);
  Memo1->setReadOnly(true);
  Memo1->setFont(ClassicFont(13, true));
  SetTextColour(Memo1, kRed);
  Memo1->setPlainText(MemoText());

  OKBtn = MakeButton(this, "OKBtn", QStringLiteral("OK"), {80, 180, 75, 25});
  CancelBtn = MakeButton(this, "CancelBtn", QStringLiteral("Cancel"), {184, 180, 75, 25});
  // Enter lands on Cancel, so leaving the program takes a deliberate move to OK.
  CancelBtn->setDefault(true);
  CancelBtn->setFocus();
  connect(OKBtn, &QPushButton::clicked, this, &TExitWarningDlg::OKBtnClick);
  connect(CancelBtn, &QPushButton::clicked, this, &TExitWarningDlg::CancelBtnClick);
}

QString TExitWarningDlg::MemoText() {
  static const QStringList lines{
      QStringLiteral("If you close this utility, the feature that is "),
      QStringLiteral("guarding fan speed and temperature will be"),
      QStringLiteral("disabled. Your system will not be protected "),
      QStringLiteral("any more.  "),
      QString(),
      QStringLiteral("Are you sure to exit?"),
  };
  return lines.join(QLatin1Char('\n'));
}

// A dialog that is hidden without done() makes exec() return 0; this counts as Cancel too.
int TExitWarningDlg::Run() { return exec() == kMrOk ? kMrOk : kMrCancel; }

// QDialog calls this for Escape and the close box. Its own version would give 0, which is not
// kMrCancel (2).
void TExitWarningDlg::reject() { done(kMrCancel); }

void TExitWarningDlg::OKBtnClick() { done(kMrOk); }

void TExitWarningDlg::CancelBtnClick() { done(kMrCancel); }

}  // namespace corvane::ui
