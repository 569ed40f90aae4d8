// The page's shared state: its settings, the elements it draws into, and
// what it knows of the core, the device and the image. Every text the page
// shows comes from the core, but those for a core that cannot run.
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
  facts: null,          // from the core: the page's own texts, device ids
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

// What the page says when the core, which says everything else, cannot run
// or is slow to come: written in the page's document (index.html).
export const pageText = name => document.querySelector(`[data-text="${name}"]`).textContent;
