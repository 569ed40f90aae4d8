// Drawing the model's view: the status line, the bar, the line under it,
// the title, the buttons and the model's boxes, and the page's own notes.
import {simulate, $, ui, FILE_PROMPT, state} from './context.js';
import {grantedDevices, matches, keepScreenAwake, faulted, stationNote} from './update.js';

// --- what the user sees ---------------------------------------------------

export function showStatus(statusText, failure = false) {
  ui.status.textContent = statusText;
  ui.status.classList.toggle('failure', failure);
  // A failure is announced at once by a screen reader; the rest politely.
  ui.status.setAttribute('role', failure ? 'alert' : 'status');
}

// The model's view. A new status text or box is drawn at once (each text
// is seen, and announced). The bar, the line under it and the title
// follow the job's progress on an animation frame at most every
// PROGRESS_MS, less often where drawing such a frame takes the page's
// thread more than 1/PROGRESS_SHARE of that time (a slow computer), and
// never less often than PROGRESS_MOST_MS. Every frame the browser draws
// costs it far more than the reports the job writes meanwhile, and those
// reports go through the same processes (web/README.md, "Pace").
export const PROGRESS_MS = 250;
export const PROGRESS_SHARE = 20;
export const PROGRESS_MOST_MS = 2000;
// A new title costs the browser's own process more than a frame: it
// redraws the tab strip and records the title. The title's number is for
// a glance from elsewhere: while the page's own bar is in view it changes
// at most every TITLE_MS; in a hidden tab, where it is all the user sees
// of the update, every TITLE_HIDDEN_MS.
export const TITLE_MS = 5000;
export const TITLE_HIDDEN_MS = 2000;
export const drawing = {frame: 0, timer: 0, at: -Infinity, titleAt: -Infinity, cost: 0};
// The core calls it from inside its own calls: a fault of the drawing is
// handled here, never thrown back through the core's job.
export function show(view) {
  const last = state.view;
  state.view = view;
  if (!last || view.status !== last.status || view.statusFailed !== last.statusFailed ||
      view.boxSerial !== last.boxSerial ||
      (view.fileLine && view.progressLine !== last.progressLine)) {
    drawSafely(true);
  } else {
    progressed();
  }
}

// The view the page asked for when it draws (the core's gps_web_view_now).
export function current(view) {
  state.view = view;
}

// The job moved on: its progress is drawn on the next progress frame,
// asked for from a timer (never from inside the core's call that said the
// bar moved). A hidden tab draws no frames, but its title is what the tab
// strip shows of the update: there the timer draws the progress itself.
export function progressed() {
  if (drawing.frame || drawing.timer) return;
  const every = Math.min(Math.max(PROGRESS_MS, PROGRESS_SHARE * drawing.cost),
                         PROGRESS_MOST_MS);
  const wait = Math.max(0, drawing.at + every - performance.now());
  drawing.timer = setTimeout(() => {
    drawing.timer = 0;
    if (document.hidden) drawSafely(false);
    else drawing.frame = requestAnimationFrame(() => drawSafely(false));
  }, wait);
}

// A tab hidden while its frame was asked for would never get it.
export function hiddenWithFrameAsked() {
  if (!document.hidden || !drawing.frame) return;
  cancelAnimationFrame(drawing.frame);
  drawing.frame = 0;
  progressed();
}

// A frame of progress, and how long the browser took over it: from its
// callback to the first task after it, the frame's style, layout, paint
// and hand-over to the compositor come in between. The core hands the
// page a view when a status or a box changes, and otherwise only says
// that the bar moved: the view is asked for here.
export function drawProgress() {
  const start = performance.now();
  if (state.core) state.core._gps_web_view_now();  // to current() below
  draw(false);
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    drawing.cost = performance.now() - start;
    channel.port1.close();
  };
  channel.port2.postMessage(null);
}

export function drawNow() {
  cancelAnimationFrame(drawing.frame);
  clearTimeout(drawing.timer);
  drawing.timer = 0;
  draw(true);
}

// Drawing outside the core's calls (a frame, the end of a job): a fault
// there is the page's, and must not leave the update running unseen.
export function drawSafely(now) {
  try {
    if (now) drawNow();
    else drawProgress();
  } catch (e) {
    faulted(e);
  }
}

export let drawnWidth = null;  // the bar's width as last written (the style reads it back rounded)
// `now`: the title too, however recently it changed.
export function draw(now) {
  drawing.frame = 0;
  drawing.at = performance.now();
  const view = state.view;
  if (!view || state.blocked) return;
  if (ui.status.textContent !== view.status || ui.status.classList.contains('failure') !==
      view.statusFailed) {
    showStatus(view.status, view.statusFailed);
  }
  // The model's line tells of the file, or of the update: the page shows a
  // file's on the file line above the bar, the update's under it.
  const detail = view.fileLine ? '' : view.progressLine;
  if (view.fileLine && ui.fileText.textContent !== view.progressLine) {
    ui.fileText.textContent = view.progressLine;
    ui.fileText.title = view.progressLine;
  } else if (!view.fileLine && !view.keepAwake && !state.image) {
    // No file chosen (yet, or any longer): the line asks for one.
    setText(ui.fileText, FILE_PROMPT);
    ui.fileText.title = '';
  }
  setText(ui.detail, detail);
  setAttribute(ui.bar, 'aria-valuetext', detail || null);
  const titleEvery = document.hidden ? TITLE_HIDDEN_MS : TITLE_MS;
  if (document.title !== view.title && (now || drawing.at - drawing.titleAt >= titleEvery)) {
    drawing.titleAt = drawing.at;
    document.title = view.title;
  }
  const range = view.barRange;
  const position = Math.min(view.barPosition, range);
  setAttribute(ui.bar, 'aria-valuemax', String(range));
  setAttribute(ui.bar, 'aria-valuenow', String(position));
  const width = range > 0 ? `${(100 * position) / range}%` : '0';
  if (drawnWidth !== width) {
    drawnWidth = width;
    ui.fill.style.width = width;
  }
  keepScreenAwake(view.keepAwake);
  refreshButtons();
  showBox(view);
}

// The view comes after every page the job writes, and most of it is as
// it was: only what changed is written to the document. A write of the
// same text or attribute still costs the browser a style and layout pass,
// and a title a message to the browser's own process, which the reports
// in flight wait on.
export function setText(element, value) {
  if (element.textContent !== value) element.textContent = value;
}

export function setAttribute(element, name, value) {
  if (value === null) {
    if (element.hasAttribute(name)) element.removeAttribute(name);
  } else if (element.getAttribute(name) !== value) {
    element.setAttribute(name, value);
  }
}

export function setDisabled(element, disabled) {
  if (element.disabled !== disabled) element.disabled = disabled;
}

// A modal box with one OK button; resolves when the user has closed it.
// A box asked for while one is open waits for it.
export let boxes = Promise.resolve();
export function message(boxText) {
  const shown = boxes.then(() => new Promise(resolve => {
    const box = $('message');
    $('message-text').textContent = boxText;
    box.addEventListener('close', () => resolve(), {once: true});
    box.showModal();
  }));
  boxes = shown;
  return shown;
}

// Why the page cannot go on, or what it waits for.
export function note(noteText) {
  const el = $('unsupported');
  el.hidden = false;
  el.textContent = noteText;
}

// The page cannot run here: it says why and what to do, and stays so.
export function halt(why) {
  note(why);
  document.body.dataset.halted = 'yes';
}

// Where the focus goes when the control that had it is greyed or a box
// closed: 更新 when it works (after an update, or a file chosen), else
// 選擇檔案… (after a file was refused), else 取消 (during an update, where
// it is the one thing to do). Focus elsewhere is the user's and stays.
// 更新 pressed from the keyboard has the focus back once the update and its
// box are over.
// `outside`: the last element that had the focus outside the boxes.
const focus = {afterJob: false, outside: null};
document.addEventListener('focusin', event => {
  if (!event.target.closest('dialog')) focus.outside = event.target;
});
export function keepFocus() {
  if (document.querySelector('dialog[open]')) return;
  // A button of the box just closed may keep the focus until the browser's
  // next rendering hands it back: it goes back now, where it came from.
  let at = document.activeElement;
  if (at && at.closest('dialog')) {
    const back = focus.outside;
    at = null;
    if (back && back.isConnected && !back.disabled) {
      back.focus();
      if (document.activeElement === back) at = back;
    }
  }
  if (focus.afterJob && !state.running && !ui.update.disabled) {
    focus.afterJob = false;
    if ([ui.cancel, document.body, null].includes(at)) {
      ui.update.focus();
      return;
    }
  }
  if (at && at !== document.body && !at.disabled) return;
  const order = state.running ? [ui.cancel] : [ui.update, ui.fileInput, ui.cancel];
  const next = order.find(control => !control.disabled);
  if (!next) return;
  next.focus();
  // 取消 holds the focus for the update only: 更新 has it back afterwards.
  if (state.running && next === ui.cancel) focus.afterJob = true;
}

export function refreshButtons() {
  const view = state.view;
  const may = !!view && !state.blocked && !!state.core;
  // The focus of a control about to be greyed moves on once it is.
  const focused = document.activeElement;
  const focusMoves = [ui.update, ui.fileInput, ui.cancel].includes(focused);
  // While 更新's press waits on the browser (its device chooser, the
  // file's bytes), the job is not in the model yet: the button waits too.
  setDisabled(ui.update, !may || !view.updateEnabled || !state.hid || state.running);
  setDisabled(ui.cancel, !!view && !view.cancelEnabled);
  setDisabled(ui.fileInput, !may || !view.chooseFileEnabled);
  if (state.running && focused === ui.update) focus.afterJob = true;
  if ((focusMoves && focused.disabled) || (focus.afterJob && !state.running)) keepFocus();
  const job = state.running ? 'running' : 'idle';
  if (document.body.dataset.job !== job) document.body.dataset.job = job;
}

// The model's box: one with a new number opens; one that is no longer in
// the view goes, unanswered.
export const boxShown = {serial: 0, element: null};
export function showBox(view) {
  if (view.boxSerial === boxShown.serial) return;
  if (boxShown.element && boxShown.element.open) {
    boxShown.element.dataset.withdrawn = '1';
    boxShown.element.close();
  }
  boxShown.serial = view.boxSerial;
  boxShown.element = null;
  const kinds = state.core.BoxKind;
  if (view.boxKind === kinds.CloseQuestion) {
    const box = $('confirm-close');
    $('confirm-text').textContent = view.boxText;
    box.returnValue = '';
    delete box.dataset.withdrawn;
    delete box.dataset.answered;
    boxShown.element = box;
    box.showModal();
  } else if (view.boxKind === kinds.Message || view.boxKind === kinds.Advice) {
    const serial = view.boxSerial;
    if (state.kiosk && state.kiosk.station) {
      // A station goes on to the next device: the advice stays on the
      // page instead of in a box that would wait for a click.
      stationNote(view.boxText);
      state.core._gps_web_box_closed();
      return;
    }
    message(view.boxText).then(() => {
      if (boxShown.serial === serial) state.core._gps_web_box_closed();
      keepFocus();
    });
  }
}

// The browser lists only devices the user has granted to the page: until
// then a plugged-in device looks missing, and the way to grant it is the
// update button.
export async function showGrantHint() {
  if (simulate || !state.hid || state.kiosk) return;
  $('grant-hint').hidden = (await grantedDevices()).some(matches);
}
