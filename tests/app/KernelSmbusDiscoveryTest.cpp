// Discovery's choice of the kernel's SMBus adapter: taken where the kernel's
// driver owns the south bridge's SMBus function, i2c-dev shows that
// function's adapter and the helper serves it; nowhere else. An LM90 the
// kernel's lm90 has bound is read through hwmon.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "app/BoardConnection.h"
#include "app/Discovery.h"
#include "app/KernelDiscovery.h"
#include "hw/channel/Channel.h"
#include "hw/channel/Clock.h"
#include "hw/channel/KernelSmbus.h"
#include "sim/ReferenceBoards.h"
#include "tests/support/KernelSmbusChannel.h"
#include "tests/helper/HelperTestSupport.h"
#include "tests/support/NoSettings.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

using testing::NoSettings;

// QRS: ICH5, its SMBus function at 0:31.3.
constexpr const char* kFunction = "devices/pci0000:00/0000:00:1f.3";

TEST(KernelSmbusDiscovery, TakesOnlyTheSouthBridgesAdapterWhereItsDriverOwnsItAndTheHelperServesIt) {
  struct Case {
    const char* what;
    bool i2cDevLoaded;
    std::function<void(const fs::path& sys)> alter;
    bool taken;
  };
  const Case cases[] = {
      {"driver bound, i2c-dev loaded", true, nullptr, true},
      {"i2c-dev not loaded", false, nullptr, false},
      {"no driver bound", true, [](const fs::path& sys) { fs::remove(sys / kFunction / "driver"); }, false},
      {"the adapter is another device's",
       true,
       [](const fs::path& sys) {
         fs::remove(sys / kFunction / "i2c-3/device");
         fs::create_directories(sys / "devices/pci0000:00/0000:00:02.0");
         fs::create_directory_symlink(sys / "devices/pci0000:00/0000:00:02.0", sys / kFunction / "i2c-3/device");
       },
       false},
  };
  for (const Case& c : cases) {
    sim::KernelSmbusLayout layout;
    layout.adapter = 3;
    layout.i2cDevLoaded = c.i2cDevLoaded;
    testing::KernelSmbusChannel channel(sim::MakeReferenceBoard("QRS"), layout);
    if (c.alter) c.alter(channel.layout().sysfsRoot);
    EXPECT_EQ(DiscoverKernelSmbus(), c.taken) << c.what;
    EXPECT_EQ(KernelSmbusAdapter, c.taken ? std::optional<std::uint32_t>(3) : std::nullopt) << c.what;
  }
}

// The controller's base as each of the kernel's SMBus drivers ends its adapter's name.
TEST(KernelSmbusDiscovery, ReadsTheControllersBaseFromTheNamesTheKernelsDriversGive) {
  const std::pair<const char*, std::optional<std::uint16_t>> names[] = {
      {"SMBus I801 adapter at 0500\n", 0x0500},    {"SMBus Via Pro adapter at 0400", 0x0400},
      {"SMBus nForce2 adapter at 4c00", 0x4C00},   {"SiS96x SMBus adapter at 0x10c0", 0x10C0},
      {"SMBus stub driver", std::nullopt},          {"SMBus I801 adapter at ", std::nullopt},
      {"SMBus I801 adapter at 1f0000", std::nullopt}, {"SMBus I801 adapter at 0x", std::nullopt},
      {"SMBus I801 adapter at 05g0", std::nullopt},
  };
  for (const auto& [name, base] : names) EXPECT_EQ(AdapterNameBase(name), base) << name;
}

// i2c-nforce2 registers SMB1 and SMB2 on one PCI function: of several
// adapters there only the one named with the controller's base is the
// program's; a lone adapter is taken whatever its name.
TEST(KernelSmbusDiscovery, OfSeveralAdaptersOnTheFunctionTakesTheOneNamedWithTheControllersBase) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint32_t, const char*>> adapters;
    std::optional<std::uint32_t> taken;
  };
  const Case cases[] = {
      {"a lone adapter with another base", {{3, "SMBus nForce2 adapter at 4c40"}}, 3},
      {"a lone adapter without a base", {{3, "SMBus stub driver"}}, 3},
      {"ours second", {{3, "SMBus nForce2 adapter at 4c40"}, {4, "SMBus nForce2 adapter at 4c00"}}, 4},
      {"ours first", {{3, "SMBus nForce2 adapter at 4c00"}, {4, "SMBus nForce2 adapter at 4c40"}}, 3},
      {"none ours", {{3, "SMBus nForce2 adapter at 4c40"}, {4, "SMBus nForce2 adapter at 4c80"}}, std::nullopt},
  };
  const SmbusHostIdentity host{smbus_host::kNvidia00D4, 0x4C00, 1, 1};
  for (const Case& c : cases) {
    testing::TempFolder folder;
    const fs::path sys = folder / "sys", function = sys / "devices/pci0000:00/0000:00:01.1";
    for (const fs::path& made : {function, sys / "bus/pci/drivers/nForce2_smbus", sys / "bus/pci/devices"})
      fs::create_directories(made);
    fs::create_directories(sys / "class/i2c-adapter");
    fs::create_directories(folder / "dev");
    fs::create_directory_symlink(sys / "bus/pci/drivers/nForce2_smbus", function / "driver");
    fs::create_directory_symlink(function, sys / "bus/pci/devices/0000:00:01.1");
    for (const auto& [number, name] : c.adapters) {
      const fs::path adapter = function / ("i2c-" + std::to_string(number));
      fs::create_directories(adapter);
      fs::create_directory_symlink(function, adapter / "device");
      std::ofstream(adapter / "name") << name << "\n";
      fs::create_directory_symlink(adapter, sys / "class/i2c-adapter" / adapter.filename());
      std::ofstream(folder / "dev" / adapter.filename());
    }
    EXPECT_EQ(FindKernelSmbusAdapter(sys, folder / "dev", host), c.taken) << c.what;
  }
}

// On the nForce boards the LM90 is on SMB2, the controller the program's
// nForce host class drives: reached through SMB2's adapter, not SMB1's.
TEST(KernelSmbusDiscovery, TheNforceBoardsLm90IsReachedOnTheSecondControllersAdapter) {
  VirtualClock clock;
  SetCurrentClock(&clock);
  for (const char* model : {"NFR", "N3K"}) {
    sim::KernelSmbusLayout layout;
    layout.adapter = 3;
    testing::KernelSmbusChannel channel(sim::MakeReferenceBoard(model), layout);
    ASSERT_TRUE(DiscoverKernelSmbus()) << model;
    EXPECT_EQ(KernelSmbusAdapter, std::optional<std::uint32_t>(4)) << model;
    const DiscoveredDevices found = DiscoverDevices(NoSettings(), model, std::string(model) + "-2003");
    EXPECT_EQ(found.Classes.TempSensor, "NSLM90Io") << model;
  }
  SetCurrentClock(nullptr);
}

TEST(KernelSmbusDiscovery, AnAdapterTheHelperDoesNotServeIsNotTaken) {
  // The tree shows the adapter, but the helper serves only the ports.
  testing::SimulatedChannel channel(sim::MakeReferenceBoard("QRS"));
  const fs::path root = fs::temp_directory_path() / ("corvane-unserved-" + std::to_string(::getpid()));
  sim::KernelSmbusLayout layout{(root / "sys").string(), (root / "dev").string()};
  ASSERT_TRUE(sim::PresentKernelSmbus(layout, {smbus_host::kIntelIch5, 0x500, 31, 3}));
  SetSysfsRoot(layout.sysfsRoot);
  EXPECT_FALSE(DiscoverKernelSmbus());
  EXPECT_FALSE(KernelSmbusAdapter.has_value());
  SetSysfsRoot("/sys");
  fs::remove_all(root);
}

TEST(KernelSmbusDiscovery, AnLm90TheKernelHasBoundIsReadThroughHwmon) {
  VirtualClock clock;
  SetCurrentClock(&clock);
  sim::KernelSmbusLayout layout;
  layout.lm90Bound = true;
  testing::KernelSmbusChannel channel(sim::MakeReferenceBoard("QRS"), layout);
  const fs::path sys = channel.layout().sysfsRoot;
  const fs::path hwmon = sys / kFunction / "i2c-0/0-004c/hwmon/hwmon4";
  fs::create_directories(hwmon);
  fs::create_directory_symlink(sys / kFunction / "i2c-0/0-004c", hwmon / "device");
  fs::create_directories(sys / "class/hwmon");
  fs::create_directory_symlink(hwmon, sys / "class/hwmon/hwmon4");
  std::ofstream(hwmon / "name") << "lm90\n";
  std::ofstream(hwmon / "temp1_input") << "38000\n";
  std::ofstream(hwmon / "temp2_input") << "47000\n";

  ASSERT_TRUE(DiscoverKernelSmbus());
  DiscoveredDevices found = DiscoverDevices(NoSettings(), "QRS", "QRS-2003");
  EXPECT_EQ(found.TempSensor, nullptr);  // the bus refuses the address the kernel's driver holds
  EXPECT_EQ(found.Classes.ClockGen, "ICS950218Io");
  DiscoverKernelLm90(found);
  ASSERT_NE(found.TempSensor, nullptr);
  EXPECT_EQ(found.Classes.TempSensor, "KernelCpuTempIo");
  EXPECT_EQ(found.TempSensor->ReadRemoteTemperature(), 47);
  SetCurrentClock(nullptr);
}

// `corvane --simulate KTV --kernel-smbus`: the same in the program's own process.
TEST(KernelSmbusDiscovery, TheInProcessSimulatedBoardCanHaveItsSmbusOwnedByTheKernel) {
  VirtualClock clock;
  SetCurrentClock(&clock);
  BoardConnection connection;
  ChannelOptions options;
  options.backend = ChannelOptions::Backend::kSimulated;
  options.model = "KTV";
  options.kernelOwnsSmbus = true;
  std::string error;
  ASSERT_TRUE(connection.Open(options, error)) << error;
  BusLock = std::make_unique<BusSemaphore>();
  ASSERT_TRUE(DiscoverKernelSmbus());
  {
    const DiscoveredDevices found = DiscoverDevices(NoSettings(), "KTV", "KTV-2003");
    EXPECT_EQ(found.Classes.ClockGen, "ICS950913Io");
    EXPECT_EQ(found.Classes.TempSensor, "NSLM90Io");
  }
  std::uint32_t status = 0;
  EXPECT_FALSE(IOInterface().ReadPortByte(0x0400, status));  // the VIA controller's ports stay the kernel's
  connection.Close();
  EXPECT_FALSE(KernelSmbusAdapter.has_value());
  EXPECT_EQ(SysfsRoot(), "/sys");
  BusLock.reset();
  SetCurrentClock(nullptr);
}

}  // namespace
}  // namespace corvane
