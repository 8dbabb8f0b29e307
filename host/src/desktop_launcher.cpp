/*
 * Starts the desktop's default handler for an address without blocking. It uses a launch context
 * for the widget's display, stamped with the current event time. The result goes to the caller's
 * callback once GIO finishes, and the heap-held callback is released by the completion handler.
 */
#include "desktop_launcher.h"

#include <gio/gio.h>

#include <memory>

namespace voxamel {
namespace {

struct Pending {
  std::function<void(const std::string&)> done;
};

void onLaunched(GObject*, GAsyncResult* result, gpointer data) {
  // Taking ownership first frees the Pending when this function ends, whatever the outcome.
  const std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  g_autoptr(GError) error = nullptr;
  std::string outcome;
  if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
    // A failure with no GError still yields non-empty text, because "" means success to done.
    outcome = error ? error->message : "the default handler did not start";
  }
  pending->done(outcome);
}

}  // namespace

void DesktopLauncher::open(const std::string& address, GtkWidget* from,
                           std::function<void(const std::string&)> done) {
  g_autoptr(GdkAppLaunchContext) launch = gdk_display_get_app_launch_context(gtk_widget_get_display(from));
  gdk_app_launch_context_set_timestamp(launch, gtk_get_current_event_time());
  g_app_info_launch_default_for_uri_async(address.c_str(), G_APP_LAUNCH_CONTEXT(launch), nullptr, &onLaunched,
                                          new Pending{std::move(done)});  // onLaunched takes it back
}

}  // namespace voxamel
