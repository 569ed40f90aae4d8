#include "text/shown_text.h"

#include <cstdint>
#include <cstdio>

#include "text/utf8.h"

namespace gps {
namespace {

void AppendHex(std::string& out, const char* prefix, uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%s%0*X", prefix, digits, value);
  out += text;
}

// Characters that are harmless as bytes but change how a terminal or a
// text layout treats what follows.
bool Reorders(uint32_t c) {
  return (c >= 0x80 && c <= 0x9F) ||      // C1 controls (0x9B starts a sequence)
         (c >= 0x202A && c <= 0x202E) ||  // bidirectional embeddings, overrides
         (c >= 0x2066 && c <= 0x2069);    // bidirectional isolates
}

}  // namespace

std::string ShownText(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  while (!raw.empty()) {
    const Utf8Char next = DecodeUtf8(raw);
    const uint32_t c = next.code;
    const std::size_t length = next.length;
    if (length == 0) {
      AppendHex(out, "\\x", static_cast<uint8_t>(raw[0]), 2);
      raw.remove_prefix(1);
      continue;
    }
    if (c < 0x20 || c == 0x7F) {
      switch (c) {
        case 0x1B: out += "\\e"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: AppendHex(out, "\\x", c, 2);
      }
    } else if (Reorders(c)) {
      AppendHex(out, "\\u", c, 4);
    } else {
      out.append(raw.substr(0, length));
    }
    raw.remove_prefix(length);
  }
  return out;
}

}  // namespace gps
