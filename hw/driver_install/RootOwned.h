#pragma once
// Whatever is handed to an administrator to install becomes a root service,
// so it must be something only root could have put there: the file and every
// folder above it owned by root and writable by nobody else, no symbolic link
// on the way, and below the packaged prefixes /usr or /opt.

#include <sys/stat.h>

#include <string>

namespace corvane {

// True when `path` (absolute) and every folder from / down to it are owned
// by root and not writable by group or others, none a symbolic link. Each
// step is opened with O_NOFOLLOW and checked with fstat on what was opened.
// With `mayBeMissing`, the checks stop at the first part that does not exist
// yet (what root will create there is root's). `found` gets the file's status
// when it exists. False with the reason in `error`.
bool CheckRootOwned(const std::string& path, bool mayBeMissing, std::string& error, struct stat* found = nullptr);

// True when `path` lies below /usr or /opt, where packages install.
bool InPackagedPrefix(const std::string& path);

// `path` as it lies below `root` ("/" on the machine itself; a scratch folder in tests).
std::string BelowRoot(const std::string& root, const std::string& path);

// The check the program and `corvane-helper --install` both make on the
// helper: `path` (as the machine sees it, below `root`) in a packaged prefix
// and root-owned all the way down.
bool HelperTrustedForInstall(const std::string& root, const std::string& path, std::string& error);

}  // namespace corvane
