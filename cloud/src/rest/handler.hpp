// The REST endpoint (/rest/v1): request → plan → SQL → one transaction as the caller → response.
#pragma once
#include <memory>
#include <string_view>

#include "auth/keys.hpp"
#include "http/server.hpp"
#include "pg/pool.hpp"
#include "rest/schema_cache.hpp"
#include "rest/sql.hpp"

namespace vx::rest {

struct RestContext {
  const auth::Caller& caller;
  pg::Pool& pool;
  std::shared_ptr<const SchemaCache> cache;
};

/** `subpath` is what follows "/rest/v1/" (a table name, or "rpc/" and a procedure name). */
awaitable<web::Response> handle(web::Request& req, std::string_view subpath, std::string_view query, RestContext& ctx);

/** What a statement of this layer answered: the body text, the rows in it, the total when counted. */
struct Answer {
  std::optional<std::string> body;
  int64_t rows = 0;
  std::optional<int64_t> total;
};

/**
 * Runs one statement as the caller: role and JWT claims set for this transaction only, then the
 * statement, in a single round trip. `accept` (optional) sees the answer before the commit and may
 * return an error to roll the transaction back instead.
 */
awaitable<std::variant<Answer, ApiError>> run_as_caller(
    RestContext& ctx, Sql sql, bool read_only, std::string_view method, std::string_view path,
    std::function<std::optional<ApiError>(const Answer&)> accept = {});

}  // namespace vx::rest
