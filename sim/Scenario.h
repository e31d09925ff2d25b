#pragma once
// A repeatable run of the simulated machine: what load the CPU carries, how
// warm the room is and which fans are stuck, as a schedule over simulated time.
//
// File format (JSON):
//   {"points": [{"t": 0, "load": 10, "ambient": 25},
//               {"t": 60, "load": 95, "stuckFans": [1]}],
//    "repeat": false,
//    "stuckFans": [2],
//    "smbusFaults": [{"t": 30, "fault": "controllerBusy", "until": 60},
//                    {"t": 90, "fault": "sensorSilent"}]}
// t: seconds of simulated time from the start of the run, from 0, strictly
// increasing; load: percent 0..100; ambient: degrees Celsius (default 25);
// stuckFans: monitor channels 1..3 whose fan does not turn, for that point or,
// at the top, for the whole run. Each point holds from its t until the next;
// the first also holds before its t, the last to the end. With "repeat" the
// last point holds as long as the gap before it, then the list starts again.
// smbusFaults: faults of the board's SMBus from t (seconds of the run, never
// repeated) until `until` (greater than t) or, without it, to the end:
// "controllerBusy", the SMBus host controller shows busy and starts nothing;
// "sensorSilent", the temperature sensor (LM90) stops answering its address.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::sim {

constexpr int kScenarioChannels = 3;
// The room temperatures a scenario may ask for.
constexpr double kMinAmbientC = -40.0;
constexpr double kMaxAmbientC = 85.0;

struct ScenarioPoint {
  double t = 0.0;  // seconds from the start of the run
  double loadPercent = 0.0;
  double ambientC = 25.0;
  std::array<bool, kScenarioChannels> stuck{};  // index 0: monitor channel 1
};

enum class SmbusFault { kControllerBusy, kSensorSilent };

struct SmbusFaultSpan {
  SmbusFault fault = SmbusFault::kControllerBusy;
  double t = 0.0;               // seconds from the start of the run
  std::optional<double> until;  // greater than t; none: to the end of the run
};

// Which SMBus faults hold at a moment.
struct SmbusFaults {
  bool controllerBusy = false;
  bool sensorSilent = false;
};

struct Scenario {
  std::vector<ScenarioPoint> points;  // at least one, t strictly increasing
  bool repeat = false;
  std::vector<SmbusFaultSpan> smbusFaults;
};

// The point in effect `seconds` into the run.
const ScenarioPoint& ScenarioAt(const Scenario& scenario, double seconds);
// Length of one pass of a repeating scenario: the last point's t minus the
// first's, plus the gap before the last (0 for a single point: nothing repeats).
double ScenarioPeriod(const Scenario& scenario);
// The SMBus faults in effect `seconds` into the run (a repeating scenario does
// not repeat them).
SmbusFaults SmbusFaultsAt(const Scenario& scenario, double seconds);

// Parses scenario text; `name` (the file's path) heads every error message.
bool ParseScenario(std::string_view text, const std::string& name, Scenario& scenario, std::string& error);
bool LoadScenarioFile(const std::string& path, Scenario& scenario, std::string& error);

}  // namespace corvane::sim
