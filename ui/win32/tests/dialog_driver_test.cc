// End-to-end tests of the Windows program: each test starts the real
// Update.exe (or Update-sim.exe, the same dialog on the simulated device) in
// a working directory of its own, finds its windows, reads the status line
// (control 1003), presses buttons and watches what the user would see.
//
// The programs are separate processes, so the only way to see their windows
// change is to look again: every wait below polls at a short interval up to a
// bound, and fails the test when the bound passes.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "res/version.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kUpdateButton = 1002;
constexpr int kStatusLine = 1003;
constexpr int kProgressLine = 1004;
constexpr int kProgressBar = 1001;
constexpr UINT kAboutCommand = 0x0010;

const std::wstring kMainCaption = L"道路安全警示系統更新介面";
const std::wstring kAboutCaption = L"關於 Update";
const std::wstring kNoDevice = L"設備連線失敗! 請檢查USB連接。";
const std::wstring kNoDeviceToUpdate = L"未偵測到設備，更新沒有開始。請檢查USB連接。";
const std::wstring kConnected = L"設備連線正常!";
const std::wstring kErasing = L"正在清除...";
const std::wstring kWriting = L"正在寫入資料庫...";
const std::wstring kWritten = L"資料庫寫入成功!";
const std::wstring kSucceeded = L"更新成功!";

// Where the programs under test are: beside this one, or in the folder that
// GPS_PROGRAM_DIR names (the unpacked release zip, which holds Update.exe
// only).
fs::path ProgramDir() {
  wchar_t path[MAX_PATH * 4] = {};
  const DWORD given = GetEnvironmentVariableW(L"GPS_PROGRAM_DIR", path, std::size(path));
  if (given > 0 && given < std::size(path)) return fs::path(path);
  GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
  return fs::path(path).parent_path();
}

// Polls `done` every few milliseconds until it holds or `bound` has passed.
bool WaitUntil(const std::function<bool()>& done, Clock::duration bound) {
  const auto deadline = Clock::now() + bound;
  for (;;) {
    if (done()) return true;
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
}

// One WM_GETTEXT into a buffer that holds any of the texts: asking for the
// length first could pair the length of one text with the next one.
std::wstring Text(HWND window) {
  wchar_t text[1024] = {};
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text),
                           SMTO_ABORTIFHUNG, 2000, &copied))
    return L"<no answer>";
  return std::wstring(text, std::min<size_t>(copied, std::size(text) - 1));
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, static_cast<int>(std::size(name)));
  return name;
}

// The texts of a window's children, joined by newlines.
std::wstring ChildTexts(HWND window) {
  std::wstring all;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM out) -> BOOL {
        *reinterpret_cast<std::wstring*>(out) += Text(child) + L"\n";
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&all));
  return all;
}

std::vector<HWND> TopLevelWindowsOf(DWORD processId) {
  struct Search {
    DWORD processId;
    std::vector<HWND> found;
  } search{processId, {}};
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == s->processId && IsWindowVisible(window)) s->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A visible top-level window of the process with this caption.
HWND FindWindowOf(DWORD processId, const std::wstring& caption) {
  for (HWND window : TopLevelWindowsOf(processId))
    if (Text(window) == caption) return window;
  return nullptr;
}

// A visible dialog box of the process, other than `except`, whose texts
// contain `content`.
HWND FindBoxWith(DWORD processId, const std::wstring& content, HWND except = nullptr) {
  for (HWND window : TopLevelWindowsOf(processId))
    if (window != except && ClassOf(window) == L"#32770" &&
        ChildTexts(window).find(content) != std::wstring::npos)
      return window;
  return nullptr;
}

// A child window's rectangle in its dialog's client coordinates.
RECT PlaceOf(HWND child) {
  RECT rect{};
  GetWindowRect(child, &rect);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// The picture (control 1000) at whatever DPI the dialog shows: whole, of
// its aspect (550 x 250), above the bar, and filling its place, most of the
// dialog's width, rather than keeping a size of its own in a corner.
void ExpectPictureFillsItsPlace(HWND dialog) {
  const RECT picture = PlaceOf(GetDlgItem(dialog, 1000));
  const RECT bar = PlaceOf(GetDlgItem(dialog, kProgressBar));
  RECT client{};
  GetClientRect(dialog, &client);
  const LONG width = picture.right - picture.left;
  const LONG height = picture.bottom - picture.top;
  SCOPED_TRACE(::testing::Message() << "picture " << picture.left << "," << picture.top << " "
                                    << width << "x" << height << ", bar top " << bar.top
                                    << ", dialog " << client.right << "x" << client.bottom);
  EXPECT_LE(std::abs(width * 250 - height * 550), 550);
  EXPECT_GE(picture.left, 0);
  EXPECT_GE(picture.top, 0);
  EXPECT_LE(picture.right, client.right);
  EXPECT_LT(picture.bottom, bar.top);
  EXPECT_GE(width * 4, client.right * 3);
}

void Press(HWND dialog, int id) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Presses "更新" and waits for the whole job. "更新成功!" comes before the
// restart command: the job has ended once "更新" is usable again.
void UpdateToTheEnd(HWND dialog) {
  Press(dialog, kUpdateButton);
  EXPECT_TRUE(WaitUntil(
      [&] {
        return Text(GetDlgItem(dialog, kStatusLine)) == kSucceeded &&
               IsWindowEnabled(GetDlgItem(dialog, kUpdateButton));
      },
      std::chrono::seconds(60)));
}

// One run of one of the programs, ended by the test or killed at its end.
class Program {
 public:
  // `exe` is found beside this test program unless it is a full path.
  Program(const fs::path& exe, const fs::path& workDir, const std::wstring& arguments = L"") {
    std::wstring commandLine = L"\"" + (ProgramDir() / exe).wstring() + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    started_ = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                              CREATE_NO_WINDOW, nullptr, workDir.wstring().c_str(), &startup,
                              &info_);
    if (started_) WaitForInputIdle(info_.hProcess, 10000);
  }
  ~Program() {
    if (!started_) return;
    if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(info_.hProcess, 99);
      WaitForSingleObject(info_.hProcess, 10000);
    }
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return started_; }
  DWORD id() const { return info_.dwProcessId; }

  // The main dialog once it is shown, or null after the bound.
  HWND MainWindow(Clock::duration bound = seconds(20)) const {
    HWND found = nullptr;
    WaitUntil([&] { return (found = FindWindowOf(id(), kMainCaption)) != nullptr; }, bound);
    return found;
  }
  HWND Box(const std::wstring& content, HWND except, Clock::duration bound = seconds(20)) const {
    HWND found = nullptr;
    WaitUntil([&] { return (found = FindBoxWith(id(), content, except)) != nullptr; }, bound);
    return found;
  }
  // The exit status, or -1 when the process is still running at the bound.
  long ExitCode(Clock::duration bound = seconds(20)) const {
    const auto ms = std::chrono::duration_cast<milliseconds>(bound).count();
    if (WaitForSingleObject(info_.hProcess, static_cast<DWORD>(ms)) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return static_cast<long>(code);
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION info_{};
};

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(temp) / (L"gps-dialog-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                             fs::path(test->name()).wstring());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  void WriteImage(size_t bytes) {
    std::ofstream out(dir_ / "code_data.bin", std::ios::binary);
    for (size_t i = 0; i < bytes; ++i) out.put(static_cast<char>(i * 7 + 3));
  }

  fs::path dir_;
};

TEST_F(DialogTest, WithoutADeviceTheStatusLineSaysSoAndTheDialogHasItsControls) {
  // A file to write, so that "更新" below is about the device alone: a
  // missing file is told first, in a box of its own.
  WriteImage(4096);
  Program update(L"Update.exe", dir_);
  ASSERT_TRUE(update.started());
  HWND dialog = update.MainWindow();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(Text(GetDlgItem(dialog, kStatusLine)), kNoDevice);

  struct Control {
    int id;
    const wchar_t* windowClass;
    const wchar_t* text;
  };
  for (const Control& c : {Control{IDOK, L"Button", L"取消"},
                           Control{1000, L"Static", nullptr},
                           Control{kProgressBar, L"msctls_progress32", nullptr},
                           Control{kUpdateButton, L"Button", L"更新"}}) {
    SCOPED_TRACE(c.id);
    HWND control = GetDlgItem(dialog, c.id);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(ClassOf(control), c.windowClass);
    if (c.text) {
      EXPECT_EQ(Text(control), c.text);
    }
    EXPECT_TRUE(IsWindowEnabled(control));
  }
  ExpectPictureFillsItsPlace(dialog);

  // "更新" with no device says so, in words of its own (the probe's are
  // there already), and starts nothing: the button stays usable. Sent, not
  // posted: once it returns the dialog has handled the press.
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(kUpdateButton, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, kUpdateButton)));
  EXPECT_EQ(Text(GetDlgItem(dialog, kStatusLine)), kNoDeviceToUpdate);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, kUpdateButton)));

  Press(dialog, IDOK);  // "取消"
  EXPECT_EQ(update.ExitCode(), 0);
}

TEST_F(DialogTest, EnterRightAfterTheStartClosesTheProgram) {
  Program update(L"Update.exe", dir_);
  ASSERT_TRUE(update.started());
  HWND dialog = update.MainWindow();
  ASSERT_NE(dialog, nullptr);
  // "取消" is the first tab stop, so it has the focus, and it is the default
  // push button: Enter presses it.
  GUITHREADINFO gui{};
  gui.cbSize = sizeof(gui);
  HWND cancel = GetDlgItem(dialog, IDOK);
  ASSERT_TRUE(WaitUntil(
      [&] {
        return GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &gui) &&
               gui.hwndFocus == cancel;
      },
      seconds(10)));
  PostMessageW(cancel, WM_KEYDOWN, VK_RETURN, 0);
  PostMessageW(cancel, WM_KEYUP, VK_RETURN, 0);
  EXPECT_EQ(update.ExitCode(), 0);
}

TEST_F(DialogTest, UpdateOnTheSimulatedDeviceRunsToSuccessWithTheButtonDisabledMeanwhile) {
  WriteImage(64 * 1024);
  Program update(L"Update-sim.exe", dir_);
  ASSERT_TRUE(update.started());
  HWND dialog = update.MainWindow();
  ASSERT_NE(dialog, nullptr);
  HWND status = GetDlgItem(dialog, kStatusLine);
  HWND button = GetDlgItem(dialog, kUpdateButton);
  HWND progress = GetDlgItem(dialog, kProgressBar);
  EXPECT_EQ(Text(status), kConnected);

  // Watches the status line, the button and the bar at every look.
  std::vector<std::wstring> seen{Text(status)};
  bool enabledWhileRunning = false;
  LRESULT erasePositionSeen = 0;
  auto look = [&] {
    const std::wstring now = Text(status);
    if (now != seen.back()) seen.push_back(now);
    if (now != kSucceeded && now != kConnected && IsWindowEnabled(button))
      enabledWhileRunning = true;
    if (now == kErasing)
      erasePositionSeen = std::max(erasePositionSeen, SendMessageW(progress, PBM_GETPOS, 0, 0));
  };

  Press(dialog, kUpdateButton);
  ASSERT_TRUE(WaitUntil([&] { look(); return seen.back() == kErasing; }, seconds(20)));
  EXPECT_FALSE(IsWindowEnabled(button));
  EXPECT_EQ(SendMessageW(progress, PBM_GETRANGE, FALSE, 0), 100);

  // The About box opened now does not hold the update up: its modal loop
  // serves the reports, and they show in the dialog behind it.
  PostMessageW(dialog, WM_SYSCOMMAND, kAboutCommand, 0);
  HWND about = update.Box(L"Update 1.0 版", dialog);
  ASSERT_NE(about, nullptr);
  ASSERT_TRUE(WaitUntil([&] { look(); return seen.back() == kSucceeded; }, seconds(60)));
  EXPECT_TRUE(IsWindow(about));
  Press(about, IDOK);
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(about); }, seconds(10)));

  ASSERT_TRUE(WaitUntil([&] { return IsWindowEnabled(button) != FALSE; }, seconds(10)));
  EXPECT_FALSE(enabledWhileRunning) << ::testing::PrintToString(seen);
  EXPECT_GT(erasePositionSeen, 0);

  // Every text seen appears in the update's order; the quick ones may come
  // and go between two looks, the long stages and the end may not.
  // The header page is written after the image, with its own "writing".
  const std::vector<std::wstring> order{kConnected, kErasing,  kWriting,
                                        kWritten,   kWriting,  kSucceeded};
  size_t at = 0;
  for (const std::wstring& text : seen)
    while (at < order.size() && order[at] != text) ++at;
  EXPECT_LT(at, order.size()) << "status texts out of order: " << ::testing::PrintToString(seen);
  EXPECT_NE(std::find(seen.begin(), seen.end(), kWriting), seen.end());
  EXPECT_EQ(Text(status), kSucceeded);

  Press(dialog, IDOK);
  EXPECT_EQ(update.ExitCode(), 0);
}

TEST_F(DialogTest, SecondCopyShowsSoftwareInUseAndBringsTheFirstForward) {
  Program first(L"Update.exe", dir_);
  HWND dialog = first.MainWindow();
  ASSERT_NE(dialog, nullptr);
  // The user has minimised it and forgotten it.
  PostMessageW(dialog, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  ASSERT_TRUE(WaitUntil([&] { return IsIconic(dialog) != FALSE; }, seconds(10)));

  Program second(L"Update.exe", dir_);
  ASSERT_TRUE(second.started());
  HWND box = second.Box(L"軟體正在使用中", nullptr);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(Text(box), L"Update");
  EXPECT_EQ(FindWindowOf(second.id(), kMainCaption), nullptr);
  Press(box, IDOK);
  EXPECT_EQ(second.ExitCode(), 1);

  // The first copy is back in front, and otherwise untouched.
  EXPECT_TRUE(WaitUntil([&] { return !IsIconic(dialog) && GetForegroundWindow() == dialog; },
                        seconds(10)));
  EXPECT_EQ(Text(GetDlgItem(dialog, kStatusLine)), kNoDevice);
  Press(dialog, IDOK);
  EXPECT_EQ(first.ExitCode(), 0);
}

// During an update the title carries its percentage: the second copy still
// finds the first, by the mark on its window, and brings it forward.
TEST_F(DialogTest, SecondCopyDuringAnUpdateBringsTheFirstForward) {
  WriteImage(256 * 1024);
  Program first(L"Update-sim.exe", dir_);
  HWND dialog = first.MainWindow();
  ASSERT_NE(dialog, nullptr);
  Press(dialog, kUpdateButton);
  ASSERT_TRUE(WaitUntil([&] { return Text(dialog).find(L"% - ") != std::wstring::npos; },
                        seconds(20)));
  PostMessageW(dialog, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  ASSERT_TRUE(WaitUntil([&] { return IsIconic(dialog) != FALSE; }, seconds(10)));

  Program second(L"Update-sim.exe", dir_);
  HWND box = second.Box(L"軟體正在使用中", nullptr);
  ASSERT_NE(box, nullptr);
  Press(box, IDOK);
  EXPECT_EQ(second.ExitCode(), 1);
  EXPECT_TRUE(WaitUntil([&] { return !IsIconic(dialog) && GetForegroundWindow() == dialog; },
                        seconds(10)));
}

// With no single-instance guard to be had (here an object of another kind
// holds its name), the program refuses to run, as the command line does.
TEST_F(DialogTest, WithoutTheGuardTheProgramRefusesWithStatus15) {
  HANDLE squatter = CreateEventW(nullptr, TRUE, FALSE, L"GPS_UPDATE_CLIENT");
  ASSERT_NE(squatter, nullptr);
  Program update(L"Update.exe", dir_);
  HWND box = update.Box(L"無法建立執行鎖定", nullptr);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(FindWindowOf(update.id(), kMainCaption), nullptr);
  Press(box, IDOK);
  EXPECT_EQ(update.ExitCode(), 15);
  CloseHandle(squatter);
}

// Started from a shortcut whose start folder is elsewhere, the program finds
// code_data.bin beside itself; with none anywhere, the line names the
// folders it looked in.
TEST_F(DialogTest, TheImageBesideTheProgramIsFoundFromAnotherFolder) {
  const fs::path program = dir_ / "program";
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directories(program);
  fs::create_directories(elsewhere);
  fs::copy_file(ProgramDir() / "Update-sim.exe", program / "Update-sim.exe");
  {
    Program update(program / "Update-sim.exe", elsewhere);
    HWND dialog = update.MainWindow();
    ASSERT_NE(dialog, nullptr);
    const std::wstring line = Text(GetDlgItem(dialog, kProgressLine));
    EXPECT_EQ(line.rfind(L"找不到 code_data.bin（已找過 ", 0), 0u);
    EXPECT_NE(line.find(elsewhere.filename().wstring()), std::wstring::npos);
    EXPECT_NE(line.find(program.filename().wstring()), std::wstring::npos);
    Press(dialog, IDOK);
    EXPECT_EQ(update.ExitCode(), 0);
  }
  {
    std::ofstream out(program / "code_data.bin", std::ios::binary);
    out << std::string(4096, '\x42');
  }
  Program update(program / "Update-sim.exe", elsewhere);
  HWND dialog = update.MainWindow();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(Text(GetDlgItem(dialog, kProgressLine)).rfind(L"檔案: code_data.bin (4.0 KB, ", 0), 0u);
  UpdateToTheEnd(dialog);
  Press(dialog, IDOK);
  EXPECT_EQ(update.ExitCode(), 0);
}

// The support command of the zip's 使用說明.txt, run in the program's folder,
// finds code_data.bin where Update.exe finds it: here in the Downloads
// folder, which the test points elsewhere for its run.
TEST_F(DialogTest, TheSupportCommandFindsTheFileInDownloads) {
  const fs::path program = dir_ / "program";
  const fs::path downloads = dir_ / L"下載";
  fs::create_directories(program);
  fs::create_directories(downloads);
  fs::copy_file(ProgramDir() / ".." / "cli" / "gps-update-cli.exe", program / "gps-update-cli.exe");
  {
    std::ofstream out(downloads / "code_data.bin", std::ios::binary);
    out << std::string(4096, '\x42');
  }
  const wchar_t* kFolders =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  const wchar_t* kDownloadsId = L"{374DE290-123F-4565-9164-39C4925E467B}";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kFolders, 0, nullptr, 0, KEY_READ | KEY_WRITE,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  std::wstring before(1024, L'\0');
  DWORD size = static_cast<DWORD>(before.size() * sizeof(wchar_t));
  DWORD type = 0;
  const bool hadValue =
      RegQueryValueExW(key, kDownloadsId, nullptr, &type, reinterpret_cast<BYTE*>(before.data()),
                       &size) == ERROR_SUCCESS;
  const std::wstring value = downloads.wstring();
  RegSetValueExW(key, kDownloadsId, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  long status = -1;
  {
    Program support(fs::path(L"C:\\windows\\system32\\cmd.exe"), program,
                    L"/c gps-update-cli.exe --simulate --trace > 紀錄.txt 2>&1");
    status = support.ExitCode(seconds(60));
  }
  if (hadValue) {
    RegSetValueExW(key, kDownloadsId, 0, type, reinterpret_cast<const BYTE*>(before.data()), size);
  } else {
    RegDeleteValueW(key, kDownloadsId);
  }
  RegCloseKey(key);
  std::ifstream in(program / L"紀錄.txt", std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(status, 0) << log;
  const std::u8string folder = downloads.u8string();
  EXPECT_NE(log.find("使用 " + std::string(folder.begin(), folder.end()) + " 中的 code_data.bin"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("更新成功!"), std::string::npos) << log;
}

TEST_F(DialogTest, MissingImageIsToldInAMessageBoxAndTheButtonComesBack) {
  Program update(L"Update-sim.exe", dir_);  // the directory holds no code_data.bin
  HWND dialog = update.MainWindow();
  ASSERT_NE(dialog, nullptr);
  Press(dialog, kUpdateButton);
  HWND box = update.Box(L"Can't find code_data.bin", dialog);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(Text(box), L"Update-sim");
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, kUpdateButton)));
  Press(box, IDOK);
  EXPECT_TRUE(WaitUntil(
      [&] { return IsWindowEnabled(GetDlgItem(dialog, kUpdateButton)) != FALSE; }, seconds(10)));
  EXPECT_EQ(Text(GetDlgItem(dialog, kStatusLine)), kConnected);
  Press(dialog, IDOK);
  EXPECT_EQ(update.ExitCode(), 0);
}

// Files dropped onto the program's icon arrive as its arguments, and follow
// the rule of a drop onto the window: a file is the one "更新" writes, named
// on the line under the status line; a folder gives its code_data.bin;
// several are refused with a box that asks for one.
TEST_F(DialogTest, DropsOntoTheIconFollowTheWindowsDropRule) {
  const fs::path folder = dir_ / L"解壓縮";
  fs::create_directories(folder);
  for (const fs::path& file : {dir_ / "my image.bin", folder / "code_data.bin"}) {
    std::ofstream out(file, std::ios::binary);
    out << std::string(4096, '\x42');
  }
  // The working folder's own, which stays the file when a drop is refused.
  {
    std::ofstream out(dir_ / "code_data.bin", std::ios::binary);
    out << std::string(1024, '\x42');
  }
  auto quoted = [](const fs::path& path) { return L"\"" + path.wstring() + L"\""; };
  struct Case {
    std::wstring arguments;
    std::wstring line;  // how the line under the status line begins
    bool refused;       // a box asks for one file
  };
  const Case cases[] = {
      {quoted(dir_ / "my image.bin"), L"檔案: my image.bin (4.0 KB, ", false},
      {quoted(folder), L"檔案: code_data.bin (4.0 KB, ", false},
      {quoted(dir_ / "my image.bin") + L" " + quoted(folder), L"檔案: code_data.bin (1.0 KB, ",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    Program update(L"Update-sim.exe", dir_, c.arguments);
    HWND dialog = update.MainWindow();
    ASSERT_NE(dialog, nullptr);
    if (c.refused) {
      HWND box = update.Box(L"請一次只選一個檔案。", dialog);
      ASSERT_NE(box, nullptr);
      Press(box, IDOK);
    }
    EXPECT_EQ(Text(GetDlgItem(dialog, kProgressLine)).rfind(c.line, 0), 0u)
        << ::testing::PrintToString(Text(GetDlgItem(dialog, kProgressLine)));
    if (!c.refused) UpdateToTheEnd(dialog);
    Press(dialog, IDOK);
    EXPECT_EQ(update.ExitCode(), 0);
  }
}

TEST_F(DialogTest, AboutEntryOfTheSystemMenuOpensTheAboutBoxEachTime) {
  Program update(L"Update.exe", dir_);
  HWND dialog = update.MainWindow();
  ASSERT_NE(dialog, nullptr);
  // The system keeps the low four bits of a system command: 0x10 to 0x1F
  // are all the About entry.
  for (const UINT command : {kAboutCommand, kAboutCommand | 0xF}) {
    SCOPED_TRACE(command);
    PostMessageW(dialog, WM_SYSCOMMAND, command, 0);
    HWND about = update.Box(L"Update 1.0 版", dialog);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(Text(about), kAboutCaption);
    EXPECT_EQ(Text(GetDlgItem(about, IDOK)), L"確定");
    EXPECT_EQ(update.Box(L"以 MIT 授權條款發行", dialog, seconds(1)), about);  // the licence
    EXPECT_FALSE(IsWindowEnabled(dialog));  // modal over the main dialog
    Press(about, IDOK);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(about); }, seconds(10)));
    EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(dialog) != FALSE; }, seconds(10)));
  }
  Press(dialog, IDOK);
  EXPECT_EQ(update.ExitCode(), 0);
}

TEST_F(DialogTest, ClosingDuringAnUpdateAsksAndAConfirmedCloseStopsTheUpdate) {
  WriteImage(64 * 1024);
  Program update(L"Update-sim.exe", dir_);
  HWND dialog = update.MainWindow();
  ASSERT_NE(dialog, nullptr);
  HWND status = GetDlgItem(dialog, kStatusLine);
  const std::wstring question = L"確定要中斷更新並關閉嗎";

  // "No" leaves the update running to its end.
  Press(dialog, kUpdateButton);
  ASSERT_TRUE(WaitUntil([&] { return Text(status) == kErasing; }, seconds(20)));
  Press(dialog, IDCANCEL);  // Esc, or the close box
  HWND box = update.Box(question, dialog);
  ASSERT_NE(box, nullptr);
  Press(box, IDNO);
  ASSERT_TRUE(WaitUntil([&] { return Text(status) == kSucceeded; }, seconds(60)));
  ASSERT_TRUE(WaitUntil(
      [&] { return IsWindowEnabled(GetDlgItem(dialog, kUpdateButton)) != FALSE; }, seconds(10)));

  // "Yes" stops the update in the middle of its erase and then closes.
  Press(dialog, kUpdateButton);
  ASSERT_TRUE(WaitUntil([&] { return Text(status) == kErasing; }, seconds(20)));
  Press(dialog, IDOK);  // "取消"
  box = update.Box(question, dialog);
  ASSERT_NE(box, nullptr);
  const auto confirmed = Clock::now();
  Press(box, IDYES);
  EXPECT_EQ(update.ExitCode(), 0);
  // The erase alone takes three seconds on this device; a stopped update
  // does not wait for it.
  EXPECT_LT(Clock::now() - confirmed, seconds(2));
}

// The programs as users run them: unpacked into a folder of their own,
// where anyone may have put a DLL named like one of Windows' own. Neither
// stand-in is loaded; each program does its work with the system's DLLs.
TEST_F(DialogTest, DllsPlantedBesideTheProgramsAreNotLoaded) {
  const fs::path planted = ProgramDir() / "planted";
  for (const fs::path& file :
       {ProgramDir() / "Update.exe", ProgramDir() / "Update-sim.exe",
        ProgramDir() / ".." / "cli" / "gps-update-cli.exe", planted / "hid.dll",
        planted / "comctl32.dll"}) {
    ASSERT_TRUE(fs::exists(file)) << file;
    fs::copy_file(file, dir_ / file.filename());
  }
  // The stand-in leaves its mark when it is loaded at all.
  HMODULE probe = LoadLibraryW((dir_ / "hid.dll").wstring().c_str());
  ASSERT_NE(probe, nullptr);
  FreeLibrary(probe);
  ASSERT_TRUE(fs::remove(dir_ / "hid.dll.ran"));

  struct Run {
    const wchar_t* exe;
    std::wstring status;  // the probe's text: the HID calls ran
  };
  for (const Run& run : {Run{L"Update.exe", kNoDevice}, Run{L"Update-sim.exe", kConnected}}) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(run.exe)));
    Program program(dir_ / run.exe, dir_);
    HWND dialog = program.MainWindow();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Text(GetDlgItem(dialog, kStatusLine)), run.status);
    EXPECT_EQ(ClassOf(GetDlgItem(dialog, kProgressBar)), L"msctls_progress32");
    Press(dialog, IDOK);
    EXPECT_EQ(program.ExitCode(), 0);
  }
  // --list enumerates the HID devices, and finds none here.
  Program cli(dir_ / "gps-update-cli.exe", dir_, L"--list");
  EXPECT_EQ(cli.ExitCode(), 13);

  for (const fs::directory_entry& entry : fs::directory_iterator(dir_))
    EXPECT_NE(entry.path().extension(), ".ran") << entry.path();
}

// One text of a program's version record (language 0x0404, UTF-16), or
// nothing when the record lacks it.
std::optional<std::wstring> VersionText(const std::vector<uint8_t>& record,
                                        const std::wstring& name) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring key = L"\\StringFileInfo\\040404B0\\" + name;
  if (!VerQueryValueW(record.data(), key.c_str(), &value, &length) || length == 0)
    return std::nullopt;
  return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

// What Explorer's properties page and the release notes show of each
// program: the same company and copyright everywhere, each file's own name
// and description, and the demonstration build saying that it is one.
TEST(VersionRecord, EachProgramHasItsOwnFilledRecord) {
  struct Record {
    fs::path file;
    bool demonstration;
  };
  for (const Record& p : {Record{ProgramDir() / "Update.exe", false},
                          Record{ProgramDir() / "Update-sim.exe", true},
                          Record{ProgramDir() / ".." / "cli" / "gps-update-cli.exe", false}}) {
    SCOPED_TRACE(p.file.string());
    const DWORD size = GetFileVersionInfoSizeW(p.file.wstring().c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> record(size);
    ASSERT_TRUE(GetFileVersionInfoW(p.file.wstring().c_str(), 0, size, record.data()));

    EXPECT_EQ(VersionText(record, L"CompanyName"), L"道路安全警示系統開發團隊");
    EXPECT_EQ(VersionText(record, L"LegalCopyright"), L"Copyright © 2026 道路安全警示系統開發團隊");
    EXPECT_EQ(VersionText(record, L"OriginalFilename"), p.file.filename().wstring());
    const std::optional<std::wstring> description = VersionText(record, L"FileDescription");
    ASSERT_TRUE(description.has_value());
    EXPECT_NE(description->find(L"資料庫更新程式"), std::wstring::npos);
    EXPECT_EQ(description->find(L"示範版") != std::wstring::npos, p.demonstration);

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(record.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ((fixed->dwFileFlags & VS_FF_SPECIALBUILD) != 0, p.demonstration);
    EXPECT_EQ(VersionText(record, L"SpecialBuild").has_value(), p.demonstration);

    // The build's version, as numbers and as text.
    const DWORD high = MAKELONG(GPS_VERSION_MINOR, GPS_VERSION_MAJOR);
    const DWORD low = MAKELONG(GPS_VERSION_TWEAK, GPS_VERSION_PATCH);
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);
    EXPECT_EQ(VersionText(record, L"FileVersion"), L"" GPS_VERSION_COMMAS);
    EXPECT_EQ(VersionText(record, L"ProductVersion"), L"" GPS_VERSION_COMMAS);
  }
}

// Each program's manifest, as Windows reads it from the resource: paths
// longer than 260 characters reach the system whole where Windows allows it.
TEST(Manifest, EachProgramIsLongPathAware) {
  for (const fs::path& file : {ProgramDir() / "Update.exe", ProgramDir() / "Update-sim.exe",
                               ProgramDir() / ".." / "cli" / "gps-update-cli.exe"}) {
    SCOPED_TRACE(file.string());
    HMODULE module = LoadLibraryExW(file.wstring().c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr);
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
    const std::string manifest(bytes, SizeofResource(module, found));
    FreeLibrary(module);
    EXPECT_NE(manifest.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/"
                            "WindowsSettings\">true</longPathAware>"),
              std::string::npos)
        << manifest;
  }
}

// Not a test of its own: holds Update-sim.exe in the middle of its erase,
// once its picture has passed the check, while tests/wine/run.sh takes its
// screenshot at each DPI. GPS_SCREENSHOT_DIR names the folder where the
// dialog's screen rectangle is written to "ready"; the update goes on once
// "done" appears there.
TEST_F(DialogTest, DISABLED_HoldMidUpdateForAScreenshot) {
  const char* signalDir = std::getenv("GPS_SCREENSHOT_DIR");
  ASSERT_NE(signalDir, nullptr);
  const fs::path signals(signalDir);
  WriteImage(256 * 1024);
  Program update(L"Update-sim.exe", dir_);
  HWND dialog = update.MainWindow();
  ASSERT_NE(dialog, nullptr);
  HWND status = GetDlgItem(dialog, kStatusLine);
  HWND progress = GetDlgItem(dialog, kProgressBar);
  Press(dialog, kUpdateButton);
  ASSERT_TRUE(WaitUntil(
      [&] { return Text(status) == kErasing && SendMessageW(progress, PBM_GETPOS, 0, 0) >= 50; },
      seconds(20)));
  ExpectPictureFillsItsPlace(dialog);
  if (HasFailure()) return;
  RECT rect{};
  GetWindowRect(dialog, &rect);
  {
    std::ofstream ready(signals / "ready.tmp");
    ready << rect.left << ' ' << rect.top << ' ' << rect.right - rect.left << ' '
          << rect.bottom - rect.top << '\n';
  }
  fs::rename(signals / "ready.tmp", signals / "ready");
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(signals / "done"); }, seconds(30)));
  // The simulated update need not run to its end: the program is ended
  // with the test.
}

}  // namespace
