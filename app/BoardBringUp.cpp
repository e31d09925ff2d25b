/*
 * Identifies the board and gathers its devices and channels in one pass over the open channel. The
 * BIOS string gives the model code, the model code selects the settings, and discovery on the
 * ports runs with those. If that finds no monitor and the kernel names the board, the kernel's
 * name replaces the model code.
 */
#include "app/BoardBringUp.h"

#include "app/Discovery.h"
#include "app/KernelDiscovery.h"
#include "app/Settings.h"
#include "hw/channel/Channel.h"
#include "hw/channel/IOInterface.h"

namespace corvane {
namespace {

constexpr std::uint32_t kBiosIdAddress = 0xFE0C1;
constexpr int kBiosIdBufferLength = 200;
constexpr std::size_t kModelCodeLength = 3;

}  // namespace

FoundBoard FindBoard() {
  FoundBoard board;
  char buffer[kBiosIdBufferLength] = {};
  IOInterface().GetBiosModel(kBiosIdAddress, buffer, kBiosIdBufferLength);
  board.biosIdString = buffer;
  // A string shorter than three characters is taken whole, and an empty one gives an empty code.
  board.modelCode = board.biosIdString.substr(0, kModelCodeLength);

  BusLock = std::make_unique<BusSemaphore>();

  const IniBoardSettings portSettings(board.modelCode);
  DiscoverKernelSmbus();
  board.devices = DiscoverDevices(portSettings, board.modelCode, board.biosIdString);
  DiscoverKernelLm90(board.devices);
  // No monitor on the ports: a board the kernel's drivers serve, known by its name.
  const std::string kernelName = KernelBoardName();
  const bool kernelBoard = !board.devices.HwMonitor && !kernelName.empty();
  if (kernelBoard) {
    board.modelCode = kernelName;
    FillKernelBoardSettings(board.modelCode);
  }
  // Constructed anew because modelCode may have changed since portSettings was made; the channels
  // must come from the final section.
  const IniBoardSettings settings(board.modelCode);
  if (kernelBoard) DiscoverKernelDevices(settings, board.devices);
  board.channels = ReadBoardChannels(settings);
  return board;
}

}  // namespace corvane
