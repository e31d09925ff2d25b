#include "sim/ReferenceBoards.h"

#include <array>
#include <functional>

#include "sim/monitor/IT87.h"
#include "sim/monitor/W83627HF.h"
#include "sim/physics/Machine.h"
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

struct Preset {
  std::string_view model;
  std::string_view biosId;
  CpuSpec cpu;
  std::function<void(Board&)> assemble;
  MonitorPreset monitor;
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

// Intel 865PE with an ICH5 south bridge.
void AssembleQrs(Board& b) {
  b.AddPciDevice({0, 0, 0}, 0x8086, 0x2570);
  b.SetPciConfig8({0, 0, 0}, 0xE7, 0x21);
  b.SetPciConfig8({0, 0, 0}, 0xE8, 0x00);
  b.AddPciDevice({0, 31, 0}, 0x8086, 0x24D0);
  b.AddPciDevice({0, 31, 3}, 0x8086, 0x24D3);
  b.SetPciConfig16({0, 31, 3}, 0x20, 0x0501);
  AttachSmbusController(b, SmbusHostFamily::kIntelIch, 0x0500);
}

// SiS 740 with a SiS 962 south bridge.
void AssemblePlk(Board& b) {
  b.AddPciDevice({0, 0, 0}, 0x1039, 0x0740);
  b.AddPciDevice({0, 2, 0}, 0x1039, 0x0008);
  AttachSmbusController(b, SmbusHostFamily::kSis962, 0x10C0);
}

// VIA KT600 with a VT8237 south bridge.
void AssembleKtv(Board& b) {
  b.AddPciDevice({0, 0, 0}, 0x1106, 0x3189);
  b.AddPciDevice({0, 17, 0}, 0x1106, 0x3227);
  b.SetPciConfig16({0, 17, 0}, 0xD0, 0x0401);
  b.SetPciConfig16({0, 17, 0}, 0x88, 0x0801);
  AttachSmbusController(b, SmbusHostFamily::kVia, 0x0400);
}

// nVidia nForce2 with its SMBus function.
void AssembleNfr(Board& b) {
  b.AddPciDevice({0, 0, 0}, 0x10DE, 0x01E0);
  b.AddPciDevice({0, 1, 1}, 0x10DE, 0x00D4);
  b.SetPciConfig16({0, 1, 1}, 0x54, 0x5001);
  AttachSmbusController(b, SmbusHostFamily::kNvidiaCk8, 0x5000);
}

const std::array<Preset, 4>& Presets() {
  static const std::array<Preset, 4> presets{{
      // Intel 865PE: a Pentium 4 on an 800 MT/s (200 MHz) bus.
      // IT8712F: CPU diode on temperature 2, CPU fan on tachometer and PWM 1,
      // system fan on 2; the firmware leaves both in automatic mode.
      {"QRS", "QRS-2003 Corvane reference board", {"Intel(R) Pentium(R) 4 CPU 2.80GHz", 200.0, 14.0}, AssembleQrs,
       {MonitorChip::kIT8712F,
        {{kSys, kCpu, std::nullopt}, {kCpuFan, kSysFan, std::nullopt}, {kCpuFan, kSysFan, std::nullopt}},
        {{it87::kRegFanDivisor, 0x1A},  // fan 1 divisor 4, fan 2 divisor 8
         {it87::kRegFanMainControl, 0x73},
         {it87::kRegFanControl, 0x80},
         {it87::RegPwm(1), 0x81},  // automatic on temperature 2
         {it87::RegPwm(2), 0x80},  // automatic on temperature 1
         {it87::RegAutoStart(2), 35},
         {it87::RegAutoFull(2), 50}},
        Fans(4800, 2900)}},
      // SiS 740 is a Socket A chipset: an Athlon XP on a 266 MT/s (133 MHz) bus.
      // W83627HF: CPU diode on temperature 2, CPU fan on tachometer and PWM 2,
      // system fan on 1; both at full duty.
      {"PLK", "PLK-2003 Corvane reference board", {"AMD Athlon(tm) XP 2000+", 400.0 / 3.0, 12.5}, AssemblePlk,
       {MonitorChip::kW83627HF,
        {{kSys, kCpu, std::nullopt}, {kSysFan, kCpuFan, std::nullopt}, {kSysFan, kCpuFan, std::nullopt}},
        {{w83627hf::kRegBankSelect, 0x80},
         {w83627hf::kRegFanDivisor12, 0xB0},  // fan 1 divisor 8, fan 2 divisor 4
         {w83627hf::kRegFanDivisorBit2 & 0xFF, 0x00}},
        Fans(4500, 2600)}},
      // VIA KT600: an Athlon XP on a 333 MT/s (166 MHz) bus.
      // IT8705F: CPU diode on temperature 1, CPU fan on tachometer and PWM 1,
      // system fan on 3 (divisor 8); both in automatic mode.
      {"KTV", "KTV-2003 Corvane reference board", {"AMD Athlon(tm) XP 2500+", 500.0 / 3.0, 11.0}, AssembleKtv,
       {MonitorChip::kIT8705F,
        {{kCpu, kSys, std::nullopt}, {kCpuFan, std::nullopt, kSysFan}, {kCpuFan, std::nullopt, kSysFan}},
        {{it87::kRegFanDivisor, 0x4A},  // fan 1 divisor 4, fan 3 divisor 8
         {it87::kRegFanMainControl, 0x75},
         {it87::kRegFanControl, 0x80},
         {it87::RegPwm(1), 0x80},  // automatic on temperature 1
         {it87::RegPwm(3), 0x81},  // automatic on temperature 2
         {it87::RegAutoStart(3), 35},
         {it87::RegAutoFull(3), 50}},
        Fans(5000, 2800)}},
      // nForce2: an Athlon XP on a 400 MT/s (200 MHz) bus.
      // IT8712F: as QRS, but the system fan runs straight from +12 V: its speed
      // is measured on tachometer 2 and nothing controls it.
      {"NFR", "NFR-2003 Corvane reference board", {"AMD Athlon(tm) XP 3200+", 200.0, 11.0}, AssembleNfr,
       {MonitorChip::kIT8712F,
        {{kSys, kCpu, std::nullopt}, {kCpuFan, kSysFan, std::nullopt}, {kCpuFan, std::nullopt, std::nullopt}},
        {{it87::kRegFanDivisor, 0x1A},
         {it87::kRegFanMainControl, 0x71},
         {it87::kRegFanControl, 0x80},
         {it87::RegPwm(1), 0x81}},
        Fans(4600, 2500)}},
  }};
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
    preset.assemble(*board);
    AttachMonitor(*board, preset.monitor);
    return board;
  }
  return nullptr;
}

std::optional<BoardHardware> ReferenceBoardHardware(std::string_view model) {
  for (const Preset& preset : Presets())
    if (preset.model == model)
      return BoardHardware{preset.cpu, preset.monitor.wiring, DutyFullScale(preset.monitor.chip)};
  return std::nullopt;
}

}  // namespace corvane::sim
