#include "external_address.h"

#include <glib.h>

#include <array>

namespace voxamel {
namespace {

// ASCII only, like \w without a Unicode flag.
bool isWordChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A line terminator starts at `i`: LF, CR, or the UTF-8 forms of U+2028 and U+2029.
bool lineTerminatorAt(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c == '\n' || c == '\r') return true;
  // In UTF-8, U+2028 is E2 80 A8 and U+2029 is E2 80 A9. The i + 2 < s.size() test ensures both
  // continuation bytes exist before they are read.
  return c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
         (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9);
}

// Whitespace of any kind, C0/C1 controls and invisible format characters.
bool forbiddenCharacter(gunichar ch) {
  // The space test and the category tests overlap. Together they catch tab, no-break space, line
  // and paragraph separators and zero-width format characters.
  if (g_unichar_isspace(ch)) return true;
  switch (g_unichar_type(ch)) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_SPACE_SEPARATOR:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
      return true;
    default:
      return false;
  }
}

// RFC 3986 reg-name (raw UTF-8 allowed, as in internationalised names) or a bracketed IP literal.
bool validHost(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') {
    // "[]" alone fails the size test. Inside the brackets only hex digits, colons and dots are
    // allowed, so a "%" zone suffix is refused.
    if (host.size() < 3 || host.back() != ']') return false;
    for (char c : host.substr(1, host.size() - 2)) {
      if (!g_ascii_isxdigit(c) && c != ':' && c != '.') return false;
    }
    return true;
  }
  static constexpr std::string_view kAllowed = "-._~!$&'()*+,;=%";
  for (char c : host) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes 0x80 and above are not checked, so raw UTF-8 labels pass. An ASCII byte must be
    // alphanumeric or in kAllowed.
    if (u < 0x80 && !g_ascii_isalnum(c) && kAllowed.find(c) == std::string_view::npos) return false;
  }
  return true;
}

ExternalAddress::Checked refuse(std::string why) {
  ExternalAddress::Checked r;
  r.error = std::move(why);
  return r;
}

}  // namespace

bool ExternalAddress::matchesPattern(std::string_view s) {
  static constexpr std::array<std::string_view, 4> kPrefixes = {"mailto:", "tel:", "http://", "https://"};
  for (std::string_view prefix : kPrefixes) {
    // substr clips at the end of the string, so a string shorter than the prefix simply fails to
    // match.
    if (s.substr(0, prefix.size()) != prefix) continue;
    const size_t n = prefix.size();
    // \w+ then .+ : one word character right after the prefix, and the character after it (a word
    // character itself or the first of ".+") must not end the line.
    if (n + 1 < s.size() && isWordChar(static_cast<unsigned char>(s[n])) && !lineTerminatorAt(s, n + 1)) {
      return true;
    }
  }
  return false;
}

ExternalAddress::Checked ExternalAddress::check(std::string_view address) {
  if (!matchesPattern(address)) return refuse("address does not match the allowed pattern");

  const std::string text(address);
  // Validation must come before the walk below, since g_utf8_next_char assumes valid UTF-8.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return refuse("address is not valid UTF-8");
  }
  // A NUL would end the C-string walk below early and hide the bytes after it, so it is refused
  // here.
  if (text.find('\0') != std::string::npos) return refuse("address contains a control character");
  for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
    if (forbiddenCharacter(g_utf8_get_char(p))) return refuse("address contains whitespace or a control character");
  }

  g_autoptr(GError) error = nullptr;
  g_autoptr(GUri) uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, &error);
  // GLib sets the error whenever the parse returns null, so reading its message is covered.
  if (!uri) return refuse(std::string("address is not a valid URI: ") + error->message);
  const std::string scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  const std::string path = g_uri_get_path(uri);
  const bool web = scheme == "http" || scheme == "https";
  const bool hostEmpty = host == nullptr || *host == '\0';
  const std::string hostName = host ? host : "";

  if (web) {
    if (hostEmpty) return refuse("web address without a host");
    if (!validHost(hostName)) return refuse("web address with an invalid host");
  } else if (scheme == "mailto" || scheme == "tel") {
    if (!hostEmpty || path.empty()) return refuse("malformed " + scheme + " address");
  } else {
    return refuse("scheme not allowed: " + scheme);
  }

  Checked ok;
  ok.ok = true;
  // The caller's own text is returned, not a re-serialised form of the parsed URI.
  ok.address = text;
  return ok;
}

}  // namespace voxamel
