// A bounded set of connections for one worker thread. Requests wait in line (up to a limit and a
// time) when every connection is busy; broken connections are dropped and replaced on demand.
#pragma once
#include <chrono>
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
  Lease(Lease&& o) noexcept = default;
  Lease& operator=(Lease&&) = delete;
  ~Lease();
  Connection* operator->() { return conn_.get(); }
  Connection& operator*() { return *conn_; }

 private:
  Pool* pool_;
  std::unique_ptr<Connection> conn_;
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
  /** Throws PoolBusy when the line is full or the wait runs out, ConnectionLost when connecting fails. */
  awaitable<Lease> acquire();
  void give_back(std::unique_ptr<Connection> conn);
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

  std::string conninfo_;
  std::string setup_sql_;
  size_t max_;
  size_t max_waiting_;
  std::chrono::milliseconds wait_limit_;
  size_t total_ = 0;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::deque<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace vx::pg
