// URL handling: query strings, which addresses count as absolute http(s) ones, loopback hosts.
#include <gtest/gtest.h>

#include "base/url.hpp"

using namespace vx::base;

// The query holds a percent-encoded UTF-8 value with "+" standing for a space, a key with no "=",
// and an escaped "+" and "%". The test expects four pairs, in order, each decoded.
TEST(Url, DecodesQueryStrings) {
  auto q = parse_query("name=eq.Ng%C3%B4n%20ng%E1%BB%AF+v%C4%83n&limit=1&empty&x=a%2Bb%25");
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ(q[0].second, "eq.Ngôn ngữ văn");
  EXPECT_EQ(q[2].first, "empty");
  EXPECT_EQ(q[3].second, "a+b%");
  EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");  // malformed escapes stay as they are
}

// Only absolute http and https addresses with a host parse. The origin comes out with scheme and
// host in lower case, and the fragment is split off from the query.
TEST(Url, ParsesOnlyPlainHttpAddresses) {
  auto u = parse_url("http://127.0.0.1:54321/app/?x=1#frag");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->origin(), "http://127.0.0.1:54321");
  EXPECT_EQ(u->path, "/app/");
  EXPECT_EQ(u->query, "x=1");
  EXPECT_EQ(parse_url("HTTPS://Example.COM")->origin(), "https://example.com");
  // These are refused: a script scheme, a user part, a space in the host, no scheme, a port above
  // 65535, and a backslash before "@".
  for (const char* bad : {"javascript:alert(1)", "http://user@evil.example/", "http://a b/", "//evil.example/",
                          "http://host:99999/", "https://evil.example\\@good.example/"})
    EXPECT_FALSE(parse_url(bad)) << bad;
}

// Any 127.x.x.x address, "localhost" in any case, and ::1 (bracketed or IPv4-mapped) count as
// loopback. Names that only begin like a loopback address do not.
TEST(Url, LoopbackHostsAreThisMachineOnly) {
  for (const char* host : {"127.0.0.1", "127.1.2.3", "localhost", "LOCALHOST", "::1", "[::1]", "::ffff:127.0.0.1"})
    EXPECT_TRUE(is_loopback_host(host)) << host;
  for (const char* host : {"", "0.0.0.0", "10.0.0.1", "localhost.evil.example", "127.0.0.1.evil.example", "::ffff:10.0.0.1",
                           "128.0.0.1", "::"})
    EXPECT_FALSE(is_loopback_host(host)) << host;
  EXPECT_TRUE(is_loopback_host(parse_url("http://[::1]:54321/")->host));
}
