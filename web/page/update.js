// The update: the device for it, the job in the core, how it ended, the
// kiosk's and station's next update, and closing the page.
import {is, UNFINISHED_MARK, $, ui, state} from './context.js';
import {drawSafely, refreshButtons} from './view.js';
import {exclusively, callCore} from './core.js';
import {takeNewRelease} from './start.js';
import {refuseSource} from './sources.js';

// --- the update -------------------------------------------------------------

// The device for the update: one already granted, or one the user picks
// now (the browser asks only during a click). False when there is none.
export async function haveDevice() {
  if ((await grantedDevices()).some(matches)) return true;
  let picked = [];
  try {
    picked = await state.hid.requestDevice({
      filters: [{vendorId: state.facts.vendorId, productId: state.facts.productId}]});
  } catch (e) {
    // No permission to ask (no user gesture, a policy): as if none was picked.
  }
  return picked.some(matches);
}

// The granted devices, or none when the browser does not answer in time
// (it answers only once it has enumerated the system's HID devices).
export function grantedDevices() {
  const late = new Promise(resolve => setTimeout(() => resolve([]), state.core.gpsWebHid.answerMs));
  return Promise.race([state.hid.getDevices().catch(() => []), late]);
}

export function matches(device) {
  return device.vendorId === state.facts.vendorId && device.productId === state.facts.productId;
}

// The screen stays on during an update (a sleeping tablet or laptop would
// leave the device half written); the browser drops the lock whenever the
// page is hidden, so it is taken again when the page is seen again.
export const awake = {wanted: false, lock: null, asking: false};
export async function keepScreenAwake(wanted) {
  if (wanted === awake.wanted && (!wanted || awake.lock || awake.asking)) return;
  awake.wanted = wanted;
  if (!wanted) {
    const lock = awake.lock;
    awake.lock = null;
    if (lock) lock.release().catch(() => {});
    return;
  }
  if (awake.lock || !navigator.wakeLock || document.visibilityState !== 'visible') return;
  awake.asking = true;
  try {
    const lock = await navigator.wakeLock.request('screen');
    if (!awake.wanted || awake.lock) {
      lock.release().catch(() => {});
      return;
    }
    awake.lock = lock;
    lock.addEventListener('release', () => {
      if (awake.lock === lock) awake.lock = null;
    });
  } catch (e) {
    // Refused (a power saver, a policy): the update goes on without it.
  } finally {
    awake.asking = false;
  }
}

export function markUnfinished(on) {
  try {
    if (on) localStorage.setItem(UNFINISHED_MARK, new Date().toISOString());
    else localStorage.removeItem(UNFINISHED_MARK);
  } catch (e) {
    // Storage turned off: nothing to remember with.
  }
}

export async function runUpdate(fromClick) {
  if (state.running || state.blocked || !state.image || !state.core) return;
  const core = state.core;
  const image = state.image;
  state.running = true;
  state.updated = true;
  state.autostart = false;
  refreshButtons();
  const pressed = device => callCore('gps_web_update_pressed', image.size, device);
  let outcome = null;
  // Until the job's call returns, a fault leaves the device as the mark
  // says: its update may not have ended.
  let finished = true;
  try {
    // The file first, before any device chooser opens.
    if (!is(await pressed(1), core.StartAction.Start)) return;
    // The device for the update: one already granted, or one the user
    // picks now (the browser asks only during a click).
    if (fromClick && !(await haveDevice())) {
      await pressed(0);  // nothing was sent: the model says the device is missing
      return;
    }
    let bytes;
    try {
      bytes = await image.read();
    } catch (e) {
      refuseSource(core.SourceRefusal.Unreadable, image.name);
      return;
    }
    markUnfinished(true);
    finished = false;
    outcome = await exclusively(async () => {
      const length = bytes.byteLength;
      const buffer = core._gps_web_image(length);
      if (!buffer) {
        refuseSource(core.SourceRefusal.NoMemory, image.name);
        return null;
      }
      core.HEAPU8.set(new Uint8Array(bytes), buffer);
      bytes = null;  // the core's copy is the one that counts now
      const stop = core._gps_web_stop_event();
      state.stop = () => core.gpsStopEvents.set(stop);
      try {
        return await core.ccall('gps_web_update', 'number', ['number', 'number'],
                                [buffer, length], {async: true});
      } finally {
        core._gps_web_release(buffer);
        state.stop = null;
      }
    });
    // A job that a fault of the page stopped keeps the mark unless the
    // header was written: its advice may never have been seen.
    finished = !state.fault || headerWritten();
  } catch (e) {
    outcome = null;
    finished = jobBroke(e);
  } finally {
    if (finished) markUnfinished(false);
    state.running = false;
    state.fault = null;
    drawSafely(true);
  }
  takeNewRelease();
  if (outcome !== null) await afterEnd(outcome);
}

// The update's call threw instead of returning (the page's drawing failed
// inside it, or the core did): the core ends the job as a failure of the
// step it reached, whose view and advice the page then shows. True when
// the header had been written (the device holds a complete database);
// false keeps the mark of an unfinished update.
export function jobBroke(error) {
  console.error('update:', error);
  return headerWritten();
}

export function headerWritten() {
  try {
    return state.core._gps_web_job_broke() === 1;
  } catch (e) {
    console.error('update:', e);
    return false;
  }
}

// A fault of the page's own drawing while the update runs ends the job as
// a failure (a page that no longer shows the update must not go on writing
// unseen); outside an update it is only logged.
export function faulted(error) {
  console.error('page:', error);
  if (!state.running || state.fault || !state.core) return;
  try {
    if (state.core._gps_web_fault()) state.fault = error;
  } catch (e) {
    console.error('update:', e);
  }
}

export async function afterEnd(outcome) {
  if (state.core._gps_web_job_closes()) {
    closePage();
    return;
  }
  if (state.kiosk && state.kiosk.station) {
    const succeeded = is(outcome, state.core.UpdateOutcome.Succeeded);
    state.station[succeeded ? 'updated' : 'failed']++;
    state.station.lastEnd = performance.now();
    state.station.lastSucceeded = succeeded;
    stationNote('');
  }
}

export function stationNote(advice) {
  const count = $('station-count');
  count.hidden = false;
  const core = state.core;
  count.textContent = core.UTF8ToString(
      core._gps_web_station_count(state.station.updated, state.station.failed)) +
                      (advice ? `\n${advice}` : '');
}

// A station updates the device behind each connect event, but not the
// one that just returns from the restart that ended its update.
export function stationTakes(device) {
  if (!state.kiosk || !state.kiosk.station || state.blocked || !matches(device)) return false;
  const s = state.station;
  return !(s.lastSucceeded && performance.now() - s.lastEnd < state.facts.restartWindowMs);
}

// Kiosk mode: the update starts by itself once the image is here and a
// granted device answered a look.
export function maybeAutostart() {
  if (!state.autostart || !state.image || !state.image.named ||
      !is(state.lastProbe, state.core.ProbeOutcome.Present)) {
    return;
  }
  state.autostart = false;
  runUpdate(false);
}

// --- closing ----------------------------------------------------------------

// A browser closes only a window that a script opened or that has no
// history. When it does not, the page stays usable: the stop's text is on
// the status line and the controls work again.
export function closePage() {
  window.close();
  setTimeout(() => {
    if (window.closed) return;
    ui.cancel.title = state.facts.closeTab;
    state.core._gps_web_close_refused();
  }, 200);
}

// 取消, Esc: the model asks first during an update (the device would be
// left without a complete database); confirmed, the update stops at its
// current report and the page closes once it has ended.
export async function onCancel() {
  if (!state.core || state.blocked) {
    closePage();
    return;
  }
  const action = state.core._gps_web_close_requested();
  if (is(action, state.core.CloseAction.Close)) closePage();
}

// The answer to the close question, once (a box taken away by the model
// is no answer). A button's answer goes to the core as it is pressed, not
// a task later with the dialog's close event: a close asked for in between
// would still find the question open and be ignored. Esc and the close
// event keep the update. A close event that arrives when the box is open
// again belongs to an earlier question (the event comes a task after the
// box shut): it must not answer the new one.
export function onCloseAnswered(stop, event) {
  const box = $('confirm-close');
  if (event && box.open) return;
  if (box.dataset.withdrawn || box.dataset.answered) return;
  box.dataset.answered = '1';
  const action = state.core._gps_web_close_answered(stop ? 1 : 0);
  if (is(action, state.core.AnswerAction.Close)) closePage();
  if (is(action, state.core.AnswerAction.StopUpdate) && state.stop) state.stop();
}
