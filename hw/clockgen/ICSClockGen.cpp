/*
 * Reads and programs the FSB, dividers and watchdog of ICS clock generators through block
 * transfers into a register image. One class serves the P4 pattern and takes its differences from
 * a constant row: how the chip is identified, where its codes sit and which write sequence it
 * needs. The ICS94228 has a class of its own because it splits N differently and takes its
 * dividers from the FSB's band. Detect has to succeed before the other calls, since it checks the
 * host and prepares the chip. ProgramFsb then computes N from the M and CPU divider in force and
 * changes the registers by reading, editing and writing back under one lock.
 */
#include "hw/clockgen/ICSClockGen.h"

#include <cmath>

#include "hw/channel/Channel.h"

namespace corvane {

namespace ics {

// The values go with a CPU divider of 2, as on the ICS94228: at 133.3 MHz {4, 8} gives 133.3 × 2 /
// 8 = 33.3 MHz for PCI. GetPciDivider rescales them for the ICS952005, whose CPU divider is read
// from the chip.
BandDividers DividersForFsb(double f) {
  if (f <= 66.6) return {1, 4};
  if (f > 66.6 && f < 130) return {3, 6};
  if (f >= 131 && f < 166.6) return {4, 8};
  if (f >= 166.6 && f < 200) return {5, 10};
  return {6, 12};
}

namespace {

using clockgen::HostFamily;
using clockgen::NorthBridgeKind;
using Test = Identification::Test;

constexpr const char* kP4Description = "ICS Programmable Timing Control Hub for P4";

constexpr P4Variant k950218{
    "ICS950218", "ICS Programmable Timing ControlHub",
    {Test::kEquals, 7, 1, 7, 0x28},
    NorthBridgeKind::kP4, "", HostFamily::kIntel, Initialisation::kByteCount, 23,
    kRegPllM, 1, AgpCode::kLowNibble, SelectCode::kRegister0Or1, Kind::kPattern, 0x40,
    {102, 105, 108, 111, 114, 117, 120, 123, 126, 130, 136, 140, 144, 148, 152, 156,
     160, 164, 166.6, 170, 175, 180, 185, 190, 66.8, 100.2, 133.6, 200.4, 66.6, 100, 200, 133.3}};
// The identification reads registers 7 and 8 and needs both conditions: 0xFF in register 7 and
// anything but 0x08 in register 8.
constexpr P4Variant k950905{
    "ICS950905", kP4Description,
    {Test::kEqualsAndNot, 7, 2, 7, 0xFF, 8, 0x08},
    NorthBridgeKind::kP4, "", HostFamily::kVia, Initialisation::kByteCount, 23,
    0, 12, AgpCode::kHighNibble, SelectCode::kRegisters1And4, Kind::kPattern, 0x60,
    {102, 105, 108, 111, 114, 117, 120, 123, 126, 130, 133.9, 140, 144, 148, 152, 156,
     160, 164, 166.6, 170, 175, 180, 185, 190, 66.8, 100.9, 133.6, 200.4, 66.6, 100, 200, 133.3}};
// Either register is enough: 0x01 in register 6 or 0x17 in register 7. The ICS950913 row accepts
// the same 0x01, so for that value the north bridge kind, P4 here and K7 there, separates the two.
constexpr P4Variant k950910{
    "ICS950910", kP4Description,
    {Test::kEither, 6, 2, 6, 0x01, 7, 0x17},
    NorthBridgeKind::kP4, "", HostFamily::kVia, Initialisation::kByteCount, 23,
    0, 12, AgpCode::kHighNibble, SelectCode::kRegisters1And4, Kind::kPattern, 0x60,
    {102, 105, 108, 111, 114, 117, 120, 123, 126, 130, 133.9, 140, 144, 148, 152, 156,
     105, 140, 210, 174.99, 80, 106.66, 160, 133.33, 100, 133.33, 200, 166.66, 100, 133.33, 200, 166.66}};
// There is no identification test in this row, so Identify accepts the chip without reading it and
// the decision rests on the north bridge, the board code and the host family. The same holds for
// the other two SiS rows.
constexpr P4Variant k9428{
    "ICS9428", "ICS Programmable Timing Control Hub for AMD K7",
    {},
    NorthBridgeKind::kK7, "PLK", HostFamily::kSis, Initialisation::kByteCount, 23,
    0, 12, AgpCode::kHighNibble, SelectCode::kRegisters1And4, Kind::kPattern, 0x60,
    {66.66, 100, 166.66, 133.33, 66.66, 100, 100, 133.33, 112, 124, 138, 150, 66.66, 133.33, 150, 160,
     90, 100.9, 103, 133.9, 137.33, 137.33, 100.9, 133.9, 107, 107, 142.66, 110, 110, 146.66, 166.7, 200}};
// M is read with a counted block read covering register 11: behind the SiS
// 962, the only host this chip is used with, a block read without a count
// reads nothing and M would read 0.
constexpr P4Variant k952005{
    "ICS952005", kP4Description,
    {},
    NorthBridgeKind::kP4, "MXQ", HostFamily::kSis, Initialisation::kByteCount, 25,
    0, 12, AgpCode::kByFsb, SelectCode::kRegisters1And4, Kind::kPattern, 0x60,
    {100.2, 100.2, 100.2, 100.2, 133.6, 133.6, 133.6, 133.6, 200.05, 200.05, 200.05, 200.05, 166.7, 166.7, 166.04, 166.7,
     100.2, 100.2, 100.2, 100.2, 133.6, 133.6, 133.6, 133.6, 200.05, 200.05, 200.05, 200.05, 166.7, 166.7, 166.04, 166.7}};
// The byte count of 0 is not used: with kControlProgramBit, Initialise returns before it would
// write one.
constexpr P4Variant k952001{
    "ICS952001", kP4Description,
    {},
    NorthBridgeKind::kP4, "RZT", HostFamily::kSis, Initialisation::kControlProgramBit, 0,
    kRegPllM, 1, AgpCode::kHighNibble, SelectCode::kRegister5, Kind::kIcs952001, 0x60,
    {66.67, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 80, 80, 95, 95, 66.67,
     105, 100.9, 108, 100.9, 112, 133.33, 133.33, 133.33, 100, 100, 100, 133.33, 100, 100, 100, 133.33}};
// With kUpperHalf the select code is 16 plus a nibble, so only the second half of this table is
// ever indexed.
constexpr P4Variant k950913{
    "ICS950913", "ICS Programmable Timing Control Hub for AMD",
    {Test::kEither, 6, 2, 6, 0x01, 7, 0x13},
    NorthBridgeKind::kK7, "", HostFamily::kVia, Initialisation::kByteCount, 23,
    0, 12, AgpCode::kHighNibble, SelectCode::kUpperHalf, Kind::kIcs950913, 0x60,
    {102, 105, 108, 111, 114, 117, 120, 123, 126, 130, 133.9, 140, 144, 148, 152, 156,
     105, 140, 210.6, 174.99, 200, 166.66, 100, 133.33, 100, 133.33, 200, 166.66, 100, 133.33, 200, 166.66}};

// ICS950913: its timer register takes this value whatever it is asked; the
// enable value is the select code's high nibble plus one of these.
constexpr int kTimer950913 = 0x1F;
// Added to the nibble, not combined with the register's old value: a select nibble of 5 gives 0x75
// for on and 0x95 for off.
constexpr int kEnable950913On = 0x70, kEnable950913Off = 0x90;
constexpr unsigned kRegisters950913Timer = 9, kRegisters950913Enable = 10;
// ICS952001 latches N after its byte count is set to this.
constexpr int kByteCount952001Program = 2;

// The image must already hold the registers the test names; Identify reads the range given by
// first and count for that purpose.
bool Passes(const Identification& id, const clockgen::RegisterImage& image) {
  const bool a = image[id.regA] == id.valueA;
  switch (id.test) {
    case Test::kNone: return true;
    case Test::kEquals: return a;
    case Test::kEqualsAndNot: return a && image[id.regB] != id.valueB;
    case Test::kEither: return a || image[id.regB] == id.valueB;
  }
  return false;
}

// N with bit 8 in bit 7 of register 11 and the low byte in register 12.
void StorePllN(clockgen::RegisterImage& image, unsigned n) {
  // M's seven bits stay and bit 8 of N moves down to bit 7. N = 343 (0x157) sets bit 7 here and
  // puts 0x57 in the next register.
  image[kRegPllM] = (image[kRegPllM] & kPllMMask) | static_cast<int>((n & 0x100) >> 1);
  image[kRegPllN] = static_cast<int>(n & 0xFF);
}

}  // namespace
}  // namespace ics

using clockgen::RegisterImage;

// The variant is kept by reference, so the row has to outlive the object; the constexpr rows do.
IcsP4ClockGen::IcsP4ClockGen(const ics::P4Variant& variant, ClockGenBoard board, std::unique_ptr<I2CIo> host)
    : ClockGenChip(variant.name, variant.description, std::move(board), std::move(host)), variant_(variant) {}

bool IcsP4ClockGen::Identify() {
  if (variant_.identification.test == ics::Identification::Test::kNone) return true;
  RegisterImage image{};
  ReadLocked(image, variant_.identification.first, variant_.identification.count);
  return ics::Passes(variant_.identification, image);
}

// Makes later block reads return the whole register file, or on ICS952001
// enables programming. Nothing is written back from a read that came back empty.
bool IcsP4ClockGen::Initialise() {
  RegisterImage image{};
  BusLockGuard lock;
  if (variant_.initialisation == ics::Initialisation::kControlProgramBit) {
    // An empty read would leave zeros in the image, and writing it back would clear the control
    // register's other bits.
    if (ReadRegisters(image, ics::kRegControl, 1) < 1) return false;
    image[ics::kRegControl] |= ics::kControlProgram;
    WriteRegisters(image, ics::kRegControl, 1);
    return true;
  }
  ReadRegisters(image, 0, 0);
  // Comes from the row and not from the read before it, so this write does not depend on that
  // read's result.
  image[ics::kRegByteCount] = variant_.byteCount;
  WriteRegisters(image, ics::kRegByteCount, 1);
  return true;
}

// The order matters: Initialise is the only step that writes to the chip, so it runs last, after
// both the identification and the board have been accepted.
bool IcsP4ClockGen::Detect() {
  if (!SmbusHost) return false;
  if (!Identify()) return false;
  if (!BoardQualifies(variant_.northBridge, variant_.boardCode, variant_.family)) return false;
  return Initialise();
}

unsigned IcsP4ClockGen::GetCpuDivider() {
  RegisterImage image{};
  ReadLocked(image, ics::kRegCpuDivider, 1);
  // The low nibble is a code, not the divider itself. A code can map to 0, which GetFsbMhz checks
  // before dividing.
  return ics::kCpuDividerTable[image[ics::kRegCpuDivider] & 0x0F];
}

unsigned IcsP4ClockGen::GetAgpDivider() {
  // Needs the FSB first, which costs reads of the CPU divider, N and M. GetFsbMhz does not use the
  // AGP divider, so the calls do not run in a circle.
  if (variant_.agpCode == ics::AgpCode::kByFsb) return ics::DividersForFsb(GetFsbMhz()).agp;
  RegisterImage image{};
  ReadLocked(image, ics::kRegAgpDivider, 1);
  const int reg = image[ics::kRegAgpDivider];
  // AGP codes go through the same table as the CPU divider; the variants differ only in which
  // nibble holds the code.
  return ics::kCpuDividerTable[(variant_.agpCode == ics::AgpCode::kLowNibble ? reg : reg >> 4) & 0x0F];
}

// ICS952005 sets its PCI divider by the FSB's band as it does the AGP one,
// scaled by the CPU divider so the PCI clock stays near 33 MHz.
unsigned IcsP4ClockGen::GetPciDivider() {
  if (variant_.agpCode == ics::AgpCode::kByFsb)
    return ics::DividersForFsb(GetFsbMhz()).pci * GetCpuDivider() / 2;
  RegisterImage image{};
  ReadLocked(image, ics::kRegPciDivider, 1);
  return ics::kPciDividerTable[image[ics::kRegPciDivider] & 0x0F];
}

unsigned IcsP4ClockGen::GetPllM() {
  RegisterImage image{};
  // Where the read starts and how long it is comes from the row: some chips read the one register,
  // others everything from register 0 up to it.
  ReadLocked(image, variant_.pllMFirst, variant_.pllMCount);
  return static_cast<unsigned>(image[ics::kRegPllM] & ics::kPllMMask);
}

unsigned IcsP4ClockGen::GetPllN() {
  RegisterImage image{};
  ReadLocked(image, ics::kRegPllM, 2);
  // Bit 7 of the first register is worth 256: with it set and 0x57 in the second, N is 256 + 87 =
  // 343, the reverse of StorePllN.
  return static_cast<unsigned>(((image[ics::kRegPllM] & ics::kPllNHighBit) * 2 + image[ics::kRegPllN]) & 0x1FF);
}

double IcsP4ClockGen::GetFsbMhz() {
  const unsigned d = GetCpuDivider();
  if (d == 0) return 0.0;
  const unsigned n = GetPllN();
  const unsigned m = GetPllM();
  return clockgen::RoundMhz(ics::PllMhz(n, m, d));
}

// Only N is computed; the CPU divider and M stay as the chip holds them, so they also determine
// how fine the steps are. The result is empty when N does not fit, and ProgramFsb then writes
// nothing.
std::optional<unsigned> IcsP4ClockGen::ComputePllN(double mhz) {
  const unsigned d = GetCpuDivider();
  const unsigned m = GetPllM();
  return clockgen::PllCounter(d * mhz * (m + 2) * ics::kReferenceReciprocal - 8, ics::kPllNMax);
}

bool IcsP4ClockGen::WritePllN(unsigned n) {
  RegisterImage image{};
  // Held from the read to the last write, so that no other bus user changes the registers in
  // between and has its change overwritten by the old image.
  BusLockGuard lock;
  switch (variant_.kind) {
    case ics::Kind::kPattern:
      // A short read ends the attempt, because the image would put zeros in place of M.
      if (ReadRegisters(image, ics::kRegPllM, 2) < 2) return false;
      ics::StorePllN(image, n);
      WriteRegisters(image, ics::kRegPllM, 2);
      return true;
    case ics::Kind::kIcs952001: {
      if (ReadRegisters(image, ics::kRegPllM, 2) < 2) return false;
      ics::StorePllN(image, n);
      RegisterImage count{};
      count[ics::kRegByteCount] = ics::kByteCount952001Program;
      // The byte count has to be set before the counters, or this chip does not latch the new N.
      // It uses a separate image so that the PLL registers just prepared stay untouched.
      WriteRegisters(count, ics::kRegByteCount, 1);
      WriteRegisters(image, ics::kRegPllM, 2);
      ReadRegisters(image, ics::kRegPllM, 2);
      return true;
    }
    case ics::Kind::kIcs950913:
      if (ReadRegisters(image, ics::kRegControl, 3) < 3) return false;
      // The programming bit travels in the same block as M and N, which is why three registers are
      // read and written here instead of two.
      image[ics::kRegControl] |= ics::kControlProgram;
      ics::StorePllN(image, n);
      WriteRegisters(image, ics::kRegControl, 3);
      return true;
  }
  return false;
}

bool IcsP4ClockGen::ProgramFsb(double mhz) {
  const std::optional<unsigned> n = ComputePllN(mhz);
  return n && WritePllN(*n);
}

double IcsP4ClockGen::GetAgpMhz(double fsbMhz) {
  const unsigned a = GetAgpDivider();
  // A divider code can map to 0; the clock is then reported as 0.0 instead of being divided by it.
  // GetPciMhz does the same.
  if (a == 0) return 0.0;
  return clockgen::DividedMhz(fsbMhz, GetCpuDivider(), a);
}

double IcsP4ClockGen::GetPciMhz(double fsbMhz) {
  const unsigned p = GetPciDivider();
  if (p == 0) return 0.0;
  return clockgen::DividedMhz(fsbMhz, GetCpuDivider(), p);
}

void IcsP4ClockGen::SetWatchdogTime(unsigned seconds) {
  if (variant_.kind == ics::Kind::kIcs952001) {
    // On this chip the watchdog is reached through I/O ports, in whole seconds, and the clock
    // chip's registers are not touched. The host is used directly, so Detect must have succeeded.
    SmbusHost->WritePortByte(ics::kPort952001Timer, seconds);
    return;
  }
  RegisterImage image{};
  BusLockGuard lock;
  if (variant_.kind == ics::Kind::kIcs950913) {
    ReadRegisters(image, 0, ics::kRegisters950913Timer);
    // The requested time has no influence on this chip; its timer register always gets the same
    // value.
    image[ics::kRegTimer] = ics::kTimer950913;
  } else {
    if (ReadRegisters(image, ics::kRegTimer, 1) < 1) return;
    image[ics::kRegTimer] = static_cast<int>(seconds * 1000 / ics::kTimerUnitMs);
  }
  WriteRegisters(image, ics::kRegTimer, 1);
}

void IcsP4ClockGen::EnableWatchdog(bool on) {
  if (variant_.kind == ics::Kind::kIcs952001) {
    SmbusHost->WritePortByte(ics::kPort952001TimerEnable, on ? ics::kTimerEnableOn952001 : ics::kTimerEnableOff952001);
    return;
  }
  RegisterImage image{};
  BusLockGuard lock;
  if (variant_.kind == ics::Kind::kIcs950913) {
    // The control value is built from the select register, so a read that stops short would give a
    // wrong nibble; nothing is written then.
    if (ReadRegisters(image, 0, ics::kRegisters950913Enable) < ics::kRegisters950913Enable) return;
    // Replaces the control register whole, unlike the other chips below, where only the enable
    // bits of the row's mask change.
    image[ics::kRegControl] = (image[ics::kRegSelect4] >> 4) + (on ? ics::kEnable950913On : ics::kEnable950913Off);
  } else {
    if (ReadRegisters(image, ics::kRegControl, 1) < 1) return;
    if (on)
      image[ics::kRegControl] |= variant_.timerEnableMask;
    else
      image[ics::kRegControl] &= ~variant_.timerEnableMask;
  }
  WriteRegisters(image, ics::kRegControl, 1);
}

int IcsP4ClockGen::ReadSelectCode() {
  RegisterImage image{};
  BusLockGuard lock;
  switch (variant_.selectCode) {
    case ics::SelectCode::kRegister0Or1: {
      ReadRegisters(image, ics::kRegSelect0, 1);
      const int r0 = image[ics::kRegSelect0];
      // With bit 7 set, the high nibble is 8 to 15 and bit 2 adds 16: 0x84 gives 8 + 16 = 24,
      // which is 66.8 MHz on the ICS950218. With bit 7 clear, register 1 holds the code.
      if (r0 & 0x80) return (r0 >> 4) + ((r0 & 0x04) ? 16 : 0);
      ReadRegisters(image, ics::kRegSelect1, 1);
      return image[ics::kRegSelect1] & 0x1F;
    }
    case ics::SelectCode::kRegisters1And4:
      ReadRegisters(image, 0, 5);
      // Bit 2 of register 1 becomes bit 4 of the code: 0x04 there and 0xD0 in register 4 give 16 +
      // 13 = 29, which is 100 MHz on the ICS950905.
      return (((image[ics::kRegSelect1] & 0x04) << 2) + (image[ics::kRegSelect4] >> 4)) % 32;
    case ics::SelectCode::kRegister5:
      ReadRegisters(image, ics::kRegSelect5, 1);
      return image[ics::kRegSelect5] & 0x1F;
    case ics::SelectCode::kUpperHalf:
      ReadRegisters(image, 0, 5);
      return 16 + ((image[ics::kRegSelect4] >> 4) & 0x0F);
  }
  return 0;
}

double IcsP4ClockGen::GetNominalFsbMhz() {
  // The code is read on each call and nothing is remembered, so programming the PLL does not have
  // to wait for it. The mask keeps the index within the 32 entries.
  return variant_.nominalFsbTable[static_cast<std::size_t>(ReadSelectCode()) & 0x1F];
}

// Each chip class only ties its name to a row; the behaviour is in IcsP4ClockGen.
#define CORVANE_ICS_P4_ROW(Class, row) \
  Class::Class(ClockGenBoard board, std::unique_ptr<I2CIo> host) \
      : IcsP4ClockGen(ics::row, std::move(board), std::move(host)) {}
CORVANE_ICS_P4_ROW(ICS950218Io, k950218)
CORVANE_ICS_P4_ROW(ICS950905Io, k950905)
CORVANE_ICS_P4_ROW(ICS950910Io, k950910)
CORVANE_ICS_P4_ROW(ICS9428Io, k9428)
CORVANE_ICS_P4_ROW(ICS952005Io, k952005)
CORVANE_ICS_P4_ROW(ICS952001Io, k952001)
CORVANE_ICS_P4_ROW(ICS950913Io, k950913)
#undef CORVANE_ICS_P4_ROW

// --- ICS94228 ---

namespace ics {
namespace {
// Reads registers 0 to 7 and accepts 0x11 in register 6 or 0x0C in register 7.
constexpr Identification k94228Identification{Identification::Test::kEither, 0, 8, 6, 0x11, 7, 0x0C};
constexpr unsigned kCpuDivider94228 = 2;
constexpr std::array<double, 4> kNominal94228{100.0, 133.0, 166.0, 200.0};
constexpr std::uint32_t kTimer94228SettleMs = 10;
}  // namespace
}  // namespace ics

ICS94228Io::ICS94228Io(ClockGenBoard board, std::unique_ptr<I2CIo> host)
    : ClockGenChip("ICS94228", "ICS Programmable System Clock Chip for AMD-K7", std::move(board), std::move(host)) {}

bool ICS94228Io::Detect() {
  if (!SmbusHost) return false;
  RegisterImage image{};
  ReadLocked(image, ics::k94228Identification.first, ics::k94228Identification.count);
  if (!ics::Passes(ics::k94228Identification, image)) return false;
  if (!BoardQualifies(clockgen::NorthBridgeKind::kK7, "", clockgen::HostFamily::kVia)) return false;
  GetNominalFsbMhz();  // fixes the board's class before anything programs the PLL
  return true;
}

unsigned ICS94228Io::GetCpuDivider() { return ics::kCpuDivider94228; }

unsigned ICS94228Io::GetPllM() {
  RegisterImage image{};
  ReadLocked(image, 0, ics::kRegisters94228Read);
  return static_cast<unsigned>(image[ics::kReg94228PllM] & ics::kPllMMask);
}

unsigned ICS94228Io::GetPllN() {
  RegisterImage image{};
  ReadLocked(image, 0, ics::kRegisters94228Read);
  // N is split the other way round from the P4 pattern: its upper eight bits have a register of
  // their own and its lowest bit is bit 7 beside M. A register value of 100 with that bit set is N
  // = 201.
  return static_cast<unsigned>((image[ics::kReg94228PllN] * 2 + ((image[ics::kReg94228PllM] >> 7) & 1)) & 0x1FF);
}

double ICS94228Io::GetFsbMhz() {
  const unsigned n = GetPllN();
  const unsigned m = GetPllM();
  return clockgen::RoundMhz(ics::PllMhz(n, m, ics::kCpuDivider94228));
}

// The counter is the computed value to 0.1, truncated.
std::optional<unsigned> ICS94228Io::ComputePllN(double mhz) {
  const unsigned m = GetPllM();
  // Rounding comes before truncating so that a value just below a whole number is not lost: 199.96
  // becomes 200.0 and then 200, where truncating alone would give 199. A value of 199.6 still
  // becomes 199.
  return clockgen::PllCounter(std::trunc(clockgen::RoundMhz(2 * mhz * (m + 2) * ics::kReferenceReciprocal - 8)),
                              ics::kPllNMax);
}

bool ICS94228Io::WritePllN(unsigned n) {
  RegisterImage image{};
  BusLockGuard lock;
  // The whole block is written back below, so a short read must stop here or its gaps would
  // overwrite registers that have nothing to do with the PLL.
  if (ReadRegisters(image, 0, ics::kRegisters94228Write) < ics::kRegisters94228Write) return false;
  if (n & 1)
    image[ics::kReg94228PllM] |= ics::kPllNHighBit;
  else
    image[ics::kReg94228PllM] &= ics::kPllMMask;
  image[ics::kReg94228PllN] = static_cast<int>((n >> 1) & 0xFF);
  WriteRegisters(image, 0, ics::kRegisters94228Write);
  return true;
}

bool ICS94228Io::ProgramFsb(double mhz) {
  const std::optional<unsigned> n = ComputePllN(mhz);
  return n && WritePllN(*n);
}

unsigned ICS94228Io::GetAgpDivider() { return ics::DividersForFsb(GetFsbMhz()).agp; }
unsigned ICS94228Io::GetPciDivider() { return ics::DividersForFsb(GetFsbMhz()).pci; }

double ICS94228Io::GetAgpMhz(double fsbMhz) {
  return clockgen::DividedMhz(fsbMhz, GetCpuDivider(), GetAgpDivider());
}

double ICS94228Io::GetPciMhz(double fsbMhz) {
  return clockgen::DividedMhz(fsbMhz, GetCpuDivider(), GetPciDivider());
}

// The bus class of the PLL as the board set it up. Once this object has
// programmed the PLL it tells nothing more: an overclock past the middle
// between two classes would move the board into the next class.
double ICS94228Io::GetNominalFsbMhz() {
  return FixedNominalFsb([this] {
    // For example 150 MHz programmed on a 133 MHz board lies nearer to 166 than to 133. After
    // programming, the reading is therefore replaced by 0.0, which gives no class.
    const double f = PllWritten() ? 0.0 : GetFsbMhz();
    return f >= clockgen::kLowestRealFsbMhz ? clockgen::NearestFsbClass(f, ics::kNominal94228) : 0.0;
  });
}

void ICS94228Io::WriteTimerRegister(int value) {
  RegisterImage image{};
  BusLockGuard lock;
  // The timer can only be changed by rewriting the block from register 0, so an incomplete read
  // leaves the chip as it is.
  if (ReadRegisters(image, 0, ics::kRegisters94228Timer) < ics::kRegisters94228Timer) return;
  image[ics::kReg94228Timer] = value;
  WriteRegisters(image, 0, ics::kRegisters94228Timer);
  // The wait happens with the lock still held, which keeps other transfers off the bus until the
  // 10 ms are over.
  SmbusHost->DelayMs(ics::kTimer94228SettleMs);
}

// The seconds are not used. This and EnableWatchdog replace the same register, so the later call
// decides what it holds, and the time has to be set before the watchdog is enabled.
void ICS94228Io::SetWatchdogTime(unsigned) { WriteTimerRegister(ics::kTimer94228Set); }

void ICS94228Io::EnableWatchdog(bool on) { WriteTimerRegister(on ? ics::kTimer94228On : ics::kTimer94228Off); }

}  // namespace corvane
