// Real numbers in the settings read the same on every locale: a point is the
// decimal separator, and a comma or any other group separator is malformed.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "hw/channel/SettingsNumbers.h"
#include "tests/support/ScopedLocale.h"

namespace corvane {
namespace {

class SettingsNumbers : public ::testing::TestWithParam<const char*> {};

TEST_P(SettingsNumbers, ReadTheSameOnEveryLocale) {
  const testing::ScopedLocale locale(GetParam());
  if (!locale.Available()) GTEST_SKIP() << "locale " << GetParam() << " is not generated on this system";
  if (std::string_view(GetParam()) == testing::kCommaLocale) {
    // The C library itself now reads and writes a decimal comma.
    char shown[16];
    std::snprintf(shown, sizeof shown, "%.1f", 1.5);
    ASSERT_STREQ(shown, "1,5");
  }
  struct Case {
    std::string_view text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"50", 50.0},       {"1.5", 1.5},        {" 87.5 ", 87.5},  {"\t-2.25", -2.25},
      {"+4", 4.0},        {".5", 0.5},         {"166.", 166.0},   {"2e3", 2000.0},
      {"1.5E-1", 0.15},   {"133.333333333333", 133.333333333333},
      // Group separators and decimal commas, of any locale.
      {"1,5", std::nullopt},     {"1,500", std::nullopt}, {"166,7", std::nullopt},
      {"1.500,5", std::nullopt}, {"1 500", std::nullopt}, {"1'500", std::nullopt},
      // Not numbers.
      {"", std::nullopt},    {"  ", std::nullopt},   {"fast", std::nullopt}, {"50C", std::nullopt},
      {"1e", std::nullopt},  {".", std::nullopt},    {"-", std::nullopt},    {"1..2", std::nullopt},
      {"--5", std::nullopt}, {"+-5", std::nullopt},  {"-+5", std::nullopt},  {"0x1A", std::nullopt},
      {"inf", std::nullopt}, {"-nan", std::nullopt}, {"1e999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseReal(c.text), c.value) << "'" << c.text << "'";
}

std::string LocaleTestName(const ::testing::TestParamInfo<const char*>& locale) {
  return locale.index == 0 ? "PointLocale" : "CommaLocale";
}

INSTANTIATE_TEST_SUITE_P(Locales, SettingsNumbers,
                         ::testing::Values(testing::kPointLocale, testing::kCommaLocale), LocaleTestName);

}  // namespace
}  // namespace corvane
