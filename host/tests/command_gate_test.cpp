// Who may call the host command: window "main", documents of the host's own origin only.
#include <gtest/gtest.h>

#include <stdexcept>

#include "app_context.h"
#include "command_gate.h"

using namespace voxamel;

namespace {

// Each case pairs a URI with whether it is the host origin and the exact origin string expected;
// about: URIs, the empty string and unparsable text must give an empty origin.
TEST(OriginRule, HostOriginOnly) {
  struct Case {
    const char* uri;
    bool host;
    const char* origin;
  };
  const Case cases[] = {
      {"voxamel://app/index.html", true, "voxamel://app"},
      {"voxamel://app/Voxamel.html?invite=abc#x", true, "voxamel://app"},
      {"VOXAMEL://app/index.html", true, "voxamel://app"},
      {"voxamel://app.evil/index.html", false, "voxamel://app.evil"},
      {"voxamel://evil/index.html", false, "voxamel://evil"},
      {"voxamel://app:8080/index.html", false, "voxamel://app:8080"},
      {"voxamel://user@app/index.html", false, "voxamel://app"},
      {"https://app.voxamel.vn/index.html", false, "https://app.voxamel.vn"},
      {"http://127.0.0.1:4173/", false, "http://127.0.0.1:4173"},
      {"about:blank", false, ""},
      {"about:srcdoc", false, ""},
      {"", false, ""},
      {"not a uri", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(OriginRule::isHostOrigin(c.uri), c.host);
    EXPECT_EQ(OriginRule::originOf(c.uri), c.origin);
  }
}

// Builds a call from window "main" for the shell open command with an https address that the gate
// accepts, so each test changes just one field from a passing call.
HostCall call(const char* sender, const char* view, const char* path = "https://voxamel.vn/tro-giup") {
  HostCall c;
  c.window = "main";
  c.senderUri = sender;
  c.viewUri = view;
  c.command = "plugin:shell|open";
  c.path = path;
  return c;
}

TEST(CommandGate, AllowsOnlyHostPagesInMain) {
  const char* home = "voxamel://app/index.html";
  const Verdict ok = CommandGate::decide(call(home, home));
  ASSERT_TRUE(ok.allowed) << ok.error;
  // An allowed verdict hands the address on exactly as it was sent.
  EXPECT_EQ(ok.address, "https://voxamel.vn/tro-giup");

  // hosted address, other origins, frames of another origin, another window
  const Verdict hosted = CommandGate::decide(call("https://app.voxamel.vn/", "https://app.voxamel.vn/"));
  EXPECT_FALSE(hosted.allowed);
  // The refusal reason has to name the origin that was refused.
  EXPECT_NE(hosted.error.find("https://app.voxamel.vn"), std::string::npos) << hosted.error;
  // Both the sender frame and the viewed page must be of the host origin; either one alone is not
  // enough.
  EXPECT_FALSE(CommandGate::decide(call("http://127.0.0.1:9/", home)).allowed);  // foreign frame in our page
  EXPECT_FALSE(CommandGate::decide(call(home, "http://127.0.0.1:9/")).allowed);  // our page framed by a foreign one
  // about:srcdoc has an empty origin, so it is refused even inside a host page.
  EXPECT_FALSE(CommandGate::decide(call("about:srcdoc", home)).allowed);
  HostCall other = call(home, home);
  other.window = "settings";
  // The same host page in any window other than "main" is refused.
  EXPECT_FALSE(CommandGate::decide(other).allowed);
}

TEST(CommandGate, RefusesOtherCommandsAndBadArguments) {
  const char* home = "voxamel://app/index.html";
  HostCall unknown = call(home, home);
  unknown.command = "plugin:shell|execute";
  EXPECT_FALSE(CommandGate::decide(unknown).allowed);

  HostCall noPath = call(home, home);
  // A missing path is refused, not treated as an empty address.
  noPath.path.reset();
  EXPECT_FALSE(CommandGate::decide(noPath).allowed);

  // Each bad address must be refused with a non-empty reason: a scheme with no host, a script URI,
  // a file URI and an address with a space.
  for (const char* bad : {"https://", "javascript:alert(1)", "file:///etc/passwd", "https://x.vn/a b"}) {
    SCOPED_TRACE(bad);
    const Verdict v = CommandGate::decide(call(home, home, bad));
    EXPECT_FALSE(v.allowed);
    EXPECT_FALSE(v.error.empty());
  }
}

TEST(CommandLine, UrlOptionAndContentAddress) {
  auto parsed = CommandLine::parse({"--url", "http://127.0.0.1:4173/"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  // choose prefers the --url value, then the build's address setting, and falls back to the
  // embedded index page when that setting is empty.
  EXPECT_EQ(ContentAddress::choose(parsed.options.url, "https://app.voxamel.vn"), "http://127.0.0.1:4173/");
  EXPECT_EQ(ContentAddress::choose(std::nullopt, "https://app.voxamel.vn"), "https://app.voxamel.vn");
  EXPECT_EQ(ContentAddress::choose(std::nullopt, ""), "voxamel://app/index.html");

  EXPECT_TRUE(CommandLine::parse({"--url=voxamel://app/Voxamel.html"}).ok);
  EXPECT_FALSE(CommandLine::parse({"--url"}).ok);
  // --url takes only addresses the program may load: a file URI and the own scheme with another
  // host are refused.
  EXPECT_FALSE(CommandLine::parse({"--url", "file:///etc/passwd"}).ok);
  EXPECT_FALSE(CommandLine::parse({"--url", "voxamel://other/index.html"}).ok);
  EXPECT_FALSE(CommandLine::parse({"--frobnicate"}).ok);

  // A build whose address setting is unusable does not start.
  EXPECT_THROW(AppContext::build({}, "ftp://files.voxamel.vn/", EmbeddedSite::builtInEntries()), std::runtime_error);
  EXPECT_EQ(AppContext::build({}, "", EmbeddedSite::builtInEntries())->contentAddress(), "voxamel://app/index.html");
}

}  // namespace
