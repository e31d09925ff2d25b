/*
 * Gives port access through the x86 I/O instructions and physical memory through /dev/mem. Open
 * obtains both rights before it creates an object, so the methods check neither. On other
 * processors Open always fails and the port methods are mere stubs.
 */
#include "hw/channel/X86PortBus.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define CORVANE_HAVE_PORTS 1
#else
#define CORVANE_HAVE_PORTS 0
#endif

namespace corvane {

std::unique_ptr<X86PortBus> X86PortBus::Open(std::string& error) {
#if CORVANE_HAVE_PORTS
  // The raised level belongs to the calling thread and is inherited by threads it starts later; a
  // thread already running does not gain it, and its port instructions would fault.
  if (iopl(3) != 0) {
    error = std::string("cannot get access to the I/O ports (") + std::strerror(errno) +
            "); run as root";
    return nullptr;
  }
  const int fd = ::open("/dev/mem", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::string("cannot open /dev/mem (") + std::strerror(errno) + ")";
    return nullptr;
  }
  return std::unique_ptr<X86PortBus>(new X86PortBus(fd));
#else
  error = "port instructions exist only on x86 processors";
  return nullptr;
#endif
}

// Open passes on only a valid descriptor, so there is always one to close.
X86PortBus::~X86PortBus() { ::close(memFd_); }

#if CORVANE_HAVE_PORTS
std::uint8_t X86PortBus::InByte(std::uint16_t port) { return inb(port); }
std::uint16_t X86PortBus::InWord(std::uint16_t port) { return inw(port); }
std::uint32_t X86PortBus::InDword(std::uint16_t port) { return inl(port); }
// The C library's out functions take the value first and the port second, the reverse of these
// methods.
void X86PortBus::OutByte(std::uint16_t port, std::uint8_t value) { outb(value, port); }
void X86PortBus::OutWord(std::uint16_t port, std::uint16_t value) { outw(value, port); }
void X86PortBus::OutDword(std::uint16_t port, std::uint32_t value) { outl(value, port); }
#else
// These only complete the class, as no object exists here; all ones is what an x86 port with no
// device behind it usually reads.
std::uint8_t X86PortBus::InByte(std::uint16_t) { return 0xFF; }
std::uint16_t X86PortBus::InWord(std::uint16_t) { return 0xFFFF; }
std::uint32_t X86PortBus::InDword(std::uint16_t) { return 0xFFFFFFFF; }
void X86PortBus::OutByte(std::uint16_t, std::uint8_t) {}
void X86PortBus::OutWord(std::uint16_t, std::uint16_t) {}
void X86PortBus::OutDword(std::uint16_t, std::uint32_t) {}
#endif

// An empty span succeeds without a read. After a failure `out` may already be partly filled.
bool X86PortBus::ReadPhysical(std::uint32_t address, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got = ::pread(memFd_, out.data() + done, out.size() - done,
                                static_cast<off_t>(address) + static_cast<off_t>(done));
    // An end of file fails as well; going on would loop forever.
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace corvane
