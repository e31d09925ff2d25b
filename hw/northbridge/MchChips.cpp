/*
 * Identifies north bridges through PCI configuration space and derives the memory clock from the
 * bus clock and the chip's ratio registers. Each chip is a constant row holding its IDs, an extra
 * test and a formula kind. TableMchIo interprets the row, and the classes at the end differ here
 * only in the row they pass. Detect checks vendor, device and then the row's condition.
 * GetMemoryClockMhz reads the registers for the row's kind of formula and hands them with the bus
 * clock to MemoryClockMhz, which applies the formula and rounds.
 */
#include "hw/northbridge/MchChips.h"

#include "hw/channel/DecimalRounding.h"

namespace corvane {

namespace mch {
namespace {

constexpr std::uint16_t kIntel = 0x8086, kVia = 0x1106, kNvidia = 0x10DE, kSis = 0x1039;
constexpr std::uint8_t kPciBus = 0, kPciDevice = 0, kPciFunction = 0;

// W bits of the Intel formulas.
constexpr std::uint16_t kW845Memory133 = 1u << 11;
constexpr std::uint16_t kWFsb133 = 1u << 12;
constexpr int kWMemorySelectShift = 10;  // bits 11-10
constexpr std::uint16_t kW865RatioMask = 0x3;  // bits 1-0
constexpr std::uint8_t kE7Bit4 = 0x10;
// The 845E's memory runs no faster than this; above it the 166/200 ratio applies.
constexpr int kIntel845EMaxMemoryMhz = 148;

constexpr std::uint8_t ViaRatioBits(std::uint8_t value) { return static_cast<std::uint8_t>(value >> 6); }
constexpr std::uint8_t kBit6 = 0x40, kBit7 = 0x80;

// x × numerator / denominator, the division done with the constants.
double Ratio(double x, int numerator, int denominator) {
  // Callers pass only 100, 133, 166 or 200 as denominator, and 200 is the default branch. Another
  // denominator needs its own case, or it would be scaled as 200.
  switch (denominator) {
    case 100: return x * numerator * kOver100;
    case 133: return x * numerator * kOver133;
    case 166: return x * numerator * kOver166;
    default: return x * numerator * kOver200;
  }
}

double Intel845(double x, std::uint16_t w) {
  // Bit 11 picks the numerator and bit 12 the denominator, independently. With x = 100, 0x0800
  // gives 133/100 and so 133 MHz, while 0x1800 gives 133/133 and leaves 100.
  return Ratio(x, (w & kW845Memory133) ? 133 : 100, (w & kWFsb133) ? 133 : 100);
}

double Intel845E(double x, std::uint16_t w) {
  // The limit is compared in whole MHz. With only bit 11 set, x = 112 gives 148.96, cut to 148 and
  // kept; x = 113 gives 150, so the result is worked out again from x as 166/200, about 93.
  int m = static_cast<int>(Intel845(x, w));
  if (m > kIntel845EMaxMemoryMhz) m = static_cast<int>(Ratio(x, 166, 200));
  return m;
}

double Intel845G(double x, std::uint16_t w) {
  const int select = (w >> kWMemorySelectShift) & 3;
  // Select values 0 and 3 both mean 100. For 0x1400 the select is 1 and bit 12 is set, so the
  // ratio is 166/133 and x = 133 becomes 166.
  const int numerator = select == 1 ? 166 : select == 2 ? 133 : 100;
  return Ratio(x, numerator, (w & kWFsb133) ? 133 : 100);
}

double Intel865(double x, std::uint16_t w, int defaultNumerator) {
  const int select = (w >> kWMemorySelectShift) & 3;
  // Bits 1-0 fix the denominator and the memory select the numerator. For 0x0802 they give 200 and
  // select 2, so 200/200. With denominator 200, selects 0 and 3 take the row's default numerator;
  // with 133, a nonzero select means 166. Mask values 0 and 3 ignore the select and use 133/100.
  switch (w & kW865RatioMask) {
    case 1: return Ratio(x, select != 0 ? 166 : 133, 133);
    case 2: return Ratio(x, select == 1 ? 166 : select == 2 ? 200 : defaultNumerator, 200);
    default: return Ratio(x, 133, 100);
  }
}

// The top two bits of each register form a code from 0 to 15, those of r54 being the upper half.
// For example, r54 = 0x40 and r69 = 0x80 give 1 * 4 + 2 = 6, which is the 200/133 ratio.
int ViaRatioCode(const MemoryRegisters& r) { return ViaRatioBits(r.r54) * 4 + ViaRatioBits(r.r69); }

// The ratios the KT600 and the P4X400 share; false for a code they do not share.
bool ViaCommonRatio(double x, int code, double& result) {
  // result is written only for a shared code, so a caller can preset it with the value to keep
  // otherwise.
  switch (code) {
    case 1: result = Ratio(x, 133, 100); return true;
    case 2: result = Ratio(x, 200, 100); return true;
    case 3: result = Ratio(x, 166, 100); return true;
    case 5: result = Ratio(x, 166, 133); return true;
    case 6: result = Ratio(x, 200, 133); return true;
    default: return false;
  }
}

double ViaKt600(double x, const MemoryRegisters& r) {
  const int code = ViaRatioCode(r);
  // This bit matters only for codes 8 and 12, where it picks the smaller numerator. With code 8
  // and x = 200 the result is 166 when it is set and 200 when it is clear.
  const bool lowered = (r.r67 & kBit7) != 0;
  double result = x;
  if (ViaCommonRatio(x, code, result)) return result;
  switch (code) {
    case 7: return Ratio(x, 200, 133);
    case 8: return Ratio(x, lowered ? 166 : 200, 200);
    case 10: return Ratio(x, 133, 200);
    case 12: return Ratio(x, lowered ? 133 : 166, 166);
    case 13: return Ratio(x, 200, 166);
    // Codes 0, 4, 9, 11, 14 and 15 have no ratio here and leave the memory at the bus clock.
    default: return x;
  }
}

double ViaP4X400(double x, const MemoryRegisters& r) {
  double result = x;
  // The returned flag can be ignored because result already holds x, the synchronous clock, for a
  // code outside the shared table.
  ViaCommonRatio(x, ViaRatioCode(r), result);
  return result;
}

double ViaP4X266E(double x, const MemoryRegisters& r) { return (r.r69 & kBit6) ? Ratio(x, 133, 100) : x; }

// The memory clock is x × low byte / high byte of the ratio word; a word
// without both bytes (the function absent reads all ones) runs synchronous.
double NvidiaRatio(double x, std::uint16_t word) {
  // The word 0x0605 means 5/6, so x = 200 gives 166.67, rounded to 166.7 by MemoryClockMhz. A zero
  // high byte must be caught before the division.
  const int numerator = word & 0xFF;
  const int denominator = word >> 8;
  if (word == 0xFFFF || numerator == 0 || denominator == 0) return x;
  return x * numerator / denominator;
}

}  // namespace

// Works from its arguments alone and touches no hardware, so a ratio can be checked with made-up
// register values. Rounding to tenths happens once, here, after the formula; the formulas
// themselves return unrounded values, apart from the 845E's whole MHz.
double MemoryClockMhz(const MchRow& row, double x, const MemoryRegisters& r) {
  double result = x;
  switch (row.memoryClock) {
    case MemoryClockKind::kIntel845: result = Intel845(x, r.intelW); break;
    case MemoryClockKind::kIntel845E: result = Intel845E(x, r.intelW); break;
    case MemoryClockKind::kIntel845G: result = Intel845G(x, r.intelW); break;
    case MemoryClockKind::kIntel865: result = Intel865(x, r.intelW, row.ratio865Default); break;
    case MemoryClockKind::kViaKt600: result = ViaKt600(x, r); break;
    case MemoryClockKind::kViaP4X400: result = ViaP4X400(x, r); break;
    case MemoryClockKind::kViaP4X266E: result = ViaP4X266E(x, r); break;
    // A set bit 7 in r54 means synchronous and overrides the 133/100 choice that bit 6 of r69
    // would otherwise make.
    case MemoryClockKind::kViaP4M266: result = (r.r54 & kBit7) ? x : ViaP4X266E(x, r); break;
    case MemoryClockKind::kNvidia: result = NvidiaRatio(x, r.nvidiaRatio); break;
    case MemoryClockKind::kSynchronous: break;
  }
  return RoundToTenths(result);
}

namespace {

using K = MemoryClockKind;
using C = Condition;

// The rows are filled by position: name, description, K7 flag, vendor, device, second device (0
// for none), condition, its two comparison values, clock formula, and for some the 865 default
// numerator. This row shares device 0x1A30 with the next one, and the revision separates them: at
// most 0x04 here, exactly 0x11 there.
constexpr MchRow kIntel845{"Intel 845 MCH", "Intel 845 Memory Controller Hub for DDR", false,
                           kIntel, 0x1A30, 0, C::kRevisionAtMost, 0x04, 0, K::kIntel845};
constexpr MchRow kIntel845E{"Intel 845E MCH", "Intel 845E Memory Controller Hub for DDR", false,
                            kIntel, 0x1A30, 0, C::kRevisionEquals, 0x11, 0, K::kIntel845E};
// Five rows share device 0x2560. This one wants bit 4 of the E7 byte clear, which keeps it apart
// from the two rows whose E7 value is 0x11.
constexpr MchRow kIntel845G{"Intel 845G MCH", "Intel 845G Memory Controller Hub for DDR", false,
                            kIntel, 0x2560, 0, C::kRevisionAndE7Bit4, 0x01, 0, K::kIntel845G};
constexpr MchRow kIntel845GL{"Intel 845GL MCH", "Intel 845GL Memory Controller Hub for DDR", false,
                             kIntel, 0x2560, 0, C::kCapabilities, 0x11, 0x0E, K::kIntel845G};
constexpr MchRow kIntel845GE{"Intel 845GE MCH", "Intel 845GE Memory Controller Hub for DDR", false,
                             kIntel, 0x2560, 0, C::kCapabilities, 0x41, 0x21, K::kIntel845G};
// The E7 value equals that of the 845GL row, so only the second byte, 0x0B against 0x0E, tells the
// two apart.
constexpr MchRow kIntel845GV{"Intel 845GV MCH", "Intel 845GV Memory Controller Hub for DDR", false,
                             kIntel, 0x2560, 0, C::kCapabilities, 0x11, 0x0B, K::kIntel845G};
constexpr MchRow kIntel845PE{"Intel 845PE MCH", "Intel 845PE Memory Controller Hub for DDR", false,
                             kIntel, 0x2560, 0, C::kCapabilities, 0x61, 0x21, K::kIntel845G};
// The three rows for device 0x2570 differ in the E7 byte. This is the one row that sets its own
// default numerator, 133, used by Intel865 with denominator 200 and select 0 or 3.
constexpr MchRow kIntel865SDG{"Intel 865SDG MCH", "Intel 865SDG Memory Controller Hub for DDR", false,
                              kIntel, 0x2570, 0, C::kCapabilities, 0x01, 0x00, K::kIntel865, 133};
constexpr MchRow kIntel865SDPE{"Intel 865PE MCH", "Intel 865PE Memory Controller Hub for DDR", false,
                               kIntel, 0x2570, 0, C::kCapabilities, 0x21, 0x00, K::kIntel865};
constexpr MchRow kIntel865SDP{"Intel 865P MCH", "Intel 865P Memory Controller Hub for DDR", false,
                              kIntel, 0x2570, 0, C::kCapabilities, 0xA1, 0x00, K::kIntel865};
constexpr MchRow kIntel875P{"Intel 875P MCH", "Intel 875P Memory Controller Hub for DDR", false,
                            kIntel, 0x2578, 0, C::kNone, 0, 0, K::kIntel865};
// The one row with a second device ID; Detect accepts either.
constexpr MchRow kViaKt600Row{"VIA KT266(A)/333/400/600", "VIA KT266(A)/KT333/KT400/KT600 North Bridge", true,
                              kVia, 0x3099, 0x3189, C::kNone, 0, 0, K::kViaKt600};
constexpr MchRow kViaP4X266ERow{"VIA P4X266E", "VIA VT8753E North Bridge for DDR", false,
                                kVia, 0x3128, 0, C::kRevisionEquals, 0x01, 0, K::kViaP4X266E};
constexpr MchRow kViaP4M266Row{"VIA P4M266(A)", "VIA VT8751(A) P4 DDR SMA North Bridge", false,
                               kVia, 0x3148, 0, C::kNone, 0, 0, K::kViaP4M266};
constexpr MchRow kViaKm266Row{"VIA KM266", "VIA VT8375 North Bridge for DDR", true,
                              kVia, 0x3116, 0, C::kNone, 0, 0, K::kViaP4X266E};
constexpr MchRow kViaP4X400Row{"VIA P4X400", "VIA VT8754 North Bridge for DDR", false,
                               kVia, 0x3168, 0, C::kNone, 0, 0, K::kViaP4X400};
constexpr MchRow kViaKm400Row{"VIA KM400", "VIA VT8378 North Bridge for DDR", true,
                              kVia, 0x3205, 0, C::kNone, 0, 0, K::kViaP4X400};
constexpr MchRow kNvidiaC18Row{"nVidia Crush 17/18", "nVidia Crush 17/18 Memory Controller Hub", true,
                               kNvidia, 0x01E0, 0, C::kNone, 0, 0, K::kNvidia};
constexpr MchRow kSis650Row{"SiS 650", "SiS 650 Memory Controller Hub", false,
                            kSis, 0x0650, 0, C::kNone, 0, 0, K::kSynchronous};
constexpr MchRow kSis651Row{"SiS 651", "SiS 651 Memory Controller Hub", false,
                            kSis, 0x0651, 0, C::kNone, 0, 0, K::kSynchronous};
// The SiS 740 runs its DDR memory synchronous with the Athlon's bus.
constexpr MchRow kSis740Row{"SiS 740", "SiS 740 Memory Controller Hub", true,
                            kSis, 0x0740, 0, C::kNone, 0, 0, K::kSynchronous};
constexpr MchRow kSis648Row{"SiS 648", "SiS 648 Memory Controller Hub", false,
                            kSis, 0x0648, 0, C::kNone, 0, 0, K::kSynchronous};

}  // namespace
}  // namespace mch

TableMchIo::TableMchIo(const mch::MchRow& row) : row_(row) {
  ChipName = row.name;
  ChipDescription = row.description;
  IsK7Chipset = row.k7;
}

std::uint8_t TableMchIo::ReadConfigByte(std::uint8_t reg) const {
  // Configuration space is read a word at a time from an even register. For reg 0xE7 the word at
  // 0xE6 is read and its high byte returned; for 0xE8 it is the low byte of the word at 0xE8.
  const std::uint16_t word = ReadPciConfigWord(mch::kPciBus, mch::kPciDevice, mch::kPciFunction,
                                               static_cast<std::uint8_t>(reg & 0xFE));
  return static_cast<std::uint8_t>((reg & 1) ? word >> 8 : word & 0xFF);
}

bool TableMchIo::Detect() {
  using mch::Condition;
  if (ReadPciConfigWord(mch::kPciBus, mch::kPciDevice, mch::kPciFunction, mch::kRegVendorId) != row_.vendorId)
    return false;
  const std::uint16_t device = ReadPciConfigWord(mch::kPciBus, mch::kPciDevice, mch::kPciFunction, mch::kRegDeviceId);
  // The test for 0 keeps "no second device" from being compared as an ID, so a device word that
  // reads 0 cannot match through it.
  if (device != row_.deviceId && (row_.otherDeviceId == 0 || device != row_.otherDeviceId)) return false;
  // The extra registers are read only after both IDs match, because their meaning depends on the
  // chip.
  switch (row_.condition) {
    case Condition::kNone: return true;
    case Condition::kRevisionAtMost: return ReadConfigByte(mch::kRegRevision) <= row_.value;
    case Condition::kRevisionEquals: return ReadConfigByte(mch::kRegRevision) == row_.value;
    case Condition::kRevisionAndE7Bit4:
      return ReadConfigByte(mch::kRegRevision) == row_.value &&
             (ReadConfigByte(mch::kRegCapabilityE7) & mch::kE7Bit4) == 0;
    case Condition::kCapabilities:
      return ReadConfigByte(mch::kRegCapabilityE7) == row_.value &&
             ReadConfigByte(mch::kRegCapabilityE8) == row_.value2;
  }
  return false;
}

mch::MemoryRegisters TableMchIo::ReadMemoryRegisters() const {
  mch::MemoryRegisters r;
  // The cases must agree with the formulas in MemoryClockMhz: a formula sees only the fields
  // filled here. A new kind without its own case lands in the default branch and gets the VIA
  // registers.
  switch (row_.memoryClock) {
    case mch::MemoryClockKind::kIntel845:
    case mch::MemoryClockKind::kIntel845E:
    case mch::MemoryClockKind::kIntel845G:
    case mch::MemoryClockKind::kIntel865:
      r.intelW = ReadPciConfigWord(mch::kPciBus, mch::kPciDevice, mch::kPciFunction, mch::kRegIntelDramFrequency);
      break;
    case mch::MemoryClockKind::kNvidia:
      // The ratio word sits in a different function of the same device, not in the one Detect
      // examined.
      r.nvidiaRatio = ReadPciConfigWord(mch::kPciBus, mch::kPciDevice, mch::kNvidiaMemoryFunction,
                                        mch::kRegNvidiaMemoryRatio);
      break;
    case mch::MemoryClockKind::kSynchronous:
      break;
    default:
      r.r54 = ReadConfigByte(mch::kRegViaDramRatio);
      r.r67 = ReadConfigByte(mch::kRegViaDramControl);
      r.r69 = ReadConfigByte(mch::kRegViaDramRatio2);
      break;
  }
  return r;
}

double TableMchIo::GetMemoryClockMhz(double fsbMhz) {
  // The registers are read again on each call, so a ratio changed in the meantime shows in the
  // next result.
  return mch::MemoryClockMhz(row_, fsbMhz, ReadMemoryRegisters());
}

// Defines a default constructor that ties one class to its row. The rows live in an unnamed
// namespace, so these constructors have to stay in the same source file. A new chip needs a row
// above and a line here, with the class declared beforehand.
#define CORVANE_MCH_ROW(Class, row) \
  Class::Class() : TableMchIo(mch::row) {}
CORVANE_MCH_ROW(Intel845MchIo, kIntel845)
CORVANE_MCH_ROW(Intel845EMchIo, kIntel845E)
CORVANE_MCH_ROW(Intel845GMchIo, kIntel845G)
CORVANE_MCH_ROW(Intel845GLMchIo, kIntel845GL)
CORVANE_MCH_ROW(Intel845GEMchIo, kIntel845GE)
CORVANE_MCH_ROW(Intel845GVMchIo, kIntel845GV)
CORVANE_MCH_ROW(Intel845PEMchIo, kIntel845PE)
CORVANE_MCH_ROW(Intel865SDGMchIo, kIntel865SDG)
CORVANE_MCH_ROW(Intel865SDPEMchIo, kIntel865SDPE)
CORVANE_MCH_ROW(Intel865SDPMchIo, kIntel865SDP)
CORVANE_MCH_ROW(Intel875PMchIo, kIntel875P)
CORVANE_MCH_ROW(VIAKT600_333_400_266Io, kViaKt600Row)
CORVANE_MCH_ROW(VIAP4X266EIo, kViaP4X266ERow)
CORVANE_MCH_ROW(VIAP4M266Io, kViaP4M266Row)
CORVANE_MCH_ROW(VIAKM266Io, kViaKm266Row)
CORVANE_MCH_ROW(VIAP4X400EIo, kViaP4X400Row)
CORVANE_MCH_ROW(VIAKM400Io, kViaKm400Row)
CORVANE_MCH_ROW(nVidiaC18Io, kNvidiaC18Row)
CORVANE_MCH_ROW(Sis650Io, kSis650Row)
CORVANE_MCH_ROW(Sis651Io, kSis651Row)
CORVANE_MCH_ROW(Sis740Io, kSis740Row)
CORVANE_MCH_ROW(Sis648Io, kSis648Row)
#undef CORVANE_MCH_ROW

}  // namespace corvane
