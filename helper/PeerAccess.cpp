/*
 * Decides whether a connected peer may be served, from the credentials the kernel reports for its
 * socket. Root and a peer whose own gid is the policy's group are settled at once; a peer with
 * another gid costs a look-up of the groups its user is listed in. A failed look-up refuses the
 * peer.
 */
#include "helper/PeerAccess.h"

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace corvane {
namespace {

// Scratch space for the reentrant group and user database calls; grown on ERANGE.
constexpr std::size_t kDatabaseTextStart = 1024;
constexpr std::size_t kDatabaseTextLimit = 1 << 20;
constexpr int kGroupListStart = 32;

// The groups the user `uid` belongs to, by the user and group databases.
bool GroupsOfUser(uid_t uid, std::vector<gid_t>& groups) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> text(kDatabaseTextStart);
  int status = 0;
  // ERANGE means the text did not fit, so the buffer doubles from 1024 bytes up to 1 MiB; any
  // other status ends the loop. `entry` points into `text`, which must live until getgrouplist has
  // used the name.
  while ((status = getpwuid_r(uid, &entry, text.data(), text.size(), &found)) == ERANGE &&
         text.size() < kDatabaseTextLimit)
    text.resize(text.size() * 2);
  if (status != 0 || found == nullptr) return false;
  int count = kGroupListStart;
  groups.resize(static_cast<std::size_t>(count));
  // For a user in 40 groups the first call fails but sets `count` to 40, and the second runs with
  // room for that many.
  if (getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));  // `count` now holds the number needed
    if (getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) return false;
  }
  groups.resize(static_cast<std::size_t>(count));
  return true;
}

}  // namespace

std::optional<gid_t> LookUpGroup(const std::string& name) {
  group entry{};
  group* found = nullptr;
  std::vector<char> text(kDatabaseTextStart);
  int status = 0;
  while ((status = getgrnam_r(name.c_str(), &entry, text.data(), text.size(), &found)) == ERANGE &&
         text.size() < kDatabaseTextLimit)
    text.resize(text.size() * 2);
  if (status != 0 || found == nullptr) return std::nullopt;
  return entry.gr_gid;
}

std::optional<bool> PeerAllowedAtOnce(const PeerCredentials& peer, const AccessPolicy& policy) {
  if (peer.uid == 0) return true;
  if (!policy.group) return false;
  if (peer.gid == *policy.group) return true;
  return std::nullopt;
}

bool PeerAllowed(const PeerCredentials& peer, const AccessPolicy& policy) {
  // A policy without a group is answered here already, so the dereference below has a value.
  if (const std::optional<bool> known = PeerAllowedAtOnce(peer, policy)) return *known;
  std::vector<gid_t> groups;
  return GroupsOfUser(peer.uid, groups) &&
         std::find(groups.begin(), groups.end(), *policy.group) != groups.end();
}

bool ReadPeerCredentials(int fd, PeerCredentials& peer) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
    return false;
  peer.uid = credentials.uid;
  peer.gid = credentials.gid;
  return true;
}

}  // namespace corvane
