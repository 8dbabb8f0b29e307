// Shared parts of the browser sign-in flows: where a flow may return to, the signed state that
// travels through the provider, the nonce cookie that ties it to this browser, and the final
// redirect that carries the session in the address fragment (the implicit flow).
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "base/config.hpp"
#include "auth/keys.hpp"
#include "auth/users.hpp"
#include "web/server.hpp"

namespace vx::auth {

struct FlowState {
  std::string redirect;  // already checked
  std::string nonce;
  int64_t expires = 0;
  std::string provider;
};

inline constexpr int kFlowSeconds = 600;
inline constexpr const char* kNonceCookie = "vx_signin";

/** `requested` when it is this service's own site or a configured address; else the site's root. */
std::string allowed_redirect(const base::Config& cfg, std::string_view requested);
std::string seal_state(const FlowState& st, const Keys& keys);
std::optional<FlowState> open_state(std::string_view sealed, const Keys& keys, int64_t now);

std::string nonce_cookie(const base::Config& cfg, const std::string& nonce);
std::string clear_nonce_cookie(const base::Config& cfg);
std::string cookie_value(const web::Request& req, std::string_view name);

/** The session object of the token endpoint: access and refresh token, lifetimes and the user. */
nlohmann::json session_object(const SignedIn& s, const Keys& keys, const base::Config& cfg, const std::string& method);
/** 303 to `redirect` with the session (or the error) in the fragment; clears the nonce cookie. */
web::Response redirect_with_session(const FlowState& st, const nlohmann::json& session, const base::Config& cfg);
web::Response redirect_with_error(const std::string& redirect, std::string_view error, std::string_view code,
                                  std::string_view description, const base::Config& cfg);
std::string html_escape(std::string_view s);

}  // namespace vx::auth
