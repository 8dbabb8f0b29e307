// The logical replication connection: START_REPLICATION, copy data in, status updates out.
#include "realtime/replication.hpp"

#include <unistd.h>

#include "pg/connection.hpp"

namespace vx::realtime {
namespace {

// libpq allocates the escaped text, so it is copied out and released with PQfreemem; a null result
// is treated as a lost connection.
std::string quote_literal(PGconn* conn, const std::string& s) {
  char* q = PQescapeLiteral(conn, s.data(), s.size());
  if (!q) throw pg::ConnectionLost(PQerrorMessage(conn));
  std::string out(q);
  PQfreemem(q);
  return out;
}

std::string quote_ident(PGconn* conn, const std::string& s) {
  char* q = PQescapeIdentifier(conn, s.data(), s.size());
  if (!q) throw pg::ConnectionLost(PQerrorMessage(conn));
  std::string out(q);
  PQfreemem(q);
  return out;
}

}  // namespace

ReplicationStream::~ReplicationStream() {
  boost::system::error_code ec;
  sock_.close(ec);
  if (conn_) PQfinish(conn_);
}

// Marking the stream broken first makes later send_status calls return at once and next throw.
void ReplicationStream::lose(const char* what) {
  broken_ = true;
  throw pg::ConnectionLost(std::string(what) + ": " + PQerrorMessage(conn_));
}

awaitable<std::unique_ptr<ReplicationStream>> ReplicationStream::start(std::string conninfo, std::string slot,
                                                                       std::string publication) {
  auto ex = co_await asio::this_coro::executor;
  pg::OwnedConn conn = co_await pg::connect(conninfo);
  // The descriptor is duplicated because stream_descriptor closes what it owns, while PQfinish
  // closes libpq's own copy in the destructor.
  asio::posix::stream_descriptor sock(ex, ::dup(PQsocket(conn.get())));
  std::unique_ptr<ReplicationStream> s(new ReplicationStream(conn.release(), std::move(sock)));

  // The publication is quoted as an identifier and then as a literal, since publication_names
  // takes a string listing names: My Pub becomes '"My Pub"'. Starting at 0/0 leaves the position
  // to the slot.
  std::string command = "START_REPLICATION SLOT " + quote_ident(s->conn_, slot) +
                        " LOGICAL 0/0 (proto_version '1', publication_names " +
                        quote_literal(s->conn_, quote_ident(s->conn_, publication)) + ")";
  if (!PQsendQuery(s->conn_, command.c_str())) s->lose("starting replication");
  co_await s->flush();
  for (;;) {
    // Waits until a whole result has arrived; only COPY_BOTH means streaming began, and any other
    // result is thrown with its error text.
    while (PQisBusy(s->conn_)) {
      co_await s->sock_.async_wait(asio::posix::descriptor_base::wait_read, use_awaitable);
      if (!PQconsumeInput(s->conn_)) s->lose("starting replication");
    }
    PGresult* r = PQgetResult(s->conn_);
    if (!r) s->lose("starting replication");
    ExecStatusType st = PQresultStatus(r);
    if (st == PGRES_COPY_BOTH) {
      PQclear(r);
      break;
    }
    std::string msg = pg::error_from(r).message;
    PQclear(r);
    throw pg::ConnectionLost("starting replication: " + msg);
  }
  co_return s;
}

awaitable<void> ReplicationStream::flush() {
  bool sent = co_await pg::flush(conn_, sock_);
  if (!sent) lose("sending to the database");
}

void ReplicationStream::confirm(Lsn lsn) {
  // Positions only move forward: confirming 0/50 after 0/80 leaves 0/80.
  if (lsn > flushed_) flushed_ = lsn;
}

awaitable<void> ReplicationStream::send_status(bool force) {
  if (broken_) co_return;
  // Without force, nothing is sent unless the confirmed position moved since the last update.
  if (!force && reported_ == flushed_) co_return;
  // Written is never reported below flushed: received 0/A0 with flushed 0/80 reports 0/A0 written
  // and 0/80 flushed.
  Lsn written = std::max(received_, flushed_);
  std::string msg = status_update(written, flushed_, pg_now_micros());
  if (PQputCopyData(conn_, msg.data(), static_cast<int>(msg.size())) != 1) lose("sending a status update");
  reported_ = flushed_;
  co_await flush();
}

awaitable<Message> ReplicationStream::next() {
  for (;;) {
    if (broken_) throw pg::ConnectionLost("replication connection already broken");
    char* buf = nullptr;
    // In async mode 0 means no complete frame yet, -1 the end of the copy, -2 an error, and a
    // positive n the frame's length.
    int n = PQgetCopyData(conn_, &buf, 1);
    if (n == 0) {
      co_await sock_.async_wait(asio::posix::descriptor_base::wait_read, use_awaitable);
      if (!PQconsumeInput(conn_)) lose("reading the replication stream");
      continue;
    }
    if (n == -1) {
      broken_ = true;
      throw pg::ConnectionLost("the server ended the replication stream");
    }
    if (n < 0) lose("reading the replication stream");
    // The libpq buffer is freed when this iteration ends, after the frame and message have been
    // decoded from it.
    std::unique_ptr<char, decltype(&PQfreemem)> hold(buf, &PQfreemem);
    Frame frame = decode_frame(std::string_view(buf, static_cast<size_t>(n)));
    if (auto* k = std::get_if<Keepalive>(&frame)) {
      if (k->end > received_) received_ = k->end;
      // A keepalive position is confirmed only between transactions; inside one, the commit that
      // would mark the changes handled has not arrived.
      if (!in_transaction_) confirm(k->end);
      if (k->reply_requested) co_await send_status(true);
      continue;
    }
    auto& x = std::get<XLogData>(frame);
    if (x.end > received_) received_ = x.end;
    Message m = decode_pgoutput(x.data);
    if (std::holds_alternative<Begin>(m)) in_transaction_ = true;
    if (std::holds_alternative<Commit>(m)) in_transaction_ = false;
    co_return m;
  }
}

}  // namespace vx::realtime
