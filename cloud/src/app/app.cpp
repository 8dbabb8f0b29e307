// Composition: start-up (state, platform and setup scripts, the API role, the schema cache), the
// workers and their pools, routing of each request to its stage, schema reloads and shutdown.
#include "app/app.hpp"

#include <algorithm>
#include <csignal>

#include "base/log.hpp"
#include "base/util.hpp"
#include "auth/endpoints.hpp"
#include "pg/conninfo.hpp"
#include "realtime/hub.hpp"
#include "realtime/socket.hpp"
#include "rest/handler.hpp"

namespace vx::app {
namespace {

// The check comes after a failed open and before the wait, so the open is tried with attempt 0
// through 60: 61 tries in all, about a minute, before start-up gives up.
constexpr int kDatabaseWaitAttempts = 60;  // at start, one a second
constexpr std::chrono::seconds kDatabaseRetrySeconds{1};
// Sent to the API role's connections as idle_in_transaction_session_timeout, so 60000 ms means 60
// seconds.
constexpr int kIdleInTransactionTimeoutMs = 60000;
// After this pause, any notices that piled up are dropped, so a burst of notices leads to a single
// schema reload.
constexpr std::chrono::milliseconds kReloadSettleMs{50};  // a script sends many reload notices in a row
// Used after the schema listener loses its connection, before it opens a new one.
constexpr std::chrono::seconds kReloadReconnectSeconds{2};
constexpr std::chrono::milliseconds kShutdownPollMs{100};
// Combined with kShutdownPollMs: 100 polls of 100 ms each. After that, the worker loops are
// stopped even if requests are still under way.
constexpr int kShutdownPolls = 100;  // 10 s for the requests under way
constexpr std::chrono::seconds kPoolWaitSeconds{10};
// Fixed per worker whatever pool_size says, so two threads hold four owner connections.
constexpr size_t kOwnerConnectionsPerWorker = 2;
// Kept as text because it goes straight into a header value; 86400 seconds is one day.
constexpr const char* kPreflightMaxAgeSeconds = "86400";
// Anonymous callers hold at most this share of each worker's REST connections, at least one: with the
// default 16 connections over two threads, one statement per thread, so worst-case anonymous reads keep
// a core free for signed-in callers (a quarter, two per thread, let them take both cores: p99 69 ms).
constexpr size_t kAnonymousPoolPercent = 12;
constexpr unsigned kOwnerStatementTimeoutFloorMs = 5000;

// Set by each worker thread before its loop runs, and by run() during teardown. Worker::current()
// dereferences it without a check, so it may only be called on a thread where it has been set.
thread_local Worker* this_worker = nullptr;

// substr clamps to the string's length, so a string shorter than the prefix compares unequal
// rather than throwing.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Used only when the database URL carries no password; it generates the API role's password
// through auth::state_secret.
std::string make_db_password() { return base::random_token(40); }

}  // namespace

Worker& Worker::current() { return *this_worker; }

App::App(base::Config cfg) : cfg_(std::move(cfg)) {}

App::~App() = default;

// Only pg::ConnectionLost is retried. Any other failure, or the final ConnectionLost turned into
// runtime_error, ends bootstrap and reaches the completion handler in run(), which records it in
// boot_error_.
awaitable<void> App::bootstrap() {
  std::unique_ptr<pg::Connection> conn;
  for (int attempt = 0;; ++attempt) {
    try {
      conn = co_await pg::Connection::open(owner_conninfo_);
      break;
    } catch (const pg::ConnectionLost& e) {
      if (attempt >= kDatabaseWaitAttempts) throw std::runtime_error(std::string("cannot reach the database: ") + e.what());
      if (attempt == 0) base::log::info("waiting for the database...");
    }
    asio::steady_timer t(co_await asio::this_coro::executor, kDatabaseRetrySeconds);
    co_await t.async_wait(use_awaitable);
  }
  // The platform script runs before the API role is changed and before the operator's setup
  // script.
  auto out = co_await conn->script(std::string(platform_sql()));
  if (!out.ok()) throw std::runtime_error("the platform script failed: " + out.error->message);
  base::log::info("platform script applied");

  // The API role logs in with a password only this service knows.
  std::string owner_password = pg::conninfo_value(cfg_.db_url, "password");
  // When the owner URL has a password, the API password is an HMAC of it, so it stays the same
  // across restarts. When it has none, the password comes from auth::state_secret under the name
  // db_api_password, with make_db_password as the generator.
  std::string api_password = owner_password.empty()
                                 ? auth::state_secret(cfg_.state_dir, "db_api_password", make_db_password)
                                 : base::hex(base::hmac_sha256(owner_password, "voxamel-cloud authenticator"));
  // ALTER ROLE takes no bind parameters, so the server builds the statement itself: format with %L
  // quotes the password as a literal. The statement text it returns is then run as a script.
  auto alter_stmt = pg::statement("SELECT format('ALTER ROLE authenticator WITH LOGIN NOINHERIT PASSWORD %L', $1::text)",
                                  {api_password});
  auto alter = co_await conn->run1(std::move(alter_stmt));
  if (!alter.ok()) throw std::runtime_error("cannot prepare the API role: " + alter.error->message);
  auto set = co_await conn->script(std::string(alter.results[0].get(0, 0)));
  if (!set.ok()) throw std::runtime_error("cannot set the API role's password: " + set.error->message);
  // The API role's connections carry the callers' statement timeout and the idle-in-transaction
  // limit as session options.
  auto api = pg::conninfo_with(cfg_.db_url, {{"user", "authenticator"}, {"password", api_password},
                                             {"application_name", "voxamel-cloud"},
                                             {"options", "-c statement_timeout=" + std::to_string(cfg_.statement_timeout_ms) +
                                                             " -c idle_in_transaction_session_timeout=" + std::to_string(kIdleInTransactionTimeoutMs)}});
  api_conninfo_ = *api;

  // The setup script is optional. A file that holds only whitespace is read but not run.
  if (!cfg_.setup_sql.empty()) {
    std::string text;
    if (!base::read_file(cfg_.setup_sql, text)) throw std::runtime_error("cannot read the setup script " + cfg_.setup_sql);
    if (!std::string(base::trim(text)).empty()) {
      auto r = co_await conn->script(text);
      if (!r.ok()) {
        // The server's detail text, when there is any, is added in parentheses after the message.
        std::string where = r.error->detail.empty() ? "" : " (" + r.error->detail + ")";
        throw std::runtime_error("the setup script failed: " + r.error->message + where);
      }
      base::log::info("setup script applied: " + cfg_.setup_sql);
    }
  }
  // A failed load here only logs, so start-up still succeeds; /health then reports "starting"
  // until a later reload sets a cache.
  co_await reload_schema(*conn);
}

// The query must return one row with one column of JSON. On any failure the previous cache stays
// in place. The generation number is incremented before from_json runs, so a parse failure still
// uses up a number.
awaitable<void> App::reload_schema(pg::Connection& conn) {
  auto query = pg::statement(rest::kSchemaQuery);
  auto out = co_await conn.run1(std::move(query));
  if (!out.ok()) {
    base::log::error("schema cache: " + out.error->message);
    co_return;
  }
  std::shared_ptr<const rest::SchemaCache> cache;
  try {
    auto doc = nlohmann::json::parse(out.results[0].get(0, 0));
    cache = rest::SchemaCache::from_json(doc, ++generation_);
  } catch (const std::exception& e) {
    base::log::error(std::string("schema cache: ") + e.what());
    co_return;
  }
  // The cache is published first and the realtime hub told afterwards, so the hub sees the new
  // schema when it reacts.
  schema_.set(cache);
  if (realtime_) realtime_->schema_changed();
  base::log::info("schema cache loaded: " + std::to_string(cache->tables().size()) + " tables and views, " +
            std::to_string(cache->all_functions().size()) + " functions");
}

// The loop reconnects until stopping_ is set. Any exception other than pg::ConnectionLost ends the
// coroutine; the handler in run() then logs it as "schema listener".
awaitable<void> App::listen_for_reloads() {
  auto ex = co_await asio::this_coro::executor;
  while (!stopping_) {
    try {
      auto conn = co_await pg::Connection::open(owner_conninfo_);
      auto l = co_await conn->script("LISTEN pgrst");
      if (!l.ok()) throw pg::ConnectionLost(l.error->message);
      // Changes made before LISTEN took effect were not announced to us: at start-up between the first
      // load and now (a setup run right after the health check), later while the connection was away.
      co_await reload_schema(*conn);
      for (;;) {
        // Suspends until the server sends something on this connection, such as a notification.
        co_await conn->wait_readable();
        bool reload = false;
        for (auto& n : conn->take_notifications())
          if (n.payload.empty() || n.payload == "reload schema") reload = true;
        if (!reload) continue;
        // Wait a moment and reload once.
        asio::steady_timer t(ex, kReloadSettleMs);
        co_await t.async_wait(use_awaitable);
        conn->take_notifications();
        co_await reload_schema(*conn);
      }
    } catch (const pg::ConnectionLost& e) {
      if (!stopping_) base::log::warn(std::string("schema listener lost the database: ") + e.what());
    }
    // This wait also runs on the way out after a loss, so reconnections happen at most every two
    // seconds.
    asio::steady_timer t(ex, kReloadReconnectSeconds);
    co_await t.async_wait(use_awaitable);
  }
}

// Only the first SIGINT or SIGTERM is handled. stopping_ is set first, so the listener does not
// log the losses that shutdown causes. New connections are refused, the requests under way get
// time to finish, and then every worker loop is stopped.
awaitable<void> App::watch_signals() {
  asio::signal_set signals(co_await asio::this_coro::executor, SIGINT, SIGTERM);
  co_await signals.async_wait(use_awaitable);
  base::log::info("stopping: finishing the requests under way");
  stopping_ = true;
  server_->stop_accepting();
  auto ex = co_await asio::this_coro::executor;
  for (int i = 0; i < kShutdownPolls && server_->active_requests() > 0; ++i) {
    asio::steady_timer t(ex, kShutdownPollMs);
    co_await t.async_wait(use_awaitable);
  }
  // Stopping each io_context makes its run() return despite the work guard, which lets the joins
  // in run() complete.
  for (auto& w : workers_) w->io.stop();
}

// The exit code is 1 when the keys, the boot or the listen fail, 2 when the database URL cannot be
// read, and 0 after a clean stop.
int App::run() {
  try {
    keys_ = auth::Keys::load_or_create(cfg_.state_dir, cfg_.publishable_key);
  } catch (const std::exception& e) {
    base::log::error(e.what());
    return 1;
  }
  auto owner = pg::conninfo_with(cfg_.db_url, {{"application_name", "voxamel-cloud"}});
  if (!owner) {
    base::log::error("the database URL cannot be read");
    return 2;
  }
  owner_conninfo_ = *owner;

  {
    // A separate io_context runs bootstrap to completion on this thread before any worker exists.
    // The handler leaves boot_error_ empty on success.
    asio::io_context boot;
    asio::co_spawn(boot, bootstrap(), [this](std::exception_ptr e) { boot_error_ = base::log::failure_message(e).value_or(""); });
    boot.run();
  }
  if (!boot_error_.empty()) {
    base::log::error(boot_error_);
    return 1;
  }
  site_ = std::make_unique<site::Site>(cfg_.site_dir);
  realtime::HubOptions rt;
  rt.owner_conninfo = owner_conninfo_;
  rt.api_conninfo = api_conninfo_;
  rt.state_dir = cfg_.state_dir;
  realtime_ = std::make_unique<realtime::Hub>(std::move(rt), keys_);
  realtime_->start();

  std::vector<asio::io_context*> contexts;
  // Ceiling division: 16 connections over 2 threads give 8 per worker, and 17 give 9, so the total
  // can exceed pool_size by up to threads minus one.
  size_t per_worker = (cfg_.pool_size + cfg_.threads - 1) / cfg_.threads;
  // The sign-in service runs only its own fixed statements (a bcrypt hash among them, slow on a busy
  // machine), so its limit never drops below a floor however short the callers' limit is set.
  unsigned owner_timeout_ms = std::max(cfg_.statement_timeout_ms, kOwnerStatementTimeoutFloorMs);
  // Example: a callers' timeout of 3000 ms gives the owner pool 5000 ms, and 8000 ms stays 8000
  // ms.
  auto owner_timeouts = pg::conninfo_with(owner_conninfo_, {{"options", "-c statement_timeout=" + std::to_string(owner_timeout_ms)}});
  for (unsigned i = 0; i < cfg_.threads; ++i) {
    auto w = std::make_unique<Worker>();
    w->rest = std::make_unique<pg::Pool>(api_conninfo_, per_worker, cfg_.max_waiting, kPoolWaitSeconds);
    // Computed in integer arithmetic: 8 connections per worker give 8 × 12 / 100 = 0, and 17 give
    // 2.
    w->rest->set_limited_share(per_worker * kAnonymousPoolPercent / 100);
    w->owner = std::make_unique<pg::Pool>(*owner_timeouts, kOwnerConnectionsPerWorker, cfg_.max_waiting, kPoolWaitSeconds);
    // Workers are held through unique_ptr, so the io_context addresses handed to the server stay
    // valid while the vector grows.
    contexts.push_back(&w->io);
    workers_.push_back(std::move(w));
  }
  web::Limits limits;
  limits.max_body_bytes = cfg_.max_body_bytes;
  limits.max_connections = cfg_.max_connections;
  limits.max_connections_per_address = cfg_.connections_per_address();
  limits.keep_alive_seconds = cfg_.keep_alive_seconds;
  server_ = std::make_unique<web::Server>(contexts, *this, limits);
  try {
    server_->listen(tcp::endpoint(asio::ip::make_address(cfg_.listen_host), cfg_.listen_port));
  } catch (const std::exception& e) {
    base::log::error("cannot listen on " + cfg_.listen_host + ":" + std::to_string(cfg_.listen_port) + ": " + e.what());
    return 1;
  }
  // Both coroutines are queued on worker 0's loop and start only once its thread runs, after the
  // listen has succeeded.
  asio::co_spawn(workers_[0]->io, listen_for_reloads(), [](std::exception_ptr e) { base::log::failure("schema listener", e); });
  asio::co_spawn(workers_[0]->io, watch_signals(), [](std::exception_ptr e) { base::log::failure("signals", e); });
  base::log::info("voxamel-cloud listening on " + cfg_.public_url + " (" + std::to_string(cfg_.threads) + " threads, " +
            std::to_string(cfg_.pool_size) + " database connections)");

  for (auto& w : workers_) {
    Worker* wp = w.get();
    w->thread = std::thread([wp] {
      this_worker = wp;
      // Without the work guard, run() would return as soon as the loop has nothing to do. With it,
      // only io.stop() in watch_signals ends the loop.
      auto guard = asio::make_work_guard(wp->io);
      wp->io.run();
    });
  }
  for (auto& w : workers_) w->thread.join();
  realtime_->stop();
  // Destroy coroutine frames (and their connections) on a clean stack before the pools go away.
  for (auto& w : workers_) {
    this_worker = w.get();
    // A stopped io_context's poll() does nothing until restart() is called, so both are needed to
    // run the remaining handlers.
    w->io.restart();
    w->io.poll();
  }
  // The server goes first, then the workers and their pools, then the hub, so nothing outlives
  // what it uses.
  server_.reset();
  workers_.clear();
  realtime_.reset();
  base::log::info("stopped");
  return 0;
}

// The browser's requested header list is echoed back when it is present and not empty; otherwise a
// fixed list is allowed. The 11 is HTTP/1.1.
web::Response App::preflight(const web::Request& req) const {
  web::Response res{http::status::ok, 11};
  res.set(http::field::access_control_allow_methods, "GET, POST, PUT, PATCH, DELETE, OPTIONS, HEAD");
  auto h = req.find(http::field::access_control_request_headers);
  res.set(http::field::access_control_allow_headers,
          h != req.end() && !h->value().empty()
              ? std::string(h->value())
              : std::string("apikey, authorization, content-type, prefer, x-client-info, x-supabase-api-version, "
                            "accept-profile, content-profile, range"));
  res.set(http::field::access_control_max_age, kPreflightMaxAgeSeconds);
  return res;
}

// Wraps route(): any exception becomes a generic internal error, so its text reaches only the log.
// The API paths get the cross-origin headers whether the request succeeded or failed.
awaitable<web::Response> App::handle(web::Request& req, const web::Peer& peer) {
  auto started = std::chrono::steady_clock::now();
  web::Response res;
  std::optional<std::string> failure;
  try {
    res = co_await route(req, peer);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  auto [path, query] = base::split_target(req.target());
  if (failure) {
    base::log::error("request failed: " + *failure);
    res = base::error_response(base::error(base::Err::InternalError));
  }
  if (starts_with(path, "/rest/v1") || starts_with(path, "/auth/v1") || starts_with(path, "/realtime/v1")) {
    res.set(http::field::access_control_allow_origin, "*");
    res.set(http::field::access_control_expose_headers, "Content-Range, Preference-Applied, X-Supabase-Api-Version");
  }
  auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  // Fast successful GETs are not logged; errors, non-GET methods and requests over 500 ms are.
  // Only the path is logged, never the query string.
  if (res.result_int() >= 400 || ms > 500 || req.method() != http::verb::get) {
    char buf[32];
    std::snprintf(buf, sizeof buf, " %.1fms", ms);
    base::log::info(std::string(req.method_string()) + " " + std::string(path) + " " + std::to_string(res.result_int()) + buf);
  }
  co_return res;
}

// The order of the checks matters: OPTIONS on the API paths is answered before any key check, and
// the REST branch also catches /realtime/v1/ so that it is identified before it gets 404.
// WebSocket traffic goes through upgrade() instead.
awaitable<web::Response> App::route(web::Request& req, const web::Peer& peer) {
  auto [path, query] = base::split_target(req.target());
  bool api = starts_with(path, "/rest/v1") || starts_with(path, "/auth/v1") || starts_with(path, "/realtime/v1");
  Worker& w = Worker::current();
  web::Response res;
  if (api && req.method() == http::verb::options) {
    res = preflight(req);
  } else if (starts_with(path, "/rest/v1/") || starts_with(path, "/realtime/v1/") || path == "/rest/v1") {
    std::string apikey = auth::apikey_of(req);
    std::string authorization;
    if (auto it = req.find(http::field::authorization); it != req.end()) authorization = std::string(it->value());
    auto who = auth::identify(keys_, apikey, authorization, base::unix_now());
    if (auto* err = std::get_if<base::ApiError>(&who)) {
      res = base::error_response(*err);
    } else if (starts_with(path, "/realtime/v1/")) {
      res = base::error_response(base::error(base::Err::NotFound));
    } else {
      const auto& caller = std::get<auth::Caller>(who);
      // Anonymous callers get the lower of the two limits. For example, anon 2000 ms with a
      // general limit of 5000 ms gives 2000, and anon 9000 ms is capped at 5000.
      unsigned timeout = caller.role == "anon" ? std::min(cfg_.anon_statement_timeout_ms, cfg_.statement_timeout_ms)
                                               : cfg_.statement_timeout_ms;
      rest::RestContext ctx{caller, *w.rest, schema_.get(), timeout};
      // "/rest/v1/" is 9 characters, so both "/rest/v1" and "/rest/v1/" give an empty subpath, and
      // "/rest/v1/items" gives "items".
      std::string_view sub = path.size() > 9 ? path.substr(9) : std::string_view();
      res = co_await rest::handle(req, sub, query, ctx);
    }
  } else if (starts_with(path, "/auth/v1/")) {
    std::string_view sub = path.substr(9);
    std::optional<base::ApiError> gate;
    // Routes that are not open need only a valid project key here, so the authorization header is
    // passed as empty. The bearer token is checked inside the sign-in handlers that need it.
    if (!auth::is_open_route(sub)) {
      auto who = auth::identify(keys_, auth::apikey_of(req), "", base::unix_now());
      if (auto* err = std::get_if<base::ApiError>(&who)) gate = *err;
    }
    if (gate) {
      res = base::error_response(*gate);
    } else {
      auth::AuthContext ctx{cfg_, keys_, *w.owner, peer};
      res = co_await auth::handle(req, sub, query, ctx);
    }
  } else if (path == "/health") {
    // Reports "starting" until the first schema cache has been loaded.
    res = web::json_response(http::status::ok, schema_.get() ? R"({"status":"ok"})" : R"({"status":"starting"})");
  } else {
    // Every path the branches above do not claim is served by the site.
    res = site_->serve(req, path);
  }
  co_return res;
}

// Runs on the headers alone, before the body is read. Returning a response refuses the request
// early; nullopt lets it go on. The checks repeat the identification that route() will do: key
// plus bearer on the REST and realtime paths, key alone on sign-in routes that are not open.
std::optional<web::Response> App::screen(const web::Request& header, const web::Peer&) {
  // Only a request that carries the project key has its body read on the API paths.
  auto [path, query] = base::split_target(header.target());
  if (header.method() == http::verb::options) return std::nullopt;
  bool rest = starts_with(path, "/rest/v1") || starts_with(path, "/realtime/v1");
  bool signin = starts_with(path, "/auth/v1/") && !auth::is_open_route(path.substr(9));
  if (!rest && !signin) return std::nullopt;
  std::string authorization;
  if (auto it = header.find(http::field::authorization); rest && it != header.end()) authorization = std::string(it->value());
  auto who = auth::identify(keys_, auth::apikey_of(header), authorization, base::unix_now());
  if (auto* err = std::get_if<base::ApiError>(&who)) return base::error_response(*err);
  return std::nullopt;
}

// False until the realtime hub exists, which is after boot in run().
bool App::upgradable(const web::Request& req) const {
  return realtime_ && starts_with(base::split_target(req.target()).first, "/realtime/v1/websocket");
}

awaitable<void> App::upgrade(beast::tcp_stream stream, web::Request req, web::Peer peer) {
  co_await realtime::serve_websocket(*realtime_, std::move(stream), std::move(req), std::move(peer));
}

}  // namespace vx::app
