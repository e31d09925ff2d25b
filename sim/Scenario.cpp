/*
 * Turns scenario text into a checked Scenario and tells what holds at a given second.
 * LoadScenarioFile reads the bytes and passes them to ParseScenario, which builds the JSON tree
 * and has ParseRoot walk it down to the points and faults. One FieldReader goes along on that
 * walk: the first failed check stores its message there, and its false return ends the parse. The
 * lookups at the end check nothing themselves and rely on the non-empty, strictly increasing
 * points that parsing ensures.
 */
#include "sim/Scenario.h"

#include <cmath>
#include <fstream>
#include <initializer_list>
#include <nlohmann/json.hpp>

namespace corvane::sim {
namespace {

using Json = nlohmann::json;

// A scenario is a handful of points; anything larger is not one.
constexpr std::size_t kMaxFileBytes = 1 << 20;
constexpr double kDefaultAmbientC = 25.0;

// Parses one field into its target or explains why not; `where` names the field.
class FieldReader {
 public:
  // Holds a reference, so the string must outlive the reader.
  explicit FieldReader(std::string& error) : error_(error) {}

  // Returns false in every case, so a check can report and leave in one statement.
  bool Fail(const std::string& where, const std::string& fault) {
    error_ = where + " " + fault;
    return false;
  }

  // Refusing unknown keys catches a misspelt optional one, which would otherwise leave its default
  // in force unnoticed.
  bool OnlyKeys(const Json& object, const std::string& where, std::initializer_list<std::string_view> keys) {
    for (const auto& [key, value] : object.items()) {
      bool known = false;
      for (std::string_view k : keys) known = known || key == k;
      if (!known) return Fail(where, "has an unknown key \"" + key + "\"");
    }
    return true;
  }

  // A number in [low, high]; `range` tells the reader what that is.
  bool Number(const Json& value, const std::string& where, double low, double high, std::string_view range,
              double& out) {
    if (!value.is_number()) return Fail(where, "must be a number");
    // Written before the range check, so after a failure the target holds the refused value;
    // ParseScenario drops the whole result then.
    out = value.get<double>();
    // Where `high` is HUGE_VAL the comparisons alone would let infinity through.
    if (!std::isfinite(out) || out < low || out > high) return Fail(where, "must be " + std::string(range));
    return true;
  }

  // Sets flags and clears none, so duplicates do no harm and an empty list leaves `stuck` as it
  // was.
  bool Channels(const Json& value, const std::string& where, std::array<bool, kScenarioChannels>& stuck) {
    if (!value.is_array()) return Fail(where, "must be a list of channel numbers");
    for (std::size_t i = 0; i < value.size(); ++i) {
      const Json& channel = value[i];
      const std::string at = where + "[" + std::to_string(i) + "]";
      // A number written as 1.0 is a float to the library and is refused here.
      if (!channel.is_number_integer()) return Fail(at, "must be a channel number");
      const auto number = channel.get<std::int64_t>();
      if (number < 1 || number > kScenarioChannels)
        return Fail(at, "is channel " + std::to_string(number) + ", but the channels are 1 to 3");
      stuck[static_cast<std::size_t>(number - 1)] = true;
    }
    return true;
  }

 private:
  std::string& error_;
};

bool ParsePoint(FieldReader& reader, const Json& json, const std::string& where, ScenarioPoint& point) {
  if (!json.is_object()) return reader.Fail(where, "must be an object");
  if (!reader.OnlyKeys(json, where, {"t", "load", "ambient", "stuckFans"})) return false;
  // Presence comes first because operator[] on a const Json must not be given a missing key.
  for (const char* key : {"t", "load"})
    if (!json.contains(key)) return reader.Fail(where, std::string("has no \"") + key + "\"");
  point.ambientC = kDefaultAmbientC;
  if (!reader.Number(json["t"], where + ".t", 0.0, HUGE_VAL, "0 seconds or more", point.t)) return false;
  if (!reader.Number(json["load"], where + ".load", 0.0, 100.0, "a percentage from 0 to 100", point.loadPercent))
    return false;
  if (json.contains("ambient") && !reader.Number(json["ambient"], where + ".ambient", kMinAmbientC, kMaxAmbientC,
                                                 "degrees Celsius from -40 to 85", point.ambientC))
    return false;
  return !json.contains("stuckFans") || reader.Channels(json["stuckFans"], where + ".stuckFans", point.stuck);
}

bool ParseSmbusFault(FieldReader& reader, const Json& json, const std::string& where, SmbusFaultSpan& span) {
  if (!json.is_object()) return reader.Fail(where, "must be an object");
  if (!reader.OnlyKeys(json, where, {"t", "fault", "until"})) return false;
  for (const char* key : {"t", "fault"})
    if (!json.contains(key)) return reader.Fail(where, std::string("has no \"") + key + "\"");
  if (!reader.Number(json["t"], where + ".t", 0.0, HUGE_VAL, "0 seconds or more", span.t)) return false;
  const Json& fault = json["fault"];
  if (fault == "controllerBusy") {
    span.fault = SmbusFault::kControllerBusy;
  } else if (fault == "sensorSilent") {
    span.fault = SmbusFault::kSensorSilent;
  } else {
    return reader.Fail(where + ".fault", "must be \"controllerBusy\" or \"sensorSilent\"");
  }
  if (!json.contains("until")) return true;
  double until = 0.0;
  // `span.t` is the lower bound here, so it has to be parsed before this. Number's range includes
  // its ends: t 30 with until 30 passes, and the next check refuses it.
  if (!reader.Number(json["until"], where + ".until", span.t, HUGE_VAL, "seconds greater than its t", until))
    return false;
  if (until <= span.t) return reader.Fail(where + ".until", "must be seconds greater than its t");
  span.until = until;
  return true;
}

bool ParseFaults(FieldReader& reader, const Json& root, Scenario& scenario) {
  if (!root.contains("smbusFaults")) return true;
  const Json& faults = root["smbusFaults"];
  if (!faults.is_array()) return reader.Fail("\"smbusFaults\"", "must be a list of faults");
  // Unlike points, faults may come in any order and overlap.
  for (std::size_t i = 0; i < faults.size(); ++i) {
    SmbusFaultSpan span;
    if (!ParseSmbusFault(reader, faults[i], "smbusFaults[" + std::to_string(i) + "]", span)) return false;
    scenario.smbusFaults.push_back(span);
  }
  return true;
}

bool ParseRoot(FieldReader& reader, const Json& root, Scenario& scenario) {
  if (!root.is_object()) return reader.Fail("the file", "must hold a JSON object");
  if (!reader.OnlyKeys(root, "the object", {"points", "repeat", "stuckFans", "smbusFaults"})) return false;
  if (!root.contains("points")) return reader.Fail("the object", "has no \"points\"");
  const Json& points = root["points"];
  if (!points.is_array() || points.empty()) return reader.Fail("\"points\"", "must be a list of at least one point");
  // Read ahead of the points because it is merged into each of them below; Scenario has no field
  // of its own for it.
  std::array<bool, kScenarioChannels> alwaysStuck{};
  if (root.contains("stuckFans") && !reader.Channels(root["stuckFans"], "stuckFans", alwaysStuck)) return false;
  if (root.contains("repeat")) {
    if (!root["repeat"].is_boolean()) return reader.Fail("\"repeat\"", "must be true or false");
    scenario.repeat = root["repeat"].get<bool>();
  }
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::string where = "points[" + std::to_string(i) + "]";
    ScenarioPoint point;
    if (!ParsePoint(reader, points[i], where, point)) return false;
    // Equal times are refused too, which keeps the period of two or more points above zero.
    if (!scenario.points.empty() && point.t <= scenario.points.back().t)
      return reader.Fail(where + ".t", "must be greater than the t of the point before");
    // With [2] at the top and [1] in the point, channels 1 and 2 are stuck.
    for (std::size_t c = 0; c < point.stuck.size(); ++c) point.stuck[c] = point.stuck[c] || alwaysStuck[c];
    scenario.points.push_back(point);
  }
  return ParseFaults(reader, root, scenario);
}

// A parser message without the library's "[json.exception...] " tag.
std::string ParseFault(const std::exception& e) {
  const std::string what = e.what();
  // "[json.exception.parse_error.101] parse error" becomes "parse error"; a message without the
  // tag stays whole.
  const std::size_t tagEnd = what.find("] ");
  return tagEnd == std::string::npos ? what : what.substr(tagEnd + 2);
}

}  // namespace

// The result refers into `scenario`, so it is valid only while that lives and its points are
// unchanged. There must be at least one point.
const ScenarioPoint& ScenarioAt(const Scenario& scenario, double seconds) {
  const auto& points = scenario.points;
  const double period = ScenarioPeriod(scenario);
  double t = seconds;
  // Wraps relative to the first point's t, not to 0. With points at 10, 40 and 60 the period is
  // 70, so second 85 becomes 10 + 75 mod 70 = 15 and the first point holds again.
  if (scenario.repeat && period > 0.0 && t > points.front().t)
    t = points.front().t + std::fmod(t - points.front().t, period);
  // Stops at the last point whose t has been reached; before the first one, index 0 stands.
  std::size_t at = 0;
  while (at + 1 < points.size() && points[at + 1].t <= t) ++at;
  return points[at];
}

double ScenarioPeriod(const Scenario& scenario) {
  const auto& points = scenario.points;
  if (points.size() < 2) return 0.0;
  const double last = points.back().t;
  // Points at 10, 40 and 60 give 50 + 20 = 70.
  return last - points.front().t + (last - points[points.size() - 2].t);
}

SmbusFaults SmbusFaultsAt(const Scenario& scenario, double seconds) {
  SmbusFaults faults;
  for (const SmbusFaultSpan& span : scenario.smbusFaults) {
    // The start is included and the end is not: a fault from 30 until 60 holds at 30 and is gone
    // at 60.
    if (seconds < span.t || (span.until && seconds >= *span.until)) continue;
    // Flags are only ever raised, so overlapping spans of one kind act as their union.
    bool& held = span.fault == SmbusFault::kControllerBusy ? faults.controllerBusy : faults.sensorSilent;
    held = true;
  }
  return faults;
}

bool ParseScenario(std::string_view text, const std::string& name, Scenario& scenario, std::string& error) {
  Json root;
  try {
    root = Json::parse(text);
  } catch (const Json::exception& e) {
    error = name + ": not valid JSON: " + ParseFault(e);
    return false;
  }
  // Filled aside and moved out only on success, so a failed parse leaves the caller's scenario
  // untouched.
  Scenario parsed;
  std::string fault;
  FieldReader reader(fault);
  if (!ParseRoot(reader, root, parsed)) {
    error = name + ": " + fault;
    return false;
  }
  scenario = std::move(parsed);
  return true;
}

bool LoadScenarioFile(const std::string& path, Scenario& scenario, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::string text;
  // One byte over the limit tells a file of exactly 1 MiB, which is accepted, from a larger one
  // without reading the rest.
  text.resize(kMaxFileBytes + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Reaching the end early sets eofbit and failbit, not badbit, so a short file is no error here.
  if (in.bad()) {
    error = path + ": cannot be read";
    return false;
  }
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxFileBytes) {
    error = path + ": larger than a scenario can be (1 MiB)";
    return false;
  }
  return ParseScenario(text, path, scenario, error);
}

}  // namespace corvane::sim
