/*
 * Converts a wanted FSB frequency into PLL counters for a family of Cypress clock chips, and reads
 * the chip back into frequencies, dividers and a nominal bus class. ProgramFsb solves the PLL
 * formula for N with M fixed in advance, and when no N fits the counter it returns false before
 * writing. GetFsbMhz evaluates the same formula the other way, and the AGP and PCI dividers that
 * depend on a band are looked up from its result. The W312 pattern and the CY28341 settle their
 * nominal class once, from what the board set up, so that has to happen before the PLL is
 * programmed. The CY28349 and CY28405 read their select code again on each call.
 */
#include "hw/clockgen/CypressClockGen.h"

#include <algorithm>
#include <optional>

namespace corvane {

namespace cypress {

// Bands are tested from the lowest up and the first match wins, so an FSB exactly on a limit
// written with < belongs to the band above: 133.3 on the CY28325 gives {8, 16}. The CY28325 values
// are about twice those of the W312 because its CPU divider is 4 instead of 2, which leaves the
// ratio between the clocks the same.
BandDividers DividersForFsb(Bands bands, double f) {
  switch (bands) {
    case Bands::kW312:
    case Bands::kCy28323: {
      // The W312 and CY28323 differ in this one limit: at 123 MHz the W312 already uses {4, 8},
      // the CY28323 still {3, 6}.
      const double t = bands == Bands::kW312 ? 120 : 126;
      if (f <= 66.6) return {2, 4};
      if (f < t) return {3, 6};
      if (f < 166.6) return {4, 8};
      if (f < 200) return {5, 10};
      return {6, 12};
    }
    case Bands::kCy28325:
      if (f <= 66.6) return {4, 8};
      if (f < 126) return {6, 12};
      if (f < 133.3) return {7, 14};
      if (f < 166.6) return {8, 16};
      if (f < 200) return {10, 20};
      return {12, 24};
    case Bands::kCy28405: {
      // The AGP divider has no band below 100 MHz: it takes the last one.
      const unsigned pci = f <= 66.6 ? 8 : f < 126 ? 12 : f < 133.3 ? 14 : f < 166.6 ? 16 : f < 200 ? 20 : 24;
      const unsigned agp = f >= 100 && f < 126 ? 6 : f >= 126 && f < 133.3 ? 7 : f >= 133.3 && f < 166.6 ? 8
                           : f >= 166.6 && f < 200 ? 10 : 12;
      return {agp, pci};
    }
    case Bands::kCy28341:
      if (f <= 66.6) return {2, 4};
      if (f < 120) return {3, 6};
      if (f < 160) return {4, 8};
      if (f >= 161 && f < 200) return {5, 10};
      return {6, 12};
  }
  // Reached only with a value outside the enumeration, since each case above returns.
  return {0, 0};
}

namespace {

using clockgen::HostFamily;
using clockgen::NorthBridgeKind;

constexpr const char* kDescription = "CYPRESS Programmable Timing ControlHub";
// Shared by the W312 pattern and the CY28349; which register must hold it differs by chip. The
// W312-02 and CY28325 both look in register 8 and are told apart by the north bridge, K7 against
// P4.
constexpr unsigned kIdentificationW312 = 0x08;

constexpr std::array<double, 32> kCy28323Table{
    102, 105, 108, 111, 114, 117, 120, 123, 126, 130, 136, 140, 144, 148, 152, 156,
    160, 164, 166.6, 170, 175, 180, 185, 190, 66.8, 100.2, 133.6, 200.4, 66.6, 100, 200, 133.3};

// The table is indexed by the five-bit select code, so the order of its entries is part of the
// data. The zeros at codes 16 to 18 are codes without an FSB, which BoardFsbMhz raises to the
// lowest real one.
constexpr W312Variant kW312{"W312-02", 8, NorthBridgeKind::kK7, HostFamily::kVia, 2, Bands::kW312, 5, 4,
                            {156, 154, 152, 147, 144, 142, 138, 136, 124, 122, 117, 115, 113, 108, 105, 102,
                             0, 0, 0, 200, 190, 180, 170, 150, 140, 120, 110, 66.6, 200, 166.6, 100, 133.3}};
constexpr W312Variant kCy28323{"CY28323", 6, NorthBridgeKind::kP4, HostFamily::kIntel, 2, Bands::kCy28323, 5, 8,
                               kCy28323Table};
constexpr W312Variant kCy28325{"CY28325", 8, NorthBridgeKind::kP4, HostFamily::kVia, 4, Bands::kCy28325, 15, 4,
                               kCy28323Table};

// M of the W312 pattern: the fine step up to 129 MHz, the coarse one above.
constexpr unsigned kPllMFine = 93, kPllMCoarse = 45;
// With M = 93 one step of N is 48.00741 / 96, about 0.5 MHz, and the largest N, 255, reaches 258 ×
// 0.5 = 129 MHz. Above that M = 45 doubles the step to about 1 MHz and the range to about 258 MHz.
constexpr double kPllMCoarseAboveMhz = 129.0;
constexpr unsigned kPllNMaxW312 = 0xFF;
// The bus classes the W312 pattern and the CY28341 report as their nominal FSB.
constexpr std::array<double, 4> kClassValues{100.0, 133.3, 166.6, 200.0};

constexpr unsigned kTimerHighBits = 0xC0;
// The count has five bits and sits in bits 5-1, between the kept bits 7-6 and the unit bit 0. The
// longest time it holds is 31 × 2.5 s = 77.5 s.
constexpr unsigned kTimerCountMask = 0x1F;
constexpr unsigned kTimerLongUnits = 1;  // bit 0: 2.5 s units
constexpr unsigned kTimerEnableBits = 0x16;
// Replaces the whole of register 9, whereas switching on only adds bits to it.
constexpr unsigned kTimerEnableOffW312 = 0x04;

// CY28349: dividers, the clocks they give, the PLL's M with its programmed
// bit, and register 10's value when the PLL is programmed.
constexpr unsigned kCpuDivider28349 = 2, kAgpDivider28349 = 6, kPciDivider28349 = 12;
constexpr double kAgpMhz28349 = 66.6, kPciMhz28349 = 33.3;
constexpr unsigned kPllM28349 = 45;
constexpr int kControl28349 = 0x10;
constexpr unsigned kReg28349Select = 0;
constexpr unsigned kReg28349Timer = 8;
constexpr std::array<double, 32> kCy28349Table{
    100.7, 100.9, 108, 101.2, 114, 117, 120, 123, 126, 130, 133.9, 134.2, 134.5, 148, 152, 156,
    160, 164, 167.4, 170, 175, 180, 185, 190, 166.8, 100.2, 133.6, 200.4, 166.6, 100, 200, 133.3};

// CY28405.
constexpr unsigned kIdentification28405Register = 7, kIdentification28405 = 0x48;
constexpr unsigned kCpuDivider28405 = 4;
constexpr double kAgpMhz28405 = 66.7, kPciMhz28405 = 33.3;
constexpr int kPllNLowBit28405 = 0x80;
constexpr int kEnable28405 = 0x01;
constexpr unsigned kTimerEnable28405 = 0x7F;
// N has nine bits here: eight in register 12 and the lowest in bit 7 of register 13.
constexpr unsigned kPllNMax28405 = 511;
constexpr std::array<double, 32> kCy28405Table{
    100.7, 100.2, 108, 101.2, 114, 117, 120, 123, 125.7, 130.3, 133.6, 134.2, 134.5, 148, 152, 156,
    160, 164, 167.4, 170, 175, 180, 185, 190, 100.9, 133.9, 200.9, 166.9, 100, 133.3, 200, 166.7};

// CY28341.
constexpr unsigned kIdentification28341Register = 8, kIdentification28341 = 0x18;
constexpr unsigned kCpuDivider28341 = 2;
constexpr int kSelectForcedHigh = 0x02;  // bit 1 set: bit 7 of the select code reads as set
// Seven bits of N at about 2 MHz a step end near 254 MHz.
constexpr unsigned kPllNMax28341 = 0x7F;
constexpr int kPllM28341 = 48;
constexpr unsigned kTimerOn28341 = 0x0F, kTimerOff28341 = 0x80;
constexpr std::array<double, 16> kCy28341Table{66.8, 100, 120, 133.3, 72, 105, 160, 140,
                                               77,   110, 180, 166.6, 90, 100, 200, 133.3};

// The CY28405's reference for a bus class.
double Reference28405(int busClass) {
  // The class arrives truncated to whole MHz, which decides the entries near a limit: 125.7
  // becomes 125 and takes the low reference, 166.9 becomes 166 and takes the middle one, 167.4
  // becomes 167 and takes the high one.
  if (busClass >= 100 && busClass <= 125) return kReference28405Low;
  if (busClass >= 126 && busClass <= 166) return kReference28405Mid;
  return kReference28405High;
}

// Targets no reference was ever meant for: the chip is left alone.
bool Unsupported28405Target(double mhz) {
  // The limits themselves pass: 125, 126, 166 and 167 are accepted, while 125.5 or 166.5 is
  // refused.
  return mhz < 100 || (mhz > 125 && mhz < 126) || (mhz > 166 && mhz < 167);
}

}  // namespace
}  // namespace cypress

using clockgen::RegisterImage;

// --- registers 13 and 14 ---

CypressW312PllClockGen::CypressW312PllClockGen(std::string_view name, ClockGenBoard board, std::unique_ptr<I2CIo> host)
    : ClockGenChip(name, cypress::kDescription, std::move(board), std::move(host)) {}

unsigned CypressW312PllClockGen::GetPllM() {
  // The mask drops bit 7, the flag that the PLL was programmed, which would otherwise add 128 to
  // M.
  return ReadSettled(cypress::kRegW312PllM) & cypress::kPllMMask;
}

unsigned CypressW312PllClockGen::GetPllN() { return ReadSettled(cypress::kRegW312PllN); }

// Because of the 3 added to both counters the divisor cannot be zero, but it also means N = 0 and
// M = 0 give 48.0 MHz. A result above zero is therefore no proof of a good reading, and
// BoardFsbMhz checks it against the lowest real FSB.
double CypressW312PllClockGen::GetFsbMhz() {
  const unsigned m = GetPllM();
  const unsigned n = GetPllN();
  return clockgen::RoundMhz(cypress::W312PllMhz(n, m));
}

// Solves the PLL formula for N. For 100 MHz with M = 93 this is 100 × 96 / 48.00741 - 3 = 196.97;
// N = 197 then gives 200 × 48.00741 / 96, about 100.0 MHz.
bool CypressW312PllClockGen::WritePll(double mhz, unsigned m, int control10) {
  const std::optional<unsigned> n =
      clockgen::PllCounter(mhz * (m + 3) * cypress::kW312ReferenceReciprocal - 3, cypress::kPllNMaxW312);
  if (!n) return false;
  return RewriteChip(cypress::kRegistersForPll, [&](RegisterImage& image) {
    // Register 10 belongs to the CY28349's programming; with the default of -1 it goes back as it
    // was read.
    if (control10 >= 0) image[10] = control10;
    image[cypress::kRegW312PllN] = static_cast<int>(*n);
    // Bit 7 goes in together with M. BoardFsbMhz takes that bit as the sign that the PLL, and not
    // the select pins, sets the FSB.
    image[cypress::kRegW312PllM] = static_cast<int>(m) + cypress::kPllProgrammed;
  });
}

void CypressW312PllClockGen::WriteTimer(unsigned reg, unsigned seconds, bool clearHighBits) {
  // Five seconds in 150 ms units would be a count of 33, more than five bits hold, so the long
  // unit starts there.
  const bool longUnits = seconds >= 5;  // more than 4.8 s
  RewriteRegister(reg, [&](unsigned current) {
    const unsigned high = longUnits && clearHighBits ? 0 : current & cypress::kTimerHighBits;
    // Both divisions round down: 4 s gives 4000 / 150 = 26 short units, or 3.9 s, and 7 s gives 14
    // / 5 = 2 long units, or 5 s. For 10 s the count is 4, and the low six bits become 4 << 1 | 1
    // = 0x09.
    const unsigned count = (longUnits ? seconds * 2 / 5 : seconds * 1000 / 150) & cypress::kTimerCountMask;
    return high | count << 1 | (longUnits ? cypress::kTimerLongUnits : 0);
  });
}

void CypressW312PllClockGen::WriteTimerEnable(bool on, unsigned offValue) {
  // Switching on keeps the register's other bits; switching off discards them in favour of the
  // chip's own off value.
  RewriteRegister(cypress::kRegTimerEnable,
                  [&](unsigned current) { return on ? current | cypress::kTimerEnableBits : offValue; });
}

// --- the W312 pattern ---

CypressW312ClockGen::CypressW312ClockGen(const cypress::W312Variant& variant, ClockGenBoard board,
                                         std::unique_ptr<I2CIo> host)
    : CypressW312PllClockGen(variant.name, std::move(board), std::move(host)), variant_(variant) {}

bool CypressW312ClockGen::Detect() {
  return DetectByByte(variant_.identificationRegister, cypress::kIdentificationW312, variant_.northBridge,
                      variant_.family);
}

unsigned CypressW312ClockGen::GetCpuDivider() { return variant_.cpuDivider; }
unsigned CypressW312ClockGen::GetAgpDivider() { return cypress::DividersForFsb(variant_.bands, GetFsbMhz()).agp; }
unsigned CypressW312ClockGen::GetPciDivider() { return cypress::DividersForFsb(variant_.bands, GetFsbMhz()).pci; }

// The frequency comes from the caller but the dividers from the band of the FSB the chip runs at
// now. For a frequency in another band the result is the clock with the present dividers, not with
// those that band would select.
double CypressW312ClockGen::GetAgpMhz(double fsbMhz) {
  return clockgen::DividedMhz(fsbMhz, GetCpuDivider(), GetAgpDivider());
}

double CypressW312ClockGen::GetPciMhz(double fsbMhz) {
  return clockgen::DividedMhz(fsbMhz, GetCpuDivider(), GetPciDivider());
}

bool CypressW312ClockGen::ProgramFsb(double mhz) {
  // Exactly 129 MHz still uses the fine M, giving N = 255, the last value that fits; 130 MHz uses
  // the coarse one, giving N = 127.
  return WritePll(mhz, mhz > cypress::kPllMCoarseAboveMhz ? cypress::kPllMCoarse : cypress::kPllMFine);
}

double CypressW312ClockGen::BoardFsbMhz() {
  unsigned select = 0, m = 0;
  bool answered = false;
  {
    // Both registers are read under one lock so that they describe the same state. The block ends
    // before GetFsbMhz below, which does its own settled reads.
    BusLockGuard lock;
    answered = ReadRegisterByte(variant_.selectRegister, select) && ReadRegisterByte(cypress::kRegW312PllM, m);
    Settle();
  }
  if (!answered) return 0.0;
  // The flag alone is not enough: after this object has programmed the PLL the flag is set as
  // well, but the PLL then holds the overclock. In that case the select pins answer.
  if ((m & cypress::kPllProgrammed) && !PllWritten()) {
    const double pll = GetFsbMhz();
    return pll >= clockgen::kLowestRealFsbMhz ? pll : 0.0;
  }
  // A select code without an FSB of its own counts as the lowest class.
  return std::max(variant_.nominalFsbTable[(select & 0xF8) >> 3], clockgen::kLowestRealFsbMhz);
}

// The bus class of the select pins' FSB, or of the PLL's when the board came
// up with a programmed PLL, fixed once: a PLL this object programmed would move
// an overclocked board into the next class.
double CypressW312ClockGen::GetNominalFsbMhz() {
  return FixedNominalFsb([this] {
    const double f = BoardFsbMhz();
    // For example a board started at 138 MHz belongs to the 133.3 class. The 0.0 passes on that
    // there was no usable reading.
    return f >= clockgen::kLowestRealFsbMhz ? clockgen::NearestFsbClass(f, cypress::kClassValues) : 0.0;
  });
}

void CypressW312ClockGen::SetWatchdogTime(unsigned seconds) { WriteTimer(variant_.timerRegister, seconds, false); }

void CypressW312ClockGen::EnableWatchdog(bool on) { WriteTimerEnable(on, cypress::kTimerEnableOffW312); }

// Each class only binds its constexpr row. The base keeps a reference to the row, not a copy, so a
// row must have static storage as these do.
#define CORVANE_W312_ROW(Class, row) \
  Class::Class(ClockGenBoard board, std::unique_ptr<I2CIo> host) \
      : CypressW312ClockGen(cypress::row, std::move(board), std::move(host)) {}
CORVANE_W312_ROW(CYPW312Io, kW312)
CORVANE_W312_ROW(CYPCY28323Io, kCy28323)
CORVANE_W312_ROW(CYPCY28325Io, kCy28325)
#undef CORVANE_W312_ROW

// --- CY28349 ---

CYPCY28349Io::CYPCY28349Io(ClockGenBoard board, std::unique_ptr<I2CIo> host)
    : CypressW312PllClockGen("CY28349", std::move(board), std::move(host)) {}

bool CYPCY28349Io::Detect() {
  return DetectByByte(6, cypress::kIdentificationW312, clockgen::NorthBridgeKind::kP4, clockgen::HostFamily::kIntel);
}

unsigned CYPCY28349Io::GetCpuDivider() { return cypress::kCpuDivider28349; }
unsigned CYPCY28349Io::GetAgpDivider() { return cypress::kAgpDivider28349; }
unsigned CYPCY28349Io::GetPciDivider() { return cypress::kPciDivider28349; }
// The argument is ignored: AGP and PCI are reported as fixed clocks whatever the FSB is.
double CYPCY28349Io::GetAgpMhz(double) { return cypress::kAgpMhz28349; }
double CYPCY28349Io::GetPciMhz(double) { return cypress::kPciMhz28349; }

// M stays at 45 over the whole range, so the step is about 1 MHz: 100 MHz gives N = 97. Register
// 10 gets its value in the same whole-chip write as the counters.
bool CYPCY28349Io::ProgramFsb(double mhz) { return WritePll(mhz, cypress::kPllM28349, cypress::kControl28349); }

double CYPCY28349Io::GetNominalFsbMhz() {
  // The low five bits are the select code, and the mask keeps the index inside the 32 entries. The
  // code is read anew each time, so nothing has to be fixed before the PLL is programmed.
  return cypress::kCy28349Table[ReadSettled(cypress::kReg28349Select) & 0x1F];
}

// Unlike the W312 pattern this clears bits 7-6 when the time is 5 s or more; shorter times keep
// them.
void CYPCY28349Io::SetWatchdogTime(unsigned seconds) { WriteTimer(cypress::kReg28349Timer, seconds, true); }

void CYPCY28349Io::EnableWatchdog(bool on) { WriteTimerEnable(on, 0); }

// --- CY28405 ---

CYPCY28405Io::CYPCY28405Io(ClockGenBoard board, std::unique_ptr<I2CIo> host)
    : ClockGenChip("CY28405", cypress::kDescription, std::move(board), std::move(host)) {}

bool CYPCY28405Io::Detect() {
  return DetectByByte(cypress::kIdentification28405Register, cypress::kIdentification28405,
                      clockgen::NorthBridgeKind::kAny, clockgen::HostFamily::kIntel);
}

unsigned CYPCY28405Io::GetPllM() { return ReadSettled(cypress::kReg28405PllM) & cypress::kPllMMask; }

unsigned CYPCY28405Io::GetPllN() {
  unsigned high = 0, low = 0;
  // One lock covers both halves of N, so no other bus user can change one between the two reads.
  BusLockGuard lock;
  ReadRegisterByte(cypress::kReg28405PllN, high);
  ReadRegisterByte(cypress::kReg28405PllM, low);
  Settle();
  // Register 12 = 0x64 and register 13 = 0xB0 give 100 × 2 + 1 = 201; the remaining bits of 0xB0
  // are M = 48.
  return high * 2 + ((low >> 7) & 1);
}

double CYPCY28405Io::GetNominalFsbMhz() {
  return cypress::kCy28405Table[ReadSettled(cypress::kReg28405Select) & 0x1F];
}

double CYPCY28405Io::GetFsbMhz() {
  const unsigned n = GetPllN();
  const unsigned m = GetPllM();
  // Truncated on purpose of Reference28405, which takes whole MHz; ProgramFsb must truncate in the
  // same way or it would choose another reference.
  const int busClass = static_cast<int>(GetNominalFsbMhz());
  // Without counters the truncated class is returned, which also avoids dividing by M = 0.
  if (n == 0 || m == 0) return clockgen::RoundMhz(busClass);
  return clockgen::RoundMhz(n * cypress::Reference28405(busClass) / m);
}

// The reference is the one GetFsbMhz reads the PLL with (by the board's bus
// class) and N the nearest counter value, so a value set reads back as itself;
// targets no reference was meant for and an N beyond the counter's 9 bits leave
// the chip as it is.
bool CYPCY28405Io::ProgramFsb(double mhz) {
  if (cypress::Unsupported28405Target(mhz)) return false;
  // The board's class picks the reference, not the target. A 133 MHz board asked for 200 MHz keeps
  // the 32 MHz reference and gets N = 48 × 200 / 32 = 300.
  const double reference = cypress::Reference28405(static_cast<int>(GetNominalFsbMhz()));
  const std::optional<unsigned> counter = clockgen::PllCounter(cypress::kPllM28405 * mhz / reference,
                                                               cypress::kPllNMax28405);
  if (!counter) return false;
  const unsigned n = *counter;
  return RewriteChip(cypress::kRegistersForPll, [n](RegisterImage& image) {
    image[cypress::kReg28405Control] = 0;
    // N = 201 is split into 100 here and, with its low bit, 0x80 | 48 = 0xB0 in the next register,
    // which GetPllN joins again.
    image[cypress::kReg28405PllN] = static_cast<int>(n >> 1);
    image[cypress::kReg28405PllM] = cypress::kPllM28405 | ((n & 1) ? cypress::kPllNLowBit28405 : 0);
    image[cypress::kReg28405Enable] |= cypress::kEnable28405;
  });
}

unsigned CYPCY28405Io::GetCpuDivider() { return cypress::kCpuDivider28405; }
unsigned CYPCY28405Io::GetAgpDivider() {
  return cypress::DividersForFsb(cypress::Bands::kCy28405, GetFsbMhz()).agp;
}
unsigned CYPCY28405Io::GetPciDivider() {
  return cypress::DividersForFsb(cypress::Bands::kCy28405, GetFsbMhz()).pci;
}
double CYPCY28405Io::GetAgpMhz(double) { return cypress::kAgpMhz28405; }
double CYPCY28405Io::GetPciMhz(double) { return cypress::kPciMhz28405; }

// The seconds are ignored and the register is cleared, including the bits EnableWatchdog sets.
// Call this before EnableWatchdog(true); the other order leaves the register at 0.
void CYPCY28405Io::SetWatchdogTime(unsigned) {
  RewriteRegister(cypress::kReg28405Timer, [](unsigned) { return 0u; });
}

void CYPCY28405Io::EnableWatchdog(bool on) {
  RewriteRegister(cypress::kReg28405Timer,
                  [on](unsigned current) { return on ? current | cypress::kTimerEnable28405 : 0u; });
}

// --- CY28341 ---

CYPCY28341Io::CYPCY28341Io(ClockGenBoard board, std::unique_ptr<I2CIo> host)
    : ClockGenChip("CY28341", cypress::kDescription, std::move(board), std::move(host)) {}

bool CYPCY28341Io::Detect() {
  // The class is fixed only once the chip has been identified, so nothing is remembered from some
  // other device.
  if (!DetectByByte(cypress::kIdentification28341Register, cypress::kIdentification28341,
                    clockgen::NorthBridgeKind::kAny, clockgen::HostFamily::kVia))
    return false;
  GetNominalFsbMhz();  // fixes the board's class before anything programs the PLL
  return true;
}

unsigned CYPCY28341Io::GetPllN() { return ReadSettled(cypress::kReg28341PllN) & 0x7F; }
// M sits in bits 6-1: the programmed value 0x61 shifts to 0x30 = 48.
unsigned CYPCY28341Io::GetPllM() { return (ReadSettled(cypress::kReg28341PllM) >> 1) & 0x3F; }

// The FSB the select pins give; bit 1 of register 0 forces the code's top bit.
double CYPCY28341Io::SelectTableMhz() {
  RegisterImage image{};
  {
    BusLockGuard lock;
    ReadRegisters(image, cypress::kReg28341Select, 1);
    Settle();
  }
  int value = image[cypress::kReg28341Select];
  // The forced bit is merged before the shift: 0x12 becomes 0x92, code 9, which is 110 MHz, where
  // the plain code 1 would give 100.
  if (value & cypress::kSelectForcedHigh) value |= 0x80;
  return cypress::kCy28341Table[static_cast<std::size_t>(value >> 4) & 0x0F];
}

double CYPCY28341Io::GetFsbMhz() {
  const unsigned n = GetPllN();
  const unsigned m = GetPllM();
  // A zero counter means no PLL values to go by; the test also protects the division by M.
  if (n == 0 || m == 0) return clockgen::RoundMhz(SelectTableMhz());
  return clockgen::RoundMhz(n * cypress::kReference28341Mhz / m);
}

// The bus class of the PLL as the board set it up, fixed once: a PLL this
// object programmed would move an overclocked board into the next class. A
// reading below any real bus is a failed read. Without PLL values, or once this
// object has programmed the PLL, the select pins.
double CYPCY28341Io::GetNominalFsbMhz() {
  return FixedNominalFsb([this] {
    const unsigned n = GetPllN();
    const unsigned m = GetPllM();
    // Here the select pins' value is used as the table gives it, without rounding it to a class.
    if (n == 0 || m == 0 || PllWritten()) return SelectTableMhz();
    const double f = n * cypress::kReference28341Mhz / m;
    return f >= clockgen::kLowestRealFsbMhz ? clockgen::NearestFsbClass(f, cypress::kClassValues) : 0.0;
  });
}

bool CYPCY28341Io::ProgramFsb(double mhz) {
  const std::optional<unsigned> n =
      clockgen::PllCounter(mhz * cypress::kPllM28341 * cypress::kReference28341Reciprocal, cypress::kPllNMax28341);
  if (!n) return false;
  BusLockGuard lock;
  unsigned unused = 0;
  ReadRegisterByte(cypress::kReg28341PllN, unused);
  ReadRegisterByte(cypress::kReg28341PllM, unused);
  WriteRegisterByte(cypress::kReg28341PllN, *n);
  // Written whole, so whatever the register held besides M is replaced.
  WriteRegisterByte(cypress::kReg28341PllM, cypress::kPllM28341Value);
  Settle();
  return true;
}

unsigned CYPCY28341Io::GetCpuDivider() { return cypress::kCpuDivider28341; }
unsigned CYPCY28341Io::GetAgpDivider() {
  return cypress::DividersForFsb(cypress::Bands::kCy28341, GetFsbMhz()).agp;
}
unsigned CYPCY28341Io::GetPciDivider() {
  return cypress::DividersForFsb(cypress::Bands::kCy28341, GetFsbMhz()).pci;
}
double CYPCY28341Io::GetAgpMhz(double fsbMhz) {
  return clockgen::DividedMhz(fsbMhz, GetCpuDivider(), GetAgpDivider());
}
double CYPCY28341Io::GetPciMhz(double fsbMhz) {
  return clockgen::DividedMhz(fsbMhz, GetCpuDivider(), GetPciDivider());
}

// Clears the timer register that EnableWatchdog also writes, so it has to come first; the seconds
// are not used.
void CYPCY28341Io::SetWatchdogTime(unsigned) {
  RewriteRegister(cypress::kReg28341Timer, [](unsigned) { return 0u; });
}

void CYPCY28341Io::EnableWatchdog(bool on) {
  BusLockGuard lock;
  // Both values replace the full register, so no read is needed beforehand.
  WriteRegisterByte(cypress::kReg28341Timer, on ? cypress::kTimerOn28341 : cypress::kTimerOff28341);
  Settle();
}

}  // namespace corvane
