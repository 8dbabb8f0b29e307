// A small outgoing HTTP(S) client for the OpenID Connect back channel (discovery, keys, code
// exchange). Certificates are verified against the system store, with the host name checked.
#pragma once
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "base/asio.hpp"

namespace vx::web {

struct FetchResult {
  unsigned status = 0;
  std::string body;
};

inline constexpr size_t kMaxAnswerBytes = 1u << 20;
inline constexpr std::chrono::seconds kFetchStepSeconds{10};  // for connecting, and for the exchange

/** Throws std::runtime_error on network, TLS or size failures (kMaxAnswerBytes, kFetchStepSeconds). */
awaitable<FetchResult> fetch(std::string method, std::string url, std::string body = {},
                             std::vector<std::pair<std::string, std::string>> headers = {});

}  // namespace vx::web
