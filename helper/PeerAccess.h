#pragma once
// Who may talk to the helper: root, and the members of one group.

#include <sys/types.h>

#include <optional>
#include <string>

namespace corvane {

struct PeerCredentials {
  uid_t uid = 0;
  gid_t gid = 0;
};

struct AccessPolicy {
  // The group whose members are served besides root; none: root only.
  std::optional<gid_t> group;
};

// The id of the group called `name`, or none when there is no such group.
std::optional<gid_t> LookUpGroup(const std::string& name);

// Root always; otherwise a peer whose group is the policy's group, or whose
// user is listed as a member of it in the group database.
bool PeerAllowed(const PeerCredentials& peer, const AccessPolicy& policy);
// The same answer where the credentials alone give it (root, the group's own
// gid, no group at all); none where the user and group databases must be
// asked, which may take long (a directory service) and is left to PeerAllowed.
std::optional<bool> PeerAllowedAtOnce(const PeerCredentials& peer, const AccessPolicy& policy);

// The credentials of the process at the other end of a connected Unix socket.
bool ReadPeerCredentials(int fd, PeerCredentials& peer);

}  // namespace corvane
