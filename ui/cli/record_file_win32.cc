#include <windows.h>

#include <cstdint>
#include <string>

#include "hid/win32/wide_text.h"
#include "ui/cli/record_file.h"

namespace gps {
namespace {

std::string SystemMessage(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length && text ? std::wstring(text, length) : std::wstring();
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r'))
    message.pop_back();
  return message.empty() ? "error " + std::to_string(error) : Utf8FromWide(message);
}

// One mutex per record file, for every process and user on the machine: its
// name is a hash of the file's full path, lower-cased as the file system
// compares names.
HANDLE AppendLockFor(const std::filesystem::path& file) {
  std::error_code error;
  std::wstring path = std::filesystem::absolute(file, error).wstring();
  if (error) path = file.wstring();
  CharLowerBuffW(path.data(), static_cast<DWORD>(path.size()));
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (wchar_t c : path) {
    hash ^= static_cast<uint16_t>(c);
    hash *= 1099511628211ull;
  }
  std::wstring name = L"gps-update-record-";
  for (int shift = 60; shift >= 0; shift -= 4) name += L"0123456789abcdef"[(hash >> shift) & 0xf];
  HANDLE mutex = CreateMutexW(nullptr, FALSE, (L"Global\\" + name).c_str());
  if (!mutex) mutex = CreateMutexW(nullptr, FALSE, name.c_str());  // this session's only
  return mutex;
}

}  // namespace

RecordFile::~RecordFile() {
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
  if (appendLock_) CloseHandle(static_cast<HANDLE>(appendLock_));
}

// Opened with the right to append and no right to write elsewhere: the
// system then puts every write at the file's end. Windows writes such an
// append as one piece, but not every implementation of the calls does
// (Wine splits large ones), so each append also holds the file's mutex.
// A reparse point (a symbolic link, a junction) is opened as itself and
// refused, as is anything that is not a file on a disk (a pipe, a device).
std::string RecordFile::Open(const std::filesystem::path& file) {
  const HANDLE handle =
      CreateFileW(file.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return SystemMessage(GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  std::string problem;
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    problem = "it is not a regular file";
  } else if (!GetFileInformationByHandle(handle, &info)) {
    problem = SystemMessage(GetLastError());
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    problem = "it is a symbolic link or junction; name the file itself";
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    problem = "it is not a regular file";
  }
  if (!problem.empty()) {
    CloseHandle(handle);
    return problem;
  }
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = handle;
  if (appendLock_) CloseHandle(static_cast<HANDLE>(appendLock_));
  appendLock_ = AppendLockFor(file);
  cut_ = EndsCut();
  return {};
}

bool RecordFile::IsOpen() const { return handle_ != nullptr; }

// The same volume and file index: the same file, whatever its name.
bool RecordFile::SameFileAs(const std::filesystem::path& other) const {
  if (!handle_) return false;
  const HANDLE theirs = CreateFileW(other.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (theirs == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a{}, b{};
  const bool same = GetFileInformationByHandle(static_cast<HANDLE>(handle_), &a) &&
                    GetFileInformationByHandle(theirs, &b) &&
                    a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                    a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(theirs);
  return same;
}

RecordFile::Written RecordFile::WriteOnce(std::string_view bytes) {
  if (write_) return write_(bytes);
  DWORD written = 0;
  if (!WriteFile(static_cast<HANDLE>(handle_), bytes.data(), static_cast<DWORD>(bytes.size()),
                 &written, nullptr))
    return {written, SystemMessage(GetLastError())};
  return {written, {}};
}

bool RecordFile::EndsCut() {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(static_cast<HANDLE>(handle_), &size) || size.QuadPart == 0) return false;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>((size.QuadPart - 1) & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>((size.QuadPart - 1) >> 32);
  char last = '\n';
  DWORD read = 0;
  return ReadFile(static_cast<HANDLE>(handle_), &last, 1, &read, &at) && read == 1 && last != '\n';
}

std::string RecordFile::Append(std::string_view line) {
  if (!handle_) return "the record is not open";
  std::lock_guard<std::mutex> hold(mutex_);
  // Bounded: a writer that hangs holding the mutex costs the others at most
  // this wait, after which the line is written all the same.
  const HANDLE lock = static_cast<HANDLE>(appendLock_);
  DWORD wait = WAIT_FAILED;
  if (lock) wait = WaitForSingleObject(lock, 5000);
  const bool locked = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
  std::string whole;
  if (cut_) whole += '\n';
  whole += line;
  whole += '\n';
  const Written written = WriteOnce(whole);
  const bool flushed =
      written.error.empty() && FlushFileBuffers(static_cast<HANDLE>(handle_));
  const DWORD flushError = flushed ? 0 : GetLastError();
  if (locked) ReleaseMutex(lock);
  if (written.bytes > 0) cut_ = written.bytes != whole.size();
  if (!written.error.empty()) return written.error;
  if (written.bytes != whole.size())
    return "only " + std::to_string(written.bytes) + " of " + std::to_string(whole.size()) +
           " bytes were written (is the disk full?)";
  if (!flushed)
    return "the line was written but not flushed to the disk: " + SystemMessage(flushError);
  return {};
}

}  // namespace gps
