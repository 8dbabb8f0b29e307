/*
 * Serves the embedded copy of the site. Each entry maps a request path to a brotli-compressed
 * blob, which is decompressed again on every respond. The constructor requires a "/_headers" entry
 * and parses it once into HostingHeaders. Those per-path headers go onto every response, the 404
 * one included. The content type is chosen from the path's suffix alone.
 */
#include "embedded_site.h"

#include <brotli/decode.h>

#include <memory>
#include <stdexcept>

namespace voxamel {

std::string brotliDecompress(Blob compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) throw std::runtime_error("brotli: out of memory");

  std::string out;
  size_t availableIn = compressed.size;
  const uint8_t* nextIn = compressed.data;
  // Output comes out in 64 KiB rounds. Whatever the decoder wrote is appended before the result is
  // examined, so nothing is lost when it asks for more output space.
  uint8_t buffer[64 * 1024];
  for (;;) {
    size_t availableOut = sizeof buffer;
    uint8_t* nextOut = buffer;
    const BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state.get(), &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
    // sizeof buffer minus availableOut is the count written this round, e.g. 65536 − 1000 = 64536
    // bytes.
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - availableOut);
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      // A complete stream followed by extra input is refused rather than silently cut off.
      if (availableIn != 0) throw std::runtime_error("brotli: trailing bytes after the stream");
      return out;
    }
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // The whole blob is given as input from the start, so a request for more input means the blob
    // ended early.
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) throw std::runtime_error("brotli: truncated stream");
    throw std::runtime_error(std::string("brotli: ") +
                             BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
  }
}

EmbeddedSite::EmbeddedSite(std::vector<Entry> entries) : entries_(std::move(entries)) {
  // The constructor body runs after entries_ is filled, so find can search it here.
  const Entry* file = find("/_headers");
  if (!file) throw std::runtime_error("embedded site has no /_headers");
  headers_ = HostingHeaders::parse(brotliDecompress(file->blob));
}

const EmbeddedSite::Entry* EmbeddedSite::find(std::string_view path) const {
  for (const Entry& e : entries_) {
    // A linear scan with an exact path compare. With duplicate paths, the first entry wins.
    if (e.path == path) return &e;
  }
  return nullptr;
}

std::string EmbeddedSite::contentTypeFor(std::string_view path) {
  auto endsWith = [&](std::string_view suffix) {
    return path.size() >= suffix.size() && path.substr(path.size() - suffix.size()) == suffix;
  };
  if (endsWith(".html")) return "text/html; charset=utf-8";
  // "/_headers" has no extension, so it is matched by name. Matching is case-sensitive, so
  // "A.HTML" falls back to octet-stream.
  if (endsWith("/_headers") || endsWith(".txt")) return "text/plain; charset=utf-8";
  if (endsWith(".js")) return "text/javascript; charset=utf-8";
  if (endsWith(".css")) return "text/css; charset=utf-8";
  if (endsWith(".json")) return "application/json";
  if (endsWith(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

EmbeddedSite::Response EmbeddedSite::respond(std::string_view path) const {
  Response r;
  // Headers are looked up whether or not the entry exists, so a 404 carries the path's hosting
  // headers too.
  r.headers = headers_.forPath(path);
  if (const Entry* e = find(path)) {
    r.contentType = contentTypeFor(path);
    r.body = brotliDecompress(e->blob);
  } else {
    r.status = 404;
    r.contentType = "text/plain; charset=utf-8";
    r.body = "Not Found\n";
  }
  return r;
}

}  // namespace voxamel
