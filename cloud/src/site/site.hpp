// The built page at `/`, served with the hosting headers written by the page build (`_headers`),
// brotli-compressed when the browser takes it. Only regular files inside the site folder are served.
#pragma once
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "web/server.hpp"

namespace vx::site {

class Site {
 public:
  explicit Site(std::string dir) : dir_(std::move(dir)) {}
  web::Response serve(const web::Request& req, std::string_view path);

 private:
  struct Cached {
    std::filesystem::file_time_type mtime;
    std::string data;
  };
  bool load(const std::string& rel, std::string& out);
  std::vector<std::pair<std::string, std::string>> headers();

  std::string dir_;
  std::mutex mu_;
  std::unordered_map<std::string, Cached> cache_;
};

}  // namespace vx::site
