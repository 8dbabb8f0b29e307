// The REST endpoint: request → plan → SQL → one transaction as the caller → response, with the
// headers, statuses and singular-object rules of the hosted service.
#include "rest/handler.hpp"

#include <unordered_set>

#include "base/log.hpp"
#include "base/util.hpp"
#include "rest/plan.hpp"
#include "rest/request.hpp"

namespace vx::rest {
namespace {

// The caller's identity: its role and claims (auth.uid() reads claim.sub first). Writes and calls set
// it for their transaction only; reads set it for the session, to be reused by later reads.
const char* const kIdentityLocal =
    "SELECT set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
    "set_config('request.jwt.claim.sub', $3, true), set_config('request.method', $4, true), "
    "set_config('statement_timeout', $5, true)";
// This is used for Mode::ReadOnly (GET and HEAD function calls). It also sets
// transaction_read_only, so a read-only call cannot write.
const char* const kIdentityLocalReadOnly =
    "SELECT set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
    "set_config('request.jwt.claim.sub', $3, true), set_config('request.method', $4, true), "
    "set_config('statement_timeout', $5, true), set_config('transaction_read_only', 'on', true)";
// The `false` flag makes these settings outlast the transaction. Only Mode::TableRead uses this
// form, paired with lease->session_identity, so that later reads by the same caller on this
// connection can skip it.
const char* const kIdentitySession =
    "SELECT set_config('role', $1, false), set_config('request.jwt.claims', $2, false), "
    "set_config('request.jwt.claim.sub', $3, false), set_config('request.method', $4, false), "
    "set_config('statement_timeout', $5, false)";

bool accepts_object(const web::Request& req) {
  auto it = req.find(http::field::accept);
  // This is a substring match, so a media type with parameters after it still counts as a request
  // for one object.
  return it != req.end() && it->value().find("application/vnd.pgrst.object") != std::string_view::npos;
}

void check_profile(const web::Request& req) {
  for (const char* name : {"accept-profile", "content-profile"}) {
    auto it = req.find(name);
    // A missing or empty profile header passes, and so does one naming kSchema. Any other value
    // raises InvalidSchema.
    if (it != req.end() && !it->value().empty() && it->value() != kSchema)
      base::raise(Err::InvalidSchema, {it->value()});
  }
}

std::string content_range(int64_t offset, int64_t rows, std::optional<int64_t> total) {
  std::string t = total ? std::to_string(*total) : "*";
  if (rows <= 0) return "*/" + t;
  return std::to_string(offset) + "-" + std::to_string(offset + rows - 1) + "/" + t;
}

/** Removes the outer brackets of a one-element JSON array as json_agg writes it. */
std::string unwrap_single(const std::string& array) {
  size_t b = array.find('[');
  size_t e = array.rfind(']');
  // The text between the first '[' and the last ']' is kept and trimmed, so "[{\"a\":1}]" becomes
  // {"a":1}. Text without both brackets is returned unchanged. Callers check for exactly one row
  // first.
  if (b == std::string::npos || e == std::string::npos || e <= b) return array;
  return std::string(base::trim(array.substr(b + 1, e - b - 1)));
}

ApiError singular_error(int64_t rows) {
  return base::error(Err::NotSingular, {std::to_string(rows)});
}

web::Response respond(http::status status, std::optional<std::string> body, const Prefer& prefer) {
  // Version 11 is HTTP/1.1. Without a body, no Content-Type is set here.
  web::Response res{status, 11};
  if (body) {
    res.set(http::field::content_type, "application/json; charset=utf-8");
    res.body() = std::move(*body);
  }
  if (!prefer.applied.empty()) {
    std::string applied;
    // The applied preferences are joined with ", " into a single header value.
    for (auto& a : prefer.applied) applied += (applied.empty() ? "" : ", ") + a;
    res.set("Preference-Applied", applied);
  }
  return res;
}

awaitable<web::Response> read(web::Request& req, const Table& table, const base::QueryList& params, const Prefer& prefer,
                              RestContext& ctx) {
  Query q = parse_query(params);
  ReadPlan plan = plan_read(*ctx.cache, table, q);
  bool head = req.method() == http::verb::head;
  bool singular = accepts_object(req);
  auto r = co_await run_as_caller(ctx, build_read(plan, prefer.count, head), Mode::TableRead, "GET");
  if (auto* e = std::get_if<ApiError>(&r)) co_return base::error_response(*e);
  Answer& a = std::get<Answer>(r);
  if (singular) {
    // An object response needs exactly one row; zero rows or several both answer NotSingular with
    // the row count.
    if (a.rows != 1) co_return base::error_response(singular_error(a.rows));
    a.body = unwrap_single(*a.body);
  }
  int64_t offset = plan.scope.offset.value_or(0);
  http::status status = http::status::ok;
  // The answer is 206 only when a total is known and the rows do not cover it from the start. With
  // offset 0, 10 rows and total 25 this gives 206; with 25 rows it gives 200.
  if (a.total && (offset > 0 || offset + a.rows < *a.total)) status = http::status::partial_content;
  // HEAD sends an empty body but still gets the JSON content type on the next line, while GET
  // keeps the body the database produced.
  auto res = respond(status, head ? std::optional<std::string>("") : std::move(a.body), prefer);
  if (head) res.set(http::field::content_type, "application/json; charset=utf-8");
  res.set(http::field::content_range, content_range(offset, a.rows, a.total));
  co_return res;
}

awaitable<web::Response> write(web::Request& req, const Table& table, const base::QueryList& params, const Prefer& prefer,
                               RestContext& ctx) {
  auto method = req.method();
  // Every method other than POST and PATCH maps to Delete, and handle only sends DELETE here
  // besides those two.
  auto kind = method == http::verb::post    ? MutationPlan::Insert
              : method == http::verb::patch ? MutationPlan::Update
                                            : MutationPlan::Delete;
  MutationPlan plan = plan_mutation(*ctx.cache, table, kind, parse_query(params), req.body(), prefer);
  http::status ok_status = kind == MutationPlan::Insert ? http::status::created
                           : plan.representation        ? http::status::ok
                                                        : http::status::no_content;
  // When the plan has nothing to do, the database is never reached. Callers that asked for a
  // representation get "[]", and the rest get no body.
  if (plan.nothing_to_do)
    co_return respond(ok_status, plan.representation ? std::optional<std::string>("[]") : std::nullopt, prefer);
  std::string verb = kind == MutationPlan::Insert ? "POST" : kind == MutationPlan::Update ? "PATCH" : "DELETE";
  bool singular = accepts_object(req) && plan.representation;
  std::function<std::optional<ApiError>(const Answer&)> accept;
  // The accept check makes run_as_caller wrap the work in BEGIN and COMMIT. A mutation that
  // touches any other number than one row is rolled back instead of answered.
  if (singular)
    accept = [](const Answer& a) -> std::optional<ApiError> {
      if (a.rows != 1) return singular_error(a.rows);
      return std::nullopt;
    };
  auto r = co_await run_as_caller(ctx, build_mutation(plan), Mode::Write, verb, accept);
  if (auto* e = std::get_if<ApiError>(&r)) co_return base::error_response(*e);
  Answer& a = std::get<Answer>(r);
  std::optional<std::string> body;
  if (plan.representation) body = singular ? unwrap_single(*a.body) : std::move(*a.body);
  auto res = respond(ok_status, std::move(body), prefer);
  // A mutation's count is its own row count, so 3 rows give "0-2/3".
  if (prefer.count) res.set(http::field::content_range, content_range(0, a.rows, a.rows));
  co_return res;
}

awaitable<web::Response> call(web::Request& req, std::string_view name, const base::QueryList& params,
                              const Prefer& prefer, RestContext& ctx) {
  bool get = req.method() == http::verb::get || req.method() == http::verb::head;
  CallPlan plan = plan_call(*ctx.cache, name, params, get, req.body(), prefer.single_object);
  const Function* fn = plan.fn;
  bool singular = accepts_object(req);
  // GET and HEAD calls run with transaction_read_only set, and POST calls run in write mode.
  auto r = co_await run_as_caller(ctx, build_call(plan), get ? Mode::ReadOnly : Mode::Write, get ? "GET" : "POST");
  if (auto* e = std::get_if<ApiError>(&r)) co_return base::error_response(*e);
  Answer& a = std::get<Answer>(r);
  // A void function answers 204 whatever the statement returned.
  if (fn->returns == Function::Void) co_return respond(http::status::no_content, std::nullopt, prefer);
  // A NULL result body becomes the JSON literal null.
  std::string out = a.body ? *a.body : "null";
  if (fn->retset) {
    if (singular) {
      if (a.rows != 1) co_return base::error_response(singular_error(a.rows));
      out = unwrap_single(out);
    }
  }
  auto res = respond(http::status::ok, std::move(out), prefer);
  if (fn->retset) res.set(http::field::content_range, content_range(0, a.rows, std::nullopt));
  co_return res;
}

}  // namespace

awaitable<std::variant<Answer, ApiError>> run_as_caller(RestContext& ctx, Sql sql, Mode mode, std::string_view method,
                                                        std::function<std::optional<ApiError>(const Answer&)> accept) {
  std::optional<ApiError> failure;
  const auth::Caller& c = ctx.caller;
  // The outer loop allows one more lease only after a lost connection during a table read. Every
  // other outcome either sets `failure` or returns, so `failure` is always set when the loop ends.
  for (int tries = 0; tries < 2 && !failure; ++tries) try {
    // Anonymous callers share only part of the connections, so they cannot starve signed-in users.
    pg::Lease lease = co_await ctx.pool.acquire(/*limited=*/c.role == "anon");
    // When the schema cache has moved to a new generation, the statements prepared on this
    // connection are dropped before anything runs on it.
    if (lease->schema_generation != ctx.cache->generation()) {
      lease->forget_prepared();
      lease->schema_generation = ctx.cache->generation();
    }
    // This key joins role, sub and claims with the unit separator. It is compared against the
    // connection's stored session identity and against column 3 of a table read's answer.
    std::string identity = c.role + '\x1f' + c.sub + '\x1f' + c.claims;
    // The order matches $1 role, $2 claims, $3 sub, $4 method and $5 statement timeout in all
    // three identity statements.
    std::vector<pg::Param> identity_params{c.role, c.claims, c.sub, std::string(method),
                                           std::to_string(ctx.statement_timeout_ms)};
    for (int attempt = 0; attempt < 2; ++attempt) {
      std::vector<pg::Statement> st;
      bool set_session = false;
      if (accept) st.push_back(pg::statement("BEGIN"));
      if (mode == Mode::TableRead) {
        // The session identity is set again when the connection last ran as someone else, and
        // always on the second attempt.
        if (lease->session_identity != identity || attempt > 0) {
          st.push_back({kIdentitySession, identity_params, true});
          set_session = true;
        }
      } else {
        st.push_back({mode == Mode::ReadOnly ? kIdentityLocalReadOnly : kIdentityLocal, identity_params, true});
      }
      st.push_back({sql.text, sql.params, true});
      pg::Outcome out = co_await lease->run(st);
      // When the run fails, the stored identity is cleared, so the next table read on this lease
      // sets it again.
      if (set_session) lease->session_identity = out.ok() ? identity : std::string();
      std::optional<ApiError> refused;
      Answer a;
      if (out.ok()) {
        pg::Result& r = out.results.back();
        // The final statement answers one row: the body, the row count, an optional total and, for
        // table reads, the identity it ran as.
        if (r.rows() == 1 && r.cols() >= 3) {
          a.body = r.opt(0, 0);
          a.rows = std::stoll(std::string(r.get(0, 1)));
          if (!r.null(0, 2)) a.total = std::stoll(std::string(r.get(0, 2)));
        }
        // A table read whose echoed identity is missing or differs is repeated once with the
        // identity forced. A second mismatch answers InternalError instead of the rows.
        if (mode == Mode::TableRead && (r.rows() != 1 || r.cols() < 4 || r.get(0, 3) != identity)) {
          // The connection was not running as this caller: never use that answer.
          lease->session_identity.clear();
          if (attempt == 0) {
            base::log::warn("a database connection no longer ran as its last caller; the read was repeated");
            continue;
          }
          base::log::error("a read did not run as its caller");
          co_return base::error(Err::InternalError);
        }
        if (accept) refused = accept(a);
      } else if (mode == Mode::TableRead) {
        lease->session_identity.clear();
      }
      if (accept) {
        // The transaction is committed only if every statement succeeded and accept did not
        // refuse. When the COMMIT itself fails, its error becomes the answer.
        bool commit = out.ok() && !refused;
        auto finish = pg::statement(commit ? "COMMIT" : "ROLLBACK");
        auto end = co_await lease->run1(std::move(finish));
        if (commit && !end.ok()) out.error = end.error;
      }
      // The caller's authentication decides 401 against 403 for a privilege error.
      if (!out.ok()) co_return from_pg(*out.error, c.authenticated());
      if (refused) co_return *refused;
      co_return a;
    }
  } catch (const pg::PoolBusy& e) {
    failure = base::error(Err::PoolTimeout);
  } catch (const pg::ConnectionLost& e) {
    base::log::error(std::string("database connection: ") + e.what());
    // A read may be repeated on another connection; a write may have happened, so it is not.
    if (mode != Mode::TableRead || tries > 0)
      failure = base::error(Err::DatabaseClientError);
  }
  co_return *failure;
}

awaitable<web::Response> handle(web::Request& req, std::string_view subpath, std::string_view query, RestContext& ctx) {
  std::optional<ApiError> failure;
  try {
    check_profile(req);
    if (!ctx.cache)
      base::raise(Err::SchemaCacheNotLoaded);
    Prefer prefer = parse_prefer(req);
    base::QueryList params = base::parse_query(query);
    // The apikey parameter is removed here, so it never reaches the planners as a query parameter.
    std::erase_if(params, [](auto& kv) { return kv.first == "apikey"; });
    auto method = req.method();
    if (subpath.substr(0, 4) == "rpc/") {
      std::string_view name = subpath.substr(4);
      // A function path accepts only POST, GET and HEAD.
      if (method != http::verb::post && method != http::verb::get && method != http::verb::head)
        base::raise(Err::MethodNotAllowed, {req.method_string()});
      co_return co_await call(req, name, params, prefer, ctx);
    }
    if (subpath.empty()) base::raise(Err::InvalidPath);
    // Only a single table name is accepted after the root; an empty path and a nested path both
    // answer InvalidPath.
    if (subpath.find('/') != std::string_view::npos) base::raise(Err::InvalidPath);
    const Table* table = ctx.cache->table(subpath);
    if (!table) table_not_found(*ctx.cache, subpath);
    switch (method) {
      case http::verb::get:
      case http::verb::head:
        co_return co_await read(req, *table, params, prefer, ctx);
      case http::verb::post:
      case http::verb::patch:
      case http::verb::delete_:
        co_return co_await write(req, *table, params, prefer, ctx);
      default:
        base::raise(Err::MethodNotAllowed, {req.method_string()});
    }
  } catch (const ApiException& e) {
    // ApiExceptions answer their own error. Any other exception is logged and answers
    // InternalError.
    failure = e.error;
  } catch (const std::exception& e) {
    base::log::error(std::string("REST request failed: ") + e.what());
    failure = base::error(Err::InternalError);
  }
  co_return base::error_response(*failure);
}

}  // namespace vx::rest
