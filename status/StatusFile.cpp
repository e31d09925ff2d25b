/*
 * Converts a status snapshot to JSON and back, renders it as terminal text or Prometheus metrics,
 * and puts files in place atomically. Tables that pair a JSON name with a member pointer drive
 * both writing and reading, so the two directions cannot drift apart. Publishing goes from
 * snapshot to JSON text to a temporary file, which is renamed over the target. Parsing runs a
 * chain of readers over a local snapshot and hands it over only when none has found a fault. Board
 * text passes through a UTF-8 repair before it is shown or exported.
 */
#include "status/StatusFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// ---- Fields of the file ----------------------------------------------------

using Member = std::variant<std::string StatusSnapshot::*, int StatusSnapshot::*, double StatusSnapshot::*,
                            bool StatusSnapshot::*, std::optional<int> StatusSnapshot::*>;

// The variant's alternative carries the member's type, which picks the ToJson and FromJson
// overloads. A new row is therefore written and read without further code, but ReadFields also
// makes it mandatory, so files written before the row was added would be refused.
struct Field {
  const char* name;
  Member member;
};

// Scripts outside the program rely on these names; "panels" follows them.
constexpr std::array<Field, 19> kFields = {{
    {"time", &StatusSnapshot::time},
    {"boardModel", &StatusSnapshot::boardModel},
    {"modeCode", &StatusSnapshot::modeCode},
    {"autoMode", &StatusSnapshot::autoMode},
    {"fanControl", &StatusSnapshot::fanControl},
    {"cpuTempC", &StatusSnapshot::cpuTempC},
    {"cpuTempSource", &StatusSnapshot::cpuTempSource},
    {"cpuFanRpm", &StatusSnapshot::cpuFanRpm},
    {"sysFanRpm", &StatusSnapshot::sysFanRpm},
    {"cpuFanDuty", &StatusSnapshot::cpuFanDuty},
    {"sysFanDuty", &StatusSnapshot::sysFanDuty},
    {"maxDuty", &StatusSnapshot::maxDuty},
    {"cpuClockMhz", &StatusSnapshot::cpuClockMhz},
    {"nominalFsbMhz", &StatusSnapshot::nominalFsbMhz},
    {"overclockFsbText", &StatusSnapshot::overclockFsbText},
    {"cpuUsagePercent", &StatusSnapshot::cpuUsagePercent},
    {"throttlePercent", &StatusSnapshot::throttlePercent},
    {"fansFullActive", &StatusSnapshot::fansFullActive},
    {"deadlineActive", &StatusSnapshot::deadlineActive},
}};
constexpr const char* kPanelsField = "panels";
constexpr const char* kDriftField = "calibrationDrift";
constexpr const char* kThreadsField = "threads";
constexpr const char* kNoticeField = "notice";
// Only on a board the kernel's drivers serve.
constexpr const char* kKernelMonitorField = "kernelMonitor";
constexpr const char* kKernelMonitorGoneField = "kernelMonitorGone";
// Only where a kernel driver labels one of the channels.
constexpr const char* kChannelLabelsField = "channelLabels";

// The channels by their keys in "channelLabels", in the order written.
struct LabelledRole {
  const char* key;
  std::optional<ChannelLabel> ChannelLabels::*member;
};
constexpr std::array<LabelledRole, 3> kLabelledRoles = {{
    {"cpuTemp", &ChannelLabels::cpuTemp},
    {"cpuFan", &ChannelLabels::cpuFan},
    {"sysFan", &ChannelLabels::sysFan},
}};
// A channel's fields; "duty" only for a fan steered through a pwm output.
struct LabelField {
  const char* name;
  std::string ChannelLabel::*member;
  // True lets the reader accept an absent field and makes the writer leave out an empty one; the
  // other fields are written even when empty.
  bool optional;
};
constexpr std::array<LabelField, 4> kLabelFields = {{
    {"device", &ChannelLabel::device, false},
    {"channel", &ChannelLabel::channel, false},
    {"label", &ChannelLabel::label, false},
    {"duty", &ChannelLabel::duty, true},
}};

// An unset value becomes null instead of dropping its key, because ReadFields demands that the key
// be there. Overload resolution prefers this function to the template below for optional values.
OrderedJson ToJson(const std::optional<int>& value) { return value ? OrderedJson(*value) : OrderedJson(nullptr); }
template <class T>
OrderedJson ToJson(const T& value) {
  return OrderedJson(value);
}

// Each reader returns what is wrong with the value, or nullptr when it was taken.
const char* FromJson(const Json& value, std::string& out) {
  if (!value.is_string()) return "is not text";
  out = value.get<std::string>();
  return nullptr;
}

const char* FromJson(const Json& value, int& out) {
  // A number written with a fraction is refused even when it is whole: 2.0 parses as floating
  // point, not as an integer.
  if (!value.is_number_integer()) return "is not a whole number";
  constexpr auto kMax = std::numeric_limits<int>::max();
  // The library keeps non-negative parsed integers as unsigned 64-bit values, so these are
  // compared unsigned. Read as signed, 18446744073709551615 would turn into -1 and slip through
  // the range check; here it is out of range, as is 3000000000 with a 32-bit int.
  if (value.is_number_unsigned()) {
    const auto wide = value.get<std::uint64_t>();
    if (wide > static_cast<std::uint64_t>(kMax)) return "is out of range";
    out = static_cast<int>(wide);
    return nullptr;
  }
  const auto wide = value.get<std::int64_t>();
  if (wide < std::numeric_limits<int>::min() || wide > kMax) return "is out of range";
  out = static_cast<int>(wide);
  return nullptr;
}

// null stands for a value that was not a finite number when it was written.
const char* FromJson(const Json& value, double& out) {
  if (value.is_null()) {
    out = std::numeric_limits<double>::quiet_NaN();
    return nullptr;
  }
  // Whole numbers are taken as well, so 45 reads as 45.0.
  if (!value.is_number()) return "is not a number";
  out = value.get<double>();
  return nullptr;
}

const char* FromJson(const Json& value, bool& out) {
  if (!value.is_boolean()) return "is not true or false";
  out = value.get<bool>();
  return nullptr;
}

const char* FromJson(const Json& value, std::optional<int>& out) {
  if (value.is_null()) {
    out.reset();
    return nullptr;
  }
  // Reading into a plain int selects the int overload with its range check, and leaves `out` as it
  // was when the value is refused.
  int number = 0;
  if (const char* fault = FromJson(value, number)) return fault;
  out = number;
  return nullptr;
}

std::string Quoted(const char* name) { return std::string("\"") + name + "\""; }
std::string Quoted(const std::string& name) { return Quoted(name.c_str()); }

// Stops at the first fault, so `error` names the first bad field in table order. Fields filled
// before that stay in `out`, which is why ParseStatusJson passes a scratch snapshot.
bool ReadFields(const Json& object, StatusSnapshot& out, std::string& error) {
  for (const Field& field : kFields) {
    const auto found = object.find(field.name);
    if (found == object.end()) {
      error = "missing field " + Quoted(field.name);
      return false;
    }
    // The generic lambda is compiled once for each member type; the type of out.*member then
    // chooses the matching FromJson.
    const char* fault = std::visit([&](auto member) { return FromJson(*found, out.*member); }, field.member);
    if (fault) {
      error = "field " + Quoted(field.name) + " " + fault;
      return false;
    }
  }
  return true;
}

// The object in `field` into `found`: false with `error` when the field holds
// another kind, or is absent where `required`; an optional one absent leaves
// `found` null.
bool ObjectField(const Json& object, const char* field, bool required, const Json*& found, std::string& error) {
  found = nullptr;
  const auto at = object.find(field);
  if (at == object.end()) {
    if (required) error = "missing field " + Quoted(field);
    return !required;
  }
  if (!at->is_object()) {
    error = "field " + Quoted(field) + " is not an object";
    return false;
  }
  // Points into the caller's document without copying, so `found` is valid only while that
  // document lives unchanged.
  found = &*at;
  return true;
}

bool ReadPanels(const Json& object, StatusSnapshot& out, std::string& error) {
  const Json* panels = nullptr;
  if (!ObjectField(object, kPanelsField, true, panels, error)) return false;
  // Walks the known names rather than the file's entries, so extra panels are ignored. On success
  // the map holds an entry for each known name, even where the text is empty.
  for (const char* name : kStatusPanelNames) {
    const auto found = panels->find(name);
    if (found == panels->end()) {
      error = "missing panel " + Quoted(name);
      return false;
    }
    // A non-null result means a fault; its wording is dropped for a message that names the panel.
    if (FromJson(*found, out.panels[name])) {
      error = "panel " + Quoted(name) + " is not text";
      return false;
    }
  }
  return true;
}

// Optional: files written before the field existed read as no drift.
bool ReadDrift(const Json& object, StatusSnapshot& out, std::string& error) {
  const auto drift = object.find(kDriftField);
  if (drift == object.end()) return true;
  // The array test has to come first, because iterating a JSON object visits its values and an
  // object full of strings would pass as a list. Checking all lines before copying also keeps a
  // bad list from being taken in part.
  const bool lines = drift->is_array() && std::ranges::all_of(*drift, [](const Json& line) { return line.is_string(); });
  if (!lines) {
    error = "field " + Quoted(kDriftField) + " is not a list of text";
    return false;
  }
  for (const Json& line : *drift) out.calibrationDrift.push_back(line.get<std::string>());
  return true;
}

// Optional (older writers lack it): the notice line.
bool ReadNotice(const Json& object, StatusSnapshot& out, std::string& error) {
  const auto notice = object.find(kNoticeField);
  if (notice == object.end()) return true;
  if (FromJson(*notice, out.notice)) {
    error = "field " + Quoted(kNoticeField) + " is not text";
    return false;
  }
  return true;
}

// Optional (older writers lack it): "threads": {"Name": {"progress": n, "paused": b}}.
bool ReadThreads(const Json& object, StatusSnapshot& out, std::string& error) {
  const Json* threads = nullptr;
  if (!ObjectField(object, kThreadsField, false, threads, error)) return false;
  if (!threads) return true;
  for (const auto& [name, thread] : threads->items()) {
    // For an entry that is not an object the end iterator stands in for the lookup, so the test
    // below reports it like a missing member. That test compares with end before it dereferences;
    // keep that order. An unsigned number is demanded, so -1 and 2.5 are refused as progress.
    const auto progress = thread.is_object() ? thread.find("progress") : thread.end();
    const auto paused = thread.is_object() ? thread.find("paused") : thread.end();
    if (progress == thread.end() || !progress->is_number_unsigned() || paused == thread.end() ||
        !paused->is_boolean()) {
      error = "thread " + Quoted(name) + " is not {\"progress\": count, \"paused\": true or false}";
      return false;
    }
    out.threads[name] = {progress->get<std::uint64_t>(), paused->get<bool>()};
  }
  return true;
}

// Optional (only where a driver labels a channel): "channelLabels": {"cpuFan":
// {"device": ..., "channel": ..., "label": ..., "duty": ...}, ...}; roles
// not known are passed over.
bool ReadChannelLabels(const Json& object, StatusSnapshot& out, std::string& error) {
  const Json* labels = nullptr;
  if (!ObjectField(object, kChannelLabelsField, false, labels, error)) return false;
  if (!labels) return true;
  for (const LabelledRole& role : kLabelledRoles) {
    const auto entry = labels->find(role.key);
    if (entry == labels->end()) continue;
    if (!entry->is_object()) {
      error = "channel label " + Quoted(role.key) + " is not an object";
      return false;
    }
    // Filled aside and moved in only once its fields have been read, so a role is either set as a
    // whole or left unset.
    ChannelLabel read;
    for (const LabelField& field : kLabelFields) {
      const auto value = entry->find(field.name);
      if (value == entry->end() && field.optional) continue;
      // An absent "duty" was skipped above and stays an empty string, but a "duty" that is present
      // and not text is a fault like any other.
      if (value == entry->end() || FromJson(*value, read.*field.member)) {
        error = "channel label " + Quoted(role.key) + " has no text " + Quoted(field.name);
        return false;
      }
    }
    out.channelLabels.*role.member = std::move(read);
  }
  return true;
}

// Mirrors ReadChannelLabels: an unset role gets no key, and the reader leaves a role without a key
// unset.
OrderedJson ChannelLabelsToJson(const ChannelLabels& labels) {
  OrderedJson object = OrderedJson::object();
  for (const LabelledRole& role : kLabelledRoles) {
    const std::optional<ChannelLabel>& label = labels.*role.member;
    if (!label) continue;
    // Ordered JSON keeps its members in a vector, so adding a key to `object` may move the earlier
    // ones. The reference is used only until the next role is added.
    OrderedJson& entry = object[role.key] = OrderedJson::object();
    for (const LabelField& field : kLabelFields) {
      const std::string& value = (*label).*field.member;
      if (!field.optional || !value.empty()) entry[field.name] = value;
    }
  }
  return object;
}

// A parser message without the library's "[json.exception...] " tag.
std::string ParseFault(const std::exception& e) {
  const std::string what = e.what();
  const std::size_t tagEnd = what.find("] ");
  return tagEnd == std::string::npos ? what : what.substr(tagEnd + 2);
}

// ---- Publication -------------------------------------------------------------

constexpr mode_t kFolderMode = 0700;
// Readable by others as far as the umask and the folder allow; a folder created here with mode
// 0700 still keeps them out.
constexpr mode_t kFileMode = 0644;
constexpr int kTempNameAttempts = 8;

// "status.json" gives ".", "/status.json" gives "/" and "/run/x/status.json" gives "/run/x". The
// root case is separate because cutting at position 0 would leave an empty path.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A folder only this user can change: not a link (lstat does not follow it), not
// another user's, not writable by group or others. In shared /tmp anyone could
// have made the name first.
bool FolderIsOurs(const struct stat& status) {
  static const uid_t user = geteuid();  // asked once: publication runs on every sample
  // Either write bit is enough to refuse: mode 0755 passes, while 0775 and 0777 do not.
  return S_ISDIR(status.st_mode) && status.st_uid == user && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Creates only the last folder of the path, since mkdir makes no parents; a missing parent makes
// publication fail.
bool UsableFolder(const std::string& folder) {
  struct stat status {};
  if (lstat(folder.c_str(), &status) == 0) return FolderIsOurs(status);
  // Only a missing folder may be created. Any other failure, such as a parent that may not be
  // searched, means the folder cannot be judged and is refused.
  if (errno != ENOENT) return false;
  if (mkdir(folder.c_str(), kFolderMode) == 0) return true;
  // Made by someone else since the look: judge what is there now.
  return errno == EEXIST && lstat(folder.c_str(), &status) == 0 && FolderIsOurs(status);
}

// write may take only part of the text, so the part written is cut off and the loop goes on with
// the rest. An interrupted call is repeated with the same remainder, and a return of 0 counts as
// failure because retrying it could loop forever.
bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// A new file beside `path`; O_EXCL and O_NOFOLLOW so nothing planted is reused.
// The process id is asked once; should a forked child share it, O_EXCL still
// keeps the two apart and the next number is tried.
int CreateTempBeside(const std::string& path, std::string& tempPath) {
  // Atomic, so that threads publishing at the same time draw different numbers.
  static std::atomic<unsigned> counter{0};
  static const pid_t process = getpid();
  // The name extends the full path, giving for instance status.json.tmp-1234-0. Staying in the
  // target's folder keeps both names on one file system, which rename needs to replace the target
  // in one step.
  const std::string stem = path + ".tmp-" + std::to_string(process) + "-";
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    tempPath = stem + std::to_string(counter++);
    const int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kFileMode);
    // Only a name already taken is worth another number; any other error would meet the next name
    // too and is returned at once as a negative descriptor.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// ---- Texts -------------------------------------------------------------------

// Numbers in the shortest form that reads back the same, with '.' whatever the
// locale of the process.
std::string Number(double value) {
  // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308, so
  // 32 leave room to spare.
  std::array<char, 32> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

std::string Fixed(double value, int decimals) {
  // The largest double has 309 digits before the point; with sign and point that leaves room for
  // 89 decimals, the limit for `decimals`.
  std::array<char, 400> buffer{};  // room for the widest double in fixed notation
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
  return std::string(buffer.data(), result.ptr);
}

// A measured value with its unit, to one decimal; not a number means no reading.
std::string Reading(double value, const char* unit) {
  return std::isfinite(value) ? Fixed(value, 1) + " " + unit : "no reading";
}

// Text from the board may hold any bytes: invalid UTF-8 becomes U+FFFD.
std::string ValidUtf8(const std::string& text) {
  // Borrows the library's repair: dumping with the replace handler substitutes the invalid bytes,
  // and parsing the result undoes the quoting and escapes. The default handler would throw on such
  // bytes.
  const std::string quoted = Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
  return Json::parse(quoted).get<std::string>();
}

// For a terminal: no control characters, so a board name cannot move the cursor.
std::string Printable(const std::string& text) {
  std::string shown = ValidUtf8(text);
  // Compared as unsigned because the bytes of multi-byte characters are negative where char is
  // signed and would all turn into '?'. Line feeds are replaced too, so text with several lines
  // must be split before it comes here.
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return shown;
}

std::string ModeName(int code) {
  switch (code) {
    case 0: return "Normal";
    case 1: return "Quiet";
    case 3: return "Fuzzy, low level";
    case 4: return "Fuzzy, high level";
    // Code 2 ends up here as well and reads "unknown (code 2)".
    default: return "unknown (code " + std::to_string(code) + ")";
  }
}

std::string FanControlText(const StatusSnapshot& s) {
  // Tested first: with fan control off, autoMode has no say in the text.
  if (!s.fanControl) return "off";
  return s.autoMode ? "automatic (Auto Mode)" : "fixed duties";
}

// With rpm 1200, duty 64 and maximum 127 this gives "1200 RPM, duty 64 of 127 (50 %)", as 6400 /
// 127 is rounded down. A maximum that is unset or 0 drops the share, which also avoids dividing by
// zero.
std::string FanText(int rpm, const std::optional<int>& duty, const std::optional<int>& maxDuty) {
  std::string text = std::to_string(rpm) + " RPM";
  if (!duty) return text;
  text += ", duty " + std::to_string(*duty);
  if (maxDuty && *maxDuty > 0)
    text += " of " + std::to_string(*maxDuty) + " (" + std::to_string(*duty * 100 / *maxDuty) + " %)";
  return text;
}

// The set clock is compared as text with the shortest form of the nominal one. With 133.0 nominal,
// "133" adds nothing, while "140" gives "133 MHz nominal, 140 MHz set".
std::string FsbText(const StatusSnapshot& s) {
  const std::string nominal = Number(s.nominalFsbMhz);
  std::string text = nominal + " MHz nominal";
  if (!s.overclockFsbText.empty() && s.overclockFsbText != nominal)
    text += ", " + Printable(s.overclockFsbText) + " MHz set";
  return text;
}

// The share of time the CPU clock runs; 0 until a throttling control was read.
std::string ThrottleText(double percent) {
  if (percent == 100.0) return "off";
  if (percent == 0.0) return "no reading";
  return "CPU clock runs " + Number(percent) + " % of the time";
}

std::string ProtectionText(const StatusSnapshot& s) {
  std::string text;
  if (s.fansFullActive) text = "fans at full speed";
  if (s.deadlineActive) text += std::string(text.empty() ? "" : ", ") + "deadline (FSB and voltages normal, CPU throttled)";
  return text.empty() ? "none active" : text;
}

std::string Line(const char* label, const std::string& value) {
  constexpr std::size_t kLabelWidth = 18;
  std::string line = std::string(label) + ":";
  if (line.size() < kLabelWidth) line.resize(kLabelWidth, ' ');
  return line + value + "\n";
}

// ' (nct6799 fan2 "SYSFAN")' after a reading whose channel its driver labels.
std::string OnChannel(const std::optional<ChannelLabel>& label) {
  return label ? " (" + Printable(label->Described()) + ")" : std::string();
}

// A panel that is absent and one that is empty both give an empty string, so the caller needs a
// single test to leave the line out.
std::string PanelText(const StatusSnapshot& s, const char* name) {
  const auto found = s.panels.find(name);
  return found == s.panels.end() ? std::string() : Printable(found->second);
}

// ---- Prometheus --------------------------------------------------------------

std::string PromNumber(double value) {
  // Prometheus spells these values NaN, +Inf and -Inf, so they are handled before Number, which
  // would write "nan" and "inf".
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  return Number(value);
}

// Label values escape backslash, double quote and line feed.
std::string PromLabel(const std::string& value) {
  std::string escaped;
  // Repaired before escaping. Going byte by byte is sound because in UTF-8 the bytes of a
  // multi-byte character never equal a backslash, quote or line feed.
  for (const char c : ValidUtf8(value)) {
    if (c == '\\') escaped += "\\\\";
    else if (c == '"') escaped += "\\\"";
    else if (c == '\n') escaped += "\\n";
    else escaped += c;
  }
  return escaped;
}

struct Sample {
  std::string labels;  // without braces, empty for none
  std::string value;
};

void Family(std::string& out, const char* name, const char* help, const std::vector<Sample>& samples) {
  // Without samples the HELP and TYPE lines are left out too, so callers may pass an empty list
  // for a metric that does not apply.
  if (samples.empty()) return;
  out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " gauge\n";
  for (const Sample& sample : samples)
    out += name + (sample.labels.empty() ? "" : "{" + sample.labels + "}") + " " + sample.value + "\n";
}

// An unset duty gives no sample instead of a 0, which would read as a stopped output; with both
// unset, Family drops the metric.
std::vector<Sample> FanDuties(const StatusSnapshot& s) {
  std::vector<Sample> samples;
  if (s.cpuFanDuty) samples.push_back({"fan=\"cpu\"", std::to_string(*s.cpuFanDuty)});
  if (s.sysFanDuty) samples.push_back({"fan=\"system\"", std::to_string(*s.sysFanDuty)});
  return samples;
}

// The channel's labels as Prometheus labels: device, channel, its pwm, the driver's label.
std::string ChannelSampleLabels(const ChannelLabel& label) {
  std::string labels = "device=\"" + PromLabel(label.device) + "\",channel=\"" + PromLabel(label.channel) + "\"";
  if (!label.duty.empty()) labels += ",pwm=\"" + PromLabel(label.duty) + "\"";
  return labels + ",label=\"" + PromLabel(label.label) + "\"";
}

std::vector<Sample> FanLabels(const ChannelLabels& labels) {
  std::vector<Sample> samples;
  if (labels.cpuFan) samples.push_back({"fan=\"cpu\"," + ChannelSampleLabels(*labels.cpuFan), "1"});
  if (labels.sysFan) samples.push_back({"fan=\"system\"," + ChannelSampleLabels(*labels.sysFan), "1"});
  return samples;
}

std::vector<Sample> One(const std::string& value) { return {{"", value}}; }
// The explicit std::string is needed: a bare literal converts to bool more readily than to
// std::string, so this overload would call itself without end.
std::vector<Sample> One(bool value) { return One(std::string(value ? "1" : "0")); }

}  // namespace

std::string StatusToJson(const StatusSnapshot& snapshot) {
  OrderedJson object = OrderedJson::object();
  for (const Field& field : kFields)
    std::visit([&](auto member) { object[field.name] = ToJson(snapshot.*member); }, field.member);
  // The reference holds only until the next key is added to `object`, which may move its members,
  // so the panels are filled completely before the drift field is written.
  OrderedJson& panels = object[kPanelsField] = OrderedJson::object();
  for (const char* name : kStatusPanelNames) {
    const auto found = snapshot.panels.find(name);
    panels[name] = found == snapshot.panels.end() ? std::string() : found->second;
  }
  object[kDriftField] = snapshot.calibrationDrift;
  object[kNoticeField] = snapshot.notice;
  OrderedJson& threads = object[kThreadsField] = OrderedJson::object();
  for (const auto& [name, thread] : snapshot.threads)
    threads[name] = OrderedJson{{"progress", thread.progress}, {"paused", thread.paused}};
  // Both kernel monitor fields are written or neither; a reader takes their absence as an empty
  // name.
  if (!snapshot.kernelMonitor.empty()) {
    object[kKernelMonitorField] = snapshot.kernelMonitor;
    object[kKernelMonitorGoneField] = snapshot.kernelMonitorGone;
  }
  if (!snapshot.channelLabels.Empty()) object[kChannelLabelsField] = ChannelLabelsToJson(snapshot.channelLabels);
  // The replace handler keeps a stray byte in a board's text from making dump throw. Doubles that
  // are not finite come out as null, which FromJson reads back as NaN.
  return object.dump(2, ' ', false, OrderedJson::error_handler_t::replace) + "\n";
}

bool ParseStatusJson(std::string_view text, StatusSnapshot& out, std::string& error) {
  try {
    Json object;
    // The inner handler gives malformed JSON its own message; the outer ones turn whatever else is
    // thrown, such as a failed allocation, into a false return.
    try {
      object = Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
      error = "not valid JSON: " + ParseFault(e);
      return false;
    }
    if (!object.is_object()) {
      error = "not a status: the JSON is not an object";
      return false;
    }
    // Filled aside and moved into `out` at the very end, so a fault found halfway leaves the
    // caller's snapshot as it was. The chain below stops at the first reader that fails, which
    // keeps that reader's message in `error`.
    StatusSnapshot read;
    if (!ReadFields(object, read, error) || !ReadPanels(object, read, error) || !ReadDrift(object, read, error) ||
        !ReadNotice(object, read, error) || !ReadThreads(object, read, error) ||
        !ReadChannelLabels(object, read, error))
      return false;
    // More lenient than the readers above: a kernel monitor that is not text is treated as absent,
    // and a "gone" flag that is missing or not a boolean counts as false.
    if (const auto found = object.find(kKernelMonitorField); found != object.end() && found->is_string()) {
      read.kernelMonitor = found->get<std::string>();
      const auto gone = object.find(kKernelMonitorGoneField);
      read.kernelMonitorGone = gone != object.end() && gone->is_boolean() && gone->get<bool>();
    }
    out = std::move(read);
    return true;
  } catch (const std::exception& e) {
    error = std::string("cannot read the status: ") + e.what();
  } catch (...) {
    error = "cannot read the status";
  }
  return false;
}

std::string DefaultStatusPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A variable set to an empty string counts as unset; otherwise the path would start at the root.
  // In the fallback the user id keeps the folders of different users in /tmp apart.
  if (runtime && *runtime) return std::string(runtime) + "/corvane/status.json";
  return "/tmp/corvane-" + std::to_string(getuid()) + "/status.json";
}

bool PublishStatus(const std::string& path, const StatusSnapshot& snapshot) {
  return PublishText(path, StatusToJson(snapshot));
}

bool PublishText(const std::string& path, std::string_view text) {
  if (!UsableFolder(FolderOf(path))) return false;
  std::string tempPath;
  const int fd = CreateTempBeside(path, tempPath);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, text);
  // close stands on the left so that it runs even after a failed write and the descriptor is not
  // leaked. Its result counts because some file systems report a write error only there.
  ok = close(fd) == 0 && ok;
  // Renamed only once the text is written and the file closed; until then readers keep the
  // previous file.
  ok = ok && rename(tempPath.c_str(), path.c_str()) == 0;
  if (!ok) unlink(tempPath.c_str());
  return ok;
}

std::string StatusTime(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  if (!localtime_r(&seconds, &local)) return {};
  std::array<char, 40> buffer{};
  const std::size_t length = std::strftime(buffer.data(), buffer.size(), "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string text(buffer.data(), length);
  // The length test covers a failed strftime, whose empty result would make the insert position
  // wrap around.
  if (text.size() >= 5) text.insert(text.size() - 2, ":");  // +0200 -> +02:00
  return text;
}

std::string StatusToText(const StatusSnapshot& s) {
  std::string text;
  std::size_t start = 0;
  // Gives each line of the notice its own "Notice" line, before Printable could turn the breaks
  // into '?'. For "No chip\nRetrying" the first end is 7 and the next start 8; then find meets no
  // break, min makes the end 16, and start 17 ends the loop. A final line feed adds no empty line.
  while (start < s.notice.size()) {
    const std::size_t end = std::min(s.notice.find('\n', start), s.notice.size());
    text += Line("Notice", Printable(s.notice.substr(start, end - start)));
    start = end + 1;
  }
  text += Line("Board", s.boardModel.empty() ? "(unknown)" : Printable(s.boardModel));
  text += Line("Sample time", Printable(s.time));
  text += Line("Mode", ModeName(s.modeCode));
  text += Line("Fan control", FanControlText(s));
  const ChannelLabels& labels = s.channelLabels;
  text += Line("CPU temperature", Reading(s.cpuTempC, "°C") + OnChannel(labels.cpuTemp));
  text += Line("CPU fan", FanText(s.cpuFanRpm, s.cpuFanDuty, s.maxDuty) + OnChannel(labels.cpuFan));
  text += Line("System fan", FanText(s.sysFanRpm, s.sysFanDuty, s.maxDuty) + OnChannel(labels.sysFan));
  text += Line("CPU clock", Reading(s.cpuClockMhz, "MHz"));
  // A board without a clock generator has no nominal FSB.
  if (s.nominalFsbMhz > 0.0) text += Line("FSB", FsbText(s));
  text += Line("CPU usage", std::to_string(s.cpuUsagePercent) + " %");
  text += Line("Throttling", ThrottleText(s.throttlePercent));
  if (const std::string overvoltage = PanelText(s, "PanelOvervoltage"); !overvoltage.empty())
    text += Line("Overvoltage", overvoltage);
  text += Line("Protections", ProtectionText(s));
  for (const std::string& line : s.calibrationDrift) text += Line("Calibration drift", Printable(line));
  if (!s.kernelMonitor.empty())
    text += Line("Kernel monitor", Printable(s.kernelMonitor) +
                                       (s.kernelMonitorGone ? " (gone: its driver was unloaded; the chip drives the fans)" : ""));
  return text;
}

std::string StatusToPrometheus(const StatusSnapshot& s) {
  std::string out;
  // A missing temperature is still exported, as NaN, so the series stays present where
  // StatusToText says "no reading".
  Family(out, "corvane_cpu_temperature_celsius", "CPU temperature in degrees Celsius.", One(PromNumber(s.cpuTempC)));
  Family(out, "corvane_fan_speed_rpm", "Fan speed in revolutions per minute.",
         {{"fan=\"cpu\"", std::to_string(s.cpuFanRpm)}, {"fan=\"system\"", std::to_string(s.sysFanRpm)}});
  Family(out, "corvane_fan_duty", "Fan PWM duty from 0 to corvane_fan_max_duty; read in Auto Mode only.",
         FanDuties(s));
  if (s.maxDuty) Family(out, "corvane_fan_max_duty", "Fan PWM duty of full speed.", One(std::to_string(*s.maxDuty)));
  Family(out, "corvane_cpu_clock_mhz", "Measured CPU clock in MHz.", One(PromNumber(s.cpuClockMhz)));
  // The test is also false for NaN, which is what a null in the file reads as, so the metric is
  // left out in that case too.
  if (s.nominalFsbMhz > 0.0)
    Family(out, "corvane_fsb_nominal_mhz", "Nominal front-side-bus clock in MHz.", One(PromNumber(s.nominalFsbMhz)));
  Family(out, "corvane_cpu_usage_percent", "CPU load in percent.", One(std::to_string(s.cpuUsagePercent)));
  Family(out, "corvane_cpu_throttle_percent",
         "Share of time the CPU clock runs, in percent (100 = not throttled, 0 = no reading).",
         One(PromNumber(s.throttlePercent)));
  Family(out, "corvane_auto_mode", "1 while the automatic fan control (Auto Mode) is on.", One(s.autoMode));
  Family(out, "corvane_fan_control", "1 while software fan control is enabled.", One(s.fanControl));
  // Both kinds are written at all times with 0 or 1, so a protection that ends shows as a drop to
  // 0 and not as a series that vanishes.
  Family(out, "corvane_protection_active", "1 while an over-temperature protection is active.",
         {{"kind=\"fans_full\"", s.fansFullActive ? "1" : "0"}, {"kind=\"deadline\"", s.deadlineActive ? "1" : "0"}});
  Family(out, "corvane_mode", "Operating mode: 0 Normal, 1 Quiet, 3 Fuzzy low level, 4 Fuzzy high level.",
         One(std::to_string(s.modeCode)));
  // A sample's value must be a number, so the model travels as a label on a constant 1.
  Family(out, "corvane_board_info", "The board model; the value is always 1.",
         {{"board=\"" + PromLabel(s.boardModel) + "\"", "1"}});
  if (!s.kernelMonitor.empty())
    Family(out, "corvane_kernel_monitor_gone",
           "1 once the kernel's hwmon device the fans go through has gone (its driver unloaded).",
           {{"device=\"" + PromLabel(s.kernelMonitor) + "\"", s.kernelMonitorGone ? "1" : "0"}});
  if (s.channelLabels.cpuTemp)
    Family(out, "corvane_cpu_temperature_label_info",
           "The kernel's channel the CPU temperature is read on and its driver's label; the value is always 1.",
           {{ChannelSampleLabels(*s.channelLabels.cpuTemp), "1"}});
  // Needs no test of its own: when neither fan is labelled, FanLabels is empty and Family writes
  // nothing.
  Family(out, "corvane_fan_label_info",
         "The kernel's channel a fan's speed is read on, its pwm and its driver's label; the value is always 1.",
         FanLabels(s.channelLabels));
  return out;
}

}  // namespace corvane
