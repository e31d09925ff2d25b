/*
 * Surveys a simulated board once, then splits its access between a port server and, where the
 * laid-out tree names an adapter, an SMBus server.
 */
#include "helper/KernelOwnedSmbus.h"

#include "helper/BoardPorts.h"
#include "helper/KernelDrivers.h"
#include "hw/channel/KernelSmbus.h"

namespace corvane {

KernelOwnedSmbus ServeKernelOwnedSmbus(sim::Board& board, const sim::KernelSmbusLayout& layout,
                                       std::uint32_t functions) {
  KernelOwnedSmbus served;
  const BoardSurvey survey = SurveyBoard(board);
  BoardAccess access = AccessForBoard(survey, board);
  const PciWordReader config = [&board](std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                                        std::uint8_t reg) { return ReadPciWord(board, bus, device, function, reg); };
  // If either test fails, nothing is withheld: the board's allow-list stays as surveyed and
  // `smbus` stays null.
  if (survey.smbus && sim::PresentKernelSmbus(layout, *survey.smbus, config)) {
    // With no monitor bases given, only the SMBus controller can be found, so Super I/O ports stay
    // allowed. This must precede the move of `access.allowed` below.
    for (const KernelDriverFinding& finding : FindKernelDrivers(layout.sysfsRoot, {}, survey.smbus))
      for (const std::uint16_t port : finding.ports) access.allowed.Remove(port);
    // Without an adapter the ports removed above stay withheld.
    if (const auto adapter = FindKernelSmbusAdapter(layout.sysfsRoot, layout.deviceRoot, *survey.smbus))
      served.smbus = std::make_unique<SmbusServer>(
          std::make_unique<sim::KernelAdapter>(board, layout.sysfsRoot, *adapter, functions), *adapter);
  }
  served.requests = std::make_unique<RequestServer>(board, std::move(access.allowed), nullptr,
                                                    std::move(access.controlled));
  return served;
}

}  // namespace corvane
