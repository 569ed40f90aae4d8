/*
 * Looks for the image across folders. SearchImage walks the list from ImageFolders (current,
 * program, Downloads), skipping empty and repeated folders, and stops at the first that holds the
 * file or a numbered copy of it, recording each folder it looked in. TakenFileNote, SearchedNote
 * and LeftoverNote turn the result into command-line texts.
 */
#include "ui/common/image_search.h"

#include <system_error>

#include "protocol/image_source.h"
#include "text/display_name.h"
#include "text/shown_text.h"
#include "ui/common/image_folders.h"
#include "ui/common/dialog_texts.h"
#include "ui/common/fill_in.h"
#include "ui/common/guidance_texts.h"

namespace gps {
namespace {

namespace fs = std::filesystem;

// Equal paths answer at once; otherwise equivalent compares on disk, and an error counts as
// different.
bool SameFolder(const fs::path& a, const fs::path& b) {
  if (a == b) return true;
  std::error_code error;
  return fs::equivalent(a, b, error);
}

// The UTF-8 bytes are copied into a plain string before ShownText prepares them for display.
std::string ShownPath(const fs::path& path) {
  const std::u8string text = path.u8string();
  return ShownText(std::string(text.begin(), text.end()));
}

}  // namespace

ImageSearch SearchImage(const fs::path& name, const std::vector<fs::path>& folders) {
  ImageSearch search{name, {}, {}};
  // A name with a folder of its own is looked for there alone.
  if (name.has_parent_path()) {
    search.searched.push_back(name.parent_path());
    if (InspectImage(name) || NewestNumberedCopy(name)) search.folder = name.parent_path();
    return search;
  }
  std::error_code error;
  const fs::path current = fs::current_path(error);
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const fs::path& folder = folders[i];
    if (folder.empty()) continue;
    bool seen = false;
    // A folder that is on disk the same as one already searched, such as a current folder that is
    // also the program's, is searched once.
    for (const fs::path& other : search.searched) seen = seen || SameFolder(folder, other);
    if (seen) continue;
    search.searched.push_back(folder);
    // The current folder's file keeps its short name, as it always had.
    const fs::path file = i == 0 && !error && SameFolder(folder, current) ? name : folder / name;
    // A numbered copy alone also ends the search, so that it can be offered from that folder.
    if (InspectImage(file) || NewestNumberedCopy(file)) {
      search.file = file;
      search.folder = folder;
      return search;
    }
  }
  return search;
}

std::vector<fs::path> ImageFolders() {
  std::error_code error;
  fs::path current = fs::current_path(error);
  // A current folder that cannot be read becomes empty, and SearchImage skips it.
  if (error) current.clear();
  return {current, ProgramFolder(), DownloadsFolder()};
}

std::string SearchedFoldersText(const std::vector<fs::path>& folders) {
  std::string text;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (i > 0) text += text::kSearchedSeparator;
    text += ShownPath(folders[i]);
  }
  return text;
}

std::string TakenFileNote(const ImageSearch& search) {
  // A folder with only a numbered copy gave no file to take.
  if (!search.Found() || !InspectImage(search.file)) return {};
  return FillIn(text::kTakenFileNote,
                {{"%name%", DisplayName(search.file)}, {"%folder%", ShownPath(search.folder)}});
}

std::string SearchedNote(const ImageSearch& search) {
  if (search.searched.empty() || InspectImage(search.file)) return {};
  return FillIn(text::kSearchedNote, {{"%folders%", SearchedFoldersText(search.searched)}});
}

std::string LeftoverNote(const fs::path& file) {
  const std::optional<fs::path> leftover = LeftoverDownload(file);
  if (!leftover) return {};
  return FillIn(text::kLeftoverNote, {{"%leftover%", DisplayName(*leftover)}});
}

}  // namespace gps
