// The host's permission set and its one command. A call is allowed only from window "main", from a
// document of the host's own origin while that window shows a page of the same origin; the only
// command is "plugin:shell|open", whose address must pass ExternalAddress::check.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace voxamel {

// Origins as the web defines them for hierarchical addresses: scheme, host and port.
class OriginRule {
 public:
  // "scheme://host[:port]" of an absolute address with a host, or "" when it has none.
  static std::string originOf(std::string_view uri);
  // True only for addresses under the host's own origin (voxamel://app, no port, no user part).
  static bool isHostOrigin(std::string_view uri);
};

// One command call as it reaches the host.
struct HostCall {
  std::string window;                // label of the window whose page sent it
  std::string senderUri;             // address of the sending document, reported by the host's own script world
  std::string viewUri;               // address that window's web view shows
  std::string command;               // e.g. "plugin:shell|open"
  std::optional<std::string> path;   // args.path, when it is text
};

struct Verdict {
  bool allowed = false;
  std::string address;  // what to hand to the default handler, when allowed
  std::string error;    // why the call is refused, otherwise
};

class CommandGate {
 public:
  static constexpr std::string_view kOpenCommand = "plugin:shell|open";
  static Verdict decide(const HostCall& call);
};

}  // namespace voxamel
