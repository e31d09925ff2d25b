#pragma once
// The ICS clock generators. Seven share one register layout (the P4 pattern:
// dividers in registers 15-17, M in register 11, N in registers 11-12) and
// differ in data: identification, board tests, initialisation, where M is read
// from, the AGP divider code, the frequency-select code and its table, and for
// two of them the PLL and timer writes. ICS94228Io (AMD K7) has a layout of its own.
// Every operation takes BusLock itself around its bus transfers.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "hw/clockgen/ClockGenChip.h"

namespace corvane {

namespace ics {

constexpr double kReferenceMhz = 14.31818;
constexpr double kReferenceReciprocal = 0.069841278710003646;  // 1 / 14.31818

// Dividers by 4-bit code: CPU and AGP outputs, PCI output.
constexpr std::array<unsigned, 16> kCpuDividerTable{2, 3, 5, 7, 4, 6, 10, 14, 8, 12, 20, 28, 16, 24, 40, 56};
constexpr std::array<unsigned, 16> kPciDividerTable{4, 3, 5, 9, 8, 6, 10, 18, 16, 12, 20, 36, 32, 24, 40, 72};

// P4-pattern registers.
constexpr unsigned kRegSelect0 = 0;    // bit 7: select from bits 7-4 and 2; else register 1
constexpr unsigned kRegSelect1 = 1;    // bit 2: high bit of the select code; bits 4-0 on ICS950218
constexpr unsigned kRegSelect4 = 4;    // bits 7-4: low bits of the select code
constexpr unsigned kRegSelect5 = 5;    // bits 4-0: ICS952001's select code
constexpr unsigned kRegByteCount = 8;  // bytes a block read returns
constexpr unsigned kRegTimer = 9;      // timer, 290 ms units
constexpr unsigned kRegControl = 10;   // timer enables; bit 7 enables programming on some members
constexpr unsigned kRegPllM = 11;      // bits 6-0 M, bit 7 bit 8 of N
constexpr unsigned kRegPllN = 12;      // low 8 bits of N
constexpr unsigned kRegCpuDivider = 15;
constexpr unsigned kRegAgpDivider = 16;
constexpr unsigned kRegPciDivider = 17;
constexpr int kPllMMask = 0x7F;
constexpr int kPllNHighBit = 0x80;
constexpr int kControlProgram = 0x80;
constexpr unsigned kPllNMax = 511;  // 9 bits
constexpr unsigned kTimerUnitMs = 290;

// ICS952001 drives its timer through two I/O ports of the board.
constexpr std::uint32_t kPort952001Timer = 0x104A;
constexpr std::uint32_t kPort952001TimerEnable = 0x104B;
constexpr std::uint32_t kTimerEnableOn952001 = 0x9F, kTimerEnableOff952001 = 0x1F;

// ICS94228 layout.
constexpr unsigned kReg94228Timer = 4;
constexpr unsigned kReg94228PllM = 9;   // bits 6-0 M, bit 7 bit 0 of N
constexpr unsigned kReg94228PllN = 10;  // bits 8-1 of N
constexpr unsigned kRegisters94228Read = 11, kRegisters94228Write = 12, kRegisters94228Timer = 5;
constexpr int kTimer94228Set = 0x7F, kTimer94228On = 0xFF, kTimer94228Off = 0x44;

// (N + 8) × 14.31818 / (d × (M + 2)).
constexpr double PllMhz(unsigned n, unsigned m, unsigned cpuDivider) {
  return (n + 8) * kReferenceMhz / cpuDivider / (m + 2);
}

// The AGP and PCI dividers of the chips that set them by the FSB's band.
struct BandDividers {
  unsigned agp, pci;
};
BandDividers DividersForFsb(double fsbMhz);

// How a member identifies its chip: registers read, then a test of one or two of them.
struct Identification {
  enum class Test : std::uint8_t { kNone, kEquals, kEqualsAndNot, kEither };
  Test test = Test::kNone;
  unsigned first = 0, count = 0;
  unsigned regA = 0;
  int valueA = 0;
  unsigned regB = 0;
  int valueB = 0;
};

enum class Initialisation : std::uint8_t { kByteCount, kControlProgramBit };
enum class AgpCode : std::uint8_t { kLowNibble, kHighNibble, kByFsb };
enum class SelectCode : std::uint8_t { kRegister0Or1, kRegisters1And4, kRegister5, kUpperHalf };
enum class Kind : std::uint8_t { kPattern, kIcs952001, kIcs950913 };

struct P4Variant {
  std::string_view name;
  std::string_view description;
  Identification identification;
  clockgen::NorthBridgeKind northBridge;
  std::string_view boardCode;
  clockgen::HostFamily family;
  Initialisation initialisation;
  int byteCount;  // register 8 after Detect (kByteCount)
  unsigned pllMFirst, pllMCount;  // the block read M comes from
  AgpCode agpCode;
  SelectCode selectCode;
  Kind kind;  // the PLL and timer writes
  int timerEnableMask;
  std::array<double, 32> nominalFsbTable;
};

}  // namespace ics

// The P4 pattern, one row of data per chip.
class IcsP4ClockGen : public ClockGenChip {
 public:
  unsigned GetCpuDivider() override;
  unsigned GetAgpDivider() override;
  unsigned GetPciDivider() override;
  unsigned GetPllM() override;
  unsigned GetPllN() override;
  bool Detect() override;
  void SetWatchdogTime(unsigned seconds) override;
  void EnableWatchdog(bool on) override;
  double GetNominalFsbMhz() override;
  double GetFsbMhz() override;
  double GetAgpMhz(double fsbMhz) override;
  double GetPciMhz(double fsbMhz) override;

  // N for the requested FSB with the chip's divider and M, 1 to 511; nothing
  // when the counter has no such value.
  std::optional<unsigned> ComputePllN(double mhz);
  // Writes N into registers 11-12, keeping M; true when it wrote.
  bool WritePllN(unsigned n);

 protected:
  IcsP4ClockGen(const ics::P4Variant& variant, ClockGenBoard board, std::unique_ptr<I2CIo> host);
  bool ProgramFsb(double mhz) override;

 private:
  bool Identify();
  bool Initialise();
  int ReadSelectCode();
  const ics::P4Variant& variant_;
};

#define CORVANE_ICS_P4_CHIP(Class)                                                                  \
  class Class final : public IcsP4ClockGen {                                                        \
   public:                                                                                          \
    explicit Class(ClockGenBoard board, std::unique_ptr<I2CIo> host = CreateClockGenHost());        \
  };
CORVANE_ICS_P4_CHIP(ICS950218Io)
CORVANE_ICS_P4_CHIP(ICS950905Io)
CORVANE_ICS_P4_CHIP(ICS950910Io)
CORVANE_ICS_P4_CHIP(ICS9428Io)
CORVANE_ICS_P4_CHIP(ICS952005Io)
CORVANE_ICS_P4_CHIP(ICS952001Io)
CORVANE_ICS_P4_CHIP(ICS950913Io)
#undef CORVANE_ICS_P4_CHIP

// The AMD K7 chip: constant CPU divider, M and N in registers 9-10, dividers
// and nominal FSB from the current FSB.
class ICS94228Io final : public ClockGenChip {
 public:
  explicit ICS94228Io(ClockGenBoard board, std::unique_ptr<I2CIo> host = CreateClockGenHost());

  unsigned GetCpuDivider() override;
  unsigned GetAgpDivider() override;
  unsigned GetPciDivider() override;
  unsigned GetPllM() override;
  unsigned GetPllN() override;
  bool Detect() override;
  void SetWatchdogTime(unsigned seconds) override;
  void EnableWatchdog(bool on) override;
  double GetNominalFsbMhz() override;
  double GetFsbMhz() override;
  double GetAgpMhz(double fsbMhz) override;
  double GetPciMhz(double fsbMhz) override;

  std::optional<unsigned> ComputePllN(double mhz);
  bool WritePllN(unsigned n);

 private:
  bool ProgramFsb(double mhz) override;
  void WriteTimerRegister(int value);
};

}  // namespace corvane
