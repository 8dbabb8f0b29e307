// The built page at /, with the hosting headers of its _headers file and precompressed bodies.
#include "site/site.hpp"

#include "base/util.hpp"

namespace vx::site {
namespace {

// Picks the Content-Type from the text after the last dot, lowered with base::lower, so "/app.JS"
// gives text/javascript. A path with no dot or with an unknown suffix gets
// application/octet-stream. serve passes the name without ".br", so a compressed body still gets
// the type of the plain file.
const char* mime_of(std::string_view path) {
  auto dot = path.rfind('.');
  std::string ext = dot == std::string_view::npos ? "" : base::lower(path.substr(dot + 1));
  if (ext == "html") return "text/html; charset=utf-8";
  if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "json" || ext == "map") return "application/json; charset=utf-8";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "ico") return "image/x-icon";
  if (ext == "webp") return "image/webp";
  if (ext == "woff2") return "font/woff2";
  if (ext == "txt" || ext == "sql") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

// Walks the path one segment at a time, from each slash to the next. The path must start with '/'.
// Every segment except the last must be non-empty, so "/a//b" fails: at i=2, j=3 the segment is
// empty. A segment starting with '.' or '_' is refused, which also keeps out ".." and "_headers".
// A control character or backslash anywhere is refused too.
bool safe_path(std::string_view p) {
  if (p.empty() || p.front() != '/') return false;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i + 1);
    std::string_view seg = p.substr(i + 1, j == std::string_view::npos ? std::string_view::npos : j - i - 1);
    if (seg.empty() && j != std::string_view::npos) return false;
    if (!seg.empty() && (seg.front() == '.' || seg.front() == '_')) return false;  // hidden and internal files
    for (unsigned char c : seg)
      if (c < 0x20 || c == '\\') return false;
    if (j == std::string_view::npos) break;
    i = j;
  }
  return true;
}

}  // namespace

// Reads a file relative to dir_ through a cache keyed by that name. A cached copy is reused only
// while the file's modification time is unchanged, so an edited file is read again. Missing files
// and non-regular files such as directories return false. The file status and time are read before
// taking mu_, so the lock covers only the cache.
bool Site::load(const std::string& rel, std::string& out) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::path(dir_) / rel;
  auto status = std::filesystem::status(full, ec);
  if (ec || !std::filesystem::is_regular_file(status)) return false;
  auto mtime = std::filesystem::last_write_time(full, ec);
  if (ec) return false;
  std::lock_guard lock(mu_);
  auto it = cache_.find(rel);
  if (it != cache_.end() && it->second.mtime == mtime) {
    out = it->second.data;
    return true;
  }
  std::string data;
  if (!base::read_file(full.string(), data)) return false;
  // Past 64 entries the whole cache is dropped instead of evicting one entry. This keeps memory
  // bounded without any eviction order.
  if (cache_.size() > 64) cache_.clear();
  cache_[rel] = {mtime, data};
  out = std::move(data);
  return true;
}

// Turns _headers into name/value pairs. Only lines indented with a space or tab are read, and only
// when they have a colon. Unindented path-pattern lines are skipped, so headers from every section
// apply to every file. The file is fetched again on each request, through the cache.
std::vector<std::pair<std::string, std::string>> Site::headers() {
  std::vector<std::pair<std::string, std::string>> out;
  std::string text;
  if (!load("_headers", text)) return out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string_view line(text.data() + pos, (end == std::string::npos ? text.size() : end) - pos);
    pos = end == std::string::npos ? text.size() : end + 1;
    if (line.empty() || (line.front() != ' ' && line.front() != '\t')) continue;  // a path pattern line
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    out.emplace_back(std::string(base::trim(line.substr(0, colon))), std::string(base::trim(line.substr(colon + 1))));
  }
  return out;
}

web::Response Site::serve(const web::Request& req, std::string_view path) {
  auto not_found = [&]() {
    web::Response res{http::status::not_found, 11};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.body() = "Không tìm thấy trang.\n";
    return res;
  };
  if (req.method() != http::verb::get && req.method() != http::verb::head) {
    web::Response res{http::status::method_not_allowed, 11};
    res.set(http::field::allow, "GET, HEAD");
    return res;
  }
  std::string rel(path);
  // "/" and "/Voxamel.html" both serve index.html.
  if (rel == "/" || rel == "/Voxamel.html") rel = "/index.html";
  if (!safe_path(rel)) return not_found();
  // Drops the leading slash so that rel joins dir_ as a relative path.
  rel.erase(0, 1);
  bool brotli = false;
  if (auto ae = req.find(http::field::accept_encoding); ae != req.end())
    brotli = ae->value().find("br") != std::string_view::npos;
  std::string data;
  // When Accept-Encoding mentions "br", a ".br" sibling is tried first. If it is absent, the plain
  // file is served uncompressed.
  bool compressed = brotli && load(rel + ".br", data);
  if (!compressed && !load(rel, data)) return not_found();
  web::Response res{http::status::ok, 11};
  // The site's own headers are set first, so the content type, cache and vary headers set below
  // replace any of the same name.
  for (auto& [k, v] : headers()) res.set(k, v);
  res.set(http::field::content_type, mime_of(rel));
  res.set(http::field::cache_control, "no-cache");
  // The body depends on Accept-Encoding, so caches must keep the two variants apart.
  res.set(http::field::vary, "Accept-Encoding");
  if (compressed) res.set(http::field::content_encoding, "br");
  res.body() = std::move(data);
  return res;
}

}  // namespace vx::site
