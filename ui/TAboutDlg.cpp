/*
 * Builds a small modal box in one go: the constructor makes the widgets as children of the dialog,
 * so Qt deletes them with it. The OK button ends exec() with kMrOk, while Escape and the close box
 * go through QDialog's own reject(), which gives 0.
 */
#include "ui/TAboutDlg.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "ui/Artwork.h"
#include "ui/ClassicLook.h"
#include "ui/ModalResult.h"

namespace corvane::ui {

TAboutDlg::TAboutDlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("AboutDlg"));
  setWindowTitle(QStringLiteral("About"));
  setWindowIcon(AppIcon());
  setFont(ClassicFont());
  setFixedSize(kClientWidth, kClientHeight);

  // Made before the labels because later siblings stack above earlier ones, and the labels lie
  // inside this frame.
  Bevel1 = new QFrame(this);
  Bevel1->setObjectName(QStringLiteral("Bevel1"));
  Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
  Bevel1->setGeometry(8, 8, 297, 169);

  Label1 = MakeLabel(this, "Label1", QStringLiteral("Corvane Utility"), {16, 16, 200, 26});
  Label1->setFont(ArialFont(21, true));
  Label3 = MakeLabel(this, "Label3", QStringLiteral("Ver: 2.198"), {16, 48, 200, 15});
  Label3->setFont(ClassicFont(11, true));
  SetTextColour(Label3, kBlue);
  Label4 = MakeLabel(this, "Label4", QStringLiteral("Release Date: 2003/11/27"), {16, 104, 200, 15});
  Label4->setFont(ClassicFont(11, true));

  // Centred by its numbers: 119 pixels left, 75 of button and 119 right make kClientWidth, 313.
  OKBtn = MakeButton(this, "OKBtn", QStringLiteral("OK"), {119, 188, 75, 25});
  OKBtn->setDefault(true);
  OKBtn->setFocus();
  connect(OKBtn, &QPushButton::clicked, this, [this] { done(kMrOk); });
}

}  // namespace corvane::ui
