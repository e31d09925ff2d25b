// The LM90 temperature sensor behind the simulated SMBus, and the choice of
// the CPU temperature's source when the sensor fails.

#include <gtest/gtest.h>

#include <deque>

#include "engine/CpuTemperatureSource.h"
#include "hw/monitor/NSLM90Io.h"
#include "sim/ReferenceBoards.h"
#include "sim/physics/Machine.h"
#include "sim/smbus/Lm90.h"
#include "tests/smbus/SmbusRig.h"

namespace corvane {
namespace {

using testing::SmbusRig;

// An ICH5 host with a register device at 0x98, the host already identified.
struct SensorRig : SmbusRig {
  // The base takes the 8-bit form of the address and shifts it right once, so the device answers
  // at the 7-bit 0x98 >> 1 = 0x4C, the number the tests detach.
  SensorRig() : SmbusRig(sim::SmbusHostFamily::kIntelIch, 0x98) {
    // An NSLM90Io picks its host class when it is built, so this code has to be set before a test
    // creates the sensor.
    SmbusHostChipset = 103;
    device->registers[0xFE] = 0x01;
    // The raw remote reading, 0x37 = 55 degrees, from which the expected values below are worked
    // out.
    device->registers[0x01] = 0x37;
  }
  // The processor function at 0:24.3 with its word at 0xE5.
  void AddProcessor(std::uint16_t vendor, std::uint16_t word) {
    board().AddPciDevice({0, 24, 3}, vendor, 0x1103);
    // The word starts at an odd offset: its low byte is at 0xE5, the correction, and its high byte
    // at 0xE6.
    board().SetPciConfig16({0, 24, 3}, 0xE5, word);
  }
};

TEST(NSLM90, PresentOnlyWithManufacturerIdOne) {
  struct Case {
    std::uint8_t id;
    bool present;
  };
  for (const Case c : {Case{0x01, true}, Case{0x00, false}, Case{0x41, false}}) {
    SensorRig rig;
    rig.device->registers[0xFE] = c.id;
    EXPECT_EQ(NSLM90Io().Detect(), c.present) << int(c.id);
  }
  SensorRig rig;
  // With nothing at the address the ID read fails, and that has to count as absent just like a
  // wrong ID.
  rig.board().Smbus().Detach(0x4C);
  EXPECT_FALSE(NSLM90Io().Detect());
}

TEST(NSLM90, RemoteReadingLessTheProcessorsCorrectionByte) {
  struct Case {
    const char* what;
    std::optional<std::uint16_t> vendor;
    std::uint16_t word;
    int celsius;
  };
  // The correction is subtracted from 55: 5 gives 50, and 0x40 = 64 gives -9, so results below
  // zero are kept. 0xAB05 still gives 50 because only the low byte counts. A word of all ones, a
  // missing function or another vendor leaves 55 uncorrected.
  for (const Case& c : {Case{"correction 5", 0x1022, 0x0005, 50}, Case{"correction 0x40", 0x1022, 0x0040, -9},
                        Case{"high byte ignored", 0x1022, 0xAB05, 50},
                        Case{"all ones from the function", 0x1022, 0xFFFF, 55},
                        Case{"no function at 0:24.3", std::nullopt, 0, 55},
                        Case{"not a processor of AMD", 0x8086, 0x0005, 55}}) {
    SensorRig rig;
    if (c.vendor) rig.AddProcessor(*c.vendor, c.word);
    NSLM90Io sensor;
    // Both calls go to the same sensor, so the second also shows that the correction is not
    // subtracted twice.
    EXPECT_EQ(sensor.TryReadRemoteTemperature(), c.celsius) << c.what;
    EXPECT_EQ(sensor.ReadRemoteTemperature(), c.celsius) << c.what;
  }
}

// The processor's maker is asked once; its correction byte at every reading.
TEST(NSLM90, AsksTheProcessorsMakerOnceAndItsCorrectionEveryReading) {
  // Counts the writes that select one configuration dword through port 0xCF8. The address is
  // 0x80000000 plus device 24 << 11 = 0xC000 plus function 3 << 8 = 0x300, with the register
  // rounded down to a multiple of four, so 0xE5 is selected as 0xE4.
  auto configSelects = [](const sim::Board& board, std::uint32_t address) {
    int count = 0;
    for (const sim::PortAccess& a : board.Trace())
      count += a.direction == sim::PortAccess::Direction::kOut && a.port == 0xCF8 && a.value == address;
    return count;
  };
  SensorRig amd;
  amd.AddProcessor(0x1022, 0x0005);
  NSLM90Io amdSensor;
  // Tracing starts after the sensor is built, so the counts cover the three readings alone.
  amd.board().SetTracing(true);
  for (int reading = 0; reading < 3; ++reading) EXPECT_EQ(amdSensor.TryReadRemoteTemperature(), 50);
  EXPECT_EQ(configSelects(amd.board(), 0x8000C300), 1);  // 0:24.3, vendor ID
  EXPECT_EQ(configSelects(amd.board(), 0x8000C3E4), 3);  // 0:24.3, the dword holding 0xE5

  SensorRig intel;
  intel.AddProcessor(0x8086, 0x0005);
  NSLM90Io intelSensor;
  intel.board().SetTracing(true);
  for (int reading = 0; reading < 3; ++reading) EXPECT_EQ(intelSensor.TryReadRemoteTemperature(), 55);
  EXPECT_EQ(configSelects(intel.board(), 0x8000C300), 1);
  // The function exists and holds a correction of 5, yet for another vendor it must not even be
  // selected.
  EXPECT_EQ(configSelects(intel.board(), 0x8000C3E4), 0);
}

// A request that failed is no answer about the processor's maker: the next
// reading asks again, and its correction is not lost for the run.
TEST(NSLM90, AFailedAskOfTheProcessorsMakerIsAskedAgain) {
  SensorRig rig;
  rig.AddProcessor(0x1022, 0x0005);
  NSLM90Io sensor;
  IsNtPlatform = true;  // the driver line without a driver: every request fails
  EXPECT_EQ(sensor.TryReadRemoteTemperature(), std::nullopt);
  IsNtPlatform = false;
  // 50 is 55 less 5. Had the failed request been remembered as "another maker", this reading would
  // be 55.
  EXPECT_EQ(sensor.TryReadRemoteTemperature(), 50);
}

TEST(NSLM90, FailedRemoteReadIsNoReadingAndKeepsTheLastGoodOne) {
  SensorRig rig;
  NSLM90Io sensor;
  EXPECT_EQ(sensor.ReadRemoteTemperature(), 55);
  rig.board().Smbus().Detach(0x4C);
  EXPECT_EQ(sensor.TryReadRemoteTemperature(), std::nullopt);
  // The int form has no way to report a failure, so it repeats the 55 read before the device went
  // away, while the optional form reports the failure itself.
  EXPECT_EQ(sensor.ReadRemoteTemperature(), 55);
}

TEST(NSLM90, HostWithoutControllerClassTouchesNeitherBusNorLock) {
  for (std::int16_t code : std::initializer_list<std::int16_t>{901, 104, 1}) {
    SensorRig rig;
    // This must come after the rig, whose constructor sets 103, and before the sensor, which
    // chooses its host when built.
    SmbusHostChipset = code;
    NSLM90Io sensor;
    EXPECT_EQ(sensor.SmbusHost, nullptr) << code;
    rig.board().SetTracing(true);
    BusLock->Acquire();  // a sensor that took the lock would never return
    EXPECT_FALSE(sensor.Detect()) << code;
    BusLock->Release();
    EXPECT_TRUE(rig.board().Trace().empty()) << code;
  }
}

// --- the reference boards' sensors ---

struct BoardClock {
  // Declare a BoardClock before the channel that runs on it: locals are destroyed in reverse
  // order, so the clock then outlives the channel.
  BoardClock() { SetCurrentClock(&clock); }
  ~BoardClock() { SetCurrentClock(nullptr); }
  VirtualClock clock;
};

TEST(ReferenceBoardSensor, DiodeReadingIsTheProcessorsTemperature) {
  for (const char* model : {"QRS", "KTV", "NFR", "N3K"}) {
    BoardClock time;
    testing::SimulatedChannel channel(sim::MakeReferenceBoard(model));
    NSLM90Io sensor;
    ASSERT_TRUE(sensor.Detect()) << model;
    auto machine = channel.board().GetMachine();
    machine->SetLoadPercent(100);
    // Two minutes of virtual time at full load heat the model well above its start, so the check
    // for more than 40 degrees cannot pass on a cold board.
    time.clock.SleepFor(std::chrono::seconds(120));
    const double cpu = machine->Snapshot().cpuTempC;
    // The sensor reports whole degrees and the model a fraction, hence the tolerance of one
    // degree.
    EXPECT_NEAR(sensor.ReadRemoteTemperature(), cpu, 1.0) << model;
    EXPECT_GT(sensor.ReadRemoteTemperature(), 40) << model;
  }
}

TEST(ReferenceBoardSensor, NoneBehindTheSisHostNorFromAnotherMaker) {
  BoardClock time;
  {
    testing::SimulatedChannel channel(sim::MakeReferenceBoard("PLK"));
    EXPECT_FALSE(NSLM90Io().Detect());
  }
  testing::SimulatedChannel channel(sim::MakeReferenceBoard("QRS"));
  // This model answers at the usual address with another maker's identity, so detection has to
  // fail on the ID and not on silence.
  channel.board().Smbus().Attach(
      sim::kLm90Address, std::make_shared<sim::Lm90>(channel.board().GetMachine(), 0.0, sim::kOtherMakerSensorIdentity));
  EXPECT_FALSE(NSLM90Io().Detect());
}

// --- where the CPU temperature comes from ---

class ScriptedSensor final : public I2cTempSensorIo {
 public:
  bool Detect() override { return true; }
  int ReadLocalTemperature() override { return 0; }
  // Takes its value from the same queue, so a call here uses up a scripted reading too.
  int ReadRemoteTemperature() override { return TryReadRemoteTemperature().value_or(0); }
  // Each call consumes one entry. An empty entry is a failed read, and so is every call after the
  // script has run out.
  std::optional<int> TryReadRemoteTemperature() override {
    if (readings.empty()) return std::nullopt;
    const auto next = readings.front();
    readings.pop_front();
    return next;
  }
  std::deque<std::optional<int>> readings;
};

TEST(CpuTemperatureSource, KeepsTheLastGoodReadingThenFallsBackToTheMonitorUntilTheSensorAnswers) {
  ScriptedSensor sensor;
  sensor.readings = {50, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 52, std::nullopt};
  CpuTemperatureSource source;
  source.SetSensor(&sensor);
  struct Step {
    std::optional<double> reading;
    const char* name;
  };
  // After the good 50, two failures still give 50 and the third hands over to the monitor. The 52
  // brings the sensor back at once, and the failure after it gives 52 again, so the count of
  // failures starts anew with each good reading.
  const Step expected[] = {{50.0, "sensor"},        {50.0, "sensor"},  {50.0, "sensor"}, {std::nullopt, "monitor"},
                           {std::nullopt, "monitor"}, {52.0, "sensor"}, {52.0, "sensor"}};
  for (const Step& step : expected) {
    EXPECT_EQ(source.Read(), step.reading);
    EXPECT_EQ(source.Name(), step.name);
  }
}

// Without a monitor channel for the CPU there is nothing to fall back to: the
// last good reading stays rather than 0 degrees.
TEST(CpuTemperatureSource, WithoutAMonitorChannelTheLastGoodReadingStays) {
  ScriptedSensor sensor;
  sensor.readings = {50, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 52};
  CpuTemperatureSource source;
  source.SetSensor(&sensor);
  // With false the third and fourth failures, which gave the monitor in the test above, still
  // return 50.
  for (const double expected : {50.0, 50.0, 50.0, 50.0, 50.0, 52.0}) EXPECT_EQ(source.Read(false), expected);
}

TEST(CpuTemperatureSource, NoSensorOrNoGoodReadingYetMeansTheMonitor) {
  CpuTemperatureSource source;
  EXPECT_EQ(source.Read(), std::nullopt);
  EXPECT_EQ(source.Name(), "monitor");
  ScriptedSensor sensor;
  sensor.readings = {std::nullopt};
  source.SetSensor(&sensor);
  EXPECT_EQ(source.Name(), "sensor");
  // The grace of two failures needs an earlier good reading to repeat. Without one, the first
  // failure already switches to the monitor, although the name was "sensor" until then.
  EXPECT_EQ(source.Read(), std::nullopt);
  EXPECT_EQ(source.Name(), "monitor");
}

TEST(CpuTemperatureSource, SimulatedSensorThatStopsAnswering) {
  BoardClock time;
  testing::SimulatedChannel channel(sim::MakeReferenceBoard("QRS"));
  NSLM90Io sensor;
  ASSERT_TRUE(sensor.Detect());
  CpuTemperatureSource source;
  source.SetSensor(&sensor);
  const std::optional<double> good = source.Read();
  ASSERT_TRUE(good);
  // The bus hands out the general device type, and SetAnswering belongs to the LM90 model, hence
  // the cast.
  auto* lm90 = dynamic_cast<sim::Lm90*>(channel.board().Smbus().Find(sim::kLm90Address));
  ASSERT_NE(lm90, nullptr);
  lm90->SetAnswering(false);
  EXPECT_EQ(source.Read(), good);
  EXPECT_EQ(source.Read(), good);
  // The third failure in a row, with the real driver in place of the script.
  EXPECT_EQ(source.Read(), std::nullopt);
  EXPECT_EQ(source.Name(), "monitor");
  lm90->SetAnswering(true);
  EXPECT_TRUE(source.Read());
  EXPECT_EQ(source.Name(), "sensor");
}

}  // namespace
}  // namespace corvane
