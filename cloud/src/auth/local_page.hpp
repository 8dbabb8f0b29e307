// The local sign-in page: e-mail and full name, for machines without Google. It stands in for the
// Google redirect and ends the same way (tokens in the fragment of the return address).
#pragma once
#include "auth/endpoints.hpp"
#include "auth/flow.hpp"

namespace vx::auth {

/**
 * Whether a request's Host header names this service as the local page may be reached: a loopback
 * name or the listen address, with the listen port, or the configured public address. Anything else
 * is a foreign name resolving here (DNS rebinding) or a port forwarded by someone else.
 */
bool local_host_allowed(std::string_view host_header, const base::Config& cfg);

/** The form (GET /auth/v1/authorize without Google); sets the nonce cookie. */
web::Response local_form(const AuthContext& ctx, const std::string& redirect);
/** POST /auth/v1/local: checks the state and cookie, signs the person in, returns to the site. */
awaitable<web::Response> local_submit(web::Request& req, AuthContext& ctx);

}  // namespace vx::auth
