// The pure parts of sign-in hardening: the throttle's timing as a table of steps, the delay curve,
// address keys, the text an e-mail or password may hold, and the Host names the local page accepts.
#include <gtest/gtest.h>

#include "auth/local_page.hpp"
#include "auth/throttle.hpp"
#include "base/config.hpp"
#include "base/util.hpp"

using vx::auth::SignInThrottle;
using Kind = SignInThrottle::Kind;
using Outcome = SignInThrottle::Outcome;

TEST(SignInThrottle, DelayCurve) {
  struct Case {
    int failures;
    int64_t delay_ms;
  } cases[] = {{0, 0}, {5, 0}, {6, 250}, {7, 500}, {10, 4000}, {13, 32000}, {14, 60000}, {40, 60000}, {1000, 60000}};
  for (auto& c : cases) EXPECT_EQ(SignInThrottle::delay_after(c.failures), c.delay_ms) << c.failures;
}

TEST(SignInThrottle, AddressKeys) {
  EXPECT_EQ(SignInThrottle::address_key("127.0.0.2"), "127.0.0.2");
  EXPECT_EQ(SignInThrottle::address_key("::ffff:10.0.0.7"), "10.0.0.7");
  // One IPv6 subscriber holds a whole /64: its addresses are one address here.
  EXPECT_EQ(SignInThrottle::address_key("2001:db8:1:2:aaaa::1"), SignInThrottle::address_key("2001:db8:1:2:bbbb::9"));
  EXPECT_NE(SignInThrottle::address_key("2001:db8:1:2::1"), SignInThrottle::address_key("2001:db8:1:3::1"));
}

// One account; "A" is the guesser's address, "B" the owner's. Each step: at time t (ms), from an
// address, the verdict expected, then (for admitted attempts) how the attempt ends.
TEST(SignInThrottle, TimingTable) {
  struct Step {
    int64_t t;
    const char* from;
    Kind expect;
    Outcome outcome = Outcome::Failed;
  };
  const Step steps[] = {
      // five free guesses, no delay between them
      {0, "A", Kind::Go}, {1, "A", Kind::Go}, {2, "A", Kind::Go}, {3, "A", Kind::Go}, {4, "A", Kind::Go},
      // the sixth is admitted and delays the account 250 ms for everyone
      {5, "A", Kind::Go},
      {100, "A", Kind::Wait},
      {100, "B", Kind::Wait},
      {255, "A", Kind::Go},      // 7th: 500 ms
      {755, "A", Kind::Go},      // 8th: 1 s
      {1755, "A", Kind::Go},     // 9th: 2 s
      {3755, "A", Kind::Go},     // 10th: 4 s, and A is locked on this account
      {7755, "A", Kind::Locked},
      {60'000, "A", Kind::Locked},
      // the owner from elsewhere: delayed, never locked, and a success is not held against anyone
      {5000, "B", Kind::Wait},
      {7755, "B", Kind::Go, Outcome::Succeeded},
      {7756, "B", Kind::Go, Outcome::Succeeded},
      // a database failure is not a guess: refunded
      {7757, "B", Kind::Go, Outcome::Void},
      // the lock ends a window after A's last failure
      {3755 + SignInThrottle::kWindowMs + 1, "A", Kind::Go},
  };
  SignInThrottle th;
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    auto a = th.admit("user:kate", s.from, s.t);
    EXPECT_EQ(a.kind, s.expect) << "step " << i << " at " << s.t << " from " << s.from;
    if (a.kind != Kind::Go) {
      EXPECT_GT(a.retry_after_ms, 0) << "step " << i;
    }
    th.settle(a, s.outcome);
  }
}

TEST(SignInThrottle, ParallelGuessesAreCountedWhenAdmitted) {
  SignInThrottle th;
  std::vector<SignInThrottle::Attempt> open;
  int admitted = 0;
  for (int i = 0; i < 100; ++i) {  // a hundred guesses sent at once, none answered yet
    auto a = th.admit("user:kate", "A", 0);
    if (a.kind == Kind::Go) ++admitted, open.push_back(a);
  }
  EXPECT_EQ(admitted, SignInThrottle::kFreeFailures + 1);
  for (auto& a : open) th.settle(a, Outcome::Failed);
  // Other accounts are not affected.
  EXPECT_EQ(th.admit("user:other", "A", 1).kind, Kind::Go);
}

TEST(SignInText, ControlCharactersAndBrokenUtf8AreRefused) {
  struct Case {
    std::string text;
    bool plain;
  } cases[] = {
      {"kate-1@example.vn", true},
      {"\xe2\x84\xaa" "ate-1@example.vn", true},  // KELVIN SIGN: ordinary text, the database decides
      {"thu.h\xc3\xa0@tr\xc6\xb0\xe1\xbb\x9dng.vn", true},
      {std::string("kate-1@example.vn\0" "1", 19), false},
      {"kate\t@example.vn", false},
      {"kate\x7f@example.vn", false},
      {"kate\xc2\x85@example.vn", false},  // NEL, a C1 control
      {"kate\xff@example.vn", false},
      {"kate\xc0\xae@example.vn", false},  // overlong
      {"kate\xed\xa0\x80@example.vn", false},  // a surrogate
      {"kate\xe2\x84", false},  // cut short
  };
  for (auto& c : cases) EXPECT_EQ(vx::base::is_plain_text(c.text), c.plain) << c.text;
}

TEST(LocalPage, HostMustNameThisService) {
  vx::base::Config cfg;
  cfg.listen_host = "127.0.0.1";
  cfg.listen_port = 54321;
  cfg.public_url = "http://127.0.0.1:54321";
  struct Case {
    const char* host;
    bool allowed;
  } cases[] = {
      {"127.0.0.1:54321", true},
      {"localhost:54321", true},
      {"LOCALHOST:54321", true},
      {"[::1]:54321", true},
      {"evil.example:54321", false},      // DNS rebinding
      {"localhost:8080", false},          // someone's forwarded port
      {"127.0.0.1", false},               // no port: port 80, not ours
      {"127.0.0.1:54321.evil", false},
      {"localhost.evil.example:54321", false},
      {"::1:54321", false},
      {"", false},
  };
  for (auto& c : cases) EXPECT_EQ(vx::auth::local_host_allowed(c.host, cfg), c.allowed) << c.host;

  // Explicitly enabled on a LAN address: that address with the port, and the configured public name.
  cfg.listen_host = "192.168.1.20";
  cfg.public_url = "http://voxamel.school:54321";
  EXPECT_TRUE(vx::auth::local_host_allowed("192.168.1.20:54321", cfg));
  EXPECT_TRUE(vx::auth::local_host_allowed("voxamel.school:54321", cfg));
  EXPECT_FALSE(vx::auth::local_host_allowed("voxamel.school:80", cfg));
  EXPECT_FALSE(vx::auth::local_host_allowed("192.168.1.21:54321", cfg));
}
