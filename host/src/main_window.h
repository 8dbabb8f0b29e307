// The window "main": a GTK window holding one web view that shows the content address, with the
// embedded site served under the host's own origin, the injected host scripts and the one host command.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "app_context.h"
#include "file_drop.h"

namespace voxamel {

class MainWindow {
 public:
  // Builds the window and starts loading; `startedAt` (g_get_monotonic_time) dates the debug timings.
  MainWindow(const AppContext& context, gint64 startedAt);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWidget* widget() const { return window_; }

 private:
  WebKitWebContext* makeWebContext();
  WebKitUserContentManager* makeContentManager();
  WebKitSettings* makeSettings();
  bool showsHostPage() const;

  static gboolean onHostMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                gpointer self);
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static gboolean onPermissionRequest(WebKitWebView*, WebKitPermissionRequest*, gpointer);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static void onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static void onDestroyed(GtkWidget*, gpointer self);
  static gboolean onMapped(GtkWidget*, GdkEvent*, gpointer self);
  static void onDownloadStarted(WebKitWebContext*, WebKitDownload*, gpointer self);
  static gboolean onDecideDestination(WebKitDownload*, gchar* suggested, gpointer self);

  struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
  };

  const AppContext& context_;
  gint64 startedAt_;
  bool firstLoadLogged_ = false;
  std::unique_ptr<WebKitWebContext, Unref> web_;  // released after the window that uses it
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<FileDrop> fileDrop_;
};

}  // namespace voxamel
