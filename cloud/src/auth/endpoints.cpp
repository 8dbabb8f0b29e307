// The sign-in API's routes: token grants, the user object, logout, the admin endpoint and the
// provider start and callback. Every refusal is a catalogue error in the sign-in dialect.
#include "auth/endpoints.hpp"

#include <chrono>

#include "base/errors.hpp"
#include "base/log.hpp"
#include "base/util.hpp"
#include "auth/flow.hpp"
#include "auth/local_page.hpp"
#include "auth/oidc.hpp"
#include "auth/throttle.hpp"
#include "auth/users.hpp"
#include "base/url.hpp"

namespace vx::auth {
namespace {

using base::Err;

// Both overloads build the sign-in dialect's error response; the second takes a catalogue id with
// its arguments.
web::Response fail(const base::ApiError& f) { return base::error_response(f); }
web::Response fail(Err id, std::initializer_list<std::string_view> args = {}) {
  return base::error_response(base::error(id, args));
}

web::Response json(http::status s, const nlohmann::json& body) {
  // The replace error handler substitutes invalid UTF-8 in strings instead of letting dump throw.
  return web::json_response(s, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

/** The signed-in user behind the bearer of an auth API call, or the answer to give instead. */
std::variant<Caller, web::Response> user_of(const web::Request& req, const AuthContext& ctx) {
  // A missing or blank header gives AuthNoAuthorization, and a token that fails gives AuthBadJwt
  // with the reason. A valid token whose role is not "authenticated", or that has no subject (a
  // plain project key, for example), is refused like a missing header.
  auto it = req.find(http::field::authorization);
  if (it == req.end() || base::trim(it->value()).empty())
    return fail(Err::AuthNoAuthorization);
  auto who = identify_bearer(ctx.keys, it->value(), base::unix_now());
  if (auto* e = std::get_if<base::ApiError>(&who)) return fail(Err::AuthBadJwt, {e->message});
  Caller c = std::get<Caller>(who);
  if (c.role != "authenticated" || c.sub.empty())
    return fail(Err::AuthNoAuthorization);
  return c;
}

/**
 * The local sign-in page for this request. In automatic mode it also requires a direct loopback
 * peer: a reverse proxy on the same machine would otherwise expose it to its own clients.
 */
bool local_signin_for(const web::Request& req, const AuthContext& ctx) {
  // The mode "on" always shows the page. Any other enabled mode also needs a loopback peer and no
  // forwarding header.
  const base::Config& cfg = ctx.config;
  if (!cfg.local_signin_enabled()) return false;
  if (cfg.local_signin == "on") return true;
  bool loopback = base::is_loopback_host(ctx.peer.address);
  bool forwarded = req.find("x-forwarded-for") != req.end() || req.find("forwarded") != req.end() ||
                   req.find("x-real-ip") != req.end();
  return loopback && !forwarded;
}

// One throttle at namespace scope, shared by every worker thread that handles sign-ins.
SignInThrottle sign_in_throttle;

/** Settles an admitted attempt on every path out; as not a guess unless told otherwise. */
struct AttemptGuard {
  const SignInThrottle::Attempt& attempt;
  SignInThrottle::Outcome outcome = SignInThrottle::Outcome::Void;
  ~AttemptGuard() { sign_in_throttle.settle(attempt, outcome); }
};

// Steady clock, so the throttle's timing is unaffected by wall-clock changes.
int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// An empty or whitespace-only body counts as an empty object. Invalid JSON parses to a discarded
// value, and like arrays and scalars that is not an object, so the result is nullopt.
std::optional<nlohmann::json> body_object(const web::Request& req) {
  std::string_view b = base::trim(req.body());
  if (b.empty()) return nlohmann::json::object();
  auto j = nlohmann::json::parse(b, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  return j;
}

// The first pair whose key matches wins. An absent name gives an empty string, the same as an
// empty value.
std::string query_param(std::string_view query, std::string_view name) {
  for (auto& [k, v] : base::parse_query(query))
    if (k == name) return v;
  return {};
}

// The grant type comes from the query string, not the body. The body is parsed first, so a
// malformed body is refused even for an unsupported grant.
awaitable<web::Response> token(web::Request& req, std::string_view query, AuthContext& ctx) {
  std::string grant = query_param(query, "grant_type");
  auto body = body_object(req);
  if (!body) co_return fail(Err::AuthBadJson);
  Users users(ctx.db);
  if (grant == "refresh_token") {
    // value() throws a JSON type error when the field exists with another type; handle() turns
    // that into AuthInvalidBody.
    std::string rt = body->value("refresh_token", "");
    if (rt.empty()) co_return fail(Err::AuthRefreshTokenRequired);
    auto r = co_await users.refresh(rt);
    if (auto* f = std::get_if<base::ApiError>(&r)) co_return fail(*f);
    co_return json(http::status::ok, session_object(std::get<SignedIn>(r), ctx.keys, ctx.config, "token_refresh"));
  }
  if (grant == "password") {
    std::string typed = body->value("email", "");
    std::string password = body->value("password", "");
    // Text the database would cut short (NUL) or that no address holds: refused before any lookup.
    if (!base::is_plain_text(typed)) co_return fail(Err::AuthInvalidEmail);
    std::string email(base::trim(typed));
    if (email.empty() || password.empty()) co_return fail(Err::AuthMissingCredentials);
    if (!base::is_plain_text(password)) co_return fail(Err::AuthInvalidCredentials);
    // The throttle's key is the account the database finds for this text, so no spelling of the
    // same address (case, Unicode case variants, spaces) counts apart.
    auto found = co_await users.find_account(email);
    if (auto* f = std::get_if<base::ApiError>(&found)) co_return fail(*f);
    // Attempts are counted per account and per peer address.
    auto attempt = sign_in_throttle.admit(std::get<AccountRef>(found).key, ctx.peer.address, now_ms());
    if (attempt.kind != SignInThrottle::Kind::Go) {
      auto e = base::error(Err::AuthRateLimited);
      // Milliseconds are rounded up to whole seconds: 1500 ms gives 2, 1000 gives 1, and 1 gives
      // 1.
      e.headers.emplace_back("Retry-After", std::to_string((attempt.retry_after_ms + 999) / 1000));
      co_return fail(e);
    }
    AttemptGuard guard{attempt};
    auto r = co_await users.sign_in_password(email, password);
    if (auto* f = std::get_if<base::ApiError>(&r)) {
      // Only wrong credentials count against the account; any other failure leaves the outcome
      // Void.
      if (f->code == "invalid_credentials") guard.outcome = SignInThrottle::Outcome::Failed;
      co_return fail(*f);
    }
    guard.outcome = SignInThrottle::Outcome::Succeeded;
    co_return json(http::status::ok, session_object(std::get<SignedIn>(r), ctx.keys, ctx.config, "password"));
  }
  if (grant == "pkce")  // sign-in here finishes in the implicit flow, so no code is ever issued
    co_return fail(Err::AuthFlowStateNotFound);
  co_return fail(Err::AuthUnsupportedGrant);
}

awaitable<web::Response> user(web::Request& req, AuthContext& ctx) {
  auto who = user_of(req, ctx);
  if (auto* r = std::get_if<web::Response>(&who)) co_return std::move(*r);
  const Caller& c = std::get<Caller>(who);
  Users users(ctx.db);
  // The session is checked only when the token names one; the user is then read on GET or updated
  // from the body on PUT.
  if (!c.session_id.empty() && !co_await users.session_exists(c.session_id))
    co_return fail(Err::AuthSessionNotFound);
  if (req.method() == http::verb::get) {
    auto r = co_await users.get(c.sub);
    if (auto* f = std::get_if<base::ApiError>(&r)) co_return fail(*f);
    co_return json(http::status::ok, std::get<nlohmann::json>(r));
  }
  auto body = body_object(req);
  if (!body) co_return fail(Err::AuthBadJson);
  auto r = co_await users.update(c.sub, *body);
  if (auto* f = std::get_if<base::ApiError>(&r)) co_return fail(*f);
  co_return json(http::status::ok, std::get<nlohmann::json>(r));
}

awaitable<web::Response> logout(web::Request& req, std::string_view query, AuthContext& ctx) {
  auto who = user_of(req, ctx);
  if (auto* r = std::get_if<web::Response>(&who)) co_return std::move(*r);
  const Caller& c = std::get<Caller>(who);
  std::string scope = query_param(query, "scope");
  // With no scope given, the logout is global. Any value other than the three accepted ones is
  // refused before the database is touched.
  if (scope.empty()) scope = "global";
  if (scope != "global" && scope != "local" && scope != "others")
    co_return fail(Err::AuthInvalidScope);
  Users users(ctx.db);
  if (auto f = co_await users.logout(c.sub, c.session_id, scope)) co_return fail(*f);
  co_return web::Response{http::status::no_content, 11};
}

awaitable<web::Response> admin(web::Request& req, std::string_view rest, AuthContext& ctx) {
  auto it = req.find(http::field::authorization);
  // A missing header passes an empty bearer, which identify_bearer refuses like any other bad
  // token.
  auto who = identify_bearer(ctx.keys, it == req.end() ? "" : it->value(), base::unix_now());
  if (auto* e = std::get_if<base::ApiError>(&who)) co_return fail(Err::AuthBadJwt, {e->message});
  if (std::get<Caller>(who).role != "service_role") co_return fail(Err::AuthNotAdmin);
  Users users(ctx.db);
  if (rest == "users" && req.method() == http::verb::post) {
    auto body = body_object(req);
    if (!body) co_return fail(Err::AuthBadJson);
    NewUser u;
    // The email is trimmed and lowercased, and at least one '@' is all that is required.
    u.email = base::lower(base::trim(body->value("email", "")));
    if (u.email.find('@') == std::string::npos) co_return fail(Err::AuthInvalidEmail);
    if (body->contains("password") && (*body)["password"].is_string()) {
      std::string pw = (*body)["password"].get<std::string>();
      // The length is counted in bytes, so five two-byte characters (10 bytes) pass. A password
      // that is present but not a string is ignored.
      if (pw.size() < 6) co_return fail(Err::AuthWeakPassword);
      u.password = pw;
    }
    // value() throws when email_confirm is not a boolean, which handle() reports as
    // AuthInvalidBody.
    u.confirmed = body->value("email_confirm", false);
    if (body->contains("user_metadata") && (*body)["user_metadata"].is_object()) u.user_metadata = (*body)["user_metadata"];
    if (body->contains("app_metadata") && (*body)["app_metadata"].is_object()) u.app_metadata = (*body)["app_metadata"];
    u.identity_data = {{"email", u.email}};
    auto r = co_await users.create(u);
    if (auto* f = std::get_if<base::ApiError>(&r)) co_return fail(*f);
    co_return json(http::status::ok, std::get<nlohmann::json>(r));
  }
  if (rest.substr(0, 6) == "users/" && rest.size() > 6) {
    std::string id(rest.substr(6));
    // A shape check only: 36 characters of hex digits and hyphens, with the hyphens' positions not
    // checked. Any failure on GET is reported as user not found.
    bool uuid = id.size() == 36 && id.find_first_not_of("0123456789abcdefABCDEF-") == std::string::npos;
    if (!uuid) co_return fail(Err::AuthUserNotFound);
    if (req.method() == http::verb::get) {
      auto r = co_await users.get(id);
      if (std::holds_alternative<base::ApiError>(r)) co_return fail(Err::AuthUserNotFound);
      co_return json(http::status::ok, std::get<nlohmann::json>(r));
    }
    if (req.method() == http::verb::delete_) {
      if (auto f = co_await users.remove(id)) co_return fail(*f);
      co_return json(http::status::ok, nlohmann::json::object());
    }
  }
  // Any other admin path or method, such as PUT on a user, ends here.
  co_return fail(Err::AuthNotFound);
}

}  // namespace

// Exact matches, so "authorize/" or "local/x" is not open and needs the project key.
bool is_open_route(std::string_view subpath) {
  return subpath == "authorize" || subpath == "callback" || subpath == "local";
}

awaitable<web::Response> handle(web::Request& req, std::string_view sub, std::string_view query, AuthContext& ctx) {
  const base::Config& cfg = ctx.config;
  auto method = req.method();
  try {
    if (sub == "health" && method == http::verb::get)
      co_return json(http::status::ok, {{"name", "voxamel-auth"}, {"description", "Voxamel sign-in service"}});
    // The provider shows as available whether the configured provider or the local page would
    // serve it. disable_signup matches the refusal of the signup routes below.
    if (sub == "settings" && method == http::verb::get)
      co_return json(http::status::ok, {{"external", {{"google", google_configured(cfg) || local_signin_for(req, ctx)},
                                                      {"email", true}}},
                                        {"disable_signup", true},
                                        {"mailer_autoconfirm", false},
                                        {"phone_autoconfirm", false}});
    if (sub == "authorize" && method == http::verb::get) {
      std::string provider, redirect_to;
      for (auto& [k, v] : base::parse_query(query)) {
        if (k == "provider") provider = v;
        else if (k == "redirect_to") redirect_to = v;
      }
      std::string redirect = allowed_redirect(cfg, redirect_to);
      // A configured provider takes precedence; the local page is offered only when none is
      // configured.
      if (provider == "google" && google_configured(cfg)) co_return co_await oidc_start(ctx, redirect);
      if (provider == "google" && local_signin_for(req, ctx)) {
        if (!local_host_allowed(req[http::field::host], cfg)) co_return fail(Err::AuthForeignHost);
        co_return local_form(ctx, redirect);
      }
      co_return fail(Err::AuthProviderNotEnabled);
    }
    if (sub == "callback" && method == http::verb::get) {
      if (!google_configured(cfg)) co_return fail(Err::AuthNotFound);
      co_return co_await oidc_callback(req, query, ctx);
    }
    if (sub == "local" && method == http::verb::post) {
      if (!local_signin_for(req, ctx)) co_return fail(Err::AuthNotFound);
      if (!local_host_allowed(req[http::field::host], cfg)) co_return fail(Err::AuthForeignHost);
      co_return co_await local_submit(req, ctx);
    }
    if (sub == "token" && method == http::verb::post) co_return co_await token(req, query, ctx);
    if (sub == "user" && (method == http::verb::get || method == http::verb::put)) co_return co_await user(req, ctx);
    if (sub == "logout" && method == http::verb::post) co_return co_await logout(req, query, ctx);
    // Every path under admin/ goes to admin() whatever the method; admin() checks the bearer
    // first.
    if (sub.substr(0, 6) == "admin/") co_return co_await admin(req, sub.substr(6), ctx);
    if (sub == "signup" || sub == "otp" || sub == "magiclink" || sub == "recover")
      co_return fail(Err::AuthSignupDisabled);
  } catch (const pg::PoolBusy&) {
    co_return fail(Err::AuthTimeout);
  } catch (const pg::ConnectionLost& e) {
    base::log::error(std::string("sign-in service: ") + e.what());
    co_return fail(Err::AuthDatabaseUnavailable);
  } catch (const nlohmann::json::exception&) {  // a field of the wrong type in the body
    co_return fail(Err::AuthInvalidBody);
  }
  // Reached by any route or method that matched nothing above.
  co_return fail(Err::AuthNotFound);
}

}  // namespace vx::auth
