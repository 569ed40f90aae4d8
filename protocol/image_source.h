// Reading the image file as the update needs it: whole, and as it stands.
//
// On Windows the file is opened with read sharing only. Another program that
// has it open for writing (a download manager, an editor saving it) makes
// the open fail, rather than hand out a file that is still being written;
// and while it is read, no one can write it. Elsewhere the open shares as
// the system does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

namespace gps {

class ImageSource {
 public:
  enum class OpenResult { Opened, InUse, Failed };

  ImageSource() = default;
  ~ImageSource();
  ImageSource(const ImageSource&) = delete;
  ImageSource& operator=(const ImageSource&) = delete;

  OpenResult Open(const std::filesystem::path& file);
  // Why the last Open failed, in the portable conditions where there is
  // one (permission_denied, filename_too_long).
  std::error_code OpenError() const { return m_openError; }
  // Reads exactly `length` bytes from the start; false when fewer came.
  bool Read(uint8_t* into, uint64_t length);

 private:
  std::intptr_t m_handle = -1;  // a Windows HANDLE or a file descriptor
  std::error_code m_openError;
};

// A download of `file` that a browser has not finished, beside it
// ("code_data.bin.part", ".crdownload", ...); empty when there is none.
// Firefox creates the file itself, empty, at the start of the download and
// fills it only at the end, from its ".part". A partial download older than
// a finished `file` is not one: it is what a broken download left behind
// before the file was downloaded again (LeftoverDownload).
std::optional<std::filesystem::path> UnfinishedDownload(const std::filesystem::path& file);
// A partial download beside `file` that is older than `file`, which has
// bytes: it does not hold the update back, but the user may delete it.
std::optional<std::filesystem::path> LeftoverDownload(const std::filesystem::path& file);

}  // namespace gps
