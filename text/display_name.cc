/*
 * Gives a path's last part as UTF-8 text to show, passed through ShownText.
 */
#include "text/display_name.h"

#include "text/shown_text.h"

namespace gps {

std::string DisplayName(const std::filesystem::path& file) {
  // u8string yields UTF-8 whatever the platform's native path encoding.
  const std::u8string name = file.filename().u8string();
  return ShownText(std::string(name.begin(), name.end()));
}

}  // namespace gps
