// The page's shared state: its settings, the elements it draws into, what
// it knows of the core, the device and the image, and the texts only a web
// page says (every dialog text comes from the core).
export const RELEASE = document.querySelector('meta[name="gps-release"]').content;
// The release's files by their plain names: each is served under a name
// that carries its content's hash, so that a page never runs with a core
// of another release.
export const ASSETS = JSON.parse(document.querySelector('meta[name="gps-assets"]').content);
export const asset = name => ASSETS[name] || name;
// How often an open page asks the site whether a new release is there.
export const RELEASE_CHECK_MS = 15 * 60 * 1000;
// The model's answers and the outcomes by name, as the core hands them
// (Module.StartAction.Start.value, ...).
export const is = (number, named) => number === named.value;
// A device that has just arrived may not be usable yet: while the model
// says so, the device is looked at again this often.
export const SETTLE_RETRY_MS = 500;
// The most output reports a link may keep in flight.
export const MAX_WINDOW = 32;
// How long the core may take to load before the page says that it is
// still loading (a slow line, a slow computer): it goes on waiting.
export const CORE_SLOW_MS = 15000;
// The mark of an update under way, kept by the browser across a closed
// tab, a crash or a power cut.
export const UNFINISHED_MARK = 'gps-update-unfinished';
// How long a new copy waits for the lock of one that is going away.
export const LOCK_WAIT_MS = 2000;
// A download of the image that brings nothing for this long is given up.
export const DOWNLOAD_IDLE_MS = 30000;
// The most characters of a URL or path that a text quotes.
export const QUOTED_MOST = 80;

export const params = new URLSearchParams(location.search);
export const simulate = params.get('simulate') === '1';
export const $ = id => document.getElementById(id);
export const ui = {
  status: $('status'), update: $('update'), cancel: $('cancel'), fill: $('progress-fill'),
  bar: $('progress'), fileText: $('file-text'), fileInput: $('file-input'),
  detail: $('progress-detail'),
};
// The file line before a file is chosen.
export const FILE_PROMPT = ui.fileText.textContent;

export const state = {
  core: null,
  facts: null,          // from the core: texts, device ids
  hid: null,
  image: null,          // {name, size, read(): Promise<ArrayBuffer>}
  view: null,           // the dialog's model, as the core last showed it
  blocked: false,       // nothing may start here (another copy, a foreign frame)
  running: false,       // a job is in the core (between 更新 and its end)
  fault: null,          // a fault of the page that is stopping the running job
  newRelease: null,     // the worker of a new release, waiting for the page
  reloadOnConnect: false,  // a kiosk loads the new release when a device arrives
  releaseTaken: false,  // a new release's worker took over from this page's
  updated: false,       // an update has run in this page
  autostartSet: false,  // kiosk.json makes the page start by itself
  lastProbe: -1,        // the outcome of the last look that opened the device
  looking: null,        // the look under way, if any
  lookAgain: false,
  sourceTurn: 0,        // the image's source: a new turn at each choice
  download: null,       // the AbortController of the image's download under way
  framing: 'none',      // 'none', 'same' (a same-origin frame) or 'foreign'
  kiosk: null,          // kiosk.json, when the site has one
  autostart: false,     // the next granted device that answers is updated
  station: {updated: 0, failed: 0, lastEnd: -Infinity, lastSucceeded: false},
};

export const text = {
  notAlone: '此頁必須單獨開啟，不能放在其他網站的頁面中使用。請直接在瀏覽器的網址列開啟此頁。',
  noWasm: '這個瀏覽器不能執行此頁的更新程式 (不支援 WebAssembly)。請用最新版的 Chrome 或 Edge 開啟此頁，' +
          '或使用電腦版更新程式：Windows 的 Update.exe，Linux 的 gps-update。',
  noCore: '此頁的更新程式 (gps_core.js、gps_core.wasm) 無法載入。請重新整理此頁；' +
          '若仍然如此，請通知網站管理員：網站上缺少這些檔案，或檔案不完整。',
  noWebHid: '這個瀏覽器不能連接 USB 設備 (不支援 WebHID)。請在 Windows、macOS、Linux 或 ChromeOS 上用 ' +
            'Chrome 或 Edge 開啟此頁，或使用電腦版更新程式：Windows 的 Update.exe，Linux 的 gps-update。',
  notSecure: '此頁必須以 https:// 開啟，瀏覽器才能連接 USB 設備。',
  coreSlow: '正在載入更新程式…網路或電腦較慢時需要一些時間。若一直停在這裡，請重新整理此頁。',
  foreignImage: value => `不接受此網站以外的資料庫檔案：${value}\n沒有送出任何資料。` +
                         '請選擇電腦上的檔案，或使用此網站提供的檔案。',
  notAllowed: path => `${path} 不在此網站 kiosk.json 允許的資料庫檔案中。沒有送出任何資料。`,
  redirected: path => `讀取 ${path} 錯誤! 網站沒有回應，或把這個網址轉到了別處。沒有送出任何資料。`,
  isPage: path => `${path} 不是資料庫檔案 (網站送來的是網頁或文字)。沒有送出任何資料。`,
  downloading: (path, bytes) => `正在下載 ${path}　已收到 ${bytes} 位元組`,
  downloadTimedOut: path => `讀取 ${path} 逾時! 網站停止回應。沒有送出任何資料。請重新整理此頁再試。`,
  kioskNote: '自動更新站：插入設備後，更新會自動開始。',
  stationNote: '自動更新站：每插入一台設備，更新會自動開始；完成後拔下設備，再插入下一台。',
  stationCount: (updated, failed) =>
    `已更新 ${updated} 台，失敗 ${failed} 台。請拔下設備，再插入下一台。`,
  unfinished: '上次在這個瀏覽器中的更新沒有完成 (分頁或瀏覽器在更新中被關閉)。\n\n',
  closeTab: '請關閉瀏覽器的分頁或視窗。',
};
