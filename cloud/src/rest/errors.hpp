// PostgreSQL's errors as the REST layer answers them: the SQLSTATE decides the HTTP status, and the
// message, detail and hint pass through verbatim. The service's own errors are in base/errors.hpp.
#pragma once
#include <string_view>

#include "base/errors.hpp"
#include "pg/connection.hpp"

namespace vx::rest {

using base::ApiError;
using base::ApiException;
using base::Err;

/** HTTP status for a PostgreSQL error code; `authenticated` decides 403 against 401 for 42501. */
http::status status_for_sqlstate(std::string_view sqlstate, bool authenticated);
ApiError from_pg(const pg::Error& e, bool authenticated);

}  // namespace vx::rest
