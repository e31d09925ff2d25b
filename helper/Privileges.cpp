/*
 * Gives up the process's privileges for good, in an order where each step still has the capability
 * it needs: the bounding set first, then the user change, and last the capability sets. It then
 * reads the sets back and fails if one bit is left.
 */
#include "helper/Privileges.h"

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane {
namespace {

std::string Failed(const std::string& what) { return what + ": " + std::strerror(errno); }

bool BecomeUser(const std::string& name, std::string& error) {
  const passwd* user = ::getpwnam(name.c_str());
  if (user == nullptr) {
    error = "no user '" + name + "'";
    return false;
  }
  // The groups go first, because once setuid has left root the right to change them is gone.
  if (::setgroups(0, nullptr) != 0 || ::setgid(user->pw_gid) != 0 || ::setuid(user->pw_uid) != 0) {
    error = Failed("cannot become the user '" + name + "'");
    return false;
  }
  return true;
}

// Without CAP_SETPCAP the bounding set stays; the empty permitted set and
// no_new_privs still keep every capability out of reach.
void DropBoundingSet() {
  // The loop needs no highest capability number: the read fails at the first one the kernel does
  // not know.
  for (int cap = 0; ::prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap) ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
}

}  // namespace

bool DropPrivileges(const std::string& user, std::string& error) {
  DropBoundingSet();
  ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  if (!user.empty() && !BecomeUser(user, error)) return false;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  // Version 3 splits 64 capability bits over two 32-bit entries, and zeroed entries clear them
  // all.
  __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capset, &header, sets) != 0) {
    error = Failed("cannot drop the capabilities");
    return false;
  }
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    error = Failed("cannot set no_new_privs");
    return false;
  }
  if (::syscall(SYS_capget, &header, sets) != 0) {
    error = Failed("cannot read the capabilities back");
    return false;
  }
  for (const auto& set : sets) {
    if (set.effective != 0 || set.permitted != 0 || set.inheritable != 0) {
      error = "capabilities are left after dropping them";
      return false;
    }
  }
  return true;
}

}  // namespace corvane
