// What the program settles before it opens its window: the command line, the address the main window
// shows, and the embedded site with its hosting headers. Built once, on the start-up thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "embedded_site.h"

namespace voxamel {

struct LaunchOptions {
  std::optional<std::string> url;  // --url ADDRESS
  bool help = false;
  bool version = false;
};

class CommandLine {
 public:
  struct Parsed {
    bool ok = false;
    LaunchOptions options;
    std::string error;
  };
  static Parsed parse(const std::vector<std::string>& args);  // args without the program name
  static std::string usage();
};

// The address the main window opens: an http(s) address, or a page of the host's own origin.
class ContentAddress {
 public:
  static bool acceptable(std::string_view address);
  // The --url option wins over the build setting; both empty means the embedded start page.
  static std::string choose(const std::optional<std::string>& option, std::string_view buildSetting);
};

class AppContext {
 public:
  // Throws std::runtime_error when the content address is unusable or the embedded site is damaged.
  static std::unique_ptr<AppContext> build(const LaunchOptions& options, std::string_view buildHostUrl,
                                           std::vector<EmbeddedSite::Entry> siteEntries);

  const std::string& contentAddress() const { return contentAddress_; }
  const EmbeddedSite& site() const { return site_; }

 private:
  AppContext(std::string address, EmbeddedSite site) : contentAddress_(std::move(address)), site_(std::move(site)) {}
  std::string contentAddress_;
  EmbeddedSite site_;
};

}  // namespace voxamel
