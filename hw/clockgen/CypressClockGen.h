#pragma once
// The Cypress clock generators. Single registers are reached with byte-data
// transfers at command 0x80 + register, whole-chip updates with block
// transfers from register 0; every operation holds the bus for 10 ms after its
// last transfer. W312-02, CY28323 and CY28325 share one pattern and differ in
// data; CY28349 shares its PLL registers; CY28405 and CY28341 have their own.

#include <array>
#include <cstdint>
#include <string_view>

#include "hw/clockgen/ClockGenChip.h"

namespace corvane {

namespace cypress {

// W312-pattern PLL: (N + 3) × 48.00741 / (M + 3).
constexpr double kW312ReferenceMhz = 48.00741;
constexpr double kW312ReferenceReciprocal = 0.020830117683915878;  // 1 / 48.00741
constexpr unsigned kRegW312PllN = 13;
constexpr unsigned kRegW312PllM = 14;  // bits 6-0 M; bit 7 set once the PLL was programmed
constexpr int kPllProgrammed = 0x80;
constexpr int kPllMMask = 0x7F;
constexpr unsigned kRegTimerEnable = 9;
// Whole-chip writes need the registers up to 14 back from their read.
constexpr unsigned kRegistersForPll = 15;

// CY28405: N × reference / M, M fixed at 48; N's low bit in bit 7 of register 13.
constexpr unsigned kReg28405Select = 0;
constexpr unsigned kReg28405Control = 10;
constexpr unsigned kReg28405Timer = 11;
constexpr unsigned kReg28405PllN = 12;  // bits 8-1 of N
constexpr unsigned kReg28405PllM = 13;  // bits 6-0 M, bit 7 bit 0 of N
constexpr unsigned kReg28405Enable = 14;
constexpr double kReference28405Low = 23.9992252;    // bus class 100-125
constexpr double kReference28405Mid = 31.9989666;    // bus class 126-166
constexpr double kReference28405High = 47.9984504;   // the others
constexpr int kPllM28405 = 48;

// CY28341: N × 96.016 / M, M fixed at 48 in bits 6-1 of register 9.
constexpr double kReference28341Mhz = 96.016;
constexpr double kReference28341Reciprocal = 0.010405177616381912;  // 1 / 96.016
constexpr unsigned kReg28341Select = 0;
constexpr unsigned kReg28341Timer = 6;
constexpr unsigned kReg28341PllN = 7;
constexpr unsigned kReg28341PllM = 9;
constexpr int kPllM28341Value = 0x61;  // M = 48, bit 0 set

constexpr double W312PllMhz(unsigned n, unsigned m) { return (n + 3) * kW312ReferenceMhz / (m + 3); }

// The AGP and PCI dividers by the FSB's band.
struct BandDividers {
  unsigned agp, pci;
};
enum class Bands : std::uint8_t { kW312, kCy28323, kCy28325, kCy28405, kCy28341 };
BandDividers DividersForFsb(Bands bands, double fsbMhz);

struct W312Variant {
  std::string_view name;
  unsigned identificationRegister;  // must read 0x08
  clockgen::NorthBridgeKind northBridge;
  clockgen::HostFamily family;
  unsigned cpuDivider;
  Bands bands;
  unsigned selectRegister;  // bits 7-3 select the nominal FSB
  unsigned timerRegister;
  std::array<double, 32> nominalFsbTable;
};

}  // namespace cypress

// The PLL registers 13 and 14 of the W312 pattern and CY28349, and their detection.
class CypressW312PllClockGen : public ClockGenChip {
 public:
  unsigned GetPllM() override;
  unsigned GetPllN() override;
  double GetFsbMhz() override;

 protected:
  CypressW312PllClockGen(std::string_view name, ClockGenBoard board, std::unique_ptr<I2CIo> host);
  // Programs M and the N for `mhz` (bit 7 of register 14 set), and register 10
  // when `control10` is not negative, in one whole-chip write. An N that does
  // not fit its register is not written. True when it wrote.
  bool WritePll(double mhz, unsigned m, int control10 = -1);
  // The timer register for `seconds`: 2.5 s units with bit 0 set above 4.8 s,
  // else 150 ms units; bits 7-6 kept, or cleared above 4.8 s with `clearHighBits`.
  void WriteTimer(unsigned reg, unsigned seconds, bool clearHighBits);
  // Register 9: the enable bits set, or `offValue`.
  void WriteTimerEnable(bool on, unsigned offValue);
};

// W312-02, CY28323 and CY28325.
class CypressW312ClockGen : public CypressW312PllClockGen {
 public:
  unsigned GetCpuDivider() override;
  unsigned GetAgpDivider() override;
  unsigned GetPciDivider() override;
  bool Detect() override;
  void SetWatchdogTime(unsigned seconds) override;
  void EnableWatchdog(bool on) override;
  double GetNominalFsbMhz() override;
  double GetAgpMhz(double fsbMhz) override;
  double GetPciMhz(double fsbMhz) override;

 protected:
  CypressW312ClockGen(const cypress::W312Variant& variant, ClockGenBoard board, std::unique_ptr<I2CIo> host);

 private:
  bool ProgramFsb(double mhz) override;
  // The select pins' FSB, or the PLL's while it holds what the board set up;
  // 0 when a read failed.
  double BoardFsbMhz();
  const cypress::W312Variant& variant_;
};

#define CORVANE_W312_CHIP(Class)                                                             \
  class Class final : public CypressW312ClockGen {                                           \
   public:                                                                                   \
    explicit Class(ClockGenBoard board, std::unique_ptr<I2CIo> host = CreateClockGenHost()); \
  };
CORVANE_W312_CHIP(CYPW312Io)
CORVANE_W312_CHIP(CYPCY28323Io)
CORVANE_W312_CHIP(CYPCY28325Io)
#undef CORVANE_W312_CHIP

class CYPCY28349Io final : public CypressW312PllClockGen {
 public:
  explicit CYPCY28349Io(ClockGenBoard board, std::unique_ptr<I2CIo> host = CreateClockGenHost());
  unsigned GetCpuDivider() override;
  unsigned GetAgpDivider() override;
  unsigned GetPciDivider() override;
  bool Detect() override;
  void SetWatchdogTime(unsigned seconds) override;
  void EnableWatchdog(bool on) override;
  double GetNominalFsbMhz() override;
  double GetAgpMhz(double fsbMhz) override;
  double GetPciMhz(double fsbMhz) override;

 private:
  bool ProgramFsb(double mhz) override;
};

class CYPCY28405Io final : public ClockGenChip {
 public:
  explicit CYPCY28405Io(ClockGenBoard board, std::unique_ptr<I2CIo> host = CreateClockGenHost());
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

 private:
  bool ProgramFsb(double mhz) override;
};

class CYPCY28341Io final : public ClockGenChip {
 public:
  explicit CYPCY28341Io(ClockGenBoard board, std::unique_ptr<I2CIo> host = CreateClockGenHost());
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

 private:
  bool ProgramFsb(double mhz) override;
  double SelectTableMhz();
};

}  // namespace corvane
