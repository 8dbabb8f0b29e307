// One client WebSocket at /realtime/v1/websocket: reads the client's channel messages (heartbeat,
// join, leave, access_token), hands joins to the hub, and writes what the hub delivers through a
// bounded queue. A client that stops reading is disconnected when its queue overflows, so it never
// holds up anyone else.
#pragma once
#include <boost/beast/websocket.hpp>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

#include "web/server.hpp"
#include "realtime/hub.hpp"

namespace vx::realtime {

inline constexpr std::chrono::seconds kIdleSeconds{90};  // silence before the connection is pinged, then closed
inline constexpr size_t kMaxQueuedMessages = 2000;
inline constexpr size_t kMaxQueuedBytes = 32u << 20;
inline constexpr size_t kMaxIncomingMessage = 1u << 20;
inline constexpr size_t kMaxChannelsPerSocket = 100;
inline constexpr size_t kMaxTopicLength = 255;
inline constexpr size_t kMaxBindingsPerChannel = 100;

/** Takes over an upgraded connection (the API key is checked first) and serves it until it closes. */
awaitable<void> serve_websocket(Hub& hub, beast::tcp_stream stream, web::Request req, web::Peer peer);

class Socket : public std::enable_shared_from_this<Socket> {
 public:
  Socket(Hub& hub, beast::tcp_stream stream, Vsn vsn, Identity key_identity);
  ~Socket();
  awaitable<void> run(web::Request req);
  uint64_t id() const { return id_; }

  // Thread-safe: called by the hub.
  void deliver(Outgoing message);
  /**
   * One change for many sockets: one hand-over per thread, not one per socket. `keep` (may be empty)
   * is held until every thread has run its batch and the writes it woke have started.
   */
  struct Delivery {
    std::shared_ptr<Socket> socket;
    Outgoing message;
  };
  static void deliver_all(std::vector<Delivery> deliveries, std::shared_ptr<void> keep = {});
  void join_done(std::string topic, nlohmann::json join_ref, nlohmann::json ref, bool ok, nlohmann::json response);
  void channel_closed(std::string topic, nlohmann::json join_ref, std::string reason);

 private:
  void send(std::string text);
  void enqueue(Outgoing message);
  void close_now();
  awaitable<void> writer();
  void handle(PhxMessage m);
  void handle_join(PhxMessage& m);
  void handle_access_token(PhxMessage& m);
  void system_message(const std::string& topic, const nlohmann::json& join_ref, const std::string& extension,
                      const std::string& status, const std::string& message);

  Hub& hub_;
  uint64_t id_;
  beast::websocket::stream<beast::tcp_stream> ws_;
  asio::any_io_executor ex_;
  Vsn vsn_;
  Identity key_identity_;
  std::deque<Outgoing> queue_;
  size_t queued_bytes_ = 0;
  asio::steady_timer wake_;
  bool closed_ = false;
  std::unordered_map<std::string, nlohmann::json> channels_;  // topic → join_ref of its current join
};

}  // namespace vx::realtime
