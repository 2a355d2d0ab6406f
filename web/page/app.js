// The player page: a playlist of songs, the song's patterns, instruments
// and meters, played through the package's createPlayer.
import { Song, createPlayer } from './package/index.js';

const $ = (id) => document.getElementById(id);

// Everything the page knows, in one place. Of it only the listener's
// choices (volume, loop, interpolation, separation) are kept, in local
// storage; no songs, no history.
const state = {
  playlist: [],         // { name, bytes, bad } in the order given; bad: why it cannot be played
  current: -1,          // the entry shown and played
  song: null,           // the page's own copy of the song: names, patterns, lengths
  info: null,
  subsongs: [],
  duration: 0,          // seconds of one pass of the selected subsong
  context: null,
  volume: null,         // the GainNode between the player and the speakers
  player: null,
  playing: false,
  startAt: 0,           // seconds: where playing starts when no player is there yet
  loop: true,
  settings: { interpolation: 'linear', stereoSeparation: 100, subsong: 0 },
  muted: [],
  statuses: [],         // from the player, in context time, not yet heard
  heard: null,          // the status being heard now
  latest: null,         // the newest status received
  orderAsked: null,     // the order stepped to last, until the player is there
  seeking: false,       // the seek bar is held
  pass: { passes: 0, start: 0 },  // the pass being heard and the song time it began at
  view: { pattern: -1, row: -1, rowHeight: 0, rows: [], spare: [], meters: [], position: null },
};

// ---- Text ---------------------------------------------------------------

const NOTE_NAMES = ['C-', 'C#', 'D-', 'D#', 'E-', 'F-', 'F#', 'G-', 'G#', 'A-', 'A#', 'B-'];
const VOLUME_SIGNS = '-+▼▲SVPLRM';  // volume column commands 6x..Fx
const hex2 = (v) => v.toString(16).toUpperCase().padStart(2, '0');
const escapeHtml = (text) => text.replace(/[&<>"]/g, (c) => `&#${c.charCodeAt(0)};`);

// Empty parts of a cell are drawn dim (class x), so that notes stand out.
const EMPTY_NOTE = '···';
const EMPTY_BYTE = '··';

function noteText(note) {
  if (note === 0) return EMPTY_NOTE;
  if (note === 97) return '===';
  if (note > 97) return '???';
  return NOTE_NAMES[(note - 1) % 12] + Math.floor((note - 1) / 12);
}

function volumeText(v) {
  if (v < 0x10) return '··';
  if (v <= 0x50) return hex2(v - 0x10);
  if (v < 0x60) return '··';
  return VOLUME_SIGNS[(v >> 4) - 6] + (v & 15).toString(16).toUpperCase();
}

function effectText(effect, param) {
  if (effect === 0 && param === 0) return '···';
  return effect.toString(36).toUpperCase() + hex2(param);
}

// A cell's four parts as text: note, instrument, volume, effect.
function cellTexts(cell) {
  if (!cell) return ['', '', '', ''];
  return [noteText(cell.note), cell.instrument ? hex2(cell.instrument) : EMPTY_BYTE,
          volumeText(cell.volume), effectText(cell.effect, cell.param)];
}

// Whole seconds, rounded: 5:19.967 is 5:20.
function clock(seconds) {
  const whole = Math.round(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

function say(text, error = false) {
  $('message').textContent = text;
  $('message').classList.toggle('error', error);
}

const baseName = (name) => name.replace(/^.*\//, '').replace(/\.[^.]*$/, '') || 'song';
const songName = () => state.song.title || baseName(state.playlist[state.current].name);

// ---- The playlist ---------------------------------------------------------

// New entries go to the end; the first of them is opened (and played, if
// a song was playing).
async function addToPlaylist(entries) {
  if (entries.length === 0) return false;
  const first = state.playlist.length;
  state.playlist.push(...entries);
  showPlaylist();
  return openPlayable(first, 1, state.playing);
}

// An entry that cannot be played is marked with its reason and passed
// over: by the end of a song, by Previous and Next and by a new list.
const playable = (i) => i >= 0 && i < state.playlist.length && !state.playlist[i].bad;

function showPlaylist() {
  $('playlist-panel').hidden = state.playlist.length < 2;
  const last = state.playlist.length - 1;
  $('playlist').innerHTML = state.playlist.map((entry, i) => {
    const classes = [i === state.current ? 'current' : '', entry.bad ? 'bad' : ''].filter(Boolean).join(' ');
    const name = escapeHtml(baseName(entry.name));
    return `<li data-index="${i}"${classes ? ` class="${classes}"` : ''}${i === state.current ? ' aria-current="true"' : ''}>` +
      '<span class="grip" aria-hidden="true" title="Drag to move"></span>' +
      `<button type="button" class="entry" data-entry="${i}"${entry.bad ? ` title="${escapeHtml(entry.bad)}"` : ''}>${name}</button>` +
      `${entry.bad ? `<span class="why">cannot be played: ${escapeHtml(entry.bad)}</span>` : ''}` +
      `<button type="button" class="move" data-move="-1" aria-label="Move ${name} up" title="Move up (Alt+↑)"${i === 0 ? ' disabled' : ''}>↑</button>` +
      `<button type="button" class="move" data-move="1" aria-label="Move ${name} down" title="Move down (Alt+↓)"${i === last ? ' disabled' : ''}>↓</button>` +
      `<button type="button" class="remove" data-remove="${i}" aria-label="Remove ${name}" title="Remove from the list">×</button></li>`;
  }).join('');
  const loaded = state.song !== null;
  const before = state.playlist.slice(0, Math.max(state.current, 0)).some((e) => !e.bad);
  const after = state.playlist.slice(state.current + 1).some((e) => !e.bad) ||
    ($('repeat-all').checked && state.playlist.some((e, i) => i !== state.current && !e.bad));
  $('previous-song').disabled = !loaded || !before;
  $('next-song').disabled = !loaded || !after;
}

// Moves an entry to another place in the list. The song playing plays on:
// the current mark goes with its entry, and what comes next (the end of a
// song, Previous and Next, repeat all) follows the new order.
function moveEntry(from, to) {
  const count = state.playlist.length;
  to = Math.max(0, Math.min(count - 1, to));
  if (from < 0 || from >= count || from === to) return false;
  const current = state.playlist[state.current];
  const [entry] = state.playlist.splice(from, 1);
  state.playlist.splice(to, 0, entry);
  state.current = current ? state.playlist.indexOf(current) : -1;
  showPlaylist();
  // Said, not only shown: a screen reader hears where the entry went.
  $('playlist-status').textContent = `${baseName(entry.name)} moved to position ${to + 1} of ${count}.`;
  return true;
}

// The playlist's keyboard: Alt+↑ and Alt+↓ on any part of an entry move
// it, and the focus stays on that part of the moved entry.
function playlistKey(event) {
  if (!event.altKey || event.ctrlKey || event.metaKey || (event.key !== 'ArrowUp' && event.key !== 'ArrowDown')) return;
  const item = event.target.closest('li[data-index]');
  if (!item) return;
  event.preventDefault();
  const from = Number(item.dataset.index);
  const to = from + (event.key === 'ArrowUp' ? -1 : 1);
  const part = focusedPart(event.target);
  if (moveEntry(from, to)) refocus(to, part);
}

// Which control of an entry has the focus, to find it again once the list
// is drawn anew.
function focusedPart(element) {
  if (element.matches('[data-move]')) return `[data-move="${element.dataset.move}"]`;
  if (element.matches('[data-remove]')) return '[data-remove]';
  return '[data-entry]';
}

// The focus back on an entry's control; a move button that the move
// disabled (the entry is now first or last) hands it to its partner.
function refocus(index, part) {
  const item = $('playlist').children[index];
  if (!item) return;
  const target = item.querySelector(part);
  (target && !target.disabled ? target : item.querySelector('[data-move]:not([disabled])') ?? item.querySelector('[data-entry]')).focus();
}

// Dragging an entry by its grip, with a mouse, a pen or a finger: the
// entry is moved among the others as the pointer passes their middles and
// put in its place in the list when it is let go; Escape or a cancelled
// touch puts it back. The list scrolls when the pointer nears its edges.
function wirePlaylistDrag() {
  const list = $('playlist');
  let drag = null;
  // By its entry, not its index: the list may change under the drag (a
  // song ends and the next is marked), and then the drag is given up.
  const finish = (commit) => {
    if (!drag) return;
    const { item, entry } = drag;
    drag = null;
    item.classList.remove('dragging');
    list.classList.remove('dragging');
    const from = state.playlist.indexOf(entry);
    const to = [...list.children].indexOf(item);
    if (!commit || from < 0 || to < 0 || !moveEntry(from, to)) showPlaylist();
  };
  list.addEventListener('pointerdown', (event) => {
    const grip = event.target.closest('.grip');
    if (!grip || drag || event.button !== 0) return;
    event.preventDefault();
    const item = grip.closest('li');
    drag = { item, entry: state.playlist[Number(item.dataset.index)], pointer: event.pointerId };
    // Held by the list, not the grip: the entry is moved about the list,
    // and a node taken out of the document loses its capture.
    list.setPointerCapture(event.pointerId);
    item.classList.add('dragging');
    list.classList.add('dragging');
  });
  list.addEventListener('pointermove', (event) => {
    if (!drag || event.pointerId !== drag.pointer) return;
    const { item } = drag;
    if (!item.isConnected) {
      finish(false);
      return;
    }
    const box = $('playlist-panel');
    const edges = box.getBoundingClientRect();
    if (event.clientY < edges.top + 24) box.scrollTop -= 8;
    else if (event.clientY > edges.bottom - 24) box.scrollTop += 8;
    // The first other entry whose middle is below the pointer: the dragged
    // one goes before it (or last, if there is none).
    const others = [...list.children].filter((e) => e !== item);
    const below = others.find((e) => {
      const r = e.getBoundingClientRect();
      return event.clientY < r.top + r.height / 2;
    });
    if (below ? item.nextElementSibling !== below : list.lastElementChild !== item) list.insertBefore(item, below ?? null);
  });
  list.addEventListener('pointerup', (event) => event.pointerId === drag?.pointer && finish(true));
  list.addEventListener('pointercancel', (event) => event.pointerId === drag?.pointer && finish(false));
  list.addEventListener('lostpointercapture', (event) => event.pointerId === drag?.pointer && finish(false));
  document.addEventListener('keydown', (event) => {
    if (drag && event.key === 'Escape') {
      event.preventDefault();
      finish(false);
    }
  }, true);
}

// Opens the first entry from index on, going by +1 or -1, that plays.
async function openPlayable(index, by, autoplay) {
  for (let i = index; i >= 0 && i < state.playlist.length; i += by) {
    if (playable(i) && await openEntry(i, autoplay)) return true;
  }
  return false;
}

// Shows an entry's song, or says why it cannot be opened and keeps the old.
async function openEntry(index, autoplay) {
  const entry = state.playlist[index];
  if (!entry) return false;
  let song;
  try {
    song = await Song.open(entry.bytes);
  } catch (error) {
    entry.bad = error.message;
    showPlaylist();
    say(`${entry.name} cannot be played: ${error.message}.`, true);
    return false;
  }
  // The list may have been reordered or the entry removed meanwhile.
  index = state.playlist.indexOf(entry);
  if (index < 0) {
    song.close();
    return false;
  }
  dropPlayer();
  state.song?.close();
  Object.assign(state, { song, current: index, info: song.info, startAt: 0, statuses: [], heard: null, latest: null,
                         pass: { passes: 0, start: 0 } });
  state.muted = new Array(state.info.channels).fill(false);
  state.settings.subsong = 0;
  try {
    state.subsongs = song.subsongs;
  } catch {
    state.subsongs = [];  // an engine without subsongs: the one song
  }
  showSong();
  showPlaylist();
  say(state.info.missingBytes ? `${entry.name}: the file is cut short; it plays what it has.` : `Loaded ${entry.name}.`);
  if (autoplay) await play();
  return true;
}

async function step(by) {
  if (await openPlayable(state.current + by, by, state.playing)) return true;
  // Repeat all: on past the last to the first, back past the first to the last.
  if (!$('repeat-all').checked) return false;
  return openPlayable(by > 0 ? 0 : state.playlist.length - 1, by, state.playing);
}

// The files of a drop: folders are read through, XM files kept, by path.
async function droppedFiles(dataTransfer) {
  const entries = [...(dataTransfer?.items ?? [])].map((item) => item.webkitGetAsEntry?.()).filter(Boolean);
  if (entries.length === 0) return [...(dataTransfer?.files ?? [])];
  const files = [];
  const walk = async (entry) => {
    if (entry.isFile) {
      files.push(await new Promise((resolve, reject) => entry.file((file) => {
        Object.defineProperty(file, 'path', { value: entry.fullPath });
        resolve(file);
      }, reject)));
    } else if (entry.isDirectory) {
      const reader = entry.createReader();
      for (;;) {
        const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
        if (batch.length === 0) break;
        for (const child of batch) await walk(child);
      }
    }
  };
  for (const entry of entries) await walk(entry);
  const inFolder = entries.some((e) => e.isDirectory);
  return (inFolder ? files.filter((f) => /\.(xm|mod)$/i.test(f.name)) : files)
    .sort((a, b) => (a.path ?? a.name).localeCompare(b.path ?? b.name));
}

async function readFiles(files) {
  const entries = [];
  for (const file of files) {
    try {
      entries.push({ name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) });
    } catch (error) {
      say(`${file.name} cannot be read: ${error.message}`, true);
    }
  }
  return entries;
}

// ---- The song -----------------------------------------------------------

// The transport works on a song: until one is loaded it is disabled.
const SONG_CONTROLS = ['save', 'previous', 'play', 'stop', 'next'];

function showSong() {
  const { song, info } = state;
  for (const id of SONG_CONTROLS) $(id).disabled = false;
  $('title').textContent = songName();
  $('tracker').textContent = song.tracker || '–';
  $('channels').textContent = String(info.channels);
  document.title = `${songName()} – xmloop`;
  $('subsong-field').hidden = state.subsongs.length < 2;
  $('subsong').innerHTML = state.subsongs.map((s, i) =>
    `<option value="${i}">${i + 1}: order ${hex2(s.firstOrder)}, ${s.durationSeconds ? clock(s.durationSeconds) : 'no end'}</option>`).join('');
  showDuration();
  showInstruments();
  buildChannelHeads();
  showPosition({ order: 0, pattern: song.orderPattern(0), row: 0, seconds: 0 });
  updateMediaSession();
}

function showDuration() {
  state.duration = state.subsongs[state.settings.subsong]?.durationSeconds ?? state.song.duration;
  $('duration').textContent = state.duration ? clock(state.duration) : 'no end';
  $('seek').max = String(state.duration || 0);
  $('seek').disabled = !state.duration;
  $('seek').setAttribute('aria-valuetext', `${clock(0)} of ${$('duration').textContent}`);
}

const LOOP_WORDS = { none: 'no loop', forward: 'forward loop', pingpong: 'ping-pong loop' };

function showInstruments() {
  $('instruments').innerHTML = state.song.instruments.map((instrument, i) => {
    const samples = instrument.samples.map((s) =>
      `<li>${escapeHtml(s.name || '(no name)')}: ${s.length.toLocaleString('en')} frames, ${s.bits}-bit, ${LOOP_WORDS[s.loopKind]}</li>`).join('');
    return `<tr><td>${hex2(i + 1)}</td><td>${escapeHtml(instrument.name || '(no name)')}</td>` +
           `<td>${samples ? `<ul>${samples}</ul>` : '–'}</td></tr>`;
  }).join('');
}

// ---- The pattern view and the meters ------------------------------------

function buildChannelHeads() {
  let html = '<div class="rownum"></div>';
  for (let c = 0; c < state.info.channels; ++c) {
    html += `<div class="head" data-channel="${c}"><button type="button" class="mute" aria-pressed="false" ` +
            `title="Mute channel ${c + 1}" aria-label="Mute channel ${c + 1}">${c + 1}</button>` +
            `<span class="meter"><i></i></span></div>`;
  }
  $('channel-heads').innerHTML = html;
  state.view.meters = [...$('channel-heads').querySelectorAll('.meter i')];
  forgetRows();
  fitChannels();
}

// The richest cells that let every channel be seen: all four columns, the
// same in a smaller font, note and instrument, or the note with a small
// instrument beside it. At phone
// width the channels scroll.
const CELL_MODES = ['full', 'small', 'compact', 'narrow'];

function fitChannels() {
  const view = $('pattern-view');
  const inner = view.firstElementChild;
  const phone = window.matchMedia('(max-width: 600px)').matches;
  for (const mode of CELL_MODES) {
    view.dataset.cells = mode;
    if (phone || inner.scrollWidth <= view.clientWidth) break;
  }
  // The cells' size may have changed: rows measured and placed again.
  state.view.rowHeight = 0;
  const position = state.view.position;
  if (position) showRows(position.pattern, position.row);
}

// The rows on show are a fixed ring of row elements, as many as the window
// can show and a few more: pattern row r is drawn by element r mod the
// ring's size, so a step of one row rewrites one element, and a new pattern
// rewrites the ring's text in place. Building every row of a pattern, as
// elements or as HTML, is some 40,000 elements at 256 rows and 32 channels:
// hundreds of milliseconds at each pattern change.
const PART_KINDS = ['n', 'i', 'v', 'e'];

function makeRow() {
  const element = document.createElement('div');
  element.className = 'row';
  const number = document.createElement('span');
  number.className = 'rownum';
  number.append('');
  element.append(number);
  const parts = [];
  for (let c = 0; c < state.info.channels; ++c) {
    const cell = document.createElement('span');
    cell.className = state.muted[c] ? 'cell muted-col' : 'cell';
    for (const kind of PART_KINDS) {
      const part = document.createElement('span');
      part.className = kind;
      part.append('');
      cell.append(part);
      parts.push({ element: part, text: part.firstChild });
    }
    element.append(cell);
  }
  return { element, number: number.firstChild, parts, row: -1, beat: false };
}

// Writes only what differs from what the element shows: most parts of a
// tracker pattern are empty, and stay so from row to row.
function drawRow(slot, pattern, r) {
  const view = state.view;
  slot.row = r;
  slot.element.style.transform = `translateY(${r * view.rowHeight}px)`;
  slot.number.data = hex2(r);
  const beat = r % 4 === 0;
  if (beat !== slot.beat) slot.element.classList.toggle('beat', slot.beat = beat);
  const channels = state.info.channels;
  for (let c = 0; c < channels; ++c) {
    const texts = cellTexts(state.song.cell(pattern, r, c));
    for (let k = 0; k < 4; ++k) {
      const part = slot.parts[c * 4 + k];
      const text = texts[k];
      if (part.text.data === text) continue;
      const wasEmpty = part.text.data === EMPTY_NOTE || part.text.data === EMPTY_BYTE;
      part.text.data = text;
      const empty = text === EMPTY_NOTE || text === EMPTY_BYTE;
      if (empty !== wasEmpty) part.element.classList.toggle('x', empty);
    }
  }
}

// The ring sized to the window, the row height measured on a row in the
// cells' present size; a change of either redraws every row.
function fitRows(rows) {
  const view = state.view;
  const container = $('rows');
  if (!view.rows.length) {
    view.rows.push(makeRow());
    container.append(view.rows[0].element);
  }
  if (!view.rowHeight) {
    view.rowHeight = view.rows[0].element.getBoundingClientRect().height || 20;
    for (const slot of view.rows) slot.row = -1;
  }
  const shown = Math.ceil(container.parentElement.clientHeight / view.rowHeight) + 3;
  const size = Math.max(1, Math.min(rows, shown));
  if (size === view.rows.length) return;
  while (view.rows.length < size) {
    const slot = view.spare.pop() ?? makeRow();
    view.rows.push(slot);
    container.append(slot.element);
  }
  // Rows a short pattern leaves out are kept for the next long one.
  while (view.rows.length > size) {
    const slot = view.rows.pop();
    slot.element.remove();
    view.spare.push(slot);
  }
  for (const slot of view.rows) slot.row = -1;
}

function forgetRows() {
  $('rows').replaceChildren();
  Object.assign(state.view, { rows: [], spare: [], rowHeight: 0, pattern: -1, row: -1, position: null });
}

// The current row in the middle of the window, the rows around it drawn.
function showRows(pattern, row) {
  const view = state.view;
  const rows = state.song.patternRows(pattern);
  if (pattern !== view.pattern) {
    view.pattern = pattern;
    for (const slot of view.rows) slot.row = -1;
  }
  fitRows(rows);
  const size = view.rows.length;
  const first = Math.min(Math.max(row - Math.floor(size / 2), 0), rows - size);
  for (let r = first; r < first + size; ++r) {
    const slot = view.rows[r % size];
    if (slot.row !== r) drawRow(slot, pattern, r);
  }
  const now = view.rows[row % size];
  const before = view.rows.find((slot) => slot.element.classList.contains('now'));
  if (before !== now) {
    before?.element.classList.remove('now');
    now.element.classList.add('now');
  }
  view.row = row;
  const offset = $('rows').parentElement.clientHeight / 2 - (row + 0.5) * view.rowHeight;
  $('rows').style.transform = `translateY(${Math.round(offset)}px)`;
}

// The song's time counts on through the passes (loop is on by default);
// the clock and the bar show the time within the pass heard, and which
// pass it is. A pass of full length begins at a whole number of passes'
// time; one from a restart position begins where its first status was.
function passTime(position) {
  const passes = position.passes ?? 0;
  if (passes !== state.pass.passes) {
    const whole = passes * state.duration;
    const start = passes === 0 ? 0 : Math.abs(position.seconds - whole) < 0.1 ? whole : position.seconds;
    state.pass = { passes, start };
  }
  const within = position.seconds - state.pass.start;
  return state.duration ? Math.min(Math.max(within, 0), state.duration) : Math.max(within, 0);
}

function showPosition(position) {
  const seconds = passTime(position);
  if (!state.seeking) {
    $('elapsed').textContent = clock(seconds);
    $('seek').value = String(seconds);
    $('seek').setAttribute('aria-valuetext', `${clock(seconds)} of ${$('duration').textContent}` +
                           (state.pass.passes ? `, pass ${state.pass.passes + 1}` : ''));
  }
  $('pass').hidden = state.pass.passes === 0;
  $('pass').textContent = `pass ${state.pass.passes + 1}`;
  $('order').textContent = `${hex2(position.order)} / ${hex2(state.info.songLength)}`;
  $('pattern').textContent = hex2(position.pattern);
  $('row').textContent = hex2(position.row);
  const view = state.view;
  view.position = position;
  if (position.pattern !== view.pattern || position.row !== view.row || !view.rowHeight) {
    showRows(position.pattern, position.row);
  }
}

function showLevels(levels) {
  state.view.meters.forEach((meter, c) => {
    const level = levels ? Math.min(1, levels[c] ?? 0) : 0;
    meter.style.transform = `scaleX(${level.toFixed(3)})`;
  });
}

// The player says where the song is when it renders; the listener hears
// that a little later. Each status waits until its time comes out.
function heardTime() {
  const stamp = state.context.getOutputTimestamp?.();
  if (stamp && stamp.contextTime > 0) return stamp.contextTime;
  return state.context.currentTime - (state.context.outputLatency || state.context.baseLatency || 0);
}

function frame() {
  if (state.context && state.statuses.length) {
    const now = heardTime();
    while (state.statuses.length && state.statuses[0].time <= now) state.heard = state.statuses.shift();
    // Never further behind than a second, whatever the clock says.
    while (state.statuses.length && state.latest.time - state.statuses[0].time > 1) state.heard = state.statuses.shift();
  }
  const status = state.heard;
  if (status) {
    showPosition(status);
    showLevels(status.playing ? status.levels : null);
  }
  requestAnimationFrame(frame);
}

// ---- Audio --------------------------------------------------------------

// The context runs at the device's own rate; the engine renders at it.
async function ensureContext() {
  if (!state.context) {
    state.context = new AudioContext({ latencyHint: 'playback' });
    state.volume = new GainNode(state.context, { gain: volumeGain() });
    state.volume.connect(state.context.destination);
  }
  if (state.context.state !== 'running') await state.context.resume();
}

const volumeGain = () => (Number($('volume').value) / 100) ** 2;

async function ensurePlayer() {
  await ensureContext();
  if (state.player) return state.player;
  const player = await createPlayer(state.context, state.playlist[state.current].bytes, {
    ...state.settings, repeatCount: state.loop ? Infinity : 0, muted: state.muted, seek: state.startAt,
  });
  player.addEventListener('position', (event) => {
    if (player !== state.player) return;
    state.latest = event.detail;
    state.statuses.push(event.detail);
  });
  player.addEventListener('ended', () => player === state.player && songEnded());
  player.addEventListener('error', (event) => {
    if (player !== state.player) return;
    dropPlayer();
    say(`The audio thread could not play the song: ${event.detail?.reason ?? 'it stopped'}.`, true);
  });
  player.onprocessorerror = () => {
    if (player !== state.player) return;
    dropPlayer();
    say('The audio thread stopped with an error; press play to start it again.', true);
  };
  player.connect(state.volume);
  state.player = player;
  return player;
}

function dropPlayer() {
  if (!state.player) return;
  // Closed, not only disconnected: its processor would render on unheard.
  state.player.close();
  state.player = null;
  setPlaying(false);
}


async function songEnded() {
  setPlaying(false);
  if (await openPlayable(state.current + 1, 1, true)) return;
  if ($('repeat-all').checked && await openPlayable(0, 1, true)) return;
  say('End of the song (looping is off).');
}

// Back to no song: the transport disabled until one is loaded.
function forgetSong() {
  dropPlayer();
  state.song?.close();
  Object.assign(state, { song: null, current: -1, info: null, statuses: [], heard: null, latest: null });
  for (const id of SONG_CONTROLS) $(id).disabled = true;
  $('seek').disabled = true;
  $('title').textContent = '–';
  $('channel-heads').innerHTML = '';
  forgetRows();
  $('instruments').innerHTML = '';
}

async function removeEntry(index) {
  if (index < 0 || index >= state.playlist.length) return;
  const wasCurrent = index === state.current;
  const playing = state.playing;
  state.playlist.splice(index, 1);
  if (index < state.current) --state.current;
  if (wasCurrent) {
    forgetSong();
    // The song after it, else the one before: as the list reads on.
    if (!await openPlayable(index, 1, playing) && !await openPlayable(index - 1, -1, playing)) say('The playlist is empty.');
  }
  showPlaylist();
}

function clearPlaylist() {
  forgetSong();
  state.playlist = [];
  showPlaylist();
  say('The playlist is empty: open songs or drop them on the page.');
}

// A new order for the list; the song playing stays where it is, first.
function shufflePlaylist() {
  const current = state.playlist[state.current];
  const others = state.playlist.filter((e) => e !== current);
  for (let i = others.length - 1; i > 0; --i) {
    const j = Math.floor(Math.random() * (i + 1));
    [others[i], others[j]] = [others[j], others[i]];
  }
  state.playlist = current ? [current, ...others] : others;
  state.current = current ? 0 : -1;
  showPlaylist();
}

const PLAY_ICON = 'M4 2v12l10-6z';
const PAUSE_ICON = 'M3 2h4v12H3zM9 2h4v12H9z';

function setPlaying(playing) {
  state.playing = playing;
  $('play').querySelector('path').setAttribute('d', playing ? PAUSE_ICON : PLAY_ICON);
  $('play').setAttribute('aria-label', playing ? 'Pause' : 'Play');
  if ('mediaSession' in navigator) navigator.mediaSession.playbackState = playing ? 'playing' : 'paused';
  updatePositionState(state.latest?.seconds ?? state.startAt);
}

async function play() {
  // A refused file's reason is old news once the music plays on.
  if ($('message').classList.contains('error')) say('');
  setPlaying(true);
  try {
    const player = await ensurePlayer();
    await player.play();
  } catch (error) {
    setPlaying(false);
    say(`The song cannot be played: ${error.message}.`, true);
  }
}

async function pause() {
  setPlaying(false);
  await state.player?.pause();
}

async function stop() {
  await pause();
  dropPlayer();
  state.startAt = 0;
  state.statuses = [];
  state.heard = state.latest = null;
  state.pass = { passes: 0, start: 0 };
  showPosition({ order: 0, pattern: state.song.orderPattern(0), row: 0, seconds: 0 });
  showLevels(null);
}

// A command the audio thread turned down says why on the page.
const reportRefusal = (error) => say(error.message, true);

// While the seek is on its way the bar shows the time asked for; what was
// rendered before it is not shown any more.
async function seekTo(seconds) {
  state.seeking = true;
  state.pass = { passes: 0, start: 0 };
  $('elapsed').textContent = clock(seconds);
  if (state.player) {
    await state.player.seek(seconds).catch(reportRefusal);
    state.statuses = [];
    state.heard = null;
  } else {
    state.startAt = seconds;
  }
  state.seeking = false;
  updatePositionState(seconds);
}

async function stepOrder(by) {
  // Keys pressed in quick succession step on from the order asked for last,
  // before the player has said that it got there.
  const player = await ensurePlayer().catch(reportRefusal);
  if (!player) return;
  const current = state.orderAsked ?? state.latest?.order ?? 0;
  const order = Math.max(0, Math.min(state.info.songLength - 1, current + by));
  state.orderAsked = order;
  await player.setPosition(order, 0).catch(reportRefusal);
  if (state.orderAsked === order) state.orderAsked = null;
}

function toggleMute(channel) {
  if (channel < 0 || channel >= state.info.channels) return;
  const muted = state.muted[channel] = !state.muted[channel];
  const head = $('channel-heads').querySelector(`[data-channel="${channel}"]`);
  head.classList.toggle('muted', muted);
  head.querySelector('button').setAttribute('aria-pressed', String(muted));
  for (const slot of [...state.view.rows, ...state.view.spare]) {
    slot.element.children[channel + 1].classList.toggle('muted-col', muted);
  }
  state.player?.mute(channel, muted).catch(reportRefusal);
}

// Leaves every channel but one out, or, when that one is already alone,
// brings them all back.
function toggleSolo(channel) {
  if (channel < 0 || channel >= state.info.channels) return;
  const alone = state.muted.every((m, c) => m === (c !== channel));
  state.muted.forEach((m, c) => {
    const want = alone ? false : c !== channel;
    if (m !== want) toggleMute(c);
  });
}

// Channel numbers typed on the digit keys: one digit acts at once where no
// channel number begins with it, else the page waits a moment for a second
// (1 then 2 is channel 12). With Shift the channel is soloed.
const typed = { digits: '', solo: false, timer: 0 };

function typeDigit(digit, solo) {
  clearTimeout(typed.timer);
  if (typed.digits && typed.solo !== solo) typed.digits = '';
  typed.digits += digit;
  typed.solo = solo;
  const number = Number(typed.digits);
  const act = () => {
    const channel = Number(typed.digits) - 1;
    typed.digits = '';
    (typed.solo ? toggleSolo : toggleMute)(channel);
  };
  if (typed.digits.length >= 2 || number * 10 > state.info.channels || number === 0) act();
  else typed.timer = setTimeout(act, 700);
}

function changeSettings(settings) {
  Object.assign(state.settings, settings);
  state.player?.set(settings).catch(reportRefusal);
}

function chooseSubsong(index) {
  changeSettings({ subsong: index });
  state.startAt = 0;
  showDuration();
}

// ---- The system's media controls -----------------------------------------

function updateMediaSession() {
  if (!('mediaSession' in navigator)) return;
  // The tracker is the program that wrote the song, not its artist.
  navigator.mediaSession.metadata = new MediaMetadata({ title: songName(), album: 'xmloop' });
  updatePositionState(0);
}

function updatePositionState(seconds) {
  if (!navigator.mediaSession?.setPositionState || !state.duration) return;
  navigator.mediaSession.setPositionState({ duration: state.duration, playbackRate: 1, position: Math.min(seconds, state.duration) });
}

function wireMediaSession() {
  if (!('mediaSession' in navigator)) return;
  const actions = {
    play: () => play(),
    pause: () => pause(),
    stop: () => stop(),
    previoustrack: () => step(-1),
    nexttrack: () => step(1),
    seekto: (details) => seekTo(details.seekTime),
  };
  for (const [action, handler] of Object.entries(actions)) {
    try {
      navigator.mediaSession.setActionHandler(action, handler);
    } catch {
      // A browser that does not know the action leaves it out.
    }
  }
}

// ---- Save WAV -------------------------------------------------------------

function saveWav() {
  const button = $('save');
  const progress = $('save-progress');
  const name = baseName(state.playlist[state.current].name);
  button.disabled = true;
  progress.hidden = false;
  progress.value = 0;
  say(`Rendering ${name}.wav…`);
  const worker = new Worker('wav-worker.js', { type: 'module' });
  const finish = () => {
    worker.terminate();
    button.disabled = false;
    progress.hidden = true;
  };
  worker.onmessage = (event) => {
    const message = event.data;
    if (message.type === 'progress') {
      progress.value = message.done / message.total;
    } else if (message.type === 'failed') {
      finish();
      say(`Save WAV: ${message.reason}.`, true);
    } else if (message.type === 'done') {
      finish();
      const url = URL.createObjectURL(new Blob([message.wav], { type: 'audio/wav' }));
      const link = document.createElement('a');
      link.href = url;
      link.download = `${name}.wav`;
      document.body.append(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(url), 60000);
      say(`Saved ${name}.wav (${clock(message.seconds)}).`);
    }
  };
  worker.onerror = (event) => {
    finish();
    say(`Save WAV failed: ${event.message || 'the worker stopped'}.`, true);
  };
  worker.postMessage({ song: state.playlist[state.current].bytes.slice().buffer, name: songName(), muted: state.muted, settings: state.settings });
}

// ---- Start ------------------------------------------------------------------

// ---- The listener's choices, kept -----------------------------------------

const KEPT = 'xmloop.page.settings';

function keptChoices() {
  try {
    const kept = JSON.parse(localStorage.getItem(KEPT) ?? '{}');
    return kept && typeof kept === 'object' ? kept : {};
  } catch {
    return {};  // storage refused or a value not written here
  }
}

function keepChoices() {
  const choices = {
    volume: Number($('volume').value), loop: state.loop,
    interpolation: state.settings.interpolation, stereoSeparation: state.settings.stereoSeparation,
  };
  try {
    localStorage.setItem(KEPT, JSON.stringify(choices));
  } catch {
    // Private windows and full storage: the choices last for this visit.
  }
}

// Each kept value is taken only if the control offers it.
function restoreChoices() {
  const kept = keptChoices();
  const volume = Number(kept.volume);
  if (Number.isInteger(volume) && volume >= 0 && volume <= 100) $('volume').value = String(volume);
  if (typeof kept.loop === 'boolean') $('loop').checked = state.loop = kept.loop;
  if ([...$('interpolation').options].some((o) => o.value === kept.interpolation)) {
    $('interpolation').value = state.settings.interpolation = kept.interpolation;
  }
  const separation = Number(kept.stereoSeparation);
  if (Number.isInteger(separation) && separation >= 0 && separation <= 200 && separation % 10 === 0) {
    $('stereo').value = String(separation);
    $('stereo-value').textContent = `${separation} %`;
    state.settings.stereoSeparation = separation;
  }
}

function wireControls() {
  restoreChoices();
  for (const id of ['volume', 'loop', 'interpolation', 'stereo']) $(id).addEventListener('change', keepChoices);
  $('open').addEventListener('change', async (event) => {
    const files = [...event.target.files];
    event.target.value = '';
    await addToPlaylist(await readFiles(files));
  });
  $('play').addEventListener('click', () => (state.playing ? pause() : play()));
  $('stop').addEventListener('click', stop);
  $('previous').addEventListener('click', () => stepOrder(-1));
  $('next').addEventListener('click', () => stepOrder(1));
  $('previous-song').addEventListener('click', () => step(-1));
  $('next-song').addEventListener('click', () => step(1));
  $('playlist').addEventListener('click', (event) => {
    const remove = event.target.closest('button[data-remove]');
    if (remove) {
      removeEntry(Number(remove.dataset.remove));
      return;
    }
    const move = event.target.closest('button[data-move]');
    if (move) {
      const from = Number(move.closest('li').dataset.index);
      const to = from + Number(move.dataset.move);
      if (moveEntry(from, to)) refocus(to, focusedPart(move));
      return;
    }
    const button = event.target.closest('button[data-entry]');
    if (button) openEntry(Number(button.dataset.entry), state.playing);
  });
  $('playlist').addEventListener('keydown', playlistKey);
  wirePlaylistDrag();
  $('clear').addEventListener('click', clearPlaylist);
  $('shuffle').addEventListener('click', shufflePlaylist);
  $('repeat-all').addEventListener('change', showPlaylist);
  $('loop').addEventListener('change', (event) => {
    state.loop = event.target.checked;
    state.player?.set({ repeatCount: state.loop ? Infinity : 0 }).catch(reportRefusal);
  });
  $('seek').addEventListener('input', () => {
    state.seeking = true;
    $('elapsed').textContent = clock(Number($('seek').value));
  });
  $('seek').addEventListener('change', () => seekTo(Number($('seek').value)));
  $('volume').addEventListener('input', () => state.volume?.gain.setTargetAtTime(volumeGain(), state.context.currentTime, 0.02));
  $('interpolation').addEventListener('change', (event) => changeSettings({ interpolation: event.target.value }));
  $('stereo').addEventListener('input', (event) => {
    $('stereo-value').textContent = `${event.target.value} %`;
    changeSettings({ stereoSeparation: Number(event.target.value) });
  });
  $('subsong').addEventListener('change', (event) => chooseSubsong(Number(event.target.value)));
  $('save').addEventListener('click', saveWav);
  $('channel-heads').addEventListener('click', (event) => {
    const head = event.target.closest('.head');
    if (head && event.target.closest('button')) toggleMute(Number(head.dataset.channel));
  });
  window.addEventListener('resize', () => state.info && fitChannels());

  // A control with the focus keeps its keys: space clicks a button or
  // ticks a box, and plays or pauses only when no control has the focus.
  const CONTROLS = 'button, input, select, textarea, summary, a[href], label, [contenteditable], [tabindex]';
  document.addEventListener('keydown', (event) => {
    if (event.ctrlKey || event.metaKey || event.altKey || !state.song) return;
    if ($('keys-help').open) return;  // the list of keys has its own: Escape closes it
    if (event.target.closest?.('input[type=range], select')) return;
    if (event.key === ' ' || event.code === 'Space') {
      if (event.target.closest?.(CONTROLS)) return;
      event.preventDefault();
      state.playing ? pause() : play();
    } else if (event.key === 'ArrowLeft') {
      event.preventDefault();
      stepOrder(-1);
    } else if (event.key === 'ArrowRight') {
      event.preventDefault();
      stepOrder(1);
    } else if ((event.key === 'l' || event.key === 'L') && !event.target.closest?.('input[type=file]')) {
      $('loop').click();
    } else if (/^(Digit|Numpad)[0-9]$/.test(event.code) && !event.target.closest?.('input, select, textarea')) {
      event.preventDefault();
      typeDigit(event.code.at(-1), event.shiftKey);
    } else if (event.key === '?') {
      event.preventDefault();
      const help = $('keys-help');
      help.open ? help.close() : help.showModal();
    }
  });

  // Drop files or a folder anywhere on the page.
  let depth = 0;
  const hasFiles = (event) => [...(event.dataTransfer?.types ?? [])].includes('Files');
  document.addEventListener('dragenter', (event) => {
    if (!hasFiles(event)) return;
    event.preventDefault();
    ++depth;
    $('drop').hidden = false;
  });
  document.addEventListener('dragover', (event) => {
    if (!hasFiles(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
  });
  document.addEventListener('dragleave', () => {
    if (--depth <= 0) { depth = 0; $('drop').hidden = true; }
  });
  document.addEventListener('drop', async (event) => {
    event.preventDefault();
    depth = 0;
    $('drop').hidden = true;
    await addToPlaylist(await readFiles(await droppedFiles(event.dataTransfer)));
  });
  wireMediaSession();
}

// A song by its address: one of this site, or of one that allows it.
async function fetchSong(address) {
  let url;
  try {
    url = new URL(address, location.href);
  } catch {
    throw new Error(`${address} is not a web address`);
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') throw new Error(`${address} is not a web address`);
  let response;
  try {
    response = await fetch(url);
  } catch {
    throw new Error(`${url.href} cannot be fetched (is it on this site, or does its server allow other sites?)`);
  }
  if (!response.ok) throw new Error(`${url.href}: ${response.status} ${response.statusText}`);
  let name = url.pathname.split('/').pop() || 'song.xm';
  try {
    name = decodeURIComponent(name);
  } catch {
    // A name that is not valid percent-encoding is shown as it is.
  }
  return { name, bytes: new Uint8Array(await response.arrayBuffer()) };
}

// The songs to start with: ?url= (one address, or several separated by
// commas), or the project's own song. Songs that cannot be had are passed
// over with their reasons; with none left the page plays its own song.
async function start() {
  wireControls();
  // The view follows the player from the start, whichever song comes first.
  requestAnimationFrame(frame);
  const asked = new URLSearchParams(location.search).get('url');
  const addresses = asked ? asked.split(',').map((a) => a.trim()).filter(Boolean) : [];
  const entries = [];
  const failures = [];
  for (const address of addresses) {
    try {
      entries.push(await fetchSong(address));
    } catch (error) {
      failures.push(error.message);
    }
  }
  let opened = entries.length > 0 && await addToPlaylist(entries);
  if (!opened) {
    try {
      opened = await addToPlaylist([await fetchSong('xmloop.xm')]);
    } catch (error) {
      failures.push(error.message);
    }
  }
  if (failures.length) {
    const fallback = opened && state.playlist[state.current].name === 'xmloop.xm' && addresses.length;
    say(`${failures.join('; ')}${fallback ? ': playing the page\'s own song instead' : ''}.`, true);
  } else if (!opened) {
    say('The player could not start: no song could be opened.', true);
  }
}

start();
