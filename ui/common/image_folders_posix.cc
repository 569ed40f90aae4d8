// The image search's folders on Linux: the program's (from /proc/self/exe)
// and the user's download folder, as the desktop names it in user-dirs.dirs
// (XDG_DOWNLOAD_DIR), else ~/Downloads.
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#include "ui/common/image_folders.h"

namespace gps {
namespace {

namespace fs = std::filesystem;

}  // namespace

fs::path ProgramFolder() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : program.parent_path();
}

// XDG_DOWNLOAD_DIR="$HOME/Downloads" or an absolute path, as xdg-user-dirs
// writes it; "$HOME/" alone means no such folder.
fs::path DownloadsFolder() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return {};
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const fs::path dirs = (config && *config == '/' ? fs::path(config) : fs::path(home) / ".config") /
                        "user-dirs.dirs";
  std::ifstream in(dirs);
  const std::string key = "XDG_DOWNLOAD_DIR=\"";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    if (value.rfind("$HOME", 0) == 0) value = std::string(home) + value.substr(5);
    if (value.empty() || value.front() != '/') return {};
    if (fs::path(value).lexically_normal() == fs::path(home).lexically_normal() / "")
      return {};
    return value;
  }
  return fs::path(home) / "Downloads";
}

}  // namespace gps
