// Files dragged onto the window from other programs (a file manager, the desktop). The web view
// passes such drops to the page without their files, so the host takes them over: it reads the
// files and delivers them to the page as a "drop" event with a real DataTransfer at the drop point.
// Drags that start inside the program itself, and drops without local files (text, web links), stay
// with the web view.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace voxamel {

class FileDrop {
 public:
  explicit FileDrop(WebKitWebView* view);
  FileDrop(const FileDrop&) = delete;
  FileDrop& operator=(const FileDrop&) = delete;

 private:
  static void onDataReceived(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint, gpointer self);
  static gboolean onDrop(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);

  WebKitWebView* view_;
  GdkDragContext* context_ = nullptr;  // the drag whose file list is known (compared, never dereferenced)
  std::vector<std::string> paths_;
};

}  // namespace voxamel
