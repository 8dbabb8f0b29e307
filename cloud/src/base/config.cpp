// Flags and their environment variables, read into Config with their defaults; the usage text.
#include "base/config.hpp"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

#include "base/url.hpp"
#include "base/util.hpp"

namespace vx::base {
namespace {

// Returns an empty string for an unset variable, so unset and set-to-empty read the same; the
// callers that keep a default test for empty before assigning.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Accepts only plain decimal digits, so a sign, a space or "0x" is rejected before std::stoul sees
// it; zero is rejected too, and `max` is inclusive, e.g. "65535" passes for a port and "65536"
// gives "out of range".
unsigned to_unsigned(const std::string& flag, const std::string& v, unsigned long max) {
  if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos)
    throw std::invalid_argument(flag + ": expected a number, got '" + v + "'");
  unsigned long n = std::stoul(v);
  if (n == 0 || n > max) throw std::invalid_argument(flag + ": out of range");
  return static_cast<unsigned>(n);
}

// Splits at the last colon so an IPv6 host keeps its own colons: "[::1]:8080" gives host "::1"
// (brackets stripped) and port 8080, while ":8080" gives host 0.0.0.0. Port 0 is refused by
// to_unsigned.
void set_listen(Config& c, const std::string& v) {
  auto colon = v.rfind(':');
  if (colon == std::string::npos) throw std::invalid_argument("--listen: expected HOST:PORT");
  std::string host = v.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  c.listen_host = host.empty() ? "0.0.0.0" : host;
  c.listen_port = static_cast<uint16_t>(to_unsigned("--listen", v.substr(colon + 1), 65535));
}

// Spaces, tabs, newlines and commas all separate words, and a run of separators yields no empty
// word: "a, b\n" gives ["a", "b"].
std::vector<std::string> split_words(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  for (char ch : s) {
    if (ch == ' ' || ch == '\t' || ch == '\n' || ch == ',') {
      if (!cur.empty()) out.push_back(cur), cur.clear();
    } else {
      cur.push_back(ch);
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// Reads the running program's path through the Linux /proc link; if that fails the result is ".",
// so the default page folder becomes "./app" relative to the working directory.
std::string exe_dir() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : p.parent_path().string();
}

}  // namespace

bool Config::listen_is_loopback() const {
  return is_loopback_host(listen_host);
}

unsigned Config::connections_per_address() const {
  if (max_connections_per_address) return max_connections_per_address;
  return listen_is_loopback() ? 256 : 64;
}

// Any value other than "on" or "off" falls through to automatic; parse_config has already limited
// the value to auto, on or off.
bool Config::local_signin_enabled() const {
  if (local_signin == "on") return true;
  if (local_signin == "off") return false;
  // Automatic: only for a service that is both bound to and addressed by the loopback interface.
  auto url = parse_url(public_url);
  // An unparsable public URL counts as not loopback, so the automatic mode stays off.
  return listen_is_loopback() && url && is_loopback_host(url->host);
}

std::string usage() {
  return R"(voxamel-cloud — the Voxamel database service (REST, sign-in, the page)

Flags (each also read from the environment variable in brackets):
  --listen HOST:PORT          listen address [VOXAMEL_CLOUD_LISTEN] (127.0.0.1:54321)
  --db-url URL                PostgreSQL URL of the owner role [VOXAMEL_DB_URL] (required;
                              prefer the variable: flags are visible to other local users)
  --public-url URL            address browsers use for this service [VOXAMEL_PUBLIC_URL]
                              (http://HOST:PORT of --listen)
  --site-dir DIR              the built page [VOXAMEL_SITE_DIR] (app/ beside the program)
  --state-dir DIR             JWT secret and service key [VOXAMEL_STATE_DIR] (required)
  --publishable-key KEY       public API key [VOXAMEL_PUBLISHABLE_KEY] (generated when empty)
  --allow-redirect URL        another address sign-in may return to (repeatable)
                              [VOXAMEL_AUTH_REDIRECTS, space-separated]
  --local-signin auto|on|off  local sign-in page [VOXAMEL_LOCAL_SIGNIN] (auto: loopback only)
  --google-client-id ID       Google sign-in client [VOXAMEL_GOOGLE_CLIENT_ID]
                              (its secret only from VOXAMEL_GOOGLE_CLIENT_SECRET)
  --google-issuer URL         OpenID issuer [VOXAMEL_GOOGLE_ISSUER] (https://accounts.google.com)
  --setup-sql FILE            script applied at start after the platform script [VOXAMEL_SETUP_SQL]
  --threads N                 worker threads (2)
  --pool-size N               database connections for requests (16)
  --max-body BYTES            request body limit (16777216)
  --statement-timeout MS      per-statement time limit of signed-in callers (8000)
  --anon-statement-timeout MS per-statement time limit of anonymous callers (3000)
  --max-connections N         open client connections (1000)
  --max-connections-per-address N
                              open client connections from one address (256 on a
                              loopback listener, else 64)
  --log-file FILE             log file, mode 0600, also standard error [VOXAMEL_LOG_FILE]
  --log-max-bytes BYTES       the log file is rotated to FILE.1 past this size (10485760)
  --jwt-expiry SECONDS        access token lifetime (3600)
)";
}

// Environment variables are read first and flags then override them, the last flag winning;
// --allow-redirect is the exception and appends to the list from VOXAMEL_AUTH_REDIRECTS.
Config parse_config(int argc, char** argv) {
  Config c;
  std::string listen = env("VOXAMEL_CLOUD_LISTEN");
  c.db_url = env("VOXAMEL_DB_URL");
  c.public_url = env("VOXAMEL_PUBLIC_URL");
  c.site_dir = env("VOXAMEL_SITE_DIR");
  c.state_dir = env("VOXAMEL_STATE_DIR");
  c.publishable_key = env("VOXAMEL_PUBLISHABLE_KEY");
  c.allowed_redirects = split_words(env("VOXAMEL_AUTH_REDIRECTS"));
  // An empty variable keeps the default "auto" rather than storing an empty mode that the check
  // below would reject.
  if (auto v = env("VOXAMEL_LOCAL_SIGNIN"); !v.empty()) c.local_signin = v;
  c.google_client_id = env("VOXAMEL_GOOGLE_CLIENT_ID");
  c.google_client_secret = env("VOXAMEL_GOOGLE_CLIENT_SECRET");
  if (auto v = env("VOXAMEL_GOOGLE_ISSUER"); !v.empty()) c.google_issuer = v;
  c.setup_sql = env("VOXAMEL_SETUP_SQL");
  c.log_file = env("VOXAMEL_LOG_FILE");

  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    std::string value;
    // The "--flag=value" form is taken only for arguments starting with "--"; anything else,
    // including "-x=1", takes the next argument as its value.
    if (auto eq = flag.find('='); eq != std::string::npos && flag.rfind("--", 0) == 0) {
      value = flag.substr(eq + 1);
      flag = flag.substr(0, eq);
    } else if (flag == "--help" || flag == "-h") {
      // A help request is reported as std::invalid_argument with an empty message, which tells it
      // apart from a real error that always has text.
      throw std::invalid_argument("");
    } else {
      // A value-taking flag given as the last argument has nothing to read.
      if (i + 1 >= argc) throw std::invalid_argument(flag + ": missing value");
      value = argv[++i];
    }
    if (flag == "--listen") listen = value;
    else if (flag == "--db-url") c.db_url = value;
    else if (flag == "--public-url") c.public_url = value;
    else if (flag == "--site-dir") c.site_dir = value;
    else if (flag == "--state-dir") c.state_dir = value;
    else if (flag == "--publishable-key") c.publishable_key = value;
    else if (flag == "--allow-redirect") c.allowed_redirects.push_back(value);
    else if (flag == "--local-signin") c.local_signin = value;
    else if (flag == "--google-client-id") c.google_client_id = value;
    else if (flag == "--google-issuer") c.google_issuer = value;
    else if (flag == "--setup-sql") c.setup_sql = value;
    else if (flag == "--threads") c.threads = to_unsigned(flag, value, 64);
    else if (flag == "--pool-size") c.pool_size = to_unsigned(flag, value, 512);
    else if (flag == "--max-body") c.max_body_bytes = to_unsigned(flag, value, 1u << 30);
    else if (flag == "--statement-timeout") c.statement_timeout_ms = to_unsigned(flag, value, 3600000);
    else if (flag == "--anon-statement-timeout") c.anon_statement_timeout_ms = to_unsigned(flag, value, 3600000);
    else if (flag == "--max-connections") c.max_connections = to_unsigned(flag, value, 100000);
    else if (flag == "--max-connections-per-address") c.max_connections_per_address = to_unsigned(flag, value, 100000);
    else if (flag == "--log-file") c.log_file = value;
    else if (flag == "--log-max-bytes") c.log_max_bytes = to_unsigned(flag, value, 1u << 30);
    else if (flag == "--jwt-expiry") c.jwt_expiry_seconds = static_cast<int>(to_unsigned(flag, value, 7 * 86400));
    else throw std::invalid_argument("unknown flag " + flag);
  }
  if (!listen.empty()) set_listen(c, listen);
  if (c.db_url.empty()) throw std::invalid_argument("the database URL is required (VOXAMEL_DB_URL or --db-url)");
  if (c.state_dir.empty()) throw std::invalid_argument("the state folder is required (VOXAMEL_STATE_DIR or --state-dir)");
  // Checked after both sources, so a bad value from either the variable or the flag is caught.
  if (c.local_signin != "auto" && c.local_signin != "on" && c.local_signin != "off")
    throw std::invalid_argument("--local-signin: auto, on or off");
  // The page folder default is resolved only now, so an explicit value from either source is never
  // replaced.
  if (c.site_dir.empty()) c.site_dir = exe_dir() + "/app";
  if (c.public_url.empty()) {
    std::string host = c.listen_host == "0.0.0.0" || c.listen_host == "::" ? "127.0.0.1" : c.listen_host;
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    c.public_url = "http://" + host + ":" + std::to_string(c.listen_port);
  }
  while (!c.public_url.empty() && c.public_url.back() == '/') c.public_url.pop_back();
  // The thread count never exceeds the connection count: --threads 8 with --pool-size 4 gives 4
  // threads.
  if (c.threads > c.pool_size) c.threads = c.pool_size;
  // The secret has no flag, so a client id from either source needs the variable.
  if (!c.google_client_id.empty() && c.google_client_secret.empty())
    throw std::invalid_argument("VOXAMEL_GOOGLE_CLIENT_SECRET is required with a Google client id");
  return c;
}

}  // namespace vx::base
