// The HTTP listener and its sessions (one coroutine per client connection, keep-alive, limits).
// Connections are shared out over the worker threads' io_contexts; a session never changes thread.
#pragma once
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/asio.hpp"
#include "base/message.hpp"

namespace vx::web {

using base::Request;
using base::Response;

/** How long a session may take to write an answer: a refusal, a HEAD's header, a whole body. */
inline constexpr std::chrono::seconds kRefusalWriteSeconds{10};
inline constexpr std::chrono::seconds kHeaderWriteSeconds{60};
inline constexpr std::chrono::seconds kBodyWriteSeconds{300};
/** The pause after a failed accept (out of descriptors and the like), instead of spinning. */
inline constexpr std::chrono::milliseconds kAcceptRetryMs{50};

struct Peer {
  std::string address;
};

/** What the server hands requests to. An upgrade takes the connection over (WebSocket). */
class Service {
 public:
  virtual ~Service() = default;
  virtual awaitable<Response> handle(Request& req, const Peer& peer) = 0;
  virtual bool upgradable(const Request& req) const = 0;
  virtual awaitable<void> upgrade(beast::tcp_stream stream, Request req, Peer peer) = 0;
};

struct Limits {
  size_t max_body_bytes = 16u << 20;
  size_t max_header_bytes = 64u << 10;
  unsigned max_connections = 1000;
  std::chrono::seconds keep_alive_seconds{60};
};

class Server {
 public:
  Server(std::vector<asio::io_context*> contexts, Service& service, Limits limits);
  /** Binds and starts accepting. Throws boost::system::system_error when the address is taken. */
  void listen(const tcp::endpoint& ep);
  void stop_accepting();
  unsigned active_requests() const { return active_requests_.load(); }

 private:
  awaitable<void> accept_loop();
  awaitable<void> session(tcp::socket socket);

  std::vector<asio::io_context*> contexts_;
  Service& service_;
  Limits limits_;
  std::unique_ptr<tcp::acceptor> acceptor_;
  std::atomic<unsigned> connections_{0};
  std::atomic<unsigned> active_requests_{0};
  size_t next_ = 0;
};

using base::json_response;

}  // namespace vx::web
