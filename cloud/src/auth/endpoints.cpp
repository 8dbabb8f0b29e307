#include "auth/endpoints.hpp"

#include "rest/errors.hpp"

namespace vx::auth {

bool is_open_route(std::string_view subpath) {
  return subpath == "authorize" || subpath == "callback" || subpath == "local";
}

awaitable<web::Response> handle(web::Request&, std::string_view, std::string_view, AuthContext&) {
  co_return rest::auth_error(http::status::not_found, "not_found", "Not found");
}

}  // namespace vx::auth
