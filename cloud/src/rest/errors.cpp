// SQLSTATE to HTTP status, and a PostgreSQL error as the REST layer answers it.
#include "rest/errors.hpp"

namespace vx::rest {

// Checks run in order and the first match wins, so exact codes come before the class prefix they
// belong to (53400 before "53", 25006 before "25", P0001 before "P0"). Any code no rule matches,
// including a PT code outside 100..599, answers 400.
http::status status_for_sqlstate(std::string_view s, bool authenticated) {
  auto starts = [&](std::string_view p) { return s.substr(0, p.size()) == p; };
  if (s.size() == 5 && s.substr(0, 2) == "PT") {  // RAISE ... USING ERRCODE = 'PT404' sets the status
    int code = 0;
    // Each digit is folded into a decimal number, and any non-digit pushes the value so far below
    // zero that the other two characters cannot bring it back into range. For example, "PT404"
    // gives 404, while "PT4x4" gives -999996 and falls through to the rules below.
    for (char c : s.substr(2)) code = c >= '0' && c <= '9' ? code * 10 + (c - '0') : -100000;
    if (code >= 100 && code <= 599) return static_cast<http::status>(code);
  }
  if (starts("08")) return http::status::service_unavailable;
  if (starts("09")) return http::status::internal_server_error;
  if (starts("0L") || starts("0P")) return http::status::forbidden;
  // In the PostgreSQL SQLSTATE table these are foreign_key_violation and unique_violation, and
  // both answer 409.
  if (s == "23503" || s == "23505") return http::status::conflict;
  if (s == "25006") return http::status::method_not_allowed;
  if (starts("25")) return http::status::internal_server_error;
  if (starts("28")) return http::status::forbidden;
  if (starts("2D") || starts("38") || starts("39") || starts("3B") || starts("40")) return http::status::internal_server_error;
  if (s == "53400") return http::status::internal_server_error;
  if (starts("53")) return http::status::service_unavailable;
  if (starts("54") || starts("55") || starts("57") || starts("58") || starts("F0") || starts("HV"))
    return http::status::internal_server_error;
  if (s == "P0001") return http::status::bad_request;
  if (starts("P0")) return http::status::internal_server_error;
  if (starts("XX")) return http::status::internal_server_error;
  if (s == "42883" || s == "42P01") return http::status::not_found;
  if (s == "42P17") return http::status::internal_server_error;
  // 42501 is insufficient_privilege: a signed-in caller gets 403, and a caller without credentials
  // gets 401.
  if (s == "42501") return authenticated ? http::status::forbidden : http::status::unauthorized;
  return http::status::bad_request;
}

ApiError from_pg(const pg::Error& e, bool authenticated) {
  ApiError out;
  out.status = status_for_sqlstate(e.sqlstate, authenticated);
  out.code = e.sqlstate;
  out.message = e.message;
  // An empty detail or hint becomes JSON null rather than "", and the same holds for the hint
  // below.
  out.details = e.detail.empty() ? nlohmann::json(nullptr) : nlohmann::json(e.detail);
  out.hint = e.hint.empty() ? nlohmann::json(nullptr) : nlohmann::json(e.hint);
  return out;
}

}  // namespace vx::rest
