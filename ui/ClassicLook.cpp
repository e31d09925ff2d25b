#include "ui/ClassicLook.h"

#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QWidget>

namespace corvane::ui {
namespace {

// Faces tried in order; the metric twins of the Windows faces come first.
const QStringList& SansFamilies() {
  static const QStringList families{"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans",
                                    "Nimbus Sans",   "Arial",                "Helvetica",
                                    "DejaVu Sans",   "Sans Serif"};
  return families;
}

const QStringList& ArialFamilies() {
  static const QStringList families{"Arial", "Liberation Sans", "Nimbus Sans", "Helvetica",
                                    "DejaVu Sans", "Sans Serif"};
  return families;
}

// The first face of `families` this machine has, looked up once per list in
// the installed families: a face list left to the font engine, or a
// hasFamily() query, has the font configuration substitute every missing face.
QString InstalledFamily(const QStringList& families) {
  const QStringList installed = QFontDatabase::families();
  for (const QString& family : families)
    if (installed.contains(family, Qt::CaseInsensitive)) return family;
  return families.back();
}

QFont MakeFont(const QString& family, int pixelSize, bool bold) {
  QFont font(family);
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

}  // namespace

QFont ClassicFont(int pixelSize, bool bold) {
  static const QString family = InstalledFamily(SansFamilies());
  return MakeFont(family, pixelSize, bold);
}

QFont ArialFont(int pixelSize, bool bold) {
  static const QString family = InstalledFamily(ArialFamilies());
  return MakeFont(family, pixelSize, bold);
}

void Paint(QWidget* widget, const QColor& background, const QColor& text) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, background);
  palette.setColor(QPalette::WindowText, text);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

void SetTextColour(QWidget* widget, const QColor& text) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Text, text);
  widget->setPalette(palette);
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(geometry);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return label;
}

QLabel* MakePanel(QWidget* parent, const char* name, const QRect& geometry, const QColor& background,
                  const QColor& text, const QFont& font) {
  auto* panel = new QLabel(parent);
  panel->setObjectName(QString::fromLatin1(name));
  panel->setGeometry(geometry);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setLineWidth(1);
  panel->setAlignment(Qt::AlignCenter);
  panel->setFont(font);
  Paint(panel, background, text);
  return panel;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(geometry);
  return button;
}

void CentreOn(QWidget* window, const QWidget* on) {
  QRect area;
  if (on != nullptr) {
    const QWidget* top = on->window();
    area = QRect(top->mapToGlobal(QPoint(0, 0)), top->size());
  } else if (const QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr) {
    area = screen->availableGeometry();
  } else {
    return;
  }
  const QSize size = window->size();
  window->setGeometry(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2,
                      size.width(), size.height());
}

}  // namespace corvane::ui
