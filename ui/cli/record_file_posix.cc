#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ui/cli/record_file.h"

namespace gps {

RecordFile::~RecordFile() {
  if (fd_ >= 0) close(fd_);
}

// Opened for reading too, so that the last byte can be looked at. Every
// write goes to the end all the same (O_APPEND).
// O_NOFOLLOW refuses a link in the last place of the name; O_NONBLOCK keeps
// the open of a FIFO or a device node from waiting for the other end (it
// means nothing for a regular file); O_NOCTTY keeps a terminal named as the
// record from becoming the program's.
std::string RecordFile::Open(const std::filesystem::path& file) {
  const int fd = open(file.c_str(),
                      O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK,
                      0644);
  if (fd < 0) {
    if (errno == ELOOP) return "it is a symbolic link; name the file itself";
    if (errno == ENXIO) return "it is not a regular file";  // a FIFO without a reader
    return std::strerror(errno);
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    const std::string problem = std::strerror(errno);
    close(fd);
    return problem;
  }
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    return "it is not a regular file";
  }
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  cut_ = EndsCut();
  return {};
}

bool RecordFile::IsOpen() const { return fd_ >= 0; }

bool RecordFile::SameFileAs(const std::filesystem::path& other) const {
  struct stat mine {}, theirs {};
  if (fd_ < 0 || fstat(fd_, &mine) != 0 || stat(other.c_str(), &theirs) != 0) return false;
  return mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

RecordFile::Written RecordFile::WriteOnce(std::string_view bytes) {
  if (write_) return write_(bytes);
  for (;;) {
    const ssize_t written = write(fd_, bytes.data(), bytes.size());
    if (written >= 0) return {static_cast<std::size_t>(written), {}};
    // Interrupted before anything went out: the write is made again whole.
    if (errno != EINTR) return {0, std::strerror(errno)};
  }
}

bool RecordFile::EndsCut() {
  struct stat info {};
  if (fstat(fd_, &info) != 0 || info.st_size == 0) return false;
  char last = '\n';
  const bool cut = pread(fd_, &last, 1, info.st_size - 1) == 1 && last != '\n';
  return cut;
}

std::string RecordFile::Append(std::string_view line) {
  if (fd_ < 0) return "the record is not open";
  std::lock_guard<std::mutex> lock(mutex_);
  std::string whole;
  if (cut_) whole += '\n';
  whole += line;
  whole += '\n';
  const Written written = WriteOnce(whole);
  if (written.bytes > 0) cut_ = written.bytes != whole.size();
  if (!written.error.empty()) return written.error;
  // Part of the line went out (the disk is full): the rest is not sent
  // after it, where another station's line may already follow. The next
  // line starts on a line of its own.
  if (written.bytes != whole.size())
    return "only " + std::to_string(written.bytes) + " of " + std::to_string(whole.size()) +
           " bytes were written (is the disk full?)";
  if (fsync(fd_) != 0 && errno != EINVAL && errno != EROFS)
    return std::string("the line was written but not flushed to the disk: ") +
           std::strerror(errno);
  return {};
}

}  // namespace gps
