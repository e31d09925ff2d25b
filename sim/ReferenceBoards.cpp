#include "sim/ReferenceBoards.h"

#include <array>
#include <functional>

namespace corvane::sim {
namespace {

struct Preset {
  std::string_view model;
  std::string_view biosId;
  std::function<void(Board&)> assemble;
};

// Intel 865PE with an ICH5 south bridge.
void AssembleQrs(Board& b) {
  b.AddPciDevice({0, 0, 0}, 0x8086, 0x2570);
  b.SetPciConfig8({0, 0, 0}, 0xE7, 0x21);
  b.SetPciConfig8({0, 0, 0}, 0xE8, 0x00);
  b.AddPciDevice({0, 31, 0}, 0x8086, 0x24D0);
  b.AddPciDevice({0, 31, 3}, 0x8086, 0x24D3);
  b.SetPciConfig16({0, 31, 3}, 0x20, 0x0501);
}

// SiS 740 with a SiS 962 south bridge.
void AssemblePlk(Board& b) {
  b.AddPciDevice({0, 0, 0}, 0x1039, 0x0740);
  b.AddPciDevice({0, 2, 0}, 0x1039, 0x0008);
}

// VIA KT600 with a VT8237 south bridge.
void AssembleKtv(Board& b) {
  b.AddPciDevice({0, 0, 0}, 0x1106, 0x3189);
  b.AddPciDevice({0, 17, 0}, 0x1106, 0x3227);
  b.SetPciConfig16({0, 17, 0}, 0xD0, 0x0401);
  b.SetPciConfig16({0, 17, 0}, 0x88, 0x0801);
}

// nVidia nForce2 with its SMBus function.
void AssembleNfr(Board& b) {
  b.AddPciDevice({0, 0, 0}, 0x10DE, 0x01E0);
  b.AddPciDevice({0, 1, 1}, 0x10DE, 0x00D4);
  b.SetPciConfig16({0, 1, 1}, 0x54, 0x5001);
}

const std::array<Preset, 4>& Presets() {
  static const std::array<Preset, 4> presets{{
      {"QRS", "QRS-2003 Corvane reference board", AssembleQrs},
      {"PLK", "PLK-2003 Corvane reference board", AssemblePlk},
      {"KTV", "KTV-2003 Corvane reference board", AssembleKtv},
      {"NFR", "NFR-2003 Corvane reference board", AssembleNfr},
  }};
  return presets;
}

}  // namespace

std::vector<std::string> ReferenceBoardModels() {
  std::vector<std::string> models;
  for (const Preset& preset : Presets()) models.emplace_back(preset.model);
  return models;
}

std::unique_ptr<Board> MakeReferenceBoard(std::string_view model) {
  for (const Preset& preset : Presets()) {
    if (preset.model != model) continue;
    auto board = std::make_unique<Board>(std::string(model));
    board->SetBiosId(preset.biosId);
    preset.assemble(*board);
    return board;
  }
  return nullptr;
}

}  // namespace corvane::sim
