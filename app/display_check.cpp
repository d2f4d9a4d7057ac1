/*
 * Tries out, before QApplication exists, whether a platform Qt may pick can reach its display.
 * DisplayAvailable takes the platform list and the X display from the command line, else from the
 * environment, and stops at the first platform that passes. The probes connect and disconnect at
 * once, so no connection is handed on to Qt.
 */
#include "app/display_check.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace tovrik {
namespace {

// An unset variable and an empty one both come back as an empty string.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The value after the last -name or --name, the way QGuiApplication reads its own options.
std::string QtOption(const std::vector<std::string>& arguments, std::string_view name) {
  std::string value;
  // The bound leaves room for a value, so a -platform that ends the command line is ignored.
  for (size_t i = 1; i + 1 < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    if (argument.starts_with("--")) argument.remove_prefix(1);
    if (argument.starts_with('-') && argument.substr(1) == name) value = arguments[i + 1];
  }
  return value;
}

bool X11Reachable(const std::string& display) {
  xcb_connection_t* connection = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
  // xcb_connect returns a connection object even when it fails, so the error is asked of that
  // object and it is disconnected either way.
  const bool reached = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return reached;
}

bool WaylandReachable() {
  // This variable hands over a descriptor that is already open, so there is no path to try.
  if (!Environment("WAYLAND_SOCKET").empty()) return true;
  const std::string name = Environment("WAYLAND_DISPLAY");
  if (name.empty()) return false;
  const std::string path =
      name.starts_with('/') ? name : Environment("XDG_RUNTIME_DIR") + "/" + name;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating zero must fit as well, so a path as long as sun_path is already too long.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool reached =
      sock >= 0 && connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (sock >= 0) close(sock);
  return reached;
}

}  // namespace

bool DisplayAvailable(const std::vector<std::string>& arguments) {
  std::string platforms = QtOption(arguments, "platform");
  if (platforms.empty()) platforms = Environment("QT_QPA_PLATFORM");
  std::string display = QtOption(arguments, "display");
  if (display.empty()) display = Environment("DISPLAY");
  // Qt's default on a Linux desktop: Wayland where the session says so, else X11.
  if (platforms.empty()) return WaylandReachable() || X11Reachable(display);
  // A list to try in turn, each name perhaps with ":options" after it.
  for (size_t start = 0; start <= platforms.size();) {
    // In "wayland:a=1;xcb" the first entry ends at 11 and gives the name "wayland"; the next
    // starts at 12 and gives "xcb". Then start becomes 16, past the size of 15, and the loop ends.
    size_t end = platforms.find(';', start);
    if (end == std::string::npos) end = platforms.size();
    const std::string_view entry(platforms.data() + start, end - start);
    const std::string_view name = entry.substr(0, entry.find(':'));
    if (name == "xcb") {
      if (X11Reachable(display)) return true;
    } else if (name.starts_with("wayland")) {
      if (WaylandReachable()) return true;
    } else if (!name.empty()) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace tovrik
