// The core (gps_core.js): loading it, its calls one at a time, and the look
// at the device as the model asks for it.
import {asset, SETTLE_RETRY_MS, MAX_WINDOW, CORE_SLOW_MS, params, simulate, $, state,
        pageText} from './context.js';
import {show, current, progressed, message, note, showGrantHint} from './view.js';
import {stationTakes, maybeAutostart} from './update.js';

// --- the core ---------------------------------------------------------------

// Why the core cannot run here, or null when it can.
export function whyNoCore() {
  // Opened from a file, the browser runs no module: file_note.js says why.
  if (typeof WebAssembly !== 'object') return pageText('noWasm');
  if (typeof GpsCore !== 'function') return pageText('noCore');
  return null;
}

export async function loadCore() {
  const made = GpsCore({
    gpsHid: state.hid,
    // The core's .wasm by its release's name.
    locateFile: asset,
    gpsPage: {view: show, current, progressed, message},
  });
  // A .wasm that is slow to come (or to compile) gets a note meanwhile;
  // one that cannot come at all ends in the promise's failure.
  const slow = setTimeout(() => note(pageText('coreSlow')), CORE_SLOW_MS);
  let core;
  try {
    core = await made;
  } finally {
    clearTimeout(slow);
  }
  if ($('unsupported').textContent === pageText('coreSlow')) $('unsupported').hidden = true;
  const inFlight = Number(params.get('window'));
  if (params.has('window') && Number.isFinite(inFlight)) {
    core.gpsWebHid.window = Math.min(Math.max(Math.round(inFlight), 1), MAX_WINDOW);
  }
  state.facts = core.facts();
  state.core = core;
  core._gps_web_open(simulate ? 1 : 0);
}

// The core takes one call that waits at a time (a look, an update): such
// a call pauses it through Asyncify, and no other that waits may enter it
// until that one has ended. The model's events never wait, and may come
// meanwhile (a close asked for during an update).
// A call that throws instead of returning never reached its own closes:
// the device handles it left open are closed before the next call's turn.
export let coreTurn = Promise.resolve();
export function exclusively(task) {
  const run = coreTurn.then(async () => {
    try {
      return await task();
    } catch (e) {
      await state.core.gpsWebHid.closeAll().catch(() => {});
      throw e;
    }
  });
  coreTurn = run.catch(() => {});
  return run;
}

// Calls one of the core's functions that never wait, with numbers and
// strings. Not through ccall: while another call is paused (a look at the
// device, an update), ccall takes any call for the paused one's
// resumption, hands it the paused call's result, and the paused call
// never ends.
export function callCore(name, ...args) {
  const core = state.core;
  const strings = [];
  try {
    const cArgs = args.map(arg => {
      if (typeof arg !== 'string') return arg;
      const size = core.lengthBytesUTF8(arg) + 1;
      const at = core._malloc(size);
      if (!at) throw new Error('out of memory');
      strings.push(at);
      core.stringToUTF8(arg, at, size);
      return at;
    });
    return core[`_${name}`](...cArgs);
  } finally {
    for (const at of strings) core._free(at);
  }
}

// One look at the device: the list of granted devices, and, when the
// model wants it, the device opened once and closed again. Looks never
// overlap; one asked for meanwhile follows the current one.
export async function look() {
  if (state.looking) {
    state.lookAgain = true;
    return state.looking;
  }
  state.looking = (async () => {
    do {
      state.lookAgain = false;
      try {
        const outcome = await exclusively(
            () => state.core.ccall('gps_web_look', 'number', [], [], {async: true}));
        if (outcome >= 0) state.lastProbe = outcome;
      } catch (e) {
        // The look threw (the page's drawing inside it, say): the next
        // change of the device looks again.
        console.error('look:', e);
      }
    } while (state.lookAgain && !state.running);
  })();
  await state.looking;
  state.looking = null;
  showGrantHint();
  // A device that would not open may still become usable for a while.
  if (state.view && state.view.settling) setTimeout(followDevice, SETTLE_RETRY_MS);
  maybeAutostart();
}

// Plugged in or out: the model says whether the page follows the device
// (an update's last text stays), except at a station, where a device that
// arrives is the next one to update.
export function followDevice() {
  if (state.running || state.blocked || !state.core) return;
  if (!(state.view && state.view.watchDevice) && !state.autostart) return;
  look();
}

export function onDeviceChange(event) {
  if (event.type === 'connect' && state.reloadOnConnect && !state.running) {
    location.reload();
    return;
  }
  if (event.type === 'connect' && stationTakes(event.device)) state.autostart = true;
  followDevice();
}
