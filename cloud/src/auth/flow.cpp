// Browser sign-in flows: the allowed return addresses, the sealed state, the nonce cookie and the
// final redirect with the session (or the error) in the fragment.
#include "auth/flow.hpp"

#include "base/util.hpp"
#include "auth/jwt.hpp"
#include "base/url.hpp"

namespace vx::auth {
namespace {

// Derived from the JWT secret with a fixed label, so the state MAC key differs from the
// token-signing key and needs no storage of its own.
std::string state_key(const Keys& keys) { return base::hmac_sha256(keys.jwt_secret, "voxamel-cloud sign-in state"); }

// Everything from the first '#' on is dropped; a string without '#' is kept whole.
std::string without_fragment(std::string_view s) { return std::string(s.substr(0, s.find('#'))); }

}  // namespace

// An empty request, or any address that matches none of the rules, falls back to the site root.
// Parsed URLs are accepted when they match the public URL's scheme and port, with the same host or
// both hosts loopback, or when they match an allowlist entry's origin and path.
std::string allowed_redirect(const base::Config& cfg, std::string_view requested) {
  std::string site = cfg.public_url + "/";
  if (requested.empty()) return site;
  std::string want = without_fragment(requested);
  auto own = base::parse_url(cfg.public_url);
  if (auto u = base::parse_url(want)) {
    if (own && u->scheme == own->scheme && u->port == own->port &&
        (u->host == own->host || (base::is_loopback_host(u->host) && base::is_loopback_host(own->host))))
      return want;
    for (auto& entry : cfg.allowed_redirects) {
      auto a = base::parse_url(entry);
      if (!a || a->origin() != u->origin()) continue;
      // An entry path of "/" admits every path. Otherwise the path must equal the entry's path or
      // continue it at a '/': an entry "/cb" admits "/cb" and "/cb/next" but not "/cbx".
      if (a->path == "/" || u->path == a->path ||
          (u->path.rfind(a->path, 0) == 0 && (a->path.back() == '/' || u->path[a->path.size()] == '/')))
        return want;
    }
    return site;
  }
  // Addresses of other schemes (a desktop program's own origin): an exact prefix ending in '/'.
  for (unsigned char c : want)
    if (c <= 0x20 || c == 0x7F) return site;
  // Such an entry must contain "://", end in '/' and not start with "http"; the address must begin
  // with the whole entry.
  for (auto& entry : cfg.allowed_redirects)
    if (entry.find("://") != std::string::npos && !entry.empty() && entry.back() == '/' && want.rfind(entry, 0) == 0 &&
        entry.rfind("http", 0) != 0)
      return want;
  return site;
}

// The MAC covers the base64url text rather than the raw JSON, so open_state can check it before
// decoding anything.
std::string seal_state(const FlowState& st, const Keys& keys) {
  nlohmann::json j = {{"r", st.redirect}, {"n", st.nonce}, {"e", st.expires}, {"p", st.provider}};
  std::string body = base::base64url_encode(j.dump());
  return body + "." + base::base64url_encode(base::hmac_sha256(state_key(keys), body));
}

// Splits at the first dot; base64url output holds no dots. The MAC is compared with secure_equal
// before the body is decoded. Missing or mistyped fields, or an expiry earlier than now, give
// nullopt; an expiry equal to now is still accepted.
std::optional<FlowState> open_state(std::string_view sealed, const Keys& keys, int64_t now) {
  auto dot = sealed.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view body = sealed.substr(0, dot);
  auto mac = base::base64url_decode(sealed.substr(dot + 1));
  if (!mac || !base::secure_equal(*mac, base::hmac_sha256(state_key(keys), body))) return std::nullopt;
  auto text = base::base64url_decode(body);
  if (!text) return std::nullopt;
  auto j = nlohmann::json::parse(*text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  FlowState st;
  try {
    st.redirect = j.at("r").get<std::string>();
    st.nonce = j.at("n").get<std::string>();
    st.expires = j.at("e").get<int64_t>();
    st.provider = j.at("p").get<std::string>();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (st.expires < now) return std::nullopt;
  return st;
}

std::string nonce_cookie(const base::Config& cfg, const std::string& nonce) {
  // Secure is added only when the public URL is https, so plain-http local use still gets the
  // cookie back.
  bool https = cfg.public_url.rfind("https://", 0) == 0;
  return std::string(kNonceCookie) + "=" + nonce + "; Path=/auth/v1; Max-Age=" + std::to_string(kFlowSeconds) +
         "; HttpOnly; SameSite=Lax" + (https ? "; Secure" : "");
}

std::string clear_nonce_cookie(const base::Config& cfg) {
  // Uses the same name, path and flags as nonce_cookie, so the browser replaces that cookie, and
  // Max-Age=0 removes it.
  bool https = cfg.public_url.rfind("https://", 0) == 0;
  return std::string(kNonceCookie) + "=; Path=/auth/v1; Max-Age=0; HttpOnly; SameSite=Lax" + (https ? "; Secure" : "");
}

// Searches every Cookie header and every ';'-separated part, trimmed, for an exact name match. The
// first match wins, and its value is returned as written, without unquoting. No match gives an
// empty string.
std::string cookie_value(const web::Request& req, std::string_view name) {
  for (auto& field : req) {
    if (field.name() != http::field::cookie) continue;
    std::string_view v = field.value();
    while (!v.empty()) {
      auto semi = v.find(';');
      std::string_view part = base::trim(v.substr(0, semi));
      v = semi == std::string_view::npos ? std::string_view() : v.substr(semi + 1);
      auto eq = part.find('=');
      if (eq != std::string_view::npos && part.substr(0, eq) == name) return std::string(part.substr(eq + 1));
    }
  }
  return {};
}

// exp and expires_at share the same moment: with a 3600-second expiry both are now + 3600, and iat
// is now. The method given becomes the only amr entry.
nlohmann::json session_object(const SignedIn& s, const Keys& keys, const base::Config& cfg, const std::string& method) {
  int64_t now = base::unix_now();
  const nlohmann::json& u = s.user;
  nlohmann::json claims = {
      {"iss", cfg.public_url + "/auth/v1"},
      {"sub", u.value("id", "")},
      {"aud", "authenticated"},
      {"exp", now + cfg.jwt_expiry_seconds},
      {"iat", now},
      {"email", u.value("email", "")},
      {"phone", u.value("phone", "")},
      {"app_metadata", u.value("app_metadata", nlohmann::json::object())},
      {"user_metadata", u.value("user_metadata", nlohmann::json::object())},
      {"role", "authenticated"},
      {"aal", "aal1"},
      {"amr", nlohmann::json::array({{{"method", method}, {"timestamp", now}}})},
      {"session_id", s.session_id},
      {"is_anonymous", false},
  };
  return {{"access_token", sign_hs256(claims, keys.jwt_secret)},
          {"token_type", "bearer"},
          {"expires_in", cfg.jwt_expiry_seconds},
          {"expires_at", now + cfg.jwt_expiry_seconds},
          {"refresh_token", s.refresh_token},
          {"user", u}};
}

// The tokens go in the fragment, which browsers do not send to servers, percent-encoded. The 303
// makes the browser fetch the target with GET. The nonce cookie is cleared, and no-store with
// no-referrer keeps the address out of caches and Referer headers.
web::Response redirect_with_session(const FlowState& st, const nlohmann::json& session, const base::Config& cfg) {
  std::string fragment = "access_token=" + base::percent_encode(session["access_token"].get<std::string>()) +
                         "&expires_at=" + std::to_string(session["expires_at"].get<int64_t>()) +
                         "&expires_in=" + std::to_string(session["expires_in"].get<int64_t>()) +
                         "&refresh_token=" + base::percent_encode(session["refresh_token"].get<std::string>()) +
                         "&token_type=bearer";
  web::Response res{http::status::see_other, 11};
  res.set(http::field::location, st.redirect + "#" + fragment);
  res.set(http::field::set_cookie, clear_nonce_cookie(cfg));
  res.set(http::field::cache_control, "no-store");
  res.set("Referrer-Policy", "no-referrer");
  return res;
}

web::Response redirect_with_error(const std::string& redirect, std::string_view error, std::string_view code,
                                  std::string_view description, const base::Config& cfg) {
  // Same redirect as on success, with the three error fields percent-encoded in the fragment; no
  // Referrer-Policy is set here.
  web::Response res{http::status::see_other, 11};
  res.set(http::field::location, redirect + "#error=" + base::percent_encode(error) + "&error_code=" +
                                     base::percent_encode(code) + "&error_description=" + base::percent_encode(description));
  res.set(http::field::set_cookie, clear_nonce_cookie(cfg));
  res.set(http::field::cache_control, "no-store");
  return res;
}

std::string html_escape(std::string_view s) {
  std::string out;
  // The reserve is only a lower bound, since each escaped character grows to between four and six
  // characters.
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace vx::auth
