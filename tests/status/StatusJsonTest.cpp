// The status file's JSON: the field names scripts rely on, numbers kept as the
// program holds them, any bytes from the board kept valid, and clear refusals.

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <limits>

#include <nlohmann/json.hpp>

#include "status/StatusFile.h"
#include "tests/status/StatusSamples.h"

namespace corvane {
namespace {

using Json = nlohmann::ordered_json;
using statustest::ExpectSameSnapshot;
using statustest::FuzzySample;

// The test compares this list with the written keys as a sequence, and ordered_json keeps the
// order of the text, so it fixes the order of the fields as well as their spelling. A field added
// to the writer has to be added here in the same place.
const std::vector<std::string> kFieldNames = {
    "time",          "boardModel",       "modeCode",        "autoMode",        "fanControl",
    "cpuTempC",      "cpuTempSource",    "cpuFanRpm",        "sysFanRpm",       "cpuFanDuty",      "sysFanDuty",
    "maxDuty",       "cpuClockMhz",      "nominalFsbMhz",   "overclockFsbText", "cpuUsagePercent",
    "throttlePercent", "fansFullActive", "deadlineActive",  "panels",
    "calibrationDrift", "notice", "threads"};
// The panel keys in written order. The writer takes its keys from a fixed list rather than from
// the snapshot, as WritesExactlyTheSevenPanels shows.
const std::vector<std::string> kPanelNames = {"PanelCpuFanRpm", "PanelSysFanRpm",   "PanelCpuTemp", "PanelCpuClk",
                                              "PanelCPUSpeed",  "PanelOvervoltage", "PanelModel"};

// Returns the keys in the order they stand in the text. One comparison of the vectors thus finds a
// missing, extra, renamed or moved key.
std::vector<std::string> KeysOf(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// One case of the round trip: change edits a fresh FuzzySample before it is written, check looks
// at the JSON in between, and the loop afterwards parses the text back.
struct RoundTrip {
  const char* name;
  std::function<void(StatusSnapshot&)> change;
  std::function<void(const Json&)> check;  // on the written JSON
};

// Each case is checked twice, once as JSON, for what scripts read, and once as a snapshot read
// back. A writer and a parser that shared the same wrong name would pass the second check but not
// the first.
TEST(StatusJson, RoundTripKeepsEveryFieldUnderItsFixedName) {
  const std::vector<RoundTrip> cases = {
      {"Fuzzy sample", [](StatusSnapshot&) {},
       [](const Json& j) {
         EXPECT_EQ(j["time"], "2024-05-01T14:03:07+02:00");
         // The type is asked for separately because the JSON library compares integers and doubles
         // by value: 4 and 4.0 would both pass the next line.
         EXPECT_TRUE(j["modeCode"].is_number_integer());
         EXPECT_EQ(j["modeCode"], 4);
         EXPECT_EQ(j["autoMode"], true);
         EXPECT_TRUE(j["cpuTempC"].is_number_float());
         EXPECT_EQ(j["cpuTempC"], 45.5);
         EXPECT_TRUE(j["nominalFsbMhz"].is_number_float());  // a whole double stays a double
         EXPECT_EQ(j["cpuFanDuty"], 96);
         EXPECT_EQ(j["maxDuty"], 255);
         EXPECT_EQ(j["panels"]["PanelCpuClk"], "133+");
       }},
      {"calibration drift",
       [](StatusSnapshot& s) {
         s.calibrationDrift = {"CPU fan: 3120 -> 2810 RPM at full duty (-10 %)",
                               "CPU fan: lowest turning duty 12 -> 15 of 127"};
       },
       [](const Json& j) {
         EXPECT_EQ(j["calibrationDrift"][0], "CPU fan: 3120 -> 2810 RPM at full duty (-10 %)");
         EXPECT_EQ(j["calibrationDrift"].size(), 2u);
       }},
      {"notice",
       [](StatusSnapshot& s) { s.notice = "Not connected to the board: corvane-helper is not installed.\nInstall."; },
       [](const Json& j) {
         EXPECT_EQ(j["notice"], "Not connected to the board: corvane-helper is not installed.\nInstall.");
       }},
      {"duties unknown",
       [](StatusSnapshot& s) {
         // An unset duty is written as null and its key stays, so the key list still matches and
         // the reader gets an unset value back, not 0.
         s.autoMode = false;
         s.cpuFanDuty.reset();
         s.sysFanDuty.reset();
         s.maxDuty.reset();
       },
       [](const Json& j) {
         EXPECT_TRUE(j["cpuFanDuty"].is_null());
         EXPECT_TRUE(j["sysFanDuty"].is_null());
         EXPECT_TRUE(j["maxDuty"].is_null());
       }},
      {"empty texts",
       [](StatusSnapshot& s) {
         s.time.clear();
         s.boardModel.clear();
         s.overclockFsbText.clear();
         // Only the texts are emptied and the panel keys stay.
         for (auto& panel : s.panels) panel.second.clear();
       },
       [](const Json& j) { EXPECT_EQ(j["boardModel"], ""); }},
      {"quotes, controls and non-ASCII",
       [](StatusSnapshot& s) {
         // JSON requires the quote, the backslash and the control characters below 0x20 to be
         // escaped. 0x7F and the UTF-8 pair CE A9 may stand as they are. All of them must come
         // back byte for byte.
         s.boardModel = "Q\"R\\S\n\t\x01\x7F\xCE\xA9";
         s.panels["PanelCpuTemp"] = "- -";
       },
       [](const Json& j) { EXPECT_EQ(j["boardModel"], "Q\"R\\S\n\t\x01\x7F\xCE\xA9"); }},
      {"extremes",
       [](StatusSnapshot& s) {
         // Both ends of int must pass; MalformedOrIncompleteInputIsRefusedWithItsFault tries
         // values beyond them.
         s.cpuFanRpm = INT_MIN;
         s.sysFanRpm = INT_MAX;
         // Zero is a known duty and must come back as 0, distinct from the null of an unset one.
         s.maxDuty = 0;
         s.cpuTempC = -0.5;
         // This value needs 17 significant digits. The comparison is exact, so a writer that
         // printed fewer would fail here.
         s.nominalFsbMhz = 133.33333333333334;
         s.throttlePercent = 0.0;
       },
       [](const Json& j) {
         EXPECT_EQ(j["cpuFanRpm"], INT_MIN);
         EXPECT_EQ(j["nominalFsbMhz"], 133.33333333333334);
       }},
      {"temperature not a number",
       [](StatusSnapshot& s) { s.cpuTempC = std::numeric_limits<double>::quiet_NaN(); },
       [](const Json& j) { EXPECT_TRUE(j["cpuTempC"].is_null()); }},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh sample each time, so no case sees the change of the one before.
    StatusSnapshot snapshot = FuzzySample();
    c.change(snapshot);
    const std::string text = StatusToJson(snapshot);
    const Json written = Json::parse(text);
    EXPECT_EQ(KeysOf(written), kFieldNames);
    EXPECT_EQ(KeysOf(written["panels"]), kPanelNames);
    c.check(written);

    StatusSnapshot back;
    std::string error;
    ASSERT_TRUE(ParseStatusJson(text, back, error)) << error;
    // For the NaN case the text holds null, which must be read as NaN again; ExpectSameSnapshot
    // counts two NaNs as equal.
    ExpectSameSnapshot(back, snapshot);
  }
}

TEST(StatusJson, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  StatusSnapshot snapshot = FuzzySample();
  // The byte FF occurs nowhere in valid UTF-8.
  snapshot.boardModel = "QRS\xFF";
  // C3 opens a two-byte character, but the parenthesis cannot continue it. Only C3 is replaced and
  // the parenthesis survives.
  snapshot.panels["PanelModel"] = "\xC3(";
  const std::string text = StatusToJson(snapshot);

  StatusSnapshot back;
  std::string error;
  ASSERT_TRUE(ParseStatusJson(text, back, error)) << error;
  // EF BF BD is U+FFFD, the replacement character, in UTF-8. The parser refuses raw invalid bytes,
  // so the writer has to make this exchange.
  EXPECT_EQ(back.boardModel, "QRS\xEF\xBF\xBD");
  EXPECT_EQ(back.panels["PanelModel"], "\xEF\xBF\xBD(");
}

TEST(StatusJson, WritesExactlyTheSevenPanels) {
  StatusSnapshot snapshot = FuzzySample();
  // This replaces the whole set of panels: the unknown one must be dropped, and the six that are
  // now absent must be written as empty text.
  snapshot.panels = {{"PanelModel", "KTV"}, {"PanelSomethingElse", "x"}};
  const Json written = Json::parse(StatusToJson(snapshot));
  EXPECT_EQ(KeysOf(written["panels"]), kPanelNames);
  EXPECT_EQ(written["panels"]["PanelModel"], "KTV");
  EXPECT_EQ(written["panels"]["PanelCpuTemp"], "");
}

TEST(StatusJson, FieldsAddedByANewerWriterAreIgnored) {
  Json j = Json::parse(StatusToJson(FuzzySample()));
  // One unknown key at the top level and one inside panels, since both objects are read
  // separately.
  j["fanCount"] = 3;
  j["panels"]["PanelVcore"] = "1.55";
  StatusSnapshot back;
  std::string error;
  ASSERT_TRUE(ParseStatusJson(j.dump(), back, error)) << error;
  ExpectSameSnapshot(back, FuzzySample());
}

// Each worker thread's cycles and pause, for a watcher that looks for a stuck
// thread; a status without them (an older writer) still reads.
TEST(StatusJson, ThreadProgressRoundTrips) {
  StatusSnapshot sample = FuzzySample();
  sample.threads = {{"HwMonitorThread", {1234, false}}, {"CheckBalancedThread", {77, true}}};
  const Json j = Json::parse(StatusToJson(sample));
  EXPECT_EQ(j["threads"]["HwMonitorThread"]["progress"], 1234);
  EXPECT_EQ(j["threads"]["CheckBalancedThread"]["paused"], true);
  StatusSnapshot back;
  std::string error;
  ASSERT_TRUE(ParseStatusJson(j.dump(), back, error)) << error;
  ASSERT_EQ(back.threads.size(), 2u);
  EXPECT_EQ(back.threads["HwMonitorThread"].progress, 1234u);
  EXPECT_FALSE(back.threads["HwMonitorThread"].paused);
  EXPECT_TRUE(back.threads["CheckBalancedThread"].paused);
  // back still holds the two threads of the first parse, so an empty result below shows that
  // reading replaces old entries instead of adding to them.
  Json older = j;
  older.erase("threads");
  ASSERT_TRUE(ParseStatusJson(older.dump(), back, error)) << error;
  EXPECT_TRUE(back.threads.empty());
}

// fault is a part of the expected message, not all of it, so the wording around it may change.
struct BadInput {
  std::string text;
  std::string fault;
};

// Returns the sample's JSON after one edit. The result is still well-formed, so a refusal comes
// from the field checks and not from the JSON parser.
std::string Edited(const std::function<void(Json&)>& edit) {
  Json j = Json::parse(StatusToJson(FuzzySample()));
  edit(j);
  return j.dump();
}

// A status written before the drift report existed reads as no drift.
TEST(StatusJson, AStatusWithoutTheDriftReportReadsAsNone) {
  StatusSnapshot out;
  // Filled beforehand so that the empty list below proves the parser clears it when the field is
  // missing.
  out.calibrationDrift = {"stale"};
  std::string error;
  ASSERT_TRUE(ParseStatusJson(Edited([](Json& j) { j.erase("calibrationDrift"); }), out, error)) << error;
  EXPECT_TRUE(out.calibrationDrift.empty());
  // The notice may be missing too, unlike cpuTempC or panels, whose absence is refused in the test
  // below.
  ASSERT_TRUE(ParseStatusJson(Edited([](Json& j) { j.erase("notice"); }), out, error)) << error;
  EXPECT_TRUE(out.notice.empty());
}

TEST(StatusJson, MalformedOrIncompleteInputIsRefusedWithItsFault) {
  const std::string sample = StatusToJson(FuzzySample());
  // The 100000 open brackets check that deep nesting ends in a refusal; with their closing
  // brackets they are valid JSON and fail only for being an array. Three thousand million lies
  // beyond int on either side (the limit is 2147483647), so it is out of range although it is
  // whole. Null is refused for modeCode but accepted for an unset duty.
  const std::vector<BadInput> cases = {
      {"", "not valid JSON"},
      {"{", "not valid JSON"},
      {sample.substr(0, sample.size() / 2), "not valid JSON"},
      {sample + "x", "not valid JSON"},
      {"{\"time\": \"\xFF\"}", "not valid JSON"},
      {std::string(100000, '['), "not valid JSON"},
      {std::string(100000, '[') + std::string(100000, ']'), "not an object"},
      {"null", "not an object"},
      {"[1, 2]", "not an object"},
      {Edited([](Json& j) { j.erase("cpuTempC"); }), "missing field \"cpuTempC\""},
      {Edited([](Json& j) { j.erase("panels"); }), "missing field \"panels\""},
      {Edited([](Json& j) { j["panels"].erase("PanelModel"); }), "missing panel \"PanelModel\""},
      {Edited([](Json& j) { j["panels"]["PanelCpuTemp"] = 45; }), "panel \"PanelCpuTemp\" is not text"},
      {Edited([](Json& j) { j["panels"] = Json::array(); }), "field \"panels\" is not an object"},
      {Edited([](Json& j) { j["boardModel"] = 5; }), "field \"boardModel\" is not text"},
      {Edited([](Json& j) { j["modeCode"] = "3"; }), "field \"modeCode\" is not a whole number"},
      {Edited([](Json& j) { j["modeCode"] = 3.5; }), "field \"modeCode\" is not a whole number"},
      {Edited([](Json& j) { j["cpuFanRpm"] = 3000000000u; }), "field \"cpuFanRpm\" is out of range"},
      {Edited([](Json& j) { j["sysFanRpm"] = -3000000000LL; }), "field \"sysFanRpm\" is out of range"},
      {Edited([](Json& j) { j["modeCode"] = nullptr; }), "field \"modeCode\" is not a whole number"},
      {Edited([](Json& j) { j["cpuFanDuty"] = true; }), "field \"cpuFanDuty\" is not a whole number"},
      {Edited([](Json& j) { j["cpuTempC"] = "hot"; }), "field \"cpuTempC\" is not a number"},
      {Edited([](Json& j) { j["autoMode"] = 1; }), "field \"autoMode\" is not true or false"},
      {Edited([](Json& j) { j["calibrationDrift"] = {"a", 2}; }), "field \"calibrationDrift\" is not a list of text"},
      {Edited([](Json& j) { j["notice"] = 3; }), "field \"notice\" is not text"},
      {Edited([](Json& j) { j["threads"] = Json::array(); }), "field \"threads\" is not an object"},
      {Edited([](Json& j) { j["threads"]["AutoThread2"] = {{"progress", -1}, {"paused", false}}; }),
       "thread \"AutoThread2\" is not"},
      {Edited([](Json& j) { j["threads"]["AutoThread2"] = {{"progress", 5}}; }), "thread \"AutoThread2\" is not"},
  };
  for (const BadInput& c : cases) {
    // Cut to 80 characters because some inputs are 100000 characters or longer.
    SCOPED_TRACE(c.text.substr(0, 80));
    StatusSnapshot out;
    // A marker: a refused text must leave the caller's snapshot as it was, even when the fault
    // lies in a field that comes after boardModel.
    out.boardModel = "untouched";
    std::string error;
    EXPECT_FALSE(ParseStatusJson(c.text, out, error));
    EXPECT_NE(error.find(c.fault), std::string::npos) << error;
    EXPECT_EQ(out.boardModel, "untouched");
  }
}

}  // namespace
}  // namespace corvane
