// One asynchronous libpq connection: non-blocking connect, pipelined statements with prepared
// statement reuse, notifications, and the results as plain text.
#include "pg/connection.hpp"

#include <poll.h>
#include <unistd.h>

namespace vx::pg {
namespace {

// Installed after connecting, so libpq's notices are dropped instead of printed to stderr.
void ignore_notice(void*, const char*) {}

// Once more than this many statements are cached, the next run deallocates them all and starts the
// cache afresh.
constexpr size_t kMaxPrepared = 1000;

// A missing diagnostic field becomes an empty string.
std::string field(const PGresult* r, int code) {
  const char* v = PQresultErrorField(r, code);
  return v ? std::string(v) : std::string();
}

}  // namespace

Error error_from(const PGresult* r) {
  Error e;
  e.sqlstate = field(r, PG_DIAG_SQLSTATE);
  e.message = field(r, PG_DIAG_MESSAGE_PRIMARY);
  e.detail = field(r, PG_DIAG_MESSAGE_DETAIL);
  e.hint = field(r, PG_DIAG_MESSAGE_HINT);
  // Without a primary message the whole error text is used, and without a SQLSTATE the generic
  // "XX000", so callers always get both.
  if (e.message.empty()) e.message = PQresultErrorMessage(r);
  if (e.sqlstate.empty()) e.sqlstate = "XX000";
  return e;
}

// Takes ownership of `conn`; `sock` holds a duplicate of its socket.
Connection::Connection(PGconn* conn, asio::posix::stream_descriptor sock) : conn_(conn), sock_(std::move(sock)) {}

Connection::~Connection() {
  boost::system::error_code ec;
  // The duplicate is closed first; PQfinish then closes libpq's own descriptor.
  sock_.close(ec);
  if (conn_) PQfinish(conn_);
}

awaitable<OwnedConn> connect(const std::string& conninfo) {
  auto ex = co_await asio::this_coro::executor;
  OwnedConn conn(PQconnectStart(conninfo.c_str()), &PQfinish);
  if (!conn) throw ConnectionLost("out of memory");
  if (PQstatus(conn.get()) == CONNECTION_BAD) throw ConnectionLost(PQerrorMessage(conn.get()));
  // Starts in the writing state, as libpq expects before the first PQconnectPoll.
  PostgresPollingStatusType poll = PGRES_POLLING_WRITING;
  while (poll != PGRES_POLLING_OK) {
    if (poll == PGRES_POLLING_FAILED) throw ConnectionLost(PQerrorMessage(conn.get()));
    // The socket may change while connecting, so each wait watches a duplicate of the current one.
    asio::posix::stream_descriptor d(ex, ::dup(PQsocket(conn.get())));
    co_await d.async_wait(poll == PGRES_POLLING_READING ? asio::posix::descriptor_base::wait_read
                                                        : asio::posix::descriptor_base::wait_write,
                          use_awaitable);
    poll = PQconnectPoll(conn.get());
  }
  PQsetNoticeProcessor(conn.get(), ignore_notice, nullptr);
  // Non-blocking mode makes PQflush return 1 instead of blocking, which flush below relies on.
  if (PQsetnonblocking(conn.get(), 1) != 0) throw ConnectionLost(PQerrorMessage(conn.get()));
  co_return conn;
}

namespace {

// Each connection's handlers run on its worker's one thread, so the two socket waits cannot race
// the timer wait below. They watch a duplicate of the socket: cancelling them must not cancel a wait
// that another task has on the connection's own descriptor (the replication reader, say).
awaitable<void> wait_read_or_write(asio::posix::stream_descriptor& sock) {
  // The timer set to time_point::max never fires on its own; it only serves as a wakeup that
  // either socket wait cancels.
  struct Wake {
    asio::steady_timer timer;
    asio::posix::stream_descriptor watch;
    Wake(const asio::any_io_executor& ex, int fd)
        : timer(ex, asio::steady_timer::time_point::max()), watch(ex, fd) {}
  };
  auto ex = co_await asio::this_coro::executor;
  // Shared so the pending handlers keep the timer and the duplicate descriptor alive after this
  // coroutine returns.
  auto wake = std::make_shared<Wake>(ex, ::dup(sock.native_handle()));
  auto ready = [wake](boost::system::error_code) { wake->timer.cancel(); };
  wake->watch.async_wait(asio::posix::descriptor_base::wait_read, ready);
  wake->watch.async_wait(asio::posix::descriptor_base::wait_write, ready);
  boost::system::error_code ec;
  co_await wake->timer.async_wait(asio::redirect_error(use_awaitable, ec));
  wake->watch.cancel(ec);  // the other wait ends as aborted; its handler only holds `wake`
}

}  // namespace

// PQflush returns 1 while output is still queued; waiting for readability too lets replies be
// consumed so neither side stalls on a full socket. Any libpq failure gives false.
awaitable<bool> flush(PGconn* conn, asio::posix::stream_descriptor& sock) {
  for (;;) {
    int r = PQflush(conn);
    if (r == 0) co_return true;
    if (r < 0) co_return false;
    co_await wait_read_or_write(sock);
    if (PQconsumeInput(conn) == 0) co_return false;
  }
}

awaitable<std::unique_ptr<Connection>> Connection::open(std::string conninfo) {
  // (Each co_await is a statement of its own: GCC 12 miscompiles some awaits inside expressions.)
  auto ex = co_await asio::this_coro::executor;
  OwnedConn conn = co_await connect(conninfo);
  // Asio gets its own duplicate, so closing the descriptor object never closes libpq's socket.
  asio::posix::stream_descriptor sock(ex, ::dup(PQsocket(conn.get())));
  co_return std::unique_ptr<Connection>(new Connection(conn.release(), std::move(sock)));
}

// Marks the connection unusable and always throws, adding libpq's last error text.
void Connection::lose(const char* what) {
  broken_ = true;
  std::string msg = conn_ ? PQerrorMessage(conn_) : "";
  throw ConnectionLost(std::string(what) + ": " + msg);
}

void Connection::consume() {
  if (PQconsumeInput(conn_) == 0) lose("reading from the database");
}

awaitable<void> Connection::flush() {
  bool sent = co_await pg::flush(conn_, sock_);
  if (!sent) lose("sending to the database");
}

awaitable<void> Connection::wait_readable() {
  co_await sock_.async_wait(asio::posix::descriptor_base::wait_read, use_awaitable);
  consume();
}

// Waits until a whole result is buffered; PQgetResult gives null after a command's last result.
awaitable<PGresult*> Connection::next_result() {
  while (PQisBusy(conn_)) {
    co_await sock_.async_wait(asio::posix::descriptor_base::wait_read, use_awaitable);
    consume();
  }
  co_return PQgetResult(conn_);
}

// Deferred: the DEALLOCATE ALL is queued at the front of the next run.
void Connection::forget_prepared() { forget_pending_ = true; }

bool Connection::still_open() {
  if (!healthy()) return false;
  // An idle connection has nothing to read; something there is the server saying goodbye (or
  // closing the socket), so the connection is not reused.
  pollfd p{PQsocket(conn_), POLLIN, 0};
  // Any nonzero answer, including readable data, hang-up or a poll error, marks the connection
  // broken.
  if (::poll(&p, 1, 0) != 0) broken_ = true;
  return !broken_;
}

awaitable<Outcome> Connection::run1(Statement statement) {
  std::vector<Statement> v;
  v.push_back(std::move(statement));
  co_return co_await run(v);
}

awaitable<Outcome> Connection::run(std::vector<Statement>& statements) {
  if (broken_) throw ConnectionLost("connection already broken");
  // Pipeline mode is entered on the first run and kept; script leaves it again.
  if (PQpipelineStatus(conn_) == PQ_PIPELINE_OFF && PQenterPipelineMode(conn_) != 1) lose("entering pipeline mode");

  // One entry per result the server will send, in queue order: a prepare, a statement, or the
  // DEALLOCATE with index SIZE_MAX.
  struct Sent {
    bool is_prepare;
    size_t index;
    std::string name;
  };
  std::vector<Sent> sent;
  sent.reserve(statements.size() + 2);
  bool deallocate = forget_pending_ || prepared_.size() > kMaxPrepared;
  if (deallocate) {
    prepared_.clear();
    forget_pending_ = false;
    // Queued ahead of everything in the same pipeline, so the cache is cleared before any new
    // prepare.
    if (!PQsendQueryParams(conn_, "DEALLOCATE ALL", 0, nullptr, nullptr, nullptr, nullptr, 0)) lose("queueing");
    sent.push_back({false, SIZE_MAX, {}});
  }
  std::vector<const char*> values;
  std::unordered_map<std::string, std::string> fresh;  // prepared in this pipeline, kept when it succeeds
  for (size_t i = 0; i < statements.size(); ++i) {
    auto& st = statements[i];
    values.clear();
    // A parameter without a value goes as SQL NULL; all parameters are sent as text.
    for (auto& p : st.params) values.push_back(p ? p->c_str() : nullptr);
    int n = static_cast<int>(values.size());
    if (st.prepare) {
      const std::string* name = nullptr;
      // Cached names come first, then names prepared earlier in this same pipeline, so SQL
      // repeated in one batch is prepared once.
      if (auto it = prepared_.find(st.sql); it != prepared_.end()) name = &it->second;
      else if (auto f = fresh.find(st.sql); f != fresh.end()) name = &f->second;
      if (!name) {
        // Names run vx1, vx2, and so on from `next_name_`, and are never reused on this
        // connection.
        auto [it, _] = fresh.emplace(st.sql, "vx" + std::to_string(++next_name_));
        name = &it->second;
        if (!PQsendPrepare(conn_, name->c_str(), st.sql.c_str(), n, nullptr)) lose("queueing");
        sent.push_back({true, i, *name});
      }
      if (!PQsendQueryPrepared(conn_, name->c_str(), n, values.data(), nullptr, nullptr, 0)) lose("queueing");
    } else {
      if (!PQsendQueryParams(conn_, st.sql.c_str(), n, nullptr, values.data(), nullptr, nullptr, 0)) lose("queueing");
    }
    sent.push_back({false, i, {}});
  }
  if (!PQpipelineSync(conn_)) lose("queueing");
  co_await flush();

  Outcome out;
  out.results.resize(statements.size());
  for (auto& s : sent) {
    PGresult* r = co_await next_result();
    if (!r) lose("unexpected end of results");
    ExecStatusType st = PQresultStatus(r);
    if (st == PGRES_FATAL_ERROR) {
      // Only the first error is kept; the commands after it come back as PIPELINE_ABORTED.
      if (!out.error) out.error = error_from(r);
      PQclear(r);
    } else if (st == PGRES_PIPELINE_ABORTED) {
      PQclear(r);
    } else if (s.is_prepare) {
      // A name enters the cache only after its prepare succeeded, so a failed prepare is sent
      // again next time.
      prepared_.emplace(statements[s.index].sql, s.name);
      PQclear(r);
    } else if (s.index == SIZE_MAX) {
      PQclear(r);
    } else {
      out.results[s.index] = Result(r);
    }
    // In pipeline mode each command's results end with a null; anything else means the stream is
    // out of step.
    if (PGresult* end = co_await next_result(); end != nullptr) {
      PQclear(end);
      lose("unexpected extra result");
    }
  }
  PGresult* sync = co_await next_result();
  // The sync queued by PQpipelineSync must be the last result.
  if (!sync || PQresultStatus(sync) != PGRES_PIPELINE_SYNC) {
    if (sync) PQclear(sync);
    lose("pipeline out of step");
  }
  PQclear(sync);
  // With any error no results are returned, not even those of statements that ran before it.
  if (out.error) out.results.clear();
  co_return out;
}

awaitable<Outcome> Connection::script(const std::string& sql) {
  if (broken_) throw ConnectionLost("connection already broken");
  // Text that may hold several statements goes through PQsendQuery, which needs pipeline mode off.
  if (PQpipelineStatus(conn_) != PQ_PIPELINE_OFF && PQexitPipelineMode(conn_) != 1) lose("leaving pipeline mode");
  if (!PQsendQuery(conn_, sql.c_str())) lose("queueing");
  co_await flush();
  Outcome out;
  for (;;) {
    PGresult* r = co_await next_result();
    if (!r) break;
    // The first error is kept; results before it are returned and later ones dropped.
    if (PQresultStatus(r) == PGRES_FATAL_ERROR && !out.error) out.error = error_from(r);
    if (PQresultStatus(r) == PGRES_TUPLES_OK || PQresultStatus(r) == PGRES_COMMAND_OK) {
      if (!out.error) out.results.emplace_back(r);
      else PQclear(r);
    } else {
      PQclear(r);
    }
  }
  co_return out;
}

// Returns only notifications libpq has already read in, so a consume such as wait_readable must
// come first; a null channel or payload becomes empty.
std::vector<Notification> Connection::take_notifications() {
  std::vector<Notification> out;
  while (PGnotify* n = PQnotifies(conn_)) {
    out.push_back({n->relname ? n->relname : "", n->extra ? n->extra : ""});
    PQfreemem(n);
  }
  return out;
}

}  // namespace vx::pg
