/*
 * Finds the files the user names on Windows: from the process's command line, from a WM_DROPFILES
 * drop on a window, and from the system's open dialog. Each function looks up its shell32 or
 * comdlg32 entry point at run time through SystemFunction. When that lookup fails it quietly gives
 * nothing: an empty list, no effect, or nullopt. AcceptDroppedFiles must be called on a window
 * before it can receive the drops that DroppedFiles then reads and releases.
 */
#include "ui/win32/file_choice.h"

#include <commdlg.h>
#include <shellapi.h>

#include <vector>

#include "hid/win32/system_library.h"

namespace gps {
namespace {

// Loaded once, on first use, and kept for the process.
HMODULE Shell32() {
  static const HMODULE module = LoadSystemLibrary(L"shell32.dll");
  return module;
}

}  // namespace

std::vector<std::filesystem::path> CommandLineFiles() {
  using CommandLineToArgvFn = LPWSTR*(WINAPI*)(LPCWSTR, int*);
  const auto split = SystemFunction<CommandLineToArgvFn>(Shell32(), "CommandLineToArgvW");
  if (!split) return {};
  int count = 0;
  // CommandLineToArgvW allocates the array, which is freed with LocalFree once the paths are
  // copied out.
  LPWSTR* args = split(GetCommandLineW(), &count);
  if (!args) return {};
  std::vector<std::filesystem::path> files;
  // Index 0 is the program itself, and empty arguments such as "" are skipped.
  for (int i = 1; i < count; ++i)
    if (args[i][0] != L'\0') files.emplace_back(args[i]);
  LocalFree(args);
  return files;
}

void AcceptDroppedFiles(HWND window) {
  using DragAcceptFilesFn = void(WINAPI*)(HWND, BOOL);
  if (const auto accept = SystemFunction<DragAcceptFilesFn>(Shell32(), "DragAcceptFiles"))
    accept(window, TRUE);
}

std::vector<std::filesystem::path> DroppedFiles(HDROP drop) {
  using DragQueryFileFn = UINT(WINAPI*)(HDROP, UINT, LPWSTR, UINT);
  using DragFinishFn = void(WINAPI*)(HDROP);
  const auto query = SystemFunction<DragQueryFileFn>(Shell32(), "DragQueryFileW");
  const auto finish = SystemFunction<DragFinishFn>(Shell32(), "DragFinish");
  std::vector<std::filesystem::path> files;
  // Index 0xFFFFFFFF asks DragQueryFileW for the number of files rather than for a name.
  const UINT count = query ? query(drop, 0xFFFFFFFF, nullptr, 0) : 0;
  for (UINT i = 0; i < count; ++i) {
    const UINT length = query(drop, i, nullptr, 0);
    std::wstring name(length + 1, L'\0');
    // If the copy is not exactly the length just measured, that file is skipped rather than kept
    // as a cut name. The buffer has room for the terminating NUL, which resize then drops.
    if (query(drop, i, name.data(), length + 1) != length) continue;
    name.resize(length);
    files.emplace_back(name);
  }
  if (finish) finish(drop);
  return files;
}

std::optional<std::filesystem::path> PickFile(HWND owner, const std::filesystem::path& folder,
                                              const std::wstring& title,
                                              const std::wstring& imageFilter,
                                              const std::wstring& allFilter) {
  using GetOpenFileNameFn = BOOL(WINAPI*)(OPENFILENAMEW*);
  const auto open = SystemFunction<GetOpenFileNameFn>(LoadSystemLibrary(L"comdlg32.dll"),
                                                      "GetOpenFileNameW");
  if (!open) return std::nullopt;
  // Pairs of a description and its patterns, each ending in a NUL, and one
  // more NUL at the end.
  std::wstring filters = imageFilter + L'\0' + L"*.bin" + L'\0' + allFilter + L'\0' + L"*.*" +
                         L'\0' + L'\0';
  std::vector<wchar_t> name(32768, L'\0');
  const std::wstring initial = folder.wstring();
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filters.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = name.data();
  dialog.nMaxFile = static_cast<DWORD>(name.size());
  // An empty folder passes null, so the system picks where the dialog opens.
  dialog.lpstrInitialDir = initial.empty() ? nullptr : initial.c_str();
  dialog.lpstrTitle = title.c_str();
  // OFN_NOCHANGEDIR keeps the process's working directory as it was after the user browses.
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER |
                 OFN_NOCHANGEDIR;
  if (!open(&dialog)) return std::nullopt;
  return std::filesystem::path(name.data());
}

}  // namespace gps
