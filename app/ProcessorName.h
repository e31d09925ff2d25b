#pragma once
// The processor's name as the window shows it, from what the kernel reports in
// /proc/cpuinfo.

#include <string>
#include <string_view>

namespace corvane {

// The first "model name" of `cpuinfoText`; without one, an identification line
// "x86 Family <cpu family> Model <model> Stepping <stepping>, <vendor_id>" (the
// vendor part only when reported); empty when neither can be made.
std::string ProcessorNameFromCpuInfo(std::string_view cpuinfoText);

// ProcessorNameFromCpuInfo over /proc/cpuinfo; empty when it cannot be read.
std::string ReadProcessorName();

}  // namespace corvane
