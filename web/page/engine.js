// The engine's WebAssembly module and its C interface, for the page, the
// audio worklet and the worker alike. Nothing here may use what an
// AudioWorkletGlobalScope lacks (URL, TextDecoder, fetch, timers).

const REASON_SIZE = 200;
const POSITION_SIZE = 48;  // xmloop_position
const INFO_SIZE = 64;      // xmloop_song_info
const CELL_SIZE = 5;       // xmloop_cell

// The module is a plain wasm file: its few imports from the C runtime are
// answered here. A page has no environment variables (the engine looks for
// one that chooses a mixer path). Nothing in the song interface exits or
// writes files, so any other import that is called is a fault and says so.
function importsFor(module, state) {
  const imports = {};
  for (const entry of WebAssembly.Module.imports(module)) {
    if (entry.kind !== 'function') continue;
    imports[entry.module] ??= {};
    let answer;
    if (entry.name === 'emscripten_notify_memory_growth') {
      answer = () => state.refresh();
    } else if (entry.name === 'environ_sizes_get') {
      answer = (count, size) => {
        const u32 = state.memory();
        u32[count >> 2] = 0;
        u32[size >> 2] = 0;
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

// Names in XM files are bytes of an old code page; each byte is shown as the
// character of the same number, which keeps plain ASCII as it is.
function byteString(bytes) {
  let text = '';
  for (const b of bytes) text += String.fromCharCode(b);
  return text;
}

export class Engine {
  // From a compiled WebAssembly.Module; synchronous, so that an audio
  // worklet's processor can build it in its constructor.
  constructor(module) {
    const state = { refresh: () => this.refreshViews(), memory: () => this.views().u32 };
    this.instance = new WebAssembly.Instance(module, importsFor(module, state));
    this.api = this.instance.exports;
    this.memory = this.api.memory;
    this.refreshViews();
    if (this.api._initialize) this.api._initialize();
  }

  static async compile(bytes) {
    return WebAssembly.compile(bytes);
  }

  // The views over the wasm memory are made again whenever it has grown.
  refreshViews() {
    if (this.u8 && this.u8.buffer === this.memory.buffer) return;
    const buffer = this.memory.buffer;
    this.u8 = new Uint8Array(buffer);
    this.i16 = new Int16Array(buffer);
    this.i32 = new Int32Array(buffer);
    this.u32 = new Uint32Array(buffer);
    this.f32 = new Float32Array(buffer);
  }

  views() {
    this.refreshViews();
    return this;
  }

  cString(pointer) {
    if (!pointer) return null;
    const u8 = this.views().u8;
    let end = pointer;
    while (u8[end] !== 0) ++end;
    return byteString(u8.subarray(pointer, end));
  }

  version() {
    return this.cString(this.api.xmloop_version());
  }

  // Opens a song from its bytes: {song} or {reason} in plain words.
  open(bytes) {
    const data = this.api.malloc(Math.max(bytes.length, 1));
    const reason = this.api.malloc(REASON_SIZE);
    if (!data || !reason) {
      this.api.free(data);
      this.api.free(reason);
      return { reason: 'not enough memory to load the song' };
    }
    this.views().u8.set(bytes, data);
    this.u8[reason] = 0;
    const handle = this.api.xmloop_open_memory(data, bytes.length, 0, reason, REASON_SIZE);
    const text = this.cString(reason);
    this.api.free(data);
    this.api.free(reason);
    if (!handle) return { reason: text || 'the song could not be opened' };
    return { song: new Song(this, handle) };
  }
}

export class Song {
  constructor(engine, handle) {
    this.engine = engine;
    this.api = engine.api;
    this.handle = handle;
    this.frameBuffer = 0;
    this.frameCapacity = 0;
    this.scratch = this.api.malloc(Math.max(POSITION_SIZE, INFO_SIZE, CELL_SIZE + 3));
  }

  close() {
    if (!this.handle) return;
    this.api.xmloop_close(this.handle);
    this.api.free(this.frameBuffer);
    this.api.free(this.scratch);
    this.handle = 0;
  }

  // Renders up to frameCount frames; returns a view of the interleaved
  // 16-bit frames written (shorter at the end of a pass with looping off),
  // valid until the next call.
  render(frameCount) {
    if (frameCount > this.frameCapacity) {
      this.api.free(this.frameBuffer);
      this.frameBuffer = this.api.malloc(frameCount * 4);
      this.frameCapacity = frameCount;
    }
    const written = this.api.xmloop_render(this.handle, this.frameBuffer, frameCount);
    const start = this.frameBuffer >> 1;
    return this.engine.views().i16.subarray(start, start + written * 2);
  }

  setLooping(on) { this.api.xmloop_set_repeat_count(this.handle, on ? -1 : 0); }
  looping() { return this.api.xmloop_get_repeat_count(this.handle) < 0; }
  durationFrames() { return Number(this.api.xmloop_duration_frames(this.handle)); }
  restart() { this.api.xmloop_restart(this.handle); }
  startAtOrder(order) { return this.api.xmloop_set_position_order_row(this.handle, order, 0) !== 0; }
  setMuted(channel, muted) { return this.api.xmloop_set_channel_muted(this.handle, channel, muted ? 1 : 0) !== 0; }
  muted(channel) { return this.api.xmloop_get_channel_muted(this.handle, channel) !== 0; }
  level(channel) { return this.api.xmloop_channel_level(this.handle, channel); }
  title() { return this.engine.cString(this.api.xmloop_title(this.handle)) ?? ''; }
  tracker() { return this.engine.cString(this.api.xmloop_tracker(this.handle)) ?? ''; }
  orderPattern(order) { return this.api.xmloop_order_pattern(this.handle, order); }
  patternRows(pattern) { return this.api.xmloop_pattern_rows(this.handle, pattern); }

  position() {
    this.api.xmloop_get_position(this.handle, this.scratch);
    const i32 = this.engine.views().i32;
    const u32 = this.engine.u32;
    const at = this.scratch >> 2;
    return {
      order: i32[at],
      pattern: i32[at + 1],
      row: i32[at + 2],
      speed: i32[at + 3],
      tempo: i32[at + 4],
      passes: u32[at + 6],
      frame: u32[at + 8] + u32[at + 9] * 4294967296,
    };
  }

  info() {
    this.api.xmloop_get_info(this.handle, this.scratch);
    const i32 = this.engine.views().i32;
    const u32 = this.engine.u32;
    const at = this.scratch >> 2;
    return {
      channels: i32[at],
      songLength: i32[at + 1],
      restartPosition: i32[at + 2],
      patterns: i32[at + 3],
      patternCount: i32[at + 4],
      instruments: i32[at + 5],
      samples: i32[at + 6],
      linear: i32[at + 7] !== 0,
      speed: i32[at + 8],
      tempo: i32[at + 9],
      missingBytes: u32[at + 10] + u32[at + 11] * 4294967296,
      headerComplete: i32[at + 12] !== 0,
    };
  }

  // One cell as stored, or null outside the pattern.
  cell(pattern, row, channel) {
    if (!this.api.xmloop_get_pattern_cell(this.handle, pattern, row, channel, this.scratch)) return null;
    const u8 = this.engine.views().u8;
    const at = this.scratch;
    return { note: u8[at], instrument: u8[at + 1], volume: u8[at + 2], effect: u8[at + 3], param: u8[at + 4] };
  }
}
