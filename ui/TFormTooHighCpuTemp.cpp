/*
 * Keeps one reusable warning window that comes up without blocking its caller. The constructor
 * lays it out with an empty picture; ShowWarning() places and shows it, and the first showEvent()
 * fills the picture in. Button1Click(), reached from the button or Escape, closes it, which only
 * hides it, so the same object serves the next warning.
 */
#include "ui/TFormTooHighCpuTemp.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "ui/Accessible.h"
#include "ui/Artwork.h"
#include "ui/ClassicLook.h"

namespace corvane::ui {

TFormTooHighCpuTemp::TFormTooHighCpuTemp(QWidget* mainWindow) : QWidget(nullptr, Qt::Window), mainWindow_(mainWindow) {
  setObjectName(QStringLiteral("FormTooHighCpuTemp"));
  setWindowTitle(QStringLiteral("Warning!"));
  setWindowIcon(AppIcon());
  setFont(ClassicFont());
  resize(kClientWidth, kClientHeight);

  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(24, 24, kPictureSide, kPictureSide);
  Image1->setScaledContents(true);

  Label2 = MakeLabel(this, "Label2", QStringLiteral("Protection has been enabled! "), {152, 32, 260, 20});
  Label2->setFont(ClassicFont(16, true));
  SetTextColour(Label2, kBlue);

  Label1 = MakeLabel(this, "Label1",
                     QStringLiteral("CPU Temperature is too high! Please check CPU fan and System fan in this system."),
                     {152, 64, 257, 65});
  Label1->setWordWrap(true);
  Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label1->setFont(ClassicFont(13, true));
  SetTextColour(Label1, kRed);

  Button1 = MakeButton(this, "Button1", QStringLiteral("&OK"), {168, 152, 97, 41});
  connect(Button1, &QPushButton::clicked, this, &TFormTooHighCpuTemp::Button1Click);
  MakeAlertAccessible(this);
}

void TFormTooHighCpuTemp::ShowWarning() {
  // Centres only a hidden window, so a warning the user has moved stays put when the event
  // repeats; it is still raised and activated.
  if (!isVisible()) {
    CentreOn(this, mainWindow_);
    show();
  }
  raise();
  activateWindow();
}

void TFormTooHighCpuTemp::keyPressEvent(QKeyEvent* event) {
  // Escape counts only without modifiers; Shift+Escape, for example, goes to the base class.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    Button1Click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TFormTooHighCpuTemp::showEvent(QShowEvent* event) {
  // A null pixmap means not drawn yet, so later shows reuse the picture.
  if (Image1->pixmap().isNull()) Image1->setPixmap(DrawWarningPicture(kPictureSide));
  QWidget::showEvent(event);
}

void TFormTooHighCpuTemp::Button1Click() { close(); }

}  // namespace corvane::ui
