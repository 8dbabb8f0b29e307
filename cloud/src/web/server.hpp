// The HTTP listener and its sessions (one coroutine per client connection, keep-alive, limits).
// Connections are shared out over the worker threads' io_contexts; a session never changes thread.
#pragma once
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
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
/** How long a client may take to send a request's header once it has started (or connected). */
inline constexpr std::chrono::seconds kHeaderReadSeconds{10};
/** How long a request's body may take to arrive, once its header was accepted. */
inline constexpr std::chrono::seconds kBodyReadSeconds{120};
/** Request bodies being read at once, over all connections: beyond it a large body waits its turn
 *  by being refused (503), so a flood of large bodies cannot grow the service's memory. */
inline constexpr size_t kMaxBufferedBodyBytes = 128u << 20;
inline constexpr size_t kReadChunkBytes = 4096;

struct Peer {
  std::string address;
};

/** What the server hands requests to. An upgrade takes the connection over (WebSocket). */
class Service {
 public:
  virtual ~Service() = default;
  virtual awaitable<Response> handle(Request& req, const Peer& peer) = 0;
  /** Looks at a request's header before its body is read: an answer refuses it (the API key, say). */
  virtual std::optional<Response> screen(const Request& header, const Peer& peer) = 0;
  virtual bool upgradable(const Request& req) const = 0;
  virtual awaitable<void> upgrade(beast::tcp_stream stream, Request req, Peer peer) = 0;
};

struct Limits {
  size_t max_body_bytes = 16u << 20;
  size_t max_header_bytes = 64u << 10;
  unsigned max_connections = 1000;
  unsigned max_connections_per_address = 256;
  std::chrono::seconds keep_alive_seconds{60};  // idle time allowed between requests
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
  /** Counts a connection of `address`; false when that address already has its share. */
  bool take_address(const std::string& address);
  void release_address(const std::string& address);
  bool reserve_body(size_t bytes);
  void release_body(size_t bytes) { body_bytes_ -= bytes; }

  std::vector<asio::io_context*> contexts_;
  Service& service_;
  Limits limits_;
  std::unique_ptr<tcp::acceptor> acceptor_;
  std::atomic<unsigned> connections_{0};
  std::atomic<unsigned> active_requests_{0};
  std::atomic<size_t> body_bytes_{0};
  std::mutex addresses_mu_;
  std::unordered_map<std::string, unsigned> per_address_;
  size_t next_ = 0;
};

using base::json_response;

}  // namespace vx::web
