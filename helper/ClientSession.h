#pragma once
// One connection's view of the request server: the driver's six requests, its
// restore list (the dead-man switch): writes that hand the hardware back,
// performed in order when the connection closes without clearing them first,
// so a program that crashes or is killed does not leave the fans on a low duty;
// and its part in the control lease, which ends when the connection closes.

#include <functional>
#include <string>
#include <vector>

#include "helper/AttributeServer.h"
#include "helper/RequestServer.h"
#include "helper/SmbusServer.h"

namespace corvane {

class ClientSession final : public DriverRequestSink {
 public:
  using Report = std::function<void(const std::string& line)>;
  explicit ClientSession(RequestServer& requests, Report report = {}, AttributeServer* attributes = nullptr,
                         SmbusServer* smbus = nullptr)
      : requests_(requests), report_(std::move(report)), attributes_(attributes), smbus_(smbus) {}

  // The six requests go to the request server. A restore list replaces the
  // one registered before; an empty list clears it. A list that is malformed,
  // too long, or holds a write the allow-list refuses is refused whole and the
  // list registered before stays; so is a list with controlled registers while
  // another client holds the lease (without a holder it takes the lease).
  // The lease request takes or keeps the lease and says who holds it. Kernel
  // attribute writes and their restore list go to the attribute server, where
  // there is one, the same way. SMBus transactions go to the SMBus server,
  // where there is one; a write needs the lease as a fan write does.
  bool Serve(std::uint32_t code, std::span<std::uint8_t> buffer) override;

  // The connection has closed: performs the restore list still registered
  // (unless its lease has passed to another client meanwhile), then ends the
  // connection's lease, which puts the board back as the helper noted it, and
  // leaves the SMBus server (which may let its adapter go).
  void Close();

  const std::vector<driver::RestoreWrite>& RestoreList() const { return restore_; }
  const std::vector<driver::AttributeWrite>& AttributeRestoreList() const { return attributeRestore_; }

 private:
  bool KeepLease(std::span<std::uint8_t> buffer);
  bool HoldsOrTakesLease();

  RequestServer& requests_;
  Report report_;
  std::vector<driver::RestoreWrite> restore_;
  AttributeServer* attributes_;
  std::vector<driver::AttributeWrite> attributeRestore_;
  SmbusServer* smbus_;

  bool ServeSmbus(std::uint32_t code, std::span<std::uint8_t> buffer);
  bool ServeAttributes(std::uint32_t code, std::span<std::uint8_t> buffer);
};

}  // namespace corvane
