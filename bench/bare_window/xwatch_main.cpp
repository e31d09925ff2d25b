// corvane-xwatch: the X side of the window cost measurements.
//
//   corvane-xwatch start --title TITLE [--timeout S] [--settle S] [--log FILE] -- PROGRAM ARGS...
//     Starts PROGRAM and prints, in milliseconds from the moment before it was
//     started, when its top-level window called TITLE was mapped and when that
//     window first held drawn pixels; then, after S seconds of settling, the
//     program's resident memory in kB, all of it and its anonymous part. Ends
//     the program (SIGTERM, SIGKILL after 5 s) before returning. Output:
//     "mapped_ms=... painted_ms=... rss_kb=... anon_kb=...".
//     "Drawn" means not all black, so the X server must run with a black root
//     (Xvfb -br) and no other window may lie under the measured one: a window
//     without background shows whatever is under it until painted.
//
//   corvane-xwatch tray
//     Becomes the screen's system tray: owns _NET_SYSTEM_TRAY_S<n>, docks every
//     icon that asks into a small window in the bottom-right corner, prints
//     "ready" once it owns the selection and serves until SIGTERM.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kPaintPollMs = 2;
constexpr int kTermGraceMs = 5000;
constexpr std::uint16_t kTraySide = 24;
constexpr std::uint32_t kDockRequest = 0;  // SYSTEM_TRAY_REQUEST_DOCK

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XReply = std::unique_ptr<T, FreeDeleter>;

double NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

xcb_atom_t Atom(xcb_connection_t* c, const std::string& name) {
  XReply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::string TextProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
  XReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr));
  if (!reply || reply->format != 8) return {};
  return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

bool HasTitle(xcb_connection_t* c, xcb_window_t window, const std::string& title) {
  return TextProperty(c, window, Atom(c, "_NET_WM_NAME")) == title ||
         TextProperty(c, window, XCB_ATOM_WM_NAME) == title;
}

// True once any pixel of the window is not black.
bool HoldsDrawnPixels(xcb_connection_t* c, xcb_window_t window) {
  XReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
  if (!geometry) return false;
  XReply<xcb_get_image_reply_t> image(xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width, geometry->height, ~0u),
      nullptr));
  if (!image) return false;
  const std::uint8_t* data = xcb_get_image_data(image.get());
  const int length = xcb_get_image_data_length(image.get());
  for (int i = 0; i < length; ++i)
    if (data[i] != 0) return true;
  return false;
}

// A "Key:" field of /proc/PID/status in kB, or -1.
long StatusKb(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == field && status >> value) return value;
    status.ignore(4096, '\n');
  }
  return -1;
}

bool ChildEnded(pid_t child) {
  int status = 0;
  return waitpid(child, &status, WNOHANG) == child;
}

void EndChild(pid_t child) {
  kill(child, SIGTERM);
  const double deadline = NowMs() + kTermGraceMs;
  while (NowMs() < deadline) {
    if (ChildEnded(child)) return;
    poll(nullptr, 0, 10);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

pid_t Launch(char** argv, const char* log) {
  const pid_t child = fork();
  if (child != 0) return child;
  const int out = open(log ? log : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out >= 0) {
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    close(out);
  }
  execvp(argv[0], argv);
  std::perror(argv[0]);
  _exit(127);
}

// Waits for the mapping of a top-level window with this title; 0 on timeout
// or when the child ended first.
xcb_window_t AwaitMapped(xcb_connection_t* c, const std::string& title, pid_t child, double deadline) {
  pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
  while (NowMs() < deadline && !ChildEnded(child)) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
      xcb_window_t mapped = XCB_WINDOW_NONE;
      if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY)
        mapped = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
      std::free(event);
      if (mapped != XCB_WINDOW_NONE && HasTitle(c, mapped, title)) return mapped;
    }
    if (xcb_connection_has_error(c)) return XCB_WINDOW_NONE;
    poll(&fd, 1, 20);
  }
  return XCB_WINDOW_NONE;
}

bool AwaitPainted(xcb_connection_t* c, xcb_window_t window, double deadline) {
  while (NowMs() < deadline) {
    if (HoldsDrawnPixels(c, window)) return true;
    poll(nullptr, 0, kPaintPollMs);
  }
  return false;
}

struct StartArgs {
  std::string title;
  double timeoutS = 30;
  double settleS = 0;
  const char* log = nullptr;
  char** program = nullptr;
};

bool ReadStartArgs(int argc, char** argv, StartArgs& args) {
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      args.program = argv + i + 1;
      return i + 1 < argc && !args.title.empty();
    }
    if (i + 1 >= argc) return false;
    if (arg == "--title") args.title = argv[++i];
    else if (arg == "--timeout") args.timeoutS = std::atof(argv[++i]);
    else if (arg == "--settle") args.settleS = std::atof(argv[++i]);
    else if (arg == "--log") args.log = argv[++i];
    else return false;
  }
  return false;
}

int Start(const StartArgs& args) {
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c)) {
    std::fputs("corvane-xwatch: cannot open the display\n", stderr);
    return 1;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_request_check(c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask));

  const double start = NowMs();
  const pid_t child = Launch(args.program, args.log);
  const double deadline = start + args.timeoutS * 1e3;
  const xcb_window_t window = AwaitMapped(c, args.title, child, deadline);
  const double mapped = NowMs();
  const bool painted = window != XCB_WINDOW_NONE && AwaitPainted(c, window, deadline);
  const double drawn = NowMs();
  if (!painted) {
    std::fprintf(stderr, "corvane-xwatch: no painted window \"%s\" within %.0f s\n", args.title.c_str(),
                 args.timeoutS);
    EndChild(child);
    xcb_disconnect(c);
    return 1;
  }
  if (args.settleS > 0) poll(nullptr, 0, static_cast<int>(args.settleS * 1e3));
  std::printf("mapped_ms=%.1f painted_ms=%.1f rss_kb=%ld anon_kb=%ld\n", mapped - start, drawn - start,
              StatusKb(child, "VmRSS:"), StatusKb(child, "RssAnon:"));
  std::fflush(stdout);
  EndChild(child);
  xcb_disconnect(c);
  return 0;
}

volatile sig_atomic_t stopTray = 0;

void DockIcon(xcb_connection_t* c, xcb_window_t tray, xcb_window_t icon) {
  xcb_reparent_window(c, icon, tray, 0, 0);
  const std::uint32_t size[] = {kTraySide, kTraySide};
  xcb_configure_window(c, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
  xcb_map_window(c, icon);
  xcb_flush(c);
}

int Tray() {
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c)) {
    std::fputs("corvane-xwatch: cannot open the display\n", stderr);
    return 1;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  // The dock sits in the bottom-right corner, clear of the measured windows (a
  // window without a background shows what lies under it until painted, so a
  // dock beneath one would count as its paint), and has a black background of
  // its own, so that it never keeps the pixels of a window that covered it.
  const xcb_window_t tray = xcb_generate_id(c);
  const std::uint32_t values[] = {screen->black_pixel, 1, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
  const std::uint16_t width = kTraySide * 4;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, tray, screen->root,
                    static_cast<std::int16_t>(screen->width_in_pixels - width),
                    static_cast<std::int16_t>(screen->height_in_pixels - kTraySide), width, kTraySide, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  xcb_map_window(c, tray);
  const xcb_atom_t selection = Atom(c, "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber));
  const xcb_atom_t opcode = Atom(c, "_NET_SYSTEM_TRAY_OPCODE");
  xcb_set_selection_owner(c, tray, selection, XCB_CURRENT_TIME);

  xcb_client_message_event_t manager{};
  manager.response_type = XCB_CLIENT_MESSAGE;
  manager.format = 32;
  manager.window = screen->root;
  manager.type = Atom(c, "MANAGER");
  manager.data.data32[0] = XCB_CURRENT_TIME;
  manager.data.data32[1] = selection;
  manager.data.data32[2] = tray;
  xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&manager));
  xcb_flush(c);

  struct sigaction stop{};
  stop.sa_handler = [](int) { stopTray = 1; };
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGINT, &stop, nullptr);
  std::puts("ready");
  std::fflush(stdout);

  pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
  while (!stopTray && !xcb_connection_has_error(c)) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
      if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
        const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
        if (message->type == opcode && message->data.data32[1] == kDockRequest)
          DockIcon(c, tray, message->data.data32[2]);
      }
      std::free(event);
    }
    poll(&fd, 1, 200);
  }
  xcb_disconnect(c);
  return 0;
}

void Usage() {
  std::fputs(
      "usage: corvane-xwatch start --title TITLE [--timeout S] [--settle S] [--log FILE] -- PROGRAM ARGS...\n"
      "       corvane-xwatch tray\n",
      stderr);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "tray") return Tray();
  StartArgs args;
  if (mode == "start" && ReadStartArgs(argc, argv, args)) return Start(args);
  Usage();
  return 2;
}
