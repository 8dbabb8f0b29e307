// A bounded set of connections for one worker thread. Requests wait in line (up to a limit and a
// time) when every connection is busy; broken connections are dropped and replaced on demand.
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pg/connection.hpp"

namespace vx::pg {

class Pool;

/** A connection on loan; goes back to its pool when the lease ends (or is dropped if broken). */
class Lease {
 public:
  Lease(Pool* pool, std::unique_ptr<Connection> conn) : pool_(pool), conn_(std::move(conn)) {}
  Lease(Lease&& o) noexcept : pool_(o.pool_), conn_(std::move(o.conn_)), limited_(o.limited_) { o.limited_ = false; }
  Lease& operator=(Lease&&) = delete;
  ~Lease();
  Connection* operator->() { return conn_.get(); }
  Connection& operator*() { return *conn_; }

 private:
  friend class Pool;
  Pool* pool_;
  std::unique_ptr<Connection> conn_;
  bool limited_ = false;  // holds one of the limited share's places
};

class PoolBusy : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Pool {
 public:
  /** `setup` runs once on each new connection (for example session settings). Single-threaded use. */
  Pool(std::string conninfo, size_t max, size_t max_waiting, std::chrono::milliseconds wait_limit,
       std::string setup_sql = {});
  /**
   * Throws PoolBusy when the line is full or the wait runs out, ConnectionLost when connecting fails.
   * A `limited` lease (anonymous callers) also takes a place of the limited share, waiting for one
   * within the same time limit, so those callers never hold more than that many connections.
   */
  awaitable<Lease> acquire(bool limited = false);
  /** How many connections limited leases may hold at once (default: all). */
  void set_limited_share(size_t n) { limited_max_ = n == 0 ? 1 : n; }
  void give_back(std::unique_ptr<Connection> conn);
  /** A limited lease ended: its place goes to the next limited waiter, or back to the share. */
  void release_limited();
  size_t size() const { return total_; }
  /** Marks every connection so that its prepared statements are dropped before its next use. */
  void forget_prepared();

 private:
  struct Waiter {
    explicit Waiter(const asio::any_io_executor& ex) : timer(ex) {}
    asio::steady_timer timer;
    std::unique_ptr<Connection> conn;
    bool may_open = false;  // a slot was freed: the waiter may open a new connection
  };
  awaitable<std::unique_ptr<Connection>> open();
  awaitable<Lease> acquire_connection();

  std::string conninfo_;
  std::string setup_sql_;
  size_t max_;
  size_t max_waiting_;
  std::chrono::milliseconds wait_limit_;
  size_t total_ = 0;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::deque<std::shared_ptr<Waiter>> waiters_;
  size_t limited_max_ = SIZE_MAX;
  size_t limited_in_use_ = 0;
  std::deque<std::shared_ptr<Waiter>> limited_waiters_;  // `may_open` set: a place was handed over
};

}  // namespace vx::pg
