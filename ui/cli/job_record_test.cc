// The record's lines: valid JSON whatever a device calls itself, times with
// their zone, and whole lines when several writers share one file.
#include "ui/cli/job_record.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "tests/json_object.h"
#include "tests/temp_folder.h"
#include "ui/cli/cli_options.h"
#include "ui/cli/record_file.h"

namespace gps {
namespace {

using test::JsonObjectReader;

TEST(JobRecord, TimesCarryTheirZone) {
  using std::chrono::milliseconds;
  const auto t = std::chrono::system_clock::time_point(milliseconds(1796962212345));
  EXPECT_EQ(IsoTime(t, 0), "2026-12-11T04:10:12.345+00:00");
  EXPECT_EQ(IsoTime(t, 8 * 60), "2026-12-11T12:10:12.345+08:00");
  EXPECT_EQ(IsoTime(t, -(3 * 60 + 30)), "2026-12-11T00:40:12.345-03:30");
  EXPECT_EQ(IsoTime(t, 20 * 60), "2026-12-12T00:10:12.345+20:00");  // over midnight
  EXPECT_TRUE(std::regex_match(LocalIsoTime(t),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.345[+-]\d\d:\d\d)")));
}

TEST(JobRecord, ALineHoldsTheJobAndTheImage) {
  DeviceResult job;
  job.name = "/dev/hidraw3";
  job.path = "/dev/hidraw3";
  job.serial = "\x1b[2J\xFF";
  job.status = kExitWrite;
  job.stoppedByUser = true;
  job.lastText = "資料庫寫入失敗!";
  job.reportsSent = 612;
  job.started = std::chrono::system_clock::now();
  job.ended = job.started + std::chrono::seconds(3);
  const RecordedImage image{"code_data.bin", 70000, std::string(64, 'a')};
  const std::string line = RecordLine(job, image);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  const auto parsed = JsonObjectReader::Parse(line);
  ASSERT_TRUE(parsed) << line;
  const std::map<std::string, std::string>& m = *parsed;
  EXPECT_EQ(m.at("serial"), "\x1b[2J\xEF\xBF\xBD");
  EXPECT_EQ(m.at("path"), "/dev/hidraw3");
  EXPECT_EQ(m.at("image"), "code_data.bin");
  EXPECT_EQ(m.at("size"), "70000");
  EXPECT_EQ(m.at("sha256"), std::string(64, 'a'));
  EXPECT_EQ(m.at("outcome"), "stopped");
  EXPECT_EQ(m.at("status"), "6");
  EXPECT_EQ(m.at("last_text"), "資料庫寫入失敗!");
  EXPECT_EQ(m.at("reports"), "612");
  EXPECT_LT(m.at("start"), m.at("end"));
  EXPECT_EQ(m.at("program").rfind("gps-update-cli ", 0), 0u);
  // A job that succeeded is that, whatever came after.
  EXPECT_EQ(OutcomeName(kExitSuccess, true), "succeeded");
  EXPECT_EQ(OutcomeName(kExitErase, false), "erase_failed");
  EXPECT_EQ(OutcomeName(kExitNoPermission, false), "no_permission");
}

// Two writers on one file, each with a descriptor of its own as two
// stations would have, lines long and short: every line comes out whole.
TEST(RecordFile, TwoWritersNeverInterleaveTheirLines) {
  test::TempFolder folder("record");
  const auto file = folder.path() / "record.jsonl";
  constexpr int kLines = 200;
  auto writer = [&file](char mark) {
    RecordFile record;
    ASSERT_EQ(record.Open(file), "");
    for (int i = 0; i < kLines; ++i) {
      // Up to 20 KB: far past what a pipe writes in one piece.
      const std::string filler(static_cast<std::size_t>((i * 997) % 20000), mark);
      ASSERT_EQ(record.Append("{\"n\":" + std::to_string(i) + ",\"f\":\"" + filler + "\"}"), "");
    }
  };
  std::thread a(writer, 'a');
  std::thread b(writer, 'b');
  a.join();
  b.join();
  std::ifstream in(file, std::ios::binary);
  int lines = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    const auto parsed = JsonObjectReader::Parse(line);
    ASSERT_TRUE(parsed) << "line " << lines;
    const std::string& filler = parsed->at("f");
    EXPECT_EQ(filler.find_first_not_of(filler.empty() ? 'a' : filler[0]), std::string::npos);
  }
  EXPECT_EQ(lines, 2 * kLines);
}

std::string Slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Nothing but a regular file, named as itself, is taken as the record; what
// is refused says why and is left as it was.
TEST(RecordFile, OnlyARegularFileNamedAsItselfIsOpened) {
  test::TempFolder folder("record");
  const auto target = folder.Write("elsewhere.txt", "precious\n");
  RecordFile record;
  EXPECT_NE(record.Open(folder.path()), "");  // a folder
  EXPECT_NE(record.Open(folder.path() / "missing" / "record.jsonl"), "");
  EXPECT_FALSE(record.IsOpen());
  EXPECT_NE(record.Append("{}"), "");
#ifndef _WIN32
  // A link planted where the record is named: the file it points to is not
  // appended to. (Windows: links need a right that tests do not have.)
  std::filesystem::create_symlink(target, folder.path() / "link.jsonl");
  EXPECT_EQ(record.Open(folder.path() / "link.jsonl"), "it is a symbolic link; name the file itself");
  // A FIFO without a reader: refused at once, not waited on.
  const auto fifo = folder.path() / "fifo.jsonl";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(record.Open(fifo), "it is not a regular file");
  EXPECT_FALSE(record.IsOpen());
#endif
  EXPECT_EQ(Slurp(target), "precious\n");

  // The same file under another name is known as the same.
  ASSERT_EQ(record.Open(target), "");
  EXPECT_TRUE(record.SameFileAs(folder.path() / "." / "elsewhere.txt"));
  EXPECT_FALSE(record.SameFileAs(folder.path() / "missing"));
  std::filesystem::create_hard_link(target, folder.path() / "hard.txt");
  EXPECT_TRUE(record.SameFileAs(folder.path() / "hard.txt"));
  EXPECT_FALSE(record.SameFileAs(folder.Write("other.txt", "x")));
}

// A line cut short (a crash, a full disk) is never glued to the next one:
// the next append starts on a line of its own, whether the cut line was
// there when the record was opened or was cut by this writer.
TEST(RecordFile, ALineCutShortIsNotGluedToTheNext) {
  test::TempFolder folder("record");
  const auto file = folder.Write("record.jsonl", "{\"n\":1}\n{\"n\":2,\"cu");
  // A disk with room for 10 more bytes, then room again.
  std::size_t room = 10;
  RecordFile record([&](std::string_view bytes) {
    const std::size_t taken = std::min(room, bytes.size());
    std::ofstream(file, std::ios::binary | std::ios::app)
        .write(bytes.data(), static_cast<std::streamsize>(taken));
    room = room == 10 ? SIZE_MAX : room;
    return RecordFile::Written{taken, taken ? "" : "No space left on device"};
  });
  ASSERT_EQ(record.Open(file), "");
  EXPECT_EQ(record.Append("{\"n\":3,\"long\":\"enough to be cut\"}"),
            "only 10 of 35 bytes were written (is the disk full?)");
  EXPECT_EQ(record.Append("{\"n\":4}"), "");
  EXPECT_EQ(Slurp(file), "{\"n\":1}\n{\"n\":2,\"cu\n{\"n\":3,\"l\n{\"n\":4}\n");
  // A whole last line needs nothing more.
  EXPECT_EQ(record.Append("{\"n\":5}"), "");
  EXPECT_EQ(Slurp(file).substr(Slurp(file).size() - 16), "{\"n\":4}\n{\"n\":5}\n");
}

}  // namespace
}  // namespace gps
