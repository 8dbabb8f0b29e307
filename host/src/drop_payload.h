// Files dropped on the window, packed for the page: JSON {x, y, files: [{name, type, modified, data}]}
// with the contents in base64. The host reads the files; the page receives them as a drop event.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace voxamel {

struct DroppedFile {
  std::string name;      // display name (UTF-8), no folder
  std::string type;      // MIME type, "" when unknown
  int64_t modifiedMs = 0;
  std::string bytes;
};

class DropPayload {
 public:
  // Upper bound for the files of one drop together; larger drops are refused whole.
  static constexpr uint64_t kMaxTotalBytes = 128ull << 20;

  static std::string json(const std::vector<DroppedFile>& files, double x, double y);
  static std::string jsonString(std::string_view text);  // a quoted JSON string (input must be UTF-8)
};

}  // namespace voxamel
