#pragma once
// The window fixture with a D-Bus bus of the test's own, for stand-ins of the
// desktop's and the system's services. The program is ended before the bus.

#include <memory>

#include "tests/support/PrivateBus.h"
#include "tests/window/WindowFixture.h"

namespace corvane::testing {

class BusWindowFixture : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    bus_ = std::make_unique<PrivateBus>(folder_);
    ASSERT_FALSE(bus_->Address().isEmpty()) << "dbus-daemon did not start";
  }
  void TearDown() override {
    form_.reset();
    bus_.reset();
    WindowFixture::TearDown();
  }

  std::unique_ptr<PrivateBus> bus_;
};

}  // namespace corvane::testing
