#include "ui/common/image_search.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "protocol/image_check.h"
#include "protocol/image_source.h"
#include "tests/temp_folder.h"
#include "text/display_name.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace gps {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;

// Three folders as the programs look in them: the current one, the
// program's, Downloads.
class ImageSearchFolders : public ::testing::Test {
 protected:
  ImageSearchFolders() {
    for (const char* name : {"current", "program", "下載"})
      fs::create_directory(root_.path() / fs::u8path(name));
  }
  fs::path Folder(const char* name) const { return root_.path() / fs::u8path(name); }
  std::vector<fs::path> Folders() const {
    return {Folder("current"), Folder("program"), Folder("下載")};
  }
  // A file of `size` bytes, `age` hours old, in `folder`.
  void Put(const char* folder, const std::string& name, std::size_t size, int age = 1) {
    const fs::path path = Folder(folder) / fs::u8path(name);
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    fs::last_write_time(path, now_ - hours(age));
  }

  test::TempFolder root_{"search"};
  fs::file_time_type now_ = fs::file_time_type::clock::now();
};

TEST_F(ImageSearchFolders, TakesTheFirstFolderWithTheFileOrACopy) {
  struct File {
    const char* folder;
    const char* name;
  };
  struct Case {
    const char* what;
    std::vector<File> files;
    const char* folder;  // where it is taken from; nullptr: nowhere
    const char* offer;   // the numbered copy offered there; nullptr: none
  };
  const Case cases[] = {
      {"in the current folder", {{"current", "code_data.bin"}, {"下載", "code_data.bin"}},
       "current", nullptr},
      {"beside the program", {{"program", "code_data.bin"}, {"下載", "code_data.bin"}},
       "program", nullptr},
      {"in Downloads", {{"下載", "code_data.bin"}}, "下載", nullptr},
      // A browser's second download, with the first one deleted: its folder
      // is the one, and the copy is offered there.
      {"a numbered copy only", {{"下載", "code_data (1).bin"}}, "下載", "code_data (1).bin"},
      {"a numbered copy before a later folder's file",
       {{"program", "code_data (1).bin"}, {"下載", "code_data.bin"}}, "program",
       "code_data (1).bin"},
      // A partial download alone is no file to take.
      {"only a partial download", {{"下載", "code_data.bin.part"}}, nullptr, nullptr},
      {"nowhere", {{"current", "other.bin"}}, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* folder : {"current", "program", "下載"}) {
      fs::remove_all(Folder(folder));
      fs::create_directory(Folder(folder));
    }
    for (const File& file : c.files) Put(file.folder, file.name, 100);
    const ImageSearch search = SearchImage(kDefaultImageFile, Folders());
    if (!c.folder) {
      EXPECT_FALSE(search.Found());
      EXPECT_EQ(search.file, fs::path(kDefaultImageFile));
      EXPECT_EQ(search.searched, Folders());
      continue;
    }
    EXPECT_EQ(search.folder, Folder(c.folder));
    EXPECT_EQ(search.file, Folder(c.folder) / kDefaultImageFile);
    const ImageChoice choice = ChooseDefaultImage(search.file);
    EXPECT_EQ(choice.offer ? DisplayName(choice.offer->path) : "", c.offer ? c.offer : "");
  }
}

// Each folder is looked in once, whatever its spelling; an unknown folder
// (the system could not say it) is passed over; a name with a folder of its
// own is looked for there alone.
TEST_F(ImageSearchFolders, LooksInEachFolderOnce) {
  const ImageSearch twice =
      SearchImage(kDefaultImageFile, {Folder("current"), {}, Folder("current") / "." , Folder("下載")});
  EXPECT_EQ(twice.searched, (std::vector<fs::path>{Folder("current"), Folder("下載")}));

  Put("下載", "code_data.bin", 10);
  const ImageSearch named = SearchImage(Folder("program") / kDefaultImageFile, Folders());
  EXPECT_FALSE(named.Found());
  EXPECT_EQ(named.searched, std::vector<fs::path>{Folder("program")});
}

// What the command line says: which file it took and from where, or where
// it looked; the "找不到" line names the same folders.
TEST_F(ImageSearchFolders, NotesNameTheFileAndTheFolders) {
  const ImageSearch nowhere = SearchImage(kDefaultImageFile, Folders());
  const std::string list = Folder("current").string() + "、" + Folder("program").string() + "、" +
                           Folder("下載").string();
  EXPECT_EQ(SearchedFoldersText(nowhere.searched), list);
  EXPECT_EQ(SearchedNote(nowhere), "已找過的資料夾: " + list);
  EXPECT_EQ(TakenFileNote(nowhere), "");

  Put("下載", "code_data.bin", 10);
  const ImageSearch found = SearchImage(kDefaultImageFile, Folders());
  EXPECT_EQ(TakenFileNote(found), "使用 " + Folder("下載").string() + " 中的 code_data.bin");
  EXPECT_EQ(SearchedNote(found), "");
}

// A browser's partial download holds the update back while it is the newer;
// left over from a broken download before the file came again, it does not,
// and is named.
TEST_F(ImageSearchFolders, AnOlderPartialDownloadIsALeftover) {
  struct Case {
    const char* what;
    std::size_t fileSize;
    int fileAge;
    int partialAge;
    bool unfinished;  // holds the update back
  };
  const Case cases[] = {
      {"the file newer: a leftover", 100, 1, 5, false},
      {"the partial newer: still downloading", 100, 5, 1, true},
      {"as old as each other", 100, 3, 3, true},
      // Firefox's empty placeholder beside the download it is filling.
      {"an empty file beside an older partial", 0, 1, 5, true},
  };
  const fs::path file = Folder("下載") / kDefaultImageFile;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* ending : {".part", ".crdownload"}) {
      SCOPED_TRACE(ending);
      fs::remove_all(Folder("下載"));
      fs::create_directory(Folder("下載"));
      Put("下載", kDefaultImageFile, c.fileSize, c.fileAge);
      Put("下載", std::string(kDefaultImageFile) + ending, 50, c.partialAge);
      const std::string partial = std::string(kDefaultImageFile) + ending;
      EXPECT_EQ(UnfinishedDownload(file).has_value(), c.unfinished);
      EXPECT_EQ(LeftoverDownload(file).has_value(), !c.unfinished);
      const ImageChoice choice = ChooseDefaultImage(file);
      EXPECT_EQ(choice.leftover.has_value(), !c.unfinished && choice.found);
      EXPECT_EQ(LeftoverNote(file),
                c.unfinished ? ""
                             : "注意: " + partial +
                                   " 是較早未完成的下載，已改用較新的完整檔案；可以刪除它。");
    }
  }
}

#ifdef _WIN32
// A file that another program holds without sharing (an antivirus scan, a
// download manager) is told as held by another program, not as a
// permission the user lacks.
TEST_F(ImageSearchFolders, AFileHeldWithoutSharingIsInUse) {
  Put("current", kDefaultImageFile, 100);
  const fs::path file = Folder("current") / kDefaultImageFile;
  HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const ImageCheck check = CheckImageFile(file);
  CloseHandle(held);
  EXPECT_EQ(check.problem, ImageProblem::InUse);
  EXPECT_NE(RefusalOf(check, "code_data.bin").message.find("另一個程式正在使用這個檔案"),
            std::string::npos);
  EXPECT_EQ(CheckImageFile(file).problem, ImageProblem::None);
}
#endif

}  // namespace
}  // namespace gps
