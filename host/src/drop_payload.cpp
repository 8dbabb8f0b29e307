/*
 * Builds the JSON text the page receives for a file drop: the drop point with one decimal, then
 * each file's name, type, modification time and base64 contents. jsonString escapes only the
 * quote, the backslash and C0 controls. All other bytes pass through unchanged, so UTF-8 input
 * stays UTF-8.
 */
#include "drop_payload.h"

#include <glib.h>

#include <cstdio>

namespace voxamel {

std::string DropPayload::jsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", u);
          out += buf;
        } else {
          out += c;
        }
    }
  }
  // U+2028/2029 are valid in JSON; JSON.parse takes them as they are.
  return out + "\"";
}

std::string DropPayload::json(const std::vector<DroppedFile>& files, double x, double y) {
  char point[96];
  // The coordinates are rounded to one decimal, e.g. 12.34 is written as 12.3.
  std::snprintf(point, sizeof point, "{\"x\":%.1f,\"y\":%.1f,\"files\":[", x, y);
  std::string out = point;
  for (size_t i = 0; i < files.size(); ++i) {
    const DroppedFile& f = files[i];
    // Base64 output uses only characters that need no JSON escape, so it is inserted without
    // jsonString.
    g_autofree gchar* data = g_base64_encode(reinterpret_cast<const guchar*>(f.bytes.data()), f.bytes.size());
    if (i) out += ',';
    out += "{\"name\":" + jsonString(f.name) + ",\"type\":" + jsonString(f.type) +
           ",\"modified\":" + std::to_string(f.modifiedMs) + ",\"data\":\"" + data + "\"}";
  }
  return out + "]}";
}

}  // namespace voxamel
