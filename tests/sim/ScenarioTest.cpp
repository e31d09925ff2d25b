// Scenario files: what a good file gives, what each fault in a bad one says
// (always naming the file), and which point holds at a given time, with and
// without repetition.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "sim/Scenario.h"

namespace corvane {
namespace {

using sim::Scenario;

// In this text the file-wide stuckFans comes after the points, so it has to reach both of them
// even though they were listed first.
TEST(ScenarioParse, GoodFileGivesPointsWithDefaultsAndStuckChannels) {
  const char* text = R"({"points": [{"t": 0, "load": 10},
                                    {"t": 60, "load": 95.5, "ambient": -5, "stuckFans": [3]}],
                         "repeat": true, "stuckFans": [1]})";
  Scenario scenario;
  std::string error;
  ASSERT_TRUE(sim::ParseScenario(text, "run.json", scenario, error)) << error;
  // Stops the test on a wrong count, as the lines below index both points.
  ASSERT_EQ(scenario.points.size(), 2u);
  EXPECT_TRUE(scenario.repeat);
  EXPECT_EQ(scenario.points[0].t, 0.0);
  EXPECT_EQ(scenario.points[0].loadPercent, 10.0);
  // The first point names no ambient, so this is the default of 25 degrees.
  EXPECT_EQ(scenario.points[0].ambientC, 25.0);
  EXPECT_EQ(scenario.points[0].stuck, (std::array<bool, 3>{true, false, false}));
  EXPECT_EQ(scenario.points[1].t, 60.0);
  EXPECT_EQ(scenario.points[1].loadPercent, 95.5);
  EXPECT_EQ(scenario.points[1].ambientC, -5.0);
  // Channels 1 to 3 become indexes 0 to 2. The point's own [3] is added to the file-wide [1]
  // rather than replacing it, and it does not leak back into the first point.
  EXPECT_EQ(scenario.points[1].stuck, (std::array<bool, 3>{true, false, true}));
}

TEST(ScenarioParse, BadFilesAreRefusedWithTheFileAndTheFault) {
  struct Case {
    const char* text;
    // A part of the expected message, looked for anywhere in it, so a row can leave out wording it
    // does not care about.
    const char* fault;
  };
  // Several rows sit just beyond a limit: load 100.5 and -1 around 0 to 100, channels 0 and 4
  // around 1 to 3, a t equal to the one before, and an until equal to its own t. Indexes in the
  // messages count from 0, so the third point is points[2]. Unknown keys are refused, so a
  // misspelt "lod" is reported instead of being dropped in silence.
  const Case cases[] = {
      {R"({"points": [{"t": 0, "load": 10})", "not valid JSON"},
      {"", "not valid JSON"},
      {R"([{"t": 0, "load": 10}])", "the file must hold a JSON object"},
      {R"({"repeat": true})", "has no \"points\""},
      {R"({"points": []})", "\"points\" must be a list of at least one point"},
      {R"({"points": {"t": 0}})", "\"points\" must be a list"},
      {R"({"points": [5]})", "points[0] must be an object"},
      {R"({"points": [{"load": 10}]})", "points[0] has no \"t\""},
      {R"({"points": [{"t": 0}]})", "points[0] has no \"load\""},
      {R"({"points": [{"t": -1, "load": 10}]})", "points[0].t must be 0 seconds or more"},
      {R"({"points": [{"t": 0, "load": 10}, {"t": 30, "load": 10}, {"t": 30, "load": 5}]})",
       "points[2].t must be greater than the t of the point before"},
      {R"({"points": [{"t": 10, "load": 10}, {"t": 5, "load": 10}]})", "points[1].t must be greater"},
      {R"({"points": [{"t": 0, "load": 100.5}]})", "points[0].load must be a percentage from 0 to 100"},
      {R"({"points": [{"t": 0, "load": -1}]})", "points[0].load must be a percentage"},
      {R"({"points": [{"t": 0, "load": "50"}]})", "points[0].load must be a number"},
      {R"({"points": [{"t": true, "load": 50}]})", "points[0].t must be a number"},
      {R"({"points": [{"t": 0, "load": 50, "ambient": 90}]})", "points[0].ambient must be degrees Celsius"},
      {R"({"points": [{"t": 0, "load": 50, "ambient": -41}]})", "points[0].ambient must be degrees Celsius"},
      {R"({"points": [{"t": 0, "load": 50, "stuckFans": [4]}]})", "points[0].stuckFans[0] is channel 4"},
      {R"({"points": [{"t": 0, "load": 50}], "stuckFans": [2, 0]})", "stuckFans[1] is channel 0"},
      {R"({"points": [{"t": 0, "load": 50, "stuckFans": [1.5]}]})", "must be a channel number"},
      {R"({"points": [{"t": 0, "load": 50, "stuckFans": 1}]})", "must be a list of channel numbers"},
      {R"({"points": [{"t": 0, "load": 50}], "repeat": "yes"})", "\"repeat\" must be true or false"},
      {R"({"points": [{"t": 0, "load": 50, "lod": 5}]})", "points[0] has an unknown key \"lod\""},
      {R"({"points": [{"t": 0, "load": 50}], "period": 5})", "has an unknown key \"period\""},
      {R"({"points": [{"t": 0, "load": 5}], "smbusFaults": {"t": 0}})", "\"smbusFaults\" must be a list of faults"},
      {R"({"points": [{"t": 0, "load": 5}], "smbusFaults": [3]})", "smbusFaults[0] must be an object"},
      {R"({"points": [{"t": 0, "load": 5}], "smbusFaults": [{"fault": "sensorSilent"}]})",
       "smbusFaults[0] has no \"t\""},
      {R"({"points": [{"t": 0, "load": 5}], "smbusFaults": [{"t": 5}]})", "smbusFaults[0] has no \"fault\""},
      {R"({"points": [{"t": 0, "load": 5}], "smbusFaults": [{"t": 5, "fault": "sensorSilent"}, {"t": 5, "fault": 1}]})",
       "smbusFaults[1].fault must be \"controllerBusy\" or \"sensorSilent\""},
      {R"({"points": [{"t": 0, "load": 5}], "smbusFaults": [{"t": 5, "fault": "busBusy"}]})",
       "smbusFaults[0].fault must be \"controllerBusy\" or \"sensorSilent\""},
      {R"({"points": [{"t": 0, "load": 5}], "smbusFaults": [{"t": -2, "fault": "sensorSilent"}]})",
       "smbusFaults[0].t must be 0 seconds or more"},
      {R"({"points": [{"t": 0, "load": 5}], "smbusFaults": [{"t": 5, "fault": "sensorSilent", "until": 5}]})",
       "smbusFaults[0].until must be seconds greater than its t"},
      {R"({"points": [{"t": 0, "load": 5}], "smbusFaults": [{"t": 5, "fault": "sensorSilent", "until": "end"}]})",
       "smbusFaults[0].until must be a number"},
      {R"({"points": [{"t": 0, "load": 5}], "smbusFaults": [{"t": 5, "fault": "sensorSilent", "for": 3}]})",
       "smbusFaults[0] has an unknown key \"for\""},
  };
  for (const Case& c : cases) {
    // New objects for each row, so that a message left by an earlier refusal cannot pass for this
    // one.
    Scenario scenario;
    std::string error;
    EXPECT_FALSE(sim::ParseScenario(c.text, "/data/bad.json", scenario, error)) << c.text;
    // Searching backwards from position 0 can match only at the start, so the path and colon must
    // open the message, not merely occur in it.
    EXPECT_EQ(error.rfind("/data/bad.json: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.fault), std::string::npos) << c.text << "\n  gave: " << error;
  }
}

TEST(ScenarioParse, FilesAreReadAndTheirFaultsNamed) {
  // The process id keeps test runs going on at the same time from writing each other's file.
  const std::string path = ::testing::TempDir() + "corvane-scenario-" + std::to_string(::getpid()) + ".json";
  Scenario scenario;
  std::string error;
  // Nothing has been written at this path yet, so this is the case of a file that cannot be
  // opened.
  EXPECT_FALSE(sim::LoadScenarioFile(path, scenario, error));
  EXPECT_EQ(error, path + ": cannot be read");

  // The temporary stream dies at the end of the statement, which flushes and closes the file
  // before the next line loads it.
  std::ofstream(path) << R"({"points": [{"t": 0, "load": 40}]})";
  ASSERT_TRUE(sim::LoadScenarioFile(path, scenario, error)) << error;
  EXPECT_EQ(scenario.points.at(0).loadPercent, 40.0);

  // Opening the path again truncates it, so only the bad text is left. The scenario and error
  // objects are reused here after a successful load.
  std::ofstream(path) << R"({"points": [{"t": 0, "load": 400}]})";
  EXPECT_FALSE(sim::LoadScenarioFile(path, scenario, error));
  // The whole message is compared: faults found while parsing a loaded file carry the path it was
  // loaded from.
  EXPECT_EQ(error, path + ": points[0].load must be a percentage from 0 to 100");
  ::unlink(path.c_str());
}

TEST(ScenarioParse, SmbusFaultsHoldFromTheirTimeUntilTheirEndAndDoNotRepeat) {
  const char* text = R"({"points": [{"t": 0, "load": 10}, {"t": 20, "load": 50}], "repeat": true,
                         "smbusFaults": [{"t": 30, "fault": "controllerBusy", "until": 60},
                                         {"t": 50, "fault": "sensorSilent", "until": 55.5},
                                         {"t": 90, "fault": "sensorSilent"}]})";
  Scenario scenario;
  std::string error;
  ASSERT_TRUE(sim::ParseScenario(text, "run.json", scenario, error)) << error;
  ASSERT_EQ(scenario.smbusFaults.size(), 3u);
  EXPECT_EQ(scenario.smbusFaults[0].fault, sim::SmbusFault::kControllerBusy);
  EXPECT_EQ(scenario.smbusFaults[1].until, 55.5);
  // A fault without an end stays open instead of getting a default length, which is why it still
  // holds at 1e6 seconds below.
  EXPECT_FALSE(scenario.smbusFaults[2].until.has_value());
  // The two flags are separate because faults may overlap: at 50 s both hold, and at 55.5 s only
  // the controller's is left.
  struct Expected {
    double t;
    bool busy, silent;
  };
  // The points repeat every 40 s; the faults run on the run's own time.
  for (const Expected e : {Expected{0, false, false}, Expected{29.9, false, false}, Expected{30, true, false},
                           Expected{50, true, true}, Expected{55.5, true, false}, Expected{60, false, false},
                           Expected{70, false, false}, Expected{90, false, true}, Expected{1e6, false, true}}) {
    // A fault holds from its t up to but not including its until, so the first is on at 30 and off
    // at 60. The row for 70 s shows that faults do not repeat: it is 30 s into the second pass of
    // the points, where a repeated fault would make the controller busy again.
    const sim::SmbusFaults faults = sim::SmbusFaultsAt(scenario, e.t);
    EXPECT_EQ(faults.controllerBusy, e.busy) << "t=" << e.t;
    EXPECT_EQ(faults.sensorSilent, e.silent) << "t=" << e.t;
  }
}

// Each point lists time, load, ambient and stuck channels, with empty braces for none stuck. The
// gaps of 60 and 30 seconds differ on purpose, so a period built from the wrong gap would come out
// as 150 instead of 120.
Scenario ThreePoints(bool repeat) {
  Scenario scenario;
  scenario.repeat = repeat;
  scenario.points = {{0, 10, 25, {}}, {60, 95, 30, {true, false, false}}, {90, 50, 25, {}}};
  return scenario;
}

TEST(ScenarioSchedule, EachPointHoldsUntilTheNextAndTheLastToTheEnd) {
  const Scenario scenario = ThreePoints(false);
  // The pairs straddle each change: 59.9 still has the first load and 60 already has the second,
  // so a point takes over exactly at its own time with no blending between loads.
  const std::pair<double, double> loadAt[] = {{0, 10}, {59.9, 10}, {60, 95}, {89, 95}, {90, 50}, {100000, 50}};
  for (const auto& [t, load] : loadAt) EXPECT_EQ(sim::ScenarioAt(scenario, t).loadPercent, load) << "t=" << t;
  // Ambient and stuck channels come from the same point as the load, here the one that began at
  // 60.
  EXPECT_EQ(sim::ScenarioAt(scenario, 70).ambientC, 30.0);
  EXPECT_TRUE(sim::ScenarioAt(scenario, 70).stuck[0]);
}

TEST(ScenarioSchedule, RepeatingRunsTheLastPointForTheGapBeforeIt) {
  const Scenario scenario = ThreePoints(true);
  EXPECT_EQ(sim::ScenarioPeriod(scenario), 120.0);  // 90 plus the 30 s before the last point
  // Times wrap by the period of 120: 119 is the end of the first pass, 180 falls on 60, and 12060
  // is a hundred whole passes plus 60, so late times must not drift.
  const std::pair<double, double> loadAt[] = {{119, 50}, {120, 10}, {179, 10}, {180, 95},
                                              {210, 50}, {240, 10}, {12060, 95}};
  for (const auto& [t, load] : loadAt) EXPECT_EQ(sim::ScenarioAt(scenario, t).loadPercent, load) << "t=" << t;

  // A list that begins later: the first point also holds before it; passes start at it.
  Scenario late;
  late.repeat = true;
  late.points = {{10, 20, 25, {}}, {20, 80, 25, {}}};
  // The last gap of 10 is added to the 10 seconds between the first and last points; the 10
  // seconds before the first point are not part of a pass.
  EXPECT_EQ(sim::ScenarioPeriod(late), 20.0);
  // The second pass begins at 30, the first point's 10 plus one period, so 40 matches 20 and gives
  // 80. Wrapping from zero instead would put 20 at the start of a pass and give the wrong load.
  const std::pair<double, double> lateAt[] = {{0, 20}, {19, 20}, {20, 80}, {29, 80}, {30, 20}, {40, 80}};
  for (const auto& [t, load] : lateAt) EXPECT_EQ(sim::ScenarioAt(late, t).loadPercent, load) << "t=" << t;

  // A lone point has no gap before it to set a period from, yet a repeating scenario must still
  // give its load however late the time.
  Scenario single;
  single.repeat = true;
  single.points = {{0, 33, 25, {}}};
  EXPECT_EQ(sim::ScenarioAt(single, 5000).loadPercent, 33.0);
}

}  // namespace
}  // namespace corvane
