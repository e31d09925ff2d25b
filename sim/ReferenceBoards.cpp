#include "sim/ReferenceBoards.h"

#include <array>
#include <optional>
#include <utility>

#include "sim/chipset/GpioModels.h"
#include "sim/chipset/ThrottleRegister.h"
#include "sim/chipset/VoltageRegulators.h"
#include "sim/clockgen/ClockChip.h"
#include "sim/kernel/KernelTree.h"
#include "sim/monitor/IT87.h"
#include "sim/monitor/W83627HF.h"
#include "sim/physics/Machine.h"
#include "sim/smbus/Lm90.h"
#include "sim/smbus/SmbusControllers.h"

namespace corvane::sim {
namespace {

enum class MonitorChip { kIT8712F, kIT8705F, kW83627HF };

// The board's hardware monitor: which chip, how its inputs and outputs reach
// the fans and probes, what the firmware sets up at every start, and the fans.
struct MonitorPreset {
  MonitorChip chip;
  MonitorWiring wiring;
  std::vector<RegisterWrite> firmware;
  MachineSpec machine;
};

constexpr auto kCpu = Probe::kCpu;
constexpr auto kSys = Probe::kSystem;
constexpr auto kCpuFan = FanId::kCpu;
constexpr auto kSysFan = FanId::kSystem;

// A CPU fan and a system fan of the given top speeds; each turns down to a
// quarter of it before it stalls.
MachineSpec Fans(double cpuTopRpm, double systemTopRpm) {
  return {{cpuTopRpm, cpuTopRpm / 4, 0.16, 0.22}, {systemTopRpm, systemTopRpm / 4, 0.18, 0.25}};
}

// Full-scale duty register values of the chip's fan outputs 1..3 (0: no such output).
std::array<int, 3> DutyFullScale(MonitorChip chip) {
  switch (chip) {
    case MonitorChip::kIT8712F:
    case MonitorChip::kIT8705F:
      return {127, 127, 127};  // 7-bit PWM duty
    case MonitorChip::kW83627HF:
      return {255, 255, 0};  // two 8-bit PWM outputs
  }
  return {};
}

std::shared_ptr<SuperIoChip> MakeChip(MonitorChip chip) {
  switch (chip) {
    case MonitorChip::kIT8712F:
      return std::make_shared<IT8712F>();
    case MonitorChip::kIT8705F:
      return std::make_shared<IT8705F>();
    case MonitorChip::kW83627HF:
      return std::make_shared<W83627HF>();
  }
  return nullptr;
}

void AttachMonitor(Board& board, const MonitorPreset& preset) {
  auto machine = std::make_shared<Machine>(preset.machine);
  auto chip = MakeChip(preset.chip);
  chip->SetFirmwareSetup(preset.firmware);
  chip->ConnectMachine(machine, preset.wiring);
  AttachSuperIo(board, chip);
  board.AttachMachine(std::move(machine));
}

// The south bridge's GPIO block that steers the voltage regulators: the chip,
// where the board's PCI configuration announces its I/O base, the base, and
// the regulators' steps the pins select.
enum class GpioChip { kSiS962, kICH5 };
struct GpioPreset {
  GpioChip chip;
  PciLocation baseAt;
  std::uint8_t baseRegister;
  std::uint16_t base;
  RegulatorSteps steps;
};

void AttachGpio(Board& board, const GpioPreset& preset) {
  constexpr std::uint16_t kIoSpaceBit = 0x0001;
  board.SetPciConfig16(preset.baseAt, preset.baseRegister, static_cast<std::uint16_t>(preset.base | kIoSpaceBit));
  const std::shared_ptr<Machine> machine = board.GetMachine();
  const MachineSnapshot start = machine->Snapshot();
  auto regulators = std::make_shared<VoltageRegulators>(preset.steps, start.coreVolts, machine);
  std::shared_ptr<GpioBlock> block;
  if (preset.chip == GpioChip::kSiS962)
    block = std::make_shared<SiS962Gpio>(preset.base, regulators);
  else
    block = std::make_shared<ICH5Gpio>(preset.base, regulators);
  board.AttachPortDevice(block, block->FirstPort(), block->PortCount());
  board.AttachRegulators(std::move(regulators));
}

// The same GPIO blocks on every board of their chipset; only the regulators' steps differ.
GpioPreset Ich5Gpio(RegulatorSteps steps) { return {GpioChip::kICH5, {0, 31, 0}, 0x58, 0x0480, std::move(steps)}; }
GpioPreset Sis962Gpio(RegulatorSteps steps) { return {GpioChip::kSiS962, {0, 0, 0}, 0x68, 0x1000, std::move(steps)}; }

enum class SouthBridge { kIch4, kIch5, kVt8233A, kVt8235, kVt8237, kSis962, kNforce2, kNforce3 };

// The south bridge's PCI functions, its SMBus host's I/O base and the host
// controller's model there.
void AssembleSouthBridge(Board& b, SouthBridge southBridge) {
  constexpr std::uint16_t kIchSmbusBase = 0x0500, kViaSmbusBase = 0x0400, kSisSmbusBase = 0x10C0,
                          kNvidiaSmbusBase = 0x5000, kNforce3SmbusBase = 0x4C00;
  // The nVidia function has two SMBus controllers: SMB1 (base in register
  // 0x50) and SMB2 (0x54), each a 64-byte block; the board's devices are on SMB2.
  constexpr std::uint8_t kNvidiaSmb1Register = 0x50, kNvidiaSmb2Register = 0x54;
  constexpr std::uint16_t kNvidiaSmb1Offset = 0x40;
  switch (southBridge) {
    case SouthBridge::kIch4:
    case SouthBridge::kIch5: {
      const bool ich5 = southBridge == SouthBridge::kIch5;
      b.AddPciDevice({0, 31, 0}, 0x8086, ich5 ? 0x24D0 : 0x24C0);
      b.AddPciDevice({0, 31, 3}, 0x8086, ich5 ? 0x24D3 : 0x24C3);
      b.SetPciConfig16({0, 31, 3}, 0x20, kIchSmbusBase | 1);
      AttachSmbusController(b, SmbusHostFamily::kIntelIch, kIchSmbusBase);
      return;
    }
    case SouthBridge::kVt8233A:
    case SouthBridge::kVt8235:
    case SouthBridge::kVt8237: {
      const std::uint16_t device = southBridge == SouthBridge::kVt8233A ? 0x3147
                                   : southBridge == SouthBridge::kVt8235 ? 0x3177
                                                                          : 0x3227;
      b.AddPciDevice({0, 17, 0}, 0x1106, device);
      b.SetPciConfig16({0, 17, 0}, 0xD0, kViaSmbusBase | 1);
      b.SetPciConfig16({0, 17, 0}, 0x88, 0x0801);
      AttachSmbusController(b, SmbusHostFamily::kVia, kViaSmbusBase);
      return;
    }
    case SouthBridge::kSis962:
      b.AddPciDevice({0, 2, 0}, 0x1039, 0x0008);
      AttachSmbusController(b, SmbusHostFamily::kSis962, kSisSmbusBase);
      return;
    case SouthBridge::kNforce2:
    case SouthBridge::kNforce3: {
      const std::uint16_t base = southBridge == SouthBridge::kNforce2 ? kNvidiaSmbusBase : kNforce3SmbusBase;
      b.AddPciDevice({0, 1, 1}, 0x10DE, 0x00D4);
      b.SetPciConfig16({0, 1, 1}, kNvidiaSmb1Register, (base + kNvidiaSmb1Offset) | 1);
      b.SetPciConfig16({0, 1, 1}, kNvidiaSmb2Register, base | 1);
      AttachSmbusController(b, SmbusHostFamily::kNvidiaCk8, base);
      return;
    }
  }
}

// The chipset's CPU clock throttling register, where it has one: ICH5's APM
// control port, the SiS 962's and nForce2's fixed ports, VIA's ACPI base
// (0:17.0 register 0x88, 0x0800) + 0x10.
void AttachThrottle(Board& b, SouthBridge southBridge) {
  const auto attach = [&b](const ThrottleLayout& layout, std::uint16_t port) {
    b.AttachPortDevice(std::make_shared<ThrottleRegister>(layout, b.GetMachine()), port, 1);
  };
  switch (southBridge) {
    case SouthBridge::kIch5:
      return attach(throttle_layout::kICH5Apm, 0xB2);
    case SouthBridge::kSis962:
      return attach(throttle_layout::kSiS962, 0x1010);
    case SouthBridge::kVt8235:
    case SouthBridge::kVt8237:
      return attach(throttle_layout::kVia, 0x0810);
    case SouthBridge::kNforce2:
      return attach(throttle_layout::kNForce2, 0x4010);
    case SouthBridge::kIch4:
    case SouthBridge::kVt8233A:
    case SouthBridge::kNforce3:
      return;
  }
}

// The north bridge at 0:0.0: identity and the configuration bytes that tell
// siblings apart and set the memory clock (revision 0x08, capabilities
// 0xE7/0xE8, Intel's DRAM frequency word 0xC6, VIA's ratio bytes 0x54/0x67/0x69).
struct NorthBridgePreset {
  std::uint16_t vendorId, deviceId;
  std::vector<std::pair<std::uint8_t, std::uint8_t>> bytes;
};

void AssembleNorthBridge(Board& b, const NorthBridgePreset& preset) {
  b.AddPciDevice({0, 0, 0}, preset.vendorId, preset.deviceId);
  for (const auto& [reg, value] : preset.bytes) b.SetPciConfig8({0, 0, 0}, reg, value);
}

// The monitors of the reference boards, as the firmware leaves them.
// IT8712F: CPU diode on temperature 2, CPU fan on tachometer and PWM 1, system
// fan on 2; both in automatic mode.
MonitorPreset Ite8712Monitor() {
  return {MonitorChip::kIT8712F,
          {{kSys, kCpu, std::nullopt}, {kCpuFan, kSysFan, std::nullopt}, {kCpuFan, kSysFan, std::nullopt}},
          {{it87::kRegFanDivisor, 0x1A},  // fan 1 divisor 4, fan 2 divisor 8
           {it87::kRegFanMainControl, 0x73},
           {it87::kRegFanControl, 0x80},
           {it87::RegPwm(1), 0x81},  // automatic on temperature 2
           {it87::RegPwm(2), 0x80},  // automatic on temperature 1
           {it87::RegAutoStart(2), 35},
           {it87::RegAutoFull(2), 50}},
          Fans(4800, 2900)};
}
// IT8712F as above, but the system fan runs straight from +12 V: its speed is
// measured on tachometer 2 and nothing controls it.
MonitorPreset Ite8712MonitorFixedSystemFan() {
  return {MonitorChip::kIT8712F,
          {{kSys, kCpu, std::nullopt}, {kCpuFan, kSysFan, std::nullopt}, {kCpuFan, std::nullopt, std::nullopt}},
          {{it87::kRegFanDivisor, 0x1A},
           {it87::kRegFanMainControl, 0x71},
           {it87::kRegFanControl, 0x80},
           {it87::RegPwm(1), 0x81}},
          Fans(4600, 2500)};
}
// IT8705F: CPU diode on temperature 1, CPU fan on tachometer and PWM 1, system
// fan on 3 (divisor 8); both in automatic mode.
MonitorPreset Ite8705Monitor() {
  return {MonitorChip::kIT8705F,
          {{kCpu, kSys, std::nullopt}, {kCpuFan, std::nullopt, kSysFan}, {kCpuFan, std::nullopt, kSysFan}},
          {{it87::kRegFanDivisor, 0x4A},  // fan 1 divisor 4, fan 3 divisor 8
           {it87::kRegFanMainControl, 0x75},
           {it87::kRegFanControl, 0x80},
           {it87::RegPwm(1), 0x80},  // automatic on temperature 1
           {it87::RegPwm(3), 0x81},  // automatic on temperature 2
           {it87::RegAutoStart(3), 35},
           {it87::RegAutoFull(3), 50}},
          Fans(5000, 2800)};
}
// W83627HF: CPU diode on temperature 2, CPU fan on tachometer and PWM 2,
// system fan on 1; both at full duty.
MonitorPreset WinbondMonitor() {
  return {MonitorChip::kW83627HF,
          {{kSys, kCpu, std::nullopt}, {kSysFan, kCpuFan, std::nullopt}, {kSysFan, kCpuFan, std::nullopt}},
          {{w83627hf::kRegBankSelect, 0x80},
           {w83627hf::kRegFanDivisor12, 0xB0},  // fan 1 divisor 8, fan 2 divisor 4
           {w83627hf::kRegFanDivisorBit2 & 0xFF, 0x00}},
          Fans(4500, 2600)};
}

// The clock generators, strapped to the board's bus, their PLL counters at
// the values that give it. ICS chips: byte count 15 until the program sets
// it, CPU divider code 0 (2), AGP and PCI dividers giving 66 and 33 MHz.
ClockChipSpec Ics(std::vector<std::pair<std::uint8_t, std::uint8_t>> registers,
                  PllLayout pll = PllLayout::kIcsP4) {
  registers.insert(registers.begin(), {8, 0x0F});
  return {pll, std::move(registers), 0.0};
}
ClockChipSpec Cypress(PllLayout pll, std::vector<std::pair<std::uint8_t, std::uint8_t>> registers,
                      double referenceMhz = 0.0) {
  return {pll, std::move(registers), referenceMhz};
}

// PLL counters of the ICS P4 pattern (register 11: M and N's bit 8; register
// 12: N's low byte) for 200.0, 166.6, 133.3 and 100.0 MHz.
constexpr std::pair<std::uint8_t, std::uint8_t> kIcsM200{11, 0x8E}, kIcsN200{12, 0xB7};      // M 14, N 439
constexpr std::pair<std::uint8_t, std::uint8_t> kIcsM166{11, 0x90}, kIcsN166{12, 0x9B};      // M 16, N 411
constexpr std::pair<std::uint8_t, std::uint8_t> kIcsM133{11, 0x06}, kIcsN133{12, 0x8D};      // M 6, N 141
constexpr std::pair<std::uint8_t, std::uint8_t> kIcsM100{11, 0x9E}, kIcsN100{12, 0xB7};      // M 30, N 439
// W312-pattern counters (N register 13, M register 14) for 133.3 MHz.
constexpr std::pair<std::uint8_t, std::uint8_t> kW312N133{13, 122}, kW312M133{14, 42};

constexpr double k133 = 400.0 / 3.0, k166 = 500.0 / 3.0;

struct Preset {
  std::string_view model;
  std::string_view biosId;
  CpuSpec cpu;
  NorthBridgePreset northBridge;
  SouthBridge southBridge;
  MonitorPreset monitor;
  std::optional<ClockChipSpec> clockChip;
  // An LM90 at 0x98 on the SMBus, its diode reading this much above the
  // processor; none when the board carries no such sensor.
  std::optional<double> lm90DiodeOffsetC = std::nullopt;
  // PCI functions of the board beyond its bridges.
  void (*assembleMore)(Board&) = nullptr;
  // GPIO pins steering the core and memory regulators; on such a board the
  // monitor reads the memory voltage on Vin1.
  std::optional<GpioPreset> gpio = std::nullopt;
};

// The regulators' steps of the boards with GPIO overvoltage: core voltage
// percentages, memory volts.
const RegulatorSteps kP4Steps{{0, 5, 10, 15}, {2.5, 2.6, 2.7, 2.8}};
const RegulatorSteps kSisSteps{{0, 10, 15, 20}, {2.5, 2.6, 2.7, 2.8}};

MonitorWiring WiringOf(const Preset& preset) {
  MonitorWiring wiring = preset.monitor.wiring;
  if (preset.gpio) wiring.memoryVoltage = Rail::kVin1;
  return wiring;
}

// An Athlon 64's miscellaneous-control function at 0:24.3, carrying the
// diode's correction byte at 0xE5.
void AssembleAthlon64(Board& b) {
  b.AddPciDevice({0, 24, 3}, 0x1022, 0x1103);
  b.SetPciConfig8({0, 24, 3}, 0xE5, 0x05);
}

const std::vector<Preset>& Presets() {
  static const std::vector<Preset> presets{
      // Intel 865PE, DDR400: a Pentium 4 on an 800 MT/s (200 MHz) bus.
      {"QRS", "QRS-2003 Corvane reference board", {"Intel(R) Pentium(R) 4 CPU 2.80GHz", 200.0, 14.0},
       {0x8086, 0x2570, {{0xE7, 0x21}, {0xE8, 0x00}, {0xC6, 0x02}, {0xC7, 0x08}}}, SouthBridge::kIch5,
       Ite8712Monitor(),
       Ics({{0, 0xE4}, {6, 0x01}, {7, 0x28}, kIcsM200, kIcsN200, {16, 0x05}, {17, 0x09}}), 0.0, nullptr,
       Ich5Gpio(kP4Steps)},
      // SiS 740 is a Socket A chipset: an Athlon XP on a 266 MT/s (133 MHz) bus.
      {"PLK", "PLK-2003 Corvane reference board", {"AMD Athlon(tm) XP 2000+", k133, 12.5},
       {0x1039, 0x0740, {}}, SouthBridge::kSis962, WinbondMonitor(),
       Ics({{4, 0x30}, kIcsM133, kIcsN133, {16, 0x40}, {17, 0x04}}), std::nullopt, nullptr, Sis962Gpio(kSisSteps)},
      {"MXQ", "MXQ-2003 Corvane reference board", {"Intel(R) Pentium(R) 4 CPU 2.53GHz", k133, 19.0},
       {0x1039, 0x0648, {}}, SouthBridge::kSis962, WinbondMonitor(),
       Ics({{4, 0x40}, kIcsM133, kIcsN133}), std::nullopt, nullptr, Sis962Gpio(kSisSteps)},
      {"RZT", "RZT-2003 Corvane reference board", {"Intel(R) Pentium(R) 4 CPU 2.40GHz", k133, 18.0},
       {0x1039, 0x0651, {}}, SouthBridge::kSis962, Ite8712Monitor(),
       Ics({{5, 0x15}, kIcsM133, kIcsN133, {16, 0x40}, {17, 0x04}}), std::nullopt, nullptr, Sis962Gpio(kSisSteps)},
      // VIA P4X400 with DDR333 on a 533 MT/s bus.
      {"VPX", "VPX-2003 Corvane reference board", {"Intel(R) Pentium(R) 4 CPU 2.66GHz", k133, 20.0},
       {0x1106, 0x3168, {{0x54, 0x40}, {0x69, 0x40}}}, SouthBridge::kVt8235, Ite8712Monitor(),
       Ics({{1, 0x04}, {4, 0xF0}, {7, 0xFF}, kIcsM133, kIcsN133, {16, 0x40}, {17, 0x04}})},
      // VIA P4M266 with memory synchronous to a 400 MT/s bus.
      {"VPM", "VPM-2003 Corvane reference board", {"Intel(R) Pentium(R) 4 CPU 2.00GHz", 100.0, 20.0},
       {0x1106, 0x3148, {{0x54, 0x80}}}, SouthBridge::kVt8233A, Ite8705Monitor(),
       Ics({{1, 0x04}, {4, 0x80}, {6, 0x01}, {7, 0x17}, kIcsM100, kIcsN100, {16, 0x10}, {17, 0x05}})},
      {"KMA", "KMA-2003 Corvane reference board", {"AMD Athlon(tm) XP 2600+", k166, 11.5},
       {0x1106, 0x3205, {}}, SouthBridge::kVt8235, Ite8705Monitor(),
       Ics({{6, 0x11}, {7, 0x0C}, {9, 0x90}, {10, 205}}, PllLayout::kIcs94228)},
      // VIA KT600 with DDR400: an Athlon XP on a 333 MT/s (166 MHz) bus.
      {"KTV", "KTV-2003 Corvane reference board", {"AMD Athlon(tm) XP 2500+", k166, 11.0},
       {0x1106, 0x3189, {{0x54, 0xC0}, {0x69, 0x40}}}, SouthBridge::kVt8237, Ite8705Monitor(),
       Ics({{4, 0x50}, {6, 0x01}, {7, 0x13}, kIcsM166, kIcsN166, {16, 0x20}, {17, 0x06}}), 0.0},
      // VIA KT600 with DDR266 (the 166/166 ratio lowered one step).
      {"W31", "W31-2003 Corvane reference board", {"AMD Athlon(tm) XP 2800+", k166, 12.5},
       {0x1106, 0x3189, {{0x54, 0xC0}, {0x67, 0x80}}}, SouthBridge::kVt8237, Ite8712Monitor(),
       Cypress(PllLayout::kW312, {{5, 0xE8}, {8, 0x08}, {13, 181}, {14, 50}})},
      {"C23", "C23-2003 Corvane reference board", {"Intel(R) Pentium(R) 4 CPU 2.26GHz", k133, 17.0},
       {0x8086, 0x2560, {{0x08, 0x02}, {0xE7, 0x61}, {0xE8, 0x21}, {0xC7, 0x14}}}, SouthBridge::kIch4,
       WinbondMonitor(), Cypress(PllLayout::kW312, {{5, 0xF8}, {6, 0x08}, kW312N133, kW312M133})},
      {"C25", "C25-2003 Corvane reference board", {"Intel(R) Pentium(R) 4 CPU 2.53GHz", k133, 19.0},
       {0x1106, 0x3128, {{0x08, 0x01}}}, SouthBridge::kVt8235, Ite8712Monitor(),
       Cypress(PllLayout::kW312, {{8, 0x08}, {15, 0xF8}, kW312N133, kW312M133})},
      {"C05", "C05-2003 Corvane reference board", {"Intel(R) Pentium(R) 4 CPU 3.00GHz", 200.0, 15.0},
       {0x8086, 0x2578, {{0xC6, 0x02}, {0xC7, 0x08}}}, SouthBridge::kIch5, Ite8712Monitor(),
       Cypress(PllLayout::kCy28405, {{0, 0x1E}, {7, 0x48}, {12, 100}, {13, 0x30}}, 47.9984504), std::nullopt,
       nullptr, Ich5Gpio(kP4Steps)},
      {"C41", "C41-2003 Corvane reference board", {"AMD Athlon(tm) XP 2700+", k166, 13.0},
       {0x1106, 0x3189, {}}, SouthBridge::kVt8235, Ite8705Monitor(),
       Cypress(PllLayout::kCy28341, {{0, 0xB0}, {7, 92}, {8, 0x18}, {9, 0x6B}})},
      // Intel 845G with DDR266 on a 533 MT/s bus; its BIOS names the board KWZLMO.
      {"KWZ", "KWZLMO-2003 Corvane reference board", {"Intel(R) Pentium(R) 4 CPU 2.40GHz", k133, 18.0},
       {0x8086, 0x2560, {{0x08, 0x01}, {0xE7, 0x01}, {0xC7, 0x18}}}, SouthBridge::kIch4, WinbondMonitor(),
       Cypress(PllLayout::kW312, {{0, 0x1F}, {6, 0x08}, kW312N133, kW312M133})},
      // nForce2: an Athlon XP on a 400 MT/s (200 MHz) bus; its SMBus reaches no clock generator.
      {"NFR", "NFR-2003 Corvane reference board", {"AMD Athlon(tm) XP 3200+", 200.0, 11.0},
       {0x10DE, 0x01E0, {}}, SouthBridge::kNforce2, Ite8712MonitorFixedSystemFan(), std::nullopt, 0.0},
      // nForce3 250: an Athlon 64 on a 200 MHz bus; the memory controller is in
      // the processor, so 0:0.0 is none of the north bridges the program knows.
      // The LM90's diode reads 5 C above the processor, as the correction byte says.
      {"N3K", "N3K-2004 Corvane reference board", {"AMD Athlon(tm) 64 Processor 3200+", 200.0, 10.0},
       {0x10DE, 0x00E1, {}}, SouthBridge::kNforce3, Ite8712Monitor(), std::nullopt, 5.0, AssembleAthlon64},
  };
  return presets;
}

}  // namespace

std::vector<std::string> ReferenceBoardModels() {
  std::vector<std::string> models;
  for (const Preset& preset : Presets()) models.emplace_back(preset.model);
  return models;
}

std::unique_ptr<Board> MakeReferenceBoard(std::string_view model) {
  for (const Preset& preset : Presets()) {
    if (preset.model != model) continue;
    auto board = std::make_unique<Board>(std::string(model));
    board->SetBiosId(preset.biosId);
    AssembleNorthBridge(*board, preset.northBridge);
    AssembleSouthBridge(*board, preset.southBridge);
    MonitorPreset monitor = preset.monitor;
    monitor.wiring = WiringOf(preset);
    AttachMonitor(*board, monitor);
    AttachThrottle(*board, preset.southBridge);
    if (preset.gpio) AttachGpio(*board, *preset.gpio);
    if (preset.assembleMore) preset.assembleMore(*board);
    if (preset.lm90DiodeOffsetC)
      board->Smbus().Attach(kLm90Address, std::make_shared<Lm90>(board->GetMachine(), *preset.lm90DiodeOffsetC));
    if (preset.clockChip) {
      auto clock = std::make_shared<ClockChip>(*preset.clockChip);
      clock->ConnectMachine(board->GetMachine(), preset.cpu.fsbMhz);
      board->Smbus().Attach(kClockChipAddress, std::move(clock));
    }
    return board;
  }
  return nullptr;
}

std::optional<BoardHardware> ReferenceBoardHardware(std::string_view model) {
  if (model == kKernelBoardModel) return KernelBoardHardware();
  for (const Preset& preset : Presets())
    if (preset.model == model)
      return BoardHardware{preset.cpu, WiringOf(preset), DutyFullScale(preset.monitor.chip),
                           preset.clockChip.has_value()};
  return std::nullopt;
}

}  // namespace corvane::sim
