// The engine's WebAssembly module and its C interface as JavaScript: the
// Song class, for browsers (pages, module workers, the audio worklet) and
// Node alike. Nothing here runs what an AudioWorkletGlobalScope lacks
// (fetch, URL, TextDecoder, timers) unless the caller is elsewhere.
import { numbers, structs } from './header.js';

const INTERPOLATIONS = ['none', 'linear', 'cubic', 'sinc'];
const INTERPOLATION_VALUES = {
  none: numbers.INTERPOLATION_NONE,
  linear: numbers.INTERPOLATION_LINEAR,
  cubic: numbers.INTERPOLATION_CUBIC,
  sinc: numbers.INTERPOLATION_SINC,
};
const LOOP_KINDS = { [numbers.LOOP_NONE]: 'none', [numbers.LOOP_FORWARD]: 'forward', [numbers.LOOP_PINGPONG]: 'pingpong' };
const ERROR_NAMES = {
  [numbers.ERROR_NOT_XM]: 'NOT_XM',
  [numbers.ERROR_TOO_MANY_CHANNELS]: 'TOO_MANY_CHANNELS',
  [numbers.ERROR_TOO_MANY_SAMPLES]: 'TOO_MANY_SAMPLES',
  [numbers.ERROR_TOO_LARGE]: 'TOO_LARGE',
  [numbers.ERROR_NO_MEMORY]: 'NO_MEMORY',
  [numbers.ERROR_IO]: 'IO',
  [numbers.ERROR_ARGUMENT]: 'ARGUMENT',
  [numbers.ERROR_RANGE]: 'RANGE',
  [numbers.ERROR_NOT_FOUND]: 'NOT_FOUND',
};
const NAME_KINDS = {
  title: numbers.NAME_TITLE, tracker: numbers.NAME_TRACKER, instrument: numbers.NAME_INSTRUMENT, sample: numbers.NAME_SAMPLE,
};
const INT32_SIZE = 4;  // the error code the open call fills
// The scratch block holds any one of the structs at a time.
const SCRATCH_SIZE = Math.max(...Object.values(structs).map((s) => s.size));

/** The header's numbers (sample rates, limits, codes), as the build has them. */
export const constants = Object.freeze({ ...numbers });

/**
 * A refusal: the library's reason in plain words and its code (a song the
 * loader refused, a setting or a position beyond what the song takes), or
 * ERROR_ARGUMENT for a value the package cannot pass on.
 */
export class XmloopError extends Error {
  constructor(reason, code) {
    super(reason);
    this.name = 'XmloopError';
    this.reason = reason;
    this.code = code;
    this.codeName = ERROR_NAMES[code] ?? 'UNKNOWN';
  }
}

const camel = (name) => name.replace(/_([a-z])/g, (_, c) => c.toUpperCase());

// The library gives every name as UTF-8 (decoded from the file's bytes by
// its one rule); decoded here by hand, as an audio worklet has no
// TextDecoder.
function utf8String(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length;) {
    const b = bytes[i];
    const extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    let code = extra === 0 ? b : b & (0x3F >> extra);
    for (let k = 1; k <= extra; ++k) code = (code << 6) | (bytes[i + k] & 0x3F);
    text += String.fromCodePoint(code);
    i += extra + 1;
  }
  return text;
}

// A whole number a C int32_t takes unchanged; anything else is refused
// here, before WebAssembly would wrap it into another value.
function int32(value, what) {
  if (!Number.isInteger(value) || value < -0x80000000 || value > 0x7fffffff) {
    throw new XmloopError(`${what} is a whole number of 32 bits, not ${value}`, numbers.ERROR_ARGUMENT);
  }
  return value;
}

function asBytes(bytes) {
  if (bytes instanceof Uint8Array) return bytes;
  if (bytes instanceof ArrayBuffer || (typeof SharedArrayBuffer !== 'undefined' && bytes instanceof SharedArrayBuffer)) {
    return new Uint8Array(bytes);
  }
  if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  throw new TypeError('a song is given as a Uint8Array or an ArrayBuffer');
}

// The module is a plain wasm file: its few imports from the C runtime are
// answered here. There are no environment variables (the engine looks for
// one that chooses a mixer path). Nothing in the song interface exits or
// writes files, so any other import that is called is a fault and says so.
function importsFor(module, engine) {
  const imports = {};
  for (const entry of WebAssembly.Module.imports(module)) {
    if (entry.kind !== 'function') continue;
    imports[entry.module] ??= {};
    let answer;
    if (entry.name === 'emscripten_notify_memory_growth') {
      answer = () => engine.refreshViews();
    } else if (entry.name === 'environ_sizes_get') {
      answer = (count, size) => {
        const view = engine.view();
        view.setUint32(count, 0, true);
        view.setUint32(size, 0, true);
        return 0;
      };
    } else if (entry.name === 'environ_get') {
      answer = () => 0;
    } else {
      answer = () => { throw new Error(`xmloop engine called ${entry.module}.${entry.name}`); };
    }
    imports[entry.module][entry.name] = answer;
  }
  return imports;
}

/**
 * One instance of the module: its memory holds every song opened through
 * it. Built synchronously from a compiled module, so that an audio
 * worklet's processor can make one in its constructor.
 */
export class Engine {
  constructor(module) {
    this.instance = new WebAssembly.Instance(module, importsFor(module, this));
    this.api = this.instance.exports;
    this.memory = this.api.memory;
    this.refreshViews();
    this.api._initialize?.();
  }

  // The views over the memory are made again whenever it has grown.
  refreshViews() {
    if (this.u8 && this.u8.buffer === this.memory.buffer) return;
    this.u8 = new Uint8Array(this.memory.buffer);
    this.dataView = new DataView(this.memory.buffer);
  }

  view() {
    this.refreshViews();
    return this.dataView;
  }

  bytes() {
    this.refreshViews();
    return this.u8;
  }

  // A C call of the library; a call the build lacks says so.
  call(name, ...args) {
    const fn = this.api[name];
    if (!fn) throw new Error(`${name} is not in this build of the xmloop engine`);
    return fn(...args);
  }

  cString(pointer) {
    if (!pointer) return null;
    const u8 = this.bytes();
    let end = pointer;
    while (u8[end] !== 0) ++end;
    return utf8String(u8.subarray(pointer, end));
  }

  // A struct for the library to fill at pointer: zeroed, its struct_size set.
  prepareStruct(name, pointer) {
    this.bytes().fill(0, pointer, pointer + structs[name].size);
    this.view().setUint32(pointer, structs[name].size, true);
    return pointer;
  }

  // A struct the library filled at pointer, with its fields in camelCase.
  readStruct(name, pointer) {
    const view = this.view();
    const result = {};
    for (const [field, offset, kind] of structs[name].fields) {
      if (field === 'struct_size' || field === 'reserved') continue;
      const at = pointer + offset;
      let value;
      switch (kind) {
        case 'u8': value = view.getUint8(at); break;
        case 'i32': value = view.getInt32(at, true); break;
        case 'u32': value = view.getUint32(at, true); break;
        case 'u64': value = Number(view.getBigUint64(at, true)); break;
        case 'f32': value = view.getFloat32(at, true); break;
        case 'f64': value = view.getFloat64(at, true); break;
        case 'text': value = this.cString(view.getUint32(at, true)) ?? ''; break;
        case 'chars': value = this.cString(at) ?? ''; break;  // text held in the struct, NUL-ended
        default: throw new Error(`header.js names an unknown kind ${kind}`);
      }
      result[camel(field)] = value;
    }
    return result;
  }

  malloc(size) {
    const pointer = this.api.malloc(Math.max(size, 1));
    if (!pointer) throw new XmloopError('not enough memory', numbers.ERROR_NO_MEMORY);
    return pointer;
  }

  version() {
    return this.cString(this.api.xmloop_version());
  }

  probe(bytes) {
    const data = asBytes(bytes).subarray(0, numbers.PROBE_SIZE);
    const pointer = this.malloc(data.length);
    this.bytes().set(data, pointer);
    const answer = this.call('xmloop_probe', pointer, data.length);
    this.api.free(pointer);
    return answer === numbers.PROBE_YES ? 'yes' : answer === numbers.PROBE_NEED_MORE ? 'need-more' : 'no';
  }

  // Opens a song from its bytes; throws XmloopError with the loader's
  // reason and code when it is refused.
  open(bytes) {
    const data = asBytes(bytes);
    const pointer = this.malloc(data.length);
    let error = 0;
    try {
      error = this.malloc(INT32_SIZE + numbers.REASON_SIZE);
      const reason = error + INT32_SIZE;
      this.bytes().set(data, pointer);
      this.view().setInt32(error, numbers.OK, true);
      this.bytes()[reason] = 0;
      const handle = this.api.xmloop_open_memory(pointer, data.length, error, reason, numbers.REASON_SIZE);
      if (!handle) {
        const code = this.view().getInt32(error, true);
        throw new XmloopError(this.cString(reason) || 'the song could not be opened', code);
      }
      return new Song(this, handle);
    } finally {
      this.api.free(pointer);
      this.api.free(error);
    }
  }
}

// ---- Finding and compiling the module ------------------------------------

let compiled = null;  // the promise of the compiled module, once asked for
let shared = null;    // the promise of this realm's engine

const inNode = () => typeof process !== 'undefined' && typeof process.versions?.node === 'string';

async function fetchModuleBytes(url) {
  if (inNode() && url.protocol === 'file:') {
    // Not a literal import: a bundler making a browser build would try to
    // resolve it (esbuild refuses to), and browsers never come here.
    const name = 'node:fs/promises';
    const { readFile } = process.getBuiltinModule?.(name) ?? await import(/* webpackIgnore: true */ /* @vite-ignore */ name);
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
  return new Uint8Array(await response.arrayBuffer());
}

async function compileModule(source) {
  if (source instanceof WebAssembly.Module) return source;
  // Written out whole, so that a bundler sees the module beside this file,
  // copies it into its build and puts the copy's address here.
  if (source === undefined) return WebAssembly.compile(await fetchModuleBytes(new URL('./xmloop.wasm', import.meta.url)));
  if (source instanceof URL || typeof source === 'string') {
    return WebAssembly.compile(await fetchModuleBytes(new URL(source, import.meta.url)));
  }
  return WebAssembly.compile(asBytes(source));
}

/**
 * Compiles the engine's module once for this realm. Called by Song.open
 * with nothing, which finds xmloop.wasm beside this file; call it first to
 * give the module another way (a URL, its bytes, a compiled module).
 */
export function init(wasm) {
  if (!compiled || wasm !== undefined) {
    // A module that could not be had is asked for again next time.
    const attempt = compileModule(wasm).catch((error) => {
      if (compiled === attempt) compiled = shared = null;
      throw error;
    });
    compiled = attempt;
    shared = null;
  }
  return compiled;
}

async function sharedEngine() {
  shared ??= init().then((module) => new Engine(module));
  return shared;
}

/** "yes", "no" or "need-more": whether bytes begin an XM song, from its header alone. */
export async function probe(bytes) {
  return (await sharedEngine()).probe(bytes);
}

/** The engine's version, "1.0.0". */
export async function version() {
  return (await sharedEngine()).version();
}

// ---- A song --------------------------------------------------------------

const disposeSymbol = Symbol.dispose;

// A song dropped without close() gives its memory in the module back once
// it is collected: a safety net only, as a collection may come late or never.
// What is freed is held apart from the Song, which the registry must not keep.
const unclosed = typeof FinalizationRegistry === 'function'
  ? new FinalizationRegistry((memory) => freeSong(memory))
  : null;

function freeSong(memory) {
  if (!memory.handle) return;
  memory.engine.api.xmloop_close(memory.handle);
  memory.engine.api.free(memory.scratch);
  memory.engine.api.free(memory.frames);
  memory.handle = 0;
}

/** An open song: its settings, its frames, its position and what it holds. */
export class Song {
  /**
   * Opens a song from its bytes (read during the call only). The promise
   * is rejected with an XmloopError, carrying the loader's reason and
   * code, for a file that is not a song it can play.
   */
  static async open(bytes) {
    const data = asBytes(bytes);
    return (await sharedEngine()).open(data);
  }

  constructor(engine, handle) {
    this.engine = engine;
    let scratch;
    try {
      scratch = engine.malloc(SCRATCH_SIZE);
    } catch (error) {
      engine.api.xmloop_close(handle);
      throw error;
    }
    // The song's blocks in the module's memory: frames is the render buffer.
    this.memory = { engine, handle, scratch, frames: 0 };
    this.frameBytes = 0;
    unclosed?.register(this, this.memory, this.memory);
  }

  get handle() { return this.memory.handle; }
  get scratch() { return this.memory.scratch; }

  get closed() { return this.memory.handle === 0; }

  /** Releases the song; calls after this throw. */
  close() {
    if (!this.memory.handle) return;
    unclosed?.unregister(this.memory);
    freeSong(this.memory);
  }

  call(name, ...args) {
    if (!this.memory.handle) throw new XmloopError('the song is closed', numbers.ERROR_ARGUMENT);
    return this.engine.call(name, this.memory.handle, ...args);
  }

  // The song's last refusal, as the library says it.
  refused() {
    return new XmloopError(this.engine.cString(this.call('xmloop_song_reason')), this.call('xmloop_song_error'));
  }

  // A status call: throws the library's refusal when it returns 0.
  must(name, ...args) {
    if (!this.call(name, ...args)) throw this.refused();
    return true;
  }

  // A getter of a struct: filled, then read.
  struct(name, call, ...args) {
    this.must(call, ...args, this.engine.prepareStruct(name, this.scratch));
    return this.engine.readStruct(name, this.scratch);
  }

  // A query that gives -1 (or "" for a name) beyond the song: the refusal.
  counted(value) {
    if (value < 0) throw this.refused();
    return value;
  }

  param(param) {
    this.must('xmloop_get_param', param, this.scratch);
    return this.engine.view().getInt32(this.scratch, true);
  }

  renderBuffer(frameCount, bytesPerFrame) {
    if (!Number.isInteger(frameCount) || frameCount < 0) throw new RangeError('frames is a whole number, 0 or more');
    const size = frameCount * bytesPerFrame;
    if (size > this.frameBytes) {
      this.engine.api.free(this.memory.frames);
      this.memory.frames = 0;
      this.frameBytes = 0;
      this.memory.frames = this.engine.malloc(size);
      this.frameBytes = size;
    }
    return this.memory.frames;
  }

  /**
   * Renders the next frames into target (an Int16Array of left and right
   * samples; Float32Array: the float mix) and returns the frames written:
   * fewer than fit only at the song's end. No allocation once the song has
   * rendered that many frames before.
   */
  renderInto(target) {
    const float = target instanceof Float32Array;
    if (!float && !(target instanceof Int16Array)) throw new TypeError('renderInto takes an Int16Array or a Float32Array');
    const frameCount = Math.floor(target.length / numbers.CHANNELS_OUT);
    const bytesPerFrame = target.BYTES_PER_ELEMENT * numbers.CHANNELS_OUT;
    const pointer = this.renderBuffer(frameCount, bytesPerFrame);
    const written = this.call(float ? 'xmloop_render_float' : 'xmloop_render', pointer, frameCount);
    const memory = this.engine.bytes().buffer;
    const samples = written * numbers.CHANNELS_OUT;
    const source = float ? new Float32Array(memory, pointer, samples) : new Int16Array(memory, pointer, samples);
    target.set(source);
    return written;
  }

  /** The next frames as 16-bit samples, left then right: 2 × frames values, fewer at the end. */
  render(frames) {
    return this.renderNew(Int16Array, frames);
  }

  /** The same frames before their conversion, 1.0 the 16-bit full scale, not clipped. */
  renderFloat(frames) {
    return this.renderNew(Float32Array, frames);
  }

  /**
   * The song's next frames in blocks of at most `frames` frames (Int16Array,
   * left then right), until it ends: a song whose repeatCount is Infinity
   * does not end.
   */
  frames(frames = 4096) {
    if (!Number.isInteger(frames) || frames < 1) throw new RangeError('frames is a whole number, 1 or more');
    const song = this;
    return (function* blocks() {
      for (;;) {
        const block = song.render(frames);
        // Measured before the block is handed on: a reader may transfer
        // its buffer (to a worker, into a byte stream), leaving it empty.
        const last = block.length < frames * numbers.CHANNELS_OUT;
        if (block.length) yield block;
        if (last) return;
      }
    }());
  }

  /**
   * The same blocks as a ReadableStream, each rendered when it is read, one
   * block ahead at most. With { type: 'bytes' } a byte stream of the same
   * samples (16-bit, little-endian, left then right), which Response, BYOB
   * readers and byte sinks take; Response refuses chunks other than bytes.
   * Cancelling stops the rendering; the song stays open for its owner to
   * close.
   */
  stream(frames = 4096, { type } = {}) {
    if (type !== undefined && type !== 'bytes') throw new TypeError("stream's type is 'bytes' or left out");
    const blocks = this.frames(frames);
    if (type === 'bytes') {
      return new ReadableStream({
        type,
        pull(controller) {
          const { value, done } = blocks.next();
          if (done) {
            controller.close();
            // A reader's own buffer, waiting, is given back empty: the end.
            controller.byobRequest?.respond(0);
          } else {
            controller.enqueue(new Uint8Array(value.buffer, value.byteOffset, value.byteLength));
          }
        },
        cancel() { blocks.return(); },
      }, { highWaterMark: frames * numbers.CHANNELS_OUT * 2 });
    }
    return new ReadableStream({
      pull(controller) {
        const { value, done } = blocks.next();
        if (done) controller.close();
        else controller.enqueue(value);
      },
      cancel() { blocks.return(); },
    }, { highWaterMark: 1 });
  }

  renderNew(Type, frames) {
    if (!Number.isInteger(frames) || frames < 0) throw new RangeError('frames is a whole number, 0 or more');
    const buffer = new Type(frames * numbers.CHANNELS_OUT);
    const samples = this.renderInto(buffer) * numbers.CHANNELS_OUT;
    return samples === buffer.length ? buffer : buffer.slice(0, samples);
  }

  // ---- Settings: each takes effect from the next frame rendered.

  setParam(param, value, what) {
    this.must('xmloop_set_param', param, int32(value, what));  }

  /** Frames per second, 8,000..192,000 (44,100). */
  get sampleRate() { return this.param(numbers.PARAM_SAMPLE_RATE); }
  set sampleRate(rate) { this.setParam(numbers.PARAM_SAMPLE_RATE, rate, 'sample rate'); }

  /** "none", "linear" (the default), "cubic" or "sinc". */
  get interpolation() { return INTERPOLATIONS[this.param(numbers.PARAM_INTERPOLATION)]; }
  set interpolation(name) {
    if (typeof name !== 'string' || !Object.hasOwn(INTERPOLATION_VALUES, name)) {
      throw new XmloopError(`interpolation is one of ${INTERPOLATIONS.join(', ')}`, numbers.ERROR_ARGUMENT);
    }    this.setParam(numbers.PARAM_INTERPOLATION, INTERPOLATION_VALUES[name], 'interpolation');
  }

  /** Percent, 0 (mono) .. 200 (100). */
  get stereoSeparation() { return this.param(numbers.PARAM_STEREO_SEPARATION); }
  set stereoSeparation(percent) { this.setParam(numbers.PARAM_STEREO_SEPARATION, percent, 'stereo separation'); }

  /** Decibels, -60..+12 to a hundredth (0), applied before the conversion to 16 bits. */
  get gain() { return this.param(numbers.PARAM_GAIN_MILLIBEL) / 100; }
  set gain(decibels) {
    if (typeof decibels !== 'number' || !Number.isFinite(decibels)) {
      throw new XmloopError(`gain is a number of decibels, not ${decibels}`, numbers.ERROR_ARGUMENT);
    }
    this.setParam(numbers.PARAM_GAIN_MILLIBEL, Math.max(-(2 ** 30), Math.min(2 ** 30, Math.round(decibels * 100))), 'gain');
  }

  /** Passes after the one being played: Infinity (the default) plays without end. */
  get repeatCount() {
    const count = this.call('xmloop_get_repeat_count');
    return count < 0 ? Infinity : count;
  }
  set repeatCount(count) {
    this.must('xmloop_set_repeat_count', count === Infinity ? -1 : int32(count, 'repeatCount'));
  }

  mute(channel, muted = true) {
    this.must('xmloop_set_channel_muted', int32(channel, 'channel'), muted ? 1 : 0);
  }
  isMuted(channel) { return this.counted(this.call('xmloop_get_channel_muted', int32(channel, 'channel'))) !== 0; }
  /** How loud a channel sounds now, 0 to about 1, for a level display. */
  level(channel) { return this.counted(this.call('xmloop_channel_level', int32(channel, 'channel'))); }
  // ---- Length and position

  /** One pass of the selected subsong, in seconds; 0 when no end is found. */
  get duration() { return this.call('xmloop_duration_seconds'); }
  /** The same in frames at the current rate. */
  get durationFrames() { return Number(this.call('xmloop_duration_frames')); }

  /** Where the song is: order, pattern, row, speed, tempo, subsong, passes, frame, seconds. */
  get position() { return this.struct('position', 'xmloop_get_position'); }

  /** Plays the selected subsong again from its start (settings and mutes kept). */
  restart() { this.call('xmloop_restart'); }

  /**
   * Moves the song so that the next frames are exactly those a render from
   * the start gives at that time, and returns true; throws an XmloopError
   * (and the song stays) for a time before 0 or past the passes the repeat
   * count allows.
   */
  seek(seconds) {
    // NaN is the library's to refuse, as any time outside the song.
    if (typeof seconds !== 'number') {
      throw new XmloopError(`a time is a number of seconds, not ${String(seconds)}`, numbers.ERROR_ARGUMENT);
    }
    return this.must('xmloop_set_position_seconds', seconds);
  }

  /** Moves to the start of a row of an order; throws an XmloopError when the song never starts that row there. */
  setPosition(order, row = 0) {
    return this.must('xmloop_set_position_order_row', int32(order, 'order'), int32(row, 'row'));  }

  /**
   * Runs the selected subsong's pass through unheard once, keeping its
   * states, so that every later seek at this rate costs a few milliseconds;
   * throws an XmloopError when the length is not known. As long as a seek
   * to the pass's end.
   */
  prepareSeeking() { return this.must('xmloop_prepare_seeking'); }
  /**
   * The same in parts, for a thread that may not wait (an audio worklet's):
   * at most `blocks` blocks of 884 frames from where the last part stopped.
   */
  prepareSeekingPart(blocks) { return this.must('xmloop_prepare_seeking_part', int32(blocks, 'blocks')); }
  /** Frames from the subsong's start before which a seek costs little; durationFrames once the whole pass is prepared. */
  get preparedFrames() { return Number(this.call('xmloop_prepared_frames')); }

  // ---- Subsongs

  get subsongCount() { return this.call('xmloop_subsong_count'); }
  /** The selected subsong; setting one restarts the song at its first order. */
  get subsong() { return this.call('xmloop_selected_subsong'); }
  set subsong(index) { this.must('xmloop_select_subsong', int32(index, 'subsong')); }  /** Every subsong: its first order, the orders it reaches and its duration in seconds. */
  get subsongs() {
    const list = [];
    for (let i = 0, count = this.subsongCount; i < count; ++i) list.push(this.struct('subsong_info', 'xmloop_get_subsong_info', i));
    return list;
  }

  // ---- What the song holds

  get title() { return this.engine.cString(this.call('xmloop_title')) ?? ''; }
  get tracker() { return this.engine.cString(this.call('xmloop_tracker')) ?? ''; }

  /** The song's counts and flags (channels, songLength, patterns, instruments, missingBytes, ...). */
  /**
   * The bytes a name is decoded from, as the file stores them: kind
   * "title", "tracker", "instrument" or "sample".
   */
  nameBytes(kind = 'title', instrument = 0, sample = 0) {
    if (typeof kind !== 'string' || !Object.hasOwn(NAME_KINDS, kind)) {
      throw new XmloopError(`a name is one of ${Object.keys(NAME_KINDS).join(', ')}`, numbers.ERROR_ARGUMENT);
    }
    const count = this.counted(this.call('xmloop_get_name_bytes', NAME_KINDS[kind], int32(instrument, 'instrument'),
      int32(sample, 'sample'), this.scratch));
    const pointer = this.engine.view().getUint32(this.scratch, true);
    return this.engine.bytes().slice(pointer, pointer + count);
  }

  get info() {
    const info = this.struct('song_info', 'xmloop_get_song_info');
    info.linear = info.linear !== 0;
    info.headerComplete = info.headerComplete !== 0;
    info.missingAtLeast = info.missingAtLeast !== 0;
    return info;
  }
  get channels() { return this.info.channels; }

  /** The pattern an order plays; throws an XmloopError beyond the song. */
  orderPattern(order) { return this.counted(this.call('xmloop_order_pattern', int32(order, 'order'))); }
  /** Rows of a pattern; throws an XmloopError beyond the song's patterns. */
  patternRows(pattern) { return this.counted(this.call('xmloop_pattern_rows', int32(pattern, 'pattern'))); }
  /** One cell as stored (note, instrument, volume, effect, param); throws an XmloopError outside the pattern. */
  cell(pattern, row, channel) {
    return this.struct('cell', 'xmloop_get_pattern_cell', int32(pattern, 'pattern'), int32(row, 'row'),
      int32(channel, 'channel'));
  }

  /** Every instrument with its name and its samples (loop kind "none", "forward" or "pingpong"). */
  get instruments() {
    const list = [];
    for (let i = 0, count = this.info.instruments; i < count; ++i) {
      const samples = [];
      for (let s = 0, n = this.counted(this.call('xmloop_instrument_samples', i)); s < n; ++s) {
        const sample = this.struct('sample_info', 'xmloop_get_sample_info', i, s);
        sample.loopKind = LOOP_KINDS[sample.loopKind] ?? 'none';
        samples.push(sample);
      }
      list.push({ name: this.engine.cString(this.call('xmloop_instrument_name', i)) ?? '', samples });
    }
    return list;
  }

  [disposeSymbol ?? Symbol.for('Symbol.dispose')]() { this.close(); }
}
