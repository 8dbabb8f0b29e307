// Connection strings: reading a value and adding settings without string concatenation of input.
#include "pg/conninfo.hpp"

#include <libpq-fe.h>

namespace vx::pg {
namespace {

// Wraps the value in single quotes and puts a backslash before each quote or backslash, so one
// value with spaces or quotes stays one setting: it's becomes 'it\'s'.
std::string quote_value(const std::string& v) {
  std::string out = "'";
  for (char c : v) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

}  // namespace

// Returns nullopt when libpq cannot parse the string; the parse error text is freed, not reported.
std::optional<std::string> conninfo_with(const std::string& conninfo, const std::map<std::string, std::string>& changes) {
  char* err = nullptr;
  PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
  if (!opts) {
    if (err) PQfreemem(err);
    return std::nullopt;
  }
  std::map<std::string, std::string> values;
  for (PQconninfoOption* o = opts; o->keyword; ++o)
    if (o->val && *o->val) values[o->keyword] = o->val;
  PQconninfoFree(opts);
  // A change replaces an existing key or adds a new one.
  for (auto& [k, v] : changes) values[k] = v;
  std::string out;
  // Settings come out in the map's sorted key order, separated by single spaces.
  for (auto& [k, v] : values) out += (out.empty() ? "" : " ") + k + "=" + quote_value(v);
  return out;
}

std::string conninfo_value(const std::string& conninfo, const std::string& key) {
  char* err = nullptr;
  PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
  if (!opts) {
    if (err) PQfreemem(err);
    // An unparsable string gives the same empty result as a missing key.
    return {};
  }
  std::string out;
  for (PQconninfoOption* o = opts; o->keyword; ++o)
    if (key == o->keyword && o->val) out = o->val;
  PQconninfoFree(opts);
  return out;
}

}  // namespace vx::pg
