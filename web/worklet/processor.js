// The audio worklet's processor of createPlayer: renders the song through
// the engine on the audio thread, one render quantum at a time, at the
// context's own rate, so nothing the main thread does can starve it. The
// build makes the package's worklet.js of it and the modules it imports, as
// one file that imports nothing: a bundler copies the worklet alone.
import { Engine, constants } from '../package/song.js';

// Every this many quanta (128 frames each) the node hears where the song is.
const STATUS_EVERY = 4;

class XmloopProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { wasm, song, settings, playing } = options.processorOptions;
    this.port.onmessage = (event) => this.command(event.data);
    this.song = null;
    try {
      const engine = new Engine(wasm instanceof WebAssembly.Module ? wasm : new WebAssembly.Module(wasm));
      this.song = engine.open(new Uint8Array(song));
      // The library renders at the context's rate: no resampler between.
      // A song opens at the default rate.
      if (sampleRate !== constants.DEFAULT_SAMPLE_RATE) this.song.sampleRate = sampleRate;
      this.apply(settings ?? {});
    } catch (error) {
      this.song?.close();
      this.song = null;
      this.port.postMessage({ type: 'refused', reason: error.reason ?? error.message, code: error.code ?? 0 });
    }
    this.channels = this.song?.channels ?? 0;
    this.buffer = new Int16Array(0);  // sized by the first render quantum
    this.levels = new Float32Array(this.channels);
    this.playing = Boolean(playing) && this.song !== null;
    this.ended = false;
    this.passes = 0;
    this.quanta = 0;
  }

  // Settings by name, as the node's properties call them.
  apply(settings) {
    const { muted, subsong, seconds, order, row, ...rest } = settings;
    if (subsong !== undefined) this.song.subsong = subsong;
    for (const [name, value] of Object.entries(rest)) this.song[name] = value;
    (muted ?? []).forEach((m, channel) => this.song.mute(channel, m));
    if (order !== undefined) return this.song.setPosition(order, row ?? 0);
    if (seconds !== undefined) return this.song.seek(seconds);
    return true;
  }

  command(message) {
    if (message.type === 'close') return this.close();
    if (!this.song) return;
    let result = true;
    try {
      switch (message.type) {
        case 'play':
          // After the end of the song, playing starts it again.
          if (this.ended) this.song.restart();
          this.ended = false;
          this.playing = true;
          break;
        case 'pause':
          this.playing = false;
          break;
        case 'set':
          result = this.apply(message.settings);
          if (result) this.ended = false;
          this.passes = this.song.position.passes;
          break;
      }
    } catch (error) {
      // The node rejects its promise with the same refusal.
      result = { refused: error.reason ?? error.message, code: error.code ?? constants.ERROR_ARGUMENT };
    }
    this.port.postMessage({ type: 'done', sequence: message.sequence, result });
    this.report();
  }

  // The end: the song's memory back, a last word, no message after it, and
  // process() returns false, so that the browser may drop the processor.
  close() {
    this.song?.close();
    this.song = null;
    this.playing = false;
    this.closed = true;
    this.port.postMessage({ type: 'closed' });
    this.port.onmessage = null;
  }

  report() {
    for (let c = 0; c < this.channels; ++c) this.levels[c] = this.playing ? this.song.level(c) : 0;
    // currentTime is the context time of the quantum about to be rendered.
    this.port.postMessage({ type: 'status', time: currentTime, playing: this.playing, ended: this.ended,
                            position: this.song.position, levels: Array.from(this.levels) });
  }

  process(inputs, outputs) {
    if (!this.song) return false;  // closed, or the song was refused
    const [left, right = left] = outputs[0];
    if (this.playing) {
      const frames = this.buffer.length === 2 * left.length ? this.buffer : (this.buffer = new Int16Array(2 * left.length));
      const written = this.song.renderInto(frames);
      // The 16-bit frames as floats, exactly: each value over 32,768.
      for (let i = 0; i < written; ++i) {
        left[i] = frames[2 * i] / 32768;
        right[i] = frames[2 * i + 1] / 32768;
      }
      const passes = this.song.position.passes;
      if (passes !== this.passes) {
        this.passes = passes;
        this.port.postMessage({ type: 'pass', passes });
      }
      if (written < left.length) {
        this.playing = false;
        this.ended = true;
        this.port.postMessage({ type: 'ended' });
        this.report();
      }
    }
    if (++this.quanta % STATUS_EVERY === 0) this.report();
    return true;
  }
}

registerProcessor('xmloop-player', XmloopProcessor);
