// A small outgoing HTTP(S) client for the OpenID Connect back channel (discovery, keys, code
// exchange). Certificates are verified against the system store, with the host name checked.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "base/asio.hpp"

namespace vx::web {

struct FetchResult {
  unsigned status = 0;
  std::string body;
};

/** Throws std::runtime_error on network, TLS or size failures (1 MiB answer limit, 10 s time limit). */
awaitable<FetchResult> fetch(std::string method, std::string url, std::string body = {},
                             std::vector<std::pair<std::string, std::string>> headers = {});

}  // namespace vx::web
