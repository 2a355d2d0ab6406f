// The audio worklet's processor: renders the song through the engine's
// WebAssembly module on the audio thread, one render quantum at a time, so
// nothing the page's main thread does can starve it.
import { Engine } from './engine.js';

// Every this many quanta (128 frames each) the page hears where the song is.
const STATUS_EVERY = 4;

class XmloopProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const settings = options.processorOptions;
    // The module's bytes come with the options: the worklet scope cannot
    // fetch, and compiling here keeps the processor self-contained.
    this.engine = new Engine(new WebAssembly.Module(settings.wasm));
    const opened = this.engine.open(new Uint8Array(settings.song));
    this.song = opened.song ?? null;
    this.playing = Boolean(settings.playing) && this.song !== null;
    this.quanta = 0;
    if (this.song) {
      this.channels = this.song.info().channels;
      this.song.setLooping(settings.looping ?? true);
      (settings.muted ?? []).forEach((muted, channel) => this.song.setMuted(channel, muted));
      if (settings.order > 0) this.song.startAtOrder(settings.order);
    }
    this.port.onmessage = (event) => this.command(event.data);
    if (!this.song) this.port.postMessage({ type: 'refused', reason: opened.reason });
  }

  command(message) {
    if (!this.song) return;
    this.seen = message.sequence ?? this.seen;
    switch (message.type) {
      case 'play':
        // After the end of a pass with looping off, playing starts again.
        if (this.ended) this.song.restart();
        this.ended = false;
        this.playing = true;
        break;
      case 'pause':
        this.playing = false;
        break;
      case 'stop':
        this.playing = false;
        this.ended = false;
        this.song.restart();
        break;
      case 'looping':
        this.song.setLooping(message.on);
        break;
      case 'mute':
        this.song.setMuted(message.channel, message.muted);
        break;
      case 'order':
        this.ended = false;
        if (!this.song.startAtOrder(message.order)) this.song.restart();
        break;
    }
    this.report();
  }

  report() {
    const levels = new Float32Array(this.channels);
    for (let c = 0; c < this.channels; ++c) levels[c] = this.playing ? this.song.level(c) : 0;
    // currentTime is the context time of the quantum about to be rendered.
    this.port.postMessage({ type: 'status', time: currentTime, seen: this.seen ?? 0,
                            playing: this.playing, ended: Boolean(this.ended),
                            position: this.song.position(), levels });
  }

  process(inputs, outputs) {
    const output = outputs[0];
    const left = output[0];
    const right = output[1] ?? output[0];
    if (this.playing) {
      const frames = this.song.render(left.length);
      const written = frames.length >> 1;
      // The 16-bit frames as floats, exactly: each value over 32,768.
      for (let i = 0; i < written; ++i) {
        left[i] = frames[2 * i] / 32768;
        right[i] = frames[2 * i + 1] / 32768;
      }
      if (written < left.length) {
        this.playing = false;
        this.ended = true;
        this.report();
      }
    }
    if (++this.quanta % STATUS_EVERY === 0) this.report();
    return true;
  }
}

registerProcessor('xmloop-player', XmloopProcessor);
