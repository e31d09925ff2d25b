#pragma once
// The board's section of the settings file, read afresh at every call.

#include <string>
#include <string_view>

namespace corvane {

class BoardStore {
 public:
  virtual ~BoardStore() = default;
  // The key's integer, or `defaultValue` when absent.
  virtual int ReadBoardInt(std::string_view key, int defaultValue) const = 0;
  // The key's text, empty when absent.
  virtual std::string ReadBoardString(std::string_view key) const = 0;
  virtual void WriteBoardString(std::string_view key, const std::string& value) = 0;
};

}  // namespace corvane
