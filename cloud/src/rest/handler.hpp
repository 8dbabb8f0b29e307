// The REST endpoint (/rest/v1): request → plan → SQL → one transaction as the caller → response.
#pragma once
#include <memory>
#include <string_view>

#include "auth/keys.hpp"
#include "web/server.hpp"
#include "pg/pool.hpp"
#include "rest/schema_cache.hpp"
#include "rest/sql.hpp"

namespace vx::rest {

struct RestContext {
  const auth::Caller& caller;
  pg::Pool& pool;
  std::shared_ptr<const SchemaCache> cache;
  unsigned statement_timeout_ms;  // the caller's: anonymous callers get a shorter one
};

/** `subpath` is what follows "/rest/v1/" (a table name, or "rpc/" and a procedure name). */
awaitable<web::Response> handle(web::Request& req, std::string_view subpath, std::string_view query, RestContext& ctx);

/** What a statement of this layer answered: the body text, the rows in it, the total when counted. */
struct Answer {
  std::optional<std::string> body;
  int64_t rows = 0;
  std::optional<int64_t> total;
};

enum class Mode {
  TableRead,  // a plain read of tables and views
  Write,      // inserts, updates, deletes and procedure calls by POST
  ReadOnly,   // procedure calls by GET: a read-only transaction
};

/**
 * Runs one statement as the caller, in a single round trip.
 * Writes and calls set the role and JWT claims for their transaction only. Table reads reuse the
 * identity the connection already runs as when it is the caller's (set at session level by an
 * earlier read), so the common case is a single statement; the read reports who it really ran as,
 * and an answer that does not match the caller is thrown away and the read repeated with the
 * identity set explicitly.
 * `accept` (optional) sees the answer before the commit and may return an error to roll back.
 */
awaitable<std::variant<Answer, ApiError>> run_as_caller(
    RestContext& ctx, Sql sql, Mode mode, std::string_view method,
    std::function<std::optional<ApiError>(const Answer&)> accept = {});

}  // namespace vx::rest
