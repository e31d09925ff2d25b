/*
 * Wraps a C stdio stream whose null pointer means not open; Open and Append both pass failures to
 * Report, which prints only the first.
 */
#include "sim/StateFile.h"

#include <cerrno>
#include <system_error>

namespace corvane::sim {

StateFile::~StateFile() {
  if (file_) std::fclose(file_);
}

bool StateFile::Open(const std::string& path) {
  // Opening again drops the earlier stream; if the new one fails, Append returns false.
  if (file_) std::fclose(file_);
  path_ = path;
  file_ = std::fopen(path.c_str(), "w");
  if (!file_) Report("cannot be created", errno);
  return file_ != nullptr;
}

bool StateFile::Append(std::string_view line) {
  if (!file_) return false;
  // Cleared so that Report cannot name a stale error; zero becomes "write error".
  errno = 0;
  const bool written = std::fwrite(line.data(), 1, line.size(), file_) == line.size() &&
                       std::fputc('\n', file_) != EOF && std::fflush(file_) == 0;
  if (!written) {
    Report("cannot be written", errno);
    std::clearerr(file_);
  }
  return written;
}

void StateFile::Report(const char* what, int error) {
  if (reported_) return;
  reported_ = true;
  const std::string reason = error ? std::error_code(error, std::generic_category()).message() : "write error";
  std::fprintf(stderr, "corvane: simulation state file %s %s: %s\n", path_.c_str(), what, reason.c_str());
}

}  // namespace corvane::sim
