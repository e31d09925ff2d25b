#pragma once
// The look the window and its dialogs were drawn for: the classic desktop
// colour scheme, an 8-point "MS Sans Serif" style font at a fixed pixel size
// (the window does not follow the system font size), and small factories for
// the kinds of control the forms are made of.

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

namespace corvane::ui {

// Classic scheme colours the panels are painted in.
inline const QColor kDesktopColour{0x3A, 0x6E, 0xA5};   // desktop background
inline const QColor kPurple{0x80, 0x00, 0x80};
inline const QColor kMaroon{0x80, 0x00, 0x00};
inline const QColor kMoneyGreen{0xC0, 0xDC, 0xC0};
inline const QColor kDarkShadow{0x40, 0x40, 0x40};      // 3-D dark shadow
inline const QColor kRed{0xFF, 0x00, 0x00};
inline const QColor kBlue{0x00, 0x00, 0xFF};
inline const QColor kWhite{0xFF, 0xFF, 0xFF};
inline const QColor kBlack{0x00, 0x00, 0x00};

// 8 pt at 96 dpi.
inline constexpr int kBasePixelSize = 11;

// A sans-serif face close to "MS Sans Serif", at a fixed pixel size.
QFont ClassicFont(int pixelSize = kBasePixelSize, bool bold = false);
// Arial or its metric twin.
QFont ArialFont(int pixelSize, bool bold);

// Both fonts name their list of faces until the first window is shown; then
// the faces this machine has are looked up once, and SettleFonts() gives every
// font of `window` made from a list the face found. SettleFontsOnShow() has
// this done for each window of the application as it is shown (on a first
// showing, before any of its text is measured).
void SettleFonts(QWidget* window);
void SettleFontsOnShow();

// Fills the widget's background with `background` and draws its text in `text`.
void Paint(QWidget* widget, const QColor& background, const QColor& text);
void SetTextColour(QWidget* widget, const QColor& text);

// A plain caption at `geometry`, vertically centred, left-aligned.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry);
// A sunken panel showing one centred caption in `font`, `text` colour on `background`.
QLabel* MakePanel(QWidget* parent, const char* name, const QRect& geometry, const QColor& background,
                  const QColor& text, const QFont& font);
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, const QRect& geometry);

// Places a top-level window so that its client area is centred on `on`'s
// window, or on the screen's work area when `on` is null.
void CentreOn(QWidget* window, const QWidget* on);

}  // namespace corvane::ui
