// URL pieces: percent-encoding, query strings, absolute addresses and the loopback test. Every stage
// reads addresses through these, never by hand.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx::base {

using QueryList = std::vector<std::pair<std::string, std::string>>;

/** Decodes %XX escapes (a malformed escape stays as it is); `plus_is_space` turns '+' into ' '. */
std::string percent_decode(std::string_view s, bool plus_is_space = true);
/** Encodes everything except the unreserved characters of RFC 3986. */
std::string percent_encode(std::string_view s);
/** Splits "a=1&b=2" into decoded pairs, in order; a key without '=' gets an empty value. */
QueryList parse_query(std::string_view query);

struct Url {
  std::string scheme;  // lower-case
  std::string host;    // lower-case, without brackets
  uint16_t port = 0;   // explicit or the scheme's default
  std::string path;    // starts with '/'
  std::string query;   // without '?'
  std::string origin() const;
};
/** Parses an absolute http(s) address; nullopt for anything else (user info, bad port, control chars). */
std::optional<Url> parse_url(std::string_view s);

/** A host name or address of this machine's loopback interface: localhost, 127.0.0.0/8, ::1 (or v4-mapped). */
bool is_loopback_host(std::string_view host);

/** Splits a request target into path and query. */
std::pair<std::string_view, std::string_view> split_target(std::string_view target);

}  // namespace vx::base
