// Where the image comes from: a file picked or dropped, or a download from
// this page's own site (?image=, kiosk.json). The last choice wins, and
// only an answer that can be a database is taken.
import {DOWNLOAD_IDLE_MS, QUOTED_MOST, state} from './context.js';
import {refreshButtons} from './view.js';
import {callCore} from './core.js';

// --- the image ----------------------------------------------------------------

// A refusal that only the page makes (where the image comes from, an
// answer that cannot be a database, a file that could not be read): the
// model's box says why (`why`, a Module.SourceRefusal, about `where`).
export function refuseSource(why, where) {
  state.image = null;
  state.autostart = false;
  callCore('gps_web_source_refused', why.value, where);
  refreshButtons();
  return false;
}

// The model takes the file, or refuses it from its size alone (before a
// byte of it is read); its view says why.
// `date`: when the file was last changed, when known.
export function takeImage(name, size, read, date) {
  state.image = null;
  const taken = callCore('gps_web_file_chosen', name, size, date ? date.getTime() : NaN);
  if (taken) state.image = {name, size, read};
  else state.autostart = false;
  refreshButtons();
  return taken;
}

export async function chooseFile(file) {
  if (!file || state.running || state.blocked || !state.core) return;
  newSource();
  await takeImage(file.name, file.size, () => file.arrayBuffer(), new Date(file.lastModified));
}

// What a drop holds, as the desktop programs take it: one file is taken;
// one folder (the unpacked download) gives its code_data.bin; several get
// the core's box that asks for one. The items are read during the drop
// event, while the browser still hands them out.
export function dropped(transfer) {
  if (state.running || state.blocked || !state.core) return;
  const items = [...transfer.items].filter(item => item.kind === 'file');
  if (items.length) newSource();
  if (items.length > 1) {
    state.core._gps_web_several_dropped(items.length);
    return;
  }
  const entry = items.length === 1 && items[0].webkitGetAsEntry ? items[0].webkitGetAsEntry() : null;
  if (!entry || !entry.isDirectory) {
    chooseFile(transfer.files[0]);
    return;
  }
  entry.getFile(state.facts.defaultImageFile, {}, found => found.file(chooseFile), () => {
    callCore('gps_web_folder_without_image', entry.name);
  });
}

export function tooLarge(size) {
  return callCore('gps_web_too_large', size);
}

// ?image= and kiosk.json's image: a URL of this page's own site (http or
// https, this origin), or null. Any other (another site, data:, blob:,
// javascript:) is refused.
export function sameSiteUrl(value) {
  let url;
  try {
    url = new URL(value, location.href);
  } catch (e) {
    return null;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  return url.origin === location.origin ? url : null;
}

export function pathOf(url) {
  try {
    return decodeURIComponent(url.pathname);
  } catch (e) {
    return url.pathname;
  }
}

// Where the image comes from: the last thing the user did wins. Each
// choice (a file picked or dropped, a download begun) takes a new turn; a
// download whose turn has passed is dropped, and never replaces the file
// chosen after it began.
export function newSource() {
  state.sourceTurn++;
  if (state.download) state.download.abort();
  state.download = null;
  return state.sourceTurn;
}

// Answers that cannot be a database: text, markup and JSON (an error page,
// a server's "Not Found"), whatever the path says.
export function notAnImageType(type) {
  const mime = type.split(';')[0].trim().toLowerCase();
  return mime.startsWith('text/') || mime.endsWith('+xml') || mime === 'application/json' ||
         mime === 'application/xml';
}

// A body that begins as a web page or an XML document does (after a byte
// order mark and blanks): a server's page sent without a type.
export function looksLikeAPage(bytes) {
  let start = 0;
  if (bytes[0] === 0xEF && bytes[1] === 0xBB && bytes[2] === 0xBF) start = 3;
  while (start < bytes.length && [0x20, 0x09, 0x0D, 0x0A].includes(bytes[start])) start++;
  const head = String.fromCharCode(...bytes.subarray(start, start + 16)).toLowerCase();
  return ['<!doctype', '<html', '<head', '<body', '<?xml', '<!--', '<script']
      .some(tag => head.startsWith(tag));
}

// The paths on this site that a kiosk writes by itself (kiosk.json's
// "image" and "images"), or null on a page that is no kiosk.
export function kioskImages() {
  if (!state.kiosk) return null;
  const named = [state.kiosk.image,
                 ...(Array.isArray(state.kiosk.images) ? state.kiosk.images : [])];
  return named.filter(p => typeof p === 'string').map(p => sameSiteUrl(p)?.pathname)
      .filter(Boolean);
}

// The image from a URL of this site, fetched afresh (a kiosk whose image
// was replaced writes the new one), refused when it is not an image the
// device takes; nothing is sent for a refused one. A kiosk takes only the
// images its kiosk.json names. While it comes, the file line shows it with
// the bytes so far; an answer that brings nothing for DOWNLOAD_IDLE_MS is
// given up.
export async function fetchImage(value) {
  const turn = newSource();
  state.image = null;
  refreshButtons();
  const url = sameSiteUrl(value);
  const refusal = state.core.SourceRefusal;
  if (!url) return refuseSource(refusal.Foreign, quoted(value));
  const path = pathOf(url);
  const shown = quoted(path);
  const named = kioskImages();
  if (named && !named.includes(url.pathname)) return refuseSource(refusal.NotListed, shown);
  const download = new AbortController();
  state.download = download;
  let idle = 0;
  let timedOut = false;
  const waitForMore = () => {
    clearTimeout(idle);
    idle = setTimeout(() => {
      timedOut = true;
      download.abort();
    }, DOWNLOAD_IDLE_MS);
  };
  const current = () => turn === state.sourceTurn;
  const unread = () => refuseSource(timedOut ? refusal.TimedOut : refusal.Unreadable, shown);
  waitForMore();
  showDownload(shown, 0);
  try {
    let response;
    try {
      response = await fetch(url.href, {cache: 'no-store', redirect: 'error',
                                        credentials: 'same-origin', mode: 'same-origin',
                                        signal: download.signal});
    } catch (e) {
      if (!current()) return false;
      return timedOut ? unread() : refuseSource(refusal.Redirected, shown);
    }
    if (!current()) return false;
    if (!response.ok) return refuseSource(refusal.NotFound, shown);
    if (notAnImageType(response.headers.get('Content-Type') || '')) {
      response.body?.cancel().catch(() => {});
      return refuseSource(refusal.NotAnImage, shown);
    }
    const date = new Date(response.headers.get('Last-Modified') || NaN);
    const declared = response.headers.get('Content-Length');
    if (declared !== null && /^\d+$/.test(declared.trim()) && tooLarge(Number(declared))) {
      response.body?.cancel().catch(() => {});
      return takeImage(shown, Number(declared), null, date);
    }
    // Read piece by piece: an answer that grows past what the device takes
    // is dropped as soon as it does, whatever its header said.
    const pieces = [];
    let size = 0;
    const reader = response.body.getReader();
    try {
      for (;;) {
        const {done, value: piece} = await reader.read();
        if (!current()) return false;
        if (done) break;
        waitForMore();
        if (size === 0 && looksLikeAPage(piece)) return refuseSource(refusal.NotAnImage, shown);
        size += piece.byteLength;
        pieces.push(piece);
        showDownload(shown, size);
        if (tooLarge(size)) {
          pieces.length = 0;
          return takeImage(shown, size, null, date);
        }
      }
    } catch (e) {
      return current() ? unread() : false;
    } finally {
      reader.cancel().catch(() => {});
    }
    const bytes = new Uint8Array(size);
    let at = 0;
    for (const piece of pieces) {
      bytes.set(piece, at);
      at += piece.byteLength;
    }
    const taken = takeImage(shown, size, async () => bytes.buffer, date);
    // Only what the kiosk names is written without a click.
    if (taken) state.image.named = !!named;
    return taken;
  } finally {
    clearTimeout(idle);
    if (state.download === download) state.download = null;
  }
}

// The file line tells of the download and its bytes so far (the model
// writes it).
export function showDownload(shown, size) {
  callCore('gps_web_image_coming', shown, size);
}

// A URL or path as a text quotes it: control and direction characters
// escaped, and cut to QUOTED_MOST characters (a link may carry thousands).
export function quoted(value) {
  const escaped = String(value).replace(
      // The control characters are what it escapes.
      // eslint-disable-next-line no-control-regex
      /[\u0000-\u001f\u007f-\u009f\u200e\u200f\u202a-\u202e\u2066-\u2069]/g,
      c => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);
  const chars = [...escaped];
  return chars.length > QUOTED_MOST ? `${chars.slice(0, QUOTED_MOST - 1).join('')}…` : escaped;
}
