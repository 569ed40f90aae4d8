/*
 * Walks the text one decoded UTF-8 unit at a time, escaping each into a quoted JSON string, so
 * invalid bytes become one U+FFFD apiece.
 */
#include "text/json_string.h"

#include <cstdio>

#include "text/utf8.h"

namespace gps {

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const char c = text.front();
    const Utf8Char next = DecodeUtf8(text);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (next.length == 0) {
      out += "\\ufffd";
    } else if (next.code < 0x20 || next.code == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(next.code));
      out += escaped;
    } else {
      out.append(text.substr(0, next.length));
    }
    // An invalid unit has length 0, so one byte is skipped to keep going; "\xE6\xB2" gives two
    // U+FFFD.
    text.remove_prefix(next.length == 0 ? 1 : next.length);
  }
  return out + "\"";
}

}  // namespace gps
