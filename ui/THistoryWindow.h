#pragma once
// The History window: the last 5, 15 or 60 minutes of samples as time plots,
// the CPU temperature with the two protection limits, both fan speeds and the
// CPU load, with the periods a protection was on shaded. Made when the user
// first asks for it; it repaints with each new sample while it is shown.

#include <QButtonGroup>
#include <QRadioButton>
#include <QWidget>

#include "engine/ChannelLabels.h"
#include "engine/SampleHistory.h"

namespace corvane::ui {

// The temperatures the protections act at, drawn across the temperature plot.
struct HistoryLimits {
  double maxCpuTemp = 65.0;
  double deadlineTemp = 70.0;
};

// The three plots, drawn with QPainter from the samples of the span shown.
class HistoryPlot : public QWidget {
  Q_OBJECT

 public:
  HistoryPlot(const SampleHistory& history, HistoryLimits limits, QWidget* parent = nullptr);
  void SetSpanMinutes(int minutes);
  int SpanMinutes() const { return spanMinutes_; }
  // The kernel's labels of the channels plotted, after the series' names
  // ("CPU fan (CPUFAN)"); none: the names alone.
  void SetChannelLabels(const ChannelLabels& labels);
  // What the plots show, in words: the span, the latest values and the limits.
  QString TextAlternative() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const SampleHistory& history_;
  HistoryLimits limits_;
  ChannelLabels labels_;
  int spanMinutes_ = 15;
};

class THistoryWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSpans[] = {5, 15, 60};  // minutes

  THistoryWindow(const SampleHistory& history, HistoryLimits limits, QWidget* parent = nullptr);

  // A sample was added to the history: redrawn when shown, nothing otherwise.
  void SampleAdded();
  void SetSpanMinutes(int minutes);
  void SetChannelLabels(const ChannelLabels& labels);

  QRadioButton* RadioSpan5 = nullptr;   // "5 min"
  QRadioButton* RadioSpan15 = nullptr;  // "15 min"
  QRadioButton* RadioSpan60 = nullptr;  // "60 min"
  QButtonGroup* Spans = nullptr;        // ids: the minutes
  HistoryPlot* Plot = nullptr;
};

}  // namespace corvane::ui
