// Line-oriented logging to stderr. Callers pass only what is safe to keep: never tokens, keys,
// passwords, request bodies or query strings.
#pragma once
#include <string_view>

namespace vx::log {
void info(std::string_view msg);
void warn(std::string_view msg);
void error(std::string_view msg);
}  // namespace vx::log
