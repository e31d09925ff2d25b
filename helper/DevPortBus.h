#pragma once
// The real board for the helper without I/O privilege: ports through /dev/port
// (one byte per pread/pwrite at the port's offset), physical memory through
// /dev/mem, and PCI configuration space through the kernel's configuration
// files in sysfs, which serialises with the kernel's own configuration cycles.
// Every file is opened once, at start, while the helper still holds its
// capabilities; nothing is opened afterwards.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "hw/channel/PortBus.h"

namespace corvane {

struct DeviceFiles {
  std::string port = "/dev/port";
  std::string mem = "/dev/mem";
  std::string sysfs = "/sys";  // PCI configuration: bus/pci/devices/0000:BB:DD.F/config
};

class DevPortBus final : public PortBus {
 public:
  // Opens the files; null with a message naming the file that failed.
  static std::unique_ptr<DevPortBus> Open(const DeviceFiles& files, std::string& error);
  ~DevPortBus() override;
  DevPortBus(const DevPortBus&) = delete;
  DevPortBus& operator=(const DevPortBus&) = delete;

  std::uint8_t InByte(std::uint16_t port) override;
  // Word and double-word access exists only as PCI mechanism #1 (an address
  // written to 0xCF8, data read from 0xCFC-0xCFF); elsewhere a word reads all
  // ones and a wide write does nothing: /dev/port would split it into bytes on
  // neighbouring ports.
  std::uint16_t InWord(std::uint16_t port) override;
  std::uint32_t InDword(std::uint16_t port) override;
  void OutByte(std::uint16_t port, std::uint8_t value) override;
  void OutWord(std::uint16_t port, std::uint16_t value) override;
  void OutDword(std::uint16_t port, std::uint32_t value) override;
  bool ReadPhysical(std::uint32_t address, std::span<std::uint8_t> out) override;

 private:
  DevPortBus(int portFd, int memFd) : portFd_(portFd), memFd_(memFd) {}
  void OpenPciConfigFiles(const std::string& sysfs);
  // `width` bytes of the selected function's configuration space at the data
  // port's offset; all ones for an absent function or without an address.
  std::uint32_t ReadPciData(std::uint16_t port, std::size_t width);

  int portFd_;
  int memFd_;
  std::map<std::uint32_t, int> pciConfig_;  // bus << 8 | device << 3 | function -> open file
  std::uint32_t pciAddress_ = 0;            // last written to 0xCF8
};

}  // namespace corvane
