// What corvane-status prints: the readable summary, the Prometheus exposition,
// and the sample time as the status file holds it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>
#include <sstream>

#include "status/StatusFile.h"
#include "tests/status/StatusSamples.h"

namespace corvane {
namespace {

using statustest::FuzzySample;

// Splits at newlines and drops them. A final newline adds no empty entry, and empty text gives an
// empty list.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Keeps the value lines only; HELP and TYPE lines begin with a hash sign.
std::vector<std::string> SampleLines(const std::string& exposition) {
  std::vector<std::string> samples;
  for (const std::string& line : Lines(exposition))
    if (!line.starts_with("#")) samples.push_back(line);
  return samples;
}

// Every metric is announced by its HELP and a gauge TYPE before its first sample.
void ExpectEachFamilyAnnounced(const std::string& exposition) {
  std::vector<std::string> announced;
  for (const std::string& line : Lines(exposition)) {
    if (line.starts_with("# HELP ")) continue;
    if (line.starts_with("# TYPE ")) {
      // The 7 skips "# TYPE " and the 6 below cuts off " gauge", which leaves the bare metric
      // name.
      const std::string rest = line.substr(7);
      ASSERT_TRUE(rest.ends_with(" gauge")) << line;
      const std::string name = rest.substr(0, rest.size() - 6);
      // The space after the name keeps a longer name with the same beginning from matching.
      EXPECT_NE(exposition.find("# HELP " + name + " "), std::string::npos) << name;
      announced.push_back(name);
      continue;
    }
    // The name ends at the brace of the labels or, without labels, at the space before the value:
    // corvane_fan_speed_rpm{fan="cpu"} 2812 gives corvane_fan_speed_rpm.
    const std::string name = line.substr(0, line.find_first_of("{ "));
    EXPECT_FALSE(announced.empty()) << line;
    // EXPECT does not stop the function, and back() on an empty vector is undefined.
    if (!announced.empty()) {
      // A sample must belong to the family announced last, so the samples of one metric have to
      // stand together.
      EXPECT_EQ(announced.back(), name) << line;
    }
  }
  // The Prometheus text format requires the last line to end with a newline as well.
  EXPECT_TRUE(exposition.ends_with("\n"));
}

TEST(StatusPrometheus, SampleAsGaugesInBaseUnits) {
  const std::string exposition = StatusToPrometheus(FuzzySample());
  // The whole list is compared, so the order of the samples is fixed too. Whole doubles appear
  // without a fraction (133.0 as 133), and flags become 1 or 0.
  EXPECT_EQ(SampleLines(exposition), (std::vector<std::string>{
                                         "corvane_cpu_temperature_celsius 45.5",
                                         "corvane_fan_speed_rpm{fan=\"cpu\"} 2812",
                                         "corvane_fan_speed_rpm{fan=\"system\"} 1500",
                                         "corvane_fan_duty{fan=\"cpu\"} 96",
                                         "corvane_fan_duty{fan=\"system\"} 64",
                                         "corvane_fan_max_duty 255",
                                         "corvane_cpu_clock_mhz 2400.31",
                                         "corvane_fsb_nominal_mhz 133",
                                         "corvane_cpu_usage_percent 37",
                                         "corvane_cpu_throttle_percent 87.5",
                                         "corvane_auto_mode 1",
                                         "corvane_fan_control 1",
                                         "corvane_protection_active{kind=\"fans_full\"} 0",
                                         "corvane_protection_active{kind=\"deadline\"} 0",
                                         "corvane_mode 4",
                                         "corvane_board_info{board=\"QRS\"} 1",
                                     }));
  ExpectEachFamilyAnnounced(exposition);
}

TEST(StatusPrometheus, UnknownDutiesLeftOutAndLabelEscaped) {
  StatusSnapshot s = FuzzySample();
  s.cpuFanDuty.reset();
  // Set to 0 while the CPU fan's duty is unset: a known zero must be exported and an unknown duty
  // left out.
  s.sysFanDuty = 0;
  s.maxDuty.reset();
  // The quote, backslash and newline must be escaped inside a label, as a raw newline would split
  // the sample into two lines. The invalid byte FF becomes U+FFFD.
  s.boardModel = "Q\"R\\S\nT\xFF";
  // Unlike an unset duty, a missing temperature is still exported, because the format has its own
  // NaN value.
  s.cpuTempC = std::numeric_limits<double>::quiet_NaN();
  s.deadlineActive = true;
  const std::string exposition = StatusToPrometheus(s);
  const std::vector<std::string> samples = SampleLines(exposition);
  auto has = [&](const std::string& line) { return std::find(samples.begin(), samples.end(), line) != samples.end(); };
  // Matches the beginning of a line, to show that a metric is absent whatever its value.
  auto hasMetric = [&](const std::string& name) {
    return std::any_of(samples.begin(), samples.end(), [&](const std::string& l) { return l.starts_with(name); });
  };

  EXPECT_TRUE(has("corvane_fan_duty{fan=\"system\"} 0"));
  EXPECT_FALSE(hasMetric("corvane_fan_duty{fan=\"cpu\"}"));
  EXPECT_FALSE(hasMetric("corvane_fan_max_duty"));
  EXPECT_TRUE(has("corvane_board_info{board=\"Q\\\"R\\\\S\\nT\xEF\xBF\xBD\"} 1"));
  EXPECT_TRUE(has("corvane_cpu_temperature_celsius NaN"));
  EXPECT_TRUE(has("corvane_protection_active{kind=\"deadline\"} 1"));
  ExpectEachFamilyAnnounced(exposition);

  // Now neither fan has a duty, so the HELP and TYPE lines must go along with the samples.
  s.sysFanDuty.reset();
  EXPECT_EQ(StatusToPrometheus(s).find("# TYPE corvane_fan_duty "), std::string::npos);  // no empty family
}

TEST(StatusText, SummaryOfTheSample) {
  // Percentages are cut, not rounded: 96 of 255 is 37.6 and prints as 37. The literal is split
  // after the degree sign because the C that follows would otherwise be read as another hex digit
  // of the escape.
  EXPECT_EQ(StatusToText(FuzzySample()),
            "Board:            QRS\n"
            "Sample time:      2024-05-01T14:03:07+02:00\n"
            "Mode:             Fuzzy, high level\n"
            "Fan control:      automatic (Auto Mode)\n"
            "CPU temperature:  45.5 \xC2\xB0" "C\n"
            "CPU fan:          2812 RPM, duty 96 of 255 (37 %)\n"
            "System fan:       1500 RPM, duty 64 of 255 (25 %)\n"
            "CPU clock:        2400.3 MHz\n"
            "FSB:              133 MHz nominal, 140 MHz set\n"
            "CPU usage:        37 %\n"
            "Throttling:       CPU clock runs 87.5 % of the time\n"
            "Overvoltage:      Yes\n"
            "Protections:      none active\n");
}

// Each case changes the sample and names one full line that the summary must then contain.
TEST(StatusText, EachStateReadsPlainly) {
  struct Case {
    std::function<void(StatusSnapshot&)> change;
    std::string line;
  };
  // A maximum duty of 0 is treated like an unknown one, as no percentage can be formed from it. An
  // FSB setting equal to the nominal 133 is not repeated. A throttle value of 100 means the clock
  // runs all the time, so throttling is off, while 0 counts as no reading. fanControl false wins
  // over the sample's autoMode true. The second line of a notice carries the label again, and the
  // escape character is printed as a question mark so that it cannot steer the terminal.
  const std::vector<Case> cases = {
      {[](StatusSnapshot& s) { s.modeCode = 0; }, "Mode:             Normal"},
      {[](StatusSnapshot& s) { s.modeCode = 1; }, "Mode:             Quiet"},
      {[](StatusSnapshot& s) { s.modeCode = 3; }, "Mode:             Fuzzy, low level"},
      {[](StatusSnapshot& s) { s.modeCode = 2; }, "Mode:             unknown (code 2)"},
      {[](StatusSnapshot& s) { s.autoMode = false; }, "Fan control:      fixed duties"},
      {[](StatusSnapshot& s) { s.fanControl = false; }, "Fan control:      off"},
      {[](StatusSnapshot& s) { s.cpuFanDuty.reset(); }, "CPU fan:          2812 RPM"},
      {[](StatusSnapshot& s) { s.maxDuty.reset(); }, "System fan:       1500 RPM, duty 64"},
      {[](StatusSnapshot& s) { s.maxDuty = 0; }, "System fan:       1500 RPM, duty 64"},
      {[](StatusSnapshot& s) { s.overclockFsbText = "133"; }, "FSB:              133 MHz nominal"},
      {[](StatusSnapshot& s) { s.overclockFsbText.clear(); }, "FSB:              133 MHz nominal"},
      {[](StatusSnapshot& s) { s.throttlePercent = 100.0; }, "Throttling:       off"},
      {[](StatusSnapshot& s) { s.throttlePercent = 0.0; }, "Throttling:       no reading"},
      {[](StatusSnapshot& s) { s.fansFullActive = true; }, "Protections:      fans at full speed"},
      {[](StatusSnapshot& s) { s.fansFullActive = s.deadlineActive = true; },
       "Protections:      fans at full speed, deadline (FSB and voltages normal, CPU throttled)"},
      {[](StatusSnapshot& s) { s.boardModel.clear(); }, "Board:            (unknown)"},
      {[](StatusSnapshot& s) { s.notice = "Not connected to the board: x.\nDo y."; }, "Notice:           Do y."},
      {[](StatusSnapshot& s) { s.cpuTempC = std::numeric_limits<double>::quiet_NaN(); },
       "CPU temperature:  no reading"},
      {[](StatusSnapshot& s) { s.boardModel = "Q\x1B[2JRS\xFF"; }, "Board:            Q?[2JRS\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    StatusSnapshot s = FuzzySample();
    c.change(s);
    const std::vector<std::string> lines = Lines(StatusToText(s));
    // Whole lines are compared, so "2812 RPM" also proves that no duty text follows it.
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << c.line;
  }
  StatusSnapshot noOvervoltage = FuzzySample();
  // A panel that is missing altogether drops its line from the summary.
  noOvervoltage.panels.erase("PanelOvervoltage");
  EXPECT_EQ(StatusToText(noOvervoltage).find("Overvoltage"), std::string::npos);
  StatusSnapshot noClockGenerator = FuzzySample();
  // A nominal FSB of zero means there is no reading, so the summary line and the metric are both
  // left out instead of showing 0.
  noClockGenerator.nominalFsbMhz = 0.0;
  noClockGenerator.overclockFsbText.clear();
  EXPECT_EQ(StatusToText(noClockGenerator).find("FSB"), std::string::npos);
  EXPECT_EQ(StatusToPrometheus(noClockGenerator).find("corvane_fsb_nominal_mhz"), std::string::npos);
}

TEST(StatusTime, LocalTimeWithItsOffset) {
  const char* old = std::getenv("TZ");
  // Copied now, because the setenv calls below may invalidate the pointer. old itself is used
  // later only to tell whether TZ was set.
  const std::string saved = old ? old : "";
  const auto when = std::chrono::system_clock::from_time_t(1714564987);  // 2024-05-01 12:03:07 UTC
  // In these zone strings the sign is reversed: CET-1 lies one hour ahead of UTC and EST5 five
  // hours behind. The CEST rule runs from the last Sunday in March to the last Sunday in October,
  // so the first of May gets +02:00. IST-5:30 checks an offset with minutes.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"UTC0", "2024-05-01T12:03:07+00:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "2024-05-01T14:03:07+02:00"},
      {"IST-5:30", "2024-05-01T17:33:07+05:30"},
      {"EST5", "2024-05-01T07:03:07-05:00"},
  };
  for (const auto& [zone, expected] : cases) {
    setenv("TZ", zone, 1);
    // Makes the C library take up the new TZ before the time is converted.
    tzset();
    // EXPECT rather than ASSERT, so a failure still reaches the lines that restore TZ.
    EXPECT_EQ(StatusTime(when), expected) << zone;
  }
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  // Without this the library could keep using the last zone of the loop in later tests.
  tzset();
}

}  // namespace
}  // namespace corvane
