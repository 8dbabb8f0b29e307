// Google sign-in as a generic OpenID Connect authorization-code flow: discovery, the redirect to the
// provider, the code exchange on the back channel and the RS256 check of the identity token.
#pragma once
#include "auth/endpoints.hpp"

namespace vx::auth {

bool google_configured(const base::Config& cfg);
awaitable<web::Response> oidc_start(AuthContext& ctx, const std::string& redirect);
awaitable<web::Response> oidc_callback(web::Request& req, std::string_view query, AuthContext& ctx);

}  // namespace vx::auth
