/*
 * Opens an image file read-only and reads it from the start, with one implementation for Windows
 * handles and one for POSIX descriptors, both kept in the same integer field where -1 means not
 * open. On Windows, Open sorts failures into in use and other failures, keeping a portable error
 * code for the latter. Beside this, it looks next to a file for a browser's partial download and
 * tells one still in progress from one that the finished file has since replaced.
 */
#include "protocol/image_source.h"

#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace gps {

#ifdef _WIN32

ImageSource::~ImageSource() {
  if (m_handle != -1) CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

ImageSource::OpenResult ImageSource::Open(const std::filesystem::path& file) {
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // Because the open shares only reading, a program holding the file for writing causes one of
    // these errors. They are reported as InUse without setting m_openError.
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
      return OpenResult::InUse;
    // Mapped to generic conditions so that comparisons with std::errc values match; any other code
    // stays in the system category.
    m_openError = error == ERROR_ACCESS_DENIED ? std::make_error_code(std::errc::permission_denied)
                  : error == ERROR_FILENAME_EXCED_RANGE
                      ? std::make_error_code(std::errc::filename_too_long)
                      : std::error_code(static_cast<int>(error), std::system_category());
    return OpenResult::Failed;
  }
  m_handle = reinterpret_cast<std::intptr_t>(handle);
  return OpenResult::Opened;
}

bool ImageSource::Read(uint8_t* into, uint64_t length) {
  if (m_handle == -1) return false;
  while (length > 0) {
    // ReadFile takes a DWORD count, so at most 1 GiB is requested per call. A call returning zero
    // bytes means the file ended early, and the whole Read fails.
    const DWORD chunk = length > (1u << 30) ? (1u << 30) : static_cast<DWORD>(length);
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(m_handle), into, chunk, &got, nullptr) || got == 0)
      return false;
    into += got;
    length -= got;
  }
  return true;
}

#else

ImageSource::~ImageSource() {
  if (m_handle != -1) close(static_cast<int>(m_handle));
}

ImageSource::OpenResult ImageSource::Open(const std::filesystem::path& file) {
  // O_NONBLOCK: a FIFO put in the file's place does not hold the open.
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    m_openError = std::error_code(errno, std::generic_category());
    return OpenResult::Failed;
  }
  m_handle = fd;
  return OpenResult::Opened;
}

bool ImageSource::Read(uint8_t* into, uint64_t length) {
  if (m_handle == -1) return false;
  while (length > 0) {
    const size_t chunk = length > (1u << 30) ? (1u << 30) : static_cast<size_t>(length);
    const ssize_t got = read(static_cast<int>(m_handle), into, chunk);
    // A read interrupted by a signal is retried; zero bytes means end of file before length was
    // reached.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    length -= static_cast<uint64_t>(got);
  }
  return true;
}

#endif

namespace {

struct PartialDownload {
  std::filesystem::path path;
  bool leftover = false;  // older than the finished file
};

std::optional<PartialDownload> PartialDownloadOf(const std::filesystem::path& file) {
  // Firefox, Chrome and Edge, older Edge and Internet Explorer, Safari, Opera.
  static constexpr const char* kPartialEndings[] = {".part", ".crdownload", ".partial",
                                                    ".download", ".opdownload"};
  std::optional<PartialDownload> found;
  for (const char* ending : kPartialEndings) {
    std::filesystem::path partial = file;
    partial += ending;
    std::error_code error;
    if (!std::filesystem::exists(partial, error)) continue;
    // The file is finished when it has bytes and was written after the
    // partial one last was; a partial one that cannot be dated holds the
    // update back, as it would without the rule.
    std::error_code fileError;
    std::error_code partialError;
    // Dates are compared only for a file with bytes, and any error in sizing or dating leaves
    // leftover false.
    const bool leftover = std::filesystem::file_size(file, fileError) > 0 && !fileError &&
                          std::filesystem::last_write_time(file, fileError) >
                              std::filesystem::last_write_time(partial, partialError) &&
                          !fileError && !partialError;
    // A partial download that is not a leftover wins at once over any leftover found earlier. With
    // an older .part and a newer .crdownload, the result is the .crdownload, reported as
    // unfinished. Among leftovers, only the first in list order is kept.
    if (!leftover) return PartialDownload{partial, false};
    if (!found) found = PartialDownload{partial, true};
  }
  return found;
}

}  // namespace

std::optional<std::filesystem::path> UnfinishedDownload(const std::filesystem::path& file) {
  const std::optional<PartialDownload> partial = PartialDownloadOf(file);
  if (!partial || partial->leftover) return std::nullopt;
  return partial->path;
}

std::optional<std::filesystem::path> LeftoverDownload(const std::filesystem::path& file) {
  const std::optional<PartialDownload> partial = PartialDownloadOf(file);
  if (!partial || !partial->leftover) return std::nullopt;
  return partial->path;
}

}  // namespace gps
