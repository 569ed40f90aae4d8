// What the front ends tell the user beyond the update's own status texts:
// how far the job is, what a failure means for the device and what to do,
// and which file "更新" will write. In UTF-8, shared by the command line and
// both dialogs so that they say the same thing.
#pragma once

#include <string_view>

namespace gps::text {

// The line under the bar: the step of two, then how far that step is.
inline constexpr std::string_view kStepErasing = "步驟 1/2 清除中";
inline constexpr std::string_view kStepWriting = "步驟 2/2 寫入中";
inline constexpr std::string_view kTimeLeftPrefix = "，剩餘約 ";  // + a duration
inline constexpr std::string_view kStoppedAtPrefix = "更新停止於";  // + the step line
inline constexpr std::string_view kFinishedPrefix = "更新完成，";  // + the total time
inline constexpr std::string_view kTookPrefix = "共用時 ";        // + a duration
inline constexpr std::string_view kComma = "，";
inline constexpr std::string_view kMinutes = " 分鐘";
inline constexpr std::string_view kMinute = " 分 ";
inline constexpr std::string_view kSeconds = " 秒";

// Shown while the device is in use.
inline constexpr std::string_view kDoNotUnplug = "更新中，請勿拔除設備";

// The status text that a stop the user asked for adds after the stage's own.
inline constexpr std::string_view kUpdateStopped = "已中斷更新! 請再執行一次更新。";

// After a failure: what it means for the device and what to do. "%again%"
// stands for what runs the update again on that front end.
inline constexpr std::string_view kAdviceIncomplete =
    "更新沒有完成：設備上的資料庫現在可能不完整，設備可能無法正常使用。"
    "請檢查USB連接線，再%again%：更新隨時可以從頭再執行一次。";
inline constexpr std::string_view kAdviceUnchanged =
    "沒有送出任何資料，設備上的資料沒有被更改。請檢查USB連接線，再%again%。";
inline constexpr std::string_view kAdviceRestart =
    "資料庫已寫入設備，但重新啟動的命令沒有送達。請拔下設備再重新插上，讓設備重新啟動。";
inline constexpr std::string_view kAgainDialog = "按「更新」";
inline constexpr std::string_view kAgainCommandLine = "執行一次 gps-update-cli";

// A file that the device cannot take, with its size and the limit.
inline constexpr std::string_view kTooLargeAdvice =
    "%name% 有 %size% 位元組，超過設備可容納的 %limit% 位元組。沒有送出任何資料，"
    "設備沒有被更改。請確認下載的是這台設備的資料庫檔案。";

// The file that "更新" will write.
inline constexpr std::string_view kFileLinePrefix = "檔案: ";
inline constexpr std::string_view kBytes = " 位元組";
inline constexpr std::string_view kFileMissingPrefix = "找不到 ";  // + the file's name
inline constexpr std::string_view kNewerCopyPrefix = "；資料夾中有較新的 ";  // + a name
inline constexpr std::string_view kOtherCopyPrefix = "；資料夾中有 ";       // + a name
// After the file's description: a partial download older than the file, left
// by a download that broke before the file was downloaded again.
inline constexpr std::string_view kLeftoverLine = "；%leftover% 是未完成的舊下載，可刪除";

// The command line, when it looked for the file itself: which file it took
// and from where, before anything is sent.
inline constexpr std::string_view kTakenFileNote = "使用 %folder% 中的 %name%";
// The file was in none of the folders.
inline constexpr std::string_view kSearchedNote = "已找過的資料夾: %folders%";
// A partial download older than the file beside it does not hold it back.
inline constexpr std::string_view kLeftoverNote =
    "注意: %leftover% 是較早未完成的下載，已改用較新的完整檔案；可以刪除它。";

// Asked before an update when a browser's numbered download is about.
inline constexpr std::string_view kOfferForMissing =
    "找不到 %name%。\n\n這個資料夾中最新的下載檔是:\n%offer%\n\n要用這個檔案更新設備嗎?";
inline constexpr std::string_view kOfferForOlder =
    "這個資料夾中有比 %name% 更新的下載檔:\n%offer%\n\n%name% 是:\n%current%\n\n"
    "要用哪一個檔案更新設備?";
inline constexpr std::string_view kUseThisFile = "使用這個檔案";
// The command line asks nothing; it names the file to give instead.
inline constexpr std::string_view kOfferHintCommandLine =
    "這個資料夾中最新的下載檔是 %offer%；要用它更新，請把檔名加在命令後面，例如: "
    "gps-update-cli \"%file%\"";
inline constexpr std::string_view kNewerNoteCommandLine =
    "注意: 這個資料夾中有比 %name% 更新的下載檔 %offer%；要用它更新，請把檔名加在命令後面。";

// The web page: what only a page in a browser has to tell. "%where%" is a
// path or URL as the page quotes it (escaped and shortened).
inline constexpr std::string_view kComingLine = "正在下載 %where%　已收到 %bytes% 位元組";
inline constexpr std::string_view kForeignImage =
    "不接受此網站以外的資料庫檔案：%where%\n沒有送出任何資料。"
    "請選擇電腦上的檔案，或使用此網站提供的檔案。";
inline constexpr std::string_view kNotListedImage =
    "%where% 不在此網站 kiosk.json 允許的資料庫檔案中。沒有送出任何資料。";
inline constexpr std::string_view kRedirectedImage =
    "讀取 %where% 錯誤! 網站沒有回應，或把這個網址轉到了別處。沒有送出任何資料。";
inline constexpr std::string_view kNotAnImage =
    "%where% 不是資料庫檔案 (網站送來的是網頁或文字)。沒有送出任何資料。";
inline constexpr std::string_view kImageTimedOut =
    "讀取 %where% 逾時! 網站停止回應。沒有送出任何資料。請重新整理此頁再試。";
inline constexpr std::string_view kKioskNote = "自動更新站：插入設備後，更新會自動開始。";
inline constexpr std::string_view kStationNote =
    "自動更新站：每插入一台設備，更新會自動開始；完成後拔下設備，再插入下一台。";
inline constexpr std::string_view kStationCount =
    "已更新 %updated% 台，失敗 %failed% 台。請拔下設備，再插入下一台。";
// Before the advice for an update that never ended in this browser.
inline constexpr std::string_view kUnfinishedPrefix =
    "上次在這個瀏覽器中的更新沒有完成 (分頁或瀏覽器在更新中被關閉)。\n\n";
inline constexpr std::string_view kCloseTab = "請關閉瀏覽器的分頁或視窗。";
inline constexpr std::string_view kNotAlone =
    "此頁必須單獨開啟，不能放在其他網站的頁面中使用。請直接在瀏覽器的網址列開啟此頁。";
inline constexpr std::string_view kNoWebHid =
    "這個瀏覽器不能連接 USB 設備 (不支援 WebHID)。請在 Windows、macOS、Linux 或 ChromeOS 上用 "
    "Chrome 或 Edge 開啟此頁，或使用電腦版更新程式：Windows 的 Update.exe，Linux 的 gps-update。";
inline constexpr std::string_view kNotSecure = "此頁必須以 https:// 開啟，瀏覽器才能連接 USB 設備。";
// A second copy of the page, while the first holds the device: it waits,
// and takes over once the first is closed.
inline constexpr std::string_view kWaitingForOtherCopy =
    "此頁已在另一個分頁或視窗中開啟，這裡暫停使用。關閉另一個分頁或視窗後，這裡會自動接手。";

}  // namespace gps::text
