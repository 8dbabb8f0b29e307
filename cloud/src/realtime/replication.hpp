// A logical replication connection: streams the `pgoutput` messages of a persistent slot from the
// position the slot last confirmed, and tells the server what has been handled.
#pragma once
#include <libpq-fe.h>

#include <memory>
#include <string>

#include "base/asio.hpp"
#include "realtime/pgoutput.hpp"

namespace vx::realtime {

class ReplicationStream {
 public:
  /** Connects (the connection string must allow replication) and starts streaming the slot. */
  static awaitable<std::unique_ptr<ReplicationStream>> start(std::string conninfo, std::string slot,
                                                             std::string publication);
  ~ReplicationStream();
  ReplicationStream(const ReplicationStream&) = delete;
  ReplicationStream& operator=(const ReplicationStream&) = delete;

  /**
   * The next pgoutput message. Keepalives are answered here; between transactions they also move
   * the confirmed position forward. Throws pg::ConnectionLost when the stream breaks.
   */
  awaitable<Message> next();
  /** Everything up to `lsn` has been handled (called after a commit was delivered). */
  void confirm(Lsn lsn);
  /** Sends a status update when something new was confirmed, or when `force`. */
  awaitable<void> send_status(bool force = false);
  Lsn confirmed() const { return flushed_; }

 private:
  ReplicationStream(PGconn* conn, asio::posix::stream_descriptor sock) : conn_(conn), sock_(std::move(sock)) {}
  [[noreturn]] void lose(const char* what);
  awaitable<void> flush();

  PGconn* conn_;
  asio::posix::stream_descriptor sock_;
  Lsn received_ = 0;
  Lsn flushed_ = 0;
  Lsn reported_ = 0;
  bool in_transaction_ = false;
  bool broken_ = false;
};

}  // namespace vx::realtime
