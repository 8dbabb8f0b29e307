// OpenID Connect for Google: discovery and keys (cached), the authorization redirect, the code
// exchange and the identity token's checks, then the same session as every sign-in.
#include "auth/oidc.hpp"

#include <map>
#include <mutex>

#include "base/log.hpp"
#include "base/util.hpp"
#include "auth/flow.hpp"
#include "auth/jwt.hpp"
#include "web/client.hpp"
#include "base/url.hpp"

namespace vx::auth {
namespace {

// Cached state for one issuer: its discovery document, its key set and the unix second they were
// fetched, which is compared against kProviderRefreshSeconds to decide when to fetch again.
struct Provider {
  nlohmann::json discovery;
  nlohmann::json jwks;
  int64_t fetched = 0;
};

constexpr int64_t kProviderRefreshSeconds = 3600;  // discovery document and keys

// Guards only the providers map. The lock is dropped during network fetches, so two callers can
// fetch the same issuer at once, and the later store replaces the earlier one.
std::mutex provider_mu;
std::map<std::string, Provider> providers;  // by issuer

// Any status other than 200 throws, and so does a body that is not JSON. Parsing with exceptions
// disabled yields a discarded value, which is checked here and turned into a readable error.
awaitable<nlohmann::json> get_json(const std::string& url) {
  std::string method = "GET";
  auto r = co_await web::fetch(method, url);
  if (r.status != 200) throw std::runtime_error("HTTP " + std::to_string(r.status) + " from " + url);
  auto j = nlohmann::json::parse(r.body, nullptr, false);
  if (j.is_discarded()) throw std::runtime_error("not JSON: " + url);
  co_return j;
}

/** Discovery document and keys, fetched once per kProviderRefreshSeconds (or again when a key id is unknown). */
awaitable<Provider> provider(const std::string& issuer, bool refresh_keys = false) {
  {
    std::lock_guard lock(provider_mu);
    auto it = providers.find(issuer);
    // The cache is used only when an entry exists, no key refresh was asked for and the entry is
    // younger than an hour. The entry is returned by value, so the caller keeps its copy after the
    // lock is released.
    if (it != providers.end() && !refresh_keys && base::unix_now() - it->second.fetched < kProviderRefreshSeconds) co_return it->second;
  }
  Provider p;
  std::string base = issuer;
  while (!base.empty() && base.back() == '/') base.pop_back();
  p.discovery = co_await get_json(base + "/.well-known/openid-configuration");
  // These four fields are read later with get<std::string>(), so checking them here means those
  // later reads cannot fail on a missing or non-string field.
  for (const char* key : {"authorization_endpoint", "token_endpoint", "jwks_uri", "issuer"})
    if (!p.discovery.contains(key) || !p.discovery[key].is_string()) throw std::runtime_error(std::string("discovery lacks ") + key);
  p.jwks = co_await get_json(p.discovery["jwks_uri"].get<std::string>());
  p.fetched = base::unix_now();
  std::lock_guard lock(provider_mu);
  // The entry is stored under the configured issuer string, not under the stripped base, so later
  // lookups with the same configuration find it.
  providers[issuer] = p;
  co_return p;
}

// Builds a form-encoded string: each key and value is percent-encoded, and pairs are joined with
// '&' with no leading separator, for example "a=1&b=2".
std::string form(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (auto& [k, v] : fields) out += (out.empty() ? "" : "&") + base::percent_encode(k) + "=" + base::percent_encode(v);
  return out;
}

// Returns a pointer into jwks, which is valid only while that object lives. An empty kid matches
// the first key. A missing keys array or no match gives null.
const nlohmann::json* key_for(const nlohmann::json& jwks, const std::string& kid) {
  if (!jwks.contains("keys") || !jwks["keys"].is_array()) return nullptr;
  for (auto& k : jwks["keys"])
    if (kid.empty() || k.value("kid", "") == kid) return &k;
  return nullptr;
}

// Accepts JSON true or the exact string "true". Every other value, such as "True", 1 or a missing
// claim, counts as false.
bool truthy(const nlohmann::json& v) { return (v.is_boolean() && v.get<bool>()) || (v.is_string() && v.get<std::string>() == "true"); }

}  // namespace

// Both values are required because the client secret is sent in the code exchange.
bool google_configured(const base::Config& cfg) { return !cfg.google_client_id.empty() && !cfg.google_client_secret.empty(); }

awaitable<web::Response> oidc_start(AuthContext& ctx, const std::string& redirect) {
  const base::Config& cfg = ctx.config;
  std::optional<std::string> failure;
  Provider p;
  try {
    p = co_await provider(cfg.google_issuer);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // A provider that cannot be reached becomes an error redirect back to the site, and the
  // exception does not leave the handler.
  if (failure) {
    base::log::error("Google sign-in unavailable: " + *failure);
    co_return redirect_with_error(redirect, "server_error", "provider_unavailable",
                                  "Không kết nối được với Google. Vui lòng thử lại sau.", cfg);
  }
  // The same nonce travels three ways: sealed inside the state, sent as the OIDC nonce and set as
  // a cookie. The callback checks the cookie against the state, then the token's nonce against the
  // state.
  FlowState st{redirect, base::random_token(32), base::unix_now() + kFlowSeconds, "google"};
  // No offline access and no forced consent: the service never uses a Google refresh token.
  std::string location = p.discovery["authorization_endpoint"].get<std::string>();
  // Adds '?' or '&' depending on whether the authorization endpoint already carries a query.
  location += (location.find('?') == std::string::npos ? "?" : "&") +
              form({{"response_type", "code"},
                    {"client_id", cfg.google_client_id},
                    {"redirect_uri", cfg.public_url + "/auth/v1/callback"},
                    {"scope", "openid email profile"},
                    {"state", seal_state(st, ctx.keys)},
                    {"nonce", st.nonce}});
  web::Response res{http::status::found, 11};
  res.set(http::field::location, location);
  res.set(http::field::set_cookie, nonce_cookie(cfg, st.nonce));
  // no-store keeps the redirect, with its sealed state, out of caches.
  res.set(http::field::cache_control, "no-store");
  co_return res;
}

awaitable<web::Response> oidc_callback(web::Request& req, std::string_view query, AuthContext& ctx) {
  const base::Config& cfg = ctx.config;
  std::string state_text, code, error, error_description;
  // If a key repeats, the later value overwrites the earlier one.
  for (auto& [k, v] : base::parse_query(query)) {
    if (k == "state") state_text = v;
    else if (k == "code") code = v;
    else if (k == "error") error = v;
    else if (k == "error_description") error_description = v;
  }
  auto st = open_state(state_text, ctx.keys, base::unix_now());
  std::string cookie = cookie_value(req, kNonceCookie);
  // Until both the state and its cookie check out, st->redirect cannot be relied on, so every
  // failure here goes to the site root.
  if (!st || st->provider != "google" || cookie.empty() || !base::secure_equal(cookie, st->nonce)) {
    co_return redirect_with_error(cfg.public_url + "/", "invalid_request", "bad_oauth_state",
                                  "OAuth state is invalid or expired", cfg);
  }
  // An error from the provider is passed back to the site only after the state has been verified.
  // The description is preferred over the bare code.
  if (!error.empty())
    co_return redirect_with_error(st->redirect, error, "bad_oauth_callback",
                                  error_description.empty() ? error : error_description, cfg);
  if (code.empty()) co_return redirect_with_error(st->redirect, "invalid_request", "bad_oauth_callback", "Missing code", cfg);

  std::optional<std::string> failure;
  NewUser u;
  try {
    Provider p = co_await provider(cfg.google_issuer);
    std::string method = "POST";
    std::string endpoint = p.discovery["token_endpoint"].get<std::string>();
    std::string fields = form({{"grant_type", "authorization_code"},
                               {"code", code},
                               {"redirect_uri", cfg.public_url + "/auth/v1/callback"},
                               {"client_id", cfg.google_client_id},
                               {"client_secret", cfg.google_client_secret}});
    std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", "application/x-www-form-urlencoded"}};
    auto r = co_await web::fetch(method, endpoint, fields, headers);
    auto tokens = nlohmann::json::parse(r.body, nullptr, false);
    if (r.status != 200 || !tokens.is_object() || !tokens.contains("id_token") || !tokens["id_token"].is_string())
      throw std::runtime_error("the code exchange failed (HTTP " + std::to_string(r.status) + ")");
    std::string id_token = tokens["id_token"].get<std::string>();
    auto header = jwt_header(id_token);
    std::string kid = header.is_object() ? header.value("kid", "") : "";
    const nlohmann::json* key = key_for(p.jwks, kid);
    // An unknown kid may mean the provider has rotated its keys, so the key set is fetched once
    // more, bypassing the cache age, before the token is given up.
    if (!key) {
      p = co_await provider(cfg.google_issuer, true);
      key = key_for(p.jwks, kid);
    }
    if (!key) throw std::runtime_error("no key for the identity token");
    Verified v = verify_rs256(id_token, *key);
    if (!v.ok()) throw std::runtime_error("identity token: " + v.message);
    const auto& c = v.claims;
    int64_t now = base::unix_now();
    auto aud = c.value("aud", nlohmann::json());
    bool aud_ok = (aud.is_string() && aud.get<std::string>() == cfg.google_client_id);
    if (aud.is_array()) {
      for (auto& a : aud) aud_ok = aud_ok || (a.is_string() && a.get<std::string>() == cfg.google_client_id);
      // With several audiences, azp must also be this client. For example, aud ["x", client] with
      // azp "x" is rejected.
      if (aud.size() > 1 && c.value("azp", "") != cfg.google_client_id) aud_ok = false;
    }
    // The issuer claim must equal the issuer from discovery, not the configured issuer string.
    if (c.value("iss", "") != p.discovery["issuer"].get<std::string>()) throw std::runtime_error("identity token: wrong issuer");
    if (!aud_ok) throw std::runtime_error("identity token: wrong audience");
    // A missing or non-numeric exp fails. Otherwise the token is accepted while exp + kClockSkew
    // >= now.
    if (!c.contains("exp") || !c["exp"].is_number() || c["exp"].get<int64_t>() + kClockSkew < now)
      throw std::runtime_error("identity token: expired");
    if (c.value("nonce", "") != st->nonce) throw std::runtime_error("identity token: nonce mismatch");
    std::string sub = c.value("sub", "");
    // The e-mail is lowercased so that the account lookups, which compare lowercase text, match.
    std::string email = base::lower(c.value("email", ""));
    if (sub.empty() || email.empty()) throw std::runtime_error("identity token: no subject or e-mail");
    if (!truthy(c.value("email_verified", nlohmann::json(false)))) throw std::runtime_error("unverified e-mail");
    std::string name = c.value("name", "");
    if (name.empty()) name = (c.value("given_name", "") + " " + c.value("family_name", ""));
    // Trimming turns the lone space left by two empty name parts into an empty string, so the
    // e-mail then becomes the name.
    name = std::string(base::trim(name));
    if (name.empty()) name = email;
    std::string picture = c.value("picture", "");
    u.email = email;
    u.confirmed = true;
    u.provider = "google";
    u.provider_id = sub;
    u.user_metadata = {{"iss", c.value("iss", "")}, {"sub", sub},           {"name", name},
                       {"full_name", name},         {"email", email},       {"email_verified", true},
                       {"provider_id", sub},        {"picture", picture},   {"avatar_url", picture}};
    u.identity_data = u.user_metadata;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (failure) {
    base::log::warn("Google sign-in refused: " + *failure);
    // The detailed reason goes only to the log. The site gets a generic message.
    co_return redirect_with_error(st->redirect, "server_error", "bad_oauth_callback", "Đăng nhập Google thất bại.", cfg);
  }
  Users users(ctx.db);
  // Finds the user by this Google identity or by e-mail, or creates one, and then opens a session
  // recorded as "oauth".
  auto r = co_await users.sign_in_external(u, "oauth");
  if (auto* f = std::get_if<base::ApiError>(&r))
    co_return redirect_with_error(st->redirect, "server_error", f->code, f->message, cfg);
  base::log::info("Google sign-in");
  co_return redirect_with_session(*st, session_object(std::get<SignedIn>(r), ctx.keys, cfg, "oauth"), cfg);
}

}  // namespace vx::auth
