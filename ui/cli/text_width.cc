#include "ui/cli/text_width.h"

#include <cstdint>

#include "text/utf8.h"

namespace gps {
namespace {

// The East Asian wide and fullwidth ranges that these texts can hold.
bool IsWide(uint32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// The character that starts `text` and how many bytes it takes; a byte that
// does not start a valid sequence counts as one narrow character.
uint32_t Decode(std::string_view text, std::size_t& size) {
  const Utf8Char next = DecodeUtf8(text);
  size = next.length == 0 ? 1 : next.length;
  return next.length == 0 ? 0 : next.code;
}

}  // namespace

std::size_t DisplayWidth(std::string_view utf8) {
  std::size_t width = 0;
  for (std::size_t at = 0, size = 0; at < utf8.size(); at += size)
    width += IsWide(Decode(utf8.substr(at), size)) ? 2 : 1;
  return width;
}

std::string FitWidth(std::string_view text, std::size_t width) {
  std::string out;
  std::size_t used = 0;
  for (std::size_t at = 0, size = 0; at < text.size(); at += size) {
    const std::size_t w = IsWide(Decode(text.substr(at), size)) ? 2 : 1;
    if (used + w > width) break;
    out.append(text.substr(at, size));
    used += w;
  }
  return out.append(width - used, ' ');
}

}  // namespace gps
