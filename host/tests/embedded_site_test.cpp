// The site compiled into the program, and how it answers.
#include <gtest/gtest.h>

#include <stdexcept>

#include "app_context.h"
#include "embedded_site.h"

using namespace voxamel;

namespace {

TEST(EmbeddedSite, ServesTheBuiltInTable) {
  // Built from the same table that the program itself uses.
  const EmbeddedSite site(EmbeddedSite::builtInEntries());

  // one stored blob behind both page names
  const EmbeddedSite::Entry* index = site.find("/index.html");
  const EmbeddedSite::Entry* named = site.find("/Voxamel.html");
  ASSERT_TRUE(index && named);
  // Both names must share one stored blob, so the data pointers are compared, not the bytes.
  EXPECT_EQ(index->blob.data, named->blob.data);

  const auto a = site.respond("/index.html");
  const auto b = site.respond("/Voxamel.html");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.contentType, "text/html; charset=utf-8");
  EXPECT_EQ(a.body, b.body);
  // rfind(prefix, 0) == 0 is a starts-with test: the decompressed page has to begin with the
  // doctype.
  EXPECT_EQ(a.body.rfind("<!doctype html>", 0), 0u) << a.body.substr(0, 40);
  EXPECT_NE(a.body.find("<html lang=\"vi\">"), std::string::npos);

  // the headers file, served as text and applied to every path in its order
  const auto h = site.respond("/_headers");
  EXPECT_EQ(h.status, 200);
  EXPECT_EQ(h.contentType, "text/plain; charset=utf-8");
  EXPECT_EQ(h.body.rfind("/*\n  X-Frame-Options: DENY\n", 0), 0u);
  const std::vector<std::string> names = {"X-Frame-Options", "X-Content-Type-Options", "Strict-Transport-Security",
                                          "Referrer-Policy", "Permissions-Policy", "Cross-Origin-Opener-Policy",
                                          "Content-Security-Policy"};
  // A page gets exactly seven headers, in the order in which the headers file lists them.
  ASSERT_EQ(a.headers.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(a.headers[i].first, names[i]);
  EXPECT_EQ(a.headers[0].second, "DENY");
  EXPECT_NE(a.headers[6].second.find("frame-ancestors 'none'"), std::string::npos);

  // Lookup is exact and case-sensitive. The root, a near name, upper case, an unlisted file, a
  // dot-dot path and the empty path all get a plain-text 404.
  for (const char* missing : {"/", "/index.htm", "/INDEX.HTML", "/app.js", "/../index.html", ""}) {
    SCOPED_TRACE(missing);
    const auto r = site.respond(missing);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.contentType, "text/plain; charset=utf-8");
  }
}

TEST(EmbeddedSite, RefusesDamagedData) {
  const unsigned char junk[] = {0x1b, 0x03, 0x00, 0xff, 0xff, 0x00};
  // Damaged compressed input makes brotliDecompress throw runtime_error.
  EXPECT_THROW(brotliDecompress({junk, sizeof junk}), std::runtime_error);
  // a table without its headers file cannot start the program
  EXPECT_THROW(AppContext::build({}, "", {{"/index.html", {junk, sizeof junk}}}), std::runtime_error);
}

TEST(HostingHeaders, PatternsAndOrder) {
  // A comment line, a blank line, and both space and tab indentation are accepted; the three path
  // lines make three rules.
  const HostingHeaders h = HostingHeaders::parse(
      "# site rules\n/*\n  X-Frame-Options: DENY\n  Content-Security-Policy: default-src 'self'; img-src data:\n"
      "\n/docs/*\n\tCache-Control: max-age=60\n/index.html\n  X-Extra: yes\n");
  EXPECT_EQ(h.ruleCount(), 3u);
  const HeaderList docs = h.forPath("/docs/a.html");
  ASSERT_EQ(docs.size(), 3u);
  EXPECT_EQ(docs[1], (std::pair<std::string, std::string>{"Content-Security-Policy", "default-src 'self'; img-src data:"}));
  EXPECT_EQ(docs[2].first, "Cache-Control");
  EXPECT_EQ(h.forPath("/index.html").back().first, "X-Extra");
  EXPECT_EQ(h.forPath("/index.html.bak").size(), 2u);
  // A header line before any path line and a header line without a colon both throw.
  EXPECT_THROW(HostingHeaders::parse("  X-Orphan: 1\n"), std::runtime_error);
  EXPECT_THROW(HostingHeaders::parse("/*\n  no colon here\n"), std::runtime_error);
}

}  // namespace
