// The error catalogue: every error the service answers on its own (REST, sign-in, transport), named
// once with its HTTP status, code and message, and the one writer of error bodies. PostgreSQL's own
// errors are not listed here: they pass through with their SQLSTATE (rest/errors.hpp).
#pragma once
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/message.hpp"

namespace vx::base {

/** The body an error is written as: REST {code, details, hint, message}; sign-in {code, error_code, msg}. */
enum class Dialect { Rest, Auth };

enum class Err {
  // The REST request: grammar, body, headers, path.
  QueryUnparsable,
  SelectUnsupported,
  WriteModifiers,
  InsertFilters,
  ProcedureEmbeds,
  ProcedureShaping,
  InvalidJson,
  KeysDiffer,
  BulkEmptyObjects,
  PatchNotObject,
  ArgumentsNotObject,
  InvalidSchema,
  NotEmbedded,
  NotEmbeddedInWrite,
  NotSingular,
  MethodNotAllowed,
  InvalidPath,
  // The REST request against the schema cache.
  RelationshipNotFound,
  AmbiguousEmbed,
  FunctionNotFound,
  AmbiguousFunction,
  PayloadColumnNotFound,
  TableNotFound,
  UndefinedColumn,
  UpdateWithoutFilter,
  DeleteWithoutFilter,
  // The service and its database.
  InternalError,
  DatabaseClientError,
  SchemaCacheNotLoaded,
  PoolTimeout,
  // The API key gate and bearer tokens.
  NoApiKey,
  InvalidApiKey,
  NotBearer,
  JwtInvalid,
  JwtClaimsInvalid,
  // The transport.
  PayloadTooLarge,
  HeaderFieldsTooLarge,
  ServiceBusy,
  NotFound,
  // The sign-in service.
  AuthNoAuthorization,
  AuthBadJwt,
  AuthBadJson,
  AuthRefreshTokenRequired,
  AuthMissingCredentials,
  AuthRateLimited,
  AuthFlowStateNotFound,
  AuthUnsupportedGrant,
  AuthSessionNotFound,
  AuthInvalidScope,
  AuthNotAdmin,
  AuthInvalidEmail,
  AuthWeakPassword,
  AuthPasswordTooLong,
  AuthPasswordNotText,
  AuthMetadataNotObject,
  AuthUserNotFound,
  AuthSessionUserNotFound,
  AuthTokenUserNotFound,
  AuthNotFound,
  AuthProviderNotEnabled,
  AuthForeignHost,
  AuthSignupDisabled,
  AuthTimeout,
  AuthDatabaseUnavailable,
  AuthInvalidBody,
  AuthDatabaseFailure,
  AuthEmailExists,
  AuthInvalidCredentials,
  AuthEmailNotConfirmed,
  AuthUserBanned,
  AuthRefreshTokenNotFound,
  AuthRefreshTokenReused,
};

/** One catalogue entry. In message, details and hint, "{}" marks where an argument goes. */
struct CatalogueEntry {
  Err id;
  Dialect dialect;
  http::status status;
  std::string_view code;
  std::string_view message;
  std::string_view details = {};  // empty: null (or set where it is raised)
  std::string_view hint = {};     // empty: null (or set where it is raised)
};

std::span<const CatalogueEntry> catalogue();
const CatalogueEntry& entry(Err id);

/** An error as data: what the client sees and the HTTP status. */
struct ApiError {
  Dialect dialect = Dialect::Rest;
  http::status status = http::status::bad_request;
  std::string code;
  std::string message;
  nlohmann::json details;  // null, text or structured
  nlohmann::json hint;     // null or text
  std::vector<std::pair<std::string, std::string>> headers;
};

/** Thrown by the stages where an error ends a request early; the stage's entry point answers it. */
struct ApiException {
  ApiError error;
};

/** The named error; `args` fill the "{}" marks of message, then details, then hint, in order. */
ApiError error(Err id, std::initializer_list<std::string_view> args = {});
[[noreturn]] void raise(Err id, std::initializer_list<std::string_view> args = {});

/** The one writer of error bodies (both dialects), with the error's extra headers. */
Response error_response(const ApiError& e);

}  // namespace vx::base
