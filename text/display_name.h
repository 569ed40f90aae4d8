// A file's name as the user sees it.
#pragma once

#include <filesystem>
#include <string>

namespace gps {

// The file's name (its last part), in UTF-8 on every platform, with control
// characters and invalid UTF-8 written out (ShownText): fit for a terminal,
// a log line or a box. The file is opened by its path, never by this.
std::string DisplayName(const std::filesystem::path& file);

}  // namespace gps
