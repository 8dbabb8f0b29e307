// The HTTP messages every stage passes around, and a JSON answer. The transport (web/) reads and
// writes them; the stages only build them.
#pragma once
#include <string>

#include "base/asio.hpp"

namespace vx::base {

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

/** A JSON response with the given status (the body is already JSON text). */
Response json_response(http::status status, std::string body, unsigned version = 11);

}  // namespace vx::base
