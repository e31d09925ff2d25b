#pragma once
// A text file that receives one line at a time, each flushed at once so a
// reader sees it while the writer runs. A failure is reported once on stderr
// and never stops the writer.

#include <cstdio>
#include <string>
#include <string_view>

namespace corvane::sim {

class StateFile {
 public:
  StateFile() = default;
  ~StateFile();
  StateFile(const StateFile&) = delete;
  StateFile& operator=(const StateFile&) = delete;

  // Starts the file afresh; false (and reported) when it cannot be created.
  bool Open(const std::string& path);
  bool IsOpen() const { return file_ != nullptr; }
  // Appends `line` and a newline; false (reported the first time) when it could not be written.
  bool Append(std::string_view line);

 private:
  void Report(const char* what, int error);

  std::string path_;
  std::FILE* file_ = nullptr;
  bool reported_ = false;
};

}  // namespace corvane::sim
