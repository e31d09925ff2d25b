// Where the window takes the CPU temperature from: the LM90 on the boards that
// carry one, the monitor's channel on the others.

#include <QSignalSpy>
#include <QTest>

#include <fstream>

#include "engine/HwMonitorThread.h"
#include "sim/Board.h"
#include "sim/physics/Machine.h"
#include "sim/smbus/Lm90.h"
#include "tests/window/WindowFixture.h"

namespace corvane {
namespace {

using TemperatureSource = testing::FastWindowFixture<2>;

TEST_F(TemperatureSource, Lm90BoardsReadTheProcessorThroughTheSensorOthersThroughTheMonitor) {
  UseSampleSettings();
  struct Case {
    const char* model;
    bool sensor;
    double diodeOffsetC;  // of the board's LM90
  };
  for (const Case& c : {Case{"QRS", true, 0}, Case{"KTV", true, 0}, Case{"NFR", true, 0}, Case{"N3K", true, 5},
                        Case{"PLK", false, 0}}) {
    SCOPED_TRACE(c.model);
    TFormMain& form = StartSimulated(c.model);
    ASSERT_EQ(form.Devices().TempSensor != nullptr, c.sensor);
    sim::Board& board = *form.SimulatedBoard();
    const auto machine = board.GetMachine();
    const int channel = form.Channels().CPUTemp;
    EXPECT_NEAR(form.ReadCpuTemperature(channel), machine->Snapshot().cpuTempC, 1.5);
    EXPECT_EQ(form.CpuTempSourceName(), c.sensor ? "sensor" : "monitor");
    if (c.sensor) {
      // A diode reading 20 C higher shows at once: the sensor is the source.
      board.Smbus().Attach(sim::kLm90Address, std::make_shared<sim::Lm90>(machine, c.diodeOffsetC + 20));
      EXPECT_NEAR(form.ReadCpuTemperature(channel), machine->Snapshot().cpuTempC + 20, 1.5);
    }
    form_.reset();
  }
}

TEST_F(TemperatureSource, StatusFileNamesTheSource) {
  UseSampleSettings();
  for (const auto& [model, source] : {std::pair{"QRS", "sensor"}, std::pair{"PLK", "monitor"}}) {
    TFormMain& form = StartSimulated(model);
    form.FormCreate();
    QSignalSpy shown(&form, &TFormMain::sampleShown);
    form.Threads().MonitorThread->Resume();
    QTRY_VERIFY_WITH_TIMEOUT(shown.count() >= 1, 30000);
    std::ifstream status(folder_ / "status.json");
    const std::string text((std::istreambuf_iterator<char>(status)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(std::string("\"cpuTempSource\": \"") + source + "\""), std::string::npos) << text;
    form_.reset();
  }
}

}  // namespace
}  // namespace corvane
