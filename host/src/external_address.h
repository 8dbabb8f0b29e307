// The address a page asks the desktop to open with its default handler ("plugin:shell|open").
// It passes two gates: the command's address pattern, then a strict parse that admits only the
// schemes http, https, mailto and tel and no whitespace or control characters. What passes is handed
// to the default handler as one argument, never to a shell.
#pragma once

#include <string>
#include <string_view>

namespace voxamel {

class ExternalAddress {
 public:
  struct Checked {
    bool ok = false;
    std::string address;  // the address to open, when ok
    std::string error;    // why it was refused, otherwise
  };

  // The command's pattern, with the meaning it has in the page's own script language:
  //   ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+
  // "." matches anything but a line terminator (LF, CR, U+2028, U+2029).
  static bool matchesPattern(std::string_view address);

  // Pattern, then the strict parse.
  static Checked check(std::string_view address);
};

}  // namespace voxamel
