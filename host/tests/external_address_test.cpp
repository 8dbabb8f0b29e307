// The address rule of "plugin:shell|open": the pattern, then the strict parse.
#include <gtest/gtest.h>

#include <string>

#include "external_address.h"

using voxamel::ExternalAddress;

namespace {

struct Case {
  std::string address;
  bool pattern;  // matches ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+
  bool opens;    // passes the strict parse as well
};

TEST(ExternalAddress, PatternThenStrictParse) {
  const Case cases[] = {
      {"https://voxamel.vn", true, true},
      {"https://voxamel.vn/hoc-tap?lop=10&mon=toan#de-1", true, true},
      {"http://127.0.0.1:8080/x", true, true},
      {"https://vi.wikipedia.org/wiki/Vi%E1%BB%87t_Nam", true, true},
      {"https://vi.wikipedia.org/wiki/Việt_Nam", true, true},
      {"mailto:hotro@voxamel.vn", true, true},
      {"mailto:hotro@voxamel.vn?subject=Ch%C3%A0o", true, true},
      {"tel:0901234567", true, true},
      {"tel:12", true, true},
      // the pattern wants a word character and then at least one more character
      {"tel:1", false, false},
      {"https://", false, false},
      {"https://a", false, false},
      {"http://", false, false},
      {"mailto:", false, false},
      {"tel:+84901234567", false, false},
      {"https:///etc/passwd", false, false},
      {"https://.evil", false, false},
      {"", false, false},
      {"javascript:alert(1)", false, false},
      {"javascript://voxamel.vn/%0aalert(1)", false, false},
      {"file:///etc/passwd", false, false},
      {"ftp://example.com/file", false, false},
      {"data:text/html,hi", false, false},
      {"voxamel://app/index.html", false, false},
      {"HTTPS://VOXAMEL.VN", false, false},
      {" https://voxamel.vn", false, false},
      // line terminators right after the first word character end the pattern's ".+"
      {"https://a\nb", false, false},
      {"https://a\rb", false, false},
      {"https://a\xE2\x80\xA8" "b", false, false},
      // matching the pattern is not enough: whitespace, controls and malformed addresses are refused
      {"https://voxamel.vn/a b", true, false},
      {"https://voxamel.vn/a\tb", true, false},
      {"https://voxamel.vn/\n", true, false},
      {"https://voxamel.vn/a\x7f", true, false},
      {"https://voxamel.vn/a\xC2\x85", true, false},           // NEL (C1 control)
      {"https://voxamel.vn/a\xC2\xA0" "b", true, false},       // no-break space
      {"https://voxamel.vn/a\xE2\x80\x8B" "b", true, false},   // zero-width space
      {"https://voxamel.vn/a\xE2\x80\xAE" "b", true, false},   // right-to-left override
      {"https://voxamel.vn/\xFF", true, false},                // not UTF-8
      {std::string("https://voxamel.vn/a\0b", 21), true, false},
      {"https://voxamel.vn:99999/", true, false},
      {"https://voxamel.vn/%zz", true, false},
      {"http://[::1]/", false, false},
      {"https://ab[cd/", true, false},
      {"tel:09 01", true, false},
      {"mailto:a@b c", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("address: " + c.address);
    EXPECT_EQ(ExternalAddress::matchesPattern(c.address), c.pattern);
    const ExternalAddress::Checked checked = ExternalAddress::check(c.address);
    EXPECT_EQ(checked.ok, c.opens) << checked.error;
    if (checked.ok) {
      EXPECT_EQ(checked.address, c.address);  // handed on unchanged, as one argument
    } else {
      EXPECT_FALSE(checked.error.empty());
    }
  }
}

}  // namespace
