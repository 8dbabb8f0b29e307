// The error catalogue against the hosted service's answers: each entry's status, code and message
// (with sample arguments where the message takes some), and the two body shapes of the one writer.
#include <gtest/gtest.h>

#include <set>

#include "base/errors.hpp"

using namespace vx::base;

namespace {

// Checks every error catalogue entry against the hosted service's status, code and message, then
// checks the extras the entries add and the HTTP response built from them. kExpected holds one row
// per Err, and make() turns a row's sample arguments into the error() call that fills that entry's
// message template. The first test walks the table, derives each entry's expected dialect from its
// code, and checks the table against catalogue() in both directions. This makes a catalogue entry
// that is added without a row, or a row that is listed twice, fail the test. The other two tests
// check fixed details and hints, and the two JSON body shapes that error_response writes for the
// REST and auth dialects.
struct Expected {
  Err id;
  unsigned status;
  const char* code;
  std::vector<std::string_view> args;
  const char* message;
};

// One row per catalogue entry. The message column is the text that error() must produce from args.
// An entry whose message takes no arguments has an empty args list. An empty code string marks an
// entry the service answers without a code. Its message doubles as the SCOPED_TRACE label in the
// walk below.
const Expected kExpected[] = {
    {Err::QueryUnparsable, 400, "PGRST100", {"order", "name.sideways", "unexpected \"sideways\""},
     "failed to parse order (name.sideways)"},
    {Err::SelectUnsupported, 400, "PGRST100", {"embeds are nested too deeply"}, "failed to parse select parameter"},
    {Err::WriteModifiers, 400, "PGRST100", {}, "limit, offset and order are not supported on writes"},
    {Err::InsertFilters, 400, "PGRST100", {}, "filters are not supported on inserts"},
    {Err::ProcedureEmbeds, 400, "PGRST100", {}, "embeds are not supported on procedure results"},
    {Err::ProcedureShaping, 400, "PGRST100", {}, "select, filters, order and limit need a procedure returning rows"},
    {Err::InvalidJson, 400, "PGRST102", {}, "Empty or invalid json"},
    {Err::KeysDiffer, 400, "PGRST102", {}, "All object keys must match"},
    {Err::BulkEmptyObjects, 400, "PGRST102", {}, "Empty objects cannot be inserted in bulk"},
    {Err::PatchNotObject, 400, "PGRST102", {}, "A PATCH body must be one JSON object"},
    {Err::ArgumentsNotObject, 400, "PGRST102", {}, "The arguments must be a JSON object"},
    {Err::InvalidSchema, 406, "PGRST106", {"private"}, "Invalid schema: private"},
    {Err::NotEmbedded, 400, "PGRST108", {"items", "items"}, "'items' is not an embedded resource in this request"},
    {Err::NotEmbeddedInWrite, 400, "PGRST108", {"items"}, "'items' is not an embedded resource in this request"},
    {Err::NotSingular, 406, "PGRST116", {"2"}, "Cannot coerce the result to a single JSON object"},
    {Err::MethodNotAllowed, 405, "PGRST117", {"PUT"}, "Unsupported HTTP method: PUT"},
    {Err::InvalidPath, 404, "PGRST125", {}, "Invalid path specified in request URL"},
    {Err::RelationshipNotFound, 400, "PGRST200", {"classes", "exams", "classes", "exams", ""},
     "Could not find a relationship between 'classes' and 'exams' in the schema cache"},
    {Err::AmbiguousEmbed, 300, "PGRST201", {"classes", "users", "users", "'users!a', 'users!b'"},
     "Could not embed because more than one relationship was found for 'classes' and 'users'"},
    {Err::FunctionNotFound, 404, "PGRST202", {"kick_member", "class_id, user_id"},
     "Could not find the function public.kick_member(class_id, user_id) in the schema cache"},
    {Err::AmbiguousFunction, 300, "PGRST203", {"public.f(a => integer), public.f(a => text)"},
     "Could not choose the best candidate function between: public.f(a => integer), public.f(a => text)"},
    {Err::PayloadColumnNotFound, 400, "PGRST204", {"nme", "classes"},
     "Could not find the 'nme' column of 'classes' in the schema cache"},
    {Err::TableNotFound, 404, "PGRST205", {"clases"}, "Could not find the table 'public.clases' in the schema cache"},
    {Err::UndefinedColumn, 400, "42703", {"classes", "nme"}, "column classes.nme does not exist"},
    {Err::UpdateWithoutFilter, 400, "21000", {}, "UPDATE requires a WHERE clause"},
    {Err::DeleteWithoutFilter, 400, "21000", {}, "DELETE requires a WHERE clause"},
    {Err::InternalError, 500, "PGRST000", {}, "Internal server error"},
    {Err::DatabaseClientError, 503, "PGRST001", {}, "Database client error. Retrying the connection."},
    {Err::SchemaCacheNotLoaded, 503, "PGRST002", {}, "Could not query the database for the schema cache. Retrying."},
    {Err::PoolTimeout, 504, "PGRST003", {}, "Timed out acquiring connection from connection pool."},
    {Err::NoApiKey, 401, "", {}, "No API key found in request"},
    {Err::InvalidApiKey, 401, "", {}, "Invalid API key"},
    {Err::NotBearer, 401, "PGRST301", {}, "Authorization header must be a Bearer token"},
    {Err::JwtInvalid, 401, "PGRST301", {"JWSError JWSInvalidSignature"}, "JWSError JWSInvalidSignature"},
    {Err::JwtClaimsInvalid, 401, "PGRST303", {"JWT expired"}, "JWT expired"},
    {Err::PayloadTooLarge, 413, "PGRST413", {}, "Payload Too Large"},
    {Err::HeaderFieldsTooLarge, 431, "PGRST431", {}, "Request Header Fields Too Large"},
    {Err::ServiceBusy, 503, "", {}, "Service busy: too many request bodies are arriving at once"},
    {Err::NotFound, 404, "", {}, "Not found"},
    {Err::AuthNoAuthorization, 401, "no_authorization", {}, "This endpoint requires a valid Bearer token"},
    {Err::AuthBadJwt, 401, "bad_jwt", {"JWT expired"}, "invalid JWT: JWT expired"},
    {Err::AuthBadJson, 400, "bad_json", {}, "Could not parse request body as JSON"},
    {Err::AuthRefreshTokenRequired, 400, "validation_failed", {}, "Refresh Token is required"},
    {Err::AuthMissingCredentials, 400, "validation_failed", {}, "missing email or phone"},
    {Err::AuthRateLimited, 429, "over_request_rate_limit", {}, "Request rate limit reached"},
    {Err::AuthFlowStateNotFound, 404, "flow_state_not_found", {}, "invalid flow state, no valid flow state found"},
    {Err::AuthUnsupportedGrant, 400, "unsupported_grant_type", {}, "unsupported_grant_type"},
    {Err::AuthSessionNotFound, 403, "session_not_found", {}, "Session from session_id claim in JWT does not exist"},
    {Err::AuthInvalidScope, 400, "validation_failed", {}, "Parameter scope must be one of global, local, others"},
    {Err::AuthNotAdmin, 403, "not_admin", {}, "User not allowed"},
    {Err::AuthInvalidEmail, 400, "validation_failed", {}, "Unable to validate email address: invalid format"},
    {Err::AuthWeakPassword, 422, "weak_password", {}, "Password should be at least 6 characters."},
    {Err::AuthPasswordTooLong, 422, "weak_password", {}, "Password cannot be longer than 72 characters"},
    {Err::AuthPasswordNotText, 400, "validation_failed", {}, "Password must be a string"},
    {Err::AuthMetadataNotObject, 400, "validation_failed", {}, "data must be an object"},
    {Err::AuthUserNotFound, 404, "user_not_found", {}, "User not found"},
    {Err::AuthSessionUserNotFound, 400, "user_not_found", {}, "User not found"},
    {Err::AuthTokenUserNotFound, 403, "user_not_found", {}, "User from sub claim in JWT does not exist"},
    {Err::AuthNotFound, 404, "not_found", {}, "Not found"},
    {Err::AuthProviderNotEnabled, 400, "validation_failed", {}, "Unsupported provider: Provider is not enabled"},
    {Err::AuthForeignHost, 403, "forbidden_host", {}, "The local sign-in page answers only at this service's own address"},
    {Err::AuthSignupDisabled, 422, "signup_disabled", {}, "Signups not allowed for this instance"},
    {Err::AuthTimeout, 503, "request_timeout", {}, "Processing this request timed out, please retry after a moment."},
    {Err::AuthDatabaseUnavailable, 503, "unexpected_failure", {}, "Database error"},
    {Err::AuthInvalidBody, 400, "validation_failed", {}, "Invalid request body"},
    {Err::AuthDatabaseFailure, 500, "unexpected_failure", {"finding user"}, "Database error finding user"},
    {Err::AuthEmailExists, 422, "email_exists", {}, "A user with this email address has already been registered"},
    {Err::AuthInvalidCredentials, 400, "invalid_credentials", {}, "Invalid login credentials"},
    {Err::AuthEmailNotConfirmed, 400, "email_not_confirmed", {}, "Email not confirmed"},
    {Err::AuthUserBanned, 400, "user_banned", {}, "User is banned"},
    {Err::AuthRefreshTokenNotFound, 400, "refresh_token_not_found", {}, "Invalid Refresh Token: Refresh Token Not Found"},
    {Err::AuthRefreshTokenReused, 400, "refresh_token_already_used", {}, "Invalid Refresh Token: Already Used"},
};

// error() takes a braced list, so a row's runtime-sized vector is spread into a fixed count here.
// A row with five or more arguments passes only its first five. The widest row in kExpected is
// RelationshipNotFound, which has five.
ApiError make(const Expected& x) {
  switch (x.args.size()) {
    case 0: return error(x.id);
    case 1: return error(x.id, {x.args[0]});
    case 2: return error(x.id, {x.args[0], x.args[1]});
    case 3: return error(x.id, {x.args[0], x.args[1], x.args[2]});
    case 4: return error(x.id, {x.args[0], x.args[1], x.args[2], x.args[3]});
    default: return error(x.id, {x.args[0], x.args[1], x.args[2], x.args[3], x.args[4]});
  }
}

}  // namespace

// Compares each row field by field, then checks coverage. Every catalogue() entry must have
// exactly one row, so a new Err cannot ship without its hosted-service answer being written down
// here.
TEST(ErrorCatalogue, EveryEntryAnswersAsTheHostedService) {
  std::set<Err> checked;
  for (const auto& x : kExpected) {
    ApiError e = make(x);
    SCOPED_TRACE(x.message);
    // status is compared as a number so that 300, 406 or 431 read plainly in a failure message.
    EXPECT_EQ(static_cast<unsigned>(e.status), x.status);
    EXPECT_EQ(e.code, x.code);
    EXPECT_EQ(e.message, x.message);
    // The dialect follows from the code text alone. A code containing '_' such as "bad_jwt"
    // expects Dialect::Auth. "PGRST301", "42703" and the empty code of NoApiKey or ServiceBusy
    // have no underscore, so they expect Dialect::Rest.
    EXPECT_EQ(e.dialect, std::string_view(x.code).find('_') != std::string_view::npos ? Dialect::Auth : Dialect::Rest);
    // insert reports false when the Err is already in the set, which catches a row copied twice.
    EXPECT_TRUE(checked.insert(x.id).second) << "listed twice";
  }
  // The reverse direction: a catalogue entry with no row is reported by its own message.
  for (const auto& entry : catalogue()) EXPECT_TRUE(checked.count(entry.id)) << entry.message << " is not checked";
  // With no duplicates and full coverage, the sizes can only match if kExpected names no Err
  // outside catalogue().
  EXPECT_EQ(checked.size(), catalogue().size());
}

// Some entries fill details or hints from the same arguments as the message. Others leave these
// fields JSON null rather than empty strings.
TEST(ErrorCatalogue, FixedDetailsAndHintsAreFilledInOrder) {
  ApiError single = error(Err::NotSingular, {"2"});
  // The NotSingular row's argument "2" is the row count that appears in details. The entry has no
  // hint.
  EXPECT_EQ(single.details, "The result contains 2 rows");
  EXPECT_TRUE(single.hint.is_null());
  ApiError embed = error(Err::NotEmbedded, {"items", "items"});
  // The hint quotes the second NotEmbedded argument, so the message and the hint can name
  // different texts.
  EXPECT_EQ(embed.hint, "Verify that 'items' is included in the 'select' query parameter.");
  // The fifth argument is spliced straight after the fourth name, before that name's closing
  // quote, so it brings its own quotes. Passing "' using the hint 'fk" yields "'b' using the hint
  // 'fk'", and the empty fifth argument in kExpected leaves just "'b'".
  ApiError rel = error(Err::RelationshipNotFound, {"a", "b", "a", "b", "' using the hint 'fk"});
  EXPECT_EQ(rel.details,
            "Searched for a foreign key relationship between 'a' and 'b' using the hint 'fk' in the schema 'public', but "
            "no matches were found.");
  // An entry with no arguments still carries a fixed hint.
  EXPECT_EQ(error(Err::NoApiKey).hint, "No `apikey` request header or url param was found.");
  EXPECT_TRUE(error(Err::InvalidPath).details.is_null());
}

// error_response writes both dialects from an ApiError. It takes the HTTP status from the error,
// and for REST errors the body keys are code, details, hint and message, with the unset fields
// written as null.
TEST(ErrorCatalogue, OneWriterForBothBodyShapes) {
  auto rest = error_response(error(Err::TableNotFound, {"clases"}));
  EXPECT_EQ(rest.result_int(), 404);
  EXPECT_EQ(rest[http::field::content_type], "application/json; charset=utf-8");
  EXPECT_EQ(rest.body(),
            R"({"code":"PGRST205","details":null,"hint":null,"message":"Could not find the table 'public.clases' in the schema cache"})");
  auto auth = error_response(error(Err::AuthRefreshTokenReused));
  EXPECT_EQ(auth.result_int(), 400);
  // The auth shape differs: "code" is the numeric status, the string code moves to "error_code",
  // and the text is under "msg".
  EXPECT_EQ(auth.body(), R"({"code":400,"error_code":"refresh_token_already_used","msg":"Invalid Refresh Token: Already Used"})");
  ApiError jwt = error(Err::JwtClaimsInvalid, {"JWT expired"});
  // Headers pushed onto an ApiError before it is written are carried onto the response.
  jwt.headers.emplace_back("WWW-Authenticate", "Bearer error=\"invalid_token\"");
  EXPECT_EQ(error_response(jwt)["WWW-Authenticate"], "Bearer error=\"invalid_token\"");
  // InternalError has no arguments and no extras, so every optional field is null.
  EXPECT_EQ(error_response(error(Err::InternalError)).body(),
            R"({"code":"PGRST000","details":null,"hint":null,"message":"Internal server error"})");
}
