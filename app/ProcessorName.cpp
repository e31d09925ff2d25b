/*
 * Builds a display name out of cpuinfo text by looking up single fields, each search starting
 * again from the top. Where several processors are listed, the first line carrying a field's name
 * decides its value.
 */
#include "app/ProcessorName.h"
#include "app/Text.h"

#include <fstream>
#include <optional>
#include <sstream>

namespace corvane {
namespace {

constexpr std::string_view kBlanks = " \t\r";


// The value of the first "<field> : <value>" line naming `field`; nullopt when none does.
std::optional<std::string_view> Field(std::string_view text, std::string_view field) {
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    const std::size_t colon = line.find(':');
    // The whole trimmed name has to match, so a search for "model" does not stop at a "model name"
    // line.
    if (colon != std::string_view::npos && Trim(line.substr(0, colon), kBlanks) == field) {
      return Trim(line.substr(colon + 1), kBlanks);
    }
    // A last line without a newline empties the text, which ends the loop.
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
  }
  return std::nullopt;
}

}  // namespace

std::string ProcessorNameFromCpuInfo(std::string_view cpuinfoText) {
  const std::optional<std::string_view> modelName = Field(cpuinfoText, "model name");
  if (modelName && !modelName->empty()) return std::string(*modelName);
  const std::optional<std::string_view> family = Field(cpuinfoText, "cpu family");
  const std::optional<std::string_view> model = Field(cpuinfoText, "model");
  const std::optional<std::string_view> stepping = Field(cpuinfoText, "stepping");
  // Family 6, model 158 and stepping 10 give "x86 Family 6 Model 158 Stepping 10"; if one of the
  // three is absent, the result is empty.
  if (!family || !model || !stepping) return {};
  std::string identifier = "x86 Family ";
  identifier.append(*family).append(" Model ").append(*model).append(" Stepping ").append(*stepping);
  const std::optional<std::string_view> vendor = Field(cpuinfoText, "vendor_id");
  if (vendor && !vendor->empty()) identifier.append(", ").append(*vendor);
  return identifier;
}

std::string ReadProcessorName() {
  std::ifstream file("/proc/cpuinfo");
  if (!file) return {};
  std::ostringstream text;
  text << file.rdbuf();
  return ProcessorNameFromCpuInfo(text.str());
}

}  // namespace corvane
