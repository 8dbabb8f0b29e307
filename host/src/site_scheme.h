// Serves the embedded site under the host's own origin (voxamel://app/...) through a custom URI
// scheme, registered secure and CORS-enabled so the page there is a secure context with its own origin.
#pragma once

#include <webkit2/webkit2.h>

#include "embedded_site.h"

namespace voxamel {

class SiteScheme {
 public:
  // Registers the scheme on `context`; `site` must outlive the context.
  static void install(WebKitWebContext* context, const EmbeddedSite& site);

 private:
  static void onRequest(WebKitURISchemeRequest* request, gpointer site);
};

}  // namespace voxamel
