#pragma once
// The user's config folder, where a start from the desktop keeps its settings
// ("corvane/Corvane.ini") and where "Start at login" puts its autostart entry.

#include <string>

namespace corvane {

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config (the home
// folder from the user database when HOME is unset or relative); empty when
// no home folder is known.
std::string UserConfigHome();

// The sample settings installed with the program: beside the running program
// (<bin>/../share/corvane/Corvane.ini, which also holds in the build tree),
// else in the data folder of the prefix it was built for.
std::string InstalledSampleSettings();

struct UserSettingsFile {
  std::string path;  // the settings file to use; empty when there is no config folder
  std::string note;  // what went wrong on the way, for stderr; empty when nothing did
};

// <configHome>/corvane/Corvane.ini. On first use the folder is made (mode
// 0700) and the file copied from `samplePath`; a file already there is never
// touched. When the folder or the copy cannot be made the path is still
// given: the program then runs on the settings' defaults, and its first
// write creates the file if it can.
UserSettingsFile PrepareUserSettings(const std::string& configHome, const std::string& samplePath);

}  // namespace corvane
