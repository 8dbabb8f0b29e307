// The hosting headers file ("_headers"): lines that start in the first column name a path pattern
// ("/*", "/index.html", "/docs/*"), the indented "Name: value" lines under it are the response
// headers for the paths it matches. Blank lines and "#" comments are skipped.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace voxamel {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

class HostingHeaders {
 public:
  // Throws std::runtime_error on a header line outside any pattern or without a colon.
  static HostingHeaders parse(std::string_view text);

  // The headers of every rule matching `path`, in file order.
  HeaderList forPath(std::string_view path) const;

  size_t ruleCount() const { return rules_.size(); }

 private:
  struct Rule {
    std::string pattern;
    HeaderList headers;
  };
  static bool matches(std::string_view pattern, std::string_view path);
  std::vector<Rule> rules_;
};

}  // namespace voxamel
