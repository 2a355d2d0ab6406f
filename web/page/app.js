// The player page: loads the engine, shows the song and its patterns, and
// drives the audio worklet that plays it.
import { Engine } from './engine.js';

const RATE = 44100;
const $ = (id) => document.getElementById(id);

const page = {
  wasmBytes: null,   // the module's bytes, handed to each worklet processor
  wasmModule: null,  // compiled once, for the page and the Save-WAV worker
  engine: null,
  song: null,        // the page's own copy: names, patterns, duration
  songBytes: null,
  songName: '',
  info: null,
  context: null,
  node: null,
  playing: false,
  muted: [],
  statuses: [],      // from the worklet, in context time, not yet heard
  heard: null,       // the status being heard now
  latest: null,      // the newest status received
  sent: 0,           // commands sent to the worklet
  orderAsked: undefined,
  orderSequence: 0,
  shownPattern: -1,
  shownRow: -1,
  rowHeight: 0,
};

// ---- Text ---------------------------------------------------------------

const NOTE_NAMES = ['C-', 'C#', 'D-', 'D#', 'E-', 'F-', 'F#', 'G-', 'G#', 'A-', 'A#', 'B-'];
const VOLUME_SIGNS = '-+▼▲SVPLRM';  // volume column commands 6x..Fx
const hex2 = (v) => v.toString(16).toUpperCase().padStart(2, '0');

function noteText(note) {
  if (note === 0) return '···';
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

function cellHtml(cell) {
  if (!cell) return '';
  return `<span class="n">${noteText(cell.note)}</span> ` +
         `<span class="i">${cell.instrument ? hex2(cell.instrument) : '··'}</span> ` +
         `<span class="v">${volumeText(cell.volume)}</span> ` +
         `<span class="e">${effectText(cell.effect, cell.param)}</span>`;
}

function clock(frames) {
  const seconds = Math.floor(frames / RATE);
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

function say(text, error = false) {
  const message = $('message');
  message.textContent = text;
  message.classList.toggle('error', error);
}

// ---- The song -----------------------------------------------------------

function baseName(name) {
  return name.replace(/\.[^.]*$/, '') || 'song';
}

// Shows a new song, or says why it cannot be opened and keeps the old one.
function loadSong(bytes, name) {
  const { song, reason } = page.engine.open(bytes);
  if (!song) {
    say(`${name} cannot be played: ${reason}.`, true);
    return false;
  }
  const wasPlaying = page.playing;
  dropNode();
  page.song?.close();
  page.song = song;
  page.songBytes = bytes;
  page.songName = name;
  page.info = song.info();
  page.muted = new Array(page.info.channels).fill(false);
  page.statuses = [];
  page.heard = page.latest = null;
  const title = song.title();
  $('title').textContent = title || baseName(name);
  $('tracker').textContent = song.tracker() || '–';
  $('channels').textContent = String(page.info.channels);
  const duration = song.durationFrames();
  $('duration').textContent = duration ? clock(duration) : 'no end';
  document.title = `${title || baseName(name)} – xmloop`;
  buildChannelHeads();
  showPosition({ order: 0, pattern: song.orderPattern(0), row: 0, frame: 0 });
  say(page.info.missingBytes ? `${name}: the file is cut short; it plays what it has.` : `Loaded ${name}.`);
  if (wasPlaying) play();
  return true;
}

async function loadFile(file) {
  if (!file) return;
  let bytes;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch (error) {
    say(`${file.name} cannot be read: ${error.message}`, true);
    return;
  }
  loadSong(bytes, file.name);
}

// ---- The pattern view and the meters ------------------------------------

function buildChannelHeads() {
  const heads = $('channel-heads');
  let html = '<div class="rownum"></div>';
  for (let c = 0; c < page.info.channels; ++c) {
    html += `<div class="head" data-channel="${c}"><button type="button" class="mute" aria-pressed="false" ` +
            `title="Mute channel ${c + 1}" aria-label="Mute channel ${c + 1}">${c + 1}</button>` +
            `<span class="meter"><i></i></span></div>`;
  }
  heads.innerHTML = html;
  page.meters = [...heads.querySelectorAll('.meter i')];
  page.shownPattern = -1;
}

function buildPattern(pattern) {
  const rows = page.song.patternRows(pattern);
  let html = '';
  for (let r = 0; r < rows; ++r) {
    html += `<div class="row"><span class="rownum">${String(r).padStart(2, '0')}</span>`;
    for (let c = 0; c < page.info.channels; ++c) {
      html += `<span class="cell${page.muted[c] ? ' muted-col' : ''}">${cellHtml(page.song.cell(pattern, r, c))}</span>`;
    }
    html += '</div>';
  }
  $('rows').innerHTML = html;
  page.rowElements = $('rows').children;
  page.rowHeight = page.rowElements[0]?.getBoundingClientRect().height || 20;
  page.shownPattern = pattern;
  page.shownRow = -1;
}

function showPosition(position) {
  $('elapsed').textContent = clock(position.frame);
  $('order').textContent = `${position.order} of ${page.info.songLength}`;
  $('pattern').textContent = String(position.pattern);
  $('row').textContent = String(position.row).padStart(2, '0');
  if (position.pattern !== page.shownPattern) buildPattern(position.pattern);
  if (position.row !== page.shownRow) {
    page.rowElements[page.shownRow]?.classList.remove('now');
    page.rowElements[position.row]?.classList.add('now');
    page.shownRow = position.row;
    const window = $('rows').parentElement;
    const offset = window.clientHeight / 2 - (position.row + 0.5) * page.rowHeight;
    $('rows').style.transform = `translateY(${Math.round(offset)}px)`;
  }
}

function showLevels(levels) {
  page.meters.forEach((meter, c) => {
    const level = levels ? Math.min(1, levels[c] ?? 0) : 0;
    meter.style.transform = `scaleX(${level.toFixed(3)})`;
  });
}

// The worklet says where the song is when it renders; the listener hears
// that a little later. Each status waits until its time comes out.
function heardTime() {
  const context = page.context;
  const stamp = context.getOutputTimestamp?.();
  if (stamp && stamp.contextTime > 0) return stamp.contextTime;
  return context.currentTime - (context.outputLatency || context.baseLatency || 0);
}

function frame() {
  if (page.context && page.statuses.length) {
    const now = heardTime();
    while (page.statuses.length && page.statuses[0].time <= now) page.heard = page.statuses.shift();
    // Never further behind than a second, whatever the clock says.
    while (page.statuses.length && page.latest.time - page.statuses[0].time > 1) page.heard = page.statuses.shift();
  }
  const status = page.heard;
  if (status) {
    showPosition(status.position);
    showLevels(status.playing ? status.levels : null);
  }
  requestAnimationFrame(frame);
}

// ---- Audio --------------------------------------------------------------

async function ensureContext() {
  if (!page.context) {
    page.context = new AudioContext({ sampleRate: RATE, latencyHint: 'playback' });
    page.contextReady = page.context.audioWorklet.addModule('worklet.js');
  }
  await page.contextReady;
  if (page.context.state !== 'running') await page.context.resume();
}

function processorOptions(playing) {
  return {
    wasm: page.wasmBytes,
    song: page.songBytes,
    looping: $('loop').checked,
    muted: page.muted,
    playing,
  };
}

function makeNode(context, playing) {
  return new AudioWorkletNode(context, 'xmloop-player', {
    numberOfInputs: 0,
    numberOfOutputs: 1,
    outputChannelCount: [2],
    processorOptions: processorOptions(playing),
  });
}

async function ensureNode() {
  await ensureContext();
  if (page.node) return page.node;
  const node = makeNode(page.context, false);
  node.port.onmessage = (event) => onStatus(node, event.data);
  node.onprocessorerror = () => {
    if (node !== page.node) return;
    dropNode();
    say('The audio thread stopped with an error; press play to start it again.', true);
  };
  node.connect(page.context.destination);
  page.node = node;
  return node;
}

function dropNode() {
  if (!page.node) return;
  page.node.port.onmessage = null;
  page.node.disconnect();
  page.node = null;
  page.orderAsked = undefined;
  page.playing = false;
  setPlayButton(false);
}

function onStatus(node, message) {
  if (node !== page.node) return;
  if (message.type === 'refused') {
    say(`The audio thread could not open the song: ${message.reason}.`, true);
    return;
  }
  page.latest = message;
  page.statuses.push(message);
  if (message.ended && page.playing) {
    page.playing = false;
    setPlayButton(false);
    say('End of the song (looping is off).');
  }
}

const PLAY_ICON = 'M4 2v12l10-6z';
const PAUSE_ICON = 'M3 2h4v12H3zM9 2h4v12H9z';

function setPlayButton(playing) {
  $('play').querySelector('path').setAttribute('d', playing ? PAUSE_ICON : PLAY_ICON);
  $('play').setAttribute('aria-label', playing ? 'Pause' : 'Play');
}

async function play() {
  // A refused file's reason is old news once the music plays on.
  if ($('message').classList.contains('error')) say('');
  const node = await ensureNode();
  send({ type: 'play' });
  page.playing = true;
  setPlayButton(true);
}

async function pause() {
  if (!page.node) return;
  send({ type: 'pause' });
  page.playing = false;
  setPlayButton(false);
}

async function stop() {
  if (!page.node) return;
  send({ type: 'stop' });
  page.playing = false;
  setPlayButton(false);
}

// Each command to the worklet is numbered; its statuses say which one it
// has seen last.
function send(message) {
  if (!page.node) return;
  message.sequence = ++page.sent;
  page.node.port.postMessage(message);
  return message.sequence;
}

async function stepOrder(step) {
  // Keys pressed in quick succession step on from the order asked for last,
  // before the worklet has said that it got there.
  await ensureNode();
  const confirmed = page.latest && page.latest.seen >= page.orderSequence;
  const current = confirmed || page.orderAsked === undefined ? page.latest?.position.order ?? 0 : page.orderAsked;
  const order = Math.max(0, Math.min(page.info.songLength - 1, current + step));
  page.orderAsked = order;
  page.orderSequence = send({ type: 'order', order });
}

function toggleMute(channel) {
  if (channel < 0 || channel >= page.info.channels) return;
  page.muted[channel] = !page.muted[channel];
  const head = $('channel-heads').querySelector(`[data-channel="${channel}"]`);
  head.classList.toggle('muted', page.muted[channel]);
  head.querySelector('button').setAttribute('aria-pressed', String(page.muted[channel]));
  for (const row of page.rowElements ?? []) row.children[channel + 1]?.classList.toggle('muted-col', page.muted[channel]);
  send({ type: 'mute', channel, muted: page.muted[channel] });
}

// ---- Save WAV -------------------------------------------------------------

function saveWav() {
  const button = $('save');
  const progress = $('save-progress');
  const name = baseName(page.songName);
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
      say(`Saved ${name}.wav (${clock(message.frames)}).`);
    }
  };
  worker.onerror = (event) => {
    finish();
    say(`Save WAV failed: ${event.message || 'the worker stopped'}.`, true);
  };
  worker.postMessage({ wasm: page.wasmModule, song: page.songBytes.slice().buffer, muted: page.muted });
}

// ---- For the browser tests -----------------------------------------------

async function sha256(bytes) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return [...digest].map((b) => b.toString(16).padStart(2, '0')).join('');
}

// The first `seconds` of a song (the page's own, with its mutes, when no
// bytes are given) through the worklet in an OfflineAudioContext, as the
// SHA-256 of its 16-bit frames.
async function renderThroughWorklet(seconds, bytes = null) {
  const frames = Math.round(seconds * RATE);
  const context = new OfflineAudioContext({ numberOfChannels: 2, length: frames, sampleRate: RATE });
  await context.audioWorklet.addModule('worklet.js');
  const options = processorOptions(true);
  if (bytes) Object.assign(options, { song: bytes, muted: [], looping: true });
  const node = new AudioWorkletNode(context, 'xmloop-player', {
    numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2], processorOptions: options,
  });
  node.connect(context.destination);
  const buffer = await context.startRendering();
  const left = buffer.getChannelData(0);
  const right = buffer.getChannelData(1);
  const pcm = new Int16Array(frames * 2);
  for (let i = 0; i < frames; ++i) {
    pcm[2 * i] = Math.round(left[i] * 32768);
    pcm[2 * i + 1] = Math.round(right[i] * 32768);
  }
  return sha256(pcm);
}

// ---- Start ------------------------------------------------------------------

function wireControls() {
  $('open').addEventListener('change', (event) => {
    loadFile(event.target.files[0]);
    event.target.value = '';
  });
  $('play').addEventListener('click', () => (page.playing ? pause() : play()));
  $('stop').addEventListener('click', stop);
  $('previous').addEventListener('click', () => stepOrder(-1));
  $('next').addEventListener('click', () => stepOrder(1));
  $('loop').addEventListener('change', (event) => send({ type: 'looping', on: event.target.checked }));
  $('save').addEventListener('click', saveWav);
  $('channel-heads').addEventListener('click', (event) => {
    const head = event.target.closest('.head');
    if (head && event.target.closest('button')) toggleMute(Number(head.dataset.channel));
  });

  document.addEventListener('keydown', (event) => {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    const onControl = event.target.closest?.('button, input, label');
    if (event.key === ' ' || event.code === 'Space') {
      // Space on a focused button would also click it: do it once.
      event.preventDefault();
      page.playing ? pause() : play();
    } else if (event.key === 'ArrowLeft') {
      event.preventDefault();
      stepOrder(-1);
    } else if (event.key === 'ArrowRight') {
      event.preventDefault();
      stepOrder(1);
    } else if ((event.key === 'l' || event.key === 'L') && !onControl?.matches('input[type=file]')) {
      $('loop').click();
    } else if (/^[1-9]$/.test(event.key)) {
      toggleMute(Number(event.key) - 1);
    }
  });

  // Drop a file anywhere on the page.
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
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    depth = 0;
    $('drop').hidden = true;
    loadFile(event.dataTransfer?.files?.[0]);
  });
}

async function start() {
  wireControls();
  try {
    const [wasm, song] = await Promise.all(['xmloop.wasm', 'xmloop.xm'].map(async (name) => {
      const response = await fetch(name);
      if (!response.ok) throw new Error(`${name}: ${response.status} ${response.statusText}`);
      return new Uint8Array(await response.arrayBuffer());
    }));
    page.wasmBytes = wasm;
    page.wasmModule = await Engine.compile(wasm);
    page.engine = new Engine(page.wasmModule);
    loadSong(song, 'xmloop.xm');
  } catch (error) {
    say(`The player could not start: ${error.message}`, true);
    return;
  }
  requestAnimationFrame(frame);
  window.xmloopPage = {
    ready: true,
    renderThroughWorklet,
    status: () => page.latest && { ...page.latest.position, playing: page.latest.playing,
                                   levels: [...page.latest.levels], time: page.latest.time },
    muted: () => [...page.muted],
  };
  document.body.dataset.ready = 'true';
}

start();
