// corvane-helper as a process: the board through its socket, garbage on the
// wire, peers it turns away, a socket path already taken, and a clean end.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "hw/channel/Channel.h"
#include "hw/channel/IOInterface.h"
#include "hw/channel/KernelSmbus.h"
#include "hw/channel/SocketTransport.h"
#include "hw/kernel/AttributeWrites.h"
#include "hw/clockgen/ICSClockGen.h"
#include "hw/monitor/ITEHwMonitorIo.h"
#include "sim/kernel/KernelSmbus.h"
#include "tests/helper/HelperTestSupport.h"
#include "tests/support/FileText.h"
#include "tests/support/NoSettings.h"

// Declared outside the namespaces because it names the C library's variable. posix_spawn gets it
// so that the helper inherits the test's environment.
extern char** environ;

namespace corvane {
namespace {

using testing::Bytes;
using testing::Frame;
using testing::Join;
using testing::TempFolder;
using Clock = std::chrono::steady_clock;

// Generous: sanitizer builds start slowly on a busy machine.
constexpr auto kDeadline = std::chrono::seconds(60);
constexpr auto kPollPause = std::chrono::milliseconds(5);
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// A port read of the Super I/O configuration data port 0x2F, which reads 0xFF
// outside configuration mode.
const Bytes kPortRead2F = {0x2F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// Result 1, length 12, then the request's buffer with the value 0xFF in the word at buffer offset
// 4.
const Bytes kPortRead2FReply = {1, 0, 0, 0, 12, 0, 0, 0, 0x2F, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0};

// Falls back to the decimal group id when the group database has no entry for it, as can happen in
// a container.
std::string PrimaryGroupName() {
  const group* own = ::getgrgid(::getgid());
  return own != nullptr ? own->gr_name : std::to_string(::getgid());
}

using testing::ReadFile;

// One run of corvane-helper; killed at the end of the test if still running.
class HelperProcess {
 public:
  // The pointers refer into the strings of argv, so argv must be complete before they are
  // collected, and the list must end in a null pointer. Standard error goes to a file that is
  // truncated on each start: two helpers whose output matters at the same time need different
  // files.
  HelperProcess(const std::vector<std::string>& args, const std::string& errorFile) {
    std::vector<std::string> argv = {CORVANE_HELPER_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The first argument is used as a path as it stands, without a search of PATH. On failure pid_
    // becomes -1, which Started() reports and the destructor checks.
    if (posix_spawn(&pid_, pointers[0], &actions, nullptr, pointers.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  // A helper already reaped must not be signalled, since the system may have given its process id
  // to another process. An id of -1 must not reach kill() either, because there it means every
  // process the caller may signal.
  ~HelperProcess() {
    if (pid_ <= 0 || exited_) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // One object owns one child process; a copy would kill and reap it a second time.
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  // Polls until the socket accepts a connection; false when the helper ended
  // first or the deadline passed.
  bool WaitUntilServing(const std::string& socket) {
    // Asking Ended() on every round makes a helper that fails at start-up end the wait at once
    // instead of using up the whole deadline.
    for (const auto end = Clock::now() + kDeadline; Clock::now() < end && !Ended();) {
      std::string ignored;
      // The probe connection is closed without sending a byte, so the helper sees one empty
      // connection for each successful wait.
      const int fd = ConnectUnixSocket(socket, ignored);
      if (fd >= 0) {
        ::close(fd);
        return true;
      }
      std::this_thread::sleep_for(kPollPause);
    }
    return false;
  }

  // The exit code once the helper has ended; -1 when it died of a signal or
  // is still running at the deadline.
  int WaitForExit() {
    for (const auto end = Clock::now() + kDeadline; Clock::now() < end;) {
      // Death by a signal gives -1 and not a code, so a test that expects 0 after SIGTERM also
      // proves that the helper handled the signal instead of dying of it.
      if (Ended()) return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
      std::this_thread::sleep_for(kPollPause);
    }
    return -1;
  }

  void Signal(int signal) { ::kill(pid_, signal); }
  pid_t Pid() const { return pid_; }
  bool Started() const { return pid_ > 0; }

 private:
  // waitpid with WNOHANG returns 0 while the child runs and its id once it has ended. That second
  // answer comes only once, because the call also reaps the child, so exited_ remembers it for
  // later calls.
  bool Ended() {
    if (!exited_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
    return exited_;
  }

  pid_t pid_ = -1;
  bool exited_ = false;
  // The raw wait status, meaningful only once exited_ is true; it has to be taken apart with
  // WIFEXITED and WEXITSTATUS.
  int status_ = 0;
};

// Sends `request` and reads `replySize` bytes back; fewer when the helper closes.
Bytes Exchange(int fd, const Bytes& request, std::size_t replySize) {
  // MSG_NOSIGNAL turns a connection the helper has already closed into a failed send; without it
  // SIGPIPE would end the test program. A partial send counts as failure and gives an empty reply.
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return {};
  Bytes reply(replySize);
  std::size_t got = 0;
  // A stream socket may deliver one reply in several pieces, so reading goes on until the wanted
  // size is there. Zero from recv means the helper closed, a negative value an error, and both end
  // the loop.
  while (got < replySize) {
    const ssize_t n = ::recv(fd, reply.data() + got, replySize - got, 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Cutting the buffer to what arrived lets a test compare with Bytes{} to show that the helper
  // closed without answering.
  reply.resize(got);
  return reply;
}

// Points the process-wide channel at the helper's socket for one test.
class ChannelThroughSocket {
 public:
  // The channel is a set of globals, so two of these must not be alive at once in a process. Host
  // and base address are cleared first, so that values seen later come from a detection made over
  // this socket and not from an earlier test.
  explicit ChannelThroughSocket(const std::string& socket) {
    std::string error;
    IsNtPlatform = true;
    DriverHandle = SocketTransport::Connect(socket, error);
    SmbusHostChipset = 0;
    SmbusBaseAddress = 0;
  }
  // Resetting the handle drops the connection, which the helper can act on: the fan and kernel
  // attribute tests rely on what follows the end of a client's connection.
  ~ChannelThroughSocket() {
    DriverHandle.reset();
    SmbusHostChipset = 0;
    SmbusBaseAddress = 0;
  }
  bool Open() const { return DriverHandle != nullptr; }
};

class HelperDaemon : public ::testing::Test {
 protected:
  std::string Socket() const { return folder_ / "run/HV_I2cIo"; }
  std::string ErrorFile(int run = 0) const { return folder_ / ("stderr" + std::to_string(run)); }
  std::vector<std::string> SimulatedArgs() const {
    return {"--simulate", "QRS", "--socket", Socket(), "--group", PrimaryGroupName()};
  }
  std::unique_ptr<HelperProcess> StartServing(const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = SimulatedArgs();
    args.insert(args.end(), more.begin(), more.end());
    auto helper = std::make_unique<HelperProcess>(args, ErrorFile());
    if (!helper->Started() || !helper->WaitUntilServing(Socket())) return nullptr;
    return helper;
  }
  // QRS with its SMBus function shown owned by i2c-i801, its adapter i2c-2.
  std::unique_ptr<HelperProcess> StartWithKernelOwnedSmbus() {
    if (!sim::PresentKernelSmbus(kernelSmbus_, {smbus_host::kIntelIch5, 0x0500, 31, 3})) return nullptr;
    return StartServing({"--sysfs-root", kernelSmbus_.sysfsRoot, "--device-root", kernelSmbus_.deviceRoot});
  }

  TempFolder folder_;
  const sim::KernelSmbusLayout kernelSmbus_{folder_ / "sys", folder_ / "dev", 2};
};

TEST_F(HelperDaemon, ServesTheBoardThroughItsSocket) {
  auto helper = StartServing();
  ASSERT_NE(helper, nullptr) << ReadFile(ErrorFile());
  struct stat status {};
  ASSERT_EQ(::stat(Socket().c_str(), &status), 0);
  // Read and write for owner and group, nothing for others: connecting to a Unix socket needs
  // write permission on its file.
  EXPECT_EQ(status.st_mode & 0777, 0660u);
  EXPECT_EQ(status.st_gid, ::getgid());

  ChannelThroughSocket channel(Socket());
  ASSERT_TRUE(channel.Open());
  IOInterface io;
  char bios[200] = {};
  ASSERT_TRUE(io.GetBiosModel(0xFE0C1, bios, sizeof bios));
  EXPECT_STREQ(bios, "QRS-2003 Corvane reference board");
  ASSERT_TRUE(io.DetectSmbusHost());
  EXPECT_EQ(SmbusHostChipset, 103);
  EXPECT_EQ(SmbusBaseAddress, 0x0500);
  // Sixteen bytes from 0xBFFF8 end at 0xC0007 and so cross 0xC0000; from 0xFFFF8 they run past
  // 0xFFFFF. A check of the start address alone would let the second one through.
  for (const std::uint32_t outside : {0xBFFF8u, 0xFFFF8u, 0x1000u}) {  // across each end, and RAM
    // Filled beforehand to show that a refused read leaves the caller's buffer as it was.
    char bytes[16] = "untouched";
    EXPECT_FALSE(io.GetBiosModel(outside, bytes, sizeof bytes)) << std::hex << outside;
    EXPECT_STREQ(bytes, "untouched");
  }
}

TEST_F(HelperDaemon, GarbageFramesCostOnlyTheirOwnConnection) {
  auto helper = StartServing();
  ASSERT_NE(helper, nullptr) << ReadFile(ErrorFile());
  std::string error;
  const int fd = ConnectUnixSocket(Socket(), error);
  ASSERT_GE(fd, 0) << error;
  // Refused, answered with the request's own bytes; the connection stays.
  EXPECT_EQ(Exchange(fd, Frame(0x226028, {1, 2, 3, 4}), 12), (Bytes{0, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4}));
  EXPECT_EQ(Exchange(fd, Frame(0x22604C, Bytes(13, 0x11)), 21), Join({{0, 0, 0, 0, 13, 0, 0, 0}, Bytes(13, 0x11)}));
  // A valid read after two refusals on the same connection shows that the helper consumed exactly
  // those frames and is still aligned with the stream.
  EXPECT_EQ(Exchange(fd, Frame(0x22604C, kPortRead2F), 20), kPortRead2FReply);
  // 65,542 bytes announced: cannot be a request, the connection is closed unanswered.
  EXPECT_EQ(Exchange(fd, {0x44, 0x60, 0x22, 0x00, 0x06, 0x00, 0x01, 0x00}, 8), Bytes{});
  ::close(fd);

  // A new connection gets normal service, so the close above cost one peer its connection and not
  // the helper its life.
  const int next = ConnectUnixSocket(Socket(), error);
  ASSERT_GE(next, 0) << error;
  EXPECT_EQ(Exchange(next, Frame(0x22604C, kPortRead2F), 20), kPortRead2FReply);
  ::close(next);
}

// What a forked peer saw: its exit code.
enum PeerOutcome { kClosedUnserved = 0, kServed = 1, kCouldNotDropPrivileges = 10, kCouldNotConnect = 11, kOther = 12 };

// Forks a child that becomes `uid`:`gid` with no other groups, connects and
// sends one port read. Only system calls run in the child.
int PeerOutcomeAs(uid_t uid, gid_t gid, const std::string& socket) {
  // Address and request are built before the fork, so the child has no memory to allocate. The
  // zeroed structure supplies the terminator that strncpy leaves out when the path fills the space
  // it is given.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
  const Bytes request = Frame(0x22604C, kPortRead2F);
  const pid_t child = ::fork();
  if (child == 0) {
    // The order matters: clearing the groups and changing the group both need root, which setuid
    // gives away, so setuid comes last. Without setgroups the child would keep root's
    // supplementary groups and might pass a group check through them. _exit skips the exit
    // handlers and stream flushing inherited from the test program.
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(kCouldNotDropPrivileges);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      ::_exit(kCouldNotConnect);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::uint8_t reply[20];
    // MSG_WAITALL waits for the full 20 bytes unless the helper closes. A reset connection returns
    // -1 and counts as closed, like an orderly end.
    const ssize_t got = ::recv(fd, reply, sizeof reply, MSG_WAITALL);
    if (got <= 0) ::_exit(kClosedUnserved);
    ::_exit(got == 20 && reply[0] == 1 ? kServed : kOther);
  }
  int status = 0;
  // The result -1 is no PeerOutcome, so a failed fork or a child killed by a signal cannot pass
  // for an expected answer.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(HelperDaemon, PeersOutsideTheGroupAreClosedUnserved) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  auto helper = StartServing();
  ASSERT_NE(helper, nullptr) << ReadFile(ErrorFile());
  // Open the file system's gate wide, so only the helper's own peer check decides.
  ASSERT_EQ(::chmod(folder_.path().c_str(), 0711), 0);
  // Execute permission on a folder is enough to pass through it to a known name; together with the
  // socket's 0666 it lets any user connect.
  ASSERT_EQ(::chmod((folder_ / "run").c_str(), 0711), 0);
  ASSERT_EQ(::chmod(Socket().c_str(), 0666), 0);
  struct PeerCase {
    const char* what;
    gid_t gid;
    int outcome;
  };
  // Both peers run as the same user and differ only in their group, so a different outcome can
  // only come from the helper's group check.
  const std::vector<PeerCase> cases = {
      {"nobody in its own group", kNoGroup, kClosedUnserved},
      {"nobody running with the helper's group", ::getgid(), kServed},
  };
  for (const PeerCase& c : cases) EXPECT_EQ(PeerOutcomeAs(kNobody, c.gid, Socket()), c.outcome) << c.what;
}

TEST_F(HelperDaemon, EndsCleanlyOnTermAndInterruptRemovingItsSocket) {
  // Both rounds use the same socket path, so the second round also shows that a helper can start
  // again after a clean end.
  for (const int signal : {SIGTERM, SIGINT}) {
    auto helper = StartServing();
    ASSERT_NE(helper, nullptr) << ReadFile(ErrorFile());
    helper->Signal(signal);
    EXPECT_EQ(helper->WaitForExit(), 0) << strsignal(signal) << ": " << ReadFile(ErrorFile());
    EXPECT_FALSE(std::filesystem::exists(Socket())) << strsignal(signal);
  }
}

TEST_F(HelperDaemon, ASecondHelperOnALiveSocketRefusesToStart) {
  auto first = StartServing();
  ASSERT_NE(first, nullptr) << ReadFile(ErrorFile());
  // The second helper gets its own error file, because opening the first one's again would
  // truncate it.
  HelperProcess second(SimulatedArgs(), ErrorFile(1));
  EXPECT_EQ(second.WaitForExit(), 1);
  EXPECT_NE(ReadFile(ErrorFile(1)).find("already in use"), std::string::npos) << ReadFile(ErrorFile(1));
  std::string error;
  // The first helper must still answer at the path: the refused one may neither remove the socket
  // nor put its own in its place.
  const int fd = ConnectUnixSocket(Socket(), error);
  ASSERT_GE(fd, 0) << error;
  EXPECT_EQ(Exchange(fd, Frame(0x22604C, kPortRead2F), 20), kPortRead2FReply);
  ::close(fd);
}

TEST_F(HelperDaemon, AStaleSocketIsReplaced) {
  std::filesystem::create_directories(folder_ / "run");
  {  // a socket file nobody listens on, as a crashed helper leaves behind
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, Socket().c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // bind creates the socket file and close leaves it behind. With nobody listening, a connection
    // to it is refused, which sets it apart from the live socket in the test above.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  auto helper = StartServing();
  EXPECT_NE(helper, nullptr) << ReadFile(ErrorFile());
}

TEST_F(HelperDaemon, AFileThatIsNotASocketIsLeftAlone) {
  std::filesystem::create_directories(folder_ / "run");
  // The temporary stream is destroyed at the end of the statement, so the text is in the file
  // before the helper starts.
  std::ofstream(Socket()) << "keep me";
  HelperProcess helper(SimulatedArgs(), ErrorFile());
  EXPECT_EQ(helper.WaitForExit(), 1);
  EXPECT_EQ(ReadFile(Socket()), "keep me");
}

TEST_F(HelperDaemon, WithoutItsGroupItServesRootOnlyAndSaysSoOnce) {
  HelperProcess helper({"--simulate", "QRS", "--socket", Socket(), "--group", "no-such-corvane-group"}, ErrorFile());
  ASSERT_TRUE(helper.WaitUntilServing(Socket())) << ReadFile(ErrorFile());
  const std::string said = ReadFile(ErrorFile());
  const std::string line = "corvane-helper: group 'no-such-corvane-group' does not exist; serving root only\n";
  const auto first = said.find(line);
  EXPECT_NE(first, std::string::npos) << said;
  // If the line is missing, first is npos and first + 1 wraps to 0. This search then finds nothing
  // either, and only the expectation above fails.
  EXPECT_EQ(said.find(line, first + 1), std::string::npos) << said;
  // The remaining checks switch users, which needs root; the message itself has been checked for
  // any user.
  if (::geteuid() != 0) return;
  ASSERT_EQ(::chmod(folder_.path().c_str(), 0711), 0);
  ASSERT_EQ(::chmod((folder_ / "run").c_str(), 0711), 0);
  ASSERT_EQ(::chmod(Socket().c_str(), 0666), 0);
  EXPECT_EQ(PeerOutcomeAs(kNobody, kNoGroup, Socket()), kClosedUnserved);
  EXPECT_EQ(PeerOutcomeAs(0, 0, Socket()), kServed);
}

// The board's settings keys all absent: the monitor at 0x295/0x296, DutyCycle 240.
using testing::NoSettings;

// The IT8712F's fan registers 0x13 to 0x17 as read through the socket.
std::vector<std::uint32_t> FanRegisters(const std::string& socket) {
  // Each call opens a connection of its own and closes it on return. In the process that calls it,
  // no handle of this reader is left over for the next fork to copy.
  ChannelThroughSocket channel(socket);
  ISAIo monitor;
  monitor.IndexPort = 0x295;
  monitor.DataPort = 0x296;
  std::vector<std::uint32_t> values;
  for (std::uint32_t reg = 0x13; reg <= 0x17; ++reg) {
    // Starts at 0, so that a failed read cannot repeat the previous register's value.
    std::uint32_t value = 0;
    monitor.ReadIndexedRegister(reg, value);
    values.push_back(value);
  }
  return values;
}

// Forks a client that takes the fans over at `duty`, registers (or
// registers and clears) its restore list, says so on a pipe and waits to be
// killed. Only the channel runs in the child.
pid_t StartFanClient(const std::string& socket, bool clearAgain, int duty, int& ready) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    // The loop at the end never returns, so this object's destructor does not run in the child.
    // The connection lasts until the child is killed, and then the kernel closes it.
    ChannelThroughSocket channel(socket);
    NoSettings settings;
    IT8712FIo monitor(settings);
    char armed = 0;
    if (monitor.Detect()) {
      monitor.EnableFanControl();
      monitor.SetFanDuty1(duty);
      monitor.SetFanDuty2(duty);
      // The conditional takes the whole condition: armed is 1 only if the list was registered and,
      // where asked for, also cleared. A monitor that was not detected leaves it 0.
      armed = monitor.ArmFanRestore() && (!clearAgain || monitor.DisarmFanRestore()) ? 1 : 0;
    }
    // Written only after the fan registers have been dealt with, so the parent's blocking read
    // also serves as the signal that they can be inspected.
    [[maybe_unused]] const ssize_t said = ::write(pipeFds[1], &armed, 1);
    for (;;) ::pause();
  }
  ::close(pipeFds[1]);
  // The parent has closed its write end, so a child that dies early makes the read on this
  // descriptor return 0 instead of blocking for good.
  ready = pipeFds[0];
  return child;
}

// Whether a client registered its restore list and cleared it again or not,
// the helper's own note of the board puts the fans back when the client that
// steered them is killed. A second client meanwhile steers nothing.
TEST_F(HelperDaemon, AKilledClientsFansGoBackToTheFirmware) {
  auto helper = StartServing();
  ASSERT_NE(helper, nullptr) << ReadFile(ErrorFile());
  // What the QRS board's firmware left in 0x13 to 0x17.
  const std::vector<std::uint32_t> firmware = {0x73, 0x80, 0x81, 0x80, 0x7F};
  ASSERT_EQ(FanRegisters(Socket()), firmware);
  // Both rounds use one helper, so the second also needs the first round's restore to have left
  // the firmware's values in place.
  for (const bool clearAgain : {false, true}) {
    int ready = -1, secondReady = -1;
    const pid_t client = StartFanClient(Socket(), clearAgain, 10, ready);
    ASSERT_GT(client, 0);
    char armed = 0;
    ASSERT_EQ(::read(ready, &armed, 1), 1);
    ::close(ready);
    EXPECT_EQ(armed, 1);
    // 0x73 already contains the bits of 0x33, so register 0x13 stays 0x73. Register 0x14 goes from
    // 0x80 to 0xF0, 0x15 and 0x16 take the duty 10, and 0x17 stays 0x7F.
    const std::vector<std::uint32_t> takenOver = {0x73 | 0x33, 0xF0, 10, 10, 0x7F};
    EXPECT_EQ(FanRegisters(Socket()), takenOver);
    // Its duty of 20 differs from the first client's 10, so any write that got through would show
    // in registers 0x15 and 0x16.
    const pid_t second = StartFanClient(Socket(), false, 20, secondReady);
    ASSERT_GT(second, 0);
    ASSERT_EQ(::read(secondReady, &armed, 1), 1);
    ::close(secondReady);
    EXPECT_EQ(armed, 0) << "the second client's restore list is refused";
    EXPECT_EQ(FanRegisters(Socket()), takenOver) << "the second client steers nothing";
    ::kill(client, SIGKILL);
    ::waitpid(client, nullptr, 0);
    std::vector<std::uint32_t> after;
    // The helper notices the closed connection in its own time, hence the polling. The second
    // client is still connected meanwhile, so the restore cannot depend on the last client
    // leaving.
    for (const auto end = Clock::now() + kDeadline; Clock::now() < end; std::this_thread::sleep_for(kPollPause))
      if ((after = FanRegisters(Socket())) == firmware) break;
    EXPECT_EQ(after, firmware) << (clearAgain ? "cleared" : "killed");
    ::kill(second, SIGKILL);
    ::waitpid(second, nullptr, 0);
    // Checked in the first round only. The same helper keeps writing to the same file, so in the
    // second round this search would find the first round's message.
    if (!clearAgain) {
      EXPECT_NE(ReadFile(ErrorFile()).find("without clearing its restore list: performed its 5 writes"),
                std::string::npos) << ReadFile(ErrorFile());
    }
  }
}

TEST_F(HelperDaemon, AnyPortOnlyInSimulation) {
  // Without --simulate the option has to end the helper with code 2. That also leaves the socket
  // path free for the simulated run below.
  HelperProcess real({"--allow-any-port", "--socket", Socket()}, ErrorFile());
  EXPECT_EQ(real.WaitForExit(), 2);
  EXPECT_NE(ReadFile(ErrorFile()).find("--allow-any-port is refused on real hardware"), std::string::npos);
  HelperProcess simulated({"--simulate", "QRS", "--allow-any-port", "--socket", Socket(), "--group",
                           PrimaryGroupName()}, ErrorFile(1));
  ASSERT_TRUE(simulated.WaitUntilServing(Socket())) << ReadFile(ErrorFile(1));
  std::string error;
  const int fd = ConnectUnixSocket(Socket(), error);
  ASSERT_GE(fd, 0) << error;
  // Port 0x80 is outside the usual list, as the next test shows by having it refused; here it
  // answers with result 1 and the value 0xFF.
  EXPECT_EQ(Exchange(fd, Frame(0x22604C, {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 20),
            (Bytes{1, 0, 0, 0, 12, 0, 0, 0, 0x80, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0}));
  ::close(fd);
}

TEST_F(HelperDaemon, TellsTheBoardAndTheAllowListAtStartAndEachRefusedPortOnce) {
  auto helper = StartServing();
  ASSERT_NE(helper, nullptr) << ReadFile(ErrorFile());
  std::string error;
  const int fd = ConnectUnixSocket(Socket(), error);
  ASSERT_GE(fd, 0) << error;
  const Bytes read80 = Frame(0x22604C, {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // Result 0 and the request's own buffer, with the value word still zero.
  const Bytes refused = {0, 0, 0, 0, 12, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Exchange(fd, read80, 20), refused);
  EXPECT_EQ(Exchange(fd, read80, 20), refused);  // the connection stays
  ::close(fd);
  // The helper is ended before its messages are read, so the file is complete and a late second
  // refusal message could not be missed.
  helper->Signal(SIGTERM);
  ASSERT_EQ(helper->WaitForExit(), 0);
  const std::string said = ReadFile(ErrorFile());
  EXPECT_NE(said.find("corvane-helper: board 'QRS'; Super I/O 0x8712 with its monitor at 0x0290; "
                      "SMBus host 103 at 0x0500\n"),
            std::string::npos) << said;
  // With the two ICH5 GPIO level registers (0x48E, 0x4B8) of the board.
  EXPECT_NE(said.find("corvane-helper: serving 19 ports\n"), std::string::npos) << said;
  const std::string refusal = "refused a read of port 0x0080";
  const auto first = said.find(refusal);
  EXPECT_NE(first, std::string::npos) << said;
  EXPECT_EQ(said.find(refusal, first + 1), std::string::npos) << said;
}

// A line of /proc/PID/status, e.g. "CapEff:\t0000000000000000".
std::string StatusLine(pid_t pid, const std::string& field) {
  std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  // rfind with position 0 compares only at the start of the line, so the field's name elsewhere in
  // a line does not match. An empty result means that the process has gone or has no such field.
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0) return line;
  return {};
}

// Creates the missing parent folders first, which lets the tests lay out deep device trees with
// one call per file.
void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadBytes(const std::string& path) {
  const std::string text = ReadFile(path);
  return Bytes(text.begin(), text.end());
}

// Capabilities belong to each thread: the simulated board's thread (it writes
// the state file) starts after they went, as the accepting thread does.
TEST_F(HelperDaemon, NoThreadOfASimulatedBoardHoldsACapability) {
  std::vector<std::string> args = SimulatedArgs();
  args.insert(args.end(), {"--sim-state", folder_ / "state"});
  HelperProcess helper(args, ErrorFile());
  ASSERT_TRUE(helper.WaitUntilServing(Socket())) << ReadFile(ErrorFile());
  // A request answered: the helper is past its start-up.
  std::string error;
  const int fd = ConnectUnixSocket(Socket(), error);
  ASSERT_GE(fd, 0) << error;
  EXPECT_EQ(Exchange(fd, Frame(0x22604C, kPortRead2F), 20), kPortRead2FReply);
  const std::string tasks = "/proc/" + std::to_string(helper.Pid()) + "/task";
  int threads = 0;
  // Each entry of the task folder is one thread with a status file of its own; the status of the
  // process alone would show just its main thread.
  for (const auto& task : std::filesystem::directory_iterator(tasks)) {
    ++threads;
    std::istringstream status(ReadFile(task.path() / "status"));
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("CapEff:", 0) != 0 && line.rfind("CapPrm:", 0) != 0) continue;
      // The value follows the tab as 16 hexadecimal digits, one bit for each capability, so a
      // single remaining capability makes the text differ.
      EXPECT_EQ(line.substr(line.find('\t') + 1), "0000000000000000") << task.path() << " " << line;
    }
  }
  // Keeps the loop from passing on too few threads, for instance when the simulation's thread has
  // not been started.
  EXPECT_GE(threads, 3) << ReadFile(ErrorFile());  // main, accepting, simulation
  ::close(fd);
}

// A socket of its own goes only into a folder nobody else can change.
TEST_F(HelperDaemon, RefusesASocketFolderOthersCanChange) {
  struct Case {
    const char* situation;
    mode_t mode;
    uid_t owner;
  };
  // These two folders belong to the user who runs the helper, so the mode alone must cause the
  // refusal. The third case has the harmless mode 0755, and there the owner alone must cause it.
  std::vector<Case> cases = {{"writable by all", 0777, ::geteuid()}, {"writable by the group", 0775, ::geteuid()}};
  if (::geteuid() == 0) cases.push_back({"a user's", 0755, kNobody});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    // The situation doubles as the folder's name. Its spaces and apostrophe need no quoting,
    // because the helper is spawned without a shell.
    const std::string open = folder_ / c.situation;
    std::filesystem::create_directory(open);
    // Set explicitly because create_directory applies the process's umask, which would usually
    // take away the very write bits under test. The group id -1 in the next call leaves the group
    // unchanged.
    ASSERT_EQ(::chmod(open.c_str(), c.mode), 0);
    ASSERT_EQ(::chown(open.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
    HelperProcess helper({"--simulate", "QRS", "--socket", open + "/HV_I2cIo"}, ErrorFile());
    EXPECT_EQ(helper.WaitForExit(), 1);
    EXPECT_NE(ReadFile(ErrorFile()).find("the socket's folder " + open + " may be changed by others than root"),
              std::string::npos) << ReadFile(ErrorFile());
    EXPECT_FALSE(std::filesystem::exists(open + "/HV_I2cIo"));
  }
}

TEST_F(HelperDaemon, WithoutItsPortFileItExitsNamingIt) {
  HelperProcess helper({"--device-root", folder_ / "nodev", "--socket", Socket()}, ErrorFile());
  // Code 1 marks a helper that could not run with valid options; mistakes on the command line give
  // 2.
  EXPECT_EQ(helper.WaitForExit(), 1);
  EXPECT_NE(ReadFile(ErrorFile()).find("cannot open " + (folder_ / "nodev/port") + ": No such file or directory"),
            std::string::npos) << ReadFile(ErrorFile());
  EXPECT_FALSE(std::filesystem::exists(Socket()));
}

// Regular files standing in for /dev/port, /dev/mem and one PCI function's
// configuration file: the helper serves them as the real board, after
// dropping every capability.
TEST_F(HelperDaemon, RealPortsGoThroughThePortFileAndNoCapabilityIsLeft) {
  // One byte for each of the 65,536 ports: the offset in the port file is the port number, so the
  // test can later read what was written to a port.
  WriteBytes(folder_ / "dev/port", Bytes(0x10000, 0));
  Bytes memory(0x100000, 0);
  const std::string bios = "QRS-2003 stand-in";
  // Physical addresses are offsets in the memory file as well. The text has 17 characters, so the
  // 18-byte buffer below has room for its terminator.
  std::copy(bios.begin(), bios.end(), memory.begin() + 0xFE0C1);
  WriteBytes(folder_ / "dev/mem", memory);
  Bytes config(256, 0);
  // Little-endian configuration fields: vendor 0x8086, device 0x24D3, and 0x0501 at offset 0x20.
  // Bit 0 of that base address register marks an I/O range, so the ports start at 0x0500.
  config[0] = 0x86, config[1] = 0x80, config[2] = 0xD3, config[3] = 0x24, config[0x20] = 0x01, config[0x21] = 0x05;
  WriteBytes(folder_ / "sys/bus/pci/devices/0000:00:1f.3/config", config);
  HelperProcess helper({"--device-root", folder_ / "dev", "--sysfs-root", folder_ / "sys", "--socket", Socket(),
                        "--group", PrimaryGroupName()},
                       ErrorFile());
  ASSERT_TRUE(helper.WaitUntilServing(Socket())) << ReadFile(ErrorFile());

  ChannelThroughSocket channel(Socket());
  IOInterface io;
  char text[18] = {};
  ASSERT_TRUE(io.GetBiosModel(0xFE0C1, text, sizeof text));
  EXPECT_STREQ(text, "QRS-2003 stand-in");
  ASSERT_TRUE(io.DetectSmbusHost());
  EXPECT_EQ(SmbusHostChipset, 103);
  EXPECT_EQ(SmbusBaseAddress, 0x0500);
  // Served: the capabilities went before the first connection was taken.
  EXPECT_EQ(StatusLine(helper.Pid(), "CapEff"), "CapEff:\t0000000000000000");
  // The permitted set matters as much as the effective one, since a process may raise any
  // capability it still holds there. NoNewPrivs then keeps a later exec from gaining privileges.
  EXPECT_EQ(StatusLine(helper.Pid(), "CapPrm"), "CapPrm:\t0000000000000000");
  EXPECT_EQ(StatusLine(helper.Pid(), "NoNewPrivs"), "NoNewPrivs:\t1");
  EXPECT_TRUE(io.WritePortByte(0x504, 0xD2));  // the clock generator's address, then the start
  EXPECT_TRUE(io.WritePortByte(0x502, 0x48));
  // A port outside the list: the write must fail here, and its byte in the port file must still be
  // 0 below.
  EXPECT_FALSE(io.WritePortByte(0x80, 0x01));
  const Bytes ports = ReadBytes(folder_ / "dev/port");
  ASSERT_EQ(ports.size(), 0x10000u);
  EXPECT_EQ(ports[0x504], 0xD2);
  EXPECT_EQ(ports[0x502], 0x48);
  EXPECT_EQ(ports[0x80], 0x00);
  EXPECT_NE(ReadFile(ErrorFile()).find("corvane-helper: board 'QRS'; SMBus host 103 at 0x0500\n"), std::string::npos)
      << ReadFile(ErrorFile());
}

// A stand-in sysfs where the kernel's it87 driver holds the Super I/O monitor
// at 0x290 and i801_smbus the SMBus function 0:31.3.
void BindKernelDrivers(const std::string& sysfs) {
  namespace fs = std::filesystem;
  for (const char* driver : {"bus/platform/drivers/it87", "bus/pci/drivers/i801_smbus"})
    fs::create_directories(sysfs + "/" + driver);
  // The number after the dot is the device's address in decimal: 656 is 0x290.
  fs::create_directories(sysfs + "/bus/platform/devices/it87.656");
  // A platform device without a driver link, which the search for bound drivers has to pass over.
  fs::create_directories(sysfs + "/bus/platform/devices/serial8250");
  fs::create_directories(sysfs + "/bus/pci/devices/0000:00:1f.3");
  // In sysfs a device's driver link is what shows that it is bound; the driver's folder alone says
  // only that the driver is loaded.
  fs::create_directory_symlink(sysfs + "/bus/platform/drivers/it87", sysfs + "/bus/platform/devices/it87.656/driver");
  fs::create_directory_symlink(sysfs + "/bus/pci/drivers/i801_smbus", sysfs + "/bus/pci/devices/0000:00:1f.3/driver");
}

TEST_F(HelperDaemon, ChipsAKernelDriverHoldsAreRefusedUnlessSharingIsAccepted) {
  BindKernelDrivers(folder_ / "sys");
  const Bytes read2F = Frame(0x22604C, {0x2F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // The port is little-endian, so 0x00, 0x05 means 0x0500, the first port of the SMBus controller.
  const Bytes readSmbus = Frame(0x22604C, {0x00, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  for (const bool share : {false, true}) {
    std::vector<std::string> args = SimulatedArgs();
    args.insert(args.end(), {"--sysfs-root", folder_ / "sys"});
    if (share) args.push_back("--share-with-kernel-drivers");
    HelperProcess helper(args, ErrorFile(share ? 1 : 0));
    ASSERT_TRUE(helper.WaitUntilServing(Socket())) << ReadFile(ErrorFile(share ? 1 : 0));
    std::string error;
    const int fd = ConnectUnixSocket(Socket(), error);
    ASSERT_GE(fd, 0) << error;
    // at() throws on an empty reply, so a connection the helper closed is reported as a failure
    // instead of being read out of bounds.
    EXPECT_EQ(Exchange(fd, read2F, 20).at(0), share ? 1 : 0);
    EXPECT_EQ(Exchange(fd, readSmbus, 20).at(0), share ? 1 : 0);
    ::close(fd);
    const std::string said = ReadFile(ErrorFile(share ? 1 : 0));
    // Both findings are expected in either round: accepting the sharing changes what is served,
    // not what is reported.
    for (const char* bound : {"the kernel driver 'it87' is bound to the Super I/O hardware monitor at 0x0290",
                              "the kernel driver 'i801_smbus' is bound to the SMBus controller at 0000:00:1f.3"})
      EXPECT_NE(said.find(bound), std::string::npos) << said;
    EXPECT_EQ(said.find("blacklist it87") != std::string::npos, !share) << said;
    // Held by the kernel, the chip is not even put into configuration mode.
    EXPECT_EQ(said.find("board 'QRS'; SMBus host 103") != std::string::npos, !share) << said;
    // Ended here so that the second round finds the socket path free.
    helper.Signal(SIGTERM);
    EXPECT_EQ(helper.WaitForExit(), 0);
  }
}

// A simulated board whose SMBus a kernel driver owns: the helper withholds the
// controller's ports and serves the bus through the adapter the stand-in tree
// names, and the clock generator works through it end to end.
TEST_F(HelperDaemon, AKernelOwnedSmbusIsServedThroughItsAdapter) {
  const auto helper = StartWithKernelOwnedSmbus();
  ASSERT_NE(helper, nullptr) << ReadFile(ErrorFile());
  {
    ChannelThroughSocket channel(Socket());
    std::uint32_t status = 0;
    EXPECT_FALSE(IOInterface().ReadPortByte(0x0500, status));  // the controller's ports stay the kernel's
    const std::optional<std::uint32_t> functions = ReadSmbusFunctions(2);
    ASSERT_TRUE(functions.has_value());
    EXPECT_NE(*functions & driver::smbus::kFuncReadBlock, 0u);
    EXPECT_FALSE(ReadSmbusFunctions(0).has_value());
    KernelSmbusAdapter = 2;
    ICS950218Io clock(ClockGenBoard{nullptr, "QRS"});
    EXPECT_NEAR(clock.GetFsbMhz(), 200.0, 0.05);
    ASSERT_TRUE(clock.SetFsbMhz(207.0));
    EXPECT_NEAR(clock.GetFsbMhz(), 207.0, 1.0);
    KernelSmbusAdapter.reset();
  }
  const std::string said = ReadFile(ErrorFile());
  EXPECT_NE(said.find("serving SMBus transactions on " + kernelSmbus_.deviceRoot + "/i2c-2"), std::string::npos)
      << said;
  helper->Signal(SIGTERM);
  EXPECT_EQ(helper->WaitForExit(), 0);
}

// The kernel's adapters and bindings are looked at while the helper runs: an
// adapter gone from sysfs since the start (its driver unloaded) is not opened,
// and once back it is; a driver bound to the LM90 after the start has its
// address refused (and the log says why) until it is unbound.
TEST_F(HelperDaemon, AKernelOwnedSmbusFollowsTheKernelWhileTheHelperRuns) {
  namespace fs = std::filesystem;
  const auto helper = StartWithKernelOwnedSmbus();
  ASSERT_NE(helper, nullptr) << ReadFile(ErrorFile());
  const auto readLm90 = [] {
    driver::SmbusTransaction t{2, 0x4C, driver::smbus::kRead, 0x00, driver::smbus::kByteData, {}};
    return RunSmbusTransaction(t);
  };
  const fs::path sys = kernelSmbus_.sysfsRoot, function = sys / "devices/pci0000:00/0000:00:1f.3";
  const fs::path listed = sys / "class/i2c-adapter/i2c-2", sensor = function / "i2c-2/2-004c";
  {
    ChannelThroughSocket channel(Socket());
    fs::remove(listed);
    EXPECT_FALSE(ReadSmbusFunctions(2).has_value());
    fs::create_directory_symlink(function / "i2c-2", listed);
    ASSERT_TRUE(readLm90());
    fs::create_directories(sys / "bus/i2c/drivers/lm90");
    fs::create_directories(sensor);
    fs::create_directory_symlink(sys / "bus/i2c/drivers/lm90", sensor / "driver");
    fs::create_directories(sys / "bus/i2c/devices");
    fs::create_directory_symlink(sensor, sys / "bus/i2c/devices/2-004c");
    EXPECT_FALSE(readLm90());
    fs::remove(sensor / "driver");
    EXPECT_TRUE(readLm90());
  }
  const std::string said = ReadFile(ErrorFile());
  for (const char* line : {"holds i2c-2 only while a client uses it",
                           "i2c-2 is no longer the adapter of the SMBus controller at 0000:00:1f.3",
                           "the kernel refuses SMBus address 0x4c on adapter 2: one of its drivers is bound"})
    EXPECT_NE(said.find(line), std::string::npos) << line << "\n" << said;
  helper->Signal(SIGTERM);
  EXPECT_EQ(helper->WaitForExit(), 0);
}

// corvane-probe's output with these arguments; its exit status into `status`.
std::string RunProbe(const std::string& arguments, int& status) {
  // popen runs the command through a shell, so the arguments may contain redirections. Only
  // standard output is captured; a caller that wants the error messages too adds 2>&1.
  const std::string command = std::string(CORVANE_PROBE_BINARY) + " " + arguments;
  FILE* probe = ::popen(command.c_str(), "r");
  if (probe == nullptr) return {};
  std::string shown;
  char chunk[512];
  while (std::fgets(chunk, sizeof chunk, probe) != nullptr) shown += chunk;
  // This is the raw wait status and not the exit code, but it is 0 exactly when the probe exited
  // with 0. If popen failed, status keeps the caller's value.
  status = ::pclose(probe);
  return shown;
}

TEST_F(HelperDaemon, TheProbeShowsTheSameFinding) {
  BindKernelDrivers(folder_ / "sys");
  int status = -1;
  const std::string shown = RunProbe("--simulate QRS --sysfs-root " + (folder_ / "sys"), status);
  EXPECT_EQ(status, 0);
  for (const char* bound : {"Kernel driver:       the kernel driver 'it87' is bound to the Super I/O hardware monitor at 0x0290",
                            "Kernel driver:       the kernel driver 'i801_smbus' is bound to the SMBus controller at 0000:00:1f.3"})
    EXPECT_NE(shown.find(bound), std::string::npos) << shown;
}

// Without a helper the probe says why in the window's words, then the system's.
TEST_F(HelperDaemon, TheProbeExplainsAnUnreachableHelper) {
  int status = -1;
  const std::string shown = RunProbe("--socket " + (folder_ / "no-helper") + " 2>&1", status);
  EXPECT_NE(status, 0);
  // The sentence must be the very start of the output, so nothing may be printed before it.
  EXPECT_EQ(shown.rfind("Not connected to the board: corvane-helper is ", 0), 0u) << shown;
  EXPECT_NE(shown.find("corvane-probe: cannot reach corvane-helper at "), std::string::npos) << shown;
}

TEST_F(HelperDaemon, TheProbeListsPciBusZeroAndCopiesTheWholeBiosArea) {
  const std::string dump = folder_ / "bios.bin";
  int status = -1;
  const std::string shown = RunProbe("--simulate QRS --pci --bios-dump " + dump, status);
  EXPECT_EQ(status, 0);
  for (const char* function : {"PCI 00:00.0:         8086:2570\n", "PCI 00:1f.3:         8086:24D3\n"})
    EXPECT_NE(shown.find(function), std::string::npos) << shown;
  EXPECT_EQ(shown.find("PCI 00:05.0"), std::string::npos) << shown;  // nothing there
  const std::string area = ReadFile(dump);
  ASSERT_EQ(area.size(), 0x10000u);
  // The dump covers 0x10000 bytes from 0xF0000, so offset 0xE0C1 is address 0xFE0C1, where the
  // other tests read the board's name.
  EXPECT_EQ(area.substr(0xE0C1, 3), "QRS");
}

TEST_F(HelperDaemon, CommandLineMistakesExitWithTwo) {
  // An unknown option, an option without its value, and a board the simulation does not know.
  const std::vector<std::vector<std::string>> mistakes = {
      {"--bogus"},
      {"--socket"},
      {"--simulate", "XYZ", "--socket", Socket()},
  };
  for (const auto& args : mistakes) {
    HelperProcess helper(args, ErrorFile());
    EXPECT_EQ(helper.WaitForExit(), 2) << args[0];
    // The file is truncated for each run, so any text in it comes from this mistake.
    EXPECT_FALSE(ReadFile(ErrorFile()).empty()) << args[0];
    EXPECT_FALSE(std::filesystem::exists(Socket())) << args[0];
  }
}

// With only --sysfs-root the helper writes the kernel's attributes below it and
// nothing else: no port is served, and the restore list is performed when the
// program's connection drops.
TEST_F(HelperDaemon, WithOnlyASysfsRootKernelAttributesAreServedAndPutBackOnADrop) {
  namespace fs = std::filesystem;
  const fs::path sys = folder_ / "sys";
  const fs::path hwmon = sys / "devices/platform/nct6775.656/hwmon/hwmon0";
  fs::create_directories(hwmon);
  fs::create_directories(sys / "class/hwmon");
  // The kernel also lists its class entries as links into the device tree, so the helper has to
  // follow one to reach the attribute.
  fs::create_directory_symlink(hwmon, sys / "class/hwmon/hwmon0");
  std::ofstream(hwmon / "pwm1_enable") << "5\n";
  HelperProcess helper({"--sysfs-root", sys, "--socket", Socket(), "--group", PrimaryGroupName()}, ErrorFile());
  ASSERT_TRUE(helper.WaitUntilServing(Socket())) << ReadFile(ErrorFile());
  {
    ChannelThroughSocket channel(Socket());
    IOInterface io;
    std::uint32_t value = 0;
    EXPECT_FALSE(io.ReadPortByte(0x80, value));
    EXPECT_TRUE(WriteKernelAttribute("class/hwmon/hwmon0/pwm1_enable", 1));
    // The refused 9 must leave the earlier 1 in the file, which the next line checks.
    EXPECT_FALSE(WriteKernelAttribute("class/hwmon/hwmon0/pwm1_enable", 9));
    EXPECT_EQ(ReadFile(hwmon / "pwm1_enable"), "1");
    const int owner = 0;
    // A single write that puts back the 5 the file started with; the address of owner identifies
    // whose list it is.
    const std::vector<driver::AttributeWrite> back{{"class/hwmon/hwmon0/pwm1_enable", 5}};
    EXPECT_TRUE(SetKernelRestoreWrites(&owner, back));
    // The 5 is still expected after this call, so it must not clear the list the helper holds. The
    // end of the block then closes the connection and sets off the restore.
    ForgetKernelRestoreWrites(&owner);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The drop is handled in another process, so the file is polled; the expectation after the loop
  // decides if the deadline passes first.
  while (ReadFile(hwmon / "pwm1_enable") != "5" && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(kPollPause);
  EXPECT_EQ(ReadFile(hwmon / "pwm1_enable"), "5");
  EXPECT_NE(ReadFile(ErrorFile()).find("serving no ports: only kernel attributes below"), std::string::npos)
      << ReadFile(ErrorFile());
}

}  // namespace
}  // namespace corvane
