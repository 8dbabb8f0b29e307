// JWT signing and checks: HS256 for the service's own tokens, RS256 against a provider's keys.
// A check reports what is wrong in the hosted service's words.
#include "auth/jwt.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

#include "base/util.hpp"

namespace vx::auth {
namespace {

// Holds a token split at its two dots. The three base64url sections are views into the caller's
// token, so that token must outlive this struct. It also holds the decoded header and claims
// objects and the raw payload and signature bytes.
struct Parts {
  std::string_view header_b64, payload_b64, signature_b64;
  nlohmann::json header, claims;
  std::string payload, signature;
};

// Builds a failed result: claims and payload stay empty, so ok() is false and nothing from the
// token reaches the caller.
Verified fail(JwtError e, std::string message) {
  Verified v;
  v.error = e;
  v.message = std::move(message);
  return v;
}

/** Splits and decodes; on failure returns the error through `out`. */
bool split(std::string_view token, Parts& p, Verified& out) {
  size_t a = token.find('.');
  size_t b = a == std::string_view::npos ? a : token.find('.', a + 1);
  // Exactly two dots are required. For the message every dot adds one part, so "a.b.c.d" reports 4
  // and a token with no dot reports 1.
  if (a == std::string_view::npos || b == std::string_view::npos || token.find('.', b + 1) != std::string_view::npos) {
    size_t parts = 1;
    for (char c : token) parts += c == '.';
    out = fail(JwtError::Malformed, "Expected 3 parts in JWT; got " + std::to_string(parts));
    return false;
  }
  p.header_b64 = token.substr(0, a);
  p.payload_b64 = token.substr(a + 1, b - a - 1);
  p.signature_b64 = token.substr(b + 1);
  auto h = base::base64url_decode(p.header_b64);
  auto pl = base::base64url_decode(p.payload_b64);
  auto sig = base::base64url_decode(p.signature_b64);
  if (!h || !pl || !sig) {
    out = fail(JwtError::Malformed, "JWT could not be decoded");
    return false;
  }
  // Parsing with exceptions off yields a discarded value on bad JSON, which is_object rejects. So
  // invalid JSON and a valid non-object such as an array end with the same message.
  p.header = nlohmann::json::parse(*h, nullptr, false);
  p.claims = nlohmann::json::parse(*pl, nullptr, false);
  if (!p.header.is_object() || !p.claims.is_object()) {
    out = fail(JwtError::Malformed, "JWT could not be decoded");
    return false;
  }
  p.payload = std::move(*pl);
  p.signature = std::move(*sig);
  return true;
}

// Reads a time claim. It returns false when the claim is absent. It throws std::invalid_argument
// carrying the claim name when the claim is present but not a number, which verify_hs256 turns
// into a Malformed message. A fractional value is truncated toward zero.
bool numeric(const nlohmann::json& j, const char* key, int64_t& out) {
  auto it = j.find(key);
  if (it == j.end()) return false;
  if (!it->is_number()) throw std::invalid_argument(key);
  out = it->is_number_integer() ? it->get<int64_t>() : static_cast<int64_t>(it->get<double>());
  return true;
}

}  // namespace

std::string sign_hs256(const nlohmann::json& claims, std::string_view secret) {
  // The header text is fixed, so every token signed here carries alg HS256 and typ JWT. The
  // signature is the HMAC over the two encoded sections joined by a dot, exactly as verify_hs256
  // recomputes it.
  std::string head = base::base64url_encode(R"({"alg":"HS256","typ":"JWT"})");
  std::string body = base::base64url_encode(claims.dump());
  std::string input = head + "." + body;
  return input + "." + base::base64url_encode(base::hmac_sha256(secret, input));
}

nlohmann::json jwt_header(std::string_view token) {
  // Only the text before the first dot is decoded and the signature is not checked, so the result
  // only serves to choose a key before verification.
  auto dot = token.find('.');
  if (dot == std::string_view::npos) return nullptr;
  auto h = base::base64url_decode(token.substr(0, dot));
  if (!h) return nullptr;
  auto j = nlohmann::json::parse(*h, nullptr, false);
  return j.is_object() ? j : nlohmann::json(nullptr);
}

Verified verify_hs256(std::string_view token, std::string_view secret, int64_t now, int skew) {
  Parts p;
  Verified out;
  if (!split(token, p, out)) return out;
  // The algorithm is checked before the signature, so a token naming any other algorithm fails as
  // Algorithm even when its bytes would verify.
  auto alg = p.header.find("alg");
  if (alg == p.header.end() || !alg->is_string() || alg->get<std::string>() != "HS256")
    return fail(JwtError::Algorithm, "Wrong or unsupported encoding algorithm");
  // The HMAC is taken over the encoded sections as received, not re-encoded from the parsed JSON,
  // and is compared in constant time.
  std::string input = std::string(p.header_b64) + "." + std::string(p.payload_b64);
  if (!base::secure_equal(base::hmac_sha256(secret, input), p.signature))
    return fail(JwtError::Signature, "JWT cryptographic operation failed");
  try {
    int64_t t;
    // Expiry gets skew seconds of grace: with exp 1000 and skew 30, now 1030 passes and 1031
    // fails. nbf and iat likewise fail only when they lie more than skew seconds ahead of now.
    if (numeric(p.claims, "exp", t) && now > t + skew) return fail(JwtError::Expired, "JWT expired");
    if (numeric(p.claims, "nbf", t) && now + skew < t) return fail(JwtError::NotYetValid, "JWT not yet valid");
    if (numeric(p.claims, "iat", t) && now + skew < t) return fail(JwtError::IssuedInFuture, "JWT issued at future");
  } catch (const std::invalid_argument& e) {
    return fail(JwtError::Malformed, std::string("JWT claim \"") + e.what() + "\" is not a number");
  }
  // An absent aud passes; a present one must be the string "authenticated" or an array holding
  // that string.
  if (auto aud = p.claims.find("aud"); aud != p.claims.end()) {
    bool ok = aud->is_string() && aud->get<std::string>() == "authenticated";
    if (aud->is_array())
      for (auto& a : *aud) ok = ok || (a.is_string() && a.get<std::string>() == "authenticated");
    if (!ok) return fail(JwtError::Audience, "JWT not in audience");
  }
  if (auto role = p.claims.find("role"); role != p.claims.end()) {
    // A present role that is not a string counts as empty and is refused; an absent role passes
    // this check.
    std::string r = role->is_string() ? role->get<std::string>() : "";
    if (r != "anon" && r != "authenticated" && r != "service_role") return fail(JwtError::Role, "JWT role is not allowed");
  }
  out.claims = std::move(p.claims);
  out.payload = std::move(p.payload);
  return out;
}

Verified verify_rs256(std::string_view token, const nlohmann::json& jwk) {
  Parts p;
  Verified out;
  if (!split(token, p, out)) return out;
  auto alg = p.header.find("alg");
  if (alg == p.header.end() || !alg->is_string() || alg->get<std::string>() != "RS256")
    return fail(JwtError::Algorithm, "Wrong or unsupported encoding algorithm");
  // Only the signature is checked here: no time, audience or role claim is examined. A key lacking
  // kty RSA, n or e is reported as a Signature error.
  if (!jwk.is_object() || jwk.value("kty", "") != "RSA" || !jwk.contains("n") || !jwk.contains("e"))
    return fail(JwtError::Signature, "no usable signing key");
  auto n = base::base64url_decode(jwk.at("n").get<std::string>());
  auto e = base::base64url_decode(jwk.at("e").get<std::string>());
  if (!n || !e) return fail(JwtError::Signature, "bad signing key");

  // The decoded n and e are big-endian byte strings turned into BIGNUMs. Each OpenSSL object is
  // owned by a unique_ptr, so every early return frees what was already built.
  std::unique_ptr<BIGNUM, decltype(&BN_free)> bn_n(BN_bin2bn(reinterpret_cast<const unsigned char*>(n->data()), static_cast<int>(n->size()), nullptr), BN_free);
  std::unique_ptr<BIGNUM, decltype(&BN_free)> bn_e(BN_bin2bn(reinterpret_cast<const unsigned char*>(e->data()), static_cast<int>(e->size()), nullptr), BN_free);
  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> bld(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
  if (!bn_n || !bn_e || !bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bn_n.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, bn_e.get()))
    return fail(JwtError::Signature, "bad signing key");
  std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(bld.get()), OSSL_PARAM_free);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> kctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
  EVP_PKEY* raw = nullptr;
  // The key is built from the public modulus and exponent only, through the OpenSSL 3 parameter
  // interface.
  if (!params || !kctx || EVP_PKEY_fromdata_init(kctx.get()) <= 0 ||
      EVP_PKEY_fromdata(kctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
    return fail(JwtError::Signature, "bad signing key");
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(raw, EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::string input = std::string(p.header_b64) + "." + std::string(p.payload_b64);
  // EVP_DigestVerify returns 1 only for a matching signature. Any other value, including an
  // internal error, is reported as a failed cryptographic operation.
  if (!md || EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, key.get()) <= 0 ||
      EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(p.signature.data()), p.signature.size(),
                       reinterpret_cast<const unsigned char*>(input.data()), input.size()) != 1)
    return fail(JwtError::Signature, "JWT cryptographic operation failed");
  out.claims = std::move(p.claims);
  out.payload = std::move(p.payload);
  return out;
}

}  // namespace vx::auth
