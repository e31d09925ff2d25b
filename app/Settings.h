#pragma once
// The settings store: one INI file, "Corvane.ini" in the current directory,
// read afresh at every call (no cache) and written through at once.
//
// A write rewrites the whole file atomically: the new text goes to a temporary
// file beside it ("<file>.tmp-<pid>-<n>"), is flushed to disk and renamed over
// the old one, which keeps its permission bits (and, where allowed, its owner).
// Writes from several threads are serialised; reads need no lock because the
// file is only ever replaced whole. The file's format is described in IniFile.h.

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "hw/channel/BoardSettings.h"

namespace corvane {

// The file every read and write goes to, resolved again at each call. A
// relative path follows the current directory. An empty path restores the
// default "Corvane.ini".
void SetSettingsFilePath(std::string path);
std::string SettingsFilePath();

// The key's integer (ParseIniInt: optional sign, leading decimal digits, 0 when
// there are none); `defaultValue` when the file, section or key is missing or
// the value is empty.
int ReadIniInt(std::string_view section, std::string_view key, int defaultValue);
// The key's value, cut to its first 255 bytes; empty when absent.
std::string ReadIniString(std::string_view section, std::string_view key);
// Sets the key, creating the file and the section as needed. False, with the
// file left as it was, when the entry could change the file's structure (see
// IsWritableIniEntry) or the file cannot be replaced.
bool WriteIniString(std::string_view section, std::string_view key, std::string_view value);

// The longest text ReadIniString returns.
inline constexpr std::size_t kMaxIniStringLength = 255;

// The steps of a write that touch the disk, for fault injection in tests.
enum class SettingsWriteStep { kCreateTemp, kWriteTemp, kSyncTemp, kRename };
// Called before each step of every write; answering false makes that step fail
// as the system would (full disk, read-only folder). Empty: no faults.
using SettingsWriteFault = std::function<bool(SettingsWriteStep)>;
void SetSettingsWriteFault(SettingsWriteFault fault);

// One section of the settings file as the device classes see it: the board's
// own section, named by its model code (possibly empty).
class IniBoardSettings final : public BoardSettings {
 public:
  explicit IniBoardSettings(std::string section) : section_(std::move(section)) {}
  int ReadInt(std::string_view key, int defaultValue) const override;
  std::string ReadString(std::string_view key) const override;

 private:
  std::string section_;
};

}  // namespace corvane
