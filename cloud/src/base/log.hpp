// Line-oriented logging to stderr, and the one place that turns a failed coroutine's exception into
// a log line. Callers pass only what is safe to keep: never tokens, keys, passwords, request bodies
// or query strings.
#pragma once
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace vx::base::log {
/**
 * Sends standard error (and standard output) to `path` instead: created or reopened with mode 0600,
 * and rotated to `path`.1 once it grows past `max_bytes`. Returns false when it cannot be opened.
 */
bool to_file(const std::string& path, size_t max_bytes);
void info(std::string_view msg);
void warn(std::string_view msg);
void error(std::string_view msg);

/** The message of `e` (rethrown and caught); nullopt when there was no failure. */
std::optional<std::string> failure_message(std::exception_ptr e);
/**
 * For co_spawn completion handlers: logs "<what>: <message>" as an error when `e` holds a failure.
 * With `quiet_network`, a network error (the peer went away) is not logged.
 */
void failure(std::string_view what, std::exception_ptr e, bool quiet_network = false);
}  // namespace vx::base::log
