// The service's secrets and who is calling. The JWT secret and the service key are generated into
// the state folder at first start (files of mode 0600); the publishable key is a public setting.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/errors.hpp"
#include "base/message.hpp"

namespace vx::auth {

struct Keys {
  std::string jwt_secret;
  std::string service_key;
  std::string publishable_key;
  /** Reads the state folder, creating what is missing. Throws std::runtime_error. */
  static Keys load_or_create(const std::string& state_dir, const std::string& publishable_setting);
};

/** Reads a secret file of the state folder, creating it with `make()` when absent (mode 0600). */
std::string state_secret(const std::string& state_dir, const std::string& name, std::string (*make)());

/** The identity a request runs as. */
struct Caller {
  std::string role = "anon";  // anon | authenticated | service_role
  std::string claims = "{\"role\":\"anon\"}";  // JSON text for request.jwt.claims
  std::string sub;
  std::string email;
  std::string session_id;
  bool authenticated() const { return role == "authenticated"; }
};

/**
 * The API key gate and the bearer: `apikey` must be the publishable key, the service key or a JWT
 * signed with our secret; the bearer (when present) is one of the keys or an access token.
 * Returns the caller, or the error to answer (401).
 */
std::variant<Caller, base::ApiError> identify(const Keys& keys, std::string_view apikey, std::string_view authorization,
                                              int64_t now);

/** The project key a request carries: the `apikey` header, else the `apikey` query parameter. */
std::string apikey_of(const base::Request& req);

/** Only the bearer (for the auth API, where the key gate already ran). */
std::variant<Caller, base::ApiError> identify_bearer(const Keys& keys, std::string_view authorization, int64_t now);

}  // namespace vx::auth
