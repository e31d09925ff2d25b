// The helper's socket server in this process: several clients at once, a clean
// stop, and who is let in.

#include <gtest/gtest.h>
#include <pwd.h>

#include <filesystem>
#include <chrono>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

#include "helper/HelperSocketServer.h"
#include "helper/PeerAccess.h"
#include "hw/channel/DriverProtocol.h"
#include "hw/channel/SocketTransport.h"
#include "sim/ReferenceBoards.h"
#include "tests/helper/HelperTestSupport.h"

namespace corvane {
namespace {

using testing::Bytes;
using testing::Exchange;
using testing::TempFolder;

// PCI read of 0:31.3 register 2: the QRS board's SMBus function, device 0x24D3.
Bytes SmbusDeviceIdRequest() { return {0, 0, 0, 0, 31, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}; }
// Copy of the three bytes at 0xFE0C1: the board's model code.
Bytes ModelCodeRequest() { return {0xC1, 0xE0, 0x0F, 0x00, 3, 0, 0, 0, 0}; }

TEST(HelperSocketServer, ServesSeveralClientsAtOnce) {
  TempFolder folder;
  auto board = sim::MakeReferenceBoard("QRS");
  HelperSocketServer server(*board, AccessPolicy{::getgid()});
  std::string error;
  ASSERT_TRUE(server.Start(folder / "socket", error)) << error;

  constexpr int kClients = 4, kRounds = 100;
  std::vector<int> good(kClients, 0);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      std::string ignored;
      auto transport = SocketTransport::Connect(folder / "socket", ignored);
      if (!transport) return;
      for (int round = 0; round < kRounds; ++round) {
        Bytes pci = SmbusDeviceIdRequest(), copy = ModelCodeRequest();
        if (transport->DeviceIoControl(0x226048, pci) && pci[16] == 0xD3 && pci[17] == 0x24 &&
            transport->DeviceIoControl(0x226044, copy) && copy[6] == 'Q' && copy[7] == 'R' && copy[8] == 'S')
          ++good[c];
      }
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(good, std::vector<int>(kClients, kRounds));
}

TEST(HelperSocketServer, StopClosesOpenConnectionsAndRemovesItsSocket) {
  TempFolder folder;
  auto board = sim::MakeReferenceBoard("QRS");
  HelperSocketServer server(*board, AccessPolicy{::getgid()});
  std::string error;
  ASSERT_TRUE(server.Start(folder / "socket", error)) << error;
  auto transport = SocketTransport::Connect(folder / "socket", error);
  ASSERT_NE(transport, nullptr) << error;
  Bytes pci = SmbusDeviceIdRequest();
  ASSERT_TRUE(transport->DeviceIoControl(0x226048, pci));

  server.Stop();  // with the client still connected and idle

  EXPECT_FALSE(std::filesystem::exists(folder / "socket"));
  EXPECT_FALSE(transport->DeviceIoControl(0x226048, pci));
}

bool Served(int fd) {
  const Bytes reply = Exchange(fd, testing::Frame(0x226048, SmbusDeviceIdRequest()), 28);
  return reply.size() == 28 && reply[0] == 1 && reply[24] == 0xD3;
}

TEST(HelperSocketServer, SixteenConnectionsAreServedTheSeventeenthIsClosedAtOnce) {
  TempFolder folder;
  auto board = sim::MakeReferenceBoard("QRS");
  HelperSocketServer server(*board, AccessPolicy{::getgid()});
  std::string error;
  ASSERT_TRUE(server.Start(folder / "socket", error)) << error;
  std::vector<int> open;
  for (int i = 0; i < 16; ++i) {
    open.push_back(ConnectUnixSocket(folder / "socket", error));
    ASSERT_TRUE(Served(open.back())) << i;
  }
  const int extra = ConnectUnixSocket(folder / "socket", error);
  ASSERT_GE(extra, 0) << error;
  EXPECT_FALSE(Served(extra));
  ::close(extra);
  for (const int fd : open) EXPECT_TRUE(Served(fd));
  // One leaves: a newcomer is served once its place is free.
  ::close(open.back());
  open.pop_back();
  bool newcomerServed = false;
  for (int attempt = 0; attempt < 2000 && !newcomerServed; ++attempt) {
    const int fd = ConnectUnixSocket(folder / "socket", error);
    newcomerServed = Served(fd);
    ::close(fd);
    if (!newcomerServed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(newcomerServed);
  for (const int fd : open) ::close(fd);
}

TEST(HelperSocketServer, AClientSendingAFrameSlowlyDoesNotHoldTheBoard) {
  TempFolder folder;
  auto board = sim::MakeReferenceBoard("QRS");
  HelperSocketServer server(*board, AccessPolicy{::getgid()});
  std::string error;
  ASSERT_TRUE(server.Start(folder / "socket", error)) << error;
  const int slow = ConnectUnixSocket(folder / "socket", error);
  const int other = ConnectUnixSocket(folder / "socket", error);
  ASSERT_TRUE(slow >= 0 && other >= 0) << error;
  const Bytes frame = testing::Frame(0x226048, SmbusDeviceIdRequest());
  ASSERT_EQ(::send(slow, frame.data(), 5, MSG_NOSIGNAL), 5);  // part of the header, then nothing
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(Served(other)) << i;
  const Bytes rest(frame.begin() + 5, frame.end());
  const Bytes reply = Exchange(slow, rest, 28);
  ASSERT_EQ(reply.size(), 28u);
  EXPECT_EQ(reply[0], 1);
  EXPECT_EQ(reply[24], 0xD3);
  ::close(slow);
  ::close(other);
}

struct PeerCase {
  const char* what;
  PeerCredentials peer;
  AccessPolicy policy;
  bool allowed;
};

TEST(HelperAccess, RootAndTheGroupAreServedOthersNot) {
  const std::vector<PeerCase> cases = {
      {"root, group known", {0, 0}, {100}, true},
      {"root, no group", {0, 4242}, {}, true},
      {"other user, no group", {65534, 65534}, {}, false},
      {"other user running with the group", {4242, 100}, {100}, true},
      {"other user outside the group", {4242, 4243}, {100}, false},
  };
  for (const PeerCase& c : cases) EXPECT_EQ(PeerAllowed(c.peer, c.policy), c.allowed) << c.what;
}

TEST(HelperAccess, MembershipComesFromTheGroupDatabase) {
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user 'nobody' here";
  // The peer runs with some other group; its user's groups still include its own.
  const PeerCredentials peer{nobody->pw_uid, 4242};
  EXPECT_TRUE(PeerAllowed(peer, AccessPolicy{nobody->pw_gid}));
  EXPECT_FALSE(PeerAllowed(peer, AccessPolicy{4243}));
}

}  // namespace
}  // namespace corvane
