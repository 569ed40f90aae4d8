#include "ui/common/line_fit.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "text/utf8.h"

namespace gps {
namespace {

// A font in which every character is one unit wide, "…" too.
FitsLine Within(std::size_t width) {
  return [width](const std::string& text) {
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++characters) {
      const std::size_t length = DecodeUtf8(std::string_view(text).substr(at)).length;
      at += length == 0 ? 1 : length;
    }
    return characters <= width;
  };
}

TEST(LineFit, ShortensThePartTheModelNamesThenTheEnd) {
  struct Case {
    std::string text, keep;
    std::size_t width;
    std::string shown;
  } cases[] = {
      // Fits: as it is.
      {"檔案: code_data.bin 12 KB", "code_data.bin", 23, "檔案: code_data.bin 12 KB"},
      // The name loses its middle; the size after it stays.
      {"檔案: code_data.bin 12 KB", "code_data.bin", 17, "檔案: cod…bin 12 KB"},
      // The missing file's name stays whole; the folders lose their middle.
      {"找不到 code_data.bin，找過：C:/a、C:/Program Files/GPS", "C:/a、C:/Program Files/GPS", 36,
       "找不到 code_data.bin，找過：C:/a、C:…les/GPS"},
      // Fewer than four characters of the part would be left: the end goes.
      {"檔案: code_data.bin 12 KB", "code_data.bin", 13, "檔案: code_dat…"},
      // No part named, or the part not in the line: the end goes.
      {"資料庫寫入失敗，請再試一次", "", 8, "資料庫寫入失敗…"},
      {"資料庫寫入失敗，請再試一次", "other", 8, "資料庫寫入失敗…"},
      // Nothing but the ellipsis fits.
      {"abc", "", 1, "…"},
      {"abc", "", 0, "…"},
      {"", "", 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FittedLine(c.text, c.keep, Within(c.width)), c.shown) << c.text << " in " << c.width;
  }
}

TEST(LineFit, NeverSplitsACharacter) {
  // Three-byte characters, and a stray byte that counts as one of its own.
  const std::string text = "檔案: 資料庫\xff映像檔.bin";
  for (std::size_t width = 0; width < 20; ++width) {
    const std::string shown = FittedLine(text, "資料庫\xff映像檔.bin", Within(width));
    EXPECT_TRUE(Within(width)(shown) || shown == "…") << width;
    for (std::size_t at = 0; at < shown.size();) {
      const Utf8Char c = DecodeUtf8(std::string_view(shown).substr(at));
      if (c.length == 0) {
        EXPECT_EQ(static_cast<unsigned char>(shown[at]), 0xffu) << width;
        ++at;
      } else {
        at += c.length;
      }
    }
  }
}

}  // namespace
}  // namespace gps
