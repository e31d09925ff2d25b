#pragma once
// "Start at login": the user's XDG autostart entry for the program,
// <config home>/autostart/corvane.desktop. The session starts the program
// there as the desktop menu does; the program itself then comes up hidden in
// the tray when its settings say "Hidden" is 1.

#include <string>

namespace corvane {

// The command line both the desktop menu's entry and the autostart entry run.
inline constexpr const char* kDesktopExec = "corvane --user-config";

class AutostartEntry {
 public:
  // `configHome` as UserConfigHome() gives it; empty: no entry can be kept.
  explicit AutostartEntry(const std::string& configHome);

  const std::string& Path() const { return path_; }
  // The entry is there and not switched off (Hidden=true, or
  // X-GNOME-Autostart-enabled=false, which session settings write).
  bool Enabled() const;
  // Writes the entry (making the folder as needed) or removes it; answers
  // whether the entry is enabled afterwards, so a failure shows as it is.
  bool Set(bool enabled) const;

  // What the entry holds.
  static std::string Text();

 private:
  std::string path_;
};

}  // namespace corvane
