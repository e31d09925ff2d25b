#include "ui/ClassicLook.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QWidget>
#include <mutex>
#include <optional>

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

// The first face of `families` this machine has, looked up in the installed
// families: a face list left to the font engine, or a hasFamily() query, has
// the font configuration substitute every missing face, for every font made.
QString InstalledFamily(const QStringList& families, const QStringList& installed) {
  for (const QString& family : families)
    if (installed.contains(family, Qt::CaseInsensitive)) return family;
  return families.back();
}

// The installed face of each list, once the first window has been shown.
// Fonts are also made on the thread that draws artwork ahead, hence the lock.
struct SettledFaces {
  QString sans;
  QString arial;
};
std::mutex settledMutex;
std::optional<SettledFaces> settled;

SettledFaces SettleFaces() {
  std::lock_guard lock(settledMutex);
  if (!settled) {
    // A family offered by several foundries is listed as "Family [Foundry]".
    QStringList installed = QFontDatabase::families();
    for (QString& family : installed) family = family.section(QStringLiteral(" ["), 0, 0);
    settled = SettledFaces{InstalledFamily(SansFamilies(), installed), InstalledFamily(ArialFamilies(), installed)};
  }
  return *settled;
}

// Until the faces are settled a font names its whole list, which costs nothing
// until it is drawn: a program that starts in the tray never reads the font
// database.
QStringList FacesFor(const QStringList& families, QString SettledFaces::*face) {
  std::lock_guard lock(settledMutex);
  if (!settled) return families;
  return {(*settled).*face};
}

QFont MakeFont(const QStringList& families, int pixelSize, bool bold) {
  QFont font;
  font.setFamilies(families);
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

// Whether `widget` was given a font made from one of the lists.
bool HasListFont(const QWidget* widget) {
  if (!widget->testAttribute(Qt::WA_SetFont)) return false;
  const QStringList families = widget->font().families();
  return families == SansFamilies() || families == ArialFamilies();
}

void SettleFont(QWidget* widget, const SettledFaces& faces) {
  QFont font = widget->font();
  font.setFamilies({font.families() == SansFamilies() ? faces.sans : faces.arial});
  widget->setFont(font);
}

// Settles the fonts of every window as it is shown. A window is polished on
// its first showing, before its layouts measure any text, so that is the time;
// a window polished earlier, while hidden, settles when it is shown.
class FontSettler final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!widget->isWindow()) return false;
    const bool polishedForShowing = event->type() == QEvent::Polish &&
                                    widget->testAttribute(Qt::WA_WState_ExplicitShowHide) &&
                                    widget->testAttribute(Qt::WA_WState_Hidden);
    if (polishedForShowing || event->type() == QEvent::Show) SettleFonts(widget);
    return false;
  }
};

}  // namespace

QFont ClassicFont(int pixelSize, bool bold) {
  return MakeFont(FacesFor(SansFamilies(), &SettledFaces::sans), pixelSize, bold);
}

QFont ArialFont(int pixelSize, bool bold) {
  return MakeFont(FacesFor(ArialFamilies(), &SettledFaces::arial), pixelSize, bold);
}

void SettleFonts(QWidget* window) {
  QList<QWidget*> widgets = window->findChildren<QWidget*>();
  widgets.prepend(window);
  widgets.removeIf([](const QWidget* widget) { return !HasListFont(widget); });
  if (widgets.isEmpty()) return;  // a window of plain fonts (the tray's, a menu) reads no font database
  const SettledFaces faces = SettleFaces();
  for (QWidget* widget : widgets) SettleFont(widget, faces);
}

void SettleFontsOnShow() {
  static QPointer<FontSettler> settler;  // gone with the application object
  if (settler || QCoreApplication::instance() == nullptr) return;
  settler = new FontSettler(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(settler);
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
