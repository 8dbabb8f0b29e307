// The sign-in API (/auth/v1): sessions, tokens, the user object, the admin endpoint and the identity
// providers (the local sign-in page and OpenID Connect for Google).
#pragma once
#include <string_view>

#include "base/config.hpp"
#include "auth/keys.hpp"
#include "web/server.hpp"
#include "pg/pool.hpp"

namespace vx::auth {

struct AuthContext {
  const base::Config& config;
  const Keys& keys;
  pg::Pool& db;  // owner connections: the auth schema is not reachable for API roles
  const web::Peer& peer;
};

/** Routes that browsers reach by navigation, without the API key. */
bool is_open_route(std::string_view subpath);
awaitable<web::Response> handle(web::Request& req, std::string_view subpath, std::string_view query, AuthContext& ctx);

}  // namespace vx::auth
