// The catalogue's entries in one table, the filling of their "{}" marks, and the error body writer.
#include "base/errors.hpp"

#include <stdexcept>

namespace vx::base {
namespace {

using enum Err;
using s = http::status;
// One-letter aliases keep the table rows below short.
constexpr Dialect R = Dialect::Rest;
constexpr Dialect A = Dialect::Auth;

// The texts are the hosted service's own: the page and its client library match on them.
constexpr CatalogueEntry kCatalogue[] = {
    {QueryUnparsable, R, s::bad_request, "PGRST100", "failed to parse {} ({})", "{}"},
    {SelectUnsupported, R, s::bad_request, "PGRST100", "failed to parse select parameter", "{}"},
    {WriteModifiers, R, s::bad_request, "PGRST100", "limit, offset and order are not supported on writes"},
    {InsertFilters, R, s::bad_request, "PGRST100", "filters are not supported on inserts"},
    {ProcedureEmbeds, R, s::bad_request, "PGRST100", "embeds are not supported on procedure results"},
    {ProcedureShaping, R, s::bad_request, "PGRST100", "select, filters, order and limit need a procedure returning rows"},
    {InvalidJson, R, s::bad_request, "PGRST102", "Empty or invalid json"},
    {KeysDiffer, R, s::bad_request, "PGRST102", "All object keys must match"},
    {BulkEmptyObjects, R, s::bad_request, "PGRST102", "Empty objects cannot be inserted in bulk"},
    {PatchNotObject, R, s::bad_request, "PGRST102", "A PATCH body must be one JSON object"},
    {ArgumentsNotObject, R, s::bad_request, "PGRST102", "The arguments must be a JSON object"},
    {InvalidSchema, R, s::not_acceptable, "PGRST106", "Invalid schema: {}", "",
     "Only the following schemas are exposed: public"},
    {NotEmbedded, R, s::bad_request, "PGRST108", "'{}' is not an embedded resource in this request", "",
     "Verify that '{}' is included in the 'select' query parameter."},
    {NotEmbeddedInWrite, R, s::bad_request, "PGRST108", "'{}' is not an embedded resource in this request"},
    {NotSingular, R, s::not_acceptable, "PGRST116", "Cannot coerce the result to a single JSON object",
     "The result contains {} rows"},
    {MethodNotAllowed, R, s::method_not_allowed, "PGRST117", "Unsupported HTTP method: {}"},
    {InvalidPath, R, s::not_found, "PGRST125", "Invalid path specified in request URL"},
    {RelationshipNotFound, R, s::bad_request, "PGRST200",
     "Could not find a relationship between '{}' and '{}' in the schema cache",
     "Searched for a foreign key relationship between '{}' and '{}{}' in the schema 'public', but no matches were found."},
    {AmbiguousEmbed, R, s::multiple_choices, "PGRST201",
     "Could not embed because more than one relationship was found for '{}' and '{}'", "",
     "Try changing '{}' to one of the following: {}. Find the desired relationship in the 'details' key."},
    {FunctionNotFound, R, s::not_found, "PGRST202", "Could not find the function public.{}({}) in the schema cache"},
    {AmbiguousFunction, R, s::multiple_choices, "PGRST203", "Could not choose the best candidate function between: {}", "",
     "Try renaming the parameters or the function itself in the database so function overloading can be resolved"},
    {PayloadColumnNotFound, R, s::bad_request, "PGRST204", "Could not find the '{}' column of '{}' in the schema cache"},
    {TableNotFound, R, s::not_found, "PGRST205", "Could not find the table 'public.{}' in the schema cache"},
    {UndefinedColumn, R, s::bad_request, "42703", "column {}.{} does not exist"},
    {UpdateWithoutFilter, R, s::bad_request, "21000", "UPDATE requires a WHERE clause", "",
     "Add a filter to the request to choose the rows to update."},
    {DeleteWithoutFilter, R, s::bad_request, "21000", "DELETE requires a WHERE clause", "",
     "Add a filter to the request to choose the rows to delete."},
    {InternalError, R, s::internal_server_error, "PGRST000", "Internal server error"},
    {DatabaseClientError, R, s::service_unavailable, "PGRST001", "Database client error. Retrying the connection."},
    {SchemaCacheNotLoaded, R, s::service_unavailable, "PGRST002",
     "Could not query the database for the schema cache. Retrying."},
    {PoolTimeout, R, s::gateway_timeout, "PGRST003", "Timed out acquiring connection from connection pool."},
    {NoApiKey, R, s::unauthorized, "", "No API key found in request", "",
     "No `apikey` request header or url param was found."},
    {InvalidApiKey, R, s::unauthorized, "", "Invalid API key", "",
     "Double check your Supabase `anon` or `service_role` API key."},
    {NotBearer, R, s::unauthorized, "PGRST301", "Authorization header must be a Bearer token"},
    {JwtInvalid, R, s::unauthorized, "PGRST301", "{}"},
    {JwtClaimsInvalid, R, s::unauthorized, "PGRST303", "{}"},
    {PayloadTooLarge, R, s::payload_too_large, "PGRST413", "Payload Too Large"},
    {HeaderFieldsTooLarge, R, s::request_header_fields_too_large, "PGRST431", "Request Header Fields Too Large"},
    {ServiceBusy, R, s::service_unavailable, "", "Service busy: too many request bodies are arriving at once"},
    {NotFound, R, s::not_found, "", "Not found"},
    {AuthNoAuthorization, A, s::unauthorized, "no_authorization", "This endpoint requires a valid Bearer token"},
    {AuthBadJwt, A, s::unauthorized, "bad_jwt", "invalid JWT: {}"},
    {AuthBadJson, A, s::bad_request, "bad_json", "Could not parse request body as JSON"},
    {AuthRefreshTokenRequired, A, s::bad_request, "validation_failed", "Refresh Token is required"},
    {AuthMissingCredentials, A, s::bad_request, "validation_failed", "missing email or phone"},
    {AuthRateLimited, A, s::too_many_requests, "over_request_rate_limit", "Request rate limit reached"},
    {AuthFlowStateNotFound, A, s::not_found, "flow_state_not_found", "invalid flow state, no valid flow state found"},
    {AuthUnsupportedGrant, A, s::bad_request, "unsupported_grant_type", "unsupported_grant_type"},
    {AuthSessionNotFound, A, s::forbidden, "session_not_found", "Session from session_id claim in JWT does not exist"},
    {AuthInvalidScope, A, s::bad_request, "validation_failed", "Parameter scope must be one of global, local, others"},
    {AuthNotAdmin, A, s::forbidden, "not_admin", "User not allowed"},
    {AuthInvalidEmail, A, s::bad_request, "validation_failed", "Unable to validate email address: invalid format"},
    {AuthWeakPassword, A, s::unprocessable_entity, "weak_password", "Password should be at least 6 characters."},
    {AuthPasswordTooLong, A, s::unprocessable_entity, "weak_password", "Password cannot be longer than 72 characters"},
    {AuthPasswordNotText, A, s::bad_request, "validation_failed", "Password must be a string"},
    {AuthMetadataNotObject, A, s::bad_request, "validation_failed", "data must be an object"},
    {AuthUserNotFound, A, s::not_found, "user_not_found", "User not found"},
    {AuthSessionUserNotFound, A, s::bad_request, "user_not_found", "User not found"},
    {AuthTokenUserNotFound, A, s::forbidden, "user_not_found", "User from sub claim in JWT does not exist"},
    {AuthNotFound, A, s::not_found, "not_found", "Not found"},
    {AuthProviderNotEnabled, A, s::bad_request, "validation_failed", "Unsupported provider: Provider is not enabled"},
    {AuthForeignHost, A, s::forbidden, "forbidden_host",
     "The local sign-in page answers only at this service's own address"},
    {AuthSignupDisabled, A, s::unprocessable_entity, "signup_disabled", "Signups not allowed for this instance"},
    {AuthTimeout, A, s::service_unavailable, "request_timeout",
     "Processing this request timed out, please retry after a moment."},
    {AuthDatabaseUnavailable, A, s::service_unavailable, "unexpected_failure", "Database error"},
    {AuthInvalidBody, A, s::bad_request, "validation_failed", "Invalid request body"},
    {AuthDatabaseFailure, A, s::internal_server_error, "unexpected_failure", "Database error {}"},
    {AuthEmailExists, A, s::unprocessable_entity, "email_exists",
     "A user with this email address has already been registered"},
    {AuthInvalidCredentials, A, s::bad_request, "invalid_credentials", "Invalid login credentials"},
    {AuthEmailNotConfirmed, A, s::bad_request, "email_not_confirmed", "Email not confirmed"},
    {AuthUserBanned, A, s::bad_request, "user_banned", "User is banned"},
    {AuthRefreshTokenNotFound, A, s::bad_request, "refresh_token_not_found",
     "Invalid Refresh Token: Refresh Token Not Found"},
    {AuthRefreshTokenReused, A, s::bad_request, "refresh_token_already_used", "Invalid Refresh Token: Already Used"},
};

/** Replaces each "{}" of `text` with the next argument. */
std::string fill(std::string_view text, const std::string_view*& next, const std::string_view* end) {
  // Each "{}" takes the next argument only while arguments remain; extra marks are copied
  // literally. `next` is passed by reference, so arguments this text does not use stay for the
  // next field.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The bound check keeps a lone "{" at the end of the text from reading past it; it is copied
    // as an ordinary character.
    if (text[i] == '{' && i + 1 < text.size() && text[i + 1] == '}' && next != end) {
      out += *next++;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// An empty template becomes JSON null and consumes no arguments, so any left pass on to the
// following field.
nlohmann::json text_or_null(std::string_view text, const std::string_view*& next, const std::string_view* end) {
  if (text.empty()) return nullptr;
  return fill(text, next, end);
}

}  // namespace

// A view over the static table; it stays valid for the whole run.
std::span<const CatalogueEntry> catalogue() { return kCatalogue; }

// Linear search, first match wins. An Err with no entry is a programming error, reported as
// std::logic_error rather than as an answer to the client.
const CatalogueEntry& entry(Err id) {
  for (auto& e : kCatalogue)
    if (e.id == id) return e;
  throw std::logic_error("an error is missing from the catalogue");
}

// Arguments fill message, then details, then hint. error(QueryUnparsable, {"select", "bad token",
// "at 3"}) gives message "failed to parse select (bad token)", details "at 3" and a null hint.
// NotEmbedded needs its name twice: one argument fills the message and the hint's "{}" would stay
// literal.
ApiError error(Err id, std::initializer_list<std::string_view> args) {
  const CatalogueEntry& e = entry(id);
  // One cursor is shared by all three fills so the arguments are consumed in order across the
  // fields.
  const std::string_view* next = args.begin();
  ApiError out;
  out.dialect = e.dialect;
  out.status = e.status;
  out.code = e.code;
  out.message = fill(e.message, next, args.end());
  out.details = text_or_null(e.details, next, args.end());
  out.hint = text_or_null(e.hint, next, args.end());
  return out;
}

// Wraps the built error in ApiException; the function never returns.
void raise(Err id, std::initializer_list<std::string_view> args) { throw ApiException{error(id, args)}; }

// The sign-in dialect puts the numeric HTTP status in "code" and the catalogue code in
// "error_code"; the REST dialect puts the catalogue code in "code" and writes details and hint
// even when they are null.
Response error_response(const ApiError& e) {
  nlohmann::json body;
  if (e.dialect == Dialect::Auth)
    body = {{"code", static_cast<int>(e.status)}, {"error_code", e.code}, {"msg", e.message}};
  else
    body = {{"code", e.code}, {"details", e.details}, {"hint", e.hint}, {"message", e.message}};
  // Compact output without escaping non-ASCII; the replace handler turns invalid UTF-8 (for
  // example from an argument) into U+FFFD instead of making dump throw.
  auto res = json_response(e.status, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  // The error's own headers are applied last with set, which replaces any field of the same name
  // already on the response.
  for (auto& [k, v] : e.headers) res.set(k, v);
  return res;
}

}  // namespace vx::base
