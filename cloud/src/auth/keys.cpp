// The state folder's secrets, the API-key gate and the bearer: who a request runs as. Accepted
// tokens are remembered per thread for the time they stay valid.
#include "auth/keys.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <unordered_map>

#include "base/log.hpp"
#include "base/url.hpp"
#include "base/util.hpp"
#include "auth/jwt.hpp"

namespace vx::auth {
namespace {

// Time and audience failures map to the claims-invalid error. Every other failure (malformed,
// algorithm, signature, role) maps to the plain invalid-token error. Both carry the verifier's
// message in the body and in a WWW-Authenticate header.
base::ApiError jwt_error(const Verified& v) {
  bool claims = v.error == JwtError::Expired || v.error == JwtError::NotYetValid ||
                v.error == JwtError::IssuedInFuture || v.error == JwtError::Audience;
  auto e = base::error(claims ? base::Err::JwtClaimsInvalid : base::Err::JwtInvalid, {v.message});
  e.headers.emplace_back("WWW-Authenticate", "Bearer error=\"invalid_token\", error_description=\"" + v.message + "\"");
  return e;
}

// A caller made from a key has only a role and a one-field claims text, with no subject, email or
// session.
Caller key_caller(const std::string& role) {
  Caller c;
  c.role = role;
  c.claims = "{\"role\":\"" + role + "\"}";
  return c;
}

// The claims text is the payload exactly as signed. Only when the token has no role is it rebuilt
// with role "anon" added, so the database sees a role either way.
Caller from_claims(const Verified& v) {
  Caller c;
  c.role = v.claims.value("role", std::string("anon"));
  c.claims = v.payload;
  if (auto s = v.claims.find("sub"); s != v.claims.end() && s->is_string()) c.sub = s->get<std::string>();
  if (auto s = v.claims.find("email"); s != v.claims.end() && s->is_string()) c.email = s->get<std::string>();
  if (auto s = v.claims.find("session_id"); s != v.claims.end() && s->is_string()) c.session_id = s->get<std::string>();
  if (!v.claims.contains("role")) {
    nlohmann::json claims = v.claims;
    claims["role"] = "anon";
    c.claims = claims.dump();
  }
  return c;
}

std::string make_jwt_secret() { return base::random_token(64); }
std::string make_service_key() { return "sb_secret_" + base::random_token(32); }
std::string make_publishable_key() { return "sb_publishable_" + base::random_token(31); }

}  // namespace

std::string state_secret(const std::string& dir, const std::string& name, std::string (*make)()) {
  std::string path = dir + "/" + name;
  std::string value;
  if (base::read_file(path, value)) {
    struct stat st{};
    // A file whose mode grants any access to group or others is narrowed to 0600 before its value
    // is used.
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
      ::chmod(path.c_str(), 0600);
      base::log::warn("state file " + name + " was readable by others; its mode is now 0600");
    }
    // Surrounding whitespace and trailing line breaks are removed, so the newline written at
    // creation is not part of the secret.
    value = std::string(base::trim(value));
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    if (value.empty()) throw std::runtime_error("state file " + path + " is empty");
    return value;
  }
  value = make();
  // O_EXCL makes creation fail if the file appeared after the read. On EEXIST the function calls
  // itself to read the other writer's value instead of overwriting it.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return state_secret(dir, name, make);  // another instance just wrote it
    throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
  }
  std::string line = value + "\n";
  // The secret counts as stored only when the whole line is written and flushed to disk; otherwise
  // the start fails.
  bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) throw std::runtime_error("cannot write " + path);
  base::log::info("generated " + name + " in the state folder");
  return value;
}

Keys Keys::load_or_create(const std::string& state_dir, const std::string& publishable_setting) {
  std::error_code ec;
  std::filesystem::create_directories(state_dir, ec);
  if (ec) throw std::runtime_error("cannot create the state folder " + state_dir + ": " + ec.message());
  ::chmod(state_dir.c_str(), 0700);
  Keys k;
  k.jwt_secret = state_secret(state_dir, "jwt_secret", make_jwt_secret);
  k.service_key = state_secret(state_dir, "service_key", make_service_key);
  // A nonempty publishable setting is used as given, and no file is read or created for it.
  k.publishable_key = publishable_setting.empty() ? state_secret(state_dir, "publishable_key", make_publishable_key)
                                                  : publishable_setting;
  // The length check runs after loading, so a short secret in an existing file also stops the
  // start.
  if (k.jwt_secret.size() < 32) throw std::runtime_error("the JWT secret must be at least 32 characters");
  return k;
}

namespace {

/**
 * Tokens verified recently, per thread: a page sends the same access token with every request, so
 * the signature check and claim parsing run once per token. Only accepted tokens are kept, with the
 * window in which they stay valid; the map is emptied when it grows large.
 */
struct VerifiedToken {
  Caller caller;
  int64_t valid_from;
  int64_t valid_until;
};
// The map is per thread, so no lock is needed; its keys are the raw token text.
thread_local std::unordered_map<std::string, VerifiedToken> verified_tokens;
constexpr size_t kMaxVerifiedTokens = 20000;

int64_t claim_or(const nlohmann::json& claims, const char* key, int64_t fallback) {
  auto it = claims.find(key);
  if (it == claims.end() || !it->is_number()) return fallback;
  return it->is_number_integer() ? it->get<int64_t>() : static_cast<int64_t>(it->get<double>());
}

}  // namespace

std::variant<Caller, base::ApiError> identify_bearer(const Keys& keys, std::string_view authorization, int64_t now) {
  std::string_view auth = base::trim(authorization);
  // "bearer " is matched without regard to case over its first seven characters, including the
  // space.
  if (auth.size() < 7 || !base::iequals(auth.substr(0, 7), "bearer "))
    return base::error(base::Err::NotBearer);
  std::string_view token = base::trim(auth.substr(7));
  // The keys themselves may be sent as the bearer; they are compared before the cache and the JWT
  // check.
  if (base::secure_equal(token, keys.publishable_key)) return key_caller("anon");
  if (base::secure_equal(token, keys.service_key)) return key_caller("service_role");
  std::string key(token);
  if (auto it = verified_tokens.find(key); it != verified_tokens.end()) {
    if (now >= it->second.valid_from && now <= it->second.valid_until) return it->second.caller;
    verified_tokens.erase(it);  // expired (or not yet valid): verify again for the exact error
  }
  Verified v = verify_hs256(token, keys.jwt_secret, now);
  if (!v.ok()) return jwt_error(v);
  Caller c = from_claims(v);
  // The cached window mirrors verify_hs256: from is the later of nbf and iat minus the skew, and
  // until is exp plus the skew. A missing claim falls back to half the int64 range, so the skew
  // arithmetic cannot overflow. For example, iat 1000 and exp 4600 give 970 to 4630.
  int64_t from = std::max(claim_or(v.claims, "nbf", INT64_MIN / 2), claim_or(v.claims, "iat", INT64_MIN / 2)) - kClockSkew;
  int64_t until = claim_or(v.claims, "exp", INT64_MAX / 2) + kClockSkew;
  // When the map is full it is emptied whole rather than evicting single entries.
  if (verified_tokens.size() >= kMaxVerifiedTokens) verified_tokens.clear();
  verified_tokens.emplace(std::move(key), VerifiedToken{c, from, until});
  return c;
}

std::string apikey_of(const base::Request& req) {
  // A nonempty header wins. Otherwise the query is scanned and the last apikey parameter found is
  // returned, or an empty string if there is none.
  if (auto it = req.find("apikey"); it != req.end() && !it->value().empty()) return std::string(it->value());
  std::string apikey;
  for (auto& [k, v] : base::parse_query(base::split_target(req.target()).second))
    if (k == "apikey") apikey = v;
  return apikey;
}

std::variant<Caller, base::ApiError> identify(const Keys& keys, std::string_view apikey, std::string_view authorization,
                                              int64_t now) {
  apikey = base::trim(apikey);
  if (apikey.empty())
    return base::error(base::Err::NoApiKey);
  std::string key_role;
  if (base::secure_equal(apikey, keys.publishable_key)) {
    key_role = "anon";
  } else if (base::secure_equal(apikey, keys.service_key)) {
    key_role = "service_role";
  } else {
    // A JWT passes the gate only when it verifies and its role is anon or service_role, so an
    // authenticated user's access token is refused as a key.
    Verified v = verify_hs256(apikey, keys.jwt_secret, now);
    std::string role = v.ok() ? v.claims.value("role", std::string()) : std::string();
    if (role != "anon" && role != "service_role")
      return base::error(base::Err::InvalidApiKey);
    key_role = role;
  }
  // Without a bearer, the key's role becomes the caller. With one, the bearer alone decides the
  // identity, and the key only had to pass the gate.
  if (base::trim(authorization).empty()) return key_caller(key_role);
  return identify_bearer(keys, authorization, now);
}

}  // namespace vx::auth
