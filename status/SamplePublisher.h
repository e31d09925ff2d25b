#pragma once
// Where each sample goes besides the window: the status file (on its schedule),
// the last hour in memory and the history file beside the status file. Both
// files are removed again when the publisher goes, so that the last sample
// never outlives the program as if it were current.

#include <string>

#include "engine/SampleHistory.h"
#include "engine/StatusSnapshot.h"
#include "status/HistoryFile.h"
#include "status/StatusSchedule.h"

namespace corvane {

// The sample as the History window and the history file keep it, taken at
// `clockMs` of the program clock and `unixMs` of the wall clock.
HistorySample HistoryRecordOf(const StatusSnapshot& s, std::int64_t clockMs, std::int64_t unixMs);

class SamplePublisher {
 public:
  explicit SamplePublisher(std::string statusPath);
  ~SamplePublisher();
  SamplePublisher(const SamplePublisher&) = delete;
  SamplePublisher& operator=(const SamplePublisher&) = delete;

  // Stamps the sample with the time, writes the status file when it is due and
  // adds the sample to the history. A failure to write costs readers only this
  // sample.
  void Publish(StatusSnapshot s);
  // Why the window shows no readings: said in the status file at once.
  void PublishNotice(const std::string& boardModel, const std::string& notice);

  const SampleHistory& History() const { return history_; }
  const std::string& StatusPath() const { return statusPath_; }

 private:
  std::string statusPath_;
  StatusSchedule schedule_;
  SampleHistory history_;
  HistoryFile historyFile_;
};

}  // namespace corvane
