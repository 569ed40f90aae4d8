// The platform's part of the image search's folders (ImageFolders() in
// image_search.h puts them in order): image_folders_posix.cc and
// image_folders_win32.cc.
#pragma once

#include <filesystem>

namespace gps {

// The folder of the running program; empty when the system cannot say.
std::filesystem::path ProgramFolder();
// The user's Downloads folder as the desktop names it; empty when there is
// none.
std::filesystem::path DownloadsFolder();

}  // namespace gps
