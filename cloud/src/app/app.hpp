// The service as a whole: start-up (state, platform script, setup script, schema cache), the
// worker threads with their connection pools, the HTTP front door, schema reloads, shutdown.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/config.hpp"
#include "auth/keys.hpp"
#include "web/server.hpp"
#include "pg/pool.hpp"
#include "rest/schema_cache.hpp"
#include "site/site.hpp"

namespace vx::realtime {
class Hub;
}

namespace vx::app {

/** One thread with its own io_context and its own connections; nothing here is shared. */
struct Worker {
  asio::io_context io{1};
  std::unique_ptr<pg::Pool> rest;   // the API role (authenticator), switches to the caller's role
  std::unique_ptr<pg::Pool> owner;  // the owner role, for the sign-in service
  std::thread thread;
  static Worker& current();
};

std::string_view platform_sql();

class App : public web::Service {
 public:
  explicit App(base::Config cfg);
  ~App() override;
  /** Runs until SIGINT/SIGTERM. Returns the process exit code. */
  int run();

  awaitable<web::Response> handle(web::Request& req, const web::Peer& peer) override;
  std::optional<web::Response> screen(const web::Request& header, const web::Peer& peer) override;
  bool upgradable(const web::Request& req) const override;
  awaitable<void> upgrade(beast::tcp_stream stream, web::Request req, web::Peer peer) override;

 private:
  awaitable<web::Response> route(web::Request& req, const web::Peer& peer);
  awaitable<void> bootstrap();
  awaitable<void> listen_for_reloads();
  awaitable<void> reload_schema(pg::Connection& conn);
  awaitable<void> watch_signals();
  web::Response preflight(const web::Request& req) const;

  base::Config cfg_;
  auth::Keys keys_;
  std::string owner_conninfo_;
  std::string api_conninfo_;
  rest::SchemaHolder schema_;
  std::atomic<uint64_t> generation_{0};
  std::vector<std::unique_ptr<Worker>> workers_;
  std::unique_ptr<web::Server> server_;
  std::unique_ptr<site::Site> site_;
  std::unique_ptr<realtime::Hub> realtime_;
  std::atomic<bool> stopping_{false};
  std::string boot_error_;
};

}  // namespace vx::app
