// The program's whole run through the helper's socket (start, discovery, the
// first-start calibration, a mode of each kind, a confirmed exit) touches only
// ports on the helper's allow-list, on each simulated board, and holds the
// control lease throughout (no write refused, no lease ended for silence).

#include <QSignalSpy>
#include <QTest>

#include <mutex>
#include <string>
#include <vector>

#include "app/Settings.h"
#include "helper/BoardPorts.h"
#include "helper/HelperSocketServer.h"
#include "helper/RequestServer.h"
#include "sim/ReferenceBoards.h"
#include "sim/physics/Machine.h"
#include "tests/helper/HelperTestSupport.h"
#include "tests/window/WindowFixture.h"
#include "ui/MainWindowForm.h"

namespace corvane {
namespace {

// The helper serving `board` on `socket` as the daemon does: its allow-list
// and control lease from a survey of the board; every line it logs is kept.
class ServingHelper {
 public:
  ServingHelper(sim::Board& board, const std::string& socket)
      : access_(AccessForBoard(SurveyBoard(board), board)),
        requests_(board, access_.allowed, Keeper(), access_.controlled),
        server_(requests_, AccessPolicy{::getgid()}, Keeper()) {
    started_ = server_.Start(socket, error_);
  }
  bool Started() const { return started_; }
  const std::string& Error() const { return error_; }
  const RequestServer& Requests() const { return requests_; }
  void Stop() { server_.Stop(); }
  std::vector<std::string> Log() {
    std::lock_guard lock(mutex_);
    return log_;
  }

 private:
  RequestServer::RefusalReport Keeper() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      log_.push_back(line);
    };
  }

  std::mutex mutex_;
  std::vector<std::string> log_;
  BoardAccess access_;
  RequestServer requests_;
  HelperSocketServer server_;
  std::string error_;
  bool started_ = false;
};

// The program's clock, which the helper's lease also keeps, runs 20 times
// fast: the lease's 10 s of silence are half a second, room for a loaded
// machine's scheduling beside the program's 4 s between two requests at most.
class HelperRun : public testing::FastWindowFixture<20> {};

TEST_F(HelperRun, AWholeRunIsServedWithoutARefusal) {
  for (const char* model : {"QRS", "PLK", "KTV"}) {
    SCOPED_TRACE(model);
    auto board = sim::MakeReferenceBoard(model);
    board->GetMachine()->SetLoadPercent(5);
    board->GetMachine()->SetAmbientC(25);
    const std::string socket = (folder_ / (std::string("socket-") + model)).string();
    ServingHelper helper(*board, socket);
    ASSERT_TRUE(helper.Started()) << helper.Error();

    UseSampleSettings();
    WriteIniString(model, "FanCpuCtrlCntRPMTable", "");  // the first start calibrates
    WriteIniString(model, "Fuz_HiBalSysFanRPM", "");
    ChannelOptions channel;
    channel.backend = ChannelOptions::Backend::kHelper;
    channel.socketPath = socket;
    TFormMain& form = Start(channel);
    ASSERT_NE(form.Devices().HwMonitor, nullptr);
    form.FormCreate();
    QTRY_VERIFY_WITH_TIMEOUT(ReadIniString(model, "Fuz_HiBalSysFanRPM") == "2000", 90000);
    form.ToolButton2Click();
    form.ToolButton3Click();
    form.ToolButton1Click();
    form.EndSession();
    form_.reset();
    helper.Stop();

    EXPECT_GT(board->AccessCount(), 500u);  // 38 duties, both fans read three times at each
    EXPECT_EQ(helper.Requests().PortRefusals(), 0u);
    const std::vector<std::string> log = helper.Log();
    EXPECT_TRUE(log.empty()) << log.front();
  }
}

// The ITE fan PWM register 0x15 of the QRS board's monitor, through a raw
// connection: written (true when served) or read (-1 when refused).
bool WriteFanPwm(int fd, std::uint8_t value) {
  using namespace testing;
  const Bytes reply = Exchange(fd, Frame(0x226040, Join({Le32(0x295), Le32(0x296), Le32(0x15), Le32(0), Le32(value)})), 28);
  return reply.size() == 28 && reply[0] == 1;
}
int ReadFanPwm(int fd) {
  using namespace testing;
  const Bytes reply = Exchange(fd, Frame(0x226024, Join({Le32(0x295), Le32(0x296), Le32(0x15), Le32(0), Le32(0)})), 28);
  return reply.size() == 28 && reply[0] == 1 ? reply[20] : -1;
}

class SecondProgram : public testing::WindowFixture {};

// Another client holds the control lease when the program starts: its window
// says so, shows readings, and the program steers nothing, neither while it
// runs nor at its exit.
TEST_F(SecondProgram, ShowsReadingsOnlyAndSteersNothing) {
  auto board = sim::MakeReferenceBoard("QRS");
  const std::string socket = (folder_ / "socket").string();
  ServingHelper helper(*board, socket);
  ASSERT_TRUE(helper.Started()) << helper.Error();
  std::string error;
  const int first = ConnectUnixSocket(socket, error);
  ASSERT_GE(first, 0) << error;
  ASSERT_TRUE(WriteFanPwm(first, 0x10));  // the first program steers

  UseSampleSettings();
  ChannelOptions channel;
  channel.backend = ChannelOptions::Backend::kHelper;
  channel.socketPath = socket;
  TFormMain& form = Start(channel);
  QSignalSpy samples(&form, &TFormMain::sampleShown);
  form.FormCreate();
  ui::MainWindowForm& f = form.Form();
  EXPECT_TRUE(form.ControlledElsewhere());
  ASSERT_NE(f.LabelReadingsOnly, nullptr);
  EXPECT_EQ(f.LabelReadingsOnly->text(), QStringLiteral("Another program controls the fans: readings only"));
  for (QWidget* control : {static_cast<QWidget*>(f.ToolBar1), static_cast<QWidget*>(f.TrackBarCpuFan),
                           static_cast<QWidget*>(f.CheckBoxEnableAuto), static_cast<QWidget*>(f.ButtonCalibrate)})
    EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
  QTRY_VERIFY_WITH_TIMEOUT(samples.count() >= 2, 10000);
  EXPECT_NE(f.PanelCpuFanRpm->text(), QString());
  form.EndSession();
  form_.reset();
  EXPECT_EQ(ReadFanPwm(first), 0x10) << "the first program's duty stays";
  // Discovery's one write, the clock generator's byte count (an SMBus block
  // write), is refused and logged once; nothing else was tried.
  const std::vector<std::string> log = helper.Log();
  EXPECT_EQ(log, (std::vector<std::string>{"refused a write of 0x74 to port 0x0502: another client controls the fans, "
                                           "GPIO, throttling and clock (further refusals of this client are not "
                                           "logged)"}));
  ::close(first);
  helper.Stop();
  board->OutByte(0x295, 0x15);
  EXPECT_EQ(board->InByte(0x296), 0x81) << "the firmware's duty once the first program has gone";
}

}  // namespace
}  // namespace corvane
