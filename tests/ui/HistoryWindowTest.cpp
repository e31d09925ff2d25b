// The History window on its own: the span choice and what the plots show.

#include <gtest/gtest.h>

#include <QImage>
#include <QRadioButton>

#include "ui/THistoryWindow.h"

namespace corvane::ui {
namespace {

// Twenty minutes of samples every 1.5 s; the fans were at full from minute 12
// to minute 14.
SampleHistory TwentyMinutes() {
  SampleHistory history;
  for (int i = 0; i <= 800; ++i) {
    HistorySample s;
    s.clockMs = i * 1500LL;
    s.cpuTempC = 40.0F + static_cast<float>(i % 100) * 0.3F;
    s.cpuFanRpm = 3000;
    s.sysFanRpm = 2000;
    s.cpuUsagePercent = 50;
    s.fansFullActive = s.clockMs >= 12 * 60000 && s.clockMs < 14 * 60000;
    history.Add(s);
  }
  return history;
}

bool White(QRgb pixel) { return pixel == qRgb(255, 255, 255); }

TEST(HistoryWindow, ShowsTheChosenSpanWithTheProtectionShaded) {
  const SampleHistory history = TwentyMinutes();
  THistoryWindow window(history, {65.0, 70.0});
  window.resize(640, 480);
  EXPECT_EQ(window.windowTitle(), "History");
  EXPECT_TRUE(window.RadioSpan15->isChecked());
  EXPECT_EQ(window.Plot->SpanMinutes(), 15);
  window.RadioSpan5->click();
  EXPECT_EQ(window.Plot->SpanMinutes(), 5);
  window.RadioSpan60->click();
  EXPECT_EQ(window.Plot->SpanMinutes(), 60);

  // Over the last 15 minutes (minute 5 to 20) the shading covers minutes 12-14:
  // at a height between the panes, left of it white, inside it coloured.
  window.SetSpanMinutes(15);
  window.show();
  const QImage image = window.Plot->grab().toImage();
  const int left = 48, width = image.width() - 48 - 12;
  auto xAt = [&](double minute) { return left + static_cast<int>((minute - 5.0) / 15.0 * width); };
  const int y = 5;  // above the first pane and its title
  EXPECT_TRUE(White(image.pixel(xAt(10.0), y)));
  EXPECT_FALSE(White(image.pixel(xAt(13.0), y)));
  EXPECT_TRUE(White(image.pixel(xAt(16.0), y)));
}

// For a screen reader the plots are named and described in words: the span,
// the latest sample and the limits.
TEST(HistoryWindow, PlotsHaveATextAlternative) {
  const SampleHistory empty;
  THistoryWindow none(empty, {65.0, 70.0});
  EXPECT_FALSE(none.Plot->accessibleName().isEmpty());
  EXPECT_TRUE(none.Plot->accessibleDescription().contains("No samples yet"));

  SampleHistory history = TwentyMinutes();
  THistoryWindow window(history, {65.0, 70.0});
  HistorySample latest;
  latest.clockMs = 801 * 1500LL;
  latest.cpuTempC = 71.5F;
  latest.cpuFanRpm = 4100;
  latest.sysFanRpm = 3050;
  latest.cpuUsagePercent = 97;
  history.Add(latest);
  window.SampleAdded();
  window.SetSpanMinutes(5);
  EXPECT_EQ(window.Plot->accessibleDescription(),
            QString::fromUtf8("The last 5 minutes. Latest: CPU temperature 71.5 \u00B0C, CPU fan 4100 RPM, system fan "
                              "3050 RPM, CPU load 97 %. Limits: MaxCpuTemp 65 \u00B0C (fans at full), DeadlineTemp 70 "
                              "\u00B0C (deadline protection)."));
}

TEST(HistoryWindow, SaysSoWithoutSamples) {
  const SampleHistory empty;
  THistoryWindow window(empty, {});
  window.resize(400, 300);
  window.show();
  const QImage image = window.Plot->grab().toImage();
  bool drawn = false;
  for (int x = 0; x < image.width() && !drawn; ++x)
    drawn = !White(image.pixel(x, image.height() / 2));
  EXPECT_TRUE(drawn);  // the words "No samples yet" in the middle
}

}  // namespace
}  // namespace corvane::ui
