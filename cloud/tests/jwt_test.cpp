// Access-token verification as a table of tokens and outcomes, and the API key gate built on it.
#include <gtest/gtest.h>

#include "base/util.hpp"
#include "auth/jwt.hpp"
#include "auth/keys.hpp"

using namespace vx;
using namespace vx::auth;

namespace {

// Table tests for HS256 access-token verification, and for the API key gate identify() builds on
// it. token() hand-assembles header.payload.signature, so a test can forge any header, claim set
// or secret. user() gives a valid set of claims whose expiry is an offset from the fixed clock
// kNow. Every call passes kNow as the current time, so outcomes do not depend on the wall clock.
// The secret is long enough for the "at-least-32-characters" wording it carries.
const std::string kSecret = "test-secret-with-at-least-32-characters!";
const int64_t kNow = 1'900'000'000;

// The signature is the HMAC-SHA256 of the exact "header.payload" text that is sent. Changing
// either encoded part without re-signing must fail verification.
std::string token(const std::string& header, const nlohmann::json& claims, const std::string& secret = kSecret) {
  std::string input = base::base64url_encode(header) + "." + base::base64url_encode(claims.dump());
  return input + "." + base::base64url_encode(base::hmac_sha256(secret, input));
}

// iat sits 10 seconds before kNow, and exp defaults to an hour after it. A negative exp_offset
// makes a token that has already expired.
nlohmann::json user(int64_t exp_offset = 3600) {
  return {{"sub", "7c1e4b38-0000-4000-8000-000000000001"}, {"role", "authenticated"}, {"aud", "authenticated"},
          {"exp", kNow + exp_offset}, {"iat", kNow - 10}, {"email", "a@example.vn"}};
}

const std::string kHs256 = R"({"alg":"HS256","typ":"JWT"})";

}  // namespace

// Each case names one way a token can be wrong and the single JwtError it must produce. "valid" is
// the baseline that every other case differs from.
TEST(Jwt, VerificationTable) {
  std::string good = token(kHs256, user());
  // The forged copy keeps the original header and signature and swaps only the middle segment,
  // giving claims with role "service_role". Its signature no longer matches, so verification
  // returns Signature.
  std::string tampered = good;
  {
    auto claims = user();
    claims["role"] = "service_role";
    std::string forged = base::base64url_encode(claims.dump());
    // The first and last dots bound the payload. substr(b) keeps the final dot and the old
    // signature.
    size_t a = tampered.find('.'), b = tampered.rfind('.');
    tampered = tampered.substr(0, a + 1) + forged + tampered.substr(b);
  }
  // Re-signs after overriding claims, so a case fails only on the claim it changed and never on
  // its signature.
  auto with = [](std::initializer_list<std::pair<const char*, nlohmann::json>> changes) {
    auto c = user();
    for (auto& [k, v] : changes) c[k] = v;
    return token(kHs256, c);
  };
  struct Case {
    const char* name;
    std::string token;
    // Signed with an unsigned alg, another algorithm, or none at all, a token gets Algorithm, even
    // when the "RS256" and "HS512" tokens carry valid HMAC signatures made with kSecret.
    JwtError expected;
  } cases[] = {
      {"valid", good, JwtError::None},
      {"signed with another secret", token(kHs256, user(), "another-secret-another-secret-another"), JwtError::Signature},
      {"payload changed after signing", tampered, JwtError::Signature},
      {"alg none", base::base64url_encode(R"({"alg":"none"})") + "." + base::base64url_encode(user().dump()) + ".", JwtError::Algorithm},
      {"alg RS256", token(R"({"alg":"RS256","typ":"JWT"})", user()), JwtError::Algorithm},
      {"alg HS512", token(R"({"alg":"HS512","typ":"JWT"})", user()), JwtError::Algorithm},
      {"alg missing", token(R"({"typ":"JWT"})", user()), JwtError::Algorithm},
      {"expired beyond the skew", token(kHs256, user(-31)), JwtError::Expired},
      {"expired within the skew", token(kHs256, user(-29)), JwtError::None},
      {"not yet valid", with({{"nbf", kNow + 60}}), JwtError::NotYetValid},
      {"issued in the future", with({{"iat", kNow + 60}}), JwtError::IssuedInFuture},
      {"other audience", with({{"aud", "someone-else"}}), JwtError::Audience},
      {"audience list with ours", with({{"aud", nlohmann::json::array({"x", "authenticated"})}}), JwtError::None},
      {"role outside the API roles", with({{"role", "postgres"}}), JwtError::Role},
      {"exp not a number", with({{"exp", "tomorrow"}}), JwtError::Malformed},
      {"two parts", "abc.def", JwtError::Malformed},
      {"four parts", good + ".x", JwtError::Malformed},
      {"not base64", "@@@.@@@.@@@", JwtError::Malformed},
      {"payload not JSON", base::base64url_encode(kHs256) + "." + base::base64url_encode("nope") + ".sig", JwtError::Malformed},
  };
  // v.message is printed on failure, so a wrong outcome shows the verifier's own reason.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Verified v = verify_hs256(c.token, kSecret, kNow);
    EXPECT_EQ(v.error, c.expected) << v.message;
  }
  // The expired message is the same text the catalogue's JwtClaimsInvalid entry carries.
  EXPECT_EQ(verify_hs256(token(kHs256, user(-31)), kSecret, kNow).message, "JWT expired");
  Verified ok = verify_hs256(good, kSecret, kNow);
  EXPECT_EQ(ok.claims["sub"], "7c1e4b38-0000-4000-8000-000000000001");
  // Round trip: a token minted by sign_hs256 passes verify_hs256 under the same secret and clock.
  EXPECT_EQ(verify_hs256(sign_hs256(user(), kSecret), kSecret, kNow).error, JwtError::None);
}

// Keys holds the JWT secret, the secret API key and the publishable key, in that order. role()
// flattens identify()'s variant to either "status message" or the caller's role.
TEST(Jwt, ApiKeyGateAndBearer) {
  Keys keys{kSecret, "sb_secret_service", "sb_publishable_public"};
  auto role = [&](std::string_view apikey, std::string_view auth) -> std::string {
    auto r = identify(keys, apikey, auth, kNow);
    if (auto* e = std::get_if<vx::base::ApiError>(&r)) return std::to_string(static_cast<int>(e->status)) + " " + e->message;
    return std::get<Caller>(r).role;
  };
  std::string user_token = token(kHs256, user());
  // A JWT signed with kSecret and carrying role "anon" is accepted as an API key. The user token
  // below, with role "authenticated", is not.
  std::string anon_jwt = token(kHs256, {{"role", "anon"}, {"iss", "supabase"}, {"exp", kNow + 1000}});
  EXPECT_EQ(role("", ""), "401 No API key found in request");
  EXPECT_EQ(role("sb_publishable_wrong", ""), "401 Invalid API key");
  EXPECT_EQ(role(user_token, ""), "401 Invalid API key");  // an access token is not an API key
  EXPECT_EQ(role("sb_publishable_public", ""), "anon");
  EXPECT_EQ(role(anon_jwt, ""), "anon");
  EXPECT_EQ(role("sb_secret_service", ""), "service_role");
  // The Bearer token decides the role. A publishable API key with a secret-key bearer yields
  // service_role.
  EXPECT_EQ(role("sb_publishable_public", "Bearer sb_publishable_public"), "anon");
  EXPECT_EQ(role("sb_publishable_public", "Bearer sb_secret_service"), "service_role");
  EXPECT_EQ(role("sb_publishable_public", "Bearer " + user_token), "authenticated");
  // Sixty seconds past expiry is beyond the tolerance the table shows (29 seconds accepted, 31
  // refused), so the bearer is refused with the verifier's message.
  EXPECT_EQ(role("sb_publishable_public", "Bearer " + token(kHs256, user(-60))), "401 JWT expired");
  EXPECT_EQ(role("sb_publishable_public", "Basic abc"), "401 Authorization header must be a Bearer token");
  // A successful identify also exposes the subject and the claims as JSON text, which is parsed
  // here to read the email.
  auto caller = std::get<Caller>(identify(keys, "sb_publishable_public", "Bearer " + user_token, kNow));
  EXPECT_EQ(caller.sub, "7c1e4b38-0000-4000-8000-000000000001");
  EXPECT_EQ(nlohmann::json::parse(caller.claims)["email"], "a@example.vn");
}
