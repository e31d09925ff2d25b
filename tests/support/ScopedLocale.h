#pragma once
// The C library's locale (LC_ALL) switched for a test and put back after it:
// the program's own code runs under the user's locale once Qt has started.

#include <clocale>
#include <string>

namespace corvane::testing {

// The locales the number tests run under: the C locale, and one whose decimal
// separator is a comma and whose group separator is a point. scripts/dev.sh
// generates the second one when it runs as root.
inline constexpr const char* kPointLocale = "C";
inline constexpr const char* kCommaLocale = "de_DE.UTF-8";

class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name) : previous_(std::setlocale(LC_ALL, nullptr)) {
    available_ = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~ScopedLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

  // False when the system lacks the locale (the previous one stays in force).
  bool Available() const { return available_; }

 private:
  std::string previous_;
  bool available_ = false;
};

}  // namespace corvane::testing
