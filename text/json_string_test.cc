#include "text/json_string.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/json_object.h"

namespace gps {
namespace {

using test::JsonObjectReader;

// Each string goes into a line that a strict reader takes, and comes back as
// it was where it was valid UTF-8; what was not comes back as U+FFFD.
TEST(JsonString, AnyBytesMakeAValidJsonString) {
  struct Case {
    const char* name;
    std::string raw;
    std::string escaped;  // JsonString's output
    std::string read;     // what a reader makes of it
  };
  const Case cases[] = {
      {"plain", "SN-0001", R"("SN-0001")", "SN-0001"},
      {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")", R"(a"b\c)"},
      {"terminal controls", "\x1b]0;x\x07\n\r\t", R"("\u001b]0;x\u0007\u000a\u000d\u0009")",
       "\x1b]0;x\x07\n\r\t"},
      {"DEL", "a\x7f", R"("a\u007f")", "a\x7f"},
      {"Chinese", "更新成功!", "\"更新成功!\"", "更新成功!"},
      {"four bytes", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\"", "\xF0\x9F\x98\x80"},
      {"a stray byte", "caf\xE9", R"("caf\ufffd")", "caf\xEF\xBF\xBD"},
      {"cut short", "\xE6\xB2", R"("\ufffd\ufffd")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong slash", "\xC0\xAF", R"("\ufffd\ufffd")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", "\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"NUL", std::string("a\0b", 3), R"("a\u0000b")", std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JsonString(c.raw), c.escaped);
    const auto parsed = JsonObjectReader::Parse("{\"k\":" + JsonString(c.raw) + "}");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->at("k"), c.read);
  }
}

}  // namespace
}  // namespace gps
