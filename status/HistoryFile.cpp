/*
 * Turns a sample history into CSV text and keeps a copy of it on disk. HistoryToCsv formats the
 * whole history on each call, while HistoryFile keeps finished lines between calls and formats
 * only what was added since. Both go through AppendLine, so a sample's line has the same layout
 * either way.
 */
#include "status/HistoryFile.h"

#include <array>
#include <charconv>
#include <ctime>

#include "status/StatusFile.h"

namespace corvane {
namespace {

// About the length of one sample's line, to reserve the text at once.
constexpr std::size_t kLineBytes = 110;

// The column order must match the order in which AppendLine writes its fields.
constexpr const char* kHeader =
    "time,uptimeS,cpuTempC,cpuFanRpm,sysFanRpm,cpuFanDuty,sysFanDuty,cpuUsagePercent,cpuClockMhz,"
    "throttlePercent,fansFullActive,deadlineActive\n";

// Shortest text that reads back the same, '.' whatever the locale.
template <class T>
void Append(std::string& out, T value) {
  // The shortest form of a double needs at most 24 characters, so 32 leave room and the result's
  // error code goes unread.
  std::array<char, 32> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), result.ptr);
}

// Writes nothing for an unread duty; the caller still adds the commas, so later columns keep their
// place.
void AppendDuty(std::string& out, std::int16_t duty) {
  if (duty != HistorySample::kNoDuty) Append(out, duty);
}

// Local time with milliseconds and offset: 2024-05-01T14:03:07.250+02:00.
std::string LocalTime(std::int64_t unixMs) {
  const std::time_t seconds = static_cast<std::time_t>(unixMs / 1000);
  std::tm local{};
  if (!localtime_r(&seconds, &local)) return {};
  std::array<char, 48> buffer{};
  std::size_t length = std::strftime(buffer.data(), buffer.size(), "%Y-%m-%dT%H:%M:%S", &local);
  std::string text(buffer.data(), length);
  const int millis = static_cast<int>(unixMs % 1000);
  text += '.';
  // Digit by digit to keep leading zeros: 7 ms gives ".007".
  text += static_cast<char>('0' + millis / 100);
  text += static_cast<char>('0' + millis / 10 % 10);
  text += static_cast<char>('0' + millis % 10);
  length = std::strftime(buffer.data(), buffer.size(), "%z", &local);
  std::string offset(buffer.data(), length);
  // strftime gives "+0200"; a colon before the last two digits makes it "+02:00".
  if (offset.size() >= 5) offset.insert(offset.size() - 2, ":");
  return text + offset;
}

void AppendLine(std::string& out, const HistorySample& s) {
  out += LocalTime(s.unixMs);
  out += ',';
  Append(out, static_cast<double>(s.clockMs) / 1000.0);
  out += ',';
  Append(out, s.cpuTempC);
  out += ',';
  Append(out, s.cpuFanRpm);
  out += ',';
  Append(out, s.sysFanRpm);
  out += ',';
  AppendDuty(out, s.cpuFanDuty);
  out += ',';
  AppendDuty(out, s.sysFanDuty);
  out += ',';
  Append(out, static_cast<int>(s.cpuUsagePercent));
  out += ',';
  Append(out, s.cpuClockMhz);
  out += ',';
  Append(out, s.throttlePercent);
  out += s.fansFullActive ? ",1" : ",0";
  out += s.deadlineActive ? ",1\n" : ",0\n";
}

}  // namespace

std::string HistoryPathFor(const std::string& statusPath) {
  // Keeps the slash: "/run/a/status" gives "/run/a/history.csv"; a bare file name gives a relative
  // path.
  const std::size_t slash = statusPath.rfind('/');
  return slash == std::string::npos ? std::string("history.csv") : statusPath.substr(0, slash + 1) + "history.csv";
}

std::string HistoryToCsv(const SampleHistory& history) {
  std::string out = kHeader;
  out.reserve(out.size() + history.Size() * kLineBytes);
  for (std::size_t i = 0; i < history.Size(); ++i) AppendLine(out, history.At(i));
  return out;
}

void HistoryFile::FollowHistory(const SampleHistory& history) {
  const std::uint64_t fresh = history.Added() - linesAdded_;
  // Starts over when more samples arrived than the history holds, or when the kept and new lines
  // cannot cover it. A count that went backwards wraps to a huge `fresh` and lands here too.
  if (fresh > history.Size() || lines_.size() + fresh < history.Size()) lines_.clear();  // lost track: anew
  // With 100 samples held and 2 fresh, formatting starts at index 98; the loop at the end then
  // drops the 2 oldest lines.
  const std::size_t first = lines_.empty() ? 0 : history.Size() - static_cast<std::size_t>(fresh);
  for (std::size_t i = first; i < history.Size(); ++i) {
    std::string line;
    AppendLine(line, history.At(i));
    lines_.push_back(std::move(line));
  }
  while (lines_.size() > history.Size()) lines_.pop_front();
  linesAdded_ = history.Added();
}

bool HistoryFile::Update(const SampleHistory& history, TimePoint now) {
  // Runs before the interval check, so the lines keep pace even on calls that write nothing.
  FollowHistory(history);
  if (written_ && now - *written_ < kInterval) return false;
  std::string csv = kHeader;
  csv.reserve(csv.size() + lines_.size() * kLineBytes);
  for (const std::string& line : lines_) csv += line;
  if (!PublishText(path_, csv)) return false;
  // Set only after a successful write, so a failure does not start a new interval.
  written_ = now;
  return true;
}

}  // namespace corvane
