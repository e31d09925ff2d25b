// The helper serves only the ports the program touches on the board it finds:
// derived from PCI configuration space and the Super I/O's own report, checked
// per request, refusals logged once per port.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "app/Discovery.h"
#include "helper/BoardPorts.h"
#include "helper/EveryPort.h"
#include "helper/RequestServer.h"
#include "hw/channel/DriverProtocol.h"
#include "hw/channel/IOInterface.h"
#include "sim/ReferenceBoards.h"
#include "tests/support/SimulatedChannel.h"

namespace corvane {
namespace {

using driver::Put32;

// A request server that serves only the board's own ports, with its log.
struct GuardedBoard {
  // Board, survey, log and request server are initialised in the order the members are declared,
  // whatever order this list has. The survey runs once, here, so a test that wants another chipset
  // setting or BIOS id must change the board before handing it over. The log callback captures
  // this, which ties the request server to the object's address.
  explicit GuardedBoard(std::unique_ptr<sim::Board> b)
      : board(std::move(b)),
        survey(SurveyBoard(*board)),
        requests(*board, PortsForBoard(survey, *board), [this](const std::string& line) { log.push_back(line); }) {}

  // True means the request was served; the byte read stays in the local buffer and is dropped. The
  // port goes in at offset 0 of the 12 bytes. It is passed as 32 bits so that tests can ask for
  // ports above 0xFFFF.
  bool ReadPort(std::uint32_t port) {
    std::array<std::uint8_t, 12> b{};
    Put32(b, 0, port);
    return requests.Serve(driver::kReadPort, b);
  }
  // Same 12-byte layout as ReadPort, with the value at offset 8. Some ports are judged by value
  // and by what was written before, so the result can depend on earlier calls on the same object.
  bool WritePort(std::uint32_t port, std::uint32_t value) {
    std::array<std::uint8_t, 12> b{};
    Put32(b, 0, port);
    Put32(b, 8, value);
    return requests.Serve(driver::kWritePort, b);
  }
  // One request names two ports: index at offset 0, data at 4, the register number at 8. It is
  // served or refused as a whole.
  bool ReadIndexed(std::uint32_t index, std::uint32_t data, std::uint32_t reg) {
    std::array<std::uint8_t, 20> b{};
    Put32(b, 0, index);
    Put32(b, 4, data);
    Put32(b, 8, reg);
    return requests.Serve(driver::kReadIndexed, b);
  }

  // The declaration order matters: survey is computed from *board, and requests is built from both
  // and reports into log. Moving requests up would hand it members that do not exist yet.
  std::unique_ptr<sim::Board> board;
  BoardSurvey survey;
  std::vector<std::string> log;
  RequestServer requests;
};

// Returns a prvalue, so the object is built directly in the caller's variable and the this
// captured by the log callback stays valid. Naming a local first and returning that would no
// longer guarantee it.
GuardedBoard Guarded(const char* model) { return GuardedBoard(sim::MakeReferenceBoard(model)); }

TEST(PortAllowList, PortsTheProgramNeverTouchesAreRefusedOnEveryBoard) {
  struct Case {
    const char* what;
    bool write;
    std::uint32_t port, value;
  };
  // These must be refused on all three boards, whatever their chipset. 0x10295 is there because
  // cutting it to 16 bits gives 0x0295, a monitor port that is served; the check has to see the
  // full 32-bit number.
  const Case never[] = {
      {"keyboard controller data", false, 0x60, 0}, {"keyboard controller command", true, 0x64, 0xFE},
      {"CMOS index", true, 0x70, 0x0F},             {"CMOS data", false, 0x71, 0},
      {"reset control", true, 0xCF9, 0x06},         {"POST code", true, 0x80, 0x55},
      {"POST code read", false, 0x80, 0},           {"PCI data write", true, 0xCFC, 0x12},
      {"PCI address byte", true, 0xCF8, 0x80},      {"APM command 0x00", true, 0xB2, 0x00},
      {"beyond 0xFFFF", false, 0x10295, 0},
  };
  for (const char* model : {"QRS", "PLK", "KTV"}) {
    GuardedBoard g = Guarded(model);
    for (const Case& c : never) {
      const bool served = c.write ? g.WritePort(c.port, c.value) : g.ReadPort(c.port);
      EXPECT_FALSE(served) << model << ": " << c.what;
    }
    EXPECT_FALSE(g.ReadIndexed(0x70, 0x71, 0x0A)) << model << ": CMOS through an indexed read";
    // Refusals are counted per request, not per port: 0x80 is in the table twice and counts twice.
    // The indexed read names two ports but adds only one, hence the + 1.
    EXPECT_EQ(g.requests.PortRefusals(), std::size(never) + 1) << model;
  }
}

TEST(PortAllowList, EachBoardServesItsOwnChipsRegisters) {
  struct Case {
    const char* model;
    std::vector<std::uint16_t> served;  // read and written
    std::vector<std::uint16_t> refused;
  };
  // The refused lists hold neighbours just outside the served ranges, such as 0x508 after 0x507,
  // and the bases of the other chipsets: 0x10C0 is served on PLK and refused on QRS. A list shared
  // by all boards would fail here.
  const Case cases[] = {
      // ICH5: SMBus at 0x0500; ICH5 throttling on 0xB2 (its command bytes only).
      // (The Super I/O configuration pair 0x2E/0x2F is filtered: see the tests below.)
      {"QRS", {0x295, 0x296, 0x500, 0x502, 0x507}, {0x501, 0x508, 0x10C0, 0x1010, 0x810, 0x4010}},
      // SiS 962: SMBus at 0x10C0 with block data from +8; throttling at 0x1010.
      {"PLK", {0x295, 0x296, 0x10C0, 0x10C3, 0x10C7, 0x10C8, 0x10E7, 0x1010}, {0x10C1, 0x10E8, 0x104A, 0x500, 0xB2}},
      // VT8237: SMBus at 0x0400; throttling at the ACPI base 0x0800 + 0x10.
      {"KTV", {0x295, 0x296, 0x400, 0x407, 0x810}, {0x401, 0x800, 0x1010, 0xB2}},
  };
  for (const Case& c : cases) {
    GuardedBoard g = Guarded(c.model);
    // Writes use 0x00 because some of these ports are filtered by value: 0x502 and 0x10C3 start an
    // SMBus transfer, and a start value there is refused until an address has been accepted.
    for (const std::uint16_t port : c.served)
      EXPECT_TRUE(g.ReadPort(port) && g.WritePort(port, 0x00)) << c.model << std::hex << " 0x" << port;
    // With the or, both the read and the write must be refused for the expectation to hold.
    for (const std::uint16_t port : c.refused)
      EXPECT_FALSE(g.ReadPort(port) || g.WritePort(port, 0x00)) << c.model << std::hex << " 0x" << port;
  }
}

TEST(PortAllowList, ThrottlingCommandsGoToPort0xB2OnlyOnTheBoardsWhoseFirmwareTakesThem) {
  // ICH5 throttling: 0x80 switches it off, 0x89-0x8F select codes 1-7.
  for (const char* model : {"QRS", "C05"}) {
    GuardedBoard g = Guarded(model);
    // All 256 byte values are tried and exactly eight pass: 0x80 and 0x89 to 0x8F. The neighbours
    // 0x81 and 0x88 are refused, so the rule is a list of commands and not a test of the top bit.
    for (std::uint32_t command = 0x00; command <= 0xFF; ++command)
      EXPECT_EQ(g.WritePort(0xB2, command), command == 0x80 || (command >= 0x89 && command <= 0x8F))
          << model << std::hex << " 0x" << command;
    EXPECT_TRUE(g.ReadPort(0xB2)) << model;
    EXPECT_FALSE(g.ReadPort(0xB3) || g.WritePort(0xB3, 0x00)) << model;
  }
  // The same chipset under another firmware: its SMI handler's commands are unknown.
  auto other = sim::MakeReferenceBoard("QRS");
  // Only the BIOS id changes; the PCI devices are still those of QRS. The commands 0x80 and 0x8D,
  // accepted above, are now refused, so the chipset alone does not open the port.
  other->SetBiosId("XYZ-2003 another maker's board");
  GuardedBoard g(std::move(other));
  EXPECT_FALSE(g.WritePort(0xB2, 0x80) || g.WritePort(0xB2, 0x8D));
}

TEST(PortAllowList, PciConfigurationIsReadThroughItsRequestOnly) {
  // The 20-byte request holds bus, device, function and register at offsets 0, 4, 8 and 12, and
  // the word read comes back at 16. The bus stays 0 from the initialiser.
  GuardedBoard g = Guarded("QRS");
  std::array<std::uint8_t, 20> b{};
  Put32(b, 4, 31);
  Put32(b, 8, 3);
  Put32(b, 12, 2);
  ASSERT_TRUE(g.requests.Serve(driver::kReadPciWord, b));
  EXPECT_EQ(driver::Get16(b, 16), 0x24D3);
  // Reading the data window is allowed directly, 0xCFE being its upper half; writes to 0xCF8 and
  // 0xCFC are refused in the first test.
  EXPECT_TRUE(g.ReadPort(0xCFE));
  EXPECT_EQ(g.requests.PortRefusals(), 0u);
}

TEST(PortAllowList, PciConfigurationReadsAreTheProgramsOwn) {
  struct Case {
    const char* what;
    std::uint32_t bus, device, function, reg;
    bool served;
  };
  // The VIA and Athlon 64 registers are served on QRS, an ICH5 board, so this list does not depend
  // on the chips found. A word read at 0xE6 covers byte 0xE7. The last three rows would reach a
  // served register if the numbers were masked first: 63 & 31 = 31, 11 & 7 = 3, 0x120 & 0xFF =
  // 0x20. They must be checked before the configuration address is formed.
  const Case cases[] = {
      {"ICH SMBus base", 0, 31, 3, 0x20, true},
      {"VIA ACPI base", 0, 17, 0, 0x88, true},
      {"north bridge capability byte 0xE7", 0, 0, 0, 0xE6, true},
      {"Athlon 64 diode correction", 0, 24, 3, 0xE5, true},
      {"identity of any function on bus 0", 0, 5, 2, 0x02, true},
      {"an ICH SMBus register the program never reads", 0, 31, 3, 0x40, false},
      {"the LPC bridge's BIOS control", 0, 31, 0, 0xDC, false},
      {"a base address register", 0, 2, 0, 0x10, false},
      {"bus 1", 1, 0, 0, 0x00, false},
      {"device 63, which the address would fold onto 31", 0, 63, 3, 0x00, false},
      {"function 11, folded onto 3", 0, 31, 11, 0x00, false},
      {"register 0x120, folded onto 0x20", 0, 31, 3, 0x120, false},
  };
  GuardedBoard g = Guarded("QRS");
  for (const Case& c : cases) {
    std::array<std::uint8_t, 20> b{};
    Put32(b, 0, c.bus);
    Put32(b, 4, c.device);
    Put32(b, 8, c.function);
    Put32(b, 12, c.reg);
    EXPECT_EQ(g.requests.Serve(driver::kReadPciWord, b), c.served) << c.what;
  }
  ASSERT_FALSE(g.log.empty());
  // The first refused row of the table is register 0x40 of device 31 function 3, which the log
  // writes as 00:1f.3. Reordering the table changes this line.
  EXPECT_EQ(g.log[0],
            "refused a read of PCI configuration register 0x40 of 00:1f.3: not one the program reads "
            "(further refusals on this port are not logged)");
}

TEST(PortAllowList, RefusalsAreLoggedOncePerPort) {
  // Four refusals give two log lines: the write to 0x80, then the one to 0x70. The read of 0x80
  // and its second write add none, since reads and writes of a port share one log entry.
  GuardedBoard g = Guarded("KTV");
  EXPECT_FALSE(g.WritePort(0x80, 0x01));
  EXPECT_FALSE(g.ReadPort(0x80));
  EXPECT_FALSE(g.WritePort(0x70, 0x00));
  EXPECT_FALSE(g.WritePort(0x80, 0x02));
  ASSERT_EQ(g.log.size(), 2u);
  EXPECT_EQ(g.log[0],
            "refused a write of 0x01 to port 0x0080: not a port the program uses on this board "
            "(further refusals on this port are not logged)");
  EXPECT_NE(g.log[1].find("port 0x0070"), std::string::npos) << g.log[1];
  // The counter still goes up for refusals that are not logged.
  EXPECT_EQ(g.requests.PortRefusals(), 4u);
}

// Writes configuration register `reg` of logical device `device` of an ITE chip.
void SetItePnpRegister(sim::Board& board, std::uint8_t device, std::uint8_t reg, std::uint8_t value) {
  // Writes go straight to the board, past the helper's checks. The four keys open configuration
  // mode; register 0x07 must select the logical device before the register is addressed, because
  // the device registers are banked behind it. The last pair writes 0x02 to register 0x02, which
  // leaves the mode again.
  for (const int key : {0x87, 0x01, 0x55, 0x55}) board.OutByte(0x2E, static_cast<std::uint8_t>(key));
  board.OutByte(0x2E, 0x07);
  board.OutByte(0x2F, device);
  board.OutByte(0x2E, reg);
  board.OutByte(0x2F, value);
  board.OutByte(0x2E, 0x02);
  board.OutByte(0x2F, 0x02);
}

TEST(PortAllowList, BasesComeFromTheBoard) {
  auto board = sim::MakeReferenceBoard("QRS");
  // The firmware put the environment controller at 0x0A20 and the ICH5's GPIO at 0x0480.
  SetItePnpRegister(*board, 0x04, 0x60, 0x0A);
  SetItePnpRegister(*board, 0x04, 0x61, 0x20);
  // Bit 0 of 0x0481 only marks an I/O address, so the base is 0x0480. The ports tried below are
  // offsets from it: 0x48E is base + 0x0E and 0x4B8 is base + 0x38, while 0x48F is not in use.
  board->SetPciConfig16({0, 31, 0}, 0x58, 0x0481);
  GuardedBoard g(std::move(board));
  ASSERT_TRUE(g.survey.monitorBase.has_value());
  EXPECT_EQ(*g.survey.monitorBase, 0x0A20);
  // The index and data ports sit at base + 5 and base + 6, so 0x0A20 gives 0xA25 and 0xA26.
  EXPECT_TRUE(g.ReadIndexed(0xA25, 0xA26, 0x58));
  EXPECT_TRUE(g.ReadIndexed(0x295, 0x296, 0x58));  // the settings' default stays
  EXPECT_TRUE(g.WritePort(0x48E, 0x20) && g.WritePort(0x4B8, 0x01));
  EXPECT_FALSE(g.WritePort(0x48F, 0x00));
  // The survey left the chip out of configuration mode.
  EXPECT_EQ(g.board->InByte(0x2F), 0xFF);
}

// A member of the group in the chip's configuration mode, through the helper.
bool WriteConfig(GuardedBoard& g, std::uint8_t reg, std::uint8_t value) {
  // Two requests, and the data byte is not sent if the register number is refused. A false result
  // does not say which of the two was refused.
  return g.WritePort(0x2E, reg) && g.WritePort(0x2F, value);
}

TEST(PortAllowList, InConfigurationModeAMemberCanNeitherMoveNorSwitchNorResetADevice) {
  GuardedBoard g = Guarded("QRS");
  // The entry keys are written to the index port like register numbers, so the filter on 0x2E has
  // to let them through.
  for (const std::uint32_t key : {0x87, 0x01, 0x55, 0x55}) EXPECT_TRUE(g.WritePort(0x2E, key));
  for (const std::uint32_t reg : {0x20, 0x21, 0x30, 0x60, 0x61}) EXPECT_TRUE(g.WritePort(0x2E, reg) && g.ReadPort(0x2F));
  // Selecting the monitor's device first makes the rows below meaningful: 0x60 and 0x61 now
  // address the monitor's base.
  EXPECT_TRUE(WriteConfig(g, 0x07, 0x04));  // the environment controller, the monitor's device
  struct Case {
    const char* what;
    std::uint8_t reg, value;
  } refused[] = {
      {"move the base, high byte", 0x60, 0x00}, {"move the base, low byte", 0x61, 0xAD},
      {"switch the monitor off", 0x30, 0x00},   {"select the GPIO device (watchdog)", 0x07, 0x07},
      {"reset every device", 0x02, 0x01},        {"exit with the reset bit", 0x02, 0x03},
      {"all ones while the chip answers", 0x02, 0xFF},
  };
  // Registers 0x60, 0x61, 0x30, 0x07 and 0x02 may all be selected, so what is refused here is the
  // data byte. Register 0x07 takes 0x04 but not 0x07, and 0x02 takes the plain exit value 0x02 but
  // not 0x01, 0x03 or 0xFF.
  for (const Case& c : refused) EXPECT_FALSE(WriteConfig(g, c.reg, c.value)) << c.what;
  // These registers are refused already at selection, before any data is written.
  for (const std::uint32_t reg : {0x23, 0x25, 0x72, 0xF0}) EXPECT_FALSE(g.WritePort(0x2E, reg)) << std::hex << reg;
  std::array<std::uint8_t, 20> b{};
  Put32(b, 0, 0x2E);
  Put32(b, 4, 0x2F);
  Put32(b, 8, 0x61);
  Put32(b, 16, 0xAD);
  EXPECT_FALSE(g.requests.Serve(driver::kWriteIndexed, b)) << "the same as one indexed write";
  EXPECT_TRUE(WriteConfig(g, 0x02, 0x02));  // the exit
  // A new survey reads the base back from the chip: still 0x0290, so none of the refused writes
  // reached it.
  EXPECT_EQ(SurveyBoard(*g.board).monitorBase, 0x0290);
}

TEST(PortAllowList, AConfigurationWriteNeedsARegisterTheHelperSelected) {
  GuardedBoard g = Guarded("QRS");
  // Left in configuration mode on the base register by someone else.
  for (const int key : {0x87, 0x01, 0x55, 0x55}) g.board->OutByte(0x2E, static_cast<std::uint8_t>(key));
  g.board->OutByte(0x2E, 0x07);
  g.board->OutByte(0x2F, 0x04);
  g.board->OutByte(0x2E, 0x61);
  // The chip would take this byte as the low half of the base, but the helper has not seen a
  // register selected and cannot tell what the write would hit. It must rely on its own record,
  // not on the chip's state.
  EXPECT_FALSE(g.WritePort(0x2F, 0xAD));
  // Once register 0x02 is selected through the helper, the exit is accepted, even though others
  // opened the mode.
  EXPECT_TRUE(g.WritePort(0x2E, 0x02) && g.WritePort(0x2F, 0x02));
  EXPECT_EQ(SurveyBoard(*g.board).monitorBase, 0x0290);
}

TEST(PortAllowList, ARestartedHelperServesNoPortAnAttackersMonitorBaseWouldOpen) {
  struct Case {
    std::uint16_t base;
    std::vector<std::uint16_t> opened;  // base + 5 and base + 6, or what they reach
  };
  // The monitor's ports are base + 5 and base + 6, so 0x00AD would open 0xB2 and 0xB3, and 0x0CF4
  // would open 0xCF9 and 0xCFA. None of these bases is a multiple of 8.
  const Case cases[] = {
      {0x00AD, {0xB2, 0xB3}},  // every SMI command
      {0x008D, {0x92, 0x93}},  // fast reset
      {0x006B, {0x70, 0x71}},  // CMOS
      {0x0CF4, {0xCF9, 0xCFA}},  // reset control
  };
  for (const Case& c : cases) {
    auto board = sim::MakeReferenceBoard("VPX");
    // The base is in the chip before GuardedBoard surveys the board, as it would be for a helper
    // that starts afterwards.
    SetItePnpRegister(*board, 0x04, 0x60, static_cast<std::uint8_t>(c.base >> 8));
    SetItePnpRegister(*board, 0x04, 0x61, static_cast<std::uint8_t>(c.base & 0xFF));
    GuardedBoard g(std::move(board));
    EXPECT_FALSE(g.survey.monitorBase.has_value()) << std::hex << c.base;
    for (const std::uint16_t port : c.opened)
      EXPECT_FALSE(g.ReadPort(port) || g.WritePort(port, 0xE0)) << std::hex << c.base << ": 0x" << port;
    EXPECT_TRUE(g.ReadIndexed(0x295, 0x296, 0x58)) << std::hex << c.base;  // the settings' default stays
    ASSERT_FALSE(g.survey.chips.empty());
    // The survey also reports the rejected base in its chip line, so a missing monitor range can
    // be explained.
    EXPECT_NE(g.survey.chips[0].find("not a usable base"), std::string::npos) << g.survey.chips[0];
  }
}

TEST(PortAllowList, UsableBasesAreAlignedAboveTheLegacyPortsAndBelow0x10000) {
  struct Case {
    std::uint16_t base, alignment, span;
    bool usable;
  };
  // The whole span must fit: 0xFFF8 + 8 ends exactly at 0x10000 and passes, while 0xFFE0 + 40 is
  // 0x10008 and fails although the base is aligned. In 16 bits that sum would wrap to 0x0008.
  // 0x01F8 is aligned and fits, but lies too low; 0x0508 is a multiple of 8 but not of 16.
  const Case cases[] = {
      {0x0290, 8, 8, true},    {0x0A20, 8, 8, true},     {0xFFF8, 8, 8, true},
      {0x0000, 8, 8, false},   {0xFFFF, 8, 8, false},    {0x01F8, 8, 8, false},
      {0x0294, 8, 8, false},   {0x0500, 16, 8, true},    {0x0508, 16, 8, false},
      {0xFFE0, 16, 40, false}, {0x10C0, 16, 40, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UsableIoBase(c.base, c.alignment, c.span), c.usable) << std::hex << c.base << " span " << c.span;
}

TEST(PortAllowList, TheDenyListStandsOverEveryList) {
  PortAllowList list;
  const std::uint16_t denied[] = {0x00, 0x20, 0x40, 0x60, 0x64, 0x70, 0x71, 0x72, 0x73, 0x80,
                                  0x92, 0xB2, 0xB3, 0xF0, 0x4E, 0x3B4, 0x3C0, 0x3D5, 0xCF9};
  // Listing the ports explicitly shows that the deny list is applied when a request is checked and
  // wins over what was added.
  for (const std::uint16_t port : denied) list.AllowReadWrite(port);
  list.AllowReadWrite(0x2E);  // listed, but not in its filtered form
  list.AllowReadWrite(0x300);
  // MayWrite judges filtered ports with the help of this record of earlier selections; here
  // nothing has been selected.
  FilteredRegisters held;
  for (const std::uint16_t port : denied) EXPECT_FALSE(list.MayWrite(port, 0x00, held)) << std::hex << port;
  // Denial covers writes for all of these ports, but 0xB2, 0x4E and 0xCF9 can still be read when
  // listed.
  for (const std::uint16_t port : denied) EXPECT_EQ(list.MayRead(port), port == 0xB2 || port == 0x4E || port == 0xCF9) << std::hex << port;
  EXPECT_FALSE(list.MayWrite(0x2E, 0x87, held));
  // The counterpart: an ordinary listed port passes, so the refusals above are not just an empty
  // list.
  EXPECT_TRUE(list.MayRead(0x300) && list.MayWrite(0x300, 0x00, held));
}

TEST(PortAllowList, AnUnassignedSmbusBaseServesNoneOfItsPorts) {
  struct Case {
    const char* model;
    sim::PciLocation at;
    std::uint8_t baseRegister;
  };
  const Case cases[] = {{"QRS", {0, 31, 3}, 0x20}, {"KTV", {0, 17, 0}, 0xD0}, {"NFR", {0, 1, 1}, 0x54}};
  for (const Case& c : cases) {
    auto board = sim::MakeReferenceBoard(c.model);
    // 0x0001 is the I/O marker bit with address zero, as in a base never assigned. Taken at face
    // value it would open ports 0x00 to 0x07.
    board->SetPciConfig16(c.at, c.baseRegister, 0x0001);
    GuardedBoard g(std::move(board));
    for (std::uint16_t port = 0x00; port <= 0x07; ++port)
      EXPECT_FALSE(g.ReadPort(port) || g.WritePort(port, 0x00)) << c.model << std::hex << " 0x" << port;
    const auto said = std::find_if(g.survey.chips.begin(), g.survey.chips.end(),
                                   [](const std::string& line) { return line.find("SMBus host") == 0; });
    // Must stop the test when the line is absent, since the next statement dereferences the
    // iterator.
    ASSERT_NE(said, g.survey.chips.end()) << c.model;
    EXPECT_NE(said->find("at 0x0000, not a usable base"), std::string::npos) << *said;
  }
}

// The slave-address register of hosts whose address carries the direction.
TEST(PortAllowList, SmbusTransfersReachOnlyTheProgramsDevicesAndTheEepromsForReading) {
  struct Case {
    const char* model;
    std::uint16_t address, start;
    std::uint8_t startValue;
  };
  const Case cases[] = {{"QRS", 0x504, 0x502, 0x48}, {"KTV", 0x404, 0x402, 0x48}, {"PLK", 0x10C4, 0x10C3, 0x15}};
  for (const Case& c : cases) {
    GuardedBoard g = Guarded(c.model);
    // Until an address has passed through the helper, it does not know which device the host's
    // address register points at, so no transfer may start.
    EXPECT_FALSE(g.WritePort(c.start, c.startValue)) << c.model << ": before the helper set an address";
    // Bit 0 is the direction, 1 for reading. 0xD2/0xD3 and 0x98/0x99 pass both ways, the EEPROM
    // addresses only with the bit set: 0xA1 passes, 0xA0 below does not. The last one accepted,
    // 0xAF, is what the later start refers to; the refused addresses in between must not replace
    // it.
    for (const std::uint32_t address : {0xD2, 0xD3, 0x98, 0x99, 0xA1, 0xA5, 0xAF})
      EXPECT_TRUE(g.WritePort(c.address, address)) << c.model << std::hex << " 0x" << address;
    for (const std::uint32_t address : {0xA0, 0xA4, 0xAE, 0x30, 0x5A, 0x00, 0xD0, 0x9A})
      EXPECT_FALSE(g.WritePort(c.address, address)) << c.model << std::hex << " 0x" << address;
    EXPECT_TRUE(g.WritePort(c.start, c.startValue)) << c.model;  // to the EEPROM at 0xAF, reading
    // An indexed write sends the register number to the first port and the value to the second.
    // With the address port as index, that would set 0xA0 and start the transfer in one request.
    std::array<std::uint8_t, 20> b{};
    Put32(b, 0, c.address);
    Put32(b, 4, c.start);
    Put32(b, 8, 0xA0);
    Put32(b, 16, c.startValue);
    EXPECT_FALSE(g.requests.Serve(driver::kWriteIndexed, b)) << c.model << ": address and start in one request";
    // A restore list must meet the same address rule as a direct write, so one entry carrying 0xA0
    // makes Permits refuse it.
    const driver::RestoreWrite restore{driver::restore::kPortWrite, c.address, 0, 0, 0xA0};
    EXPECT_FALSE(g.requests.Permits(std::span(&restore, 1))) << c.model << ": in a restore list";
  }
}

TEST(PortAllowList, OnTheNvidiaHostTheProtocolCarriesTheDirection) {
  GuardedBoard g = Guarded("NFR");  // address +2, protocol +0 at 0x5000
  EXPECT_FALSE(g.WritePort(0x5000, 0x07)) << "before the helper set an address";
  // Addresses here have bit 0 clear; 0x99 and 0xA1 are refused below. A protocol write is judged
  // against the last accepted address, so the order of these lines matters: 0x06 passes for 0x98
  // and is refused once 0xA0 is set, while 0x07, a read, still passes.
  EXPECT_TRUE(g.WritePort(0x5002, 0x98));
  EXPECT_TRUE(g.WritePort(0x5000, 0x06));  // write byte data to the LM90
  for (const std::uint32_t address : {0x99, 0xD2, 0xA1, 0x30}) EXPECT_FALSE(g.WritePort(0x5002, address)) << address;
  EXPECT_TRUE(g.WritePort(0x5002, 0xA0));
  EXPECT_FALSE(g.WritePort(0x5000, 0x06)) << "write byte data to an EEPROM";
  EXPECT_FALSE(g.WritePort(0x5000, 0x0A)) << "block write to an EEPROM";
  EXPECT_TRUE(g.WritePort(0x5000, 0x07)) << "read byte data";
  EXPECT_TRUE(g.WritePort(0x5000, 0x00)) << "clearing starts nothing";
}

TEST(PortAllowList, ClockGeneratorTimerPortsOnlyOnTheSisBoardThatCarriesIt) {
  auto rzt = std::make_unique<sim::Board>("RZT");
  rzt->SetBiosId("RZT-2003 board");
  // The board is put together by hand from a BIOS id and one SiS PCI device. PLK is a SiS board
  // too and is refused the same two ports, so the chipset alone does not open them.
  rzt->AddPciDevice({0, 2, 0}, 0x1039, 0x0008);
  GuardedBoard withTimer(std::move(rzt));
  EXPECT_TRUE(withTimer.WritePort(0x104A, 0x10) && withTimer.WritePort(0x104B, 0x9F));
  GuardedBoard plk = Guarded("PLK");
  EXPECT_FALSE(plk.WritePort(0x104A, 0x10) || plk.WritePort(0x104B, 0x9F));
}

// Overvoltage control switched on, so the GPIO pins are driven too.
class OvervoltageSettings final : public BoardSettings {
 public:
  // Both overvoltage switches read as 1; other keys keep the caller's default, so the rest of
  // discovery runs as if nothing were configured.
  int ReadInt(std::string_view key, int defaultValue) const override {
    return key == "GPIOOverVcore" || key == "GPIOOverVdimm" ? 1 : defaultValue;
  }
  std::string ReadString(std::string_view key) const override {
    if (key == "GPIOOverVcoreList") return "0,5,10,15";
    return key == "GPIOOverVdimmList" ? "2.5,2.6,2.7,2.8" : "";
  }
};

// Discovery and one use of each device found, on every board, through the
// helper's checks: nothing the program does is refused.
TEST(PortAllowList, EveryBoardsDevicesWorkThroughItsAllowList) {
  for (const std::string& model : sim::ReferenceBoardModels()) {
    std::vector<std::string> log;
    // A new channel and server per model, so the refusal count starts at zero. The channel must
    // outlive the devices found, whose requests its server counts.
    testing::SimulatedChannel channel(sim::MakeReferenceBoard(model),
                                      [&log](const std::string& line) { log.push_back(line); });
    char biosId[200] = {};
    // The BIOS id is read through the channel too, and discovery uses it, so this read is part of
    // what must not be refused.
    ASSERT_TRUE(IOInterface().GetBiosModel(0xFE0C1, biosId, sizeof biosId)) << model;
    const DiscoveredDevices found = DiscoverDevices(OvervoltageSettings(), model, biosId);
    ASSERT_NE(found.HwMonitor, nullptr) << model;
    ISAHwMonitorIo& monitor = *found.HwMonitor;
    monitor.EnableFanControl();
    int duty = 0, rpm = 0;
    double value = 0.0;
    // Results are ignored from here on: what counts is that the requests behind these calls are
    // allowed, not the values they return.
    monitor.GetFanDuty1(duty);
    monitor.SetFanDuty2(duty / 2);
    monitor.ReadFanRpm1(rpm);
    monitor.ReadTemperature2(value);
    monitor.ReadVcore(value);
    monitor.RestoreFanControl();
    // Setting the frequency just read exercises the write path. Like the devices below, the clock
    // generator is not present on every board, hence the null check.
    if (found.ClockGen) found.ClockGen->SetFsbMhz(found.ClockGen->GetFsbMhz());
    if (found.TempSensor) found.TempSensor->ReadRemoteTemperature();
    if (found.CpuThrottle) {
      found.CpuThrottle->SetThrottlePercent(87.5);
      found.CpuThrottle->SetThrottlePercent(100.0);
    }
    if (found.GpioVolt) {
      found.GpioVolt->ApplyVcoreStep(1);
      found.GpioVolt->ApplyVdimmStep(1);
      found.GpioVolt->RestoreVcore();
      found.GpioVolt->RestoreVdimm();
    }
    // The first log line names the refused port when this fails; the empty check is needed because
    // front() on an empty vector is undefined.
    EXPECT_EQ(channel.server().PortRefusals(), 0u) << model << ": " << (log.empty() ? "" : log.front());
  }
}

TEST(PortAllowList, AnyPortServesEverythingButPortsThatDoNotExist) {
  auto board = sim::MakeReferenceBoard("QRS");
  // The log callback is left empty, so the refusal below also shows that none is needed.
  RequestServer requests(*board, AnyPortOf(*board), {});
  std::array<std::uint8_t, 12> b{};
  Put32(b, 0, 0x80);
  EXPECT_TRUE(requests.Serve(driver::kReadPort, b));
  // Cut to 16 bits, 0x10080 would be 0x80, which was just served. The limit to 16-bit ports holds
  // even when any port is allowed.
  Put32(b, 0, 0x10080);
  EXPECT_FALSE(requests.Serve(driver::kReadPort, b));
}

}  // namespace
}  // namespace corvane
