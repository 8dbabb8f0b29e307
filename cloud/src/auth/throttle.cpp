// The sign-in throttle's bookkeeping: admitted attempts are counted as failures at once (so parallel
// guesses cannot slip past the limits) and refunded when they turn out not to be failed guesses.
#include "auth/throttle.hpp"

#include <algorithm>
#include <boost/asio/ip/address.hpp>

namespace vx::auth {

// For example, with 5 free failures and 250 ms first: failure 6 gives 250, 7 gives 500, 8 gives
// 1000, and 14 gives 250<<8 = 64000, capped to 60000. Twenty or more doublings return the cap
// before any shift, so the shift never overflows.
int64_t SignInThrottle::delay_after(int failures) {
  if (failures <= kFreeFailures) return 0;
  int doublings = failures - kFreeFailures - 1;
  if (doublings >= 20) return kMaxDelayMs;
  return std::min(kFirstDelayMs << doublings, kMaxDelayMs);
}

// Text that does not parse is used as it is. An IPv4-mapped IPv6 address collapses to its IPv4
// form, so one client gets one key.
std::string SignInThrottle::address_key(const std::string& address) {
  boost::system::error_code ec;
  auto a = boost::asio::ip::make_address(address, ec);
  if (ec) return address;
  if (a.is_v6()) {
    auto v6 = a.to_v6();
    if (v6.is_v4_mapped()) return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_string();
    auto bytes = v6.to_bytes();
    // Zeroes the low 64 bits, so every address in the same /64 shares one key.
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return boost::asio::ip::address_v6(bytes).to_string() + "/64";
  }
  return a.to_string();
}

SignInThrottle::Attempt SignInThrottle::admit(const std::string& account, const std::string& address, int64_t now_ms) {
  std::lock_guard lock(mu_);
  // Pruning happens only once the tables exceed the limit, not on every attempt.
  if (accounts_.size() + pairs_.size() > kMaxEntries) prune(now_ms);
  Attempt a;
  a.account = account;
  // The 0x1f separator keeps the account and address parts of the pair key from running together.
  a.pair = account + '\x1f' + address_key(address);

  auto p = pairs_.find(a.pair);
  if (p != pairs_.end() && now_ms - p->second.last_ms > kWindowMs) {
    pairs_.erase(p);
    p = pairs_.end();
  }
  if (p != pairs_.end() && p->second.failures >= kPairMaxFailures) {
    a.kind = Kind::Locked;
    a.retry_after_ms = p->second.last_ms + kWindowMs - now_ms;
    return a;
  }
  Account& acc = accounts_[account];
  // Failures older than the window reset the account before it is checked.
  if (acc.failures > 0 && now_ms - acc.last_ms > kWindowMs) acc = Account{};
  // An attempt during the delay is refused as Wait and is not counted.
  if (now_ms < acc.not_before_ms) {
    a.kind = Kind::Wait;
    a.retry_after_ms = acc.not_before_ms - now_ms;
    return a;
  }
  // The old deadline is kept so that a refund can take back the delay this attempt adds.
  a.previous_not_before = acc.not_before_ms;
  ++acc.failures;
  acc.last_ms = now_ms;
  if (int64_t d = delay_after(acc.failures); d > 0) acc.not_before_ms = now_ms + d;
  Pair& pair = pairs_[a.pair];
  ++pair.failures;
  pair.last_ms = now_ms;
  return a;
}

void SignInThrottle::settle(const Attempt& a, Outcome outcome) {
  // Wait and Locked attempts were never counted, and Failed stays counted, so only admitted
  // attempts that did not fail are refunded.
  if (a.kind != Kind::Go || outcome == Outcome::Failed) return;
  std::lock_guard lock(mu_);
  if (auto it = accounts_.find(a.account); it != accounts_.end()) {
    it->second.failures = std::max(0, it->second.failures - 1);
    it->second.not_before_ms = std::min(it->second.not_before_ms, a.previous_not_before);
    if (it->second.failures == 0) accounts_.erase(it);
  }
  if (auto it = pairs_.find(a.pair); it != pairs_.end()) {
    // Success forgives the pair entirely. Void only removes this one count.
    if (outcome == Outcome::Succeeded || --it->second.failures <= 0) pairs_.erase(it);
  }
}

void SignInThrottle::prune(int64_t now_ms) {
  // An account is kept while its delay is still running, even after the window has passed.
  std::erase_if(accounts_, [&](auto& kv) { return now_ms - kv.second.last_ms > kWindowMs && now_ms >= kv.second.not_before_ms; });
  std::erase_if(pairs_, [&](auto& kv) { return now_ms - kv.second.last_ms > kWindowMs; });
  // Still full: forget the pairs with the fewest failures first, never a lock.
  if (pairs_.size() > kMaxEntries / 2)
    std::erase_if(pairs_, [](auto& kv) { return kv.second.failures < kPairMaxFailures / 2; });
  if (accounts_.size() > kMaxEntries / 2)
    std::erase_if(accounts_, [](auto& kv) { return kv.second.failures <= kFreeFailures; });
}

}  // namespace vx::auth
