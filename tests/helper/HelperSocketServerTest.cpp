// The helper's socket server in this process: several clients at once, a clean
// stop, and who is let in.

#include <gtest/gtest.h>
#include <pwd.h>

#include <filesystem>
#include <chrono>
#include <functional>
#include <future>
#include <atomic>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "helper/BoardPorts.h"
#include "helper/EveryPort.h"
#include "helper/HelperSocketServer.h"
#include "hw/channel/Clock.h"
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
  HelperSocketServer server(ServeEveryPort(*board), AccessPolicy{::getgid()});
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
  HelperSocketServer server(ServeEveryPort(*board), AccessPolicy{::getgid()});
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
  HelperSocketServer server(ServeEveryPort(*board), AccessPolicy{::getgid()});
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

// The QRS board served on a socket of a folder of its own, and two clients.
struct ServedPair {
  TempFolder folder;
  std::unique_ptr<sim::Board> board = sim::MakeReferenceBoard("QRS");
  HelperSocketServer server{ServeEveryPort(*board), AccessPolicy{::getgid()}};
  std::string error;
  bool started = server.Start(folder / "socket", error);
  int first = ConnectUnixSocket(folder / "socket", error);
  int second = ConnectUnixSocket(folder / "socket", error);
  ~ServedPair() {
    ::close(first);
    ::close(second);
  }
  bool Ready() const { return started && first >= 0 && second >= 0; }
};

TEST(HelperSocketServer, AClientSendingAFrameSlowlyDoesNotHoldTheBoard) {
  ServedPair served;
  ASSERT_TRUE(served.Ready()) << served.error;
  const int slow = served.first, other = served.second;
  const Bytes frame = testing::Frame(0x226048, SmbusDeviceIdRequest());
  ASSERT_EQ(::send(slow, frame.data(), 5, MSG_NOSIGNAL), 5);  // part of the header, then nothing
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(Served(other)) << i;
  const Bytes rest(frame.begin() + 5, frame.end());
  const Bytes reply = Exchange(slow, rest, 28);
  ASSERT_EQ(reply.size(), 28u);
  EXPECT_EQ(reply[0], 1);
  EXPECT_EQ(reply[24], 0xD3);
}

// An indexed request of the QRS board's monitor pair 0x295/0x296 as a frame;
// the reply is 28 bytes: result, length, the buffer.
Bytes MonitorFrame(std::uint32_t code, std::uint8_t reg, std::uint8_t value) {
  return testing::Frame(code, testing::Join({testing::Le32(0x295), testing::Le32(0x296), testing::Le32(reg),
                                             testing::Le32(0), testing::Le32(value)}));
}
bool WriteFan(int fd, std::uint8_t reg, std::uint8_t value) {
  const Bytes reply = Exchange(fd, MonitorFrame(0x226040, reg, value), 28);
  return reply.size() == 28 && reply[0] == 1;
}
int ReadFan(int fd, std::uint8_t reg) {
  const Bytes reply = Exchange(fd, MonitorFrame(0x226024, reg, 0), 28);
  return reply.size() == 28 && reply[0] == 1 ? reply[8 + 12] : -1;
}

TEST(HelperSocketServer, WithTwoClientsOnlyTheFirstSteersAndItsEndPutsTheFansBack) {
  TempFolder folder;
  auto board = sim::MakeReferenceBoard("QRS");
  BoardAccess access = AccessForBoard(SurveyBoard(*board), *board);
  RequestServer requests(*board, access.allowed, {}, access.controlled);
  HelperSocketServer server(requests, AccessPolicy{::getgid()});
  std::string error;
  ASSERT_TRUE(server.Start(folder / "socket", error)) << error;
  const int first = ConnectUnixSocket(folder / "socket", error);
  const int second = ConnectUnixSocket(folder / "socket", error);
  ASSERT_TRUE(first >= 0 && second >= 0) << error;
  ASSERT_EQ(ReadFan(second, 0x15), 0x81);  // as the firmware left it

  EXPECT_TRUE(WriteFan(first, 0x15, 0x10));
  EXPECT_FALSE(WriteFan(second, 0x15, 0x7F));
  EXPECT_EQ(ReadFan(second, 0x15), 0x10);
  ::close(first);  // killed: the connection closes
  int duty = -1;
  for (int attempt = 0; attempt < 2000 && (duty = ReadFan(second, 0x15)) != 0x81; ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(duty, 0x81);
  EXPECT_TRUE(WriteFan(second, 0x15, 0x20)) << "the place is free again";
  ::close(second);
}

// A helper serving QRS with its allow-list and control lease, its clock a
// thousand times faster than real time (10 s of it pass in 10 ms); what it
// logs goes to `report`.
struct FastLeasedHelper {
  explicit FastLeasedHelper(RequestServer::RefusalReport report = {})
      : requests(*board, access.allowed, std::move(report), access.controlled) {
    SetCurrentClock(&fast);
    started = server.Start(folder / "socket", error);
  }
  ~FastLeasedHelper() {
    server.Stop();
    SetCurrentClock(nullptr);
  }
  int Connect() { return ConnectUnixSocket(folder / "socket", error); }

  SteadyClock fast{1000.0};
  TempFolder folder;
  std::unique_ptr<sim::Board> board = sim::MakeReferenceBoard("QRS");
  BoardAccess access = AccessForBoard(SurveyBoard(*board), *board);
  RequestServer requests;
  HelperSocketServer server{requests, AccessPolicy{::getgid()}};
  std::string error;
  bool started = false;
};

// Nobody else speaks, and the holder falls silent: its lease still ends after
// 10 s of the helper's clock, the fans go back, and the other client may steer.
TEST(HelperSocketServer, ASilentHolderLosesTheLeaseWithNoOtherRequestComing) {
  std::promise<void> ended;
  std::atomic<bool> told{false};
  FastLeasedHelper helper([&](const std::string& line) {
    if (line.find("sent nothing for 10 s") != std::string::npos && !told.exchange(true)) ended.set_value();
  });
  ASSERT_TRUE(helper.started) << helper.error;
  const int holder = helper.Connect();
  const int other = helper.Connect();
  ASSERT_TRUE(holder >= 0 && other >= 0) << helper.error;
  ASSERT_TRUE(WriteFan(holder, 0x15, 0x10));
  ASSERT_EQ(ended.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(ReadFan(other, 0x15), 0x81) << "put back as the firmware left it";
  EXPECT_TRUE(WriteFan(other, 0x15, 0x20));
  ::close(holder);
  ::close(other);
}

// A holder that sends and never reads its replies fills the socket: the
// helper's send gives up after 10 s of its clock and closes the connection,
// so the lease ends and the fans go back although nobody else sends anything.
TEST(HelperSocketServer, AHolderThatStopsReadingItsRepliesLosesTheConnectionAndTheLease) {
  FastLeasedHelper helper;
  ASSERT_TRUE(helper.started) << helper.error;
  const int holder = helper.Connect();
  ASSERT_GE(holder, 0) << helper.error;
  ASSERT_TRUE(WriteFan(holder, 0x15, 0x10));
  const Bytes read = MonitorFrame(0x226024, 0x15, 0);
  int refusals = 0;
  for (int sent = 0; sent < 1'000'000 && refusals < 200; ++sent) {
    if (::send(holder, read.data(), read.size(), MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t>(read.size())) {
      refusals = 0;
    } else {
      ++refusals;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Read past the helper, which no longer speaks to anyone.
  sim::Board& board = *helper.board;
  auto pwm = [&board] {
    board.OutByte(0x295, 0x15);
    return board.InByte(0x296);
  };
  int value = -1;
  for (int attempt = 0; attempt < 3000 && (value = pwm()) != 0x81; ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(value, 0x81) << "put back as the firmware left it";
  ::close(holder);
}

// A frame begun must be whole within 10 s (the helper's clock); a connection
// idle between frames may stay as long as it likes.
TEST(HelperSocketServer, AFrameNotWholeWithinTenSecondsClosesItsConnection) {
  VirtualClock clock;
  SetCurrentClock(&clock);
  struct RestoreClock {
    ~RestoreClock() { SetCurrentClock(nullptr); }
  } restoreClock;
  ServedPair served;
  ASSERT_TRUE(served.Ready()) << served.error;
  const int slow = served.first, idle = served.second;
  ASSERT_TRUE(Served(idle));
  const Bytes frame = testing::Frame(0x226048, SmbusDeviceIdRequest());
  // One whole frame and five bytes of the next, in one piece: once the first
  // is answered the helper holds the five.
  const Bytes oneAndABit = testing::Join({frame, Bytes(frame.begin(), frame.begin() + 5)});
  ASSERT_EQ(Exchange(slow, oneAndABit, 28).size(), 28u);
  clock.Advance(std::chrono::milliseconds(9'999));
  const Bytes reply = Exchange(slow, Bytes(frame.begin() + 5, frame.end()), 28);
  ASSERT_EQ(reply.size(), 28u) << "whole in time: served";
  EXPECT_EQ(reply[24], 0xD3);
  ASSERT_EQ(Exchange(slow, oneAndABit, 28).size(), 28u);
  clock.Advance(std::chrono::milliseconds(10'000));
  std::uint8_t byte = 0;
  EXPECT_EQ(::recv(slow, &byte, 1, 0), 0) << "closed by the helper";
  EXPECT_TRUE(Served(idle));
}

// Runs `body` in a child process as the user nobody; its result (0-255) is the
// child's exit code, -1 when it could not become nobody.
int AsNobody(const std::function<int()>& body) {
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) return -1;
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(255);
    ::_exit(body());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

TEST(HelperSocketServer, OneUserGetsFourConnectionsRootIsNotCounted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user 'nobody' here";
  TempFolder folder;
  auto board = sim::MakeReferenceBoard("QRS");
  HelperSocketServer server(ServeEveryPort(*board), AccessPolicy{nobody->pw_gid});
  std::string error;
  ASSERT_TRUE(server.Start(folder / "socket", error)) << error;
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  std::vector<int> roots;
  for (int i = 0; i < 5; ++i) roots.push_back(ConnectUnixSocket(folder / "socket", error));
  // Nobody opens five connections and keeps them; the answer is which were served.
  const int served = AsNobody([&folder] {
    int bits = 0;
    std::string ignored;
    std::vector<int> open;
    for (int i = 0; i < 5; ++i) {
      open.push_back(ConnectUnixSocket(folder / "socket", ignored));
      if (Served(open.back())) bits |= 1 << i;
    }
    return bits;
  });
  EXPECT_EQ(served, 0x0F) << "the first four only";
  for (const int fd : roots) {
    EXPECT_TRUE(Served(fd));
    ::close(fd);
  }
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
  // Only the last case needs the user and group databases: the accept thread
  // answers the others from the credentials alone.
  for (const PeerCase& c : cases)
    EXPECT_EQ(PeerAllowedAtOnce(c.peer, c.policy), &c == &cases.back() ? std::nullopt : std::optional(c.allowed))
        << c.what;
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
