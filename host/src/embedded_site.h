// The copy of the site the program carries: a read-only table from request path to brotli-compressed
// bytes, answered decompressed with the hosting headers of its own "/_headers" entry. Two paths may
// share one stored blob ("/index.html" and "/Voxamel.html").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "hosting_headers.h"

namespace voxamel {

struct Blob {
  const unsigned char* data = nullptr;
  size_t size = 0;
};

// Throws std::runtime_error when the bytes are not a complete brotli stream.
std::string brotliDecompress(Blob compressed);

class EmbeddedSite {
 public:
  struct Entry {
    std::string_view path;
    Blob blob;
  };
  struct Response {
    int status = 200;
    std::string contentType;
    HeaderList headers;
    std::string body;
  };

  // Reads and parses "/_headers"; throws std::runtime_error when it is missing or malformed.
  explicit EmbeddedSite(std::vector<Entry> entries);

  // The table compiled into this program.
  static std::vector<Entry> builtInEntries();

  // GET of `path` (no query, no fragment): 200 with the content, or 404.
  Response respond(std::string_view path) const;

  const Entry* find(std::string_view path) const;
  const HostingHeaders& hostingHeaders() const { return headers_; }
  static std::string contentTypeFor(std::string_view path);

 private:
  std::vector<Entry> entries_;
  HostingHeaders headers_;
};

}  // namespace voxamel
