// Connection strings: read a PostgreSQL URL (or key=value string) and write it back with changes.
#pragma once
#include <map>
#include <optional>
#include <string>

namespace vx::pg {

/** Parses `conninfo` (URL or key=value) and returns it as key=value text with `changes` applied. */
std::optional<std::string> conninfo_with(const std::string& conninfo, const std::map<std::string, std::string>& changes);
/** One setting of a connection string (for example "password"), or empty. */
std::string conninfo_value(const std::string& conninfo, const std::string& key);

}  // namespace vx::pg
