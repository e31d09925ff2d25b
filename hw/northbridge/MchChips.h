#pragma once
// The north bridges (memory controller hubs) the program knows. They differ
// only in data: identity, the condition that tells siblings with one device ID
// apart, the K7 flag and which memory-clock formula the chip's registers feed.
// One class does the work; each chip is a row of it and a thin named class.

#include <cstdint>
#include <string_view>

#include "hw/channel/PciMchIo.h"

namespace corvane {

namespace mch {

// Configuration registers of bus 0, device 0, function 0.
constexpr std::uint8_t kRegVendorId = 0x00;
constexpr std::uint8_t kRegDeviceId = 0x02;
constexpr std::uint8_t kRegRevision = 0x08;  // low byte of the word at 0x08
// Capability bytes that tell the 845G family and the 865 family apart.
constexpr std::uint8_t kRegCapabilityE7 = 0xE7;
constexpr std::uint8_t kRegCapabilityE8 = 0xE8;
// Intel DRAM timing/frequency word: bits 1-0 the 865's memory/FSB ratio, bits
// 11-10 the system memory frequency select, bit 12 the FSB frequency select.
constexpr std::uint8_t kRegIntelDramFrequency = 0xC6;
// VIA DRAM frequency bytes: bits 7-6 of 0x54 and 0x69 form the memory/FSB
// ratio code; bit 7 of 0x67 lowers the 200/166 memory clock one step; bit 6 of
// 0x69 alone selects 133/100 on the older P4 parts; bit 7 of 0x54 on the
// P4M266 keeps the memory synchronous.
constexpr std::uint8_t kRegViaDramRatio = 0x54;
constexpr std::uint8_t kRegViaDramControl = 0x67;
constexpr std::uint8_t kRegViaDramRatio2 = 0x69;
// nVidia Crush 17/18: the memory controller's clock ratio, function 3 of
// device 0: low byte the numerator, high byte the denominator.
constexpr std::uint8_t kNvidiaMemoryFunction = 3;
constexpr std::uint8_t kRegNvidiaMemoryRatio = 0x70;

// The divisions of the memory-clock formulas, done as these multiplications.
constexpr double kOver100 = 0.01;
constexpr double kOver133 = 0.0075187969924812;
constexpr double kOver166 = 0.0060240963855421687;
constexpr double kOver200 = 0.005;

// How a chip's memory clock follows from the FSB and its registers.
enum class MemoryClockKind : std::uint8_t {
  kIntel845,    // 133 or 100 over 133 or 100 by W bits 11 and 12
  kIntel845E,   // the same truncated; above 148 the 166/200 ratio instead
  kIntel845G,   // 166, 133 or 100 by W bits 11-10, over 133 or 100 by bit 12
  kIntel865,    // by W bits 1-0 and 11-10
  kViaKt600,    // the ratio code of 0x54/0x69, the 200 and 166 ratios lowered by 0x67 bit 7
  kViaP4X400,   // the ratio code, fewer ratios
  kViaP4X266E,  // 133/100 when 0x69 bit 6 is set
  kViaP4M266,   // synchronous when 0x54 bit 7 is set, else as the P4X266E
  kNvidia,      // the ratio of function 3's register 0x70
  kSynchronous  // the memory runs at the FSB
};

// What tells a chip apart from its siblings that share a device ID.
enum class Condition : std::uint8_t {
  kNone,
  kRevisionAtMost,     // revision <= value
  kRevisionEquals,     // revision == value
  kRevisionAndE7Bit4,  // revision == value and bit 4 of 0xE7 clear
  kCapabilities        // 0xE7 == value and 0xE8 == value2
};

struct MchRow {
  std::string_view name;
  std::string_view description;
  bool k7;
  std::uint16_t vendorId;
  std::uint16_t deviceId;
  std::uint16_t otherDeviceId;  // a second device ID the chip answers with (0: none)
  Condition condition;
  std::uint8_t value;
  std::uint8_t value2;
  MemoryClockKind memoryClock;
  // The 865 family's numerator for the 200 MHz memory ratio with W bits 11-10 00 or 11.
  int ratio865Default = 166;
};

// The memory clock from the FSB and the registers the formula reads.
struct MemoryRegisters {
  std::uint16_t intelW = 0;  // word at 0xC6
  std::uint8_t r54 = 0, r67 = 0, r69 = 0;
  std::uint16_t nvidiaRatio = 0;  // word at 0:0.3 register 0x70
};
double MemoryClockMhz(const MchRow& row, double fsbMhz, const MemoryRegisters& regs);

}  // namespace mch

// A north bridge described by a row of the table.
class TableMchIo : public PciMchIo {
 public:
  explicit TableMchIo(const mch::MchRow& row);
  bool Detect() override;
  double GetMemoryClockMhz(double fsbMhz) override;

 private:
  std::uint8_t ReadConfigByte(std::uint8_t reg) const;
  mch::MemoryRegisters ReadMemoryRegisters() const;
  const mch::MchRow& row_;
};

#define CORVANE_MCH_CHIP(Class) \
  class Class final : public TableMchIo { \
   public: \
    Class(); \
  };
CORVANE_MCH_CHIP(Intel845MchIo)
CORVANE_MCH_CHIP(Intel845EMchIo)
CORVANE_MCH_CHIP(Intel845GMchIo)
CORVANE_MCH_CHIP(Intel845GLMchIo)
CORVANE_MCH_CHIP(Intel845GEMchIo)
CORVANE_MCH_CHIP(Intel845GVMchIo)
CORVANE_MCH_CHIP(Intel845PEMchIo)
CORVANE_MCH_CHIP(Intel865SDGMchIo)
CORVANE_MCH_CHIP(Intel865SDPEMchIo)
CORVANE_MCH_CHIP(Intel865SDPMchIo)
CORVANE_MCH_CHIP(Intel875PMchIo)
CORVANE_MCH_CHIP(VIAKT600_333_400_266Io)
CORVANE_MCH_CHIP(VIAP4X266EIo)
CORVANE_MCH_CHIP(VIAP4M266Io)
CORVANE_MCH_CHIP(VIAKM266Io)
CORVANE_MCH_CHIP(VIAP4X400EIo)
CORVANE_MCH_CHIP(VIAKM400Io)
CORVANE_MCH_CHIP(nVidiaC18Io)
CORVANE_MCH_CHIP(Sis650Io)
CORVANE_MCH_CHIP(Sis651Io)
CORVANE_MCH_CHIP(Sis740Io)
CORVANE_MCH_CHIP(Sis648Io)
#undef CORVANE_MCH_CHIP

}  // namespace corvane
