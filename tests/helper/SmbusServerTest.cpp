// The helper's SMBus service where a kernel driver owns the controller: the
// ioctl layer as the kernel takes it (against a fake of the ioctl), the
// allow-list (adapter, device, EEPROMs read only, kinds and lengths), the
// kernel's refusal of an address one of its drivers holds, the control lease
// on writes, and the adapter held only while a client uses it.

#include <gtest/gtest.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include "helper/BoardPorts.h"
#include "helper/ClientSession.h"
#include "helper/SmbusServer.h"
#include "sim/ReferenceBoards.h"

namespace corvane {
namespace {

namespace smbus = driver::smbus;
using driver::SmbusTransaction;

// The kernel's side of the ioctls: records what it is given, answers reads
// with `reply`, refuses the addresses in `busy` as a bound driver does.
struct FakeKernel {
  // Fields a request does not use stay zero, so a selection shows no command, size or data.
  struct Call {
    unsigned long request;
    unsigned long slave = 0;
    std::uint8_t readWrite = 0, command = 0;
    std::uint32_t size = 0;
    std::array<std::uint8_t, smbus::kDataLength> data{};
  };
  std::vector<Call> calls;
  std::vector<unsigned long> busy;
  std::array<std::uint8_t, smbus::kDataLength> reply{};
  bool failTransfers = false;

  // Follows the ioctl convention of -1 with errno set. The descriptor is ignored, which lets the
  // tests pass -1, and a request it does not know succeeds unrecorded.
  int operator()(int, unsigned long request, void* argument) {
    Call call{request};
    // Answered but not recorded, so the call counts in the tests cover selections and transfers.
    if (request == I2C_FUNCS) {
      *static_cast<unsigned long*>(argument) = functions;
    } else if (request == I2C_SLAVE) {
      // I2C_SLAVE carries the address in the argument itself, so the pointer is converted and not
      // followed.
      call.slave = reinterpret_cast<unsigned long>(argument);
      calls.push_back(call);
      // The comma sets errno first and then returns -1. The call is already recorded, so a refused
      // selection counts as one.
      if (std::find(busy.begin(), busy.end(), call.slave) != busy.end()) return errno = EBUSY, -1;
      return 0;
    } else if (request == I2C_SMBUS) {
      auto* arguments = static_cast<i2c_smbus_ioctl_data*>(argument);
      call.readWrite = arguments->read_write;
      call.command = arguments->command;
      call.size = arguments->size;
      // Copied before a reply overwrites the same buffer, so the record holds what the caller
      // sent.
      std::memcpy(call.data.data(), arguments->data, call.data.size());
      calls.push_back(call);
      if (failTransfers) return errno = ENXIO, -1;
      // Reached after the failure check, so a failed read leaves the caller's data as it was.
      if (arguments->read_write == I2C_SMBUS_READ) std::memcpy(arguments->data, reply.data(), reply.size());
    }
    return 0;
  }
  unsigned long functions = 0x0EFF0000;
};

// The data may be no longer than the transaction's array; what it leaves out stays zero. For block
// kinds the first byte is the length, as in {3, 0x11, 0x22, 0x33}.
SmbusTransaction Transaction(std::uint8_t address, std::uint8_t readWrite, std::uint8_t command, std::uint8_t size,
                             std::vector<std::uint8_t> data = {}, std::uint32_t adapter = 0) {
  SmbusTransaction t{adapter, address, readWrite, command, size, {}};
  std::copy(data.begin(), data.end(), t.data.begin());
  return t;
}

TEST(I2cDevAdapter, PassesEachTransactionAsTheKernelTakesIt) {
  FakeKernel kernel;
  I2cDevAdapter adapter(-1, std::ref(kernel));
  EXPECT_EQ(adapter.Functions(), 0x0EFF0000u);

  SmbusTransaction write = Transaction(0x69, smbus::kWrite, 0x00, smbus::kBlockData, {3, 0x11, 0x22, 0x33});
  ASSERT_EQ(adapter.Transfer(write), SmbusOutcome::kDone);
  ASSERT_EQ(kernel.calls.size(), 2u);
  EXPECT_EQ(kernel.calls[0].request, static_cast<unsigned long>(I2C_SLAVE));
  EXPECT_EQ(kernel.calls[0].slave, 0x69u);
  const FakeKernel::Call& block = kernel.calls[1];
  EXPECT_EQ(block.request, static_cast<unsigned long>(I2C_SMBUS));
  EXPECT_EQ(block.readWrite, I2C_SMBUS_WRITE);
  EXPECT_EQ(block.size, static_cast<std::uint32_t>(I2C_SMBUS_BLOCK_DATA));
  EXPECT_EQ(block.data, write.data);

  // The same device is selected again (a driver may have taken it meanwhile); the read's data comes back.
  kernel.reply[0] = 0x01;
  SmbusTransaction read = Transaction(0x69, smbus::kRead, 0xFE, smbus::kByteData);
  ASSERT_EQ(adapter.Transfer(read), SmbusOutcome::kDone);
  ASSERT_EQ(kernel.calls.size(), 4u);
  EXPECT_EQ(kernel.calls[2].request, static_cast<unsigned long>(I2C_SLAVE));
  EXPECT_EQ(kernel.calls[2].slave, 0x69u);
  EXPECT_EQ(kernel.calls[3].command, 0xFE);
  EXPECT_EQ(kernel.calls[3].size, static_cast<std::uint32_t>(I2C_SMBUS_BYTE_DATA));
  EXPECT_EQ(read.data[0], 0x01);
}

TEST(I2cDevAdapter, ADeviceItsDriverHoldsOrThatDoesNotAnswerFails) {
  FakeKernel kernel;
  kernel.busy = {0x4C};
  I2cDevAdapter adapter(-1, std::ref(kernel));
  SmbusTransaction sensor = Transaction(0x4C, smbus::kRead, 0x01, smbus::kByteData, {0x77});
  EXPECT_EQ(adapter.Transfer(sensor), SmbusOutcome::kAddressHeld);
  EXPECT_EQ(kernel.calls.size(), 1u);  // no transaction after the refused selection
  EXPECT_EQ(sensor.data[0], 0x77);

  kernel.failTransfers = true;
  kernel.reply[0] = 0x55;
  SmbusTransaction clock = Transaction(0x69, smbus::kRead, 0x00, smbus::kByteData, {0x77});
  EXPECT_EQ(adapter.Transfer(clock), SmbusOutcome::kFailed);
  EXPECT_EQ(clock.data[0], 0x77);
}

// Counts what reaches the bus, and the adapters open at once; every transaction succeeds.
class CountingAdapter final : public SmbusAdapter {
 public:
  explicit CountingAdapter(int& transfers, int* open = nullptr) : transfers_(transfers), open_(open) {
    if (open_) ++*open_;
  }
  ~CountingAdapter() override {
    if (open_) --*open_;
  }
  CountingAdapter(const CountingAdapter&) = delete;
  CountingAdapter& operator=(const CountingAdapter&) = delete;
  std::uint32_t Functions() override { return 0x0EFF0000; }
  SmbusOutcome Transfer(SmbusTransaction&) override { return ++transfers_, SmbusOutcome::kDone; }

 private:
  int& transfers_;
  int* open_;
};

// Whatever names a connection to the server; these tests have one.
const int kClient = 0;

// The encoder takes a span of fixed length, so the buffer must have exactly kLength bytes. It is
// returned as a vector the server can write into.
std::vector<std::uint8_t> Encoded(const SmbusTransaction& t) {
  std::vector<std::uint8_t> buffer(smbus::kLength);
  driver::EncodeSmbusTransaction(t, std::span<std::uint8_t, smbus::kLength>(buffer.data(), buffer.size()));
  return buffer;
}

TEST(SmbusServer, ServesOnlyTheDiscoveredDevicesOnItsAdapterAndTheEepromsReadOnly) {
  struct Case {
    SmbusTransaction t;
    bool served;
  };
  constexpr std::uint8_t kR = smbus::kRead, kW = smbus::kWrite;
  const Case cases[] = {
      {Transaction(0x69, kW, 0x00, smbus::kBlockData, {3}), true},      // the clock generator
      {Transaction(0x69, kR, 0x00, smbus::kBlockData), true},
      {Transaction(0x4C, kR, 0x01, smbus::kByteData), true},           // the LM90
      {Transaction(0x4C, kW, 0x09, smbus::kByteData), true},
      {Transaction(0x69, kR, 0x00, smbus::kByteData, {}, 1), false},   // another adapter
      {Transaction(0x2D, kR, 0x00, smbus::kByteData), false},          // another device
      {Transaction(0x50, kR, 0x00, smbus::kByteData), true},           // EEPROMs: read
      {Transaction(0x57, kR, 0x00, smbus::kI2cBlockData, {32}), true},
      {Transaction(0x57, kR, 0x00, smbus::kWordData), true},
      {Transaction(0x50, kW, 0x00, smbus::kByteData), false},          // never written
      {Transaction(0x57, kW, 0x00, smbus::kI2cBlockData, {2}), false},
      {Transaction(0x58, kR, 0x00, smbus::kByteData), false},
      {Transaction(0x69, kW, 0x00, 0 /* quick */), false},             // kinds the program does not use
      {Transaction(0x69, kW, 0x00, 4 /* process call */), false},
      {Transaction(0x69, 2, 0x00, smbus::kByteData), false},           // neither read nor write
      {Transaction(0x69, kW, 0x00, smbus::kBlockData, {0}), false},    // block lengths 1 to 32
      {Transaction(0x69, kW, 0x00, smbus::kBlockData, {33}), false},
      {Transaction(0x69, kR, 0x00, smbus::kI2cBlockData, {33}), false},
  };
  int transfers = 0;
  std::vector<std::string> refusals;
  SmbusServer server(std::make_unique<CountingAdapter>(transfers), 0,
                     [&refusals](const std::string& line) { refusals.push_back(line); });
  int expected = 0;
  for (const Case& c : cases) {
    std::vector<std::uint8_t> buffer = Encoded(c.t);
    EXPECT_EQ(server.Serve(driver::kSmbusTransaction, buffer, &kClient), c.served)
        << int(c.t.address) << " " << int(c.t.readWrite) << " " << int(c.t.size) << " " << c.t.adapter;
    expected += c.served ? 1 : 0;
    EXPECT_EQ(transfers, expected) << "a refused transaction reached the bus";
  }
  EXPECT_FALSE(refusals.empty());

  std::vector<std::uint8_t> functions(driver::smbus_functions::kLength);
  EXPECT_TRUE(server.Serve(driver::kSmbusFunctions, functions, &kClient));
  EXPECT_EQ(driver::Get32(functions, driver::smbus_functions::kFunctions), 0x0EFF0000u);
  driver::Put32(functions, driver::smbus_functions::kAdapter, 1);
  EXPECT_FALSE(server.Serve(driver::kSmbusFunctions, functions, &kClient));
  std::vector<std::uint8_t> shortRequest(smbus::kLength - 1);
  EXPECT_FALSE(server.Serve(driver::kSmbusTransaction, shortRequest, &kClient));
}

TEST(SmbusServer, OnlyTheLeaseHolderWritesWhileAnyoneReads) {
  const std::unique_ptr<sim::Board> board = sim::MakeReferenceBoard("QRS");
  BoardAccess access = AccessForBoard(SurveyBoard(*board), *board);
  RequestServer requests(*board, std::move(access.allowed), {}, std::move(access.controlled));
  int transfers = 0;
  SmbusServer smbus(std::make_unique<CountingAdapter>(transfers), 0);
  ClientSession holder(requests, {}, nullptr, &smbus), other(requests, {}, nullptr, &smbus);

  std::vector<std::uint8_t> write = Encoded(Transaction(0x69, smbus::kWrite, 0x00, smbus::kBlockData, {2}));
  std::vector<std::uint8_t> read = Encoded(Transaction(0x69, smbus::kRead, 0x00, smbus::kBlockData));
  ASSERT_TRUE(holder.Serve(driver::kSmbusTransaction, write));  // takes the free lease
  EXPECT_FALSE(other.Serve(driver::kSmbusTransaction, write));
  EXPECT_EQ(transfers, 1);
  EXPECT_TRUE(other.Serve(driver::kSmbusTransaction, read));
  holder.Close();
  EXPECT_TRUE(other.Serve(driver::kSmbusTransaction, write));
  EXPECT_EQ(transfers, 3);
}

// A driver bound to the LM90's address after the helper started (a late
// modprobe, new_device) makes the kernel refuse it: refused and said, once
// while it stays bound; the address is served again once the driver is gone.
TEST(SmbusServer, AnAddressTheKernelRefusesIsRefusedAndSaidForAsLongAsItIsHeld) {
  FakeKernel kernel;
  std::vector<std::string> said;
  SmbusServer server(std::make_unique<I2cDevAdapter>(-1, std::ref(kernel)), 0,
                     [&said](const std::string& line) { said.push_back(line); });
  const auto read = [&server](std::uint8_t address) {
    std::vector<std::uint8_t> buffer = Encoded(Transaction(address, smbus::kRead, 0x00, smbus::kByteData));
    return server.Serve(driver::kSmbusTransaction, buffer, &kClient);
  };
  const std::string refusal =
      "the kernel refuses SMBus address 0x4c on adapter 0: one of its drivers is bound to the device there; its "
      "transactions are refused while it stays bound";
  ASSERT_TRUE(read(0x4C));
  kernel.busy = {0x4C};  // the kernel's lm90 bound since
  EXPECT_FALSE(read(0x4C));
  EXPECT_FALSE(read(0x4C));
  EXPECT_TRUE(read(0x69));
  EXPECT_EQ(said, std::vector<std::string>{refusal});
  kernel.busy.clear();  // unbound again
  EXPECT_TRUE(read(0x4C));
  kernel.busy = {0x4C};
  EXPECT_FALSE(read(0x4C));
  EXPECT_EQ(said, (std::vector<std::string>{refusal, refusal}));
}

// Let go of, the adapter no longer keeps the kernel's SMBus driver from being
// unloaded: held while a client that used it is connected, opened again for
// the next one; a failed opening refuses the transaction, said once.
TEST(SmbusServer, HoldsItsAdapterOnlyWhileAClientThatUsedItIsConnected) {
  const std::unique_ptr<sim::Board> board = sim::MakeReferenceBoard("QRS");
  BoardAccess access = AccessForBoard(SurveyBoard(*board), *board);
  RequestServer requests(*board, std::move(access.allowed), {}, std::move(access.controlled));
  int transfers = 0, open = 0, opened = 0;
  std::string cannot;
  std::vector<std::string> said;
  SmbusServer smbus(std::make_unique<CountingAdapter>(transfers, &open), 0,
                    [&said](const std::string& line) { said.push_back(line); });
  std::vector<std::uint8_t> read = Encoded(Transaction(0x69, smbus::kRead, 0x00, smbus::kByteData));
  {  // Until told otherwise (a helper that could not open it again) it stays open.
    ClientSession session(requests, {}, nullptr, &smbus);
    ASSERT_TRUE(session.Serve(driver::kSmbusTransaction, read));
    session.Close();
    EXPECT_EQ(open, 1);
  }
  smbus.HoldOnlyWhileUsed([&](std::string& error) -> std::unique_ptr<SmbusAdapter> {
    if (!cannot.empty()) return error = cannot, nullptr;
    ++opened;
    return std::make_unique<CountingAdapter>(transfers, &open);
  });
  EXPECT_EQ(open, 0);
  ClientSession first(requests, {}, nullptr, &smbus), second(requests, {}, nullptr, &smbus);
  ASSERT_TRUE(first.Serve(driver::kSmbusTransaction, read));
  ASSERT_TRUE(second.Serve(driver::kSmbusTransaction, read));
  EXPECT_EQ(opened, 1);
  first.Close();
  EXPECT_EQ(open, 1);  // the second still uses it
  second.Close();
  EXPECT_EQ(open, 0);

  cannot = "cannot open /dev/i2c-0: No such file or directory";
  ClientSession third(requests, {}, nullptr, &smbus);
  EXPECT_FALSE(third.Serve(driver::kSmbusTransaction, read));
  EXPECT_FALSE(third.Serve(driver::kSmbusTransaction, read));
  EXPECT_EQ(said, std::vector<std::string>{"cannot open the SMBus adapter 0 for a transaction: " + cannot});
  cannot.clear();
  EXPECT_TRUE(third.Serve(driver::kSmbusTransaction, read));
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(transfers, 4);
  third.Close();
  EXPECT_EQ(open, 0);
}

}  // namespace
}  // namespace corvane
