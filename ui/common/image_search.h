// Where the programs look for code_data.bin when the user names no file.
// The guide says to put it beside the program, but a shortcut or a launcher
// may start the program in another folder, and a browser saves the file in
// the Downloads folder while the zip is unpacked into a folder of its own.
// Update.exe, gps-update and gps-update-cli all look the same way, so that
// the support command finds the file the dialog found.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ui/common/image_file.h"

namespace gps {

struct ImageSearch {
  // `name` in the first folder that holds it or a numbered copy of it (as
  // `name` alone in the current folder, where a relative path serves);
  // `name` alone when no folder has either.
  std::filesystem::path file;
  // The folder `file` was found in; empty when none had it.
  std::filesystem::path folder;
  // Each folder looked in, once, in the order looked.
  std::vector<std::filesystem::path> searched;

  bool Found() const { return !folder.empty(); }
};

// Looks for `name` in `folders` in their order; empty entries and a folder
// met before (under another spelling too) are passed over. A `name` with a
// folder in it is looked for in that folder alone.
ImageSearch SearchImage(const std::filesystem::path& name,
                        const std::vector<std::filesystem::path>& folders);

// The folders the programs look in, in order: the current folder, the
// program's own, the user's Downloads folder (each left out when the system
// cannot say it).
std::vector<std::filesystem::path> ImageFolders();

// The folders as one text, for the line after "找不到": each whole path,
// its control characters and invalid bytes written out, joined by "、".
std::string SearchedFoldersText(const std::vector<std::filesystem::path>& folders);

// What the command line says of the file it took from a search, before
// anything is sent: its name and its folder; empty when the file is not
// there (a folder may hold only a browser's numbered copy of it).
std::string TakenFileNote(const ImageSearch& search);
// What it says when the file is not there: the folders looked in.
std::string SearchedNote(const ImageSearch& search);
// A leftover partial download beside `file` (older than it), for a note
// that it no longer matters; empty when there is none.
std::string LeftoverNote(const std::filesystem::path& file);

}  // namespace gps
