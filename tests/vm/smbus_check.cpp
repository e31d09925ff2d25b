// The kernel SMBus host class on a real kernel's adapters, for the emulated
// PC's checks (scripts/vm-test.sh --kernel-drivers --machine q35). Every
// transaction is a request to corvane-helper, which performs it on /dev/i2c-N.
//
//   corvane-vm-smbus [--socket PATH] edid ADAPTER
//     the EDID EEPROM at 0x50: its first eight bytes read byte by byte through
//     the host class and as one I2C block, then a write, which must be refused:
//       bytes <hex...>; block <hex...>; write refused|done
//   corvane-vm-smbus [--socket PATH] clockgen ADAPTER [MHZ]
//     the CY28405 class on that adapter, found by its Detect, and with MHZ
//     its bus clock set:
//       host <chipset code>; CY28405 found|not found[; set MHZ MHz|refused]
//   corvane-vm-smbus [--socket PATH] byte ADAPTER ADDRESS REGISTER
//     one byte-data read of REGISTER at the 7-bit ADDRESS (0x.. or decimal):
//       read 0x<hex>|refused
//   corvane-vm-smbus [--socket PATH] ports
//     the same eight EDID bytes through the program's own host class for the
//     south bridge found, on its raw ports (where no kernel driver owns it):
//       host <chipset code> at <base>; bytes <hex...>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "hw/channel/IOInterface.h"
#include "hw/channel/KernelSmbus.h"
#include "hw/channel/PciMchIo.h"
#include "hw/clockgen/CypressClockGen.h"
#include "hw/smbus/I2CIo.h"
#include "hw/smbus/KernelSmbusIo.h"
#include "tests/vm/HelperConnection.h"

namespace {

using corvane::KernelSmbusIo;
namespace smbus = corvane::driver::smbus;

constexpr std::uint8_t kEdidAddress = 0x50;  // 7-bit
constexpr unsigned kHeaderLength = 8;

int Usage() {
  std::cerr << "usage: corvane-vm-smbus [--socket PATH] edid ADAPTER | clockgen ADAPTER [MHZ] | "
               "byte ADAPTER ADDRESS REGISTER | ports\n";
  return 2;
}

std::string Hex(unsigned value) {
  char text[4];
  std::snprintf(text, sizeof text, " %02x", value & 0xFF);
  return text;
}

// The EDID header read byte by byte through `eeprom`; "--" for a byte not read.
std::string HeaderBytes(corvane::I2CIo& eeprom) {
  std::string bytes;
  for (unsigned offset = 0; offset < kHeaderLength; ++offset) {
    unsigned value = 0;
    bytes += eeprom.ReadByte(value, offset) ? Hex(value) : " --";
  }
  return bytes;
}

int Edid(std::uint32_t adapter) {
  KernelSmbusIo eeprom(adapter, kEdidAddress << 1);
  const std::string bytes = HeaderBytes(eeprom);
  // An EEPROM sends no count byte, so its block is an I2C block read of the length wanted.
  corvane::driver::SmbusTransaction block{adapter, kEdidAddress, smbus::kRead, 0, smbus::kI2cBlockData, {}};
  block.data[0] = kHeaderLength;
  std::string blockBytes;
  if (corvane::RunSmbusTransaction(block))
    for (unsigned i = 1; i <= block.data[0]; ++i) blockBytes += Hex(block.data[i]);
  corvane::driver::SmbusTransaction write{adapter, kEdidAddress, smbus::kWrite, 0, smbus::kByteData, {}};
  const bool written = corvane::RunSmbusTransaction(write);
  std::cout << "bytes" << bytes << "; block" << (blockBytes.empty() ? " failed" : blockBytes) << "; write "
            << (written ? "done" : "refused") << "\n";
  return 0;
}

// The clock generator's Detect asks for a north bridge; the emulated PC's is none the program knows.
class AnyNorthBridge final : public corvane::PciMchIo {
 public:
  bool Detect() override { return true; }
  double GetMemoryClockMhz(double) override { return 0.0; }
};

int ClockGen(std::uint32_t adapter, const char* mhz) {
  const bool hostFound = corvane::IOInterface().DetectSmbusHost();
  std::cout << "host " << (hostFound ? std::to_string(corvane::SmbusHostChipset) : "none");
  AnyNorthBridge northBridge;
  corvane::CYPCY28405Io chip({&northBridge, ""},
                             std::make_unique<KernelSmbusIo>(adapter, corvane::clockgen::kSlaveAddress));
  const bool found = chip.Detect();
  std::cout << "; " << chip.ChipName << (found ? " found" : " not found");
  if (found && mhz) std::cout << "; set " << (chip.SetFsbMhz(std::atof(mhz)) ? std::string(mhz) + " MHz" : "refused");
  std::cout << "\n";
  return found ? 0 : 1;
}

int Byte(std::uint32_t adapter, const char* address, const char* reg) {
  corvane::driver::SmbusTransaction read{adapter, static_cast<std::uint8_t>(std::strtoul(address, nullptr, 0)),
                                         smbus::kRead, static_cast<std::uint8_t>(std::strtoul(reg, nullptr, 0)),
                                         smbus::kByteData, {}};
  const bool done = corvane::RunSmbusTransaction(read);
  std::cout << (done ? "read 0x" + Hex(read.data[0]).substr(1) : std::string("refused")) << "\n";
  return done ? 0 : 1;
}

int Ports() {
  if (!corvane::IOInterface().DetectSmbusHost()) {
    std::cout << "host none\n";
    return 1;
  }
  char base[8];
  std::snprintf(base, sizeof base, "0x%04x", static_cast<unsigned>(corvane::SmbusBaseAddress));
  std::cout << "host " << corvane::SmbusHostChipset << " at " << base;
  const auto eeprom = corvane::CreateSmbusHost(corvane::SmbusHostChipset, kEdidAddress << 1);
  std::cout << "; bytes" << (eeprom ? HeaderBytes(*eeprom) : " no host class") << "\n";
  return eeprom ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int at = 1;
  const std::string socket = corvane::vm::SocketArgument(argc, argv, at);
  if (at + 1 == argc && std::string(argv[at]) == "ports") return corvane::vm::ConnectHelper(socket) ? Ports() : 1;
  if (at + 2 > argc) return Usage();
  const std::string command = argv[at];
  const auto adapter = static_cast<std::uint32_t>(std::strtoul(argv[at + 1], nullptr, 10));
  const bool edid = command == "edid" && at + 2 == argc;
  const bool clockgen = command == "clockgen" && at + 3 >= argc;
  const bool byte = command == "byte" && at + 4 == argc;
  if (!edid && !clockgen && !byte) return Usage();
  if (!corvane::vm::ConnectHelper(socket)) return 1;
  if (byte) return Byte(adapter, argv[at + 2], argv[at + 3]);
  return edid ? Edid(adapter) : ClockGen(adapter, at + 3 == argc ? argv[at + 2] : nullptr);
}
