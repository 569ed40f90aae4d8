// The image search's folders on Windows: the program's and the user's
// Downloads folder (FOLDERID_Downloads).
#include <windows.h>

#include <string>

#include "hid/win32/system_library.h"
#include "ui/common/image_folders.h"

namespace gps {
namespace {

namespace fs = std::filesystem;

}  // namespace

fs::path ProgramFolder() {
  // 32768 wide characters is the longest path Windows takes.
  std::wstring path(32768, L'\0');
  const DWORD length =
      GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  // A length equal to the buffer size means the name was cut short, so it is refused rather than
  // used.
  if (length == 0 || length >= path.size()) return {};
  path.resize(length);
  return fs::path(path).parent_path();
}

// FOLDERID_Downloads, which Windows 7 and later know.
constexpr GUID kDownloadsFolder = {
    0x374de290, 0x123f, 0x4565, {0x91, 0x64, 0x39, 0xc4, 0x92, 0x5e, 0x46, 0x7b}};

fs::path DownloadsFolder() {
  using GetKnownFolderPathFn = HRESULT(WINAPI*)(REFGUID, DWORD, HANDLE, PWSTR*);
  using CoTaskMemFreeFn = void(WINAPI*)(void*);
  // Both functions are found at run time; if either cannot be found the folder is empty.
  const auto known = SystemFunction<GetKnownFolderPathFn>(LoadSystemLibrary(L"shell32.dll"),
                                                          "SHGetKnownFolderPath");
  const auto release =
      SystemFunction<CoTaskMemFreeFn>(LoadSystemLibrary(L"ole32.dll"), "CoTaskMemFree");
  if (!known || !release) return {};
  PWSTR path = nullptr;
  fs::path folder;
  // The folder is set only on success with a non-null string.
  if (SUCCEEDED(known(kDownloadsFolder, 0, nullptr, &path)) && path) folder = path;
  // The string is freed whether or not the call succeeded; CoTaskMemFree accepts null.
  release(path);
  return folder;
}

}  // namespace gps
