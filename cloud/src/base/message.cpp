// The JSON answer every stage builds its bodies into.
#include "base/message.hpp"

namespace vx::base {

Response json_response(http::status status, std::string body, unsigned version) {
  Response res{status, version};
  res.set(http::field::content_type, "application/json; charset=utf-8");
  res.body() = std::move(body);
  return res;
}

}  // namespace vx::base
