#include "rest/handler.hpp"

#include <unordered_set>

#include "app/log.hpp"
#include "app/util.hpp"
#include "rest/plan.hpp"
#include "rest/request.hpp"

namespace vx::rest {
namespace {

// The caller's identity: its role and claims (auth.uid() reads claim.sub first). Writes and calls set
// it for their transaction only; reads set it for the session, to be reused by later reads.
const char* const kIdentityLocal =
    "SELECT set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
    "set_config('request.jwt.claim.sub', $3, true), set_config('request.method', $4, true)";
const char* const kIdentityLocalReadOnly =
    "SELECT set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
    "set_config('request.jwt.claim.sub', $3, true), set_config('request.method', $4, true), "
    "set_config('transaction_read_only', 'on', true)";
const char* const kIdentitySession =
    "SELECT set_config('role', $1, false), set_config('request.jwt.claims', $2, false), "
    "set_config('request.jwt.claim.sub', $3, false), set_config('request.method', $4, false)";

ApiException error(http::status s, std::string code, std::string message, nlohmann::json details = nullptr,
                   nlohmann::json hint = nullptr) {
  return ApiException{ApiError::make(s, std::move(code), std::move(message), std::move(details), std::move(hint))};
}

struct Prefer {
  enum Return { Default, Minimal, Representation, HeadersOnly } ret = Default;
  enum Resolution { None, Merge, Ignore } resolution = None;
  bool count = false;
  bool single_object = false;
  std::vector<std::string> applied;
};

Prefer parse_prefer(const web::Request& req) {
  Prefer p;
  for (auto& field : req) {
    if (!iequals(field.name_string(), "prefer")) continue;
    std::string_view v = field.value();
    while (!v.empty()) {
      auto comma = v.find(',');
      std::string token = lower(trim(v.substr(0, comma)));
      v = comma == std::string_view::npos ? std::string_view() : v.substr(comma + 1);
      if (token == "return=minimal") p.ret = Prefer::Minimal;
      else if (token == "return=representation") p.ret = Prefer::Representation;
      else if (token == "return=headers-only") p.ret = Prefer::HeadersOnly;
      else if (token == "resolution=merge-duplicates") p.resolution = Prefer::Merge;
      else if (token == "resolution=ignore-duplicates") p.resolution = Prefer::Ignore;
      else if (token == "count=exact" || token == "count=planned" || token == "count=estimated") p.count = true;
      else if (token == "params=single-object") p.single_object = true;
      else continue;
      p.applied.push_back(token == "count=planned" || token == "count=estimated" ? "count=exact" : token);
    }
  }
  return p;
}

/** Top-level keys of a JSON body, read without building a document. */
struct BodyShape : nlohmann::json_sax<nlohmann::json> {
  int depth = 0;
  bool is_array = false;
  bool is_object = false;
  bool scalar_item = false;
  size_t objects = 0;
  bool keys_differ = false;
  std::vector<std::string> keys;  // union, in order of first appearance
  std::unordered_set<std::string> seen;
  std::vector<std::string> current;

  bool value() {
    if (depth == 0 || (depth == 1 && is_array)) scalar_item = true;
    return true;
  }
  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override {
    if (depth == 0) is_object = true, objects = 1;
    else if (depth == 1 && is_array) ++objects, current.clear();
    ++depth;
    return true;
  }
  bool key(string_t& k) override {
    if ((depth == 1 && is_object) || (depth == 2 && is_array)) {
      if (seen.insert(k).second) {
        if (objects > 1) keys_differ = true;
        keys.push_back(k);
      }
      current.push_back(k);
    }
    return true;
  }
  bool end_object() override {
    --depth;
    if (depth == 1 && is_array && current.size() != keys.size()) keys_differ = true;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth == 0) is_array = true;
    else if (depth == 1 && is_array) scalar_item = true;
    ++depth;
    return true;
  }
  bool end_array() override {
    --depth;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

BodyShape scan_body(const std::string& body) {
  BodyShape shape;
  if (!nlohmann::json::sax_parse(body, &shape) || (!shape.is_array && !shape.is_object) || shape.scalar_item)
    throw error(http::status::bad_request, "PGRST102", "Empty or invalid json");
  return shape;
}

bool accepts_object(const web::Request& req) {
  auto it = req.find(http::field::accept);
  return it != req.end() && it->value().find("application/vnd.pgrst.object") != std::string_view::npos;
}

void check_profile(const web::Request& req) {
  for (const char* name : {"accept-profile", "content-profile"}) {
    auto it = req.find(name);
    if (it != req.end() && !it->value().empty() && it->value() != kSchema)
      throw error(http::status::not_acceptable, "PGRST106", "Invalid schema: " + std::string(it->value()), nullptr,
                  "Only the following schemas are exposed: public");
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
  if (b == std::string::npos || e == std::string::npos || e <= b) return array;
  return std::string(trim(array.substr(b + 1, e - b - 1)));
}

ApiError singular_error(int64_t rows) {
  return ApiError::make(http::status::not_acceptable, "PGRST116", "Cannot coerce the result to a single JSON object",
                        "The result contains " + std::to_string(rows) + " rows");
}

web::Response respond(http::status status, std::optional<std::string> body, const Prefer& prefer) {
  web::Response res{status, 11};
  if (body) {
    res.set(http::field::content_type, "application/json; charset=utf-8");
    res.body() = std::move(*body);
  }
  if (!prefer.applied.empty()) {
    std::string applied;
    for (auto& a : prefer.applied) applied += (applied.empty() ? "" : ", ") + a;
    res.set("Preference-Applied", applied);
  }
  return res;
}

awaitable<web::Response> read(web::Request& req, const Table& table, const web::QueryList& params, const Prefer& prefer,
                              RestContext& ctx) {
  Query q = parse_query(params);
  ReadPlan plan = plan_read(*ctx.cache, table, q);
  bool head = req.method() == http::verb::head;
  bool singular = accepts_object(req);
  auto r = co_await run_as_caller(ctx, build_read(plan, prefer.count, head), Mode::TableRead, "GET");
  if (auto* e = std::get_if<ApiError>(&r)) co_return to_response(*e);
  Answer& a = std::get<Answer>(r);
  if (singular) {
    if (a.rows != 1) co_return to_response(singular_error(a.rows));
    a.body = unwrap_single(*a.body);
  }
  int64_t offset = plan.scope.offset.value_or(0);
  http::status status = http::status::ok;
  if (a.total && (offset > 0 || offset + a.rows < *a.total)) status = http::status::partial_content;
  auto res = respond(status, head ? std::optional<std::string>("") : std::move(a.body), prefer);
  if (head) res.set(http::field::content_type, "application/json; charset=utf-8");
  res.set(http::field::content_range, content_range(offset, a.rows, a.total));
  co_return res;
}

std::vector<std::string> payload_columns(const Table& table, const Query& q, const BodyShape& shape) {
  std::vector<std::string> cols = q.columns ? *q.columns : shape.keys;
  if (!q.columns && shape.keys_differ && shape.is_array)
    throw error(http::status::bad_request, "PGRST102", "All object keys must match");
  for (auto& c : cols)
    if (!table.column(c))
      throw error(http::status::bad_request, "PGRST204",
                  "Could not find the '" + c + "' column of '" + table.name + "' in the schema cache");
  return cols;
}

awaitable<web::Response> write(web::Request& req, const Table& table, const web::QueryList& params, const Prefer& prefer,
                               RestContext& ctx) {
  Query q = parse_query(params);
  for (auto& [p, scope] : q.scopes)
    if (!p.empty())
      throw error(http::status::bad_request, "PGRST108", "'" + p.back() + "' is not an embedded resource in this request");
  const Scope* root = q.scopes.count({}) ? &q.scopes.at({}) : nullptr;
  if (root && (root->limit || root->offset || !root->order.empty()))
    throw error(http::status::bad_request, "PGRST100", "limit, offset and order are not supported on writes");

  MutationPlan plan;
  plan.table = &table;
  plan.representation = prefer.ret == Prefer::Representation;
  auto method = req.method();
  http::status ok_status = http::status::created;
  std::string verb = "POST";
  if (method == http::verb::post) {
    if (root && !root->where.empty())
      throw error(http::status::bad_request, "PGRST100", "filters are not supported on inserts");
    const std::string& body = req.body();
    BodyShape shape = scan_body(body);
    plan.kind = MutationPlan::Insert;
    plan.columns = payload_columns(table, q, shape);
    if (shape.is_array && shape.objects == 0) {  // nothing to insert
      auto res = respond(http::status::created, plan.representation ? std::optional<std::string>("[]") : std::nullopt, prefer);
      co_return res;
    }
    if (plan.columns.empty()) {
      if (shape.is_array && shape.objects > 1)
        throw error(http::status::bad_request, "PGRST102", "Empty objects cannot be inserted in bulk");
      plan.default_values = true;
    }
    plan.body = shape.is_object ? "[" + body + "]" : body;
    if (prefer.resolution != Prefer::None) {
      plan.upsert = true;
      plan.ignore_duplicates = prefer.resolution == Prefer::Ignore;
      plan.conflict = q.on_conflict.empty() ? table.pk : q.on_conflict;
      for (auto& c : plan.conflict)
        if (!table.column(c)) column_not_found(table, c);
    }
  } else if (method == http::verb::patch) {
    verb = "PATCH";
    ok_status = plan.representation ? http::status::ok : http::status::no_content;
    BodyShape shape = scan_body(req.body());
    if (!shape.is_object) throw error(http::status::bad_request, "PGRST102", "A PATCH body must be one JSON object");
    plan.kind = MutationPlan::Update;
    plan.columns = payload_columns(table, q, shape);
    plan.body = req.body();
    if (root) plan.where = root->where;
    check_conditions(table, plan.where);
    if (plan.where.empty())
      throw error(http::status::bad_request, "21000", "UPDATE requires a WHERE clause", nullptr,
                  "Add a filter to the request to choose the rows to update.");
    if (plan.columns.empty())
      co_return respond(ok_status, plan.representation ? std::optional<std::string>("[]") : std::nullopt, prefer);
  } else {
    verb = "DELETE";
    ok_status = plan.representation ? http::status::ok : http::status::no_content;
    plan.kind = MutationPlan::Delete;
    if (root) plan.where = root->where;
    check_conditions(table, plan.where);
    if (plan.where.empty())
      throw error(http::status::bad_request, "21000", "DELETE requires a WHERE clause", nullptr,
                  "Add a filter to the request to choose the rows to delete.");
  }
  if (plan.representation) plan.returning = plan_returning(*ctx.cache, table, q);
  bool singular = accepts_object(req) && plan.representation;
  std::function<std::optional<ApiError>(const Answer&)> accept;
  if (singular)
    accept = [](const Answer& a) -> std::optional<ApiError> {
      if (a.rows != 1) return singular_error(a.rows);
      return std::nullopt;
    };
  auto r = co_await run_as_caller(ctx, build_mutation(plan), Mode::Write, verb, accept);
  if (auto* e = std::get_if<ApiError>(&r)) co_return to_response(*e);
  Answer& a = std::get<Answer>(r);
  std::optional<std::string> body;
  if (plan.representation) body = singular ? unwrap_single(*a.body) : std::move(*a.body);
  auto res = respond(ok_status, std::move(body), prefer);
  if (prefer.count) res.set(http::field::content_range, content_range(0, a.rows, a.rows));
  co_return res;
}

awaitable<web::Response> call(web::Request& req, std::string_view name, const web::QueryList& params,
                              const Prefer& prefer, RestContext& ctx) {
  auto candidates = ctx.cache->functions(name);
  std::unordered_set<std::string> param_names;
  for (auto* fn : candidates)
    for (auto& p : fn->params) param_names.insert(p.name);
  bool get = req.method() == http::verb::get || req.method() == http::verb::head;
  Query q = get ? parse_query(params, [&](const std::string& k) { return param_names.count(k) > 0; }) : parse_query(params);

  std::vector<std::string> keys;
  std::string body;
  if (get) {
    nlohmann::json args = nlohmann::json::object();
    for (auto& [k, v] : q.args) {
      keys.push_back(k);
      args[k] = v;
    }
    body = args.dump();
  } else {
    body = std::string(trim(req.body()));
    if (body.empty()) body = "{}";
    BodyShape shape;
    bool parsed = nlohmann::json::sax_parse(body, &shape);
    if (!parsed) throw error(http::status::bad_request, "PGRST102", "Empty or invalid json");
    if (shape.is_object) keys = shape.keys;
    else if (!prefer.single_object) throw error(http::status::bad_request, "PGRST102", "The arguments must be a JSON object");
  }
  const Function* fn = resolve_function(*ctx.cache, std::string(name), keys, prefer.single_object);

  CallPlan plan;
  plan.fn = fn;
  plan.body = body;
  bool one_json = fn->params.size() == 1 && (fn->params[0].type == "json" || fn->params[0].type == "jsonb") &&
                  (fn->params[0].name.empty() || prefer.single_object);
  plan.whole_body = one_json;
  if (!one_json) {
    std::unordered_set<std::string> present(keys.begin(), keys.end());
    for (auto& p : fn->params)
      if (present.count(p.name)) plan.args.push_back(&p);
  }
  bool rows = fn->retset && fn->returns == Function::Composite;
  for (auto& item : q.select)
    if (item.kind == SelectItem::Embed)
      throw error(http::status::bad_request, "PGRST100", "embeds are not supported on procedure results");
  if (rows) {
    plan.result.name = fn->name;
    for (auto& c : fn->out_columns) {
      plan.result.index.emplace(c.name, plan.result.columns.size());
      plan.result.columns.push_back(c);
    }
    plan.shape = plan_read(*ctx.cache, plan.result, q);
  } else if (!q.scopes.empty() || q.has_select) {
    bool any = q.has_select;
    for (auto& [p, s] : q.scopes) any = any || !s.where.empty() || !s.order.empty() || s.limit || s.offset;
    if (any) throw error(http::status::bad_request, "PGRST100", "select, filters, order and limit need a procedure returning rows");
  }
  bool singular = accepts_object(req);
  auto r = co_await run_as_caller(ctx, build_call(plan), get ? Mode::ReadOnly : Mode::Write, get ? "GET" : "POST");
  if (auto* e = std::get_if<ApiError>(&r)) co_return to_response(*e);
  Answer& a = std::get<Answer>(r);
  if (fn->returns == Function::Void) co_return respond(http::status::no_content, std::nullopt, prefer);
  std::string out = a.body ? *a.body : "null";
  if (fn->retset) {
    if (singular) {
      if (a.rows != 1) co_return to_response(singular_error(a.rows));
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
  for (int tries = 0; tries < 2 && !failure; ++tries) try {
    pg::Lease lease = co_await ctx.pool.acquire();
    if (lease->schema_generation != ctx.cache->generation()) {
      lease->forget_prepared();
      lease->schema_generation = ctx.cache->generation();
    }
    std::string identity = c.role + '\x1f' + c.sub + '\x1f' + c.claims;
    std::vector<pg::Param> identity_params{c.role, c.claims, c.sub, std::string(method)};
    for (int attempt = 0; attempt < 2; ++attempt) {
      std::vector<pg::Statement> st;
      bool set_session = false;
      if (accept) st.push_back(pg::statement("BEGIN"));
      if (mode == Mode::TableRead) {
        if (lease->session_identity != identity || attempt > 0) {
          st.push_back({kIdentitySession, identity_params, true});
          set_session = true;
        }
      } else {
        st.push_back({mode == Mode::ReadOnly ? kIdentityLocalReadOnly : kIdentityLocal, identity_params, true});
      }
      st.push_back({sql.text, sql.params, true});
      pg::Outcome out = co_await lease->run(st);
      if (set_session) lease->session_identity = out.ok() ? identity : std::string();
      std::optional<ApiError> refused;
      Answer a;
      if (out.ok()) {
        pg::Result& r = out.results.back();
        if (r.rows() == 1 && r.cols() >= 3) {
          a.body = r.opt(0, 0);
          a.rows = std::stoll(std::string(r.get(0, 1)));
          if (!r.null(0, 2)) a.total = std::stoll(std::string(r.get(0, 2)));
        }
        if (mode == Mode::TableRead && (r.rows() != 1 || r.cols() < 4 || r.get(0, 3) != identity)) {
          // The connection was not running as this caller: never use that answer.
          lease->session_identity.clear();
          if (attempt == 0) {
            log::warn("a database connection no longer ran as its last caller; the read was repeated");
            continue;
          }
          log::error("a read did not run as its caller");
          co_return ApiError::make(http::status::internal_server_error, "PGRST000", "Internal server error");
        }
        if (accept) refused = accept(a);
      } else if (mode == Mode::TableRead) {
        lease->session_identity.clear();
      }
      if (accept) {
        bool commit = out.ok() && !refused;
        auto finish = pg::statement(commit ? "COMMIT" : "ROLLBACK");
        auto end = co_await lease->run1(std::move(finish));
        if (commit && !end.ok()) out.error = end.error;
      }
      if (!out.ok()) co_return from_pg(*out.error, c.authenticated());
      if (refused) co_return *refused;
      co_return a;
    }
  } catch (const pg::PoolBusy& e) {
    failure = ApiError::make(http::status::gateway_timeout, "PGRST003", "Timed out acquiring connection from connection pool.");
  } catch (const pg::ConnectionLost& e) {
    log::error(std::string("database connection: ") + e.what());
    // A read may be repeated on another connection; a write may have happened, so it is not.
    if (mode != Mode::TableRead || tries > 0)
      failure = ApiError::make(http::status::service_unavailable, "PGRST001", "Database client error. Retrying the connection.");
  }
  co_return *failure;
}

awaitable<web::Response> handle(web::Request& req, std::string_view subpath, std::string_view query, RestContext& ctx) {
  std::optional<ApiError> failure;
  try {
    check_profile(req);
    if (!ctx.cache)
      throw error(http::status::service_unavailable, "PGRST002", "Could not query the database for the schema cache. Retrying.");
    Prefer prefer = parse_prefer(req);
    web::QueryList params = web::parse_query(query);
    std::erase_if(params, [](auto& kv) { return kv.first == "apikey"; });
    auto method = req.method();
    if (subpath.substr(0, 4) == "rpc/") {
      std::string_view name = subpath.substr(4);
      if (method != http::verb::post && method != http::verb::get && method != http::verb::head)
        throw error(http::status::method_not_allowed, "PGRST117", "Unsupported HTTP method: " + std::string(req.method_string()));
      co_return co_await call(req, name, params, prefer, ctx);
    }
    if (subpath.empty()) throw error(http::status::not_found, "PGRST125", "Invalid path specified in request URL");
    if (subpath.find('/') != std::string_view::npos) throw error(http::status::not_found, "PGRST125", "Invalid path specified in request URL");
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
        throw error(http::status::method_not_allowed, "PGRST117", "Unsupported HTTP method: " + std::string(req.method_string()));
    }
  } catch (const ApiException& e) {
    failure = e.error;
  } catch (const std::exception& e) {
    log::error(std::string("REST request failed: ") + e.what());
    failure = ApiError::make(http::status::internal_server_error, "PGRST000", "Internal server error");
  }
  co_return to_response(*failure);
}

}  // namespace vx::rest
