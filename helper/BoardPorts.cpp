#include "helper/BoardPorts.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <string_view>

namespace corvane {
namespace {

// --- Super I/O configuration ---
constexpr std::uint16_t kConfigIndex = 0x2E, kConfigData = 0x2F;
constexpr std::uint8_t kRegConfigControl = 0x02, kConfigControlExit = 0x02;
constexpr std::uint8_t kRegLogicalDevice = 0x07;
constexpr std::uint8_t kRegChipId = 0x20, kRegChipIdLow = 0x21;
constexpr std::uint8_t kRegBaseHigh = 0x60, kRegBaseLow = 0x61;
// The monitor's index/data pair relative to the base its logical device reports.
constexpr std::uint16_t kMonitorIndexOffset = 5, kMonitorDataOffset = 6;
constexpr std::uint16_t kDefaultMonitorIndex = 0x295, kDefaultMonitorData = 0x296;

// The monitor registers that steer the fans.
// ITE: fan main control 0x13, PWM output control 0x14, the three PWM registers 0x15-0x17.
constexpr std::array<std::uint8_t, 5> kIteFanRegs{0x13, 0x14, 0x15, 0x16, 0x17};
// Winbond: the two PWM duty registers 0x5A/0x5B of bank 0, chosen in 0x4E (bits 0-2).
constexpr std::array<std::uint8_t, 2> kWinbondFanRegs{0x5A, 0x5B};
constexpr ControlledRegisters::BankSelect kWinbondBank0{0x4E, 0xF8, 0x00};

struct SuperIoFamily {
  std::array<std::uint8_t, 4> key;
  std::size_t keyLength;
  std::uint8_t chipId;         // configuration register 0x20
  std::uint8_t monitorDevice;  // logical device of the hardware monitor
  bool exitByControlRegister;  // else by the exit key 0xAA
  std::span<const std::uint8_t> fanRegs;
  std::optional<ControlledRegisters::BankSelect> fanBank;
};
constexpr std::uint8_t kWinbondExitKey = 0xAA;
// Tried in the order of the program's monitor probe: the ITE chips, then Winbond.
constexpr std::array<SuperIoFamily, 2> kSuperIoFamilies{{
    {{0x87, 0x01, 0x55, 0x55}, 4, 0x87, 0x04, true, kIteFanRegs, std::nullopt},  // ITE IT87xx: environment controller
    {{0x87, 0x87, 0, 0}, 2, 0x52, 0x0B, false, kWinbondFanRegs, kWinbondBank0},  // Winbond W83627HF: hardware monitor
}};

// --- the BIOS identification ---
constexpr std::uint32_t kBiosIdAddress = 0xFE0C1;
constexpr std::size_t kModelCodeLength = 3;

// --- PCI identities of the throttling and GPIO chips ---
struct PciIdentity {
  std::uint8_t device, function;
  std::uint16_t vendorId, deviceId;
};
constexpr PciIdentity kSis962{2, 0, 0x1039, 0x0008};
constexpr PciIdentity kNforce2{0, 0, 0x10DE, 0x01E0};
constexpr PciIdentity kIch5Lpc{31, 0, 0x8086, 0x24D0};
constexpr PciIdentity kVt8235{17, 0, 0x1106, 0x3177};
constexpr PciIdentity kVt8237{17, 0, 0x1106, 0x3227};

// Throttling registers.
constexpr std::uint16_t kSisThrottlePort = 0x1010;
constexpr std::uint16_t kNforce2ThrottlePort = 0x4010;
// ICH5: the APM control port, whose command bytes the board's firmware acts on.
// The program writes 0x80 (no throttling) and 0x88 + code for codes 1-7; only
// the boards whose firmware takes these commands get them.
constexpr std::uint16_t kApmControlPort = 0xB2;
constexpr std::uint8_t kIch5ThrottleOff = 0x80, kIch5ThrottleFirst = 0x89, kIch5ThrottleLast = 0x8F;
constexpr std::array<std::string_view, 2> kIch5ThrottleBoards{"QRS", "C05"};
constexpr std::uint8_t kViaAcpiBaseRegister = 0x88;
constexpr std::array<std::uint16_t, 1> kViaThrottleRegs{0x10};  // from the ACPI base

// GPIO registers, as offsets from the GPIO base.
constexpr std::uint8_t kSisGpioBaseRegister = 0x68;  // of the north bridge, 0:0.0
constexpr std::array<std::uint16_t, 3> kSisGpioRegs{0x64, 0x65, 0x69};
constexpr std::uint8_t kIch5GpioBaseRegister = 0x58;  // of the LPC bridge, 0:31.0
constexpr std::array<std::uint16_t, 2> kIch5GpioRegs{0x0E, 0x38};

// SMBus host registers used, as offsets from the SMBus base, and where each
// host takes the device address and the start of a transfer.
struct SmbusHostRegisters {
  std::span<const std::uint16_t> used;
  std::uint16_t span;  // ports from the base the program may reach
  std::uint16_t address, start;
  std::uint8_t startBits;
  bool directionInStart;
  bool clockGenerator;  // the program reaches the clock generator through this host
};
constexpr std::array<std::uint16_t, 7> kIntelViaSmbusRegs{0, 2, 3, 4, 5, 6, 7};
constexpr std::array<std::uint16_t, 5> kNvidiaSmbusRegs{0, 1, 2, 3, 4};
constexpr std::array<std::uint16_t, 5> kSisSmbusRegs{0, 3, 4, 5, 7};
constexpr std::uint16_t kSisBlockData = 8, kSmbusBlockMax = 32;
// Intel ICH and VIA: host control +2, bit 6 starts; SiS 962: host control +3,
// bit 4 starts; nVidia CK8: any protocol written to +0 starts, its bit 0 reads.
constexpr SmbusHostRegisters kIntelViaSmbus{kIntelViaSmbusRegs, 8, 4, 2, 0x40, false, true};
constexpr SmbusHostRegisters kSisSmbus{kSisSmbusRegs, kSisBlockData + kSmbusBlockMax, 4, 3, 0x10, false, true};
constexpr SmbusHostRegisters kNvidiaSmbus{kNvidiaSmbusRegs, 5, 2, 0, 0xFF, true, false};
// The devices the program talks to on the SMBus, 8-bit write addresses.
constexpr std::uint8_t kLm90Address = 0x98, kClockGeneratorAddress = 0xD2;

// --- where bases read from the board may lie ---
constexpr std::uint16_t kFirstBlockPort = 0x200;  // below: the legacy devices
constexpr std::uint16_t kMonitorAlignment = 8;    // the Super I/O decodes eight ports from the base
constexpr std::uint16_t kMonitorSpan = 8;
// Every SMBus, GPIO and ACPI block of these chipsets decodes at least sixteen ports.
constexpr std::uint16_t kBlockAlignment = 16;

// --- PCI configuration the program reads, beyond every bus-0 function's identity ---
constexpr std::array<PciRegister, 14> kProgramPciReads{{
    // North bridge 0:0.0: revision, capability bytes 0xE7/0xE8, Intel's DRAM
    // frequency, VIA's memory ratio bytes 0x54/0x67/0x69, SiS's GPIO base 0x68.
    {0, 0, 0x08}, {0, 0, 0xE6}, {0, 0, 0xE8}, {0, 0, 0xC6}, {0, 0, 0x54}, {0, 0, 0x66}, {0, 0, 0x68},
    {0, 3, 0x70},   // nForce2 memory ratio
    {1, 1, 0x54},   // nVidia SMBus base
    {17, 0, 0xD0},  // VIA SMBus base
    {17, 0, 0x88},  // VIA ACPI base (throttling)
    {31, 3, 0x20},  // Intel ICH SMBus base
    {31, 0, 0x58},  // ICH5 GPIO base
    {24, 3, 0xE5},  // Athlon 64 temperature diode correction
}};

// The ICS952001 clock generator's watchdog timer, on SiS boards of one model.
constexpr std::array<std::uint16_t, 2> kIcs952001TimerPorts{0x104A, 0x104B};
constexpr const char* kIcs952001Board = "RZT";

constexpr std::uint16_t kAddressMask = 0xFFFE;

std::uint8_t ReadConfig(PortBus& board, std::uint8_t reg) {
  board.OutByte(kConfigIndex, reg);
  return board.InByte(kConfigData);
}

void LeaveConfiguration(PortBus& board, const SuperIoFamily& family) {
  if (family.exitByControlRegister) {
    const std::uint8_t control = ReadConfig(board, kRegConfigControl);
    board.OutByte(kConfigData, static_cast<std::uint8_t>(control | kConfigControlExit));
  } else {
    board.OutByte(kConfigIndex, kWinbondExitKey);
  }
}

std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// Enters the family's configuration mode; answers whether its chip is there,
// and if so its identity and monitor base. Always leaves configuration mode.
bool ProbeSuperIo(PortBus& board, const SuperIoFamily& family, BoardSurvey& survey) {
  for (std::size_t i = 0; i < family.keyLength; ++i) board.OutByte(kConfigIndex, family.key[i]);
  const std::uint8_t id = ReadConfig(board, kRegChipId);
  const bool present = id == family.chipId;
  if (present) {
    survey.superIoId = static_cast<std::uint16_t>(id << 8 | ReadConfig(board, kRegChipIdLow));
    survey.monitorDevice = family.monitorDevice;
    board.OutByte(kConfigIndex, kRegLogicalDevice);
    board.OutByte(kConfigData, family.monitorDevice);
    const auto base = static_cast<std::uint16_t>(ReadConfig(board, kRegBaseHigh) << 8 | ReadConfig(board, kRegBaseLow));
    const bool usable = UsableIoBase(base, kMonitorAlignment, kMonitorSpan);
    if (usable) survey.monitorBase = base;
    survey.chips.push_back("Super I/O " + Hex(*survey.superIoId) + " with its monitor at " + Hex(base) +
                           (usable ? "" : ", not a usable base: only the default monitor ports are served"));
  }
  LeaveConfiguration(board, family);
  return present;
}

bool Present(PortBus& board, const PciIdentity& chip) {
  return ReadPciWord(board, 0, chip.device, chip.function, 0x00) == chip.vendorId &&
         ReadPciWord(board, 0, chip.device, chip.function, 0x02) == chip.deviceId;
}

void AllowOffsets(PortAllowList& list, std::uint16_t base, std::span<const std::uint16_t> offsets) {
  for (const std::uint16_t offset : offsets) list.AllowReadWrite(static_cast<std::uint16_t>(base + offset));
}

// The registers at `offsets` from a chipset block's base (throttling, GPIO),
// when the base is usable: they steer the board, so the control lease covers them.
void AllowSteeringBlock(BoardAccess& access, std::uint16_t base, std::span<const std::uint16_t> offsets) {
  const std::uint16_t last = *std::max_element(offsets.begin(), offsets.end());
  if (!UsableIoBase(base, kBlockAlignment, static_cast<std::uint16_t>(last + 1))) return;
  AllowOffsets(access.allowed, base, offsets);
  for (const std::uint16_t offset : offsets) access.controlled.AddPort(static_cast<std::uint16_t>(base + offset));
}

const SmbusHostRegisters& RegistersOf(const SmbusHostIdentity& host) {
  switch (host.code) {
    case smbus_host::kNvidia00D4: return kNvidiaSmbus;
    case smbus_host::kSis962: return kSisSmbus;
    default: return kIntelViaSmbus;
  }
}

bool UsableSmbusBase(const SmbusHostIdentity& host) {
  return UsableIoBase(host.base, kBlockAlignment, RegistersOf(host).span);
}

void AllowSmbusHost(BoardAccess& access, const SmbusHostIdentity& host) {
  if (!UsableSmbusBase(host)) return;
  PortAllowList& list = access.allowed;
  const SmbusHostRegisters& regs = RegistersOf(host);
  AllowOffsets(list, host.base, regs.used);
  if (host.code == smbus_host::kSis962)
    for (std::uint16_t i = 0; i < kSmbusBlockMax; ++i)
      list.AllowReadWrite(static_cast<std::uint16_t>(host.base + kSisBlockData + i));
  std::vector<std::uint8_t> devices{kLm90Address};
  if (regs.clockGenerator) devices.push_back(kClockGeneratorAddress);
  const auto addressPort = static_cast<std::uint16_t>(host.base + regs.address);
  const auto startPort = static_cast<std::uint16_t>(host.base + regs.start);
  list.AllowSmbusTransfers({addressPort, startPort, regs.startBits, regs.directionInStart, std::move(devices)});
  // A write transaction steers the board (the clock generator): its direction
  // is in the start (nVidia) or in the address register.
  access.controlled.SetSmbusStart(startPort, regs.startBits,
                                  regs.directionInStart ? std::nullopt : std::optional<std::uint16_t>(addressPort));
}

// A port that steers the board: allowed, and under the control lease.
void AllowSteering(BoardAccess& access, std::uint16_t port) {
  access.allowed.AllowReadWrite(port);
  access.controlled.AddPort(port);
}

void AllowMonitor(BoardAccess& access, std::uint16_t index, std::uint16_t data) {
  access.allowed.AllowReadWrite(index);
  access.allowed.AllowReadWrite(data);
  access.controlled.AddMonitor(index, data);
}

std::uint16_t ReadBase(PortBus& board, std::uint8_t device, std::uint8_t function, std::uint8_t reg) {
  return static_cast<std::uint16_t>(ReadPciWord(board, 0, device, function, reg) & kAddressMask);
}

void AllowThrottlingAndGpio(BoardAccess& access, PortBus& board, const std::string& modelCode) {
  if (Present(board, kSis962)) {
    AllowSteering(access, kSisThrottlePort);
    AllowSteeringBlock(access, ReadBase(board, 0, 0, kSisGpioBaseRegister), kSisGpioRegs);
  }
  if (Present(board, kNforce2)) AllowSteering(access, kNforce2ThrottlePort);
  if (Present(board, kIch5Lpc)) {
    if (std::find(kIch5ThrottleBoards.begin(), kIch5ThrottleBoards.end(), modelCode) != kIch5ThrottleBoards.end()) {
      access.allowed.AllowWrites(kApmControlPort, kIch5ThrottleOff, kIch5ThrottleOff);
      access.allowed.AllowWrites(kApmControlPort, kIch5ThrottleFirst, kIch5ThrottleLast);
      access.controlled.AddPort(kApmControlPort);
    }
    AllowSteeringBlock(access, ReadBase(board, kIch5Lpc.device, kIch5Lpc.function, kIch5GpioBaseRegister),
                       kIch5GpioRegs);
  }
  if (Present(board, kVt8235) || Present(board, kVt8237))
    AllowSteeringBlock(access, ReadBase(board, kVt8237.device, kVt8237.function, kViaAcpiBaseRegister),
                       kViaThrottleRegs);
}

// The fan registers of the Super I/O chip found; none known without one.
void ControlFans(ControlledRegisters& controlled, const BoardSurvey& survey) {
  if (!survey.superIoId) return;
  for (const SuperIoFamily& family : kSuperIoFamilies)
    if (*survey.superIoId >> 8 == family.chipId)
      controlled.SetFanRegisters({family.fanRegs.begin(), family.fanRegs.end()}, family.fanBank);
}

}  // namespace

std::uint16_t ReadPciWord(PortBus& board, std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                          std::uint8_t reg) {
  board.OutDword(kPciConfigAddressPort, PciConfigAddress(bus, device, function, reg));
  return board.InWord(static_cast<std::uint16_t>(kPciConfigDataPort + (reg & 3)));
}

BoardSurvey SurveyBoard(PortBus& board, bool probeSuperIo) {
  BoardSurvey survey;
  std::array<std::uint8_t, kModelCodeLength> code{};
  if (board.ReadPhysical(kBiosIdAddress, code))
    for (const std::uint8_t c : code)
      if (c != 0) survey.modelCode += static_cast<char>(c);
  for (const SuperIoFamily& family : kSuperIoFamilies)
    if (probeSuperIo && ProbeSuperIo(board, family, survey)) break;
  SmbusHostIdentity host;
  if (IdentifySmbusHost([&board](std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                                 std::uint8_t reg) { return ReadPciWord(board, bus, device, function, reg); },
                        host)) {
    survey.smbus = host;
    survey.chips.push_back("SMBus host " + std::to_string(host.code) + " at " + Hex(host.base) +
                           (UsableSmbusBase(host) ? "" : ", not a usable base: none of its ports is served"));
  }
  return survey;
}

bool UsableIoBase(std::uint16_t base, std::uint16_t alignment, std::uint16_t span) {
  return base >= kFirstBlockPort && base % alignment == 0 && base + span <= 0x10000;
}

BoardAccess AccessForBoard(const BoardSurvey& survey, PortBus& board) {
  BoardAccess access;
  PortAllowList& list = access.allowed;
  list.AllowPciConfigReads(kProgramPciReads);
  list.AllowSuperIoConfiguration(kConfigIndex, survey.monitorDevice);
  AllowMonitor(access, kDefaultMonitorIndex, kDefaultMonitorData);
  if (survey.monitorBase)
    AllowMonitor(access, static_cast<std::uint16_t>(*survey.monitorBase + kMonitorIndexOffset),
                 static_cast<std::uint16_t>(*survey.monitorBase + kMonitorDataOffset));
  ControlFans(access.controlled, survey);
  if (survey.smbus) {
    AllowSmbusHost(access, *survey.smbus);
    if (survey.smbus->code == smbus_host::kSis962 && survey.modelCode == kIcs952001Board)
      for (const std::uint16_t port : kIcs952001TimerPorts) {
        list.AllowReadWrite(port);
        access.controlled.AddPort(port, false);  // a watchdog: written back, it would start
      }
  }
  AllowThrottlingAndGpio(access, board, survey.modelCode);
  return access;
}

PortAllowList PortsForBoard(const BoardSurvey& survey, PortBus& board) { return AccessForBoard(survey, board).allowed; }

}  // namespace corvane
