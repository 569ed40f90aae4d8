// The update dialog as a web page. The core (gps_core.js, the same C++ as the
// desktop programs, in WebAssembly) finds the device through WebHID, runs
// the update and says what the user sees: the status texts, the bar, the
// progress line, how an update ended and what to do after a failure, which
// files it refuses. The page keeps its own part: the document, the file
// input, WebHID and the browser's APIs, and what only a web page has to
// decide (where an image may come from, frames, the kiosk, offline use),
// in modules beside this one; this one starts the page and wires its events.
//
// Query parameters:
//   simulate=1   a simulated device stands in for WebHID (sim_hid.js)
//   image=PATH   the image comes from PATH on this page's own site
//   window=N     output reports kept in flight, 1..32 (1: each awaited
//                before the next)
// The page starts an update by itself only when its site says so in
// kiosk.json (see web/README.md).
import {asset, RELEASE_CHECK_MS, UNFINISHED_MARK, LOCK_WAIT_MS, params, simulate, $, ui, state,
        pageText} from './context.js';
import {showStatus, hiddenWithFrameAsked, setDisabled, message, note, halt, keepFocus,
        refreshButtons} from './view.js';
import {whyNoCore, loadCore, look, onDeviceChange} from './core.js';
import {chooseFile, dropped, fetchImage} from './sources.js';
import {awake, keepScreenAwake, runUpdate, maybeAutostart, onCancel,
        onCloseAnswered} from './update.js';

// --- start ------------------------------------------------------------------

// Where the page is shown: by itself, in a frame of its own site (a test
// driver), or in a frame of another site, where it must not update.
export function framing() {
  if (window.top === window.self) return 'none';
  const ancestors = location.ancestorOrigins;
  if (ancestors) {
    return Array.from(ancestors).every(origin => origin === location.origin) ? 'same' : 'foreign';
  }
  try {
    return window.top.location.origin === location.origin ? 'same' : 'foreign';
  } catch (e) {
    return 'foreign';
  }
}

// The site's kiosk.json, fetched afresh, or null when it has none (a
// public site ships none). {"autostart": true} lets the page start by
// itself; "images" lists the paths it may write; "image" is the one to
// write when the link names none; "station": true updates each device
// plugged in after the last update has ended.
export async function loadKiosk() {
  try {
    const response = await fetch('kiosk.json', {cache: 'no-store', redirect: 'error',
                                                credentials: 'same-origin', mode: 'same-origin'});
    if (!response.ok) return null;
    const kiosk = await response.json();
    return kiosk && typeof kiosk === 'object' && !Array.isArray(kiosk) ? kiosk : null;
  } catch (e) {
    return null;  // none, or not JSON: no kiosk
  }
}

export function showKiosk() {
  $('kiosk').hidden = false;
  // The note promises only what kiosk.json set up.
  if (!state.autostart) return;
  const kioskNote = $('kiosk-note');
  kioskNote.hidden = false;
  kioskNote.textContent = state.kiosk.station ? state.facts.stationNote : state.facts.kioskNote;
}

// A browser that found the mark of an update that never ended tells the
// user what that means for the device (the core's advice).
export async function reportUnfinished() {
  let mark = null;
  try {
    mark = localStorage.getItem(UNFINISHED_MARK);
    localStorage.removeItem(UNFINISHED_MARK);
  } catch (e) {
    return;
  }
  if (!mark) return;
  const advice = state.core.UTF8ToString(state.core._gps_web_unfinished_advice());
  if (state.kiosk) {
    // A kiosk or station goes on by itself: the advice stays on the page
    // instead of in a box that would wait for a click.
    const unfinished = $('unfinished-note');
    unfinished.hidden = false;
    unfinished.textContent = advice;
    return;
  }
  await message(advice);
}

// One copy at a time, as on the desktop: the lock has the desktop
// programs' name and is held while the page is open.
// A copy that is going away (a reload, a tab being closed) holds the lock
// until its document is gone, a moment after the new copy asks: the new
// copy waits for it `waitMs` before it says another copy is open (0: until
// the lock is free).
export async function takeInstanceLock(waitMs) {
  if (!navigator.locks) return true;
  const options = waitMs ? {signal: AbortSignal.timeout(waitMs)} : {};
  return new Promise(resolve => {
    navigator.locks.request('GPS_UPDATE_CLIENT', options,
                            () => {
                              resolve(true);
                              return new Promise(() => {});
                            }).catch(() => resolve(false));
  });
}

// The release's files, kept for use without the network (sw.js). The site
// is asked for a new release at each visit and every RELEASE_CHECK_MS
// while the page is open. A new release's worker waits until this page
// hands over, which it does whenever no update runs; the page then says
// that a new release is there, with a button that loads it, and a kiosk
// or station loads it by itself.
export async function registerServiceWorker() {
  if (!('serviceWorker' in navigator) || state.framing !== 'none') return;
  let registration;
  try {
    registration = await navigator.serviceWorker.register('sw.js', {updateViaCache: 'none'});
  } catch (e) {
    console.warn('service worker:', e);
    return;
  }
  const waiting = () => {
    // The first worker of a page that had none is no new release.
    if (registration.waiting && navigator.serviceWorker.controller) {
      state.newRelease = registration.waiting;
      takeNewRelease();
    }
  };
  registration.addEventListener('updatefound', () => {
    const worker = registration.installing;
    if (worker) worker.addEventListener('statechange', waiting);
  });
  navigator.serviceWorker.addEventListener('controllerchange', () => {
    state.releaseTaken = true;
    reloadKiosk();
  });
  waiting();
  const check = () => registration.update().catch(() => {});
  check();
  setInterval(check, RELEASE_CHECK_MS);
}

// A new release is waiting: never during an update. Once no update runs,
// its worker takes over, the page says so with its reload button, and a
// kiosk or station reloads by itself: at once when it has updated nothing
// yet, otherwise when the next device arrives (the last one's result stays
// in view until then).
export function takeNewRelease() {
  if (!state.newRelease || state.running) return;
  state.newRelease.postMessage('take-over');
  $('release-note').hidden = false;
  setDisabled($('reload'), false);
  reloadKiosk();
}

export function reloadKiosk() {
  if (!state.releaseTaken || state.running || !(state.kiosk && state.autostartSet)) return;
  if (state.updated) state.reloadOnConnect = true;
  else location.reload();
}

export function wireEvents() {
  ui.update.addEventListener('click', () => runUpdate(true));
  // A box closed with the keyboard hands the focus back to what had it;
  // where that is gone or greyed (更新 during an update), to the control
  // the user would go to next.
  for (const box of document.querySelectorAll('dialog')) {
    // Once more a moment later: a browser may move the focus itself after
    // the close, onto the closed box's button, where it stays.
    box.addEventListener('close', () => {
      setTimeout(keepFocus, 0);
      setTimeout(keepFocus, 250);
    });
  }
  $('reload').addEventListener('click', () => {
    if (!state.running) location.reload();
  });
  ui.cancel.addEventListener('click', onCancel);
  $('confirm-stop').addEventListener('click', () => onCloseAnswered(true));
  $('confirm-keep').addEventListener('click', () => onCloseAnswered(false));
  $('confirm-close').addEventListener('close', event => onCloseAnswered(false, event));
  ui.fileInput.addEventListener('change', () => chooseFile(ui.fileInput.files[0]));
  $('about-open').addEventListener('click', () => $('about').showModal());
  document.addEventListener('keydown', event => {
    if (event.altKey && event.key.toLowerCase() === 'a') $('about').showModal();
    // Esc asks the close question during an update, as the desktop's does;
    // a box that is open takes its own Esc.
    if (event.key === 'Escape' && state.running && !document.querySelector('dialog[open]')) {
      event.preventDefault();
      onCancel();
    }
  });
  // The outline says a drop would be taken: not while the model takes no
  // file (an update runs) or nothing may start here.
  document.addEventListener('dragover', event => {
    event.preventDefault();
    const taken = !state.blocked && !state.running && !!state.view &&
                  state.view.chooseFileEnabled;
    if (event.dataTransfer) event.dataTransfer.dropEffect = taken ? 'copy' : 'none';
    document.body.classList.toggle('dragging', taken);
  });
  document.addEventListener('dragleave', event => {
    if (!event.relatedTarget) document.body.classList.remove('dragging');
  });
  document.addEventListener('drop', event => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    dropped(event.dataTransfer);
  });
  document.addEventListener('visibilitychange', () => {
    hiddenWithFrameAsked();
    if (awake.wanted && document.visibilityState === 'visible' && !awake.lock) {
      awake.wanted = false;
      keepScreenAwake(true);
    }
  });
  window.addEventListener('beforeunload', event => {
    if (state.view && state.view.leaveAsks) event.preventDefault();
  });
}

export async function start() {
  wireEvents();
  refreshButtons();
  if (simulate) {
    $('simulated').hidden = false;
    $('status-simulated').hidden = false;
  }
  const why = whyNoCore();
  if (why) {
    halt(why);
    return;
  }
  state.framing = framing();
  if (simulate) {
    try {
      state.hid = await GpsSimHid.demo(asset);
    } catch (e) {
      // Its files missing or broken: said, not a blank page.
      console.error('simulated device:', e);
      halt(pageText('noSimulated'));
      return;
    }
  } else if (navigator.hid) {
    state.hid = navigator.hid;
  }
  try {
    await loadCore();
  } catch (e) {
    console.error('core:', e);
    halt(pageText('noCore'));
    return;
  }
  registerServiceWorker();
  if (state.framing === 'foreign') {
    // Someone else's page around this one could make the user's clicks
    // start an update they never saw: nothing starts here.
    state.blocked = true;
    refreshButtons();
    showStatus(state.facts.notAlone, true);
    return;
  }
  if (!state.hid) note(window.isSecureContext ? state.facts.noWebHid : state.facts.notSecure);
  if (!(await takeInstanceLock(LOCK_WAIT_MS))) {
    // Another copy has the device: this one says so on the page and waits
    // for that copy to close, then carries on as if it had just opened.
    state.blocked = true;  // nothing may start here
    refreshButtons();
    showStatus(state.facts.softwareInUse, true);
    const waiting = $('waiting-note');
    waiting.textContent = state.facts.waitingForOtherCopy;
    waiting.hidden = false;
    await takeInstanceLock(0);
    waiting.hidden = true;
    state.blocked = false;
    state.core._gps_web_show();
  }
  refreshButtons();
  // A page in a frame never starts by itself, even on its own site.
  state.kiosk = state.framing === 'none' ? await loadKiosk() : null;
  if (state.kiosk) {
    // A station starts by itself too: that is what it is for.
    state.autostart = (state.kiosk.autostart === true || state.kiosk.station === true) &&
                      !!state.hid;
    state.autostartSet = state.autostart;
    showKiosk();
    reloadKiosk();
  }
  await reportUnfinished();
  if (state.hid) {
    state.hid.addEventListener('connect', onDeviceChange);
    state.hid.addEventListener('disconnect', onDeviceChange);
    await look();
  }
  const image = params.get('image') ?? (state.kiosk && state.kiosk.image);
  if (typeof image === 'string') await fetchImage(image);
  maybeAutostart();
}

start();
