/*
 * Turns each published sample into a history record, and into a status file write when the
 * schedule asks for one. The history in memory is extended first and the history file is then
 * updated from it. One wall-clock reading serves both the status text and the history record, so
 * the two carry the same moment.
 */
#include "status/SamplePublisher.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "hw/channel/Clock.h"
#include "status/StatusFile.h"

namespace corvane {

HistorySample HistoryRecordOf(const StatusSnapshot& s, std::int64_t clockMs, std::int64_t unixMs) {
  HistorySample h;
  h.clockMs = clockMs;
  h.unixMs = unixMs;
  h.cpuTempC = static_cast<float>(s.cpuTempC);
  h.cpuClockMhz = static_cast<float>(s.cpuClockMhz);
  h.throttlePercent = static_cast<float>(s.throttlePercent);
  h.cpuFanRpm = s.cpuFanRpm;
  h.sysFanRpm = s.sysFanRpm;
  if (s.cpuFanDuty) h.cpuFanDuty = static_cast<std::int16_t>(*s.cpuFanDuty);
  if (s.sysFanDuty) h.sysFanDuty = static_cast<std::int16_t>(*s.sysFanDuty);
  // Clamped before narrowing: 140 becomes 100 and -5 becomes 0, where a bare cast would wrap -5 to
  // 251.
  h.cpuUsagePercent = static_cast<std::uint8_t>(std::clamp(s.cpuUsagePercent, 0, 100));
  h.fansFullActive = s.fansFullActive;
  h.deadlineActive = s.deadlineActive;
  return h;
}

// The history path is built from the member because the parameter is already moved from;
// statusPath_ must stay declared ahead of historyFile_.
SamplePublisher::SamplePublisher(std::string statusPath)
    : statusPath_(std::move(statusPath)), historyFile_(HistoryPathFor(statusPath_)) {}

SamplePublisher::~SamplePublisher() {
  ::unlink(statusPath_.c_str());
  ::unlink(historyFile_.Path().c_str());
}

void SamplePublisher::Publish(StatusSnapshot s) {
  const auto wall = std::chrono::system_clock::now();
  const std::int64_t clockMs = CurrentClock().NowMs();
  if (schedule_.Due(s, clockMs)) {
    // The local time's text (a time-zone conversion) only for a sample written.
    s.time = StatusTime(wall);
    if (!PublishStatus(statusPath_, s)) schedule_.Missed();
  }
  const std::int64_t unixMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count();
  history_.Add(HistoryRecordOf(s, clockMs, unixMs));
  historyFile_.Update(history_, std::chrono::steady_clock::now());
}

void SamplePublisher::PublishNotice(const std::string& boardModel, const std::string& notice) {
  StatusSnapshot s;
  s.time = StatusTime(std::chrono::system_clock::now());
  s.boardModel = boardModel;
  s.notice = notice;
  PublishStatus(statusPath_, s);
}

}  // namespace corvane
