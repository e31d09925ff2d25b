/*
 * Turns signals into a Qt signal through a socket pair: the handler writes a byte to one end, and
 * a notifier on the other end wakes the event loop. Install() must come before the constructor,
 * which otherwise sets up no notifier. Bytes written before the loop runs wait in the socket.
 */
#include "desktop/SessionSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane {
namespace {

int g_pipe[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  // Only async-signal-safe calls here; a full pipe already carries the news.
  [[maybe_unused]] const ssize_t ignored = ::write(g_pipe[1], &byte, 1);
}

}  // namespace

void SessionSignals::Install() {
  if (g_pipe[0] >= 0) return;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

SessionSignals::SessionSignals(QObject* parent) : QObject(parent) {
  if (g_pipe[0] < 0) return;
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char buffer[16];
    // Empties the socket, so signals that piled up give one sessionEnding().
    while (::read(g_pipe[0], buffer, sizeof buffer) > 0) {
    }
    emit sessionEnding();
  });
}

SessionSignals::~SessionSignals() {
  // Default handling returns before the pair is closed, so later signals no longer reach OnSignal
  // with a closed descriptor.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
  delete notifier_;
  notifier_ = nullptr;
  for (int& fd : g_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace corvane
