// Errors as data: what the client sees ({code, details, hint, message}) and the HTTP status, following
// the hosted REST layer's conventions. PostgreSQL's own messages pass through verbatim.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "http/server.hpp"
#include "pg/connection.hpp"

namespace vx::rest {

struct ApiError {
  http::status status = http::status::bad_request;
  std::string code;
  std::string message;
  nlohmann::json details;  // null, text or structured
  nlohmann::json hint;     // null or text
  std::vector<std::pair<std::string, std::string>> headers;

  static ApiError make(http::status s, std::string code, std::string message, nlohmann::json details = nullptr,
                       nlohmann::json hint = nullptr) {
    ApiError e;
    e.status = s;
    e.code = std::move(code);
    e.message = std::move(message);
    e.details = std::move(details);
    e.hint = std::move(hint);
    return e;
  }
};

/** Thrown by the request grammar and the planner; caught by the handler. */
struct ApiException {
  ApiError error;
};

/** HTTP status for a PostgreSQL error code; `authenticated` decides 403 against 401 for 42501. */
http::status status_for_sqlstate(std::string_view sqlstate, bool authenticated);
ApiError from_pg(const pg::Error& e, bool authenticated);
web::Response to_response(const ApiError& e);
/** JSON error for the auth API: {code, error_code, msg}. */
web::Response auth_error(http::status status, std::string_view error_code, std::string_view msg);

}  // namespace vx::rest
