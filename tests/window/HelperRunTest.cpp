// The program's whole run through the helper's socket (start, discovery, the
// first-start calibration, a mode of each kind, a confirmed exit) touches only
// ports on the helper's allow-list, on each simulated board.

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
#include "tests/window/WindowFixture.h"

namespace corvane {
namespace {

class HelperRun : public testing::FastWindowFixture<40> {};

TEST_F(HelperRun, AWholeRunIsServedWithoutARefusal) {
  for (const char* model : {"QRS", "PLK", "KTV"}) {
    SCOPED_TRACE(model);
    auto board = sim::MakeReferenceBoard(model);
    board->GetMachine()->SetLoadPercent(5);
    board->GetMachine()->SetAmbientC(25);
    std::mutex logMutex;
    std::vector<std::string> log;
    const auto keep = [&](const std::string& line) {
      std::lock_guard lock(logMutex);
      log.push_back(line);
    };
    RequestServer requests(*board, PortsForBoard(SurveyBoard(*board), *board), keep);
    HelperSocketServer server(requests, AccessPolicy{::getgid()}, keep);
    std::string error;
    const std::string socket = (folder_ / (std::string("socket-") + model)).string();
    ASSERT_TRUE(server.Start(socket, error)) << error;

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
    server.Stop();

    EXPECT_GT(board->AccessCount(), 500u);  // 38 duties, both fans read three times at each
    EXPECT_EQ(requests.PortRefusals(), 0u);
    std::lock_guard lock(logMutex);
    EXPECT_TRUE(log.empty()) << log.front();
  }
}

}  // namespace
}  // namespace corvane
