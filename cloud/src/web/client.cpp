// The outgoing HTTP(S) client: resolve, connect, TLS with host name checks, one exchange.
#include "web/client.hpp"

#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>

#include <stdexcept>

#include "base/url.hpp"

namespace vx::web {
namespace {

// The process shares one client TLS context, built on first use. It trusts the system's default
// certificate paths and requires the peer to be verified.
asio::ssl::context& tls_context() {
  static asio::ssl::context ctx = [] {
    asio::ssl::context c(asio::ssl::context::tls_client);
    c.set_default_verify_paths();
    c.set_verify_mode(asio::ssl::verify_peer);
    return c;
  }();
  return ctx;
}

// Writes the request and reads one answer whose body may be at most kMaxAnswerBytes; a larger body
// makes the read throw. Only the status and the body are kept, not the answer's headers.
template <class Stream>
awaitable<FetchResult> exchange(Stream& stream, http::request<http::string_body>& req) {
  co_await http::async_write(stream, req, use_awaitable);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(kMaxAnswerBytes);
  co_await http::async_read(stream, buffer, parser, use_awaitable);
  FetchResult out;
  out.status = parser.get().result_int();
  out.body = std::move(parser.get().body());
  co_return out;
}

}  // namespace

awaitable<FetchResult> fetch(std::string method, std::string url, std::string body,
                             std::vector<std::pair<std::string, std::string>> headers) {
  auto u = base::parse_url(url);
  if (!u) throw std::runtime_error("bad address");
  auto ex = co_await asio::this_coro::executor;
  tcp::resolver resolver(ex);
  auto endpoints = co_await resolver.async_resolve(u->host, std::to_string(u->port), use_awaitable);

  http::request<http::string_body> req{http::string_to_verb(method), u->path + (u->query.empty() ? "" : "?" + u->query), 11};
  // The Host header carries a port only when it differs from the scheme's default. For example,
  // https on 8443 sends "host:8443".
  bool default_port = (u->scheme == "https" && u->port == 443) || (u->scheme == "http" && u->port == 80);
  req.set(http::field::host, default_port ? u->host : u->host + ":" + std::to_string(u->port));
  req.set(http::field::user_agent, "voxamel-cloud");
  req.set(http::field::accept, "application/json");
  // Caller headers are set after the defaults, so they can replace User-Agent or Accept.
  for (auto& [k, v] : headers) req.set(k, v);
  // A POST always gets a Content-Length, even when its body is empty. Other methods get one only
  // when they have a body.
  if (!body.empty() || method == "POST") {
    req.body() = std::move(body);
    req.prepare_payload();
  }

  if (u->scheme == "https") {
    beast::ssl_stream<beast::tcp_stream> stream(ex, tls_context());
    // Sends the host name for SNI. The verify callback then checks that the certificate matches
    // that name.
    if (!SSL_set_tlsext_host_name(stream.native_handle(), u->host.c_str())) throw std::runtime_error("TLS setup failed");
    stream.set_verify_callback(asio::ssl::host_name_verification(u->host));
    // One deadline is set before connecting and is not renewed before the handshake or the
    // exchange.
    beast::get_lowest_layer(stream).expires_after(kFetchStepSeconds);
    co_await beast::get_lowest_layer(stream).async_connect(endpoints, use_awaitable);
    co_await stream.async_handshake(asio::ssl::stream_base::client, use_awaitable);
    auto out = co_await exchange(stream, req);
    boost::system::error_code ec;
    // The shutdown error is ignored, so a peer that has already closed does not turn a received
    // answer into a failure.
    beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_both, ec);
    co_return out;
  }
  beast::tcp_stream stream(ex);
  stream.expires_after(kFetchStepSeconds);
  co_await stream.async_connect(endpoints, use_awaitable);
  auto out = co_await exchange(stream, req);
  boost::system::error_code ec;
  stream.socket().shutdown(tcp::socket::shutdown_both, ec);
  co_return out;
}

}  // namespace vx::web
