// The one UTF-8 decoder of the program. Text from outside may hold any
// bytes; everything that shows it, writes it to JSON or measures it decodes
// it here, so that one byte sequence is one character (or not) everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace gps {

// The character at the start of `text`: its code point and how many bytes it
// takes. `length` is 0 when the bytes there are not valid UTF-8 (a stray
// continuation byte, an overlong form, a surrogate, a code point past
// U+10FFFF, a sequence cut short) and when `text` is empty; a caller then
// treats the first byte alone as one invalid unit and goes on after it.
struct Utf8Char {
  uint32_t code = 0;
  std::size_t length = 0;
};
Utf8Char DecodeUtf8(std::string_view text);

}  // namespace gps
