/*
 * Draws the recorded samples as three stacked plots over one time axis, in a window where radio
 * buttons choose the span. On each paint the plot ends its time window at the newest sample, finds
 * the first sample inside it, sizes the value ranges, then has a short-lived painter lay down
 * shading, panes and time labels in that order. A new sample, a new span or new channel labels
 * only request a repaint, and also renew a text version of the plot for screen readers. Positions
 * are worked out again on every paint and none are kept.
 */
#include "ui/THistoryWindow.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "ui/ClassicLook.h"

namespace corvane::ui {
namespace {

constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;
constexpr int kLeftMargin = 48;   // room for the value labels
constexpr int kRightMargin = 12;
constexpr int kTopMargin = 4;
constexpr int kBottomMargin = 18; // room for the time labels
constexpr int kPaneGap = 22;      // room for a pane's title
constexpr std::int64_t kMsPerMinute = 60 * 1000;
// Samples further apart than this (a calibration paused the sampling) are not joined.
constexpr std::int64_t kGapMs = 10 * 1000;

const QColor kCpuLine{0xC0, 0x00, 0x00};
const QColor kSysLine{0x00, 0x60, 0xC0};
const QColor kLoadLine{0x00, 0x80, 0x00};
const QColor kMaxTempLine{0xE0, 0x80, 0x00};
const QColor kDeadlineLine{0xC0, 0x00, 0x00};
// The fourth number is the alpha, 0x90 of 0xFF: the white ground shows through, and a period with
// both protections on mixes the two colours.
const QColor kFansFullShade{0xFF, 0xD8, 0x90, 0x90};
const QColor kDeadlineShade{0xFF, 0x90, 0x90, 0x90};
const QColor kGrid{0xD8, 0xD8, 0xD8};

// A value range rounded out to whole steps.
struct Range {
  double low;
  double high;
};

// Y() divides by high - low, so the range must never be empty. With step 10, 43..72 becomes
// 40..80, while 50..50 would stay empty and is widened to 50..60.
Range RoundOut(double low, double high, double step) {
  Range r{std::floor(low / step) * step, std::ceil(high / step) * step};
  if (r.high <= r.low) r.high = r.low + step;
  return r;
}

// One series: how a sample gives its value (none: not plotted there).
struct Series {
  QString name;
  QColor colour;
  // Returning none breaks the curve at that sample instead of drawing it as zero.
  std::function<std::optional<double>(const HistorySample&)> value;
};

struct Pane {
  QString title;
  Range range;
  // In the units of the range. The range should begin and end on a multiple of it, so that grid
  // lines fall on both edges of the pane.
  double gridStep;
  std::vector<Series> series;
  struct Limit {
    double value;
    QColor colour;
    QString name;
  };
  std::vector<Limit> limits;  // dashed horizontal lines, named at their right end
};

// Lives for one paint and holds references to the caller's QPainter and history. Shades, curves
// and time labels all take their x from the same start, end and area, which keeps them lined up
// across the panes.
class Painter {
 public:
  Painter(QPainter& p, const SampleHistory& history, std::size_t first, std::int64_t startMs, std::int64_t endMs,
          QRect area)
      : p_(p), history_(history), first_(first), startMs_(startMs), endMs_(endMs), area_(area) {}

  // Linear from startMs_ at the left edge to endMs_ at left + width; the two times must differ. In
  // an area 580 wide starting at 48, with a 15 minute span, a sample 5 minutes before the end lies
  // at 48 + 580 * 10 / 15, about 435.
  double X(std::int64_t clockMs) const {
    return area_.left() + static_cast<double>(clockMs - startMs_) * area_.width() / static_cast<double>(endMs_ - startMs_);
  }

  // The periods a protection was on, shaded over the whole height.
  void Shade(bool HistorySample::*flag, const QColor& colour) {
    // Start of the period now open, if one is. A period that began before the time window is
    // picked up at the first sample inside it.
    std::optional<std::int64_t> from;
    for (std::size_t i = first_; i < history_.Size(); ++i) {
      const HistorySample& s = history_.At(i);
      if (s.*flag && !from) from = s.clockMs;
      if (!(s.*flag) && from) {
        // The period runs up to the first sample without the flag, so no strip is left bare
        // between the two samples.
        Fill(*from, s.clockMs, colour);
        from.reset();
      }
    }
    // Still on at the last sample: no later sample ends the period, so it is closed at the newest
    // one.
    if (from) Fill(*from, history_.Newest().clockMs, colour);
  }

  void DrawPane(const Pane& pane, QRect box) {
    p_.setPen(kGrid);
    // The small allowance keeps the top grid line when repeated addition ends a hair above
    // range.high.
    for (double v = pane.range.low; v <= pane.range.high + 1e-9; v += pane.gridStep) {
      const double y = Y(v, pane.range, box);
      p_.drawLine(QPointF(box.left(), y), QPointF(box.right(), y));
      p_.setPen(kBlack);
      // The label lies in the margin left of the box, which is why grid and labels are drawn
      // before the clip is set.
      p_.drawText(QRectF(0, y - 7, kLeftMargin - 4, 14), Qt::AlignRight | Qt::AlignVCenter, QString::number(v));
      p_.setPen(kGrid);
    }
    for (const Pane::Limit& limit : pane.limits) {
      p_.setPen(QPen(limit.colour, 1, Qt::DashLine));
      const double y = Y(limit.value, pane.range, box);
      p_.drawLine(QPointF(box.left(), y), QPointF(box.right(), y));
      p_.setPen(limit.colour);
      const QString text = QStringLiteral("%1 %2").arg(limit.name).arg(limit.value);
      p_.drawText(QRectF(box.left(), y - 14, box.width() - 4, 13), Qt::AlignRight | Qt::AlignBottom, text);
    }
    p_.save();
    // Clip and antialiasing apply to the curves alone; the restore below drops both, so the frame
    // and the title above the box are drawn in full.
    p_.setClipRect(box);
    p_.setRenderHint(QPainter::Antialiasing, true);
    for (const Series& series : pane.series) DrawSeries(series, pane.range, box);
    p_.restore();
    p_.setPen(kDarkShadow);
    p_.drawRect(box);
    DrawTitle(pane, box);
  }

  void DrawTimeAxis(int spanMinutes) {
    // Keeps the labels few enough not to crowd: 6 for 5 minutes, 6 for 15 (0, 3 ... 15) and 7 for
    // 60.
    const int step = spanMinutes <= 5 ? 1 : spanMinutes <= 15 ? 3 : 10;
    p_.setPen(kBlack);
    for (int m = 0; m <= spanMinutes; m += step) {
      const double x = X(endMs_ - m * kMsPerMinute);
      const QString text = m == 0 ? QStringLiteral("now") : QStringLiteral("-%1 min").arg(m);
      p_.drawText(QRectF(x - 30, area_.bottom() + 2, 60, kBottomMargin - 2), Qt::AlignHCenter | Qt::AlignTop, text);
    }
  }

 private:
  // Pixel y grows downwards, so the value's share of the range is taken off the bottom edge: 60 in
  // a range of 40..80 lands half the box height above it.
  static double Y(double value, Range range, QRect box) {
    return box.bottom() - (value - range.low) * box.height() / (range.high - range.low);
  }

  void Fill(std::int64_t fromMs, std::int64_t toMs, const QColor& colour) {
    // Keeps shading out of the value labels' margin. The minimum width of one pixel below keeps a
    // period visible when it starts and ends at the same sample, as when a protection has only
    // just come on.
    const double left = std::max<double>(X(fromMs), area_.left());
    p_.fillRect(QRectF(left, area_.top(), std::max(1.0, X(toMs) - left), area_.height()), colour);
  }

  // Builds one path for the whole series. A line is drawn only from a directly preceding sample
  // that had a value and is at most kGapMs older; otherwise the path starts afresh, leaving a
  // visible break. Samples exactly 10 seconds apart are still joined.
  void DrawSeries(const Series& series, Range range, QRect box) {
    QPainterPath path;
    bool joined = false;
    std::int64_t lastMs = 0;
    for (std::size_t i = first_; i < history_.Size(); ++i) {
      const HistorySample& s = history_.At(i);
      const std::optional<double> v = series.value(s);
      // Without a value the y is a mere filler: neither branch below uses the point then.
      const QPointF point(X(s.clockMs), v ? Y(*v, range, box) : 0.0);
      if (v && joined && s.clockMs - lastMs <= kGapMs)
        path.lineTo(point);
      else if (v)
        path.moveTo(point);
      joined = v.has_value();
      lastMs = s.clockMs;
    }
    p_.setPen(QPen(series.colour, 1.5));
    p_.drawPath(path);
  }

  void DrawTitle(const Pane& pane, QRect box) {
    QFont bold = p_.font();
    bold.setBold(true);
    p_.save();
    p_.setFont(bold);
    p_.setPen(kBlack);
    const int y = box.top() - kPaneGap + 4;
    p_.drawText(QPoint(box.left(), y + 11), pane.title);
    // Measured while the bold font is still set, since the title is wider in bold; the restore
    // then returns to the regular font for the legend.
    int x = box.left() + p_.fontMetrics().horizontalAdvance(pane.title) + 16;
    p_.restore();
    for (const Series& series : pane.series) {
      p_.setPen(QPen(series.colour, 2));
      p_.drawLine(x, y + 7, x + 16, y + 7);
      p_.setPen(kBlack);
      p_.drawText(QPoint(x + 20, y + 11), series.name);
      // 20 pixels for the colour stroke and its gap, the name's width, and 8 pixels before the
      // next entry.
      x += 28 + p_.fontMetrics().horizontalAdvance(series.name);
    }
  }

  QPainter& p_;
  const SampleHistory& history_;
  std::size_t first_;
  std::int64_t startMs_;
  std::int64_t endMs_;
  QRect area_;
};

QString Named(const char* name, const std::optional<ChannelLabel>& label) {
  return QString::fromStdString(WithLabel(name, label));
}

// These four give a value for every sample, so their curves break only at time gaps.
std::optional<double> Temperature(const HistorySample& s) { return s.cpuTempC; }
std::optional<double> CpuFan(const HistorySample& s) { return s.cpuFanRpm; }
std::optional<double> SysFan(const HistorySample& s) { return s.sysFanRpm; }
std::optional<double> Load(const HistorySample& s) { return s.cpuUsagePercent; }

}  // namespace

HistoryPlot::HistoryPlot(const SampleHistory& history, HistoryLimits limits, QWidget* parent)
    : QWidget(parent), history_(history), limits_(limits) {
  setObjectName(QStringLiteral("Plot"));
  // paintEvent fills the whole widget with white itself.
  setAutoFillBackground(false);
}

// The span must be above zero, because the time scale divides by it.
void HistoryPlot::SetSpanMinutes(int minutes) {
  spanMinutes_ = minutes;
  update();
}

void HistoryPlot::SetChannelLabels(const ChannelLabels& labels) {
  labels_ = labels;
  update();
}

void HistoryPlot::paintEvent(QPaintEvent* /*event*/) {
  QPainter p(this);
  p.fillRect(rect(), kWhite);
  p.setFont(ClassicFont());
  const QRect area(kLeftMargin, kTopMargin, width() - kLeftMargin - kRightMargin,
                   height() - kTopMargin - kBottomMargin);
  // Has to come before Newest() is asked for. A height of 66 or less would be used up by the three
  // panes' titles.
  if (history_.Empty() || area.width() <= 0 || area.height() <= 3 * kPaneGap) {
    p.setPen(kBlack);
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("No samples yet"));
    return;
  }
  // The right edge, labelled "now", is the newest sample's time and not the current clock, so the
  // picture stands still while sampling pauses.
  const std::int64_t endMs = history_.Newest().clockMs;
  const std::int64_t startMs = endMs - spanMinutes_ * kMsPerMinute;
  const std::size_t first = history_.FirstAtOrAfter(startMs);

  // Starting from the limits keeps their lines in view when the samples are far below. With limits
  // of 60 and 70 and samples of 38..45, the range is 36..72 and rounds out to 30..80.
  double tLow = limits_.maxCpuTemp, tHigh = std::max(limits_.maxCpuTemp, limits_.deadlineTemp);
  // With the 5 % headroom below, this floor makes the axis reach at least 2000 RPM: 1050 rounds up
  // to 2000. A peak of 1950 gives 2047.5 and so 3000.
  double rpmHigh = 1000.0;
  for (std::size_t i = first; i < history_.Size(); ++i) {
    const HistorySample& s = history_.At(i);
    tLow = std::min<double>(tLow, s.cpuTempC);
    tHigh = std::max<double>(tHigh, s.cpuTempC);
    rpmHigh = std::max<double>(rpmHigh, std::max(s.cpuFanRpm, s.sysFanRpm));
  }
  const std::vector<Pane> panes = {
      {QStringLiteral("CPU temperature (C)"),
       RoundOut(tLow - 2.0, tHigh + 2.0, 10.0),
       10.0,
       {{Named("CPU", labels_.cpuTemp), kCpuLine, Temperature}},
       {{limits_.maxCpuTemp, kMaxTempLine, QStringLiteral("MaxCpuTemp")},
        {limits_.deadlineTemp, kDeadlineLine, QStringLiteral("DeadlineTemp")}}},
      {QStringLiteral("Fan speeds (RPM)"),
       RoundOut(0.0, rpmHigh * 1.05, 1000.0),
       1000.0,
       {{Named("CPU fan", labels_.cpuFan), kCpuLine, CpuFan}, {Named("System fan", labels_.sysFan), kSysLine, SysFan}},
       {}},
      {QStringLiteral("CPU load (%)"), {0.0, 100.0}, 50.0, {{QStringLiteral("Load"), kLoadLine, Load}}, {}},
  };

  Painter painter(p, history_, first, startMs, endMs, area);
  // Shading goes first, so that grid, limits and curves are drawn over it.
  painter.Shade(&HistorySample::fansFullActive, kFansFullShade);
  painter.Shade(&HistorySample::deadlineActive, kDeadlineShade);
  // Whole pixels only: a plot 480 high has an area of 458, so each pane gets 152, of which 130 are
  // left under the title, and 2 pixels stay spare at the bottom.
  const int paneHeight = area.height() / static_cast<int>(panes.size());
  for (std::size_t i = 0; i < panes.size(); ++i) {
    const int top = area.top() + static_cast<int>(i) * paneHeight + kPaneGap;
    painter.DrawPane(panes[i], QRect(area.left(), top, area.width(), paneHeight - kPaneGap));
  }
  painter.DrawTimeAxis(spanMinutes_);
}

// Qt::Window makes this a window of its own even with a parent, which still destroys it.
THistoryWindow::THistoryWindow(const SampleHistory& history, HistoryLimits limits, QWidget* parent)
    : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("THistoryWindow"));
  setWindowTitle(QStringLiteral("History"));
  setFont(ClassicFont());
  resize(kDefaultWidth, kDefaultHeight);

  auto* layout = new QVBoxLayout(this);
  auto* spans = new QHBoxLayout();
  Spans = new QButtonGroup(this);
  // Paired with kSpans by position, so both must keep the same length and order.
  QRadioButton** buttons[] = {&RadioSpan5, &RadioSpan15, &RadioSpan60};
  for (std::size_t i = 0; i < std::size(kSpans); ++i) {
    auto* button = new QRadioButton(QStringLiteral("%1 min").arg(kSpans[i]), this);
    button->setObjectName(QStringLiteral("RadioSpan%1").arg(kSpans[i]));
    // The button's id is its span in minutes, so idClicked can hand it straight to SetSpanMinutes.
    Spans->addButton(button, kSpans[i]);
    spans->addWidget(button);
    *buttons[i] = button;
  }
  spans->addStretch();
  layout->addLayout(spans);
  Plot = new HistoryPlot(history, limits, this);
  Plot->setAccessibleName(QStringLiteral("History plots: CPU temperature, fan speeds, CPU load"));
  layout->addWidget(Plot, 1);
  connect(Spans, &QButtonGroup::idClicked, this, &THistoryWindow::SetSpanMinutes);
  // Comes last because it uses both Spans and Plot; it also checks the matching button and sets
  // the first accessible description.
  SetSpanMinutes(15);
}

// The description is renewed even while the window is hidden; repainting can wait, as showing the
// window paints it anyway.
void THistoryWindow::SampleAdded() {
  Plot->setAccessibleDescription(Plot->TextAlternative());
  if (isVisible()) Plot->update();
}

void THistoryWindow::SetChannelLabels(const ChannelLabels& labels) {
  Plot->SetChannelLabels(labels);
  Plot->setAccessibleDescription(Plot->TextAlternative());
}

void THistoryWindow::SetSpanMinutes(int minutes) {
  // setChecked does not emit idClicked, so this does not call itself again. A span without a
  // button leaves the buttons as they are but is still applied to the plot.
  if (QAbstractButton* button = Spans->button(minutes)) button->setChecked(true);
  Plot->SetSpanMinutes(minutes);
  // After the plot has its new span, since the text names it.
  Plot->setAccessibleDescription(Plot->TextAlternative());
}

QString HistoryPlot::TextAlternative() const {
  QString text = QStringLiteral("The last %1 minutes. ").arg(spanMinutes_);
  if (history_.Size() == 0) {
    text += QStringLiteral("No samples yet. ");
  } else {
    const HistorySample& s = history_.Newest();
    text += QStringLiteral("Latest: %1 %2 \u00B0C, %3 %4 RPM, %5 %6 RPM, CPU load %7 %. ")
                .arg(Named("CPU temperature", labels_.cpuTemp), QString::number(double{s.cpuTempC}, 'f', 1),
                     Named("CPU fan", labels_.cpuFan), QString::number(s.cpuFanRpm),
                     Named("system fan", labels_.sysFan), QString::number(s.sysFanRpm),
                     QString::number(s.cpuUsagePercent));
  }
  return text + QStringLiteral("Limits: MaxCpuTemp %1 \u00B0C (fans at full), "
                               "DeadlineTemp %2 \u00B0C (deadline protection).")
                    .arg(limits_.maxCpuTemp)
                    .arg(limits_.deadlineTemp);
}

}  // namespace corvane::ui
