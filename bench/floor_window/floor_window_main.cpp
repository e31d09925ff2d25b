// The floor of the program's running cost: the program's own main window (and
// tray icon when hidden), its sample put into the window's controls in the same
// calls at the same rate, and three threads that keep the program's fixed
// cycles and do nothing else:
//   - the sampling thread: 10 ms, 500 ms (the clock measurement's two sleeps),
//     10 ms and 5 ms (the LM90 reading's waits), the blocking hand-off of the
//     sample to the window, 1000 ms;
//   - the automatic fan control: 10 ms and 5 ms (its LM90 reading), 2000 ms;
//   - the balance check: 1000 ms.
// The LM90 reading's waits are the ICH5 SMBus host's: 10 ms after it starts the
// byte read, 5 ms after it clears its status. The board answers within the
// first, so no 1 ms pause between completion polls comes on top.
// No board, no devices, no settings file, no status file: what the program
// costs above this is the work it does in its cycles.
//
//   corvane-floor-window [--hidden] [--no-sensor]
//     --hidden     never show the window; the tray icon stands for it
//     --no-sensor  a board without the LM90 (a kernel board, whose CPU
//                  temperature is a file): no SMBus waits in either cycle

#include <QApplication>
#include <QMetaObject>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/SampleView.h"
#include "engine/SampleFormat.h"
#include "hw/channel/PlatformSeams.h"
#include "ui/Artwork.h"
#include "ui/ClassicLook.h"
#include "ui/MainWindowForm.h"
#include "ui/TrayIcon.h"

namespace {

using std::chrono::milliseconds;

// The program's cycles.
constexpr milliseconds kClockSettle{10};
constexpr milliseconds kClockMeasure{500};
constexpr milliseconds kSamplingSleep{1000};
constexpr milliseconds kControlCycle{2000};
// The LM90 reading through the ICH5 host, on the sampling and the control cycle.
constexpr milliseconds kByteReadSettle{10};
constexpr milliseconds kClearSettle{5};
constexpr milliseconds kBalanceCycle{1000};

// Sleeps that end early, all at once, when the program ends.
class Stop {
 public:
  // False once the program ends.
  bool SleepFor(milliseconds duration) {
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, duration, [this] { return stopped_; });
  }
  void Request() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopped_ = false;
};

// The waits of one LM90 reading, and nothing else; none without the sensor.
bool ReadLm90(Stop& stop, bool sensor) {
  return !sensor || (stop.SleepFor(kByteReadSettle) && stop.SleepFor(kClearSettle));
}

// A sample of the kind QRS shows in Normal with Auto Mode on; the readings move
// a little every cycle, as measured ones do, so every panel is redrawn.
corvane::SampleInputs FakeSample(int cycle) {
  constexpr std::array<int, 8> kWobble{0, 3, -2, 5, 1, -4, 2, -1};
  const int w = kWobble[static_cast<std::size_t>(cycle) % kWobble.size()];
  corvane::SampleInputs in;
  in.nominalFsb = 200.0;
  in.overclockFsbText = "205";
  in.cpuClockMhz = 2868.8 + w * 0.13;
  in.cpuTemperature = 43.0 + w;  // the LM90 reads whole degrees
  in.cpuUsagePercent = 35 + w;
  in.autoModeActive = true;
  in.fanControlEnabled = true;
  in.maxDuty = 127;
  in.sysFanDuty = 87 + w;
  in.cpuFanDuty = 47 + w;
  in.sysFanRpm = 2000 + w * 7;
  in.cpuFanRpm = 2250 + w * 9;
  in.hasSysFanCtrl = true;
  in.sysFanRpmCeiling = 7000;
  in.cpuFanRpmCeiling = 7000;
  in.throttlePercent = 100.0;
  return in;
}

// The controls the program's sample hand-off changes, changed by the same code.
void ShowSample(corvane::ui::MainWindowForm& f, int cycle) {
  corvane::ShowOnWindow(f, corvane::FormatSample(FakeSample(cycle)));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Corvane Utility");
  QApplication::setQuitOnLastWindowClosed(false);
  corvane::ui::SettleFontsOnShow();
  const bool hidden = QApplication::arguments().contains(QStringLiteral("--hidden"));
  const bool sensor = !QApplication::arguments().contains(QStringLiteral("--no-sensor"));

  const corvane::ui::ModeFacesAhead faces(!hidden);
  corvane::ui::MainWindowForm form;
  corvane::ui::TrayIcon tray;
  form.LabelProcessorInfo->setText(QStringLiteral("Intel(R) Pentium(R) 4 CPU 2.80GHz"));
  form.PanelModel->setText(QStringLiteral("QRS"));
  // Normal with Auto Mode on, as the program starts on QRS: the load bar is
  // hidden and the automatic control holds the sliders.
  form.PanelOvervoltage->setText(QStringLiteral("No"));
  form.CheckBoxEnableAuto->setChecked(true);
  form.TrackBarCpuFan->setEnabled(false);
  form.TrackBarSysFan->setEnabled(false);
  form.ProgressBarCPUUsage->setVisible(false);
  form.ShowAppliedMode(0);

  Stop stop;
  std::vector<std::thread> threads;
  std::atomic<int> running{0};
  // Runs `cycle` on a thread of the program's name until it returns false.
  auto keepCycle = [&running](const char* name, std::function<bool()> cycle) {
    ++running;
    return std::thread([&running, name, cycle = std::move(cycle)] {
      corvane::NameCurrentThread(name);
      while (cycle()) {
      }
      --running;
    });
  };
  int samples = 0;
  threads.push_back(keepCycle("HwMonitorThread", [&] {
    if (!stop.SleepFor(kClockSettle) || !stop.SleepFor(kClockMeasure) || !ReadLm90(stop, sensor)) return false;
    const int cycle = samples++;
    QMetaObject::invokeMethod(&form, [&form, cycle] { ShowSample(form, cycle); }, Qt::BlockingQueuedConnection);
    return stop.SleepFor(kSamplingSleep);
  }));
  threads.push_back(keepCycle("AutoThread2", [&] { return ReadLm90(stop, sensor) && stop.SleepFor(kControlCycle); }));
  threads.push_back(keepCycle("CheckBalancedThread", [&] { return stop.SleepFor(kBalanceCycle); }));

  if (hidden)
    tray.Add();
  else
    form.show();
  // Ended by a signal in the measurements. Should the loop end, the threads
  // end first; the window keeps serving the sampling thread's hand-off meanwhile.
  const int status = QApplication::exec();
  stop.Request();
  while (running > 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  for (std::thread& thread : threads) thread.join();
  return status;
}
