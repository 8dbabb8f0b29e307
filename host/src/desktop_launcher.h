// Hands an already checked address to the desktop's default handler for its scheme (GIO: the
// application registered for x-scheme-handler/<scheme>). The address is one argument of the launch;
// no shell is involved.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace voxamel {

class DesktopLauncher {
 public:
  // `done` receives "" on success or the error text.
  static void open(const std::string& address, GtkWidget* from, std::function<void(const std::string&)> done);
};

}  // namespace voxamel
