// The pool of one worker: leases, a bounded queue of waiters with a time limit, and replacement of
// broken connections.
#include "pg/pool.hpp"

namespace vx::pg {

Lease::~Lease() {
  if (conn_) pool_->give_back(std::move(conn_));
  if (limited_) pool_->release_limited();
}

Pool::Pool(std::string conninfo, size_t max, size_t max_waiting, std::chrono::milliseconds wait_limit,
           std::string setup_sql)
    : conninfo_(std::move(conninfo)), setup_sql_(std::move(setup_sql)), max_(max), max_waiting_(max_waiting),
      wait_limit_(wait_limit) {}

awaitable<std::unique_ptr<Connection>> Pool::open() {
  auto conn = co_await Connection::open(conninfo_);
  if (!setup_sql_.empty()) {
    auto out = co_await conn->script(setup_sql_);
    if (!out.ok()) throw ConnectionLost("connection setup failed: " + out.error->message);
  }
  co_return conn;
}

awaitable<Lease> Pool::acquire(bool limited) {
  if (!limited) co_return co_await acquire_connection();
  if (limited_in_use_ < limited_max_) {
    ++limited_in_use_;
  } else {
    if (limited_waiters_.size() >= max_waiting_) throw PoolBusy("too many requests are waiting for the database");
    auto w = std::make_shared<Waiter>(co_await asio::this_coro::executor);
    w->timer.expires_after(wait_limit_);
    limited_waiters_.push_back(w);
    boost::system::error_code ec;
    co_await w->timer.async_wait(asio::redirect_error(use_awaitable, ec));
    if (!w->may_open) {
      std::erase(limited_waiters_, w);
      throw PoolBusy("timed out waiting for a database connection");
    }
    // The place of a finished limited lease was handed over to this request.
  }
  try {
    Lease lease = co_await acquire_connection();
    lease.limited_ = true;
    co_return std::move(lease);
  } catch (...) {
    release_limited();
    throw;
  }
}

void Pool::release_limited() {
  if (!limited_waiters_.empty()) {
    auto w = limited_waiters_.front();
    limited_waiters_.pop_front();
    w->may_open = true;
    w->timer.cancel();
    return;
  }
  if (limited_in_use_ > 0) --limited_in_use_;
}

awaitable<Lease> Pool::acquire_connection() {
  while (!idle_.empty()) {
    auto conn = std::move(idle_.back());
    idle_.pop_back();
    if (conn->still_open()) co_return Lease(this, std::move(conn));
    --total_;
  }
  if (total_ < max_) {
    ++total_;  // this request owns the new slot
  } else {
    if (waiters_.size() >= max_waiting_) throw PoolBusy("too many requests are waiting for the database");
    auto w = std::make_shared<Waiter>(co_await asio::this_coro::executor);
    w->timer.expires_after(wait_limit_);
    waiters_.push_back(w);
    boost::system::error_code ec;
    co_await w->timer.async_wait(asio::redirect_error(use_awaitable, ec));
    if (w->conn) co_return Lease(this, std::move(w->conn));
    if (!w->may_open) {
      std::erase(waiters_, w);
      throw PoolBusy("timed out waiting for a database connection");
    }
    // The slot of a dropped connection was handed over to this request.
  }
  try {
    auto conn = co_await open();
    co_return Lease(this, std::move(conn));
  } catch (...) {
    --total_;
    throw;
  }
}

void Pool::give_back(std::unique_ptr<Connection> conn) {
  if (!conn->healthy()) {
    conn.reset();
    if (!waiters_.empty()) {  // the first waiter takes over the slot and opens a replacement
      auto w = waiters_.front();
      waiters_.pop_front();
      w->may_open = true;
      w->timer.cancel();
    } else {
      --total_;
    }
    return;
  }
  if (!waiters_.empty()) {
    auto w = waiters_.front();
    waiters_.pop_front();
    w->conn = std::move(conn);
    w->timer.cancel();
    return;
  }
  idle_.push_back(std::move(conn));
}

void Pool::forget_prepared() {
  for (auto& c : idle_) c->forget_prepared();
  // Connections on loan pick it up through their schema generation (see the REST executor).
}

}  // namespace vx::pg
