/*
 * Turns the launch arguments into options, picks the address the main window opens, and builds the
 * AppContext. parse reads the arguments left to right and stops at the first bad one with an
 * error, leaving ok false. build chooses the address (the --url option, then the build setting,
 * then the embedded start page) and checks it again. It also refuses an embedded site that lacks
 * either start path before it constructs the context.
 */
#include "app_context.h"

#include <glib.h>

#include <stdexcept>

#include "command_gate.h"
#include "identity.h"

namespace voxamel {

CommandLine::Parsed CommandLine::parse(const std::vector<std::string>& args) {
  Parsed p;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      p.options.help = true;
    } else if (a == "--version" || a == "-V") {
      p.options.version = true;
    } else if (a == "--url" || a.rfind("--url=", 0) == 0) {
      std::string value;
      if (a == "--url") {
        if (i + 1 >= args.size()) {
          p.error = "--url needs an address";
          return p;
        }
        // The pre-increment consumes the value, so the loop does not read it again as an argument.
        value = args[++i];
      } else {
        value = a.substr(6);
      }
      if (!ContentAddress::acceptable(value)) {
        p.error = "--url: not an http, https or " + std::string(HostOrigin::kOrigin) + " address: " + value;
        return p;
      }
      // A repeated --url keeps the last accepted value.
      p.options.url = value;
    } else {
      p.error = "unknown argument: " + a;
      return p;
    }
  }
  // ok is set only after every argument has passed; each early return leaves it false.
  p.ok = true;
  return p;
}

std::string CommandLine::usage() {
  return "Usage: voxamel [--url ADDRESS]\n"
         "Opens the Voxamel window.\n"
         "  --url ADDRESS   show ADDRESS (http, https, or a page of " + std::string(HostOrigin::kOrigin) +
         ")\n"
         "                  instead of the address chosen at build time\n"
         "  --version       print the version\n"
         "  --help          print this help\n";
}

bool ContentAddress::acceptable(std::string_view address) {
  const std::string text(address);
  g_autoptr(GUri) uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  const std::string scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  // A web address needs a non-empty host. Any other scheme is accepted only as a page of the
  // host's own origin.
  if (scheme == "http" || scheme == "https") return host && *host;
  return OriginRule::isHostOrigin(text);
}

std::string ContentAddress::choose(const std::optional<std::string>& option, std::string_view buildSetting) {
  // An empty --url value counts as absent, so the choice falls through to the build setting.
  if (option && !option->empty()) return *option;
  if (!buildSetting.empty()) return std::string(buildSetting);
  return std::string(HostOrigin::kStartPage);
}

std::unique_ptr<AppContext> AppContext::build(const LaunchOptions& options, std::string_view buildHostUrl,
                                              std::vector<EmbeddedSite::Entry> siteEntries) {
  std::string address = ContentAddress::choose(options.url, buildHostUrl);
  // The address is checked here too, because parse never saw the build setting or the start page.
  if (!ContentAddress::acceptable(address)) throw std::runtime_error("unusable content address: " + address);
  EmbeddedSite site(std::move(siteEntries));
  // A missing start path stops start-up here, instead of serving a 404 later.
  for (std::string_view path : {"/index.html", "/Voxamel.html"}) {
    if (!site.find(path)) throw std::runtime_error("embedded site has no " + std::string(path));
  }
  return std::unique_ptr<AppContext>(new AppContext(std::move(address), std::move(site)));
}

}  // namespace voxamel
