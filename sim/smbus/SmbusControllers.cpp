/*
 * Turns port reads and writes into calls on SmbusDevice objects and delays the final status by the
 * time the bytes would take on the wire. No timer runs: Read and Write first call Settle, which
 * brings the transfer up to the present clock time, so the register code after it works on current
 * state. A start bit or protocol written by software leads to Start, which normally calls the
 * device at once and schedules the end; an Intel block write reaches its device only at the end.
 * The Intel model hands blocks over byte by byte, while the other three share
 * TimedSmbusController's single end time.
 */
#include "sim/smbus/SmbusControllers.h"

#include <algorithm>

namespace corvane::sim {
namespace {

// Register offsets shared by the Intel ICH and VIA hosts.
namespace ich {
constexpr std::uint16_t kStatus = 0, kControl = 2, kCommand = 3, kAddress = 4, kData0 = 5, kData1 = 6,
                        kBlockData = 7;
constexpr std::uint8_t kBusy = 0x01, kInterrupt = 0x02, kDeviceError = 0x04, kFailed = 0x10, kInUse = 0x40,
                       kByteDone = 0x80;
// Status bits software clears by writing ones (busy is read-only).
constexpr std::uint8_t kClearable = 0xDE;
constexpr std::uint8_t kKill = 0x02, kLastByte = 0x20, kStart = 0x40;
constexpr std::uint8_t kProtocolByteData = 2, kProtocolBlock = 5;
// The protocol sits in bits 4:2 of host control: 0x48 gives (0x48 >> 2) & 7 = 2, byte data, and
// 0x54 gives 5, block. The start bit 0x40 moves to bit 4 and is masked away.
constexpr std::uint8_t Protocol(std::uint8_t control) { return (control >> 2) & 7; }
}  // namespace ich

namespace ck8 {
constexpr std::uint16_t kProtocol = 0, kStatus = 1, kAddress = 2, kCommand = 3, kData = 4, kBlockCount = 0x24;
constexpr std::uint8_t kBusy = 0x1A, kDone = 0x80, kAddressNotAcknowledged = 0x10;
constexpr std::uint8_t kWriteByteData = 0x06, kReadByteData = 0x07, kWriteBlock = 0x0A, kReadBlock = 0x0B;
}  // namespace ck8

namespace sis {
constexpr std::uint16_t kStatus = 0, kControl = 3, kAddress = 4, kCommand = 5, kCount = 7, kData = 8;
constexpr std::uint8_t kBusy = 0x01, kDeviceError = 0x02, kCompleted = 0x08;
constexpr std::uint8_t kStart = 0x10;
constexpr std::uint8_t kProtocolByteData = 2, kProtocolBlock = 5;
}  // namespace sis

// A block read's count byte and data bytes; the data padded with the floating
// bus's 0xFF when the device sends fewer than it announced.
struct BlockReply {
  std::uint8_t count = 0;
  std::vector<std::uint8_t> data;
};
// A missing device, a refused read and a reply without even a count byte all give nullopt, which
// callers treat as not acknowledged. A count of 0 is a valid reply with no data.
std::optional<BlockReply> ReadBlockFrom(SmbusDevice* device, std::uint8_t command) {
  if (!device) return std::nullopt;
  auto bytes = device->ReadBlockData(command);
  if (!bytes || bytes->empty()) return std::nullopt;
  BlockReply reply{bytes->front(), {bytes->begin() + 1, bytes->end()}};
  // Makes the data exactly count bytes long, because Land indexes it up to that count. A reply of
  // {4, a, b} becomes a, b, 0xFF, 0xFF; bytes beyond the count are cut off.
  reply.data.resize(reply.count, 0xFF);
  return reply;
}

}  // namespace

// --- Intel ICH ---

void IchSmbusController::Reset() { PowerOn(*this); }

// Land takes the phase out of kWire, so the body runs at most once per call. Under the stuck fault
// nothing lands, but landsAt_ is kept, so an overdue byte lands at the first access after the
// fault ends.
void IchSmbusController::Settle() {
  while (!stuckBusy_ && phase_ == Phase::kWire && Now() >= landsAt_) Land();
}

void IchSmbusController::Finish(std::uint8_t statusBits) {
  status_ |= statusBits;
  phase_ = Phase::kDone;
}

void IchSmbusController::Start(std::uint8_t control) {
  // A held byte still belongs to a running transfer, so a start is dropped then too; otherwise it
  // would overwrite bytes_ and next_ in mid-block.
  if (stuckBusy_ || phase_ == Phase::kWire || phase_ == Phase::kByteHeld) return;
  ++started_;
  SmbusDevice* device = Device(address_);
  reading_ = (address_ & 1) != 0;
  blockMode_ = ich::Protocol(control) == ich::kProtocolBlock;
  phase_ = Phase::kWire;
  next_ = 0;
  pendingStatus_ = ich::kInterrupt;
  if (blockMode_) {
    if (reading_) {
      // The whole block is fetched here and then dealt out from bytes_ one byte at a time by Land.
      // Data 0 shows the count from this moment, before the first byte lands.
      auto reply = ReadBlockFrom(device, command_);
      if (!reply) return Fail();
      data0_ = reply->count;
      count_ = reply->count;
      bytes_ = std::move(reply->data);
      landsAt_ = After(5);  // address, command, address again, count, first byte
    } else {
      if (!device) return Fail();
      count_ = data0_;
      // The first byte must already be in the block data register when the transfer starts; later
      // ones are collected by ByteDoneCleared.
      bytes_.assign(1, block_);
      landsAt_ = After(4);  // address, command, count, first byte
    }
    if (count_ == 0) landsAt_ = After(4);
    return;
  }
  // Protocols other than byte data and block end like an unanswered address.
  if (ich::Protocol(control) != ich::kProtocolByteData || !device) return Fail();
  if (reading_) {
    auto value = device->ReadByteData(command_);
    if (!value) return Fail();
    data0_ = *value;
    // Address, command, address again and data: 4 byte times of 90 us make 360 us. A write needs
    // no second address and takes 270 us.
    landsAt_ = After(4);
  } else {
    if (!device->WriteByteData(command_, data0_)) return Fail();
    landsAt_ = After(3);
  }
}

// Called from Start once the phase is kWire, so the host still shows busy for one byte time before
// the error appears. Block mode is dropped so that Land reports pendingStatus_ instead of handing
// over a byte.
void IchSmbusController::Fail() {
  // The address (or a data byte) went unacknowledged: one byte on the wire.
  blockMode_ = false;
  pendingStatus_ = ich::kDeviceError;
  landsAt_ = After(1);
}

// Handles the moment landsAt_ is reached. A byte-data or failed transfer simply ends; a block byte
// sets byte done and then either waits in kByteHeld for software or, if it is the last, ends the
// transfer.
void IchSmbusController::Land() {
  if (!blockMode_) return Finish(pendingStatus_);
  if (count_ == 0) return FinishBlock();
  status_ |= ich::kByteDone;
  if (reading_) block_ = bytes_[next_];
  // With count_ 3, the bytes at index 0 and 1 are held and the one at index 2 ends the block. On a
  // read, the last-byte bit in host control ends it earlier, whatever the count.
  const bool last = next_ + 1 == count_ || (reading_ && (control_ & ich::kLastByte));
  if (!last) {
    phase_ = Phase::kByteHeld;
    return;
  }
  FinishBlock();
}

void IchSmbusController::FinishBlock() {
  if (!reading_) {
    // The device gets the collected bytes in one call, and its refusal shows only now. Address and
    // command are read from the registers again here, so software must leave them unchanged until
    // the block write ends.
    SmbusDevice* device = Device(address_);
    if (!device || !device->WriteBlockData(command_, bytes_)) return Finish(ich::kDeviceError);
  }
  Finish(ich::kInterrupt);
}

void IchSmbusController::ByteDoneCleared() {
  if (reading_ && (control_ & ich::kLastByte)) return Finish(ich::kInterrupt);
  ++next_;
  // Software has to write the next byte to block data before it clears byte done, since the
  // register is sampled at this point.
  if (!reading_) bytes_.push_back(block_);
  landsAt_ = After(1);
  phase_ = Phase::kWire;
}

std::uint8_t IchSmbusController::Read(std::uint16_t port) {
  Settle();
  switch (Offset(port)) {
    case ich::kStatus: {
      const bool busy = stuckBusy_ || phase_ == Phase::kWire || phase_ == Phase::kByteHeld;
      const std::uint8_t value =
          static_cast<std::uint8_t>(status_ | (busy ? ich::kBusy : 0) | (inUse_ ? ich::kInUse : 0));
      inUse_ = true;  // the in-use semaphore: every read after the first finds it taken
      return value;
    }
    case ich::kControl: return control_;
    case ich::kCommand: return command_;
    case ich::kAddress: return address_;
    case ich::kData0: return data0_;
    case ich::kData1: return data1_;
    case ich::kBlockData: return block_;
    default: return 0xFF;
  }
}

void IchSmbusController::Write(std::uint16_t port, std::uint8_t value) {
  Settle();
  switch (Offset(port)) {
    case ich::kStatus: {
      const bool releasesByte = (value & ich::kByteDone) && phase_ == Phase::kByteHeld;
      // Clears the written ones only: status 0x82 written with 0x80 leaves 0x02. This comes before
      // ByteDoneCleared, which may end the transfer and set the interrupt bit; a write of 0x82
      // would otherwise wipe that new bit.
      status_ = static_cast<std::uint8_t>(status_ & ~(value & ich::kClearable));
      if (value & ich::kInUse) inUse_ = false;
      if (releasesByte) ByteDoneCleared();
      break;
    }
    case ich::kControl:
      // Start and kill act once and are not stored, so 0x54 reads back as 0x14. The last-byte bit
      // is kept, because Land and ByteDoneCleared look at it later.
      control_ = static_cast<std::uint8_t>(value & ~(ich::kStart | ich::kKill));
      // Kill is handled before start, so one write with both bits can end the running transfer and
      // begin another. A killed block write never reaches its device, as FinishBlock is skipped.
      if ((value & ich::kKill) && (phase_ == Phase::kWire || phase_ == Phase::kByteHeld)) Finish(ich::kFailed);
      if (value & ich::kStart) Start(value);
      break;
    case ich::kCommand: command_ = value; break;
    case ich::kAddress: address_ = value; break;
    case ich::kData0: data0_ = value; break;
    case ich::kData1: data1_ = value; break;
    case ich::kBlockData: block_ = value; break;
    default: break;
  }
}

// --- transfers with one end (VIA, nVidia CK8, SiS 962) ---

bool TimedSmbusController::BeginTransfer(std::uint8_t failedStatus) {
  // Busy tests whether an end time is set, not whether it has passed, so Settle must have run
  // first or a finished transfer would block the next one.
  if (Busy()) return false;
  ++started_;
  // Failure is assumed from the outset: a Start that returns early or gets false from Transfer
  // needs no clean-up, and only success replaces the status.
  doneStatus_ = failedStatus;
  doneAt_ = After(1);
  return true;
}

// Exchanges the data with the device immediately; only the end is delayed. The members of
// `registers` refer to the controller's own registers, so read results are visible there while the
// host still shows busy.
bool TimedSmbusController::Transfer(Protocol protocol, bool reading, std::uint8_t address8, std::uint8_t command,
                                    TransferRegisters registers) {
  SmbusDevice* device = Device(address8);
  if (!device) return false;
  if (protocol == Protocol::kByteData) {
    if (reading) {
      auto value = device->ReadByteData(command);
      if (!value) return false;
      registers.byte = *value;
    } else if (!device->WriteByteData(command, registers.byte)) {
      return false;
    }
    doneAt_ = After(reading ? 4 : 3);
    return true;
  }
  if (reading) {
    auto reply = ReadBlockFrom(device, command);
    if (!reply) return false;
    registers.count = reply->count;
    // The count register keeps the device's number even when the buffer is smaller: for a count of
    // 40, 32 bytes are copied, yet the time covers all 40, 44 byte times in total.
    std::copy_n(reply->data.begin(), std::min(reply->data.size(), registers.block.size()), registers.block.begin());
    doneAt_ = After(4 + reply->data.size());
    return true;
  }
  // A count register of 200 is cut to the 32 bytes the buffer holds, which takes 3 + 32 = 35 byte
  // times, or 3.15 ms.
  const std::size_t count = std::min<std::size_t>(registers.count, registers.block.size());
  if (!device->WriteBlockData(command, registers.block.first(count))) return false;
  doneAt_ = After(3 + count);
  return true;
}

// Clearing doneAt_ is what makes the host idle again and ensures the status is delivered once. A
// stuck host keeps its end time and delivers after the fault.
std::optional<std::uint8_t> TimedSmbusController::TakeDoneStatus() {
  if (stuckBusy_ || !doneAt_ || Now() < *doneAt_) return std::nullopt;
  doneAt_.reset();
  return doneStatus_;
}

// --- VIA ---

void ViaSmbusController::Reset() { PowerOn(*this); }

void ViaSmbusController::Settle() {
  if (const auto done = TakeDoneStatus()) status_ |= *done;
}

void ViaSmbusController::Start(std::uint8_t control) {
  if (!BeginTransfer(ich::kDeviceError)) return;
  Protocol protocol{};
  switch (ich::Protocol(control)) {
    case ich::kProtocolByteData: protocol = Protocol::kByteData; break;
    case ich::kProtocolBlock: protocol = Protocol::kBlock; break;
    // An unsupported protocol keeps the end set by BeginTransfer and so finishes as a device
    // error.
    default: return;
  }
  // The block count travels in data 0.
  if (Transfer(protocol, (address_ & 1) != 0, address_, command_, {data0_, data0_, buffer_}))
    doneStatus_ = ich::kInterrupt;
}

std::uint8_t ViaSmbusController::Read(std::uint16_t port) {
  Settle();
  switch (Offset(port)) {
    case ich::kStatus: {
      const bool busy = Busy();
      const std::uint8_t value =
          static_cast<std::uint8_t>(status_ | (busy ? ich::kBusy : 0) | (inUse_ ? ich::kInUse : 0));
      inUse_ = true;
      return value;
    }
    case ich::kControl:
      pointer_ = 0;  // reading host control rewinds the block buffer
      return control_;
    case ich::kCommand: return command_;
    case ich::kAddress: return address_;
    case ich::kData0: return data0_;
    case ich::kData1: return data1_;
    // Reads and writes share one pointer, which wraps: access 33 after a rewind is at 32 % 32 = 0
    // again. Software therefore rewinds between filling the buffer and reading it from the start.
    case ich::kBlockData: return buffer_[pointer_++ % buffer_.size()];
    default: return 0xFF;
  }
}

void ViaSmbusController::Write(std::uint16_t port, std::uint8_t value) {
  Settle();
  switch (Offset(port)) {
    case ich::kStatus:
      status_ = static_cast<std::uint8_t>(status_ & ~(value & ich::kClearable));
      if (value & ich::kInUse) inUse_ = false;
      break;
    case ich::kControl:
      control_ = static_cast<std::uint8_t>(value & ~(ich::kStart | ich::kKill));
      // Dropping the end time discards the scheduled status, so only the failed bit appears. Data
      // already exchanged at the start stays as it is.
      if ((value & ich::kKill) && doneAt_ && !stuckBusy_) {
        doneAt_.reset();
        status_ |= ich::kFailed;
      }
      if (value & ich::kStart) Start(value);
      break;
    case ich::kCommand: command_ = value; break;
    case ich::kAddress: address_ = value; break;
    case ich::kData0: data0_ = value; break;
    case ich::kData1: data1_ = value; break;
    case ich::kBlockData: buffer_[pointer_++ % buffer_.size()] = value; break;
    default: break;
  }
}

// --- nVidia CK8 ---

void Ck8SmbusController::Reset() { PowerOn(*this); }

void Ck8SmbusController::Settle() {
  // Replaces the old status, where the VIA and SiS hosts add bits to it.
  if (const auto done = TakeDoneStatus()) status_ = *done;
}

void Ck8SmbusController::Start(std::uint8_t protocol) {
  if (!BeginTransfer(ck8::kDone | ck8::kAddressNotAcknowledged)) return;
  // The direction is in the protocol, not in the address.
  Protocol kind{};
  bool reading = false;
  switch (protocol) {
    case ck8::kReadByteData: kind = Protocol::kByteData; reading = true; break;
    case ck8::kWriteByteData: kind = Protocol::kByteData; break;
    case ck8::kReadBlock: kind = Protocol::kBlock; reading = true; break;
    case ck8::kWriteBlock: kind = Protocol::kBlock; break;
    default: return;
  }
  if (Transfer(kind, reading, address_, command_, {data_[0], count_, data_})) doneStatus_ = ck8::kDone;
}

std::uint8_t Ck8SmbusController::Read(std::uint16_t port) {
  Settle();
  const std::uint16_t offset = Offset(port);
  // The 32 data registers cover offsets 0x04 to 0x23, ending right before the block count at 0x24.
  if (offset >= ck8::kData && offset < ck8::kData + data_.size()) return data_[offset - ck8::kData];
  switch (offset) {
    case ck8::kProtocol: return protocol_;
    case ck8::kStatus: return Busy() ? ck8::kBusy : status_;
    case ck8::kAddress: return address_;
    case ck8::kCommand: return command_;
    case ck8::kBlockCount: return count_;
    default: return 0xFF;
  }
}

void Ck8SmbusController::Write(std::uint16_t port, std::uint8_t value) {
  Settle();
  const std::uint16_t offset = Offset(port);
  if (offset >= ck8::kData && offset < ck8::kData + data_.size()) {
    data_[offset - ck8::kData] = value;
    return;
  }
  switch (offset) {
    case ck8::kProtocol:
      protocol_ = value;
      if (value == 0) {
        if (!doneAt_) status_ = 0;  // an idle host takes protocol 0 as "clear"
      } else {
        Start(value);
      }
      break;
    case ck8::kStatus: status_ = static_cast<std::uint8_t>(status_ & ~value); break;
    case ck8::kAddress: address_ = value; break;
    case ck8::kCommand: command_ = value; break;
    case ck8::kBlockCount: count_ = value; break;
    default: break;
  }
}

// --- SiS 962 ---

void Sis962SmbusController::Reset() { PowerOn(*this); }

void Sis962SmbusController::Settle() {
  if (const auto done = TakeDoneStatus()) status_ |= *done;
}

void Sis962SmbusController::Start(std::uint8_t control) {
  if (!BeginTransfer(sis::kDeviceError)) return;
  Protocol protocol{};
  // The protocol is in the lowest three bits here, not in bits 4:2: 0x12 starts byte data and 0x15
  // starts a block.
  switch (control & 7) {
    case sis::kProtocolByteData: protocol = Protocol::kByteData; break;
    case sis::kProtocolBlock: protocol = Protocol::kBlock; break;
    default: return;
  }
  if (Transfer(protocol, (address_ & 1) != 0, address_, command_, {data_[0], count_, data_}))
    doneStatus_ = sis::kCompleted;
}

std::uint8_t Sis962SmbusController::Read(std::uint16_t port) {
  Settle();
  const std::uint16_t offset = Offset(port);
  if (offset >= sis::kData && offset < sis::kData + data_.size()) return data_[offset - sis::kData];
  switch (offset) {
    case sis::kStatus: return static_cast<std::uint8_t>(status_ | (Busy() ? sis::kBusy : 0));
    case sis::kControl: return control_;
    case sis::kAddress: return address_;
    case sis::kCommand: return command_;
    case sis::kCount: return count_;
    default: return 0x00;
  }
}

void Sis962SmbusController::Write(std::uint16_t port, std::uint8_t value) {
  Settle();
  const std::uint16_t offset = Offset(port);
  if (offset >= sis::kData && offset < sis::kData + data_.size()) {
    data_[offset - sis::kData] = value;
    return;
  }
  switch (offset) {
    case sis::kStatus: status_ = static_cast<std::uint8_t>(status_ & ~(value & 0xFE)); break;
    case sis::kControl:
      // The start bit is not stored, so control reads back without it.
      control_ = static_cast<std::uint8_t>(value & ~sis::kStart);
      if (value & sis::kStart) Start(value);
      break;
    case sis::kAddress: address_ = value; break;
    case sis::kCommand: command_ = value; break;
    case sis::kCount: count_ = value; break;
    default: break;
  }
}

// --- assembly ---

std::shared_ptr<SmbusController> AttachSmbusController(Board& board, SmbusHostFamily family, std::uint16_t base) {
  std::shared_ptr<SmbusController> controller;
  // The port range must reach the family's highest register: 0x24 for CK8 and 0x27, the last data
  // byte, for SiS 962, both beyond the default 0x20.
  std::uint16_t span = 0x20;
  switch (family) {
    case SmbusHostFamily::kIntelIch: controller = std::make_shared<IchSmbusController>(board.Smbus(), base); break;
    case SmbusHostFamily::kVia: controller = std::make_shared<ViaSmbusController>(board.Smbus(), base); break;
    case SmbusHostFamily::kNvidiaCk8:
      controller = std::make_shared<Ck8SmbusController>(board.Smbus(), base);
      span = 0x40;
      break;
    case SmbusHostFamily::kSis962:
      controller = std::make_shared<Sis962SmbusController>(board.Smbus(), base);
      span = 0x30;
      break;
  }
  // The board gets the same object twice, as the port device and as the SMBus host, so both see
  // one state.
  board.AttachPortDevice(controller, base, span);
  board.SetSmbusHost(controller);
  return controller;
}

}  // namespace corvane::sim
