/*
 * Takes over drops of local files from other programs. onDataReceived notes the drag context and
 * the file paths taken from its URI list. onDrop checks that the drop belongs to that same drag,
 * reads the files with readFiles and passes them as a JSON payload to a script run in the host's
 * script world. onDelivered then logs the page's answer. The noted context and paths are cleared
 * whenever onDrop takes a drop.
 */
#include "file_drop.h"

#include <gio/gio.h>
#include <glib/gstdio.h>

#include "drop_payload.h"
#include "host_scripts.h"

namespace voxamel {
namespace {

constexpr const char* kLog = "voxamel";

// Reads the dropped files; false (and nothing read) when the drop is too large or unreadable.
bool readFiles(const std::vector<std::string>& paths, std::vector<DroppedFile>& files) {
  uint64_t total = 0;
  for (const std::string& path : paths) {
    GStatBuf st;
    if (g_stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      g_log(kLog, G_LOG_LEVEL_MESSAGE, "dropped item is not a readable file: %s", path.c_str());
      return false;
    }
    // The limit adds up the sizes reported by stat before each file is read, so files of 3 and 4
    // bytes make 7, which is compared against DropPayload::kMaxTotalBytes.
    total += static_cast<uint64_t>(st.st_size);
    if (total > DropPayload::kMaxTotalBytes) {
      g_log(kLog, G_LOG_LEVEL_MESSAGE, "dropped files exceed %llu bytes; not delivered",
            static_cast<unsigned long long>(DropPayload::kMaxTotalBytes));
      return false;
    }
    g_autofree gchar* data = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &data, &length, nullptr)) return false;
    DroppedFile f;
    f.bytes.assign(data, length);
    g_autofree gchar* name = g_filename_display_basename(path.c_str());
    f.name = name;
    g_autofree gchar* guessed = g_content_type_guess(f.name.c_str(), reinterpret_cast<const guchar*>(f.bytes.data()),
                                                     MIN(f.bytes.size(), 4096u), nullptr);
    g_autofree gchar* mime = guessed ? g_content_type_get_mime_type(guessed) : nullptr;
    // A type that resolves only to application/octet-stream, or to nothing, is sent as an empty
    // string.
    f.type = mime && g_strcmp0(mime, "application/octet-stream") != 0 ? mime : "";
    // Seconds of the modification time become milliseconds, so 5 s gives 5000.
    f.modifiedMs = static_cast<int64_t>(st.st_mtime) * 1000;
    files.push_back(std::move(f));
  }
  // Also false when no file was added.
  return !files.empty();
}

void onDelivered(GObject* view, GAsyncResult* result, gpointer) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    g_log(kLog, G_LOG_LEVEL_WARNING, "could not hand the dropped files to the page: %s", error->message);
    return;
  }
  // The page script's result, read as a boolean, says whether the page took the files.
  g_log(kLog, G_LOG_LEVEL_DEBUG, "dropped files delivered; page %s them", jsc_value_to_boolean(value) ? "took" : "ignored");
}

}  // namespace

FileDrop::FileDrop(WebKitWebView* view) : view_(view) {
  // Connected handlers run before the web view's own (class) handlers.
  g_signal_connect(view, "drag-data-received", G_CALLBACK(&FileDrop::onDataReceived), this);
  g_signal_connect(view, "drag-drop", G_CALLBACK(&FileDrop::onDrop), this);
}

void FileDrop::onDataReceived(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                              gpointer self_) {
  // The web view asks for the drag's data while it moves over the page; note its local files.
  auto* self = static_cast<FileDrop*>(self_);
  // Drags whose source widget lives in this process are left to the web view.
  if (gtk_drag_get_source_widget(context)) return;  // a drag from inside this program
  g_auto(GStrv) uris = gtk_selection_data_get_uris(data);
  if (!uris) return;
  std::vector<std::string> paths;
  for (gchar** u = uris; *u; ++u) {
    // URIs that are not local file addresses give no path and are skipped.
    g_autofree gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
    if (path) paths.emplace_back(path);
  }
  // Each data request replaces the noted drag and its paths, so the last request before the drop
  // counts.
  self->context_ = context;
  self->paths_ = std::move(paths);
}

gboolean FileDrop::onDrop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer self_) {
  auto* self = static_cast<FileDrop*>(self_);
  // Returning FALSE leaves the drop to the web view's own handler.
  if (context != self->context_ || self->paths_.empty() || gtk_drag_get_source_widget(context)) return FALSE;
  // The paths are taken and the state is cleared before reading, so a later drop cannot reuse this
  // list.
  const std::vector<std::string> paths = std::move(self->paths_);
  self->paths_.clear();
  self->context_ = nullptr;

  std::vector<DroppedFile> files;
  const bool ok = readFiles(paths, files);
  // The drag source hears of success only when readFiles succeeded, and nothing is deleted at the
  // source.
  gtk_drag_finish(context, ok, FALSE, time);
  if (!ok) return TRUE;
  const std::string payload = DropPayload::json(files, x, y);
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "payload", "s", payload.c_str());
  // The script runs in the host's script world with one argument, payload, which holds the JSON
  // text, and onDelivered receives its result.
  webkit_web_view_call_async_javascript_function(self->view_, voxamel_script_file_drop, -1, g_variant_dict_end(&args),
                                                 kHostScriptWorld, "voxamel-host:file-drop", nullptr, &onDelivered,
                                                 nullptr);
  return TRUE;  // the web view's own drop (a page without the files) does not follow
}

}  // namespace voxamel
