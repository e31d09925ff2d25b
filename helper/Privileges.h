#pragma once
// Once the helper holds its files and its socket it needs no privilege: it
// drops every capability (plain system calls, no library), the bounding set
// where it may, and, when told, becomes an unprivileged user.

#include <string>

namespace corvane {

// Becomes `user` first when not empty (its own group, no others). Then clears
// the bounding set as far as allowed, the ambient, inheritable, permitted and
// effective sets, and sets no_new_privs so no program it could run regains
// any. Call before the process starts threads: capabilities are per thread.
// False with a message when a step fails or a capability is left.
bool DropPrivileges(const std::string& user, std::string& error);

}  // namespace corvane
