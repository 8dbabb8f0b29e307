// One client WebSocket: the key check before the upgrade, the read loop for channel messages, and
// the writer that drains the bounded queue.
#include "realtime/socket.hpp"

#include <algorithm>
#include <array>

#include "base/log.hpp"
#include "base/util.hpp"
#include "base/url.hpp"
#include "base/errors.hpp"

namespace vx::realtime {
namespace websocket = beast::websocket;

namespace {

// Strips the "realtime:" prefix for system messages: realtime:room1 gives room1, and other topics
// pass unchanged.
std::string subtopic(const std::string& topic) {
  return topic.rfind("realtime:", 0) == 0 ? topic.substr(9) : topic;
}

/** The subprotocol to answer with: "phoenix" when offered, else the first one offered. */
std::string pick_protocol(const web::Request& req) {
  auto it = req.find(http::field::sec_websocket_protocol);
  if (it == req.end()) return {};
  std::string first;
  std::string_view v = it->value();
  // Splits the header on commas and trims each token: "json, phoenix" answers phoenix, "a, b"
  // answers a, and no header answers nothing.
  while (!v.empty()) {
    auto comma = v.find(',');
    std::string token(base::trim(v.substr(0, comma)));
    v = comma == std::string_view::npos ? std::string_view() : v.substr(comma + 1);
    if (token == "phoenix") return token;
    if (first.empty()) first = token;
  }
  return first;
}

}  // namespace

awaitable<void> serve_websocket(Hub& hub, beast::tcp_stream stream, web::Request req, web::Peer) {
  Vsn vsn = Vsn::V1;
  // Only vsn=2.0.0 selects the array serializer; any other or missing value keeps 1.0.0.
  for (auto& [k, v] : base::parse_query(base::split_target(req.target()).second))
    if (k == "vsn" && v == "2.0.0") vsn = Vsn::V2;
  auto who = auth::identify(hub.keys(), auth::apikey_of(req), "", base::unix_now());
  // A refused key gets a plain HTTP error before any upgrade, written under a time limit and
  // followed by a half-close; write errors are ignored.
  if (auto* err = std::get_if<base::ApiError>(&who)) {
    auto res = base::error_response(*err);
    res.set(http::field::access_control_allow_origin, "*");
    res.version(req.version());
    res.keep_alive(false);
    res.prepare_payload();
    boost::system::error_code ec;
    stream.expires_after(web::kRefusalWriteSeconds);
    co_await http::async_write(stream, res, asio::redirect_error(use_awaitable, ec));
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    co_return;
  }
  auto& caller = std::get<auth::Caller>(who);
  // The key's role and claims are the identity of each join on this socket that carries no valid
  // access_token.
  Identity key;
  key.role = caller.role;
  key.claims = caller.claims;
  auto socket = std::make_shared<Socket>(hub, std::move(stream), vsn, std::move(key));
  co_await socket->run(std::move(req));
}

Socket::Socket(Hub& hub, beast::tcp_stream stream, Vsn vsn, Identity key_identity)
    : hub_(hub),
      id_(hub.next_socket_id()),
      ws_(std::move(stream)),
      ex_(ws_.get_executor()),
      vsn_(vsn),
      key_identity_(std::move(key_identity)),
      wake_(ex_) {}

Socket::~Socket() = default;

awaitable<void> Socket::run(web::Request req) {
  std::string protocol = pick_protocol(req);
  auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
  timeouts.idle_timeout = kIdleSeconds;
  timeouts.keep_alive_pings = true;
  ws_.set_option(timeouts);
  ws_.set_option(websocket::stream_base::decorator([protocol](websocket::response_type& res) {
    res.set(http::field::server, "voxamel-cloud");
    if (!protocol.empty()) res.set(http::field::sec_websocket_protocol, protocol);
  }));
  ws_.read_message_max(kMaxIncomingMessage);
  boost::system::error_code ec;
  co_await ws_.async_accept(req, asio::redirect_error(use_awaitable, ec));
  if (ec) co_return;

  auto self = shared_from_this();
  // The writer holds its own shared pointer, so the socket lives until the writer ends as well as
  // the read loop.
  asio::co_spawn(ex_, [self]() -> awaitable<void> { co_await self->writer(); }, asio::detached);

  beast::flat_buffer buffer;
  for (;;) {
    buffer.clear();
    co_await ws_.async_read(buffer, asio::redirect_error(use_awaitable, ec));
    if (ec || closed_) break;
    // Frames that are not messages of this serializer are dropped without a reply.
    if (!ws_.got_text()) continue;  // binary frames carry broadcasts, which this service does not relay
    std::string_view text(static_cast<const char*>(buffer.data().data()), buffer.size());
    auto m = parse_message(text, vsn_);
    if (!m) continue;
    handle(std::move(*m));
  }
  // After a read error or close, close_now wakes the writer so it stops, and the hub drops this
  // socket.
  close_now();
  hub_.socket_closed(id_);
}

void Socket::handle(PhxMessage m) {
  if (m.topic == "phoenix" && m.event == "heartbeat") {
    send(encode_reply(m, "ok", nlohmann::json::object(), vsn_));
  } else if (m.event == "phx_join") {
    handle_join(m);
  } else if (m.event == "phx_leave") {
    channels_.erase(m.topic);
    hub_.leave(id_, m.topic);
    send(encode_reply(m, "ok", nlohmann::json::object(), vsn_));
  } else if (m.event == "access_token") {
    handle_access_token(m);
  } else if (!m.ref.is_null()) {
    send(encode_reply(m, "error", {{"reason", "unsupported event " + m.event}}, vsn_));
  }
}

void Socket::handle_join(PhxMessage& m) {
  auto refuse = [&](const std::string& reason) { send(encode_reply(m, "error", {{"reason", reason}}, vsn_)); };
  if (m.topic.size() > kMaxTopicLength) return refuse("topic too long");
  // Rejoining a topic already joined replaces it and so does not count against the channel limit.
  if (!channels_.count(m.topic) && channels_.size() >= kMaxChannelsPerSocket) return refuse("too many channels");
  JoinRequest req;
  req.topic = m.topic;
  // Without a join_ref the push's own ref is used, so the reply and later system messages still
  // carry a join_ref.
  req.join_ref = m.join_ref.is_null() ? m.ref : m.join_ref;
  req.ref = m.ref;
  req.vsn = vsn_;
  req.identity = key_identity_;
  // A token in the join payload replaces the key's identity for this channel; an invalid token
  // refuses the join.
  if (auto it = m.payload.find("access_token"); it != m.payload.end() && it->is_string()) {
    auto id = identity_from_token(hub_.keys(), it->get<std::string>(), base::unix_now());
    if (auto* err = std::get_if<std::string>(&id)) return refuse(*err);
    req.identity = std::get<Identity>(std::move(id));
  }
  nlohmann::json entries = nlohmann::json::array();
  if (auto c = m.payload.find("config"); c != m.payload.end() && c->is_object())
    if (auto pc = c->find("postgres_changes"); pc != c->end() && pc->is_array()) entries = *pc;
  if (entries.size() > kMaxBindingsPerChannel) return refuse("too many postgres_changes entries");
  // One invalid entry refuses the whole join, so the hub gets either all of a join's bindings or
  // none.
  for (auto& e : entries) {
    auto b = parse_binding(e);
    if (auto* err = std::get_if<std::string>(&b)) return refuse("Invalid postgres_changes entry: " + *err);
    req.bindings.push_back(std::get<BindingSpec>(std::move(b)));
  }
  // The join_ref is recorded before the hub answers; join_done and channel_closed act only while
  // it still matches, so a rejoin makes older answers stale.
  channels_[m.topic] = req.join_ref;
  hub_.join(shared_from_this(), std::move(req));
}

void Socket::handle_access_token(PhxMessage& m) {
  auto ch = channels_.find(m.topic);
  auto it = m.payload.find("access_token");
  // A token for a topic not joined, or a non-string token, is ignored without reply.
  if (ch == channels_.end() || it == m.payload.end() || !it->is_string()) return;
  auto id = identity_from_token(hub_.keys(), it->get<std::string>(), base::unix_now());
  // An invalid token ends the channel: it leaves the hub, then the client gets a system error and
  // phx_close with the stored join_ref and a null ref.
  if (auto* err = std::get_if<std::string>(&id)) {
    nlohmann::json join_ref = ch->second;
    channels_.erase(ch);
    hub_.leave(id_, m.topic);
    system_message(m.topic, join_ref, "system", "error", *err);
    send(encode(join_ref, nullptr, m.topic, "phx_close", nlohmann::json::object(), vsn_));
    return;
  }
  hub_.update_identity(id_, m.topic, std::get<Identity>(std::move(id)));
}

void Socket::system_message(const std::string& topic, const nlohmann::json& join_ref, const std::string& extension,
                            const std::string& status, const std::string& message) {
  nlohmann::json payload = {
      {"channel", subtopic(topic)}, {"extension", extension}, {"message", message}, {"status", status}};
  send(encode(join_ref, nullptr, topic, "system", payload, vsn_));
}

void Socket::deliver(Outgoing message) {
  // Runs on the socket's own executor; the weak pointer drops the message if the socket is already
  // gone.
  asio::post(ex_, [w = weak_from_this(), message = std::move(message)]() mutable {
    if (auto s = w.lock()) s->enqueue(std::move(message));
  });
}

void Socket::deliver_all(std::vector<Delivery> deliveries, std::shared_ptr<void> keep) {
  // Sockets live on the few HTTP worker threads: one batch per executor, each run where its sockets live.
  std::vector<std::pair<asio::any_io_executor, std::vector<std::pair<std::weak_ptr<Socket>, Outgoing>>>> batches;
  for (auto& d : deliveries) {
    auto it = std::find_if(batches.begin(), batches.end(), [&](auto& b) { return b.first == d.socket->ex_; });
    if (it == batches.end()) it = batches.insert(batches.end(), {d.socket->ex_, {}});
    it->second.emplace_back(d.socket, std::move(d.message));
  }
  for (auto& [ex, batch] : batches)
    asio::post(ex, [ex, batch = std::move(batch), keep]() mutable {
      // Each batch lambda holds a copy of keep, and the second post releases it only after the
      // handlers queued before it on that executor have run.
      for (auto& [w, message] : batch)
        if (auto s = w.lock()) s->enqueue(std::move(message));
      // The writers woken above run before this, each starting its write.
      if (keep) asio::post(ex, [keep = std::move(keep)] {});
    });
}

void Socket::join_done(std::string topic, nlohmann::json join_ref, nlohmann::json ref, bool ok, nlohmann::json response) {
  asio::post(ex_, [w = weak_from_this(), topic = std::move(topic), join_ref = std::move(join_ref), ref = std::move(ref),
                   ok, response = std::move(response)]() mutable {
    auto s = w.lock();
    if (!s || s->closed_) return;
    auto it = s->channels_.find(topic);
    if (it == s->channels_.end() || it->second != join_ref) return;  // left or joined again meanwhile
    PhxMessage to;
    to.join_ref = join_ref;
    to.ref = ref;
    to.topic = topic;
    // The reply goes out before a failed channel is forgotten, so the client still sees the error.
    s->send(encode_reply(to, ok ? "ok" : "error", response, s->vsn_));
    if (!ok) {
      s->channels_.erase(it);
      return;
    }
    auto pc = response.find("postgres_changes");
    // The subscribed notice follows only a successful reply whose response lists at least one
    // postgres_changes binding.
    if (pc != response.end() && !pc->empty())
      s->system_message(topic, join_ref, "postgres_changes", "ok", "Subscribed to PostgreSQL");
  });
}

void Socket::channel_closed(std::string topic, nlohmann::json join_ref, std::string reason) {
  asio::post(ex_, [w = weak_from_this(), topic = std::move(topic), join_ref = std::move(join_ref),
                   reason = std::move(reason)]() {
    auto s = w.lock();
    if (!s || s->closed_) return;
    auto it = s->channels_.find(topic);
    if (it == s->channels_.end() || it->second != join_ref) return;
    s->channels_.erase(it);
    s->system_message(topic, join_ref, "system", "error", reason);
    s->send(encode(join_ref, nullptr, topic, "phx_close", nlohmann::json::object(), s->vsn_));
  });
}

void Socket::send(std::string text) {
  Outgoing o;
  o.head = std::make_shared<const std::string>(std::move(text));
  enqueue(std::move(o));
}

void Socket::enqueue(Outgoing message) {
  if (closed_) return;
  size_t size = message.size();
  // Exceeding either bound disconnects the client rather than growing the queue, so a client that
  // stops reading is closed, not buffered without limit.
  if (queue_.size() + 1 > kMaxQueuedMessages || queued_bytes_ + size > kMaxQueuedBytes) {
    base::log::warn("realtime: a client that stopped reading was disconnected (" + std::to_string(queue_.size()) +
              " messages, " + std::to_string(queued_bytes_) + " bytes waiting)");
    close_now();
    return;
  }
  queued_bytes_ += size;
  queue_.push_back(std::move(message));
  // Cancelling the timer wakes the writer if it is waiting on an empty queue.
  wake_.cancel();
}

void Socket::close_now() {
  closed_ = true;  // the queue stays until the socket goes: a write in flight may still point into it
  boost::system::error_code ec;
  // Shutting down and closing the TCP socket makes a pending read or write fail, which ends both
  // the read loop and the writer.
  beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
  beast::get_lowest_layer(ws_).socket().close(ec);
  wake_.cancel();
}

awaitable<void> Socket::writer() {
  auto self = shared_from_this();
  boost::system::error_code ec;
  ws_.text(true);
  while (!closed_) {
    if (queue_.empty()) {
      // The timer is set to never expire, so only a cancel from enqueue or close_now ends this
      // wait; its error is ignored.
      wake_.expires_at(asio::steady_timer::time_point::max());
      co_await wake_.async_wait(asio::redirect_error(use_awaitable, ec));
      continue;
    }
    Outgoing& m = queue_.front();
    // Head, body and tail go out as one gathered text frame; absent parts become empty buffers.
    std::array<asio::const_buffer, 3> parts{
        m.head ? asio::buffer(*m.head) : asio::const_buffer(), m.body ? asio::buffer(*m.body) : asio::const_buffer(),
        m.tail ? asio::buffer(*m.tail) : asio::const_buffer()};
    co_await ws_.async_write(parts, asio::redirect_error(use_awaitable, ec));
    if (ec) {
      close_now();
      break;
    }
    // The message stays at the front during the write because the buffers point into it, and is
    // popped only after a successful write on an open socket.
    if (closed_) break;
    queued_bytes_ -= m.size();
    queue_.pop_front();
  }
}

}  // namespace vx::realtime
