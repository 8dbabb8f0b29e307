// JSON Web Tokens: HS256 signing and verification with the service's secret (the only algorithm
// accepted for API calls), and RS256 verification of identity tokens from an OpenID provider.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace vx::auth {

enum class JwtError { None, Malformed, Algorithm, Signature, Expired, NotYetValid, IssuedInFuture, Audience, Role };

struct Verified {
  JwtError error = JwtError::None;
  std::string message;   // what the client is told
  nlohmann::json claims;
  std::string payload;   // the payload JSON exactly as signed
  bool ok() const { return error == JwtError::None; }
};

inline constexpr int kClockSkew = 30;  // seconds

std::string sign_hs256(const nlohmann::json& claims, std::string_view secret);
/** Checks the signature, the algorithm (HS256 only), exp/nbf/iat with the skew, the audience and role. */
Verified verify_hs256(std::string_view token, std::string_view secret, int64_t now, int skew = kClockSkew);
/** Checks an RS256 token against one JSON Web Key (kty RSA, n, e); claims are not checked here. */
Verified verify_rs256(std::string_view token, const nlohmann::json& jwk);
/** The header of a token (for picking the key by `kid`), or null. */
nlohmann::json jwt_header(std::string_view token);

}  // namespace vx::auth
