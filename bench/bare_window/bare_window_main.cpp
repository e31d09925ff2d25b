// A bare Qt Widgets window of the main window's size with one label per
// readout panel: the yardstick the program's start-up and running cost are
// measured against. It does nothing but show itself and, when asked, put new
// texts into its labels from a timer.
//
//   corvane-bare-window [--update] [--hidden] [--interval MS]
//     --update    change every label's text every interval (default 1500 ms)
//     --hidden    never show the window; the labels still change

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <array>

namespace {

constexpr int kWidth = 506;
constexpr int kHeight = 327;
constexpr int kDefaultIntervalMs = 1500;

// One label for each readout panel of the main window: CPU fan, system fan,
// CPU temperature, CPU clock, overvoltage, board model, processor, CPU speed.
constexpr int kLabelCount = 8;
constexpr int kLabelWidth = 118;
constexpr int kLabelHeight = 23;
constexpr int kColumnGap = 40;
constexpr int kRowPitch = 34;
constexpr int kMargin = 16;

struct Options {
  bool update = false;
  bool hidden = false;
  int intervalMs = kDefaultIntervalMs;
};

Options ReadOptions(const QStringList& args) {
  Options options;
  for (qsizetype i = 1; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--update")) {
      options.update = true;
    } else if (args[i] == QLatin1String("--hidden")) {
      options.hidden = true;
    } else if (args[i] == QLatin1String("--interval") && i + 1 < args.size()) {
      bool ok = false;
      const int ms = args[++i].toInt(&ok);
      if (ok && ms > 0) options.intervalMs = ms;
    }
  }
  return options;
}

// Texts that change on every tick, of the lengths the real readouts have.
QString ReadoutText(int label, int tick) {
  const int wobble = (tick * 37 + label * 11) % 200;
  return QString::number(label % 2 == 0 ? 2500 + wobble : 40 + wobble % 30);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const Options options = ReadOptions(QApplication::arguments());

  QWidget window;
  window.setWindowTitle(QStringLiteral("Qt Bare Window"));
  window.setFixedSize(kWidth, kHeight);

  std::array<QLabel*, kLabelCount> labels{};
  for (int i = 0; i < kLabelCount; ++i) {
    auto* label = new QLabel(ReadoutText(i, 0), &window);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(kMargin + (i % 2) * (kLabelWidth + kColumnGap), kMargin + (i / 2) * kRowPitch, kLabelWidth,
                       kLabelHeight);
    labels[static_cast<std::size_t>(i)] = label;
  }

  QTimer timer;
  int tick = 0;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    ++tick;
    for (int i = 0; i < kLabelCount; ++i) labels[static_cast<std::size_t>(i)]->setText(ReadoutText(i, tick));
  });
  if (options.update) timer.start(options.intervalMs);
  if (!options.hidden) window.show();
  return QApplication::exec();
}
