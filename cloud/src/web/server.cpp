// The listener and its sessions: keep-alive, body and header limits, WebSocket hand-over, HEAD.
#include "web/server.hpp"

#include <boost/beast/websocket/rfc6455.hpp>

#include "base/errors.hpp"
#include "base/log.hpp"

namespace vx::web {

Server::Server(std::vector<asio::io_context*> contexts, Service& service, Limits limits)
    : contexts_(std::move(contexts)), service_(service), limits_(limits) {}

// The acceptor lives on the first io_context, where accept_loop runs; accepted sockets are handed
// to other contexts.
void Server::listen(const tcp::endpoint& ep) {
  acceptor_ = std::make_unique<tcp::acceptor>(*contexts_[0]);
  acceptor_->open(ep.protocol());
  acceptor_->set_option(asio::socket_base::reuse_address(true));
  acceptor_->bind(ep);
  acceptor_->listen(asio::socket_base::max_listen_connections);
  asio::co_spawn(*contexts_[0], accept_loop(), [](std::exception_ptr e) { base::log::failure("listener stopped", e); });
}

void Server::stop_accepting() {
  if (!acceptor_) return;
  // The close is posted to the acceptor's own executor, so it runs on accept_loop's thread.
  // Closing aborts the pending accept, which ends the loop.
  asio::post(acceptor_->get_executor(), [this] {
    boost::system::error_code ec;
    acceptor_->close(ec);
  });
}

awaitable<void> Server::accept_loop() {
  for (;;) {
    // Round-robin: with 4 contexts, successive connections go to contexts 0, 1, 2, 3, 0. next_ is
    // touched only by this coroutine.
    asio::io_context& target = *contexts_[next_++ % contexts_.size()];
    boost::system::error_code ec;
    tcp::socket socket = co_await acceptor_->async_accept(target, asio::redirect_error(use_awaitable, ec));
    if (ec == asio::error::operation_aborted || !acceptor_->is_open()) co_return;
    if (ec) {
      // Out of descriptors and the like: pause briefly instead of spinning.
      asio::steady_timer t(co_await asio::this_coro::executor, kAcceptRetryMs);
      co_await t.async_wait(use_awaitable);
      continue;
    }
    // Over the global limit the socket is closed without any answer.
    if (connections_.load() >= limits_.max_connections) {
      socket.close(ec);
      continue;
    }
    std::string address;
    // If the remote endpoint cannot be read, the address stays empty, and every such connection
    // shares the "" count.
    if (auto ep = socket.remote_endpoint(ec); !ec) address = ep.address().to_string();
    if (!take_address(address)) {
      socket.close(ec);
      continue;
    }
    // The completion handler runs whether the session returns or throws, so each taken connection
    // and address count is given back exactly once.
    ++connections_;
    asio::co_spawn(target, session(std::move(socket)), [this, address](std::exception_ptr e) {
      --connections_;
      release_address(address);
      base::log::failure("session failed", e, /*quiet_network=*/true);  // network errors: the client went away
    });
  }
}

bool Server::take_address(const std::string& address) {
  std::lock_guard lock(addresses_mu_);
  unsigned& n = per_address_[address];
  if (n >= limits_.max_connections_per_address) return false;
  ++n;
  return true;
}

void Server::release_address(const std::string& address) {
  std::lock_guard lock(addresses_mu_);
  auto it = per_address_.find(address);
  // An entry is erased when its count reaches zero, so the map holds only addresses with live
  // connections.
  if (it != per_address_.end() && --it->second == 0) per_address_.erase(it);
}

// Reserves bytes against the shared budget only if the total stays within kMaxBufferedBodyBytes.
// On failure, compare_exchange_weak reloads now and the check repeats. For example, with 120 MiB
// in use, a 16 MiB request gives 136 MiB, over 128, and is refused.
bool Server::reserve_body(size_t bytes) {
  size_t now = body_bytes_.load();
  do {
    if (now + bytes > kMaxBufferedBodyBytes) return false;
  } while (!body_bytes_.compare_exchange_weak(now, now + bytes));
  return true;
}

awaitable<void> Server::session(tcp::socket socket) {
  boost::system::error_code ec;
  socket.set_option(tcp::no_delay(true), ec);
  Peer peer;
  if (auto ep = socket.remote_endpoint(ec); !ec) peer.address = ep.address().to_string();
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  // A refusal is sent with CORS "*", closes the connection and gets a short write deadline. Its
  // write error lands in ec and is not checked, because the session ends right after.
  auto refuse = [&](const base::Response& r) -> awaitable<void> {
    base::Response res = r;
    res.set(http::field::access_control_allow_origin, "*");
    res.keep_alive(false);
    res.prepare_payload();
    stream.expires_after(kRefusalWriteSeconds);
    co_await http::async_write(stream, res, asio::redirect_error(use_awaitable, ec));
  };
  for (bool first = true;; first = false) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(limits_.max_body_bytes);
    parser.header_limit(static_cast<std::uint32_t>(limits_.max_header_bytes));
    // After the first request with nothing pipelined, the session waits up to keep_alive_seconds
    // for the first byte. Only then does the header's own kHeaderReadSeconds start.
    if (!first && buffer.size() == 0) {
      // Between requests a connection may stay idle this long; then its next header has the usual time.
      stream.expires_after(limits_.keep_alive_seconds);
      size_t n = co_await stream.async_read_some(buffer.prepare(kReadChunkBytes), asio::redirect_error(use_awaitable, ec));
      if (ec) break;
      buffer.commit(n);
    }
    stream.expires_after(kHeaderReadSeconds);
    co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
    if (ec == http::error::header_limit) {
      co_await refuse(base::error_response(base::error(base::Err::HeaderFieldsTooLarge)));
      break;
    }
    if (ec == http::error::body_limit) {  // the announced length is already too large
      co_await refuse(base::error_response(base::error(base::Err::PayloadTooLarge)));
      break;
    }
    if (ec) break;  // closed, timed out or malformed
    // The header decides whether a body is read at all: the key first, then the size and the budget.
    size_t reserved = 0;
    // A parser already done after the header means there is no body, so no screen and no
    // reservation happen.
    if (!parser.is_done()) {
      if (auto refusal = service_.screen(parser.get(), peer)) {
        co_await refuse(*refusal);
        break;
      }
      auto length = parser.content_length();
      if (length && *length > limits_.max_body_bytes) {
        co_await refuse(base::error_response(base::error(base::Err::PayloadTooLarge)));
        break;
      }
      // Without a Content-Length, as with a chunked body, the whole max_body_bytes is reserved
      // because the size is unknown until it is read.
      reserved = length ? static_cast<size_t>(*length) : limits_.max_body_bytes;
      if (!reserve_body(reserved)) {
        auto busy = base::error(base::Err::ServiceBusy);
        busy.headers.emplace_back("Retry-After", "1");
        co_await refuse(base::error_response(busy));
        break;
      }
      stream.expires_after(kBodyReadSeconds);
      co_await http::async_read(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
      // The reservation is released right after the read, whatever its outcome.
      release_body(reserved);
      if (ec == http::error::body_limit) {
        co_await refuse(base::error_response(base::error(base::Err::PayloadTooLarge)));
        break;
      }
      if (ec) break;
    }
    Request req = parser.release();
    // On upgrade, timeouts are cleared and the stream is handed over. The session ends here
    // without its own shutdown.
    if (beast::websocket::is_upgrade(req) && service_.upgradable(req)) {
      stream.expires_never();
      co_await service_.upgrade(std::move(stream), std::move(req), std::move(peer));
      co_return;
    }
    // No deadline applies while the service handles the request.
    stream.expires_never();
    ++active_requests_;
    Response res;
    // The catch keeps active_requests_ balanced when handle throws. The exception still ends the
    // session.
    try {
      res = co_await service_.handle(req, peer);
    } catch (...) {
      --active_requests_;
      throw;
    }
    --active_requests_;
    res.version(req.version());
    // The connection stays open only if both the request and the answer allow it.
    res.keep_alive(req.keep_alive() && res.keep_alive());
    res.prepare_payload();
    // For HEAD, the fields are copied after prepare_payload, so Content-Length describes the full
    // body. The split serializer then writes only the header.
    if (req.method() == http::verb::head) {
      // Content-Length stays that of the full body; no body is sent.
      http::response<http::empty_body> head{res.result(), res.version()};
      for (auto& f : res) head.set(f.name_string(), f.value());
      head.keep_alive(res.keep_alive());
      stream.expires_after(kHeaderWriteSeconds);
      http::response_serializer<http::empty_body> sr{head};
      sr.split(true);
      co_await http::async_write_header(stream, sr, asio::redirect_error(use_awaitable, ec));
    } else {
      stream.expires_after(kBodyWriteSeconds);
      co_await http::async_write(stream, res, asio::redirect_error(use_awaitable, ec));
    }
    if (ec || !res.keep_alive()) break;
  }
  // Only the send side is shut down. The socket itself closes when the stream is destroyed.
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
}

}  // namespace vx::web
