// The page opened from a file (the unpacked zip, double-clicked): the browser
// runs none of the page's modules there, and offers WebHID only to sites.
// This plain script, which it still runs, says why and what to do.
'use strict';

if (location.protocol === 'file:') {
  const note = document.getElementById('unsupported');
  note.hidden = false;
  note.textContent = '此頁不能直接從檔案開啟 (file://)：瀏覽器只在網站上 (https://) 允許此頁連接 USB 設備。' +
                     '請開啟貴公司網站上的更新頁，或使用電腦版更新程式：Windows 的 Update.exe，Linux 的 gps-update。';
  document.body.dataset.halted = 'yes';
}
