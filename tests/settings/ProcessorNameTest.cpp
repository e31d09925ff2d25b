// The processor name shown in the window, from sample /proc/cpuinfo texts.

#include <gtest/gtest.h>

#include <string>

#include "app/ProcessorName.h"

namespace corvane {
namespace {

// The first non-blank "model name" wins, so the second processor's "Other" is ignored. Failing
// that, the name is put together from the family, model and stepping lines, with ", vendor" added
// only when there is one. A missing stepping gives an empty name, not a partial one.
TEST(ProcessorName, ModelNameElseIdentificationLineElseEmpty) {
  struct Case {
    const char* what;
    std::string_view cpuinfo;
    std::string_view expected;
  };
  // "model" and "model name" are separate keys: in the second case "model" supplies the 2 in
  // "Model 2". CRLF input must leave no stray CR inside the built name.
  const Case cases[] = {
      {"first processor's model name",
       "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 15\nmodel\t\t: 2\n"
       "model name\t: Intel(R) Pentium(R) 4 CPU 2.40GHz\nstepping\t: 9\n\n"
       "processor\t: 1\nmodel name\t: Other\n",
       "Intel(R) Pentium(R) 4 CPU 2.40GHz"},
      {"no model name: built from family, model, stepping and vendor",
       "processor\t: 0\r\nvendor_id\t: GenuineIntel\r\ncpu family\t: 15\r\nmodel\t\t: 2\r\n"
       "stepping\t: 9\r\nflags\t\t: fpu vme\r\n",
       "x86 Family 15 Model 2 Stepping 9, GenuineIntel"},
      {"empty model name counts as none",
       "vendor_id : AuthenticAMD\nmodel name :   \ncpu family : 15\nmodel : 47\nstepping : 2\n",
       "x86 Family 15 Model 47 Stepping 2, AuthenticAMD"},
      {"no vendor", "cpu family\t: 6\nmodel\t\t: 8\nstepping\t: 1\n", "x86 Family 6 Model 8 Stepping 1"},
      {"no stepping: nothing to build", "vendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 8\n", ""},
      {"other architecture", "processor\t: 0\nBogoMIPS\t: 48.00\nCPU implementer\t: 0x41\n", ""},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ProcessorNameFromCpuInfo(c.cpuinfo), c.expected) << c.what;
}

}  // namespace
}  // namespace corvane
