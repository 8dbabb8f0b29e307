// The one place that pulls in Boost.Asio and Boost.Beast, with the names the service uses for them.
#pragma once
#include <utility>  // Boost 1.74's awaitable uses std::exchange without including <utility>.

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::awaitable;
using asio::use_awaitable;
using tcp = asio::ip::tcp;
