// The file the record is appended to. Each line goes out in one write to a
// file opened for appending only, so that a crash loses at most the line
// being written, and two stations that share one file never interleave
// halves of their lines: the system puts each write at the end whole. Each
// line is flushed to the disk before Append returns.
//
// The record is opened so that nothing planted where it is named can turn
// the append against something else: a link is not followed (a link in the
// station's folder would have the station, perhaps as root, append to any
// file), anything but a regular file is refused (a FIFO without a reader
// would hold the station before its first line), and the image file itself
// is refused by the caller through SameFileAs (appended to, it would be
// written into the next device).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace gps {

class RecordFile {
 public:
  // What one write call did: how many bytes went out, or why none did.
  struct Written {
    std::size_t bytes = 0;
    std::string error;  // empty when the call went through
  };
  // Writes `bytes` at the file's end in one call. Tests pass one that runs
  // out of room as a full disk does.
  using WriteCall = std::function<Written(std::string_view bytes)>;

  RecordFile() = default;
  // `write` in place of the system's write (null: the system's).
  explicit RecordFile(WriteCall write) : write_(std::move(write)) {}
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Opens (or creates) `file` for appending. Empty when it is open; else
  // why not, in words the user can act on.
  std::string Open(const std::filesystem::path& file);
  bool IsOpen() const;

  // True when `other` names the file that is open as the record (the same
  // file whatever the name: a hard link, another spelling of the path).
  bool SameFileAs(const std::filesystem::path& other) const;

  // Appends `line` and a line feed in one write and flushes them to the
  // disk. A file whose last line was cut (by a crash before it was opened,
  // or by a full disk under this writer) first gets the line feed it lacks,
  // so that the new line is not glued to it. (The end is looked at only
  // then: a line another writer is appending at the same moment is not yet
  // whole, and is no cut line.) Empty
  // when the line was written whole; else why not. May be called from
  // several threads at once.
  std::string Append(std::string_view line);

 private:
  Written WriteOnce(std::string_view bytes);
  bool EndsCut();  // the file's last byte is not a line feed

  WriteCall write_;
  std::mutex mutex_;
  bool cut_ = false;  // the file ends in a line cut short
#ifdef _WIN32
  void* handle_ = nullptr;
  void* appendLock_ = nullptr;  // Windows: the mutex that keeps appends whole
#else
  int fd_ = -1;
#endif
};

}  // namespace gps
