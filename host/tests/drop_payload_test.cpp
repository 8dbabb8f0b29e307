// What the page receives for dropped files: names survive any characters, contents survive any bytes.
#include <gtest/gtest.h>

#include "drop_payload.h"

using voxamel::DropPayload;
using voxamel::DroppedFile;

namespace {

TEST(DropPayload, EscapesNamesAndEncodesContents) {
  EXPECT_EQ(DropPayload::jsonString("Đề \"thi\" 1\\2\n\t\x01.docx"), "\"Đề \\\"thi\\\" 1\\\\2\\n\\t\\u0001.docx\"");

  DroppedFile f;
  f.name = "ghi chú.txt";
  f.type = "text/plain";
  f.modifiedMs = 1700000000000;
  f.bytes = std::string("\x00\xff" "a", 3);
  EXPECT_EQ(DropPayload::json({f}, 960, 400.5),
            "{\"x\":960.0,\"y\":400.5,\"files\":[{\"name\":\"ghi chú.txt\",\"type\":\"text/plain\","
            "\"modified\":1700000000000,\"data\":\"AP9h\"}]}");
  EXPECT_EQ(DropPayload::json({}, 1, 2), "{\"x\":1.0,\"y\":2.0,\"files\":[]}");
}

}  // namespace
