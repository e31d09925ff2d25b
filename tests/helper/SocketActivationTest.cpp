// corvane-helper started the way a service manager starts it on the first
// connection: the listening socket already open as descriptor 3, announced by
// LISTEN_FDS and LISTEN_PID.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "hw/channel/SocketTransport.h"
#include "tests/helper/HelperTestSupport.h"
#include "tests/support/FileText.h"

extern char** environ;

namespace corvane {
namespace {

using testing::Bytes;
using testing::Exchange;
using testing::Frame;
using testing::TempFolder;
using Clock = std::chrono::steady_clock;

constexpr auto kDeadline = std::chrono::seconds(60);
constexpr auto kPollPause = std::chrono::milliseconds(5);
constexpr int kFirstPassedFd = 3;

// A read of port 0x2F (0xFF outside the Super I/O configuration mode) and its reply.
const Bytes kPortRead2F = Frame(0x22604C, {0x2F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
const Bytes kPortRead2FReply = {1, 0, 0, 0, 12, 0, 0, 0, 0x2F, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0};

using testing::ReadFile;

int ListeningSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Writes `value` in decimal at `out` (room for 16 characters); async-signal-safe.
void PutDecimal(char* out, long value) {
  char digits[16];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && count < 15);
  while (count > 0) *out++ = digits[--count];
  *out = '\0';
}

// Starts the helper with `passed` as its descriptor 3, announced to it alone.
// Everything the child needs is prepared before the fork.
pid_t StartActivated(int passed, const std::vector<std::string>& args, const std::string& errorFile) {
  std::vector<std::string> argv = {CORVANE_HELPER_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argPointers;
  for (std::string& arg : argv) argPointers.push_back(arg.data());
  argPointers.push_back(nullptr);
  std::string listenFds = "LISTEN_FDS=1";
  std::string listenPid(32, '\0');
  std::memcpy(listenPid.data(), "LISTEN_PID=", 11);
  std::vector<char*> envPointers;
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (std::strncmp(*entry, "LISTEN_", 7) != 0) envPointers.push_back(*entry);
  envPointers.push_back(listenFds.data());
  envPointers.push_back(listenPid.data());
  envPointers.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    PutDecimal(listenPid.data() + 11, ::getpid());
    const int errorFd = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (errorFd < 0 || ::dup2(errorFd, STDERR_FILENO) < 0) ::_exit(127);
    // dup2 onto itself would keep the close-on-exec flag.
    if (passed == kFirstPassedFd ? ::fcntl(passed, F_SETFD, 0) != 0 : ::dup2(passed, kFirstPassedFd) < 0) ::_exit(127);
    ::execve(argPointers[0], argPointers.data(), envPointers.data());
    ::_exit(127);
  }
  return child;
}

// The exit code, or -1 when the child died of a signal or outlived the deadline.
int WaitForExit(pid_t child) {
  int status = 0;
  for (const auto end = Clock::now() + kDeadline; Clock::now() < end; std::this_thread::sleep_for(kPollPause))
    if (::waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return -1;
}

std::string PrimaryGroupName() {
  const group* own = ::getgrgid(::getgid());
  return own != nullptr ? own->gr_name : std::to_string(::getgid());
}

TEST(SocketActivation, ServesOnThePassedSocketAndLeavesItsFileToTheServiceManager) {
  TempFolder folder;
  const std::string socket = folder / "HV_I2cIo";
  const int listening = ListeningSocket(socket);
  ASSERT_GE(listening, 0);
  // A --socket path is ignored when a socket is passed: nothing is made there.
  const std::string unused = folder / "unused/HV_I2cIo";
  const pid_t helper = StartActivated(listening, {"--simulate", "QRS", "--socket", unused, "--group",
                                                  PrimaryGroupName()}, folder / "stderr");
  ASSERT_GT(helper, 0);
  // Only the helper holds the socket now: were it to end, a connection would be refused.
  ::close(listening);
  // The connection waits in the passed socket's queue until the helper takes it.
  std::string error;
  const int fd = ConnectUnixSocket(socket, error);
  ASSERT_GE(fd, 0) << error;
  EXPECT_EQ(Exchange(fd, kPortRead2F, 20), kPortRead2FReply) << ReadFile(folder / "stderr");
  ::close(fd);
  ::kill(helper, SIGTERM);
  EXPECT_EQ(WaitForExit(helper), 0) << ReadFile(folder / "stderr");
  EXPECT_TRUE(std::filesystem::exists(socket));
  EXPECT_FALSE(std::filesystem::exists(folder / "unused"));
}

// Started for a connection, the helper ends once no client has been
// connected for 10 s of its clock (here 1000 times faster), letting go of
// everything it holds; the service manager keeps the socket and starts it
// again for the next connection.
TEST(SocketActivation, EndsOnceNoClientHasBeenConnectedForAWhile) {
  TempFolder folder;
  const std::string socket = folder / "HV_I2cIo";
  const int listening = ListeningSocket(socket);
  ASSERT_GE(listening, 0);
  std::string error;
  const int fd = ConnectUnixSocket(socket, error);  // waits in the queue for the helper
  ASSERT_GE(fd, 0) << error;
  const pid_t helper = StartActivated(listening, {"--simulate", "QRS", "--speed", "1000", "--group",
                                                  PrimaryGroupName()}, folder / "stderr");
  ASSERT_GT(helper, 0);
  EXPECT_EQ(Exchange(fd, kPortRead2F, 20), kPortRead2FReply) << ReadFile(folder / "stderr");
  ::close(fd);
  EXPECT_EQ(WaitForExit(helper), 0) << ReadFile(folder / "stderr");
  EXPECT_NE(ReadFile(folder / "stderr").find("no client for 10 s: ending; the service manager starts the helper "
                                              "again for the next connection"),
            std::string::npos) << ReadFile(folder / "stderr");
  const int next = ConnectUnixSocket(socket, error);
  EXPECT_GE(next, 0) << error;
  ::close(next);
  ::close(listening);
}

TEST(SocketActivation, APassedDescriptorThatIsNoListeningUnixSocketEndsTheHelper) {
  TempFolder folder;
  std::ofstream(folder / "plain") << "not a socket";
  const int plain = ::open((folder / "plain").c_str(), O_RDONLY | O_CLOEXEC);
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  for (const int passed : {plain, pair[0]}) {
    const pid_t helper = StartActivated(passed, {"--simulate", "QRS", "--socket", folder / "own"}, folder / "stderr");
    ASSERT_GT(helper, 0);
    EXPECT_EQ(WaitForExit(helper), 1);
    EXPECT_NE(ReadFile(folder / "stderr").find("the passed descriptor is not a listening Unix stream socket"),
              std::string::npos) << ReadFile(folder / "stderr");
    EXPECT_FALSE(std::filesystem::exists(folder / "own"));
  }
  ::close(plain);
  ::close(pair[0]);
  ::close(pair[1]);
}

}  // namespace
}  // namespace corvane
