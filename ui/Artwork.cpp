#include "ui/Artwork.h"

#include <QApplication>
#include <QCoreApplication>
#include <QIconEngine>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <QStyle>
#include <QStyleOption>
#include <QtMath>
#include <array>
#include <optional>
#include <thread>

#include "ui/ClassicLook.h"

namespace corvane::ui {
namespace {

QPointF Polar(QPointF centre, qreal radius, qreal degrees) {
  const qreal angle = qDegreesToRadians(degrees);
  return centre + QPointF(radius * qCos(angle), radius * qSin(angle));
}

// Five swept blades around a hub; `turn` rotates the whole rotor.
void DrawRotor(QPainter& painter, QPointF centre, qreal radius, const QColor& blade, qreal turn) {
  constexpr int kBlades = 5;
  const qreal hub = radius * 0.28;
  QPainterPath blades;
  for (int i = 0; i < kBlades; ++i) {
    const qreal a = turn + i * (360.0 / kBlades);
    blades.moveTo(Polar(centre, hub * 0.9, a));
    blades.cubicTo(Polar(centre, radius * 0.5, a), Polar(centre, radius * 0.85, a + 15),
                   Polar(centre, radius, a + 35));
    blades.quadTo(Polar(centre, radius * 1.02, a + 50), Polar(centre, radius * 0.92, a + 62));
    blades.cubicTo(Polar(centre, radius * 0.65, a + 55), Polar(centre, radius * 0.4, a + 45),
                   Polar(centre, hub * 0.9, a + 40));
    blades.closeSubpath();
  }
  painter.setPen(QPen(blade.darker(140), qMax(1.0, radius / 40)));
  painter.setBrush(blade);
  painter.drawPath(blades);

  QRadialGradient cap(centre - QPointF(hub * 0.35, hub * 0.35), hub * 1.3);
  cap.setColorAt(0.0, QColor(0xEC, 0xEF, 0xF1));
  cap.setColorAt(1.0, QColor(0x45, 0x5A, 0x64));
  painter.setPen(QPen(QColor(0x26, 0x32, 0x38), qMax(1.0, radius / 40)));
  painter.setBrush(cap);
  painter.drawEllipse(centre, hub, hub);
}

// Emblems of the mode faces, drawn in white around `c` within radius `r`.
void DrawNormalEmblem(QPainter& painter, QPointF c, qreal r) {
  painter.setPen(QPen(QColor(255, 255, 255, 200), 2.5));
  painter.setBrush(QColor(255, 255, 255, 40));
  painter.drawEllipse(c, r, r);
  DrawRotor(painter, c, r * 0.9, QColor(0xF5, 0xF9, 0xFF), -90);
}

void DrawQuietEmblem(QPainter& painter, QPointF c, qreal r) {
  QPainterPath moon;
  moon.addEllipse(c + QPointF(-r * 0.25, 0), r * 0.85, r * 0.85);
  QPainterPath bite;
  bite.addEllipse(c + QPointF(r * 0.15, -r * 0.3), r * 0.7, r * 0.7);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xFF, 0xF8, 0xE1));
  painter.drawPath(moon.subtracted(bite));

  QFont font = ArialFont(static_cast<int>(r * 0.55), true);
  painter.setPen(QColor(255, 255, 255, 230));
  const std::array<qreal, 3> scale{1.0, 0.8, 0.62};
  for (std::size_t i = 0; i < scale.size(); ++i) {
    font.setPixelSize(qMax(6, static_cast<int>(r * 0.55 * scale[i])));
    painter.setFont(font);
    const qreal step = static_cast<qreal>(i);
    painter.drawText(c + QPointF(r * (0.55 + 0.32 * step), -r * (0.05 + 0.38 * step)), QStringLiteral("z"));
  }
}

void DrawFuzzyEmblem(QPainter& painter, QPointF c, qreal r) {
  // The two levels and the smooth path the fans take between them.
  const qreal left = c.x() - r * 1.6;
  const qreal right = c.x() + r * 1.6;
  const qreal low = c.y() + r * 0.55;
  const qreal high = c.y() - r * 0.55;
  painter.setPen(QPen(QColor(255, 255, 255, 110), 1.5, Qt::DashLine));
  painter.drawLine(QPointF(left, low), QPointF(right, low));
  painter.drawLine(QPointF(left, high), QPointF(right, high));

  QPainterPath wave;
  const qreal span = (right - left) / 4;
  wave.moveTo(left, low);
  for (int i = 0; i < 4; ++i) {
    const qreal x0 = left + span * i;
    const qreal from = (i % 2 == 0) ? low : high;
    const qreal to = (i % 2 == 0) ? high : low;
    wave.cubicTo(QPointF(x0 + span * 0.5, from), QPointF(x0 + span * 0.5, to), QPointF(x0 + span, to));
  }
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPath(wave);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xFF, 0xEB, 0x3B));
  for (int i = 0; i <= 4; ++i) {
    painter.drawEllipse(QPointF(left + span * i, (i % 2 == 0) ? low : high), 3.5, 3.5);
  }
}

struct ModeFace {
  const char* name;
  QColor top;
  QColor bottom;
  void (*emblem)(QPainter&, QPointF, qreal);
};

const ModeFace& Face(ModePicture picture) {
  static const std::array<ModeFace, kModePictureCount> faces{{
      {"NORMAL", QColor(0x64, 0xB5, 0xF6), QColor(0x0D, 0x47, 0xA1), DrawNormalEmblem},
      {"QUIET", QColor(0x80, 0xCB, 0xC4), QColor(0x00, 0x4D, 0x40), DrawQuietEmblem},
      {"FUZZY", QColor(0xFF, 0xB7, 0x4D), QColor(0xBF, 0x36, 0x0C), DrawFuzzyEmblem},
  }};
  return faces[static_cast<std::size_t>(picture)];
}

void DrawCaption(QPainter& painter, const QRectF& box, const QString& text) {
  painter.setFont(ArialFont(22, true));
  painter.setPen(QColor(0, 0, 0, 110));
  painter.drawText(box.translated(1.5, 1.5), Qt::AlignCenter, text);
  painter.setPen(Qt::white);
  painter.drawText(box, Qt::AlignCenter, text);
}

// Pictures are painted into an image of the raster pixmaps' own format, so that
// making the pixmap copies no pixels through a format conversion.
QImage BlankImage(QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

QImage DrawBrightFace(const ModeFace& face) {
  QImage image = BlankImage(kModePictureSize);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);

  const QRectF card = QRectF(image.rect()).adjusted(1, 1, -1, -1);
  QLinearGradient fill(card.topLeft(), card.bottomLeft());
  fill.setColorAt(0.0, face.top);
  fill.setColorAt(1.0, face.bottom);
  painter.setPen(QPen(face.bottom.darker(150), 1.5));
  painter.setBrush(fill);
  painter.drawRoundedRect(card, 10, 10);

  // Gloss over the upper half.
  QPainterPath gloss;
  gloss.addRoundedRect(card.adjusted(3, 3, -3, -card.height() * 0.52), 8, 8);
  QLinearGradient shine(card.topLeft(), QPointF(card.left(), card.top() + card.height() * 0.5));
  shine.setColorAt(0.0, QColor(255, 255, 255, 120));
  shine.setColorAt(1.0, QColor(255, 255, 255, 10));
  painter.setPen(Qt::NoPen);
  painter.setBrush(shine);
  painter.drawPath(gloss);

  face.emblem(painter, QPointF(card.center().x(), 40), 26);
  DrawCaption(painter, QRectF(card.left(), 72, card.width(), 32), QString::fromLatin1(face.name));
  painter.end();
  return image;
}

// The face of a marked button: greyed and dimmed so that the unmarked one
// stands out. Grey level 60 + 3/5 of the pixel's grey, a touch bluer, worked
// on the premultiplied pixels (the grey of a premultiplied pixel is its
// alpha share of the plain pixel's grey).
QImage Subdue(QImage image) {
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int alpha = qAlpha(line[x]);
      if (alpha == 0) continue;
      const int level = (60 * alpha + 127) / 255 + qGray(line[x]) * 3 / 5;
      const int blue = qMin(alpha, level + (8 * alpha + 127) / 255);
      line[x] = qRgba(level, level, blue, alpha);
    }
  }
  return image;
}

// Both faces of one mode button.
struct ModeFaces {
  QImage bright;
  QImage marked;
};

ModeFaces DrawModeFaces(ModePicture picture) {
  QImage bright = DrawBrightFace(Face(picture));
  QImage marked = Subdue(bright);
  return {std::move(bright), std::move(marked)};
}

}  // namespace

QPixmap DrawModePicture(ModePicture picture, bool marked) {
  ModeFaces faces = DrawModeFaces(picture);
  return QPixmap::fromImage(std::move(marked ? faces.marked : faces.bright));
}

namespace {

// The mode faces drawn ahead, on a thread of their own, while the window is
// built: the first face's caption also makes the font database ready there.
class FacePreparer {
 public:
  static FacePreparer& Instance() {
    static FacePreparer preparer;
    return preparer;
  }
  ~FacePreparer() { Finish(); }

  void Start() {
    if (started_) return;
    started_ = true;
    thread_ = std::thread([this] {
      for (int i = 0; i < kModePictureCount; ++i)
        faces_[static_cast<std::size_t>(i)] = DrawModeFaces(static_cast<ModePicture>(i));
    });
  }

  void Finish() {
    if (thread_.joinable()) thread_.join();
  }

  // Waits for the drawing to end; none when none was started.
  std::optional<ModeFaces> Take(ModePicture picture) {
    if (!started_) return std::nullopt;
    Finish();
    return faces_[static_cast<std::size_t>(picture)];
  }

 private:
  bool started_ = false;
  std::thread thread_;
  std::array<ModeFaces, kModePictureCount> faces_;
};

// A mode face drawn the first time the button asks for it (or taken from the
// faces drawn ahead), so that a program started in the tray draws no faces
// (and loads no fonts) until it is shown.
class ModeIconEngine final : public QIconEngine {
 public:
  explicit ModeIconEngine(ModePicture picture) : picture_(picture) {}

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    if (bright_.isNull()) {
      std::optional<ModeFaces> faces = FacePreparer::Instance().Take(picture_);
      if (!faces) faces = DrawModeFaces(picture_);
      marked_ = QPixmap::fromImage(std::move(faces->marked));
      bright_ = QPixmap::fromImage(std::move(faces->bright));
    }
    QPixmap face = state == QIcon::On ? marked_ : bright_;
    if (face.size() != size && !size.isEmpty())
      face = face.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (mode == QIcon::Disabled) {
      QStyleOption option;
      option.palette = QApplication::palette();
      face = QApplication::style()->generatedIconPixmap(mode, face, &option);
    }
    return face;
  }

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
  }

  // Never larger than the face; a smaller box gets the face scaled down into it.
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    if (kModePictureSize.boundedTo(size) == kModePictureSize) return kModePictureSize;
    return kModePictureSize.scaled(size, Qt::KeepAspectRatio);
  }

  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {kModePictureSize}; }

  QIconEngine* clone() const override { return new ModeIconEngine(*this); }

 private:
  ModePicture picture_;
  QPixmap bright_;
  QPixmap marked_;
};

}  // namespace

ModeFacesAhead::ModeFacesAhead(bool windowShown) {
  if (windowShown) FacePreparer::Instance().Start();
}

ModeFacesAhead::~ModeFacesAhead() { FacePreparer::Instance().Finish(); }

QIcon ModeIcon(ModePicture picture) { return QIcon(new ModeIconEngine(picture)); }

QPixmap DrawAppIconPixmap(int side) {
  QImage image = BlankImage({side, side});
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal s = side;
  const QRectF housing(s * 0.03, s * 0.03, s * 0.94, s * 0.94);

  QLinearGradient frame(housing.topLeft(), housing.bottomRight());
  frame.setColorAt(0.0, QColor(0x78, 0x90, 0x9C));
  frame.setColorAt(1.0, QColor(0x26, 0x32, 0x38));
  painter.setPen(QPen(QColor(0x1C, 0x25, 0x29), qMax(1.0, s / 48)));
  painter.setBrush(frame);
  painter.drawRoundedRect(housing, s * 0.16, s * 0.16);

  const QPointF centre = housing.center();
  const qreal bore = s * 0.42;
  QRadialGradient opening(centre, bore);
  opening.setColorAt(0.0, QColor(0x1A, 0x23, 0x7E));
  opening.setColorAt(1.0, QColor(0x0B, 0x10, 0x3A));
  painter.setBrush(opening);
  painter.drawEllipse(centre, bore, bore);

  if (side >= 32) {  // mounting screws only where they show
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xCF, 0xD8, 0xDC));
    const qreal inset = s * 0.13;
    const qreal screw = s * 0.035;
    for (const QPointF corner : {housing.topLeft() + QPointF(inset, inset),
                                 housing.topRight() + QPointF(-inset, inset),
                                 housing.bottomLeft() + QPointF(inset, -inset),
                                 housing.bottomRight() + QPointF(-inset, -inset)}) {
      painter.drawEllipse(corner, screw, screw);
    }
  }
  DrawRotor(painter, centre, bore * 0.95, QColor(0x42, 0xA5, 0xF5), -80);
  painter.end();
  return QPixmap::fromImage(std::move(image));
}

// Drawn once and shared by every window and the tray; let go with the
// application object, before the pixmaps' graphics system is.
const QIcon& AppIcon() {
  static QIcon* icon = nullptr;
  if (icon == nullptr) {
    icon = new QIcon;
    // Window managers and trays show it at 16 to 64 pixels; every size drawn
    // here travels to the X server with the window.
    for (const int side : {16, 24, 32, 48, 64}) icon->addPixmap(DrawAppIconPixmap(side));
    qAddPostRoutine([] {
      delete icon;
      icon = nullptr;
    });
  }
  return *icon;
}

QPixmap DrawWarningPicture(int side) {
  QImage image = BlankImage({side, side});
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal s = side;

  QPainterPath sign;
  const qreal inset = s * 0.05;
  sign.moveTo(s / 2, inset);
  sign.lineTo(s - inset, s * 0.9);
  sign.lineTo(inset, s * 0.9);
  sign.closeSubpath();
  QLinearGradient amber(0, 0, 0, s);
  amber.setColorAt(0.0, QColor(0xFF, 0xEE, 0x58));
  amber.setColorAt(1.0, QColor(0xFF, 0xA0, 0x00));
  painter.setPen(QPen(QColor(0x5D, 0x40, 0x37), s * 0.05, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(amber);
  painter.drawPath(sign);

  // Exclamation mark.
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x21, 0x21, 0x21));
  QPainterPath bar;
  bar.moveTo(s * 0.455, s * 0.30);
  bar.lineTo(s * 0.545, s * 0.30);
  bar.lineTo(s * 0.525, s * 0.64);
  bar.lineTo(s * 0.475, s * 0.64);
  bar.closeSubpath();
  painter.drawPath(bar);
  painter.drawEllipse(QPointF(s * 0.5, s * 0.75), s * 0.05, s * 0.05);

  // A hot thermometer beside the mark.
  const QPointF bulb(s * 0.74, s * 0.72);
  painter.setPen(QPen(QColor(0x42, 0x42, 0x42), s * 0.015));
  painter.setBrush(Qt::white);
  painter.drawRoundedRect(QRectF(bulb.x() - s * 0.035, s * 0.40, s * 0.07, s * 0.30), s * 0.035, s * 0.035);
  painter.setBrush(QColor(0xE5, 0x39, 0x35));
  painter.drawEllipse(bulb, s * 0.065, s * 0.065);
  painter.setPen(Qt::NoPen);
  painter.drawRect(QRectF(bulb.x() - s * 0.018, s * 0.45, s * 0.036, s * 0.25));
  painter.end();
  return QPixmap::fromImage(std::move(image));
}

}  // namespace corvane::ui
