// One asynchronous libpq connection. Statements go out as one pipeline (a single round trip and a
// single implicit transaction); statement texts are prepared once per connection and reused.
#pragma once
#include <libpq-fe.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/asio.hpp"

namespace vx::pg {

/** An error reported by PostgreSQL (or a lost connection, SQLSTATE class 08). */
struct Error {
  std::string sqlstate;
  std::string message;
  std::string detail;
  std::string hint;
};

class ConnectionLost : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Result {
 public:
  Result() = default;
  explicit Result(PGresult* r) : r_(r) {}
  Result(Result&& o) noexcept : r_(std::exchange(o.r_, nullptr)) {}
  Result& operator=(Result&& o) noexcept {
    if (this != &o) {
      reset();
      r_ = std::exchange(o.r_, nullptr);
    }
    return *this;
  }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  ~Result() { reset(); }

  explicit operator bool() const { return r_ != nullptr; }
  int rows() const { return r_ ? PQntuples(r_) : 0; }
  int cols() const { return r_ ? PQnfields(r_) : 0; }
  bool null(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
  std::string_view get(int row, int col) const {
    return {PQgetvalue(r_, row, col), static_cast<size_t>(PQgetlength(r_, row, col))};
  }
  std::optional<std::string> opt(int row, int col) const {
    if (null(row, col)) return std::nullopt;
    return std::string(get(row, col));
  }

 private:
  void reset() {
    if (r_) PQclear(r_);
    r_ = nullptr;
  }
  PGresult* r_ = nullptr;
};

using Param = std::optional<std::string>;

struct Statement {
  std::string sql;
  std::vector<Param> params;
  bool prepare = true;  // reuse a named prepared statement for this text
};

/** Builds a statement outside of `co_await` expressions (GCC 12 mishandles braced temporaries there). */
inline Statement statement(std::string sql, std::vector<Param> params = {}, bool prepare = false) {
  return Statement{std::move(sql), std::move(params), prepare};
}

/** Results of a pipeline: one per statement in order, or the first error (then nothing committed). */
struct Outcome {
  std::vector<Result> results;
  std::optional<Error> error;
  bool ok() const { return !error; }
};

struct Notification {
  std::string channel;
  std::string payload;
};

/** An open libpq connection, closed with PQfinish. */
using OwnedConn = std::unique_ptr<PGconn, decltype(&PQfinish)>;

/**
 * Connects without blocking the thread and leaves the connection non-blocking, notices ignored.
 * Throws ConnectionLost with libpq's message on failure.
 */
awaitable<OwnedConn> connect(const std::string& conninfo);

/**
 * Sends what libpq has buffered. While the socket is full it also reads whatever the server sent,
 * since a server blocked on its own output stops reading ours. False when the connection failed.
 */
awaitable<bool> flush(PGconn* conn, asio::posix::stream_descriptor& sock);

class Connection {
 public:
  /** Connects without blocking the thread. Throws ConnectionLost with libpq's message on failure. */
  static awaitable<std::unique_ptr<Connection>> open(std::string conninfo);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  /** Runs the statements as one pipeline. Throws ConnectionLost when the connection breaks. */
  awaitable<Outcome> run(std::vector<Statement>& statements);
  awaitable<Outcome> run1(Statement statement);
  /** Runs a script of several statements over the simple protocol (no parameters). */
  awaitable<Outcome> script(const std::string& sql);
  /** Waits until the server sends something (used by the LISTEN connection). */
  awaitable<void> wait_readable();
  std::vector<Notification> take_notifications();

  bool healthy() const { return conn_ && PQstatus(conn_) == CONNECTION_OK && !broken_; }
  /** For an idle connection: notices the server having closed it (after a restart, say). */
  bool still_open();
  /** Forgets prepared statements (after a schema reload, or when too many accumulated). */
  void forget_prepared();
  uint64_t schema_generation = 0;
  /** The identity set at session level by the REST layer (role, sub, claims); empty when unknown. */
  std::string session_identity;

 private:
  Connection(PGconn* conn, asio::posix::stream_descriptor sock);
  awaitable<void> flush();
  awaitable<PGresult*> next_result();
  void consume();
  [[noreturn]] void lose(const char* what);

  PGconn* conn_;
  asio::posix::stream_descriptor sock_;
  std::unordered_map<std::string, std::string> prepared_;
  uint64_t next_name_ = 0;
  bool broken_ = false;
  bool forget_pending_ = false;
};

Error error_from(const PGresult* r);

}  // namespace vx::pg
