// Run settings of voxamel-cloud: command-line flags, each with an environment variable behind it.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vx::base {

struct Config {
  std::string listen_host = "127.0.0.1";
  uint16_t listen_port = 54321;
  std::string db_url;          // owner connection (applies the platform and setup scripts)
  std::string public_url;      // the service's own address, as browsers reach it
  std::string site_dir;        // the built page (build/app)
  std::string state_dir;       // JWT secret and service key live here (mode 0600)
  std::string publishable_key; // empty: generated into the state folder
  std::vector<std::string> allowed_redirects;
  std::string local_signin = "auto";  // auto | on | off
  std::string google_client_id;
  std::string google_client_secret;
  std::string google_issuer = "https://accounts.google.com";
  std::string setup_sql;       // optional script applied after the platform script
  unsigned threads = 2;
  unsigned pool_size = 16;      // REST connections, shared out over the threads
  size_t max_body_bytes = 16u << 20;
  unsigned statement_timeout_ms = 8000;       // signed-in callers and the service
  unsigned anon_statement_timeout_ms = 3000;  // anonymous callers (the project key alone)
  unsigned max_connections = 1000;
  unsigned max_connections_per_address = 0;   // 0: 256 on a loopback listener, else 64
  std::string log_file;                       // empty: standard error only
  size_t log_max_bytes = 10u << 20;           // the log file is rotated (one old copy) past this size
  unsigned max_waiting = 2000;  // requests queued for a database connection
  int jwt_expiry_seconds = 3600;
  std::chrono::seconds keep_alive_seconds{60};

  bool local_signin_enabled() const;
  unsigned connections_per_address() const;
  bool listen_is_loopback() const;
};

/** Parses flags (and their environment variables). Throws std::invalid_argument with a message. */
Config parse_config(int argc, char** argv);
std::string usage();

}  // namespace vx::base
