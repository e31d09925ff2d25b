#pragma once
// What the emulated PC's check programs share: an optional leading
// "--socket PATH" and the connection to corvane-helper through it.

#include <string>

namespace corvane::vm {

// The socket named by a leading "--socket PATH" (the helper's default
// otherwise); `at` is left at the first argument after it.
std::string SocketArgument(int argc, char** argv, int& at);
// Connects the driver line to the helper at `socket`; false, with the reason
// printed, when no helper answers there.
bool ConnectHelper(const std::string& socket);

}  // namespace corvane::vm
