#include "main_window.h"

#include <memory>
#include <optional>
#include <string>

#include "command_gate.h"
#include "desktop_launcher.h"
#include "external_address.h"
#include "host_scripts.h"
#include "identity.h"
#include "site_scheme.h"

namespace voxamel {
namespace {

constexpr const char* kLog = "voxamel";

// The text of `object[name]`, when it is a string.
std::optional<std::string> textProperty(JSCValue* object, const char* name) {
  g_autoptr(JSCValue) v = jsc_value_object_get_property(object, name);
  if (!v || !jsc_value_is_string(v)) return std::nullopt;
  g_autofree gchar* s = jsc_value_to_string(v);
  return std::string(s);
}

std::string uriScheme(const char* uri) {
  g_autofree gchar* scheme = uri ? g_uri_parse_scheme(uri) : nullptr;
  return scheme ? scheme : "";
}

long msSince(gint64 start) { return static_cast<long>((g_get_monotonic_time() - start) / 1000); }

}  // namespace

MainWindow::MainWindow(const AppContext& context, gint64 startedAt) : context_(context), startedAt_(startedAt) {
  web_.reset(makeWebContext());
  g_autoptr(WebKitUserContentManager) content = makeContentManager();
  g_autoptr(WebKitSettings) settings = makeSettings();
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_.get(), "user-content-manager",
                                       content, "settings", settings, nullptr));

  g_signal_connect(view_, "decide-policy", G_CALLBACK(&MainWindow::onDecidePolicy), this);
  g_signal_connect(view_, "create", G_CALLBACK(&MainWindow::onCreate), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(&MainWindow::onPermissionRequest), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&MainWindow::onLoadChanged), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&MainWindow::onProcessTerminated), this);
  fileDrop_ = std::make_unique<FileDrop>(view_);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(window_);
  gtk_window_set_title(w, std::string(MainWindowConfig::kTitle).c_str());
  gtk_window_set_role(w, std::string(MainWindowConfig::kLabel).c_str());
  gtk_window_set_icon_name(w, std::string(Identity::kApplicationId).c_str());
  gtk_window_set_default_size(w, MainWindowConfig::kWidth, MainWindowConfig::kHeight);
  GdkGeometry hints{};
  hints.min_width = MainWindowConfig::kMinWidth;
  hints.min_height = MainWindowConfig::kMinHeight;
  gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);  // no maximum
  // Everything else is GTK's default: placed by the window manager, resizable, decorated, closable,
  // on the taskbar, focused when shown.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(&MainWindow::onDestroyed), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(&MainWindow::onMapped), this);

  webkit_web_view_load_uri(view_, context_.contentAddress().c_str());
  gtk_widget_show_all(window_);
  gtk_window_present(w);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

MainWindow::~MainWindow() {
  if (window_) gtk_widget_destroy(window_);
}

void MainWindow::onDestroyed(GtkWidget*, gpointer data) {
  // The last window closed: the event loop ends and so does the program.
  static_cast<MainWindow*>(data)->window_ = nullptr;
  static_cast<MainWindow*>(data)->view_ = nullptr;
  gtk_main_quit();
}

WebKitWebContext* MainWindow::makeWebContext() {
  // Page storage (local record store, preferences) and caches live in the user's own folders.
  g_autofree gchar* data = g_build_filename(g_get_user_data_dir(), Identity::kProgramName.data(), nullptr);
  g_autofree gchar* cache = g_build_filename(g_get_user_cache_dir(), Identity::kProgramName.data(), nullptr);
  g_autoptr(WebKitWebsiteDataManager) manager =
      webkit_website_data_manager_new("base-data-directory", data, "base-cache-directory", cache, nullptr);
  WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(manager);
  webkit_web_context_set_cache_model(web, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  SiteScheme::install(web, context_.site());
  g_signal_connect(web, "download-started", G_CALLBACK(&MainWindow::onDownloadStarted), this);
  return web;
}

WebKitUserContentManager* MainWindow::makeContentManager() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Link hook and command relay, in the host's own script world; the bridge object in the page's world.
  g_autoptr(WebKitUserScript) hostWorld = webkit_user_script_new_for_world(
      voxamel_script_host_world, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kHostScriptWorld, nullptr, nullptr);
  g_autoptr(WebKitUserScript) bridge =
      webkit_user_script_new(voxamel_script_page_bridge, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, hostWorld);
  webkit_user_content_manager_add_script(content, bridge);

  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHostMessageHandler,
                                                                         kHostScriptWorld);
  const std::string signal = std::string("script-message-with-reply-received::") + kHostMessageHandler;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(&MainWindow::onHostMessage), this);
  return content;
}

WebKitSettings* MainWindow::makeSettings() {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_user_agent(settings, std::string(MainWindowConfig::kUserAgent).c_str());
  // window.open reaches the "create" handler even after an asynchronous step (the page's fallback
  // for a refused link runs after the host's answer); that handler decides what opens.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  return settings;
}

bool MainWindow::showsHostPage() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri && OriginRule::isHostOrigin(uri);
}

gboolean MainWindow::onHostMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                   gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  HostCall call;
  call.window = std::string(MainWindowConfig::kLabel);
  const char* viewUri = webkit_web_view_get_uri(self->view_);
  call.viewUri = viewUri ? viewUri : "";
  if (jsc_value_is_object(message)) {
    call.command = textProperty(message, "cmd").value_or("");
    call.senderUri = textProperty(message, "href").value_or("");
    g_autoptr(JSCValue) args = jsc_value_object_get_property(message, "args");
    if (args && jsc_value_is_object(args)) call.path = textProperty(args, "path");
  }

  const Verdict verdict = CommandGate::decide(call);
  if (!verdict.allowed) {
    g_log(kLog, G_LOG_LEVEL_MESSAGE, "refused %s: %s", call.command.c_str(), verdict.error.c_str());
    webkit_script_message_reply_return_error_message(reply, verdict.error.c_str());
    return TRUE;
  }

  g_log(kLog, G_LOG_LEVEL_DEBUG, "opening %s with the default handler", verdict.address.c_str());
  // The answer goes out when the launch has finished; the reply and its script context live until then.
  const std::shared_ptr<WebKitScriptMessageReply> answer(webkit_script_message_reply_ref(reply),
                                                         &webkit_script_message_reply_unref);
  const std::shared_ptr<JSCContext> js(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))), &g_object_unref);
  DesktopLauncher::open(verdict.address, self->window_, [answer, js](const std::string& error) {
    if (error.empty()) {
      g_autoptr(JSCValue) nothing = jsc_value_new_null(js.get());
      webkit_script_message_reply_return_value(answer.get(), nothing);
    } else {
      g_log(kLog, G_LOG_LEVEL_MESSAGE, "default handler failed: %s", error.c_str());
      webkit_script_message_reply_return_error_message(answer.get(), error.c_str());
    }
  });
  return TRUE;
}

gboolean MainWindow::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));

  // A file dropped beside the page's drop zones would replace the application with that file.
  if (uriScheme(target) == "file") {
    g_log(kLog, G_LOG_LEVEL_DEBUG, "not navigating to a local file: %s", target);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // A page of another origin may not pull the host's own pages into this window.
  const char* current = webkit_web_view_get_uri(self->view_);
  const bool startingOut = !current || !*current || g_strcmp0(current, "about:blank") == 0;
  if (target && OriginRule::isHostOrigin(target) && !startingOut && !self->showsHostPage()) {
    g_log(kLog, G_LOG_LEVEL_MESSAGE, "refused navigation from %s to %s", current, target);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

GtkWidget* MainWindow::onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  // A request for a new browsing context that the link hook did not take: window.open, or a link
  // of a page of the hosted address, whose host command is refused and whose own fallback opens a
  // new browsing context. Web, mail and phone addresses go to the desktop's default handler when the
  // user asked for them or the application's own page did; nothing opens inside the program.
  auto* self = static_cast<MainWindow*>(data);
  const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const ExternalAddress::Checked checked = ExternalAddress::check(target ? target : "");
  const char* current = webkit_web_view_get_uri(self->view_);
  const std::string currentOrigin = current ? OriginRule::originOf(current) : "";
  const bool applicationPage =
      self->showsHostPage() ||
      (!currentOrigin.empty() && currentOrigin == OriginRule::originOf(self->context_.contentAddress()));
  if (checked.ok && (applicationPage || webkit_navigation_action_is_user_gesture(action))) {
    g_log(kLog, G_LOG_LEVEL_DEBUG, "new browsing context for %s: opening with the default handler", target);
    DesktopLauncher::open(checked.address, self->window_, [](const std::string& error) {
      if (!error.empty()) g_log(kLog, G_LOG_LEVEL_MESSAGE, "default handler failed: %s", error.c_str());
    });
  } else {
    g_log(kLog, G_LOG_LEVEL_MESSAGE, "no new window for %s", target ? target : "(none)");
  }
  return nullptr;
}

gboolean MainWindow::onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  // Location, camera, microphone, notifications and the like: the application uses none of them.
  webkit_permission_request_deny(request);
  return TRUE;
}

void MainWindow::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (event == WEBKIT_LOAD_FINISHED && !self->firstLoadLogged_) {
    self->firstLoadLogged_ = true;
    g_log(kLog, G_LOG_LEVEL_DEBUG, "page loaded after %ld ms: %s", msSince(self->startedAt_),
          webkit_web_view_get_uri(view));
  }
}

void MainWindow::onProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  g_log(kLog, G_LOG_LEVEL_WARNING, "the web process ended (%s); reloading the page",
        reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crash");
  webkit_web_view_reload(view);
}

gboolean MainWindow::onMapped(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  g_log(kLog, G_LOG_LEVEL_DEBUG, "window shown after %ld ms", msSince(self->startedAt_));
  return FALSE;
}

void MainWindow::onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(&MainWindow::onDecideDestination), data);
}

gboolean MainWindow::onDecideDestination(WebKitDownload* download, gchar* suggested, gpointer data) {
  // Exports (backups, question files, CSV reports) are saved where the user chooses.
  auto* self = static_cast<MainWindow*>(data);
  g_autoptr(GtkFileChooserNative) chooser = gtk_file_chooser_native_new("Lưu tệp", GTK_WINDOW(self->window_),
                                                                        GTK_FILE_CHOOSER_ACTION_SAVE, "Lưu", "Huỷ");
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  gtk_file_chooser_set_current_folder(fc, downloads ? downloads : g_get_home_dir());
  if (suggested && *suggested) gtk_file_chooser_set_current_name(fc, suggested);
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    g_autofree gchar* uri = gtk_file_chooser_get_uri(fc);
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, uri);  // a file URI in this API version
  } else {
    webkit_download_cancel(download);
  }
  return TRUE;
}

}  // namespace voxamel
