// The path table of the embedded site, over the bytes that site_data.S brings in.
#include <cstdint>

#include "embedded_site.h"

extern "C" {
extern const unsigned char voxamel_site_page_br[];
extern const uint64_t voxamel_site_page_br_size;
extern const unsigned char voxamel_site_headers_br[];
extern const uint64_t voxamel_site_headers_br_size;
}

namespace voxamel {

std::vector<EmbeddedSite::Entry> EmbeddedSite::builtInEntries() {
  const Blob page{voxamel_site_page_br, static_cast<size_t>(voxamel_site_page_br_size)};
  const Blob headers{voxamel_site_headers_br, static_cast<size_t>(voxamel_site_headers_br_size)};
  return {
      {"/_headers", headers},
      {"/index.html", page},
      {"/Voxamel.html", page},  // the same stored bytes under a second name
  };
}

}  // namespace voxamel
