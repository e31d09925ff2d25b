// The helper serves only the ports the program touches on the board it finds:
// derived from PCI configuration space and the Super I/O's own report, checked
// per request, refusals logged once per port.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "helper/BoardPorts.h"
#include "helper/RequestServer.h"
#include "hw/channel/DriverProtocol.h"
#include "sim/ReferenceBoards.h"

namespace corvane {
namespace {

using driver::Put32;

// A request server that serves only the board's own ports, with its log.
struct GuardedBoard {
  explicit GuardedBoard(std::unique_ptr<sim::Board> b)
      : board(std::move(b)),
        survey(SurveyBoard(*board)),
        requests(*board, PortsForBoard(survey, *board), [this](const std::string& line) { log.push_back(line); }) {}

  bool ReadPort(std::uint32_t port) {
    std::array<std::uint8_t, 12> b{};
    Put32(b, 0, port);
    return requests.Serve(driver::kReadPort, b);
  }
  bool WritePort(std::uint32_t port, std::uint32_t value) {
    std::array<std::uint8_t, 12> b{};
    Put32(b, 0, port);
    Put32(b, 8, value);
    return requests.Serve(driver::kWritePort, b);
  }
  bool ReadIndexed(std::uint32_t index, std::uint32_t data, std::uint32_t reg) {
    std::array<std::uint8_t, 20> b{};
    Put32(b, 0, index);
    Put32(b, 4, data);
    Put32(b, 8, reg);
    return requests.Serve(driver::kReadIndexed, b);
  }

  std::unique_ptr<sim::Board> board;
  BoardSurvey survey;
  std::vector<std::string> log;
  RequestServer requests;
};

GuardedBoard Guarded(const char* model) { return GuardedBoard(sim::MakeReferenceBoard(model)); }

TEST(PortAllowList, PortsTheProgramNeverTouchesAreRefusedOnEveryBoard) {
  struct Case {
    const char* what;
    bool write;
    std::uint32_t port, value;
  };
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
    EXPECT_EQ(g.requests.PortRefusals(), std::size(never) + 1) << model;
  }
}

TEST(PortAllowList, EachBoardServesItsOwnChipsRegisters) {
  struct Case {
    const char* model;
    std::vector<std::uint16_t> served;  // read and written
    std::vector<std::uint16_t> refused;
  };
  const Case cases[] = {
      // ICH5: SMBus at 0x0500; ICH5 throttling on 0xB2 (its command bytes only).
      {"QRS", {0x2E, 0x2F, 0x295, 0x296, 0x500, 0x502, 0x507}, {0x501, 0x508, 0x10C0, 0x1010, 0x810, 0x4010}},
      // SiS 962: SMBus at 0x10C0 with block data from +8; throttling at 0x1010.
      {"PLK", {0x295, 0x296, 0x10C0, 0x10C3, 0x10C7, 0x10C8, 0x10E7, 0x1010}, {0x10C1, 0x10E8, 0x104A, 0x500, 0xB2}},
      // VT8237: SMBus at 0x0400; throttling at the ACPI base 0x0800 + 0x10.
      {"KTV", {0x295, 0x296, 0x400, 0x407, 0x810}, {0x401, 0x800, 0x1010, 0xB2}},
  };
  for (const Case& c : cases) {
    GuardedBoard g = Guarded(c.model);
    for (const std::uint16_t port : c.served)
      EXPECT_TRUE(g.ReadPort(port) && g.WritePort(port, 0x00)) << c.model << std::hex << " 0x" << port;
    for (const std::uint16_t port : c.refused)
      EXPECT_FALSE(g.ReadPort(port) || g.WritePort(port, 0x00)) << c.model << std::hex << " 0x" << port;
  }
  GuardedBoard qrs = Guarded("QRS");
  for (std::uint32_t command = 0x80; command <= 0x8F; ++command) EXPECT_TRUE(qrs.WritePort(0xB2, command));
  EXPECT_FALSE(qrs.WritePort(0xB2, 0x90));
  EXPECT_TRUE(qrs.ReadPort(0xB2));
}

TEST(PortAllowList, PciConfigurationIsReadThroughItsRequestOnly) {
  GuardedBoard g = Guarded("QRS");
  std::array<std::uint8_t, 20> b{};
  Put32(b, 4, 31);
  Put32(b, 8, 3);
  Put32(b, 12, 2);
  ASSERT_TRUE(g.requests.Serve(driver::kReadPciWord, b));
  EXPECT_EQ(driver::Get16(b, 16), 0x24D3);
  EXPECT_TRUE(g.ReadPort(0xCFE));
  EXPECT_EQ(g.requests.PortRefusals(), 0u);
}

TEST(PortAllowList, RefusalsAreLoggedOncePerPort) {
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
  EXPECT_EQ(g.requests.PortRefusals(), 4u);
}

// Writes configuration register `reg` of logical device `device` of an ITE chip.
void SetItePnpRegister(sim::Board& board, std::uint8_t device, std::uint8_t reg, std::uint8_t value) {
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
  board->SetPciConfig16({0, 31, 0}, 0x58, 0x0481);
  GuardedBoard g(std::move(board));
  ASSERT_TRUE(g.survey.monitorBase.has_value());
  EXPECT_EQ(*g.survey.monitorBase, 0x0A20);
  EXPECT_TRUE(g.ReadIndexed(0xA25, 0xA26, 0x58));
  EXPECT_TRUE(g.ReadIndexed(0x295, 0x296, 0x58));  // the settings' default stays
  EXPECT_TRUE(g.WritePort(0x48E, 0x20) && g.WritePort(0x4B8, 0x01));
  EXPECT_FALSE(g.WritePort(0x48F, 0x00));
  // The survey left the chip out of configuration mode.
  EXPECT_EQ(g.board->InByte(0x2F), 0xFF);
}

TEST(PortAllowList, ClockGeneratorTimerPortsOnlyOnTheSisBoardThatCarriesIt) {
  auto rzt = std::make_unique<sim::Board>("RZT");
  rzt->SetBiosId("RZT-2003 board");
  rzt->AddPciDevice({0, 2, 0}, 0x1039, 0x0008);
  GuardedBoard withTimer(std::move(rzt));
  EXPECT_TRUE(withTimer.WritePort(0x104A, 0x10) && withTimer.WritePort(0x104B, 0x9F));
  GuardedBoard plk = Guarded("PLK");
  EXPECT_FALSE(plk.WritePort(0x104A, 0x10) || plk.WritePort(0x104B, 0x9F));
}

TEST(PortAllowList, AnyPortServesEverythingButPortsThatDoNotExist) {
  auto board = sim::MakeReferenceBoard("QRS");
  RequestServer requests(*board, PortAllowList::AnyPort(), {});
  std::array<std::uint8_t, 12> b{};
  Put32(b, 0, 0x80);
  EXPECT_TRUE(requests.Serve(driver::kReadPort, b));
  Put32(b, 0, 0x10080);
  EXPECT_FALSE(requests.Serve(driver::kReadPort, b));
}

}  // namespace
}  // namespace corvane
